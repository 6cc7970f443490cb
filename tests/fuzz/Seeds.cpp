// Writes the fuzzer's starting corpus: one small module of each tracker format, in a few
// shapes, into the folder given.
#include "TrackerFormats.h"

#include <cstdio>
#include <string>

using namespace bassmod_test;

// Crosses each format in kTrackerFormats with three module shapes and saves every result as its
// own file. Files are opened for overwriting, so a rerun into the same folder replaces seeds of
// the same name. The folder must exist beforehand, and the first failed open or short write ends
// the run with status 1.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    // A shape's index becomes the number in the file name, so reordering this list changes which
    // seed each name holds.
    const TrackerShape shapes[] = {{},
                                   {.channels = 8, .rows = 64, .speed = 3, .tempo = 150},
                                   {.tempoCommand = 0x40, .tempoCommandRows = 4}};
    int written = 0;
    for (TrackerFormat format : kTrackerFormats)
        for (std::size_t s = 0; s < std::size(shapes); ++s) {
            const auto bytes = makeTrackerModule(format, shapes[s]);
            const std::string path =
                std::string(argv[1]) + "/seed-" + std::to_string(s) + "." + formatName(format);
            std::FILE* file = std::fopen(path.c_str(), "wb");
            if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
                std::perror(path.c_str());
                return 1;
            }
            std::fclose(file);
            ++written;
        }
    std::printf("%d seed modules in %s\n", written, argv[1]);
    return 0;
}
