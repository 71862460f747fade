#include "state/actions/automatic_handoff.h"

#include "post_actions_test_support.h"
#include "virtual_time.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace post_actions_handoff_test {

using testing::waitForTask;

/// A bridge whose extension reports what the test says.
class FakeBrowser final : public HandoffBrowser {
public:
    bool fills = true;
    bool opens = true;
    std::optional<BrowserJob> job;
    QList<BrowserJobRequest> requests;
    QStringList cleared;
    QStringList ended;

    bool fillsHandoffs() const override { return fills; }
    std::optional<BrowserJob> currentJob() const override { return job; }
    void dropCurrentJob() override { job.reset(); }
    std::optional<BrowserJob> createJob(const BrowserJobRequest& request) override
    {
        requests.append(request);
        BrowserJob made;
        made.id = QStringLiteral("j") + QString::number(requests.size());
        made.quickPost = request.quickPost;
        made.expiresAt = DateTime::utc(2030, 1, 1);
        job = made;
        return job;
    }
    void clearJob(const QString& jobId) override
    {
        cleared.append(jobId);
        if (job && job->id == jobId)
            job.reset();
    }
    void endAutomaticPosting(const QString& jobId) override { ended.append(jobId); }
    QCoro::Task<std::optional<QString>> firstChoice() override { co_return std::nullopt; }
    QCoro::Task<bool> openInBrowser(QString, QUrl) override { co_return false; }
    QStringList jobHosts(const QUrl& url, const QString&) const override { return { url.host() }; }
    bool extensionFillsPage(const QString&) const override { return true; }

    void report(BrowserPostState post, BrowserAutomaticState automatic, std::optional<QString> reason = std::nullopt)
    {
        BrowserFillResult r;
        r.jobId = job ? job->id : QString();
        r.host = QStringLiteral("www.example.social");
        r.post = post;
        r.automatic = automatic;
        r.message = std::move(reason);
        Q_EMIT reported(r);
    }
};

class AutomaticHandoffTest : public testing::PostActionsWorld {
protected:
    void SetUp() override
    {
        PostActionsWorld::SetUp();
        time = std::make_unique<testing::VirtualTime>(clock.now());
        AutomaticHandoffSetup setup;
        setup.services = services;
        setup.browser = browser;
        setup.openUrl = [this](QUrl) -> QCoro::Task<bool> { co_return browser->opens; };
        setup.delay = time->delay();
        setup.clock = time->clock();
        handoff = std::make_unique<AutomaticHandoff>(setup);
        page.account = accounts.first();
        page.descriptor.name = QStringLiteral("Alpha");
        page.url = QUrl(QStringLiteral("https://example.social/compose"));
        page.variant.text = QStringLiteral("Words");
    }
    void TearDown() override
    {
        time->flush();
        testing::settle();
        PostActionsWorld::TearDown();
    }

    void start()
    {
        outcome = std::make_shared<testing::detail::Outcome<HandoffAttempt>>();
        runner.emplace(testing::detail::capture<HandoffAttempt>(handoff->postPage(page, signal), outcome));
        testing::settle();
    }
    /// The attempt's result once settled; none while it still waits.
    std::optional<HandoffAttempt> result()
    {
        testing::settle();
        if (!outcome->done)
            return std::nullopt;
        return testing::detail::take(*outcome);
    }
    void setQuickPost(bool on)
    {
        AppSettings settings = services->settings();
        settings.browserQuickPost = on;
        waitForTask(services->saveSettings(settings));
    }

    std::shared_ptr<FakeBrowser> browser = std::make_shared<FakeBrowser>();
    std::unique_ptr<testing::VirtualTime> time;
    std::unique_ptr<AutomaticHandoff> handoff;
    HandoffPage page;
    CancellationSignalPtr signal = std::make_shared<CancellationSignal>();
    std::shared_ptr<testing::detail::Outcome<HandoffAttempt>> outcome;
    std::optional<QCoro::Task<void>> runner;
};

const QString host = QStringLiteral("example.social");

BrowserFillResult reportOf(BrowserPostState post, BrowserAutomaticState automatic)
{
    BrowserFillResult r;
    r.host = host;
    r.post = post;
    r.automatic = automatic;
    return r;
}

