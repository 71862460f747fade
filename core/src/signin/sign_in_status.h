#pragma once

#include "auth/sign_in_lifetime.h"
#include "storage/change_stream.h"
#include "storage/json_document.h"
#include "storage/ordered_map.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

/// The observations a status is made with beside its lifetime.
struct SignInStatusObserved {
    std::optional<DateTime> lastAuthFailure {};
    std::optional<DateTime> lastConfirmedAt {};
    std::optional<DateTime> lastRenewedAt {};
    std::optional<SignInServerRead> serverRead {};
    std::optional<DateTime> serverReadAt {};
};

/// The changes of SignInStatus::copyWith; absent ones keep the old value.
struct SignInStatusChanges {
    std::optional<DateTime> lastConfirmedAt {};
    std::optional<DateTime> lastAuthFailure {};
    bool clearLastAuthFailure = false; ///< wins over a `lastAuthFailure` given beside it
    std::optional<DateTime> serverReadAt {};
};

/// What is derived and what was observed about one account's sign-in.
struct SignInStatus {
    QString accountId;
    std::optional<DateTime> expiresAt {};
    SignInDateSource source = SignInDateSource::unknown;
    SignInLimit limit = SignInLimit::undocumented;
    bool renewsItself = false;
    SignInState state = SignInState::noDate;
    std::optional<DateTime> lastConfirmedAt {};
    std::optional<DateTime> lastAuthFailure {};
    std::optional<DateTime> lastRenewedAt {};
    bool about = false;
    bool earlyRevocationPossible = false;
    bool unverified = false;
    bool isHardDeadline = false;
    bool usesCredential = false;
    bool hasConnection = true;
    std::optional<SignInServerRead> serverRead {};
    std::optional<DateTime> serverReadAt {};
    std::optional<QString> note {};

    using Observed = SignInStatusObserved;
    static SignInStatus fromLifetime(
        const QString& accountId, const SignInLifetime& lifetime, bool hasConnection, const Observed& observed = {});

    using Changes = SignInStatusChanges;
    SignInStatus copyWith(const Changes& changes) const;

    /// An end is known and now is not before it.
    bool hasEnded(DateTime now) const;
    /// An end lies ahead, less than 14 days away.
    bool endsSoon(DateTime now) const;

    /// The entry object; the account id is its key, not part of it.
    Json toJson() const;
    /// Throws JsonReadException for a key of the wrong type or a server read its reader refuses.
    static SignInStatus fromJson(const QString& accountId, const Json& json);

    friend bool operator==(const SignInStatus&, const SignInStatus&) = default;
};

using SignInStatusPtr = std::shared_ptr<const SignInStatus>;
using SignInStatusMap = OrderedMap<SignInStatusPtr>;

/// The sign-in statuses of "sign-in-status.json" (or of memory in the demo mode). Changes run one at a
/// time, each a read-modify-write of the whole document under its lock.
class SignInStatusStore {
public:
    explicit SignInStatusStore(JsonDocumentAccess document);
    static std::shared_ptr<SignInStatusStore> inMemory();

    /// The statuses, or none when the document cannot be read. Entries that fail to read are skipped.
    QCoro::Task<std::optional<SignInStatusMap>> allIfReadable();
    /// The statuses; none readable counts as empty.
    QCoro::Task<SignInStatusMap> all();
    QCoro::Task<SignInStatusPtr> get(const QString& accountId);

    /// Replaces the account's status with what `update` makes of it (none removes it) and gives that.
    /// Returning the very object it was given changes nothing.
    using Update = std::function<SignInStatusPtr(const SignInStatusPtr&)>;
    QCoro::Task<SignInStatusPtr> change(const QString& accountId, Update update);
    QCoro::Task<void> remove(const QString& accountId);
    QCoro::Task<void> clear();

    ChangeStream& changes();

    /// Changes the map and says whether it did.
    using Mutation = std::function<bool(SignInStatusMap&)>;
    struct State;

private:
    QCoro::Task<void> serial(Mutation mutation);

    std::shared_ptr<State> m_state;
};

} // namespace pelmora
