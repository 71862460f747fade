// The classic audio card: where its parts stand, what it paints, and its renders against stored pictures
// judged by ImageMagick's compare (PELMORA_REWRITE_AUDIO_CARDS=1 writes them anew after a deliberate change).
#include "media/audio_card.h"
#include "media/emoji_support.h"
#include "media/text_card_painter.h"
#include "theme/brand.h"
#include "theme/pm_fonts.h"

#include "wait_for.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace pelmora {
namespace audio_card_test {

using testing::waitForTask;

/// The card's fonts and the application's brand mark, as the application sets them at start-up.
void useApplicationBrand()
{
    QLocale::setDefault(QLocale::c());
    PmFonts::ensureLoaded();
    setTextCardBrandMark([](QPainter& canvas, const QRectF& square) { paintPelmoraMark(canvas, square); });
}

QImage cardOf(const QString& title, std::optional<QString> words, const QString& info, QSize size,
    std::function<void(const QString&)> warn = {})
{
    const QByteArray png = waitForTask(renderAudioCardPng(
        std::nullopt, info, PhotoFitMode::crop, size.height(), std::move(words), title, size.width(), std::move(warn)));
    return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
}

/// The mark as the brand paints it alone, at the card's mark square, over the card's own background there.
QImage markAlone(const QImage& card, const QRectF& square)
{
    QImage out = card.copy(square.toRect());
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    paintPelmoraMark(painter, QRectF(QPointF(0, 0), square.size()));
    painter.end();
    return out;
}

std::optional<qint64> differentPixels(const QString& a, const QString& b)
{
    const QString compare = QStandardPaths::findExecutable(QStringLiteral("compare"));
    if (compare.isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(compare,
        { QStringLiteral("-metric"), QStringLiteral("AE"), QStringLiteral("-fuzz"), QStringLiteral("12%"), a, b,
            QStringLiteral("null:") });
    if (!process.waitForFinished(120000))
        return std::nullopt;
    bool ok = false;
    const auto count
        = QString::fromUtf8(process.readAllStandardError()).trimmed().section(QLatin1Char(' '), 0, 0).toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return static_cast<qint64>(count);
}

/// The share of pixels in the rectangle of a warm colour (red, yellow, green over blue): emoji pictures have
/// them, while white text over the purple gradient and its blended edges never do.
double colourfulShare(const QImage& image, const QRect& rect)
{
    qint64 colourful = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > c.blue() + 40 || c.green() > c.blue() + 40)
                ++colourful;
        }
    }
    return double(colourful) / double(rect.width() * rect.height());
}

TEST(ClassicAudioCard, ItsPartsStandWhereTheUnitPutsThem)
{
    const AudioCardPainter card(
        QStringLiteral("Harbour Lights"), QStringLiteral("Out today"), QStringLiteral("WAV · 0:03"));
    const auto tall = card.layout(QSizeF(1080, 1920));
    EXPECT_DOUBLE_EQ(tall.unit, 1.0);
    EXPECT_EQ(tall.bars, QRectF(88, 88, 250, 150)); // x 88 to 338, y 88 to 238
    EXPECT_EQ(tall.mark, QRectF(88, 1760, 72, 72));
    ASSERT_TRUE(tall.infoLine);
    EXPECT_DOUBLE_EQ(tall.infoLine->left(), 192);
    EXPECT_DOUBLE_EQ(tall.infoLine->center().y(), tall.mark.center().y());
    EXPECT_DOUBLE_EQ(tall.title.top(), 302);
    ASSERT_TRUE(tall.words);
    EXPECT_DOUBLE_EQ(tall.words->top(), tall.title.bottom() + 36);

    const auto wide = card.layout(QSizeF(1920, 1080));
    EXPECT_DOUBLE_EQ(wide.unit, 1.0);
    EXPECT_DOUBLE_EQ(wide.title.width(), 1744);

    const auto small = AudioCardPainter(QStringLiteral("T"), std::nullopt, QString()).layout(QSizeF(540, 540));
    EXPECT_DOUBLE_EQ(small.unit, 0.5);
    EXPECT_FALSE(small.words);
    EXPECT_FALSE(small.infoLine);
}

