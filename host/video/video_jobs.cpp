/*
 * Probes videos, grabs upright stills, and makes MP4 files by transcoding a video or composing it
 * with a caption, all through FFmpeg's libraries. Each entry point opens an InputMedia of its own
 * and keeps no state between calls. transcode() and compose() share one order: check the request,
 * open input and output, create the lanes and build the filters, then output.begin(), pump() and
 * output.finish(). pump() is the only reader of packets there and hands each to the lane of its
 * stream. Refused requests are thrown as VideoJobError, so a normal return means that every step
 * was reached.
 */
#include "video_jobs.h"

#include "media_lanes.h"

extern "C" {
#include <libavutil/display.h>
}

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace pelmora::host::video {

bool canMakeVideos()
{
    // The lookups by name give null when FFmpeg was built without that part, so one missing piece
    // makes the whole answer false.
    return hasEncoder("libx264") && hasEncoder("aac") && av_guess_format("mp4", nullptr, nullptr)
        && avfilter_get_by_name("scale") && avfilter_get_by_name("overlay");
}

QStringList audioFormats()
{
    QStringList formats;
    if (hasEncoder("libmp3lame") && av_guess_format("mp3", nullptr, nullptr))
        formats << QStringLiteral("mp3");
    // FFmpeg's muxer for .m4a files goes by the name "ipod", so the name looked up differs from
    // the one reported.
    if (hasEncoder("aac") && av_guess_format("ipod", nullptr, nullptr))
        formats << QStringLiteral("m4a");
    return formats;
}

VideoFacts probeVideo(const QString& path)
{
    const InputMedia input(path);
    const AVStream* stream = input.requireVideo();
    VideoFacts facts;
    // The stored size, not the upright one: a video stored as 1920x1080 with rotation 90 is
    // reported as just that, though it shows as 1080x1920.
    facts.width = stream->codecpar->width;
    facts.height = stream->codecpar->height;
    facts.rotation = rotationOf(stream);
    // Whole milliseconds, with the rest cut off: 1,999 microseconds give 1.
    facts.durationMs = input.durationUs() / 1000;
    facts.hasAudio = input.audio() != nullptr;
    return facts;
}

namespace {

// The filters that turn a picture upright.
QString uprightFilters(int rotation)
{
    // Each result ends in a comma so that it can stand directly before the next filter of a chain.
    // Any other angle, 0 included, adds nothing.
    switch (rotation) {
    case 90:
        return QStringLiteral("transpose=clock,");
    case 180:
        return QStringLiteral("hflip,vflip,");
    case 270:
        return QStringLiteral("transpose=cclock,");
    default:
        return {};
    }
}

QByteArray pngOf(const QImage& picture)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG"))
        throw VideoJobError(job_codes::failed, QStringLiteral("The picture could not be made."));
    return png;
}

QImage imageOfRgbaFrame(const AVFrame* frame)
{
    QImage picture(frame->width, frame->height, QImage::Format_RGBA8888);
    // Copied row by row, since the frame's rows may be padded to a longer stride than the image's.
    // The frame must be packed RGBA, four bytes per pixel in its first plane.
    for (int y = 0; y < frame->height; ++y)
        std::memcpy(picture.scanLine(y), frame->data[0] + y * frame->linesize[0], size_t(frame->width) * 4);
    return picture;
}

} // namespace

