/*
 * Maps statuses, tiers and tones to the labels, palette token names and icon names that pills and
 * the character ring draw. The free functions hold the tables and thresholds and keep no state.
 * The QML-facing methods turn names or a plain integer limit into typed values, choose a fallback
 * for unknown names, and then call those functions. Colours leave here as token names, so turning
 * them into real colours is up to the caller.
 */
#include "badges.h"

#include "model/target_retry.h"

#include <algorithm>

namespace pelmora {

ToneColors toneColors(Tone tone)
{
    switch (tone) {
    case Tone::neutral:
        return { QStringLiteral("inkMuted"), QStringLiteral("well") };
    case Tone::accent:
        return { QStringLiteral("accent"), QStringLiteral("accentSoft") };
    case Tone::success:
        return { QStringLiteral("success"), QStringLiteral("successSoft") };
    case Tone::warning:
        return { QStringLiteral("warning"), QStringLiteral("warningSoft") };
    case Tone::danger:
        return { QStringLiteral("danger"), QStringLiteral("dangerSoft") };
    case Tone::info:
        return { QStringLiteral("info"), QStringLiteral("infoSoft") };
    }
    // Reached only by a value outside the enumerators; it paints as neutral. The switch has no
    // default label, so a compiler can warn when a new tone lacks a case.
    return { QStringLiteral("inkMuted"), QStringLiteral("well") };
}

StatusStyle tierBadgeStyle(PlatformTier tier)
{
    switch (tier) {
    case PlatformTier::openApi:
        return { QStringLiteral("Auto"), Tone::success, QStringLiteral("bolt") };
    case PlatformTier::byokApi:
        return { QStringLiteral("Your keys"), Tone::info, QStringLiteral("key") };
    case PlatformTier::handoff:
        return { QStringLiteral("Hand-off"), Tone::warning, QStringLiteral("share") };
    case PlatformTier::webSession:
        return { QStringLiteral("Web session"), Tone::danger, QStringLiteral("science") };
    }
    return {};
}

// Only a post still in the scheduled status counts, so one that has moved on to partial or
// published keeps its own label. An empty target list gives false.
bool isPartlyPublished(const Post& post)
{
    return post.status == PostStatus::scheduled
        && std::any_of(post.targets.cbegin(), post.targets.cend(), [](const PostTarget& target) {
               return target.status == TargetStatus::published || target.status == TargetStatus::handedOff;
           });
}

// Derives the pill from the targets first and from the stored status last. The order matters: a
// scheduled post with one target live and another waiting for a retry reads "Partly published",
// because that test comes before the retry test.
StatusStyle postStatusStyleOf(const Post& post)
{
    if (isPartlyPublished(post))
        return { QStringLiteral("Partly published"), Tone::accent, QStringLiteral("timelapse") };
    // Nothing out yet, and a network failed it: PELMORA tries again on its own.
    if (waitsForRetry(post))
        return { QStringLiteral("Will retry"), Tone::warning, QStringLiteral("refresh") };
    switch (post.status) {
    case PostStatus::draft:
        return { QStringLiteral("Draft"), Tone::neutral, QStringLiteral("edit_note") };
    case PostStatus::scheduled:
        return { QStringLiteral("Scheduled"), Tone::accent, QStringLiteral("schedule") };
    case PostStatus::publishing:
        return { QStringLiteral("Publishing"), Tone::info, QStringLiteral("sync") };
    case PostStatus::published:
        return { QStringLiteral("Published"), Tone::success, QStringLiteral("check_circle") };
    case PostStatus::partial:
        return { QStringLiteral("Needs you"), Tone::warning, QStringLiteral("pending_actions") };
    case PostStatus::failed:
        return { QStringLiteral("Failed"), Tone::danger, QStringLiteral("error") };
    case PostStatus::cancelled:
        return { QStringLiteral("Cancelled"), Tone::neutral, QStringLiteral("block") };
    }
    return {};
}

// The retry test needs the whole target, so it sits in this overload; the one taking a bare status
// shows the same target as its plain status.
StatusStyle targetStatusStyleOf(const PostTarget& target)
{
    if (awaitsRetry(target))
        return { QStringLiteral("Will retry"), Tone::warning, QStringLiteral("refresh") };
    return targetStatusStyleOf(target.status);
}

StatusStyle targetStatusStyleOf(TargetStatus status)
{
    switch (status) {
    case TargetStatus::pending:
        return { QStringLiteral("Queued"), Tone::neutral, QStringLiteral("more_horiz") };
    case TargetStatus::publishing:
        return { QStringLiteral("Posting"), Tone::info, QStringLiteral("sync") };
    case TargetStatus::published:
        return { QStringLiteral("Live"), Tone::success, QStringLiteral("check") };
    case TargetStatus::failed:
        return { QStringLiteral("Failed"), Tone::danger, QStringLiteral("close") };
    case TargetStatus::awaitingHandoff:
        // A computer clicks where a phone taps.
        return { QStringLiteral("Click to post"), Tone::warning, QStringLiteral("touch_app") };
    case TargetStatus::handedOff:
        return { QStringLiteral("Handed off"), Tone::success, QStringLiteral("share") };
    case TargetStatus::skipped:
        return { QStringLiteral("Skipped"), Tone::neutral, QStringLiteral("remove") };
    case TargetStatus::heldByPlatform:
        return { QStringLiteral("Held by platform"), Tone::accent, QStringLiteral("cloud_done") };
    case TargetStatus::cancelled:
        return { QStringLiteral("Cancelled"), Tone::neutral, QStringLiteral("block") };
    }
    return {};
}

// Builds the ring in one pass: ratio first, then the ring colour, then the number, which reuses
// both. With a limit of 280 and no thread, 230 used gives about 0.82, an accent ring and a faint
// 50; 260 gives about 0.93 and a warning 20; 290 gives a danger ring at size 1.15 and -10.
CharRingView charRingView(int used, std::optional<int> limit, bool showCount, bool alwaysShowCount, int parts)
{
    CharRingView view;
    // Without a limit there is no ratio to judge, so the used count shows whatever `showCount`
    // says, and the remaining fields keep their defaults.
    if (!limit) {
        view.number = QString::number(used);
        view.numberKey = view.number;
        view.numberColor = QStringLiteral("inkFaint");
        view.showNumber = true;
        return view;
    }
    const bool thread = parts > 1;
    view.hasRing = true;
    // A limit of zero would divide by zero, so it is drawn as a full ring instead.
    view.ratio = *limit == 0 ? 1.0 : double(used) / double(*limit);
    view.progress = std::clamp(view.ratio, 0.0, 1.0);
    view.over = view.ratio > 1;
    view.sizeFactor = view.over ? 1.15 : 1.0;
    // A thread is tested first: text longer than one post is expected there, so its ring stays in
    // the info colour even when the ratio passes 1.
    if (thread)
        view.ringColor = QStringLiteral("info");
    else if (view.over)
        view.ringColor = QStringLiteral("danger");
    else if (view.ratio >= 0.9)
        view.ringColor = QStringLiteral("warning");
    else
        view.ringColor = QStringLiteral("accent");
    // `showCount` set to false hides the number in every case with a limit. Otherwise it appears
    // from 80% of the limit on, or earlier for a thread or when asked to show always.
    view.showNumber = showCount && (alwaysShowCount || view.ratio >= 0.8 || thread);
    if (thread) {
        view.number = QString::number(parts) + QStringLiteral(" parts");
        // The prefix keeps the key of "3 parts" ("p3") apart from that of 3 characters left ("3"),
        // so switching between the two counts as a change.
        view.numberKey = QStringLiteral("p") + QString::number(parts);
        view.numberColor = view.ringColor;
        view.tooltip = QString::number(used) + QStringLiteral(" characters → ") + QString::number(parts)
            + QStringLiteral("-part thread");
    } else {
        view.number = QString::number(*limit - used);
        view.numberKey = view.number;
        // The number can show from 0.8 on but takes the ring's colour only from 0.9, the same
        // threshold at which the ring turns to warning.
        view.numberColor = view.ratio < 0.9 ? QStringLiteral("inkFaint") : view.ringColor;
        view.tooltip
            = QString::number(used) + QStringLiteral(" / ") + QString::number(*limit) + QStringLiteral(" characters");
    }
    return view;
}

QString PmBadges::toneInk(const QString& tone) const
{
    return toneColors(enumFromName<Tone>(tone).value_or(Tone::neutral)).ink;
}

QString PmBadges::toneFill(const QString& tone) const
{
    return toneColors(enumFromName<Tone>(tone).value_or(Tone::neutral)).fill;
}

// An unknown tier name gives a default style with an empty label and icon, not a guessed tier.
StatusStyle PmBadges::tierBadge(const QString& tier) const
{
    const auto value = enumFromName<PlatformTier>(tier);
    return value ? tierBadgeStyle(*value) : StatusStyle {};
}

// Only a status name arrives here, so the result is never "Will retry"; that needs the overload
// taking a target.
StatusStyle PmBadges::targetStatus(const QString& status) const
{
    return targetStatusStyleOf(enumFromName<TargetStatus>(status).value_or(TargetStatus::pending));
}

CharRingView PmBadges::charRing(int used, int limit, bool showCount, bool alwaysShowCount, int parts) const
{
    return charRingView(used, limit < 0 ? std::nullopt : std::optional<int>(limit), showCount, alwaysShowCount, parts);
}

} // namespace pelmora

#include "moc_badges.cpp"
