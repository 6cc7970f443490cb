// What the library asks of the operating system, one file per OS (os_posix.cpp); nothing else
// in the library calls it directly.
#pragma once

#include <cstddef>
#include <vector>

#include "bassmod.h"

namespace bassmod::os {

// Reads `length` bytes at `offset` of a regular file (length 0: to its end) into `bytes`.
// BASSMOD_OK, or the error to report: FILEOPEN for anything but a readable regular file (a
// FIFO or a device is refused at once, never waited on), ILLPARAM for a part outside the file,
// MEM when it cannot be held.
int readFilePart(const char* path, BASSMOD_DWORD offset, BASSMOD_DWORD length,
                 std::vector<unsigned char>& bytes);

// Sizes `bytes` for `length` bytes at `offset` of a file of `total` bytes (length 0: to its
// end), for an OS file to read into: BASSMOD_OK, ILLPARAM for a part outside the file, MEM
// when it cannot be held.
inline int sizeFilePart(unsigned long long total, BASSMOD_DWORD offset, BASSMOD_DWORD length,
                        std::vector<unsigned char>& bytes) {
    if (offset > total) return BASSMOD_ERROR_ILLPARAM;
    const unsigned long long available = total - offset;
    if (length > available) return BASSMOD_ERROR_ILLPARAM;
    const unsigned long long wanted = length != 0 ? length : available;
    if (wanted > bytes.max_size()) return BASSMOD_ERROR_MEM;
    bytes.resize(static_cast<std::size_t>(wanted));
    return BASSMOD_OK;
}

// Keeps the shared object that holds `symbol` loaded for the life of the process.
void keepLoaded(void* symbol);

} // namespace bassmod::os
