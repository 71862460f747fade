#pragma once

#include "model/connected_account.h"
#include "model/platform_descriptor.h"
#include "storage/json_document.h"
#include "util/logger.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>

#include <chrono>
#include <memory>
#include <optional>

namespace pelmora {

class JsonFile;

/// One counted use of one rule by one account.
struct QuotaEvent {
    QString accountId;
    QString ruleId;
    DateTime at;
    std::int64_t count = 1;

    Json toJson() const;
    /// Throws JsonReadException for a missing or mistyped key or a time that does not parse.
    static QuotaEvent fromJson(const Json& json);

    friend bool operator==(const QuotaEvent&, const QuotaEvent&) = default;
};

/// The state of one rule for one account at one moment.
struct QuotaStatus {
    QuotaRule rule;
    std::int64_t used = 0;
    std::int64_t limit = 0;
    std::optional<DateTime> resetsAt {};

    /// used ÷ limit, clamped to 0…1; 1 when the limit is 0.
    double fraction() const;
    /// "<rule id>: <used>/<limit>".
    QString toString() const;

    friend bool operator==(const QuotaStatus&, const QuotaStatus&) = default;
};

/// How long each rule's events are counted, by rule id.
using QuotaWindows = QHash<QString, std::chrono::microseconds>;
/// The longest window of each rule of the networks.
QuotaWindows quotaWindowsOf(const QList<PlatformDescriptor>& descriptors);

/// The store of quota events.
class QuotaRepository {
public:
    virtual ~QuotaRepository() = default;
    /// Stores the events together: one write for the rules of one call. `windows` says how long the rules
    /// of these events count them: a store may forget, at the same write, every event of a rule it knows
    /// the window of that lies further back than that window before the newest event stored, since no
    /// window counts it any more.
    virtual QCoro::Task<void> record(QList<QuotaEvent> events, QuotaWindows windows) = 0;
    QCoro::Task<void> record(QList<QuotaEvent> events) { return record(std::move(events), {}); }
    QCoro::Task<void> record(const QuotaEvent& event) { return record(QList<QuotaEvent> { event }, {}); }
    /// The summed counts of the account's events for the rule at or after `since`.
    virtual QCoro::Task<std::int64_t> countSince(const QString& accountId, const QString& ruleId, DateTime since) = 0;
    /// The earliest of those events' times (the first stored of equal times), or none.
    virtual QCoro::Task<std::optional<DateTime>> oldestSince(
        const QString& accountId, const QString& ruleId, DateTime since)
        = 0;
};

/// The events of "quota.json", loaded once. Each record is appended and saved under the document's
/// lock; a list written meanwhile by another process (its stamp changed) is read again first, so
/// neither process drops the other's events. A failed save takes the events out again. Every write leaves
/// out the events that have fallen out of their rule's window (the longest window this store was told
/// of for that rule), so the file holds about one window of calls, not every call ever made; events of
/// a rule it was told no window of stay. The file is read and decoded on a storage thread; one larger
/// than `maxQuotaFileBytes` is refused unread, and kept.
class JsonQuotaRepository final : public QuotaRepository {
public:
    explicit JsonQuotaRepository(std::shared_ptr<JsonFile> file);
    ~JsonQuotaRepository() override;

    using QuotaRepository::record;
    QCoro::Task<void> record(QList<QuotaEvent> events, QuotaWindows windows) override;
    QCoro::Task<std::int64_t> countSince(const QString& accountId, const QString& ruleId, DateTime since) override;
    QCoro::Task<std::optional<DateTime>> oldestSince(
        const QString& accountId, const QString& ruleId, DateTime since) override;

    /// Starts reading the file on a storage thread now, so that the first count or record need not wait
    /// for a year's file (a data folder's store calls it as it opens). They use what was read when the
    /// file has not changed since; otherwise, or when the read failed, they read it again as usual.
    void prefetch();
    /// Tells the store, before it reads the file, the windows of the rules it will count (every rule of
    /// the networks) and the clock their counts go by. A read then leaves out what lies further back than a
    /// rule's window (and a day) before now, as the first write would, rather than hold a year's events
    /// until then; it reads in pieces, never holding the whole text. A count that reaches further back
    /// than that, or a write whose windows would keep some of what was left out, reads the whole file again
    /// first, so nothing a window counts is lost. The windows are known to writes as a record's are.
    void expectWindows(QuotaWindows windows, Clock clock = systemClock);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

/// The events of the demo mode, in memory, forgotten past their window as in "quota.json". Never fails.
class InMemoryQuotaRepository final : public QuotaRepository {
public:
    using QuotaRepository::record;
    QCoro::Task<void> record(QList<QuotaEvent> events, QuotaWindows windows) override;
    QCoro::Task<std::int64_t> countSince(const QString& accountId, const QString& ruleId, DateTime since) override;
    QCoro::Task<std::optional<DateTime>> oldestSince(
        const QString& accountId, const QString& ruleId, DateTime since) override;

private:
    QList<QuotaEvent> m_events;
    QuotaWindows m_windows;
};

/// Calls of an account counted at a time, to be stored later together with others.
struct QuotaUse {
    ConnectedAccount account;
    PlatformDescriptor descriptor;
    std::int64_t count = 1;
    DateTime at;
};

/// Counts an account's calls against its network's rolling limits.
class QuotaTracker {
public:
    explicit QuotaTracker(std::shared_ptr<QuotaRepository> repository, Clock clock = systemClock,
        Logger logger = Logger(QStringLiteral("quota")));

    /// The descriptor's rules that apply to the account's tier, in order.
    static QList<QuotaRule> rulesFor(const ConnectedAccount& account, const PlatformDescriptor& descriptor);
    QCoro::Task<QList<QuotaStatus>> status(const ConnectedAccount& account, const PlatformDescriptor& descriptor);
    /// The first rule that `needed` more calls would break, or none.
    QCoro::Task<std::optional<QuotaStatus>> firstExceeded(
        const ConnectedAccount& account, const PlatformDescriptor& descriptor, std::int64_t needed = 1);
    /// Stores one event per applicable rule, in one write.
    QCoro::Task<void> record(
        const ConnectedAccount& account, const PlatformDescriptor& descriptor, std::int64_t count = 1);
    /// Stores the events of every use (one per applicable rule, at the use's time), in one write.
    QCoro::Task<void> record(QList<QuotaUse> uses);

    /// What the tracker's coroutines share with it: they hold it, not the tracker, so that a tracker
    /// destroyed while they wait leaves them nothing dangling.
    struct State;

private:
    std::shared_ptr<const State> m_state;
};

} // namespace pelmora
