// Writes small modules in the tracker formats the music library's decoder reads, so the fuzz
// seeds and the hostile-module tests need nobody's files. Each holds one looped square-wave
// sample, one pattern that strikes it on the first two channels, and whatever tempo and speed
// the shape asks for, in the header or as a pattern command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bassmod_test {

enum class TrackerFormat { Mod, S3m, Xm, It };

inline constexpr TrackerFormat kTrackerFormats[] = {TrackerFormat::Mod, TrackerFormat::S3m,
                                                    TrackerFormat::Xm, TrackerFormat::It};

const char* formatName(TrackerFormat format);

struct TrackerShape {
    int channels = 4;
    int rows = 16;   // of the one pattern
    int speed = 6;   // ticks per row, in the header where the format has one
    int tempo = 125; // beats per minute, in the header where the format has one
    // A tempo command on the second row, first channel; -1 for none. Each format's own
    // command, so 0 reaches the decoder as the format writes it.
    int tempoCommand = -1;
    int tempoCommandRows = 1; // rows from the second on that repeat it (slides)
};

std::vector<std::uint8_t> makeTrackerModule(TrackerFormat format, const TrackerShape& shape = {});

} // namespace bassmod_test
