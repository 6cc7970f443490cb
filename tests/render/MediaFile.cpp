/*
 * Opens a media file, decodes it from start to end and gathers the result in one MediaFile.
 * ReadMedia first copies what the streams declare and opens a decoder for the first video and the
 * first audio stream, then feeds packets one by one. After each packet Receive empties the decoder
 * and passes the frames to TakePicture or TakeSound, which append to the same MediaFile. A Closer
 * carries the libav objects through all of these steps, and its converters are built when the
 * first frame arrives, since only then are the real formats known.
 */
#include "MediaFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace {

// Owns the libav objects of one read, so that each return from ReadMedia releases them, the early
// one included. Members still null are fine: these free functions accept that.
struct Closer {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    SwrContext* swr = nullptr;
    ~Closer() {
        swr_free(&swr);
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&audio);
        avcodec_free_context(&video);
        avformat_close_input(&format);
    }
};

// Returns null when no decoder fits or opening fails, because avcodec_free_context also clears the
// pointer; the caller skips such a stream.
AVCodecContext* OpenDecoder(AVStream* stream) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, stream->codecpar);
    context->pkt_timebase = stream->time_base;
    if (avcodec_open2(context, codec, nullptr) < 0) avcodec_free_context(&context);
    return context;
}

void TakePicture(Closer& c, MediaFile& media) {
    AVFrame* f = c.frame;
    const bool full = f->color_range == AVCOL_RANGE_JPEG;
    // Built from the first picture and then kept, so its size, format and colour tags hold for the
    // whole stream.
    if (!c.sws) {
        // Source and target have the same size, so point sampling moves no pixel and matters only
        // for spreading subsampled chroma.
        c.sws = sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                               f->height, AV_PIX_FMT_RGB24,
                               SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                               nullptr);
        const int space =
            f->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT; // 601 otherwise
        // The 1 after the second table asks for full-range RGB. Brightness is 0, and contrast and
        // saturation are 1.0 in 16.16 fixed point.
        sws_setColorspaceDetails(c.sws, sws_getCoefficients(space), full ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }
    RgbPicture picture;
    picture.width = f->width;
    picture.height = f->height;
    // Rows are packed without padding: 320x240 takes 230,400 bytes at 960 a row.
    picture.rgb.resize(static_cast<std::size_t>(f->width) * f->height * 3);
    std::uint8_t* dest[1] = {picture.rgb.data()};
    const int destLines[1] = {f->width * 3};
    sws_scale(c.sws, f->data, f->linesize, 0, f->height, dest, destLines);
    media.pictures.push_back(std::move(picture));
}

void TakeSound(Closer& c, MediaFile& media) {
    AVFrame* f = c.frame;
    // The output rate equals the input rate, so nothing is resampled; only the channel layout and
    // the sample format change.
    if (!c.swr) {
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        swr_alloc_set_opts2(&c.swr, &stereo, AV_SAMPLE_FMT_S16, f->sample_rate, &f->ch_layout,
                            static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
        swr_init(c.swr);
    }
    // Room for the whole frame is added first, then cut to what was converted: 1,024 samples add
    // up to 2,048 values. A negative result counts as 0 and leaves the sound as it was.
    const std::size_t at = media.sound.size();
    media.sound.resize(at + 2 * static_cast<std::size_t>(f->nb_samples));
    std::uint8_t* dest[1] = {reinterpret_cast<std::uint8_t*>(media.sound.data() + at)};
    const int got = swr_convert(c.swr, dest, f->nb_samples,
                                const_cast<const std::uint8_t**>(f->extended_data), f->nb_samples);
    media.sound.resize(at + 2 * static_cast<std::size_t>(std::max(got, 0)));
}

// A packet may yield no frame or several, so this reads until the decoder wants more input, has
// ended or fails.
void Receive(Closer& c, AVCodecContext* codec, MediaFile& media) {
    while (avcodec_receive_frame(codec, c.frame) == 0) {
        if (codec == c.video)
            TakePicture(c, media);
        else
            TakeSound(c, media);
        av_frame_unref(c.frame);
    }
}

} // namespace

MediaFile ReadMedia(const std::string& path) {
    av_log_set_level(AV_LOG_ERROR);
    MediaFile media;
    Closer c;
    if (avformat_open_input(&c.format, path.c_str(), nullptr, nullptr) < 0) {
        media.error = "cannot open " + path;
        return media;
    }
    avformat_find_stream_info(c.format, nullptr);
    media.streams = static_cast<int>(c.format->nb_streams);
    int videoIndex = -1, audioIndex = -1;
    for (unsigned i = 0; i < c.format->nb_streams; ++i) {
        AVStream* stream = c.format->streams[i];
        const AVCodecParameters* p = stream->codecpar;
        // A stream's own duration counts in its time base, the container's in microseconds. The
        // latter stands in where the stream states none.
        const double seconds =
            stream->duration != AV_NOPTS_VALUE
                ? static_cast<double>(stream->duration) * av_q2d(stream->time_base)
                : static_cast<double>(c.format->duration) / AV_TIME_BASE;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && videoIndex < 0) {
            videoIndex = static_cast<int>(i);
            media.videoCodec = avcodec_get_name(p->codec_id);
            media.width = p->width;
            media.height = p->height;
            media.pixelFormat = av_get_pix_fmt_name(static_cast<AVPixelFormat>(p->format));
            media.fullRange = p->color_range == AVCOL_RANGE_JPEG;
            media.bt709 = p->color_space == AVCOL_SPC_BT709 &&
                          p->color_primaries == AVCOL_PRI_BT709 && p->color_trc == AVCOL_TRC_BT709;
            media.rgbMatrix = p->color_space == AVCOL_SPC_RGB;
            media.rateNum = stream->avg_frame_rate.num;
            media.rateDen = stream->avg_frame_rate.den;
            media.videoSeconds = seconds;
            c.video = OpenDecoder(stream);
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO && audioIndex < 0) {
            audioIndex = static_cast<int>(i);
            media.audioCodec = avcodec_get_name(p->codec_id);
            media.sampleRate = p->sample_rate;
            media.channels = p->ch_layout.nb_channels;
            media.audioSeconds = seconds;
            c.audio = OpenDecoder(stream);
        }
    }
    while (av_read_frame(c.format, c.packet) >= 0) {
        // Packets of further streams, and of streams whose decoder did not open, find no codec and
        // are dropped.
        AVCodecContext* codec = c.packet->stream_index == videoIndex   ? c.video
                                : c.packet->stream_index == audioIndex ? c.audio
                                                                       : nullptr;
        if (codec != nullptr && avcodec_send_packet(codec, c.packet) >= 0) Receive(c, codec, media);
        av_packet_unref(c.packet);
    }
    // A null packet tells the decoder that the input has ended. Without it, frames held back for
    // reordering would be missing from the end.
    for (AVCodecContext* codec : {c.video, c.audio}) {
        if (codec == nullptr) continue;
        avcodec_send_packet(codec, nullptr);
        Receive(c, codec, media);
    }
    return media;
}
