/*
 * Wraps FFmpeg's demuxing, decoding, filtering, encoding and muxing in owning C++ types, and turns
 * FFmpeg's negative result codes into thrown VideoJobError values. Packets of an InputMedia go
 * through decodePacket to a FilterGraph, drainInto carries the filtered frames to a StreamEncoder,
 * and that writes packets to an OutputMedia. The order of calls matters: the output exists before
 * its encoders, the streams are added before begin(), and the graph gets its sources before
 * build(). The encoders have to be flushed before finish(), which alone gives the file its final
 * name. An output dropped earlier, as by an exception, deletes its partial file.
 */
#include "av_support.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

#include <QFile>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pelmora::host::video {

// Always throws, and callers rely on that: the code after a call goes on as if the checked
// condition held.
void failUnreadable()
{
    throw VideoJobError(job_codes::probe, QStringLiteral("PELMORA could not read this video."));
}

void failWrite()
{
    throw VideoJobError(job_codes::write, QStringLiteral("The new file could not be written."));
}

// Passes zero and positive results through, so a call that returns an index or a count can be
// wrapped too. AVERROR(EAGAIN) and AVERROR_EOF are negative as well and would throw, so loops that
// expect them test for them first. For the probe and write codes FFmpeg's own reason is dropped in
// favour of the fixed message.
int checked(int result, const QString& code)
{
    if (result >= 0)
        return result;
    if (code == job_codes::probe)
        failUnreadable();
    if (code == job_codes::write)
        failWrite();
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(result, text, sizeof text);
    throw VideoJobError(code, QStringLiteral("The file could not be made (%1).").arg(QString::fromUtf8(text)));
}

// Cancelling works by exception: the throw unwinds the job, and an unfinished OutputMedia on the
// way removes its partial file. Without a flag the job cannot be cancelled.
void JobControl::checkpoint() const
{
    if (cancelled && cancelled->load())
        throw VideoJobError(job_codes::cancelled, QStringLiteral("The video was cancelled."));
}

// Takes a fraction that may be imprecise: 1.02 is reported as 1.0 and -0.1 as 0.0. A NaN or
// infinity, as from dividing by a duration of 0, is dropped, since clamping would not make a NaN a
// number.
void JobControl::report(double fraction) const
{
    if (progress && std::isfinite(fraction))
        progress(std::clamp(fraction, 0.0, 1.0));
}

void FormatCloser::operator()(AVFormatContext* context) const
{
    // Closes the file and frees the context; only this function's own copy of the pointer is set
    // to null.
    avformat_close_input(&context);
}

FramePtr makeFrame()
{
    FramePtr frame(av_frame_alloc());
    if (!frame)
        throw std::bad_alloc();
    return frame;
}

PacketPtr makePacket()
{
    PacketPtr packet(av_packet_alloc());
    if (!packet)
        throw std::bad_alloc();
    return packet;
}

namespace {

// By FFmpeg's demuxer names: MP4 and QuickTime (with M4A and 3GP), Matroska and WebM, AVI, MPEG-TS, and the
// GIF and sound files the application reads (MP3, AAC, FLAC, WAV, AIFF, Ogg with Vorbis or Opus).
const char* const readableContainers = "mov,matroska,webm,avi,mpegts,gif,mp3,aac,flac,wav,aiff,ogg";

// Whether the file's own index places pictures or sound beyond its end: a file cut short whose index comes
// first reads well at its start, and would make a shorter video than the person chose.
bool isCutShort(AVFormatContext* context)
{
    // Without a known size nothing can be judged, and the file counts as whole.
    const int64_t size = context->pb ? avio_size(context->pb) : -1;
    if (size <= 0)
        return false;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        AVStream* stream = context->streams[i];
        // Only the last index entry of each stream is looked at. If it starts at byte 9,000,000
        // and holds 20,000 bytes, a file of 5,000,000 bytes is cut short, while one of exactly
        // 9,020,000 is whole. A stream without an index says nothing either way.
        const int entries = avformat_index_get_entries_count(stream);
        const AVIndexEntry* last = entries > 0 ? avformat_index_get_entry(stream, entries - 1) : nullptr;
        if (last && last->pos + last->size > size)
            return true;
    }
    return false;
}

} // namespace

