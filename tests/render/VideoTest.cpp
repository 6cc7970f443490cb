// Video files as the tool writes them, read back through libavformat/libavcodec: streams,
// timing, the picture against the raw frames, the sound against the offline mix, and errors.
#include <cmath>
#include <numeric>

#include "MediaFile.h"
#include "RenderTool.h"
#include "VideoFile.h"
#include "support/TestFiles.h"

namespace {

using Strings = std::vector<std::string>;

// RGB565 of the decoded 8-bit colour (the widening in the file keeps the top bits).
std::uint16_t To565(const std::uint8_t* rgb) {
    // Dropping the low bits undoes the widening exactly: a 5-bit 17 is widened to 140, and 140 >>
    // 3 is 17 again.
    return static_cast<std::uint16_t>((rgb[0] >> 3) << 11 | (rgb[1] >> 2) << 5 | rgb[2] >> 3);
}

// PSNR of a decoded picture against the raw frame replicated `scale` times, in 8-bit RGB.
double Psnr(const RgbPicture& picture, const RawFrame& frame, int scale) {
    // The frame must be 320 pixels wide and cover the picture divided by the scale, as the index
    // below relies on both.
    double squared = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            // Integer division maps each block of scale by scale pixels to one source pixel: at
            // scale 4, x 7 and y 9 read column 1 of row 2.
            const std::uint16_t p = frame[static_cast<std::size_t>(y / scale) * 320 + x / scale];
            const int r = p >> 11, g = (p >> 5) & 63, b = p & 31;
            // Repeating the top bits makes full intensity come out as 255: 63 becomes 252 | 3.
            const int want[3] = {r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2};
            const std::uint8_t* got =
                &picture.rgb[(static_cast<std::size_t>(y) * picture.width + x) * 3];
            for (int c = 0; c < 3; ++c)
                squared += (got[c] - want[c]) * (got[c] - want[c]);
        }
    const double mse = squared / (3.0 * picture.width * picture.height);
    // Equal pictures would divide by zero, so they get a fixed value above the threshold the tests
    // ask for.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

constexpr int kOnset = 1000; // a level well above a lossy codec's pre-echo

// Index of the first stereo frame louder than `floor`; -1 if none.
long FirstSound(const std::vector<std::int16_t>& samples, int floor) {
    // Samples are interleaved, so either channel can mark the onset and halving gives the frame:
    // value 11 belongs to frame 5.
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > floor) return static_cast<long>(i / 2);
    return -1;
}

// Loudness in windows of `window` stereo frames.
std::vector<double> Envelope(const std::vector<std::int16_t>& samples, std::size_t window,
                             std::size_t frames) {
    std::vector<double> levels;
    // Takes the root mean square over both channels. Only whole windows count: 1,000 frames in
    // windows of 441 give two levels, and the last 118 frames are left out.
    for (std::size_t at = 0; at + window <= frames; at += window) {
        double sum = 0;
        for (std::size_t i = 2 * at; i < 2 * (at + window); ++i)
            sum += static_cast<double>(samples[i]) * samples[i];
        levels.push_back(std::sqrt(sum / (2.0 * window)));
    }
    return levels;
}

// Pearson correlation over the common length. Subtracting the means and dividing by the spread
// makes it ignore overall gain, so it compares the course of the loudness, not its height. Both
// series must be non-empty and vary, or the division has no meaningful result.
double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    const double ma = std::accumulate(a.begin(), a.begin() + n, 0.0) / n;
    const double mb = std::accumulate(b.begin(), b.begin() + n, 0.0) / n;
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return ab / std::sqrt(aa * bb);
}

// The sound a span of ticks should carry: silence, then the music from the start of tick 100.
std::vector<std::int16_t> ExpectedSound(long first, long last, int fpsNum, int fpsDen) {
    // The positions are rounded on the timeline that starts at tick 1 and only then made relative
    // to the span. For ticks 95 to 130 at 60 fps, base is 69,090, the music starts at 3,675 and
    // the total is 26,460 frames. The span must begin no later than tick 100 and reach at least
    // tick 99, or a size or offset would turn negative.
    const std::int64_t base = SampleAt(first - 1, fpsNum, fpsDen, 44100);
    const std::int64_t start = SampleAt(99, fpsNum, fpsDen, 44100) - base;
    const std::int64_t total = SampleAt(last, fpsNum, fpsDen, 44100) - base;
    std::vector<std::int16_t> sound(2 * static_cast<std::size_t>(total));
    const std::vector<std::int16_t> music = OfflineMix(static_cast<std::size_t>(total - start));
    // The offset is doubled because each stereo frame holds two values; what lies before it stays
    // zero.
    std::copy(music.begin(), music.end(), sound.begin() + 2 * start);
    return sound;
}

