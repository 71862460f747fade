// The built `pelmora` as the desktop runs it: a first process becomes the instance, later launches hand
// it their address and end. Each test has a private runtime and data folder, so the person's own
// PELMORA is never reached.

#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <vector>

namespace pelmora::host {
namespace {

class InstanceProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("runtime")));
        // What the processes make in their temporary folder goes with the test's own.
        ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("tmp")));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The demo workspace: nothing reaches a keychain or a network.
        ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("data/pelmora")));
        QFile mode(home.filePath(QStringLiteral("data/pelmora/mode.json")));
        ASSERT_TRUE(mode.open(QIODevice::WriteOnly));
        mode.write(R"({"demo": true})");
    }

    void TearDown() override
    {
        // Ended as a session ends them, so that each removes what it made; killed only if it does not end.
        for (const auto& process : running)
            end(*process);
    }

    static void end(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(testing::processHangLimitMs)) {
            ADD_FAILURE() << "the instance did not end on SIGTERM";
            process.kill();
            process.waitForFinished(testing::processHangLimitMs);
            return;
        }
        // Under the leak checker: whatever it left on the heap ends it with the checker's exit code.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << process.readAll().toStdString();
    }

    /// The demo workspaces' folders the processes made in their temporary folder.
    QStringList demoFolders() const
    {
        return QDir(home.filePath(QStringLiteral("tmp"))).entryList({ QStringLiteral("pelmora-demo-*") }, QDir::Dirs);
    }

    QString socketPath() const { return home.filePath(QStringLiteral("runtime/pelmora-instance")); }

    // The instance ending on SIGTERM may leave the thread data of a Qt thread (D-Bus's) that ends in the very
    // moment the process exits, held only by that thread's storage: a 152-byte block whose stack stops at Qt
    // Core's first frame, Qt's libraries having no frame pointers. Seen on two loaded cores. Only this child's
    // check passes over Qt Core's own blocks; every test process keeps the presets' suppressions alone.
    QString instanceLeakOptions(const QString& options) const
    {
        static const QRegularExpression suppressions(QStringLiteral("suppressions=([^:]*)"));
        const QRegularExpressionMatch found = suppressions.match(options);
        QFile preset(found.hasMatch() ? found.captured(1) : QString());
        QByteArray lines = preset.open(QIODevice::ReadOnly) ? preset.readAll() : QByteArray();
        lines += "\nleak:libQt6Core.so.6\n";
        const QString path = home.filePath(QStringLiteral("instance-lsan-suppressions.txt"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(lines) != lines.size())
            return options;
        QString result = options;
        if (found.hasMatch())
            result.replace(found.capturedStart(1), found.capturedLength(1), path);
        else
            result += (result.isEmpty() ? QString() : QStringLiteral(":")) + QStringLiteral("suppressions=") + path;
        return result;
    }

    std::unique_ptr<QProcess> launch(const QStringList& arguments)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("TMPDIR"), home.filePath(QStringLiteral("tmp")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true;qt.*.debug=false"));
        // No desktop bus: notifications stay off, and the person's session is never reached.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        environment.insert(
            QStringLiteral("LSAN_OPTIONS"), instanceLeakOptions(environment.value(QStringLiteral("LSAN_OPTIONS"))));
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
    QProcess* instance = startInstance({ QStringLiteral("pelmora://callback?code=firstsecret") });
    ASSERT_EQ(instance->state(), QProcess::Running) << instance->readAll().toStdString();
    ASSERT_TRUE(waitForLine(instance, QStringLiteral("Nothing waited for the address pelmora://callback")))
        << printed[instance].toStdString();

    EXPECT_EQ(launchAndWait({ QStringLiteral("pelmora://callback?code=latersecret&state=s") }), 0);
    EXPECT_EQ(launchAndWait({}), 0) << "a plain second launch only brings the window forward";
    QByteArray refusal;
    EXPECT_EQ(launchAndWait({ QStringLiteral("https://evil.example/?code=othersecret") }, &refusal), 2);
    EXPECT_TRUE(refusal.contains("takes only pelmora:// addresses")) << refusal.toStdString();
    ASSERT_TRUE(waitForLine(
        instance, QStringLiteral("PELMORA ignored an address that is not a pelmora:// address: https://evil.example")))
        << printed[instance].toStdString();
    EXPECT_EQ(instance->state(), QProcess::Running);

    // The forwarded address reached the workspace once, as did the first launch's own.
    const QString log = QString::fromUtf8(printed[instance]);
    EXPECT_EQ(log.count(QStringLiteral("Nothing waited for the address pelmora://callback")), 2) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("secret"))) << "a sign-in's code never reaches a log line";
}

