/*
 * Runs an AppShellController without a window over real services kept in a temporary folder. The
 * fixture opens those services as the workspace and installs a recorder for the post actions;
 * startedShell then gives a running shell that shares the fixture's notification service, so a
 * test can send it taps. Tests act on the shell or its UiBridge and read the outcome from the
 * router, the recorded calls, the prompts and the held services. The post actions, the bridge and
 * the open workspace are process-wide, so each test has to put them back before the next one runs.
 */
#include "ui/shell/app_shell_controller.h"

#include "platform/app_storage.h"
#include "platform/notification_service.h"
#include "platform/ui_bridge.h"
#include "state/app_router.h"
#include "state/app_services.h"
#include "state/app_state.h"
#include "state/composer/composer_notifier.h"
#include "state/intent_post_actions.h"
#include "state/run/publish_run_state.h"
#include "state/scheduler/app_scheduler.h"
#include "storage/post_repository.h"
#include "storage/secret_store.h"
#include "util/cancellation.h"

#include "open_workspace.h"
#include "wait_for.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace pelmora {
namespace {

// Stands in for the real post actions and notes each call as one string, such as "retry:p2:a1", so
// a test can compare names, arguments and order in a single list.
class RecordingPostActions final : public IntentPostActions {
public:
    QStringList calls;
    QCoro::Task<void> retryTarget(QString postId, QString accountId) override
    {
        calls.append(QStringLiteral("retry:") + postId + QLatin1Char(':') + accountId);
        co_return;
    }
    QCoro::Task<void> publishDueTargets(QString postId) override
    {
        calls.append(QStringLiteral("due:") + postId);
        co_return;
    }
    QCoro::Task<void> runHandoff(QString postId, QString accountId) override
    {
        calls.append(QStringLiteral("handoff:") + postId + QLatin1Char(':') + accountId);
        // Thrown after the call is noted, so the list proves that the action was reached. The
        // exception travels in the returned task and surfaces where the controller awaits it.
        throw std::runtime_error("the hand-off sheet is gone");
    }
};

class ShellControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stops here if the folder could not be made; the storage below would have no place to
        // open.
        ASSERT_TRUE(folder.isValid());
        AppServices::Options options;
        options.storage = testing::waitForTask(openAppStorage(folder.path()));
        // Secrets stay in memory, so a run neither reads nor changes the keychain of the machine.
        options.keychain = std::make_shared<InMemorySecretStore>();
        // The same object later goes to the shell in startedShell, which is what lets a test emit
        // an intent on it and have the shell receive it.
        options.notifications = notifications;
        services = testing::waitForTask(AppServices::create(true, options));
        testing::openWorkspace(services);
        IntentPostActions::setInstance(actions);
    }
    void TearDown() override
    {
        // The order matters. The process-wide hooks are replaced first, then the workspace is
        // closed, and the events this leaves in the queue are run while the services still exist.
        // Disposing before the drain would let that queued work meet services already shut down.
        IntentPostActions::setInstance(nullptr);
        UiBridge::setInstance(std::make_shared<HeadlessUiBridge>());
        testing::openWorkspace(nullptr);
        testing::drainEvents();
        services->dispose();
    }

    // Everything the shell needs is set before start(). The link opener captures the fixture,
    // which is fine as long as the returned shell dies with the test body, before TearDown.
    std::unique_ptr<AppShellController> startedShell()
    {
        auto shell = std::make_unique<AppShellController>();
        shell->setState(testing::applicationState());
        shell->setNotificationService(notifications);
        // Keeps the first-start questions out, so a prompt seen by a test is one the test itself
        // caused.
        shell->setAskOnStart(false);
        shell->setLinkOpener([this](const QUrl& link) { opened.append(link); });
        shell->setPromptsReady(true);
        shell->start();
        // Lets the work that start() queued run, so the caller gets a shell that has settled.
        testing::drainEvents();
        return shell;
    }

    // Declared first and so destroyed last: the folder is deleted only after the services that
    // keep their files in it are gone.
    QTemporaryDir folder;
    std::shared_ptr<NotificationService> notifications = std::make_shared<NoNotificationService>();
    std::shared_ptr<AppServices> services;
    std::shared_ptr<RecordingPostActions> actions = std::make_shared<RecordingPostActions>();
    QList<QUrl> opened;
};

