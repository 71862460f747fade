// One run per post, and no second copy after a cut-off attempt: the claim a run takes of its post, the
// attempt it journals before its create calls, and how a retry repeats or looks for that attempt.

#include "adapters/own_posts.h"
#include "publish/publish_service.h"

#include "engine_fixture.h"

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

using namespace std::chrono_literals;

// The error of a create call that may or may not have gone through. It carries no attempt: a test
// either expects the run to fill that in or sets one itself.
PublishError unknownOutcome()
{
    PublishError e
        = PublishError::of(PublishErrorKind::network, PublishError::unconfirmedMessage(QStringLiteral("Mastodon")));
    e.outcomeUnknown = true;
    return e;
}

class RunClaim : public EngineTest {
protected:
    // This initializer runs before the constructor's body, so the adapter has been added by the
    // time a1 is connected to it.
    std::shared_ptr<ScriptedAdapter> network = addAdapter(QStringLiteral("mastodon"), QStringLiteral("Mastodon"));
    RunClaim() { addAccount(QStringLiteral("a1"), QStringLiteral("mastodon")); }

    // The reference points into the post passed in, so that post has to be a named variable that
    // outlives its use. A temporary would leave it dangling.
    const PostTarget& targetOf(const Post& post, const QString& accountId = QStringLiteral("a1"))
    {
        for (const PostTarget& t : post.targets) {
            if (t.accountId == accountId)
                return t;
        }
        throw std::logic_error("no such target");
    }
};

// Walks one claim through its life: taken, refused to others, used by its holder's run, then let
// go.
TEST_F(RunClaim, AClaimedPostIsRunByNobodyElseUntilItsClaimGoes)
{
    addPost(QStringLiteral("p1"), { QStringLiteral("a1") });
    ClaimAnswer first = run(service()->claim(QStringLiteral("p1")));
    ASSERT_TRUE(first.claim);
    // Taking the claim is enough to store the status; no adapter has been called yet.
    EXPECT_EQ(stored(QStringLiteral("p1")).status, PostStatus::publishing);

    // A second claim, and a run that claims for itself, are refused while the first is held.
    const ClaimAnswer second = run(service()->claim(QStringLiteral("p1")));
    EXPECT_FALSE(second.claim);
    EXPECT_EQ(second.refusal, ClaimRefusal::runningHere);
    // With no claim in its options the run tries to take its own, and meets the same refusal as an
    // exception instead of an answer.
    EXPECT_THROW(run(service()->publish(QStringLiteral("p1"), false, false, false)), PublishAlreadyRunningException);
    EXPECT_TRUE(network->calls.empty());

    // The holder's own run goes ahead with its claim; once it is let go, anyone may claim again.
    PublishRunOptions options;
    // A copy: from here both first and options hold the claim, which is why both are reset before
    // the last claim below.
    options.claim = first.claim;
    const Post done = run(service()->publish(QStringLiteral("p1"), false, false, false, options));
    EXPECT_EQ(done.status, PostStatus::published);
    EXPECT_EQ(network->calls.size(), 1u);
    first.claim.reset();
    options.claim.reset();
    // The post is published by now and can still be claimed, as this call passes no test. Turning
    // away posts that are done is up to the caller's ClaimTest.
    EXPECT_TRUE(run(service()->claim(QStringLiteral("p1"))).claim);
}

// Covers a caller whose list has gone stale: its wish is checked against the store at the moment
// of claiming, not against what it read earlier.
TEST_F(RunClaim, TheTestSeesThePostAsStoredAtTheClaim)
{
    addPost(QStringLiteral("p1"), { QStringLiteral("a1") });
    const Post before = stored(QStringLiteral("p1"));
    // Published meanwhile by someone else: a sweep that listed it earlier no longer wants it.
    run(posts->upsert(std::make_shared<const Post>(before.copyWith({ .status = PostStatus::published }))));
    // The lambda gets the post as it is now stored, published, so it returns false and the claim
    // is refused as notWanted. It checks p before reading the status, so an empty pointer also
    // counts as not wanted.
    const ClaimAnswer answer = run(service()->claim(
        QStringLiteral("p1"), ClaimTest([](const PostPtr& p) { return p && p->status == PostStatus::scheduled; })));
    EXPECT_FALSE(answer.claim);
    EXPECT_EQ(answer.refusal, ClaimRefusal::notWanted);
    // A refused claim leaves no trace: the status is not turned to publishing, and the journal
    // gets no entry that a later run could take for a cut-off one.
    EXPECT_EQ(stored(QStringLiteral("p1")).status, PostStatus::published);
    EXPECT_TRUE(run(journal->entries()).isEmpty());
}

