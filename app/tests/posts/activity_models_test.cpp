// The activity list's rows and footers, and the post detail's network rows, as models with stable rows.
#include "ui/posts/post_models.h"

#include "model_roles.h"
#include "state_fakes.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::checkModel;
using testing::makeAccount;
using testing::makePost;
using testing::makeTarget;

// Builds the context that the view functions and models read beside a post. The order is empty by
// default; tests that check the order of chips or hand-offs pass one.
PostViewContext contextWith(QList<ConnectedAccount> accounts, QStringList order = {})
{
    PostViewContext context;
    for (const ConnectedAccount& account : accounts)
        context.accounts.insert(account.id, account);
    // Only "mastodon" has a display name here. For any other platform the result is nullopt, which
    // lets the tests see the fallback: an account on "bsky" is shown under its platform id.
    context.networkName = [](const QString& platformId) -> std::optional<QString> {
        if (platformId == QStringLiteral("mastodon"))
            return QStringLiteral("Mastodon");
        return std::nullopt;
    };
    context.sequence = PublishingSequence::of(accounts, order);
    // A fixed time, so that nothing the tests compare depends on the clock of the machine.
    context.now = DateTime::utc(2026, 3, 4, 12);
    return context;
}

// Passes on new targets alone, so the copy is a new object that the models still match to the old
// row by its id. The post's own status is not passed either: a failed post given a published
// target loses its Retry because of the target.
PostPtr changed(const PostPtr& post, QList<PostTarget> targets)
{
    return std::make_shared<const Post>(post->copyWith({ .targets = std::move(targets) }));
}

// Follows one persistent index through a change, an insertion and a removal. Views hang their
// selection and scroll position on such indexes, so the model has to report fine-grained signals
// and keep each index on its post.
TEST(ActivityModels, RowsKeepTheirPlaceWhenPostsChangeInsertOrGo)
{
    const PostViewContext context = contextWith({ makeAccount(QStringLiteral("a"), QStringLiteral("mastodon")) });
    ActivityPostsModel model;
    // Held in a local for the whole test, and declared after the model so that it is destroyed
    // before it.
    const auto tester = checkModel(&model);
    // A reset would invalidate persistent indexes, so the count has to be zero at the end,
    // whatever the rows went through.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    const PostPtr one = makePost(
        QStringLiteral("one"), PostStatus::failed, { makeTarget(QStringLiteral("a"), TargetStatus::failed) });
    const PostPtr two = makePost(
        QStringLiteral("two"), PostStatus::published, { makeTarget(QStringLiteral("a"), TargetStatus::published) });
    model.setPosts({ one, two }, context);
    ASSERT_EQ(model.rowCount(), 2);
    // Starts at row 1, goes to 2 when "three" is put in front, and returns to 1 when "one" is
    // removed.
    const QPersistentModelIndex twoRow = model.index(1);

    // Updated in place after a view has shown the row: the same row, now changed.
    const int footerRole = testing::roleOf<ActivityPostsModel>("footerView");
    // This read is needed for the signal count below as well as for the check: a row that has not
    // been read is not compared on the next setPosts, and no dataChanged would come for it.
    ASSERT_TRUE(model.data(model.index(0), footerRole).value<ActivityFooterView>().retryShown);
    QSignalSpy changedRows(&model, &QAbstractItemModel::dataChanged);
    const PostPtr oneAgain = changed(one, { makeTarget(QStringLiteral("a"), TargetStatus::published) });
    model.setPosts({ oneAgain, two }, context);
    // Row 0 was read and now shows no Retry, which makes one signal. Row 1 has the same post as
    // before and adds none.
    EXPECT_EQ(changedRows.count(), 1);
    EXPECT_EQ(model.data(model.index(0), testing::roleOf<ActivityPostsModel>("footerView"))
                  .value<ActivityFooterView>()
                  .retryShown,
        false);

    // A new post comes first, a removed post goes.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    const PostPtr three = makePost(QStringLiteral("three"), PostStatus::published);
    model.setPosts({ three, oneAgain, two }, context);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(twoRow.row(), 2);
    // Leaves out "one", which stood between the other two, so only the rows after it move up.
    model.setPosts({ three, two }, context);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(twoRow.row(), 1);
    // Checks that the index still leads to the same post; a correct row number alone would not
    // prove that.
    EXPECT_EQ(twoRow.data(testing::roleOf<ActivityPostsModel>("postId")).toString(), QStringLiteral("two"));
    EXPECT_EQ(resets.count(), 0);
}

