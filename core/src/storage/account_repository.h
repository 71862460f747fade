#pragma once

#include "model/connected_account.h"
#include "storage/change_stream.h"
#include "util/json.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <functional>

#include <memory>
#include <optional>

namespace pelmora {

class JsonFile;

/// An edit of one stored account: the account to store instead, or none to leave it as it is.
using AccountEdit = std::function<std::optional<ConnectedAccount>(const ConnectedAccount&)>;

/// The connected accounts.
class AccountRepository {
public:
    virtual ~AccountRepository() = default;
    /// Every account, oldest `createdAt` first.
    virtual QCoro::Task<QList<ConnectedAccount>> all() = 0;
    virtual QCoro::Task<std::optional<ConnectedAccount>> get(const QString& id) = 0;
    /// Stores the account under its id, replacing an older one.
    virtual QCoro::Task<void> upsert(const ConnectedAccount& account) = 0;
    /// Removes the account; an id that is not stored is no error.
    virtual QCoro::Task<void> delete_(const QString& id) = 0;
    /// An event after each stored change.
    virtual ChangeStream& changes() = 0;
    /// Changes the stored account by `edit`, which gives the account as it should be stored, or none to leave
    /// it; an account that is not stored is left alone. Gives whether it wrote. Here: `get` then `upsert`; a
    /// store other processes write too edits the entry as stored when it writes, so that what another process
    /// changed meanwhile (a key it set in the config) stays.
    virtual QCoro::Task<bool> change(const QString& id, AccountEdit edit);
    /// Sets each key of `learned` in the account's config (a null value removes the key) through `change`.
    QCoro::Task<bool> updateConfig(const QString& id, Json learned);
};

/// `config` with each key of `learned` set, a null value removing it.
Json mergedConfig(const Json& config, const Json& learned);

/// The accounts of "accounts.json".
///
/// Changes run one at a time: each places its change in memory, writes the whole list under the
/// document's cross-process lock, and on failure puts the previous entry back (unless a later change
/// replaced it), so a write reported as failed never reaches the file through a later one. Under the
/// lock the file's stamp is checked again, and a list written meanwhile by another process is read
/// before the change is applied to it.
class JsonAccountRepository final : public AccountRepository {
public:
    explicit JsonAccountRepository(std::shared_ptr<JsonFile> file);
    ~JsonAccountRepository() override;

    QCoro::Task<QList<ConnectedAccount>> all() override;
    QCoro::Task<std::optional<ConnectedAccount>> get(const QString& id) override;
    QCoro::Task<void> upsert(const ConnectedAccount& account) override;
    QCoro::Task<void> delete_(const QString& id) override;
    ChangeStream& changes() override;
    /// Applied under the document's lock to the entry as the file holds it then.
    QCoro::Task<bool> change(const QString& id, AccountEdit edit) override;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

/// The accounts of the demo mode, in memory. Never fails.
class InMemoryAccountRepository final : public AccountRepository {
public:
    QCoro::Task<QList<ConnectedAccount>> all() override;
    QCoro::Task<std::optional<ConnectedAccount>> get(const QString& id) override;
    QCoro::Task<void> upsert(const ConnectedAccount& account) override;
    QCoro::Task<void> delete_(const QString& id) override;
    ChangeStream& changes() override { return m_changes; }

private:
    QList<ConnectedAccount> m_accounts;
    ChangeStream m_changes;
};

/// Oldest `createdAt` first; equal times keep their order.
QList<ConnectedAccount> sortedByCreation(QList<ConnectedAccount> accounts);

} // namespace pelmora
