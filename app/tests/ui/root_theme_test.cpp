// The root hands the theme the settings of each workspace it opens.
#include "settings/app_settings.h"
#include "state/settings_notifier.h"
#include "theme/pm_theme.h"
#include "theme/pm_theme_state.h"
#include "ui/root/root_ui.h"

#include "open_workspace.h"
#include "services_fixture.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

class RootTheme : public testing::ServicesTest {
protected:
    void SetUp() override
    {
        testing::ServicesTest::SetUp();
        prepareRootUi(testing::applicationState());
        theme = PmThemeState::instance();
        theme->setAnimationsEnabled(false);
        theme->setPlatformDark(false);
    }
    void TearDown() override
    {
        // The theme is one for the whole process: the next test starts from no workspace's settings.
        theme->follow(nullptr);
        testing::ServicesTest::TearDown();
        theme->applySettings(AppSettings {});
        theme->setAnimationsEnabled(true);
    }

    PmThemeState* theme = nullptr;
};

TEST_F(RootTheme, TheThemeFollowsTheSettingsOfEachWorkspaceOpened)
{
    testing::openWorkspace(build(true));
    ASSERT_TRUE(testing::openedWorkspace().settings->setValue(QStringLiteral("themeMode"), QStringLiteral("dark")));
    EXPECT_EQ(theme->theme().brightness, Brightness::dark);

    // The person's own workspace: the theme follows its settings from now on, whatever they were read as
    // (the demo saves its settings into the same folder, on a storage thread of its own).
    testing::openWorkspace(build(false));
    SettingsNotifier* settings = testing::openedWorkspace().settings;
    ASSERT_TRUE(settings->setValue(QStringLiteral("themeMode"), QStringLiteral("light")));
    EXPECT_EQ(theme->theme().brightness, Brightness::light);
    ASSERT_TRUE(settings->setValue(QStringLiteral("themeMode"), QStringLiteral("dark")));
    EXPECT_EQ(theme->theme().brightness, Brightness::dark);
}

} // namespace
} // namespace pelmora
