/*
 * Ties the shell to the workspace: it starts the work that waits for the first frame, puts
 * questions to the user, carries out notification intents and keeps the counts of posts and
 * accounts. start() installs the bridge through which other code asks for pastes and hand-offs,
 * then waits for a frame; afterFirstFrame() starts the workspace, connects the notifications and
 * runs the first-start questions. The window must be set before start() and the state before the
 * first frame, since both are read at those moments. Coroutines can outlast the shell, so they
 * hold the shared m_alive flag or a QPointer and test it after a wait.
 */
#include "app_shell_controller.h"

#include "first_start.h"
#include "handoff_presenter.h"
#include "opened_sync_file.h"
#include "platform/debug_console.h"
#include "platform/host_channels.h"
#include "platform/notification_service.h"
#include "platform/platform_facts.h"
#include "platform/ui_bridge.h"
#include "platform/update_check.h"
#include "state/app_state.h"
#include "state/intent_post_actions.h"
#include "state/post_store.h"
#include "state/results/unseen_results.h"
#include "state/scheduler/app_scheduler.h"
#include "state/update_check_notifier.h"
#include "sync_setup_request.h"
#include "update_banner.h"
#include "util/clock.h"
#include "util/exceptions.h"
#include "widgets/toast_host.h"

#include <QCoro/QCoroSignal>
#include <QGuiApplication>
#include <QJSEngine>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <utility>

namespace pelmora {

namespace {

/// Wakes one waiting coroutine; owned by that coroutine, so it outlives the wait.
class Waker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void woke();
};

// Gives a finished task without a value, so a plain function that returns a task can decline to
// ask.
template<typename T> QCoro::Task<std::optional<T>> noAnswer()
{
    co_return std::nullopt;
}

// Media are compared by count and the poll by presence only. A post with two pictures differs from
// a cleared one with none, while two posts with two different pictures each look alike.
bool composerStatesLookAlike(const ComposerState& a, const ComposerState& b)
{
    return a.text == b.text && a.title == b.title && a.link == b.link && a.media.size() == b.media.size()
        && a.additionalParts == b.additionalParts && a.contentWarning == b.contentWarning && a.tags == b.tags
        && a.poll.has_value() == b.poll.has_value();
}

// The id is percent-encoded so that it stays one segment of the path: "a/b" becomes "a%2Fb".
QString postLocation(const QString& postId)
{
    return QStringLiteral("/activity/post/") + QString::fromLatin1(QUrl::toPercentEncoding(postId));
}

/// The interface side of the bridge: it reaches the shell while one is shown, and answers as the headless
/// bridge once the shell went away.
class ShellUiBridge final : public UiBridge {
public:
    explicit ShellUiBridge(AppShellController* shell)
        : m_shell(shell)
    { }

    // Once the shell is destroyed the pointer is empty and the bridge reports that nobody can be
    // asked.
    bool interactive() const override { return m_shell && m_shell->interactive(); }

    QCoro::Task<std::optional<QString>> askPaste(QUrl signInAddress) override
    {
        // A local copy keeps the coroutine from reading the bridge's own member after a wait.
        QPointer<AppShellController> shell = m_shell;
        // Ready prompts are enough here; the application state that interactive() also looks at is
        // not asked for. Without them the caller gets no answer at once instead of waiting.
        if (!shell || !shell->promptsReady())
            co_return std::nullopt;
        const std::optional<QString> answer = co_await shell->ask<QString>(PromptKind::Paste, signInAddress.toString());
        if (!answer)
            co_return std::nullopt;
        const QString text = pasteAnswerOf(*answer);
        co_return text;
    }

