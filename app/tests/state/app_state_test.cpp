/*
 * Drives the AppState singleton through its life: holding no container, being given one by
 * setServices, having it replaced, and switching between the person's own workspace and the demo.
 * The tests then check which stores were rebuilt, which objects stayed the same ones and what
 * reached the storage. Stores load asynchronously, so a test waits with waitUntil or waitForTask
 * before it reads them. Objects dropped by a replacement are looked for again only after the
 * deferred deletes have been sent.
 */
#include "state/app_state.h"

#include "platform/app_storage.h"
#include "platform/media_library.h"
#include "state/app_services.h"
#include "state/scheduler/app_scheduler.h"
#include "storage/secret_store.h"

#include "services_fixture.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using nlohmann::ordered_json;

// build(), storage, folder and built come from ServicesTest. Two tests begin by expecting a
// singleton without a container, so none may be left in it by an earlier test in the same process.
// Containers that a test gets by another way than build() are appended to built by hand.
class AppStateTest : public testing::ServicesTest { };

TEST_F(AppStateTest, ReplacingTheContainerStartsEveryStoreAfreshOverTheNewOne)
{
    auto* state = AppState::instance();
    EXPECT_FALSE(state->ready());
    // services() throws when there is no container, while accessors such as storage() and
    // registry() give null then. Code that may run before start-up has to ask ready() first.
    EXPECT_THROW(state->services(), std::logic_error);

    auto real = build(false);
    ConnectedAccount account;
    account.id = QStringLiteral("acct-real");
    account.platformId = QStringLiteral("mastodon");
    account.displayName = QStringLiteral("Real person");
    account.createdAt = DateTime::utc(2026, 12, 1);
    // Stored before the container reaches the singleton, so the account store's first load already
    // finds one row.
    testing::waitForTask(real->accounts()->upsert(account));

    // Declared before listening, so it is destroyed after it: the connection is gone before the
    // counter that the lambda holds by reference.
    int replaced = 0;
    QObject listening; // the singleton outlives the test: the connection must not
    QObject::connect(state, &AppState::servicesChanged, &listening, [&replaced] { ++replaced; });
    state->setServices(real);
    EXPECT_EQ(replaced, 1);
    ASSERT_TRUE(state->ready());
    EXPECT_FALSE(state->demo());
    ASSERT_TRUE(testing::waitUntil([state] { return state->accountStore()->loaded(); }));
    EXPECT_EQ(state->accounts()->rowCount(), 1);
    // A QPointer turns null when its object is destroyed, so it can still be asked after the
    // replacement. oldRun below is a plain pointer and must not be used once the container has
    // been replaced.
    QPointer<QObject> oldAccounts = state->accounts();
    QPointer<QObject> oldSettings = state->settings();
    auto* oldRun = state->publishRun();
    oldRun->prepare();

    auto demo = build(true);
    state->setServices(demo);
    EXPECT_EQ(replaced, 2);
    EXPECT_TRUE(state->demo());
    // The old stores go with the old container (once the loop has turned); the run holders start empty.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(oldAccounts.isNull());
    EXPECT_TRUE(oldSettings.isNull());
    EXPECT_FALSE(state->publishRun()->hasRun());
    // The lambda asks the singleton for the store at every poll. A pointer taken before the
    // replacement would lead to the old store, which had already loaded and is now gone.
    ASSERT_TRUE(testing::waitUntil([state] { return state->accountStore()->loaded(); }));
    for (const auto& demoAccount : state->accountStore()->accounts())
        EXPECT_TRUE(demoAccount.id.startsWith(QStringLiteral("demo-"))) << demoAccount.id.toStdString();
    // The loop above passes on an empty list too, so this makes sure that there were demo accounts
    // to look at.
    EXPECT_GT(state->accounts()->rowCount(), 0);
}