TEST_F(AutomaticHandoffTest, AConfirmedReportPostsAndTheJobIsCleared)
{
    start();
    ASSERT_EQ(browser->requests.size(), 1);
    EXPECT_EQ(browser->requests[0].text, QStringLiteral("Words"));
    EXPECT_EQ(browser->requests[0].url, page.url.toString());
    browser->report(BrowserPostState::confirmed, BrowserAutomaticState::notSupported);
    EXPECT_EQ(result(), (HandoffAttempt { AutomaticOutcome::posted, std::nullopt }));
    EXPECT_EQ(browser->cleared, QStringList { QStringLiteral("j1") });
    // Later reports find the attempt settled.
    browser->report(BrowserPostState::pressed, BrowserAutomaticState::notSupported);
}

TEST_F(AutomaticHandoffTest, WithoutAReportTheAttemptEndsUnreportedAfterTwoMinutes)
{
    start();
    time->advance(std::chrono::seconds(119));
    EXPECT_FALSE(result());
    time->advance(std::chrono::seconds(1));
    EXPECT_EQ(result(), (HandoffAttempt { AutomaticOutcome::unreported, std::nullopt }));
}

TEST_F(AutomaticHandoffTest, AFetchBeforeAnyReportStartsTheTwoMinutesAgainButNotAfterOne)
{
    start();
    time->advance(std::chrono::seconds(100));
    Q_EMIT browser->served(QStringLiteral("j1"));
    testing::settle();
    time->advance(std::chrono::seconds(100));
    EXPECT_FALSE(result());
    // A countdown report; a fetch after it does not put the 240 s back to 120 s.
    browser->report(BrowserPostState::none, BrowserAutomaticState::countdown);
    testing::settle();
    Q_EMIT browser->served(QStringLiteral("j1"));
    testing::settle();
    time->advance(std::chrono::seconds(239));
    EXPECT_FALSE(result());
    time->advance(std::chrono::seconds(1));
    EXPECT_EQ(result(),
        (HandoffAttempt { AutomaticOutcome::unconfirmed,
            automaticHandoffNote(reportOf(BrowserPostState::none, BrowserAutomaticState::countdown), host) }));
}

TEST_F(AutomaticHandoffTest, ACancellationDuringTheCountdownStillTakesAConfirmationWithinThirtySeconds)
{
    start();
    browser->report(BrowserPostState::none, BrowserAutomaticState::countdown);
    testing::settle();
    signal->cancel();
    testing::settle();
    EXPECT_EQ(browser->ended, QStringList { QStringLiteral("j1") });
    time->advance(std::chrono::seconds(29));
    EXPECT_FALSE(result());
    browser->report(BrowserPostState::confirmed, BrowserAutomaticState::notSupported);
    EXPECT_EQ(result(), (HandoffAttempt { AutomaticOutcome::posted, std::nullopt }));
}

TEST_F(AutomaticHandoffTest, ACancellationDuringTheCountdownEndsCancelledAfterThirtySeconds)
{
    start();
    browser->report(BrowserPostState::none, BrowserAutomaticState::countdown);
    testing::settle();
    signal->cancel();
    time->advance(std::chrono::seconds(30));
    EXPECT_EQ(result(), (HandoffAttempt { AutomaticOutcome::cancelled, std::nullopt }));
}

TEST_F(AutomaticHandoffTest, AStoppedReportSettlesAtOnceWithoutQuickPostAndWaitsTwoMinutesWithIt)
{
    const auto stopped = automaticHandoffNote(reportOf(BrowserPostState::none, BrowserAutomaticState::stopped), host);
    setQuickPost(false);
    start();
    browser->report(BrowserPostState::none, BrowserAutomaticState::stopped);
    EXPECT_EQ(result(), (HandoffAttempt { AutomaticOutcome::unconfirmed, stopped }));
    EXPECT_EQ(browser->ended, QStringList { QStringLiteral("j1") });
}

TEST_F(AutomaticHandoffTest, WithQuickPostAStoppedPageWaitsForALaterReport)
{
    setQuickPost(true);
    start();
    browser->report(BrowserPostState::none, BrowserAutomaticState::stopped);
    time->advance(std::chrono::seconds(119));
    EXPECT_FALSE(result());
    // Reports after leaving the page are ignored, a confirmation still counts.
    browser->report(BrowserPostState::none, BrowserAutomaticState::countdown);
    browser->report(BrowserPostState::user, BrowserAutomaticState::notSupported);
    EXPECT_EQ(result(), (HandoffAttempt { AutomaticOutcome::posted, std::nullopt }));
}

