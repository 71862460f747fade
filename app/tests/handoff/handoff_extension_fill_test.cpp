// The hand-off sheet's extension part: the job it sends, the browser program it opens the page in, automatic
// posting on an injected clock (120 s for the extension's first report, 240 s after its countdown, 1,600 ms
// before a post counts), reports for other jobs or after the sheet closed, and the status callout.

#include "state/handoff/handoff_operations.h"
#include "ui/handoff/handoff_extension_fill.h"
#include "ui/handoff/handoff_sheet_state.h"
#include "wait_for.h"

#include <QMap>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::testing;

namespace {

/// Timers on a clock the test moves.
class ManualTimers {
public:
    // The returned function captures this object, so the ManualTimers has to outlive whoever was
    // given it. Starting a timer only queues an entry; a callback runs solely from inside
    // advance().
    HandoffTimers timers()
    {
        return [this](std::chrono::milliseconds duration, std::function<void()> fired) -> std::shared_ptr<void> {
            // The handle is the timer's life and the int in it means nothing. The queue keeps only
            // a weak reference, so a caller that drops the returned pointer cancels the timer, and
            // one that ignores it never sees the timer fire.
            auto handle = std::make_shared<int>(0);
            m_pending.append({ m_now + duration, handle, std::move(fired) });
            return handle;
        };
    }

    /// Moves the clock on, firing every live timer that falls due, in order.
    void advance(std::chrono::milliseconds by)
    {
        // The end is fixed before anything fires. A callback may start a new timer, and that one
        // still fires in the same call if it falls due by this time.
        const auto until = m_now + by;
        for (;;) {
            // The search starts over after each callback, because a callback can add timers or
            // drop the handles of others that were about to fire.
            qsizetype next = -1;
            for (qsizetype i = 0; i < m_pending.size(); ++i) {
                if (m_pending[i].handle.expired()) {
                    // Stepping back keeps the loop from skipping the entry that moves into this
                    // place. The index in next stays right, as it lies before i.
                    m_pending.removeAt(i--);
                    continue;
                }
                // The limit is inclusive: a 1,600 ms timer fires after moves of 1,599 and 1 ms.
                // The strict comparison between entries lets timers due at the same moment fire in
                // the order they were started.
                if (m_pending[i].due <= until && (next < 0 || m_pending[i].due < m_pending[next].due))
                    next = i;
            }
            if (next < 0)
                break;
            // Taken out of the list before it is called, since the callback may append to
            // m_pending and move its entries. The local copy also keeps the function alive while
            // it runs.
            const Pending due = m_pending.takeAt(next);
            // The clock stands at the timer's own due time while it fires, so a follow-up timer
            // counts from there and not from the end of the move. In a move from 0 to 10 s, a 4 s
            // timer that starts a 5 s one has both fire, at 4 s and 9 s.
            m_now = due.due;
            due.fired();
        }
        // Covers the stretch after the last timer that fired, or the whole move if none did.
        m_now = until;
    }

    // Counts timers that could still fire: fired ones have left the list, and entries whose handle
    // is gone are passed over even though advance() has not yet removed them.
    int live() const
    {
        return static_cast<int>(
            std::count_if(m_pending.begin(), m_pending.end(), [](const Pending& p) { return !p.handle.expired(); }));
    }

private:
    struct Pending {
        // A point on the clock of m_now, not the length the timer was started with.
        std::chrono::milliseconds due;
        // Weak on purpose: a shared pointer here would keep every timer alive and make cancelling
        // impossible.
        std::weak_ptr<void> handle;
        std::function<void()> fired;
    };
    std::chrono::milliseconds m_now { 0 };
    QList<Pending> m_pending;
};

// Plays the bridge to the extension without a browser. Calls are written to lists the tests
// compare, the public flags decide what it answers, and report() or the served signal act as the
// extension. Tests change the flags before the call that should see them.
class FakeBridge : public HandoffExtensionOperation {
public:
    bool fillsHandoffs() const override { return fills; }
    BrowserJob createJob(BrowserJobInput input) override
    {
        BrowserJob job;
        // The counter is padded to 32 digits, so the first id is "j_", 31 zeros and a 1. Ids never
        // repeat within one bridge, which the tests need to tell a replaced job from the one that
        // holds.
        job.id = QStringLiteral("j_%1").arg(++m_count, 32, 10, QLatin1Char('0'));
        job.url = input.url;
        job.hosts = input.hosts;
        job.text = input.text;
        job.media = input.media;
        job.autoPost = input.autoPost;
        job.quickPost = input.quickPost;
        job.program = input.program;
        jobs.append(job);
        current = job.id;
        return job;
    }
    void clearJob(const QString& jobId) override
    {
        cleared.append(jobId);
        // A late clear for an older job must leave the newer one current. The list above records
        // the call either way.
        if (current == jobId)
            current.clear();
    }
    void endAutomaticPosting(const QString& jobId) override { ended.append(jobId); }
    QCoro::Task<std::optional<InstalledBrowser>> firstChoice() override
    {
        // A copy: the task's result is moved out of what it returns.
        const std::optional<InstalledBrowser> chosen = choice;
        co_return chosen;
    }
    // Notes the attempt before it answers, so a program that fails to start shows up in opened as
    // well.
    bool openInBrowser(const QString& program, const QString& address) override
    {
        opened.append(program + QLatin1Char(' ') + address);
        return opens;
    }

    // The signal is emitted from within the call, and the tests read the status on the next line
    // without running the event loop, so the handling has to be done by the time this returns.
    void report(BrowserFillResult result) { Q_EMIT reported(result); }
    // Only the sheet tests depend on this: they set manualTimers to the test clock before the
    // sheet is built. The tests on a bare fill hand the clock to its constructor instead.
    HandoffTimers timers() const override { return manualTimers ? manualTimers : eventLoopTimers(); }

