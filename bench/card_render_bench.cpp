// Rendering a classic text card over a photo: a 1080 x 1350 card with 500 words on a 1600 x 1200 photo
// (drawn by the benchmark itself), dimmed, with the words laid out by Qt's QTextLayout in both cases. The
// card's way paints the words into a transparent layer and composes it over the placed photo in byte
// buffers (tent resampling, integer blends), then encodes the JPEG; the baseline draws the scaled photo, the
// dimming and the same text layout with QPainter straight onto one image and encodes it with Qt. The
// baseline leaves out what the card adds (its own resampling and blending arithmetic); both do the same
// useful work: the same picture at the same size and JPEG quality.
//
// The Memory cases make the same cards one at a time and count the resident set each card needs above the
// process's idle one (the kernel's peak, reset before each card), in MiB: peak_MiB, each card's working set.
// They set the allocator to hand every large buffer back when it is freed, so that what one card leaves behind
// is not counted as the next card's idle: run them in a process of their own (bench/interleave.py does) or
// after the time cases, which is where they are registered. The application keeps glibc's defaults, under
// which a freed card's buffers mostly stay in the heap for the next one: the FirstCard cases make one card in
// a fresh process with the allocator untouched, as the application leaves it, and count its peak above the
// idle process (peak_MiB) and what the process still holds once the card is done (held_MiB), one process
// per figure:
//   python3 bench/interleave.py build/bench/bench/card_render_bench 'BM_Card_Photo500WordsFirstCard/'
//     'BM_Baseline_Photo500WordsFirstCard/' --counter held_MiB

#include "media/rgb_frame.h"
#include "media/text_card_compose.h"

#include "metric.h"
#include "resident_memory.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QTextLayout>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <fstream>

namespace {

constexpr int kWidth = 1080;
constexpr int kHeight = 1350;
constexpr int kPhotoWidth = 1600;
constexpr int kPhotoHeight = 1200;
constexpr double kDimming = 0.35;

const QImage& photo()
{
    static const QImage made = [] {
        QImage image(kPhotoWidth, kPhotoHeight, QImage::Format_RGBA8888);
        QRandomGenerator random(7);
        for (int y = 0; y < image.height(); ++y) {
            auto* row = image.scanLine(y);
            for (int x = 0; x < image.width(); ++x) {
                const int grain = static_cast<int>(random.bounded(24));
                row[x * 4] = static_cast<uchar>((x / 7 + grain) % 256);
                row[x * 4 + 1] = static_cast<uchar>((y / 5 + grain) % 256);
                row[x * 4 + 2] = static_cast<uchar>((x + y) / 11 % 256);
                row[x * 4 + 3] = 255;
            }
        }
        return image;
    }();
    return made;
}

QString words()
{
    static const QStringList pool = QStringLiteral(
        "the quiet harbour wakes slowly while gulls argue over bread and a ferry hums across grey water toward "
        "morning light that spills on roofs")
                                        .split(u' ');
    QStringList out;
    for (int i = 0; i < 500; ++i)
        out.append(pool[i % pool.size()]);
    return out.join(u' ');
}

/// The words in Inter at 24 px, broken into lines of the card's text width.
void paintWords(QPainter& painter)
{
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(24);
    QTextLayout layout(words(), font);
    layout.beginLayout();
    double y = 92;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(kWidth - 2 * 92);
        line.setPosition(QPointF(92, y));
        y += line.height() * 1.3;
    }
    layout.endLayout();
    painter.setPen(Qt::white);
    layout.draw(&painter, QPointF(0, 0));
}

/// The photo's pixels as the card's worker gets them: straight RGBA bytes.
const QByteArray& photoPixels()
{
    static const QByteArray pixels(reinterpret_cast<const char*>(photo().constBits()), photo().sizeInBytes());
    return pixels;
}

// The picture as a JPEG at the card engine's quality, by Qt's writer.
QByteArray jpegOf(const QImage& picture)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(92);
    writer.write(picture);
    return jpeg;
}

QByteArray cardJpeg()
{
    pelmora::TextCardComposeJob job;
    job.photo = photoPixels();
    job.photoWidth = kPhotoWidth;
    job.photoHeight = kPhotoHeight;
    job.wordsLayer = QCoro::waitFor(pelmora::rasterizeWordsLayer(kWidth, kHeight, paintWords));
    job.width = kWidth;
    job.height = kHeight;
    job.dimming = kDimming;
    return pelmora::composeTextCardNow(job);
}

QByteArray baselineJpeg()
{
    const QImage& source = photo();
    QImage card(kWidth, kHeight, QImage::Format_RGB32);
    {
        QPainter painter(&card);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        // Cover: the photo's middle, scaled to fill the card.
        const double scale = std::max(double(kWidth) / kPhotoWidth, double(kHeight) / kPhotoHeight);
        const QSizeF shown(kWidth / scale, kHeight / scale);
        const QRectF from(
            (kPhotoWidth - shown.width()) / 2, (kPhotoHeight - shown.height()) / 2, shown.width(), shown.height());
        painter.drawImage(QRectF(0, 0, kWidth, kHeight), source, from);
        painter.fillRect(card.rect(), QColor(0, 0, 0, qRound(kDimming * 255)));
        paintWords(painter);
    }
    return jpegOf(card);
}

