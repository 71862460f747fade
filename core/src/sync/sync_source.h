#pragma once

// The sets of the person's data that take part in sync. The engine knows nothing of them beyond this
// contract: each offers the items it holds now, stores what the sync file brings and answers a few
// questions of merging.

#include "storage/ordered_map.h"
#include "util/date_time.h"
#include "util/json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

class AccountRepository;
class PostRepository;
class SecretStore;

/// One local value offered to sync.
struct SyncItem {
    Json value;
    std::optional<DateTime> changedAt; ///< none: the source does not know (the pass's time is used)
};

using SyncItems = OrderedMap<SyncItem>;

/// One value from the sync file to store, or none to delete the item.
struct SyncChange {
    QString id;
    std::optional<Json> value;
};
/// Dropped account ids → the ids they were merged into.
using SyncIdMap = QHash<QString, QString>;

class SyncSource {
public:
    virtual ~SyncSource() = default;

    /// The prefix of the source's record keys ("<prefix>:<id>").
    virtual QString prefix() const = 0;
    /// Whether a tombstone in the file deletes the local item.
    virtual bool appliesDeletions() const { return true; }
    /// Whether the source takes part for this id; keys it does not handle stay in the file untouched.
    virtual bool handles(const QString&) const { return true; }
    virtual QCoro::Task<SyncItems> snapshot() = 0;
    /// The items of these ids as `snapshot` offers them (an id the source does not hold is left out).
    virtual QCoro::Task<SyncItems> snapshotOf(QStringList ids);
    /// Stores the value, or deletes the item for none.
    virtual QCoro::Task<void> apply(QString id, std::optional<Json> value) = 0;
    /// Stores the changes in order, as `apply` stores each; answers, for each, its failure (null where it
    /// landed). A source whose store takes many changes in one write stores them so.
    virtual QCoro::Task<QList<std::exception_ptr>> applyAll(QList<SyncChange> changes);
    /// How this device's value and the file's value combine at a first join; none for no merged value.
    virtual std::optional<Json> joinMerge(const QString&, const Json&, const Json&, bool /*hereWins*/) const
    {
        return std::nullopt;
    }
    /// The value with references to dropped account ids replaced; none when nothing in it changes.
    virtual std::optional<Json> remapAccountIds(const QString&, const Json&, const SyncIdMap&) const
    {
        return std::nullopt;
    }
};

using SyncSourcePtr = std::shared_ptr<SyncSource>;

/// A source made of functions: the application builds the settings and media-host sources from it.
class CallbackSyncSource final : public SyncSource {
public:
    using Snapshot = std::function<QCoro::Task<SyncItems>()>;
    using Apply = std::function<QCoro::Task<void>(QString, std::optional<Json>)>;
    using Handles = std::function<bool(const QString&)>;
    using JoinMerge = std::function<std::optional<Json>(const QString&, const Json&, const Json&, bool)>;
    using Remap = std::function<std::optional<Json>(const QString&, const Json&, const SyncIdMap&)>;

    CallbackSyncSource(QString prefix, bool appliesDeletions, Snapshot snapshot, Apply apply, Handles handles = {},
        JoinMerge joinMerge = {}, Remap remap = {});

    QString prefix() const override { return m_prefix; }
    bool appliesDeletions() const override { return m_appliesDeletions; }
    bool handles(const QString& id) const override { return !m_handles || m_handles(id); }
    QCoro::Task<SyncItems> snapshot() override { return m_snapshot(); }
    QCoro::Task<void> apply(QString id, std::optional<Json> value) override
    {
        return m_apply(std::move(id), std::move(value));
    }
    std::optional<Json> joinMerge(const QString& id, const Json& here, const Json& there, bool hereWins) const override;
    std::optional<Json> remapAccountIds(const QString& id, const Json& value, const SyncIdMap& ids) const override;

private:
    QString m_prefix;
    bool m_appliesDeletions;
    Snapshot m_snapshot;
    Apply m_apply;
    Handles m_handles;
    JoinMerge m_joinMerge;
    Remap m_remap;
};

/// The keys of an account's JSON that never leave the device.
Json sharedAccountJson(const Json& account);

/// The connected accounts ("account").
class AccountsSyncSource final : public SyncSource {
public:
    explicit AccountsSyncSource(std::shared_ptr<AccountRepository> accounts);
    QString prefix() const override { return QStringLiteral("account"); }
    QCoro::Task<SyncItems> snapshot() override;
    QCoro::Task<void> apply(QString id, std::optional<Json> value) override;

private:
    std::shared_ptr<AccountRepository> m_accounts;
};

/// The accounts' key maps ("secrets"). Reads from the keychain as stored; writes and deletions go
/// through the store that records sign-in dates.
class SecretsSyncSource final : public SyncSource {
public:
    SecretsSyncSource(std::shared_ptr<AccountRepository> accounts, std::shared_ptr<SecretStore> signInSecrets,
        std::shared_ptr<SecretStore> rawSecrets = nullptr);
    QString prefix() const override { return QStringLiteral("secrets"); }
    QCoro::Task<SyncItems> snapshot() override;
    QCoro::Task<void> apply(QString id, std::optional<Json> value) override;

private:
    std::shared_ptr<AccountRepository> m_accounts;
    std::shared_ptr<SecretStore> m_signInSecrets;
    std::shared_ptr<SecretStore> m_rawSecrets;
};

/// The posts ("post"); a post's change time is its "updatedAt".
class PostsSyncSource final : public SyncSource {
public:
    explicit PostsSyncSource(std::shared_ptr<PostRepository> posts);
    QString prefix() const override { return QStringLiteral("post"); }
    QCoro::Task<SyncItems> snapshot() override;
    /// Only these posts are put in their JSON form.
    QCoro::Task<SyncItems> snapshotOf(QStringList ids) override;
    QCoro::Task<void> apply(QString id, std::optional<Json> value) override;
    /// Every post in one write of the store: a failed write fails each of them.
    QCoro::Task<QList<std::exception_ptr>> applyAll(QList<SyncChange> changes) override;
    std::optional<Json> remapAccountIds(const QString& id, const Json& value, const SyncIdMap& ids) const override;

    /// Two targets of one post that point at the same account: the further-advanced one, keeping every
    /// copy the other has live on the network.
    static Json mergeTargets(const Json& first, const Json& second);

private:
    std::shared_ptr<PostRepository> m_posts;
};

} // namespace pelmora