    HandoffTimers manualTimers;
    bool fills = true;
    bool opens = true;
    // The program id goes into the job and the open call, while the display name appears in the
    // callout as "in Chromium".
    std::optional<InstalledBrowser> choice
        = InstalledBrowser { QStringLiteral("chromium.desktop"), QStringLiteral("Chromium"), {} };
    // Holds each job made, oldest first, and clearing a job does not remove it. A test can thus
    // count jobs and see which one replaced which.
    QList<BrowserJob> jobs;
    QString current;
    QStringList cleared;
    QStringList ended;
    QStringList opened;

private:
    int m_count = 0;
};

// The defaults describe a plain successful fill: text and one file, nothing posted. Their
// automatic state, notSupported, is also what a report from an extension that cannot post by
// itself looks like.
BrowserFillResult resultFor(const QString& jobId, BrowserPostState post = BrowserPostState::none,
    BrowserAutomaticState automatic = BrowserAutomaticState::notSupported,
    BrowserFillStatus status = BrowserFillStatus::filled)
{
    BrowserFillResult result;
    result.jobId = jobId;
    result.host = QStringLiteral("www.tumblr.com");
    result.status = status;
    result.textFilled = true;
    result.mediaFilled = 1;
    result.post = post;
    result.automatic = automatic;
    return result;
}

// GoogleTest builds a new fixture for each test, but within a test all fills share one bridge, one
// clock and one set of counters. A test that makes several fills must therefore compare
// differences, or account for what earlier fills left in the lists.
class HandoffExtensionFillTest : public ::testing::Test {
protected:
    std::unique_ptr<HandoffExtensionFill> makeFill()
    {
        HandoffExtensionInputs inputs;
        inputs.platformId = QStringLiteral("tumblr");
        inputs.networkName = QStringLiteral("Tumblr");
        // The quotation marks lie outside ASCII, so the later comparison with the job also shows
        // that the text arrives unchanged.
        inputs.text = QStringLiteral("Hello «world»");
        inputs.variant.text = inputs.text;
        inputs.variant.tags = { QStringLiteral("art") };
        MediaAttachment photo;
        photo.id = QStringLiteral("m1");
        photo.path = QStringLiteral("media/m1.png");
        photo.mimeType = QStringLiteral("image/png");
        inputs.plan.media = { photo };
        inputs.plan.instructions = QStringLiteral("1. Press Post");
        // The bytes are fetched through this function only when someone calls read() on the job's
        // media; the test does so to see that the two are connected.
        inputs.readMedia = [](MediaAttachment) -> QCoro::Task<QByteArray> { co_return QByteArray("png"); };
        inputs.note = [](const BrowserFillResult&, const QString& host) -> std::optional<QString> {
            return QStringLiteral("Note for ") + host;
        };
        auto fill = std::make_unique<HandoffExtensionFill>(std::move(inputs), bridge, clock.timers());
        // The lambdas write into the fixture. That holds because the tests keep the fill in a
        // local variable, which is gone before the fixture is.
        QObject::connect(fill.get(), &HandoffExtensionFill::posted, [this] { ++postedCount; });
        QObject::connect(fill.get(), &HandoffExtensionFill::noted, [this](const QString& note) { notes.append(note); });
        return fill;
    }

    std::function<QCoro::Task<bool>(QUrl)> systemOpener(bool opens = true)
    {
        // The lambda is a coroutine that reads its captures from the closure, so the closure must
        // live while the body runs. Without a co_await in it, the body ends within the call
        // itself.
        return [this, opens](QUrl url) -> QCoro::Task<bool> {
            systemOpened.append(url.toString());
            co_return opens;
        };
    }

    const QUrl page { QStringLiteral("https://www.tumblr.com/new/text") };
    std::shared_ptr<FakeBridge> bridge = std::make_shared<FakeBridge>();
    ManualTimers clock;
    int postedCount = 0;
    QStringList notes;
    QStringList systemOpened;
};

} // namespace

TEST_F(HandoffExtensionFillTest, WithoutTheExtensionNothingIsSentOrShown)
{
    // Set before makeFill(), so the fill never sees an extension that fills hand-offs.
    bridge->fills = false;
    auto fill = makeFill();
    EXPECT_TRUE(waitForTask(fill->openPage(page, false, systemOpener())));
    // Automatic posting refuses without opening anything: the single entry in systemOpened,
    // checked below, comes from openPage() alone.
    EXPECT_FALSE(waitForTask(fill->startAutomatic(page, systemOpener())));
    EXPECT_TRUE(bridge->jobs.isEmpty());
    EXPECT_TRUE(bridge->opened.isEmpty());
    EXPECT_EQ(systemOpened, QStringList { page.toString() });
    EXPECT_FALSE(fill->status());
    EXPECT_FALSE(fill->automaticRunning());
}

