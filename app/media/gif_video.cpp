/*
 * Plans a video from an animated GIF's timing and draws the needed pictures as PNG files.
 * readGifAnimation reads screen size and delays from the raw bytes, gifVideoTimeline spreads those
 * delays over video frames, and framesUsed names the pictures that the resulting runs show. Those
 * indexes go into a GifFramesJob, which renderGifFramesJob decodes in order on one thread while
 * other threads scale, encode and write. Nothing is kept between calls, so results depend on the
 * arguments alone.
 */
#include "media/gif_video.h"

#include "media/photo_fitting.h"
#include "model/media_attachment.h"
#include "platform/app_storage.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <future>
#include <map>
#include <stdexcept>

namespace pelmora {

namespace {

constexpr std::int64_t leastVideoMs = 5000;
constexpr std::int64_t mostVideoMs = 60000;

// Walks a GIF's blocks without decoding any picture data. Every read is checked against the end.
class GifBlocks {
public:
    explicit GifBlocks(const QByteArray& bytes)
        : m_data(reinterpret_cast<const unsigned char*>(bytes.constData()))
        , m_size(bytes.size())
    { }

    // Subtracting from the size, not adding to the position, keeps a huge count from overflowing
    // the comparison.
    bool has(qsizetype count) const { return count >= 0 && m_pos <= m_size - count; }
    bool atEnd() const { return m_pos >= m_size; }
    // byte, peek and le16 check nothing themselves: the caller must first have asked has() for
    // enough bytes.
    int byte() { return m_data[m_pos++]; }
    int peek(qsizetype offset) const { return m_data[m_pos + offset]; }
    int le16(qsizetype offset) const { return m_data[m_pos + offset] | (m_data[m_pos + offset + 1] << 8); }
    bool skip(qsizetype count)
    {
        if (!has(count))
            return false;
        m_pos += count;
        return true;
    }
    // A colour table of 3 × 2^(size + 1) bytes when the packed field's top bit says there is one.
    bool skipColourTable(int packed) { return (packed & 0x80) == 0 || skip(3 * (qsizetype(1) << ((packed & 7) + 1))); }
    // Data sub-blocks up to and with their zero-length terminator.
    bool skipSubBlocks()
    {
        while (has(1)) {
            const int length = byte();
            if (length == 0)
                return true;
            if (!skip(length))
                return false;
        }
        return false;
    }

private:
    const unsigned char* m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
};

// Turns hundredths of a second into milliseconds: 2 gives 20, while 0 and 1 give 100.
int delayMs(int hundredths)
{
    return hundredths > 1 ? hundredths * 10 : 100;
}

// The delay a Graphics Control Extension sets for the next image; the reader stands after its label.
bool readControlExtension(GifBlocks& in, int& delay)
{
    // Only peeks, so skipSubBlocks still starts at the block's length byte. After that byte and a
    // packed byte comes the delay, low byte first: 04 00 0A 00 gives 10. A block shorter than 4
    // leaves the delay as it was.
    if (in.has(1) && in.peek(0) >= 4 && in.has(4))
        delay = in.le16(2);
    return in.skipSubBlocks();
}

// The reader stands just after the 0x2C introducer: 8 bytes of position and size, then the packed
// byte that tells whether a local colour table follows.
bool readImage(GifBlocks& in)
{
    if (!in.has(9))
        return false;
    const int packed = in.peek(8);
    in.skip(9);
    if (!in.skipColourTable(packed) || !in.skip(1)) // the LZW code size
        return false;
    return in.skipSubBlocks();
}

// Rounding the half and doubling it gives an even number: 853.33 becomes 427 × 2 = 854. Both clamp
// limits are even, so the result stays even.
int evenVideoSide(double side)
{
    return std::clamp(static_cast<int>(std::round(side / 2)) * 2, 16, 4096);
}

void appendPngBytes(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

// libpng's errors end here by longjmp: nothing in this function's frame needs destroying after setjmp.
bool writePngRows(png_structp png, png_infop info, QByteArray* out, const QImage* image)
{
    // Must come before the libpng calls below, as an error in one of them jumps back here. The
    // caller owns the structs and frees them either way.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, out, appendPngBytes, nullptr);
    png_set_IHDR(png, info, png_uint_32(image->width()), png_uint_32(image->height()), 8, PNG_COLOR_TYPE_RGB,
        PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    // Rows go in one by one because QImage may pad the end of a scan line, so the pixels are not
    // one unbroken block.
    for (int y = 0; y < image->height(); ++y)
        png_write_row(png, const_cast<png_bytep>(image->constScanLine(y)));
    png_write_end(png, nullptr);
    return true;
}

// A frame file the compositor reads once and deletes: the Paeth filter at zlib level 1 is quick to write.
QByteArray framePng(const QImage& image)
{
    // Three bytes per pixel without alpha, matching the 8-bit RGB header that writePngRows
    // declares.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return {};
    png_infop info = png_create_info_struct(png);
    // After an error `out` may hold part of a PNG, so it is dropped; an empty result is how the
    // caller learns of the failure.
    const bool written = info && writePngRows(png, info, &out, &rgb);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return written ? out : QByteArray();
}

} // namespace

int GifVideoTimeline::frameCount() const
{
    int total = 0;
    for (const GifVideoRun& run : runs)
        total += run.count;
    return total;
}

// Counted from whole video frames, not from the GIF's delays, so it can differ slightly from their
// sum: 100 frames give 3333 ms.
std::int64_t GifVideoTimeline::durationMs() const
{
    return std::llround(frameCount() * 1000.0 / fps);
}

// The set answers "seen before?" while the list keeps the order. Pictures too short to get a video
// frame are in no run and so are missing here.
QList<int> GifVideoTimeline::framesUsed() const
{
    QList<int> used;
    QSet<int> seen;
    for (const GifVideoRun& run : runs) {
        if (!seen.contains(run.frame)) {
            seen.insert(run.frame);
            used.append(run.frame);
        }
    }
    return used;
}

std::optional<GifAnimation> readGifAnimation(const QByteArray& bytes)
{
    // 13 bytes are the 6-byte signature and the 7-byte screen descriptor; this check is what
    // allows the unchecked reads at offsets 6 to 10.
    if (!isGifBytes(bytes) || bytes.size() < 13)
        return std::nullopt;
    GifBlocks in(bytes);
    GifAnimation animation;
    animation.width = in.le16(6);
    animation.height = in.le16(8);
    const int screenPacked = in.peek(10);
    in.skip(13);
    if (!in.skipColourTable(screenPacked))
        return std::nullopt;
    // No control extension before an image reads as a delay of 0, as one that sets 0.
    int pendingDelay = 0;
    // Data that ends exactly between two blocks is accepted without a trailer; an end inside a
    // block gives none.
    while (!in.atEnd()) {
        const int introducer = in.byte();
        if (introducer == 0x3B) // trailer
            break;
        if (introducer == 0x21) {
            if (!in.has(1))
                return std::nullopt;
            const int label = in.byte();
            const bool read = label == 0xF9 ? readControlExtension(in, pendingDelay) : in.skipSubBlocks();
            if (!read)
                return std::nullopt;
        } else if (introducer == 0x2C) {
            if (!readImage(in))
                return std::nullopt;
            animation.delaysMs.append(delayMs(pendingDelay));
            // A control extension counts for one image only, so its delay must not carry over to
            // the next.
            pendingDelay = 0;
        } else {
            return std::nullopt;
        }
    }
    if (animation.delaysMs.isEmpty() || animation.width == 0 || animation.height == 0)
        return std::nullopt;
    return animation;
}

GifVideoTimeline gifVideoTimeline(const QList<int>& delaysMs)
{
    if (delaysMs.isEmpty())
        throw std::invalid_argument("A GIF has at least one picture");
    // Each delay counts as at least 1 ms, so the total is above 0 and can be divided by below.
    std::int64_t total = 0;
    for (const int delay : delaysMs)
        total += std::max(delay, 1);
    GifVideoTimeline timeline;
    // Division rounded up: three pictures of 400 ms total 1200, and 6199 / 1200 gives 5 loops, or
    // 6000 ms.
    timeline.loops = static_cast<int>(std::max<std::int64_t>(1, (leastVideoMs + total - 1) / total));
    std::int64_t t = 0;
    std::int64_t given = 0;
    for (int loop = 0; loop < timeline.loops && t < mostVideoMs; ++loop) {
        for (int j = 0; j < delaysMs.size(); ++j) {
            if (t >= mostVideoMs)
                break;
            t = std::min<std::int64_t>(t + std::max(delaysMs[j], 1), mostVideoMs);
            // Rounds the running clock, not each delay, so rounding errors do not add up. Pictures
            // of 20 ms end at video frames 1, 1, 2, 2, 3: the second and fourth get no frame of
            // their own and are skipped.
            const std::int64_t ends = std::llround(t * double(GifVideoTimeline::fps) / 1000);
            if (ends - given <= 0)
                continue;
            // The same picture can follow itself when a GIF has one picture or those between were
            // skipped; extending the run keeps neighbouring runs different.
            if (!timeline.runs.isEmpty() && timeline.runs.last().frame == j)
                timeline.runs.last().count += static_cast<int>(ends - given);
            else
                timeline.runs.append({ static_cast<int>(ends - given), j });
            given = ends;
        }
    }
    return timeline;
}

QSize gifVideoFrameSize(int width, int height, const PhotoFit& fit, PhotoFitMode mode)
{
    MediaAttachment gif;
    gif.mimeType = QStringLiteral("image/gif");
    gif.width = std::max(width, 1);
    gif.height = std::max(height, 1);
    const PixelSize fitted = fit.fittedSize(gif, mode).value_or(PixelSize { *gif.width, *gif.height });
    // When the limits allow a single aspect, that value is used as it stands instead of the
    // quotient of the fitted sides.
    const bool oneAspect
        = fit.minAspect && fit.maxAspect && *fit.minAspect == *fit.maxAspect && mode != PhotoFitMode::off;
    const double aspect
        = oneAspect ? *fit.minAspect : double(fitted.width) / double(std::max<std::int64_t>(fitted.height, 1));
    // Small GIFs are enlarged and big ones reduced: 480 x 270, if the fit leaves it alone, has its
    // long side raised to 1280 and becomes 1280 x 720.
    const double longSide = std::clamp<double>(double(std::max(fitted.width, fitted.height)), 1280, 1920);
    const double w = aspect >= 1 ? longSide : longSide * aspect;
    const double h = aspect >= 1 ? longSide / aspect : longSide;
    return QSize(evenVideoSide(w), evenVideoSide(h));
}

// Dividing by 8000 turns bits per second and milliseconds into bytes: 5000 ms gives 1,602,500.
std::int64_t gifVideoSizeEstimate(std::int64_t durationMs)
{
    return std::llround(double(durationMs) * 2'564'000 / 8000);
}

bool renderGifFramesJob(const GifFramesJob& job)
{
    QBuffer buffer;
    buffer.setData(job.bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    const int frameTotal = reader.imageCount();
    if (frameTotal <= 0 || job.paths.size() < job.frames.size())
        return false;
    // The listed frames up to the first index outside the GIF, by GIF frame: each is decoded once.
    std::multimap<int, QString> wanted;
    bool allInside = true;
    for (qsizetype i = 0; i < job.frames.size(); ++i) {
        const int index = job.frames[i];
        if (index < 0 || index >= frameTotal) {
            allInside = false;
            break;
        }
        // An index listed twice gets two entries, so its picture is encoded once and written to
        // both paths.
        wanted.emplace(index, job.paths[i]);
    }
    // Decoding stops at the highest wanted index. With nothing wanted, picture 0 is still decoded,
    // so an undecodable GIF is reported as false.
    const int last = wanted.empty() ? 0 : wanted.rbegin()->first;
    // The decoder goes through the GIF in order; each picture it gives is drawn to the video's size, encoded
    // and written on a thread of its own meanwhile. At most as many pictures are in hand as there are cores.
    const std::size_t inFlight = std::size_t(std::max(1, QThread::idealThreadCount()));
    std::deque<std::future<bool>> writing;
    bool written = true;
    // get() stands before `written` so that the future is waited for even after a failure, and one
    // failure keeps the result false.
    const auto settleOne = [&writing, &written] {
        written = writing.front().get() && written;
        writing.pop_front();
    };
    // Runs on other threads, so it holds copies of the size and mode and turns exceptions into
    // false.
    const auto writeFrame = [width = job.width, height = job.height, mode = job.mode](QImage frame, QStringList paths) {
        try {
            const QByteArray png = framePng(frameImage(opaqueFrame(frame), width, height, mode));
            if (png.isEmpty())
                return false;
            for (const QString& path : paths)
                writeMediaFileSync(path, png);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    bool decoded = true;
    // Unwanted pictures are read too, since the reader advances one at a time. A failed write ends
    // the loop only once its future has been settled.
    for (int index = 0; index <= last && written; ++index) {
        QImage frame = reader.read();
        if (frame.isNull() || (index == 0 && (frame.width() == 0 || frame.height() == 0))) {
            decoded = false;
            break;
        }
        const auto [from, to] = wanted.equal_range(index);
        if (from == to)
            continue;
        QStringList paths;
        for (auto it = from; it != to; ++it)
            paths << it->second;
        // Waits for the oldest write first. The limit is at least 1, so settleOne never meets an
        // empty queue here.
        while (writing.size() >= inFlight)
            settleOne();
        writing.push_back(std::async(std::launch::async, writeFrame, std::move(frame), std::move(paths)));
    }
    // Also reached after a decoding failure: writes already started are finished and counted
    // before returning.
    while (!writing.empty())
        settleOne();
    return decoded && written && allInside;
}

// Takes the job by value and moves it into the worker's lambda, so the caller's data need not
// outlive the call.
QCoro::Task<bool> renderGifFrames(GifFramesJob job)
{
    QFuture<bool> work = QtConcurrent::run([job = std::move(job)] { return renderGifFramesJob(job); });
    co_return co_await work;
}

} // namespace pelmora
