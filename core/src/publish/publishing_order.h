#pragma once

#include "model/connected_account.h"
#include "model/post.h"
#include "storage/account_repository.h"
#include "util/logger.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

/// The one order in which a run works its targets, and in which the publishing-order screen and the
/// host's progress list show networks: accounts that post automatically before hand-off accounts, then the
/// person's arranged order (the saved sequence of account ids), then the order of connection, then the
/// input's order.
///
/// `accountIdOf` gives an item's account id; `accountOf` the account of an id (none when it is gone).
template<typename Item, typename AccountIdOf, typename AccountOf>
QList<Item> inPublishingOrder(
    const QList<Item>& items, AccountIdOf accountIdOf, AccountOf accountOf, const QStringList& savedSequence)
{
    QHash<QString, qsizetype> firstPosition;
    for (qsizetype i = 0; i < savedSequence.size(); ++i)
        firstPosition.insert(savedSequence[i], firstPosition.value(savedSequence[i], i)); // later repeats ignored

    struct Entry {
        const Item* item;
        qsizetype index;
        std::optional<ConnectedAccount> account;
        std::optional<qsizetype> position;
    };
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString id = accountIdOf(items[i]);
        const auto found = firstPosition.constFind(id);
        entries.push_back(Entry { &items[i], i, accountOf(id),
            found == firstPosition.cend() ? std::nullopt : std::optional<qsizetype>(*found) });
    }

    const auto before = [](const Entry& a, const Entry& b) {
        // A missing account counts as automatic.
        const bool aHandoff = a.account && a.account->tier == PlatformTier::handoff;
        const bool bHandoff = b.account && b.account->tier == PlatformTier::handoff;
        if (aHandoff != bHandoff)
            return bHandoff;
        if (a.position || b.position) {
            if (a.position.has_value() != b.position.has_value())
                return a.position.has_value();
            if (*a.position != *b.position)
                return *a.position < *b.position;
        } else if (a.account.has_value() != b.account.has_value()) {
            return a.account.has_value();
        } else if (a.account && !a.account->createdAt.isAtSameMomentAs(b.account->createdAt)) {
            return a.account->createdAt < b.account->createdAt;
        }
        return a.index < b.index;
    };
    // The last key differs for every pair, so the order does not rest on the sort's stability.
    std::sort(entries.begin(), entries.end(), before);

    QList<Item> ordered;
    ordered.reserve(items.size());
    for (const Entry& entry : entries)
        ordered.push_back(*entry.item);
    return ordered;
}

/// The person's arranged order of account ids, read anew at each use (the settings' "publishingOrder").
using PublishingOrderSource = std::function<QStringList()>;

/// A post's targets in publishing order. An account that cannot be read counts as missing (logged at
/// debug level).
QCoro::Task<QList<PostTarget>> targetsInPublishingOrder(
    Post post, std::shared_ptr<AccountRepository> accounts, PublishingOrderSource publishingOrder, Logger logger);

} // namespace pelmora