    // The plan, account, post and variant are taken by value because they are used after a wait,
    // when the caller's own objects may be gone.
    QCoro::Task<HandoffAnswer> showHandoff(
        HandoffPlan plan, ConnectedAccount account, Post post, PostVariant variant) override
    {
        QPointer<AppShellController> shell = m_shell;
        if (!shell || !shell->promptsReady())
            co_return HandoffAnswer { HandoffChoice::later, std::nullopt };
        // The shell can go away during this wait, so it is tested a second time below.
        co_await desktopIntegration().beforeHandoff();
        // Without a sheet to show (or a shell left to show it in) the hand-off waits for later.
        const HandoffPresenter present = handoffPresenter();
        if (!shell || !present)
            co_return HandoffAnswer { HandoffChoice::later, std::nullopt };
        const std::optional<HandoffAnswer> answer
            = co_await present(std::move(plan), std::move(account), std::move(post), std::move(variant));
        // A sheet closed without a choice counts as later, the same answer as when no sheet could
        // be shown.
        co_return answer.value_or(HandoffAnswer { HandoffChoice::later, std::nullopt });
    }

private:
    QPointer<AppShellController> m_shell;
};

/// The first-start questions over the shell and the live workspace.
class ShellFirstStartHost final : public FirstStartHost {
public:
    ShellFirstStartHost(AppShellController* shell, AppState* state, std::shared_ptr<bool> alive)
        : m_shell(shell)
        , m_state(state)
        , m_alive(std::move(alive))
    { }

