#pragma once

#include "model/post.h"
#include "platform/result_notice.h"
#include "util/date_time.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <Qt>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

/// How the end of a run is announced.
enum class RunEndDelivery {
    none, ///< nothing
    notify, ///< the result notices
    notifyAndRemember, ///< the notices, and an entry for the "While you were away" prompt
};

/// What a notice says of one account: the label shown when a network has several accounts among the
/// post's targets, and the network's name.
struct ResultNoticeAccount {
    std::optional<QString> accountLabel {};
    QString name;
};

/// Turns a network's scheduled time into the words of a notice ("tomorrow at 09:00").
using ScheduledTimeWords = std::function<QString(const DateTime&)>;

/// A text as one notice line: the first line of the trimmed text, cut to 90 code points and "…".
QString noticeShortForm(const QString& text);

/// Network names as one phrase: one name alone, two with " and ", more with ", " and a last " and "
/// ("your networks" for none).
QString noticeJoinedNames(const QStringList& names);

/// The notices of a finished run, from the post as saved after it: one per target the run changed (its
/// account id in `changed`), grouped under a summary when there are several. `discarded`: retention deleted
/// the post, so nothing may open it. Hand-offs are announced even when `notifyOnPublish` is off; a cancelled
/// run without hand-offs is not announced at all.
QList<ResultNotice> publishResultNotices(const Post& post, bool discarded, const ScheduledTimeWords& timeWords,
    const QHash<QString, ResultNoticeAccount>& accounts, bool notifyOnPublish, const QSet<QString>& changed);

/// The one notice of a run that an earlier process left unfinished; `fallback` is its body when no failed
/// target says why.
ResultNotice publishInterruptedNotice(const Post& post, const QString& fallback);

/// The accounts whose target is new after the run or has another status than before it.
QSet<QString> targetsChangedByRun(const Post& before, const Post& after);

/// How a run started from a tapped notification is announced. `state` none: not known yet (counts as
/// visible, like active and inactive).
RunEndDelivery tappedRunDelivery(std::optional<Qt::ApplicationState> state, bool sheetOpen);

/// How the end of a sweep's run is announced. A due post or a retry that went out without the person's
/// press is always kept for the "While you were away" prompt besides its notices, even with the window in
/// front: a notification alone may never reach them. A sweep the person asked for is announced like a
/// tapped run.
RunEndDelivery sweepRunDelivery(std::optional<Qt::ApplicationState> state, bool askedFor);

/// Whether a notification may retry the account's target: it failed, nothing of it is live, and the
/// network cannot have it unconfirmed.
bool notificationRetryAllowed(const std::shared_ptr<const Post>& post, const QString& accountId);

} // namespace pelmora