TEST_F(HandoffExtensionFillTest, SendsTheJobAndOpensThePageInThePairedBrowsersProgram)
{
    auto fill = makeFill();
    EXPECT_TRUE(waitForTask(fill->openPage(page, false, systemOpener())));
    ASSERT_EQ(bridge->jobs.size(), 1);
    const BrowserJob& job = bridge->jobs.front();
    EXPECT_EQ(job.hosts, (QStringList { QStringLiteral("www.tumblr.com"), QStringLiteral("tumblr.com") }));
    EXPECT_EQ(job.text, QStringLiteral("Hello «world»"));
    EXPECT_FALSE(job.autoPost);
    EXPECT_EQ(job.program, QStringLiteral("chromium.desktop"));
    ASSERT_EQ(job.media.size(), 1);
    EXPECT_EQ(job.media[0].name, QStringLiteral("m1.png"));
    EXPECT_EQ(waitForTask(job.media[0].read()), QByteArray("png"));
    EXPECT_EQ(bridge->opened, QStringList { QStringLiteral("chromium.desktop ") + page.toString() });
    EXPECT_TRUE(systemOpened.isEmpty());
    EXPECT_EQ(fill->status()->text, QStringLiteral("The PELMORA extension in Chromium is filling this in…"));

    // A program that does not start: a fresh job without it, and the system's opener.
    bridge->opens = false;
    // This one call makes two jobs. The first names the program, the start fails, and a second is
    // made without a program before the system's opener gets the page; with the job from above
    // that is three.
    EXPECT_TRUE(waitForTask(fill->openPage(page, false, systemOpener())));
    ASSERT_EQ(bridge->jobs.size(), 3);
    EXPECT_EQ(bridge->jobs[2].program, std::nullopt);
    EXPECT_EQ(fill->job()->id, bridge->jobs[2].id);
    EXPECT_EQ(systemOpened, QStringList { page.toString() });
    // The browser's name is gone from the text, since it is no longer known which browser the
    // system opens.
    EXPECT_EQ(fill->status()->text, QStringLiteral("The PELMORA extension is filling this in…"));

    // Closing the sheet drops its job at the bridge.
    fill->close();
    // Only the last of the three jobs is cleared by the fill. The two before it were replaced by
    // newer jobs without a clearJob() call.
    EXPECT_EQ(bridge->cleared, QStringList { bridge->jobs[2].id });
}

TEST_F(HandoffExtensionFillTest, PostedOnlyWhenTheSameJobStillHoldsAfterTheGrace)
{
    auto fill = makeFill();
    waitForTask(fill->openPage(page, false, systemOpener()));
    const QString first = fill->job()->id;
    bridge->report(resultFor(first, BrowserPostState::user));
    EXPECT_EQ(
        fill->status()->text, QStringLiteral("You marked it as posted on tumblr.com. Marking this hand-off as done…"));
    // One millisecond short of the grace, then exactly on it: this pins the limit to 1,600 ms and
    // not merely to somewhere near it.
    clock.advance(std::chrono::milliseconds(1599));
    EXPECT_EQ(postedCount, 0);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(postedCount, 1);

    // "Fill in again" within the grace: the report's job no longer holds, so the sheet stays open.
    auto again = makeFill();
    // The first fill still listens on the same bridge, so the reports below also check that it
    // ignores a job that is not its own. Both fills count into postedCount.
    waitForTask(again->openPage(page, false, systemOpener()));
    bridge->report(resultFor(again->job()->id, BrowserPostState::confirmed));
    // Half of the grace has passed, so the pending check would fall due in another 800 ms.
    clock.advance(std::chrono::milliseconds(800));
    again->fillAgain();
    EXPECT_NE(again->job()->id, bridge->jobs[0].id);
    // Far beyond those 800 ms. The count stays at 1, from the first fill, because the report
    // belonged to a job that has since been replaced.
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(postedCount, 1);
}

TEST_F(HandoffExtensionFillTest, ReportsForAnotherJobOrAfterTheSheetClosedChangeNothing)
{
    auto fill = makeFill();
    waitForTask(fill->startAutomatic(page, systemOpener()));
    const QString id = fill->job()->id;
    EXPECT_TRUE(fill->job()->autoPost);
    // Kept as a whole, so the comparison after the two reports covers every part of the status
    // that its equality looks at, not just the text.
    const auto before = fill->status();
    bridge->report(resultFor(QStringLiteral("j_another"), BrowserPostState::confirmed));
    // During automatic posting, a report about another page without a post state.
    bridge->report(resultFor(id, BrowserPostState::none, BrowserAutomaticState::otherPage));
    EXPECT_EQ(fill->status(), before);
    EXPECT_FALSE(fill->lastResult());
    EXPECT_TRUE(fill->automaticRunning());

    fill->close();
    // The right job id this time: what makes the fill ignore the report is that it has been
    // closed.
    bridge->report(resultFor(id, BrowserPostState::confirmed));
    // Long enough for the 1,600 ms, 120 s and 240 s waits alike, so any timer left running would
    // have fired and shown itself.
    clock.advance(std::chrono::minutes(10));
    EXPECT_EQ(postedCount, 0);
    EXPECT_FALSE(fill->lastResult());
    EXPECT_TRUE(notes.isEmpty());
    // The fill object still exists here. close() itself has to let go of the timer handles,
    // without waiting for the destructor.
    EXPECT_EQ(clock.live(), 0) << "no timer outlives the sheet";
}

