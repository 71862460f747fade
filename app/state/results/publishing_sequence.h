#pragma once

#include "model/connected_account.h"
#include "model/post.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

namespace pelmora {

class AccountStore;
class SettingsNotifier;

/// The accounts and the person's saved order ("publishingOrder"), to put accounts, account ids and
/// targets into the order in which a run posts them. Immutable.
struct PublishingSequence {
    QHash<QString, ConnectedAccount> accountsById;
    /// The list it was built from.
    QList<ConnectedAccount> accounts;
    /// The saved account ids.
    QStringList order;

    static PublishingSequence of(QList<ConnectedAccount> accounts, QStringList order);

    QList<PostTarget> targets(const QList<PostTarget>& targets) const;
    QStringList accountIds(const QStringList& ids) const;
    QList<ConnectedAccount> orderedAccounts(const QList<ConnectedAccount>& accounts) const;

    friend bool operator==(const PublishingSequence& a, const PublishingSequence& b)
    {
        return a.accounts == b.accounts && a.order == b.order;
    }
};

/// The saved order after the person dragged one row of the publishing-order editor from `oldIndex` to
/// `newIndex` (clamped) in its list (the hand-offs when `movedIsHandoff`, else the automatic accounts): the
/// shown ids, automatic first, then the ids of the old order that are not shown.
QStringList publishingOrderAfterMove(const QList<ConnectedAccount>& automatic, const QList<ConnectedAccount>& handoffs,
    bool movedIsHandoff, qsizetype newIndex, qsizetype oldIndex, const QStringList& savedOrder);

/// The current publishing sequence, rebuilt whenever the accounts or the "publishingOrder" setting change.
class PublishingSequenceProvider : public QObject {
    Q_OBJECT

public:
    PublishingSequenceProvider(AccountStore* accounts, SettingsNotifier* settings, QObject* parent = nullptr);

    std::shared_ptr<const PublishingSequence> sequence() const { return m_sequence; }

Q_SIGNALS:
    /// A new sequence replaced the old one.
    void sequenceChanged();

private:
    void rebuild();

    QPointer<AccountStore> m_accounts;
    QPointer<SettingsNotifier> m_settings;
    std::shared_ptr<const PublishingSequence> m_sequence;
};

} // namespace pelmora
