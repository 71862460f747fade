/*
 * Builds the fixture that the post action tests run in: services over a temporary folder, test
 * adapters, a composer and the run notifiers, all on one manual clock. The post actions get
 * collaborators that write each call to a shared log; some then pass it on to the container,
 * others stop there. For a run, presentRun() supplies an observer that records what the host
 * hears. A derived fixture can change the options before the services exist, and should call the
 * base SetUp before it touches the adapters or the composer.
 */
#pragma once

#include "platform/app_storage.h"
#include "platform/notification_service.h"
#include "state/actions/post_actions.h"
#include "state/app_services.h"
#include "state/composer/composer_draft.h"
#include "state/composer/composer_notifier.h"
#include "state/run/publish_run_state.h"
#include "storage/secret_store.h"
#include "util/exceptions.h"

#include "composer_test_support.h"
#include "data_folder.h"
#include "manual_clock.h"
#include "state_fakes.h"
#include "test_adapter.h"
#include "wait_for.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace pelmora::testing {

/// Notifications that only record what was cancelled.
class ActionNotifications final : public NotificationService {
public:
    ActionNotifications()
        : NotificationService(nullptr)
    { }
    QStringList cancelledKeys;
    QList<std::pair<QString, QStringList>> cancelledResults;
    QCoro::Task<void> cancel(QString key) override
    {
        cancelledKeys.append(key);
        co_return;
    }
    QCoro::Task<void> cancelResults(QString postId, QStringList accountIds) override
    {
        cancelledResults.append({ postId, accountIds });
        co_return;
    }
    // Leaves no record, so a test cannot tell from the two lists whether this was called.
    QCoro::Task<void> cancelPostNotifications(QString, QStringList) override { co_return; }
};

/// What the host's presentation of one run heard of it.
struct RecordedHostRun {
    PublishPauseSignalPtr pause = std::make_shared<PublishPauseSignal>();
    QList<PostProgress> progressSeen;
    int settles = 0;
    int finishes = 0;
    /// The run's progress was there when the run settled.
    bool sawFinalProgress = false;
    // Stays empty when the run ends without a failure.
    std::optional<QString> error;
};

/// A container over a temporary data folder with the real engine, two networks of test adapters that
/// publish at once, a composer and the run state, and post actions whose collaborators record their calls.
class PostActionsWorld : public ::testing::Test {
protected:
    /// The host's presentation of a run, as the world records it.
    class HostObserver final : public PublishRunObserver {
    public:
        HostObserver(PostActionsWorld& world, PostRunHostFeed feed)
            : m_world(world)
            , m_feed(std::move(feed))
        { }

        QCoro::Task<void> claimed(QString id) override
        {
            m_world.log.append(QStringLiteral("host claimed ") + id);
            co_return;
        }

        QCoro::Task<void> saved(PostPtr post) override
        {
            auto listing = m_feed.networksOf(post);
            // Filled before the callback below runs, so a test can read the networks from within
            // onHostSaved.
            m_world.hostNetworksSeen = co_await std::move(listing);
            m_world.log.append(QStringLiteral("host saved ") + post->id);
            // Each run gets a fresh record, so counts and progress of an earlier run do not leak
            // into it.
            m_world.hostRun = std::make_shared<RecordedHostRun>();
            if (m_world.onHostSaved)
                m_world.onHostSaved(post->id);
        }

        PublishPauseSignalPtr pause() override
        {
            // Before saved() has made the first record there is no signal to give, and the result
            // is an empty pointer.
            return m_world.hostRun ? m_world.hostRun->pause : PublishPauseSignalPtr();
        }

        QCoro::Task<Post> settled(Post post) override
        {
            if (const auto& recorded = m_world.hostRun) {
                ++recorded->settles;
                // The feed is asked at this very moment, because the question is whether the
                // progress still exists while the run settles.
                recorded->sawFinalProgress = m_feed.progressNow().has_value();
            }
            co_return post;
        }

        QCoro::Task<void> finished(PublishRunEnd end) override
        {
            if (const auto& recorded = m_world.hostRun) {
                ++recorded->finishes;
                if (end.failure)
                    recorded->error = exceptionMessage(end.failure);
            }
            m_world.log.append(QStringLiteral("host finished ") + end.postId);
            co_return;
        }

    private:
        // A plain reference: the observer must not be used after the fixture is gone.
        PostActionsWorld& m_world;
        PostRunHostFeed m_feed;
    };

protected:
    static inline const QString A1 = QStringLiteral("acct-one");
    static inline const QString A2 = QStringLiteral("acct-two");