// Each block has its own fill, which is destroyed at the end of the block, while the bridge, clock
// and notes carry over. Times within a block count from where the block before left the clock.
TEST_F(HandoffExtensionFillTest, AutomaticPostingEndsOnTheInjectedClock)
{
    // No report within 120 s of opening (the browser closed before it filled anything).
    {
        auto fill = makeFill();
        waitForTask(fill->startAutomatic(page, systemOpener()));
        clock.advance(std::chrono::seconds(119));
        EXPECT_TRUE(fill->automaticRunning());
        clock.advance(std::chrono::seconds(1));
        EXPECT_FALSE(fill->automaticRunning());
        EXPECT_EQ(fill->endMessage(),
            QStringLiteral("The PELMORA extension did not report back, so nothing was posted automatically. Check the "
                           "page, or click Fill in again."));
        // Ending on the time limit also tells the bridge, so that the job is no longer one to be
        // posted automatically. The whole list can be compared only in this first block, as later
        // fills add to it.
        EXPECT_EQ(bridge->ended, QStringList { fill->job()->id });
        EXPECT_TRUE(fill->status()->fillAgain);
        EXPECT_TRUE(notes.isEmpty());
    }
    // The extension fetched the job at 100 s: the wait starts again.
    {
        auto fill = makeFill();
        waitForTask(fill->startAutomatic(page, systemOpener()));
        clock.advance(std::chrono::seconds(100));
        // Fetching the job is a sign of life but not a report, so it restarts the same 120 s. The
        // end moves from 120 s to 220 s after opening: at 219 s posting still runs, one second
        // later it is over.
        Q_EMIT bridge->served(fill->job()->id);
        clock.advance(std::chrono::seconds(119));
        EXPECT_TRUE(fill->automaticRunning());
        clock.advance(std::chrono::seconds(1));
        EXPECT_FALSE(fill->automaticRunning());
    }
    // A countdown, then nothing (the browser closed mid-post): 240 s, and a note for the target.
    {
        auto fill = makeFill();
        waitForTask(fill->startAutomatic(page, systemOpener()));
        // From the countdown on, a post may already be under way. The wait grows to 240 s, and the
        // message at its end asks to check the page and no longer says that nothing was posted.
        bridge->report(resultFor(fill->job()->id, BrowserPostState::none, BrowserAutomaticState::countdown));
        EXPECT_EQ(fill->status()->text,
            QStringLiteral("Filled in on tumblr.com: text and 1 photo. The extension posts it in 3 seconds; Stop on "
                           "the page keeps it unposted."));
        // Filling in again during the countdown would put a second job next to one that is about
        // to post.
        EXPECT_FALSE(fill->status()->fillAgain);
        clock.advance(std::chrono::seconds(239));
        EXPECT_TRUE(fill->automaticRunning());
        clock.advance(std::chrono::seconds(1));
        EXPECT_EQ(fill->endMessage(),
            QStringLiteral("The PELMORA extension started posting on tumblr.com but did not report back. Check the "
                           "page; if the post went up, click I posted it."));
        // One note after three fills: the two that ended without any report left none, since
        // nothing suggests that a post was begun.
        EXPECT_EQ(notes, QStringList { QStringLiteral("Note for tumblr.com") });
    }
    // The page could not be opened at all.
    {
        bridge->opens = false;
        auto fill = makeFill();
        // Both ways have to fail to get here: the bridge does not start the program, and the
        // system opener then answers false as well.
        EXPECT_FALSE(waitForTask(fill->startAutomatic(page, systemOpener(false))));
        EXPECT_EQ(fill->endMessage(),
            QStringLiteral(
                "PELMORA could not open the page, so nothing was posted automatically. Use the steps below."));
    }
}

TEST_F(HandoffExtensionFillTest, AutomaticReportsEndPostingWithTheirMessage)
{
    // Each case sends a single report to a fresh fill. An empty message covers two outcomes, which
    // the posted flag tells apart: the post is confirmed, or posting is still going on.
    struct Case {
        const char* what;
        BrowserFillResult result;
        std::optional<QString> message; // none: posting goes on
        bool posted = false;
    };
    // Any text would do; the loop puts in the id of the job its fill really made, without which
    // the report would be ignored.
    const QString id = QStringLiteral("job");
    BrowserFillResult partial
        = resultFor(id, BrowserPostState::none, BrowserAutomaticState::notSupported, BrowserFillStatus::partial);
    // Has no full stop, and the expected text has one after it. The message below ends in "!" and
    // must not gain another mark.
    partial.message = QStringLiteral("The title field was missing");
    BrowserFillResult notPosted = resultFor(id, BrowserPostState::none, BrowserAutomaticState::notPosted);
    notPosted.message = QStringLiteral("A captcha showed up!");
    const Case cases[] = {
        { "confirmed", resultFor(id, BrowserPostState::confirmed), std::nullopt, true },
        { "pressed", resultFor(id, BrowserPostState::pressed),
            QStringLiteral("Pressed Post on tumblr.com, but the page did not close the composer. Check it there; if "
                           "the post went up, click I posted it.") },
        { "an old extension", resultFor(id),
            QStringLiteral("Filled in on tumblr.com, but your PELMORA extension is older than 1.1.0 and does not post "
                           "by itself. Post it there, or update the extension.") },
        { "an old extension, partly filled", partial,
            QStringLiteral("Not posted automatically: not everything was filled in. The title field was missing. "
                           "Finish the post on tumblr.com, then click I posted it.") },
        { "countdown", resultFor(id, BrowserPostState::none, BrowserAutomaticState::countdown), std::nullopt },
        { "stopped", resultFor(id, BrowserPostState::none, BrowserAutomaticState::stopped),
            QStringLiteral("You stopped automatic posting on tumblr.com, so nothing was posted. Finish the post there, "
                           "then click I posted it.") },
        { "not posted", notPosted,
            QStringLiteral("Not posted automatically. A captcha showed up! Finish the post on tumblr.com, then click I "
                           "posted it.") },
    };
    for (const Case& c : cases) {
        auto fill = makeFill();
        waitForTask(fill->startAutomatic(page, systemOpener()));
        BrowserFillResult result = c.result;
        result.jobId = fill->job()->id;
        // The counter runs on over all cases, so each case looks at its own increase only.
        const int postedBefore = postedCount;
        bridge->report(result);
        EXPECT_EQ(fill->endMessage(), c.message) << c.what;
        if (c.message) {
            EXPECT_EQ(fill->status()->text, *c.message) << c.what;
            EXPECT_EQ(notes.last(), QStringLiteral("Note for tumblr.com")) << c.what;
        }
        // Both a message and a confirmed post end automatic posting at the bridge. The countdown
        // is the one case here that must not, as the extension still needs the permission to post.
        EXPECT_EQ(bridge->ended.contains(result.jobId), c.message.has_value() || c.posted) << c.what;
        // Enough for a post to count, yet far below 240 s, so the countdown case does not run into
        // its own time limit.
        clock.advance(std::chrono::milliseconds(1600));
        EXPECT_EQ(postedCount - postedBefore, c.posted ? 1 : 0) << c.what;
    }
}

