/*
 * Encodes RGB565 pictures and 16-bit stereo sound and muxes both into one file through custom I/O
 * callbacks. Open builds everything in a State object; AddFrame and AddSound may then be called in
 * turn, and Finish ends the file. Pictures go through lookup tables into source-sized planes, are
 * enlarged into the encoder's frame and encoded at once. Sound goes through the resampler into a
 * queue, which is cut into frames of the size the encoder wants. Both paths end in Drain, which
 * hands finished packets to the muxer. Steps report failure as text, with an empty string for
 * success.
 */
#include "VideoFile.h"

#include "pixels/Blit.h"
#include "sys/TempFiles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numeric>

namespace {

// Codecs by container. The lossless picture of .mkv is H.264 in RGB at quantiser 0, which
// measured about five times faster than FFV1 here and eight times smaller, equally exact (see
// README).
constexpr std::array<VideoFormat, 3> Formats{{
    {Container::Mp4, "mp4", "libx264", "aac", "MP4 (H.264 + AAC)"},
    {Container::Mkv, "matroska", "libx264rgb", "flac", "Matroska (lossless H.264 RGB + FLAC)"},
    {Container::Webm, "webm", "libvpx-vp9", "libopus", "WebM (VP9 + Opus)"},
}};

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// --- The file behind libavformat: our output file, already open -----------------------------

int WriteToFile(void* opaque, std::uint8_t* data, int size) {
    auto* file = static_cast<TOutputFile*>(opaque);
    // libavformat expects the byte count or a negative error code, so a successful Write is
    // reported as the full size.
    return file->Write(data, static_cast<std::size_t>(size)) ? size : AVERROR(EIO);
}

std::int64_t SeekFile(void* opaque, std::int64_t offset, int whence) {
    auto* file = static_cast<TOutputFile*>(opaque);
    // With AVSEEK_SIZE libavformat asks for the file's size and expects the position to stay where
    // it is.
    if (whence == AVSEEK_SIZE) {
        const std::int64_t size = file->Size();
        return size < 0 ? AVERROR(EIO) : size;
    }
    // AVSEEK_FORCE is a flag mixed into whence; it is masked off so that Seek gets a plain origin.
    const std::int64_t to = file->Seek(offset, whence & ~AVSEEK_FORCE);
    return to < 0 ? AVERROR(EIO) : to;
}

// --- Colour: RGB565 to full-range BT.709 -------------------------------------------------------

// Every RGB565 value widened as the display and the PNG files widen it (0xFFRRGGBB), so that
// full intensity stays full.
std::vector<std::uint32_t> WidenedValues() {
    // All 65536 possible pixels are laid out in order as one row, so the widened result can be
    // indexed by the pixel value itself.
    std::vector<std::uint16_t> values(65536);
    std::iota(values.begin(), values.end(), std::uint16_t{0});
    std::vector<std::uint32_t> wide(values.size());
    Widen565To8888(wide.data(), 0, values.data(), 0, static_cast<int>(values.size()), 1);
    return wide;
}

// Rounds to nearest, then limits to a byte. The limit matters: full blue gives Cb = (255 - 18.411)
// / 1.8556 + 128 = 255.5, which may round to 256 and would wrap to 0 in the cast.
std::uint8_t Clamp8(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Replicates a plane of per-source-pixel values `fx` times across and `fy` times down.
template <class T>
void Replicate(const T* source, int width, int height, int fx, int fy, std::uint8_t* dest,
               int linesize) {
    // Each source row is widened once and then copied down. With fx = fy = 3, source pixel (1, 0)
    // fills columns 3 to 5 of rows 0 to 2.
    for (int y = 0; y < height; ++y) {
        // linesize counts bytes and may exceed the visible width, so the row offset is taken on
        // the byte pointer before the cast to T.
        T* row = reinterpret_cast<T*>(dest + static_cast<std::ptrdiff_t>(y) * fy * linesize);
        const T* from = source + static_cast<std::ptrdiff_t>(y) * width;
        if (fx == 1) {
            std::memcpy(row, from, sizeof(T) * static_cast<std::size_t>(width));
        } else {
            for (int x = 0; x < width; ++x)
                std::fill_n(row + static_cast<std::ptrdiff_t>(x) * fx, fx, from[x]);
        }
        const std::size_t bytes = sizeof(T) * static_cast<std::size_t>(width) * fx;
        for (int k = 1; k < fy; ++k)
            std::memcpy(dest + (static_cast<std::ptrdiff_t>(y) * fy + k) * linesize, row, bytes);
    }
}

} // namespace

const VideoFormat* FormatForPath(const std::string& path) {
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    // A dot before the last slash belongs to a folder: "out.d/clip" has no extension and gives
    // null.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
    std::string ext = path.substr(dot + 1);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold in non-ASCII names.
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Must stay in the same order as Formats, since the index found here selects the entry there.
    const char* names[] = {"mp4", "mkv", "webm"};
    for (std::size_t i = 0; i < Formats.size(); ++i)
        if (ext == names[i]) return &Formats[i];
    return nullptr;
}

std::string MissingCodec(const VideoFormat& format) {
    std::string missing;
    if (av_guess_format(format.muxer, nullptr, nullptr) == nullptr)
        missing = std::string("the ") + format.muxer + " muxer";
    // Failures are joined into one phrase, for example "the mp4 muxer and the libx264 encoder".
    for (const char* codec : {format.videoCodec, format.audioCodec})
        if (avcodec_find_encoder_by_name(codec) == nullptr)
            missing += (missing.empty() ? "the " : " and the ") + std::string(codec) + " encoder";
    return missing;
}

// Owns the FFmpeg objects of one output. Two kinds of pointer are exceptions: file is borrowed
// from the caller and must outlive the encoding, and the two streams belong to mux.
struct VideoFile::State {
    VideoSettings settings;
    TOutputFile* file = nullptr;
    AVFormatContext* mux = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    // Timestamp of the next picture, in units of one frame duration.
    std::int64_t framesSent = 0;
    // Timestamp of the next sound frame, in samples at the encoder's rate; silence added as
    // padding counts too.
    std::int64_t samplesSent = 0;
    // Samples per channel in one encoder frame; set by OpenAudio once the encoder is open.
    int audioFrameSize = 0;