TEST_F(AutomaticHandoffTest, AnOpenerThatFailsEndsTheAttemptUnreportedAtOnce)
{
    browser->opens = false;
    start();
    EXPECT_EQ(result(), (HandoffAttempt { AutomaticOutcome::unreported, std::nullopt }));
    EXPECT_EQ(browser->cleared, QStringList { QStringLiteral("j1") });
}

TEST_F(AutomaticHandoffTest, AnAlreadyCancelledRunMakesNoJob)
{
    signal->cancel();
    start();
    EXPECT_EQ(result(), (HandoffAttempt { AutomaticOutcome::cancelled, std::nullopt }));
    EXPECT_TRUE(browser->requests.isEmpty());
}

TEST_F(AutomaticHandoffTest, NothingChangesWhenTheRunIsNotAutomaticOrTheSettingIsOff)
{
    const Post post = *testing::makePost(
        QStringLiteral("h"), PostStatus::partial, { testing::makeTarget(A1, TargetStatus::awaitingHandoff) });
    store(post);
    EXPECT_EQ(waitForTask(handoff->complete(post, signal, false)).toJson(), post.toJson());
    // automaticHandoffPosting is off by default.
    EXPECT_EQ(waitForTask(handoff->complete(post, signal, true)).toJson(), post.toJson());
    EXPECT_TRUE(browser->requests.isEmpty());
}

// A scheduled run's hand-off through the extension: the job is in the journal before its page opens, so
// that a crash leaves the target asking the person; once the outcome is saved the journal forgets it.
TEST_F(AutomaticHandoffTest, TheJobIsJournalledBeforeItsPageOpensAndForgottenOnceTheTargetIsHandedOff)
{
    // A network the extension posts on by itself.
    const auto threads = std::make_shared<testing::TestAdapter>(QStringLiteral("threads"), QStringLiteral("Threads"));
    registry->register_(threads);
    const QString T1 = QStringLiteral("acct-threads");
    waitForTask(services->accounts()->upsert(testing::makeAccount(T1, QStringLiteral("threads"))));
    threads->onHandoff = [](const PostVariant&, const ConnectedAccount&) {
        HandoffPlan plan;
        plan.platformId = QStringLiteral("threads");
        plan.composeUri = QUrl(QStringLiteral("https://example.social/compose"));
        plan.copyText = QStringLiteral("Words");
        return std::optional<HandoffPlan>(plan);
    };
    AppSettings settings = services->settings();
    settings.automaticHandoffPosting = true;
    waitForTask(services->saveSettings(settings));
    const auto journal = services->journal();
    std::optional<PublishJournalEntry> atOpening;
    AutomaticHandoffSetup setup = handoff->setup();
    setup.journal = journal;
    setup.openUrl = [this, journal, &atOpening](QUrl) -> QCoro::Task<bool> {
        const auto entries = co_await journal->entries();
        atOpening = entries.value(QStringLiteral("h"));
        co_return browser->opens;
    };
    handoff = std::make_unique<AutomaticHandoff>(setup);
    const Post post = *testing::makePost(
        QStringLiteral("h"), PostStatus::partial, { testing::makeTarget(T1, TargetStatus::awaitingHandoff) });
    store(post);

    const auto completed = std::make_shared<testing::detail::Outcome<Post>>();
    auto running = testing::detail::capture<Post>(handoff->complete(post, signal, true), completed);
    ASSERT_TRUE(testing::waitUntil([&atOpening] { return atOpening.has_value(); }));
    ASSERT_EQ(browser->requests.size(), 1);
    EXPECT_EQ(atOpening->automaticHandoffs.value(T1),
        (AutomaticHandoffJob { QStringLiteral("j1"), QStringLiteral("example.social") }));
    browser->report(BrowserPostState::none, BrowserAutomaticState::countdown);
    browser->report(BrowserPostState::confirmed, BrowserAutomaticState::countdown);
    ASSERT_TRUE(testing::waitUntil([&completed] { return completed->done; }));
    const Post after = testing::detail::take(*completed);
    EXPECT_EQ(after.targetFor(T1)->status, TargetStatus::handedOff);
    EXPECT_FALSE(waitForTask(journal->entries()).contains(QStringLiteral("h")));

    // The target a crash left asking the person is not posted by the extension again.
    const Post noted
        = notedInterruptedAutomaticHandoffs(*testing::makePost(QStringLiteral("k"), PostStatus::partial,
                                                { testing::makeTarget(T1, TargetStatus::awaitingHandoff) }),
            { { T1, { QStringLiteral("j0"), QStringLiteral("example.social") } } });
    store(noted);
    EXPECT_EQ(waitForTask(handoff->complete(noted, signal, true)).toJson(), noted.toJson());
    EXPECT_EQ(browser->requests.size(), 1);
}

