#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace pelmora {

/// One entry of the licences the application lists: what it covers and its full text.
struct LicenseEntry {
    QStringList packages; ///< what the entry covers, e.g. "Unicode CLDR"
    QString text;

    friend bool operator==(const LicenseEntry&, const LicenseEntry&) = default;
};

/// The licences of the code and data the application carries, for its About screen. An entry's text is
/// made only when the list is read, so registering at start-up costs no file read.
class LicenseRegistry {
public:
    /// Adds an entry whose text `text` makes when the list is read. Main thread only.
    static void addLicense(const QStringList& packages, std::function<QString()> text);
    /// Every entry in the order added, each text made now. Main thread only.
    static QList<LicenseEntry> licenses();
};

} // namespace pelmora