// Two runs of one post. The first ends with an unknown outcome, and the second must hand the
// adapter the very same attempt, marked as a repeat.
TEST_F(RunClaim, ACutOffAttemptIsJournalledKeptAndRepeatedByTheRetry)
{
    addPost(QStringLiteral("p1"), { QStringLiteral("a1") });
    std::optional<CreateAttempt> seen;
    std::optional<CreateAttempt> journalled;
    network->answers.push_back(
        [&](const ScriptedAdapter::Call&, AdapterContext& context) -> QCoro::Task<PublishResult> {
            // The journal is read from inside the create call, so an entry found here was written
            // before the network was asked. An entry written afterwards would be lost if the
            // application stopped during the call.
            seen = context.attempt();
            EXPECT_FALSE(context.repeatsAttempt());
            const auto entries = co_await journal->entries();
            journalled = entries.value(QStringLiteral("p1")).attempts.value(QStringLiteral("a1"));
            co_return PublishResult::failure(unknownOutcome());
        });
    const Post cut = run(service()->publish(QStringLiteral("p1"), false, false, false));
    // Asserted first because two empty optionals compare equal: had the adapter not been called,
    // the next check would pass without proving anything.
    ASSERT_TRUE(seen);
    EXPECT_EQ(journalled, seen);
    const PostTarget& failed = targetOf(cut);
    EXPECT_EQ(failed.status, TargetStatus::failed);
    ASSERT_TRUE(failed.result && failed.result->error);
    // unknownOutcome() sets no attempt, so the run itself added the one found on the stored error.
    // The retry depends on it.
    EXPECT_EQ(failed.result->error->attempt, seen);
    // Stored as such: the attempt survives the application's restart.
    EXPECT_EQ(PostTarget::fromJson(failed.toJson()).result->error->attempt, seen);

    std::optional<CreateAttempt> again;
    bool repeats = false;
    network->answers.push_back(
        [&](const ScriptedAdapter::Call&, AdapterContext& context) -> QCoro::Task<PublishResult> {
            again = context.attempt();
            repeats = context.repeatsAttempt();
            co_return PublishResult::ok(context.clock()(), QStringLiteral("remote-1"));
        });
    const Post retried = run(service()->publish(QStringLiteral("p1"), false, true, true));
    // Compares the whole attempt, not just the key. If the retry had not reached the adapter,
    // again would be empty and differ from seen.
    EXPECT_EQ(again, seen);
    EXPECT_TRUE(repeats);
    EXPECT_EQ(targetOf(retried).status, TargetStatus::published);
}