// Adds to the shared fixture a render that must succeed, print no errors and leave the temporary
// directory empty, so the tests need to check only the file's content.
class VideoTest : public RenderToolTest {
  protected:
    // Renders `args` into `name` under the test's directory and reads the file back.
    MediaFile Render(const std::string& name, Strings args) {
        // Kept in a member so that a test can read the file's bytes afterwards; each further
        // render points it at the new file.
        path = root + "/" + name;
        args.insert(args.begin(), {"--video", path});
        const ToolRun run = RunTool(args, tmpdir);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, ""); // quiet when stderr is no terminal
        EXPECT_EQ(Entries(tmpdir), Strings{});
        MediaFile media = ReadMedia(path);
        EXPECT_EQ(media.error, "");
        return media;
    }
    std::string path;
};

// Checks one rendered file against a frame count and a rate of num/den frames per second.
// Durations are compared with a tolerance, because containers round their timestamps and audio
// codecs work in blocks.
void ExpectTiming(const MediaFile& media, long frames, int num, int den) {
    const double frame = static_cast<double>(den) / num;
    EXPECT_EQ(media.streams, 2);
    // Cross-multiplying compares the rates without needing the same fraction: 120/2 passes for
    // 60/1.
    EXPECT_EQ(media.rateNum * den, media.rateDen * num);
    EXPECT_EQ(static_cast<long>(media.pictures.size()), frames);
    EXPECT_NEAR(media.videoSeconds, frames * frame, frame / 2);
    EXPECT_NEAR(media.audioSeconds, frames * frame, frame);
    // Decoders hand out the whole last block of a lossy codec (AAC: 1,024 samples); players stop
    // at the stream's duration.
    const double decoded = static_cast<double>(media.sound.size() / 2) / media.sampleRate;
    // The sound may fall short by one frame's duration at most.
    EXPECT_GE(decoded, frames * frame - frame);
    EXPECT_LE(decoded, frames * frame + frame + 1024.0 / media.sampleRate);
}

// Both codecs are lossless here, so pictures and sound are compared for equality rather than
// closeness. The span starts before tick 100 so that it covers the silence as well as the start of
// the music.
TEST_F(VideoTest, MkvHoldsTheExactFramesAndTheExactMusic) {
    const long first = 95, last = 130;
    const MediaFile mkv = Render("intro.mkv", {"--scale", "1", "--ticks", "95-130"});
    EXPECT_EQ(mkv.videoCodec, "h264");
    // Planar RGB keeps every pixel's own colour; a YUV format would add rounding, and a subsampled
    // one would also share chroma between neighbours.
    EXPECT_EQ(mkv.pixelFormat, "gbrp");
    EXPECT_TRUE(mkv.rgbMatrix);
    EXPECT_EQ(mkv.audioCodec, "flac");
    EXPECT_EQ(mkv.width, 320);
    EXPECT_EQ(mkv.height, 240);
    EXPECT_EQ(mkv.sampleRate, 44100);
    EXPECT_EQ(mkv.channels, 2);
    ExpectTiming(mkv, last - first + 1, 60, 1);

    const std::vector<RawFrame> raw = RawFrames(first, last, root);
    ASSERT_EQ(mkv.pictures.size(), raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        int differing = 0;
        // Both sides run row by row at the same size, so pixel p of the raw frame is at byte 3 * p
        // of the decoded one. Counting the differences gives one message per tick instead of one
        // per pixel.
        for (std::size_t p = 0; p < raw[i].size(); ++p)
            differing += To565(&mkv.pictures[i].rgb[3 * p]) != raw[i][p];
        EXPECT_EQ(differing, 0) << "tick " << first + static_cast<long>(i);
    }

    const std::vector<std::int16_t> expected = ExpectedSound(first, last, 60, 1);
    ASSERT_EQ(mkv.sound.size(), expected.size());
    EXPECT_TRUE(mkv.sound == expected);
    // The music begins with tick 100, 5 frames into the file.
    EXPECT_NEAR(FirstSound(mkv.sound, 0) / 44100.0, 5 / 60.0, 0.001);

    // The same command writes the same bytes.
    const std::vector<std::uint8_t> once = ReadBytes(path);
    // Render changes path to the second file, which is why the bytes of the first are read before
    // this call.
    Render("again.mkv", {"--scale", "1", "--ticks", "95-130"});
    EXPECT_TRUE(ReadBytes(path) == once);
}

