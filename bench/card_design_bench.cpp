// Rendering a full designed card: 1080 x 1350 with a photo background (placed, blurred by 24 units and
// dimmed), stripes, grain, a vignette, a rounded cover with a shadow, a waveform of 64 bars and two text
// blocks, encoded as a JPEG at quality 92. The case is the application's own entry (`renderCardDesign`: the
// words and waveform painted into a transparent layer on this thread, the raster layers composed in byte
// buffers on a worker). The baseline draws the same layers with QPainter alone onto one image and encodes it
// with Qt's writer: the scaled photo, a blur as QPainter gives one (the photo drawn down to a sixth and back
// up with smooth scaling, which costs less than a Gaussian), the dimming, the stripes as lines of the same
// width and spacing, the grain as a noise image of the same hash made per card and laid over with an
// overlay blend, the vignette as a radial gradient, the cover clipped to its rounded square over a soft
// shadow of stacked rounded rectangles, and the same waveform and text layouts.
//   taskset -c 11-14 python3 bench/interleave.py build/bench/bench/card_design_bench 'BM_Design_FullCard$'
//     'BM_Baseline_FullCard$'

#include "media/card_design_geometry.h"
#include "media/card_design_painter.h"
#include "media/card_design_render.h"

#include "metric.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace pelmora;

constexpr int kWidth = 1080;
constexpr int kHeight = 1350;

const QImage& photo()
{
    static const QImage made = [] {
        QImage image(1600, 1200, QImage::Format_RGBA8888);
        for (int y = 0; y < image.height(); ++y) {
            auto* row = image.scanLine(y);
            for (int x = 0; x < image.width(); ++x) {
                row[x * 4] = static_cast<uchar>((x / 7 + y / 13) % 256);
                row[x * 4 + 1] = static_cast<uchar>((y / 5) % 256);
                row[x * 4 + 2] = static_cast<uchar>((x + y) / 11 % 256);
                row[x * 4 + 3] = 255;
            }
        }
        return image;
    }();
    return made;
}

PhotoPixels pixelsOf(const QImage& image)
{
    PhotoPixels pixels;
    pixels.width = image.width();
    pixels.height = image.height();
    pixels.bytes = QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    return pixels;
}

const QImage& coverPicture()
{
    static const QImage made = photo().copy(200, 100, 800, 800);
    return made;
}

QList<double> levels()
{
    QList<double> out;
    for (int i = 0; i < 256; ++i)
        out.append(0.5 + 0.4 * std::sin(i * 0.21));
    return out;
}

CardDesign fullDesign()
{
    CardDesign design;
    design.background.kind = CardFillKind::image;
    design.background.photoBlur = 24;
    design.background.photoDimming = 0.3;
    design.background.pattern = CardPattern::stripes;
    design.background.patternColor = 0x33FFFFFF;
    design.background.grain = 0.3;
    design.background.vignette = 0.5;
    design.cover.visible = true;
    design.cover.shape = CardCoverShape::rounded;
    design.cover.anchor = CardAnchor::topCenter;
    design.cover.size = 0.55;
    design.waveform.visible = true;
    design.waveform.style = CardWaveformStyle::bars;
    design.waveform.anchor = CardAnchor::bottomCenter;
    CardTextBlock words;
    words.role = CardBlockRole::postText;
    words.anchor = CardAnchor::bottomLeft;
    words.offsetY = -0.2;
    words.size = 72;
    CardTextBlock handle;
    handle.role = CardBlockRole::handle;
    handle.anchor = CardAnchor::bottomLeft;
    handle.offsetY = -0.2;
    handle.size = 40;
    design.blocks = { words, handle };
    return design;
}

CardRenderInput fullInput()
{
    CardRenderInput input;
    input.design = fullDesign();
    input.size = QSizeF(kWidth, kHeight);
    input.texts
        = { { CardBlockRole::postText, QStringLiteral("The quiet harbour wakes slowly while gulls argue over bread") },
              { CardBlockRole::handle, QStringLiteral("@ada@example.social") } };
    input.photo = pixelsOf(photo());
    input.cover = pixelsOf(coverPicture());
    input.levels = levels();
    return input;
}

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

