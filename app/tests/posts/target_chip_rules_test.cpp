// The target chip's status table, tooltip, tap and the error dialog's decisions.
#include "ui/posts/target_chip_rules.h"
#include "widgets/badges.h"
#include "widgets/icons.h"

#include "state_fakes.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::makeAccount;
using testing::makePost;
using testing::makeTarget;

// Wraps a kind and a message into a failed result so a table row can hold both in one expression.
// The message matters as much as the kind: the tooltip and the retry toast below are expected to
// give it back word for word.
PublishResult failedWith(PublishErrorKind kind, const QString& message = QStringLiteral("It broke."))
{
    return PublishResult::failure(PublishError::of(kind, message));
}

// One row per status, compared field by field with what targetStatusStyleOf returns. The label is
// streamed with the tone because a bare Tone value in a failure would not say which row broke.
TEST(TargetChipRules, EveryStatusHasItsLabelToneAndIcon)
{
    struct Row {
        TargetStatus status;
        const char* label;
        Tone tone;
        const char* icon;
    };
    const Row rows[] = {
        { TargetStatus::pending, "Queued", Tone::neutral, "more_horiz" },
        { TargetStatus::publishing, "Posting", Tone::info, "sync" },
        { TargetStatus::published, "Live", Tone::success, "check" },
        { TargetStatus::failed, "Failed", Tone::danger, "close" },
        { TargetStatus::awaitingHandoff, "Click to post", Tone::warning, "touch_app" },
        { TargetStatus::handedOff, "Handed off", Tone::success, "share" },
        { TargetStatus::skipped, "Skipped", Tone::neutral, "remove" },
        { TargetStatus::heldByPlatform, "Held by platform", Tone::accent, "cloud_done" },
        { TargetStatus::cancelled, "Cancelled", Tone::neutral, "block" },
    };
    for (const Row& row : rows) {
        const StatusStyle style = targetStatusStyleOf(row.status);
        EXPECT_EQ(style.label, QString::fromUtf8(row.label));
        EXPECT_EQ(style.tone, row.tone) << row.label;
        EXPECT_EQ(style.icon, QString::fromUtf8(row.icon));
        // The name comparison above would still pass if the rules and this table shared a misspelt
        // icon name. Looking the name up in the icon font catches that, since a name without a
        // glyph is expected to give 0.
        EXPECT_NE(iconCodePoint(style.icon), 0u) << row.icon;
    }
    // PmBadges finds the style by the status's name as a string, not by the enum. This pins one
    // status on that second path to the label in the table, so the two lookups cannot drift apart
    // on it.
    EXPECT_EQ(PmBadges().targetStatus(QStringLiteral("awaitingHandoff")).label, QStringLiteral("Click to post"));
}

