// Rendering a classic text card over a photo: a 1080 x 1350 card with 500 words on a 1600 x 1200 photo
// (drawn by the benchmark itself), dimmed, with the words laid out by Qt's QTextLayout in both cases. The
// card's way paints the words into a transparent layer and composes it over the placed photo in byte
// buffers (tent resampling, integer blends), then encodes the JPEG; the baseline draws the scaled photo, the
// dimming and the same text layout with QPainter straight onto one image and encodes it with Qt. The
// baseline leaves out what the card adds (its own resampling and blending arithmetic); both do the same
// useful work: the same picture at the same size and JPEG quality.

#include "media/rgb_frame.h"
#include "media/text_card_compose.h"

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

void BM_Card_Photo500Words(benchmark::State& state)
{
    const QImage& source = photo();
    const QByteArray pixels(reinterpret_cast<const char*>(source.constBits()), source.sizeInBytes());
    for (auto _ : state) {
        pelmora::TextCardComposeJob job;
        job.photo = pixels;
        job.photoWidth = kPhotoWidth;
        job.photoHeight = kPhotoHeight;
        job.wordsLayer = QCoro::waitFor(pelmora::rasterizeWordsLayer(kWidth, kHeight, paintWords));
        job.width = kWidth;
        job.height = kHeight;
        job.dimming = kDimming;
        const QByteArray jpeg = pelmora::composeTextCardNow(job);
        benchmark::DoNotOptimize(jpeg.data());
    }
}
BENCHMARK(BM_Card_Photo500Words)->Unit(benchmark::kMillisecond);

void BM_Baseline_Photo500Words(benchmark::State& state)
{
    const QImage& source = photo();
    for (auto _ : state) {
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
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(92);
        writer.write(card);
        benchmark::DoNotOptimize(jpeg.data());
    }
}
BENCHMARK(BM_Baseline_Photo500Words)->Unit(benchmark::kMillisecond);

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