    // The flag falls at the start of the shell's destructor, while the QPointer is emptied only
    // afterwards, in the destructor of QObject. Asking both covers the time in between.
    bool mounted() const override { return *m_alive && m_shell; }
    bool demo() const override { return m_state->demo(); }
    AppSettings settings() const override
    {
        const auto* notifier = m_state->settings();
        return notifier ? notifier->settings() : AppSettings();
    }
    QCoro::Task<void> updateSettings(std::function<AppSettings(const AppSettings&)> change) override
    {
        QPointer<SettingsNotifier> notifier = m_state->settings();
        // Without a settings store the change is dropped and the task finishes normally.
        if (!notifier)
            co_return;
        // The change is kept in the coroutine's frame, so it lives until the update is done.
        SettingsNotifier::Change wanted = std::move(change);
        co_await notifier->update(wanted);
    }
    DateTime now() const override { return m_state->now(); }
    QCoro::Task<bool> accountsLoaded() override
    {
        QPointer<AccountStore> store = m_state->accountStore();
        if (!store)
            co_return false;
        if (!store->loaded()) {
            auto waker = std::make_unique<Waker>();
            QObject::connect(store.data(), &AccountStore::loadedChanged, waker.get(), &Waker::woke);
            // The wait also ends when the store is destroyed; with loadedChanged alone the
            // coroutine would then never resume. QPointers are emptied before destroyed() is
            // emitted, so the test below gives false in that case.
            QObject::connect(store.data(), &QObject::destroyed, waker.get(), &Waker::woke);
            co_await qCoro(waker.get(), &Waker::woke);
        }
        co_return store && store->loaded();
    }
    int accountCount() const override
    {
        const auto* store = m_state->accountStore();
        return store ? static_cast<int>(store->accounts().size()) : 0;
    }
    QCoro::Task<std::optional<SyncOfferChoice>> showSyncOffer() override
    {
        // The prompt answers with the name of a choice, which is turned back into the choice here;
        // a dismissal stays without a value.
        const std::optional<QString> answer = co_await ask<QString>(PromptKind::SyncOffer, {});
        if (!answer)
            co_return std::nullopt;
        co_return syncOfferChoiceNamed(*answer);
    }
    QCoro::Task<void> openSyncOfferChoice(SyncOfferChoice choice) override
    {
        const QString kind = syncOfferChoiceName(choice);
        // A new user has no existing sync to set up, so that choice opens nothing.
        if (choice != SyncOfferChoice::newUser)
            co_await SyncSetupRequest::instance()->open(kind);
    }
    // Notifications are not asked about in this shell: the prompt does not apply, the access below
    // counts as known, and the asking itself finishes at once.
    bool notificationPromptApplies() const override { return false; }
    QCoro::Task<void> askAboutNotifications() override { co_return; }
    bool updateChecksApply() const override
    {
        const UpdateCheckNotifier* check = m_state->updateCheck();
        // Without an update check there is nothing to ask about, so the question is left out.
        return check && check->applies();
    }
    QCoro::Task<std::optional<bool>> askAboutUpdateChecks() override
    {
        // The question names the host of the update feed, so the user sees which site would be
        // contacted.
        const QVariantMap question { { QStringLiteral("paragraphs"), updateQuestionParagraphs(updateSite().host()) } };
        const std::optional<bool> answer = co_await ask<bool>(PromptKind::UpdateCheck, question);
        co_return answer;
    }
    bool notificationAccessKnown() const override { return true; }
    bool notificationsNeedNoAttention() const override { return false; }
    QCoro::Task<QList<UnseenResultEntry>> readUnseenResults() override
    {
        QList<UnseenResultEntry> entries;
        const auto store = unseenResults();
        // Before the storage is there the list is empty, which reads the same as having no unseen
        // results.
        if (!store)
            co_return entries;
        const UnseenResultsFile file = co_await store->read();
        for (const UnseenResult& result : file.entries)
            entries.append(UnseenResultEntry { result.title, result.lines, result.at, result.postId });
        co_return entries;
    }
    QCoro::Task<void> clearUnseenResults() override
    {
        const auto store = unseenResults();
        if (store)
            co_await store->clearEntries();
    }
    QCoro::Task<int> postsInActivity(QStringList postIds) override
    {
        const auto posts = m_state->storedPosts();
        if (!posts)
            co_return 0;
        int listed = 0;
        for (const QString& id : postIds) {
            const PostPtr post = co_await posts->get(id);
            // An id whose post no longer exists gives null and is not counted, nor is a post that
            // historyPosts() leaves out. Of three ids with one deleted and one left out, the
            // result is 1.
            if (post && !historyPosts({ post }).isEmpty())
                ++listed;
        }
        co_return listed;
    }
    QCoro::Task<std::optional<bool>> showUnseenResults(
        QList<UnseenResultEntry> newestFirst, UnseenResultsOffer offer) override
    {
        // Only the title and the lines go to the prompt; the time and the post id of an entry stay
        // behind. The order of the list is kept.
        QVariantList entries;
        for (const UnseenResultEntry& entry : newestFirst)
            entries.append(
                QVariantMap { { QStringLiteral("title"), entry.title }, { QStringLiteral("lines"), entry.lines } });
        const QVariantMap payload { { QStringLiteral("entries"), entries },
            { QStringLiteral("seeActivity"), offer.seeActivity }, { QStringLiteral("note"), offer.note } };
        const std::optional<bool> answer = co_await ask<bool>(PromptKind::UnseenResults, payload);
        co_return answer;
    }
    void goToActivity() override
    {
        if (auto* router = m_state->router())
            router->go(QStringLiteral("/activity"));
    }

private:
    // The store over the live workspace's data folder; none before the services are up.
    std::shared_ptr<UnseenResults> unseenResults() const
    {
        const auto storage = m_state->storage();
        if (!storage)
            return {};
        return std::make_shared<UnseenResults>(storage);
    }

    // mounted() is tested before the shell is touched. With the shell gone the answer is empty,
    // just as after a dismissal, so callers handle both cases in one way.
    template<typename T> QCoro::Task<std::optional<T>> ask(PromptKind kind, QVariant payload)
    {
        if (!mounted())
            return noAnswer<T>();
        return m_shell->ask<T>(kind, std::move(payload));
    }