StillFrame grabFrame(const QString& path, int64_t positionMs, int maxSide)
{
    InputMedia input(path);
    AVStream* stream = input.requireVideo();
    CodecPtr decoder = input.openDecoder(stream);
    const int side = std::clamp(maxSide, 16, 4096);
    FilterGraph graph;
    graph.addVideoSource(
        decoder->width, decoder->height, decoder->pix_fmt, stream->time_base, decoder->sample_aspect_ratio);
    // Turning comes before scaling, so the limit applies to the upright sides, and min() keeps
    // small pictures from being enlarged. With a side of 640, a 1920x1080 video of rotation 90
    // becomes 1080x1920 and then 360x640. The RGBA output is what imageOfRgbaFrame() needs.
    graph.build(QStringLiteral("[in0]%1scale=w='min(iw,%2)':h='min(ih,%2)':force_original_aspect_ratio=decrease,"
                               "format=rgba[out]")
                    .arg(uprightFilters(input.rotation()))
                    .arg(side),
        false);
    const int64_t target = av_rescale_q(std::max<int64_t>(0, positionMs), AVRational { 1, 1000 }, stream->time_base);
    // A backward seek lands on a keyframe at or before the target, where decoding can start; the
    // pictures in between are decoded and passed over by `take`.
    if (target > 0)
        av_seek_frame(input.format(), stream->index, target, AVSEEK_FLAG_BACKWARD);
    // The first picture at or after the position; near the end, the last one there is.
    FramePtr found = makeFrame();
    bool reached = false;
    bool any = false;
    // One packet can yield several pictures, so those after the match are ignored. The old
    // reference is dropped before the new one is taken, as av_frame_ref() needs an empty
    // destination. A picture without a timestamp cannot be compared and counts as a match.
    const auto take = [&](AVFrame* frame) {
        if (reached)
            return;
        av_frame_unref(found.get());
        av_frame_ref(found.get(), frame);
        any = true;
        reached = frame->pts == AV_NOPTS_VALUE || frame->pts >= target;
    };
    PacketPtr packet = makePacket();
    while (!reached && av_read_frame(input.format(), packet.get()) >= 0) {
        if (packet->stream_index == stream->index)
            decodePacket(decoder.get(), packet.get(), take);
        av_packet_unref(packet.get());
    }
    // The decoder may still hold pictures back after the last packet; a null packet drains them.
    // For a position past the end, `found` is then left with the last picture.
    if (!reached)
        decodePacket(decoder.get(), nullptr, take);
    if (!any)
        failUnreadable();
    StillFrame still;
    const int64_t pts = found->pts == AV_NOPTS_VALUE ? 0 : found->pts;
    // The time of the picture found, which may differ from the one asked for: a request for 1000
    // ms met by a picture at 1001 ms reports 1001.
    still.positionMs = av_rescale_q(pts, stream->time_base, AVRational { 1, 1000 });
    graph.push(0, found.get());
    graph.push(0, nullptr);
    FramePtr rgba = makeFrame();
    if (!graph.pull(rgba.get()))
        failUnreadable();
    const QImage picture = imageOfRgbaFrame(rgba.get());
    still.png = pngOf(picture);
    still.width = picture.width();
    still.height = picture.height();
    return still;
}

namespace {

// Halves, rounds and doubles, because yuv420p stores colour at half size both ways: 562.5 becomes
// 281.25, 281, then 562. The result is at least 2.
int evenSide(double side)
{
    return std::max(2, static_cast<int>(std::lround(side / 2.0)) * 2);
}

// Reads the whole input once, handing each packet to its lane, and reports how far through it is.
void pump(InputMedia& input, VideoLane& video, SoundLane* audio, const JobControl& control)
{
    const int64_t duration = input.durationUs();
    PacketPtr packet = makePacket();
    while (true) {
        control.checkpoint();
        const int read = av_read_frame(input.format(), packet.get());
        if (read == AVERROR_EOF)
            break;
        // A file cut short fails rather than make a shorter video than the person chose.
        checked(read, job_codes::probe);
        // Packets of other streams, such as subtitles or a second sound track, match neither lane
        // and are dropped.
        if (packet->stream_index == video.streamIndex())
            video.feed(packet.get());
        else if (audio && packet->stream_index == audio->streamIndex())
            audio->feed(packet.get());
        av_packet_unref(packet.get());
        // The last hundredth is left for the finishing steps: 5 s into a 10 s video reports 0.495.
        // Without a known duration nothing is reported here.
        if (duration > 0)
            control.report(double(video.positionUs()) / double(duration) * 0.99);
    }
    control.checkpoint();
    video.finish();
    if (audio)
        audio->finish();
}

// Copies the nine 32-bit numbers into memory the new stream owns, as each stream frees its own
// side data. A source without a matrix leaves the target without one.
void keepRotation(const AVStream* from, AVStream* to)
{
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(from, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!matrix || size < 9 * sizeof(int32_t))
        return;
    uint8_t* copy = av_stream_new_side_data(to, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t));
    if (!copy)
        throw std::bad_alloc();
    std::memcpy(copy, matrix, 9 * sizeof(int32_t));
}

} // namespace