    void SetUp() override
    {
        // A failed assertion ends SetUp early with the services still null, a state that TearDown
        // has to cope with.
        ASSERT_TRUE(folder.isValid());
        storage = waitForTask(openAppStorage(folder.path()));
        registry = std::make_shared<AdapterRegistry>();
        // Discord gets an adapter but no account, so a test that needs it adds the account itself.
        for (const auto& [id, name] : { std::pair { QStringLiteral("alpha"), QStringLiteral("Alpha") },
                 std::pair { QStringLiteral("beta"), QStringLiteral("Beta") },
                 std::pair { QStringLiteral("discord"), QStringLiteral("Discord") } }) {
            auto adapter = std::make_shared<TestAdapter>(id, name);
            adapter->onPublish = [this](PostVariant, ConnectedAccount account, SecretMap,
                                     AdapterContext&) -> QCoro::Task<PublishResult> {
                // Noted in the order the adapters are called, by account id. The remote id is
                // derived from it too: "acct-one" gives "remote-acct-one".
                published.append(account.id);
                co_return PublishResult::ok(clock.now(), QStringLiteral("remote-") + account.id);
            };
            adapters.insert(id, adapter);
            registry->register_(adapter);
        }
        AppServices::Options options;
        options.storage = storage;
        options.keychain = std::make_shared<InMemorySecretStore>();
        options.registry = registry;
        options.notifications = notifications;
        options.clock = clock.clock();
        // The last moment for a change: the adapters already exist, and the services are created
        // from the options in the next step.
        adjustOptions(options);
        services = waitForTask(AppServices::create(false, options));
        for (const auto& [id, network] :
            { std::pair { A1, QStringLiteral("alpha") }, std::pair { A2, QStringLiteral("beta") } }) {
            ConnectedAccount account = composerAccount(id, network);
            accounts.append(account);
            waitForTask(services->accounts()->upsert(account));
            waitForTask(services->secrets()->write(id, SecretMap { { QStringLiteral("token"), QStringLiteral("t") } }));
        }

        ComposerSources sources;
        // The sources are functions that read the members when called, so settings saved or
        // accounts added during a test reach the composer without building it again.
        sources.settings = [this] { return services->settings(); };
        sources.accounts = [this] { return accounts; };
        sources.registry = registry;
        sources.posts = [] { return std::optional<QList<PostPtr>>(); };
        // The scope is the parent of this and the other notifiers and deletes them, which is why
        // the fixture keeps plain pointers to them.
        composer = new ComposerNotifier(sources, &scope);
        draftStorage = std::make_shared<MemoryStorage>();
        // The quiet time ends at once: nothing is left waiting on a real timer when a test ends.
        const Delay noWait = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
        draftKeeper = new ComposerDraftKeeper(draftStorage, composer, noWait, clock.clock(), &scope);
        // Waited for here, so that restoring a draft cannot overlap with the words a test writes.
        waitForTask(draftKeeper->restored());
        active = new ActivePublishingNotifier(&scope);
        progress = new PublishProgressNotifier(clock.clock(), {}, &scope);
        run = new PublishRunNotifier(&scope);
        // Comes last, as the setup copies the pointers created above.
        actions = makeActions();
    }

    /// Lets a test hand in its own parts before the container is built.
    virtual void adjustOptions(AppServices::Options&) { }

    void TearDown() override
    {
        // The actions hold the services, so they are released before the services are disposed of.
        actions.reset();
        if (services)
            services->dispose();
    }

    /// The container's collaborators, each step recorded in the log; the host's steps are the world's.
    class RecordingCollaborators final : public ContainerPostActionCollaborators {
    public:
        RecordingCollaborators(PostActionsWorld& world, std::shared_ptr<AppServices> services)
            : ContainerPostActionCollaborators(std::move(services))
            , m_world(world)
        { }

