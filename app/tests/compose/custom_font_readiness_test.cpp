#include "ui/compose/custom_font_readiness.h"

#include "state/fonts/font_library.h"

#include "wait_for.h"

#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

/// A workspace's fonts kept under a folder of their own, with nothing downloaded or imported.
class ReadinessFonts final : public FontLibrary {
public:
    explicit ReadinessFonts(QString folder)
        : m_folder(std::move(folder))
    { }
    QString folder() const override { return m_folder; }

private:
    QString m_folder;
};

QVariantMap fontNamed(const char* family)
{
    return { { QStringLiteral("family"), QString::fromUtf8(family) } };
}

// The designer's text group shows its missing-font note only once a finished check said the device lacks
// the font, and never without a font.
TEST(CustomFontReadiness, MissingOnlyOnceAFinishedCheckSaidNo)
{
    QTemporaryDir dir;
    ReadinessFonts fonts(dir.path());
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
    for (int i = 0; i < 20; ++i)
        testing::drainEvents();
    EXPECT_FALSE(readiness.missing());
}

} // namespace
} // namespace pelmora
