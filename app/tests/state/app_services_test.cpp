/*
 * Tests a service container, the post repository that withdraws notifications on deletion, and the
 * opening of a workspace with its maintenance steps. JSON documents go to a temporary folder,
 * while secrets, notifications and the person at the screen are replaced by in-memory or recording
 * classes. Many tests write a document or build one container, dispose it, and then look at the
 * storage or at a second container to see what lasted. Coroutines are driven from plain test code
 * by waitForTask(), and drainEvents() lets work that runs alongside go on. Tests that install
 * their own UiBridge declare a BridgeReset first.
 */
#include "main/startup.h"
#include "state/app_services.h"

#include "http/pelmora_http.h"
#include "platform/app_auth_broker.h"
#include "platform/app_storage.h"
#include "platform/debug_console.h"
#include "platform/notification_service.h"
#include "platform/ui_bridge.h"
#include "settings/app_settings.h"
#include "state/media_host_config.h"
#include "storage/post_repository.h"
#include "storage/secret_store.h"
#include "util/completion.h"

#include "data_folder.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace pelmora {
namespace {

using nlohmann::ordered_json;

// Records what the container asks of the notifications.
class RecordingNotifications final : public NotificationService {
public:
    RecordingNotifications()
        : NotificationService(nullptr)
    { }
    QList<std::pair<QString, QStringList>> cancelled;
    /// Title and payload of each notification shown at once.
    QList<std::pair<QString, QString>> shown;
    QCoro::Task<void> cancelPostNotifications(QString postId, QStringList accountIds) override
    {
        cancelled.append({ postId, accountIds });
        co_return;
    }
    // A call whose last flag is false completes without leaving a trace, so the size of `shown`
    // counts just the calls that had the flag set. The two parameters left unnamed are not
    // recorded.
    QCoro::Task<void> show(QString title, QString, QString, QString payload, bool signIn) override
    {
        if (signIn)
            shown.append({ title, payload });
        co_return;
    }
};

// A bridge with a person in front of it who always picks the same answer.
class AnsweringBridge final : public UiBridge {
public:
    explicit AnsweringBridge(HandoffAnswer answer)
        : m_answer(std::move(answer))
    { }
    // Counts the dialogs, which lets a test tell "asked twice" from "recorded once".
    int shown = 0;
    bool interactive() const override { return true; }
    QCoro::Task<std::optional<QString>> askPaste(QUrl) override { co_return std::nullopt; }
    QCoro::Task<HandoffAnswer> showHandoff(HandoffPlan, ConnectedAccount, Post, PostVariant) override
    {
        ++shown;
        // QCoro moves what `co_return` names: hand out a copy, not the member.
        HandoffAnswer answer = m_answer;
        co_return answer;
    }

private:
    HandoffAnswer m_answer;
};

// Puts the headless bridge back when a test that installed its own ends.
struct BridgeReset {
    // The bridge is one instance for the whole process, so one left behind would answer in later
    // tests. Doing this in a destructor covers the early return of a failed ASSERT as well.
    ~BridgeReset() { UiBridge::setInstance(std::make_shared<HeadlessUiBridge>()); }
};

// Storage, keychain and notifications belong to the fixture and go into every container that a
// test builds through options(). A test can therefore dispose one container and see through the
// next what was really persisted, or look into the keychain directly. The folder is declared
// before the storage, so the storage pointer is released first when the fixture is destroyed.
class AppServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        storage = testing::waitForTask(openAppStorage(folder.path()));
    }

    // Returns a new value over the shared objects, so a test can set further fields, such as
    // openExternalUrl, before it creates the container without affecting other calls.
    AppServices::Options options()
    {
        AppServices::Options o;
        o.storage = storage;
        o.keychain = keychain;
        o.notifications = notifications;
        return o;
    }

    std::shared_ptr<AppServices> build(bool demo) { return testing::waitForTask(AppServices::create(demo, options())); }

    std::optional<ordered_json> document(const QString& name) { return testing::waitForTask(storage->readJson(name)); }

    testing::DataFolder folder;
    std::shared_ptr<AppStorage> storage;
    std::shared_ptr<InMemorySecretStore> keychain = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<RecordingNotifications> notifications = std::make_shared<RecordingNotifications>();
};

// The id deliberately does not begin with "demo-", the prefix by which the demo test recognises
// seeded accounts.
ConnectedAccount realAccount()
{
    ConnectedAccount account;
    account.id = QStringLiteral("acct-real");
    account.platformId = QStringLiteral("mastodon");
    account.tier = PlatformTier::openApi;
    account.displayName = QStringLiteral("Real person");
    account.createdAt = DateTime::utc(2026, 12, 1);
    return account;
}

