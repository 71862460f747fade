#include "state/results/progress_view.h"

#include "platform/media_library.h"

#include <QStringList>

#include <algorithm>

namespace pelmora {

namespace {

using namespace std::chrono_literals;

// Speed and time left of a snapshot older than this are stale.
constexpr auto rowFreshness = 20s;
// A run whose heartbeat is older than two beats is no longer another process's live run.
constexpr auto backgroundHeartbeatAge = 2 * std::chrono::seconds(PublishJournal::heartbeatInterval);

QString rowStageWords(const TargetProgress& target)
{
    if (!target.stage)
        return QStringLiteral("Waiting for you");
    switch (*target.stage) {
    case ProgressStage::renewingSignIn:
        return QStringLiteral("Checking the sign-in");
    case ProgressStage::reading:
        return QStringLiteral("Reading the file");
    case ProgressStage::uploading:
        return QStringLiteral("Uploading");
    case ProgressStage::serverProcessing:
        return QStringLiteral("Waiting for ") + target.name;
    case ProgressStage::posting:
        return QStringLiteral("Posting");
    case ProgressStage::handingOff:
        return QStringLiteral("Waiting for you");
    }
    return QStringLiteral("Waiting for you");
}

QString withElapsed(QString words, const TargetProgress& target, DateTime now)
{
    if (target.stageStartedAt)
        words += QStringLiteral(" · ") + elapsedLabel(now - *target.stageStartedAt);
    return words;
}

qint64 rowWholeSeconds(std::chrono::microseconds duration)
{
    return std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(duration).count());
}

QString twoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QString percentLabel(int permille)
{
    return QString::number(permille / 10) + u'%';
}

QString elapsedLabel(std::chrono::microseconds duration)
{
    const qint64 s = rowWholeSeconds(duration);
    if (s < 3600)
        return QString::number(s / 60) + u':' + twoDigits(s % 60);
    return QString::number(s / 3600) + u':' + twoDigits(s / 60 % 60) + u':' + twoDigits(s % 60);
}

QString timeLeftLabel(std::chrono::microseconds duration)
{
    const qint64 minutes = (rowWholeSeconds(duration) + 59) / 60;
    if (minutes <= 1)
        return QStringLiteral("about a minute left to send");
    if (minutes < 60)
        return QStringLiteral("about %1 min left to send").arg(minutes);
    const qint64 hours = (minutes + 30) / 60;
    if (hours == 1)
        return QStringLiteral("about an hour left to send");
    return QStringLiteral("about %1 hours left to send").arg(hours);
}

QString postedLabel(const PostProgress& progress)
{
    return QStringLiteral("Posted to %1 of %2").arg(progress.posted).arg(progress.total);
}

TargetRowView targetRowView(const TargetProgress& target, DateTime now, std::optional<DateTime> snapshotAt)
{
    if (!target.stage)
        return { QStringLiteral("Waiting") };
    if (*target.stage == ProgressStage::handingOff)
        return { QStringLiteral("Waiting for you") };

    std::optional<double> fraction;
    if (target.permille)
        fraction = *target.permille / 1000.0;
    QString words = target.label && !target.label->isEmpty() ? *target.label : rowStageWords(target);

    if (*target.stage == ProgressStage::serverProcessing) {
        std::optional<QString> percentText;
        if (target.serverPercent) {
            percentText = QString::number(*target.serverPercent) + u'%';
            if (!words.contains(u'%'))
                words += QStringLiteral(" (") + *percentText + u')';
        }
        return { withElapsed(words, target, now), percentText, fraction, true };
    }

    if (*target.stage == ProgressStage::uploading) {
        const bool confirmed = target.confirmedPosition && *target.confirmedPosition >= 1;
        std::optional<QString> percentText;
        if (target.permille && confirmed)
            percentText = percentLabel(*target.permille);
        if (target.resending)
            return { QStringLiteral("Connection dropped, sending again"), percentText, fraction, !percentText };
        if (target.position && target.slotTotal && *target.slotTotal > 0) {
            const qint64 total = *target.slotTotal;
            if (confirmed) {
                const bool fresh = !snapshotAt || now - *snapshotAt <= rowFreshness;
                QStringList parts { words,
                    target.name + QStringLiteral(" has ")
                        + MediaLibrary::formatBytes(std::min(*target.confirmedPosition, total)) + QStringLiteral(" of ")
                        + MediaLibrary::formatBytes(total) };
                if (fresh && target.bytesPerSecond)
                    parts.append(MediaLibrary::formatBytes(*target.bytesPerSecond) + QStringLiteral("/s"));
                if (fresh && target.eta)
                    parts.append(timeLeftLabel(*target.eta));
                return { parts.join(QStringLiteral(" · ")), percentText, fraction, false };
            }
            const QString sending = words + QStringLiteral(" · Sending ") + MediaLibrary::formatBytes(total)
                + QStringLiteral(" to ") + target.name;
            return { withElapsed(sending, target, now), std::nullopt, fraction, true };
        }
    }

    return { withElapsed(words, target, now), std::nullopt, fraction, true };
}

bool targetRowTicks(const TargetProgress& target)
{
    return target.stage && *target.stage != ProgressStage::handingOff && !target.outcome;
}

bool isBackgroundRun(const std::optional<PublishJournalEntry>& entry, const PublishJournal& journal, DateTime now)
{
    if (!entry || entry->owner == journal.owner())
        return false;
    return now - entry->heartbeatAt <= backgroundHeartbeatAge;
}

} // namespace pelmora
