// Starts Google Benchmark with defaults of the program's own for flags the command line does
// not give: the machine is shared, so benchmarks run in repetitions shuffled among each
// other's, and a busy spell slows them all alike.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

// False when the command line held a flag Google Benchmark does not know.
inline bool InitializeWithDefaults(int argc, char** argv,
                                   std::initializer_list<const char*> flags) {
    static std::vector<std::string> kept; // benchmark keeps pointers into the arguments
    std::vector<char*> args(argv, argv + argc);
    kept.assign(flags.begin(), flags.end());
    for (std::string& flag : kept) {
        const std::string name = flag.substr(0, flag.find('='));
        if (std::none_of(argv + 1, argv + argc, [&](const char* a) {
                return std::strncmp(a, name.c_str(), name.size()) == 0;
            }))
            args.push_back(flag.data());
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    return !benchmark::ReportUnrecognizedArguments(count, args.data());
}
