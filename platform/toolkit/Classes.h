// Streams of the platform layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A growable block of bytes in memory.
class TMemoryStream {
  public:
    // The most a stream holds: what a signed 32-bit size can say.
    static constexpr std::size_t MaxSize = 0x7FFFFFFF;

    // Appends count bytes. Raises EStreamError when the stream cannot grow.
    void Write(const void* buffer, std::size_t count);
    std::size_t Size() const { return FData.size(); }
    const std::uint8_t* Memory() const { return FData.data(); }
    void Clear();

  private:
    std::vector<std::uint8_t> FData;
};