TEST(ClassicAudioCard, ThePaintedCardOrTheCoverFillsTheFrame)
{
    useApplicationBrand();
    const QImage card = cardOf(
        QStringLiteral("Harbour Lights"), QStringLiteral("Out today"), QStringLiteral("WAV · 0:03"), QSize(1080, 1080));
    ASSERT_EQ(card.size(), QSize(1080, 1080));
    EXPECT_EQ(card.pixelColor(99, 230).rgb(), qRgb(255, 255, 0)) << "the first bar";
    const QColor corner = card.pixelColor(2, 2);
    EXPECT_NEAR(corner.red(), 0x94, 3);
    EXPECT_NEAR(corner.green(), 0x26, 3);
    EXPECT_NEAR(corner.blue(), 0xFF, 3);

    QImage blue(40, 40, QImage::Format_RGB32);
    blue.fill(QColor(0, 0, 255));
    QByteArray cover;
    QBuffer buffer(&cover);
    buffer.open(QIODevice::WriteOnly);
    blue.save(&buffer, "PNG");
    const QImage covered = QImage::fromData(waitForTask(renderAudioCardPng(cover, QStringLiteral("WAV"),
                                                PhotoFitMode::crop, 1920, std::nullopt, QStringLiteral("T"), 1080)),
        "PNG");
    ASSERT_EQ(covered.size(), QSize(1080, 1920));
    EXPECT_EQ(covered.pixelColor(99, 230).rgb(), qRgb(0, 0, 255)) << "no bars over a cover";
    EXPECT_EQ(covered.pixelColor(124, 1796).rgb(), qRgb(0, 0, 255)) << "no mark over a cover";
}

TEST(ClassicAudioCard, TheBrandMarkStandsInItsSquareAboveTheBottomEdge)
{
    useApplicationBrand();
    const QImage card = cardOf(QStringLiteral("Harbour Lights"), std::nullopt, QString(), QSize(1080, 1920));
    const QRectF square
        = AudioCardPainter(QStringLiteral("Harbour Lights"), std::nullopt, QString()).layout(QSizeF(1080, 1920)).mark;
    ASSERT_EQ(square, QRectF(88, 1760, 72, 72));
    // What the card shows in the square is the brand's own mark, pixel for pixel within the rounding of the
    // gradient beneath it.
    const QImage shown = card.copy(square.toRect());
    const QImage expected = markAlone(card, square);
    qint64 off = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QColor a = shown.pixelColor(x, y), b = expected.pixelColor(x, y);
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 24)
                ++off;
        }
    EXPECT_LT(off, 72 * 72 / 50);
    // And something is there: the mark's own background differs from the gradient it stands on.
    const QColor middle = card.pixelColor(124, 1796);
    const QColor beside = card.pixelColor(124, 1740);
    EXPECT_GT(std::abs(middle.red() - beside.red()) + std::abs(middle.green() - beside.green())
            + std::abs(middle.blue() - beside.blue()),
        40);
}

