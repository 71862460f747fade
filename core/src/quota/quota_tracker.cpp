#include "quota/quota_tracker.h"

#include "quota/quota_file.h"
#include "storage/json_file.h"
#include "storage/load_once.h"
#include "storage/storage_worker.h"
#include "util/serial_queue.h"

#include <QFileInfo>

#include <algorithm>

namespace pelmora {

Json QuotaEvent::toJson() const
{
    return JsonObjectWriter()
        .set("accountId", accountId)
        .set("ruleId", ruleId)
        .set("at", at)
        .set("count", Json(count))
        .take();
}

QuotaEvent QuotaEvent::fromJson(const Json& json)
{
    JsonObjectReader r(json, QStringLiteral("a quota event"));
    QuotaEvent e;
    e.accountId = r.requiredString("accountId");
    e.ruleId = r.requiredString("ruleId");
    e.at = r.requiredTime("at");
    e.count = r.integer("count", 1);
    return e;
}

double QuotaStatus::fraction() const
{
    if (limit == 0)
        return 1.0;
    return std::clamp(static_cast<double>(used) / static_cast<double>(limit), 0.0, 1.0);
}

QString QuotaStatus::toString() const
{
    return QStringLiteral("%1: %2/%3").arg(rule.id).arg(used).arg(limit);
}

namespace {

std::int64_t countIn(const QList<QuotaEvent>& events, const QString& accountId, const QString& ruleId, DateTime since)
{
    std::int64_t sum = 0;
    for (const auto& e : events) {
        if (e.accountId == accountId && e.ruleId == ruleId && e.at >= since)
            sum += e.count;
    }
    return sum;
}

std::optional<DateTime> oldestIn(
    const QList<QuotaEvent>& events, const QString& accountId, const QString& ruleId, DateTime since)
{
    std::optional<DateTime> oldest;
    for (const auto& e : events) {
        if (e.accountId == accountId && e.ruleId == ruleId && e.at >= since && (!oldest || e.at < *oldest))
            oldest = e.at;
    }
    return oldest;
}

// Takes in the windows a record names: a rule counted over several windows keeps its longest.
void learnWindows(QuotaWindows& known, const QuotaWindows& told)
{
    for (auto it = told.cbegin(); it != told.cend(); ++it) {
        auto& window = known[it.key()];
        window = std::max(window, it.value());
    }
}

// Leaves out the events that no window counts any more: those of a rule with a known window that lie
// further back than it before `newest`. The rest keep their order.
void forgetPast(QList<QuotaEvent>& events, const QuotaWindows& windows, const DateTime& newest)
{
    if (windows.isEmpty())
        return;
    events.removeIf([&](const QuotaEvent& e) {
        const auto window = windows.constFind(e.ruleId);
        return window != windows.cend() && e.at < newest - *window;
    });
}

DateTime newestOf(const QList<QuotaEvent>& events)
{
    DateTime newest = events.front().at;
    for (const QuotaEvent& e : events)
        newest = std::max(newest, e.at);
    return newest;
}

} // namespace

// The file read ahead of its first use, with its stamp from before the read.
struct PrefetchedEvents {
    std::optional<FileStamp> stamp;
    HeldQuotaEvents events;
};

struct JsonQuotaRepository::State {
    std::shared_ptr<JsonFile> file;
    std::optional<FileStamp> stamp;
    std::optional<StorageJob<PrefetchedEvents>> prefetched;
    QuotaWindows windows;
    // The clock the counts go by, once the windows are known before the read: a read then leaves out
    // what they no longer count.
    std::optional<Clock> clock;
    SerialQueue queue;
    std::unique_ptr<LoadOnce<HeldQuotaEvents>> loaded;
};

namespace {

using QuotaState = JsonQuotaRepository::State;

// How many events a replaced list holds for its memory to be given back once it is let go of.
constexpr qsizetype manyReleasedEvents = 20000;

[[noreturn]] void failTooLarge(std::int64_t bytes)
{
    throw JsonReadException(
        QStringLiteral("Could not read \"quota.json\": it holds %1 MB, more than the %2 MB it may hold. Move it out of "
                       "the data folder to count calls afresh.")
            .arg((bytes + (1 << 20) - 1) >> 20)
            .arg(maxQuotaFileBytes >> 20));
}

// How much further back than a window a read keeps a rule's events: a clock set back by less than this
// still finds every event its windows count.
constexpr std::chrono::hours readMargin { 24 };

// What a read may leave out: per rule of a known window, what lies further back than the window (and the
// margin) before now. None before the windows are known ahead of the read.
QuotaCuts cutsOf(const QuotaState& state)
{
    QuotaCuts cuts;
    if (!state.clock)
        return cuts;
    const DateTime now = (*state.clock)();
    for (auto it = state.windows.cbegin(); it != state.windows.cend(); ++it)
        cuts.insert(it.key(), now - it.value() - readMargin);
    return cuts;
}

// Whether the held events let a write leave the file as it would from every event of it: each rule the
// read left events of out has a window that, before the newest event, reaches no further back than where
// the read left off.
bool holdsForWrite(const HeldQuotaEvents& held, const QuotaWindows& windows, const DateTime& newest)
{
    for (auto left = held.leftOut().cbegin(); left != held.leftOut().cend(); ++left) {
        const auto window = windows.constFind(left.key());
        if (window == windows.cend() || newest - *window < *left)
            return false;
    }
    return true;
}

HeldQuotaEvents decodedEvents(const QByteArray& bytes, const QString& name, const QuotaCuts& cuts)
{
    return readQuotaText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), name, cuts);
}