TEST_F(AppStateTest, TheSignInStateFollowsTheWorkspaceAndTheReconnectingSetOutlivesIt)
{
    auto* state = AppState::instance();
    auto real = build(false);
    // change() takes a function from the current status to the new one. Nothing is stored for this
    // account yet, so the function ignores its argument and returns a fresh status.
    testing::waitForTask(real->signInStatusStore()->change(QStringLiteral("acct-real"), [](const SignInStatusPtr&) {
        auto status = std::make_shared<SignInStatus>();
        status->accountId = QStringLiteral("acct-real");
        status->hasConnection = true;
        return SignInStatusPtr(status);
    }));
    state->setServices(real);
    // Kept as a plain pointer on purpose: after the switch its address is compared with what the
    // singleton returns, to show that the set was kept and not rebuilt with the same content.
    ReconnectingNotifier* reconnecting = state->reconnecting();
    ASSERT_NE(reconnecting, nullptr);
    EXPECT_TRUE(reconnecting->start(QStringLiteral("acct-real")));
    ASSERT_NE(state->signIn(), nullptr);
    ASSERT_TRUE(testing::waitUntil([state] { return state->signIn()->statusesLoaded(); }));
    EXPECT_EQ(state->signIn()->statuses().keys(), QList<QString> { QStringLiteral("acct-real") });
    QPointer<SignInWatch> oldWatch = state->signIn();

    auto demo = build(true);
    state->setServices(demo);
    // setServices alone does not free the old watch. A null receiver means every object, and
    // naming DeferredDelete sends just the pending deletions, without running other queued events.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(oldWatch.isNull());
    ASSERT_TRUE(testing::waitUntil([state] { return state->signIn()->statusesLoaded(); }));
    EXPECT_FALSE(state->signIn()->statuses().contains(QStringLiteral("acct-real")));
    // A reconnect that runs across the switch still ends in the same set.
    EXPECT_EQ(state->reconnecting(), reconnecting);
    EXPECT_TRUE(reconnecting->contains(QStringLiteral("acct-real")));
    // The set outlives the workspace and may be seen by later tests, so the reconnect begun above
    // is ended here.
    reconnecting->finish(QStringLiteral("acct-real"));
}

TEST_F(AppStateTest, TheSettingsHolderSavesThroughTheContainerAndTakesUpWhatOthersStored)
{
    auto services = build(false);
    auto* state = AppState::instance();
    state->setServices(services);
    auto* settings = state->settings();
    ASSERT_NE(settings, nullptr);

    // The change goes through JSON so that one key is replaced and the other settings pass through
    // as they were.
    testing::waitForTask(settings->update([](AppSettings current) {
        auto json = current.toJson();
        json["themeMode"] = "dark";
        return AppSettings::fromJson(json);
    }));
    EXPECT_EQ(services->settings().toJson()["themeMode"], "dark");
    const auto written = testing::waitForTask(storage->readJson(QStringLiteral("settings.json")));
    // Has to be an ASSERT: the next line dereferences the optional, which is empty when the file
    // was never written.
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ((*written)["themeMode"], "dark");

    // Cloud sync stores settings without the holder: the holder follows, so it never writes them back old.
    auto synced = services->settings().toJson();
    // Starts from the container's current settings, so it already carries "dark". The holder must
    // end with both values, "jade" from this save and "dark" from its own; a holder left on its
    // old copy would still lack "jade".
    synced["accent"] = "jade";
    testing::waitForTask(services->saveSettings(AppSettings::fromJson(synced)));
    EXPECT_EQ(settings->settings().toJson()["accent"], "jade");
    EXPECT_EQ(settings->settings().toJson()["themeMode"], "dark");
}