TEST_F(HandoffExtensionFillTest, TheStatusCalloutSaysWhatTheExtensionDid)
{
    // The same kinds of report as in automatic posting, now after a plain openPage(). The texts
    // ask the user to post, as the extension only fills in.
    struct Case {
        const char* what;
        BrowserFillResult result;
        HandoffExtensionStatus::Tone tone;
        QString text;
    };
    const QString id = QStringLiteral("job");
    BrowserFillResult partial
        = resultFor(id, BrowserPostState::none, BrowserAutomaticState::notSupported, BrowserFillStatus::partial);
    partial.message = QStringLiteral("No file field");
    // With no file filled in, the callout lists "text" alone, even though the hand-off has a
    // photo.
    partial.mediaFilled = 0;
    BrowserFillResult failed
        = resultFor(id, BrowserPostState::none, BrowserAutomaticState::notSupported, BrowserFillStatus::failed);
    failed.textFilled = false;
    failed.mediaFilled = 0;
    // Without a host the sentence has to work with no "on tumblr.com" in it.
    failed.host.clear();
    using Tone = HandoffExtensionStatus::Tone;
    const Case cases[] = {
        { "filled", resultFor(id), Tone::success,
            QStringLiteral("Filled in on tumblr.com: text and 1 photo. Check it, then press Ctrl+Enter on the page (or "
                           "Post).") },
        { "partly", partial, Tone::warning,
            QStringLiteral("Partly filled in on tumblr.com: text. No file field. Do the rest with the steps below.") },
        { "failed, nothing named", failed, Tone::danger,
            QStringLiteral("The extension could not fill in the page. Use the steps below.") },
        { "confirmed", resultFor(id, BrowserPostState::confirmed), Tone::success,
            QStringLiteral("Posted on tumblr.com. Marking this hand-off as done…") },
        { "pressed", resultFor(id, BrowserPostState::pressed), Tone::info,
            QStringLiteral("Pressed Post on tumblr.com, but the page did not close the composer. Check it there; if "
                           "the post went up, click I posted it.") },
    };
    for (const Case& c : cases) {
        auto fill = makeFill();
        waitForTask(fill->openPage(page, false, systemOpener()));
        BrowserFillResult result = c.result;
        result.jobId = fill->job()->id;
        bridge->report(result);
        // An assertion that stops the test, because the lines below dereference the optional.
        ASSERT_TRUE(fill->status()) << c.what;
        EXPECT_EQ(fill->status()->text, c.text) << c.what;
        EXPECT_EQ(fill->status()->tone, c.tone) << c.what;
        // After a fill by hand, filling in again is offered whatever the outcome, even for a
        // confirmed post; only a running automatic post holds it back.
        EXPECT_TRUE(fill->status()->fillAgain) << c.what;
    }
}