    // Per source pixel: the colour-converted planes, and the conversion tables.
    enum class Layout { Yuv420, Yuv444, Rgb32 } layout = Layout::Yuv420;
    // Indexed by the raw RGB565 value. Only the tables and planes of the chosen layout are filled.
    std::vector<std::uint8_t> lutY, lutU, lutV;
    std::vector<std::uint32_t> lutRgb;
    std::vector<std::uint8_t> planeY, planeU, planeV;
    std::vector<std::uint32_t> planeRgb;

    // The pointers start out null, so this also cleans up after an Open that stopped halfway.
    ~State() {
        swr_free(&resampler);
        if (fifo) av_audio_fifo_free(fifo);
        av_packet_free(&packet);
        av_frame_free(&sound);
        av_frame_free(&picture);
        avcodec_free_context(&audio);
        avcodec_free_context(&video);
        if (mux) avformat_free_context(mux);
        if (io) {
            // The buffer is freed through io, because libavformat may have replaced the one it was
            // given.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    // The steps of Open, each "" when done, else what failed.
    std::string OpenContainer(const std::string& path);
    std::string OpenVideo();
    std::string OpenAudio();
    std::string WriteHeader();
    std::string MakeFrames();
    void MakeColourTables();

    std::string Drain(AVCodecContext* codec, AVStream* stream);
    std::string SendAudio(bool flush);
};

// Defined here rather than in the class, because unique_ptr needs the complete State type to
// destroy it.
VideoFile::VideoFile() = default;
VideoFile::~VideoFile() = default;

namespace {

// Returns an unopened context that the caller must free, or null with error filled in.
AVCodecContext* NewEncoder(const char* name, std::string& error) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (codec == nullptr) {
        error = std::string("no ") + name + " encoder in the installed libraries";
        return nullptr;
    }
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (context == nullptr) error = "out of memory";
    return context;
}

bool Supports(const AVCodec* codec, AVPixelFormat format) {
    // The list ends with AV_PIX_FMT_NONE. An encoder that publishes no list counts as not
    // supporting the format.
    for (const AVPixelFormat* p = codec->pix_fmts; p && *p != AV_PIX_FMT_NONE; ++p)
        if (*p == format) return true;
    return false;
}

} // namespace

// The colour conversion to full-range BT.709 (ITU-R BT.709-6, item 3.2): the luma weights of
// red and blue, and the chroma scales 2 (1 - Kb) and 2 (1 - Kr), as the standard writes them.
constexpr double Kr = 0.2126;
constexpr double Kb = 0.0722;
constexpr double Kg = 0.7152; // 1 - Kr - Kb
// For 8-bit input B - Y reaches 255 x (1 - 0.0722) = 236.589 either way; dividing by 1.8556 brings
// that to 127.5, the half range around 128.
constexpr double CbScale = 1.8556;
constexpr double CrScale = 1.5748;

bool VideoFile::Open(TOutputFile& file, const VideoSettings& settings) {
    // A fresh State also frees whatever an earlier Open had set up.
    F = std::make_unique<State>();
    F->settings = settings;
    F->file = &file;
    av_log_set_level(AV_LOG_ERROR); // the encoders' chatter is not for the user
    // MP4's index is moved to the front by reading the file back by this name: "file:" keeps
    // FFmpeg from taking a "pipe:" or "take2:" folder for one of its protocols.
    FError = F->OpenContainer("file:" + file.TemporaryPath());
    // The order is fixed: the encoders read the container's flags, the header copies the
    // parameters of the opened encoders, and the frames take their size and format from the video
    // encoder. The first failure skips the remaining steps.
    if (FError.empty()) FError = F->OpenVideo();
    if (FError.empty()) FError = F->OpenAudio();
    if (FError.empty()) FError = F->WriteHeader();
    if (FError.empty()) FError = F->MakeFrames();
    if (!FError.empty()) return false;
    F->MakeColourTables();
    return true;
}

namespace {
std::string Failed(const std::string& what, int code = 0) {
    return code != 0 ? what + ": " + AvError(code) : what;
}
} // namespace

std::string VideoFile::State::OpenContainer(const std::string& path) {
    const VideoFormat& format = *settings.format;
    int rc = avformat_alloc_output_context2(&mux, nullptr, format.muxer, path.c_str());
    if (rc < 0) return Failed("cannot set up the container", rc);
    // Same input, same bytes: no random identifiers or version strings in the file.
    mux->flags |= AVFMT_FLAG_BITEXACT;
    // Must come from FFmpeg's allocator, since libavformat may free or replace the buffer itself.
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(1 << 16));
    io = avio_alloc_context(buffer, 1 << 16, 1, file, nullptr, WriteToFile, SeekFile);
    if (buffer == nullptr || io == nullptr) return "out of memory";
    mux->pb = io;
    // Tells libavformat that the I/O context belongs to the caller, so it will not close it; the
    // destructor does.
    mux->flags |= AVFMT_FLAG_CUSTOM_IO;
    return {};
}

std::string VideoFile::State::OpenVideo() {
    const VideoFormat& format = *settings.format;
    std::string error;
    if (!(video = NewEncoder(format.videoCodec, error))) return error;
    AVCodecContext& v = *video;
    // With the default settings 320 x 240 at scale 4 becomes 1280 x 960.
    v.width = settings.sourceWidth * settings.scale;
    v.height = settings.sourceHeight * settings.scale;
    // The time base is the inverse of the frame rate, so timestamps simply count frames: 125/2
    // frames per second gives units of 2/125 s, or 16 ms.
    v.time_base = AVRational{settings.fps.den, settings.fps.num};
    v.framerate = AVRational{settings.fps.num, settings.fps.den};
    v.sample_aspect_ratio = AVRational{1, 1};
    v.thread_count = 0; // as many as there are cores
    // Marks samples as using the whole 0 to 255 range, as the conversion tables produce them.
    // Under the limited range, players would stretch the contrast.
    v.color_range = AVCOL_RANGE_JPEG;
    AVDictionary* videoOptions = nullptr;
    switch (format.container) {
    case Container::Mp4:
        // A 2x2 chroma block lies inside one replicated pixel only at even scales; odd scales
        // keep full chroma so colours stay exact.
        layout = settings.scale % 2 == 0 ? Layout::Yuv420 : Layout::Yuv444;
        v.pix_fmt = layout == Layout::Yuv420 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV444P;
        // The smallest file that still writes one pass at least twice as fast as it plays on
        // two cores with room to spare: "slow" is 3 % smaller but only just makes 2x.
        av_dict_set(&videoOptions, "preset", "medium", 0);
        av_dict_set(&videoOptions, "crf", "18", 0);
        break;
    case Container::Webm:
        // The same rule as for MP4: 4:2:0 at even scales, full chroma at odd ones.
        layout = settings.scale % 2 == 0 ? Layout::Yuv420 : Layout::Yuv444;
        v.pix_fmt = layout == Layout::Yuv420 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV444P;
        // A zero bit rate together with crf puts libvpx-vp9 into constant-quality mode; otherwise
        // the rate would act as a cap.
        v.bit_rate = 0;
        av_dict_set(&videoOptions, "crf", "30", 0);
        // This and the next options trade compression for speed. tile-columns is a power of two,
        // so 2 allows up to four columns, and row-mt lets threads share the work inside a tile.
        av_dict_set(&videoOptions, "deadline", "realtime", 0);
        av_dict_set(&videoOptions, "cpu-used", "8", 0);
        av_dict_set(&videoOptions, "row-mt", "1", 0);
        av_dict_set(&videoOptions, "tile-columns", "2", 0);
        break;
    case Container::Mkv:
        layout = Layout::Rgb32;
        // Bytes in the order B, G, R, unused, which is how a little-endian machine stores the
        // 0x00RRGGBB words of lutRgb.
        v.pix_fmt = AV_PIX_FMT_BGR0;
        av_dict_set(&videoOptions, "qp", "0", 0); // lossless
        av_dict_set(&videoOptions, "preset", "superfast", 0);
        break;
    }
    // Checked before opening so that the message can name the pixel format. The options have to be
    // freed on this path as well.
    if (!Supports(v.codec, v.pix_fmt)) {
        av_dict_free(&videoOptions);
        return std::string("the ") + format.videoCodec + " encoder cannot take " +
               av_get_pix_fmt_name(v.pix_fmt);
    }
    // These tags travel with the stream and tell players which conversion to undo. RGB has no luma
    // matrix, so it is only marked as RGB.
    if (layout == Layout::Rgb32) {
        v.colorspace = AVCOL_SPC_RGB;
    } else {
        v.colorspace = AVCOL_SPC_BT709;
        v.color_primaries = AVCOL_PRI_BT709;
        v.color_trc = AVCOL_TRC_BT709;
    }
    // Such containers keep the codec headers once in the file header instead of in the packets.
    // The encoder has to know this before it is opened.
    if (mux->oformat->flags & AVFMT_GLOBALHEADER) v.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int rc = avcodec_open2(video, v.codec, &videoOptions);
    av_dict_free(&videoOptions);
    if (rc < 0)
        return Failed(std::string("cannot start the ") + format.videoCodec + " encoder", rc);
    return {};
}

std::string VideoFile::State::OpenAudio() {
    const VideoFormat& format = *settings.format;
    std::string error;
    if (!(audio = NewEncoder(format.audioCodec, error))) return error;
    AVCodecContext& a = *audio;
    const AVCodec* audioCodec = a.codec;
    a.sample_rate = settings.sampleRate;
    // A null list means that the encoder sets no restriction, and the source rate is kept.
    if (audioCodec->supported_samplerates) {
        // The encoder's own rate nearest to ours (Opus: 48 kHz).
        int best = 0;
        // The list ends with 0. From 44100, the Opus rate 48000 is 3900 away and 24000 is 20100
        // away, so 48000 wins.
        for (const int* r = audioCodec->supported_samplerates; *r; ++r)
            if (best == 0 ||
                std::abs(*r - settings.sampleRate) < std::abs(best - settings.sampleRate))
                best = *r;
        a.sample_rate = best;
    }
    // The first listed format is the fallback, and the loop below prefers interleaved 16-bit.
    // FFmpeg's aac offers only planar float, so there the resampler converts.
    a.sample_fmt = audioCodec->sample_fmts ? audioCodec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    for (const AVSampleFormat* f = audioCodec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == AV_SAMPLE_FMT_S16) a.sample_fmt = AV_SAMPLE_FMT_S16; // no conversion needed
    av_channel_layout_default(&a.ch_layout, 2);
    a.time_base = AVRational{1, a.sample_rate};
    // Only the lossy encoders get a bit rate; FLAC has no use for one.
    if (format.container == Container::Mp4) a.bit_rate = 192000;
    if (format.container == Container::Webm) a.bit_rate = 128000;
    if (mux->oformat->flags & AVFMT_GLOBALHEADER) a.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(audio, audioCodec, nullptr);
    if (rc < 0)
        return Failed(std::string("cannot start the ") + format.audioCodec + " encoder", rc);
    // The frame size is known only after opening. Zero means that the encoder takes any size, and
    // 4096 is then used as the block size.
    audioFrameSize = a.frame_size > 0 ? a.frame_size : 4096;

    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    // The encoder's side comes first, then the source: interleaved 16-bit stereo at the settings'
    // rate. The resampler is used even when both sides match, so there is a single path for sound.
    if ((rc = swr_alloc_set_opts2(&resampler, &a.ch_layout, a.sample_fmt, a.sample_rate, &stereo,
                                  AV_SAMPLE_FMT_S16, settings.sampleRate, 0, nullptr)) < 0 ||
        (rc = swr_init(resampler)) < 0)
        return Failed("cannot set up the sound conversion", rc);
    // The queue bridges the caller's block sizes and the encoder's frame size. Four frames is only
    // the starting capacity, as AddSound enlarges it when needed.
    fifo = av_audio_fifo_alloc(a.sample_fmt, 2, audioFrameSize * 4);
    return fifo ? "" : "out of memory";
}

std::string VideoFile::State::WriteHeader() {
    videoStream = avformat_new_stream(mux, nullptr);
    audioStream = avformat_new_stream(mux, nullptr);
    if (!videoStream || !audioStream) return "out of memory";
    // Copied after the encoders were opened, because opening fills in the codec headers that the
    // container stores.
    avcodec_parameters_from_context(videoStream->codecpar, video);
    avcodec_parameters_from_context(audioStream->codecpar, audio);
    // Only a wish: writing the header may pick another time base, which is why Drain rescales each
    // packet.
    videoStream->time_base = video->time_base;
    videoStream->avg_frame_rate = video->framerate;
    audioStream->time_base = audio->time_base;
    AVDictionary* muxOptions = nullptr;
    // MP4: the index first, so players and sites can start before the whole file is there.
    if (settings.format->container == Container::Mp4)
        av_dict_set(&muxOptions, "movflags", "+faststart", 0);
    const int rc = avformat_write_header(mux, &muxOptions);
    av_dict_free(&muxOptions);
    return rc < 0 ? Failed("cannot write the file header", rc) : "";
}

std::string VideoFile::State::MakeFrames() {
    picture = av_frame_alloc();
    sound = av_frame_alloc();
    packet = av_packet_alloc();
    if (!picture || !sound || !packet) return "out of memory";
    const AVCodecContext& v = *video;
    picture->format = v.pix_fmt;
    picture->width = v.width;
    picture->height = v.height;
    picture->color_range = v.color_range;
    picture->colorspace = v.colorspace;
    picture->color_primaries = v.color_primaries;
    picture->color_trc = v.color_trc;
    // Alignment 0 lets FFmpeg choose the row padding, so linesize can be larger than the picture's
    // width. This one frame is reused for each picture; sound gets its buffers in SendAudio.
    const int rc = av_frame_get_buffer(picture, 0);
    return rc < 0 ? Failed("out of memory", rc) : "";
}

// Conversion tables for every RGB565 value, and the planes they fill.
void VideoFile::State::MakeColourTables() {
    const std::size_t pixels = static_cast<std::size_t>(settings.sourceWidth) *
                               static_cast<std::size_t>(settings.sourceHeight);
    const std::vector<std::uint32_t> wide = WidenedValues();
    // The RGB layout needs no luma or chroma, only the widened colour with its top byte cleared.
    if (layout == Layout::Rgb32) {
        lutRgb.resize(65536);
        for (int p = 0; p < 65536; ++p)
            lutRgb[p] = wide[p] & 0xFFFFFF;
        planeRgb.resize(pixels);
        return;
    }
    lutY.resize(65536);
    lutU.resize(65536);
    lutV.resize(65536);
    for (int p = 0; p < 65536; ++p) {
        // Full red, 0xF800, widens to r = 255 and g = b = 0. Then y = 54.213 is stored as 54, U =
        // -54.213 / 1.8556 + 128 = 98.78 as 99, and V = 255.5 is held at 255. Greys give U = V =
        // 128.
        const int r = wide[p] >> 16 & 0xFF, g = wide[p] >> 8 & 0xFF, b = wide[p] & 0xFF;
        const double y = Kr * r + Kg * g + Kb * b;
        lutY[p] = Clamp8(y);
        lutU[p] = Clamp8((b - y) / CbScale + 128.0);
        lutV[p] = Clamp8((r - y) / CrScale + 128.0);
    }
    planeY.resize(pixels);
    planeU.resize(pixels);
    planeV.resize(pixels);
}

// Moves the packets that are ready from one encoder to the muxer. It must run after each frame
// sent, or the encoder's output fills up and it refuses more input.
std::string VideoFile::State::Drain(AVCodecContext* codec, AVStream* stream) {
    for (;;) {
        const int rc = avcodec_receive_packet(codec, packet);
        // EAGAIN means that the encoder wants more input, EOF that it has been flushed empty; both
        // end the loop normally.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
        if (rc < 0) return "encoding failed: " + AvError(rc);
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // The muxer holds packets back until it can order both streams by time. It takes over the
        // packet's data, so the same packet object can be used again.
        const int written = av_interleaved_write_frame(mux, packet);
        if (written < 0) return "cannot write the file: " + AvError(written);
    }
}

bool VideoFile::AddFrame(const std::uint16_t* pixels) {
    State& s = *F;
    const int w = s.settings.sourceWidth, h = s.settings.sourceHeight, scale = s.settings.scale;
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    // The encoder may still hold a reference to the last picture. This gives the frame a buffer of
    // its own in that case, so that picture is not overwritten.
    int rc = av_frame_make_writable(s.picture);
    if (rc < 0) {
        FError = "out of memory";
        return false;
    }
    AVFrame& f = *s.picture;
    if (s.layout == State::Layout::Rgb32) {
        for (std::size_t i = 0; i < count; ++i)
            s.planeRgb[i] = s.lutRgb[pixels[i]];
        Replicate(s.planeRgb.data(), w, h, scale, scale, f.data[0], f.linesize[0]);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint16_t p = pixels[i];
            s.planeY[i] = s.lutY[p];
            s.planeU[i] = s.lutU[p];
            s.planeV[i] = s.lutV[p];
        }
        // In 4:2:0 the chroma planes are half as wide and high. At scale 4 a source pixel covers 4
        // x 4 luma but 2 x 2 chroma samples, so no averaging is needed.
        const int c = s.layout == State::Layout::Yuv420 ? scale / 2 : scale;
        Replicate(s.planeY.data(), w, h, scale, scale, f.data[0], f.linesize[0]);
        Replicate(s.planeU.data(), w, h, c, c, f.data[1], f.linesize[1]);
        Replicate(s.planeV.data(), w, h, c, c, f.data[2], f.linesize[2]);
    }
    f.pts = s.framesSent++;
    if ((rc = avcodec_send_frame(s.video, &f)) < 0) {
        FError = "encoding failed: " + AvError(rc);
        return false;
    }
    FError = s.Drain(s.video, s.videoStream);
    return FError.empty();
}