InputMedia::InputMedia(const QString& path)
{
    AVFormatContext* context = nullptr;
    // A local file, read by one of the containers a phone or a camera writes: none of these demuxers opens
    // another input (a playlist, a list of files, a numbered picture series, a device or a network address
    // would let one small file read any other, or itself without end).
    const QByteArray name = QByteArrayLiteral("file:") + QFile::encodeName(path);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", readableContainers, 0);
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "enable_drefs", "0", 0);
    const int opened
        = path.isEmpty() ? AVERROR(EINVAL) : avformat_open_input(&context, name.constData(), nullptr, &options);
    // FFmpeg takes out the options it used and leaves the rest in the dictionary, so it is freed
    // here, before a failed opening can throw.
    av_dict_free(&options);
    if (opened < 0)
        failUnreadable();
    // Owned from here on, so that each later throw in this constructor still closes the file.
    // After a failed opening there is nothing to close, because avformat_open_input frees the
    // context itself.
    m_format.reset(context);
    // A still picture under a video's name is not a video.
    const QLatin1String demuxer(context->iformat->name);
    if (demuxer == QLatin1String("image2") || demuxer.endsWith(QLatin1String("_pipe")))
        failUnreadable();
    checked(avformat_find_stream_info(context, nullptr), job_codes::probe);
    if (isCutShort(context))
        failUnreadable();
    // av_find_best_stream gives a negative error code when there is no such stream; the lines
    // below turn every such code into -1, the one value for "none". A file with sound only is
    // accepted here, and requireVideo refuses it where pictures are needed.
    m_video = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // A cover picture is not the video.
    if (m_video >= 0 && (context->streams[m_video]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        m_video = -1;
    m_audio = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (m_video < 0)
        m_video = -1;
    if (m_audio < 0)
        m_audio = -1;
}

// Gives a stream whose sides are both from 1 to 8192, and throws when there is no video stream.
AVStream* InputMedia::requireVideo() const
{
    AVStream* stream = video();
    // Beyond 8K a picture is more than a phone's video, and more memory than a job should take.
    const AVCodecParameters* parameters = stream ? stream->codecpar : nullptr;
    if (!parameters || parameters->width <= 0 || parameters->height <= 0 || parameters->width > 8192
        || parameters->height > 8192)
        failUnreadable();
    return stream;
}

CodecPtr InputMedia::openDecoder(AVStream* stream) const
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        failUnreadable();
    CodecPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder)
        throw std::bad_alloc();
    checked(avcodec_parameters_to_context(decoder.get(), stream->codecpar), job_codes::probe);
    // The decoder needs the unit of the packets' timestamps to work out those of its frames, so
    // this is set before opening.
    decoder->pkt_timebase = stream->time_base;
    // Zero lets FFmpeg choose the number of threads. Threaded decoding can hold frames back, so
    // the last ones come out only after a flush with a null packet.
    decoder->thread_count = 0;
    checked(avcodec_open2(decoder.get(), codec, nullptr), job_codes::probe);
    return decoder;
}

// The container's length comes first, already in microseconds. Otherwise the video's and then the
// sound's length is converted: 180,000 ticks of 1/90000 s give 2,000,000. Zero means unknown, so
// callers must not divide by it unchecked.
int64_t InputMedia::durationUs() const
{
    if (m_format->duration > 0 && m_format->duration != AV_NOPTS_VALUE)
        return m_format->duration;
    for (const AVStream* stream : { video(), audio() }) {
        if (stream && stream->duration > 0)
            return av_rescale_q(stream->duration, stream->time_base, AV_TIME_BASE_Q);
    }
    return 0;
}

int InputMedia::rotation() const
{
    return video() ? rotationOf(video()) : 0;
}

