// Fitting a phone photo: a 6000 x 4000 JPEG (24 megapixels, about 6 MB, drawn by the benchmark itself)
// brought to 2000 pixels on its longer side and under 1,000,000 bytes, as Bluesky needs, against
// libvips in this process doing the same resize and JPEG encode from the same bytes in memory (the
// baseline: vips_thumbnail_buffer with its shrink-on-load, then vips_jpegsave_buffer at quality 90). Beside
// them libvips' vipsthumbnail and ImageMagick's convert -resize run as child processes, so they also pay
// for starting one and for reading and writing files; every tool gets the two cores the benchmark is
// pinned to. The fit's own decode is reduced by libjpeg (3/8 of each side here), as libvips' shrink-on-load
// does. libvips is reached through its C interface, opened at run time (its headers are not needed).
//
// BM_FitMemory_Photo24mp reports the fit's peak resident memory above the process's resident set before
// it (the kernel's high-water mark, reset through /proc/self/clear_refs) against the bytes of the
// photo decoded whole (6000 x 4000 x 4) and of the reduced decode the fit works from.

#include "media/photo_fitting.h"
#include "metric.h"
#include "resident_memory.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <malloc.h>

#include <memory>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kSide = 2000;

struct Photo {
    QTemporaryDir folder;
    QString path;
    QByteArray bytes;
};

/// Gradients, shapes and grain, so that the JPEG is of a phone photo's size.
const Photo& photo()
{
    static const std::unique_ptr<Photo> made = [] {
        auto out = std::make_unique<Photo>();
        QImage image(kWidth, kHeight, QImage::Format_RGB32);
        QRandomGenerator random(11);
        for (int y = 0; y < kHeight; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < kWidth; ++x) {
                const int grain = static_cast<int>(random.bounded(40));
                row[x] = qRgb((x / 24 + grain) % 256, (y / 16 + grain) % 256, ((x + y) / 40 + grain) % 256);
            }
        }
        QPainter painter(&image);
        for (int i = 0; i < 60; ++i) {
            painter.setBrush(QColor::fromHsv(static_cast<int>(random.bounded(360)), 160, 200, 120));
            painter.drawEllipse(
                QPoint(static_cast<int>(random.bounded(kWidth)), static_cast<int>(random.bounded(kHeight))),
                static_cast<int>(random.bounded(900)), static_cast<int>(random.bounded(600)));
        }
        painter.end();
        out->path = out->folder.filePath(QStringLiteral("photo.jpg"));
        QImageWriter writer(out->path, "jpeg");
        writer.setQuality(88);
        writer.write(image);
        QFile file(out->path);
        file.open(QIODevice::ReadOnly);
        out->bytes = file.readAll();
        return out;
    }();
    return *made;
}

pelmora::FitJob job()
{
    pelmora::PhotoFit fit;
    fit.maxBytes = 1'000'000;
    // 2000 + 1333: the longer side ends at exactly 2000.
    fit.maxSideSum = kSide + kSide * kHeight / kWidth + 1;
    return pelmora::FitJob::of(photo().bytes, QStringLiteral("image/jpeg"), fit, pelmora::PhotoFitMode::pad);
}

void BM_Fit_Photo24mp(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const pelmora::FitJob fitJob = job();
    std::optional<pelmora::FittedPhoto> fitted;
    for (auto _ : state) {
        fitted = pelmora::fitPhotoNow(fitJob);
        benchmark::DoNotOptimize(fitted);
    }
    if (!fitted) {
        state.SkipWithError("the photo did not fit");
        return;
    }
    state.counters["width"] = fitted->width;
    state.counters["bytes"] = static_cast<double>(fitted->bytes.size());
    state.counters["sourceBytes"] = static_cast<double>(photo().bytes.size());
}

void runTool(benchmark::State& state, const QString& tool, const QStringList& arguments, const QString& output)
{
    const QString program = QStandardPaths::findExecutable(tool, { QStringLiteral("/usr/bin") });
    if (program.isEmpty()) {
        state.SkipWithError("the tool is not installed (tools/setup installs it)");
        return;
    }
    for (auto _ : state) {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(120000) || process.exitCode() != 0) {
            state.SkipWithError("the tool failed");
            return;
        }
    }
    state.counters["bytes"] = static_cast<double>(QFile(output).size());
}

// The few entry points of libvips' C interface the baseline uses (libvips 8, soname 42). Their variadic
// options end with a null pointer.
struct Vips {
    using Init = int (*)(const char*);
    using ThumbnailBuffer = int (*)(void*, size_t, void**, int, ...);
    using JpegSaveBuffer = int (*)(void*, void**, size_t*, ...);
    using Unref = void (*)(void*);
    using Free = void (*)(void*);
    ThumbnailBuffer thumbnailBuffer = nullptr;
    JpegSaveBuffer jpegSaveBuffer = nullptr;
    Unref unref = nullptr;
    Free free = nullptr;