// A history longer than any view: rows are worked out when read. A row nobody has read takes a changed post
// without a word and shows it when read; a row read before is compared and told only when it shows more.
TEST(ActivityModels, RowsAreWorkedOutWhenReadAndOnlyReadRowsAreCompared)
{
    // Not const, because the accounts are taken out of it later while the posts stay the same.
    PostViewContext context = contextWith({ makeAccount(QStringLiteral("a"), QStringLiteral("mastodon")) });
    ActivityPostsModel model;
    const auto tester = checkModel(&model);
    const PostPtr failed = makePost(
        QStringLiteral("failed"), PostStatus::failed, { makeTarget(QStringLiteral("a"), TargetStatus::failed) });
    const PostPtr unread = makePost(
        QStringLiteral("unread"), PostStatus::failed, { makeTarget(QStringLiteral("a"), TargetStatus::failed) });
    // Both posts start as failed, so both would look different once published. What separates them
    // is that only row 0 is read before the change.
    model.setPosts({ failed, unread }, context);
    const int footerRole = testing::roleOf<ActivityPostsModel>("footerView");
    const int cardRole = testing::roleOf<ActivityPostsModel>("card");
    ASSERT_TRUE(model.data(model.index(0), footerRole).value<ActivityFooterView>().retryShown);

    QSignalSpy changedRows(&model, &QAbstractItemModel::dataChanged);
    // The same posts again: the read row shows the same, the unread one is not looked at.
    model.setPosts({ failed, unread }, context);
    EXPECT_EQ(changedRows.count(), 0);

    // Both posts published: only the read row is told; the other shows its new post when a view reads it.
    const PostPtr failedNow = changed(failed, { makeTarget(QStringLiteral("a"), TargetStatus::published) });
    const PostPtr unreadNow = changed(unread, { makeTarget(QStringLiteral("a"), TargetStatus::published) });
    model.setPosts({ failedNow, unreadNow }, context);
    // An ASSERT, since the next line takes the first recorded signal and must not run when there
    // is none. Its first argument is the top left index of the changed range.
    ASSERT_EQ(changedRows.count(), 1);
    EXPECT_EQ(changedRows.at(0).at(0).value<QModelIndex>().row(), 0);
    // Besides checking the late result, this read turns row 1 into a read row, which the signal
    // count after the next change relies on.
    EXPECT_FALSE(model.data(model.index(1), footerRole).value<ActivityFooterView>().retryShown);
    EXPECT_EQ(model.data(model.index(1), cardRole).value<PostCardView>().targetStatuses,
        QStringList { QStringLiteral("published") });

    // A gone account changes what a read row shows even though its post is the same; the view told of the
    // first row's change has read it again.
    EXPECT_FALSE(model.data(model.index(0), footerRole).value<ActivityFooterView>().retryShown);
    // From here only the context differs. Comparing post pointers would find nothing new, so a
    // read row has to be compared by what it shows.
    context.accounts.clear();
    model.setPosts({ failedNow, unreadNow }, context);
    // One signal from the earlier change plus one for each of the two rows now read makes three.
    EXPECT_EQ(changedRows.count(), 3) << "both rows were read by now";
    EXPECT_TRUE(model.data(model.index(0), cardRole).value<PostCardView>().networks.isEmpty());
}