    QPointer<AppShellController> m_shell;
    // The application's state outlives every shell.
    AppState* m_state;
    // Shared with the shell, which sets it to false when it is destroyed. The host can live longer
    // than the shell, because a running first start holds it.
    std::shared_ptr<bool> m_alive;
};

// The callers drop the task, so an exception is caught and written to the debug console here. Host
// and turn are shared pointers taken by value, which keeps them alive while the questions run.
QCoro::Task<void> runFirstStart(std::shared_ptr<FirstStartHost> host, std::shared_ptr<PromptTurn> turn, bool firstStart)
{
    try {
        co_await askInTurn(std::move(host), std::move(turn), firstStart);
    } catch (...) {
        debugPrint(QStringLiteral("First-start questions stopped: ") + exceptionMessage(std::current_exception()));
    }
}

// The shell that shows a sync file opened from elsewhere: the newest one.
QPointer<AppShellController>& openingShell()
{
    // A QPointer, so it empties itself when that shell is destroyed and no dangling shell is left
    // behind.
    static QPointer<AppShellController> shell;
    return shell;
}

QCoro::Task<void> tellOpenedCopy(QPointer<AppShellController> shell)
{
    // The shell may have gone between the making of the steps and this call; the note is then
    // skipped.
    if (!shell)
        co_return;
    ConfirmQuestion note;
    note.title = openedCopyTitle;
    note.message = openedCopyText;
    note.notice = true;
    auto asking = shell->ask<bool>(PromptKind::Confirm, note.payload());
    co_await std::move(asking);
}

QCoro::Task<void> setUpOpenedFile(PickedPlace place)
{
    co_await SyncSetupRequest::instance()->openPlace(std::move(place));
}

// What the shell does with an opened sync file, over the shell showing now.
OpenedSyncFileSteps openedFileSteps()
{
    // Looked up at each call, so steps made in one call keep to the shell that was newest then,
    // even if another one appears meanwhile. Once that shell is gone mounted() gives false and the
    // other steps that use it do nothing.
    const QPointer<AppShellController> shell = openingShell();
    OpenedSyncFileSteps steps;
    steps.mounted = [shell] { return shell && shell->interactive(); };
    steps.goToSettings = [shell] {
        if (shell)
            shell->goSection(static_cast<int>(AppSection::settings));
    };
    steps.tellCopy = [shell] { return tellOpenedCopy(shell); };
    steps.setUp = [](PickedPlace place) { return setUpOpenedFile(std::move(place)); };
    return steps;
}

} // namespace

// The prompts call back into the shell: one function announces a prompt by signal, the other reads
// the readiness when it is asked for, not its value at construction.
AppShellController::AppShellController(QObject* parent)
    : QObject(parent)
    , m_alive(std::make_shared<bool>(true))
    , m_openLink([](const QUrl& link) { openInBrowser(link); })
    , m_prompts([this](ShellPrompt* prompt) { Q_EMIT promptRequested(prompt); }, [this] { return m_promptsReady; })
{ }

// Waiting questions end unanswered, as a dismissal, once the shell is gone.
AppShellController::~AppShellController()
{
    *m_alive = false;
}

AppState* AppShellController::state() const
{
    return m_state.get();
}

void AppShellController::setState(AppState* state)
{
    // followWorkspace() is also handed over as a callback. It can run repeatedly, because it drops
    // its earlier connections before it makes new ones.
    if (!m_state.set(state, this, [this] { followWorkspace(); }))
        return;
    followWorkspace();
    Q_EMIT stateChanged();
}

void AppShellController::setWindow(QQuickWindow* window)
{
    // start() and pageMade() look at the window when they run. A window set later does not change
    // the frame they already wait for.
    if (m_window == window)
        return;
    m_window = window;
    Q_EMIT windowChanged();
}

void AppShellController::setPromptsReady(bool ready)
{
    if (m_promptsReady == ready)
        return;
    m_promptsReady = ready;
    Q_EMIT promptsReadyChanged();
}

// Has to come before the first frame: afterFirstFrame() connects to the service held at that time,
// or to the shared one when none was given, and does not connect again.
void AppShellController::setNotificationService(std::shared_ptr<NotificationService> notifications)
{
    m_notifications = std::move(notifications);
}

