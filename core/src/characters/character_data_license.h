#pragma once

#include <QString>
#include <QStringList>

namespace pelmora {

/// What the licence entry of the character data covers: the Unicode data its assets are made from.
QStringList characterDataLicensePackages();

/// The entry's text: what the assets are made from and how, a blank line, then the Unicode licence text
/// compiled in beside them.
QString characterDataLicenseText();

/// Adds the character data's entry to the application's licences the first time it is called in a
/// process; later calls do nothing. Start-up calls it before the first screen.
void registerCharacterDataLicense();

} // namespace pelmora
