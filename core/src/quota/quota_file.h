#pragma once

#include "quota/quota_tracker.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

namespace pelmora {

/// The most "quota.json" may hold. A year of heavy use written by a version that never forgot an event
/// is about 16 MB; a file many times that is refused with a sentence rather than read into memory.
inline constexpr std::int64_t maxQuotaFileBytes = std::int64_t(128) << 20;

/// Per rule, the moment before which a read may leave the rule's events out, since no window of the rule
/// counts them any more. A rule without one keeps every event.
using QuotaCuts = QHash<QString, DateTime>;

/// The events a store of "quota.json" holds, in stored order. Beside them it keeps, per rule and account,
/// the times and counts of theirs, so that a count reads only the events it counts (a year's file holds
/// 150,000 events of every account), and the stored form of each event once written, so that the next
/// write only copies it.
class HeldQuotaEvents {
public:
    HeldQuotaEvents() = default;
    explicit HeldQuotaEvents(QList<QuotaEvent> events);

    const QList<QuotaEvent>& events() const { return m_events; }
    /// The summed counts of the account's events of the rule at or after `since`.
    std::int64_t countSince(const QString& accountId, const QString& ruleId, const DateTime& since) const;
    /// The earliest of those events' times (the first stored of equal times), or none.
    std::optional<DateTime> oldestSince(const QString& accountId, const QString& ruleId, const DateTime& since) const;

    /// Whether every event of the rule at or after `since` that the text read held is here: not when the
    /// read left out some of the rule's events after `since`.
    bool holdsSince(const QString& ruleId, const DateTime& since) const;
    /// The rules whose events the read left out some of, each with the moment before which it did.
    const QuotaCuts& leftOut() const { return m_leftOut; }

    /// Adds the events at the end.
    void append(const QList<QuotaEvent>& added);
    /// Leaves out the events that no window counts any more: those of a rule with a window here that lie
    /// further back than it before `newest`. The rest keep their order.
    void forget(const QuotaWindows& windows, const DateTime& newest);
    /// Leaves out the events of each rule with a cut that lie before it, noting what was left out.
    void leaveOut(const QuotaCuts& cuts);
    /// The stored form of the events: the bytes encodeJson gives for the list of their toJson().
    QByteArray text();

    using TimedCounts = QList<std::pair<DateTime, std::int64_t>>;
    using Index = QHash<QString, QHash<QString, TimedCounts>>;
    /// Events and the index a reader built of them as it read them, and what it left out.
    HeldQuotaEvents(QList<QuotaEvent> events, Index index, QuotaCuts leftOut = {});

private:
    const TimedCounts* find(const QString& accountId, const QString& ruleId) const;

    bool forgetsAny(const QuotaWindows& windows, const DateTime& newest) const;

    QList<QuotaEvent> m_events;
    // Aligned with m_events; an empty piece is one not written yet.
    QList<QByteArray> m_pieces;
    Index m_byRule;
    QuotaCuts m_leftOut;
    // The stored form of the first m_written events, once text() has given it: the next text() adds only
    // the events appended since, so that a year's file is not joined again for every call counted.
    QByteArray m_text;
    qsizetype m_written = 0;
};

/// The events of the text of "quota.json", held, in their order: none for a blank text or `null`. A list of
/// plain events (the form this system writes) is read straight from the text; anything else goes through
/// the general reader, so that the same text gives the same events or the same JsonReadException either
/// way. Names of accounts and rules are shared between the events that repeat them. `fileName` names the
/// file in the sentence of a text that is not JSON.
/// With `cuts` it leaves out the events they allow, and notes which rules it left events of out.
HeldQuotaEvents readQuotaText(std::string_view text, const QString& fileName, const QuotaCuts& cuts = {});
/// The same from a text that comes in pieces: `nextPiece` gives the next bytes of the text at each call,
/// an empty array at its end. A list of plain events is read holding one piece at a time and only the
/// events kept; any other text is asked for whole from `wholeText` and goes through the general reader.
/// `expectedBytes`, where known, is the text's size.
HeldQuotaEvents readQuotaPieces(const std::function<QByteArray()>& nextPiece,
    const std::function<QByteArray()>& wholeText, const QString& fileName, const QuotaCuts& cuts = {},
    std::int64_t expectedBytes = 0);
/// The same through the general reader alone: the document, then each event's fromJson.
QList<QuotaEvent> readQuotaDocument(std::string_view text, const QString& fileName);
/// The stored form of the events: the bytes encodeJson gives for the list of their toJson().
QByteArray writeQuotaText(const QList<QuotaEvent>& events);

} // namespace pelmora