// Hands whole encoder frames from the queue to the sound encoder; with `flush`, the rest too.
std::string VideoFile::State::SendAudio(bool flush) {
    // Either capability means that the encoder accepts a last frame shorter than the rest.
    const bool shortLast = (audio->codec->capabilities & (AV_CODEC_CAP_VARIABLE_FRAME_SIZE |
                                                          AV_CODEC_CAP_SMALL_LAST_FRAME)) != 0;
    while (av_audio_fifo_size(fifo) >= audioFrameSize || (flush && av_audio_fifo_size(fifo) > 0)) {
        const int available = av_audio_fifo_size(fifo);
        const int n = std::min(available, audioFrameSize);
        // Drops the previous buffer, which the encoder may still be reading, and clears the
        // fields; that is why they are all set again for each frame.
        av_frame_unref(sound);
        sound->format = audio->sample_fmt;
        sound->sample_rate = audio->sample_rate;
        av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
        sound->nb_samples = shortLast ? n : audioFrameSize;
        int rc = av_frame_get_buffer(sound, 0);
        if (rc < 0) return "out of memory";
        // An encoder with fixed frames gets the tail padded: with 300 samples left and a frame of
        // 1024, 724 samples of silence follow.
        if (n < sound->nb_samples)
            av_samples_set_silence(sound->data, n, sound->nb_samples - n, 2, audio->sample_fmt);
        av_audio_fifo_read(fifo, reinterpret_cast<void**>(sound->data), n);
        sound->pts = samplesSent;
        samplesSent += sound->nb_samples;
        if ((rc = avcodec_send_frame(audio, sound)) < 0) return "encoding failed: " + AvError(rc);
        std::string error = Drain(audio, audioStream);
        if (!error.empty()) return error;
    }
    return {};
}