// Gives the clockwise turn that shows the picture upright, as 0, 90, 180 or 270; a missing, short
// or unusable matrix counts as 0.
int rotationOf(const AVStream* stream)
{
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!matrix || size < 9 * sizeof(int32_t))
        return 0;
    // FFmpeg gives the turn counter-clockwise; the shown picture is turned the other way.
    const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (!std::isfinite(counterClockwise))
        return 0;
    const long quarters = std::lround(-counterClockwise / 90.0);
    // C++ keeps the sign in a remainder, hence the added 4: a matrix of 90 counter-clockwise gives
    // -1 quarter, then 3, so 270. One of -90 gives 1 quarter, so 90.
    return static_cast<int>(((quarters % 4) + 4) % 4) * 90;
}

// Sends one packet and hands on every frame that is ready, so the decoder has room again for the
// next packet. A null packet flushes the frames held back. The frame given to `take` is only lent:
// it is emptied right after the call, so whoever keeps it needs a reference of their own.
void decodePacket(AVCodecContext* decoder, const AVPacket* packet, const std::function<void(AVFrame*)>& take)
{
    const int sent = avcodec_send_packet(decoder, packet);
    // A damaged packet is skipped as players do; a file that gives nothing at all fails later.
    if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF && sent != AVERROR_INVALIDDATA)
        checked(sent, job_codes::probe);
    FramePtr frame = makeFrame();
    while (true) {
        const int received = avcodec_receive_frame(decoder, frame.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return;
        if (received == AVERROR_INVALIDDATA)
            continue;
        checked(received, job_codes::probe);
        // Some files lack presentation times or carry broken ones; FFmpeg's best estimate replaces
        // them, so that later steps need to read only pts.
        if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
            frame->pts = frame->best_effort_timestamp;
        take(frame.get());
        av_frame_unref(frame.get());
    }
}

// Writes beside the final path under a name such as "clip.mp4.<12 hex digits>.part", so two jobs
// for one path do not share a partial file and the closing rename stays within one folder. The
// muxer is named outright, as no file name is given to FFmpeg to guess it from.
OutputMedia::OutputMedia(const QString& path, const char* muxer)
    : m_path(path)
    , m_partPath(
          path + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128).left(12) + QStringLiteral(".part"))
{
    checked(avformat_alloc_output_context2(&m_format, nullptr, muxer, nullptr));
}

OutputMedia::~OutputMedia()
{
    // Has to come before the context is freed: avformat_free_context does not close the file, and
    // discard() reaches it through the context.
    if (!m_finished)
        discard();
    avformat_free_context(m_format);
}

void OutputMedia::discard()
{
    if (m_open)
        avio_closep(&m_format->pb);
    m_open = false;
    QFile::remove(m_partPath);
}

// Muxers such as MP4 keep the codec's headers once for the whole file instead of in the stream. An
// encoder has to know this before it is opened, which is why the open functions take the output.
bool OutputMedia::needsGlobalHeader() const
{
    return (m_format->oformat->flags & AVFMT_GLOBALHEADER) != 0;
}

// The encoder must already be open, because the headers it produces on opening are copied into the
// stream here.
AVStream* OutputMedia::addStream(const AVCodecContext* encoder)
{
    AVStream* stream = avformat_new_stream(m_format, nullptr);
    if (!stream)
        throw std::bad_alloc();
    checked(avcodec_parameters_from_context(stream->codecpar, encoder));
    // Only a request: avformat_write_header may choose another time base, so write() reads the
    // stream's value afresh for each packet.
    stream->time_base = encoder->time_base;
    return stream;
}

void OutputMedia::begin()
{
    const QByteArray name = QFile::encodeName(m_partPath);
    checked(avio_open(&m_format->pb, name.constData(), AVIO_FLAG_WRITE), job_codes::write);
    // Set before the header is written, so that a failure there still closes and removes the
    // partial file.
    m_open = true;
    checked(avformat_write_header(m_format, nullptr), job_codes::write);
}