// Tooltip and tap are read from the same target in each row, because they have to agree: a tooltip
// that says "Open on Mastodon" is only right when the tap opens an address.
TEST(TargetChipRules, TooltipAndTapFollowTheStatus)
{
    const TimeFormatting formatting;
    const DateTime now = DateTime::utc(2026, 3, 1, 10);
    // The address is what separates the first two rows. With a remoteUrl a published target reads
    // "Open on Mastodon" and opens it; the same success with only the id "r1" falls back to
    // "Mastodon: Live" and the tap does nothing.
    const PublishResult live
        = PublishResult::ok(now, QStringLiteral("r1"), { .remoteUrl = QStringLiteral("https://x/1") });
    // A thread that broke off after its first part: an error is present, yet one remote id shows
    // that something is already live. On a cancelled target this turns off the error dialog that a
    // plain cancellation opens.
    PublishResult partly = PublishResult::partialFailure(
        PublishError::of(PublishErrorKind::network, QStringLiteral("Part 2 of 3 failed: gone.")), QStringLiteral("r1"),
        std::nullopt, { .threadRemoteIds = { QStringLiteral("r1") } });
    // The copy must have an error of its own. Its message is cleared here, while the rows built
    // afterwards still expect the words "Part 2 of 3 failed: gone." from `partly`.
    PublishResult partlyNoMessage = partly;
    partlyNoMessage.error->message.clear();
    struct Row {
        PostTarget target;
        QString tooltip;
        TargetChipTap tap;
    };
    // The tooltip prefers the result's own message and falls back to fixed words. A failed target
    // with the message "Limit." shows "Limit."; one without a result shows its bare label
    // "Failed". Both open the error dialog, so a missing result must not disable the tap.
    const QList<Row> rows = {
        { makeTarget(QStringLiteral("a"), TargetStatus::published, live), QStringLiteral("Open on Mastodon"),
            TargetChipTap::openAddress },
        { makeTarget(QStringLiteral("a"), TargetStatus::published, PublishResult::ok(now, QStringLiteral("r1"))),
            QStringLiteral("Mastodon: Live"), TargetChipTap::none },
        { makeTarget(QStringLiteral("a"), TargetStatus::awaitingHandoff), QStringLiteral("Finish on Mastodon"),
            TargetChipTap::handoff },
        { makeTarget(QStringLiteral("a"), TargetStatus::cancelled, partly), QStringLiteral("Part 2 of 3 failed: gone."),
            TargetChipTap::none },
        { makeTarget(QStringLiteral("a"), TargetStatus::cancelled),
            QStringLiteral("You cancelled this before it reached Mastodon"), TargetChipTap::errorDialog },
        { makeTarget(QStringLiteral("a"), TargetStatus::heldByPlatform),
            QStringLiteral("Mastodon publishes this itself at the scheduled time"), TargetChipTap::none },
        { makeTarget(
              QStringLiteral("a"), TargetStatus::failed, failedWith(PublishErrorKind::quota, QStringLiteral("Limit."))),
            QStringLiteral("Limit."), TargetChipTap::errorDialog },
        { makeTarget(QStringLiteral("a"), TargetStatus::failed), QStringLiteral("Failed"), TargetChipTap::errorDialog },
        { makeTarget(QStringLiteral("a"), TargetStatus::skipped), QStringLiteral("Mastodon: Skipped"),
            TargetChipTap::none },
        { makeTarget(QStringLiteral("a"), TargetStatus::pending), QStringLiteral("Mastodon: Queued"),
            TargetChipTap::none },
    };
    for (const Row& row : rows) {
        // The post's status is the same for all rows and the row's target is its only one, so a
        // difference between two tooltips can come only from the target.
        const PostPtr post = makePost(QStringLiteral("p"), PostStatus::partial, { row.target });
        EXPECT_EQ(targetChipTooltip(*post, row.target, QStringLiteral("Mastodon"), formatting, now), row.tooltip);
        EXPECT_EQ(targetChipTapOf(row.target), row.tap) << row.tooltip.toStdString();
    }
    // A partly live cancelled target that has no message of its own.
    const PostTarget quiet = makeTarget(QStringLiteral("a"), TargetStatus::cancelled, partlyNoMessage);
    // With the message gone but a part still live, the tooltip must not claim that the post was
    // cancelled before it reached the network. The live part decides the wording here, where an
    // empty message alone would not.
    EXPECT_EQ(targetChipTooltip(*makePost(QStringLiteral("p"), PostStatus::partial, { quiet }), quiet,
                  QStringLiteral("Mastodon"), formatting, now),
        QStringLiteral("Partly posted to Mastodon"));
}

// A pending chip names a time only if some target of the post has a time of its own. The test
// therefore needs two posts: one where a single target departs from the common time, and one where
// none does.
TEST(TargetChipRules, PendingTargetsTellTheirOwnTimeOnlyWhenTargetsAreTimedApart)
{
    // The expected strings are built with this same object, so the test pins which time is chosen
    // and the words before it, while the format of the time itself may change without breaking it.
    const TimeFormatting formatting { .exact = true, .use24Hour = true };
    const DateTime now = DateTime::utc(2026, 3, 1, 10);
    const DateTime due = DateTime::utc(2026, 3, 2, 9);
    PostTarget own = makeTarget(QStringLiteral("a"), TargetStatus::pending);
    // This one override makes the whole post count as timed apart, so it also changes the tooltip
    // of the target next to it, which has no override.
    own.overrides.edit().scheduledAt = due;
    const PostTarget plain = makeTarget(QStringLiteral("b"), TargetStatus::pending);
    // The post's time is 3 March 09:00 and the first target's own is 2 March 09:00. The first chip
    // must tell 2 March; the second has no time of its own and falls back to the post's 3 March.
    const PostPtr apart
        = makePost(QStringLiteral("p"), PostStatus::scheduled, { own, plain }, DateTime::utc(2026, 3, 3, 9));
    EXPECT_EQ(targetChipTooltip(*apart, own, QStringLiteral("Bluesky"), formatting, now),
        QStringLiteral("Bluesky goes out ") + formatting.scheduled(due, now));
    EXPECT_EQ(targetChipTooltip(*apart, plain, QStringLiteral("Bluesky"), formatting, now),
        QStringLiteral("Bluesky goes out ") + formatting.scheduled(DateTime::utc(2026, 3, 3, 9), now));
    // This post does have a scheduled time, but no target departs from it. The chip then stays at
    // "Bluesky: Queued" and does not repeat the time.
    const PostPtr together = makePost(QStringLiteral("p"), PostStatus::scheduled, { plain }, due);
    EXPECT_EQ(targetChipTooltip(*together, plain, QStringLiteral("Bluesky"), formatting, now),
        QStringLiteral("Bluesky: Queued"));
}

