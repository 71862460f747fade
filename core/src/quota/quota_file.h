#pragma once

#include "quota/quota_tracker.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace pelmora {

/// The most "quota.json" may hold. A year of heavy use written by a version that never forgot an event
/// is about 16 MB; a file many times that is refused with a sentence rather than read into memory.
inline constexpr std::int64_t maxQuotaFileBytes = std::int64_t(128) << 20;

/// Per rule, the moment before which a read may leave the rule's events out, since no window of the rule
/// counts them any more. A rule without one keeps every event.
using QuotaCuts = QHash<QString, DateTime>;

/// The events a store of "quota.json" holds, in stored order. They are held compactly: per event its time,
/// its count and the places of its account's and rule's names in one table of names, so that a window of a
/// heavy account (thousands of events) costs a few bytes an event, not their text. Beside them it keeps, per
/// rule and account, the places of theirs, so that a count reads only the events it counts (a year's file
/// holds 150,000 events of every account). The stored form is made from them at each write. Copies share
/// what they hold until one of them changes.
class HeldQuotaEvents {
public:
    HeldQuotaEvents();
    explicit HeldQuotaEvents(const QList<QuotaEvent>& events);

    /// The events, made from what is held.
    QList<QuotaEvent> events() const;
    /// How many events are held.
    qsizetype size() const;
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
    QByteArray text() const;

    /// What the events are held as (defined where they are read and written).
    struct Held;
    /// Events a reader built as it read them, and what it left out.
    HeldQuotaEvents(std::shared_ptr<Held> held, QuotaCuts leftOut);

private:
    // The held events, for a change that adds `more` of them: their own copy first when a copy shares them.
    Held& changed(std::size_t more);

    std::shared_ptr<Held> m_held;
    QuotaCuts m_leftOut;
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
