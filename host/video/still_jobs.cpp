// The jobs that make a video out of pictures (a series of them, or one beside a sound) and the sound copy.

#include "media_lanes.h"
#include "video_jobs.h"

#include <QImage>

#include <algorithm>
#include <optional>

namespace pelmora::host::video {

namespace {

void checkFrameSides(int width, int height)
{
    const auto side = [](int value) { return value >= 16 && value <= 4096 && value % 2 == 0; };
    if (!side(width) || !side(height))
        throw VideoJobError(job_codes::invalid,
            QStringLiteral("The frame must be an even number of pixels from 16 to 4096 on each side."));
}

// A picture fitted inside the frame, centred on black, as the encoder takes it.
FramePtr fittedPicture(const QImage& picture, int width, int height)
{
    FramePtr rgba = frameOfImage(picture);
    FilterGraph graph;
    graph.addVideoSource(rgba->width, rgba->height, AV_PIX_FMT_RGBA, AVRational { 1, 1 }, AVRational { 1, 1 });
    graph.build(QStringLiteral("[in0]scale=%1:%2:force_original_aspect_ratio=decrease,setsar=1,"
                               "pad=%1:%2:(ow-iw)/2:(oh-ih)/2:color=black,format=yuv420p[out]")
                    .arg(width)
                    .arg(height),
        false);
    rgba->pts = 0;
    graph.push(0, rgba.get());
    graph.push(0, nullptr);
    FramePtr fitted = makeFrame();
    if (!graph.pull(fitted.get()))
        throw VideoJobError(job_codes::failed, QStringLiteral("The picture could not be placed in the frame."));
    return fitted;
}

VideoEncoding stillEncoding(int width, int height, int frameRate)
{
    VideoEncoding encoding;
    encoding.width = width;
    encoding.height = height;
    encoding.timeBase = AVRational { 1, frameRate };
    encoding.frameRate = AVRational { frameRate, 1 };
    return encoding;
}

void encodeStill(StreamEncoder& encoder, AVFrame* picture, int64_t pts)
{
    picture->pts = pts;
    picture->pict_type = AV_PICTURE_TYPE_NONE;
    encoder.encode(picture);
}

} // namespace

void transcodeAudio(const AudioJob& job, const JobControl& control)
{
    const bool mp3 = job.format == u"mp3";
    if (!mp3 && job.format != u"m4a")
        throw VideoJobError(job_codes::invalid, QStringLiteral("Unknown audio format \"%1\".").arg(job.format));
    InputMedia input(job.inputPath);
    if (!input.audio())
        throw VideoJobError(job_codes::probe, QStringLiteral("PELMORA could not read this sound."));
    OutputMedia output(job.outputPath, mp3 ? "mp3" : "ipod");
    AudioLane audio(input, output, mp3 ? "libmp3lame" : "aac", std::clamp<int64_t>(job.bitrate, 32000, 320000));
    output.begin();
    const int64_t duration = input.durationUs();
    PacketPtr packet = makePacket();
    while (true) {
        control.checkpoint();
        const int read = av_read_frame(input.format(), packet.get());
        if (read == AVERROR_EOF || read == AVERROR_INVALIDDATA || read == AVERROR(EIO))
            break;
        checked(read, job_codes::probe);
        if (packet->stream_index == audio.streamIndex())
            audio.feed(packet.get());
        av_packet_unref(packet.get());
        if (duration > 0)
            control.report(double(audio.endUs()) / double(duration) * 0.99);
    }
    audio.finish();
    output.finish();
}

void renderAudioVideo(const AudioVideoJob& job, const JobControl& control)
{
    checkFrameSides(job.frameWidth, job.frameHeight);
    const int rate = std::clamp(job.frameRate, 1, 60);
    FramePtr picture = fittedPicture(pictureOfPng(job.imagePng, QStringLiteral("The picture must be a PNG image.")),
        job.frameWidth, job.frameHeight);
    InputMedia input(job.audioPath);
    if (!input.audio())
        throw VideoJobError(job_codes::probe, QStringLiteral("PELMORA could not read this sound."));
    OutputMedia output(job.outputPath, "mp4");
    StreamEncoder video(output, openVideoEncoder(output, stillEncoding(job.frameWidth, job.frameHeight, rate)));
    AudioLane audio(input, output, "aac", std::clamp<int64_t>(job.audioBitrate, 32000, 320000));
    output.begin();
    const int64_t duration = input.durationUs();
    int64_t frames = 0;
    // The picture stays on screen for as long as the sound encoded so far lasts.
    const auto catchUp = [&](int64_t untilUs) {
        while (frames == 0 || av_rescale_q(frames, AVRational { 1, rate }, AV_TIME_BASE_Q) < untilUs)
            encodeStill(video, picture.get(), frames++);
    };
    PacketPtr packet = makePacket();
    while (true) {
        control.checkpoint();
        const int read = av_read_frame(input.format(), packet.get());
        if (read == AVERROR_EOF || read == AVERROR_INVALIDDATA || read == AVERROR(EIO))
            break;
        checked(read, job_codes::probe);
        if (packet->stream_index == audio.streamIndex())
            audio.feed(packet.get());
        av_packet_unref(packet.get());
        catchUp(audio.endUs());
        if (duration > 0)
            control.report(double(audio.endUs()) / double(duration) * 0.99);
    }
    audio.finish();
    catchUp(audio.endUs());
    video.encode(nullptr);
    output.finish();
}

void renderFramesVideo(const FramesVideoJob& job, const JobControl& control)
{
    checkFrameSides(job.frameWidth, job.frameHeight);
    if (job.framePaths.isEmpty() || job.framePaths.size() != job.frameCounts.size())
        throw VideoJobError(job_codes::invalid, QStringLiteral("Every picture needs its number of frames."));
    int64_t total = 0;
    for (const int count : job.frameCounts) {
        if (count < 1)
            throw VideoJobError(job_codes::invalid, QStringLiteral("Every picture must stay for at least one frame."));
        total += count;
    }
    if (total > 3600)
        throw VideoJobError(job_codes::invalid, QStringLiteral("The video would be too long."));
    const int rate = std::clamp(job.frameRate, 1, 60);
    OutputMedia output(job.outputPath, "mp4");
    StreamEncoder video(output, openVideoEncoder(output, stillEncoding(job.frameWidth, job.frameHeight, rate)));
    output.begin();
    int64_t pts = 0;
    for (qsizetype i = 0; i < job.framePaths.size(); ++i) {
        control.checkpoint();
        QImage source(job.framePaths[i]);
        if (source.isNull())
            throw VideoJobError(job_codes::probe, QStringLiteral("PELMORA could not read a picture of the video."));
        FramePtr picture = fittedPicture(source, job.frameWidth, job.frameHeight);
        for (int n = 0; n < job.frameCounts[i]; ++n)
            encodeStill(video, picture.get(), pts++);
        control.report(double(pts) / double(total) * 0.99);
    }
    video.encode(nullptr);
    output.finish();
}

} // namespace pelmora::host::video
