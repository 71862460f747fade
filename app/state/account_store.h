#pragma once

#include "model/connected_account.h"
#include "state/keyed_list_model.h"
#include "state/live_list.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace pelmora {

class AccountRepository;

/// The first account with that id, or none.
std::optional<ConnectedAccount> accountById(const QList<ConnectedAccount>& accounts, const QString& id);

/// The connected accounts as the screens see them: the repository's list, kept current by its changes.
/// Empty and not loaded until the first load succeeded; a failing load only delays that.
class AccountStore : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)

public:
    explicit AccountStore(
        std::shared_ptr<AccountRepository> repository, Delay delay = defaultDelay(), QObject* parent = nullptr);
    ~AccountStore() override;

    bool loaded() const { return m_loaded; }
    /// Oldest first, as the repository gives them.
    const QList<ConnectedAccount>& accounts() const { return m_accounts; }
    std::optional<ConnectedAccount> accountById(const QString& id) const;

Q_SIGNALS:
    void loadedChanged();
    /// After every load: the list may or may not differ.
    void accountsChanged();

private:
    void take(QList<ConnectedAccount> accounts);

    std::shared_ptr<AccountRepository> m_repository;
    QList<ConnectedAccount> m_accounts;
    bool m_loaded = false;
    std::unique_ptr<LiveList<ConnectedAccount>> m_live;
};

/// The accounts of a store as rows keyed by account id.
class AccountListModel : public KeyedRows<ConnectedAccount> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        PlatformIdRole,
        TierRole,
        DisplayNameRole,
        HandleRole,
        AvatarUrlRole,
        EnabledRole,
        LastErrorRole,
    };
    Q_ENUM(Role)

    explicit AccountListModel(AccountStore* store, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QString keyOf(const ConnectedAccount& row) const override { return row.id; }
    bool sameRow(const ConnectedAccount& a, const ConnectedAccount& b) const override { return a == b; }

private:
    void refresh();

    QPointer<AccountStore> m_store;
};

} // namespace pelmora
