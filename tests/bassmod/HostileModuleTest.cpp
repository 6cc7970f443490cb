// Damaged and hostile modules through the mixing core: each one either loads and plays for a
// second or is refused with the library's error code; none may crash, hang or leak (the
// sanitizers and the leak check at exit see to the rest). The cases are the intro's module cut
// short at every kilobyte, its header fields at their extremes, seeded random damage, modules
// of each tracker format with tempo and speed at their limits, and every input the fuzzer kept
// (tests/bassmod/hostile/).
#include "ModulePlayer.h"
#include "TrackerFormats.h"
#include "support/TestFiles.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using bassmod::FiredSync;
using bassmod::ModulePlayer;
using bassmod::PlayState;
using namespace bassmod_test;

namespace {

// Serves as both the sample rate and the number of frames loadAndMix renders, so a case that loads
// plays for one second.
constexpr int kRate = 44100;
constexpr std::uint32_t kIntroFlags = BASSMOD_FLAG_RAMP | BASSMOD_FLAG_LOOP | BASSMOD_FLAG_POSRESET;

struct HostileCase {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// Ends the test program with the case's name when one case takes far longer than mixing a
// second ever should, even under the sanitizers: a hang inside the mixer cannot be interrupted.
class Watchdog {
  public:
    // The limit starts anew with each begin(), so it bounds a single case and not the whole list.
    explicit Watchdog(std::chrono::seconds limit) : limit_(limit), thread_([this] { watch(); }) {}
    // Setting done_ under the lock means the thread either sees it before waiting or is already
    // waiting when notified, so the join does not have to sit out the limit.
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    void begin(const std::string& what) {
        std::lock_guard<std::mutex> hold(lock_);
        what_ = what;
        // The generation marks a new case, not the name, since two cases may share a name.
        ++generation_;
        wake_.notify_one();
    }

  private:
    void watch() {
        std::unique_lock<std::mutex> hold(lock_);
        while (!done_) {
            // Read again on each turn. The predicate form of wait_for ignores spurious wakes and
            // returns false only when the limit has passed with neither a new case nor the end.
            const unsigned watched = generation_;
            if (!wake_.wait_for(hold, limit_, [&] { return done_ || generation_ != watched; })) {
                std::fprintf(stderr, "hang: %s still mixing after %lld s\n", what_.c_str(),
                             static_cast<long long>(limit_.count()));
                std::abort();
            }
        }
    }

