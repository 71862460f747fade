// The publishing timer over D-Bus against a systemd of the test's own on a private session bus (and with
// no systemd, and with no bus at all): the calls carry systemd's names and signatures, and its answers and
// refusals come back as the timer's state and reasons.

#include "fake_systemd.h"
#include "platform/publish_timer.h"

#include "wait_for.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::FakeSystemd;
using testing::waitForTask;

const QString timerUnit = QStringLiteral("pelmora-publish-due.timer");

bool onBus()
{
    return qEnvironmentVariable("PELMORA_KEYCHAIN_TEST_BUS") != u"nobus";
}

class SystemdBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        for (const QString& unit : { PublishTimer::serviceUnit, PublishTimer::timerUnit }) {
            QFile file(path(unit));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("[Unit]\n");
        }
    }
    QString path(const QString& unit) const { return QDir(folder.path()).absoluteFilePath(unit); }
    PublishTimer timer() const
    {
        return PublishTimer(systemdUserManagerOnBus(QDBusConnection::sessionBus()), folder.path());
    }

    QTemporaryDir folder;
};

TEST_F(SystemdBusTest, WithoutSystemdTheTimerIsUnavailableAndSaysWhy)
{
    const QString reason
        = QStringLiteral("This desktop has no systemd user session to run PELMORA's publishing timer.");
    const PublishTimerStatus status = waitForTask(timer().status());
    EXPECT_EQ(status.state, PublishTimerState::unavailable);
    EXPECT_EQ(status.reason, reason);
    EXPECT_EQ(waitForTask(timer().enable()), std::optional<QString>(reason));
}

TEST_F(SystemdBusTest, AnInstalledTimerIsLinkedEnabledAndStartedOverTheBus)
{
    if (!onBus())
        GTEST_SKIP() << "no session bus";
    FakeSystemd systemd;
    ASSERT_TRUE(systemd.start());
    EXPECT_EQ(waitForTask(timer().status()).state, PublishTimerState::off);
    const std::optional<QString> failure = waitForTask(timer().enable());
    EXPECT_EQ(failure, std::nullopt) << failure.value_or(QString()).toStdString();
    EXPECT_EQ(waitForTask(timer().status()).state, PublishTimerState::publishing);
    EXPECT_EQ(systemd.state->calls,
        QStringList({
            QStringLiteral("GetUnitFileState ") + timerUnit,
            QStringLiteral("GetUnitFileState ") + timerUnit,
            QStringLiteral("LinkUnitFiles ") + path(PublishTimer::serviceUnit) + u' ' + path(PublishTimer::timerUnit)
                + QStringLiteral(" false false"),
            QStringLiteral("EnableUnitFiles ") + timerUnit + QStringLiteral(" false false"),
            QStringLiteral("Reload"),
            QStringLiteral("StartUnit ") + timerUnit + QStringLiteral(" replace"),
            QStringLiteral("GetUnitFileState ") + timerUnit,
            QStringLiteral("LoadUnit ") + timerUnit,
        }))
        << systemd.state->calls.join(u'\n').toStdString();
}

TEST_F(SystemdBusTest, TheUnitsActiveStateDecidesWhetherItPublishes)
{
    if (!onBus())
        GTEST_SKIP() << "no session bus";
    FakeSystemd systemd;
    ASSERT_TRUE(systemd.start());
    systemd.state->fileStates.insert(timerUnit, QStringLiteral("enabled"));
    EXPECT_EQ(waitForTask(timer().status()).state, PublishTimerState::off);
    systemd.state->activeStates.insert(timerUnit, QStringLiteral("active"));
    EXPECT_EQ(waitForTask(timer().status()).state, PublishTimerState::publishing);
}

TEST_F(SystemdBusTest, ARefusalComesBackWithSystemdsOwnWords)
{
    if (!onBus())
        GTEST_SKIP() << "no session bus";
    FakeSystemd systemd;
    ASSERT_TRUE(systemd.start());
    systemd.state->fileStates.insert(timerUnit, QStringLiteral("disabled"));
    systemd.state->failing = QStringLiteral("EnableUnitFiles");
    systemd.state->failName = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
    systemd.state->failMessage = QStringLiteral("Access denied");
    EXPECT_EQ(waitForTask(timer().enable()),
        std::optional<QString>(QStringLiteral("systemd would not turn on PELMORA's publishing timer: Access denied")));
    EXPECT_FALSE(systemd.state->calls.contains(QStringLiteral("StartUnit ") + timerUnit + QStringLiteral(" replace")));
    EXPECT_EQ(waitForTask(timer().status()).state, PublishTimerState::off);
}

} // namespace
} // namespace pelmora

#include "moc_fake_systemd.cpp"
