/*
 * Both methods share one process-wide list that holds each text's maker, not its result, so every
 * read calls the makers again.
 */
#include "util/license_registry.h"

namespace pelmora {

namespace {

struct PendingEntry {
    QStringList packages;
    std::function<QString()> text;
};

QList<PendingEntry>& entries()
{
    // Constructed on first call, so adding during static initialisation is in order.
    static QList<PendingEntry> list;
    return list;
}

} // namespace

void LicenseRegistry::addLicense(const QStringList& packages, std::function<QString()> text)
{
    entries().append({ packages, std::move(text) });
}

QList<LicenseEntry> LicenseRegistry::licenses()
{
    QList<LicenseEntry> out;
    out.reserve(entries().size());
    // An entry with an empty function is still listed, with empty text.
    for (const PendingEntry& entry : std::as_const(entries()))
        out.append({ entry.packages, entry.text ? entry.text() : QString() });
    return out;
}

} // namespace pelmora