TEST_F(AppStateTest, TheWorkspacesPartsAreNoneBeforeStartUpAndFollowTheContainer)
{
    auto* state = AppState::instance();
    // Before start-up a screen finds nothing to read, and the system's time.
    EXPECT_EQ(state->storage(), nullptr);
    EXPECT_EQ(state->registry(), nullptr);
    EXPECT_EQ(state->mediaLibrary(), nullptr);
    EXPECT_EQ(state->signInStatusStore(), nullptr);
    EXPECT_EQ(state->storedPosts(), nullptr);
    // The clock is read before and after now(), so the result only has to lie between the two. The
    // bounds are inclusive because neighbouring reads can give the same time.
    const DateTime before = systemClock();
    const DateTime now = state->now();
    EXPECT_LE(before, now);
    EXPECT_LE(now, systemClock());

    // The second round replaces the container of the first, so the accessors must follow a
    // replacement as well as a first start.
    for (const bool demo : { false, true }) {
        SCOPED_TRACE(demo ? "demo" : "own");
        auto services = build(demo);
        state->setServices(services);
        // These compare pointers: the singleton has to hand out the container's very own parts,
        // not equal copies.
        EXPECT_EQ(state->storage(), services->storage());
        EXPECT_EQ(state->registry(), services->registry());
        EXPECT_EQ(state->mediaLibrary(), services->mediaLibrary());
        EXPECT_EQ(state->signInStatusStore(), services->signInStatusStore());
        EXPECT_EQ(state->storedPosts(), std::static_pointer_cast<PostRepository>(services->posts()));
    }
}

TEST_F(AppStateTest, AContainerBuildsItsReplacementOverTheSameDataFolder)
{
    auto own = build(false);
    auto demo = testing::waitForTask(own->buildAnother(true));
    built.append(demo);
    EXPECT_TRUE(demo->demo());
    EXPECT_EQ(demo->storage(), own->storage());
    // The way back starts from the demo container, so this also shows that the demo passes on the
    // storage it was given. Neither container here is handed to the singleton.
    auto back = testing::waitForTask(demo->buildAnother(false));
    built.append(back);
    EXPECT_FALSE(back->demo());
    EXPECT_EQ(back->storage(), own->storage());
}

TEST_F(AppStateTest, QmlReadsTheWorkspaceThroughTheSingleton)
{
    auto services = build(true);
    AppState::instance()->setServices(services);

    // The engine is declared first so that it is destroyed last, after the item and the component
    // that depend on it.
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Pelmora.State
        Item {
            property bool ready: AppState.ready
            property bool demo: AppState.demo
            property string reason: AppState.keychain.unavailableReason
            property string theme: AppState.settings.themeMode
        }
    )",
        QUrl());
    // create() gives ownership to the caller, hence the unique_ptr. It returns null when the QML
    // fails to load, and the component then holds the reason.
    std::unique_ptr<QObject> item(component.create());
    ASSERT_NE(item, nullptr) << component.errorString().toStdString();
    EXPECT_TRUE(item->property("ready").toBool());
    EXPECT_TRUE(item->property("demo").toBool());
    // No theme is set in this test, so "system" is what a demo container starts with.
    EXPECT_EQ(item->property("theme").toString(), QStringLiteral("system"));
}

// The data folder, except that "mode.json" cannot be written.
class ModeRefusingStorage final : public AppStorage {
public:
    explicit ModeRefusingStorage(std::shared_ptr<AppStorage> inner)
        : m_inner(std::move(inner))
    { }
    QString root() const override { return m_inner->root(); }
    // Reads are passed on untouched, so a test can still look whether "mode.json" exists.
    QCoro::Task<std::optional<Json>> readJson(QString name) override { return m_inner->readJson(std::move(name)); }
    QCoro::Task<void> writeJson(QString name, Json document) override
    {
        // The co_await below makes this body a coroutine, so the exception does not leave the call
        // itself: it is kept in the task and thrown where the task is awaited. Its text ends up in
        // switchError().
        if (name == QStringLiteral("mode.json"))
            throw std::runtime_error("the disk is full");
        co_await m_inner->writeJson(std::move(name), std::move(document));
    }
    QCoro::Task<QString> saveMedia(QString id, QString extension, QByteArray bytes) override
    {
        return m_inner->saveMedia(std::move(id), std::move(extension), std::move(bytes));
    }
    QCoro::Task<QByteArray> readMedia(QString path) override { return m_inner->readMedia(std::move(path)); }
    QCoro::Task<void> deleteMedia(QString path) override { return m_inner->deleteMedia(std::move(path)); }
    QCoro::Task<std::int64_t> mediaBytes() override { return m_inner->mediaBytes(); }

private:
    // Shared ownership keeps the wrapped storage alive after the fixture's own pointer has been
    // replaced by this wrapper.
    std::shared_ptr<AppStorage> m_inner;
};