        // Holds nothing and leaves a line in the log, as does the release, so a test can check
        // that the two come in pairs.
        void holdHost(const QString& id) override { m_world.log.append(QStringLiteral("hold ") + id); }
        void releaseHost(const QString& id) override { m_world.log.append(QStringLiteral("release ") + id); }
        PostRunHostSteps presentRun(const QString&, PostRunHostFeed feed) override
        {
            PostRunHostSteps steps;
            steps.observer = std::make_shared<HostObserver>(m_world, std::move(feed));
            // The progress callback captures the world and not this object, so it does not depend
            // on how long the collaborators live.
            PostActionsWorld& world = m_world;
            steps.progress = [&world](const PostProgress& p) {
                // Progress that arrives before the run's post is saved has no record to go to and
                // is dropped.
                if (world.hostRun)
                    world.hostRun->progressSeen.append(p);
            };
            return steps;
        }
        QCoro::Task<void> planReminders(PostPtr post) override
        {
            m_world.log.append(QStringLiteral("plan ") + post->id);
            co_return;
        }
        QCoro::Task<void> cancelReminders(PostPtr post) override
        {
            m_world.log.append(QStringLiteral("cancel reminders ") + post->id);
            co_return;
        }
        QCoro::Task<void> announce(PostPtr post, QStringList changed, bool) override
        {
            // The changed ids are joined by commas, as in "announce p1 acct-one,acct-two".
            m_world.log.append(
                QStringLiteral("announce ") + post->id + QLatin1Char(' ') + changed.join(QLatin1Char(',')));
            co_return;
        }
        QCoro::Task<void> concludeStoppedRun(QString id, std::exception_ptr error) override
        {
            m_world.log.append(QStringLiteral("conclude ") + id + QStringLiteral(": ") + exceptionMessage(error));
            // Passed on to the container after logging, unlike the reminders and the announcement,
            // so the stored post changes as it would in the app.
            co_await ContainerPostActionCollaborators::concludeStoppedRun(id, error);
        }
        QCoro::Task<void> discardPosts(QList<PostPtr> posts, QList<Json> inUse) override
        {
            // One line for each post, written before the container's own discard runs. An empty
            // list leaves no trace in the log.
            for (const auto& p : posts)
                m_world.log.append(QStringLiteral("discard ") + p->id);
            co_await ContainerPostActionCollaborators::discardPosts(posts, inUse);
        }
        QCoro::Task<bool> discardIfComplete(QString id, QList<Json>) override
        {
            m_world.log.append(QStringLiteral("discard if complete ") + id);
            co_return false;
        }
        // This discard keeps every post, so the runs save their outcomes and leave the posts to it.
        bool discardsRemoved() const override { return false; }

    private:
        PostActionsWorld& m_world;
    };

    // Needs the services, composer and notifiers to exist. Scheduling gets the manual clock, so
    // limits such as the one-minute rule can be tested to the second.
    std::shared_ptr<PostActions> makeActions()
    {
        PostActionsSetup setup;
        setup.services = services;
        setup.composer = composer;
        setup.draftKeeper = draftKeeper;
        setup.active = active;
        setup.progress = progress;
        setup.run = run;
        setup.scheduleClock = clock.clock();
        setup.seams = std::make_shared<RecordingCollaborators>(*this, services);
        return PostActions::create(std::move(setup));
    }

    // Gives an empty pointer when the store has no such post, which the tests use to check a
    // deletion.
    PostPtr saved(const QString& id) { return waitForTask(services->posts()->get(id)); }
    // Writes to the repository directly, without the actions, so it logs no reminder step and can
    // replace a post behind the composer's back.
    void store(const Post& post) { waitForTask(services->posts()->upsert(std::make_shared<const Post>(post))); }

    /// The composer holding words for both accounts.
    void write(const QString& text = QStringLiteral("Hello networks"))
    {
        composer->setText(text);
        composer->selectAccounts({ A1, A2 });
    }

    // Declared first and therefore destroyed last, so the folder outlasts the storage opened in
    // it.
    DataFolder folder;
    std::shared_ptr<AppStorage> storage;
    ManualClock clock { DateTime::utc(2026, 6, 1, 10) };
    std::shared_ptr<AdapterRegistry> registry;
    QHash<QString, std::shared_ptr<TestAdapter>> adapters;
    std::shared_ptr<ActionNotifications> notifications = std::make_shared<ActionNotifications>();
    std::shared_ptr<AppServices> services;
    QList<ConnectedAccount> accounts;
    // Declared after the services and accounts, so the objects it owns are deleted while the
    // members their sources refer to still exist.
    QObject scope;
    ComposerNotifier* composer = nullptr;
    std::shared_ptr<MemoryStorage> draftStorage;
    ComposerDraftKeeper* draftKeeper = nullptr;
    ActivePublishingNotifier* active = nullptr;
    PublishProgressNotifier* progress = nullptr;
    PublishRunNotifier* run = nullptr;
    std::shared_ptr<PostActions> actions;

    // One list for the collaborators and the host observer, so a test can compare the order of
    // steps between them.
    QStringList log;
    QStringList published;
    QList<PublishHostNetwork> hostNetworksSeen;
    /// Called once the run's post is saved, before the engine gets it.
    std::function<void(const QString&)> onHostSaved;
    /// The host's presentation of the latest run, from the moment its post was saved.
    std::shared_ptr<RecordedHostRun> hostRun;
};

} // namespace pelmora::testing
