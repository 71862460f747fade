/*
 * Tests when the readiness object reports a font family as missing. A lookup may finish later than
 * setFont(), so a test that expects a yes waits for it, while taking away the font or the font
 * source must clear the answer at once.
 */
#include "ui/compose/custom_font_readiness.h"

#include "state/fonts/font_library.h"

#include "folder_fonts.h"
#include "wait_for.h"

#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

QVariantMap fontNamed(const char* family)
{
    return { { QStringLiteral("family"), QString::fromUtf8(family) } };
}

// The designer's text group shows its missing-font note only once a finished check said the device lacks
// the font, and never without a font.
TEST(CustomFontReadiness, MissingOnlyOnceAFinishedCheckSaidNo)
{
    // Declaration order matters: readiness is destroyed first, then fonts, and the folder they use
    // last.
    QTemporaryDir dir;
    testing::FolderFonts fonts(dir.path());
    CustomFontReadiness readiness;
    readiness.setFonts(&fonts);
    EXPECT_FALSE(readiness.missing()) << "no font asked about";

    readiness.setFont(fontNamed("Nowhere Sans Of This Test"));
    ASSERT_TRUE(testing::waitUntil([&] { return readiness.missing(); })) << "a font the device does not have";
    EXPECT_EQ(readiness.font().value(QStringLiteral("family")).toString(), QStringLiteral("Nowhere Sans Of This Test"));

    readiness.setFont({});
    EXPECT_FALSE(readiness.missing()) << "no font, no note";
    readiness.setFont(fontNamed("Nowhere Sans Of This Test"));
    ASSERT_TRUE(testing::waitUntil([&] { return readiness.missing(); })) << "asked again";
    readiness.setFonts(nullptr);
    EXPECT_FALSE(readiness.missing()) << "without the workspace's fonts nothing is known";
}

TEST(CustomFontReadiness, WithoutAFontsFolderNothingIsChecked)
{
    CustomFontReadiness readiness;
    readiness.setFont(fontNamed("Nowhere Sans Of This Test"));
    // No signal can tell that a check will not come. Twenty rounds of events give a stray one time
    // to answer, since a false read straight after setFont() would prove little.
    for (int i = 0; i < 20; ++i)
        testing::drainEvents();
    EXPECT_FALSE(readiness.missing());
}

} // namespace
} // namespace pelmora