// The advice depends on the kind first, then on the flags, and for an interrupted upload also on
// how the message begins. The order of the checks below follows that narrowing.
TEST(TargetChipRules, AdviceByKindAndFlags)
{
    // The flags are optional, so unset, false and true are three different inputs. The default
    // message "x" matches no special wording, which keeps the message out of the decision unless a
    // case passes one. The result is wrapped in an optional because the advice also accepts a
    // missing error.
    const auto error = [](PublishErrorKind kind, bool retryable = false, std::optional<bool> interrupted = {},
                           std::optional<bool> notAllowed = {}, const QString& message = QStringLiteral("x")) {
        PublishError e = PublishError::of(kind, message, retryable);
        e.uploadInterrupted = interrupted;
        e.notAllowed = notAllowed;
        return std::optional<PublishError>(e);
    };
    const QString generic
        = QStringLiteral("Retry, and if it keeps failing, copy the details above when reporting the problem.");
    const QString slow
        = QStringLiteral("A slow connection or the server can end an upload early, and PELMORA cannot "
                         "tell which it was. Retry when nothing else is uploading, or use a smaller file.");
    const QString look = QStringLiteral("Look on the site first: it may be there. Retry only if it is not.");
    // The kind is auth in both checks and only notAllowed differs: a network that forbids the
    // action must not send the user to sign in again. Just the opening words are compared, which
    // leaves the rest of both sentences free to change.
    EXPECT_TRUE(targetErrorAdvice(error(PublishErrorKind::auth, false, {}, true))
                    .startsWith(QStringLiteral("The network does not allow this.")));
    EXPECT_TRUE(targetErrorAdvice(error(PublishErrorKind::auth)).startsWith(QStringLiteral("The sign-in expired")));
    EXPECT_EQ(targetErrorAdvice(error(PublishErrorKind::network, true, true)), slow);
    // Not retryable, yet the answer is the upload advice, because the message begins with "Part 2
    // of 3 failed:" or, just below, "Post 2 of 3 failed:". The same kind and flags with the
    // message "x" give the "look on the site first" advice instead.
    EXPECT_EQ(targetErrorAdvice(error(
                  PublishErrorKind::network, false, true, {}, QStringLiteral("Part 2 of 3 failed: the upload ended."))),
        slow);
    EXPECT_EQ(targetErrorAdvice(error(
                  PublishErrorKind::network, false, true, {}, QStringLiteral("Post 2 of 3 failed: the upload ended."))),
        slow);
    // An interrupted upload that is not retryable may have arrived all the same, so the advice is
    // to look before retrying. A blind retry could post it twice.
    EXPECT_EQ(targetErrorAdvice(error(PublishErrorKind::network, false, true)), look);
    EXPECT_EQ(targetErrorAdvice(error(PublishErrorKind::network, false, false)),
        QStringLiteral(
            "This is usually temporary: a connection problem or the platform being busy. Retry in a minute."));
    EXPECT_EQ(targetErrorAdvice(error(PublishErrorKind::quota)),
        QStringLiteral("A posting limit was reached. Retry after it resets, or post this one by hand-off."));
    EXPECT_EQ(targetErrorAdvice(error(PublishErrorKind::validation)),
        QStringLiteral("The platform rejected the content. Customize the post for this network and retry."));
    EXPECT_EQ(targetErrorAdvice(error(PublishErrorKind::configuration)),
        QStringLiteral("Something needs setting up first (see the message above)."));
    EXPECT_EQ(targetErrorAdvice(error(PublishErrorKind::unsupported)),
        QStringLiteral("This account type cannot do that. Try a different tier for this platform."));
    EXPECT_EQ(targetErrorAdvice(error(PublishErrorKind::cancelled)),
        QStringLiteral("Publishing was cancelled before this network got the post. Retry to post it now."));
    // The platform kind has no advice of its own and shares the general sentence with a missing
    // error, so the dialog has something to say even when the target carries no result.
    EXPECT_EQ(targetErrorAdvice(error(PublishErrorKind::platform)), generic);
    EXPECT_EQ(targetErrorAdvice(std::nullopt), generic);
}

