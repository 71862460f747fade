// The activity list, the target chips and the post detail acting on a real workspace through the post
// actions: clearing failures, retrying, the error dialog with reconnect, hand-offs in order, marking
// hand-offs, deleting from the detail, and screens that go while an action waits.
#include "ui/posts/activity_screen.h"
#include "ui/posts/post_detail_screen.h"

#include "state/app_router.h"
#include "state/post_store.h"
#include "state/posts/post_reading.h"

#include "model_roles.h"
#include "post_screen_world.h"
#include "virtual_time.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::makePost;
using testing::makeTarget;
using testing::waitForTask;

// Short form for a failure with a known outcome, used both for stored targets and for what an
// adapter returns.
PublishResult failure(PublishErrorKind kind, const QString& message)
{
    return PublishResult::failure(PublishError::of(kind, message));
}

/// A create that may have reached the network: its attempt began at `at`.
PublishResult unconfirmedAt(const QString& network, DateTime at)
{
    PublishError error = PublishError::of(PublishErrorKind::network, PublishError::unconfirmedMessage(network));
    // This flag and the attempt below set the result apart from a plain network failure. The tests
    // for "It's there" depend on both: the flag makes the offer appear, and the attempt's time
    // becomes the publishing time.
    error.outcomeUnknown = true;
    error.attempt = CreateAttempt { QStringLiteral("0123456789abcdef0123456789abcdef"), at };
    return PublishResult::failure(error);
}

/// The screens over a real workspace; questions are answered by `answer`, or left open when it gives none.
class ActivityFlow : public testing::PostScreenWorld {
protected:
    /// Waits for the stores to show the stored posts again, as they do after a change.
    void sync() { catchUp(); }

    // Posts must be stored before this is called: the stores catch up first, so the new controller
    // starts with them. It listens before the screen is handed out, so no prompt or toast of a
    // later action is missed.
    template<typename Controller> std::unique_ptr<Controller> screen()
    {
        sync();
        auto controller = std::make_unique<Controller>(seams);
        controller->setStores(stores());
        listen(controller.get());
        return controller;
    }

    // Records every question as "kind: title", for example "confirm: Clear 1 failed post?", and
    // every toast as "message [icon]". The controller is the context of both connections, so they
    // end with it, while the records stay in the fixture for checks after a screen is gone.
    void listen(PostScreenController* controller)
    {
        QObject::connect(controller, &PostScreenController::promptRequested, controller, [this](ShellPrompt* prompt) {
            const QVariantMap payload = prompt->payload().toMap();
            asked.append(promptKindName(prompt->kind()) + QStringLiteral(": ")
                + payload.value(QStringLiteral("title")).toString());
            payloads.append(payload);
            // There are three outcomes: a value answers the prompt, an empty optional dismisses
            // it, and with no `answer` set the prompt stays open in `pending`.
            if (answer) {
                if (const std::optional<QVariant> a = answer(promptKindName(prompt->kind()), payload))
                    prompt->respond(*a);
                else
                    prompt->dismiss();
            } else {
                pending = prompt;
            }
        });
        QObject::connect(controller, &PostScreenController::toasted, controller,
            [this](const QString& message, const QString& icon) {
                toasts.append(message + QStringLiteral(" [") + icon + QStringLiteral("]"));
            });
    }

    // Makes one network refuse from now on. The account is noted in `published` before the failure
    // is returned, so that list counts attempts and not successes. A1 goes to the alpha adapter,
    // and any other id goes to beta.
    void failWith(const QString& accountId, PublishResult result)
    {
        adapters.value(accountId == A1 ? QStringLiteral("alpha") : QStringLiteral("beta"))->onPublish
            = [this, result](
                  PostVariant, ConnectedAccount account, SecretMap, AdapterContext&) -> QCoro::Task<PublishResult> {
            published.append(account.id);
            co_return result;
        };
    }

    std::function<std::optional<QVariant>(const QString& kind, const QVariantMap& payload)> answer;
    // A guarded pointer, since an open prompt may be destroyed along with its screen; it then
    // reads as null instead of dangling.
    QPointer<ShellPrompt> pending;
    // Grows together with `payloads`: the same index in both lists belongs to the same question.
    QStringList asked;
    QList<QVariantMap> payloads;
    QStringList toasts;
};

