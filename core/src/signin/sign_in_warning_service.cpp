/*
 * Turns sign-in statuses into warnings and banner items. The free functions choose the words,
 * build the banner list and filter out closed items, and keep no state. The service works in
 * passes: each reads statuses and accounts, plans against the stored ledger, saves the new ledger
 * and then hands cancellations, schedules and notices to the sink. If scheduling or showing fails,
 * the entries not delivered are taken back out. start() runs one pass, and another follows on each
 * status change until stop().
 */
#include "signin/sign_in_warning_service.h"

#include "util/exceptions.h"
#include "util/serial_queue.h"

#include <QDate>
#include <QLocale>

#include <algorithm>

namespace pelmora {

namespace {

QDate localDate(DateTime t)
{
    const auto f = t.toLocal().fields();
    return QDate(f.year, f.month, f.day);
}

} // namespace

QString signInDay(DateTime time)
{
    // "d MMM y": Qt spells the full year "yyyy" (a lone "y" is not a year in Qt's patterns).
    return QLocale().toString(localDate(time), QStringLiteral("d MMM yyyy"));
}

QString signInDateWords(const SignInStatus& status, DateTime end)
{
    return signInDay(end) + (status.earlyRevocationPossible ? QStringLiteral(" at the latest") : QString());
}

QString signInEndWords(const SignInStatus& status, DateTime end)
{
    return (status.about ? QStringLiteral("about ") : QStringLiteral("on ")) + signInDateWords(status, end);
}

// Counts changes of the local date, not spans of 24 hours: from 23:50 to 00:10 is 1 day, from
// 00:05 to 23:55 is 0. Negative when `to` falls on an earlier day.
int signInCalendarDays(DateTime from, DateTime to)
{
    return static_cast<int>(localDate(from).daysTo(localDate(to)));
}

// Gives the full sentence first and the short headline second. A ladderDay of -1 means refused and
// needs no end date; with any other value a status without an end throws.
SignInWarningText signInWarningText(
    const SignInWarningNotice& notice, const std::optional<QString>& handle, const QString& networkName, DateTime now)
{
    const SignInStatus& s = *notice.status;
    const QString& n = networkName;
    const QString who = handle && !handle->isEmpty() ? n + QStringLiteral(" (") + *handle + u')' : n;
    if (notice.ladderDay == -1)
        return { who + QStringLiteral(": reconnect it. Posts to it fail until you do."),
            n + QStringLiteral(" refused the sign-in") };
    if (!s.expiresAt)
        throw std::logic_error("a ladder warning needs a status with an end");
    const DateTime end = *s.expiresAt;
    const QString subject = n + (s.isHardDeadline ? QStringLiteral(" keys") : QStringLiteral(" sign-in"));
    const QString words = signInEndWords(s, end);
    // A countdown notice worded only after the end has passed gets the "ended" words further down.
    const bool countdown = notice.ladderDay != 0 && now < end;
    if (countdown) {
        // Counts from the moment the notice is meant to appear. Planned on Monday for Thursday,
        // with an end on Saturday, it says "in 2 days" and not 5; if that moment has passed, it
        // counts from now.
        const int days = signInCalendarDays(std::max(notice.at, now), end);
        const QString when = days <= 0 ? QStringLiteral("today")
            : days == 1                ? QStringLiteral("tomorrow")
                                       : QStringLiteral("in %1 days").arg(days);
        // Tested before renewsItself, so a status with both set does not promise that a post
        // helps.
        if (s.isHardDeadline)
            return { who + QStringLiteral(": they stop ") + words
                    + QStringLiteral(". Reconnect by browser sign-in before then."),
                subject + QStringLiteral(" stop working ") + when };
        if (s.renewsItself)
            return { who + QStringLiteral(": a post renews it. With no post it ends ") + words + u'.',
                subject + QStringLiteral(" ends ") + when + QStringLiteral(" unless you post") };
        return { who + QStringLiteral(": it ends ") + words + QStringLiteral(". Reconnect it before then."),
            subject + QStringLiteral(" ends ") + when };
    }
    if (s.about)
        return { who + QStringLiteral(": if a post is refused, reconnect it."),
            subject + QStringLiteral(" has probably ended") };
    return { who + QStringLiteral(": reconnect it so posts keep going out."), subject + QStringLiteral(" ended") };
}

// Lists the statuses that were refused, have ended or end within 14 calendar days, most urgent
// first. The pointers must not be null.
QList<SignInBannerItem> signInBannerItems(const QList<SignInStatusPtr>& statuses, DateTime now)
{
    QList<SignInBannerItem> items;
    for (const SignInStatusPtr& s : statuses) {
        SignInBannerItem item;
        item.status = s;
        item.refused = s->lastAuthFailure.has_value();
        item.ended = s->expiresAt && now >= *s->expiresAt;
        if (s->expiresAt)
            item.daysLeft = signInCalendarDays(now, *s->expiresAt);
        if (!item.refused && !item.ended && !(item.daysLeft && *item.daysLeft <= 14))
            continue;
        QString stepText;
        if (item.refused) {
            stepText = QStringLiteral("refused");
        } else if (item.ended) {
            stepText = QStringLiteral("0");
        } else {
            std::optional<int> reached;
            // Finds the smallest step already reached: if steps 14 and 7 have passed and 1 has
            // not, the result is 7. If none has been reached yet, 14 is used.
            for (int day : signInWarningLadder(signInWarningCaseOf(*s))) {
                if (signInWarningMoment(*s->expiresAt, day) <= now)
                    reached = reached ? std::min(*reached, day) : day;
            }
            stepText = reached ? QString::number(*reached) : QStringLiteral("14");
        }
        // The key changes with the end day and the step, which brings a closed item back: closed
        // at step 7, it shows again at step 1 or once refused.
        item.key = (s->expiresAt ? signInDayKey(*s->expiresAt) : QStringLiteral("none")) + u'|' + stepText;
        items.push_back(item);
    }
    // Refused and ended items share rank -1, ahead of one ending today at 0; the stable sort keeps
    // the given order among equals.
    const auto rank = [](const SignInBannerItem& i) { return i.refused || i.ended ? -1 : i.daysLeft.value_or(0); };
    std::stable_sort(items.begin(), items.end(), [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
    return items;
}

// An item stays hidden only while its key equals the one in `closed` for its account. An account
// without an entry compares unequal, so its item is open.
QList<SignInBannerItem> openSignInBannerItems(const QList<SignInBannerItem>& items, const OrderedMap<QString>& closed)
{
    QList<SignInBannerItem> out;
    for (const auto& item : items) {
        if (closed.value(item.status->accountId) != item.key)
            out.push_back(item);
    }
    return out;
}

struct SignInWarningService::State {
    std::shared_ptr<SignInWarningStore> warnings;
    std::shared_ptr<SignInStatusStore> statuses;
    std::shared_ptr<AccountRepository> accounts;
    std::shared_ptr<SignInWarningSink> sink;
    bool schedulesAhead = true;
    Clock clock;
    Logger logger { QStringLiteral("sign-in") };
    SerialQueue passes;
};

namespace {

// Takes back what the ledger recorded for notices the sink did not deliver, so the next pass tries again.
SignInWarningLedger unrecord(
    SignInWarningLedger ledger, const QList<SignInWarningNotice>& shows, const QList<SignInWarningNotice>& schedules)
{
    for (const auto& n : shows) {
        const QString& id = n.status->accountId;
        // A refusal is recorded per account and not per step, so the whole mark goes.
        if (n.ladderDay == -1) {
            ledger.refused.take(id);
            continue;
        }
        // The ledger may have moved on since the plan, so a fired step is taken back only if the
        // entry is still about the same end. value() gives a copy, which insert() has to write
        // back.
        if (auto entry = ledger.entries.value(id);
            entry && n.status->expiresAt && entry->expiresAt.isAtSameMomentAs(*n.status->expiresAt)) {
            entry->fired.erase(n.ladderDay);
            ledger.entries.insert(id, *entry);
        }
    }
    for (const auto& n : schedules) {
        const QString& id = n.status->accountId;
        if (auto entry = ledger.entries.value(id)) {
            auto it = entry->planned.find(n.ladderDay);
            // A different time means the step has been planned anew since, and that plan must
            // stay.
            if (it != entry->planned.end() && it->second.isAtSameMomentAs(n.at)) {
                entry->planned.erase(it);
                ledger.entries.insert(id, *entry);
            }
        }
    }
    return ledger;
}

QCoro::Task<void> onePass(std::shared_ptr<SignInWarningService::State> state)
{
    try {
        const std::optional<SignInStatusMap> statuses = co_await state->statuses->allIfReadable();
        // Unreadable is not the same as empty: planning with no statuses would look as if no
        // account were watched.
        if (!statuses) {
            state->logger.debug(
                QStringLiteral("The sign-in status file could not be read; the warnings wait for the next pass"));
            co_return;
        }
        const QList<ConnectedAccount> accounts = co_await state->accounts->all();
        QList<SignInStatusPtr> watched;
        for (const auto& a : accounts) {
            const auto s = statuses->value(a.id);
            if (a.enabled && s && (*s)->hasConnection)
                watched.push_back(*s);
        }
        int others = 0;
        if (state->schedulesAhead)
            others = co_await state->sink->othersPending();
        const DateTime now = state->clock();
        // The planning runs inside the store's update, so its result comes out through this shared
        // object.
        auto step = std::make_shared<SignInWarningStep>();
        SignInWarningStore::Change plan = [=](const SignInWarningLedger& ledger) {
            *step = advanceSignInWarnings(ledger, now, others, state->schedulesAhead, watched);
            return step->ledger;
        };
        // Saved before the sink is called: if saving fails, the pass ends before anything is shown
        // that the ledger does not know of.
        co_await state->warnings->update(std::move(plan));

        for (const QString& key : step->cancel)
            co_await state->sink->cancel(key);
        // A notice counts as delivered only once the sink took it: whatever was not delivered is taken
        // back out of the ledger, so the next pass shows or schedules it again.
        qsizetype scheduled = 0;
        // The counters live outside the try and move on only after the sink took an item. With
        // three notices and a failure on the second, shown is 1 and mid(1) gives the second and
        // third. If scheduling fails, shown is still 0 and all notices are undone.
        qsizetype shown = 0;
        std::exception_ptr failure;
        try {
            for (; scheduled < step->schedule.size(); ++scheduled)
                co_await state->sink->schedule(step->schedule[scheduled]);
            for (; shown < step->show.size(); ++shown) {
                const SignInWarningNotice& n = step->show[shown];
                co_await state->sink->show(n);
                if (n.ladderDay == -1)
                    state->logger.info(QStringLiteral("warned that %1 was refused").arg(n.status->accountId));
                else
                    state->logger.info(QStringLiteral("warned %1 days ahead of the end of %2")
                                           .arg(n.ladderDay)
                                           .arg(n.status->accountId));
            }
        } catch (...) {
            // Kept for later because C++ does not allow co_await in a handler, and the undo has to
            // await the store.
            failure = std::current_exception();
        }
        if (failure) {
            const QList<SignInWarningNotice> notShown = step->show.mid(shown);
            const QList<SignInWarningNotice> notScheduled = step->schedule.mid(scheduled);
            // Works on the ledger as it is by then, not on a saved copy, so changes made since the
            // plan are kept.
            SignInWarningStore::Change undo = [notShown, notScheduled](const SignInWarningLedger& ledger) {
                return unrecord(ledger, notShown, notScheduled);
            };
            try {
                co_await state->warnings->update(std::move(undo));
            } catch (...) {
                // The failure below is what gets logged.
            }
            std::rethrow_exception(failure);
        }
    } catch (...) {
        // Errors end here in the log, so a failed pass does not make the awaiting caller fail.
        const std::exception_ptr error = std::current_exception();
        state->logger.warn(
            QStringLiteral("Could not work out the sign-in warnings (%1)").arg(errorTypeName(error)), error);
    }
}

} // namespace

SignInWarningService::SignInWarningService(std::shared_ptr<SignInWarningStore> warnings,
    std::shared_ptr<SignInStatusStore> statuses, std::shared_ptr<AccountRepository> accounts,
    std::shared_ptr<SignInWarningSink> sink, bool schedulesAhead, Clock clock, Logger logger)
    : m_state(std::make_shared<State>())
{
    m_state->warnings = std::move(warnings);
    m_state->statuses = std::move(statuses);
    m_state->accounts = std::move(accounts);
    m_state->sink = std::move(sink);
    m_state->schedulesAhead = schedulesAhead;
    m_state->clock = std::move(clock);
    m_state->logger = std::move(logger);
}

SignInWarningService::~SignInWarningService() = default;

// The lambda holds the state, so a pass under way can finish after the service is gone.
QCoro::Task<void> SignInWarningService::run()
{
    auto state = m_state;
    return state->passes.run([state]() { return onePass(state); });
}

// Calling it again does not connect twice but does run another pass. m_started holds the running
// tasks; finished ones are dropped before each new one, so the list does not keep growing.
void SignInWarningService::start()
{
    if (!m_subscription) {
        m_subscription = connect(&m_state->statuses->changes(), &ChangeStream::changed, this, [this] {
            m_started.remove_if([](const QCoro::Task<void>& t) { return t.isReady(); });
            m_started.push_back(run());
        });
    }
    m_started.remove_if([](const QCoro::Task<void>& t) { return t.isReady(); });
    m_started.push_back(run());
}

// Ends the reaction to status changes, while passes already started go on. Clearing m_subscription
// lets start() connect again.
void SignInWarningService::stop()
{
    disconnect(m_subscription);
    m_subscription = {};
}

} // namespace pelmora

#include "moc_sign_in_warning_service.cpp"
