// The jobs that make a video out of pictures (a series of them, or one beside a sound) and the sound copy.

#include "media_lanes.h"
#include "video_jobs.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <QHash>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <thread>
#include <utility>

namespace pelmora::host::video {

namespace {

// Sides must be even because 4:2:0 video has one chroma sample for two pixels each way. 16 and
// 4096 themselves pass; 1081 does not.
void checkFrameSides(int width, int height)
{
    const auto side = [](int value) { return value >= 16 && value <= 4096 && value % 2 == 0; };
    if (!side(width) || !side(height))
        throw VideoJobError(job_codes::invalid,
            QStringLiteral("The frame must be an even number of pixels from 16 to 4096 on each side."));
}

struct ScalerFreer {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

// Pictures fitted inside the frame, centred on black, as the encoder takes them. The scaler is kept from one
// picture to the next: the pictures of one video are mostly of one size.
class PictureFitter {
public:
    PictureFitter(int width, int height)
        : m_width(width)
        , m_height(height)
    { }

    // The picture must not be null, since its sides are divisors here; both callers make sure of
    // that first. The frame returned is new and has no time yet: encodeStill sets it.
    FramePtr fit(const QImage& picture)
    {
        // The picture's own layout goes to the scaler when it knows it; others are converted first.
        const auto [rgba, layout] = scalable(picture);
        // The smaller ratio lets both sides fit: 4000x3000 in 1920x1080 gives min(0.48, 0.36) =
        // 0.36, so 1440x1080. Small pictures are enlarged the same way.
        const double scale = std::min(double(m_width) / rgba.width(), double(m_height) / rgba.height());
        // Half the side is rounded and then doubled, which keeps it even: 1000x333 in 1920x1080
        // has a height of 639.36, so 320 * 2 = 640. The lower bound of 2 keeps a very thin picture
        // from vanishing.
        const int width = std::clamp(int(std::lround(rgba.width() * scale / 2)) * 2, 2, m_width);
        const int height = std::clamp(int(std::lround(rgba.height() * scale / 2)) * 2, 2, m_height);
        // The call returns the old scaler if the sizes and layout are unchanged, and otherwise
        // frees it and makes another. The pointer is therefore released first, or it would be
        // freed twice.
        m_scaler.reset(sws_getCachedContext(m_scaler.release(), rgba.width(), rgba.height(), layout, width, height,
            AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!m_scaler)
            throw VideoJobError(job_codes::failed, QStringLiteral("The picture could not be placed in the frame."));
        FramePtr frame = makeFrame();
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = m_width;
        frame->height = m_height;
        checked(av_frame_get_buffer(frame.get(), 0));
        const ptrdiff_t lines[4] = { frame->linesize[0], frame->linesize[1], frame->linesize[2], 0 };
        // The whole frame is blackened before scaling, because the scaler writes only the
        // picture's own area and a new buffer's contents are undefined.
        checked(av_image_fill_black(frame->data, lines, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, m_width, m_height));
        // Even offsets keep the picture on whole chroma samples.
        const int left = (m_width - width) / 4 * 2;
        // Dividing by 4 before doubling rounds down to an even number: a gap of 440 rows puts 220
        // above, a gap of 6 puts 2 above and 4 below.
        const int top = (m_height - height) / 4 * 2;
        // The chroma planes have half the width and height, so their offsets are halved: a left
        // edge of 240 starts 120 bytes into a chroma row.
        uint8_t* const target[3] = { frame->data[0] + top * frame->linesize[0] + left,
            frame->data[1] + top / 2 * frame->linesize[1] + left / 2,
            frame->data[2] + top / 2 * frame->linesize[2] + left / 2 };
        const uint8_t* const source[1] = { rgba.constBits() };
        const int sourceLines[1] = { int(rgba.bytesPerLine()) };
        sws_scale(m_scaler.get(), source, sourceLines, 0, rgba.height(), target, frame->linesize);
        return frame;
    }

private:
    // Returns the picture with the name FFmpeg has for its byte order. In the listed formats the
    // QImage shares its pixels, so nothing is copied.
    static std::pair<QImage, AVPixelFormat> scalable(const QImage& picture)
    {
        switch (picture.format()) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        // Qt stores these two as 32-bit numbers with blue in the lowest byte, so the bytes read B,
        // G, R only on a little-endian machine. Elsewhere they are converted by the default case.
        case QImage::Format_RGB32:
            return { picture, AV_PIX_FMT_BGR0 };
        case QImage::Format_ARGB32:
            return { picture, AV_PIX_FMT_BGRA };
#endif
        case QImage::Format_RGBX8888:
            return { picture, AV_PIX_FMT_RGB0 };
        case QImage::Format_RGBA8888:
            return { picture, AV_PIX_FMT_RGBA };
        case QImage::Format_RGB888:
            return { picture, AV_PIX_FMT_RGB24 };
        default:
            return { picture.convertToFormat(QImage::Format_RGBA8888), AV_PIX_FMT_RGBA };
        }
    }