// A window's start holds the browser bridge and cloud sync for its first page: the scheduler, whose due
// posts need sync to tell whether another device holds them, waits for them; the page starts them once.
TEST_F(AppStateTest, HeldServicesStartAtTheFirstPageAndTheSchedulerWaitsForThem)
{
    auto* state = AppState::instance();
    auto real = build(false);
    // The hold is set before the singleton gets the container, so nothing can start these services
    // in between.
    real->holdServices();
    state->setServices(real);
    ASSERT_NE(state->scheduler(), nullptr);
    bool workspaceStarted = false;
    // startWorkspace() cannot finish before firstPageShown(), so waiting for it here would never
    // end. The state and the flag are parameters, not captures: parameters are copied into the
    // coroutine's frame, while captures would live in the lambda object, which is destroyed at the
    // end of this statement with the coroutine still suspended.
    auto starting = [](AppState* s, bool* done) -> QCoro::Task<void> {
        co_await s->startWorkspace();
        *done = true;
    }(state, &workspaceStarted);
    // Gives the start every chance to run on, so the checks below show that it is waiting and not
    // merely that it has had no turn.
    testing::drainEvents();
    EXPECT_FALSE(workspaceStarted);
    EXPECT_FALSE(state->scheduler()->started());
    EXPECT_FALSE(real->browserBridgeStarted());
    EXPECT_TRUE(real->servicesHeld());

    state->firstPageShown();
    ASSERT_TRUE(testing::waitUntil([&workspaceStarted] { return workspaceStarted; }));
    EXPECT_TRUE(real->browserBridgeStarted());
    EXPECT_TRUE(state->scheduler()->started());
    EXPECT_FALSE(real->servicesHeld());
    // Another shell's first page (after a switch back, say) starts nothing again.
    state->firstPageShown();
    testing::waitForTask(real->servicesStarted());
    EXPECT_TRUE(real->browserBridgeStarted());
    // The singleton outlives the test, so the scheduler is stopped before the test lets go of it.
    state->scheduler()->stop();
}

TEST_F(AppStateTest, TheDemoSwitchReplacesTheWorkspaceAndLeavingItGivesBackThePersonsOwn)
{
    auto* state = AppState::instance();
    auto real = build(false);
    ConnectedAccount account;
    account.id = QStringLiteral("acct-real");
    account.platformId = QStringLiteral("mastodon");
    account.displayName = QStringLiteral("Real person");
    account.createdAt = DateTime::utc(2026, 12, 1);
    testing::waitForTask(real->accounts()->upsert(account));
    state->setServices(real);

    // Asking for the workspace that is live changes and writes nothing.
    testing::waitForTask(state->switchWorkspace(false));
    EXPECT_EQ(state->services(), real);
    EXPECT_FALSE(testing::waitForTask(storage->readJson(QStringLiteral("mode.json"))).has_value());

    ASSERT_NE(state->router(), nullptr);
    // Adds a second place after the starting one, so a history of one entry after the switch can
    // only come from a fresh router.
    state->router()->go(QStringLiteral("/accounts/sign-ins"));
    ASSERT_EQ(state->navHistory()->entries().size(), 2);

    testing::waitForTask(state->switchWorkspace(true));
    ASSERT_TRUE(state->demo());
    EXPECT_FALSE(state->switching());
    // The new workspace's router starts again at "/compose", with a history of that one place.
    ASSERT_NE(state->router(), nullptr);
    EXPECT_EQ(state->router()->currentLocation(), QStringLiteral("/compose"));
    EXPECT_EQ(state->navHistory()->entries(), QStringList { QStringLiteral("/compose") });
    EXPECT_TRUE(real->disposed());
    EXPECT_EQ(testing::waitForTask(storage->readJson(QStringLiteral("mode.json")))->dump(), R"({"demo":true})");
    // Held here so that disposed() can still be asked after the singleton has moved on to the next
    // container.
    const auto demo = state->services();
    built.append(demo);

    testing::waitForTask(state->switchWorkspace(false));
    ASSERT_FALSE(state->demo());
    EXPECT_TRUE(demo->disposed());
    EXPECT_EQ(testing::waitForTask(storage->readJson(QStringLiteral("mode.json")))->dump(), R"({"demo":false})");
    built.append(state->services());
    const auto accounts = testing::waitForTask(state->services()->accounts()->all());
    ASSERT_EQ(accounts.size(), 1);
    // The account was written through the first container, which has since been disposed, so it
    // must have come back from the stored data.
    EXPECT_EQ(accounts.first().id, QStringLiteral("acct-real"));
    EXPECT_TRUE(state->switchError().isEmpty());
}