TEST_F(AppServicesTest, TheDemoWorkspaceShowsOnlyItsSeedAndLeavesTheRealDataAlone)
{
    auto real = build(false);
    testing::waitForTask(real->accounts()->upsert(realAccount()));
    testing::waitForTask(real->secrets()->write(
        QStringLiteral("acct-real"), SecretMap { { QStringLiteral("access_token"), QStringLiteral("t") } }));
    // The first container is disposed before the demo opens on the same storage and keychain, so
    // whatever the demo sees or leaves untouched comes from what was persisted.
    real->dispose();

    auto demo = build(true);
    EXPECT_TRUE(demo->demo());
    const auto demoAccounts = testing::waitForTask(demo->accounts()->all());
    ASSERT_FALSE(demoAccounts.isEmpty());
    for (const auto& account : demoAccounts)
        EXPECT_TRUE(account.id.startsWith(QStringLiteral("demo-"))) << account.id.toStdString();
    const auto demoPosts = testing::waitForTask(demo->posts()->all());
    EXPECT_FALSE(demoPosts.isEmpty());
    // Nothing of the demo reached the keychain or the documents.
    EXPECT_FALSE(testing::waitForTask(demo->secrets()->read(QStringLiteral("acct-real"))).has_value());
    demo->dispose();

    // A third container shows that the demo left things as they were: one account, still
    // "acct-real", no posts although the demo had some, and the secret still readable.
    auto again = build(false);
    const auto accounts = testing::waitForTask(again->accounts()->all());
    ASSERT_EQ(accounts.size(), 1);
    EXPECT_EQ(accounts.first().id, QStringLiteral("acct-real"));
    EXPECT_TRUE(testing::waitForTask(again->posts()->all()).isEmpty());
    EXPECT_TRUE(testing::waitForTask(again->secrets()->read(QStringLiteral("acct-real"))).has_value());
    again->dispose();
}

// The process ends without tearing the workspace down, so the demo's folder of sample photos goes as the
// application quits; a demo already left has removed it and its watch with it.
TEST_F(AppServicesTest, TheDemosPhotoFolderIsRemovedWhenTheApplicationQuits)
{
    // aboutToQuit is a private signal, which code outside QCoreApplication cannot emit by name.
    // Going through its meta method raises it without ending the test process.
    const QMetaMethod quitting = QMetaMethod::fromSignal(&QCoreApplication::aboutToQuit);
    // Takes the folder of the first media file in the first post that has media, and an empty
    // string when no post has any. An empty path would make the later existence checks
    // meaningless, which is why the first result is asserted not to be empty.
    const auto photoFolder = [](const std::shared_ptr<AppServices>& demo) {
        const auto posts = testing::waitForTask(demo->posts()->all());
        for (const auto& post : posts) {
            if (!post->media.isEmpty())
                return QFileInfo(post->media.first().path).absolutePath();
        }
        return QString();
    };

    auto left = build(true);
    const QString leftFolder = photoFolder(left);
    ASSERT_FALSE(leftFolder.isEmpty());
    ASSERT_TRUE(QDir(leftFolder).exists());
    left->dispose();
    EXPECT_FALSE(QDir(leftFolder).exists());

    auto open = build(true);
    const QString openFolder = photoFolder(open);
    ASSERT_TRUE(QDir(openFolder).exists());
    // The direct connection runs the connected handlers before invoke() returns, so the folder can
    // be checked on the next line without draining events.
    ASSERT_TRUE(quitting.invoke(QCoreApplication::instance(), Qt::DirectConnection));
    EXPECT_FALSE(QDir(openFolder).exists());
    // The folder is already gone here, so dispose() also has to cope with a clean-up that the quit
    // signal has done before it.
    open->dispose();
}

TEST_F(AppServicesTest, SignInWarningsReachTheNotificationsOnlyOutsideTheDemo)
{
    for (const bool demo : { false, true }) {
        // Both passes share the fixture's recorder. Without clearing it, the warning of the first,
        // real pass would still be listed when the demo pass expects none.
        notifications->shown.clear();
        auto services = build(demo);
        // The two sides must agree in both passes: the sink is the silent one in the demo and some
        // other one outside it.
        EXPECT_EQ(dynamic_cast<SilentSignInSink*>(services->signInWarningSink().get()) != nullptr, demo);
        ConnectedAccount account = realAccount();
        account.id = QStringLiteral("acct-refused");
        testing::waitForTask(services->accounts()->upsert(account));
        // The change function ignores the earlier status and returns a fresh one with a connection
        // and a refused sign-in. It captures the account by reference, which holds because the
        // task is waited for inside this statement.
        testing::waitForTask(services->signInStatusStore()->change(account.id, [&account](const SignInStatusPtr&) {
            auto status = std::make_shared<SignInStatus>();
            status->accountId = account.id;
            status->hasConnection = true;
            status->lastAuthFailure = DateTime::utc(2026, 12, 1, 9);
            return SignInStatusPtr(status);
        }));
        testing::waitForTask(services->signInWarnings()->run());
        if (demo) {
            EXPECT_TRUE(notifications->shown.isEmpty());
        } else {
            ASSERT_EQ(notifications->shown.size(), 1);
            EXPECT_EQ(notifications->shown[0].first, QStringLiteral("Mastodon refused the sign-in"));
            EXPECT_EQ(notifications->shown[0].second, QStringLiteral("signins"));
        }
        services->dispose();
    }
}