// Each row stores a failed post with a cut-off attempt, retries it, and lets the lookup answer in
// one of three ways: a result means the copy is there, an empty optional means it is not, and an
// exception means the network could not tell.
TEST_F(RunClaim, ANetworkThatIsLookedAtFirstIsOnlyPostedToWhenTheCopyIsNotThere)
{
    // creates is the number of create calls the retry may make. message is set for the row that
    // cannot tell, and also switches on the second Retry at the end of the loop.
    struct Case {
        const char* name;
        std::function<QCoro::Task<std::optional<PublishResult>>(const CreateAttempt&)> find;
        size_t creates;
        TargetStatus status;
        std::optional<QString> remoteId;
        std::optional<QString> message;
    };
    const DateTime at = time.now();
    const QString checked
        = QStringLiteral("PELMORA looked at your latest 40 posts on Mastodon and they do not reach back far enough.");
    const std::vector<Case> cases = {
        { "found",
            [at](const CreateAttempt&) -> QCoro::Task<std::optional<PublishResult>> {
                co_return PublishResult::ok(at, QStringLiteral("already-there"));
            },
            0, TargetStatus::published, QStringLiteral("already-there"), std::nullopt },
        { "absent", [](const CreateAttempt&) -> QCoro::Task<std::optional<PublishResult>> { co_return std::nullopt; },
            1, TargetStatus::published, QStringLiteral("remote-1"), std::nullopt },
        { "cannot tell",
            [checked](const CreateAttempt&) -> QCoro::Task<std::optional<PublishResult>> {
                throw AdapterException(PublishError::of(PublishErrorKind::network, checked, true));
                // Not reached, but the keyword makes this lambda a coroutine, so the exception
                // travels in the task to whoever awaits it instead of leaving the call itself.
                co_return std::nullopt;
            },
            0, TargetStatus::failed, std::nullopt, checked },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one store, so each gets its own post and key: p1 with key-1, p2 with
        // key-2, p3 with key-3.
        const QString postId = QStringLiteral("p%1").arg(++n);
        Post post = addPost(postId, { QStringLiteral("a1") });
        const CreateAttempt attempt { QStringLiteral("key-%1").arg(n), at };
        PublishError cut = unknownOutcome();
        cut.attempt = attempt;
        PostTargetChanges failed;
        failed.status = TargetStatus::failed;
        failed.result = PublishResult::failure(cut);
        // The target and the post are both set to failed, with the attempt on the target's error:
        // the state a cut-off run leaves behind for Retry.
        post = post.withTarget(targetOf(post).copyWith(failed)).copyWith({ .status = PostStatus::failed });
        run(posts->upsert(std::make_shared<const Post>(post)));

        // The adapter is shared by the rows too, so its lookup is replaced and its records are
        // emptied, or the counts below would include the row before.
        network->safety = RetrySafety::looksFirst;
        network->onFind = c.find;
        network->calls.clear();
        network->looks.clear();
        const Post after = run(service()->publish(postId, false, true, true));
        ASSERT_EQ(network->looks.size(), 1u);
        // The lookup receives the stored attempt unchanged, with its own time, so it can search
        // around the moment the first call was made.
        EXPECT_EQ(network->looks.front(), attempt);
        // A copy that is found costs no create call, and its remote id becomes the target's. Not
        // being able to tell also costs none, since posting then could make a second copy.
        EXPECT_EQ(network->calls.size(), c.creates);
        const PostTarget& target = targetOf(after);
        EXPECT_EQ(target.status, c.status);
        ASSERT_TRUE(target.result);
        EXPECT_EQ(target.result->remoteId, c.remoteId);
        if (c.message) {
            ASSERT_TRUE(target.result->error);
            // The lookup's text loses its full stop and the added words bring one back, so it
            // reads "far enough. If it is not there, Retry posts it."
            EXPECT_EQ(target.result->error->message, c.message->chopped(1) + u". If it is not there, Retry posts it.");
            EXPECT_TRUE(target.result->error->outcomeUnknown.value_or(false));
            // With the outcome unknown the error is not marked retryable; the repeat is left to
            // the person, who can look at the network.
            EXPECT_FALSE(target.result->error->retryable);
            // Key and time stay as they were and just lookedFor changes. That flag is what lets
            // the next Retry skip the lookup.
            CreateAttempt looked = attempt;
            looked.lookedFor = true;
            EXPECT_EQ(target.result->error->attempt, looked);

            // The person was told what was checked: the Retry they press now makes the attempt again,
            // under its keys, without looking once more.
            network->looks.clear();
            std::optional<CreateAttempt> repeatedAs;
            network->answers.push_back(
                [&](const ScriptedAdapter::Call&, AdapterContext& context) -> QCoro::Task<PublishResult> {
                    repeatedAs = context.attempt();
                    co_return PublishResult::ok(context.clock()(), QStringLiteral("remote-again"));
                });
            const Post again = run(service()->publish(postId, false, true, true));
            EXPECT_TRUE(network->looks.empty());
            ASSERT_TRUE(repeatedAs);
            // Compares the key alone, because the repeated attempt may carry a new time and a
            // cleared flag, as the next test shows.
            EXPECT_EQ(repeatedAs->key, attempt.key);
            EXPECT_EQ(targetOf(again).status, TargetStatus::published);
        }
    }
}

