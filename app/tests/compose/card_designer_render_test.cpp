// The designer judged by the card engine's stored renders: a design made by scripted designer edits is the
// template with those edits, drawn to the same bytes, and the template chosen in the designer draws as the
// stored picture of that template.

#include "media/card_design_render.h"
#include "media/card_templates.h"
#include "media/text_card_painter.h"
#include "state/card_designer.h"
#include "theme/brand.h"
#include "theme/pm_fonts.h"

#include "wait_for.h"

#include <QFile>
#include <QLocale>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora {
namespace card_designer_render_tests {

using namespace std::chrono_literals;

// Both sides of a comparison go through this function with the same size and words, so a
// difference in the bytes comes from the design. The stored picture is compared against these
// values too, and changing them here moves the render away from it.
CardRenderInput inputOf(CardDesign design)
{
    CardRenderInput input;
    input.design = std::move(design);
    input.size = QSizeF(216, 270);
    input.texts = { { CardBlockRole::postText, QStringLiteral("A designed card, drawn the same way every time.") },
        { CardBlockRole::handle, QStringLiteral("@ada@example.social") },
        { CardBlockRole::title, QStringLiteral("Night Drive") },
        { CardBlockRole::artist, QStringLiteral("The Examples") },
        { CardBlockRole::albumYear, QStringLiteral("Tests · 2026") } };
    return input;
}

// Counts the pixels that differ between two picture files, or gives nothing when the tool is
// absent, runs past two minutes or prints no number. The exit code is not read, because compare
// also ends with a non-zero code when the pictures merely differ.
std::optional<qint64> differentPixels(const QString& a, const QString& b)
{
    const QString compare = QStandardPaths::findExecutable(QStringLiteral("compare"));
    if (compare.isEmpty())
        return std::nullopt;
    QProcess process;
    // AE counts differing pixels, the fuzz lets slightly different colours pass as equal, and
    // "null:" throws away the difference picture that compare would otherwise write.
    process.start(compare,
        { QStringLiteral("-metric"), QStringLiteral("AE"), QStringLiteral("-fuzz"), QStringLiteral("10%"), a, b,
            QStringLiteral("null:") });
    if (!process.waitForFinished(120000))
        return std::nullopt;
    bool ok = false;
    // The metric arrives on standard error. Just the part before the first space is read, and as a
    // double, because a count may come with a second figure or an exponent: "1.2e+06 (0.5)" gives
    // 1200000.
    const auto count
        = QString::fromUtf8(process.readAllStandardError()).trimmed().section(QLatin1Char(' '), 0, 0).toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return static_cast<qint64>(count);
}

TEST(CardDesignerRender, ScriptedEditsDrawAsTheTemplateWithThoseEdits)
{
    // Locale, fonts and brand mark are settings of the whole process, so they are put in place
    // before the first render.
    QLocale::setDefault(QLocale::c());
    PmFonts::ensureLoaded();
    setTextCardBrandMark([](QPainter& canvas, const QRectF& square) { paintPelmoraMark(canvas, square); });

    // The designer reads the time through this shared value, so the test moves the clock by hand.
    auto now = std::make_shared<DateTime>(DateTime::local(2026, 5, 1, 12));
    CardDesignerOperations ops;
    ops.clock = [now] { return *now; };
    ops.write = [](std::optional<CardDesign>) -> QCoro::Task<void> { co_return; };
    CardDesigner designer(CardKind::text, CardDesignerScope::defaults, std::nullopt, ops);

    // The template alone draws as the engine's stored picture of it.
    designer.useTemplate(QStringLiteral("neon"));
    const CardTemplate* neon = cardTemplateById(QStringLiteral("neon"));
    ASSERT_NE(neon, nullptr);
    ASSERT_EQ(designer.design(), neon->design(CardKind::text));
    const QByteArray chosen = testing::waitForTask(renderCardDesign(inputOf(*designer.design()), true));
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString rendered = out.filePath(QStringLiteral("neon.png"));
    {
        QFile file(rendered);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(chosen);
    }
    const QString fixture
        = QStringLiteral(PELMORA_COMPOSE_TEST_DIR "/../../../tests/fixtures/card_designs/template-neon-text.png");
    ASSERT_TRUE(QFile::exists(fixture)) << fixture.toStdString();
    const auto different = differentPixels(rendered, fixture);
    ASSERT_TRUE(different) << "ImageMagick's compare could not judge the picture";
    // In integer arithmetic the limit is 58320 / 400 = 145 pixels, which leaves room for small
    // differences in how edges are smoothed.
    EXPECT_LE(*different, 216 * 270 / 400);

    // Edits in the designer, one group after another, each a second apart so each is its own entry.
    const auto step = [&] { *now = *now + DateTime::Micros(1s); };
    step();
    // Numbers are rounded to the step of their field: 63.6 becomes 64, 0.333 becomes 0.33, 96.5
    // goes up to 97 and 0.456 becomes 0.46.
    designer.setNumber(QStringLiteral("margin"), 63.6);
    step();
    designer.setNumber(QStringLiteral("background.grain"), 0.333);
    step();
    designer.setChoice(QStringLiteral("background.pattern"), QStringLiteral("dots"));
    step();
    // The "block." keys act on the picked block, so this comes before them. Picking adds no
    // history entry.
    designer.setBlock(0);
    designer.setNumber(QStringLiteral("block.size"), 96.5);
    step();
    designer.pickColor(QStringLiteral("block.color"), 0xFF00FF00);
    step();
    designer.setChoice(QStringLiteral("block.anchor"), QStringLiteral("bottomLeft"));
    step();
    designer.setNumber(QStringLiteral("block.offsetX"), 0.456);
    // The opening, the template and seven edits make nine entries, so seven undos below land on
    // the template and not on the opening.
    ASSERT_EQ(designer.history().size(), 9);

    CardDesign expected = neon->design(CardKind::text);
    expected.margin = 64;
    expected.background.grain = 0.33;
    expected.background.pattern = CardPattern::dots;
    expected.blocks[0].size = 97;
    // A picked colour replaces red, green and blue, while the block keeps its own alpha.
    expected.blocks[0].color = (expected.blocks[0].color & 0xFF000000) | 0x00FF00;
    expected.blocks[0].anchor = CardAnchor::bottomLeft;
    expected.blocks[0].offsetX = 0.46;
    ASSERT_EQ(designer.design(), expected);
    const QByteArray edited = testing::waitForTask(renderCardDesign(inputOf(*designer.design()), true));
    // Two renders in one process must match to the byte, with no tolerance as for the stored
    // picture.
    EXPECT_EQ(edited, testing::waitForTask(renderCardDesign(inputOf(expected), true)));
    EXPECT_NE(edited, chosen) << "the edits show";

    // Undo all the way back gives the template's picture again.
    for (int i = 0; i < 7; ++i)
        designer.undo();
    EXPECT_EQ(testing::waitForTask(renderCardDesign(inputOf(*designer.design()), true)), chosen);
}

} // namespace card_designer_render_tests
} // namespace pelmora