    int m_width;
    int m_height;
    std::unique_ptr<SwsContext, ScalerFreer> m_scaler;
};

// With a time base of one frame, a pts is simply the frame's number: at 25 frames a second, pts 50
// is shown at 2 seconds.
VideoEncoding stillEncoding(int width, int height, int frameRate)
{
    VideoEncoding encoding;
    encoding.width = width;
    encoding.height = height;
    encoding.timeBase = AVRational { 1, frameRate };
    encoding.frameRate = AVRational { frameRate, 1 };
    return encoding;
}

// The same frame may be sent many times, so its time is set anew and its picture type cleared,
// which leaves the choice of key frames to the encoder.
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
    // The lane adds its stream to the output, so it comes before begin. A bit rate outside 32000
    // to 320000 is moved to the nearer bound, not refused.
    AudioLane audio(input, output, mp3 ? "libmp3lame" : "aac", std::clamp<int64_t>(job.bitrate, 32000, 320000));
    output.begin();
    const int64_t duration = input.durationUs();
    PacketPtr packet = makePacket();
    while (true) {
        control.checkpoint();
        const int read = av_read_frame(input.format(), packet.get());
        // The end of the file is the normal way out; other read errors fail the job as an
        // unreadable input.
        if (read == AVERROR_EOF)
            break;
        checked(read, job_codes::probe);
        if (packet->stream_index == audio.streamIndex())
            audio.feed(packet.get());
        av_packet_unref(packet.get());
        // Without a known duration no progress is reported. The factor keeps the last hundredth
        // for draining and closing the file: 5 of 10 seconds reports 0.495.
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
    PictureFitter fitter(job.frameWidth, job.frameHeight);
    // The picture is fitted once and this one frame is encoded again and again. It and the sound
    // are checked before the output is made.
    FramePtr picture = fitter.fit(pictureOfPng(job.imagePng, QStringLiteral("The picture must be a PNG image.")));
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
        // At 25 frames a second, sound up to 100000 us needs frames at 0, 40000 and 80000; the
        // next, at 120000, is past it. The test for 0 gives the video a frame even before any
        // sound is encoded.
        while (frames == 0 || av_rescale_q(frames, AVRational { 1, rate }, AV_TIME_BASE_Q) < untilUs)
            encodeStill(video, picture.get(), frames++);
    };
    PacketPtr packet = makePacket();
    while (true) {
        control.checkpoint();
        const int read = av_read_frame(input.format(), packet.get());
        if (read == AVERROR_EOF)
            break;
        checked(read, job_codes::probe);
        if (packet->stream_index == audio.streamIndex())
            audio.feed(packet.get());
        av_packet_unref(packet.get());
        // Pictures are added as the sound grows, so neither stream runs far ahead of the other in
        // the file.
        catchUp(audio.endUs());
        if (duration > 0)
            control.report(double(audio.endUs()) / double(duration) * 0.99);
    }
    audio.finish();
    // Draining the sound can lengthen it, so the pictures catch up once more before their encoder
    // is closed.
    catchUp(audio.endUs());
    video.encode(nullptr);
    output.finish();
}

void renderFramesVideo(const FramesVideoJob& job, const JobControl& control)
{
    checkFrameSides(job.frameWidth, job.frameHeight);
    // The two lists run in parallel: the count at an index belongs to the path at that index.
    if (job.framePaths.isEmpty() || job.framePaths.size() != job.frameCounts.size())
        throw VideoJobError(job_codes::invalid, QStringLiteral("Every picture needs its number of frames."));
    int64_t total = 0;
    for (const int count : job.frameCounts) {
        if (count < 1)
            throw VideoJobError(job_codes::invalid, QStringLiteral("Every picture must stay for at least one frame."));
        total += count;
    }
    // The limit counts frames, not seconds: 3600 frames pass, which is two minutes at 30 frames a
    // second.
    if (total > 3600)
        throw VideoJobError(job_codes::invalid, QStringLiteral("The video would be too long."));
    const int rate = std::clamp(job.frameRate, 1, 60);
    OutputMedia output(job.outputPath, "mp4");
    StreamEncoder video(output, openVideoEncoder(output, stillEncoding(job.frameWidth, job.frameHeight, rate)));
    output.begin();
    PictureFitter fitter(job.frameWidth, job.frameHeight);
    // A picture shown again (a GIF's loops) is read and fitted once, as long as the kept pictures stay within
    // a quarter of a gigabyte; the others are read each time.
    QHash<QString, int> showingsLeft;
    // For the paths A, B, A this holds 2 for A and 1 for B. The main loop counts down, so it knows
    // when a picture is no longer needed.
    for (const QString& path : job.framePaths)
        ++showingsLeft[path];
    std::map<QString, FramePtr> kept;
    // One byte of luma a pixel and half a byte of chroma: 1920x1080 takes 3110400 bytes, so 86
    // such pictures fit within the limit.
    const int64_t frameBytes = int64_t(job.frameWidth) * job.frameHeight * 3 / 2;
    int64_t keptBytes = 0;
    constexpr int64_t keptLimit = int64_t(256) << 20;
    // The next pictures to read are read while this one is encoded, as many at once as there are cores (at most
    // four, which bounds the pictures in hand): the encoder alone does not keep the cores busy. A picture
    // already kept or on its way is not read again.
    struct Reading {
        QString path;
        std::future<QImage> image;
    };
    // hardware_concurrency may return 0 when the number is unknown; the lower bound still lets one
    // read go ahead.
    const std::size_t ahead = std::size_t(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    std::deque<Reading> reading;
    // The last index looked at, so that none is looked at twice. For A, A the second is skipped
    // while the first is on its way, and is not queued later even if A could not be kept.
    qsizetype considered = -1;
    const auto readAhead = [&](qsizetype from) {
        for (qsizetype j = std::max(from, considered + 1); j < job.framePaths.size() && reading.size() < ahead; ++j) {
            considered = j;
            const QString& later = job.framePaths[j];
            const bool onItsWay
                = std::any_of(reading.begin(), reading.end(), [&later](const Reading& r) { return r.path == later; });
            if (kept.count(later) || onItsWay)
                continue;
            // The async policy starts the read at once instead of at get(). The lambda holds its
            // own copy of the path. If the job throws, destroying these futures waits for their
            // reads to end.
            reading.push_back({ later, std::async(std::launch::async, [later] { return QImage(later); }) });
        }
    };
    int64_t pts = 0;
    for (qsizetype i = 0; i < job.framePaths.size(); ++i) {
        control.checkpoint();
        readAhead(i);
        const QString& path = job.framePaths[i];
        FramePtr fitted;
        // Points into either the kept pictures or `fitted`, which is declared out here so that its
        // frame outlives the encoding below.
        AVFrame* picture = nullptr;
        if (const auto found = kept.find(path); found != kept.end()) {
            picture = found->second.get();
        } else {
            QImage source;
            // Readings are queued in the order of the paths, so a picture read ahead is at the
            // front when its turn comes; get() waits if it is not ready.
            if (!reading.empty() && reading.front().path == path) {
                source = reading.front().image.get();
                reading.pop_front();
            } else {
                // A picture shown again that could not be kept.
                source = QImage(path);
            }
            if (source.isNull())
                throw VideoJobError(job_codes::probe, QStringLiteral("PELMORA could not read a picture of the video."));
            // The count still includes this showing, so more than 1 means that the picture comes
            // again.
            const bool keep = showingsLeft.value(path) > 1 && keptBytes + frameBytes <= keptLimit;
            fitted = fitter.fit(source);
            picture = fitted.get();
            if (keep) {
                keptBytes += frameBytes;
                // Moving hands over the ownership but leaves the frame where it is, so `picture`
                // stays valid.
                kept.emplace(path, std::move(fitted));
            }
        }
        for (int n = 0; n < job.frameCounts[i]; ++n)
            encodeStill(video, picture, pts++);
        // After its last showing a picture is dropped, which makes room for later ones. erase
        // returns 0 for a picture that was never kept, so its bytes are not subtracted.
        if (--showingsLeft[path] == 0 && kept.erase(path))
            keptBytes -= frameBytes;
        control.report(double(pts) / double(total) * 0.99);
    }
    // Frames the encoder still holds back must be written before the file is closed.
    video.encode(nullptr);
    output.finish();
}

} // namespace pelmora::host::video