// Checks that lookedFor does not stick. It excuses one Retry from looking, and if that Retry is
// cut off in turn, its own attempt has to be looked for.
TEST_F(RunClaim, ARetryThePersonAskedForIsLookedForAgainWhenItIsCutOff)
{
    // The lookup of a cut-off attempt could not tell, the person was told, and they pressed Retry.
    Post post = addPost(QStringLiteral("p1"), { QStringLiteral("a1") });
    CreateAttempt looked { QStringLiteral("looked-key"), time.now() };
    // Builds by hand the state that the "cannot tell" row of the test above ends in.
    looked.lookedFor = true;
    PublishError cut = unknownOutcome();
    cut.attempt = looked;
    PostTargetChanges failed;
    failed.status = TargetStatus::failed;
    failed.result = PublishResult::failure(cut);
    post = post.withTarget(targetOf(post).copyWith(failed)).copyWith({ .status = PostStatus::failed });
    run(posts->upsert(std::make_shared<const Post>(post)));
    network->safety = RetrySafety::looksFirst;
    // Moves the clock so that the stored attempt's time and the Retry's time differ; otherwise the
    // check on journalled->at could not tell a new attempt from the old one.
    time.advance(2h);

    // What the Retry journals before its create call is an attempt of its own: made now, under the same
    // key, and not yet looked for.
    std::optional<CreateAttempt> journalled;
    network->answers.push_back(
        [&](const ScriptedAdapter::Call&, AdapterContext& context) -> QCoro::Task<PublishResult> {
            const auto entries = co_await journal->entries();
            // value() on a missing post would give a default entry. The check leaves journalled
            // empty instead, and the assertion after the run reports it.
            if (entries.contains(QStringLiteral("p1")))
                journalled = entries.value(QStringLiteral("p1")).attempts.value(QStringLiteral("a1"));
            co_return PublishResult::ok(context.clock()(), QStringLiteral("remote-1"));
        });
    run(service()->publish(QStringLiteral("p1"), false, true, true));
    EXPECT_TRUE(network->looks.empty()) << "the person already decided";
    ASSERT_TRUE(journalled);
    EXPECT_EQ(journalled->key, looked.key);
    EXPECT_EQ(journalled->at, time.now());
    // Had the flag been carried over, a run taking over this attempt would post again without
    // looking, and the post could appear twice.
    EXPECT_FALSE(journalled->lookedFor);

    // Had that Retry been cut off in its create call, the run taking over looks for what it made first.
    Post again = addPost(QStringLiteral("p2"), { QStringLiteral("a1") });
    {
        // Plays a run that stops in its create call: the attempt is noted, the create begins, and
        // no endCreate follows. The claim goes at the closing brace, while the journal entry stays
        // for the next run.
        ClaimAnswer earlier = run(service()->claim(QStringLiteral("p2")));
        ASSERT_TRUE(earlier.claim);
        run(journal->noteAttempt(QStringLiteral("p2"), QStringLiteral("a1"), *journalled));
        run(journal->beginCreate(QStringLiteral("p2"), QStringLiteral("a1")));
    }
    network->calls.clear();
    network->onFind = [](const CreateAttempt&) -> QCoro::Task<std::optional<PublishResult>> {
        co_return PublishResult::ok(DateTime::fromMicrosecondsSinceEpoch(0, true), QStringLiteral("made-by-the-retry"));
    };
    // An ordinary run, not a Retry. p2 has no failed result stored by this test, so the journal is
    // what tells the run to look first.
    const Post after = run(service()->publish(QStringLiteral("p2"), false, false, false));
    ASSERT_EQ(network->looks.size(), 1u);
    // The key reached p2 by way of the journal, which shows that the attempt is looked for as it
    // was noted.
    EXPECT_EQ(network->looks.front().key, looked.key);
    EXPECT_TRUE(network->calls.empty()) << "the copy the cut-off Retry made is there: nothing is posted again";
    EXPECT_EQ(targetOf(after).result->remoteId, QStringLiteral("made-by-the-retry"));
    Q_UNUSED(again);
}

