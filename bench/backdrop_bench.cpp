// Preparing a background picture: a 4000 x 3000 JPEG decoded for the window's size bucket, blurred with a
// sigma of 40 physical pixels and sampled, against ImageMagick doing the same resize and blur as a child
// process (the usual way to do it outside the application). The picture is drawn by the benchmark itself.
// The two do not blur alike: the preparation approximates the Gaussian with three box blurs (a cost that
// does not grow with the sigma), while ImageMagick's -blur computes an exact Gaussian kernel, whose cost
// grows with the sigma; the baseline also pays for starting a process and for writing its output. The
// ratio compares the two ways of getting the same picture, not the same arithmetic.

#include "metric.h"
#include "ui/frame_effects/backdrop_picture.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

constexpr double kBlur = 40;

struct Picture {
    QTemporaryDir folder;
    QString path;
    QByteArray bytes;
};

/// A photograph-like picture: gradients, shapes and grain, so that the JPEG is of a real size.
const Picture& picture()
{
    static const std::unique_ptr<Picture> made = [] {
        auto out = std::make_unique<Picture>();
        QImage image(4000, 3000, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient sky(0, 0, 4000, 3000);
        sky.setColorAt(0, QColor(0x2A, 0x6F, 0xDB));
        sky.setColorAt(0.6, QColor(0xF5, 0xB0, 0x41));
        sky.setColorAt(1, QColor(0x3B, 0x1F, 0x2B));
        painter.fillRect(image.rect(), sky);
        QRandomGenerator random(7);
        for (int i = 0; i < 400; ++i) {
            painter.setBrush(QColor::fromHsv(random.bounded(360), 120 + random.bounded(120), 80 + random.bounded(170)));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QPointF(random.bounded(4000), random.bounded(3000)), 20 + random.bounded(200),
                20 + random.bounded(200));
        }
        painter.end();
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int grain = static_cast<int>(random.bounded(25)) - 12;
                const QRgb p = line[x];
                line[x] = qRgb(std::clamp(qRed(p) + grain, 0, 255), std::clamp(qGreen(p) + grain, 0, 255),
                    std::clamp(qBlue(p) + grain, 0, 255));
            }
        }
        out->path = out->folder.filePath(QStringLiteral("picture.jpg"));
        image.save(out->path, "JPEG", 90);
        QFile file(out->path);
        file.open(QIODevice::ReadOnly);
        out->bytes = file.readAll();
        return out;
    }();
    return *made;
}

/// The decoded size and the blur in decoded pixels that the preparation uses for a bucket.
struct Plan {
    QSize decoded;
    double blur;
};

Plan planFor(QSize bucket)
{
    const double s = std::max(bucket.width() / 4000.0, bucket.height() / 3000.0);
    const double f = std::min(1.0, s * (kBlur >= 16 ? 0.5 : 1.0));
    return { QSize(static_cast<int>(std::lround(4000 * f)), static_cast<int>(std::lround(3000 * f))), kBlur * f / s };
}

void prepare(benchmark::State& state, QSize bucket)
{
    const QByteArray& bytes = picture().bytes;
    for (auto _ : state) {
        pelmora::PreparedBackdrop prepared = pelmora::prepareBackdropNow(bytes, bucket, kBlur);
        benchmark::DoNotOptimize(prepared.samples->constData());
    }
    state.counters["decodedWidth"] = planFor(bucket).decoded.width();
}

/// ImageMagick reads with the same DCT size hint, resizes to the same size, blurs with the same sigma
/// and writes the 160-pixel-wide samples, all in one child process.
void magick(benchmark::State& state, QSize bucket, bool oneThread = false)
{
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"), { QStringLiteral("/usr/bin") });
    if (convert.isEmpty()) {
        state.SkipWithError("ImageMagick's convert is not installed (tools/setup installs it).");
        return;
    }
    const Plan plan = planFor(bucket);
    const QString size = QStringLiteral("%1x%2").arg(plan.decoded.width()).arg(plan.decoded.height());
    const QStringList arguments { QStringLiteral("-define"), QStringLiteral("jpeg:size=") + size, picture().path,
        QStringLiteral("-resize"), size + QLatin1Char('!'), QStringLiteral("-blur"),
        QStringLiteral("0x%1").arg(plan.blur), QStringLiteral("-sample"), QStringLiteral("160x"),
        QStringLiteral("rgba:-") };
    for (auto _ : state) {
        QProcess process;
        if (oneThread) {
            // ImageMagick spreads its work over every core; the preparation uses one worker thread.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("MAGICK_THREAD_LIMIT"), QStringLiteral("1"));
            process.setProcessEnvironment(environment);
        }
        process.start(convert, arguments);
        if (!process.waitForFinished(120000) || process.exitCode() != 0) {
            state.SkipWithError("convert failed");
            return;
        }
        benchmark::DoNotOptimize(process.readAllStandardOutput().size());
    }
    state.counters["decodedWidth"] = plan.decoded.width();
}

void BM_Prepare_Bucket2560x1536(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    prepare(state, QSize(2560, 1536));
}
void BM_Baseline_Bucket2560x1536(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    magick(state, QSize(2560, 1536));
}
void BM_Prepare_Bucket1536x1024(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    prepare(state, QSize(1536, 1024));
}
void BM_MagickOneThread_Bucket2560x1536(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    magick(state, QSize(2560, 1536), true);
}
void BM_Baseline_Bucket1536x1024(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    magick(state, QSize(1536, 1024));
}

BENCHMARK(BM_Baseline_Bucket2560x1536)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Prepare_Bucket2560x1536)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MagickOneThread_Bucket2560x1536)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Baseline_Bucket1536x1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Prepare_Bucket1536x1024)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    picture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
