#pragma once

// Small owners and steps over FFmpeg's libraries, shared by the compositor's jobs. Everything here runs on
// a worker thread and throws VideoJobError for anything that stops a job.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace pelmora::host::video {

/// Why a job stopped: a code the application passes on and a sentence for the person.
class VideoJobError : public std::exception {
public:
    VideoJobError(QString code, QString message)
        : m_code(std::move(code))
        , m_message(std::move(message))
        , m_utf8(m_message.toUtf8())
    { }
    const QString& code() const { return m_code; }
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_code;
    QString m_message;
    QByteArray m_utf8;
};

/// The codes of the compositor's failures.
namespace job_codes {
inline const QString unsupported = QStringLiteral("unsupported");
inline const QString invalid = QStringLiteral("invalid");
inline const QString probe = QStringLiteral("probe");
inline const QString cancelled = QStringLiteral("cancelled");
inline const QString write = QStringLiteral("write");
inline const QString failed = QStringLiteral("failed");
} // namespace job_codes

[[noreturn]] void failUnreadable();
[[noreturn]] void failWrite();
/// Throws `code` with the sentence of a step that FFmpeg refused, when `result` is an error.
int checked(int result, const QString& code = job_codes::failed);

/// What a running job is told and tells: whether to stop, and how far it got (0 to 1).
struct JobControl {
    const std::atomic<bool>* cancelled = nullptr;
    std::function<void(double)> progress;

    /// Throws the "cancelled" failure once the application asked to stop.
    void checkpoint() const;
    void report(double fraction) const;
};

struct FormatCloser {
    void operator()(AVFormatContext* context) const;
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct GraphFreer {
    void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;

FramePtr makeFrame();
PacketPtr makePacket();

/// An opened media file for reading, with its best video and sound streams.
class InputMedia {
public:
    /// Opens the local file at `path` in one of the containers phones, cameras and sound files use (MP4 and
    /// QuickTime, Matroska and WebM, AVI, MPEG-TS, GIF, MP3, AAC, FLAC, WAV, AIFF, Ogg); anything else, and a
    /// file that names other inputs (a playlist, a list of files), fails with "probe" as unreadable.
    explicit InputMedia(const QString& path);

    AVFormatContext* format() const { return m_format.get(); }
    AVStream* video() const { return m_video < 0 ? nullptr : m_format->streams[m_video]; }
    AVStream* audio() const { return m_audio < 0 ? nullptr : m_format->streams[m_audio]; }
    /// Fails with "probe" when the file holds no video.
    AVStream* requireVideo() const;
    /// The decoder of one of its streams, opened.
    CodecPtr openDecoder(AVStream* stream) const;
    /// Its length in microseconds, 0 when unknown.
    int64_t durationUs() const;
    /// The clockwise turn (0, 90, 180 or 270) the video's pictures need to be shown upright.
    int rotation() const;

private:
    std::unique_ptr<AVFormatContext, FormatCloser> m_format;
    int m_video = -1;
    int m_audio = -1;
};

/// The clockwise turn a display matrix asks for, in quarter turns as degrees.
int rotationOf(const AVStream* stream);

/// Feeds a decoder and hands over each picture or block of sound it gives; a null packet drains it.
void decodePacket(AVCodecContext* decoder, const AVPacket* packet, const std::function<void(AVFrame*)>& take);

/// A file being written: first under a temporary name beside its place, which `finish` moves there. A file
/// never finished is removed, so a failed or cancelled job leaves nothing behind.
class OutputMedia {
public:
    OutputMedia(const QString& path, const char* muxer);
    ~OutputMedia();
    OutputMedia(const OutputMedia&) = delete;
    OutputMedia& operator=(const OutputMedia&) = delete;

    AVFormatContext* format() const { return m_format; }
    bool needsGlobalHeader() const;
    AVStream* addStream(const AVCodecContext* encoder);
    /// A stream whose packets are copied from an input as they are.
    AVStream* addCopiedStream(const AVStream* input);
    void begin();
    /// Writes a packet whose times count in `timeBase`.
    void write(AVPacket* packet, AVRational timeBase, AVStream* stream);
    void finish();

private:
    void discard();

    QString m_path;
    QString m_partPath;
    AVFormatContext* m_format = nullptr;
    bool m_open = false;
    bool m_finished = false;
};

/// An encoder writing into one stream of an output.
class StreamEncoder {
public:
    StreamEncoder(OutputMedia& output, CodecPtr encoder);
    AVCodecContext* context() const { return m_encoder.get(); }
    AVStream* stream() const { return m_stream; }
    /// Encodes one frame (its pts in the encoder's time base); null drains the encoder.
    void encode(AVFrame* frame);

private:
    OutputMedia& m_output;
    CodecPtr m_encoder;
    AVStream* m_stream = nullptr;
    PacketPtr m_packet;
};

/// What a video encoder is asked for.
struct VideoEncoding {
    int width = 0;
    int height = 0;
    AVRational timeBase { 1, 30 };
    AVRational frameRate { 30, 1 };
    int64_t bitrate = 0; // 0: constant quality
};

/// An H.264 encoder (libx264) ready to open into `output`.
CodecPtr openVideoEncoder(const OutputMedia& output, const VideoEncoding& encoding);
/// A sound encoder by name ("aac", "libmp3lame") for stereo or mono at the given rate.
CodecPtr openAudioEncoder(const OutputMedia& output, const char* name, int64_t bitrate, int sampleRate, int channels);
/// Whether FFmpeg was built with this encoder.
bool hasEncoder(const char* name);

/// A filter graph with buffer sources in the order added, and one sink.
class FilterGraph {
public:
    FilterGraph();
    /// A source for pictures or sound as the decoder (or a still) gives them.
    void addVideoSource(int width, int height, AVPixelFormat format, AVRational timeBase, AVRational aspect);
    void addAudioSource(const AVCodecContext* decoder, AVRational timeBase);
    /// Links the sources ("in0", "in1", ...) through `description` to a sink ("out").
    void build(const QString& description, bool audioSink, int audioFrameSize = 0);

    void push(size_t source, AVFrame* frame);
    /// The next frame out of the sink; false when none is ready yet (or at the end).
    bool pull(AVFrame* frame);
    AVRational sinkTimeBase() const;

private:
    std::unique_ptr<AVFilterGraph, GraphFreer> m_graph;
    std::vector<AVFilterContext*> m_sources;
    AVFilterContext* m_sink = nullptr;
};

/// Chain of decoded frames into a graph and its output into an encoder, pts rescaled on the way.
void drainInto(FilterGraph& graph, StreamEncoder& encoder, AVFrame* scratch);

} // namespace pelmora::host::video
