/*
 * Works out which sign-in warnings to show, schedule or withdraw, and keeps the record that stops
 * a step from being warned about twice. advanceSignInWarnings brings each account up to date
 * against the old ledger, then carries over entries no status renewed, then plans the nearest
 * steps. Those stages share one entries map and one candidate list, so their order matters. The
 * result is a new ledger plus notices for the caller to act on. The store keeps the ledger as JSON
 * and passes reads, updates and clears through one queue.
 */
#include "signin/sign_in_warnings.h"

#include "util/serial_queue.h"

#include <QDate>

#include <algorithm>

namespace pelmora {

namespace {

constexpr DateTime::Micros oneDay { 86'400'000'000 };
// Thirty days in microseconds: 30 × 86,400,000,000.
constexpr DateTime::Micros keptAfterEnd { 2'592'000'000'000 };

} // namespace

const QList<int>& signInWarningLadder(SignInWarningCase warningCase)
{
    static const QList<int> mustReconnect = { 14, 7, 3, 1, 0 };
    static const QList<int> renewsOnPost = { 7, 1, 0 };
    static const QList<int> hardDeadline = { 60, 30, 14, 7, 3, 1, 0 };
    switch (warningCase) {
    case SignInWarningCase::mustReconnect:
        return mustReconnect;
    case SignInWarningCase::renewsOnPost:
        return renewsOnPost;
    case SignInWarningCase::hardDeadline:
        return hardDeadline;
    }
    // Reached only by a value outside the enum, since each named case returns above.
    return mustReconnect;
}

SignInWarningCase signInWarningCaseOf(const SignInStatus& status)
{
    // Tested first, so a hard deadline wins even when the status also says it renews itself.
    if (status.isHardDeadline)
        return SignInWarningCase::hardDeadline;
    return status.renewsItself ? SignInWarningCase::renewsOnPost : SignInWarningCase::mustReconnect;
}

QString signInDayKey(DateTime end)
{
    const auto f = end.toLocal().fields();
    return QStringLiteral("%1-%2-%3")
        .arg(f.year, 4, 10, QLatin1Char('0'))
        .arg(f.month, 2, 10, QLatin1Char('0'))
        .arg(f.day, 2, 10, QLatin1Char('0'));
}

// Account "a1" with an end on 5 March 2026 and ladder day 7 gives "signin:a1:2026-03-05:7". The
// time of day is left out, so an end that moves within its local date keeps its keys, and a
// rescheduled notice replaces the earlier one.
QString signInWarningKey(const QString& accountId, DateTime end, int ladderDay)
{
    return QStringLiteral("signin:") + accountId + u':' + signInDayKey(end) + u':' + QString::number(ladderDay);
}

// Carries no date, so an account has a single refusal key whatever its end is.
QString signInRefusedKey(const QString& accountId)
{
    return QStringLiteral("signin:") + accountId + QStringLiteral(":refused");
}

DateTime signInWarningMoment(DateTime end, int ladderDay)
{
    if (ladderDay == 0)
        return end;
    const auto f = end.toLocal().fields();
    // Counts calendar days, not blocks of 24 hours, so a clock change in between leaves the
    // warning at 10:00. An end on 5 March 2026 at 02:00 with ladder day 7 gives 26 February at
    // 10:00.
    const QDate date = QDate(f.year, f.month, f.day).addDays(-ladderDay);
    return DateTime::local(date.year(), date.month(), date.day(), 10, 0);
}

SignInWarningLedger SignInWarningLedger::copyWith(OrderedMap<QString> closed) const
{
    SignInWarningLedger l = *this;
    l.bannerClosed = std::move(closed);
    return l;
}

Json SignInWarningLedger::toJson() const
{
    Json e = Json::object();
    for (const QString& id : entries.keys()) {
        const SignInWarningEntry entry = *entries.value(id);
        JsonObjectWriter w;
        w.set("expiresAt", entry.expiresAt).set("firstKnownAt", entry.firstKnownAt);
        // Empty sets and plans are left out; entryOf reads a missing member as empty, so the round
        // trip holds.
        if (!entry.fired.empty())
            w.set("fired", Json(std::vector<int>(entry.fired.begin(), entry.fired.end())));
        if (!entry.planned.empty()) {
            Json planned = Json::object();
            // JSON object keys are text, so the day is written as a string and entryOf parses it
            // back.
            for (const auto& [day, at] : entry.planned)
                planned[std::to_string(day)] = toStd(at.toTimestamp());
            w.set("planned", std::move(planned));
        }
        e[toStd(id)] = w.take();
    }
    Json r = Json::object();
    for (const QString& id : refused.keys())
        r[toStd(id)] = toStd(refused.value(id)->toTimestamp());
    Json b = Json::object();
    for (const QString& id : bannerClosed.keys())
        b[toStd(id)] = toStd(*bannerClosed.value(id));
    return Json { { "entries", e }, { "refused", r }, { "bannerClosed", b } };
}

namespace {

// Missing and null both give nullptr, which fromJson treats as an empty section. Any other
// non-object throws and so rejects the whole ledger. The pointer refers into the given json and
// must not outlive it.
const Json* member(const Json& json, const char* key)
{
    auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return nullptr;
    if (!it->is_object())
        throw JsonReadException(QStringLiteral("Could not read the sign-in warnings: \"%1\" is not an object.")
                                    .arg(QString::fromLatin1(key)));
    return &*it;
}

// One unreadable part drops the whole entry, not just that part. The next pass then treats the
// account's end as newly known.
std::optional<SignInWarningEntry> entryOf(const Json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto expires = tolerantTime(json.contains("expiresAt") ? &json["expiresAt"] : nullptr);
    const auto known = tolerantTime(json.contains("firstKnownAt") ? &json["firstKnownAt"] : nullptr);
    if (!expires || !known)
        return std::nullopt;
    SignInWarningEntry e { *expires, *known, {}, {} };
    if (auto it = json.find("fired"); it != json.end() && !it->is_null()) {
        if (!it->is_array())
            return std::nullopt;
        for (const auto& d : *it) {
            if (!d.is_number_integer())
                return std::nullopt;
            e.fired.insert(d.get<int>());
        }
    }
    if (auto it = json.find("planned"); it != json.end() && !it->is_null()) {
        if (!it->is_object())
            return std::nullopt;
        for (auto p = it->begin(); p != it->end(); ++p) {
            bool ok = false;
            const int day = toQString(p.key()).toInt(&ok);
            const auto at = tolerantTime(&p.value());
            if (!ok || !at)
                return std::nullopt;
            e.planned[day] = *at;
        }
    }
    return e;
}

} // namespace

SignInWarningLedger SignInWarningLedger::fromJson(const Json& json)
{
    if (!json.is_object())
        throw JsonReadException(QStringLiteral("Could not read the sign-in warnings: the document is not an object."));
    SignInWarningLedger l;
    if (const Json* e = member(json, "entries")) {
        for (auto it = e->begin(); it != e->end(); ++it) {
            if (auto entry = entryOf(it.value()))
                l.entries.insert(toQString(it.key()), *entry);
        }
    }
    if (const Json* r = member(json, "refused")) {
        for (auto it = r->begin(); it != r->end(); ++it) {
            if (auto at = tolerantTime(&it.value()))
                l.refused.insert(toQString(it.key()), *at);
        }
    }
    if (const Json* b = member(json, "bannerClosed")) {
        // A value that is not a string is kept as its JSON text, so the number 5 becomes "5".
        for (auto it = b->begin(); it != b->end(); ++it)
            l.bannerClosed.insert(toQString(it.key()),
                it.value().is_string() ? toQString(it.value().get<std::string>()) : toQString(it.value().dump()));
    }
    return l;
}

namespace {

struct Candidate {
    SignInWarningNotice notice;
    QString accountId;
};

DateTime startOfToday(DateTime now)
{
    const auto f = now.toLocal().fields();
    return DateTime::local(f.year, f.month, f.day, 0, 0);
}

// One account's warnings: the plan moved with a changed end, the missed steps, the steps still ahead.
void advanceAccount(SignInWarningStep& step, const SignInWarningLedger& ledger, DateTime now, DateTime today,
    const SignInStatusPtr& status, OrderedMap<SignInWarningEntry>& entries, QList<Candidate>& candidates)
{
    const QString& id = status->accountId;
    // With no known end no entry is made here, so keepEndedEntries later picks up any old entry
    // and withdraws what was still planned for it.
    if (!status->expiresAt)
        return;
    const DateTime end = *status->expiresAt;

    std::optional<SignInWarningEntry> entry = ledger.entries.value(id);
    if (entry) {
        // A move of a day or more in either direction starts a new ladder; a smaller one keeps the
        // fired steps, so they are not repeated. From 5 March 12:00, an end at 11:00 the next day
        // is 23 hours off and keeps the entry, while 12:00 the next day resets it.
        const auto moved = entry->expiresAt - end;
        if (moved >= oneDay || -moved >= oneDay) {
            // Most distant day first, the order in which they were planned.
            for (auto p = entry->planned.rbegin(); p != entry->planned.rend(); ++p)
                step.cancel.push_back(signInWarningKey(id, entry->expiresAt, p->first));
            entry.reset();
        }
    }
    const QList<int>& ladder = signInWarningLadder(signInWarningCaseOf(*status));
    if (!entry) {
        SignInWarningEntry fresh { end, now, {}, {} };
        // Steps that lay before today when the end became known are never warned about.
        for (int day : ladder) {
            // Compared with midnight, not with now, so a step from earlier today still counts as
            // missed. An end on 5 March 2026 learnt on 26 February at 15:00 passes over day 14 (19
            // February) but leaves day 7 (today, 10:00) to be shown.
            if (signInWarningMoment(end, day) < today)
                fresh.fired.insert(day);
        }
        entry = fresh;
    }

    std::set<int> fired = entry->fired;
    // A copy, because the loop below walks entry->planned while erasing from this one.
    std::map<int, DateTime> planned = entry->planned;
    const DateTime old = entry->expiresAt;
    for (auto p = entry->planned.rbegin(); p != entry->planned.rend(); ++p) {
        const int day = p->first;
        const DateTime at = p->second;
        const QString oldKey = signInWarningKey(id, old, day);
        // Fails when the ladder no longer has this day, or when a move of less than a day took the
        // end across local midnight and so changed the key.
        const bool holds = ladder.contains(day) && signInWarningKey(id, end, day) == oldKey;
        // Day 0 is due at the end itself, so any move of the end unsettles it even when its key
        // still holds. If its time has passed it counts as given; otherwise it leaves the plan
        // without a cancel, since planAhead can schedule it anew under the same key.
        if (!holds || (!old.isAtSameMomentAs(end) && day == 0)) {
            planned.erase(day);
            if (at <= now)
                fired.insert(day);
            else if (!holds)
                step.cancel.push_back(oldKey);
        }
    }

    QList<int> due;
    for (int day : ladder) {
        if (!fired.contains(day) && signInWarningMoment(end, day) <= now)
            due.push_back(day);
    }
    if (!due.isEmpty()) {
        std::optional<int> minUndelivered;
        std::optional<int> minPlanned;
        for (int day : due) {
            // A due step that was planned counts as already delivered by its notification. If 7
            // was planned and 3 was not, 3 is shown; if 3 was planned and 7 was not, nothing is
            // shown, because the more urgent notice has already come.
            auto& slot = planned.contains(day) ? minPlanned : minUndelivered;
            slot = slot ? std::min(*slot, day) : day;
        }
        // Only the most urgent missed step is shown; the others are passed over.
        if (minUndelivered && (!minPlanned || *minUndelivered < *minPlanned))
            step.show.push_back({ status, now, *minUndelivered, signInWarningKey(id, end, *minUndelivered) });
        // All due steps are marked, shown or not, so the next pass does not raise them again.
        for (int day : due) {
            fired.insert(day);
            planned.erase(day);
        }
    }
    // Stores the new end, so the next pass measures a move from here and several small moves do
    // not add up to a reset. firstKnownAt carries over.
    entries.insert(id, SignInWarningEntry { end, entry->firstKnownAt, fired, planned });
    // Whatever is not fired by now lies after now, so the candidates are all future steps.
    for (int day : ladder) {
        if (!fired.contains(day))
            candidates.push_back(
                { { status, signInWarningMoment(end, day), day, signInWarningKey(id, end, day) }, id });
    }
}

// The entries of accounts no longer watched are kept a while after their end, with nothing planned.
void keepEndedEntries(
    SignInWarningStep& step, const SignInWarningLedger& ledger, DateTime now, OrderedMap<SignInWarningEntry>& entries)
{
    for (const QString& id : ledger.entries.keys()) {
        // Present here means advanceAccount has already dealt with the account in this pass, which
        // is why this must run after the loop over the statuses.
        if (entries.contains(id))
            continue;
        const SignInWarningEntry old = *ledger.entries.value(id);
        if (!(now < old.expiresAt + keptAfterEnd))
            continue;
        // Keeping the fired days means an account that returns with the same end is not warned
        // again about steps it has had.
        SignInWarningEntry kept { old.expiresAt, old.firstKnownAt, old.fired, {} };
        for (auto p = old.planned.rbegin(); p != old.planned.rend(); ++p) {
            if (p->second <= now)
                kept.fired.insert(p->first);
            else
                step.cancel.push_back(signInWarningKey(id, old.expiresAt, p->first));
        }
        entries.insert(id, kept);
    }
}

// The nearest steps ahead are planned, as many as the notification budget leaves room for.
void planAhead(
    SignInWarningStep& step, int othersPending, QList<Candidate> candidates, OrderedMap<SignInWarningEntry>& entries)
{
    std::stable_sort(candidates.begin(), candidates.end(),
        [](const Candidate& a, const Candidate& b) { return a.notice.at < b.notice.at; });
    // With 45 other notifications pending 15 places remain, with 10 the cap gives 20, and with 70
    // there are none. Sign-in warnings are not part of othersPending, so those already planned
    // take their places by index below.
    const qsizetype budget = std::clamp(60 - othersPending, 0, 20);
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const Candidate& c = candidates[i];
        // Read afresh and written back each time round, because several candidates can belong to
        // one account and each must see the changes before it. The entry exists, as advanceAccount
        // inserts it before adding candidates.
        SignInWarningEntry entry = *entries.value(c.accountId);
        const int day = c.notice.ladderDay;
        auto plannedAt = entry.planned.find(day);
        // The loop runs on past the budget so that steps planned earlier but now crowded out by
        // nearer ones are withdrawn.
        if (i >= budget) {
            if (plannedAt != entry.planned.end()) {
                step.cancel.push_back(c.notice.key);
                entry.planned.erase(plannedAt);
            }
        } else if (plannedAt == entry.planned.end() || !plannedAt->second.isAtSameMomentAs(c.notice.at)) {
            // Also reached when the planned time differs, as after a time zone change moves 10:00
            // local; the unchanged key lets the new notice replace the old.
            step.schedule.push_back(c.notice);
            entry.planned[day] = c.notice.at;
        }
        entries.insert(c.accountId, entry);
    }
}

// The closed banners of accounts still watched.
OrderedMap<QString> closedBanners(const SignInWarningLedger& ledger, const QList<SignInStatusPtr>& statuses)
{
    OrderedMap<QString> closed;
    for (const QString& id : ledger.bannerClosed.keys()) {
        const bool watched = std::any_of(
            statuses.begin(), statuses.end(), [&](const SignInStatusPtr& s) { return s->accountId == id; });
        // An account without a status loses its closed banner here.
        if (watched)
            closed.insert(id, *ledger.bannerClosed.value(id));
    }
    return closed;
}

} // namespace

SignInWarningStep advanceSignInWarnings(const SignInWarningLedger& ledger, DateTime now, int othersPending,
    bool schedulesAhead, const QList<SignInStatusPtr>& statuses)
{
    SignInWarningStep step;
    OrderedMap<SignInWarningEntry> entries;
    OrderedMap<DateTime> refused;
    QList<Candidate> candidates;
    const DateTime today = startOfToday(now);

    for (const SignInStatusPtr& status : statuses) {
        const QString& id = status->accountId;
        if (status->lastAuthFailure) {
            const std::optional<DateTime> known = ledger.refused.value(id);
            // The time of the first refusal is kept while the failure lasts, and the notice is
            // shown only when none was known. Once a status comes without a failure the record
            // drops out, so a later refusal is shown again.
            refused.insert(id, known.value_or(*status->lastAuthFailure));
            if (!known)
                step.show.push_back({ status, now, -1, signInRefusedKey(id) });
        }
        advanceAccount(step, ledger, now, today, status, entries, candidates);
    }
    keepEndedEntries(step, ledger, now, entries);
    // Without scheduling, a step is shown when a later pass finds it due.
    if (schedulesAhead)
        planAhead(step, othersPending, candidates, entries);
    step.ledger = SignInWarningLedger { entries, refused, closedBanners(ledger, statuses) };
    return step;
}

// Held by shared pointer and captured by the queued work, so an operation under way keeps it alive
// after the store is gone.
struct SignInWarningStore::State {
    JsonDocumentAccess document;
    ChangeStream stream;
    SerialQueue queue;
};

namespace {

// A document that is not valid JSON, or not a ledger, is the empty ledger; a file-system failure is passed on.
QCoro::Task<SignInWarningLedger> load(std::shared_ptr<SignInWarningStore::State> state)
{
    std::optional<Json> doc;
    try {
        doc = co_await state->document.read();
    } catch (const JsonReadException&) {
        co_return SignInWarningLedger {};
    }
    if (!doc || !doc->is_object())
        co_return SignInWarningLedger {};
    try {
        co_return SignInWarningLedger::fromJson(*doc);
    } catch (const JsonReadException&) {
        co_return SignInWarningLedger {};
    }
}

QCoro::Task<SignInWarningLedger> runUpdate(
    std::shared_ptr<SignInWarningStore::State> state, SignInWarningStore::Change change, bool always)
{
    // Shared between the body, which fills it, and this coroutine, which reads it once exclusive
    // access has ended.
    auto result = std::make_shared<SignInWarningLedger>();
    JsonDocumentAccess::Body body = [state, change, always, result]() -> QCoro::Task<void> {
        // Loaded inside the exclusive section, so the change applies to what is stored at that
        // moment and not to an earlier read.
        const SignInWarningLedger loaded = co_await load(state);
        *result = change(loaded);
        const Json next = result->toJson();
        // A broken document loads as the empty ledger and would compare equal to an empty result.
        // clear therefore passes always, so that the document is really overwritten.
        if (!always && encodeJson(next) == encodeJson(loaded.toJson()))
            co_return;
        co_await state->document.write(next);
        // Comes after the write, so a failed write or an unchanged ledger notifies nobody.
        state->stream.notify();
    };
    co_await state->document.exclusive(std::move(body));
    co_return SignInWarningLedger(*result);
}

QCoro::Task<SignInWarningLedger> readLedger(std::shared_ptr<SignInWarningStore::State> state)
{
    try {
        co_return co_await load(state);
    } catch (...) {
        // Unlike update, a read also hides file-system failures, so its caller cannot tell them
        // from an empty ledger.
        co_return SignInWarningLedger {};
    }
}

QCoro::Task<void> runClear(std::shared_ptr<SignInWarningStore::State> state)
{
    SignInWarningStore::Change empty = [](const SignInWarningLedger&) { return SignInWarningLedger {}; };
    co_await runUpdate(state, std::move(empty), true);
}

} // namespace

SignInWarningStore::SignInWarningStore(JsonDocumentAccess document)
    : m_state(std::make_shared<State>())
{
    m_state->document = std::move(document);
}

std::shared_ptr<SignInWarningStore> SignInWarningStore::inMemory()
{
    return std::make_shared<SignInWarningStore>(JsonDocumentAccess::inMemory());
}

QCoro::Task<SignInWarningLedger> SignInWarningStore::read()
{
    auto state = m_state;
    return state->queue.run([state]() { return readLedger(state); });
}

QCoro::Task<SignInWarningLedger> SignInWarningStore::update(Change change)
{
    auto state = m_state;
    return state->queue.run([state, change = std::move(change)]() { return runUpdate(state, change, false); });
}

QCoro::Task<void> SignInWarningStore::clear()
{
    auto state = m_state;
    return state->queue.run([state]() { return runClear(state); });
}

// The stream lives in the shared state, so the reference must not be used once that state is gone.
ChangeStream& SignInWarningStore::changes()
{
    return m_state->stream;
}

} // namespace pelmora
