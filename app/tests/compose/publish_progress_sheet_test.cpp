/*
 * Checks the publish sheet at two levels. The first group builds a PublishRun by hand, folds it
 * into SheetCounts and checks the headline, badge and buttons read from run and counts together,
 * or maps single rows through sheetRowStatus, sheetRow and openableAddress. The second group
 * drives a PublishProgressSheetState through a PublishRunNotifier, whose stateChanged signal is
 * wired to the sheet's refresh. There the sheet reaches its data through PublishSheetSeams, whose
 * lambdas capture test locals by reference, so changing a local and refreshing is how new progress
 * gets in. Time is a VirtualTime that moves when a test advances it, which makes every delay
 * exact.
 */
#include "ui/compose/publish_progress_sheet.h"

#include "state/composer/post_writing.h"
#include "state/post_store.h"

#include "state_fakes.h"
#include "virtual_time.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pelmora {
namespace publish_progress_sheet_test {

/// A workspace that names its networks as the test says.
class NamedNetworks final : public PostWriting {
public:
    // Keys are network ids as the accounts carry them, such as "mastodon", and values are the
    // names the rows should show. The map is taken by value and moved in, so a caller can pass a
    // braced list directly.
    explicit NamedNetworks(QHash<QString, QString> names)
        : m_names(std::move(names))
    { }

