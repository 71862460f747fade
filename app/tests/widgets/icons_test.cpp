#include "theme/pm_fonts.h"
#include "widgets/icons.h"

#include <QFile>
#include <QRawFont>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// Every icon the components draw is a glyph of the icon font the application ships.
TEST(Icons, EveryNameIsAGlyphOfTheBundledSolidFont)
{
    PmFonts::ensureLoaded();
    QFile file(PmFonts::solidIconFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << PmFonts::solidIconFile().toStdString();
    const QRawFont font(file.readAll(), 16);
    ASSERT_TRUE(font.isValid());
    const QStringList names = iconNames();
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const char32_t code = iconCodePoint(name);
        EXPECT_TRUE(font.supportsCharacter(code)) << std::hex << std::uint32_t(code);
    }
    EXPECT_EQ(iconCodePoint(QStringLiteral("no such icon")), 0u);
}

} // namespace
} // namespace pelmora