// AAC and subsampled chroma do not return the exact input, so this test sets limits for closeness:
// PSNR for the pictures, the loudness curve and the onset for the sound.
TEST_F(VideoTest, Mp4PlaysEverywhereAndStaysCloseToThePicturesAndTheMusic) {
    const long first = 95, last = 150;
    const MediaFile mp4 = Render("intro.mp4", {"--ticks", "95-150"});
    EXPECT_EQ(mp4.videoCodec, "h264");
    EXPECT_EQ(mp4.audioCodec, "aac");
    // The second name is libavutil's older one for the same layout in full range.
    EXPECT_TRUE(mp4.pixelFormat == "yuv420p" || mp4.pixelFormat == "yuvj420p") << mp4.pixelFormat;
    EXPECT_TRUE(mp4.fullRange);
    EXPECT_TRUE(mp4.bt709);
    EXPECT_EQ(mp4.width, 1280);
    // Without a scale argument the output is 1280x960, four times 320x240; the PSNR check below
    // passes that same 4.
    EXPECT_EQ(mp4.height, 960);
    ExpectTiming(mp4, last - first + 1, 60, 1);

    const std::vector<RawFrame> raw = RawFrames(first, last, root);
    ASSERT_EQ(mp4.pictures.size(), raw.size());
    // 40 dB corresponds to a mean squared error of about 6.5, or some 2.5 levels per channel. Tick
    // 101 is at index 6, as the span starts at 95.
    for (long tick : {101L, 120L, 150L})
        EXPECT_GE(Psnr(mp4.pictures[tick - first], raw[tick - first], 4), 40.0) << "tick " << tick;

    const std::vector<std::int16_t> expected = ExpectedSound(first, last, 60, 1);
    // The decoded sound may be longer by a codec block, so both curves are cut to the shorter one.
    const std::size_t frames = std::min(mp4.sound.size(), expected.size()) / 2;
    // Windows of 441 frames are 10 ms long. Comparing their levels tolerates the small waveform
    // changes a lossy codec makes, which a sample-by-sample comparison would not.
    EXPECT_GE(Correlation(Envelope(mp4.sound, 441, frames), Envelope(expected, 441, frames)), 0.95);
    // A lossy codec blurs the very first samples (pre-echo), so the onset is where both cross
    // the same level.
    EXPECT_NEAR(FirstSound(mp4.sound, kOnset), FirstSound(expected, kOnset), 44.1);
}

// Covers the two cases the other tests leave open: sound at a rate other than the mix's, and a
// frame rate that is not a whole number.
TEST_F(VideoTest, WebmAndTheTimersOwnRate) {
    const MediaFile webm = Render("intro.webm", {"--scale", "2", "--ticks", "99-120"});
    EXPECT_EQ(webm.videoCodec, "vp9");
    EXPECT_EQ(webm.audioCodec, "opus");
    EXPECT_EQ(webm.sampleRate, 48000);
    EXPECT_EQ(webm.width, 640);
    EXPECT_TRUE(webm.fullRange);
    // Ticks 99 to 120 are 22 frames, both ends counted.
    ExpectTiming(webm, 22, 60, 1);
    const std::vector<std::int16_t> expected = ExpectedSound(99, 120, 60, 1);
    // The file runs at 48,000 Hz and the expected mix at 44,100, so each onset is turned into
    // seconds before the two are compared, to within a millisecond.
    EXPECT_NEAR(FirstSound(webm.sound, kOnset) / 48000.0, FirstSound(expected, kOnset) / 44100.0,
                0.001);

    // One tick per 16 ms: 0.5 s is 31.25 ticks, so 32 frames.
    const MediaFile timer =
        Render("timer.mkv", {"--scale", "1", "--fps", "62.5", "--seconds", "0.5"});
    // 62.5 frames per second is passed as 125/2 to keep the arithmetic in whole numbers.
    ExpectTiming(timer, 32, 125, 2);
    // 32 frames last 22,579.2 samples, rounded to 22,579, so the stereo sound holds 45,158 values.
    EXPECT_EQ(timer.sound.size(), 2u * static_cast<std::size_t>(SampleAt(32, 125, 2, 44100)));
}

