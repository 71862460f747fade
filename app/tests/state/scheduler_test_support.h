#pragma once

#include "platform/app_storage.h"
#include "platform/notification_service.h"
#include "state/app_services.h"

#include "data_folder.h"
#include "test_adapter.h"
#include "virtual_time.h"
#include "wait_for.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace pelmora::testing {

/// A notification service that shows nothing and keeps every call.
class SchedulerNotifications final : public NotificationService {
public:
    struct Scheduled {
        QString title;
        QString body;
        QString key;
        QString payload;
        DateTime at;
        ScheduleOptions options;
    };

    SchedulerNotifications()
        : NotificationService(nullptr)
    { }

    QList<Scheduled> scheduled;
    QStringList cancelled;
    QList<QList<ResultNotice>> shown;

    QCoro::Task<void> init() override { co_return; }
    QCoro::Task<void> schedule(
        QString title, QString body, QString key, QString payload, DateTime at, ScheduleOptions options) override
    {
        scheduled.append({ title, body, key, payload, at, options });
        co_return;
    }
    QCoro::Task<void> cancel(QString key) override
    {
        cancelled.append(key);
        co_return;
    }
    QCoro::Task<void> showResults(QList<ResultNotice> notices) override
    {
        shown.append(notices);
        co_return;
    }
    QCoro::Task<void> cancelPostNotifications(QString, QStringList) override { co_return; }
};

/// A container over a temporary data folder, test networks "Alpha", "Beta", "Gamma" and "Delta" and a
/// clock that moves only when the test moves it.
class SchedulerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        for (const auto& [id, name] :
            { std::pair { "alpha", "Alpha" }, { "beta", "Beta" }, { "gamma", "Gamma" }, { "delta", "Delta" } }) {
            auto adapter = std::make_shared<TestAdapter>(QString::fromLatin1(id), QString::fromLatin1(name));
            adapters.insert(QString::fromLatin1(id), adapter);
            registry->register_(adapter);
        }
        storage = waitForTask(openAppStorage(folder.path()));
        AppServices::Options options;
        options.storage = storage;
        options.keychain = std::make_shared<InMemorySecretStore>();
        options.registry = registry;
        options.notifications = notifications;
        options.clock = time.clock();
        adjustOptions(options);
        services = waitForTask(AppServices::create(false, options));
        // Finished posts stay, so that the tests can read them back; retention has tests of its own.
        AppSettings keep = services->settings();
        keep.publishedPostRetention = PublishedPostRetention::retainIndefinitely;
        waitForTask(services->saveSettings(keep));
    }

    /// Lets a test hand in its own parts before the container is built.
    virtual void adjustOptions(AppServices::Options&) { }

    void TearDown() override
    {
        if (services)
            services->dispose();
        // Timer loops and passes still waiting end here, so that nothing of the test outlives it.
        for (int round = 0; round < 5; ++round) {
            time.flush();
            settle();
        }
    }

    ConnectedAccount addAccount(const QString& id, const QString& network, PlatformTier tier = PlatformTier::openApi,
        std::optional<QString> handle = std::nullopt)
    {
        ConnectedAccount account;
        account.id = id;
        account.platformId = network;
        account.tier = tier;
        account.displayName = QStringLiteral("Name of ") + id;
        account.handle = std::move(handle);
        account.createdAt = DateTime::utc(2026, 1, 1);
        waitForTask(services->accounts()->upsert(account));
        return account;
    }

    static PostTarget target(const QString& accountId, TargetStatus status = TargetStatus::pending,
        std::optional<DateTime> own = std::nullopt)
    {
        PostTarget t;
        t.accountId = accountId;
        t.status = status;
        t.overrides.edit().scheduledAt = own;
        return t;
    }

    PostPtr scheduledPost(const QString& id, QList<PostTarget> targets, std::optional<DateTime> at,
        const QString& text = QStringLiteral("Hello"), PostStatus status = PostStatus::scheduled)
    {
        Post post;
        post.id = id;
        post.text = text;
        post.createdAt = DateTime::utc(2026, 2, 1);
        post.updatedAt = post.createdAt;
        post.status = status;
        post.scheduledAt = at;
        post.targets = std::move(targets);
        return std::make_shared<const Post>(std::move(post));
    }

    PostPtr save(PostPtr post)
    {
        waitForTask(services->posts()->upsert(post));
        return post;
    }

    PostPtr saved(const QString& id) { return waitForTask(services->posts()->get(id)); }

    VirtualTime time { DateTime::utc(2026, 3, 1, 12) };
    DataFolder folder;
    std::shared_ptr<AppStorage> storage;
    std::shared_ptr<AdapterRegistry> registry = std::make_shared<AdapterRegistry>();
    QHash<QString, std::shared_ptr<TestAdapter>> adapters;
    std::shared_ptr<SchedulerNotifications> notifications = std::make_shared<SchedulerNotifications>();
    std::shared_ptr<AppServices> services;
};

} // namespace pelmora::testing
