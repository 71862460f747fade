/*
 * Produces the still picture for a sound as PNG bytes. renderAudioCardPng first tries to frame the
 * cover; when there is none or it does not decode, it builds an AudioCardPainter, rasterizes it to
 * RGBA pixels and encodes those on a worker thread. Layout and painting both break the texts with
 * audioCardLines, using the same fonts, widths and line limits, and have to stay in step for the
 * boxes to match the drawn lines. EmojiSupport is prepared before the painter runs, as the line
 * breaking asks it which emoji to leave out.
 */
#include "media/audio_card.h"

#include "media/emoji_support.h"
#include "media/photo_fitting.h"
#include "media/rgb_frame.h"
#include "media/text_card_painter.h"
#include "platform/debug_console.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace pelmora {

namespace {

// Shares of the 150-unit box height, left to right: 0.35 gives a bar of 52.5 units, 1.0 fills the
// box. The box width in layout, 6 * 38 + 22, counts on seven bars.
constexpr std::array<double, 7> audioCardBarHeights { 0.35, 0.7, 1.0, 0.55, 0.85, 0.4, 0.65 };
constexpr double audioCardLineHeight = 1.15;

QFont audioCardFont(const QString& family, int weight, double pixelSize)
{
    QFont font(family);
    font.setWeight(QFont::Weight(weight));
    // Qt takes whole pixel sizes above zero, so the scaled size is rounded and held at 1 or more;
    // with a shorter side of 400, 44 units come to 16.3 and give 16.
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    return font;
}

/// The emoji of `text` in the colour-emoji fonts, upright at the normal weight; the rest in the layout's font.
QList<QTextLayout::FormatRange> emojiFormats(const QString& text)
{
    QList<QTextLayout::FormatRange> formats;
    for (const EmojiRun& run : emojiRuns(text)) {
        if (!run.emoji)
            continue;
        QTextCharFormat emoji;
        emoji.setFontFamilies(colourEmojiFamilies());
        emoji.setFontWeight(QFont::Normal);
        emoji.setFontItalic(false);
        formats.append({ int(run.start), int(run.length), emoji });
    }
    return formats;
}

/// The lines of `text` laid out to `width`, at most `maxLines`, the last ending with "…" when text is left.
/// Emoji this device cannot draw are left out, and the others measured in the colour-emoji fonts.
QStringList audioCardLines(const QString& text, const QFont& font, double width, int maxLines)
{
    const QString shown = EmojiSupport::withoutMissing(text);
    QStringList lines;
    QTextLayout layout(shown, font);
    // The ranges are offsets into `shown`, so the missing emoji have to be gone before the formats
    // are made.
    layout.setFormats(emojiFormats(shown));
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The last line allowed takes all the text still left, not just what fits, so that eliding
        // can tell whether something is cut. With `maxLines` 1 this happens on the first line.
        if (lines.size() == maxLines - 1) {
            const QString rest = shown.mid(line.textStart()).simplified();
            lines.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(shown.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

// Callers pass the rounded pixel size that drawAudioCardLines also steps by: 2 lines at 96 pixels
// take 220.8.
double audioCardBlockHeight(int lines, double pixelSize)
{
    return lines * pixelSize * audioCardLineHeight;
}

/// Each line from the left edge, centred in its slot of the line height, its emoji in colour.
void drawAudioCardLines(
    QPainter& canvas, const QStringList& lines, const QFont& font, const QPointF& topLeft, double width)
{
    const double step = font.pixelSize() * audioCardLineHeight;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QTextLayout layout(lines[i], font);
        layout.setFormats(emojiFormats(lines[i]));
        QTextOption option(Qt::AlignLeft);
        // The text is already broken and one line is created here, so a wrap would drop whatever
        // moved to a second line.
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid())
            line.setLineWidth(width);
        layout.endLayout();
        if (!line.isValid())
            continue;
        // An emoji font can make the line taller than its slot; the offset is then negative, and
        // the clip below cuts the excess at top and bottom.
        const double top = topLeft.y() + double(i) * step + (step - line.height()) / 2;
        canvas.save();
        canvas.setClipRect(QRectF(topLeft.x(), topLeft.y() + double(i) * step, width, step), Qt::IntersectClip);
        layout.draw(&canvas, QPointF(topLeft.x(), top));
        canvas.restore();
    }
}

QByteArray encodeAudioCardPng(const QByteArray& rgba, int width, int height)
{
    // The image borrows the bytes without copying them, so `rgba` has to outlive it and hold width
    // * height * 4 bytes, with no padding between rows.
    const QImage image(
        reinterpret_cast<const uchar*>(rgba.constData()), width, height, width * 4, QImage::Format_RGBA8888);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw std::runtime_error("Could not encode the picture of the sound");
    return png;
}

} // namespace

AudioCardPainter::AudioCardPainter(QString title, std::optional<QString> words, QString infoLine)
    : m_title(std::move(title))
    , m_words(std::move(words))
    , m_infoLine(std::move(infoLine))
{
    // Empty words become no words, so layout and paint need to test for presence alone.
    if (m_words && m_words->isEmpty())
        m_words.reset();
}

// Bars, title and words are placed from the top, the mark and info line from the bottom. In a 1080
// × 1920 frame the unit is 1, the text is 904 wide and the mark starts at 1920 - 160 = 1760.
AudioCardPainter::Layout AudioCardPainter::layout(const QSizeF& size) const
{
    Layout out;
    const double u = std::min(size.width(), size.height()) / 1080.0;
    out.unit = u;
    out.bars = QRectF(88 * u, 88 * u, (6 * 38 + 22) * u, 150 * u);
    const double textWidth = size.width() - 176 * u;
    const QFont titleFont = audioCardFont(QStringLiteral("Bricolage"), 800, 96 * u);
    const int titleLines = int(audioCardLines(m_title, titleFont, textWidth, 4).size());
    out.title = QRectF(88 * u, 302 * u, textWidth, audioCardBlockHeight(titleLines, titleFont.pixelSize()));
    if (m_words) {
        const QFont wordsFont = audioCardFont(QStringLiteral("Inter"), 500, 44 * u);
        const int wordLines = int(audioCardLines(*m_words, wordsFont, textWidth, 5).size());
        out.words = QRectF(
            88 * u, out.title.bottom() + 36 * u, textWidth, audioCardBlockHeight(wordLines, wordsFont.pixelSize()));
    }
    out.mark = QRectF(88 * u, size.height() - 88 * u - 72 * u, 72 * u, 72 * u);
    if (!m_infoLine.isEmpty()) {
        const double lineBox = 40 * u * audioCardLineHeight;
        // Starts 32 units right of the mark and is centred on it; taking 104 (72 + 32) off the
        // text width keeps the right margin at 88.
        out.infoLine = QRectF((88 + 72 + 32) * u, out.mark.center().y() - lineBox / 2, textWidth - 104 * u, lineBox);
    }
    return out;
}

void AudioCardPainter::paint(QPainter& canvas, const QSizeF& size) const
{
    const Layout at = layout(size);
    const double u = at.unit;
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient brand(QPointF(0, 0), QPointF(size.width(), size.height()));
    brand.setColorAt(0, QColor::fromRgba(0xFF9426FF));
    brand.setColorAt(0.5, QColor::fromRgba(0xFF7D00FF));
    brand.setColorAt(1, QColor::fromRgba(0xFF5C00C4));
    canvas.fillRect(QRectF(QPointF(0, 0), size), brand);

    const QColor yellow = QColor::fromRgba(0xFFFFFF00);
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(yellow);
    for (std::size_t k = 0; k < audioCardBarHeights.size(); ++k) {
        const double height = 150 * u * audioCardBarHeights[k];
        // The bars share a baseline at 238, the box top 88 plus its height 150, and start 38 units
        // apart, which leaves gaps of 16.
        canvas.drawRoundedRect(QRectF((88 + double(k) * 38) * u, 238 * u - height, 22 * u, height), 11 * u, 11 * u);
    }

    const double textWidth = size.width() - 176 * u;
    const QFont titleFont = audioCardFont(QStringLiteral("Bricolage"), 800, 96 * u);
    canvas.setPen(Qt::white);
    drawAudioCardLines(
        canvas, audioCardLines(m_title, titleFont, textWidth, 4), titleFont, at.title.topLeft(), textWidth);
    if (m_words && at.words) {
        const QFont wordsFont = audioCardFont(QStringLiteral("Inter"), 500, 44 * u);
        QColor soft(Qt::white);
        soft.setAlphaF(0.86f);
        canvas.setPen(soft);
        drawAudioCardLines(
            canvas, audioCardLines(*m_words, wordsFont, textWidth, 5), wordsFont, at.words->topLeft(), textWidth);
    }
    paintBrandMark(canvas, at.mark);
    if (at.infoLine) {
        const QFont infoFont = audioCardFont(QStringLiteral("Inter"), 700, 40 * u);
        canvas.setPen(yellow);
        drawAudioCardLines(canvas, audioCardLines(m_infoLine, infoFont, at.infoLine->width(), 1), infoFont,
            at.infoLine->topLeft(), at.infoLine->width());
    }
    canvas.restore();
}

QCoro::Task<QByteArray> renderAudioCardPng(std::optional<QByteArray> coverBytes, QString infoLine, PhotoFitMode mode,
    int height, std::optional<QString> words, QString title, int width, std::function<void(const QString&)> warn)
{
    if (coverBytes) {
        auto framing = framePhotoPng(*coverBytes, width, height, mode);
        // A cover that does not decode gives no value, and control falls through to the painted
        // card. A framed cover returns before the emoji check, as no text is drawn on it.
        if (const std::optional<QByteArray> framed = co_await std::move(framing))
            co_return *framed;
    }
    // The device is asked once how it draws each emoji of the card, and the person told of those the picture
    // leaves out or shows in pieces.
    const QString allText = title + u' ' + words.value_or(QString()) + u' ' + infoLine;
    for (const QString& warning : EmojiSupport::prepare(allText, QStringLiteral("the picture of the sound"))) {
        debugPrint(warning);
        if (warn)
            warn(warning);
    }
    // The texts are moved away here, so `allText` has to be put together before. The painter lives
    // in the coroutine's frame, which keeps the reference in the drawing callback valid while the
    // task is awaited.
    const AudioCardPainter painter(std::move(title), std::move(words), std::move(infoLine));
    const QSizeF size(width, height);
    auto painting
        = rasterizeWordsLayer(width, height, [&painter, size](QPainter& canvas) { painter.paint(canvas, size); });
    const QByteArray rgba = co_await std::move(painting);
    QFuture<QByteArray> encoding
        = QtConcurrent::run([rgba, width, height] { return encodeAudioCardPng(rgba, width, height); });
    co_return co_await encoding;
}

} // namespace pelmora
