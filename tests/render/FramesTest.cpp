// Pictures of chosen ticks: where the tool's own files go, what it does with links already in
// --out, and how it answers arguments.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "RenderTool.h"
#include "support/TestFiles.h"

namespace {

using Strings = std::vector<std::string>;

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

std::string ReadText(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

TEST_F(RenderToolTest, PayloadFilesStayInADirectoryOfTheToolsOwnAndGoWithIt) {
    // Ticks before and after the music starts; the second run meets what would be the intro's
    // own payload directory, made unusable, and must neither need nor touch it.
    const std::string shared = "vortane-" + std::to_string(::geteuid());
    for (const std::string ticks : {"50", "101"}) {
        const ToolRun run = RunTool({"--ticks", ticks, "--out", root + "/out"}, tmpdir);
        EXPECT_EQ(run.exitCode, 0) << ticks << ": " << run.err;
        EXPECT_EQ(Entries(tmpdir), Strings{}) << "after tick " << ticks;
    }
    WriteText(tmpdir + "/" + shared, "not a directory");
    const ToolRun run = RunTool({"--ticks", "101", "--out", root + "/out"}, tmpdir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Entries(tmpdir), Strings{shared});
    EXPECT_EQ(ReadText(tmpdir + "/" + shared), "not a directory");
}

TEST_F(RenderToolTest, LinksAlreadyInTheOutputDirectoryAreReplacedNotFollowed) {
    const std::string out = root + "/out";
    std::filesystem::create_directory(out);
    WriteText(root + "/victim", "keep");
    ASSERT_EQ(::symlink((root + "/victim").c_str(), (out + "/tick-000101.png").c_str()), 0);
    ASSERT_EQ(::symlink((root + "/outside").c_str(), (out + "/tick-000102.rgb565").c_str()), 0);

    EXPECT_EQ(RunTool({"--ticks", "101", "--out", out}, tmpdir).exitCode, 0);
    EXPECT_EQ(RunTool({"--raw", "--ticks", "102", "--out", out}, tmpdir).exitCode, 0);

    EXPECT_TRUE(ReadText(root + "/victim") == "keep");
    EXPECT_FALSE(std::filesystem::exists(root + "/outside"));
    for (const char* name : {"/tick-000101.png", "/tick-000102.rgb565"}) {
        struct stat info {};
        ASSERT_EQ(::lstat((out + name).c_str(), &info), 0) << name;
        EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
    }
    EXPECT_EQ(std::filesystem::file_size(out + "/tick-000102.rgb565"), 320u * 240u * 2u);
    EXPECT_EQ(Entries(out), (Strings{"tick-000101.png", "tick-000102.rgb565"}));
}

// The renderer has no screen of its own: whatever display, compositor or message bus the
// environment names, it reaches for none of them (a bus it cannot reach would leave the display
// library's allocations behind) and writes the same frames.
TEST_F(RenderToolTest, TheEnvironmentsDisplayAndMessageBusAreNeverReached) {
    const Strings alone{"--raw", "--ticks", "100-102", "--out", root + "/alone"};
    ASSERT_EQ(RunTool(alone, tmpdir).exitCode, 0);
    const Strings bogus{"DISPLAY=:4242", "WAYLAND_DISPLAY=wayland-4242",
                        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + root + "/no-bus",
                        "SDL_VIDEODRIVER=x11"};
    const ToolRun run =
        RunTool({"--raw", "--ticks", "100-102", "--out", root + "/bogus"}, tmpdir, nullptr, bogus);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const char* name : {"/tick-000100.rgb565", "/tick-000101.rgb565", "/tick-000102.rgb565"})
        EXPECT_EQ(ReadBytes(root + "/bogus" + name), ReadBytes(root + "/alone" + name)) << name;
}

// A temporary directory the tool cannot work in is named whole in the error.
TEST_F(RenderToolTest, AMissingTemporaryDirectoryIsNamedWhole) {
    const std::string missing = root + "/missing";
    const ToolRun run = RunTool({"--ticks", "101", "--out", root + "/out"}, missing);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(missing + ": No such file or directory"), std::string::npos) << run.err;
}

TEST_F(RenderToolTest, ArgumentsAreAnsweredBeforeAnyWork) {
    std::string manyRanges; // 50 ranges of 100,000 ticks
    for (int i = 0; i < 50; ++i)
        manyRanges += (i ? "," : "") + std::to_string(i * 100000 + 1) + "-" +
                      std::to_string((i + 1) * 100000);
    const std::string out = root + "/out";
    const std::string video = root + "/intro.mp4";
    struct Case {
        Strings args;
        int exitCode;
        std::string says; // on stderr (on stdout for --help)
    };
    const Case cases[] = {
        {{"--help"}, 0, "usage: vortane-render"},
        {{"--ticks", "-5", "--out", out}, 2, "\"-5\""},
        {{"--ticks", "101", "--out", "/dev/null"}, 1, "/dev/null is not a directory"},
        {{"--ticks", manyRanges, "--out", "/dev/null"}, 1, "/dev/null is not a directory"},
        {{"--ticks", "100000000", "--out", out}, 2, "tick 100000000 is past 1000000"},
        // Leading zeros count for nothing: tick 1 is read, then the empty range refused.
        {{"--ticks", "0000000001,2-1", "--out", out}, 2, "empty range: \"2-1\""},
        {{"--ticks", "000000000000002000000", "--out", out}, 2, "is past 1000000"},
        {{"--ticks", "1-200000", "--out", out}, 2, "at most 100000"},
        {{"--ticks", "101", "--out", out, "--scale", "2"}, 2, "go with --video"},
        // An empty value is no value: it must not read as the option left out (the whole pass,
        // the default scale or rate, pictures instead of a video).
        {{"--ticks", "", "--out", out}, 2, "--ticks needs a value"},
        {{"--ticks", "101", "--out", ""}, 2, "--out needs a value"},
        {{"--video", "", "--ticks", "101", "--out", out}, 2, "--video needs a value"},
        {{"--video", video, "--seconds", ""}, 2, "--seconds needs a value"},
        {{"--video", video, "--scale", ""}, 2, "--scale needs a value"},
        {{"--video", video, "--fps", ""}, 2, "--fps needs a value"},
        // Seconds are written in decimal only.
        {{"--video", video, "--seconds", "0x10"}, 2, "not a number of seconds above 0: \"0x10\""},
        {{"--video", video, "--seconds", "inf"}, 2, "\"inf\""},
        {{"--video", video, "--seconds", "nan"}, 2, "\"nan\""},
        {{"--video", video, "--seconds", " 2"}, 2, "\" 2\""},
        {{"--video", video, "--seconds", "2s"}, 2, "\"2s\""},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunTool(c.args, tmpdir);
        std::string label;
        for (const std::string& arg : c.args)
            label += "'" + arg.substr(0, 20) + "' ";
        EXPECT_EQ(run.exitCode, c.exitCode) << label;
        EXPECT_NE((c.exitCode == 0 ? run.out : run.err).find(c.says), std::string::npos)
            << label << ": " << run.out << run.err;
        EXPECT_EQ(Entries(tmpdir), Strings{}) << label;
    }
    // Nothing was made for the refused runs, not even the output directory.
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(video));
}

} // namespace
