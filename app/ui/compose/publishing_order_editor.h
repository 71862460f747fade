#pragma once

#include "model/connected_account.h"
#include "state/keyed_list_model.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

Q_MOC_INCLUDE("state/account_store.h")
Q_MOC_INCLUDE("state/composer/composer_notifier.h")
Q_MOC_INCLUDE("state/settings_notifier.h")
Q_MOC_INCLUDE("state/composer/post_writing.h")

namespace pelmora {

class AccountStore;
class AdapterRegistry;
class ComposerNotifier;
class PublishingSequenceProvider;
class SettingsNotifier;
class PostWriting;
struct PublishingSequence;

/// All connected accounts in publishing order, split where a run splits them: the accounts that post by
/// themselves (every tier but hand-off), then the hand-offs.
struct PublishingOrderGroups {
    QList<ConnectedAccount> automatic;
    QList<ConnectedAccount> handoffs;
};
PublishingOrderGroups publishingOrderGroups(const PublishingSequence& sequence);

/// One account of the publishing-order editor.
struct PublishingOrderRow {
    Q_GADGET
    Q_PROPERTY(QString accountId MEMBER accountId CONSTANT)
    Q_PROPERTY(QString rowKey READ rowKey CONSTANT)
    Q_PROPERTY(QString platformId MEMBER platformId CONSTANT)
    Q_PROPERTY(QString networkName MEMBER networkName CONSTANT)
    Q_PROPERTY(QString displayName MEMBER displayName CONSTANT)
    Q_PROPERTY(QString secondLine MEMBER secondLine CONSTANT)
    Q_PROPERTY(QString avatarUrl MEMBER avatarUrl CONSTANT)
    Q_PROPERTY(bool picture MEMBER picture CONSTANT)
    Q_PROPERTY(bool enabled MEMBER enabled CONSTANT)
    Q_PROPERTY(QString tierIcon MEMBER tierIcon CONSTANT)
    Q_PROPERTY(bool inPost MEMBER inPost CONSTANT)
    Q_PROPERTY(int rowIndex MEMBER index CONSTANT)
    Q_PROPERTY(int number MEMBER number CONSTANT)
    Q_PROPERTY(bool canMoveUp READ canMoveUp CONSTANT)
    Q_PROPERTY(bool canMoveDown READ canMoveDown CONSTANT)
    Q_PROPERTY(QString accessibleName MEMBER accessibleName CONSTANT)

public:
    QString accountId;
    QString platformId;
    /// The network's name, else its id.
    QString networkName;
    QString displayName;
    /// The handle, else the display name, and " · switched off" after it for a switched-off account.
    QString secondLine;
    QString avatarUrl;
    /// The account's own picture is shown (its address is a web address); else the network's tile.
    bool picture = false;
    bool enabled = true;
    QString tierIcon;
    bool inPost = false;
    /// The place within its group, from 0, and in the whole order, from 1.
    int index = 0;
    int number = 1;
    int groupSize = 1;
    /// "<number>. <network>, <handle or name>", and ", in this post".
    QString accessibleName;

    bool canMoveUp() const { return index > 0; }
    bool canMoveDown() const { return index < groupSize - 1; }

    QString rowKey() const;
    friend bool operator==(const PublishingOrderRow&, const PublishingOrderRow&) = default;
};

/// The rows of one group; `before` is the number of accounts in the groups above it.
QList<PublishingOrderRow> publishingOrderRows(
    const QList<ConnectedAccount>& group, int before, const AdapterRegistry& registry, const QSet<QString>& inPost);

/// The identity key of an account's row: "publishing-order-<account id>".
QString publishingOrderRowKey(const QString& accountId);

/// The compose column's publishing-order link is there only while there is an account to order.
bool publishingOrderLinkShown(const QList<ConnectedAccount>& accounts);

/// One group's rows, keyed by account id, so that a row keeps its delegate while it moves.
class PublishingOrderRowModel : public KeyedRows<PublishingOrderRow> {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using KeyedRows::KeyedRows;
    using KeyedRows::setRows;

protected:
    QString keyOf(const PublishingOrderRow& row) const override { return row.accountId; }
    bool sameRow(const PublishingOrderRow& a, const PublishingOrderRow& b) const override { return a == b; }
};

/// The publishing-order editor: the two groups in the order a run posts them, and the changes the person
/// makes to that order. It keeps nothing of its own: every change is saved to "publishingOrder" at once and
/// the rows follow the saved setting.
class PublishingOrderEditorState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The accounts the editor orders, the settings that keep the order and the workspace's adapters.
    Q_PROPERTY(pelmora::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY sourcesChanged REQUIRED)
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::PostWriting* writing READ writing WRITE setWriting NOTIFY sourcesChanged)
    /// The accounts selected in the post being written, marked "In this post".
    Q_PROPERTY(QStringList inPost READ inPost WRITE setInPost NOTIFY inPostChanged)
    Q_PROPERTY(pelmora::PublishingOrderRowModel* automatic READ automatic CONSTANT)
    Q_PROPERTY(pelmora::PublishingOrderRowModel* handoffs READ handoffs CONSTANT)
    Q_PROPERTY(bool hasAccounts READ hasAccounts NOTIFY changed)
    /// "Order they were connected in" applies: a saved order exists.
    Q_PROPERTY(bool canReset READ canReset NOTIFY changed)