// Each intent has to open the right page and, for those that act, call the right action with its
// ids. The last row also checks that an id with a slash and a question mark survives as one path
// segment.
TEST_F(ShellControllerTest, NotificationIntentsGoThroughTheRouterAndThePostActions)
{
    auto shell = startedShell();
    auto* router = testing::openedWorkspace().router;
    struct Case {
        NotificationIntent intent;
        const char* location;
        QStringList calls;
    };
    const Case cases[] = {
        { OpenPostIntent { QStringLiteral("p1") }, "/activity/post/p1", {} },
        { OpenSignInsIntent {}, "/accounts/sign-ins", {} },
        { RetryTargetIntent { QStringLiteral("p2"), QStringLiteral("a1") }, "/activity/post/p2",
            { QStringLiteral("retry:p2:a1") } },
        { PublishDueIntent { QStringLiteral("p3") }, "/activity/post/p3", { QStringLiteral("due:p3") } },
        // A failing action is printed and leaves the post detail showing.
        { RunHandoffIntent { QStringLiteral("p4"), QStringLiteral("a2") }, "/activity/post/p4",
            { QStringLiteral("handoff:p4:a2") } },
        { OpenPostIntent { QStringLiteral("a/b?c") }, "/activity/post/a%2Fb%3Fc", {} },
    };
    for (const Case& c : cases) {
        // Every round starts from the queue with an empty list, so a location or a call left by
        // the previous row cannot satisfy this one.
        router->goSection(static_cast<int>(AppSection::queue));
        actions->calls.clear();
        testing::waitForTask(shell->handleIntent(c.intent));
        EXPECT_EQ(router->currentLocation(), QString::fromUtf8(c.location));
        EXPECT_EQ(actions->calls, c.calls) << c.location;
    }
    // Reads the page the last row left open, and expects the encoded a%2Fb%3Fc to come back as
    // a/b?c. A row added after that one would break this check.
    EXPECT_EQ(router->parametersOf(router->currentLocation()).value(QStringLiteral("id")).toString(),
        QStringLiteral("a/b?c"));

    // Taps delivered by the service while the shell runs reach it too.
    Q_EMIT notifications->intents(OpenSignInsIntent {});
    // Leaves the page that the first tap may have opened, so that the wait below is met by the
    // second tap.
    router->goSection(static_cast<int>(AppSection::compose));
    Q_EMIT notifications->intents(OpenSignInsIntent {});
    ASSERT_TRUE(
        testing::waitUntil([router] { return router->currentLocation() == QStringLiteral("/accounts/sign-ins"); }));

    const QUrl link(QStringLiteral("https://example.social/@me/1"));
    // A link goes to the opener set in startedShell, which only collects it, so no browser starts.
    testing::waitForTask(shell->handleIntent(OpenLinkIntent { link }));
    EXPECT_EQ(opened, QList<QUrl> { link });
}

// Sends the same intent that is recorded as "retry:p2:a1" in the test above. With p2 marked as
// being published, the page still opens but no second publishing is begun.
TEST_F(ShellControllerTest, ARetryOfAPostBeingPublishedOpensItAndStartsNothing)
{
    auto shell = startedShell();
    testing::openedWorkspace().activePublishing->begin(QStringLiteral("p2"), std::make_shared<CancellationSignal>());
    testing::waitForTask(shell->handleIntent(RetryTargetIntent { QStringLiteral("p2"), QStringLiteral("a1") }));
    EXPECT_EQ(testing::openedWorkspace().router->currentLocation(), QStringLiteral("/activity/post/p2"));
    EXPECT_TRUE(actions->calls.isEmpty());
}

TEST_F(ShellControllerTest, TheShellsBridgeAnswersThePasteRequestWithTheTrimmedText)
{
    auto shell = startedShell();
    QList<ShellPrompt*> prompts;
    QObject::connect(
        shell.get(), &AppShellController::promptRequested, [&prompts](ShellPrompt* prompt) { prompts.append(prompt); });
    const auto bridge = UiBridge::instance();
    EXPECT_TRUE(bridge->interactive());

    // The task is kept rather than awaited. The prompt is requested during the call itself, and
    // waiting here would wait for an answer that comes only with respond() below.
    auto answered = bridge->askPaste(QUrl(QStringLiteral("urn:ietf:wg:oauth:2.0:oob")));
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_EQ(prompts[0]->kind(), PromptKind::Paste);
    EXPECT_EQ(prompts[0]->payload().toString(), QStringLiteral("urn:ietf:wg:oauth:2.0:oob"));
    prompts[0]->respond(QStringLiteral("  abc123 \n"));
    EXPECT_EQ(testing::waitForTask(std::move(answered)), QStringLiteral("abc123"));

    // "Cancel" answers none.
    auto cancelled = bridge->askPaste(QUrl(QStringLiteral("urn:ietf:wg:oauth:2.0:oob")));
    ASSERT_EQ(prompts.size(), 2);
    prompts[1]->dismiss();
    EXPECT_EQ(testing::waitForTask(std::move(cancelled)), std::nullopt);

    // A shell that goes away ends its question unanswered, and its bridge then answers as the headless one.
    auto waiting = bridge->askPaste(QUrl(QStringLiteral("urn:ietf:wg:oauth:2.0:oob")));
    ASSERT_EQ(prompts.size(), 3);
    // The bridge is held by a shared pointer and outlives the shell, so code that kept it can go
    // on asking: it gets no paste text, and "later" for a hand-off.
    shell.reset();
    EXPECT_EQ(testing::waitForTask(std::move(waiting)), std::nullopt);
    EXPECT_FALSE(bridge->interactive());
    EXPECT_EQ(testing::waitForTask(bridge->askPaste(QUrl(QStringLiteral("urn:x")))), std::nullopt);
    EXPECT_EQ(testing::waitForTask(bridge->showHandoff({}, {}, {}, {})).choice, HandoffChoice::later);
}

