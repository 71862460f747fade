#pragma once

#include "state/account_store.h"
#include "state/nav_history.h"
#include "state/post_store.h"
#include "state/posts/post_reading.h"
#include "state/settings_notifier.h"
#include "ui/posts/post_screen_seams.h"

#include "post_actions_test_support.h"
#include "screen_fakes.h"

#include <memory>

namespace pelmora::testing {

/// The stores the post screens read, over a real workspace: its posts and accounts as the application's
/// stores follow them, its settings shown exactly on a 24-hour clock, the world's composer and runs, a
/// router that records where the screens went, and a desktop that records what they opened and copied.
class PostScreenWorld : public PostActionsWorld {
protected:
    void SetUp() override
    {
        PostActionsWorld::SetUp();
        reading = postReadingOver(services, actions);
        posts = std::make_unique<PostStore>(services->posts(), defaultDelay(), &services->posts()->changes());
        accountStore = std::make_unique<AccountStore>(services->accounts());
        AppSettings shown = services->settings();
        shown.timestampDisplay = TimestampDisplay::exact;
        settings = std::make_unique<SettingsNotifier>(shown, [](AppSettings) -> QCoro::Task<void> { co_return; });
        history = std::make_unique<NavHistory>(&router, nullptr);
        desktop = std::make_shared<RecordingDesktop>();
        seams.desktop = desktop;
        seams.clock = clock.clock();
        catchUp();
    }

    void TearDown() override
    {
        history.reset();
        posts.reset();
        accountStore.reset();
        PostActionsWorld::TearDown();
    }

    PostScreenStores stores()
    {
        PostScreenStores s;
        s.posts = posts.get();
        s.accounts = accountStore.get();
        s.settings = settings.get();
        s.composer = composer;
        s.router = &router;
        s.navHistory = history.get();
        s.activePublishing = active;
        s.publishProgress = progress;
        s.reading = reading.get();
        return s;
    }

    /// Waits until the stores show what the workspace holds, as they do once its change reached them.
    void catchUp()
    {
        const QList<PostPtr> stored = waitForTask(services->posts()->all());
        const QList<ConnectedAccount> connected = waitForTask(services->accounts()->all());
        ASSERT_TRUE(waitUntil([&] {
            if (!posts->loaded() || !accountStore->loaded() || posts->posts().size() != stored.size()
                || accountStore->accounts().size() != connected.size())
                return false;
            for (qsizetype i = 0; i < stored.size(); ++i) {
                if (posts->posts().at(i)->toJson() != stored.at(i)->toJson())
                    return false;
            }
            return true;
        }));
    }

    std::shared_ptr<PostReading> reading;
    std::unique_ptr<PostStore> posts;
    std::unique_ptr<AccountStore> accountStore;
    std::unique_ptr<SettingsNotifier> settings;
    RecordingRouter router;
    std::unique_ptr<NavHistory> history;
    std::shared_ptr<RecordingDesktop> desktop;
    PostScreenSeams seams;
};

} // namespace pelmora::testing