// Gives three targets of one post three different histories in the journal, and checks that the
// next run treats each by its own.
TEST_F(RunClaim, ARunTakingOverACutOffRunRepeatsOnlyWhatItJournalled)
{
    addAccount(QStringLiteral("a2"), QStringLiteral("mastodon"));
    addAccount(QStringLiteral("a3"), QStringLiteral("mastodon"));
    Post post = addPost(QStringLiteral("p1"), { QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3") });
    // A run of this process that ended without its release: a1's create was in flight under a journalled
    // attempt, a2's may have taken effect before any attempt was noted.
    const CreateAttempt a1Attempt { QStringLiteral("cut-key"), time.now() };
    {
        ClaimAnswer earlier = run(service()->claim(QStringLiteral("p1")));
        ASSERT_TRUE(earlier.claim);
        // a1 is noted and begun. a2 is begun without a note and ended with its effect open. Then
        // a1 is begun again, so its create is the one in flight when the claim goes. a3 has no
        // history.
        run(journal->noteAttempt(QStringLiteral("p1"), QStringLiteral("a1"), a1Attempt));
        run(journal->beginCreate(QStringLiteral("p1"), QStringLiteral("a1")));
        run(journal->beginCreate(QStringLiteral("p1"), QStringLiteral("a2")));
        run(journal->endCreate(QStringLiteral("p1"), QStringLiteral("a2"), true));
        run(journal->beginCreate(QStringLiteral("p1"), QStringLiteral("a1")));
    }
    // Keyed by account id: the attempt the adapter was given, and whether it was told this is a
    // repeat. An account with no entry was not posted to.
    std::map<QString, std::pair<std::optional<CreateAttempt>, bool>> seen;
    // Set as the standing answer instead of queued in answers, as more than one account calls it
    // during this run.
    network->answer = [&](const ScriptedAdapter::Call& call, AdapterContext& context) -> QCoro::Task<PublishResult> {
        seen[call.account.id] = { context.attempt(), context.repeatsAttempt() };
        co_return PublishResult::ok(context.clock()(), QStringLiteral("remote-") + call.account.id);
    };
    const Post after = run(service()->publish(QStringLiteral("p1"), false, false, false));
    // The counts are checked before seen[] is read, because operator[] would add an empty entry
    // for an account that was not called.
    ASSERT_EQ(seen.count(QStringLiteral("a1")), 1u);
    EXPECT_EQ(seen[QStringLiteral("a1")].first, a1Attempt);
    EXPECT_TRUE(seen[QStringLiteral("a1")].second);
    EXPECT_EQ(seen.count(QStringLiteral("a2")), 0u) << "a2 may already be live and has no attempt to repeat";
    ASSERT_EQ(seen.count(QStringLiteral("a3")), 1u);
    // Nothing was begun for a3, so it goes out as a first attempt although the run as a whole
    // takes over another.
    EXPECT_FALSE(seen[QStringLiteral("a3")].second);
    EXPECT_EQ(targetOf(after, QStringLiteral("a1")).status, TargetStatus::published);
    // a2 is not left waiting. It ends as failed with its outcome unknown, which tells the person
    // to check before posting again.
    const PostTarget& a2 = targetOf(after, QStringLiteral("a2"));
    EXPECT_EQ(a2.status, TargetStatus::failed);
    ASSERT_TRUE(a2.result && a2.result->error);
    EXPECT_TRUE(a2.result->error->outcomeUnknown.value_or(false));
    EXPECT_EQ(targetOf(after, QStringLiteral("a3")).status, TargetStatus::published);
    // Empty even though a2 failed: what is unknown about it now stands on the post's own target,
    // so the journal has nothing left to keep.
    EXPECT_TRUE(run(journal->entries()).isEmpty());
}

// Here there is no stored attempt and no journal entry from the other device, just the time from
// which it may have posted. The rows cover each way a network can, or cannot, answer for that
// span.
TEST_F(RunClaim, APostTakenOverFromAnotherDeviceGoesOutOnlyWhereTheNetworkDoesNotShowIt)
{
    // Another device was to publish the post from its time on and may have done so without being able to
    // say: the network is looked through from then until now, and where it cannot be, the person checks.
    const QString checked = QStringLiteral("Mastodon's latest posts do not reach back that far.");
    struct Case {
        const char* name;
        RetrySafety safety;
        std::function<QCoro::Task<std::optional<PublishResult>>(const CreateAttempt&)> find;
        std::size_t looks;
        std::size_t creates;
        TargetStatus status;
        bool unknown;
    };
    // Three rows can look, and differ in what they find. The last two cannot, and so post nothing:
    // the run is given a time, not an attempt whose key it could repeat, so a create might make a
    // second copy.
    const std::vector<Case> cases {
        { "already there", RetrySafety::looksFirst,
            [](const CreateAttempt& a) -> QCoro::Task<std::optional<PublishResult>> {
                co_return PublishResult::ok(a.at, QStringLiteral("posted-by-the-other-device"));
            },
            1, 0, TargetStatus::published, false },
        { "not there", RetrySafety::looksFirst,
            [](const CreateAttempt&) -> QCoro::Task<std::optional<PublishResult>> { co_return std::nullopt; }, 1, 1,
            TargetStatus::published, false },
        { "cannot tell", RetrySafety::looksFirst,
            [checked](const CreateAttempt&) -> QCoro::Task<std::optional<PublishResult>> {
                throw AdapterException(PublishError::of(PublishErrorKind::network, checked, true));
                co_return std::nullopt;
            },
            1, 0, TargetStatus::failed, true },
        { "keys of its own", RetrySafety::repeatsAttempt, {}, 0, 0, TargetStatus::failed, true },
        { "no way to look", RetrySafety::none, {}, 0, 0, TargetStatus::failed, true },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString postId = QStringLiteral("p%1").arg(++n);
        addPost(postId, { QStringLiteral("a1") });
        const DateTime since = time.now().subtract(std::chrono::hours(3));
        network->safety = c.safety;
        network->onFind = c.find;
        network->calls.clear();
        network->looks.clear();
        PublishRunOptions options;
        // This option alone sets the run apart from an ordinary first one, which would post
        // without looking.
        options.takenOverSince = since;
        const Post after = run(service()->publish(postId, false, false, false, options));
        ASSERT_EQ(network->looks.size(), c.looks);
        if (c.looks > 0) {
            // The lookup gets a span instead of a moment: with since three hours back, at is that
            // time and until is now, as the other device may have posted at any point between.
            EXPECT_EQ(network->looks.front().at, since);
            EXPECT_EQ(network->looks.front().until, time.now());
            // Both ends have to lie inside the window, or a copy made right at the post's time or
            // just before the takeover would be missed and posted again.
            const OwnPostWindow window = OwnPostWindow::around(network->looks.front());
            EXPECT_TRUE(window.contains(since));
            EXPECT_TRUE(window.contains(time.now()));
        }
        EXPECT_EQ(network->calls.size(), c.creates);
        const PostTarget& target = targetOf(after);
        EXPECT_EQ(target.status, c.status);
        ASSERT_TRUE(target.result);
        if (c.unknown) {
            ASSERT_TRUE(target.result->error);
            EXPECT_TRUE(target.result->error->outcomeUnknown.value_or(false));
            EXPECT_FALSE(target.result->error->retryable);
            // The rows word their messages differently, so just the network's name is required:
            // the person has to know where to check. The text is printed when the check fails.
            EXPECT_TRUE(target.result->error->message.contains(u"Mastodon"))
                << target.result->error->message.toStdString();
        }
    }
    // The attempt keeps the span it was looked for in across the journal.
    CreateAttempt spanned = CreateAttempt::fresh(time.now());
    // Set an hour after the attempt's own time, so a span lost or collapsed in JSON would make the
    // two attempts differ.
    spanned.until = time.now().add(std::chrono::hours(1));
    EXPECT_EQ(CreateAttempt::fromJson(spanned.toJson()), spanned);
    // An attempt without an end must come back without one; a default date in its place would turn
    // it into a span.
    EXPECT_FALSE(CreateAttempt::fromJson(CreateAttempt::fresh(time.now()).toJson()).until);
}

} // namespace
} // namespace pelmora::testing
