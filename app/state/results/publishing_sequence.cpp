#include "state/results/publishing_sequence.h"

#include "publish/publishing_order.h"
#include "state/account_store.h"
#include "state/settings_notifier.h"

#include <algorithm>

namespace pelmora {

namespace {

template<typename Item, typename AccountIdOf>
QList<Item> sequenced(const PublishingSequence& sequence, const QList<Item>& items, AccountIdOf accountIdOf)
{
    const auto accountOf = [&sequence](const QString& id) -> std::optional<ConnectedAccount> {
        const auto found = sequence.accountsById.constFind(id);
        if (found == sequence.accountsById.cend())
            return std::nullopt;
        return *found;
    };
    return inPublishingOrder(items, accountIdOf, accountOf, sequence.order);
}

QStringList sequenceIdsOf(const QList<ConnectedAccount>& accounts)
{
    QStringList ids;
    for (const ConnectedAccount& account : accounts)
        ids.append(account.id);
    return ids;
}

} // namespace

PublishingSequence PublishingSequence::of(QList<ConnectedAccount> accounts, QStringList order)
{
    PublishingSequence sequence;
    for (const ConnectedAccount& account : accounts) {
        if (!sequence.accountsById.contains(account.id))
            sequence.accountsById.insert(account.id, account);
    }
    sequence.accounts = std::move(accounts);
    sequence.order = std::move(order);
    return sequence;
}

QList<PostTarget> PublishingSequence::targets(const QList<PostTarget>& targets) const
{
    return sequenced(*this, targets, [](const PostTarget& t) { return t.accountId; });
}

QStringList PublishingSequence::accountIds(const QStringList& ids) const
{
    return sequenced(*this, ids, [](const QString& id) { return id; });
}

QList<ConnectedAccount> PublishingSequence::orderedAccounts(const QList<ConnectedAccount>& accounts) const
{
    return sequenced(*this, accounts, [](const ConnectedAccount& a) { return a.id; });
}

QStringList publishingOrderAfterMove(const QList<ConnectedAccount>& automatic, const QList<ConnectedAccount>& handoffs,
    bool movedIsHandoff, qsizetype newIndex, qsizetype oldIndex, const QStringList& savedOrder)
{
    QList<ConnectedAccount> moved = movedIsHandoff ? handoffs : automatic;
    if (oldIndex >= 0 && oldIndex < moved.size()) {
        ConnectedAccount row = moved.takeAt(oldIndex);
        moved.insert(std::clamp<qsizetype>(newIndex, 0, moved.size()), std::move(row));
    }
    QStringList ids = sequenceIdsOf(movedIsHandoff ? automatic : moved);
    ids += sequenceIdsOf(movedIsHandoff ? moved : handoffs);
    for (const QString& id : savedOrder) {
        if (!ids.contains(id))
            ids.append(id);
    }
    return ids;
}

PublishingSequenceProvider::PublishingSequenceProvider(
    AccountStore* accounts, SettingsNotifier* settings, QObject* parent)
    : QObject(parent)
    , m_accounts(accounts)
    , m_settings(settings)
    , m_sequence(std::make_shared<const PublishingSequence>())
{
    if (accounts)
        connect(accounts, &AccountStore::accountsChanged, this, &PublishingSequenceProvider::rebuild);
    if (settings)
        connect(settings, &SettingsNotifier::settingsChanged, this, &PublishingSequenceProvider::rebuild);
    rebuild();
}

void PublishingSequenceProvider::rebuild()
{
    auto next = PublishingSequence::of(m_accounts ? m_accounts->accounts() : QList<ConnectedAccount> {},
        m_settings ? m_settings->settings().publishingOrder : QStringList {});
    // Other settings and reloads that found the same accounts leave the sequence as it is.
    if (next == *m_sequence)
        return;
    m_sequence = std::make_shared<const PublishingSequence>(std::move(next));
    Q_EMIT sequenceChanged();
}

} // namespace pelmora

#include "moc_publishing_sequence.cpp"
