#pragma once

#include "av_support.h"

#include <QImage>

namespace pelmora::host::video {

/// Where an input's sound goes into an output.
class SoundLane {
public:
    virtual ~SoundLane() = default;
    virtual int streamIndex() const = 0;
    virtual void feed(const AVPacket* packet) = 0;
    virtual void finish() = 0;
};

/// The sound of an input, decoded, resampled and encoded into one stream of an output.
class AudioLane final : public SoundLane {
public:
    AudioLane(InputMedia& input, OutputMedia& output, const char* encoderName, int64_t bitrate);
    int streamIndex() const override { return m_input->index; }
    void feed(const AVPacket* packet) override;
    /// Drains the decoder, the filters and the encoder.
    void finish() override;
    /// The end of the sound encoded so far, in microseconds.
    int64_t endUs() const;

private:
    void filterFrame(AVFrame* frame);

    AVStream* m_input;
    CodecPtr m_decoder;
    StreamEncoder m_encoder;
    FilterGraph m_graph;
    FramePtr m_scratch;
    int64_t m_endPts = 0;
};

/// The sound of an input copied as it is, for sound already in the format and within the bit rate asked for:
/// nothing of it is lost to a second encoding.
class CopiedSound final : public SoundLane {
public:
    CopiedSound(InputMedia& input, OutputMedia& output);
    /// Whether the input's sound can be copied into an MP4 as AAC of at most `bitrate`.
    static bool fits(const InputMedia& input, int64_t bitrate);
    int streamIndex() const override { return m_input->index; }
    void feed(const AVPacket* packet) override;
    void finish() override { }

private:
    AVStream* m_input;
    OutputMedia& m_output;
    AVStream* m_stream;
    PacketPtr m_packet;
};

/// The pictures of an input's video through a filter graph into an H.264 stream.
class VideoLane {
public:
    /// `filters` reads from "[in0]" (and any stills added later as "[in1]", ...) and writes "[out]".
    VideoLane(InputMedia& input, OutputMedia& output, const VideoEncoding& encoding);
    void addStill(const QImage& picture);
    void build(const QString& filters);
    int streamIndex() const { return m_input->index; }
    AVStream* outputStream() const { return m_encoder.stream(); }
    void feed(const AVPacket* packet);
    void finish();
    /// The time of the last picture decoded, in microseconds.
    int64_t positionUs() const { return m_positionUs; }

private:
    AVStream* m_input;
    CodecPtr m_decoder;
    StreamEncoder m_encoder;
    FilterGraph m_graph;
    FramePtr m_scratch;
    std::vector<FramePtr> m_stills;
    int64_t m_positionUs = 0;
};

/// A picture as an RGBA frame of FFmpeg.
FramePtr frameOfImage(const QImage& picture);
/// A PNG picture given in a call; fails with "invalid" when it is not one.
QImage pictureOfPng(const QByteArray& png, const QString& whenNot);

/// The sample rate an encoder takes that is nearest to what it is given: the same when it can, else 48 kHz.
int encoderSampleRate(const char* encoderName, int wanted);

} // namespace pelmora::host::video
