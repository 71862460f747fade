#include "media/video_frames.h"

#include "platform/debug_console.h"
#include "util/exceptions.h"

#include <QImage>
#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>
#include <exception>

namespace pelmora {

namespace {

constexpr int previewTries = 4;

/// Rows or columns from step/2 in steps of step, about 64 of them.
QList<int> sampledAt(int length)
{
    const int step = std::max(1, length / 64);
    QList<int> at;
    for (int i = step / 2; i < length; i += step)
        at.append(i);
    return at;
}

QCoro::Task<std::optional<FrameLuminance>> measuredOnWorker(QByteArray png)
{
    QFuture<std::optional<FrameLuminance>> work = QtConcurrent::run([png] { return frameLuminance(png); });
    co_return co_await work;
}

} // namespace

std::optional<FrameLuminance> frameLuminance(const QByteArray& png)
{
    const QImage image = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return std::nullopt;
    double sum = 0;
    double squares = 0;
    qint64 n = 0;
    const QList<int> columns = sampledAt(image.width());
    for (const int y : sampledAt(image.height())) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (const int x : columns) {
            const QRgb pixel = line[x];
            const double brightness = 0.299 * qRed(pixel) + 0.587 * qGreen(pixel) + 0.114 * qBlue(pixel);
            sum += brightness;
            squares += brightness * brightness;
            ++n;
        }
    }
    if (n == 0)
        return std::nullopt;
    const double mean = sum / static_cast<double>(n);
    return FrameLuminance { mean, std::max(0.0, squares / static_cast<double>(n) - mean * mean) };
}

QCoro::Task<std::optional<VideoFrame>> readPreviewFrame(VideoCompositor& compositor, QString path, UniformRandom random)
{
    if (!random)
        random = [] { return QRandomGenerator::global()->generateDouble(); };
    const std::optional<VideoProbe> probe = co_await compositor.probe(path);
    if (!probe)
        co_return std::nullopt;
    const qint64 duration = std::max<qint64>(0, probe->durationMs);
    std::optional<VideoFrame> best;
    double bestVariance = 0;
    for (int attempt = 0; attempt < previewTries; ++attempt) {
        const qint64 position
            = duration == 0 ? 0 : std::llround(static_cast<double>(duration) * (0.1 + 0.8 * random()));
        const std::optional<VideoFrame> frame = co_await compositor.frameAt(path, position);
        if (!frame)
            continue;
        std::optional<FrameLuminance> measure;
        try {
            measure = co_await measuredOnWorker(frame->png);
        } catch (...) {
            debugPrint(QStringLiteral("Could not measure a frame of ") + path + QStringLiteral(": ")
                + exceptionMessage(std::current_exception()));
        }
        if (!measure)
            continue;
        if (measure->mean >= goodFrameMean && measure->variance >= goodFrameVariance)
            co_return frame;
        if (!best || measure->variance > bestVariance) {
            best = frame;
            bestVariance = measure->variance;
        }
        if (duration == 0)
            break;
    }
    co_return best;
}

} // namespace pelmora