TEST(ClassicAudioCard, EmojiAreDrawnInColourAndThoseTheDeviceCannotDrawAreLeftOutWithOneWarning)
{
    useApplicationBrand();
    // Answers remembered as the probe gives them on a device that lacks these two.
    const QString missing = QStringLiteral("\U0001FAE8"); // shaking face
    const QString inPieces = QStringLiteral("\U0001F9D1\u200D\U0001FA70"); // a person and ballet shoes, joined
    EmojiSupport::remember(missing, EmojiDraw::missing);
    EmojiSupport::remember(inPieces, EmojiDraw::parts);

    QStringList warnings;
    const auto warn = [&warnings](const QString& w) { warnings << w; };
    const QString title = QStringLiteral("Party ") + missing + QStringLiteral(" ") + inPieces;
    const QImage first
        = cardOf(title, QStringLiteral("Out today \U0001F389"), QStringLiteral("MP3"), QSize(1080, 1080), warn);
    EXPECT_EQ(warnings,
        (QStringList { QStringLiteral("This device cannot draw the emoji \"shaking face\", so the picture of the "
                                      "sound leaves it out. The text of the post keeps it."),
            QStringLiteral("This device draws the emoji U+1F9D1 in pieces, and the picture of the sound shows it "
                           "that way. The text of the post keeps it whole.") }));
    // Once per emoji for the run of the application.
    cardOf(title, std::nullopt, QStringLiteral("MP3"), QSize(1080, 1080), warn);
    EXPECT_EQ(warnings.size(), 2);

    // Without the missing one the title is laid out as if it had never been there.
    const QImage without = cardOf(QStringLiteral("Party  ") + inPieces, QStringLiteral("Out today \U0001F389"),
        QStringLiteral("MP3"), QSize(1080, 1080));
    EXPECT_EQ(first, without);

    // The party popper after the words is a colour picture, not a white outline.
    if (EmojiSupport::probe(QStringLiteral("\U0001F389")) != EmojiDraw::whole)
        GTEST_SKIP() << "this machine has no colour-emoji font (fonts-noto-color-emoji)";
    const AudioCardPainter painter(
        QStringLiteral("Party"), QStringLiteral("Out today \U0001F389"), QStringLiteral("MP3"));
    const QRect words = painter.layout(QSizeF(1080, 1080)).words->toRect();
    const QImage plain
        = cardOf(QStringLiteral("Party"), QStringLiteral("Out today"), QStringLiteral("MP3"), QSize(1080, 1080));
    const QImage party = cardOf(
        QStringLiteral("Party"), QStringLiteral("Out today \U0001F389"), QStringLiteral("MP3"), QSize(1080, 1080));
    EXPECT_LT(colourfulShare(plain, words), 0.001);
    EXPECT_GT(colourfulShare(party, words), 0.005);
}

TEST(ClassicAudioCard, CardsLookAsStored)
{
    useApplicationBrand();
    struct Stored {
        const char* name;
        QString title;
        std::optional<QString> words;
        QString info;
        QSize size;
    };
    const QString longTitle = QStringLiteral("A very long title of a very long song that goes on and on past four "
                                             "lines of the card before it is cut short at last with an ellipsis");
    const std::vector<Stored> cards {
        { "tall-words", QStringLiteral("Harbour Lights"), QStringLiteral("Out today on every shore"),
            QStringLiteral("MP3 · 3:41"), QSize(1080, 1920) },
        { "wide-no-words", QStringLiteral("Harbour Lights"), std::nullopt, QStringLiteral("FLAC · 12:05"),
            QSize(1920, 1080) },
        { "square-long-title-emoji", longTitle, QStringLiteral("New single \U0001F3B6 out now"),
            QStringLiteral("M4A · 0:30"), QSize(1080, 1080) },
    };
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const bool rewrite = qEnvironmentVariableIsSet("PELMORA_REWRITE_AUDIO_CARDS");
    for (const Stored& stored : cards) {
        SCOPED_TRACE(stored.name);
        const QByteArray png = waitForTask(renderAudioCardPng(std::nullopt, stored.info, PhotoFitMode::crop,
            stored.size.height(), stored.words, stored.title, stored.size.width()));
        const QImage image = QImage::fromData(png, "PNG");
        ASSERT_EQ(image.size(), stored.size);
        const QString fileName = QString::fromLatin1(stored.name) + QStringLiteral(".png");
        const QString fixture = QStringLiteral(PELMORA_AUDIO_CARD_FIXTURES "/") + fileName;
        if (rewrite) {
            QFile file(fixture);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(png);
            continue;
        }
        const QString rendered = out.filePath(fileName);
        {
            QFile file(rendered);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(png);
        }
        const auto different = differentPixels(rendered, fixture);
        ASSERT_TRUE(different) << "ImageMagick's compare could not judge " << fileName.toStdString();
        // Text rasterising may move a few edge pixels between font library versions; a changed layout moves
        // thousands.
        EXPECT_LT(*different, stored.size.width() * stored.size.height() / 500);
    }
}

} // namespace audio_card_test
} // namespace pelmora