TEST_F(ActivityFlow, ClearingAsksForThePostsNotRunningAndReportsTheCount)
{
    store(*makePost(QStringLiteral("f1"), PostStatus::failed,
        { makeTarget(A1, TargetStatus::failed, failure(PublishErrorKind::network, QStringLiteral("Down."))) }));
    store(*makePost(QStringLiteral("f2"), PostStatus::failed,
        { makeTarget(A1, TargetStatus::failed, failure(PublishErrorKind::network, QStringLiteral("Down."))) }));
    // A run of f2 is under way: it is left out.
    active->begin(QStringLiteral("f2"), std::make_shared<CancellationSignal>());
    auto activity = screen<ActivityScreenController>();
    EXPECT_TRUE(activity->hasFailed());
    answer = [](const QString&, const QVariantMap& payload) -> std::optional<QVariant> {
        // These checks run inside the answer, while the clearing task waits for it. The check on
        // `asked` after the task shows that the question came up at all.
        EXPECT_EQ(payload.value(QStringLiteral("message")).toString(),
            QStringLiteral("Posts that reached no network are deleted. Posts that reached some networks keep them, and "
                           "the networks "
                           "that failed or were cancelled are marked as skipped. This cannot be undone."));
        EXPECT_EQ(payload.value(QStringLiteral("confirmLabel")).toString(), QStringLiteral("Clear failed"));
        EXPECT_TRUE(payload.value(QStringLiteral("destructive")).toBool());
        return true;
    };
    waitForTask(activity->clearFailedTask());
    // Two posts are stored as failed, but f2 is running, so both the question and the toast speak
    // of one.
    EXPECT_EQ(asked, QStringList { QStringLiteral("confirm: Clear 1 failed post?") });
    EXPECT_EQ(toasts, QStringList { QStringLiteral("Cleared 1 failed post [sweep]") });
    EXPECT_EQ(saved(QStringLiteral("f1")), nullptr);
    EXPECT_NE(saved(QStringLiteral("f2")), nullptr);

    // Only the running post is left: nothing is asked.
    sync();
    activity->refresh();
    waitForTask(activity->clearFailedTask());
    // The count stays at the one question from before, although f2 is still stored as failed.
    EXPECT_EQ(asked.size(), 1);
}

TEST_F(ActivityFlow, TilesAndFilterFollowThePosts)
{
    // One post with two waiting networks, so that counting targets and counting posts give
    // different numbers.
    store(*makePost(QStringLiteral("w"), PostStatus::partial,
        { makeTarget(A1, TargetStatus::awaitingHandoff), makeTarget(A2, TargetStatus::awaitingHandoff) }));
    store(*makePost(QStringLiteral("p"), PostStatus::published, { makeTarget(A1, TargetStatus::published) }));
    store(*makePost(QStringLiteral("d"), PostStatus::draft, { makeTarget(A1, TargetStatus::pending) }));
    auto activity = screen<ActivityScreenController>();
    // The draft is stored too but is not listed, which leaves "w" and "p".
    EXPECT_EQ(activity->posts()->rowCount(), 2);
    // The tile, the segment label and the footer count hand-offs, not posts: the single post "w"
    // makes 2.
    EXPECT_EQ(activity->tileValues()[2].value, 2);
    EXPECT_EQ(
        activity->segments()[1].toMap().value(QStringLiteral("label")).toString(), QStringLiteral("Needs you (2)"));
    const ActivityFooterView footer
        = activity->posts()
              ->data(activity->posts()->index(activity->posts()->rowOf(QStringLiteral("w"))),
                  testing::roleOf<ActivityPostsModel>("footerView"))
              .value<ActivityFooterView>();
    EXPECT_EQ(footer.handoffLabel, QStringLiteral("Finish 2 hand-offs"));

    activity->tapTile(2);
    EXPECT_EQ(activity->filterName(), QStringLiteral("attention"));
    // The filter works on posts, so the two hand-offs counted above show as one row.
    EXPECT_EQ(activity->posts()->rowCount(), 1);
    activity->setFilterName(QStringLiteral("failed"));
    EXPECT_EQ(activity->posts()->rowCount(), 0);
    EXPECT_FALSE(activity->clearButtonShown());
    // "Failed" reads 0: its tile selects nothing.
    activity->tapTile(3);
    EXPECT_EQ(activity->filterName(), QStringLiteral("failed"));

    activity->openPost(QStringLiteral("w"));
    activity->startNewPost();
    // Both moves are checked together, in the order in which they were made.
    EXPECT_EQ(router.went, (QStringList { QStringLiteral("/activity/post/w"), QStringLiteral("/compose") }));
    EXPECT_TRUE(composer->empty()) << "a new post starts blank";
}