    std::chrono::seconds limit_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::string what_;
    unsigned generation_ = 0;
    bool done_ = false;
    // Declared last because members are built in this order: the thread enters watch() at once and
    // needs the mutex, the condition variable, the generation and done_ ready.
    std::thread thread_;
};

// Loads one case and mixes a second of it in uneven chunks, with a seek half way.
void loadAndMix(const HostileCase& c) {
    // Starts at -1 so that the BASSMOD_OK expected after a successful load must have been written
    // by load itself.
    int error = -1;
    auto player = ModulePlayer::load(c.bytes.data(), c.bytes.size(), kRate, kIntroFlags, error);
    if (!player) {
        EXPECT_TRUE(error == BASSMOD_ERROR_FORMAT || error == BASSMOD_ERROR_MEM)
            << c.name << ": refused with error " << error;
        return;
    }
    EXPECT_EQ(error, BASSMOD_OK) << c.name;
    EXPECT_GE(player->passMilliseconds(), 0) << c.name;
    player->play();
    // Room for the largest chunk, 4096 frames of two samples each; a bigger entry in chunks needs
    // a bigger buffer.
    std::vector<std::int16_t> out(2 * 4096);
    std::vector<FiredSync> fired;
    // One round is 5551 frames, so the second takes seven rounds and four more calls, the last cut
    // to 122 frames. The odd sizes and the single frame move the chunk borders around in the
    // music.
    static const int chunks[] = {1024, 1, 4096, 313, 117};
    int done = 0;
    for (int i = 0; done < kRate; ++i) {
        const int n = std::min(chunks[i % 5], kRate - done);
        fired.clear();
        player->render(out.data(), n, fired);
        done += n;
        // By now 23228 of the 44100 frames are mixed: four rounds of 5551 and one chunk of 1024.
        if (i == 20) {
            player->setPosition(player->orders() - 1, 0);
            player->play();
        }
    }
    const std::uint32_t position = player->position();
    // The low 16 bits of a position hold the order. max() lets order 0 pass for a module that
    // reports no orders, where the bound would otherwise be 0 and nothing could pass.
    EXPECT_LT(position & 0xffff, static_cast<std::uint32_t>(std::max(player->orders(), 1)))
        << c.name;
}

// --- The corpus -----------------------------------------------------------------------------

// Offsets in a four-channel ProTracker module.
constexpr std::size_t kSampleHeaders = 20, kSampleHeaderSize = 30;
// The 31 sample headers end at 20 + 31 * 30 = 950, where the order count stands. The 128 order
// entries run from 952 up to the tag at 1080, whose four bytes end where the patterns start.
constexpr std::size_t kOrderCount = 950, kRestart = 951, kOrders = 952, kTag = 1080;
constexpr std::size_t kPatterns = 1084;

// ProTracker words have the high byte first: 0x7fff is written as 7f, then ff.
void putBe16(std::vector<std::uint8_t>& bytes, std::size_t at, int value) {
    bytes[at] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value);
}

std::vector<HostileCase> truncations(const std::vector<std::uint8_t>& module) {
    std::vector<HostileCase> cases;
    // The bound is strict, so the whole module is never a case: 3000 bytes would give cuts at 1024
    // and 2048.
    for (std::size_t size = 1024; size < module.size(); size += 1024)
        cases.push_back({"cut at " + std::to_string(size),
                         std::vector<std::uint8_t>(module.begin(), module.begin() + size)});
    return cases;
}

std::vector<HostileCase> headerExtremes(const std::vector<std::uint8_t>& module) {
    struct Edit {
        std::string name;
        std::function<void(std::vector<std::uint8_t>&)> apply;
    };
    std::vector<Edit> edits;
    for (int slot : {0, 1, 7, 30}) { // bass, lead, crash and an empty slot
        // Slot 30 is the last header, at 20 + 30 * 30 = 920; its loop length ends right before the
        // order count at 950.
        const std::size_t at = kSampleHeaders + slot * kSampleHeaderSize;
        const std::string s = "sample " + std::to_string(slot + 1) + " ";
        for (int value : {0, 1, 0x7fff, 0xffff}) {
            const std::string v = std::to_string(value);
            // Lengths and loops count words of two bytes, so 0xffff asks for 131070 bytes. The
            // lambdas copy at and value because they run after these loops have ended.
            edits.push_back({s + "length " + v, [=](auto& b) { putBe16(b, at + 22, value); }});
            edits.push_back({s + "loop start " + v, [=](auto& b) { putBe16(b, at + 26, value); }});
            edits.push_back({s + "loop length " + v, [=](auto& b) { putBe16(b, at + 28, value); }});
        }
        edits.push_back({s + "volume 255", [=](auto& b) { b[at + 25] = 255; }});
        edits.push_back({s + "finetune 255", [=](auto& b) { b[at + 24] = 255; }});
    }
    // The order table has 128 entries, so as an order count 128 just fits and 255 claims more than
    // there is room for.
    for (int value : {0, 1, 127, 128, 255}) {
        const std::string v = std::to_string(value);
        edits.push_back({"order count " + v, [=](auto& b) { b[kOrderCount] = value; }});
        edits.push_back({"restart " + v, [=](auto& b) { b[kRestart] = value; }});
        edits.push_back({"first order entry " + v, [=](auto& b) { b[kOrders] = value; }});
        edits.push_back({"all order entries " + v, [=](auto& b) {
                             std::fill_n(b.begin() + kOrders, 128,
                                         static_cast<std::uint8_t>(value));
                         }});
    }
    for (const char* tag : {"1CHN", "2CHN", "8CHN", "32CH", "99CH", "0CHN", "\xff\xff\xff\xff"})
        edits.push_back({std::string("channel tag ") + tag,
                         [=](auto& b) { std::copy_n(tag, 4, b.begin() + kTag); }});
    // Speed and tempo commands (F) on the first row of every channel.
    for (int value : {0, 1, 0x1f, 0x20, 0xff}) {
        // In ProTracker this command sets the speed up to 0x1f and the tempo from 0x20, so the
        // values cover both ends of each range.
        edits.push_back({"speed/tempo command " + std::to_string(value), [=](auto& b) {
                             for (std::size_t ch = 0; ch < 4; ++ch) {
                                 // A cell is four bytes. The low half of its third byte is the
                                 // effect, while the high half belongs to the sample number and is
                                 // kept.
                                 const std::size_t cell = kPatterns + ch * 4;
                                 b[cell + 2] =
                                     static_cast<std::uint8_t>((b[cell + 2] & 0xf0) | 0xf);
                                 b[cell + 3] = static_cast<std::uint8_t>(value);
                             }
                         }});
    }
    std::vector<HostileCase> cases;
    for (const Edit& edit : edits) {
        // Each edit gets a fresh copy, so a failing case points to one change.
        std::vector<std::uint8_t> bytes = module;
        edit.apply(bytes);
        cases.push_back({edit.name, std::move(bytes)});
    }
    return cases;
}

// Seeded, so every run and every machine sees the same cases.
std::vector<HostileCase> randomDamage(const std::vector<std::uint8_t>& module, int count) {
    // The standard fixes the numbers this engine gives, and % is used in place of a library
    // distribution, whose results may differ between implementations. Adding or removing a draw
    // changes the cases that follow.
    std::mt19937 random(20261215);
    std::vector<HostileCase> cases;
    static const std::uint8_t extremes[] = {0x00, 0x01, 0x7f, 0x80, 0xfe, 0xff};
    for (int i = 0; i < count; ++i) {
        std::vector<std::uint8_t> bytes = module;
        const int edits = 1 + static_cast<int>(random() % 16);
        for (int e = 0; e < edits; ++e) {
            // Mostly the header and the patterns, where the structure is.
            const std::size_t span = random() % 4 == 0 ? bytes.size() : kPatterns + 64 * 16 * 12;
            // About three draws in four stay within the first 1084 + 12288 = 13372 bytes, the
            // header and twelve patterns of 1024 bytes; min() keeps the index inside a shorter
            // module.
            const std::size_t at = random() % std::min(span, bytes.size());
            bytes[at] = random() % 2 ? extremes[random() % 6] : static_cast<std::uint8_t>(random());
        }
        // About one case in eight is also cut, to between 0 and size - 1 bytes, so an empty input
        // can occur too.
        if (random() % 8 == 0) bytes.resize(random() % bytes.size());
        cases.push_back({"random damage " + std::to_string(i), std::move(bytes)});
    }
    return cases;
}

std::vector<HostileCase> trackerExtremes() {
    std::vector<HostileCase> cases;
    const std::pair<const char*, TrackerShape> shapes[] = {
        {"speed 0", {.speed = 0}},
        {"tempo 0", {.tempo = 0}},
        {"speed and tempo 255", {.speed = 255, .tempo = 255}},
        {"32 channels", {.channels = 32}},
        {"tempo command 0 on every row", {.speed = 1, .tempoCommand = 0, .tempoCommandRows = 14}},
        {"tempo command 1 on every row", {.speed = 31, .tempoCommand = 1, .tempoCommandRows = 14}},
        {"tempo command 255", {.tempoCommand = 255}},
    };
    for (TrackerFormat format : kTrackerFormats)
        for (const auto& [name, shape] : shapes)
            cases.push_back(
                {std::string(formatName(format)) + " " + name, makeTrackerModule(format, shape)});
    return cases;
}

std::vector<HostileCase> fuzzFindings() {
    std::vector<HostileCase> cases;
    const std::filesystem::path folder = SourcePath("tests/bassmod/hostile");
    // An empty list makes InputsTheFuzzerKept skip instead of fail.
    if (!std::filesystem::is_directory(folder)) return cases;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file())
            cases.push_back({"fuzz finding " + entry.path().filename().string(),
                             ReadBytes(entry.path().string())});
    // Directory listings come in no fixed order; sorting makes the cases run in the same order
    // everywhere.
    std::sort(cases.begin(), cases.end(),
              [](const HostileCase& a, const HostileCase& b) { return a.name < b.name; });
    return cases;
}