/// What each row shows, as a view reads it.
QStringList shownRows(const ActivityPostsModel& model)
{
    // One text per row, such as "a failed retry" or "b published". Only the id, the target
    // statuses and the Retry flag go in, so two lists count as equal when these agree.
    QStringList rows;
    const int idRole = testing::roleOf<ActivityPostsModel>("postId");
    const int cardRole = testing::roleOf<ActivityPostsModel>("card");
    const int footerRole = testing::roleOf<ActivityPostsModel>("footerView");
    // Reads every row, so after each call the model has no unread rows left and the next setPosts
    // has to compare them all.
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex at = model.index(row);
        const PostCardView card = model.data(at, cardRole).value<PostCardView>();
        const ActivityFooterView footer = model.data(at, footerRole).value<ActivityFooterView>();
        rows.append(model.data(at, idRole).toString() + QStringLiteral(" ") + card.targetStatuses.join(u',')
            + (footer.retryShown ? QStringLiteral(" retry") : QString()));
    }
    return rows;
}

// The rows are filled at once and then follow each list step by step: after each kind of change they show
// what a list filled afresh from it shows, and a view that follows the model's signals alone holds the
// same rows in the same order.
TEST(ActivityModels, AListFollowedStepByStepShowsWhatAListFilledAfreshShows)
{
    const PostViewContext context = contextWith({ makeAccount(QStringLiteral("a"), QStringLiteral("mastodon")) });
    // The post's id varies while its target always belongs to account "a", the only account in the
    // context. The post named "a" and the account "a" are unrelated.
    const auto failedPost = [](const QString& id) {
        return makePost(id, PostStatus::failed, { makeTarget(QStringLiteral("a"), TargetStatus::failed) });
    };
    const auto publishedPost = [](const QString& id) {
        return makePost(id, PostStatus::published, { makeTarget(QStringLiteral("a"), TargetStatus::published) });
    };
    const PostPtr a = failedPost(QStringLiteral("a"));
    const PostPtr b = publishedPost(QStringLiteral("b"));
    const PostPtr c = failedPost(QStringLiteral("c"));
    const PostPtr d = publishedPost(QStringLiteral("d"));
    const PostPtr e = failedPost(QStringLiteral("e"));
    const PostPtr f = publishedPost(QStringLiteral("f"));
    // The retried and published variants keep the id of the post they come from. In a list they
    // stand for the same row with new content, not for another post.
    const PostPtr bRetried = changed(b, { makeTarget(QStringLiteral("a"), TargetStatus::failed) });
    const PostPtr dRetried = changed(d, { makeTarget(QStringLiteral("a"), TargetStatus::failed) });
    const PostPtr aOut = changed(a, { makeTarget(QStringLiteral("a"), TargetStatus::published) });
    struct Case {
        const char* what;
        QList<PostPtr> list;
    };
    // The order of the cases matters: one model goes through all of them, so each list is a change
    // from the one before it. No id occurs twice within a list. To test another kind of change,
    // place it after a list from which it really differs in that way.
    const Case cases[] = {
        { "filled", { a, b, c, d, e } },
        { "one changed in place", { a, bRetried, c, d, e } },
        { "a new one first", { f, a, bRetried, c, d, e } },
        { "one gone", { f, a, c, d, e } },
        { "one changed and moved up", { dRetried, f, a, c, e } },
        { "the same again", { dRetried, f, a, c, e } },
        { "another filter", { e, c, a } },
        { "several changed and moved", { aOut, e, bRetried, c } },
        { "emptied", {} },
        { "filled again", { e, dRetried, c } },
    };

    ActivityPostsModel model;
    const auto tester = checkModel(&model);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // A second copy of the ids, built from signals alone. It starts empty like the model, so the
    // connections have to be made before the first setPosts.
    QStringList followed;
    const int idRole = testing::roleOf<ActivityPostsModel>("postId");
    // The id is read from the model while the signal is being delivered, so the new rows must
    // already hold their posts when rowsInserted is sent.
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
        for (int row = first; row <= last; ++row)
            followed.insert(row, model.data(model.index(row), idRole).toString());
    });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
        [&](const QModelIndex&, int first, int last) { followed.remove(first, last - first + 1); });
    // Qt gives the destination as the row in front of which the moved row lands, counted before
    // the move. A row moved from 3 to destination 0 ends at 0. A row moved from 0 to destination 3
    // ends at 2, because taking it out shifts the rows behind it up by one.
    QObject::connect(&model, &QAbstractItemModel::rowsMoved,
        [&](const QModelIndex&, int start, int end, const QModelIndex&, int row) {
            for (int k = 0; k <= end - start; ++k)
                followed.move(start + k, row > start ? row - 1 : row + k);
        });
    for (const Case& step : cases) {
        model.setPosts(step.list, context);
        // A new model has no earlier rows to carry over, so it shows the right result for this
        // list whatever steps came before.
        ActivityPostsModel fresh;
        fresh.setPosts(step.list, context);
        EXPECT_EQ(shownRows(model), shownRows(fresh)) << step.what;
        QStringList ids;
        for (const PostPtr& post : step.list)
            ids.append(post->id);
        // Catches wrong signals behind right data: the rows may read correctly while a view
        // following the signals has them in another order.
        EXPECT_EQ(followed, ids) << step.what;
        // Looks up the second post. With fewer than two posts, value(1) gives a default string
        // that is no post's id, and rowOf has to answer -1, as in the emptied list.
        EXPECT_EQ(model.rowOf(ids.value(1)), ids.size() > 1 ? 1 : -1) << step.what;
    }
    EXPECT_EQ(resets.count(), 0);
}