AVStream* OutputMedia::addCopiedStream(const AVStream* input)
{
    AVStream* stream = avformat_new_stream(m_format, nullptr);
    if (!stream)
        throw std::bad_alloc();
    checked(avcodec_parameters_copy(stream->codecpar, input->codecpar));
    // The tag belongs to the source's container and may be invalid in this one; zero lets the
    // muxer choose its own.
    stream->codecpar->codec_tag = 0;
    stream->time_base = input->time_base;
    return stream;
}

// Expects timestamps in `timeBase` and converts them in place: 1 in units of 1/25 becomes 512 in a
// stream of 1/12800. The muxer takes over the packet's data, so the caller gets it back empty.
void OutputMedia::write(AVPacket* packet, AVRational timeBase, AVStream* stream)
{
    av_packet_rescale_ts(packet, timeBase, stream->time_base);
    packet->stream_index = stream->index;
    checked(av_interleaved_write_frame(m_format, packet), job_codes::write);
    // Output is buffered, so a full disk may show only in the error kept by the file's context and
    // not in the result of the call above.
    if (m_format->pb->error < 0)
        failWrite();
}

void OutputMedia::finish()
{
    // Writes out the packets still queued for interleaving as well as the trailer, so every
    // encoder must have been flushed by now.
    checked(av_write_trailer(m_format), job_codes::write);
    avio_flush(m_format->pb);
    // Read before closing, because avio_closep frees the context that holds it.
    const bool failedWriting = m_format->pb->error < 0;
    const int closed = avio_closep(&m_format->pb);
    m_open = false;
    if (failedWriting || closed < 0)
        failWrite();
    QFile::remove(m_path);
    if (std::rename(QFile::encodeName(m_partPath).constData(), QFile::encodeName(m_path).constData()) != 0)
        failWrite();
    // Set last: after any throw above, the destructor still removes the partial file.
    m_finished = true;
}

// Adds its stream to the output, so it has to be built before begin(). Members are initialised in
// the order of their declaration, and m_encoder must come before m_stream, which is made from it.
StreamEncoder::StreamEncoder(OutputMedia& output, CodecPtr encoder)
    : m_output(output)
    , m_encoder(std::move(encoder))
    , m_stream(output.addStream(m_encoder.get()))
    , m_packet(makePacket())
{ }

// A null frame flushes the encoder; flushing again does nothing, as the encoder then answers
// AVERROR_EOF. Each call takes out all packets that are ready, which keeps the encoder able to
// accept the next frame.
void StreamEncoder::encode(AVFrame* frame)
{
    const int sent = avcodec_send_frame(m_encoder.get(), frame);
    if (sent == AVERROR_EOF)
        return;
    checked(sent);
    while (true) {
        const int received = avcodec_receive_packet(m_encoder.get(), m_packet.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return;
        checked(received);
        // The last picture of a video needs its length too, or players drop it.
        const AVRational rate = m_encoder->framerate;
        // One picture's length in the encoder's time base, and never less than 1: at 25 pictures a
        // second that is 3600 in units of 1/90000. It is set before write() converts the packet's
        // times.
        if (m_packet->duration <= 0 && m_encoder->codec_type == AVMEDIA_TYPE_VIDEO && rate.num > 0 && rate.den > 0)
            m_packet->duration = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), m_encoder->time_base));
        m_output.write(m_packet.get(), m_encoder->time_base, m_stream);
        av_packet_unref(m_packet.get());
    }
}

// Tells only that the linked FFmpeg has the encoder, not that it opens with given settings.
bool hasEncoder(const char* name)
{
    return avcodec_find_encoder_by_name(name) != nullptr;
}

namespace {

const AVCodec* requireEncoder(const char* name)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec)
        throw VideoJobError(job_codes::unsupported, QStringLiteral("Videos cannot be made on this device."));
    return codec;
}

} // namespace