AppRouter* AppShellController::router() const
{
    const AppState* state = m_state.get();
    return state ? state->router() : nullptr;
}

bool AppShellController::interactive() const
{
    if (!*m_alive || !m_promptsReady)
        return false;
    const Qt::ApplicationState state = QGuiApplication::applicationState();
    // Inactive still counts, since the window can be visible without having the focus; hidden and
    // suspended do not.
    return state == Qt::ApplicationActive || state == Qt::ApplicationInactive;
}

void AppShellController::start()
{
    // A second call would replace the bridge and have afterFirstFrame() run again, with its
    // connections doubled.
    if (m_started)
        return;
    m_started = true;
    UiBridge::setInstance(std::make_shared<ShellUiBridge>(this));
    if (m_window) {
        // The window can emit this signal from its render thread; with the shell as receiver the
        // slot still runs in the shell's own thread. The connection is dropped after one frame, as
        // later frames must not start the workspace again.
        connect(m_window, &QQuickWindow::frameSwapped, this, &AppShellController::afterFirstFrame,
            Qt::SingleShotConnection);
    } else {
        // Without a window no frame will come, so the work is put into the next turn of the event
        // loop, after the caller of start() has finished.
        QTimer::singleShot(0, this, &AppShellController::afterFirstFrame);
    }
}

void AppShellController::pageMade()
{
    if (m_pageMade)
        return;
    m_pageMade = true;
    if (m_window && m_window->isVisible()) {
        connect(
            m_window, &QQuickWindow::frameSwapped, this, &AppShellController::afterFirstPage, Qt::SingleShotConnection);
        // A scene without changes draws no new frame, so one is requested; otherwise the signal
        // just connected might not come.
        m_window->update();
    } else {
        // A missing or invisible window draws nothing to wait for.
        QTimer::singleShot(0, this, &AppShellController::afterFirstPage);
    }
}

void AppShellController::afterFirstPage()
{
    // Two ways lead here: the frame after pageMade() and the timer set in afterFirstFrame(). The
    // first to arrive counts, and the other one ends at this test.
    if (m_pageShown)
        return;
    m_pageShown = true;
    if (AppState* state = m_state.get())
        state->firstPageShown();
}

// Runs once, in a fixed order: the start of the workspace is set going before intents are taken,
// because they can name its posts, and the first-start questions come last. The tasks are not
// awaited, so a slow one does not hold up the window.
void AppShellController::afterFirstFrame()
{
    // A window that draws no frame after its page is made still starts what waits for the page.
    QTimer::singleShot(firstPageWait, this, &AppShellController::afterFirstPage);
    AppState* state = m_state.get();
    if (state) {
        // The start-up's held reads and maintenance first, then scheduled posts go out from now on, as
        // after the maintenance at any start; the scheduler belongs to the workspace and stops with it.
        auto starting = state->startWorkspace();
        Q_UNUSED(starting);
    }
    if (!m_notifications)
        m_notifications = NotificationService::instance();
    connect(m_notifications.get(), &NotificationService::intents, this, [this](const NotificationIntent& intent) {
        // handleIntent() takes its own copy of the intent, since the reference given by the signal
        // is valid only during this call while the coroutine goes on after it.
        auto handling = handleIntent(intent);
        Q_UNUSED(handling);
    });
    // The notification that launched the application was chosen before the connection above
    // existed, so its intent is fetched here instead of arriving by signal.
    if (auto launched = m_notifications->takeLaunchIntent()) {
        auto handling = handleIntent(*launched);
        Q_UNUSED(handling);
    }
    auto telling = desktopIntegration().afterFirstFrame();
    Q_UNUSED(telling);
    // A sync file opened with PELMORA, at the start or later, is shown by the newest shell; the host's
    // channel is listened to once for the application's life.
    openingShell() = this;
    static bool listening = false;
    // The flag is set only once there is a channel, so a later shell tries again if this one found
    // none. After that a new shell merely takes over openingShell().
    if (!listening && hostChannels().syncFolder()) {
        listening = true;
        // The function itself is passed and not its result, so the newest shell can be looked up
        // when steps are needed.
        listenForOpenedSyncFiles(hostChannels().syncFolder(), openedFileSteps);
    }
    if (m_askOnStart && state) {
        // The last argument marks the first start; the later run for remembered results passes
        // false. Both share m_promptTurn, so that their questions take turns instead of appearing
        // over each other.
        auto asking = runFirstStart(std::make_shared<ShellFirstStartHost>(this, state, m_alive), m_promptTurn, true);
        Q_UNUSED(asking);
        // A due post or a retry that goes out while the shell is shown is summed up as soon as nothing
        // else is asked.
        connect(state, &AppState::resultsRemembered, this, [this] {
            // The state is read again, because the shell may have been given another one, or none,
            // since the connection was made.
            AppState* now = m_state.get();
            if (!now)
                return;
            auto summing
                = runFirstStart(std::make_shared<ShellFirstStartHost>(this, now, m_alive), m_promptTurn, false);
            Q_UNUSED(summing);
        });
    }
}

