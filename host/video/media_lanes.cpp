/*
 * Carries the packets of an input into the streams of an output, either through a decoder, a
 * filter graph and an encoder or, for sound that already fits, by copying. The caller hands a lane
 * the packets that bear its stream index, then calls finish once to push out what the stages still
 * hold. The constructors add the output's streams, so lanes are made before the output is begun.
 * Stills go in before the video graph is built, and packets after it.
 */
#include "media_lanes.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <cstring>

namespace pelmora::host::video {

// An encoder that is unknown or lists no rates gets the wanted rate, or 48000 when that is not
// positive. With a list, 44100 stays if it is listed; a rate that is not listed gives 48000.
int encoderSampleRate(const char* encoderName, int wanted)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderName);
    if (!codec || !codec->supported_samplerates)
        return wanted > 0 ? wanted : 48000;
    for (const int* rate = codec->supported_samplerates; *rate; ++rate) {
        if (*rate == wanted)
            return wanted;
    }
    return 48000;
}

namespace {

CodecPtr audioEncoderFor(const AVCodecContext& decoder, OutputMedia& output, const char* name, int64_t bitrate)
{
    const int channels = std::clamp(decoder.ch_layout.nb_channels, 1, 2);
    return openAudioEncoder(output, name, bitrate, encoderSampleRate(name, decoder.sample_rate), channels);
}

// Reads the opened encoder's own settings, so its frames arrive as it takes them:
// "[in0]aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo[out]" for stereo AAC at 48
// kHz.
QString audioFilters(const AVCodecContext& encoder)
{
    char layout[64] = {};
    av_channel_layout_describe(&encoder.ch_layout, layout, sizeof layout);
    return QStringLiteral("[in0]aresample=%1,aformat=sample_fmts=%2:channel_layouts=%3[out]")
        .arg(encoder.sample_rate)
        .arg(QString::fromUtf8(av_get_sample_fmt_name(encoder.sample_fmt)))
        .arg(QString::fromUtf8(layout));
}

} // namespace

