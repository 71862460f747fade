#pragma once

#include "signin/sign_in_status.h"
#include "storage/change_stream.h"
#include "storage/json_document.h"
#include "storage/ordered_map.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>

#include <map>
#include <memory>
#include <set>

namespace pelmora {

/// Which ladder of warnings an end gets, by what the person must do about it.
enum class SignInWarningCase { mustReconnect, renewsOnPost, hardDeadline };

/// Days before the end at which a warning is due (0 is the end itself), most distant first.
const QList<int>& signInWarningLadder(SignInWarningCase warningCase);
SignInWarningCase signInWarningCaseOf(const SignInStatus& status);

/// The ladder state of one account's end.
struct SignInWarningEntry {
    DateTime expiresAt;
    DateTime firstKnownAt;
    /// Ladder days warned about, or passed over.
    std::set<int> fired;
    /// Ladder days whose notification is scheduled, with the time it was scheduled for.
    std::map<int, DateTime> planned;

    friend bool operator==(const SignInWarningEntry&, const SignInWarningEntry&) = default;
};

/// What warnings were given, scheduled, and which banner the person closed, per account.
struct SignInWarningLedger {
    OrderedMap<SignInWarningEntry> entries;
    OrderedMap<DateTime> refused;
    OrderedMap<QString> bannerClosed;

    SignInWarningLedger copyWith(OrderedMap<QString> closed) const;

    Json toJson() const;
    /// Entries, refusals and banner keys that fail to read are skipped; throws JsonReadException when
    /// the value is not a ledger at all.
    static SignInWarningLedger fromJson(const Json& json);

    friend bool operator==(const SignInWarningLedger&, const SignInWarningLedger&) = default;
};

struct SignInWarningNotice {
    SignInStatusPtr status;
    /// When the notice is due; the current time for one shown at once.
    DateTime at;
    /// The ladder day, or -1 for a refused sign-in.
    int ladderDay = -1;
    QString key;
};

struct SignInWarningStep {
    SignInWarningLedger ledger;
    QList<SignInWarningNotice> show;
    QList<SignInWarningNotice> schedule;
    QStringList cancel;
};

/// The local calendar date of an end, as "YYYY-MM-DD".
QString signInDayKey(DateTime end);
QString signInWarningKey(const QString& accountId, DateTime end, int ladderDay);
QString signInRefusedKey(const QString& accountId);

/// When a ladder day's warning is due: the end itself for day 0, else 10:00 local time that many
/// calendar days before the end's local date.
DateTime signInWarningMoment(DateTime end, int ladderDay);

/// One planning step: the new ledger and the notices to show, schedule and cancel. Pure.
SignInWarningStep advanceSignInWarnings(const SignInWarningLedger& ledger, DateTime now, int othersPending,
    bool schedulesAhead, const QList<SignInStatusPtr>& statuses);

/// The ledger of "sign-in-warnings.json" (or of memory in the demo mode).
class SignInWarningStore {
public:
    explicit SignInWarningStore(JsonDocumentAccess document);
    static std::shared_ptr<SignInWarningStore> inMemory();

    /// The stored ledger; the empty one when anything goes wrong.
    QCoro::Task<SignInWarningLedger> read();
    /// Loads, applies the change and writes when the text changed; serialised with every other update.
    /// A file-system failure while loading reaches the caller and nothing is written.
    using Change = std::function<SignInWarningLedger(const SignInWarningLedger&)>;
    QCoro::Task<SignInWarningLedger> update(Change change);
    QCoro::Task<void> clear();
    ChangeStream& changes();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace pelmora
