// The publishing timer's state and its turning on, decided from what the user's systemd answers: here a
// manager of the test's own that answers as systemd does (the D-Bus side is tried in app_systemd_tests).

#include "platform/publish_timer.h"

#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace pelmora {
namespace {

using testing::waitForTask;

const QString fileNotFound = QStringLiteral("org.freedesktop.DBus.Error.FileNotFound");
const QString serviceUnknown = QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown");
const QString accessDenied = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");

// systemd as the timer sees it: the unit file's state (none: no such unit file), its active state, and
// one call that fails.
class ScriptedManager final : public SystemdUserManager {
public:
    std::optional<QString> fileState;
    QString active = QStringLiteral("inactive");
    QString failing;
    QString failName = accessDenied;
    QStringList calls;

    QCoro::Task<QString> unitFileState(QString unit) override
    {
        note(QStringLiteral("GetUnitFileState ") + unit);
        if (!fileState)
            throw SystemdCallException(fileNotFound, QStringLiteral("No such file or directory"));
        co_return *fileState;
    }
    QCoro::Task<QString> activeState(QString unit) override
    {
        note(QStringLiteral("ActiveState ") + unit);
        co_return active;
    }
    QCoro::Task<void> linkUnitFiles(QStringList paths) override
    {
        note(QStringLiteral("LinkUnitFiles ") + paths.join(u' '));
        fileState = QStringLiteral("linked");
        co_return;
    }
    QCoro::Task<void> enableUnitFiles(QStringList units) override
    {
        note(QStringLiteral("EnableUnitFiles ") + units.join(u' '));
        fileState = QStringLiteral("enabled");
        co_return;
    }
    QCoro::Task<void> reload() override
    {
        note(QStringLiteral("Reload"));
        co_return;
    }
    QCoro::Task<void> startUnit(QString unit) override
    {
        note(QStringLiteral("StartUnit ") + unit);
        active = QStringLiteral("active");
        co_return;
    }

private:
    void note(const QString& call)
    {
        calls.append(call);
        if (call.section(u' ', 0, 0) == failing)
            throw SystemdCallException(failName, QStringLiteral("Access denied"));
    }
};

class PublishTimerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    void install()
    {
        for (const QString& unit : { PublishTimer::serviceUnit, PublishTimer::timerUnit }) {
            QFile file(path(unit));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("[Unit]\n");
        }
    }
    QString path(const QString& unit) const { return QDir(folder.path()).absoluteFilePath(unit); }
    PublishTimer timer() const { return PublishTimer(manager, folder.path()); }

    QTemporaryDir folder;
    std::shared_ptr<ScriptedManager> manager = std::make_shared<ScriptedManager>();
};

TEST_F(PublishTimerTest, TheStateFollowsWhatSystemdSays)
{
    struct Case {
        std::optional<QString> fileState;
        QString active;
        bool installed;
        QString failing;
        QString failName;
        PublishTimerState state;
        QString reason;
    };
    const QString noManager
        = QStringLiteral("This desktop has no systemd user session to run PELMORA's publishing timer.");
    for (const Case& c : {
             Case { QStringLiteral("enabled"), QStringLiteral("active"), false, {}, {}, PublishTimerState::publishing,
                 {} },
             // Started by hand without being enabled: it runs, so it publishes.
             Case {
                 QStringLiteral("linked"), QStringLiteral("active"), false, {}, {}, PublishTimerState::publishing, {} },
             Case { QStringLiteral("enabled"), QStringLiteral("activating"), false, {}, {},
                 PublishTimerState::publishing, {} },
             // Enabled but not started in this session: nothing publishes until the next login.
             Case { QStringLiteral("enabled"), QStringLiteral("inactive"), false, {}, {}, PublishTimerState::off, {} },
             Case { QStringLiteral("disabled"), QStringLiteral("inactive"), false, {}, {}, PublishTimerState::off, {} },
             Case { QStringLiteral("linked"), QStringLiteral("failed"), false, {}, {}, PublishTimerState::off, {} },
             Case { QStringLiteral("masked"), QStringLiteral("inactive"), false, {}, {}, PublishTimerState::unavailable,
                 QStringLiteral("systemd keeps PELMORA's publishing timer masked, so it cannot run (systemctl --user "
                                "unmask pelmora-publish-due.timer lifts that).") },
             // Unknown to systemd: installed beside PELMORA it can be linked; else there is nothing to turn on.
             Case { std::nullopt, {}, true, {}, {}, PublishTimerState::off, {} },
             Case { std::nullopt, {}, false, {}, {}, PublishTimerState::notInstalled,
                 QStringLiteral("PELMORA's publishing timer is not installed with this copy of PELMORA.") },
             Case { QStringLiteral("enabled"), {}, false, QStringLiteral("GetUnitFileState"), serviceUnknown,
                 PublishTimerState::unavailable, noManager },
             Case { QStringLiteral("enabled"), {}, false, QStringLiteral("ActiveState"), serviceUnknown,
                 PublishTimerState::unavailable, noManager },
             // A session bus that only offers systemd's name for activation, which cannot start.
             Case { std::nullopt, {}, true, QStringLiteral("GetUnitFileState"),
                 QStringLiteral("org.freedesktop.DBus.Error.Spawn.ChildExited"), PublishTimerState::unavailable,
                 noManager },
             Case { QStringLiteral("enabled"), {}, false, QStringLiteral("GetUnitFileState"), accessDenied,
                 PublishTimerState::unavailable,
                 QStringLiteral("systemd did not say whether PELMORA's publishing timer is on: Access denied") },
         }) {
        SCOPED_TRACE(c.fileState.value_or(QStringLiteral("(unknown)")).toStdString() + " " + c.active.toStdString()
            + " " + c.failing.toStdString());
        manager = std::make_shared<ScriptedManager>();
        manager->fileState = c.fileState;
        manager->active = c.active;
        manager->failing = c.failing;
        manager->failName = c.failName;
        if (c.installed) {
            install();
        } else {
            for (const QString& unit : { PublishTimer::serviceUnit, PublishTimer::timerUnit })
                QFile::remove(path(unit));
        }
        const PublishTimerStatus status = waitForTask(timer().status());
        EXPECT_EQ(status.state, c.state);
        EXPECT_EQ(status.reason, c.reason);
        EXPECT_EQ(status.canEnable(), c.state == PublishTimerState::off);
    }
}