void AppShellController::goSection(int section)
{
    if (auto* current = router())
        current->goSection(section);
}

bool AppShellController::newPost()
{
    // The post kept from an earlier clearing is forgotten even if nothing is cleared now, so
    // undoNewPost() reaches back to the latest call only.
    m_cleared.reset();
    bool held = false;
    if (auto* composer = composerNow()) {
        ClearedPost cleared = composer->clearPost();
        // Clearing an empty post gives back a new state all the same; only a change of what is written counts.
        held = cleared.before && cleared.after && cleared.before != cleared.after
            && !composerStatesLookAlike(*cleared.before, *cleared.after);
        // Kept only when something written was removed. The result is then true, which tells the
        // caller that undoNewPost() has a post to bring back.
        if (held)
            m_cleared = std::move(cleared);
    }
    if (auto* current = router()) {
        if (current->section() != AppSection::compose)
            current->goSection(static_cast<int>(AppSection::compose));
    }
    return held;
}

ComposerNotifier* AppShellController::composerNow() const
{
    const AppState* state = m_state.get();
    return state ? state->composer() : nullptr;
}

bool AppShellController::undoNewPost()
{
    auto* composer = composerNow();
    if (!composer || !m_cleared)
        return false;
    // The kept post is taken out before it is used, so a second undo returns false whatever the
    // first one achieved.
    const ClearedPost cleared = *std::exchange(m_cleared, std::nullopt);
    return composer->undoClearPost(cleared.before, cleared.after);
}

