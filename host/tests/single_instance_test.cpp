#include "single_instance.h"

#include "wait_for.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pelmora::host {
namespace {

using namespace Qt::StringLiterals;
using Claim = SingleInstance::Claim;

// A later launch claims from another thread (its calls block, as in a process of its own) while this
// thread's event loop lets the running instance answer.
Claim claimFromLaterLaunch(const QString& serverName, std::optional<QString> address)
{
    std::atomic<bool> done = false;
    Claim result = Claim::Alone;
    std::unique_ptr<QThread> launch(QThread::create([&] {
        SingleInstance later(serverName);
        result = later.claim(address);
        done = true;
    }));
    launch->start();
    EXPECT_TRUE(testing::waitUntil([&] { return done.load(); })) << "the later launch never ended";
    launch->wait();
    return result;
}

// What a crashed instance leaves: a socket file that nobody listens on.
bool leaveStaleSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = path.toLocal8Bit();
    std::strncpy(address.sun_path, name.constData(), sizeof(address.sun_path) - 1);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound && QFileInfo::exists(path);
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(runtime.isValid()); }

    QTemporaryDir runtime;
    const QString name = runtime.filePath(u"pelmora-instance"_s);
};

TEST_F(SingleInstanceTest, ALaterLaunchHandsItsAddressOverOnceAndTheWindowComesForward)
{
    SingleInstance instance(name);
    ASSERT_EQ(instance.claim(std::nullopt), Claim::Primary);
    EXPECT_TRUE(instance.listening());
    QSignalSpy addresses(&instance, &SingleInstance::addressReceived);
    QSignalSpy raises(&instance, &SingleInstance::raiseRequested);

    const QString answer = u"pelmora://callback?code=c%20x&state=s1"_s;
    EXPECT_EQ(claimFromLaterLaunch(name, answer), Claim::HandedOver);
    testing::drainEvents();
    ASSERT_EQ(addresses.size(), 1);
    EXPECT_EQ(addresses[0][0].toUrl().toString(QUrl::FullyEncoded), answer) << "the query arrives whole";
    EXPECT_EQ(raises.size(), 1);

    // Without an address the later launch only asks the window to come forward.
    EXPECT_EQ(claimFromLaterLaunch(name, std::nullopt), Claim::HandedOver);
    testing::drainEvents();
    EXPECT_EQ(addresses.size(), 1);
    EXPECT_EQ(raises.size(), 2);
}

TEST_F(SingleInstanceTest, AddressesOfOtherSchemesAreRefusedAndLoggedWithoutTheirQuery)
{
    SingleInstance instance(name);
    ASSERT_EQ(instance.claim(std::nullopt), Claim::Primary);
    QSignalSpy addresses(&instance, &SingleInstance::addressReceived);
    QSignalSpy raises(&instance, &SingleInstance::raiseRequested);

    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { warnings.append(message); });
    for (const QString& refused : { u"https://evil.example/callback?code=secret"_s, u"file:///home/me/secret"_s,
             u"pelmora:/%zz?code=secret"_s, u"just-some-file.txt"_s }) {
        SCOPED_TRACE(refused.toStdString());
        EXPECT_EQ(claimFromLaterLaunch(name, refused), Claim::Refused);
    }
    testing::drainEvents();
    qInstallMessageHandler(previous);

    EXPECT_EQ(addresses.size(), 0);
    EXPECT_EQ(raises.size(), 0);
    ASSERT_EQ(warnings.size(), 4);
    EXPECT_EQ(warnings[0], u"PELMORA ignored an address that is not a pelmora:// address: https://evil.example"_s);
    for (const QString& line : std::as_const(warnings))
        EXPECT_FALSE(line.contains(u"secret"_s)) << line.toStdString();
}

TEST_F(SingleInstanceTest, ASocketLeftByACrashedInstanceIsRemovedAndTheNewProcessTakesOver)
{
    ASSERT_TRUE(leaveStaleSocket(name));
    SingleInstance instance(name);
    EXPECT_EQ(instance.claim(u"pelmora://callback?code=first"_s), Claim::Primary)
        << "nobody answers on the old socket: this process is the instance";
    ASSERT_TRUE(instance.listening());
    QSignalSpy addresses(&instance, &SingleInstance::addressReceived);
    EXPECT_EQ(claimFromLaterLaunch(name, u"pelmora://callback?code=next"_s), Claim::HandedOver);
    testing::drainEvents();
    ASSERT_EQ(addresses.size(), 1);
    EXPECT_EQ(addresses[0][0].toUrl().query(), u"code=next"_s);
}

TEST_F(SingleInstanceTest, TheLastInstanceToCloseLeavesTheNameFree)
{
    {
        SingleInstance first(name);
        ASSERT_EQ(first.claim(std::nullopt), Claim::Primary);
    }
    SingleInstance second(name);
    EXPECT_EQ(second.claim(std::nullopt), Claim::Primary);
}

TEST(SingleInstanceArguments, TheAddressIsTheFirstArgumentThatIsNotAnOption)
{
    const struct {
        QStringList arguments;
        std::optional<QString> address;
    } cases[] = {
        { { u"pelmora"_s }, std::nullopt },
        { { u"pelmora"_s, u"--minimized"_s }, std::nullopt },
        { { u"pelmora"_s, u"pelmora://callback?code=c"_s }, u"pelmora://callback?code=c"_s },
        { { u"pelmora"_s, u"--minimized"_s, u"pelmora://x"_s, u"pelmora://y"_s }, u"pelmora://x"_s },
        { { u"pelmora"_s, u""_s }, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        EXPECT_EQ(SingleInstance::addressArgument(c.arguments), c.address);
    }
}

TEST(SingleInstanceArguments, TheNameLivesInTheUsersRuntimeFolder)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    EXPECT_EQ(SingleInstance::defaultServerName(), runtime.filePath(u"pelmora-instance"_s));
    if (old.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", old);
}

} // namespace
} // namespace pelmora::host