// The pieces a file is read ahead in.
constexpr qsizetype readPieceBytes = qsizetype(64) << 10;

// The file read on the calling (storage) thread, with the stamp from before the read: in pieces, so that
// the whole text (a year's is 16 MB) is never held, and when the read leaves events out, neither is the
// whole year.
PrefetchedEvents readAhead(const std::shared_ptr<FileSystem>& fs, const QString& path, const QuotaCuts& cuts)
{
    PrefetchedEvents read;
    read.stamp = fs->stamp(path);
    if (read.stamp && read.stamp->size > maxQuotaFileBytes)
        failTooLarge(read.stamp->size);
    const QString name = QFileInfo(path).fileName();
    const std::unique_ptr<FileReading> reading = fs->readInPieces(path, readPieceBytes);
    if (!reading)
        return read;
    std::int64_t given = 0;
    const auto nextPiece = [&] {
        QByteArray piece = reading->next();
        given += piece.size();
        if (given > maxQuotaFileBytes)
            failTooLarge(given);
        return piece;
    };
    const auto wholeText = [&] {
        const std::optional<QByteArray> bytes = fs->readAll(path);
        if (bytes && bytes->size() > maxQuotaFileBytes)
            failTooLarge(bytes->size());
        return bytes.value_or(QByteArray());
    };
    read.events = readQuotaPieces(nextPiece, wholeText, name, cuts, read.stamp ? read.stamp->size : 0);
    return read;
}

enum class ReadAll : bool { no, yes };

// Read and decoded on a storage thread: a year's file is several megabytes. With ReadAll::yes nothing is
// left out, whatever the windows.
QCoro::Task<HeldQuotaEvents> readEvents(std::shared_ptr<QuotaState> state, ReadAll all = ReadAll::no)
{
    const std::optional<FileStamp> stamp = state->file->stamp();
    if (stamp && stamp->size > maxQuotaFileBytes)
        failTooLarge(stamp->size);
    const std::optional<QByteArray> text = co_await state->file->readText();
    if (text && text->size() > maxQuotaFileBytes)
        failTooLarge(text->size());
    const QByteArray bytes = text.value_or(QByteArray());
    const QString name = QFileInfo(state->file->path()).fileName();
    const QuotaCuts cuts = all == ReadAll::yes ? QuotaCuts() : cutsOf(*state);
    auto job = [bytes, name, cuts] { return decodedEvents(bytes, name, cuts); };
    HeldQuotaEvents events = co_await onStorageThread(std::move(job));
    state->stamp = stamp;
    co_return events;
}

QCoro::Task<void> appendEvents(std::shared_ptr<QuotaState> state, QList<QuotaEvent> added)
{
    co_await (*state->loaded)();
    JsonDocumentAccess::Body body = [state, added]() -> QCoro::Task<void> {
        if (state->file->stamp() != state->stamp) {
            HeldQuotaEvents fresh = co_await readEvents(state);
            state->loaded->hold(std::move(fresh));
        }
        // The list written is the held one less what no window counts any more; the held list changes
        // only once the write has succeeded, so a failed save leaves it as it was.
        // Forgetting first copies only what stays, not every event of an old file; forgetting again
        // leaves out whatever of the added events no window counts.
        HeldQuotaEvents events = *state->loaded->heldPointer();
        const DateTime newest = newestOf(added);
        // A window longer than the read knew of, or events further back than it expected, may count what
        // it left out: the write starts from the whole file then.
        if (!holdsForWrite(events, state->windows, newest))
            events = co_await readEvents(state, ReadAll::yes);
        events.forget(state->windows, newest);
        events.append(added);
        events.forget(state->windows, newest);
        // The text is made for this write alone and let go of once written: the events are held compactly,
        // so that a heavy account's window costs a few bytes an event, not its text.
        co_await state->file->writeEncoded(events.text());
        // A list much longer than what stays (a year's file as a store told no windows holds it, before its
        // first write left out what no window counts) is let go of on the storage's release thread, and the
        // pages it leaves empty go back to the system, so that the process does not keep the year's memory.
        HeldQuotaEvents replaced = std::move(*state->loaded->heldPointer());
        const bool many = replaced.size() >= manyReleasedEvents && replaced.size() > 2 * events.size();
        state->loaded->hold(std::move(events));
        state->stamp = state->file->stamp();
        if (many)
            freeManyOnStorageThread(std::move(replaced));
    };
    co_await state->file->exclusive(std::move(body));
}

} // namespace

