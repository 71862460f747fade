#include "media/aligned_text.h"
#include "media/text_card_enums.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QString>

namespace pelmora {
namespace {

// A card is set in a family this device has: one added while the application runs is drawn from then on,
// and one removed no longer, though the question was asked before each change.
TEST(InstalledFamilies, ACardFollowsTheFontsAddedAndRemoved)
{
    const QString file = QStringLiteral(PELMORA_FONT_FIXTURES "/latin-400-normal.ttf");
    const int probe = QFontDatabase::addApplicationFont(file);
    ASSERT_GE(probe, 0);
    const QStringList families = QFontDatabase::applicationFontFamilies(probe);
    ASSERT_FALSE(families.isEmpty());
    const QString family = families.first();
    QFontDatabase::removeApplicationFont(probe);

    CardTextStyle style = textCardFontStyle(TextCardFont::original, 0xFF000000u, 40, 1.2);
    style.family = family;
    style.fallbackFamilies = { QStringLiteral("DejaVu Sans") };
    EXPECT_NE(drawnFamilyOf(style), family) << "not installed yet";
    const int added = QFontDatabase::addApplicationFont(file);
    ASSERT_GE(added, 0);
    EXPECT_EQ(drawnFamilyOf(style), family);
    EXPECT_EQ(drawnFamilyOf(style), family) << "asked again";
    QFontDatabase::removeApplicationFont(added);
    EXPECT_NE(drawnFamilyOf(style), family) << "removed";
}

} // namespace
} // namespace pelmora
