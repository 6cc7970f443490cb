#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Classes.h"
#include "MusicTestSupport.h"
#include "SysUtils.h"

namespace {

std::string Contents(const TMemoryStream& stream) {
    return std::string(reinterpret_cast<const char*>(stream.Memory()), stream.Size());
}

// Byte-wise appends past several growth steps keep every byte in order, and so does a block
// appended after them.
TEST(MemoryStream, AppendsAcrossGrowth) {
    TMemoryStream stream;
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        const auto byte = static_cast<std::uint8_t>(i * 31 + (i >> 8));
        stream.Write(&byte, 1);
        expected += static_cast<char>(byte);
    }
    const std::string block(5000, 'x');
    stream.Write(block.data(), block.size());
    expected += block;
    EXPECT_EQ(stream.Size(), expected.size());
    EXPECT_EQ(Contents(stream), expected);

    stream.Clear();
    EXPECT_EQ(stream.Size(), 0u);
    stream.Write("ab", 2);
    EXPECT_EQ(Contents(stream), "ab");
}

// A write the stream cannot take is refused before a byte of it is read, and the stream keeps
// what it had. The counts would overflow a naive size check or ask for absurd memory.
TEST(MemoryStream, RefusesToGrowPastItsLimit) {
    const std::size_t counts[] = {TMemoryStream::MaxSize, TMemoryStream::MaxSize + 1,
                                  std::numeric_limits<std::size_t>::max()};
    for (const std::size_t count : counts) {
        SCOPED_TRACE(count);
        TMemoryStream stream;
        stream.Write("k", 1);
        const char one = 'z'; // only one readable byte: reading more is a fault under ASan
        EXPECT_EQ(
            Outcome([&] { stream.Write(&one, count); }),
            "EStreamError: Expandieren des Speicher-Stream wegen Speichermangel nicht möglich");
        EXPECT_EQ(Contents(stream), "k");
    }
}

// Things in the way of SaveToFile that are not a regular file of ours are refused with the
// create error and left as they were; a FIFO without reader must not hang the open.
TEST(MemoryStream, SaveRefusesWhatIsNotARegularFileOfOurs) {
    struct Case {
        const char* name;
        void (*plant)(const std::string& path);
        bool needsRoot;
    };
    const Case cases[] = {
        {"directory", [](const std::string& p) { ::mkdir(p.c_str(), 0700); }, false},
        {"fifo", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, false},
        {"symlink to a file",
         [](const std::string& p) {
             WriteFile(p + ".target", "keep");
             ::symlink((p + ".target").c_str(), p.c_str());
         },
         false},
        {"dangling symlink",
         [](const std::string& p) { ::symlink((p + ".new").c_str(), p.c_str()); }, false},
        {"file of another user",
         [](const std::string& p) {
             WriteFile(p, "theirs", 0666);
             ::chown(p.c_str(), NobodyId, NobodyId);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) continue;
        TTempDir dir;
        const std::string path = dir.Path() + "/out.bin";
        c.plant(path);
        const auto before = Snapshot(dir.Path());
        TMemoryStream stream;
        stream.Write("data", 4);
        EXPECT_EQ(Outcome([&] { stream.SaveToFile(path); }), CreateError(path));
        EXPECT_EQ(Snapshot(dir.Path()), before);
    }
}

} // namespace