TEST_F(ActivityFlow, AnEmptyListSaysPostsAreDeletedOnceEverywhereAndOpensThatSetting)
{
    // Right after a post went everywhere under the default "Delete it right away" the list is empty.
    auto activity = screen<ActivityScreenController>();
    ASSERT_FALSE(activity->hasHistory());
    EXPECT_TRUE(activity->emptyBody().endsWith(QStringLiteral("(Settings > Activity and history).")));
    EXPECT_TRUE(activity->retentionSettingShown());
    activity->openRetentionSetting();
    ASSERT_EQ(router.went, QStringList { QStringLiteral("/settings?section=Activity%20and%20history") });
    // The address is read back through the real routes, so the test fails if the link and the
    // routing stop agreeing. The query must not change the matched pattern, and "%20" must come
    // back as a space for the section to be found.
    AppRouter routes;
    EXPECT_EQ(routes.patternOf(router.went.constFirst()), QStringLiteral("/settings"));
    EXPECT_EQ(settingsSectionOf(routes.parametersOf(router.went.constFirst())), QStringLiteral("Activity and history"));

    // Posts that stay have nothing to explain.
    AppSettings keeping = services->settings();
    // Works on a copy of the current settings, so that retention is the only thing that differs,
    // and a new screen is then built on it.
    keeping.publishedPostRetention = PublishedPostRetention::retainIndefinitely;
    settings->adopt(keeping);
    auto kept = screen<ActivityScreenController>();
    EXPECT_FALSE(kept->retentionSettingShown());
    EXPECT_EQ(
        kept->emptyBody(), QStringLiteral("Everything you publish shows up here, with a live link for every network."));
}

TEST_F(ActivityFlow, FooterRetryRunsExactlyTheTargetsThatNeedIt)
{
    // One network failed and one is out already: sending to A2 again would post twice, so the run
    // may include A1 only.
    store(*makePost(QStringLiteral("p"), PostStatus::partial,
        { makeTarget(A1, TargetStatus::failed, failure(PublishErrorKind::network, QStringLiteral("Down."))),
            makeTarget(A2, TargetStatus::published, PublishResult::ok(clock.now(), QStringLiteral("r2"))) }));
    auto activity = screen<ActivityScreenController>();
    waitForTask(activity->retryTask(QStringLiteral("p")));
    EXPECT_EQ(published, QStringList { A1 });
    EXPECT_EQ(saved(QStringLiteral("p"))->targetFor(A1)->status, TargetStatus::published);
    // The summary counts what the retry sent, not the network that had the post before it.
    EXPECT_EQ(toasts, QStringList { QStringLiteral("Posted to 1 [check_circle]") });
}

TEST_F(ActivityFlow, ChipRetryFromTheErrorDialog)
{
    // A cancelled target with no result at all, which is why the dialog falls back to "Unknown
    // error" and its title says "Not posted" instead of naming a failure.
    store(*makePost(QStringLiteral("p"), PostStatus::cancelled, { makeTarget(A1, TargetStatus::cancelled) }));
    auto activity = screen<ActivityScreenController>();
    answer = [](const QString&, const QVariantMap&) -> std::optional<QVariant> { return QStringLiteral("retry"); };
    waitForTask(activity->tapChipTask(QStringLiteral("p"), A1));
    EXPECT_EQ(asked, QStringList { QStringLiteral("targetError: Not posted to Alpha") });
    // The dialog offers reconnecting only where the sign-in is at fault, and a cancelled target
    // says nothing of that.
    EXPECT_FALSE(payloads[0].value(QStringLiteral("reconnect")).toBool());
    EXPECT_EQ(payloads[0].value(QStringLiteral("message")).toString(), QStringLiteral("Unknown error"));
    EXPECT_EQ(published, QStringList { A1 });
    EXPECT_EQ(toasts, QStringList { QStringLiteral("Posted to Alpha [check_circle]") });

    // Failing again reports the new message.
    store(*makePost(QStringLiteral("q"), PostStatus::failed,
        { makeTarget(A1, TargetStatus::failed, failure(PublishErrorKind::network, QStringLiteral("Down."))) }));
    // The stored failure says "Down." and the retry fails with "Too long.", so the toast shows
    // which of the two is reported.
    failWith(A1, failure(PublishErrorKind::validation, QStringLiteral("Too long.")));
    sync();
    waitForTask(activity->tapChipTask(QStringLiteral("q"), A1));
    EXPECT_EQ(asked.last(), QStringLiteral("targetError: Alpha did not take it"));
    EXPECT_EQ(toasts.last(), QStringLiteral("Still failing: Too long. [error]"));

    // Closing the dialog retries nothing.
    answer = [](const QString&, const QVariantMap&) -> std::optional<QVariant> { return std::nullopt; };
    sync();
    waitForTask(activity->tapChipTask(QStringLiteral("q"), A1));
    // One attempt for "p" and one failed attempt for "q"; the dismissed dialog adds no third.
    EXPECT_EQ(published.size(), 2);
}

