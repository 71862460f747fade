#include "theme/pm_fonts.h"

#include "theme/pm_theme.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QHash>

namespace pelmora {

namespace {

const QString fontRoot = QStringLiteral(":/pelmora/fonts");

// The font database's id of each registered file.
QHash<QString, int>& registeredFonts()
{
    static QHash<QString, int> ids;
    return ids;
}

QString familyOf(const QString& file)
{
    PmFonts::ensureLoaded();
    const QStringList families = QFontDatabase::applicationFontFamilies(registeredFonts().value(file, -1));
    return families.isEmpty() ? QString() : families.front();
}

} // namespace

QStringList PmFonts::fontFiles()
{
    QStringList files;
    const QDir dir(fontRoot);
    for (const QString& name : dir.entryList(
             { QStringLiteral("*.ttf"), QStringLiteral("*.otf"), QStringLiteral("*.woff"), QStringLiteral("*.woff2") },
             QDir::Files, QDir::Name))
        files.append(dir.filePath(name));
    return files;
}

void PmFonts::ensureLoaded()
{
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    for (const QString& file : fontFiles())
        registeredFonts().insert(file, QFontDatabase::addApplicationFont(file));
    // The files name their families in full; the design system asks for them by short names.
    QFont::insertSubstitution(pmMonoFamily, QStringLiteral("JetBrains Mono"));
    QFont::insertSubstitution(pmDisplayFamily, QStringLiteral("Bricolage Grotesque"));
}

QString PmFonts::brandIconFile()
{
    return fontRoot + QStringLiteral("/fa-brands-400.woff2");
}

QString PmFonts::solidIconFile()
{
    return fontRoot + QStringLiteral("/fa-solid-900.woff2");
}

QString PmFonts::brandIconFamily()
{
    return familyOf(brandIconFile());
}

QString PmFonts::solidIconFamily()
{
    return familyOf(solidIconFile());
}

} // namespace pelmora
