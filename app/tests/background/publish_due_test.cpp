// `pelmora --publish-due`, the periodic task, run as the systemd timer runs it: a process of its own over a
// data folder, its keychain on the session bus, posting to a fake Mastodon server on loopback.

#include "data_folder/json_file_store.h"
#include "platform/app_storage.h"
#include "platform/notification_service.h"
#include "platform/secure_secret_store.h"
#include "state/app_services.h"
#include "util/clock.h"

#include "file_modes.h"
#include "mastodon_fixture.h"
#include "wait_for.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

using std::chrono::seconds;

bool keyringAvailable()
{
    return qEnvironmentVariable("PELMORA_KEYCHAIN_TEST_BUS") == u"keyring";
}

struct ChildRun {
    int exitCode = -1;
    bool crashed = false;
    QString output;
};

class PublishDue : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!keyringAvailable())
            GTEST_SKIP() << "needs the test keyring (run_with_keyring.sh keyring)";
        ASSERT_TRUE(home.isValid());
        dataFolder = home.filePath(QStringLiteral("pelmora"));
        ASSERT_TRUE(QDir().mkpath(dataFolder));
        storage = waitForTask(openAppStorage(dataFolder));
        AppServices::Options options;
        options.storage = storage;
        options.notifications = std::make_shared<NoNotificationService>();
        services = waitForTask(AppServices::create(false, options));
        // Finished posts stay, so that the test can read them back.
        AppSettings keep = services->settings();
        keep.publishedPostRetention = PublishedPostRetention::retainIndefinitely;
        waitForTask(services->saveSettings(keep));
    }

    void TearDown() override
    {
        if (services)
            services->dispose();
    }

    ConnectedAccount addAccount()
    {
        const ConnectedAccount account
            = testing::mastodonAccountOn(fake, QStringLiteral("acct-bg"), QStringLiteral("Background"));
        waitForTask(services->accounts()->upsert(account));
        waitForTask(services->secrets()->write(account.id, SecretMap { { QStringLiteral("access_token"), token } }));
        return account;
    }

    PostPtr savePost(const QString& id, PostStatus status, DateTime at, const QString& accountId)
    {
        Post post;
        post.id = id;
        post.text = QStringLiteral("Out while nobody looks");
        post.createdAt = DateTime::utc(2026, 2, 1);
        post.updatedAt = post.createdAt;
        post.status = status;
        post.scheduledAt = at;
        PostTarget target;
        target.accountId = accountId;
        target.status = status == PostStatus::publishing ? TargetStatus::publishing : TargetStatus::pending;
        post.targets.append(target);
        const auto saved = std::make_shared<const Post>(std::move(post));
        waitForTask(services->posts()->upsert(saved));
        return saved;
    }

    PostPtr readBack(const QString& id)
    {
        const auto posts = services->posts();
        waitForTask(posts->reload());
        return waitForTask(posts->get(id));
    }

    // Runs the host's background entry over the data folder while this process serves the fake network.
    ChildRun runChild()
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        QEventLoop loop;
        QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&child, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        child.start(QStringLiteral(PELMORA_HOST_EXECUTABLE), { QStringLiteral("--publish-due") });
        limit.start(processHangLimitMs);
        loop.exec();
        ChildRun run;
        if (child.state() != QProcess::NotRunning) {
            ADD_FAILURE() << "the background task never ended";
            child.kill();
            child.waitForFinished();
        }
        run.output = QString::fromUtf8(child.readAll());
        run.crashed = child.exitStatus() != QProcess::NormalExit;
        run.exitCode = child.exitCode();
        return run;
    }

    const QString token = QStringLiteral("tok-background");
    QTemporaryDir home;
    QString dataFolder;
    std::shared_ptr<AppStorage> storage;
    std::shared_ptr<AppServices> services;
    LoopbackServer server;
    FakeMastodonServer fake { server };
};

