#include "platform/platform_facts.h"

#include "wait_for.h"

#include <gtest/gtest.h>

#include <climits>

#include <unistd.h>

namespace pelmora {
namespace {

using testing::waitForTask;

TEST(PlatformFacts, TheJournalKnowsThisProcessByItsId)
{
    EXPECT_EQ(publishProcessIdentity(), QString::number(::getpid()));
}

TEST(PlatformFacts, TheDeviceIsNamedAfterItsHost)
{
    char name[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(::gethostname(name, sizeof name), 0);
    EXPECT_EQ(deviceHostName(), QString::fromLocal8Bit(name));
}

TEST(PlatformFacts, EveryDesktopHookCompletesAtOnce)
{
    DesktopIntegration& desktop = desktopIntegration();
    EXPECT_EQ(&desktop, &desktopIntegration());
    EXPECT_NO_THROW(waitForTask(desktop.firstStart()));
    EXPECT_NO_THROW(waitForTask(desktop.secondStart()));
    EXPECT_NO_THROW(waitForTask(desktop.afterFirstFrame()));
    EXPECT_NO_THROW(waitForTask(desktop.minimizeToTrayChanged(true)));
    EXPECT_NO_THROW(waitForTask(desktop.beforeNotificationIntent()));
    EXPECT_NO_THROW(waitForTask(desktop.beforeHandoff()));
}

} // namespace
} // namespace pelmora