void transcode(const TranscodeJob& job, const JobControl& control)
{
    // An audio bitrate of 0 asks for a copy without sound (a silent video's plan has none to spend).
    if (job.videoBitrate < 50000 || (job.audioBitrate != 0 && job.audioBitrate < 8000))
        throw VideoJobError(job_codes::invalid, QStringLiteral("The bitrate is too low."));
    InputMedia input(job.inputPath);
    AVStream* source = input.requireVideo();
    OutputMedia output(job.outputPath, "mp4");
    const int width = source->codecpar->width;
    const int height = source->codecpar->height;
    // Capped at 1.0 so that a video is never enlarged: 3840x2160 with a limit of 1280 gives one
    // third, hence 1280x720.
    const double scale = std::min(1.0, double(std::clamp(job.maxSide, 16, 4096)) / double(std::max(width, height)));
    VideoEncoding encoding;
    encoding.width = evenSide(width * scale);
    encoding.height = evenSide(height * scale);
    encoding.bitrate = job.videoBitrate;
    VideoLane video(input, output, encoding);
    video.build(
        QStringLiteral("[in0]scale=%1:%2,setsar=1,format=yuv420p[out]").arg(encoding.width).arg(encoding.height));
    // The pictures keep their orientation: the new file turns them as the original did.
    keepRotation(source, video.outputStream());
    // A null lane means a silent result, either asked for with a bitrate of 0 or because the input
    // has no sound; pump() accepts it. Copying is tried before encoding anew.
    std::unique_ptr<SoundLane> audio;
    if (job.audioBitrate == 0)
        audio.reset();
    else if (CopiedSound::fits(input, job.audioBitrate))
        audio = std::make_unique<CopiedSound>(input, output);
    else if (input.audio())
        audio = std::make_unique<AudioLane>(input, output, "aac", job.audioBitrate);
    output.begin();
    pump(input, video, audio.get(), control);
    output.finish();
}

void compose(const ComposeJob& job, const JobControl& control)
{
    const auto side = [](int value) { return value >= 16 && value <= 4096 && value % 2 == 0; };
    if (!side(job.frameWidth) || !side(job.frameHeight))
        throw VideoJobError(job_codes::invalid,
            QStringLiteral("The frame must be an even number of pixels from 16 to 4096 on each side."));
    // The position is clamped first because the size limits depend on it. In a frame 1080 wide, a
    // left of 1000 and a width of 500 give a width of 80. Keeping `left` below the frame width
    // leaves at least one pixel, so the upper bound of the next clamp never falls below 1.
    const int left = std::clamp(job.videoLeft, 0, job.frameWidth - 1);
    const int top = std::clamp(job.videoTop, 0, job.frameHeight - 1);
    const int width = std::clamp(job.videoWidth, 1, job.frameWidth - left);
    const int height = std::clamp(job.videoHeight, 1, job.frameHeight - top);
    // Decoded before the output is opened, so a bad caption ends the job earlier.
    const QImage caption = pictureOfPng(job.overlayPng, QStringLiteral("The caption must be a PNG image."));
    InputMedia input(job.inputPath);
    OutputMedia output(job.outputPath, "mp4");
    VideoEncoding encoding;
    encoding.width = job.frameWidth;
    encoding.height = job.frameHeight;
    VideoLane video(input, output, encoding);
    // The caption is the graph's second input, [in1], and its one picture is repeated over the
    // rest of the video. The pixels themselves are turned upright here, so no rotation matrix is
    // copied as in transcode(). The colour is written as six hex digits without its top byte:
    // 0xFF00001A becomes 00001a.
    video.addStill(caption);
    // Upright, fitted into its place, on the background; the caption over it all.
    video.build(QStringLiteral("[in0]%1scale=%2:%3,setsar=1,format=rgba,pad=%4:%5:%6:%7:color=0x%8[framed];"
                               "[in1]scale=%4:%5,format=rgba[caption];"
                               "[framed][caption]overlay=0:0:eof_action=repeat,format=yuv420p[out]")
                    .arg(uprightFilters(input.rotation()))
                    .arg(width)
                    .arg(height)
                    .arg(job.frameWidth)
                    .arg(job.frameHeight)
                    .arg(left)
                    .arg(top)
                    .arg(job.backgroundRgb & 0xFFFFFFu, 6, 16, QLatin1Char('0')));
    std::unique_ptr<SoundLane> audio;
    if (CopiedSound::fits(input, 192000))
        audio = std::make_unique<CopiedSound>(input, output);
    else if (input.audio())
        audio = std::make_unique<AudioLane>(input, output, "aac", 128000);
    output.begin();
    pump(input, video, audio.get(), control);
    output.finish();
}

} // namespace pelmora::host::video