TEST_F(PublishDue, ADuePostGoesOutFromAProcessOfItsOwn)
{
    const auto account = addAccount();
    fake.on("POST", "/api/v1/statuses", { fake.fixture(QStringLiteral("status.json")) });
    savePost(QStringLiteral("due-1"), PostStatus::scheduled, systemClock() - seconds(120), account.id);
    savePost(QStringLiteral("later-1"), PostStatus::scheduled, systemClock() + seconds(86400), account.id);

    const ChildRun run = runChild();
    ASSERT_FALSE(run.crashed) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QStringLiteral("Background publish failed"))) << run.output.toStdString();

    const auto posted = fake.requestsTo("POST", "/api/v1/statuses");
    ASSERT_EQ(posted.size(), 1) << run.output.toStdString();
    EXPECT_EQ(posted.first().header("Authorization"), QByteArray("Bearer ") + token.toUtf8());
    EXPECT_TRUE(posted.first().body.contains("nobody")) << posted.first().body.toStdString();

    const auto due = readBack(QStringLiteral("due-1"));
    ASSERT_TRUE(due);
    EXPECT_EQ(due->status, PostStatus::published);
    ASSERT_TRUE(due->targets.first().result.has_value());
    EXPECT_TRUE(due->targets.first().result->success);
    EXPECT_EQ(readBack(QStringLiteral("later-1"))->status, PostStatus::scheduled);
}

TEST_F(PublishDue, ARunThatAnEndedProcessLeftBehindIsSettledAndKeptForThePerson)
{
    const auto account = addAccount();
    savePost(QStringLiteral("cut-off"), PostStatus::publishing, systemClock() - seconds(3600), account.id);
    // The journal of a process that is gone (no process has this id) still holds the run.
    const auto journal = JsonFileStore::openPublishJournal(dataFolder, QStringLiteral("999999999"));
    waitForTask(journal->record(QStringLiteral("cut-off")));
    // The demo workspace being the one shown changes nothing for the background task.
    waitForTask(storage->writeJson(QStringLiteral("mode.json"), nlohmann::ordered_json { { "demo", true } }));

    const ChildRun run = runChild();
    ASSERT_FALSE(run.crashed) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();

    const auto settled = readBack(QStringLiteral("cut-off"));
    ASSERT_TRUE(settled);
    EXPECT_NE(settled->status, PostStatus::publishing);
    EXPECT_EQ(settled->targets.first().status, TargetStatus::failed);
    EXPECT_TRUE(waitForTask(journal->entries()).isEmpty());
    // Announced for the "While you were away" prompt.
    const auto unseen = waitForTask(storage->readJson(QStringLiteral("unseen-results.json")));
    ASSERT_TRUE(unseen.has_value()) << run.output.toStdString();
    EXPECT_NE(unseen->dump().find("Posting stopped"), std::string::npos) << unseen->dump();
    EXPECT_EQ(fake.count("POST", "/api/v1/statuses"), 0);
}

TEST_F(PublishDue, TheTaskNarrowsADataFolderThatOthersCouldRead)
{
    // As an earlier version left it, under a permissive umask.
    const QString settings = QDir(dataFolder).filePath(QStringLiteral("settings.json"));
    const QString media = QDir(dataFolder).filePath(QStringLiteral("media"));
    setMode(dataFolder, 0755);
    setMode(media, 0755);
    setMode(settings, 0644);

    const ChildRun run = runChild();
    ASSERT_FALSE(run.crashed) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_EQ(modeOf(dataFolder), "0700");
    EXPECT_EQ(modeOf(media), "0700");
    EXPECT_EQ(modeOf(settings), "0600");
}

TEST_F(PublishDue, AFolderThatCannotBeReadFailsTheTask)
{
    // "settings.json" as a folder: the container cannot read its settings.
    ASSERT_TRUE(QFile::remove(QDir(dataFolder).filePath(QStringLiteral("settings.json"))));
    ASSERT_TRUE(QDir(dataFolder).mkdir(QStringLiteral("settings.json")));
    const ChildRun run = runChild();
    ASSERT_FALSE(run.crashed) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 1) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("Background publish failed: "))) << run.output.toStdString();
}

} // namespace
} // namespace pelmora::testing
