#include "platform/platform_facts.h"

#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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

// Sets an environment variable for the test's length.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QByteArray& value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedVariable()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

TEST(PlatformFacts, ThePhotoPickerOpensInThePicturesFolderElseAtHome)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const ScopedVariable homeVariable("HOME", QFile::encodeName(home.path()));
    const ScopedVariable config("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    const QDir at(home.path());

    EXPECT_EQ(picturesFolder(), home.path()) << "no Pictures folder";
    ASSERT_TRUE(at.mkpath(QStringLiteral("Pictures")));
    EXPECT_EQ(picturesFolder(), home.filePath(QStringLiteral("Pictures")));

    // The folder the desktop's user-dirs name, in the person's language.
    ASSERT_TRUE(at.mkpath(QStringLiteral("config")));
    QFile dirs(home.filePath(QStringLiteral("config/user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    dirs.close();
    EXPECT_EQ(picturesFolder(), home.path()) << "named but not there";
    ASSERT_TRUE(at.mkpath(QStringLiteral("Bilder")));
    EXPECT_EQ(picturesFolder(), home.filePath(QStringLiteral("Bilder")));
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