// The settings count only if made before avcodec_open2. With this pixel format libx264 refuses odd
// sides, so width and height must be even, and the frames sent in must already be YUV 4:2:0 of
// that size.
CodecPtr openVideoEncoder(const OutputMedia& output, const VideoEncoding& encoding)
{
    const AVCodec* codec = requireEncoder("libx264");
    CodecPtr encoder(avcodec_alloc_context3(codec));
    if (!encoder)
        throw std::bad_alloc();
    encoder->width = encoding.width;
    encoder->height = encoding.height;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = encoding.timeBase;
    encoder->framerate = encoding.frameRate;
    encoder->sample_aspect_ratio = AVRational { 1, 1 };
    encoder->thread_count = 0;
    // Zero or less leaves the rate control to libx264's defaults.
    if (encoding.bitrate > 0)
        encoder->bit_rate = encoding.bitrate;
    if (output.needsGlobalHeader())
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(encoder->priv_data, "preset", "veryfast", 0);
    checked(avcodec_open2(encoder.get(), codec, nullptr));
    return encoder;
}

CodecPtr openAudioEncoder(const OutputMedia& output, const char* name, int64_t bitrate, int sampleRate, int channels)
{
    const AVCodec* codec = requireEncoder(name);
    CodecPtr encoder(avcodec_alloc_context3(codec));
    if (!encoder)
        throw std::bad_alloc();
    // The encoder's first listed format is taken, so frames must be converted to it, and to this
    // rate and layout, before they are encoded.
    encoder->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    encoder->sample_rate = sampleRate;
    av_channel_layout_default(&encoder->ch_layout, channels);
    encoder->bit_rate = bitrate;
    // One tick is one sample: a frame of 1024 samples moves the time on by 1024.
    encoder->time_base = AVRational { 1, sampleRate };
    if (output.needsGlobalHeader())
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    checked(avcodec_open2(encoder.get(), codec, nullptr));
    return encoder;
}

FilterGraph::FilterGraph()
    : m_graph(avfilter_graph_alloc())
{
    if (!m_graph)
        throw std::bad_alloc();
    m_graph->nb_threads = 1;
}

// Sources are numbered in the order they are added, video and sound together: the first is "in0"
// in the description given to build() and 0 for push().
void FilterGraph::addVideoSource(int width, int height, AVPixelFormat format, AVRational timeBase, AVRational aspect)
{
    // FFmpeg writes an unknown pixel shape as 0/1; such pixels are taken as square.
    if (aspect.num <= 0 || aspect.den <= 0)
        aspect = AVRational { 1, 1 };
    const QByteArray arguments = QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=%4/%5:pixel_aspect=%6/%7")
                                     .arg(width)
                                     .arg(height)
                                     .arg(int(format))
                                     .arg(timeBase.num)
                                     .arg(timeBase.den)
                                     .arg(aspect.num)
                                     .arg(aspect.den)
                                     .toUtf8();
    AVFilterContext* source = nullptr;
    const QByteArray name = QStringLiteral("in%1").arg(m_sources.size()).toUtf8();
    checked(avfilter_graph_create_filter(
        &source, avfilter_get_by_name("buffer"), name.constData(), arguments.constData(), nullptr, m_graph.get()));
    m_sources.push_back(source);
}