void runAll(const std::vector<HostileCase>& cases) {
    // An empty list would otherwise pass without testing anything.
    ASSERT_FALSE(cases.empty());
    Watchdog watchdog(std::chrono::seconds(30));
    for (const HostileCase& c : cases) {
        // Announced before the load, since the load counts against the limit as well as the
        // mixing.
        watchdog.begin(c.name);
        loadAndMix(c);
    }
}

const std::vector<std::uint8_t>& introModule() {
    static const std::vector<std::uint8_t> module = ReadBytes(SourcePath("assets/module.mod"));
    return module;
}

TEST(HostileModules, TruncatedAtEveryKilobyte) {
    ASSERT_GT(introModule().size(), kPatterns);
    runAll(truncations(introModule()));
}

TEST(HostileModules, HeaderFieldsAtTheirExtremes) {
    runAll(headerExtremes(introModule()));
}

TEST(HostileModules, SeededRandomDamage) {
    runAll(randomDamage(introModule(), 300));
}

TEST(HostileModules, EachTrackerFormatWithTempoAndSpeedAtTheirLimits) {
    runAll(trackerExtremes());
}

TEST(HostileModules, InputsTheFuzzerKept) {
    const std::vector<HostileCase> cases = fuzzFindings();
    if (cases.empty()) GTEST_SKIP() << "no fuzz findings kept";
    runAll(cases);
}

// The generated modules of every format are real music to the decoder, not refused noise:
// otherwise the cases above would test only the refusal path.
TEST(HostileModules, GeneratedModulesOfEachFormatPlay) {
    for (TrackerFormat format : kTrackerFormats) {
        SCOPED_TRACE(formatName(format));
        const std::vector<std::uint8_t> bytes = makeTrackerModule(format);
        int error = -1;
        auto player = ModulePlayer::load(bytes.data(), bytes.size(), kRate, 0, error);
        ASSERT_TRUE(player) << "error " << error;
        player->play();
        // Half a second is 22050 frames of two samples. More than 11025 of these 44100 samples, a
        // quarter, must exceed 500 in size, which silence or a few clicks would not reach.
        std::vector<std::int16_t> out(2 * kRate / 2);
        std::vector<FiredSync> fired;
        player->render(out.data(), kRate / 2, fired);
        const auto loud =
            std::count_if(out.begin(), out.end(), [](std::int16_t s) { return std::abs(s) > 500; });
        EXPECT_GT(loud, kRate / 4);
    }
}

} // namespace
