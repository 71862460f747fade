#pragma once

#include "model/post.h"
#include "settings/setting_enums.h"
#include "state/results/result_notices.h"
#include "util/date_time.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

#include <memory>

namespace pelmora {

class AppServices;

/// The words for the time a network holds a post until: the time alone today ("HH:mm" or "h:mm a"),
/// else a day label with the time ("tomorrow, 09:30", "Friday, 09:30", "Tue 3 Mar, 09:30",
/// "3 Mar 2027, 09:30"). `system` takes the platform's choice of a 24-hour clock.
QString heldTimeWords(DateTime at, DateTime now, ClockFormat format);

/// Announces a finished run: the result notices of the targets the run changed, and with
/// `notifyAndRemember` an entry for the "While you were away" prompt. `discarded`: retention deleted the
/// post after the run.
QCoro::Task<void> announcePublishResult(std::shared_ptr<AppServices> services, PostPtr post,
    QSet<QString> changedAccountIds, RunEndDelivery delivery = RunEndDelivery::notifyAndRemember,
    bool discarded = false);

} // namespace pelmora