// Builds one footer from a post with two hand-offs and one failure, then rebuilds it as a run
// starts, is cancelled and reports progress. The footer is a plain value, so each new state needs
// a new call.
TEST(ActivityModels, FooterOrdersChipsByPublishingOrderAndLeavesOutGoneAccounts)
{
    // The publishing order is b, a, the reverse of both the accounts and the targets, so a footer
    // that kept either of those orders would fail.
    PostViewContext context = contextWith({ makeAccount(QStringLiteral("a"), QStringLiteral("mastodon")),
                                              makeAccount(QStringLiteral("b"), QStringLiteral("bsky")) },
        { QStringLiteral("b"), QStringLiteral("a") });
    // "gone" has no account in the context. It gets no chip, which leaves two chips from three
    // targets.
    const PostPtr post = makePost(QStringLiteral("p"), PostStatus::partial,
        { makeTarget(QStringLiteral("a"), TargetStatus::awaitingHandoff),
            makeTarget(QStringLiteral("gone"), TargetStatus::failed),
            makeTarget(QStringLiteral("b"), TargetStatus::awaitingHandoff) });
    const ActivityFooterView footer = activityFooterView(*post, context);
    ASSERT_EQ(footer.chips.size(), 2);
    EXPECT_EQ(footer.chips[0].accountId, QStringLiteral("b"));
    // No display name is known for "bsky", so its id stands in for the name.
    EXPECT_EQ(footer.chips[0].networkName, QStringLiteral("bsky"));
    EXPECT_EQ(footer.chips[1].networkName, QStringLiteral("Mastodon"));
    EXPECT_EQ(footer.chips[1].tooltip, QStringLiteral("Finish on Mastodon"));
    EXPECT_EQ(footer.handoffAccountIds, (QStringList { QStringLiteral("b"), QStringLiteral("a") }));
    EXPECT_EQ(footer.handoffLabel, QStringLiteral("Finish 2 hand-offs"));
    // The gone account's failure still asks for a retry.
    EXPECT_TRUE(footer.retryShown);
    EXPECT_EQ(footer.retryLabel, QStringLiteral("Retry failed"));
    EXPECT_FALSE(footer.running);
    // The post is partial and nothing publishes it, so there is no run to describe and the mode
    // stays empty.
    EXPECT_EQ(footer.run.mode, QString());

    // While a run goes on: Cancel instead of the buttons, then Cancelling once cancelled.
    const auto signal = std::make_shared<CancellationSignal>();
    // Runs are looked up by post id. The entry alone makes the footer show a run, whatever status
    // the post has.
    context.activeRuns.insert(QStringLiteral("p"), signal);
    ActivityFooterView running = activityFooterView(*post, context);
    EXPECT_TRUE(running.running);
    EXPECT_FALSE(running.cancelling);
    EXPECT_EQ(running.handoffCount, 0);
    EXPECT_FALSE(running.retryShown);
    // The run is entered but no progress has been supplied, so there is no figure to show yet.
    EXPECT_EQ(running.run.mode, QStringLiteral("gettingReady"));
    // The context shares this signal, so cancelling it here is enough; the entry in activeRuns
    // need not be replaced.
    signal->cancel();
    EXPECT_TRUE(activityFooterView(*post, context).cancelling);

    PostProgress progress;
    progress.postId = QStringLiteral("p");
    progress.total = 2;
    progress.posted = 1;
    // Thousandths of the whole: 500 becomes "50%". The text beside it comes from the counts, 1
    // posted of 2.
    progress.permille = 500;
    // Captures progress by reference and ignores the id it is asked for, so it answers for any
    // post. The variable has to live as long as the context is used.
    context.progressOf = [&](const QString&) { return std::optional(progress); };
    running = activityFooterView(*post, context);
    EXPECT_EQ(running.run.mode, QStringLiteral("figure"));
    EXPECT_EQ(running.run.percentText, QStringLiteral("50%"));
    EXPECT_EQ(running.run.postedText, QStringLiteral("Posted to 1 of 2"));

    // A post another process publishes.
    context.activeRuns.clear();
    // The progress function would still answer for "q", but without an entry in activeRuns a
    // publishing post is shown as running in the background.
    EXPECT_EQ(runStatusView(*makePost(QStringLiteral("q"), PostStatus::publishing), context).mode,
        QStringLiteral("background"));
}