TEST_F(ActivityFlow, ReconnectAndRetryOnlyAfterASuccessfulReconnect)
{
    // The kind of the error is what matters here: an auth failure makes the dialog offer
    // reconnecting and give advice about the expired sign-in.
    store(*makePost(QStringLiteral("p"), PostStatus::failed,
        { makeTarget(A1, TargetStatus::failed, failure(PublishErrorKind::auth, QStringLiteral("Expired."))) }));
    auto activity = screen<ActivityScreenController>();
    QStringList reconnected;
    bool succeeds = false;
    // Stands in for the real sign-in. It holds the locals by reference, so changing `succeeds`
    // later changes the outcome of the step already installed; the locals must live until the
    // tasks are done.
    activity->setReconnectStep([&](QPointer<QObject>, ConnectedAccount account) -> QCoro::Task<bool> {
        reconnected.append(account.id);
        co_return succeeds;
    });
    answer = [](const QString&, const QVariantMap& payload) -> std::optional<QVariant> {
        EXPECT_TRUE(payload.value(QStringLiteral("reconnect")).toBool());
        EXPECT_TRUE(
            payload.value(QStringLiteral("advice")).toString().startsWith(QStringLiteral("The sign-in expired")));
        return QStringLiteral("reconnect");
    };
    waitForTask(activity->tapChipTask(QStringLiteral("p"), A1));
    EXPECT_EQ(reconnected, QStringList { A1 });
    // The reconnect was tried and failed, so nothing is sent and no toast claims a result.
    EXPECT_TRUE(published.isEmpty());
    EXPECT_TRUE(toasts.isEmpty());

    succeeds = true;
    // The post is unchanged after the failed reconnect, so the same tap asks again and this time
    // goes on to publish.
    waitForTask(activity->tapChipTask(QStringLiteral("p"), A1));
    EXPECT_EQ(published, QStringList { A1 });
    EXPECT_EQ(toasts, QStringList { QStringLiteral("Posted to Alpha [check_circle]") });
}

TEST_F(ActivityFlow, ChipOpensThePublishedAddress)
{
    // Both targets are published, but only the first result carries an address, so one chip has
    // something to open and the other has not.
    store(*makePost(QStringLiteral("p"), PostStatus::published,
        { makeTarget(A1, TargetStatus::published,
              PublishResult::ok(
                  clock.now(), QStringLiteral("r"), { .remoteUrl = QStringLiteral("https://alpha.example/r") })),
            makeTarget(A2, TargetStatus::published, PublishResult::ok(clock.now(), QStringLiteral("r2"))) }));
    auto activity = screen<ActivityScreenController>();
    waitForTask(activity->tapChipTask(QStringLiteral("p"), A1));
    // Without an address the chip does nothing.
    waitForTask(activity->tapChipTask(QStringLiteral("p"), A2));
    EXPECT_EQ(desktop->opened, QStringList { QStringLiteral("https://alpha.example/r") });
    EXPECT_TRUE(asked.isEmpty());
}