JsonQuotaRepository::JsonQuotaRepository(std::shared_ptr<JsonFile> file)
    : m_state(std::make_shared<State>())
{
    m_state->file = std::move(file);
    std::weak_ptr<State> weak = m_state;
    m_state->loaded = std::make_unique<LoadOnce<HeldQuotaEvents>>([weak]() -> QCoro::Task<HeldQuotaEvents> {
        auto state = weak.lock();
        if (!state)
            throw std::logic_error("the quota repository is gone");
        if (state->prefetched) {
            const StorageJob<PrefetchedEvents> prefetched = *std::exchange(state->prefetched, std::nullopt);
            std::optional<PrefetchedEvents> read;
            try {
                auto waiting = prefetched.result();
                read = co_await std::move(waiting);
            } catch (...) {
                // Read again below, with the retries and the sentence of a read at use.
            }
            if (read && read->stamp == state->file->stamp()) {
                state->stamp = read->stamp;
                co_return std::move(read->events);
            }
        }
        co_return co_await readEvents(state);
    });
}

void JsonQuotaRepository::prefetch()
{
    if (m_state->prefetched || m_state->loaded->held())
        return;
    const std::shared_ptr<FileSystem> fs = m_state->file->options().fileSystem;
    const QString path = m_state->file->path();
    const QuotaCuts cuts = cutsOf(*m_state);
    m_state->prefetched.emplace([fs, path, cuts] { return readAhead(fs, path, cuts); });
}

void JsonQuotaRepository::expectWindows(QuotaWindows windows, Clock clock)
{
    learnWindows(m_state->windows, windows);
    m_state->clock = std::move(clock);
}

JsonQuotaRepository::~JsonQuotaRepository() = default;

QCoro::Task<void> JsonQuotaRepository::record(QList<QuotaEvent> events, QuotaWindows windows)
{
    auto state = m_state;
    learnWindows(state->windows, windows);
    if (events.isEmpty())
        return []() -> QCoro::Task<void> { co_return; }();
    return state->queue.run([state, events = std::move(events)]() { return appendEvents(state, events); });
}

namespace {

// Reads the whole file again unless the held events have every event of the rule at or after `since`.
QCoro::Task<void> readWholeUnlessHeld(std::shared_ptr<QuotaState> state, QString ruleId, DateTime since)
{
    const HeldQuotaEvents* held = state->loaded->heldPointer();
    if (held && held->holdsSince(ruleId, since))
        co_return;
    HeldQuotaEvents whole = co_await readEvents(state, ReadAll::yes);
    state->loaded->hold(std::move(whole));
}

// The held events, with every event of the rule at or after `since`: when the read left some of them out
// (a count further back than the windows it knew of), the whole file is read again first, in turn with
// this store's writes.
QCoro::Task<HeldQuotaEvents> heldSince(std::shared_ptr<QuotaState> state, QString ruleId, DateTime since)
{
    const HeldQuotaEvents events = co_await (*state->loaded)();
    if (state->loaded->held().value_or(events).holdsSince(ruleId, since))
        co_return state->loaded->held().value_or(events);
    // Named, not a temporary of the awaited expression, as the other jobs handed to a wait here.
    auto job = [state, ruleId, since]() { return readWholeUnlessHeld(state, ruleId, since); };
    co_await state->queue.run(std::move(job));
    co_return state->loaded->held().value_or(events);
}

} // namespace

QCoro::Task<std::int64_t> JsonQuotaRepository::countSince(
    const QString& accountId, const QString& ruleId, DateTime since)
{
    auto state = m_state;
    const QString account = accountId;
    const QString rule = ruleId;
    const HeldQuotaEvents events = co_await heldSince(state, rule, since);
    co_return events.countSince(account, rule, since);
}

QCoro::Task<std::optional<DateTime>> JsonQuotaRepository::oldestSince(
    const QString& accountId, const QString& ruleId, DateTime since)
{
    auto state = m_state;
    const QString account = accountId;
    const QString rule = ruleId;
    const HeldQuotaEvents events = co_await heldSince(state, rule, since);
    co_return events.oldestSince(account, rule, since);
}

QCoro::Task<void> InMemoryQuotaRepository::record(QList<QuotaEvent> events, QuotaWindows windows)
{
    learnWindows(m_windows, windows);
    if (events.isEmpty())
        co_return;
    m_events.append(events);
    forgetPast(m_events, m_windows, newestOf(events));
}