// Three cases: the banner appears for a failure left by a closed run, is hidden while the post
// runs again, and does not appear for an ordinary failure.
TEST(ActivityModels, ClosedRunBannerOnlyWithoutARunAndWithAClosedRunFailure)
{
    PostViewContext context = contextWith({ makeAccount(QStringLiteral("a")) });
    const PostTarget closed = makeTarget(QStringLiteral("a"), TargetStatus::failed,
        PublishResult::failure(PublishError::of(
            PublishErrorKind::network, QStringLiteral("PELMORA was closed before this was posted. Retry it."), true)));
    const PostPtr post = makePost(QStringLiteral("p"), PostStatus::failed, { closed });
    const auto banner = closedRunView(*post, context);
    // An ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(banner.has_value());
    EXPECT_EQ(banner->accountIds, QStringList { QStringLiteral("a") });
    EXPECT_TRUE(banner->notice.startsWith(QStringLiteral("PELMORA was closed before this finished. ")))
        << banner->notice.toStdString();
    context.activeRuns.insert(QStringLiteral("p"), std::make_shared<CancellationSignal>());
    EXPECT_FALSE(closedRunView(*post, context).has_value());
    // The run has to go before the last case; otherwise it would hide the banner and the ordinary
    // failure would prove nothing.
    context.activeRuns.clear();
    EXPECT_FALSE(closedRunView(
        *makePost(QStringLiteral("p"), PostStatus::failed, { makeTarget(QStringLiteral("a"), TargetStatus::failed) }),
        context)
                     .has_value());
}