// The input must have sound. The decoder member is declared before the encoder because the
// encoder's rate and channels are taken from it.
AudioLane::AudioLane(InputMedia& input, OutputMedia& output, const char* encoderName, int64_t bitrate)
    : m_input(input.audio())
    , m_decoder(input.openDecoder(m_input))
    , m_encoder(output, audioEncoderFor(*m_decoder, output, encoderName, bitrate))
    , m_scratch(makeFrame())
{
    m_graph.addAudioSource(m_decoder.get(), m_input->time_base);
    const AVCodecContext* encoder = m_encoder.context();
    // Encoders without this capability need blocks of exactly frame_size samples (1024 for AAC),
    // so the graph is given that size; for the others it is given 0.
    const bool fixedFrames = !(encoder->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    m_graph.build(audioFilters(*encoder), true, fixedFrames ? encoder->frame_size : 0);
}

void AudioLane::filterFrame(AVFrame* frame)
{
    m_graph.push(0, frame);
    while (m_graph.pull(m_scratch.get())) {
        // The encoder counts in samples; the sound runs on without gaps from the first block.
        m_scratch->pts = m_endPts;
        // Blocks of 1024 samples start at 0, 1024, 2048, whatever times the input gave them.
        m_endPts += m_scratch->nb_samples;
        m_encoder.encode(m_scratch.get());
        av_frame_unref(m_scratch.get());
    }
}

void AudioLane::feed(const AVPacket* packet)
{
    decodePacket(m_decoder.get(), packet, [this](AVFrame* frame) { filterFrame(frame); });
}

// The order follows the data: the decoder's last frames must pass the filters before these are
// ended, and the filters' last blocks must reach the encoder before it is.
void AudioLane::finish()
{
    feed(nullptr);
    filterFrame(nullptr);
    m_encoder.encode(nullptr);
}

int64_t AudioLane::endUs() const
{
    return av_rescale_q(m_endPts, m_encoder.context()->time_base, AV_TIME_BASE_Q);
}

CopiedSound::CopiedSound(InputMedia& input, OutputMedia& output)
    : m_input(input.audio())
    , m_output(output)
    , m_stream(output.addCopiedStream(m_input))
    , m_packet(makePacket())
{ }

// A bit rate of 0 means that it is not known, so such sound is encoded again instead of copied.
bool CopiedSound::fits(const InputMedia& input, int64_t bitrate)
{
    const AVStream* sound = input.audio();
    if (!sound)
        return false;
    const AVCodecParameters* parameters = sound->codecpar;
    return parameters->codec_id == AV_CODEC_ID_AAC && parameters->bit_rate > 0 && parameters->bit_rate <= bitrate
        && parameters->ch_layout.nb_channels <= 2;
}

void CopiedSound::feed(const AVPacket* packet)
{
    if (!packet)
        return;
    // The caller's packet is const, so the lane takes its own reference and changes only that one.
    checked(av_packet_ref(m_packet.get(), packet));
    m_packet->pos = -1;
    m_output.write(m_packet.get(), m_input->time_base, m_stream);
    av_packet_unref(m_packet.get());
}

namespace {

// Takes the average rate, then the stream's base rate, then 30. The input's time base is kept for
// the encoder.
VideoEncoding withInputTiming(VideoEncoding encoding, const AVStream* input)
{
    AVRational rate = input->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = input->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = AVRational { 30, 1 };
    encoding.frameRate = rate;
    encoding.timeBase = input->time_base;
    return encoding;
}

} // namespace

// The video takes the graph's input 0, so the stills added later start at 1.
VideoLane::VideoLane(InputMedia& input, OutputMedia& output, const VideoEncoding& encoding)
    : m_input(input.requireVideo())
    , m_decoder(input.openDecoder(m_input))
    , m_encoder(output, openVideoEncoder(output, withInputTiming(encoding, m_input)))
    , m_scratch(makeFrame())
{
    m_graph.addVideoSource(
        m_decoder->width, m_decoder->height, m_decoder->pix_fmt, m_input->time_base, m_decoder->sample_aspect_ratio);
}

void VideoLane::addStill(const QImage& picture)
{
    FramePtr frame = frameOfImage(picture);
    m_graph.addVideoSource(frame->width, frame->height, AV_PIX_FMT_RGBA, AVRational { 1, 1 }, AVRational { 1, 1 });
    m_stills.push_back(std::move(frame));
}

void VideoLane::build(const QString& filters)
{
    m_graph.build(filters, false);
    // A still is one frame at time 0 followed by the end of its input, so the graph does not wait
    // for more of it.
    for (size_t i = 0; i < m_stills.size(); ++i) {
        m_stills[i]->pts = 0;
        m_graph.push(i + 1, m_stills[i].get());
        m_graph.push(i + 1, nullptr);
    }
}

void VideoLane::feed(const AVPacket* packet)
{
    decodePacket(m_decoder.get(), packet, [this](AVFrame* frame) {
        // A frame without a time leaves the last known position in place.
        if (frame->pts != AV_NOPTS_VALUE)
            m_positionUs = av_rescale_q(frame->pts, m_input->time_base, AV_TIME_BASE_Q);
        m_graph.push(0, frame);
        drainInto(m_graph, m_encoder, m_scratch.get());
    });
}

void VideoLane::finish()
{
    feed(nullptr);
    m_graph.push(0, nullptr);
    drainInto(m_graph, m_encoder, m_scratch.get());
    m_encoder.encode(nullptr);
}

FramePtr frameOfImage(const QImage& picture)
{
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    FramePtr frame = makeFrame();
    frame->format = AV_PIX_FMT_RGBA;
    frame->width = rgba.width();
    frame->height = rgba.height();
    checked(av_frame_get_buffer(frame.get(), 0));
    // Rows are copied one by one because FFmpeg may pad its lines: a picture 3 pixels wide has 12
    // bytes a row, but linesize can be larger.
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(frame->data[0] + y * frame->linesize[0], rgba.constScanLine(y), size_t(rgba.width()) * 4);
    return frame;
}

QImage pictureOfPng(const QByteArray& png, const QString& whenNot)
{
    QImage picture;
    // Naming the format refuses other image types. A side of 8192 pixels is still accepted.
    if (png.isEmpty() || !picture.loadFromData(png, "PNG") || picture.isNull() || picture.width() > 8192
        || picture.height() > 8192)
        throw VideoJobError(job_codes::invalid, whenNot);
    return picture;
}

} // namespace pelmora::host::video
