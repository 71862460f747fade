/*
 * Checks, once for the demo workspace and once for the person's own, that the settings page's demo
 * property merely signals a wish to change. SetUp opens services over a temporary folder; the test
 * hands that workspace's notifiers to a page controller without a window and counts its signals.
 * TearDown runs the same path backwards: workspace, queued events, services, storage work.
 */
#include "ui/settings/settings_screen.h"

#include "platform/app_storage.h"
#include "state/app_services.h"
#include "state/composer/composer_notifier.h"
#include "state/settings_notifier.h"
#include "state/settings_operations/settings_operations.h"
#include "storage/secret_store.h"

#include "data_folder.h"
#include "open_workspace.h"
#include "wait_for.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::drainEvents;
using testing::waitForTask;

// The page asks for the other workspace; the application's state does the switch.
class SettingsDemoRowTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(folder.path()));
        options.keychain = std::make_shared<InMemorySecretStore>();
        services = waitForTask(AppServices::create(GetParam(), options));
        testing::openWorkspace(services);
    }
    void TearDown() override
    {
        // The workspace closes and queued events run before the services are disposed, so none of
        // those events meets disposed services.
        testing::openWorkspace(nullptr);
        drainEvents();
        // TearDown also runs after a failed assertion in SetUp, and services may then still be
        // null.
        if (services)
            services->dispose();
        // The folder is deleted with the fixture, after TearDown, so storage work has to end
        // first.
        testing::finishStorageWork();
    }

    QTemporaryDir folder;
    std::shared_ptr<AppServices> services;
};

TEST_P(SettingsDemoRowTest, theDemoRowAsksOnlyForTheOtherWorkspace)
{
    const bool demo = GetParam();
    const testing::OpenWorkspace app = testing::openedWorkspace();
    SettingsScreenController page;
    QSignalSpy asked(&page, &SettingsScreenController::demoAsked);
    page.setSettings(app.settings);
    page.setComposer(app.composer);
    page.setOperations(app.settingsOperations);
    EXPECT_EQ(page.demo(), demo);
    EXPECT_EQ(page.operations(), app.settingsOperations);

    // The row showing the workspace that is open asks for nothing.
    page.setDemo(demo);
    EXPECT_EQ(asked.count(), 0);
    page.setDemo(!demo);
    // Asserted, because the next line reads the first recorded signal.
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.at(0).at(0).toBool(), !demo);
    // Asking is all the page does: the workspace stays until the state switches it.
    EXPECT_EQ(testing::openedWorkspace().demo, demo);
}

INSTANTIATE_TEST_SUITE_P(Workspaces, SettingsDemoRowTest, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "demo" : "own"; });

} // namespace
} // namespace pelmora