    static const Vips* opened()
    {
        static const std::optional<Vips> vips = []() -> std::optional<Vips> {
            void* library = dlopen("libvips.so.42", RTLD_NOW | RTLD_GLOBAL);
            if (!library)
                return std::nullopt;
            Vips v;
            const auto init = reinterpret_cast<Init>(dlsym(library, "vips_init"));
            v.thumbnailBuffer = reinterpret_cast<ThumbnailBuffer>(dlsym(library, "vips_thumbnail_buffer"));
            v.jpegSaveBuffer = reinterpret_cast<JpegSaveBuffer>(dlsym(library, "vips_jpegsave_buffer"));
            v.unref = reinterpret_cast<Unref>(dlsym(library, "g_object_unref"));
            v.free = reinterpret_cast<Free>(dlsym(library, "g_free"));
            if (!init || !v.thumbnailBuffer || !v.jpegSaveBuffer || !v.unref || !v.free || init("bench") != 0)
                return std::nullopt;
            return v;
        }();
        return vips ? &*vips : nullptr;
    }
};

/// libvips in this process: shrink-on-load from the bytes, resize, JPEG at quality 90 into memory.
void BM_Baseline_Photo24mp(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const Vips* vips = Vips::opened();
    if (!vips) {
        state.SkipWithError("libvips.so.42 is not installed (tools/setup installs it)");
        return;
    }
    QByteArray source = photo().bytes;
    size_t bytes = 0;
    for (auto _ : state) {
        void* image = nullptr;
        if (vips->thumbnailBuffer(
                source.data(), static_cast<size_t>(source.size()), &image, kSide, "height", kSide, nullptr)
            != 0) {
            state.SkipWithError("libvips could not make the thumbnail");
            return;
        }
        void* out = nullptr;
        size_t length = 0;
        const int saved = vips->jpegSaveBuffer(image, &out, &length, "Q", 90, nullptr);
        vips->unref(image);
        if (saved != 0) {
            state.SkipWithError("libvips could not write the JPEG");
            return;
        }
        bytes = length;
        vips->free(out);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

/// vipsthumbnail: shrink-on-load, resize, JPEG at quality 90, as a child process.
void BM_Vipsthumbnail_Photo24mp(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const QString out = photo().folder.filePath(QStringLiteral("vips.jpg"));
    runTool(state, QStringLiteral("vipsthumbnail"),
        { photo().path, QStringLiteral("--size"), QString::number(kSide), QStringLiteral("-o"),
            out + QStringLiteral("[Q=90]") },
        out);
}

/// ImageMagick: a full decode, -resize, JPEG at quality 90.
void BM_Magick_Photo24mp(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    const QString out = photo().folder.filePath(QStringLiteral("magick.jpg"));
    runTool(state, QStringLiteral("convert"),
        { photo().path, QStringLiteral("-resize"), QStringLiteral("%1x%1").arg(kSide), QStringLiteral("-quality"),
            QStringLiteral("90"), out },
        out);
}

qint64 peakRssKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).simplified().split(' ').value(0).toLongLong();
    }
    return -1;
}

void BM_FitMemory_Photo24mp(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Alone);
    const pelmora::FitJob fitJob = job();
    // Large buffers come from mmap and go back to the kernel when freed, so that one fit's memory does not
    // stay resident into the next measurement.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    double peakMiB = 0;
    for (auto _ : state) {
        malloc_trim(0);
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1) {
            state.SkipWithError("the peak resident memory cannot be reset here");
            return;
        }
        reset.close();
        const qint64 before = pelmora::bench::vmRssKib();
        auto fitted = pelmora::fitPhotoNow(fitJob);
        benchmark::DoNotOptimize(fitted);
        peakMiB = static_cast<double>(peakRssKib() - before) / 1024.0;
    }
    const double decodedMiB = static_cast<double>(kWidth) * kHeight * 4 / (1024.0 * 1024.0);
    // libjpeg decodes at 3/8 of each side for a 2000-pixel result.
    const double reducedMiB = static_cast<double>(kWidth * 3 / 8) * (kHeight * 3 / 8) * 4 / (1024.0 * 1024.0);
    state.counters["peakMiB"] = peakMiB;
    state.counters["decodedMiB"] = decodedMiB;
    state.counters["peakOverDecoded"] = peakMiB / decodedMiB;
    state.counters["reducedMiB"] = reducedMiB;
    state.counters["peakOverReduced"] = peakMiB / reducedMiB;
}

BENCHMARK(BM_Baseline_Photo24mp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Vipsthumbnail_Photo24mp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Fit_Photo24mp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Magick_Photo24mp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FitMemory_Photo24mp)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    photo();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
