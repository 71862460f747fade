#include "about_section.h"

#include "platform/update_check.h"
#include "state/transfer/device_transfer.h"
#include "util/license_registry.h"

#include <QVariantMap>

namespace pelmora {

QList<AboutLink> aboutLinks()
{
    return {
        { QStringLiteral("Platform guide"), QStringLiteral("table"), QStringLiteral("platforms"),
            QStringLiteral("platforms.md") },
        { QStringLiteral("Licenses"), QStringLiteral("file_lines"), {}, {} },
    };
}

QString aboutVersionLine(const QString& version, const QString& platformName)
{
    return QStringLiteral("Version ") + version + QStringLiteral(" \u00B7 ") + platformName;
}

QString aboutLicenceStatement()
{
    return QStringLiteral("PELMORA is free software: you may use, share and change it under the terms of its licence.");
}

QString aboutCredits()
{
    return QStringLiteral(
        "Fonts: Inter, Bricolage Grotesque and JetBrains Mono (SIL Open Font License). Platform logos: Font Awesome "
        "Brands (CC BY 4.0); trademarks belong to their owners. Icons: Font Awesome Free (CC BY 4.0). "
        "Symbols, text styles and search words: the Unicode Character Database and Unicode CLDR (Unicode License "
        "v3). Kaomoji: written for PELMORA.");
}

AboutSectionState::AboutSectionState(QObject* parent)
    : QObject(parent)
{ }

QString AboutSectionState::versionLine() const
{
    return aboutVersionLine(applicationVersion, platformDisplayName());
}

QVariantList AboutSectionState::links() const
{
    QVariantList out;
    for (const AboutLink& link : aboutLinks())
        out.append(QVariantMap { { QStringLiteral("label"), link.label }, { QStringLiteral("icon"), link.icon },
            { QStringLiteral("guide"), link.guide }, { QStringLiteral("asset"), link.asset } });
    return out;
}

QVariantList AboutSectionState::licenses() const
{
    QVariantList out;
    for (const LicenseEntry& entry : LicenseRegistry::licenses())
        out.append(QVariantMap { { QStringLiteral("title"), entry.packages.join(QStringLiteral(", ")) },
            { QStringLiteral("text"), entry.text } });
    return out;
}

} // namespace pelmora

#include "moc_about_section.cpp"
