/*
 * Runs the entry points that publish without the application's window: the headless run, the
 * periodic task and the handler of a reminder's action. The fixture makes the adapters record what
 * they are asked to publish, lets a test refuse posts by id, and supplies a host that records how
 * each action ended. A test saves its posts first, runs an entry point, and then compares the
 * recorded publishes, the host's endings and the stored status of the posts.
 */
#include "main/background_entry.h"

#include "platform/debug_console.h"
#include "platform/publish_host.h"
#include "state/scheduler/background_publish.h"
#include "util/completion.h"

#include "scheduler_test_support.h"

namespace pelmora::testing {
namespace {

using std::chrono::seconds;

// The host of the background entry points, as far as they tell it anything.
class EndRecordingHost final : public PublishHost {
public:
    // Post id and summary of each end call, in call order.
    QList<std::pair<QString, QString>> ended;
    QCoro::Task<bool> begin(QList<PublishHostNetwork>, QString, QString) override { co_return true; }
    QCoro::Task<void> update(QVariantMap) override { co_return; }
    QCoro::Task<void> end(QString postId, QString summary) override
    {
        ended.append({ postId, summary });
        co_return;
    }
    PublishHostSignals& signals() override { return m_signals; }
    void dispose() override { }

private:
    PublishHostSignals m_signals;
};

// Stands in for a notification service that cannot start, to make a background run fail before it
// publishes.
class FailingInit final : public NotificationService {
public:
    FailingInit()
        : NotificationService(nullptr)
    { }
    QCoro::Task<void> init() override
    {
        throw std::runtime_error("No notification service here");
        // Never reached, but a function is a coroutine only if its body contains a co_ keyword.
        // With it, the exception travels in the task and reaches whoever awaits it.
        co_return;
    }
};

class Background : public SchedulerFixture {
protected:
    void SetUp() override
    {
        SchedulerFixture::SetUp();
        addAccount(QStringLiteral("a1"), QStringLiteral("alpha"));
        for (const auto& adapter : std::as_const(adapters)) {
            // The coroutine reaches its capture through the lambda object, so the lambda has to
            // stay stored in onPublish while a publish is running.
            adapter->onPublish = [this](PostVariant variant, ConnectedAccount account, SecretMap,
                                     AdapterContext&) -> QCoro::Task<PublishResult> {
                // One entry for each post and account, such as "p1/a1", so a repeated publish
                // would show up as a second entry.
                published.append(variant.postId + QLatin1Char('/') + account.id);
                co_return PublishResult::ok(time.now(), QStringLiteral("remote-") + variant.postId);
            };
        }
    }

    BackgroundEntryOptions entryOptions()
    {
        BackgroundEntryOptions options;
        options.services = services->options();
        // Looks in refused at the time of the call, so ids added after the options were built
        // count as well.
        options.publishing.mayPublish
            = [this](PostPtr post) -> QCoro::Task<bool> { co_return !refused.contains(post->id); };
        // Hands out the fixture's own host each time, which is why a test can read its endings
        // after the run.
        options.publishHost = [this] { return host; };
        return options;
    }

    PostPtr duePost(const QString& id)
    {
        // Sixty seconds before the fixture's clock, so the post is already due when an entry point
        // looks for work.
        return save(scheduledPost(id, { target(QStringLiteral("a1")) }, time.now() - seconds(60)));
    }

    std::shared_ptr<EndRecordingHost> host = std::make_shared<EndRecordingHost>();
    QStringList published;
    QSet<QString> refused;
};

TEST_F(Background, TheHeadlessRunPublishesWhatThisDeviceMayAndCountsEveryDuePost)
{
    duePost(QStringLiteral("p1"));
    duePost(QStringLiteral("p2"));
    refused.insert(QStringLiteral("p2"));
    HeadlessPublishing publishing = entryOptions().publishing;
    // The count covers both due posts, though p2 is refused; only p1 reaches an adapter, and p2
    // stays scheduled.
    EXPECT_EQ(waitForTask(publishDueHeadless(services, publishing)), 2);
    EXPECT_EQ(published, QStringList { QStringLiteral("p1/a1") });
    EXPECT_EQ(saved(QStringLiteral("p1"))->status, PostStatus::published);
    EXPECT_EQ(saved(QStringLiteral("p2"))->status, PostStatus::scheduled);
    // The result is announced and remembered for the "While you were away" prompt.
    ASSERT_EQ(notifications->shown.size(), 1);
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("unseen-results.json"))));
}