public:
    /// Shows no rows until its sources are set.
    explicit PublishingOrderEditorState(QObject* parent = nullptr);
    PublishingOrderEditorState(AccountStore* accounts, SettingsNotifier* settings,
        std::shared_ptr<const AdapterRegistry> registry, QObject* parent = nullptr);
    ~PublishingOrderEditorState() override;

    AccountStore* accounts() const;
    void setAccounts(AccountStore* accounts);
    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);
    PostWriting* writing() const;
    void setWriting(PostWriting* writing);

    const QStringList& inPost() const { return m_inPost; }
    void setInPost(const QStringList& ids);
    PublishingOrderRowModel* automatic() const { return m_automatic; }
    PublishingOrderRowModel* handoffs() const { return m_handoffs; }
    bool hasAccounts() const;
    bool canReset() const;

    /// Moves a row of one group from `oldIndex` to `newIndex` (clamped to the group) and saves the whole
    /// new order. A row put back where it was saves nothing.
    Q_INVOKABLE void move(bool handoffs, int oldIndex, int newIndex);
    /// The row's "Move up" and "Move down"; nothing at the group's ends.
    Q_INVOKABLE void moveUp(bool handoffs, int index);
    Q_INVOKABLE void moveDown(bool handoffs, int index);
    /// Drops the saved order, so that accounts go in the order they were connected in.
    Q_INVOKABLE void reset();

Q_SIGNALS:
    void sourcesChanged();
    void inPostChanged();
    void changed();

private:
    void bind(AccountStore* accounts, SettingsNotifier* settings, std::shared_ptr<const AdapterRegistry> registry);
    void rebuild();
    void save(QStringList order);
    int groupSize(bool handoffs) const;

    QPointer<AccountStore> m_accounts;
    QPointer<SettingsNotifier> m_settings;
    QPointer<PostWriting> m_writing;
    std::shared_ptr<const AdapterRegistry> m_registry;
    PublishingSequenceProvider* m_sequence = nullptr;
    PublishingOrderRowModel* m_automatic = nullptr;
    PublishingOrderRowModel* m_handoffs = nullptr;
    QStringList m_inPost;
};

/// The two ways into the editor: the wide picker's icon button and the compose column's link on compact
/// windows. Both open it with the accounts selected in the post.
class PublishingOrderEntry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The accounts and the composer the link reads.
    Q_PROPERTY(pelmora::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY sourcesChanged REQUIRED)
    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY sourcesChanged)
    Q_PROPERTY(bool linkShown READ linkShown NOTIFY changed)
    Q_PROPERTY(QStringList inPost READ inPost NOTIFY changed)
    /// The link's label and the button's tooltip.
    Q_PROPERTY(QString label READ label CONSTANT)

public:
    /// Shows no link until its sources are set.
    explicit PublishingOrderEntry(QObject* parent = nullptr);
    PublishingOrderEntry(AccountStore* accounts, ComposerNotifier* composer, QObject* parent = nullptr);

    AccountStore* accounts() const;
    void setAccounts(AccountStore* accounts);
    ComposerNotifier* composer() const;
    void setComposer(ComposerNotifier* composer);

    bool linkShown() const;
    QStringList inPost() const;
    static QString label() { return QStringLiteral("Publishing order"); }

Q_SIGNALS:
    void sourcesChanged();
    void changed();

private:
    void bind(AccountStore* accounts, ComposerNotifier* composer);

    QPointer<AccountStore> m_accounts;
    QPointer<ComposerNotifier> m_composer;
    QList<QMetaObject::Connection> m_watches;
};

} // namespace pelmora
