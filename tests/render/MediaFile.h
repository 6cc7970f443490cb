// Reads a whole video file back through libavformat/libavcodec: what its streams say, every
// picture as 8-bit RGB (converted with the colour space and range the file declares), and the
// sound as interleaved 16-bit stereo at the stream's own rate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RgbPicture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb; // width * height * 3
};

struct MediaFile {
    std::string error; // empty when the file was read

    int streams = 0;
    std::string videoCodec, audioCodec;
    int width = 0, height = 0;
    std::string pixelFormat;
    bool fullRange = false;
    bool bt709 = false;     // matrix, primaries and transfer all BT.709
    bool rgbMatrix = false; // the picture is stored as RGB
    int rateNum = 0, rateDen = 1;
    double videoSeconds = 0, audioSeconds = 0;
    int sampleRate = 0, channels = 0;

    std::vector<RgbPicture> pictures;
    std::vector<std::int16_t> sound;
};

MediaFile ReadMedia(const std::string& path);