TEST(HandoffExtensionWords, FilledWhatNamesTheMediaByKind)
{
    // One flag per file, true for a video: { false, true } is a photo and a video.
    const auto media = [](std::initializer_list<bool> videos) {
        QList<BrowserJobMedia> list;
        for (const bool video : videos)
            list.append({ QStringLiteral("f"), QString(), 1, video, {} });
        return list;
    };
    const auto result = [](bool text, int files) {
        BrowserFillResult r;
        r.textFilled = text;
        r.mediaFilled = files;
        return r;
    };
    struct Case {
        BrowserFillResult result;
        QList<BrowserJobMedia> media;
        const char* words;
    };
    // The number comes from the report and the noun from the job's list. With one of two mixed
    // files filled in, the report does not say which, so the words are "1 file"; "photo" and
    // "video" need a list of one kind.
    const Case cases[] = {
        { result(true, 1), media({ false }), "text and 1 photo" },
        { result(false, 2), media({ false, false }), "2 photos" },
        { result(false, 1), media({ true }), "1 video" },
        { result(true, 2), media({ true, true }), "text and 2 videos" },
        { result(false, 2), media({ false, true }), "2 files" },
        { result(false, 1), media({ true, false }), "1 file" },
        { result(true, 0), media({}), "text" },
        { result(false, 0), media({ false }), "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(handoffFilledWhat(c.result, c.media), QString::fromUtf8(c.words)) << c.words;

    // A full stop is added only where the text has no closing mark yet; the ellipsis counts as
    // one, just like the question mark.
    EXPECT_EQ(handoffSentence(QStringLiteral("Done")), QStringLiteral("Done."));
    EXPECT_EQ(handoffSentence(QStringLiteral("Done?")), QStringLiteral("Done?"));
    EXPECT_EQ(handoffSentence(QStringLiteral("Wait…")), QStringLiteral("Wait…"));
}

namespace {

/// The sheet's other operations, doing nothing of note.
class QuietHandoffOperations final : public HandoffOperations {
public:
    explicit QuietHandoffOperations(std::shared_ptr<FakeBridge> bridge)
        : m_bridge(std::move(bridge))
    { }

    void copyPlainText(const QString& text) override { m_clipboard = text; }
    bool clipboardHolds(const QString& text) const override { return m_clipboard == text; }
    // Drops the callback, so no clipboard change ever reaches the sheet in these tests.
    // watchLifecycle() does the same for the application's state.
    void watchClipboard(QObject*, std::function<void()>) override { }
    QCoro::Task<bool> copyHtml(QString, QString) override { co_return false; }
    QCoro::Task<bool> copyImage(QByteArray) override { co_return false; }
    bool imageClipboard() const override { return false; }
    QCoro::Task<QByteArray> readMedia(MediaAttachment) override { co_return QByteArray("bytes"); }
    QUrl mediaFolder() const override { return QUrl(QStringLiteral("file:///media/")); }
    std::optional<QString> networkName(const QString&) const override { return QStringLiteral("Tumblr"); }
    // This is the system's way of opening a page. Entries here, as opposed to the bridge's opened
    // list, show that the sheet did not use the browser's program.
    QCoro::Task<bool> openUrl(QUrl address) override
    {
        opened.append(address.toString());
        co_return true;
    }
    std::shared_ptr<ShareSheet> shareSheet() const override { return nullptr; }
    QString downloadsFolder() const override { return {}; }
    void watchLifecycle(QObject*, std::function<void(Qt::ApplicationState)>) override { }
    // Reads the bridge's flag on each call, so a test has one switch and the two answers cannot
    // disagree.
    bool extensionFillsHandoffs() const override { return m_bridge->fills; }
    std::shared_ptr<HandoffExtensionOperation> browserExtension() const override { return m_bridge; }
    bool advanceOnReturn() const override { return false; }
    QCoro::Task<void> setAdvanceOnReturn(bool) override { co_return; }
    bool automaticPostingApplies(const ConnectedAccount& account) const override
    {
        // Recorded so that a test can check which account was asked about and how often; the
        // method is const, hence the mutable list.
        asked.append(account.id);
        return automatic;
    }
    bool browserQuickPost() const override { return quickPost; }
    bool browserOpenInFirst() const override { return openInFirst; }

    QStringList opened;
    // Off unless a test asks for it, so a sheet does not start posting on its first frame by
    // accident. The two settings below start out on.
    bool automatic = false;
    bool quickPost = true;
    bool openInFirst = true;
    mutable QStringList asked;

private:
    std::shared_ptr<FakeBridge> m_bridge;
    QString m_clipboard;
};

} // namespace

TEST_F(HandoffExtensionFillTest, TheSheetOpensTheExtensionsPageAndClosesAsPostedOnItsReport)
{
    // The sheet is not handed a clock; it takes its timers from the bridge. This has to come
    // before the sheet is built, or it could get event loop timers that clock.advance() does not
    // move.
    bridge->manualTimers = clock.timers();
    HandoffSheetInputs inputs;
    inputs.plan.platformId = QStringLiteral("tumblr");
    inputs.plan.instructions = QStringLiteral("1. Press Post");
    inputs.plan.extensionUri = page;
    inputs.account.platformId = QStringLiteral("tumblr");
    inputs.variant.text = QStringLiteral("Hello");
    const auto operations = std::make_shared<QuietHandoffOperations>(bridge);
    HandoffSheetState sheet(inputs, operations);
    ASSERT_TRUE(sheet.extensionFill());
    EXPECT_EQ(sheet.extensionStatus(), QString());
    const auto rows = sheet.actionRows();
    const auto open = std::find_if(rows.begin(), rows.end(),
        [](const HandoffActionRow& row) { return row.action == HandoffAction::openExtensionPage; });
    // Stops the test before open->key() could dereference the end iterator.
    ASSERT_NE(open, rows.end());
    waitForTask(sheet.runAction(open->key()));
    ASSERT_EQ(bridge->jobs.size(), 1);
    EXPECT_EQ(bridge->jobs[0].text, QStringLiteral("Hello"));
    EXPECT_EQ(bridge->opened, QStringList { QStringLiteral("chromium.desktop ") + page.toString() });
    EXPECT_TRUE(sheet.opened());
    EXPECT_EQ(sheet.extensionStatus(), QStringLiteral("The PELMORA extension in Chromium is filling this in…"));
    EXPECT_EQ(sheet.extensionStatusTone(), QStringLiteral("info"));

    bridge->report(resultFor(bridge->jobs[0].id));
    EXPECT_EQ(sheet.extensionStatusTone(), QStringLiteral("success"));
    EXPECT_EQ(sheet.extensionButtonLabel(), QStringLiteral("Fill in again"));
    sheet.fillInAgain();
    // fillInAgain() gives nothing to wait for, so the new job is expected as soon as it returns.
    ASSERT_EQ(bridge->jobs.size(), 2);
    EXPECT_EQ(sheet.extensionStatus(), QStringLiteral("The PELMORA extension in Chromium is filling this in…"));

    bridge->report(resultFor(bridge->jobs[1].id, BrowserPostState::user));
    EXPECT_TRUE(sheet.shown());
    // The sheet stays up for the grace and then closes by itself, answering as if the user had
    // chosen "posted".
    clock.advance(std::chrono::milliseconds(1600));
    EXPECT_FALSE(sheet.shown());
    ASSERT_TRUE(sheet.answer());
    EXPECT_EQ(sheet.answer()->choice, HandoffChoice::posted);
    // Closing as posted clears the job that was current. The first one was replaced by filling in
    // again and is not cleared here.
    EXPECT_EQ(bridge->cleared, QStringList { bridge->jobs[1].id });
}

TEST_F(HandoffExtensionFillTest, TheSheetWithoutAFillingExtensionHasNoExtensionPart)
{
    bridge->fills = false;
    HandoffSheetInputs inputs;
    inputs.plan.platformId = QStringLiteral("tumblr");
    // The plan does name an extension page. What decides is whether the extension fills hand-offs,
    // so the sheet has no fill object at all.
    inputs.plan.extensionUri = page;
    HandoffSheetState sheet(inputs, std::make_shared<QuietHandoffOperations>(bridge));
    EXPECT_FALSE(sheet.extensionFill());
    EXPECT_EQ(sheet.extensionStatus(), QString());
}

namespace {

/// A sheet on a Tumblr hand-off whose extension page the extension fills, over the fake bridge and clock.
class HandoffSheetAutomaticTest : public HandoffExtensionFillTest {
protected:
    // The base class has already made the bridge and the clock, and makeSheet() can run only after
    // this, so each sheet gets the test clock.
    HandoffSheetAutomaticTest() { bridge->manualTimers = clock.timers(); }

    std::unique_ptr<HandoffSheetState> makeSheet(std::optional<QString> targetNote = std::nullopt)
    {
        HandoffSheetInputs inputs;
        inputs.plan.platformId = QStringLiteral("tumblr");
        inputs.plan.instructions = QStringLiteral("1. Press Post");
        inputs.plan.extensionUri = page;
        // The same page is also the ordinary composer, which gives the sheet a second way to open
        // it. Hiding just the extension's row during automatic posting would therefore not be
        // enough.
        inputs.plan.composeUri = page;
        inputs.account.id = QStringLiteral("a1");
        inputs.account.platformId = QStringLiteral("tumblr");
        inputs.variant.text = QStringLiteral("Hello");
        PostTarget target;
        // Ties the target to the sheet's account, so that a note on it counts as this account's
        // earlier attempt.
        target.accountId = inputs.account.id;
        target.handoffNote = std::move(targetNote);
        inputs.post.targets = { target };
        return std::make_unique<HandoffSheetState>(inputs, operations);
    }

    static bool offersToOpenThePage(const HandoffSheetState& sheet)
    {
        const auto rows = sheet.actionRows();
        return std::any_of(rows.begin(), rows.end(), [](const HandoffActionRow& row) {
            // Looks at all three actions that lead to the page or app, since any one of them could
            // start a second post beside the automatic one.
            return row.action == HandoffAction::openExtensionPage || row.action == HandoffAction::openCompose
                || row.action == HandoffAction::openApp;
        });
    }

    /// Presses "Open Tumblr composer".
    void openByHand(HandoffSheetState& sheet)
    {
        const auto rows = sheet.actionRows();
        const auto open = std::find_if(rows.begin(), rows.end(),
            [](const HandoffActionRow& row) { return row.action == HandoffAction::openExtensionPage; });
        // A failure here leaves only this helper, not the test. The callers check the number of
        // jobs right afterwards and stop there.
        ASSERT_NE(open, rows.end());
        waitForTask(sheet.runAction(open->key()));
    }

    // Initialised from the base class's bridge, so the sheet and the test look at the same jobs.
    std::shared_ptr<QuietHandoffOperations> operations = std::make_shared<QuietHandoffOperations>(bridge);
};

} // namespace

TEST_F(HandoffSheetAutomaticTest, StartsOnceAfterTheFirstFrameAndClosesAsPostedOnceConfirmed)
{
    // Set before the sheet is made, so the answer is in place whenever the sheet asks for it.
    operations->automatic = true;
    auto sheet = makeSheet();
    EXPECT_TRUE(bridge->jobs.isEmpty()) << "nothing starts before the sheet is on screen";
    EXPECT_TRUE(offersToOpenThePage(*sheet));

    sheet->onFirstFrame();
    sheet->onFirstFrame();
    // onFirstFrame() returns nothing to wait on, so the job's arrival is polled for.
    ASSERT_TRUE(waitUntil([&] { return !bridge->jobs.isEmpty(); }));
    // Gives a second start, if the second frame had queued one, the chance to show up before the
    // jobs are counted.
    QCoreApplication::processEvents();
    ASSERT_EQ(bridge->jobs.size(), 1) << "a second frame starts nothing again";
    const BrowserJob job = bridge->jobs[0];
    EXPECT_TRUE(job.autoPost);
    EXPECT_EQ(operations->asked, QStringList { QStringLiteral("a1") });
    EXPECT_EQ(bridge->opened, QStringList { QStringLiteral("chromium.desktop ") + page.toString() });
    EXPECT_TRUE(sheet->opened());
    EXPECT_EQ(sheet->extensionStatus(),
        QStringLiteral("Posting automatically: the PELMORA extension in Chromium is filling this in…"));
    EXPECT_EQ(sheet->extensionButtonLabel(), QString());
    EXPECT_FALSE(offersToOpenThePage(*sheet)) << "no way to open the page a second time while it posts";

    bridge->report(resultFor(job.id, BrowserPostState::none, BrowserAutomaticState::countdown));
    // The sheet's variant has no media, so "1 photo" rests on the report's count alone; with no
    // video listed, a file is called a photo.
    EXPECT_EQ(sheet->extensionStatus(),
        QStringLiteral("Filled in on tumblr.com: text and 1 photo. The extension posts it in 3 seconds; Stop on the "
                       "page keeps it unposted."));
    EXPECT_EQ(sheet->extensionStatusIcon(), QStringLiteral("hourglass"));
    // Past the 120 s for a first report but within the 240 s after a countdown, so the sheet must
    // still be waiting.
    clock.advance(std::chrono::seconds(200));
    EXPECT_TRUE(sheet->shown());

    // The automatic state still says countdown. The confirmed post has to win over it, or the
    // sheet would go on waiting.
    bridge->report(resultFor(job.id, BrowserPostState::confirmed, BrowserAutomaticState::countdown));
    // Posting ends as soon as the report arrives, before the grace is over, and only once.
    EXPECT_EQ(bridge->ended, QStringList { job.id });
    clock.advance(std::chrono::milliseconds(1599));
    EXPECT_TRUE(sheet->shown());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(sheet->shown());
    ASSERT_TRUE(sheet->answer());
    EXPECT_EQ(sheet->answer()->choice, HandoffChoice::posted);
    // A post that went through needs no explanation on the target.
    EXPECT_EQ(sheet->answer()->note, std::nullopt);
    EXPECT_EQ(bridge->jobs.size(), 1) << "posted exactly once";
}

TEST_F(HandoffSheetAutomaticTest, WhereItDoesNotApplyTheSheetFillsOnlyWhenAsked)
{
    struct Case {
        const char* what;
        bool applies;
        std::optional<QString> targetNote;
    };
    // Either condition alone is enough to hold back: in the second case the account allows
    // automatic posting, but a note from before means a post may already be out, and another could
    // double it.
    const Case cases[] = {
        { "not allowed", false, std::nullopt },
        { "a note of an earlier attempt", true, QStringLiteral("Post was pressed on tumblr.com, but …") },
    };
    for (const Case& c : cases) {
        // The bridge is shared by both passes. With the lists emptied, a count of 1 and jobs[0]
        // refer to this pass.
        bridge->jobs.clear();
        bridge->opened.clear();
        operations->automatic = c.applies;
        auto sheet = makeSheet(c.targetNote);
        EXPECT_EQ(sheet->automaticPage(), std::nullopt) << c.what;
        sheet->onFirstFrame();
        QCoreApplication::processEvents();
        EXPECT_TRUE(bridge->jobs.isEmpty()) << c.what;
        EXPECT_TRUE(bridge->opened.isEmpty()) << c.what;
        // Shows that no time limit was started either: its end would have put a message in the
        // callout.
        clock.advance(std::chrono::minutes(5));
        EXPECT_EQ(sheet->extensionStatus(), QString()) << c.what;

        openByHand(*sheet);
        ASSERT_EQ(bridge->jobs.size(), 1) << c.what;
        EXPECT_FALSE(bridge->jobs[0].autoPost) << c.what;
        EXPECT_EQ(sheet->extensionStatus(), QStringLiteral("The PELMORA extension in Chromium is filling this in…"))
            << c.what;
        // After opening by hand the rows stay, unlike during automatic posting, because nothing is
        // posted without the user.
        EXPECT_TRUE(offersToOpenThePage(*sheet)) << c.what;
    }
}

TEST_F(HandoffSheetAutomaticTest, WithoutAReportIn120SecondsItEndsAndOffersToFillInAgain)
{
    operations->automatic = true;
    auto sheet = makeSheet();
    sheet->onFirstFrame();
    // The 120 s count from the opening of the page, so the clock must not move before the sheet
    // has opened it.
    ASSERT_TRUE(waitUntil([&] { return sheet->opened(); }));
    clock.advance(std::chrono::seconds(119));
    EXPECT_FALSE(offersToOpenThePage(*sheet));
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(sheet->extensionStatus(),
        QStringLiteral("The PELMORA extension did not report back, so nothing was posted automatically. Check the "
                       "page, or click Fill in again."));
    EXPECT_EQ(sheet->extensionStatusTone(), QStringLiteral("warning"));
    EXPECT_EQ(sheet->extensionButtonLabel(), QStringLiteral("Fill in again"));
    // The ways to open the page come back once posting has ended; a second before, they were still
    // hidden.
    EXPECT_TRUE(offersToOpenThePage(*sheet));
    EXPECT_EQ(bridge->ended, QStringList { bridge->jobs[0].id });

    sheet->fillInAgain();
    ASSERT_EQ(bridge->jobs.size(), 2);
    // Filling in again after a failed automatic attempt only fills in. The post may have gone up
    // unseen, so pressing Post is left to the user.
    EXPECT_FALSE(bridge->jobs[1].autoPost);
    EXPECT_EQ(sheet->extensionStatus(), QStringLiteral("The PELMORA extension in Chromium is filling this in…"));
}

TEST_F(HandoffSheetAutomaticTest, StoppedOnThePageItSaysSoAndTheTargetKeepsTheNote)
{
    operations->automatic = true;
    auto sheet = makeSheet();
    sheet->onFirstFrame();
    ASSERT_TRUE(waitUntil([&] { return sheet->opened(); }));
    bridge->report(resultFor(bridge->jobs[0].id, BrowserPostState::none, BrowserAutomaticState::stopped));
    EXPECT_EQ(sheet->extensionStatus(),
        QStringLiteral("You stopped automatic posting on tumblr.com, so nothing was posted. Finish the post there, "
                       "then click I posted it."));
    EXPECT_TRUE(offersToOpenThePage(*sheet));
    // Longer than both time limits: a stop is final, and the sheet neither closes nor changes its
    // mind later.
    clock.advance(std::chrono::minutes(5));
    EXPECT_TRUE(sheet->shown());
    sheet->choose(QStringLiteral("later"));
    ASSERT_TRUE(sheet->answer());
    EXPECT_EQ(sheet->answer()->choice, HandoffChoice::later);
    // The note is worded apart from the callout: it is read later, away from the page, so it
    // states how far the attempt got and what to do if the post was made by hand.
    EXPECT_EQ(sheet->answer()->note,
        QStringLiteral("Automatic posting was stopped on tumblr.com before Post was pressed. If you posted it there "
                       "yourself, mark it as posted."));
}

TEST_F(HandoffSheetAutomaticTest, TheBrowserSettingsShapeTheJobAndTheCallout)
{
    // "browserQuickPost" off: the job says so, and the callout asks for the Post button.
    operations->quickPost = false;
    {
        auto sheet = makeSheet();
        openByHand(*sheet);
        ASSERT_EQ(bridge->jobs.size(), 1);
        EXPECT_FALSE(bridge->jobs[0].quickPost);
        bridge->report(resultFor(bridge->jobs[0].id));
        EXPECT_EQ(sheet->extensionStatus(),
            QStringLiteral("Filled in on tumblr.com: text and 1 photo. Check it and press Post."));
    }
    // "browserOpenInFirst" off: no browser program, the system opens the page.
    operations->quickPost = true;
    operations->openInFirst = false;
    {
        auto sheet = makeSheet();
        openByHand(*sheet);
        // The bridge's list runs on from the first block, so this sheet's job is the second one,
        // at index 1.
        ASSERT_EQ(bridge->jobs.size(), 2);
        EXPECT_TRUE(bridge->jobs[1].quickPost);
        // With no program chosen, the job leaves it out and the page goes through openUrl(), as
        // the two opened lists below show.
        EXPECT_EQ(bridge->jobs[1].program, std::nullopt);
        EXPECT_EQ(bridge->opened, QStringList { QStringLiteral("chromium.desktop ") + page.toString() })
            << "only the first sheet's page went to the browser's program";
        EXPECT_EQ(operations->opened, QStringList { page.toString() });
        EXPECT_EQ(sheet->extensionStatus(), QStringLiteral("The PELMORA extension is filling this in…"));
        bridge->report(resultFor(bridge->jobs[1].id));
        // The same report as in the first block; only the quick-post setting differs, and with it
        // on the callout offers Ctrl+Enter before the Post button.
        EXPECT_EQ(sheet->extensionStatus(),
            QStringLiteral("Filled in on tumblr.com: text and 1 photo. Check it, then press Ctrl+Enter on the page (or "
                           "Post)."));
    }
}