TEST(HandoffsInOrder, RunOneAfterTheOtherAndStopAtTheFirstFailure)
{
    QStringList ran;
    // The account is noted before the throw, so `ran` also shows the hand-off that failed. As this
    // is a coroutine, the exception reaches the caller when the task is awaited, not when it is
    // made.
    const auto run = [&ran](QString accountId) -> QCoro::Task<Post> {
        ran.append(accountId);
        if (accountId == QStringLiteral("b"))
            throw PelmoraException(QStringLiteral("The sheet could not open."));
        co_return Post {};
    };
    EXPECT_EQ(waitForTask(runHandoffsInOrder({ QStringLiteral("a"), QStringLiteral("c") }, run)), std::nullopt);
    EXPECT_EQ(ran, (QStringList { QStringLiteral("a"), QStringLiteral("c") }));
    ran.clear();
    // The text of the first exception is the result, where a full run gives an empty optional. "c"
    // comes after the failing "b" and is never started.
    EXPECT_EQ(waitForTask(runHandoffsInOrder({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }, run)),
        QStringLiteral("The sheet could not open."));
    EXPECT_EQ(ran, (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
}

TEST_F(ActivityFlow, DetailMarksHandOffsAndRetriesOneTarget)
{
    // One target for each half of the test: A1 waits for its hand-off and is marked by hand, and
    // A2 failed and is sent again.
    store(*makePost(QStringLiteral("p"), PostStatus::partial,
        { makeTarget(A1, TargetStatus::awaitingHandoff),
            makeTarget(A2, TargetStatus::failed, failure(PublishErrorKind::network, QStringLiteral("Down."))) }));
    auto detail = screen<PostDetailController>();
    detail->setPostId(QStringLiteral("p"));
    ASSERT_TRUE(detail->found());
    EXPECT_EQ(detail->destinations(), QStringLiteral("2 destinations"));
    EXPECT_TRUE(detail->networks()->rowFor(A1)->markPostedShown);

    // The flag sets the direction: true takes the target from awaiting to handed off, and false
    // takes it back.
    waitForTask(detail->markPostedTask(A1, true));
    EXPECT_EQ(saved(QStringLiteral("p"))->targetFor(A1)->status, TargetStatus::handedOff);
    // The mark is already saved, but the rows are built from the stores, so these must catch up
    // and the screen must refresh before the row offers the opposite action.
    sync();
    detail->refresh();
    EXPECT_TRUE(detail->networks()->rowFor(A1)->markNotPostedShown);
    waitForTask(detail->markPostedTask(A1, false));
    EXPECT_EQ(saved(QStringLiteral("p"))->targetFor(A1)->status, TargetStatus::awaitingHandoff);

    waitForTask(detail->retryTargetTask(A2));
    EXPECT_EQ(published, QStringList { A2 });
    // A row left busy after its task would keep looking as if work went on. The detail shows the
    // outcome in the row itself, so no toast is expected either.
    EXPECT_FALSE(detail->networks()->rowFor(A2)->busy);
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(ActivityFlow, ItsThereOnTheCardMarksTheTargetPostedAndSendsNothing)
{
    // Kept before the clock moves on ten minutes, so that the time of the attempt and the time of
    // the confirmation can be told apart below.
    const DateTime tried = clock.now();
    store(*makePost(QStringLiteral("p"), PostStatus::partial,
        { makeTarget(A1, TargetStatus::failed, unconfirmedAt(QStringLiteral("Alpha"), tried)),
            makeTarget(A2, TargetStatus::published, PublishResult::ok(clock.now(), QStringLiteral("r2"))) }));
    clock.advance(std::chrono::minutes(10));
    auto activity = screen<ActivityScreenController>();
    const ActivityFooterView footer
        = activity->posts()
              ->data(activity->posts()->index(0), testing::roleOf<ActivityPostsModel>("footerView"))
              .value<ActivityFooterView>();
    ASSERT_EQ(footer.unknownTargets.size(), 1);
    EXPECT_EQ(footer.unknownTargets[0].message,
        QStringLiteral("PELMORA could not confirm this. Check Alpha before retrying."));

    waitForTask(activity->confirmPostedTask(QStringLiteral("p"), A1));

    const PostPtr after = saved(QStringLiteral("p"));
    const PostTarget target = *after->targetFor(A1);
    EXPECT_EQ(target.status, TargetStatus::published);
    // The publishing time is that of the attempt, when the post went out if it did, while
    // `updatedAt` is the moment the person confirmed it.
    EXPECT_EQ(target.result->publishedAt, tried);
    EXPECT_EQ(target.result->extras->notice, QStringLiteral("You marked this as posted on Alpha."));
    // A2 was out already, so confirming A1 completes the post and its status rises from partial to
    // published.
    EXPECT_EQ(after->status, PostStatus::published);
    EXPECT_EQ(after->updatedAt, clock.now());
    EXPECT_TRUE(published.isEmpty());
    EXPECT_EQ(toasts, QStringList { QStringLiteral("Marked as posted on Alpha [check_circle]") });
    // A notification about the failed result would now be wrong, so the one for this post and
    // account is withdrawn. The log line shows that the completed post was also put forward for
    // discarding.
    EXPECT_TRUE(notifications->cancelledKeys.contains(QStringLiteral("result:p:") + A1));
    EXPECT_TRUE(log.contains(QStringLiteral("discard if complete p")));

    // Once it is posted the card has nothing more to ask.
    sync();
    activity->refresh();
    EXPECT_TRUE(activity->posts()
                    ->data(activity->posts()->index(0), testing::roleOf<ActivityPostsModel>("footerView"))
                    .value<ActivityFooterView>()
                    .unknownTargets.isEmpty());
    waitForTask(activity->confirmPostedTask(QStringLiteral("p"), A1));
    // The target is no longer unknown, so the second confirmation changes nothing and adds no
    // toast.
    EXPECT_EQ(toasts.size(), 1);
}

TEST_F(ActivityFlow, RetryOnTheCardRunsOnlyThatUnknownTarget)
{
    // Both targets failed, but only A1 has an unknown outcome, so a retry that took every failed
    // target would show up in `published`.
    store(*makePost(QStringLiteral("p"), PostStatus::failed,
        { makeTarget(A1, TargetStatus::failed, unconfirmedAt(QStringLiteral("Alpha"), clock.now())),
            makeTarget(A2, TargetStatus::failed, failure(PublishErrorKind::network, QStringLiteral("Down."))) }));
    auto activity = screen<ActivityScreenController>();
    waitForTask(activity->retryTargetTask(QStringLiteral("p"), A1));
    EXPECT_EQ(published, QStringList { A1 });
    EXPECT_EQ(saved(QStringLiteral("p"))->targetFor(A2)->status, TargetStatus::failed);
    EXPECT_EQ(toasts, QStringList { QStringLiteral("Posted to Alpha [check_circle]") });
    // A target whose outcome is known has no row of its own: the footer's Retry is for it.
    waitForTask(activity->retryTargetTask(QStringLiteral("p"), A2));
    EXPECT_EQ(published, QStringList { A1 });
}

TEST_F(ActivityFlow, TheErrorDialogOffersItsThereForAnUnknownOutcome)
{
    store(*makePost(QStringLiteral("p"), PostStatus::failed,
        { makeTarget(A1, TargetStatus::failed, unconfirmedAt(QStringLiteral("Alpha"), clock.now())),
            makeTarget(A2, TargetStatus::failed, failure(PublishErrorKind::network, QStringLiteral("Down."))) }));
    auto activity = screen<ActivityScreenController>();
    // The same answer is given for both targets, so the second tap shows that the answer alone is
    // not enough: the target's outcome must be unknown as well.
    answer = [](const QString&, const QVariantMap&) -> std::optional<QVariant> { return QStringLiteral("itsThere"); };
    waitForTask(activity->tapChipTask(QStringLiteral("p"), A1));
    // Stops the test here if no question came up, since the checks below index into the list.
    ASSERT_EQ(payloads.size(), 1);
    EXPECT_EQ(asked, QStringList { QStringLiteral("targetError: Alpha may have it") });
    EXPECT_TRUE(payloads[0].value(QStringLiteral("itsThere")).toBool());
    EXPECT_EQ(payloads[0].value(QStringLiteral("advice")).toString(),
        QStringLiteral("Look on the site first: it may be there. If it is, choose It's there; if not, Retry."));
    EXPECT_EQ(saved(QStringLiteral("p"))->targetFor(A1)->status, TargetStatus::published);
    EXPECT_TRUE(published.isEmpty());
    EXPECT_EQ(toasts, QStringList { QStringLiteral("Marked as posted on Alpha [check_circle]") });

    // A failure the network answered: no "It's there", and the answer is not taken.
    sync();
    waitForTask(activity->tapChipTask(QStringLiteral("p"), A2));
    EXPECT_FALSE(payloads[1].value(QStringLiteral("itsThere")).toBool());
    EXPECT_EQ(saved(QStringLiteral("p"))->targetFor(A2)->status, TargetStatus::failed);
    EXPECT_TRUE(published.isEmpty());
}

TEST_F(ActivityFlow, DetailOffersItsThereUnlessARunWorksOnThePost)
{
    store(*makePost(QStringLiteral("p"), PostStatus::failed,
        { makeTarget(A1, TargetStatus::failed, unconfirmedAt(QStringLiteral("Alpha"), clock.now())) }));
    // Kept in a variable because ending the run takes the same signal that began it.
    const auto signal = std::make_shared<CancellationSignal>();
    active->begin(QStringLiteral("p"), signal);
    auto detail = screen<PostDetailController>();
    detail->setPostId(QStringLiteral("p"));
    EXPECT_FALSE(detail->networks()->rowFor(A1)->itsThereShown);
    // The action is called directly although the row does not offer it. It must refuse by itself,
    // since a run could begin after the row was drawn.
    waitForTask(detail->confirmPostedTask(A1));
    EXPECT_EQ(saved(QStringLiteral("p"))->targetFor(A1)->status, TargetStatus::failed);

    active->end(QStringLiteral("p"), signal);
    detail->refresh();
    // A copy of the row, taken before the confirmation changes it.
    const NetworkRowView row = *detail->networks()->rowFor(A1);
    EXPECT_TRUE(row.itsThereShown);
    EXPECT_TRUE(row.retryShown);
    waitForTask(detail->confirmPostedTask(A1));
    EXPECT_EQ(saved(QStringLiteral("p"))->targetFor(A1)->status, TargetStatus::published);
    EXPECT_FALSE(detail->networks()->rowFor(A1)->busy);
    EXPECT_TRUE(published.isEmpty());
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(ActivityFlow, DetailCountsTheSecondsOfTheNetworkAtWorkUntilItAnswers)
{
    using namespace std::chrono_literals;
    // The clock and the delay both come from one virtual time, so seconds pass only when the test
    // advances them. They must be in `seams` before the controller is built from it.
    testing::VirtualTime time;
    seams.clock = time.clock();
    seams.delay = time.delay();
    // Declared before the detail, so that at the end of the test it is destroyed after the
    // controller that watches it.
    PublishProgressNotifier live(time.clock(), time.delay());
    store(*makePost(QStringLiteral("p"), PostStatus::publishing,
        { makeTarget(A1, TargetStatus::pending), makeTarget(A2, TargetStatus::pending) }));
    sync();
    // Built by hand instead of through `screen()`, because the progress must come from the
    // notifier that runs on virtual time.
    auto detail = std::make_unique<PostDetailController>(seams);
    PostScreenStores watched = stores();
    watched.publishProgress = &live;
    detail->setStores(watched);
    listen(detail.get());
    detail->setPostId(QStringLiteral("p"));
    EXPECT_FALSE(detail->ticking()) << "no run reports on the post";

    // The run works on the first network and the second waits.
    const auto startRun = [&] {
        // Begins a run, names both networks in order and reports the first as posting now. That is
        // why A1 starts at 0:00 while A2, planned but without an event, reads "Waiting".
        auto tracker = live.begin(QStringLiteral("p"), [](const PostProgress&) {});
        tracker->plan(PublishRunPlan {
            { PlannedTarget { A1, QStringLiteral("Alpha"), {} }, PlannedTarget { A2, QStringLiteral("Beta"), {} } } });
        tracker->event(A1, ProgressEvent { .stage = ProgressStage::posting, .label = {}, .at = time.now() });
        return tracker;
    };
    std::shared_ptr<PublishProgressTracker> tracker = startRun();
    EXPECT_EQ(detail->networks()->rowFor(A1)->liveText, QStringLiteral("Posting · 0:00"));
    EXPECT_EQ(detail->networks()->rowFor(A2)->liveText, QStringLiteral("Waiting"));
    EXPECT_TRUE(detail->ticking());

    // Created after the run has begun, so it counts only the signals that come from ticks.
    QSignalSpy changes(detail.get(), &PostDetailController::changed);
    time.advance(1s);
    testing::settle();
    EXPECT_EQ(detail->networks()->rowFor(A1)->liveText, QStringLiteral("Posting · 0:01"));
    // Time moves one second at a time with a settle after each, so that a tick can run and set up
    // the next wait before the clock goes on. One second before and four here make 0:05.
    for (int i = 0; i < 4; ++i) {
        time.advance(1s);
        testing::settle();
    }
    EXPECT_EQ(detail->networks()->rowFor(A1)->liveText, QStringLiteral("Posting · 0:05"));
    EXPECT_EQ(changes.count(), 0) << "a tick builds the network rows only";

    // The network answered and the run is over: the live line goes, and so do the ticks.
    live.end(QStringLiteral("p"), tracker);
    tracker.reset();
    EXPECT_FALSE(detail->networks()->rowFor(A1)->live);
    EXPECT_FALSE(detail->ticking());
    // Gives a tick left over from the run the time to fire; with no wait pending afterwards, the
    // ticking has really stopped and has not set itself up again.
    time.advance(3s);
    testing::settle();
    EXPECT_EQ(time.pendingWaits(), 0u);

    // A detail that goes while it ticks leaves nothing waiting and is not called again.
    tracker = startRun();
    // Makes sure the detail is in the middle of ticking, or destroying it below would prove
    // nothing.
    ASSERT_TRUE(detail->ticking());
    detail.reset();
    time.advance(2s);
    testing::settle();
    EXPECT_EQ(time.pendingWaits(), 0u);
}

TEST_F(ActivityFlow, DetailDeleteAsksThenGoesBackToTheList)
{
    store(*makePost(QStringLiteral("p"), PostStatus::published, { makeTarget(A1, TargetStatus::published) }));
    auto detail = screen<PostDetailController>();
    detail->setPostId(QStringLiteral("p"));
    // An explicit "no", which is another path than closing the dialog: the prompt gets a response,
    // and its value is false.
    answer = [](const QString&, const QVariantMap&) -> std::optional<QVariant> { return false; };
    waitForTask(detail->deletePostTask());
    EXPECT_NE(saved(QStringLiteral("p")), nullptr);
    EXPECT_TRUE(router.went.isEmpty());

    answer = [](const QString&, const QVariantMap&) -> std::optional<QVariant> { return true; };
    waitForTask(detail->deletePostTask());
    EXPECT_EQ(saved(QStringLiteral("p")), nullptr);
    EXPECT_EQ(router.went, QStringList { QStringLiteral("/activity") }) << "straight there: it was not the page before";

    // The post is gone: the screen says so.
    sync();
    detail->refresh();
    EXPECT_FALSE(detail->found());
    EXPECT_FALSE(detail->loading());
    // No rows of the deleted post may stay behind, and the screen must not look as if it were
    // still loading it.
    EXPECT_EQ(detail->networks()->rowCount(), 0);
}

TEST_F(ActivityFlow, AScreenThatGoesWhileAnActionWaitsEndsQuietly)
{
    store(*makePost(QStringLiteral("f"), PostStatus::failed,
        { makeTarget(A1, TargetStatus::failed, failure(PublishErrorKind::network, QStringLiteral("Down."))) }));
    auto activity = screen<ActivityScreenController>();
    // The question stays open; the screen goes.
    auto clearing = activity->clearFailedTask();
    // No `answer` is set, so the prompt is left open. The task has already reached its question
    // when the call returns, without the test waiting for it.
    ASSERT_TRUE(pending);
    // The task is still suspended at its question when its controller is destroyed, so whatever
    // resumes it must not touch the screen again.
    activity.reset();
    // Answering the question of a screen that is gone clears nothing.
    if (pending)
        pending->respond(true);
    testing::settle();
    EXPECT_NE(saved(QStringLiteral("f")), nullptr);

    // A retry whose publish is still running when the detail goes.
    auto gate = std::make_shared<Completion>();
    adapters.value(QStringLiteral("alpha"))->onPublish = [this, gate](PostVariant, ConnectedAccount account, SecretMap,
                                                             AdapterContext&) -> QCoro::Task<PublishResult> {
        // The wait is kept in a local, so it lives in the coroutine's frame for as long as the
        // publish is suspended.
        auto waiting = gate->wait();
        co_await std::move(waiting);
        published.append(account.id);
        co_return PublishResult::ok(clock.now(), QStringLiteral("r"));
    };
    auto detail = screen<PostDetailController>();
    detail->setPostId(QStringLiteral("f"));
    auto retrying = detail->retryTargetTask(A1);
    detail.reset();
    gate->complete();
    waitForTask(std::move(retrying));
    EXPECT_EQ(published, QStringList { A1 });
    // The retry does not depend on its screen: the network took the post, so the result must be
    // saved, or the target would still read as failed and could be sent twice. Only the screen's
    // own feedback is dropped.
    EXPECT_EQ(saved(QStringLiteral("f"))->targetFor(A1)->status, TargetStatus::published);
    EXPECT_TRUE(toasts.isEmpty());
}

} // namespace
} // namespace pelmora
