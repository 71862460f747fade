// The built `pelmora` as the desktop runs it: a first process becomes the instance, later launches hand
// it their address and end. Each test has a private runtime and data folder, so the person's own
// PELMORA is never reached.

#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <vector>

namespace pelmora::host {
namespace {

using namespace Qt::StringLiterals;

class InstanceProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(QDir(home.path()).mkpath(u"runtime"_s));
        QFile::setPermissions(
            home.filePath(u"runtime"_s), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The demo workspace: nothing reaches a keychain or a network.
        ASSERT_TRUE(QDir(home.path()).mkpath(u"data/pelmora"_s));
        QFile mode(home.filePath(u"data/pelmora/mode.json"_s));
        ASSERT_TRUE(mode.open(QIODevice::WriteOnly));
        mode.write(R"({"demo": true})");
    }

    void TearDown() override
    {
        for (const auto& process : running) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(testing::processHangLimitMs);
            }
        }
    }

    QString socketPath() const { return home.filePath(u"runtime/pelmora-instance"_s); }

    std::unique_ptr<QProcess> launch(const QStringList& arguments)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_RUNTIME_DIR"_s, home.filePath(u"runtime"_s));
        environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
        environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
        environment.insert(u"XDG_CACHE_HOME"_s, home.filePath(u"cache"_s));
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"QT_LOGGING_RULES"_s, u"*.debug=true;qt.*.debug=false"_s);
        // No desktop bus: notifications stay off, and the person's session is never reached.
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/bus"_s);
        environment.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0"_s);
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QStringLiteral(PELMORA_HOST_EXECUTABLE), arguments);
        EXPECT_TRUE(process->waitForStarted(testing::processHangLimitMs));
        return process;
    }

    // A later launch: it must end by itself.
    int launchAndWait(const QStringList& arguments, QByteArray* output = nullptr)
    {
        auto process = launch(arguments);
        EXPECT_TRUE(process->waitForFinished(testing::processHangLimitMs)) << "the later launch never ended";
        if (output)
            *output = process->readAll();
        return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    }

    // Starts the instance and waits until it listens and its workspace takes addresses.
    QProcess* startInstance(const QStringList& arguments = {})
    {
        running.push_back(launch(arguments));
        QProcess* instance = running.back().get();
        EXPECT_TRUE(testing::waitUntil(
            [&] { return QFileInfo::exists(socketPath()) || instance->state() == QProcess::NotRunning; }));
        return instance;
    }

    // Everything the instance printed so far, gathered as it comes.
    bool waitForLine(QProcess* instance, const QString& line)
    {
        return testing::waitUntil([&] {
            printed[instance] += instance->readAll();
            return QString::fromUtf8(printed[instance]).contains(line) || instance->state() == QProcess::NotRunning;
        }) && QString::fromUtf8(printed[instance]).contains(line);
    }

    QTemporaryDir home;
    std::vector<std::unique_ptr<QProcess>> running;
    std::map<QProcess*, QByteArray> printed;
};

TEST_F(InstanceProcessTest, LaterLaunchesHandOverAndEndWhileTheInstanceKeepsRunning)
{
    // The first launch's own address waits for the workspace, which has no sign-in waiting for it.
    QProcess* instance = startInstance({ u"pelmora://callback?code=firstsecret"_s });
    ASSERT_EQ(instance->state(), QProcess::Running) << instance->readAll().toStdString();
    ASSERT_TRUE(waitForLine(instance, u"Nothing waited for the address pelmora://callback"_s))
        << printed[instance].toStdString();

    EXPECT_EQ(launchAndWait({ u"pelmora://callback?code=latersecret&state=s"_s }), 0);
    EXPECT_EQ(launchAndWait({}), 0) << "a plain second launch only brings the window forward";
    QByteArray refusal;
    EXPECT_EQ(launchAndWait({ u"https://evil.example/?code=othersecret"_s }, &refusal), 2);
    EXPECT_TRUE(refusal.contains("takes only pelmora:// addresses")) << refusal.toStdString();
    ASSERT_TRUE(
        waitForLine(instance, u"PELMORA ignored an address that is not a pelmora:// address: https://evil.example"_s))
        << printed[instance].toStdString();
    EXPECT_EQ(instance->state(), QProcess::Running);

    // The forwarded address reached the workspace once, as did the first launch's own.
    const QString log = QString::fromUtf8(printed[instance]);
    EXPECT_EQ(log.count(u"Nothing waited for the address pelmora://callback"_s), 2) << log.toStdString();
    EXPECT_FALSE(log.contains(u"secret"_s)) << "a sign-in's code never reaches a log line";
}

TEST_F(InstanceProcessTest, AnInstanceThatWasKilledIsReplacedByTheNextLaunch)
{
    QProcess* first = startInstance();
    ASSERT_EQ(first->state(), QProcess::Running);
    ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
    ASSERT_TRUE(first->waitForFinished(testing::processHangLimitMs));
    ASSERT_TRUE(QFileInfo::exists(socketPath())) << "a killed instance leaves its socket";

    // Once its own address has reached its workspace, the new process listens.
    QProcess* second = startInstance({ u"pelmora://callback?code=own"_s });
    ASSERT_TRUE(waitForLine(second, u"Nothing waited for the address pelmora://callback"_s))
        << printed[second].toStdString();
    EXPECT_EQ(launchAndWait({ u"pelmora://callback?code=c"_s }), 0) << "the new process is the instance";
    ASSERT_TRUE(testing::waitUntil([&] {
        printed[second] += second->readAll();
        return QString::fromUtf8(printed[second]).count(u"Nothing waited for the address"_s) == 2;
    })) << printed[second].toStdString();
    EXPECT_EQ(second->state(), QProcess::Running);
}

TEST_F(InstanceProcessTest, ThePeriodicTaskNeverTakesTheInstanceName)
{
    // The task runs on its own and makes no socket, during its run or after it.
    auto task = launch({ u"--publish-due"_s });
    bool sawSocket = false;
    EXPECT_TRUE(testing::waitUntil([&] {
        sawSocket = sawSocket || QFileInfo::exists(socketPath());
        return task->state() == QProcess::NotRunning;
    }));
    EXPECT_FALSE(sawSocket);
    EXPECT_FALSE(QFileInfo::exists(home.filePath(u"runtime/pelmora-instance.lock"_s)));
}

} // namespace
} // namespace pelmora::host
