// Files the tests read whole: the source tree's assets and what the programs under test wrote.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A path inside the source tree (VORTANE_SOURCE_DIR, set for every test program).
inline std::string SourcePath(const std::string& relative) {
    const char* root = std::getenv("VORTANE_SOURCE_DIR");
    return std::string(root ? root : ".") + "/" + relative;
}

// The whole file; empty when it cannot be read.
inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