struct NoteCase {
    BrowserPostState post;
    BrowserAutomaticState automatic;
    std::optional<QString> reason;
    std::optional<QString> note;
};

TEST(AutomaticHandoffNote, EachReportHasItsSentence)
{
    const QString h = QStringLiteral("x.com");
    for (const auto& c : {
             NoteCase { BrowserPostState::confirmed, BrowserAutomaticState::notPosted, std::nullopt, std::nullopt },
             NoteCase { BrowserPostState::user, BrowserAutomaticState::notSupported, std::nullopt, std::nullopt },
             NoteCase { BrowserPostState::pressed, BrowserAutomaticState::notSupported, std::nullopt,
                 QStringLiteral("Post was pressed on x.com, but the post was not seen going up. Check the page before "
                                "you post it again.") },
             NoteCase { BrowserPostState::none, BrowserAutomaticState::notPosted,
                 QStringLiteral("The text was too long"),
                 QStringLiteral("Not posted automatically. The text was too long. It was left filled in on x.com: if "
                                "you posted it there yourself, mark it as posted.") },
             NoteCase { BrowserPostState::none, BrowserAutomaticState::notPosted, QStringLiteral("Sign in first\u2026"),
                 QStringLiteral("Not posted automatically. Sign in first\u2026 It was left filled in on x.com: if you "
                                "posted it there yourself, mark it as posted.") },
             NoteCase { BrowserPostState::none, BrowserAutomaticState::notPosted, std::nullopt,
                 QStringLiteral("Not posted automatically. It was left filled in on x.com: if you posted it there "
                                "yourself, mark it as posted.") },
             NoteCase { BrowserPostState::none, BrowserAutomaticState::stopped, std::nullopt,
                 QStringLiteral("Automatic posting was stopped on x.com before Post was pressed. If you posted it "
                                "there yourself, mark it as posted.") },
             NoteCase { BrowserPostState::none, BrowserAutomaticState::countdown, std::nullopt,
                 QStringLiteral("The PELMORA extension started posting on x.com but did not report back. Check the "
                                "page before you post it again.") },
             NoteCase { BrowserPostState::none, BrowserAutomaticState::notSupported, std::nullopt,
                 QStringLiteral("Filled in on x.com, but that PELMORA extension is older than 1.1.0 and does not post "
                                "by itself. If you posted it there yourself, mark it as posted.") },
             NoteCase { BrowserPostState::none, BrowserAutomaticState::otherPage, std::nullopt, std::nullopt },
         }) {
        BrowserFillResult r;
        r.post = c.post;
        r.automatic = c.automatic;
        r.message = c.reason;
        EXPECT_EQ(automaticHandoffNote(r, h), c.note);
    }
    EXPECT_EQ(bareHost(QStringLiteral("  WWW.Example.Social ")), QStringLiteral("example.social"));
}

TEST(AutomaticPostingApplies, AnAccountSharingItsNetworkNeverPostsByItself)
{
    AppSettings settings;
    settings.automaticHandoffPosting = true;
    const ConnectedAccount x1 = testing::makeAccount(QStringLiteral("x1"), QStringLiteral("bluesky"));
    const ConnectedAccount x2 = testing::makeAccount(QStringLiteral("x2"), QStringLiteral("bluesky"));
    EXPECT_TRUE(automaticPostingAppliesTo(true, settings, x1, { x1 }));
    EXPECT_FALSE(automaticPostingAppliesTo(true, settings, x1, { x1, x2 }));
    EXPECT_FALSE(automaticPostingAppliesTo(false, settings, x1, { x1 }));
    settings.automaticHandoffPosting = false;
    EXPECT_FALSE(automaticPostingAppliesTo(true, settings, x1, { x1 }));
}

} // namespace post_actions_handoff_test
} // namespace pelmora
