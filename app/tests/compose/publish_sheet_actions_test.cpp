/*
 * Runs the publish progress sheet over real post actions, so a retry pressed on the sheet goes
 * through the engine and comes back as a new headline. The sheet reads through its seams, acts
 * through a PostWriting, and refreshes on the run's stateChanged signal. A scripted beta adapter
 * fails once and then succeeds, which turns a partial post into a published one.
 */
#include "ui/compose/publish_progress_sheet.h"

#include "state/composer/post_writing.h"

#include "post_actions_test_support.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace publish_sheet_actions_test {

using testing::waitForTask;

/// The world's adapters, post actions and stored posts, as the workspace gives them to the sheet.
class WorldWriting final : public PostWriting {
public:
    WorldWriting(std::shared_ptr<AdapterRegistry> registry, std::shared_ptr<PostActions> actions,
        std::shared_ptr<AppServices> services)
        : m_registry(std::move(registry))
        , m_actions(std::move(actions))
        , m_services(std::move(services))
    { }

    std::shared_ptr<AdapterRegistry> registry() const override { return m_registry; }
    std::shared_ptr<PostActions> postActions() const override { return m_actions; }
    QCoro::Task<PostPtr> storedPost(QString postId) override { co_return co_await m_services->posts()->get(postId); }

private:
    std::shared_ptr<AdapterRegistry> m_registry;
    std::shared_ptr<PostActions> m_actions;
    std::shared_ptr<AppServices> m_services;
};

// The sheet's buttons over the real post actions and engine.
class PublishSheetActions : public testing::PostActionsWorld {
protected:
    // The callbacks capture the fixture and read its members when called, so the sheet sees the
    // run and the accounts as they are at that moment. A sheet must not outlive the fixture.
    PublishSheetSeams seams()
    {
        PublishSheetSeams s;
        s.run = [this] { return run; };
        s.progressOf = [this](const QString& id) { return progress->progressOf(id); };
        s.storedPost = [this](const QString& id) { return saved(id); };
        s.accounts = [this] { return accounts; };
        s.publishingOrder = [] { return QStringList(); };
        s.clock = clock.clock();
        return s;
    }
    // Built on first use and owned by the fixture; the sheet only borrows the pointer.
    PostWriting* writing()
    {
        if (!m_writing)
            m_writing = std::make_unique<WorldWriting>(registry, actions, services);
        return m_writing.get();
    }

private:
    std::unique_ptr<WorldWriting> m_writing;
};

TEST_F(PublishSheetActions, RetryRunsOnlyTheTargetsThatFailedAndTheRowsFollowTheNewRun)
{
    // Decides the outcome of each beta call: 0 on the first gives the validation failure, 1 on the
    // retry gives ok.
    int betaAttempts = 0;
    adapters[QStringLiteral("beta")]->onPublish
        = [&](PostVariant, ConnectedAccount account, SecretMap, AdapterContext&) -> QCoro::Task<PublishResult> {
        published.append(account.id);
        if (betaAttempts++ == 0)
            co_return PublishResult::failure(
                PublishError::of(PublishErrorKind::validation, QStringLiteral("Too long.")));
        co_return PublishResult::ok(clock.now(), QStringLiteral("remote-") + account.id);
    };
    PublishProgressSheetState sheet(seams());
    sheet.setWriting(writing());
    QObject::connect(run, &PublishRunNotifier::stateChanged, &sheet, &PublishProgressSheetState::refresh);

    write();
    const Post first = waitForTask(actions->publishNow());
    EXPECT_EQ(first.status, PostStatus::partial);
    ASSERT_TRUE(sheet.done());
    EXPECT_EQ(sheet.headline(), QStringLiteral("Posted to 1 of 2"));
    EXPECT_EQ(sheet.detail(), QStringLiteral("1 failed"));
    EXPECT_EQ(sheet.buttons().value(QStringLiteral("retryLabel")).toString(), QStringLiteral("Retry failed"));

    // The failing attempt was recorded as well, so the list is emptied to hold only what the retry
    // reaches.
    published.clear();
    sheet.retry();
    // done() was already true after the first run, so the wait needs the headline too to tell the
    // second run's end from the first's.
    ASSERT_TRUE(
        testing::waitUntil([&] { return sheet.done() && sheet.headline() == QStringLiteral("Posted everywhere"); }));
    EXPECT_EQ(published, QStringList { A2 }) << "the live target is left alone";
    EXPECT_EQ(saved(first.id)->status, PostStatus::published);
    EXPECT_FALSE(sheet.buttons().value(QStringLiteral("retry")).toBool());
}

} // namespace publish_sheet_actions_test
} // namespace pelmora
