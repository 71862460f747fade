#include "characters/character_data_license.h"

#include "characters/character_catalog.h"
#include "util/license_registry.h"

#include <QFile>

namespace pelmora {

QStringList characterDataLicensePackages()
{
    return { QStringLiteral("Unicode Character Database"), QStringLiteral("Unicode CLDR") };
}

QString characterDataLicenseText()
{
    // The data files record each source's release and SHA-256 under "sources"; the release of the
    // licence below is the one those sources were published under.
    const QString about = QStringLiteral(
        "The Symbols and Text styles tabs and the emoji and symbol search words are made from the Unicode "
        "Character Database (Blocks.txt, UnicodeData.txt, NamesList.txt, DerivedAge.txt), the code pages 437 "
        "and 1252 and the Unicode CLDR English annotations (en.xml) by the generator "
        "tools/generate_character_data.py. The version and SHA-256 of each file it read are recorded in the "
        "data files symbols.json, keywords.json and text_styles.json. The Unicode data is copyright Unicode, "
        "Inc., and is used, selected and reshaped, under the Unicode License Agreement for Data Files and "
        "Software, whose text follows.");
    QFile file(characterAssetPath(QStringLiteral("LICENSE-Unicode.txt")));
    // The licence is compiled into the library; without it the build itself is broken.
    const QString licence = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    return about + QStringLiteral("\n\n") + licence;
}

void registerCharacterDataLicense()
{
    static const bool registered = [] {
        LicenseRegistry::addLicense(characterDataLicensePackages(), &characterDataLicenseText);
        return true;
    }();
    (void)registered;
}

} // namespace pelmora
