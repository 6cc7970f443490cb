#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "MusicTestSupport.h"
#include "toolkit/Classes.h"
#include "toolkit/SysUtils.h"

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

} // namespace
