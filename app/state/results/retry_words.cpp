/*
 * Words the line shown while a failed target waits for its next try: the last error closed as a
 * sentence, then when the retry is due. The line for a target and the line for a post share the
 * same helpers, so both read alike.
 */
#include "state/results/retry_words.h"

#include "publish/publish_options.h"
#include "publish/retry_wait.h"
#include "state/time_formatting.h"

namespace pelmora {

namespace {

QString sentence(QString text)
{
    text = text.trimmed();
    if (!text.isEmpty() && !text.endsWith(u'.') && !text.endsWith(u'!') && !text.endsWith(u'?'))
        text.append(u'.');
    return text;
}

QString errorOf(const PostTarget& target)
{
    const QString message = target.result && target.result->error ? target.result->error->message : QString();
    return message.trimmed().isEmpty() ? QStringLiteral("The last try failed.") : sentence(message);
}

} // namespace

QString retryWhenWords(DateTime at, DateTime now, bool use24Hour)
{
    // A time equal to now counts as due. Callers pass now when no retry time is known, which ends
    // up here as well.
    if (!now.isBefore(at))
        return QStringLiteral("Trying again any moment");
    // Compares local calendar days, not elapsed hours: at 23:50, a retry at 00:10 already belongs
    // to the next day.
    if (at.toLocal().toQDateTime().date() == now.toLocal().toQDateTime().date())
        return QStringLiteral("Trying again at ") + clockFormat(use24Hour).format(at);
    return QStringLiteral("Trying again ") + dayLabel(at, now, true, use24Hour);
}

QString retryWaitLine(const PostTarget& target, DateTime now, bool use24Hour)
{
    if (!awaitsRetry(target))
        return {};
    const std::optional<DateTime> at = retryDueAt(target, PublishOptions {}.retryBackoff);
    return errorOf(target) + u' ' + retryWhenWords(at.value_or(now), now, use24Hour) + u'.';
}

QString postRetryWaitLine(
    const Post& post, DateTime now, bool use24Hour, const std::function<QString(const QString&)>& nameOf)
{
    const PostTarget* first = nullptr;
    for (const PostTarget& target : post.targets) {
        if (awaitsRetry(target)) {
            first = &target;
            break;
        }
    }
    if (!first)
        return {};
    const QString name = nameOf ? nameOf(first->accountId) : QString();
    // The earliest time of the whole post, which may belong to another target than the error
    // shown.
    const std::optional<DateTime> at = nextRetryAt(post, PublishOptions {}.retryBackoff);
    return (name.isEmpty() ? QString() : name + QStringLiteral(": ")) + errorOf(*first) + u' '
        + retryWhenWords(at.value_or(now), now, use24Hour) + u'.';
}

} // namespace pelmora