void FilterGraph::addAudioSource(const AVCodecContext* decoder, AVRational timeBase)
{
    char layout[128] = {};
    AVChannelLayout channels {};
    // A decoder may know only how many channels there are. The source needs a layout it can name,
    // so the usual one for that count is used: two channels become "stereo", and a count of 0 is
    // treated as one.
    if (av_channel_layout_check(&decoder->ch_layout) && decoder->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_copy(&channels, &decoder->ch_layout);
    else
        av_channel_layout_default(&channels, std::max(1, decoder->ch_layout.nb_channels));
    av_channel_layout_describe(&channels, layout, sizeof layout);
    av_channel_layout_uninit(&channels);
    const QByteArray arguments = QStringLiteral("time_base=%1/%2:sample_rate=%3:sample_fmt=%4:channel_layout=%5")
                                     .arg(timeBase.num)
                                     .arg(timeBase.den)
                                     .arg(decoder->sample_rate)
                                     .arg(QString::fromUtf8(av_get_sample_fmt_name(decoder->sample_fmt)))
                                     .arg(QString::fromUtf8(layout))
                                     .toUtf8();
    AVFilterContext* source = nullptr;
    const QByteArray name = QStringLiteral("in%1").arg(m_sources.size()).toUtf8();
    checked(avfilter_graph_create_filter(
        &source, avfilter_get_by_name("abuffer"), name.constData(), arguments.constData(), nullptr, m_graph.get()));
    m_sources.push_back(source);
}

// Joins the sources to the labels [in0], [in1] and so on of the description, and its [out] to the
// sink. The names look reversed because they are seen from outside the description: `outputs`
// lists the sources, whose output pads are open, and `inputs` the sink.
void FilterGraph::build(const QString& description, bool audioSink, int audioFrameSize)
{
    checked(avfilter_graph_create_filter(&m_sink, avfilter_get_by_name(audioSink ? "abuffersink" : "buffersink"), "out",
        nullptr, nullptr, m_graph.get()));
    AVFilterInOut* outputs = nullptr;
    // Each entry goes to the front of the list, so counting down leaves in0 first.
    for (size_t i = m_sources.size(); i-- > 0;) {
        AVFilterInOut* entry = avfilter_inout_alloc();
        entry->name = av_strdup(QStringLiteral("in%1").arg(i).toUtf8().constData());
        entry->filter_ctx = m_sources[i];
        entry->pad_idx = 0;
        entry->next = outputs;
        outputs = entry;
    }
    AVFilterInOut* inputs = avfilter_inout_alloc();
    inputs->name = av_strdup("out");
    inputs->filter_ctx = m_sink;
    inputs->pad_idx = 0;
    inputs->next = nullptr;
    const QByteArray text = description.toUtf8();
    const int parsed = avfilter_graph_parse_ptr(m_graph.get(), text.constData(), &inputs, &outputs, nullptr);
    // The parser leaves unconnected ends in both lists; they are freed before `parsed` is checked,
    // so a bad description does not leak them.
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    checked(parsed);
    checked(avfilter_graph_config(m_graph.get(), nullptr));
    // Some encoders, AAC among them, take frames of a fixed number of samples; the sink then
    // regroups the sound to that size, and only the last frame may be shorter. Zero leaves the
    // frames as they come.
    if (audioSink && audioFrameSize > 0)
        av_buffersink_set_frame_size(m_sink, static_cast<unsigned>(audioFrameSize));
}

// The graph takes a reference of its own, so the caller's frame stays valid and can be reused. A
// null frame marks the end of that source.
void FilterGraph::push(size_t source, AVFrame* frame)
{
    checked(av_buffersrc_add_frame_flags(m_sources.at(source), frame, AV_BUFFERSRC_FLAG_KEEP_REF));
}

// False means either that the graph needs more input or that it has ended; the caller has to know
// which from what it has pushed.
bool FilterGraph::pull(AVFrame* frame)
{
    const int result = av_buffersink_get_frame(m_sink, frame);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
        return false;
    checked(result);
    return true;
}

AVRational FilterGraph::sinkTimeBase() const
{
    return av_buffersink_get_time_base(m_sink);
}

// Moves all frames that are ready and leaves `scratch` empty. It does not flush the encoder: after
// the last drain, encode() still needs its null frame.
void drainInto(FilterGraph& graph, StreamEncoder& encoder, AVFrame* scratch)
{
    while (graph.pull(scratch)) {
        // Filters may change the time base, so the sink's is used and not the source's: 40 in
        // units of 1/1000 becomes 1 for an encoder at 1/25.
        if (scratch->pts != AV_NOPTS_VALUE)
            scratch->pts = av_rescale_q(scratch->pts, graph.sinkTimeBase(), encoder.context()->time_base);
        // A decoded frame still carries the picture type it had in the source, and libx264 would
        // take that as an order; clearing it lets the encoder place its own key frames.
        scratch->pict_type = AV_PICTURE_TYPE_NONE;
        encoder.encode(scratch);
        av_frame_unref(scratch);
    }
}

} // namespace pelmora::host::video
