/*
 * Turns a finished publishing run into notifications and, when asked, a stored entry for a later
 * prompt. The post's targets are matched with their accounts and the network registry to name
 * them, and the notice builder gets those names with a callback that words hold times. Showing
 * comes before storing, so an error while showing leaves nothing stored. The time wording also
 * works on its own.
 */
#include "state/scheduler/announce.h"

#include "platform/notification_service.h"
#include "state/app_services.h"
#include "state/results/unseen_results.h"
#include "util/date_time.h"

#include <QHash>
#include <QLocale>

namespace pelmora {

namespace {

bool platformUses24Hour()
{
    // A short time format without an am/pm marker is a 24-hour clock.
    const QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
    // Either case counts: "h:mm AP" gives false, "HH:mm" gives true.
    return !format.contains(QLatin1Char('a'), Qt::CaseInsensitive);
}

// The day of `at` as seen from `now`, with the time after ", ".
QString dayLabelWithTime(const QDate& day, const QDate& today, const QString& time)
{
    const QLocale english(QLocale::English);
    // Signed calendar days, so the hours play no part. A bare weekday covers 2 to 6 days ahead, as
    // the seventh would repeat today's name: from Monday 2 March 2026, 6 gives "Sunday" and 7
    // gives "Mon 9 Mar".
    const qint64 ahead = today.daysTo(day);
    QString label;
    if (ahead == 0)
        label = QStringLiteral("Today");
    else if (ahead == 1)
        label = QStringLiteral("Tomorrow");
    else if (ahead == -1)
        label = QStringLiteral("Yesterday");
    else if (ahead > 1 && ahead < 7)
        label = english.toString(day, QStringLiteral("dddd"));
    else if (day.year() == today.year())
        label = english.toString(day, QStringLiteral("ddd d MMM"));
    else
        label = english.toString(day, QStringLiteral("d MMM yyyy"));
    return label + QStringLiteral(", ") + time;
}

} // namespace

QString heldTimeWords(DateTime at, DateTime now, ClockFormat format)
{
    const bool use24Hour
        = format == ClockFormat::twentyFourHour || (format == ClockFormat::system && platformUses24Hour());
    const QDateTime local = at.toLocal().toQDateTime();
    const QDateTime localNow = now.toLocal().toQDateTime();
    const QLocale english(QLocale::English);
    const QString time
        = english.toString(local.time(), use24Hour ? QStringLiteral("HH:mm") : QStringLiteral("h:mm AP"));
    if (local.date() == localNow.date())
        return time;
    QString words = dayLabelWithTime(local.date(), localNow.date(), time);
    // Lowers the capital of the 8 letters of "Tomorrow"; weekday and month names keep theirs.
    if (words.startsWith(QStringLiteral("Tomorrow")))
        words.replace(0, 8, QStringLiteral("tomorrow"));
    return words;
}

QCoro::Task<void> announcePublishResult(std::shared_ptr<AppServices> services, PostPtr post,
    QSet<QString> changedAccountIds, RunEndDelivery delivery, bool discarded)
{
    if (delivery == RunEndDelivery::none || !post)
        co_return;
    const auto accounts = services->accounts();
    const auto registry = services->registry();
    QHash<QString, std::optional<ConnectedAccount>> accountOf;
    QHash<QString, int> perNetwork;
    for (const auto& target : post->targets) {
        const QString accountId = target.accountId;
        auto account = co_await accounts->get(accountId);
        // Must read the account before it is moved into the hash. A target without an account is
        // stored as empty and gets no label below.
        if (account)
            ++perNetwork[account->platformId];
        accountOf.insert(accountId, std::move(account));
    }
    QHash<QString, ResultNoticeAccount> labels;
    for (const auto& target : post->targets) {
        const auto& account = accountOf.value(target.accountId);
        if (!account)
            continue;
        const auto descriptor = registry->descriptor(account->platformId);
        if (!descriptor)
            continue;
        ResultNoticeAccount entry;
        entry.name = descriptor->name;
        // The account is named only where the network alone would be ambiguous: with two targets
        // on one network and one on another, the first two get a handle (or display name), the
        // third just the network's name.
        if (perNetwork.value(account->platformId) >= 2)
            entry.accountLabel = account->handle.value_or(account->displayName);
        labels.insert(target.accountId, entry);
    }
    const ClockFormat format = services->settings().clockFormat;
    const Clock clock = services->clock();
    ScheduledTimeWords timeWords = [format, clock](const DateTime& at) { return heldTimeWords(at, clock(), format); };
    const QList<ResultNotice> notices = publishResultNotices(
        *post, discarded, timeWords, labels, services->settings().notifyOnPublish, changedAccountIds);
    if (notices.isEmpty())
        co_return;
    const auto notifications = services->notifications();
    co_await notifications->showResults(notices);
    if (delivery != RunEndDelivery::notifyAndRemember)
        co_return;
    const ResultNotice& last = notices.last();
    // Several notices are kept as one entry made from the last; a single notice is kept by its
    // title, without lines.
    UnseenResult unseen { post->id, clock(), last.title, notices.size() == 1 ? QStringList() : last.lines };
    UnseenResults results(services->storage());
    co_await results.add(std::move(unseen));
}

} // namespace pelmora