// Counts the prompts as well as reading the answer, because a dismissed prompt would give the same
// empty answer.
TEST_F(ShellControllerTest, WithoutItsDialogsTheShellAsksNothing)
{
    auto shell = startedShell();
    shell->setPromptsReady(false);
    int asked = 0;
    QObject::connect(shell.get(), &AppShellController::promptRequested, [&asked] { ++asked; });
    EXPECT_FALSE(UiBridge::instance()->interactive());
    EXPECT_EQ(testing::waitForTask(UiBridge::instance()->askPaste(QUrl(QStringLiteral("urn:x")))), std::nullopt);
    EXPECT_EQ(asked, 0);
}

TEST_F(ShellControllerTest, SectionTapsAndNewPostUseTheRouter)
{
    auto shell = startedShell();
    auto* router = testing::openedWorkspace().router;
    // Starts on a page inside Activity, to show that tapping the section leaves the post and
    // returns to the section's first page.
    router->go(QStringLiteral("/activity/post/p1"));
    shell->goSection(static_cast<int>(AppSection::activity));
    EXPECT_EQ(router->currentLocation(), QStringLiteral("/activity"));

    // Gives the composer something to lose: undoing the new post has to bring this text back.
    testing::openedWorkspace().composer->setText(QStringLiteral("half a thought"));
    EXPECT_TRUE(shell->newPost());
    EXPECT_EQ(router->section(), AppSection::compose);
    EXPECT_TRUE(shell->undoNewPost());
    EXPECT_EQ(testing::openedWorkspace().composer->state().text, QStringLiteral("half a thought"));
}

// A start that held its maintenance and its posts until the window showed is released by the shell's
// first frame: the steps run, in order, and a read asked for before is answered.
TEST_F(ShellControllerTest, TheFirstFrameReleasesTheHeldStartUp)
{
    auto ran = std::make_shared<QStringList>();
    QList<AppServices::MaintenanceStep> steps;
    for (const QString& name : { QStringLiteral("first"), QStringLiteral("second") }) {
        steps.append({ name, [ran, name]() -> QCoro::Task<void> {
                          ran->append(name);
                          co_return;
                      } });
    }
    // The hold comes before the read below; a read asked for earlier would not be held back by it.
    services->holdStartup(steps);
    bool listed = false;
    // The coroutine takes its values as parameters, not captures. It suspends at co_await, when
    // the temporary lambda is already gone; parameters are kept in the coroutine's own frame,
    // while captures would dangle.
    auto listing = [](std::shared_ptr<PostRepository> posts, bool* done) -> QCoro::Task<void> {
        co_await posts->all();
        *done = true;
    }(services->posts(), &listed);
    // Gives the read every chance to finish, so that the check below shows it is held and not
    // merely slow.
    testing::drainEvents();
    EXPECT_FALSE(listed);
    EXPECT_TRUE(ran->isEmpty());

    auto shell = startedShell();
    ASSERT_TRUE(testing::waitUntil([&listed] { return listed; }));
    testing::drainEvents();
    EXPECT_EQ(*ran, (QStringList { QStringLiteral("first"), QStringLiteral("second") }));
}

// The services a start holds for the first page (the browser bridge, cloud sync) start when the shell's page is
// made and drawn, not at its first frame; the scheduler starts after them.
TEST_F(ShellControllerTest, TheFirstPageStartsTheHeldServicesAndThenTheScheduler)
{
    services->holdServices();
    AppState* state = testing::applicationState();
    // An ASSERT, as the scheduler is used through this pointer for the rest of the test.
    ASSERT_NE(state->scheduler(), nullptr);
    auto shell = startedShell();
    testing::drainEvents();
    EXPECT_FALSE(services->browserBridgeStarted()) << "the first frame alone starts nothing held for the page";
    EXPECT_FALSE(state->scheduler()->started());

    // No page is drawn in this test, so it reports the page itself. Waiting for both afterwards
    // shows that each starts, not which comes first.
    shell->pageMade();
    ASSERT_TRUE(testing::waitUntil([&] { return services->browserBridgeStarted() && state->scheduler()->started(); }));
    // Stops what the test started, before TearDown takes the workspace away.
    state->scheduler()->stop();
}

} // namespace
} // namespace pelmora
