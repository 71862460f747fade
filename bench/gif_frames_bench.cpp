// Writing the frame files of a GIF's video: a 480 x 270 GIF of 24 frames (gradients and grain, drawn by the
// benchmark itself) rendered at the video's 1280 x 720 and written as PNG files, as the GIF-to-video step
// does (libpng, the Paeth filter at zlib level 1), against the same decode, opaque frame and fitting written
// by Qt's PNG writer at its default level (the baseline: what the step would do without its own writer).

#include "media/gif_video.h"
#include "media/photo_fitting.h"
#include "metric.h"
#include "platform/app_storage.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kFrames = 24;

struct Gif {
    QTemporaryDir folder;
    QByteArray bytes;
};

// Frames drawn here, joined into one GIF by ImageMagick.
const Gif& gif()
{
    static const std::unique_ptr<Gif> made = [] {
        auto out = std::make_unique<Gif>();
        QStringList arguments { QStringLiteral("-delay"), QStringLiteral("4") };
        QRandomGenerator random(3);
        for (int i = 0; i < kFrames; ++i) {
            QImage image(480, 270, QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x) {
                    const int grain = static_cast<int>(random.bounded(24));
                    row[x] = qRgb((x + i * 8 + grain) % 256, (y * 2 + grain) % 256, (x + y + grain) % 256);
                }
            }
            const QString path = out->folder.filePath(QStringLiteral("f%1.png").arg(i));
            image.save(path, "PNG");
            arguments.append(path);
        }
        const QString target = out->folder.filePath(QStringLiteral("anim.gif"));
        arguments.append(target);
        QProcess::execute(QStandardPaths::findExecutable(QStringLiteral("convert")), arguments);
        QFile file(target);
        if (file.open(QIODevice::ReadOnly))
            out->bytes = file.readAll();
        return out;
    }();
    return *made;
}

pelmora::GifFramesJob job(const QTemporaryDir& into)
{
    pelmora::GifFramesJob out { gif().bytes, 1280, 720, pelmora::PhotoFitMode::pad, {}, {} };
    for (int i = 0; i < kFrames; ++i) {
        out.frames.append(i);
        out.paths.append(into.filePath(QStringLiteral("%1.png").arg(i)));
    }
    return out;
}

void BM_App_GifFrames(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    if (gif().bytes.isEmpty()) {
        state.SkipWithError("ImageMagick did not make the GIF");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir into;
        const bool written = pelmora::renderGifFramesJob(job(into));
        benchmark::DoNotOptimize(written);
    }
}
BENCHMARK(BM_App_GifFrames)->Unit(benchmark::kMillisecond);

void BM_Baseline_GifFrames(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    if (gif().bytes.isEmpty()) {
        state.SkipWithError("ImageMagick did not make the GIF");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir into;
        const pelmora::GifFramesJob work = job(into);
        QBuffer buffer;
        buffer.setData(work.bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "gif");
        for (int i = 0; i < kFrames; ++i) {
            const QImage shown
                = pelmora::frameImage(pelmora::opaqueFrame(reader.read()), work.width, work.height, work.mode)
                      .convertToFormat(QImage::Format_RGB888);
            QByteArray png;
            QBuffer out(&png);
            out.open(QIODevice::WriteOnly);
            QImageWriter(&out, "png").write(shown);
            pelmora::writeMediaFileSync(work.paths[i], png);
        }
    }
}
BENCHMARK(BM_Baseline_GifFrames)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