TEST_F(AppStateTest, TheDemosPhotosStayOutOfThePersonsMediaFolderAndGoWithTheDemo)
{
    auto* state = AppState::instance();
    const QDir media(folder.filePath(QStringLiteral("media")));
    const QByteArray own("the person's own photo");
    const QString ownPath
        = testing::waitForTask(storage->saveMedia(QStringLiteral("mine"), QStringLiteral("jpg"), own));
    // Lists the folder anew at each call. Hidden files are included, so a dot file left by the
    // demo would show up too.
    const auto ownFiles = [&] { return media.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot); };
    ASSERT_EQ(ownFiles(), QStringList { QStringLiteral("mine.jpg") });
    state->setServices(build(false));

    testing::waitForTask(state->switchWorkspace(true));
    ASSERT_TRUE(state->demo());
    const auto demo = state->services();
    built.append(demo);
    QStringList samples;
    for (const PostPtr& post : testing::waitForTask(demo->posts()->all())) {
        for (const MediaAttachment& attachment : post->media) {
            SCOPED_TRACE(attachment.path.toStdString());
            EXPECT_FALSE(attachment.path.startsWith(folder.path()));
            EXPECT_FALSE(testing::waitForTask(demo->mediaLibrary()->read(attachment)).isEmpty());
            samples.append(attachment.path);
        }
    }
    // A photo used by two posts was collected twice, and the count below is of distinct files.
    samples.removeDuplicates();
    // The workshop tour's two photos; the live stream shows the second again.
    ASSERT_EQ(samples.size(), 2);
    EXPECT_EQ(ownFiles(), QStringList { QStringLiteral("mine.jpg") });

    testing::waitForTask(state->switchWorkspace(false));
    ASSERT_FALSE(state->demo());
    built.append(state->services());
    for (const QString& path : samples)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_EQ(ownFiles(), QStringList { QStringLiteral("mine.jpg") });
    QFile kept(ownPath);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), own);
}

TEST_F(AppStateTest, ASwitchThatFailsOnTheWayLeavesTheOldWorkspaceRunningAndSaysWhy)
{
    auto* state = AppState::instance();
    // The old storage is passed to the wrapper before the assignment replaces it. This comes
    // before build(), so that the container works over the refusing storage.
    storage = std::make_shared<ModeRefusingStorage>(storage);
    auto real = build(false);
    state->setServices(real);

    auto* router = state->router();
    auto* settings = state->settings();
    router->go(QStringLiteral("/queue"));

    // The task ends normally although the switch failed; the failure is read from switchError().
    // The old container is undisposed afterwards, so a switch must not dispose it until the mode
    // has been written.
    testing::waitForTask(state->switchWorkspace(true));
    EXPECT_EQ(state->services(), real);
    EXPECT_FALSE(real->disposed());
    // Nothing of the workspace that keeps running was rebuilt, and the next start opens it again.
    EXPECT_EQ(state->router(), router);
    EXPECT_EQ(state->settings(), settings);
    EXPECT_EQ(router->currentLocation(), QStringLiteral("/queue"));
    EXPECT_FALSE(testing::waitForTask(storage->readJson(QStringLiteral("mode.json"))).has_value());
    EXPECT_FALSE(state->demo());
    EXPECT_FALSE(state->switching());
    // The text is a fixed opening followed by the message of the exception, here "the disk is
    // full" from ModeRefusingStorage.
    EXPECT_EQ(state->switchError(), QStringLiteral("Could not open the demo workspace: the disk is full"));
    ASSERT_NE(state->settings(), nullptr);
}

} // namespace
} // namespace pelmora
