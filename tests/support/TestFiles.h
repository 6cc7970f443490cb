// Files the tests read whole: the source tree's assets and what the programs under test wrote.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

// A path inside the source tree (VORTANE_SOURCE_DIR, set for every test program). Without the
// variable the test fails here, naming it, rather than later over a file it could not read.
inline std::string SourcePath(const std::string& relative) {
    const char* root = std::getenv("VORTANE_SOURCE_DIR");
    if (root == nullptr || *root == '\0')
        throw std::runtime_error("VORTANE_SOURCE_DIR is not set: it names the source tree that " +
                                 relative + " is read from");
    return std::string(root) + "/" + relative;
}

// The whole file; empty when it cannot be read.
inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How many descriptors this process has open, to show that a path gives back what it opened.
inline int OpenDescriptors() {
    int count = 0;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (::readdir(fds) != nullptr)
            ++count;
        ::closedir(fds);
    }
    return count;
}
