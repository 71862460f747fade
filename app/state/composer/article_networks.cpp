/*
 * Names the networks among the selected accounts that take an article as written, and words that
 * list for the composer. articleNetworkNames reads each account's adapter descriptor; the two text
 * functions work on the finished list alone and need no registry.
 */
#include "state/composer/article_networks.h"

#include "adapters/adapter_registry.h"

namespace pelmora {

QStringList articleNetworkNames(const QList<ConnectedAccount>& accounts, const QStringList& selected,
    const std::shared_ptr<AdapterRegistry>& registry)
{
    QStringList names;
    if (!registry)
        return names;
    for (const ConnectedAccount& account : accounts) {
        if (!selected.contains(account.id))
            continue;
        const std::shared_ptr<PlatformAdapter> adapter = registry->byId(account.platformId);
        if (!adapter)
            continue;
        // The descriptor is taken for the account, not just its platform. Several accounts whose
        // descriptors share a name give one entry, placed where the first of them stands.
        const PlatformDescriptor descriptor = adapter->descriptorForAccount(account);
        if (descriptor.articleFormat && !descriptor.articleOptionKey && !names.contains(descriptor.name))
            names.append(descriptor.name);
    }
    return names;
}

QString articleNamesText(const QStringList& names)
{
    if (names.size() <= 3)
        return names.join(QStringLiteral(", "));
    // Past three names the first two are spelt out and the rest counted: A, B, C, D, E gives "A, B
    // and 3 more".
    return names.first(2).join(QStringLiteral(", ")) + QStringLiteral(" and ") + QString::number(names.size() - 2)
        + QStringLiteral(" more");
}

QString articleModeLine(bool articleMode, const QStringList& names)
{
    if (articleMode && names.isEmpty())
        return QStringLiteral("No selected network takes articles: every network gets the short version.");
    if (articleMode)
        return articleNamesText(names) + (names.size() == 1 ? QStringLiteral(" gets") : QStringLiteral(" get"))
            + QStringLiteral(" the article. The other networks get its short version.");
    if (names.isEmpty())
        return {};
    return QStringLiteral("Write an article for ") + articleNamesText(names)
        + QStringLiteral(": headings, photos between paragraphs, a cover and more.");
}

} // namespace pelmora