TEST_F(AppServicesTest, SettingsAreReadAtStartAndEverySaveWritesTheWholeDocument)
{
    ASSERT_TRUE(QDir().mkpath(folder.path()));
    {
        // The document is written by hand before the container is built, since it is read at
        // creation. The inner block closes the file first, so its buffered bytes are on disk by
        // then.
        QFile file(folder.filePath(QStringLiteral("settings.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"themeMode": "dark", "uiZoom": 10})");
    }
    auto services = build(false);
    EXPECT_EQ(services->settings().toJson()["themeMode"], "dark");
    // The file says 10 and the setting reads 3.0, so a zoom that is too large is brought down to a
    // limit and the rest of the document is still used.
    EXPECT_EQ(services->settings().toJson()["uiZoom"], 3.0);

    int changed = 0;
    QObject::connect(services.get(), &AppServices::settingsChanged, [&changed] { ++changed; });
    auto next = AppSettings::fromJson(ordered_json { { "themeMode", "light" } });
    testing::waitForTask(services->saveSettings(next));
    EXPECT_EQ(changed, 1);
    const auto written = document(QStringLiteral("settings.json"));
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ((*written)["themeMode"], "light");
    // ordered_json keeps the order of insertion, so comparing the dumps checks every key, its
    // value and its position, not just the theme that was changed.
    EXPECT_EQ(written->dump(), next.toJson().dump());
    services->dispose();
}

// The settings that name a media host are announced before the host is built from them (its secrets are read
// first): whoever looked for a host then is told again once it is there, or gone.
TEST_F(AppServicesTest, ANewMediaHostIsAnnouncedOnceItIsBuilt)
{
    auto services = build(false);
    ASSERT_EQ(services->mediaHost(), nullptr);
    // Each list gets one entry per signal, telling whether a host existed at that moment. The
    // content shows the order of events and the length shows how often the signal came.
    QList<bool> hostAtSettings;
    QList<bool> hostAtAnnouncement;
    QObject::connect(services.get(), &AppServices::settingsChanged,
        [&] { hostAtSettings.append(services->mediaHost() != nullptr); });
    QObject::connect(services.get(), &AppServices::mediaHostChanged,
        [&] { hostAtAnnouncement.append(services->mediaHost() != nullptr); });

    AppSettings withHost = services->settings();
    withHost.mediaHostId = QStringLiteral("manual");
    withHost.mediaHostConfig.insert(QStringLiteral("urlTemplate"), QStringLiteral("https://media.example.org/{name}"));
    testing::waitForTask(services->saveSettings(withHost));
    // Saving emits settingsChanged while there is still no host, hence false, and mediaHostChanged
    // once the host is there, hence true.
    EXPECT_EQ(hostAtSettings, QList<bool> { false });
    EXPECT_EQ(hostAtAnnouncement, QList<bool> { true });

    AppSettings without = services->settings();
    without.mediaHostId.reset();
    without.mediaHostConfig = {};
    testing::waitForTask(services->saveSettings(without));
    // Removing the host is announced too, this time with none present, so the list grows from {
    // true } to { true, false }.
    EXPECT_EQ(hostAtAnnouncement, (QList<bool> { true, false }));

    AppSettings unrelated = services->settings();
    unrelated.themeMode = ThemeMode::dark;
    testing::waitForTask(services->saveSettings(unrelated));
    // A save that changes only the theme leaves the count at 2: listeners are not told about a
    // host that stayed the same.
    EXPECT_EQ(hostAtAnnouncement.size(), 2);
    services->dispose();
}

TEST_F(AppServicesTest, DemoSettingsAboutDemoAccountsNeverReachTheRealDocument)
{
    {
        QFile file(folder.filePath(QStringLiteral("settings.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"defaultTargetIds": ["acct-real"], "publishingOrder": ["acct-real"]})");
    }
    // The demo starts from the person's document. The new settings are made by editing the JSON of
    // the current ones, so fields not named here keep their values through the round trip.
    auto demo = build(true);
    auto json = demo->settings().toJson();
    json["themeMode"] = "dark";
    json["defaultTargetIds"] = ordered_json::array({ "demo-mastodon" });
    json["publishingOrder"] = ordered_json::array({ "demo-bluesky", "demo-mastodon" });
    json["defaultPlacements"] = ordered_json { { "demo-mastodon", "story" } };
    testing::waitForTask(demo->saveSettings(AppSettings::fromJson(json)));

    // The demo works with its own choices...
    EXPECT_EQ(demo->settings().toJson()["defaultTargetIds"], ordered_json::array({ "demo-mastodon" }));
    // ...while the document keeps the person's own: the preferences are shared, the demo's accounts are not.
    const auto written = document(QStringLiteral("settings.json"));
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ((*written)["themeMode"], "dark");
    EXPECT_EQ((*written)["defaultTargetIds"], ordered_json::array({ "acct-real" }));
    EXPECT_EQ((*written)["publishingOrder"], ordered_json::array({ "acct-real" }));
    // The original document had no placements. The demo's entry must therefore not add the key at
    // all, not even with an empty value.
    EXPECT_FALSE(written->contains("defaultPlacements"));
    demo->dispose();
}

TEST_F(AppServicesTest, AMediaHostSavedInTheDemoStaysInTheDemo)
{
    {
        QFile file(folder.filePath(QStringLiteral("settings.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"mediaHostId": "manual", "mediaHostConfig": {"urlTemplate": "https://me.example/m/{name}"}})");
    }
    auto demo = build(true);
    MediaHostConfig config;
    config.insert(QStringLiteral("webdavUrl"), QStringLiteral("https://cloud.example/remote.php/dav/files/d/P"));
    config.insert(QStringLiteral("username"), QStringLiteral("d"));
    config.insert(QStringLiteral("password"), QStringLiteral("demo-secret"));
    // storeMediaHost() returns changed settings, and the second call starts from the result of the
    // first, so the main and the fallback host both reach the single save below. The secret store
    // handed in is the demo's own.
    AppSettings stored = testing::waitForTask(
        storeMediaHost(demo->settings(), demo->secrets(), QStringLiteral("webdav"), config, MediaHostSlot::main));
    stored = testing::waitForTask(
        storeMediaHost(stored, demo->secrets(), QStringLiteral("litterbox"), {}, MediaHostSlot::fallback));
    stored.themeMode = ThemeMode::dark;
    testing::waitForTask(demo->saveSettings(stored));

    // The demo uses the host it was given, secret and all...
    ASSERT_NE(demo->mediaHost(), nullptr);
    EXPECT_EQ(demo->settings().mediaHostId, QStringLiteral("webdav"));
    // ...while the person's document keeps the person's own host, and the demo's secret went nowhere real.
    const auto written = document(QStringLiteral("settings.json"));
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ((*written)["themeMode"], "dark");
    EXPECT_EQ((*written)["mediaHostId"], "manual");
    EXPECT_EQ((*written)["mediaHostConfig"], (ordered_json { { "urlTemplate", "https://me.example/m/{name}" } }));
    EXPECT_FALSE(written->contains("fallbackMediaHostId"));
    // This reads the fixture's keychain directly, the one handed to the demo container in its
    // options. Both ids, for the main and the fallback slot, must hold nothing.
    for (const char* id : { "pelmora.mediahost", "pelmora.mediahost.fallback" })
        EXPECT_FALSE(testing::waitForTask(keychain->read(QString::fromLatin1(id))).has_value()) << id;
    demo->dispose();

    // The person's workspace opens with the person's own host.
    auto real = build(false);
    EXPECT_EQ(real->settings().mediaHostId, QStringLiteral("manual"));
    ASSERT_NE(real->mediaHost(), nullptr);
    EXPECT_EQ(real->mediaHost()->id(), QStringLiteral("manual"));
    real->dispose();
}

// Repeated calls give the same publisher, and a save with a changed publishing order gives a new
// one. Code that holds on to a publisher across a save therefore keeps the earlier one and has to
// ask again to get the present one.
TEST_F(AppServicesTest, ThePublisherIsOneEngineUntilTheSettingsChange)
{
    auto services = build(false);
    const auto first = services->publisher();
    EXPECT_EQ(services->publisher(), first);
    AppSettings changed = services->settings();
    changed.publishingOrder = { QStringLiteral("a1") };
    testing::waitForTask(services->saveSettings(changed));
    const auto second = services->publisher();
    EXPECT_NE(second, first);
    EXPECT_EQ(services->publisher(), second);
    services->dispose();
}

TEST_F(AppServicesTest, HandOffsWithoutAScreenAreDeferredAndASkipIsRecordedOnce)
{
    // Declared before the services, so it is destroyed after them and the headless bridge comes
    // back last.
    BridgeReset reset;
    auto services = build(false);
    Post post;
    post.id = QStringLiteral("p1");
    ConnectedAccount account = realAccount();

    // No bridge has been installed yet, so nobody can be asked. The result is deferred without a
    // note and nothing counts as skipped, which sets it apart from the skip below, whose outcome
    // is deferred as well.
    auto headless
        = testing::waitForTask(services->handoffLauncher()->launch(HandoffPlan {}, account, post, PostVariant {}));
    EXPECT_EQ(headless.outcome, HandoffOutcome::deferred);
    EXPECT_FALSE(headless.note.has_value());
    EXPECT_TRUE(services->skippedHandoffs().isEmpty());

    auto bridge = std::make_shared<AnsweringBridge>(HandoffAnswer { HandoffChoice::skip, QStringLiteral("not today") });
    UiBridge::setInstance(bridge);
    // Launching the same hand-off twice shows the dialog twice, but the skips are a set keyed by
    // post and account, so "p1|acct-real" is in it once.
    for (int i = 0; i < 2; ++i) {
        auto skipped
            = testing::waitForTask(services->handoffLauncher()->launch(HandoffPlan {}, account, post, PostVariant {}));
        EXPECT_EQ(skipped.outcome, HandoffOutcome::deferred);
        EXPECT_EQ(skipped.note, QStringLiteral("not today"));
    }
    EXPECT_EQ(bridge->shown, 2);
    EXPECT_EQ(services->skippedHandoffs(), QSet<QString> { QStringLiteral("p1|acct-real") });

    UiBridge::setInstance(std::make_shared<AnsweringBridge>(HandoffAnswer { HandoffChoice::posted, std::nullopt }));
    auto posted
        = testing::waitForTask(services->handoffLauncher()->launch(HandoffPlan {}, account, post, PostVariant {}));
    EXPECT_EQ(posted.outcome, HandoffOutcome::launched);
    services->dispose();
}

// A post store whose reads fail: deleting must still delete and withdraw the notifications.
class UnreadablePosts final : public PostRepository {
public:
    QStringList deleted;
    QCoro::Task<QList<PostPtr>> all() override { co_return {}; }
    QCoro::Task<PostPtr> get(const QString&) override
    {
        // The co_return after the throw is never reached, but it makes this function a coroutine.
        // The exception is then kept in the task and surfaces when the caller awaits it, as a
        // failed read would, and not from the call itself.
        throw std::runtime_error("posts.json is unreadable");
        co_return PostPtr {};
    }
    QCoro::Task<void> upsert(PostPtr) override { co_return; }
    QCoro::Task<void> delete_(const QString& id) override
    {
        deleted.append(id);
        co_return;
    }
    QCoro::Task<QList<PostPtr>> due(DateTime) override { co_return {}; }
    QCoro::Task<void> reload() override { co_return; }
    ChangeStream& changes() override { return m_changes; }

private:
    ChangeStream m_changes;
};

// A person who pastes one answer into the sign-in dialog and notes which address the dialog showed.
class PastingBridge final : public UiBridge {
public:
    QList<QUrl> shown;
    bool interactive() const override { return true; }
    QCoro::Task<std::optional<QString>> askPaste(QUrl signInAddress) override
    {
        shown.append(signInAddress);
        // The blanks around the code are deliberate: the expected answer holds "the-code" without
        // them, so the broker has to trim what was pasted.
        co_return QStringLiteral(" the-code ");
    }
    QCoro::Task<HandoffAnswer> showHandoff(HandoffPlan, ConnectedAccount, Post, PostVariant) override
    {
        co_return HandoffAnswer {};
    }
};

// A free function keeps its parameters in the coroutine frame, whereas a lambda coroutine would
// reach its captures through the lambda object. The list is passed by pointer and has to outlive
// the task.
QCoro::Task<void> noteOpened(QList<QUrl>* opened, QUrl address)
{
    opened->append(address);
    co_return;
}

TEST_F(AppServicesTest, TheSignInBrokerOpensThePageAndShowsTheRedirectInThePasteDialog)
{
    BridgeReset reset;
    const auto bridge = std::make_shared<PastingBridge>();
    UiBridge::setInstance(bridge);
    QList<QUrl> opened;
    AppServices::Options o = options();
    o.openExternalUrl = [&opened](QUrl address) { return noteOpened(&opened, std::move(address)); };
    const auto services = testing::waitForTask(AppServices::create(false, o));
    ASSERT_NE(dynamic_cast<AppAuthBroker*>(services->authBroker().get()), nullptr);
    ASSERT_NE(services->authSession(), nullptr);
    // No host forwards "pelmora://" addresses to this process, so a network that takes only those
    // gets the pasted code; the loopback relay comes first whenever the network takes it.
    EXPECT_EQ(services->authBroker()->chooseRedirectUri(true, false).toString(), AppAuthBroker::outOfBandRedirect);
    EXPECT_EQ(services->authBroker()->chooseRedirectUri(true, true).toString(), AppAuthBroker::loopbackRedirect);

    const QUrl page(QStringLiteral("https://net.example/authorize?state=s7"));
    const QUrl redirect(AppAuthBroker::outOfBandRedirect);
    // The broker opens the page, asks for a paste, and builds the answer on the redirect address.
    // The state "s7" comes from the page's query and the code from the dialog, which gives
    // "?code=the-code&state=s7".
    const QUrl answer = testing::waitForTask(services->authBroker()->authorize(page, redirect));
    EXPECT_EQ(opened, QList<QUrl> { page });
    EXPECT_EQ(bridge->shown, QList<QUrl> { redirect }) << "the dialog shows the redirect, not the page";
    EXPECT_EQ(answer.toString(), QStringLiteral("urn:ietf:wg:oauth:2.0:oob?code=the-code&state=s7"));
    services->dispose();
}

// A post with one target, on the account named.
std::shared_ptr<Post> postOnAccount(const QString& id, const QString& accountId)
{
    auto post = std::make_shared<Post>();
    post->id = id;
    PostTarget target;
    target.accountId = accountId;
    post->targets = { target };
    return post;
}

TEST(NotificationCancellingPosts, ABatchWithdrawsTheNotificationsOfEachPostItRemoves)
{
    auto notifications = std::make_shared<RecordingNotifications>();
    auto inner = std::make_shared<InMemoryPostRepository>();
    NotificationCancellingPostRepository posts(inner, notifications);
    testing::waitForTask(posts.upsert(postOnAccount(QStringLiteral("p1"), QStringLiteral("a"))));
    auto kept = std::make_shared<Post>();
    kept->id = QStringLiteral("p2");
    // A null post means removal. The batch removes p1, which is stored, keeps p2, and removes
    // "gone", which was never stored.
    PostBatch decide = [kept](const PostLookup&) {
        return QList<PostChange> { { QStringLiteral("p1"), nullptr }, { QStringLiteral("p2"), kept },
            { QStringLiteral("gone"), nullptr } };
    };
    EXPECT_EQ(testing::waitForTask(posts.changeMany(decide)).size(), 3);
    EXPECT_EQ(testing::waitForTask(inner->get(QStringLiteral("p1"))), nullptr);
    EXPECT_TRUE(testing::waitForTask(inner->get(QStringLiteral("p2"))));
    // Three changes lead to two withdrawals, since p2 is kept. For "gone" there was no post to
    // take accounts from, so its withdrawal carries an empty account list and still goes out.
    ASSERT_EQ(notifications->cancelled.size(), 2);
    EXPECT_EQ(notifications->cancelled[0].first, QStringLiteral("p1"));
    EXPECT_EQ(notifications->cancelled[0].second, QStringList { QStringLiteral("a") });
    EXPECT_EQ(notifications->cancelled[1].first, QStringLiteral("gone"));
    EXPECT_TRUE(notifications->cancelled[1].second.isEmpty());
}

// Posts that decide a batch twice, as a store does when another process changed them meanwhile: first on
// the posts as they were (p1 on account "before"), then on the posts as stored (p1 on account "after").
class DecidingTwicePosts final : public PostRepository {
public:
    InMemoryPostRepository stored;
    // These overrides are not coroutines themselves: they hand on the task of the inner
    // repository, so its results and exceptions reach the caller unchanged.
    QCoro::Task<QList<PostPtr>> all() override { return stored.all(); }
    QCoro::Task<PostPtr> get(const QString& id) override { return stored.get(id); }
    QCoro::Task<void> upsert(PostPtr post) override { return stored.upsert(std::move(post)); }
    QCoro::Task<void> delete_(const QString& id) override { return stored.delete_(id); }
    QCoro::Task<QList<PostChange>> changeMany(PostBatch decide) override
    {
        const PostPtr earlier = postOnAccount(QStringLiteral("p1"), QStringLiteral("before"));
        // The result of this first decision is dropped and only its lookups matter: whoever
        // wrapped `decide` has now seen p1 on account "before". The second run, inside `stored`,
        // is the one that takes effect.
        decide([earlier](const QString& id) { return id == earlier->id ? earlier : nullptr; });
        return stored.changeMany(std::move(decide));
    }
    QCoro::Task<QList<PostPtr>> due(DateTime now) override { return stored.due(now); }
    QCoro::Task<void> reload() override { return stored.reload(); }
    ChangeStream& changes() override { return stored.changes(); }
};

TEST(NotificationCancellingPosts, ABatchDecidedAgainWithdrawsTheNotificationsOfThePostsAsStored)
{
    auto notifications = std::make_shared<RecordingNotifications>();
    auto inner = std::make_shared<DecidingTwicePosts>();
    NotificationCancellingPostRepository posts(inner, notifications);
    testing::waitForTask(posts.upsert(postOnAccount(QStringLiteral("p1"), QStringLiteral("after"))));
    PostBatch decide = [](const PostLookup&) { return QList<PostChange> { { QStringLiteral("p1"), nullptr } }; };
    EXPECT_EQ(testing::waitForTask(posts.changeMany(decide)).size(), 1);
    // The wrapper's function ran twice and saw p1 on "before" and then on "after". One withdrawal
    // naming "after" means that what the first run gathered was discarded and not added to.
    ASSERT_EQ(notifications->cancelled.size(), 1);
    EXPECT_EQ(notifications->cancelled[0].second, QStringList { QStringLiteral("after") });
}

TEST(NotificationCancellingPosts, DeletingAPostWithdrawsItsNotificationsEvenWhenItCannotBeRead)
{
    auto notifications = std::make_shared<RecordingNotifications>();
    auto inner = std::make_shared<InMemoryPostRepository>();
    NotificationCancellingPostRepository posts(inner, notifications);
    auto post = std::make_shared<Post>();
    post->id = QStringLiteral("p1");
    PostTarget a;
    a.accountId = QStringLiteral("a");
    PostTarget b;
    b.accountId = QStringLiteral("b");
    post->targets = { a, b };
    testing::waitForTask(posts.upsert(post));
    // The accounts to withdraw from come from the targets of the post, so the repository has to
    // read it before deleting it. Afterwards the inner store has no p1 left to ask.
    testing::waitForTask(posts.delete_(QStringLiteral("p1")));
    EXPECT_EQ(testing::waitForTask(inner->get(QStringLiteral("p1"))), nullptr);
    ASSERT_EQ(notifications->cancelled.size(), 1);
    EXPECT_EQ(notifications->cancelled[0].first, QStringLiteral("p1"));
    EXPECT_EQ(notifications->cancelled[0].second, (QStringList { QStringLiteral("a"), QStringLiteral("b") }));

    // The second repository writes to the same recorder, so its withdrawal is entry 1. With the
    // read throwing, the deletion still goes through, the error is printed, and the withdrawal
    // names the post without accounts.
    auto unreadable = std::make_shared<UnreadablePosts>();
    NotificationCancellingPostRepository broken(unreadable, notifications);
    DebugConsoleCapture console;
    testing::waitForTask(broken.delete_(QStringLiteral("p2")));
    EXPECT_EQ(unreadable->deleted, QStringList { QStringLiteral("p2") });
    EXPECT_TRUE(console.printed(QStringLiteral("Could not read post p2 before deleting it: ")));
    ASSERT_EQ(notifications->cancelled.size(), 2);
    EXPECT_EQ(notifications->cancelled[1].first, QStringLiteral("p2"));
    EXPECT_TRUE(notifications->cancelled[1].second.isEmpty());
}

// ---- opening the workspace ----

class WorkspaceTest : public AppServicesTest {
protected:
    // Call this before openWorkspace(), which takes the mode from the document. Opening for
    // writing truncates, so a later call replaces the text, and the file is closed on return.
    void writeMode(const QByteArray& text)
    {
        QFile file(folder.filePath(QStringLiteral("mode.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Steps that note their names as they run; `failing` throws, `last` waits on `release`.
    WorkspaceOptions recordingSteps(QStringList* ran, QString failing = {}, std::shared_ptr<Completion> release = {})
    {
        WorkspaceOptions o;
        o.services = options();
        // Starts from the container's own list and swaps just the `run` of each step, so names,
        // number and order are the real ones while the real work is left out.
        o.maintenanceSteps = [ran, failing, release](AppServices& services) {
            auto steps = services.startupMaintenanceSteps();
            for (auto& step : steps) {
                const QString name = step.name;
                const bool isLast = name == steps.last().name;
                // The captures live in the stored lambda and not in the coroutine frame, so the
                // step has to stay alive while its run waits on `release`. The list behind `ran`
                // has to outlive the run too.
                step.run = [ran, name, failing, release, isLast]() -> QCoro::Task<void> {
                    if (isLast && release)
                        co_await release->wait();
                    // The name is noted before the throw, so a failing step counts as having run.
                    ran->append(name);
                    if (name == failing)
                        throw std::runtime_error("the disk is full");
                };
            }
            return steps;
        };
        return o;
    }
};

TEST_F(WorkspaceTest, WithoutAModeDocumentTheRealWorkspaceOpensAndEveryStepRunsInOrder)
{
    QStringList ran;
    auto services = testing::waitForTask(openWorkspace(storage, recordingSteps(&ran)));
    EXPECT_FALSE(services->demo());
    // The last step runs alongside the start and may still be under way when openWorkspace()
    // returns, so events are drained before the full order is compared.
    testing::drainEvents();
    EXPECT_EQ(ran,
        (QStringList { QStringLiteral("interrupted posts"), QStringLiteral("retention"), QStringLiteral("unused media"),
            QStringLiteral("share-sheet copies"), QStringLiteral("sign-in dates") }));
    EXPECT_EQ(services->interruptedMessage(), AppServices::defaultInterruptedMessage);
    services->dispose();
}

TEST_F(WorkspaceTest, TheDemoModeDocumentOpensTheDemoWithoutMaintenance)
{
    writeMode(R"({"demo": true})");
    QStringList ran;
    DebugConsoleCapture console;
    auto services = testing::waitForTask(openWorkspace(storage, recordingSteps(&ran)));
    EXPECT_TRUE(services->demo());
    testing::drainEvents();
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_FALSE(console.printed(QStringLiteral("Startup housekeeping")));
    services->dispose();

    // A false or null value, an empty object and text that is not JSON all open the real
    // workspace. Just the literal true, tested above, opened the demo.
    for (const QByteArray& normal : { QByteArray(R"({"demo": false})"), QByteArray(R"({"demo": null})"),
             QByteArray(R"({})"), QByteArray("not json") }) {
        writeMode(normal);
        auto opened = testing::waitForTask(openWorkspace(storage, recordingSteps(&ran)));
        EXPECT_FALSE(opened->demo()) << normal.toStdString();
        opened->dispose();
    }
}

TEST_F(WorkspaceTest, AFailingStepIsOnlyPrintedAndTheOthersStillRun)
{
    QStringList ran;
    DebugConsoleCapture console;
    auto services = testing::waitForTask(openWorkspace(storage, recordingSteps(&ran, QStringLiteral("retention"))));
    testing::drainEvents();
    // All five names are there because "retention" noted itself before it threw and the steps
    // after it still ran. The console holds one line, so the failure is reported once.
    EXPECT_EQ(ran.size(), 5);
    EXPECT_TRUE(console.printed(QStringLiteral("Startup housekeeping (retention) failed: the disk is full")))
        << console.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(console.lines().size(), 1);
    services->dispose();
}

TEST_F(WorkspaceTest, TheWorkspaceIsReadyWhileTheSignInDatesAreStillBeingSeeded)
{
    QStringList ran;
    auto release = std::make_shared<Completion>();
    auto services = testing::waitForTask(openWorkspace(storage, recordingSteps(&ran, {}, release)));
    // The first four steps are done before openWorkspace() returns. The fifth is held by
    // `release`, and the caller gets the workspace without waiting for it.
    EXPECT_EQ(ran.size(), 4);
    EXPECT_FALSE(ran.contains(QStringLiteral("sign-in dates")));
    release->complete();
    testing::drainEvents();
    EXPECT_TRUE(ran.contains(QStringLiteral("sign-in dates")));
    services->dispose();
}

TEST_F(WorkspaceTest, TheProcessCanLetTheStepThatRunsAlongsideStartUpEndBeforeItDoes)
{
    QStringList ran;
    auto release = std::make_shared<Completion>();
    auto services = testing::waitForTask(openWorkspace(storage, recordingSteps(&ran, {}, release)));
    // Asked for while the last step is still held, so the task must stay pending even after events
    // are drained. It can end only when `release` completes.
    auto ending = services->backgroundWorkEnded();
    testing::drainEvents();
    EXPECT_FALSE(ending.isReady());
    release->complete();
    // A QCoro task can be moved but not copied, so it is handed over here and `ending` is not used
    // again.
    testing::waitForTask(std::move(ending));
    EXPECT_TRUE(ran.contains(QStringLiteral("sign-in dates")));
    // Nothing under way any more: it ends at once.
    EXPECT_TRUE(services->backgroundWorkEnded().isReady());
    services->dispose();
}

TEST_F(WorkspaceTest, AStopByThePersonWhilePostingChangesTheInterruptedMessage)
{
    struct Case {
        std::optional<int> reason;
        QString message;
    };
    const Case cases[] = {
        { 10, stoppedWhilePostingMessage },
        { 11, stoppedWhilePostingMessage },
        { 12, AppServices::defaultInterruptedMessage },
        { std::nullopt, AppServices::defaultInterruptedMessage },
    };
    for (const auto& c : cases) {
        QStringList ran;
        auto o = recordingSteps(&ran);
        // Captures a copy of the case, so the function does not depend on the loop variable. An
        // empty reason is one of the cases and leads to the default message, and the -1 below
        // appears only in failure output.
        o.lastExitReason = [c] { return c.reason; };
        auto services = testing::waitForTask(openWorkspace(storage, o));
        EXPECT_EQ(services->interruptedMessage(), c.message) << c.reason.value_or(-1);
        services->dispose();
    }
}

TEST_F(WorkspaceTest, TheRealMaintenanceStepsRunOnAFreshDataFolder)
{
    DebugConsoleCapture console;
    WorkspaceOptions o;
    o.services = options();
    // No maintenanceSteps are given, so the container's own steps do their real work on a folder
    // that holds no posts or accounts yet. A failing step would print a line with this prefix.
    auto services = testing::waitForTask(openWorkspace(storage, o));
    testing::drainEvents();
    EXPECT_FALSE(console.printed(QStringLiteral("Startup housekeeping")))
        << console.lines().join(QLatin1Char('\n')).toStdString();
    services->dispose();
}

// The window's start: nothing reads or writes the posts, and no step runs, until the first frame
// releases them; then every held call is answered and every step runs, once.
TEST_F(WorkspaceTest, AStartHeldUntilShownReadsNoPostBeforeTheRelease)
{
    {
        WorkspaceOptions o;
        o.services = options();
        auto opened = testing::waitForTask(openWorkspace(storage, o));
        auto post = std::make_shared<Post>();
        post->id = QStringLiteral("stored");
        testing::waitForTask(opened->posts()->upsert(post));
        opened->dispose();
    }
    QStringList ran;
    WorkspaceOptions o = recordingSteps(&ran);
    o.maintenanceWhenShown = true;
    auto services = testing::waitForTask(openWorkspace(storage, o));
    // The outer optional tells "not answered yet" from "answered with a null post", which a bare
    // PostPtr could not do.
    std::optional<PostPtr> found;
    std::optional<qsizetype> listed;
    // The lambda is a temporary that is gone after this statement, so it captures nothing: the
    // repository and the output pointer are parameters and live in the coroutine frame. QCoro
    // tasks start at once, so the read is already waiting when the next line runs.
    auto finding = [](std::shared_ptr<PostRepository> posts, std::optional<PostPtr>* out) -> QCoro::Task<void> {
        *out = co_await posts->get(QStringLiteral("stored"));
    }(services->posts(), &found);
    auto listing = [](std::shared_ptr<PostRepository> posts, std::optional<qsizetype>* out) -> QCoro::Task<void> {
        *out = (co_await posts->all()).size();
    }(services->posts(), &listed);
    // A read that is not held (straight from the file) is done meanwhile.
    EXPECT_EQ(testing::waitForTask(services->posts()->inner()->all()).size(), 1);
    // Gives the held reads and steps every chance to go on. That they have still not moved
    // afterwards shows they wait for the release and not just for the event loop.
    testing::drainEvents();
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_FALSE(found.has_value());
    EXPECT_FALSE(listed.has_value());

    testing::waitForTask(services->releaseStartup());
    // The held reads are answered in coroutines of their own, which may end after releaseStartup()
    // does, so the test waits for both results before looking at them.
    ASSERT_TRUE(testing::waitUntil([&] { return found.has_value() && listed.has_value(); }));
    testing::drainEvents();
    EXPECT_EQ(ran,
        (QStringList { QStringLiteral("interrupted posts"), QStringLiteral("retention"), QStringLiteral("unused media"),
            QStringLiteral("share-sheet copies"), QStringLiteral("sign-in dates") }));
    ASSERT_NE(*found, nullptr);
    EXPECT_EQ((*found)->id, QStringLiteral("stored"));
    EXPECT_EQ(listed, 1);

    // A second release (another shell's first frame) runs nothing again.
    testing::waitForTask(services->releaseStartup());
    testing::drainEvents();
    EXPECT_EQ(ran.size(), 5);
    services->dispose();
}

// The services a start holds begin only when asked, once; a second caller and every waiter end with the
// first start; a container that holds none lets its waiters through at once.
TEST_F(WorkspaceTest, HeldServicesStartOnceWhenAskedAndTheirWaitersEndWithThem)
{
    WorkspaceOptions o;
    o.services = options();
    auto services = testing::waitForTask(openWorkspace(storage, o));
    EXPECT_FALSE(services->servicesHeld());
    testing::waitForTask(services->servicesStarted());
    EXPECT_FALSE(services->browserBridgeStarted());

    // Services can be held on a container that is already open. From here on servicesStarted()
    // waits, whereas a few lines above it ended at once.
    services->holdServices();
    EXPECT_TRUE(services->servicesHeld());
    int waited = 0;
    auto waiting = [](std::shared_ptr<AppServices> held, int* out) -> QCoro::Task<void> {
        co_await held->servicesStarted();
        ++*out;
    };
    auto first = waiting(services, &waited);
    auto second = waiting(services, &waited);
    testing::drainEvents();
    EXPECT_EQ(waited, 0);
    EXPECT_FALSE(services->browserBridgeStarted());

    auto starting = services->startServices();
    auto again = services->startServices();
    // The hold is lifted as soon as a start has been asked for, even though neither of the two
    // start tasks has been waited for yet.
    EXPECT_FALSE(services->servicesHeld());
    // The second caller is waited for first. The bridge being started right after that shows that
    // its task ends with the real start and does not return early because one was already under
    // way.
    testing::waitForTask(std::move(again));
    EXPECT_TRUE(services->browserBridgeStarted());
    ASSERT_TRUE(testing::waitUntil([&waited] { return waited == 2; }));
    testing::waitForTask(std::move(starting));
    services->dispose();
}

TEST_F(WorkspaceTest, AStartThatHoldsNothingIsReleasedAtOnce)
{
    QStringList ran;
    auto services = testing::waitForTask(openWorkspace(storage, recordingSteps(&ran)));
    testing::drainEvents();
    EXPECT_EQ(ran.size(), 5);
    // The steps already ran during opening, so the release finds nothing to let go and the count
    // stays at 5. A caller can release without knowing whether the start was held.
    testing::waitForTask(services->releaseStartup());
    testing::drainEvents();
    EXPECT_EQ(ran.size(), 5);
    services->dispose();
}

} // namespace
} // namespace pelmora
