/*
 * Runs the render tool as a child process and turns what it leaves into values the tests can
 * compare. RunTool builds the environment and arguments, spawns the tool, waits for it and reads
 * its output back from two files beside the temporary directory. RawFrames builds on it to fetch
 * back buffers, while SampleAt and OfflineMix compute the expected sound without the tool. The
 * fixture's SetUp has to come first, as it makes the directories the runs write to.
 */
#include "RenderTool.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "ModulePlayer.h"
#include "support/TestFiles.h"

extern char** environ;

// If the tool cannot be spawned, the result keeps its defaults: exit code -1, signal 0 and no
// output. The output file names are fixed, so runs that share a parent directory must not overlap.
ToolRun RunTool(const std::vector<std::string>& args, const std::string& tmpdir,
                const std::function<bool()>& interruptWhen, const std::vector<std::string>& over) {
    ToolRun run;
    // Beside tmpdir, named without going through it: it need not exist.
    const std::string beside = std::filesystem::path(tmpdir).parent_path().string();
    // Files take any amount of output without a reader, so the tool cannot stall on a full pipe
    // while this process waits for it to end.
    const std::string outPath = beside + "/tool.out", errPath = beside + "/tool.err";
    std::vector<std::string> given = over;
    given.push_back("TMPDIR=" + tmpdir);
    // Compares up to and including the equals sign: "TMPDIR=/x" replaces an inherited TMPDIR but
    // not a TMPDIR2. Dropping the inherited entry matters, since with duplicates a lookup may find
    // the old one.
    const auto named = [&](const std::string& entry) {
        for (const std::string& g : given)
            if (entry.rfind(g.substr(0, g.find('=') + 1), 0) == 0) return true;
        return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (!named(*e)) env.emplace_back(*e);
    env.insert(env.end(), given.begin(), given.end());
    std::vector<char*> argv{const_cast<char*>(VORTANE_RENDER_PATH)};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // These pointers reach into the strings of env, which must not change from here until the
    // spawn.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    if (interruptWhen) {
        // If the tool ends by itself, this call already collects its status; the waitpid after the
        // loop then finds no child and leaves the status alone.
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (interruptWhen()) {
                ::kill(pid, SIGINT);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    const std::vector<std::uint8_t> out = ReadBytes(outPath), err = ReadBytes(errPath);
    run.out.assign(out.begin(), out.end());
    run.err.assign(err.begin(), err.end());
    ::unlink(outPath.c_str());
    ::unlink(errPath.c_str());
    return run;
}

// The tool's TMPDIR is a level below root, so the output files of RunTool land in root and do not
// show up in tmpdir.
void RenderToolTest::SetUp() {
    char pattern[] = "/tmp/vortane-render-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    tmpdir = root + "/tmp";
    std::filesystem::create_directory(tmpdir);
}

void RenderToolTest::TearDown() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

std::vector<std::string> RenderToolTest::Entries(const std::string& dir) {
    std::vector<std::string> names;
    // With an error code a directory that cannot be opened gives an empty list instead of an
    // exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// Returns one frame per tick, both ends included, so tick t is at index t - first. The files are
// removed again before returning.
std::vector<RawFrame> RawFrames(long first, long last, const std::string& scratch) {
    const std::string dir = scratch + "/raw";
    const ToolRun run = RunTool(
        {"--raw", "--ticks", std::to_string(first) + "-" + std::to_string(last), "--out", dir},
        scratch + "/tmp");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<RawFrame> frames;
    for (long tick = first; tick <= last; ++tick) {
        char name[32];
        std::snprintf(name, sizeof name, "/tick-%06ld.rgb565", tick);
        const std::vector<std::uint8_t> bytes = ReadBytes(dir + name);
        RawFrame frame(bytes.size() / 2);
        // The low byte comes first: bytes 34 12 (hex) become 0x1234.
        for (std::size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        frames.push_back(std::move(frame));
    }
    std::filesystem::remove_all(dir);
    return frames;
}

// Rounds to the nearest sample from the tick number itself, so errors do not add up. At 60 fps and
// 44,100 Hz tick 99 gives 72,765; at 125/2 fps tick 32 gives 22,579.2, hence 22,579.
std::int64_t SampleAt(long tick, int fpsNum, int fpsDen, int rate) {
    const std::int64_t num = static_cast<std::int64_t>(tick) * rate * fpsDen;
    return (2 * num + fpsNum) / (2 * fpsNum);
}

std::vector<std::int16_t> OfflineMix(std::size_t frames) {
    // What the intro asks of the library: 44.1 kHz, its module looped with ramping and
    // position reset, at full volume.
    const std::vector<std::uint8_t> module = ReadBytes(SourcePath("assets/module.mod"));
    int error = 0;
    auto player = bassmod::ModulePlayer::load(
        module.data(), module.size(), 44100,
        BASSMOD_FLAG_RAMP | BASSMOD_FLAG_LOOP | BASSMOD_FLAG_POSRESET, error);
    // Starts as silence, which is also the result if the module does not load.
    std::vector<std::int16_t> samples(2 * frames);
    if (!player) return samples;
    player->play();
    std::vector<bassmod::FiredSync> fired;
    // In the sound device's own buffer size, as the library's callback asks for it.
    for (std::size_t at = 0; at < frames; at += 1024) {
        // The last block is cut to what remains: 2,500 frames are rendered as 1,024, 1,024 and
        // 452.
        const int n = static_cast<int>(std::min<std::size_t>(1024, frames - at));
        player->render(samples.data() + 2 * at, n, fired);
    }
    return samples;
}