// Nothing of the shell is used after the awaited actions, since it may be destroyed meanwhile. The
// branches exclude each other, and an intent of another kind does nothing.
QCoro::Task<void> AppShellController::handleIntent(NotificationIntent intent)
{
    // The flag is copied into the coroutine before the first wait. Afterwards the shell itself may
    // be gone, and reading its member would then touch freed memory.
    const auto alive = m_alive;
    co_await desktopIntegration().beforeNotificationIntent();
    if (!*alive)
        co_return;
    if (const auto* link = intent.as<OpenLinkIntent>()) {
        // A link needs neither router nor workspace, so it is handled before the router is asked
        // for.
        m_openLink(link->link);
        co_return;
    }
    AppRouter* current = router();
    if (!current)
        co_return;
    if (intent.as<OpenSignInsIntent>()) {
        current->go(QStringLiteral("/accounts/sign-ins"));
        co_return;
    }
    // Taken into a local before the actions are awaited, so that the calls below do not go through
    // the shell.
    const auto actions = IntentPostActions::forState(m_state.get());
    if (const auto* open = intent.as<OpenPostIntent>()) {
        current->go(postLocation(open->postId));
    } else if (const auto* retry = intent.as<RetryTargetIntent>()) {
        const QString postId = retry->postId;
        const QString accountId = retry->accountId;
        // The post's page is opened before the retry starts, so the user is already there while it
        // runs. The other post actions keep the same order.
        current->go(postLocation(postId));
        const AppState* state = m_state.get();
        const auto* publishing = state ? state->activePublishing() : nullptr;
        // A post that is being published is not retried on top of that; its page stays open to
        // show the progress.
        if (publishing && publishing->isPublishing(postId))
            co_return;
        try {
            co_await actions->retryTarget(postId, accountId);
        } catch (...) {
            // The signal handlers that start this coroutine do not look at its result, so failures
            // are logged here. The same holds for the two actions below.
            debugPrint(
                QStringLiteral("Retry from a notification stopped: ") + exceptionMessage(std::current_exception()));
        }
    } else if (const auto* due = intent.as<PublishDueIntent>()) {
        const QString postId = due->postId;
        current->go(postLocation(postId));
        try {
            co_await actions->publishDueTargets(postId);
        } catch (...) {
            debugPrint(QStringLiteral("Publishing from a notification stopped: ")
                + exceptionMessage(std::current_exception()));
        }
    } else if (const auto* handoff = intent.as<RunHandoffIntent>()) {
        const QString postId = handoff->postId;
        const QString accountId = handoff->accountId;
        current->go(postLocation(postId));
        try {
            co_await actions->runHandoff(postId, accountId);
        } catch (...) {
            debugPrint(
                QStringLiteral("Hand-off from a notification stopped: ") + exceptionMessage(std::current_exception()));
        }
    }
}

void AppShellController::followWorkspace()
{
    // The list is emptied in the same step in which the old connections are taken out. Left in
    // place, they would let the stores of a replaced workspace trigger recounts.
    for (const auto& connection : std::exchange(m_workspaceConnections, {}))
        disconnect(connection);
    auto* state = m_state.get();
    if (!state) {
        // Without a workspace the counts fall back to zero instead of keeping the old figures.
        recount();
        return;
    }
    if (auto* posts = state->postStore())
        m_workspaceConnections.append(connect(posts, &PostStore::postsChanged, this, &AppShellController::recount));
    if (auto* accounts = state->accountStore())
        m_workspaceConnections.append(
            connect(accounts, &AccountStore::accountsChanged, this, &AppShellController::recount));
    // The signals report later changes only, so what the stores already hold is counted once now.
    recount();
}

// Counts everything anew from the stores instead of adjusting the old figures, so missed or
// repeated signals cannot make them drift. A missing store counts as empty.
void AppShellController::recount()
{
    auto* state = m_state.get();
    const auto* posts = state ? state->postStore() : nullptr;
    const auto* accounts = state ? state->accountStore() : nullptr;
    m_queueCount = posts ? static_cast<int>(posts->view(PostView::scheduled).size()) : 0;
    m_activityCount = posts ? static_cast<int>(posts->view(PostView::needsAttention).size()) : 0;
    m_accountCount = 0;
    m_handoffCount = 0;
    m_accountNetworks.clear();
    if (accounts) {
        for (const ConnectedAccount& account : accounts->accounts()) {
            ++m_accountCount;
            // Hand-off accounts are part of the total as well: three accounts, one of them
            // hand-off, give an account count of 3 and a hand-off count of 1.
            if (account.tier == PlatformTier::handoff)
                ++m_handoffCount;
            // One entry per account in the store's order, so two accounts on the same network list
            // it twice.
            m_accountNetworks.append(account.platformId);
        }
    }
    // Sent after all the fields are filled, so listeners do not see a half-made count; it is also
    // sent when no figure changed.
    Q_EMIT countsChanged();
}

} // namespace pelmora

#include "app_shell_controller.moc"

#include "moc_app_shell_controller.cpp"