void BM_Card_Photo500Words(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    photoPixels();
    for (auto _ : state) {
        const QByteArray jpeg = cardJpeg();
        benchmark::DoNotOptimize(jpeg.data());
    }
}
BENCHMARK(BM_Card_Photo500Words)->Unit(benchmark::kMillisecond);

void BM_Baseline_Photo500Words(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Time);
    for (auto _ : state) {
        const QByteArray jpeg = baselineJpeg();
        benchmark::DoNotOptimize(jpeg.data());
    }
}
BENCHMARK(BM_Baseline_Photo500Words)->Unit(benchmark::kMillisecond);

/// Starts the kernel's count of the highest resident set again from the present one.
void resetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

/// The mean resident set one card needs above the idle process, in MiB; 0 when the kernel does not say.
void measurePeak(benchmark::State& state, QByteArray (*make)())
{
    // Every buffer above 64 KiB is mapped on its own and handed back when freed, and freed heap is trimmed.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    // One card first: the fonts, the JPEG writer and the caches it loads stay for every later card.
    benchmark::DoNotOptimize(make().data());
    malloc_trim(0);
    double peakKib = 0;
    for (auto _ : state) {
        resetPeakResident();
        const qint64 idle = pelmora::bench::vmRssKib();
        const QByteArray jpeg = make();
        benchmark::DoNotOptimize(jpeg.data());
        const qint64 peak = pelmora::bench::vmPeakRssKib();
        if (idle >= 0 && peak >= idle)
            peakKib += double(peak - idle);
    }
    state.counters["peak_MiB"] = benchmark::Counter(peakKib / 1024.0, benchmark::Counter::kAvgIterations);
}

void BM_Card_Photo500WordsMemory(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Memory, "peak_MiB");
    photoPixels();
    measurePeak(state, cardJpeg);
}
BENCHMARK(BM_Card_Photo500WordsMemory)->Unit(benchmark::kMillisecond);

void BM_Baseline_Photo500WordsMemory(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Memory, "peak_MiB");
    measurePeak(state, baselineJpeg);
}
BENCHMARK(BM_Baseline_Photo500WordsMemory)->Unit(benchmark::kMillisecond);

/// What a running application has loaded before its first card, alike for both sides: the words' font and
/// glyphs, Qt's JPEG writer and the card's encoder, each used once on a small picture.
void warmLibraries()
{
    QImage small(256, 256, QImage::Format_RGB32);
    small.fill(Qt::black);
    {
        QPainter painter(&small);
        paintWords(painter);
    }
    const QByteArray jpeg = jpegOf(small);
    pelmora::TextCardComposeJob job;
    job.photo = QByteArray(64 * 48 * 4, char(0x80));
    job.photoWidth = 64;
    job.photoHeight = 48;
    job.wordsLayer = QByteArray(54 * 68 * 4, char(0));
    job.width = 54;
    job.height = 68;
    job.dimming = kDimming;
    benchmark::DoNotOptimize(pelmora::composeTextCardNow(job).data());
}

/// One card in a process that has made none, the allocator as the application leaves it: the peak above the
/// idle process and what stays resident after the card, in MiB. A process of its own (the filter picks one).
void measureFirst(benchmark::State& state, QByteArray (*make)())
{
    warmLibraries();
    for (auto _ : state) {
        resetPeakResident();
        const qint64 idle = pelmora::bench::vmRssKib();
        {
            const QByteArray jpeg = make();
            benchmark::DoNotOptimize(jpeg.data());
        }
        const qint64 peak = pelmora::bench::vmPeakRssKib();
        const qint64 after = pelmora::bench::vmRssKib();
        if (idle < 0 || peak < idle || after < 0) {
            state.SkipWithError("the kernel does not say the resident set here");
            return;
        }
        state.counters["peak_MiB"] = double(peak - idle) / 1024.0;
        state.counters["held_MiB"] = double(after - idle) / 1024.0;
    }
}

void BM_Card_Photo500WordsFirstCard(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Memory, "peak_MiB,held_MiB");
    photoPixels();
    measureFirst(state, cardJpeg);
}
BENCHMARK(BM_Card_Photo500WordsFirstCard)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Baseline_Photo500WordsFirstCard(benchmark::State& state)
{
    pelmora::bench::declareMetric(state, pelmora::bench::Metric::Memory, "peak_MiB,held_MiB");
    measureFirst(state, baselineJpeg);
}
BENCHMARK(BM_Baseline_Photo500WordsFirstCard)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    photo();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