TEST_F(Background, ThePeriodicTaskAnswersSuccessAndAFailingStartFailure)
{
    duePost(QStringLiteral("p1"));
    EXPECT_TRUE(waitForTask(publishDueTask(entryOptions())));
    EXPECT_EQ(published, QStringList { QStringLiteral("p1/a1") });

    auto failing = entryOptions();
    // Replaces the service in this copy of the options only; the fixture keeps its own.
    failing.services.notifications = std::make_shared<FailingInit>();
    // Has to exist before the run, since the message is printed during it. The exception ends as a
    // false answer and a console line and does not leave the task.
    DebugConsoleCapture console;
    EXPECT_FALSE(waitForTask(publishDueTask(failing)));
    EXPECT_TRUE(console.printed(QStringLiteral("Background publish failed: No notification service here")));
}

TEST_F(Background, OnlyThePublishActionOfADueReminderPublishes)
{
    duePost(QStringLiteral("p1"));
    struct Case {
        const char* name;
        QString actionId;
        QString payload;
        bool runs;
    };
    // A run needs both the action "publish" and a payload of "publish:" followed by a post id. The
    // first four cases each miss one of these; a plain tap has an empty action id.
    const QList<Case> cases = {
        { "tap", QString(), QStringLiteral("publish:p1"), false },
        { "open", QStringLiteral("open"), QStringLiteral("publish:p1"), false },
        { "publish of another payload", QStringLiteral("publish"), QStringLiteral("post:p1"), false },
        { "publish without a post", QStringLiteral("publish"), QStringLiteral("publish"), false },
        { "publish", QStringLiteral("publish"), QStringLiteral("publish:p1"), true },
    };
    for (const auto& c : cases) {
        host->ended.clear();
        NotificationResponse response;
        response.actionId = c.actionId;
        response.payload = c.payload;
        notificationBackgroundHandler(response, entryOptions());
        // The handler is not awaited, so this gives a run that should not have started the chance
        // to show itself.
        testing::settle();
        // Returns at once for a case that must not run; otherwise it waits until the host is told
        // of the end.
        waitUntil([&] { return !c.runs || !host->ended.isEmpty(); });
        EXPECT_EQ(host->ended.size(), c.runs ? 1 : 0) << c.name;
    }
    // The list is not cleared between cases, so this single entry shows that the first four
    // published nothing. The running case comes last, which leaves its ending in the host for the
    // next check.
    EXPECT_EQ(published, QStringList { QStringLiteral("p1/a1") });
    EXPECT_EQ(host->ended.first(), (std::pair { QStringLiteral("p1"), QStringLiteral("Finished") }));
}

TEST_F(Background, AReminderForAPostThatIsNotOursOrGoneStillEndsTheHostsAction)
{
    duePost(QStringLiteral("elsewhere"));
    refused.insert(QStringLiteral("elsewhere"));
    save(scheduledPost(
        QStringLiteral("draft"), { target(QStringLiteral("a1")) }, time.now(), QStringLiteral("x"), PostStatus::draft));
    // Three ways to have nothing to publish: the device may not publish the post, the post is a
    // draft, or no post has that id. The host still gets exactly one ending for each, with the id
    // it was asked about.
    for (const QString& id : { QStringLiteral("elsewhere"), QStringLiteral("draft"), QStringLiteral("missing") }) {
        host->ended.clear();
        waitForTask(publishInBackground(id, entryOptions()));
        ASSERT_EQ(host->ended.size(), 1) << id.toStdString();
        EXPECT_EQ(host->ended.first(), (std::pair { id, QStringLiteral("Finished") }));
    }
    EXPECT_TRUE(published.isEmpty());
    EXPECT_EQ(saved(QStringLiteral("elsewhere"))->status, PostStatus::scheduled);
}

} // namespace
} // namespace pelmora::testing
