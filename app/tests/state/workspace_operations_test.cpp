// The per-workspace operations the application's state hands the screens: made with each workspace, read
// that workspace only, and gone with it.
#include "state/accounts/account_operations.h"
#include "state/posts/post_reading.h"

#include "platform/app_storage.h"
#include "state/app_services.h"
#include "util/exceptions.h"

#include "open_workspace.h"
#include "services_fixture.h"
#include "wait_for.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using WorkspaceOperations = testing::ServicesTest;

// QPointer turns null when its QObject is destroyed, so the checks after the second openWorkspace
// observe destruction itself. The test keeps `demo` and `own` alive throughout: what ends the
// demo's objects is the switch of workspace, not the release of its container.
TEST_F(WorkspaceOperations, EachWorkspaceBringsItsOwnAndTheOldOnesGoWithIt)
{
    const std::shared_ptr<AppServices> demo = build(true);
    testing::openWorkspace(demo);
    QPointer<AccountOperations> demoAccounts = testing::openedWorkspace().accountOperations;
    QPointer<PostReading> demoReading = testing::openedWorkspace().postReading;
    ASSERT_TRUE(demoAccounts);
    ASSERT_TRUE(demoReading);
    EXPECT_TRUE(demoAccounts->demo());
    EXPECT_EQ(demoAccounts->registry(), demo->registry());
    EXPECT_EQ(demoReading->registry(), demo->registry());
    EXPECT_EQ(demoReading->mediaFolder(), mediaFolderAddress(demo->storage().get()));
    EXPECT_EQ(demoReading->actions(), testing::openedWorkspace().postActions);
    // Held by whoever calls them while a call runs.
    EXPECT_TRUE(AccountOperations::held(demoAccounts.data()));
    EXPECT_TRUE(PostReading::held(demoReading.data()));

    const std::shared_ptr<AppServices> own = build(false);
    testing::openWorkspace(own);
    EXPECT_FALSE(demoAccounts) << "the demo's account operations went with it";
    EXPECT_FALSE(demoReading) << "the demo's reading went with it";
    AccountOperations* accounts = testing::openedWorkspace().accountOperations;
    ASSERT_TRUE(accounts);
    EXPECT_FALSE(accounts->demo());
    EXPECT_EQ(accounts->registry(), own->registry());
    // No accounts were added to `own`, so the map comes back empty rather than the task failing.
    EXPECT_EQ(testing::waitForTask(accounts->signInStatuses()), SignInStatusMap {});

    testing::openWorkspace(nullptr);
    EXPECT_FALSE(testing::openedWorkspace().accountOperations);
    EXPECT_FALSE(testing::openedWorkspace().postReading);
}

TEST_F(WorkspaceOperations, AReadingWhoseWorkspaceIsGoneReadsNothing)
{
    std::shared_ptr<PostReading> reading;
    {
        std::shared_ptr<AppServices> services = build(false);
        reading = postReadingOver(services, {});
        // Drops what the fixture keeps in `built` first, while `services` is still held here for
        // dispose(); that last reference of the test goes at the end of the block. From then on
        // `reading` outlives its container.
        built.clear();
        services->dispose();
    }
    EXPECT_TRUE(reading->mediaFolder().isEmpty());
    EXPECT_FALSE(reading->registry());
    EXPECT_FALSE(reading->actions());
    EXPECT_FALSE(reading->networkName(QStringLiteral("mastodon")));
    // The getters above answer with empty or null values, but a read that was asked for has to
    // fail with an exception, so that a caller can't take a missing workspace for a missing file.
    EXPECT_THROW(testing::waitForTask(reading->readMedia(MediaAttachment {})), PelmoraException);
}

} // namespace
} // namespace pelmora