TEST_F(InstanceProcessTest, ALaterLaunchWithASyncFileHandsItToTheRunningInstance)
{
    QProcess* instance = startInstance({ QStringLiteral("pelmora://callback?code=own") });
    ASSERT_TRUE(waitForLine(instance, QStringLiteral("Nothing waited for the address pelmora://callback")))
        << printed[instance].toStdString();

    const QString opened = home.filePath(QStringLiteral("Shared sets.pelmorasync"));
    QFile file(opened);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QByteArray output;
    EXPECT_EQ(launchAndWait({ QUrl::fromLocalFile(opened).toString() }, &output), 0) << output.toStdString();
    ASSERT_TRUE(waitForLine(instance, QStringLiteral("PELMORA offers the opened sync file Shared sets.pelmorasync.")))
        << printed[instance].toStdString();

    // A file of another kind is no sync file, and no pelmora:// address either.
    const QString other = home.filePath(QStringLiteral("notes.txt"));
    QFile otherFile(other);
    ASSERT_TRUE(otherFile.open(QIODevice::WriteOnly));
    otherFile.close();
    EXPECT_EQ(launchAndWait({ other }, &output), 2) << output.toStdString();
    EXPECT_EQ(instance->state(), QProcess::Running);
    printed[instance] += instance->readAll();
    EXPECT_EQ(QString::fromUtf8(printed[instance]).count(QStringLiteral("PELMORA offers the opened sync file")), 1);
}

TEST_F(InstanceProcessTest, AnInstanceThatWasKilledIsReplacedByTheNextLaunch)
{
    QProcess* first = startInstance();
    ASSERT_EQ(first->state(), QProcess::Running);
    ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
    ASSERT_TRUE(first->waitForFinished(testing::processHangLimitMs));
    ASSERT_TRUE(QFileInfo::exists(socketPath())) << "a killed instance leaves its socket";

    // Once its own address has reached its workspace, the new process listens.
    QProcess* second = startInstance({ QStringLiteral("pelmora://callback?code=own") });
    ASSERT_TRUE(waitForLine(second, QStringLiteral("Nothing waited for the address pelmora://callback")))
        << printed[second].toStdString();
    EXPECT_EQ(launchAndWait({ QStringLiteral("pelmora://callback?code=c") }), 0) << "the new process is the instance";
    ASSERT_TRUE(testing::waitUntil([&] {
        printed[second] += second->readAll();
        return QString::fromUtf8(printed[second]).count(QStringLiteral("Nothing waited for the address")) == 2;
    })) << printed[second].toStdString();
    EXPECT_EQ(second->state(), QProcess::Running);
}

TEST_F(InstanceProcessTest, AStartMapsNoneOfFfmpegsLibraries)
{
    // Its workspace is open once its own address reached it: the composer has asked what videos it can make.
    QProcess* instance = startInstance({ QStringLiteral("pelmora://callback?code=own") });
    ASSERT_TRUE(waitForLine(instance, QStringLiteral("Nothing waited for the address pelmora://callback")))
        << printed[instance].toStdString();
    QFile maps(QStringLiteral("/proc/%1/maps").arg(instance->processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_TRUE(mapped.contains("/libQt6Gui.so")) << "the maps were not read";
    for (const char* library : { "/libavcodec.so", "/libavformat.so", "/libavfilter.so", "/libavutil.so",
             "/libswscale.so", "/libswresample.so", "/libpelmora_video.so" })
        EXPECT_FALSE(mapped.contains(library)) << "a start mapped " << library;
}

TEST_F(InstanceProcessTest, ASessionThatEndsTheInstanceLetsItRemoveTheDemoFolderAndItsSocket)
{
    QProcess* instance = startInstance({ QStringLiteral("pelmora://callback?code=own") });
    ASSERT_TRUE(waitForLine(instance, QStringLiteral("Nothing waited for the address pelmora://callback")))
        << printed[instance].toStdString();
    EXPECT_EQ(demoFolders().size(), 1) << "the demo workspace keeps its photos in a temporary folder";

    instance->terminate();
    ASSERT_TRUE(instance->waitForFinished(testing::processHangLimitMs));
    EXPECT_EQ(instance->exitStatus(), QProcess::NormalExit) << "the signal ended the loop, not the process";
    EXPECT_EQ(instance->exitCode(), 0);
    EXPECT_TRUE(demoFolders().isEmpty()) << demoFolders().join(u' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(socketPath()));
}

TEST_F(InstanceProcessTest, ThePeriodicTaskNeverTakesTheInstanceName)
{
    // The task runs on its own and makes no socket, during its run or after it.
    auto task = launch({ QStringLiteral("--publish-due") });
    bool sawSocket = false;
    EXPECT_TRUE(testing::waitUntil([&] {
        sawSocket = sawSocket || QFileInfo::exists(socketPath());
        return task->state() == QProcess::NotRunning;
    }));
    EXPECT_FALSE(sawSocket);
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("runtime/pelmora-instance.lock"))));
    // Without a keychain here the run itself fails; what it leaves on the heap is what is checked.
    const QByteArray output = task->readAll();
    EXPECT_EQ(task->exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_FALSE(output.contains("LeakSanitizer")) << output.toStdString();
}

} // namespace
} // namespace pelmora::host