// Three conditions must hold together: an auth error, not marked as not allowed, on a known
// account that is not on the hand-off tier. Each negative check below breaks one of them and keeps
// the others.
TEST(TargetChipRules, ReconnectIsOfferedOnlyForARefusedSignInOfAnAccountThatCanSignIn)
{
    const auto auth = std::optional(PublishError::of(PublishErrorKind::auth, QStringLiteral("Expired.")));
    // A copy, so that `auth` keeps its notAllowed unset for the checks that use it after
    // `refused`.
    auto refused = auth;
    refused->notAllowed = true;
    ConnectedAccount account = makeAccount(QStringLiteral("a"));
    // Only the tier differs from `account`, so the refusal for this copy can come from nothing
    // else. A hand-off account has no sign-in to renew.
    ConnectedAccount handoff = account;
    handoff.tier = PlatformTier::handoff;
    EXPECT_TRUE(targetErrorOffersReconnect(auth, account));
    EXPECT_FALSE(targetErrorOffersReconnect(refused, account));
    EXPECT_FALSE(targetErrorOffersReconnect(auth, handoff));
    EXPECT_FALSE(targetErrorOffersReconnect(auth, std::nullopt));
    EXPECT_FALSE(targetErrorOffersReconnect(PublishError::of(PublishErrorKind::network, QStringLiteral("x")), account));
    EXPECT_FALSE(targetErrorOffersReconnect(std::nullopt, account));
}

TEST(TargetChipRules, TitleAndRetryToasts)
{
    // The title follows the status alone; neither target has a result. A cancelled target is
    // worded as not posted, a failed one as refused by the network.
    EXPECT_EQ(targetErrorTitle(makeTarget(QStringLiteral("a"), TargetStatus::cancelled), QStringLiteral("Threads")),
        QStringLiteral("Not posted to Threads"));
    EXPECT_EQ(targetErrorTitle(makeTarget(QStringLiteral("a"), TargetStatus::failed), QStringLiteral("Threads")),
        QStringLiteral("Threads did not take it"));

    // The toast finds its target in the post by account id, so the "a" passed here has to match
    // the id that every caller gives its target.
    const auto toastAfter = [](PostTarget target) {
        return targetRetryToast(*makePost(QStringLiteral("p"), PostStatus::partial, { std::move(target) }),
            QStringLiteral("a"), QStringLiteral("Threads"));
    };
    const DateTime at = DateTime::utc(2026, 3, 1);
    EXPECT_EQ(toastAfter(
                  makeTarget(QStringLiteral("a"), TargetStatus::published, PublishResult::ok(at, QStringLiteral("r")))),
        (PostToast { QStringLiteral("Posted to Threads"), QStringLiteral("check_circle") }));
    // A failure with a message gets the prefix "Still failing: " before it, while the cancelled
    // target below, which has no result, shows only its status label. Both use the error icon.
    EXPECT_EQ(toastAfter(makeTarget(QStringLiteral("a"), TargetStatus::failed,
                  failedWith(PublishErrorKind::network, QStringLiteral("Down again.")))),
        (PostToast { QStringLiteral("Still failing: Down again."), QStringLiteral("error") }));
    EXPECT_EQ(toastAfter(makeTarget(QStringLiteral("a"), TargetStatus::cancelled)),
        (PostToast { QStringLiteral("Cancelled"), QStringLiteral("error") }));
    EXPECT_EQ(couldNotPublishToast(QStringLiteral("Busy")),
        (PostToast { QStringLiteral("Could not publish: Busy"), QStringLiteral("error") }));
}

} // namespace
} // namespace pelmora