QCoro::Task<std::int64_t> InMemoryQuotaRepository::countSince(
    const QString& accountId, const QString& ruleId, DateTime since)
{
    co_return countIn(m_events, accountId, ruleId, since);
}

QCoro::Task<std::optional<DateTime>> InMemoryQuotaRepository::oldestSince(
    const QString& accountId, const QString& ruleId, DateTime since)
{
    co_return oldestIn(m_events, accountId, ruleId, since);
}

struct QuotaTracker::State {
    std::shared_ptr<QuotaRepository> repository;
    Clock clock;
    Logger logger;
};

QuotaTracker::QuotaTracker(std::shared_ptr<QuotaRepository> repository, Clock clock, Logger logger)
    : m_state(std::make_shared<const State>(State { std::move(repository), std::move(clock), std::move(logger) }))
{ }

QList<QuotaRule> QuotaTracker::rulesFor(const ConnectedAccount& account, const PlatformDescriptor& descriptor)
{
    QList<QuotaRule> out;
    for (const auto& rule : descriptor.quotaRules) {
        if (!rule.tier || *rule.tier == account.tier)
            out.push_back(rule);
    }
    return out;
}

// Everything the coroutines below use after their first wait is a copy or held by shared ownership: the
// tracker, the account and the descriptor the caller passed may all be gone by then.
QCoro::Task<QList<QuotaStatus>> QuotaTracker::status(
    const ConnectedAccount& account, const PlatformDescriptor& descriptor)
{
    const std::shared_ptr<const State> state = m_state;
    const DateTime now = state->clock();
    const ConnectedAccount a = account;
    const QList<QuotaRule> rules = rulesFor(account, descriptor);
    QList<QuotaStatus> out;
    for (const QuotaRule& rule : rules) {
        const DateTime start = now - rule.window;
        QuotaStatus s;
        s.rule = rule;
        s.used = co_await state->repository->countSince(a.id, rule.id, start);
        const std::optional<DateTime> oldest = co_await state->repository->oldestSince(a.id, rule.id, start);
        s.limit = a.quotaOverride(rule.id).value_or(rule.limit);
        if (oldest)
            s.resetsAt = *oldest + rule.window;
        out.push_back(s);
    }
    co_return out;
}

QCoro::Task<std::optional<QuotaStatus>> QuotaTracker::firstExceeded(
    const ConnectedAccount& account, const PlatformDescriptor& descriptor, std::int64_t needed)
{
    const QList<QuotaStatus> statuses = co_await status(account, descriptor);
    for (const auto& s : statuses) {
        if (s.limit < s.used + needed)
            co_return QuotaStatus(s);
    }
    co_return std::nullopt;
}

QuotaWindows quotaWindowsOf(const QList<PlatformDescriptor>& descriptors)
{
    QuotaWindows windows;
    for (const PlatformDescriptor& descriptor : descriptors) {
        for (const QuotaRule& rule : descriptor.quotaRules)
            windows.insert(rule.id, std::max(windows.value(rule.id), rule.window));
    }
    return windows;
}

QCoro::Task<void> QuotaTracker::record(
    const ConnectedAccount& account, const PlatformDescriptor& descriptor, std::int64_t count)
{
    const std::shared_ptr<const State> state = m_state;
    const DateTime now = state->clock();
    const ConnectedAccount a = account;
    const QList<QuotaRule> rules = rulesFor(account, descriptor);
    QList<QuotaEvent> events;
    QuotaWindows windows;
    for (const QuotaRule& rule : rules) {
        events.append(QuotaEvent { a.id, rule.id, now, count });
        windows.insert(rule.id, rule.window);
    }
    co_await state->repository->record(std::move(events), std::move(windows));
    state->logger.debug(QStringLiteral("Recorded %1 call(s) for %2").arg(count).arg(a.displayName));
}

QCoro::Task<void> QuotaTracker::record(QList<QuotaUse> uses)
{
    const std::shared_ptr<const State> state = m_state;
    const QList<QuotaUse> counted = std::move(uses);
    QList<QuotaEvent> events;
    QuotaWindows windows;
    for (const QuotaUse& use : counted) {
        for (const QuotaRule& rule : rulesFor(use.account, use.descriptor)) {
            events.append(QuotaEvent { use.account.id, rule.id, use.at, use.count });
            windows.insert(rule.id, std::max(windows.value(rule.id), rule.window));
        }
    }
    co_await state->repository->record(std::move(events), std::move(windows));
    for (const QuotaUse& use : counted)
        state->logger.debug(QStringLiteral("Recorded %1 call(s) for %2").arg(use.count).arg(use.account.displayName));
}

} // namespace pelmora