// Takes the detail's rows from a stored failure through a live run and a busy account to no post
// at all, without a reset.
TEST(NetworkRows, LiveEntryRemovedAccountAndBusyRows)
{
    PostViewContext context = contextWith({ makeAccount(QStringLiteral("a"), QStringLiteral("mastodon")) });
    PostTarget pending = makeTarget(QStringLiteral("a"), TargetStatus::failed,
        PublishResult::failure(PublishError::of(PublishErrorKind::network, QStringLiteral("Down."))));
    // One hour before the context's now. The "Last tried" line is drawn from this time.
    pending.lastAttemptAt = DateTime::utc(2026, 3, 4, 11);
    const PostPtr post = makePost(QStringLiteral("p"), PostStatus::publishing,
        { pending, makeTarget(QStringLiteral("gone"), TargetStatus::published) });

    NetworkRowsModel model;
    const auto tester = checkModel(&model);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.setPost(post, context, {});
    // Unlike the footer's chips, the detail keeps a row for a target whose account is gone, so two
    // targets make two rows.
    ASSERT_EQ(model.rowCount(), 2);
    // A copy of the row as it is now. It does not follow the model and has to be fetched again
    // after each setPost.
    NetworkRowView row = *model.rowFor(QStringLiteral("a"));
    EXPECT_EQ(row.networkName, QStringLiteral("Mastodon"));
    EXPECT_EQ(row.status.label, QStringLiteral("Failed"));
    EXPECT_EQ(row.errorMessage, QStringLiteral("Down."));
    EXPECT_TRUE(row.timeLine.startsWith(QStringLiteral("Last tried ")));
    EXPECT_TRUE(row.retryShown);

    const NetworkRowView gone = *model.rowFor(QStringLiteral("gone"));
    EXPECT_FALSE(gone.known);
    EXPECT_EQ(gone.networkName, QStringLiteral("Removed account"));
    EXPECT_EQ(gone.secondary, QString());

    // The running publish works on the target: "Posting" with its line, and no error, time or retry.
    PostProgress progress;
    progress.postId = QStringLiteral("p");
    progress.at = context.now;
    TargetProgress working;
    working.accountId = QStringLiteral("a");
    working.stage = ProgressStage::posting;
    // Only "a" has a live entry. The row of the removed account has none and stays as it was.
    progress.targets = { working };
    context.progressOf = [&](const QString&) { return std::optional(progress); };
    context.activeRuns.insert(QStringLiteral("p"), std::make_shared<CancellationSignal>());
    QSignalSpy changedRows(&model, &QAbstractItemModel::dataChanged);
    model.setPost(post, context, {});
    row = *model.rowFor(QStringLiteral("a"));
    // Only the row of "a" shows something else, so one signal comes although setPost went over
    // both rows.
    EXPECT_EQ(changedRows.count(), 1);
    // The live stage takes precedence over the stored status, which is still failed in the
    // unchanged post.
    EXPECT_EQ(row.status.label, QStringLiteral("Posting"));
    EXPECT_TRUE(row.live);
    EXPECT_TRUE(row.liveTicking);
    EXPECT_FALSE(row.hasError);
    EXPECT_EQ(row.timeLine, QString());
    EXPECT_FALSE(row.retryShown);

    // The third argument names the accounts that are busy. Post and context are the same as
    // before, so this alone has to count as a change and brings the second signal.
    model.setPost(post, context, { QStringLiteral("a") });
    EXPECT_TRUE(model.rowFor(QStringLiteral("a"))->busy);
    EXPECT_EQ(changedRows.count(), 2);
    // A null post stands for no post: its rows are taken out with removal signals, not by a reset.
    model.setPost(nullptr, context, {});
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(resets.count(), 0);
}

} // namespace
} // namespace pelmora