TEST_F(PublishTimerTest, TurningOnLinksTheInstalledUnitsThenEnablesReloadsAndStarts)
{
    install();
    EXPECT_EQ(waitForTask(timer().enable()), std::nullopt);
    EXPECT_EQ(manager->calls,
        QStringList({
            QStringLiteral("GetUnitFileState pelmora-publish-due.timer"),
            QStringLiteral("LinkUnitFiles ") + path(PublishTimer::serviceUnit) + u' ' + path(PublishTimer::timerUnit),
            QStringLiteral("EnableUnitFiles pelmora-publish-due.timer"),
            QStringLiteral("Reload"),
            QStringLiteral("StartUnit pelmora-publish-due.timer"),
        }));
    EXPECT_EQ(waitForTask(timer().status()).state, PublishTimerState::publishing);
}

TEST_F(PublishTimerTest, ATimerSystemdKnowsIsEnabledWithoutLinking)
{
    manager->fileState = QStringLiteral("disabled");
    EXPECT_EQ(waitForTask(timer().enable()), std::nullopt);
    EXPECT_EQ(manager->calls,
        QStringList({
            QStringLiteral("GetUnitFileState pelmora-publish-due.timer"),
            QStringLiteral("EnableUnitFiles pelmora-publish-due.timer"),
            QStringLiteral("Reload"),
            QStringLiteral("StartUnit pelmora-publish-due.timer"),
        }));
}

TEST_F(PublishTimerTest, TurningOnSaysWhyItDidNot)
{
    struct Case {
        bool installed;
        QString failing;
        QString failName;
        QString reason;
    };
    for (const Case& c : {
             Case { false, {}, {},
                 QStringLiteral("PELMORA's publishing timer is not installed with this copy of PELMORA.") },
             Case { true, QStringLiteral("EnableUnitFiles"), accessDenied,
                 QStringLiteral("systemd would not turn on PELMORA's publishing timer: Access denied") },
             Case { true, QStringLiteral("StartUnit"), accessDenied,
                 QStringLiteral("systemd would not turn on PELMORA's publishing timer: Access denied") },
             Case { true, QStringLiteral("GetUnitFileState"), serviceUnknown,
                 QStringLiteral("This desktop has no systemd user session to run PELMORA's publishing timer.") },
         }) {
        SCOPED_TRACE(c.failing.toStdString());
        manager = std::make_shared<ScriptedManager>();
        manager->failing = c.failing;
        manager->failName = c.failName;
        if (c.installed) {
            install();
        } else {
            for (const QString& unit : { PublishTimer::serviceUnit, PublishTimer::timerUnit })
                QFile::remove(path(unit));
        }
        EXPECT_EQ(waitForTask(timer().enable()), std::optional<QString>(c.reason));
        if (c.failing != u"StartUnit") {
            EXPECT_FALSE(manager->calls.contains(QStringLiteral("StartUnit pelmora-publish-due.timer")))
                << "nothing is started after a refusal";
        }
    }
}

TEST_F(PublishTimerTest, TheWatchKeepsTheLastAnswerAndSaysWhenItChanges)
{
    install();
    PublishTimerWatch watch(std::make_shared<PublishTimer>(manager, folder.path()));
    int changes = 0;
    QObject::connect(&watch, &PublishTimerWatch::changed, [&changes] { ++changes; });
    EXPECT_FALSE(watch.last());
    EXPECT_EQ(waitForTask(watch.refresh()).state, PublishTimerState::off);
    EXPECT_EQ(changes, 1);
    waitForTask(watch.refresh());
    EXPECT_EQ(changes, 1) << "the same answer again changes nothing";
    EXPECT_EQ(waitForTask(watch.enable()), std::nullopt);
    ASSERT_TRUE(watch.last());
    EXPECT_TRUE(watch.last()->publishes());
    EXPECT_EQ(changes, 2);
}

} // namespace
} // namespace pelmora
