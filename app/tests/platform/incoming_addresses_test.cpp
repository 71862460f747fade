#include "platform/app_auth_broker.h"
#include "platform/debug_console.h"
#include "platform/incoming_addresses.h"

#include "virtual_time.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

QCoro::Task<void> openNowhere(QUrl)
{
    co_return;
}

TEST(IncomingAddresses, WaitForStartUpThenEndTheWaitingSignInOnce)
{
    testing::VirtualTime time;
    DesktopAuthSession session(openNowhere, time.delay());
    auto signingIn = session.run(
        QUrl(QStringLiteral("https://net.example/authorize")), QStringLiteral("pelmora"), std::chrono::minutes(5));
    testing::drainEvents();
    ASSERT_EQ(session.waiting(), 1u);

    IncomingAddresses inbox;
    DebugConsoleCapture console;
    // Before start-up names a taker, the first launch's own address and a forwarded one wait, in order.
    EXPECT_TRUE(inbox.receive(QUrl(QStringLiteral("pelmora://callback?code=first&state=s"))));
    EXPECT_TRUE(inbox.receive(QUrl(QStringLiteral("pelmora://callback?code=second&state=s"))));
    EXPECT_EQ(inbox.waiting(), 2);
    QList<QUrl> taken;
    inbox.setTaker([&](const QUrl& address) {
        taken.append(address);
        return session.deliver(address);
    });
    EXPECT_EQ(inbox.waiting(), 0);
    EXPECT_EQ(taken.size(), 2);
    EXPECT_EQ(testing::waitForTask(std::move(signingIn)), QStringLiteral("pelmora://callback?code=first&state=s"))
        << "the first address ends the sign-in";

    // The second found nothing waiting: said so without its code.
    ASSERT_EQ(console.lines().size(), 1) << console.lines().join(u'\n').toStdString();
    EXPECT_EQ(console.lines()[0], QStringLiteral("Nothing waited for the address pelmora://callback"));
    // The lost time-out still waits on virtual time: end it, so nothing stays suspended.
    time.flush();
    testing::drainEvents();
}

TEST(IncomingAddresses, OnlyThePelmoraSchemeIsTakenAndTheRefusalKeepsSecretsOut)
{
    const struct {
        const char* address;
        const char* logged;
    } refused[] = {
        { "https://evil.example/secret/callback?code=secret#token=t", "https://evil.example" },
        { "pelmorax://callback?code=secret", "pelmorax://callback" },
        { "file:///home/me/secret", "file://" },
        { "user:secret@callback", "user:" },
        { "callback?code=secret", "(not an address)" },
        { "", "(not an address)" },
    };
    IncomingAddresses inbox;
    int takes = 0;
    inbox.setTaker([&](const QUrl&) { return ++takes > 0; });
    for (const auto& c : refused) {
        SCOPED_TRACE(c.address);
        DebugConsoleCapture console;
        EXPECT_FALSE(inbox.receive(QUrl(QString::fromUtf8(c.address))));
        ASSERT_EQ(console.lines().size(), 1);
        EXPECT_EQ(console.lines()[0],
            QStringLiteral("Ignored an address that is not a pelmora:// address: ") + QString::fromUtf8(c.logged));
        EXPECT_FALSE(console.lines()[0].contains(QStringLiteral("secret")));
    }
    EXPECT_EQ(takes, 0);
    // Schemes are case-insensitive: the desktop may hand the scheme in capitals.
    EXPECT_TRUE(inbox.receive(QUrl(QStringLiteral("PELMORA://callback?code=c"))));
    EXPECT_EQ(takes, 1);
}

TEST(IncomingAddresses, BeforeStartUpOnlyTheFirstFewWaitAndNoAddressIsOverlong)
{
    IncomingAddresses inbox;
    DebugConsoleCapture console;
    const auto numbered
        = [](qsizetype i) { return QUrl(QStringLiteral("pelmora://callback?code=secret%1&state=s").arg(i)); };
    for (qsizetype i = 0; i < IncomingAddresses::mostWaiting; ++i)
        EXPECT_TRUE(inbox.receive(numbered(i))) << i;
    EXPECT_TRUE(console.lines().isEmpty());
    // A page that opens addresses without end cannot push out those that came first.
    for (qsizetype i = IncomingAddresses::mostWaiting; i < 3 * IncomingAddresses::mostWaiting; ++i)
        EXPECT_FALSE(inbox.receive(numbered(i))) << i;
    EXPECT_EQ(inbox.waiting(), IncomingAddresses::mostWaiting);
    ASSERT_EQ(console.lines().size(), 2 * IncomingAddresses::mostWaiting);
    EXPECT_EQ(
        console.lines()[0], QStringLiteral("Ignored an address while too many wait for start-up: pelmora://callback"));

    // The longest address still fits; one beyond it is no sign-in answer, before start-up or after.
    const QString start = QStringLiteral("pelmora://callback?state=s&code=");
    const QUrl longest(start + QString(IncomingAddresses::longestAddress - start.size(), u'x'));
    const QUrl overlong(start + QString(IncomingAddresses::longestAddress - start.size() + 1, u'x'));
    ASSERT_EQ(longest.toEncoded().size(), IncomingAddresses::longestAddress);
    const qsizetype before = console.lines().size();
    EXPECT_FALSE(inbox.receive(overlong));
    QList<QUrl> taken;
    inbox.setTaker([&](const QUrl& address) {
        taken.append(address);
        return true;
    });
    ASSERT_EQ(taken.size(), IncomingAddresses::mostWaiting);
    for (qsizetype i = 0; i < IncomingAddresses::mostWaiting; ++i)
        EXPECT_EQ(taken[i], numbered(i)) << "in order, the first ones";
    EXPECT_FALSE(inbox.receive(overlong));
    EXPECT_TRUE(inbox.receive(longest));
    EXPECT_EQ(taken.size(), IncomingAddresses::mostWaiting + 1);
    EXPECT_EQ(
        console.lines().mid(before), QStringList(2, QStringLiteral("Ignored an overlong address: pelmora://callback")));
    for (const QString& line : console.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("secret")) || line.contains(QStringLiteral("xxx")));
}

TEST(IncomingAddresses, ReachableOnlyWhenTheHostForwardsAndTheDesktopKnowsTheHandler)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QByteArray oldHome = qgetenv("XDG_DATA_HOME"), oldDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    qputenv("XDG_DATA_DIRS", data.filePath(QStringLiteral("none")).toUtf8());

    IncomingAddresses inbox;
    EXPECT_FALSE(inbox.reachable());
    inbox.setForwardedByHost(true);
    EXPECT_FALSE(inbox.reachable()) << "no .desktop file names the handler";
    ASSERT_TRUE(QDir(data.path()).mkpath(QStringLiteral("applications")));
    QFile desktop(data.filePath(QStringLiteral("applications/") + desktopApplicationId() + QStringLiteral(".desktop")));
    ASSERT_TRUE(desktop.open(QIODevice::WriteOnly));
    desktop.write("[Desktop Entry]\nType=Application\nName=PELMORA\nExec=pelmora %u\n");
    desktop.close();
    EXPECT_TRUE(inbox.reachable());
    inbox.setForwardedByHost(false);
    EXPECT_FALSE(inbox.reachable()) << "a process no host forwards to never gets the addresses";

    qputenv("XDG_DATA_HOME", oldHome);
    qputenv("XDG_DATA_DIRS", oldDirs);
    if (oldHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    if (oldDirs.isNull())
        qunsetenv("XDG_DATA_DIRS");
}

} // namespace
} // namespace pelmora