// The output goes to a directory of its own, because RunTool puts its capture files into root and
// they would otherwise count as entries. The first entry to appear there triggers the interrupt.
TEST_F(VideoTest, AnInterruptedRunLeavesNothingBehind) {
    const std::string out = root + "/out";
    std::filesystem::create_directory(out);
    // Interrupted once the file is being written.
    const ToolRun run =
        RunTool({"--video", out + "/intro.mp4"}, tmpdir, [&] { return !Entries(out).empty(); });
    // This holds only if the tool died of the signal itself; a tool that caught it and exited
    // normally would report an exit code and signal 0.
    EXPECT_EQ(run.signal, SIGINT) << run.exitCode << run.err;
    EXPECT_EQ(Entries(out), Strings{});
    EXPECT_EQ(Entries(tmpdir), Strings{});
}

// Each request must fail with a message that names its problem and leave the output directory as
// it was.
TEST_F(VideoTest, BadRequestsAreRefusedAndLeaveNoFile) {
    const std::string out = root + "/out";
    // Creates a directory with a video's name, which serves both as an output that is no regular
    // file and as the one entry that has to survive.
    std::filesystem::create_directories(out + "/taken.mp4");
    const std::string mp4 = out + "/intro.mp4";
    struct Case {
        Strings args;
        std::string says;
    };
    // The texts are fragments searched for in stderr, so the rest of the wording may change
    // freely.
    const Case cases[] = {
        {{"--video", out + "/intro.avi"}, "unknown video file type"},
        {{"--video", out + "/intro"}, "unknown video file type"},
        {{"--video", out + "/missing/intro.mp4"}, "cannot write " + out + "/missing/intro.mp4"},
        {{"--video", out + "/taken.mp4"}, "is not a regular file"},
        {{"--video", mp4, "--ticks", "5-2"}, "empty range"},
        {{"--video", mp4, "--ticks", "0-5"}, "\"0-5\""},
        {{"--video", mp4, "--ticks", "1-5,8-9"}, "one span"},
        {{"--video", mp4, "--ticks", "1-2000000"}, "past 1000000"},
        {{"--video", mp4, "--seconds", "0"}, "\"0\""},
        {{"--video", mp4, "--seconds", "1e-12"}, "shorter than one frame"},
        {{"--video", mp4, "--seconds", "1", "--ticks", "1-5"}, "not both"},
        {{"--video", mp4, "--scale", "9"}, "1 to 8"},
        {{"--video", mp4, "--fps", "30"}, "60 or 62.5"},
        {{"--video", mp4, "--out", out}, "--video writes a video"},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunTool(c.args, tmpdir);
        // Names the case by its path and, if there is one, the option after it.
        const std::string label = c.args[1] + (c.args.size() > 2 ? " " + c.args[2] : "");
        EXPECT_NE(run.exitCode, 0) << label;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << label << ": " << run.err;
        // Checked after each case, so a leftover is reported with the first request that caused
        // it.
        EXPECT_EQ(Entries(out), Strings{"taken.mp4"}) << label;
        EXPECT_EQ(Entries(tmpdir), Strings{}) << label;
    }
}

// Calls the format lookup directly, without running the tool.
TEST(VideoFormats, FollowTheExtensionAndNameWhatIsMissing) {
    // The extension is matched regardless of case.
    EXPECT_EQ(FormatForPath("a/b.MP4")->container, Container::Mp4);
    EXPECT_EQ(FormatForPath("b.mkv")->container, Container::Mkv);
    EXPECT_EQ(FormatForPath("b.webm")->container, Container::Webm);
    // Only the last path component counts; a dot in a directory name does not make a format.
    EXPECT_EQ(FormatForPath("x.webm/b"), nullptr);
    for (const char* path : {"b.mp4", "b.mkv", "b.webm"})
        EXPECT_EQ(MissingCodec(*FormatForPath(path)), "") << path;
    // Encoder names that do not exist show that both gaps are reported together, video first.
    const VideoFormat lacking{Container::Mp4, "mp4", "no-such-video", "no-such-audio", "test"};
    EXPECT_EQ(MissingCodec(lacking), "the no-such-video encoder and the no-such-audio encoder");
}

} // namespace
