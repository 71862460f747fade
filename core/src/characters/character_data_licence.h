#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace pelmora {

/// A licence notice the About screen lists: what it covers and its full text.
struct LicenceNotice {
    QStringList packages; ///< what the notice covers, e.g. "Unicode character data"
    QString text;

    friend bool operator==(const LicenceNotice&, const LicenceNotice&) = default;
};

/// The notice of the Unicode data the character assets are made from (its text is compiled in beside them).
LicenceNotice characterDataLicence();

/// Records the Unicode data notice among the application's licences (once, however often it is called)
/// and returns it. Start-up calls it before the first screen.
LicenceNotice registerCharacterDataLicence();

/// The notices recorded so far, in the order they were recorded. Main thread only.
QList<LicenceNotice> registeredLicences();

} // namespace pelmora