QByteArray baselineJpeg(const CardRenderInput& input)
{
    const CardDesign& design = input.design;
    const QSizeF size(kWidth, kHeight);
    const double u = cardUnit(size);
    const QRectF frame = cardFrameOf(size, {}, design.margin);
    QImage card(kWidth, kHeight, QImage::Format_RGB32);
    QPainter painter(&card);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    // The photo, covering the card, blurred by drawing it small and back up.
    const QImage& source = photo();
    const double scale = std::max(double(kWidth) / source.width(), double(kHeight) / source.height());
    const QSizeF shown(kWidth / scale, kHeight / scale);
    const QRectF from(
        (source.width() - shown.width()) / 2, (source.height() - shown.height()) / 2, shown.width(), shown.height());
    const QImage small
        = source.copy(from.toRect()).scaled(kWidth / 6, kHeight / 6, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    painter.drawImage(QRectF(0, 0, kWidth, kHeight), small);
    painter.fillRect(card.rect(), QColor(0, 0, 0, qRound(design.background.photoDimming * 255)));
    // Stripes across 45 degrees, one every pattern scale.
    {
        painter.save();
        painter.setPen(QPen(QColor::fromRgba(static_cast<QRgb>(design.background.patternColor)),
            design.background.patternThickness * u));
        const double step = design.background.patternScale * u;
        painter.translate(kWidth / 2.0, kHeight / 2.0);
        painter.rotate(design.background.patternAngle);
        const double reach = std::hypot(kWidth, kHeight);
        for (double x = -reach; x <= reach; x += step)
            painter.drawLine(QPointF(x, -reach), QPointF(x, reach));
        painter.restore();
    }
    // Grain: the same hash as the card's, made per card, laid over.
    {
        QImage noise(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        const std::uint32_t seed = cardGrainSeed(kWidth, kHeight, design);
        for (int y = 0; y < kHeight; ++y) {
            auto* row = reinterpret_cast<QRgb*>(noise.scanLine(y));
            for (int x = 0; x < kWidth; ++x) {
                std::uint32_t v = static_cast<std::uint32_t>(y) * 668265263u
                    + static_cast<std::uint32_t>(x) * 374761393u + seed * 362437u;
                v ^= v >> 13;
                v *= 1274126177u;
                const int level = static_cast<int>((v ^ (v >> 16)) & 0xFFu);
                const int alpha = static_cast<int>(design.background.grain * 96);
                const int c = level * alpha / 255;
                row[x] = qRgba(c, c, c, alpha);
            }
        }
        painter.setCompositionMode(QPainter::CompositionMode_Overlay);
        painter.drawImage(0, 0, noise);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    // Vignette.
    {
        QRadialGradient gradient(QPointF(kWidth / 2.0, kHeight / 2.0), std::hypot(kWidth, kHeight) / 2);
        gradient.setColorAt(0.5, QColor(0, 0, 0, 0));
        gradient.setColorAt(1, QColor(0, 0, 0, qRound(design.background.vignette * 255)));
        painter.fillRect(card.rect(), gradient);
    }
    // The cover over its shadow.
    {
        const QRectF square = cardCoverRect(design.cover, frame);
        const double radius = design.cover.cornerRadius * square.width();
        const double blur = design.cover.shadowBlur * u;
        for (int i = 0; i < 8; ++i) {
            const double grow = blur * (1 - i / 8.0);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, qRound(design.cover.shadow * 255 / 8)));
            painter.drawRoundedRect(
                square.translated(0, design.cover.shadowOffsetY * u).adjusted(-grow, -grow, grow, grow), radius + grow,
                radius + grow);
        }
        QPainterPath clip;
        clip.addRoundedRect(square, radius, radius);
        painter.save();
        painter.setClipPath(clip);
        painter.drawImage(square, coverPicture());
        painter.restore();
    }
    // The same waveform and text layouts as the card's words layer.
    const CardDesignPainter words(true, design, std::nullopt, {}, input.texts, input.levels);
    words.paint(painter, size);
    painter.end();
    return jpegOf(card);
}

void BM_Design_FullCard(benchmark::State& state)
{
    bench::declareMetric(state, bench::Metric::Time);
    const CardRenderInput input = fullInput();
    for (auto _ : state) {
        const QByteArray jpeg = QCoro::waitFor(renderCardDesign(input));
        benchmark::DoNotOptimize(jpeg.data());
    }
}
BENCHMARK(BM_Design_FullCard)->Unit(benchmark::kMillisecond);

void BM_Baseline_FullCard(benchmark::State& state)
{
    bench::declareMetric(state, bench::Metric::Time);
    const CardRenderInput input = fullInput();
    for (auto _ : state) {
        const QByteArray jpeg = baselineJpeg(input);
        benchmark::DoNotOptimize(jpeg.data());
    }
}
BENCHMARK(BM_Baseline_FullCard)->Unit(benchmark::kMillisecond);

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