namespace pelmora {
namespace {

// A card lists each network that may hold the post already, with "It's there" and Retry; the detail's row
// shows both buttons, and its technical details say why Retry stands beside "retryable: false".
TEST(UnknownOutcomes, CardAndDetailOfferItsThereBesideRetry)
{
    // Makes a failed target whose error is marked as having an unknown outcome. That mark is what
    // separates it from the plain failure of "c" below.
    const auto unknownTarget = [](const QString& accountId, const QString& message) {
        PublishError error = PublishError::of(PublishErrorKind::network, message);
        error.outcomeUnknown = true;
        return testing::makeTarget(accountId, TargetStatus::failed, PublishResult::failure(error));
    };
    PostViewContext context = contextWith({ testing::makeAccount(QStringLiteral("a"), QStringLiteral("mastodon")),
                                              testing::makeAccount(QStringLiteral("b"), QStringLiteral("bsky")),
                                              testing::makeAccount(QStringLiteral("c"), QStringLiteral("mastodon")) },
        { QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c") });
    const PostTarget mastodon
        = unknownTarget(QStringLiteral("a"), PublishError::unconfirmedMessage(QStringLiteral("Mastodon")));
    const PostTarget bsky = unknownTarget(QStringLiteral("b"), QStringLiteral("None of your latest 20 posts matched."));
    // Four failures: "a" and "b" with unknown outcome, "c" with a known one, and "gone" with
    // unknown outcome but no account in the context.
    const PostPtr post = testing::makePost(QStringLiteral("p"), PostStatus::failed,
        { mastodon, bsky, testing::makeTarget(QStringLiteral("c"), TargetStatus::failed),
            unknownTarget(QStringLiteral("gone"), QStringLiteral("x")) });

    const ActivityFooterView footer = activityFooterView(*post, context);
    // "c" is left out because its outcome is known, "gone" because its account is not there. The
    // two that remain follow the publishing order, "b" before "a".
    ASSERT_EQ(footer.unknownTargets.size(), 2);
    // This message does not say which network it is about, so the network's name is put in front
    // of it. The message for "a" already names Mastodon and is listed as it stands.
    EXPECT_EQ(footer.unknownTargets[0],
        (UnknownOutcomeView { QStringLiteral("b"), QStringLiteral("bsky"),
            QStringLiteral("bsky: None of your latest 20 posts matched."), true, true }));
    EXPECT_EQ(footer.unknownTargets[1],
        (UnknownOutcomeView { QStringLiteral("a"), QStringLiteral("Mastodon"),
            QStringLiteral("PELMORA could not confirm this. Check Mastodon before retrying."), true, true }));
    EXPECT_EQ(footer.unknownList().size(), 2);
    // The footer's own Retry still covers every failure.
    EXPECT_EQ(footer.retryAccountIds.size(), 4);

    NetworkRowsModel rows;
    const auto tester = testing::checkModel(&rows);
    rows.setPost(post, context, {});
    const NetworkRowView row = *rows.rowFor(QStringLiteral("a"));
    EXPECT_TRUE(row.itsThereShown);
    EXPECT_TRUE(row.retryShown);
    EXPECT_EQ(row.errorMessage, QStringLiteral("PELMORA could not confirm this. Check Mastodon before retrying."));
    // The note in brackets appears because the row offers Retry although the error is not
    // retryable. It is tied to the button, as the last check shows.
    EXPECT_EQ(row.details,
        QStringLiteral("kind: network\nretryable: false (PELMORA does not retry this by itself; Retry is yours to "
                       "press)\noutcome unknown: the network may already show this post"));
    // A failure with a known outcome gets Retry alone, since there is no doubt for "It's there" to
    // settle.
    const NetworkRowView plain = *rows.rowFor(QStringLiteral("c"));
    EXPECT_FALSE(plain.itsThereShown);
    EXPECT_TRUE(plain.retryShown);

    // While the post runs here the card lists none, and the row offers neither.
    context.activeRuns.insert(QStringLiteral("p"), std::make_shared<CancellationSignal>());
    EXPECT_TRUE(activityFooterView(*post, context).unknownTargets.isEmpty());
    rows.setPost(post, context, {});
    EXPECT_FALSE(rows.rowFor(QStringLiteral("a"))->itsThereShown);
    EXPECT_FALSE(rows.rowFor(QStringLiteral("a"))->retryShown);
    // With Retry hidden there is nothing to explain, so the note in brackets goes. The line about
    // the unknown outcome belongs to the stored error and stays.
    EXPECT_EQ(rows.rowFor(QStringLiteral("a"))->details,
        QStringLiteral("kind: network\nretryable: false\noutcome unknown: the network may already show this post"));
}

} // namespace
} // namespace pelmora
