// Writes the intro's picture and sound to a video file through FFmpeg's libraries: the container
// and codecs follow the file name's extension.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TOutputFile;

struct AVCodec;

enum class Container { Mp4, Mkv, Webm };

struct VideoFormat {
    Container container;
    const char* muxer;      // libavformat's short name
    const char* videoCodec; // libavcodec encoder names
    const char* audioCodec;
    const char* description; // for messages
};

// The format for a file name by its extension (case-insensitive); null for any other.
const VideoFormat* formatForPath(const std::string& path);

// Empty when the installed libraries can write `format`; otherwise what is missing.
std::string missingCodec(const VideoFormat& format);

// Frame rate as a fraction: 60/1 or 125/2 (the 16 ms tick).
struct FrameRate {
    int num;
    int den;
};

struct VideoSettings {
    const VideoFormat* format = nullptr;
    int scale = 4; // each back-buffer pixel becomes scale x scale
    FrameRate fps{60, 1};
    int sourceWidth = 320;
    int sourceHeight = 240;
    int sampleRate = 44100; // of the samples handed to addSound
};

class VideoFile {
  public:
    VideoFile();
    ~VideoFile();
    VideoFile(const VideoFile&) = delete;
    VideoFile& operator=(const VideoFile&) = delete;

    // Sets up the encoders and writes the header to `file`, new and empty (read back by its
    // temporary name only to move the MP4 index to the front). False, with error() set, on
    // failure.
    bool open(TOutputFile& file, const VideoSettings& settings);
    // One frame of 16-bit RGB565 pixels, sourceWidth x sourceHeight, rows top to bottom.
    bool addFrame(const std::uint16_t* pixels);
    // Interleaved stereo 16-bit samples at the settings' sample rate.
    bool addSound(const std::int16_t* samples, int frames);
    // Drains the encoders and writes the trailer; the file is complete when this succeeds.
    bool finish();

    const std::string& error() const { return error_; }

  private:
    struct State;
    std::unique_ptr<State> state_;
    std::string error_;
};
