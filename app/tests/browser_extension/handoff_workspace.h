#pragma once

// A workspace over a temporary data folder with the real adapters, a keychain in memory, a clock that moves
// only when the test moves it and the browser bridge listening on a free loopback port; a Threads hand-off
// account. The system's opener hands each page to the test's Chromium, which visits it as a browser given
// the address would. Every stored version of a post is kept, so that a test can count the writes that
// recorded an outcome.

#include "test_browser.h"

#include "data_folder.h"
#include "virtual_time.h"
#include "wait_for.h"

#include "model/connected_account.h"
#include "model/post.h"
#include "platform/browser_bridge_protocol.h"
#include "platform/notification_service.h"
#include "state/app_services.h"
#include "storage/post_repository.h"
#include "storage/secret_store.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace pelmora::testing {

/// Local notifications that show nothing; the cancelled keys are kept.
class QuietNotifications final : public NotificationService {
public:
    QuietNotifications()
        : NotificationService(nullptr)
    { }

    QStringList scheduled;
    QStringList cancelled;

    QCoro::Task<void> init() override { co_return; }
    QCoro::Task<void> schedule(QString, QString, QString key, QString, DateTime, ScheduleOptions) override
    {
        scheduled.append(key);
        co_return;
    }
    QCoro::Task<void> cancel(QString key) override
    {
        cancelled.append(key);
        co_return;
    }
    QCoro::Task<void> showResults(QList<ResultNotice>) override { co_return; }
    QCoro::Task<void> cancelPostNotifications(QString, QStringList) override { co_return; }
};

/// The posts store passed through, keeping every version of a post it stored.
class KeptPosts final : public PostRepository {
public:
    KeptPosts(std::shared_ptr<PostRepository> inner, std::shared_ptr<QList<PostPtr>> stored)
        : m_inner(std::move(inner))
        , m_stored(std::move(stored))
    { }

    QCoro::Task<QList<PostPtr>> all() override { return m_inner->all(); }
    QCoro::Task<PostPtr> get(const QString& id) override { return m_inner->get(id); }
    QCoro::Task<void> upsert(PostPtr post) override
    {
        m_stored->append(post);
        return m_inner->upsert(std::move(post));
    }
    QCoro::Task<void> delete_(const QString& id) override { return m_inner->delete_(id); }
    QCoro::Task<PostPtr> update(QString id, PostUpdate change) override;
    QCoro::Task<QList<PostChange>> changeMany(PostBatch decide) override;
    QCoro::Task<QList<PostPtr>> due(DateTime now) override { return m_inner->due(now); }
    QCoro::Task<void> reload() override { return m_inner->reload(); }
    ChangeStream& changes() override { return m_inner->changes(); }

private:
    std::shared_ptr<PostRepository> m_inner;
    std::shared_ptr<QList<PostPtr>> m_stored;
};

class HandoffWorkspace : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Turns the extension's settings on: automatic posting of scheduled hand-offs, pages in the system's
    /// opener, quick post off.
    void allowAutomaticPosting(bool allowed);
    /// Pairs the test's Chromium with the workspace's bridge.
    void pair();
    PostPtr saved(const QString& id) { return waitForTask(services->posts()->get(id)); }
    /// The version of the post stored last; null before any.
    PostPtr lastStored(const QString& id) const;
    /// The stored versions of the post in which its Threads target went from another status to `status`.
    int changesTo(const QString& postId, TargetStatus status) const;

    VirtualTime time { DateTime::utc(2026, 3, 1, 12) };
    DataFolder folder;
    std::shared_ptr<InMemorySecretStore> keychain = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<QuietNotifications> notifications = std::make_shared<QuietNotifications>();
    std::shared_ptr<QList<PostPtr>> stored = std::make_shared<QList<PostPtr>>();
    std::shared_ptr<AppServices> services;
    ConnectedAccount threads;
    /// The pages the system's opener was given.
    QList<QUrl> opened;
    QList<BrowserFillResult> reports;
    // The post's text as it goes out: a post's trailing white space does not reach a network's page.
    const QString text
        = QStringLiteral("  Line one,  spaced\n\nLine «three» 🙂 — ok\t<b>not bold</b> & \"quoted\" #tag 100%");
};

} // namespace pelmora::testing