bool VideoFile::AddSound(const std::int16_t* samples, int frames) {
    State& s = *F;
    // An upper bound on the output, including what the resampler still holds. From 44100 to 48000
    // Hz, 735 frames become 800 on average.
    const int room = swr_get_out_samples(s.resampler, frames);
    if (av_audio_fifo_realloc(s.fifo, av_audio_fifo_size(s.fifo) + room) < 0) {
        FError = "out of memory";
        return false;
    }
    // Convert straight into the queue's free space through a small staging frame.
    std::uint8_t* staging[2] = {};
    int linesize = 0;
    if (av_samples_alloc(staging, &linesize, 2, room, s.audio->sample_fmt, 0) < 0) {
        FError = "out of memory";
        return false;
    }
    const auto* in = reinterpret_cast<const std::uint8_t*>(samples);
    const int got = swr_convert(s.resampler, staging, room, &in, frames);
    if (got > 0) av_audio_fifo_write(s.fifo, reinterpret_cast<void**>(staging), got);
    // All planes were allocated as one block at the first pointer, so one free releases them. It
    // comes before the error check so that a failed conversion frees them too.
    av_freep(&staging[0]);
    if (got < 0) {
        FError = "sound conversion failed: " + AvError(got);
        return false;
    }
    // Sends only complete encoder frames; a remainder stays queued for the next call or for
    // Finish.
    FError = s.SendAudio(false);
    return FError.empty();
}