    // An id missing from the map gives an empty name rather than an error, because QHash::value
    // falls back to a default QString. A test that checks row names must therefore list every
    // network its accounts use.
    QString networkName(const QString& networkId) const override { return m_names.value(networkId); }

private:
    QHash<QString, QString> m_names;
};

// Builds a run straight from account ids and statuses, without a notifier. The defaults describe a
// finished run of post "p1"; pass done as false for one still going, and also a null postId with
// no rows for one still being prepared. Rows made here carry no message, which matters for pending
// rows: on a finished run, a pending row with a message counts as a retry.
PublishRun runOf(std::initializer_list<std::pair<const char*, TargetStatus>> rows, bool done = true,
    std::optional<QString> postId = QStringLiteral("p1"))
{
    PublishRun run;
    run.postId = std::move(postId);
    run.done = done;
    // Each call gets a signal of its own, so cancelling one run leaves the others alone. Copies of
    // a run share the signal through the pointer, so a cancel also reaches a copy already placed
    // in a case table.
    run.signal = std::make_shared<CancellationSignal>();
    for (const auto& [id, status] : rows)
        run.progress.insert(QString::fromLatin1(id), PublishRunRow { status, std::nullopt });
    return run;
}

// The error kind is the same for every caller; what the tests vary is the message, which later
// turns up in the text of a row.
PublishResult failed(const QString& message)
{
    return PublishResult::failure(PublishError::of(PublishErrorKind::network, message));
}

// Each case pairs a run with the exact headline, detail and badge expected. The states overlap, so
// the table also fixes which one wins: an error on the run beats its rows, and a cancelled signal
// beats the plain preparing or posting text.
TEST(PublishSheetHeadline, EveryRowOfTheTable)
{
    using S = TargetStatus;
    struct Case {
        PublishRun run;
        QString headline;
        QString detail;
        QString badge;
    };
    // The lone row is still pending, so the expected "Could not post" and the danger badge can
    // come from the run's error alone.
    PublishRun failedWhole = runOf({ { "a", S::pending } });
    failedWhole.error = QStringLiteral("The post could not be saved");
    // No post id yet and no rows: the post is still being saved. The next run differs from this
    // one just in its cancelled signal, so the pair shows what the signal alone changes.
    PublishRun preparing = runOf({}, false, std::nullopt);
    PublishRun preparingCancelled = runOf({}, false, std::nullopt);
    preparingCancelled.signal->cancel();
    PublishRun running = runOf({ { "a", S::publishing } }, false);
    PublishRun runningTwo = runOf({ { "a", S::publishing }, { "b", S::pending } }, false);
    PublishRun runningCancelled = runOf({ { "a", S::publishing } }, false);
    runningCancelled.signal->cancel();
    // Shared by both preparing cases: cancelling during preparation changes the headline to
    // "Cancelling…" but leaves this detail as it was.
    const QString ready = QStringLiteral("Saving it and preparing the photos each network needs.");
    // The badge depends on the mix of rows. Published with failed gives "warning", published with
    // skipped stays "success", and a hand-off still waiting gives "waiting" when the other row was
    // skipped but "warning" when it failed. Details join their parts with a middle dot, as in "1
    // failed · 1 cancelled".
    const Case cases[] = {
        { failedWhole, QStringLiteral("Could not post"), QStringLiteral("The post could not be saved"),
            QStringLiteral("danger") },
        { preparingCancelled, QStringLiteral("Cancelling…"), ready, QStringLiteral("busy") },
        { preparing, QStringLiteral("Getting your post ready…"), ready, QStringLiteral("busy") },
        { runOf({ { "a", S::cancelled }, { "b", S::cancelled } }), QStringLiteral("Posting cancelled"),
            QStringLiteral("Nothing was posted. You can post it later from Activity."), QStringLiteral("block") },
        { runOf({ { "a", S::skipped } }), QStringLiteral("Nothing was posted"),
            QStringLiteral("Every network was skipped. The post stays in Activity."), QStringLiteral("block") },
        { runOf({ { "a", S::published }, { "b", S::failed } }), QStringLiteral("Posted to 1 of 2"),
            QStringLiteral("1 failed"), QStringLiteral("warning") },
        { runOf({ { "a", S::failed }, { "b", S::cancelled } }), QStringLiteral("Posted to 0 of 2"),
            QStringLiteral("1 failed · 1 cancelled"), QStringLiteral("warning") },
        { runOf({ { "a", S::published }, { "b", S::awaitingHandoff } }), QStringLiteral("Posted to 1 of 2"),
            QStringLiteral("1 waiting for you"), QStringLiteral("success") },
        // A hand-off left for later: nothing landed, so no success check.
        { runOf({ { "a", S::awaitingHandoff } }), QStringLiteral("Posted to 0 of 1"),
            QStringLiteral("1 waiting for you"), QStringLiteral("waiting") },
        { runOf({ { "a", S::awaitingHandoff }, { "b", S::skipped } }), QStringLiteral("Posted to 0 of 2"),
            QStringLiteral("1 waiting for you"), QStringLiteral("waiting") },
        { runOf({ { "a", S::awaitingHandoff }, { "b", S::failed } }), QStringLiteral("Posted to 0 of 2"),
            QStringLiteral("1 failed · 1 waiting for you"), QStringLiteral("warning") },
        // A hand-off went out from the network's own page (the person's, or the extension's press): PELMORA
        // published nothing there itself and says so without saying who pressed Post.
        { runOf({ { "a", S::handedOff } }), QStringLiteral("Handed off"),
            QStringLiteral("Handed off on 1 network: it went out from the network's own page, not through PELMORA."),
            QStringLiteral("success") },
        { runOf({ { "a", S::handedOff }, { "b", S::handedOff } }), QStringLiteral("Handed off"),
            QStringLiteral("Handed off on 2 networks: it went out from the network's own page, not through PELMORA."),
            QStringLiteral("success") },
        { runOf({ { "a", S::published }, { "b", S::handedOff } }), QStringLiteral("Posted and handed off"),
            QStringLiteral("Your post is live on 1 network; 1 more went out from the network's own page."),
            QStringLiteral("success") },
        { runOf({ { "a", S::published }, { "b", S::handedOff }, { "c", S::skipped } }),
            QStringLiteral("Posted to 1 of 3"),
            QStringLiteral("Your post is live on 1 network; 1 more went out from the network's own page."),
            QStringLiteral("success") },
        { runOf({ { "a", S::handedOff }, { "b", S::failed } }), QStringLiteral("Posted to 1 of 2"),
            QStringLiteral("1 handed off · 1 failed"), QStringLiteral("warning") },
        { runOf({ { "a", S::published } }), QStringLiteral("Posted everywhere"),
            QStringLiteral("Your post is live on 1 network."), QStringLiteral("success") },
        { runOf({ { "a", S::published }, { "b", S::skipped } }), QStringLiteral("Posted to 1 of 2"),
            QStringLiteral("Your post is live on 1 network."), QStringLiteral("success") },
        { runningCancelled, QStringLiteral("Cancelling…"),
            QStringLiteral("Stopping after the network being posted to now. Anything already posted stays online."),
            QStringLiteral("busy") },
        { running, QStringLiteral("Posting to 1 network…"),
            QStringLiteral("You can keep this open. Hand-off networks will ask you to finish in their app."),
            QStringLiteral("busy") },
        { runningTwo, QStringLiteral("Posting to 2 networks…"),
            QStringLiteral("You can keep this open. Hand-off networks will ask you to finish in their app."),
            QStringLiteral("busy") },
    };
    for (const Case& c : cases) {
        // No live progress is passed, so the totals come from the run's own rows: two rows give
        // the "of 2" in "Posted to 1 of 2". The same counts go to headline and badge, which keeps
        // the two from disagreeing.
        const SheetCounts counts = sheetCounts(c.run, std::nullopt);
        const SheetHeadline h = sheetHeadline(c.run, counts);
        EXPECT_EQ(h.headline, c.headline);
        EXPECT_EQ(h.detail, c.detail) << c.headline.toStdString();
        // The danger flag follows the run's error and nothing else. A finished run with failed
        // rows shows a "warning" badge, yet its headline is not marked as danger.
        EXPECT_EQ(h.danger, c.run.error.has_value());
        EXPECT_EQ(sheetBadge(c.run, counts), c.badge) << c.headline.toStdString();
    }
    // The run has one row while the live progress claims five targets, so the result shows which
    // source was used. A live total of 5 wins; a live total of 0 counts as not known and the count
    // falls back to the single row.
    PostProgress live;
    live.total = 5;
    EXPECT_EQ(sheetCounts(running, live).total, 5) << "the live progress's total while it is known";
    live.total = 0;
    EXPECT_EQ(sheetCounts(running, live).total, 1);
}

// A target that failed and went back to the queue for a retry of its own: the run is done, the target is
// neither posted nor failed for good.
TEST(PublishSheetHeadline, TargetsLeftForARetryAreNoSuccessAndNoSkip)
{
    using S = TargetStatus;
    // Adds a row "r" that is pending and carries a message, on top of the rows given. That pairing
    // on a finished run marks a target waiting for its next try, and it adds one to the total: one
    // published row plus "r" reads "Posted to 1 of 2".
    const auto withRetry = [](std::initializer_list<std::pair<const char*, TargetStatus>> rows) {
        PublishRun run = runOf(rows);
        run.progress.insert(QStringLiteral("r"), PublishRunRow { S::pending, QStringLiteral("The relay went away") });
        return run;
    };
    struct Case {
        PublishRun run;
        QString headline;
        QString detail;
    };
    const Case cases[] = {
        { withRetry({ { "a", S::published } }), QStringLiteral("Posted to 1 of 2"),
            QStringLiteral("1 to be tried again on its own") },
        { withRetry({}), QStringLiteral("Not posted yet"), QStringLiteral("1 to be tried again on its own") },
        { withRetry({ { "a", S::failed } }), QStringLiteral("Posted to 0 of 2"),
            QStringLiteral("1 failed · 1 to be tried again on its own") },
    };
    for (const Case& c : cases) {
        const SheetCounts counts = sheetCounts(c.run, std::nullopt);
        // The extra row is counted as retrying in all three cases, whatever stands beside it. A
        // failed row next to it stays a separate count, hence "1 failed · 1 to be tried again on
        // its own".
        EXPECT_EQ(counts.retrying, 1);
        const SheetHeadline h = sheetHeadline(c.run, counts);
        EXPECT_EQ(h.headline, c.headline);
        EXPECT_EQ(h.detail, c.detail) << c.headline.toStdString();
        EXPECT_EQ(sheetBadge(c.run, counts), QStringLiteral("warning")) << c.headline.toStdString();
        // The retry is the engine's: Retry is offered only for what failed for good.
        EXPECT_EQ(sheetButtons(c.run, counts).retry, false);
    }
    // While the run goes on, a queued row with a message is no retry yet.
    PublishRun running = withRetry({});
    running.done = false;
    EXPECT_EQ(sheetCounts(running, std::nullopt).retrying, 0);
}

// The row takes its reason from the message and its time from the target's attempts and
// lastAttemptAt, compared with the clock value passed in. No real clock is read, so the expected
// times are exact.
TEST(PublishSheetRows, ATargetLeftForARetrySaysWhyAndWhen)
{
    // All expected times count from this 14:00: one attempt gives 14:02 and two give 14:04, so the
    // wait doubles from two minutes to four.
    const DateTime attempt = DateTime::local(2026, 3, 1, 14, 0);
    PostTarget retried = testing::makeTarget(
        QStringLiteral("a"), TargetStatus::pending, failed(QStringLiteral("The relay went away")));
    retried.attempts = 1;
    retried.lastAttemptAt = attempt;
    const PublishRunRow pendingRow { TargetStatus::pending, QStringLiteral("The relay went away") };
    SheetRowInput in;
    in.accountId = QStringLiteral("a");
    in.account = testing::makeAccount(QStringLiteral("a"), QStringLiteral("nostr"));
    in.networkName = QStringLiteral("Nostr");
    in.runRow = &pendingRow;
    // The input holds pointers to the row and the target, so both must outlive it. It also means
    // the later change to retried.attempts is seen by the next sheetRow call without setting this
    // field again.
    in.target = &retried;
    in.done = true;
    // Five seconds after the attempt, well before 14:02, so the row names a time instead of saying
    // "any moment".
    in.now = attempt.add(std::chrono::seconds(5));
    in.use24Hour = true;
    const SheetRow row = sheetRow(in);
    EXPECT_EQ(row.line, QStringLiteral("The relay went away. Trying again at 14:02."));
    EXPECT_TRUE(row.lineDanger);
    EXPECT_EQ(row.look.label, QStringLiteral("Will retry"));
    EXPECT_EQ(row.look.tone, QStringLiteral("warning"));
    // The second failure waits twice as long.
    retried.attempts = 2;
    EXPECT_EQ(sheetRow(in).line, QStringLiteral("The relay went away. Trying again at 14:04."));
    // Its time has come.
    in.now = attempt.add(std::chrono::minutes(10));
    EXPECT_EQ(sheetRow(in).line, QStringLiteral("The relay went away. Trying again any moment."));
}

// Covers three steps in turn: choosing a status from the engine's outcome, the run's row and the
// stored target; giving each status its label; and building the text of a whole row.
TEST(PublishSheetRows, StatusMappingLabelsAndLines)
{
    using S = TargetStatus;
    using O = TargetOutcome;
    // These three stored targets exist to change what an outcome means. The second and third are
    // both pending and differ in one thing: the second holds a failed result, the third holds
    // none.
    PostTarget held = testing::makeTarget(QStringLiteral("a"), S::heldByPlatform);
    PostTarget retried = testing::makeTarget(QStringLiteral("a"), S::pending, failed(QStringLiteral("timed out")));
    PostTarget pendingClean = testing::makeTarget(QStringLiteral("a"), S::pending);
    struct Case {
        std::optional<O> outcome;
        const PostTarget* target;
        S expected;
    };
    const PublishRunRow posting { S::publishing, std::nullopt };
    // Without an outcome the run's row decides, so the first case gives publishing. With one, the
    // outcome leads, but the stored target can refine it: published with a held target becomes
    // heldByPlatform, and failed with a pending target that keeps its failure becomes pending, as
    // it is queued again. A pending target without a failure leaves failed as it is.
    const Case cases[] = {
        { std::nullopt, nullptr, S::publishing },
        { O::published, nullptr, S::published },
        { O::published, &held, S::heldByPlatform },
        { O::handedOff, nullptr, S::handedOff },
        { O::awaitingUser, nullptr, S::awaitingHandoff },
        { O::failed, &retried, S::pending },
        { O::failed, &pendingClean, S::failed },
        { O::cancelled, nullptr, S::cancelled },
        { O::skipped, nullptr, S::skipped },
        { O::notThisRun, nullptr, S::pending },
    };
    for (const Case& c : cases)
        EXPECT_EQ(sheetRowStatus(c.outcome, &posting, c.target), c.expected);
    // With no outcome, row or target to go by, the status falls back to pending, so a target
    // nobody has reported on reads as "Queued".
    EXPECT_EQ(sheetRowStatus(std::nullopt, nullptr, nullptr), S::pending);

    const std::pair<S, const char*> labels[]
        = { { S::pending, "Queued" }, { S::publishing, "Posting" }, { S::published, "Live" }, { S::failed, "Failed" },
              { S::awaitingHandoff, "Click to post" }, { S::handedOff, "Handed off" }, { S::skipped, "Skipped" },
              { S::heldByPlatform, "Held by platform" }, { S::cancelled, "Cancelled" } };
    for (const auto& [status, label] : labels)
        EXPECT_EQ(statusLook(status).label, QString::fromUtf8(label));

    const ConnectedAccount account = testing::makeAccount(QStringLiteral("a"), QStringLiteral("mastodon"));
    SheetRowInput in;
    in.accountId = QStringLiteral("a");
    in.account = account;
    in.networkName = QStringLiteral("Mastodon");
    // The row's own message becomes the line, marked as danger. No target is set on the input
    // here, so the text cannot come from a stored result.
    const PublishRunRow failedRow { S::failed, QStringLiteral("The server said no") };
    in.runRow = &failedRow;
    in.done = true;
    SheetRow row = sheetRow(in);
    EXPECT_EQ(row.name, QStringLiteral("Mastodon"));
    EXPECT_EQ(row.line, QStringLiteral("The server said no"));
    EXPECT_TRUE(row.lineDanger);
    EXPECT_EQ(row.look.label, QStringLiteral("Failed"));

    const PublishRunRow waitingRow { S::awaitingHandoff, std::nullopt };
    in.runRow = &waitingRow;
    EXPECT_EQ(sheetRow(in).line, QStringLiteral("Waiting for you"));

    // The row says publishing, but there is no live progress for this target. While the run is not
    // done, that shows as a spinner with the plain line "Waiting", as nothing is known about what
    // the network is doing.
    const PublishRunRow queued { S::publishing, std::nullopt };
    in.runRow = &queued;
    in.done = false;
    row = sheetRow(in);
    EXPECT_TRUE(row.waiting);
    EXPECT_TRUE(row.spinner);
    EXPECT_EQ(row.line, QStringLiteral("Waiting"));

    // The network name is still set to "Mastodon", yet the row reads "Removed account": the
    // missing account takes precedence over the name.
    in.account.reset();
    EXPECT_EQ(sheetRow(in).name, QStringLiteral("Removed account"));
}

// The address comes from a network's answer and would be handed to the system to open, so the
// scheme decides whether it is offered at all. First the filter is checked alone, then the row
// that uses it.
TEST(PublishSheetRows, OpenIsOfferedOnlyForWebAddressesOfTheNetworksAnswer)
{
    struct Case {
        const char* address;
        const char* open;
    };
    const Case cases[] = {
        { "https://mastodon.example/@me/1", "https://mastodon.example/@me/1" },
        { "HTTP://example.org/post", "http://example.org/post" },
        { "javascript:alert(1)", "" },
        { "file:///etc/passwd", "" },
        { "at://did:plc:abc/app.bsky.feed.post/1", "" },
        { "https://", "" },
        { "not an address", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(openableAddress(QString::fromUtf8(c.address)), QString::fromUtf8(c.open)) << c.address;

    const ConnectedAccount account = testing::makeAccount(QStringLiteral("a"), QStringLiteral("mastodon"));
    PostTarget live = testing::makeTarget(QStringLiteral("a"), TargetStatus::published,
        PublishResult::ok(
            DateTime::utc(2026, 3, 1), QStringLiteral("1"), { .remoteUrl = QStringLiteral("javascript:alert(1)") }));
    // The same published row serves both checks below. Only the stored target's remoteUrl changes
    // between them, so the filtered address is what makes the difference.
    const PublishRunRow published { TargetStatus::published, std::nullopt };
    SheetRowInput in;
    in.accountId = QStringLiteral("a");
    in.account = account;
    in.runRow = &published;
    in.target = &live;
    in.done = true;
    EXPECT_TRUE(sheetRow(in).openUrl.isEmpty()) << "the Live pill instead";
    live.result->remoteUrl = QStringLiteral("https://mastodon.example/@me/1");
    EXPECT_EQ(sheetRow(in).openUrl, QStringLiteral("https://mastodon.example/@me/1"));
}

// Buttons follow the run and its counts, while the set of accounts to retry is read from the
// stored post in run.result. Both are filled in here and must tell the same story.
TEST(PublishSheetButtons, RetryHandoffsCloseAndCancel)
{
    using S = TargetStatus;
    PublishRun run = runOf({ { "a", S::published }, { "b", S::failed } });
    run.result = testing::makePost(QStringLiteral("p1"), PostStatus::partial,
        { testing::makeTarget(QStringLiteral("a"), S::published),
            testing::makeTarget(QStringLiteral("b"), S::failed, failed(QStringLiteral("x"))) });
    SheetButtons b = sheetButtons(run, sheetCounts(run, std::nullopt));
    EXPECT_TRUE(b.retry);
    EXPECT_EQ(b.retryLabel, QStringLiteral("Retry failed"));
    EXPECT_FALSE(b.handoffs);
    EXPECT_EQ(b.closeLabel, QStringLiteral("Done"));
    EXPECT_FALSE(b.cancel);
    // The published target is left out of the retry set, so a retry does not post a second time to
    // a network that already has the post.
    EXPECT_EQ(sheetRetrySet(run.result), QStringList { QStringLiteral("b") });

    // Nothing was posted this time, and the label is a plain "Retry" rather than "Retry failed",
    // as the latter would suggest that other networks went through.
    run = runOf({ { "a", S::failed }, { "b", S::cancelled } });
    run.result = testing::makePost(QStringLiteral("p1"), PostStatus::failed,
        { testing::makeTarget(QStringLiteral("a"), S::failed, failed(QStringLiteral("x"))),
            testing::makeTarget(QStringLiteral("b"), S::cancelled) });
    EXPECT_EQ(sheetButtons(run, sheetCounts(run, std::nullopt)).retryLabel, QStringLiteral("Retry"));

    // Covers singular and plural. The posts made below are given no targets, so the number in the
    // label has to come from the run's rows through the counts.
    for (const auto& [waiting, label] : { std::pair { 1, QStringLiteral("Finish 1 hand-off") },
             std::pair { 2, QStringLiteral("Finish 2 hand-offs") } }) {
        run = waiting == 1 ? runOf({ { "a", S::published }, { "b", S::awaitingHandoff } })
                           : runOf({ { "a", S::awaitingHandoff }, { "b", S::awaitingHandoff } });
        run.result = testing::makePost(QStringLiteral("p1"), PostStatus::partial);
        b = sheetButtons(run, sheetCounts(run, std::nullopt));
        EXPECT_TRUE(b.handoffs);
        EXPECT_EQ(b.handoffLabel, label);
        EXPECT_FALSE(b.retry);
    }

    // The run as a whole failed, so there is no per-network failure to try again: the sheet offers
    // "Close" in place of "Done" and no retry.
    run = runOf({ { "a", S::pending } });
    run.error = QStringLiteral("broken");
    b = sheetButtons(run, sheetCounts(run, std::nullopt));
    EXPECT_EQ(b.closeLabel, QStringLiteral("Close"));
    EXPECT_FALSE(b.retry);

    run = runOf({ { "a", S::publishing } }, false);
    b = sheetButtons(run, sheetCounts(run, std::nullopt));
    EXPECT_TRUE(b.cancel);
    EXPECT_EQ(b.cancelLabel, QStringLiteral("Cancel"));
    EXPECT_TRUE(b.cancelEnabled);
    // Cancelling does not end the run; done is still false. The button therefore changes its label
    // and goes disabled, which stops a second press, and there is still no close label until the
    // run ends.
    run.signal->cancel();
    b = sheetButtons(run, sheetCounts(run, std::nullopt));
    EXPECT_EQ(b.cancelLabel, QStringLiteral("Cancelling…"));
    EXPECT_FALSE(b.cancelEnabled);
    EXPECT_TRUE(b.closeLabel.isEmpty());
}

// Follows one run from before it exists until the sheet lets go of it, checking the row order,
// what Escape may do and when the run is released.
TEST(PublishSheetState, RowsFollowThePublishingOrderThenTheEnginesAndKeepTheirIdentity)
{
    // Everything the seams capture is declared before the sheet, so it is destroyed after it. Keep
    // that order: the sheet calls these lambdas and holds a pointer to networks, and would
    // otherwise reach locals already gone.
    testing::VirtualTime time;
    PublishRunNotifier notifier;
    std::optional<PostProgress> live;
    // Account "b" is left out on purpose, to show where a target without a saved position ends up.
    QStringList order { QStringLiteral("c"), QStringLiteral("a") };
    PublishSheetSeams seams;
    seams.run = [&] { return &notifier; };
    seams.progressOf = [&](const QString&) { return live; };
    seams.storedPost = [](const QString&) { return PostPtr(); };
    seams.accounts = [] {
        return QList<ConnectedAccount> { testing::makeAccount(QStringLiteral("a"), QStringLiteral("mastodon")),
            testing::makeAccount(QStringLiteral("b"), QStringLiteral("bluesky")),
            testing::makeAccount(QStringLiteral("c"), QStringLiteral("nostr")) };
    };
    seams.publishingOrder = [&] { return order; };
    NamedNetworks networks({ { QStringLiteral("mastodon"), QStringLiteral("MASTODON") },
        { QStringLiteral("bluesky"), QStringLiteral("BLUESKY") },
        { QStringLiteral("nostr"), QStringLiteral("NOSTR") } });
    seams.clock = time.clock();
    seams.delay = time.delay();
    PublishProgressSheetState sheet(seams);
    sheet.setWriting(&networks);
    // Checks the model's signals and indexes on each change, and Fatal aborts at the first breach
    // of the model rules. Rows that move or vanish are thus checked even where no EXPECT looks at
    // them.
    QAbstractItemModelTester tester(sheet.rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // This wiring is what lets prepare, start and finish show up in the sheet at once. A change to
    // live has no signal, so the test has to call refresh itself after it.
    QObject::connect(&notifier, &PublishRunNotifier::stateChanged, &sheet, &PublishProgressSheetState::refresh);

    EXPECT_FALSE(sheet.hasRun());
    EXPECT_TRUE(sheet.escapeCloses()) << "a sheet left without a run has nothing to lose";
    notifier.prepare();
    EXPECT_EQ(sheet.headline(), QStringLiteral("Getting your post ready…"));
    EXPECT_FALSE(sheet.escapeCloses()) << "a run being prepared keeps its sheet";
    // The run lists a, b, c, while the saved order is c, a. The expected c, a, b shows that the
    // saved order leads and the unlisted target follows instead of being dropped.
    notifier.start(QStringLiteral("p1"), { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") });
    EXPECT_FALSE(sheet.escapeCloses()) << "a run going on keeps its sheet";
    const auto ids = [&] {
        QStringList out;
        for (const SheetRow& r : sheet.rows()->rows())
            out.append(r.accountId);
        return out;
    };
    EXPECT_EQ(ids(), (QStringList { QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b") }))
        << "the saved order first, the rest after";
    EXPECT_EQ(sheet.rows()->rows()[0].name, QStringLiteral("NOSTR"));

    PostProgress progress;
    progress.postId = QStringLiteral("p1");
    progress.total = 3;
    // Permille, so 400 shows as "40%". It is set independently of posted, which gives the separate
    // "Posted to 1 of 3".
    progress.permille = 400;
    progress.posted = 1;
    for (const char* id : { "a", "b", "c" }) {
        TargetProgress t;
        t.accountId = QString::fromLatin1(id);
        progress.targets.append(t);
    }
    progress.targets[0].outcome = TargetOutcome::published;
    live = progress;
    sheet.refresh();
    EXPECT_EQ(ids(), (QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }))
        << "the engine's order while it reports";
    EXPECT_TRUE(sheet.progressKnown());
    EXPECT_EQ(sheet.percentText(), QStringLiteral("40%"));
    EXPECT_EQ(sheet.postedText(), QStringLiteral("Posted to 1 of 3"));
    // All three rows are in the engine's report; the outcome on the first is what ends its live
    // state. The second has none yet and stays live, though no stage was set.
    EXPECT_FALSE(sheet.rows()->rows()[0].live) << "a target with an outcome is no longer live";
    EXPECT_TRUE(sheet.rows()->rows()[1].live);

    notifier.finish(testing::makePost(QStringLiteral("p1"), PostStatus::published));
    EXPECT_TRUE(sheet.done());
    EXPECT_TRUE(sheet.escapeCloses()) << "once it ended, Escape closes the sheet as Done does";

    // Done leaves the foreground run for a moment, so that a sheet opened again at once still shows it.
    sheet.close();
    // Pins the delay at exactly 420 ms: after 419 the run is still there, and one more millisecond
    // releases it. Closing sooner would lose the run for a sheet reopened at once; the rows go
    // with it in the end.
    time.advance(std::chrono::milliseconds(419));
    testing::settle();
    EXPECT_TRUE(notifier.hasRun());
    time.advance(std::chrono::milliseconds(1));
    testing::settle();
    EXPECT_FALSE(notifier.hasRun());
    EXPECT_FALSE(sheet.hasRun());
    EXPECT_EQ(sheet.rows()->rowCount(), 0);
}

// A network that takes its time to answer: the elapsed time of its row moves every second from the
// clock alone, without reading the run's sources again, and stops once nothing works or the run is done.
TEST(PublishSheetState, ALiveRowCountsItsSecondsUntilTheRunIsDone)
{
    using namespace std::chrono_literals;
    testing::VirtualTime time;
    PublishRunNotifier notifier;
    std::optional<PostProgress> live;
    // Count the calls into the two seams, so that the test can tell a tick, which should leave
    // them alone, from a full refresh.
    int storedReads = 0;
    int accountReads = 0;
    PublishSheetSeams seams;
    seams.run = [&] { return &notifier; };
    seams.progressOf = [&](const QString&) { return live; };
    seams.storedPost = [&](const QString&) {
        ++storedReads;
        return PostPtr();
    };
    seams.accounts = [&] {
        ++accountReads;
        return QList<ConnectedAccount> { testing::makeAccount(QStringLiteral("a"), QStringLiteral("bluesky")),
            testing::makeAccount(QStringLiteral("b"), QStringLiteral("mastodon")) };
    };
    seams.publishingOrder = [] { return QStringList(); };
    NamedNetworks networks({ { QStringLiteral("bluesky"), QStringLiteral("Bluesky") },
        { QStringLiteral("mastodon"), QStringLiteral("Mastodon") } });
    seams.clock = time.clock();
    seams.delay = time.delay();
    PublishProgressSheetState sheet(seams);
    sheet.setWriting(&networks);
    QAbstractItemModelTester tester(sheet.rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QObject::connect(&notifier, &PublishRunNotifier::stateChanged, &sheet, &PublishProgressSheetState::refresh);
    notifier.start(QStringLiteral("p1"), { QStringLiteral("a"), QStringLiteral("b") });
    // A run has started, but without live progress there is no stage to time, so no wait is begun.
    EXPECT_FALSE(sheet.ticking()) << "no network works yet";

    PostProgress progress;
    progress.postId = QStringLiteral("p1");
    progress.total = 2;
    progress.at = time.now();
    TargetProgress bluesky;
    bluesky.accountId = QStringLiteral("a");
    bluesky.name = QStringLiteral("Bluesky");
    bluesky.stage = ProgressStage::posting;
    bluesky.label = QStringLiteral("Posting to Bluesky");
    // The elapsed time is measured from this point against the sheet's clock. Both come from the
    // same VirtualTime, so the row starts at 0:00.
    bluesky.stageStartedAt = time.now();
    TargetProgress mastodon;
    mastodon.accountId = QStringLiteral("b");
    mastodon.name = QStringLiteral("Mastodon");
    // The second target has no stage, so it gives the ticks nothing to count and its row should
    // stay still.
    progress.targets = { bluesky, mastodon };
    live = progress;
    sheet.refresh();
    const auto text = [&](int row) { return sheet.rows()->rows()[row].progressText; };
    ASSERT_TRUE(sheet.rows()->rows()[0].live);
    EXPECT_EQ(text(0), QStringLiteral("Posting to Bluesky · 0:00"));
    EXPECT_TRUE(sheet.ticking());
    // Taken after the refresh, which may read the sources itself; from here on, any further read
    // would come from a tick.
    const int stored = storedReads;
    const int accounts = accountReads;

    // Created after the refresh, so the signals it counts come from the tick below and not from
    // setting up the rows.
    QSignalSpy rowChanges(sheet.rows(), &QAbstractItemModel::dataChanged);
    time.advance(1s);
    testing::settle();
    EXPECT_EQ(text(0), QStringLiteral("Posting to Bluesky · 0:01"));
    ASSERT_EQ(rowChanges.count(), 1) << "the view hears of the row that moved, and only of it";
    EXPECT_EQ(rowChanges[0][0].value<QModelIndex>().row(), 0);
    for (int i = 0; i < 4; ++i) {
        time.advance(1s);
        testing::settle();
    }
    EXPECT_EQ(text(0), QStringLiteral("Posting to Bluesky · 0:05"));
    EXPECT_EQ(storedReads, stored) << "a tick builds the rows only";
    EXPECT_EQ(accountReads, accounts);
    // Six waits for five seconds: one when the ticking began, and one more started by each of the
    // five ticks. The sixth is still pending here.
    EXPECT_EQ(time.waits(), std::vector<std::chrono::milliseconds>(6, 1000ms)) << "a wait of a second at a time";

    // A hand-off waits for the person: nothing on its row moves.
    live->targets[0].stage = ProgressStage::handingOff;
    sheet.refresh();
    EXPECT_FALSE(sheet.ticking());
    // That sixth wait runs out during these three seconds. It finds nothing to count and starts no
    // other, so the total stays at six and none is pending.
    time.advance(3s);
    testing::settle();
    EXPECT_EQ(time.pendingWaits(), 0u) << "the last wait ended without a tick";
    EXPECT_EQ(time.waits().size(), 6u);

    // The next target works: it counts from its own start.
    live->targets[0].stage.reset();
    live->targets[0].outcome = TargetOutcome::published;
    live->targets[1].stage = ProgressStage::uploading;
    // Eight seconds have passed since the first target began (1 + 4 + 3). Giving this stage its
    // own start is what makes the row read 0:00 and not 0:08. No label was set for it either, and
    // its text is the plain "Uploading".
    live->targets[1].stageStartedAt = time.now();
    sheet.refresh();
    EXPECT_FALSE(sheet.rows()->rows()[0].live);
    EXPECT_EQ(text(1), QStringLiteral("Uploading · 0:00"));
    EXPECT_TRUE(sheet.ticking());
    time.advance(2s);
    testing::settle();
    EXPECT_EQ(text(1), QStringLiteral("Uploading · 0:02"));

    // The run is done: the rows stop counting and no wait is left behind.
    notifier.finish(testing::makePost(QStringLiteral("p1"), PostStatus::published,
        { testing::makeTarget(QStringLiteral("a"), TargetStatus::published),
            testing::makeTarget(QStringLiteral("b"), TargetStatus::published) }));
    // The live progress is left as it was, still showing the second target as uploading. The
    // finished run outranks it, otherwise that row would go on counting for ever.
    ASSERT_TRUE(sheet.done());
    EXPECT_FALSE(sheet.ticking());
    // A copy of the rows at the moment the run ended. Comparing whole rows five seconds later
    // catches a change in any compared field, not just in the elapsed time.
    const QList<SheetRow> settled = sheet.rows()->rows();
    EXPECT_FALSE(settled[1].live);
    time.advance(5s);
    testing::settle();
    EXPECT_EQ(sheet.rows()->rows(), settled);
    EXPECT_EQ(time.pendingWaits(), 0u);
}

} // namespace publish_progress_sheet_test
} // namespace pelmora