bool VideoFile::Finish() {
    State& s = *F;
    // What the resampler still holds.
    const int room = swr_get_out_samples(s.resampler, 0);
    if (room > 0) {
        std::uint8_t* staging[2] = {};
        int linesize = 0;
        if (av_samples_alloc(staging, &linesize, 2, room, s.audio->sample_fmt, 0) >= 0) {
            // Null input asks the resampler for its delayed last samples, which have to join the
            // queue before it is flushed.
            const int got = swr_convert(s.resampler, staging, room, nullptr, 0);
            if (got > 0) av_audio_fifo_write(s.fifo, reinterpret_cast<void**>(staging), got);
            av_freep(&staging[0]);
        }
    }
    FError = s.SendAudio(true);
    if (!FError.empty()) return false;
    for (auto [codec, stream] :
         {std::pair{s.video, s.videoStream}, std::pair{s.audio, s.audioStream}}) {
        // A null frame puts the encoder into draining mode, and the Drain below then collects the
        // packets it had held back. AVERROR_EOF only says that draining had already begun, so it
        // is accepted.
        const int rc = avcodec_send_frame(codec, nullptr);
        if (rc < 0 && rc != AVERROR_EOF) {
            FError = "encoding failed: " + AvError(rc);
            return false;
        }
        FError = s.Drain(codec, stream);
        if (!FError.empty()) return false;
    }
    // Must follow the last packet of both streams, because the trailer completes the container's
    // index; for MP4 the index is also moved to the front here.
    int rc = av_write_trailer(s.mux);
    if (rc < 0) {
        FError = "cannot finish the file: " + AvError(rc);
        return false;
    }
    // Pushes out the last buffered bytes. A failed write callback is remembered in io->error, so
    // checking it after the flush also catches errors that no earlier call returned.
    avio_flush(s.io);
    if (s.io->error < 0) {
        FError = "cannot write the file: " + AvError(s.io->error);
        return false;
    }
    return true;
}
