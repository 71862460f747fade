/*
 * Exercises the hand-over between a running instance and later launches over a real local socket
 * in a temporary folder. Usually the test thread claims the name first and attaches signal spies,
 * then a helper claims the same name from a second thread while the test thread's event loop
 * answers. The claim result tells the launch's side of the exchange, and the spies tell the
 * instance's side. Other tests cover what surrounds the socket: the peer's user, the lock file,
 * the program's arguments and the folder that the name lives in. Message handlers and environment
 * variables belong to the whole process, so a test that changes them puts them back.
 */
#include "single_instance.h"

#include "wait_for.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace pelmora::host {
namespace {

using Claim = SingleInstance::Claim;

// A later launch claims from another thread (its calls block, as in a process of its own) while this
// thread's event loop lets the running instance answer.
// `user`: whose processes the later launch talks to (by default its own).
Claim claimFromLaterLaunch(
    const QString& serverName, std::optional<QString> address, std::optional<uid_t> user = std::nullopt)
{
    // Only the flag is polled across threads. The plain result is written before the flag is set
    // and read after wait() has joined the thread, so it needs no lock.
    std::atomic<bool> done = false;
    Claim result = Claim::Alone;
    // The later instance is built inside the lambda because a Qt object belongs to the thread that
    // creates it. The lambda captures this function's locals by reference, so the function must
    // not return before the thread has ended.
    std::unique_ptr<QThread> launch(QThread::create([&] {
        SingleInstance later(serverName);
        if (user)
            later.setUser(*user);
        result = later.claim(address);
        done = true;
    }));
    launch->start();
    EXPECT_TRUE(testing::waitUntil([&] { return done.load(); })) << "the later launch never ended";
    // Reached even when the expectation above has failed, since EXPECT does not return. Without
    // the join the thread could outlive the variables it refers to.
    launch->wait();
    return result;
}

// What a crashed instance leaves: a socket file that nobody listens on.
bool leaveStaleSocket(const QString& path)
{
    // bind() creates the file, and closing the descriptor does not remove it. As listen() is never
    // called, a later connect finds the file but is refused.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = path.toLocal8Bit();
    // The structure starts zeroed and one byte is held back, so the path is terminated even when
    // it is cut short.
    std::strncpy(address.sun_path, name.constData(), sizeof(address.sun_path) - 1);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    // Checking the full path catches a name too long for the address: bind() would then have made
    // a file under the shortened name.
    return bound && QFileInfo::exists(path);
}

// Every warning while it lives, from any thread.
class WarningCapture {
public:
    // The former handler is kept for the destructor and gets no messages meanwhile. The message
    // type is not looked at, so messages of other severities are collected as well.
    WarningCapture() { m_previous = qInstallMessageHandler(&WarningCapture::handle); }
    ~WarningCapture() { qInstallMessageHandler(m_previous); }
    QStringList lines() const
    {
        // The list is copied while the lock is held, so the caller can go through it while other
        // threads go on logging.
        const QMutexLocker guard(&mutex());
        return caught();
    }

private:
    static QMutex& mutex()
    {
        // Qt takes a plain function pointer as handler, which cannot carry an object. The lock and
        // the list are therefore static, and made on first use.
        static QMutex m;
        return m;
    }
    static QStringList& caught()
    {
        static QStringList lines;
        return lines;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        const QMutexLocker guard(&mutex());
        caught().append(message);
    }
    QtMessageHandler m_previous;

public:
    // The lines are static and outlive each capture, so a test that counts them has to clear them
    // first or it would also count those of an earlier test.
    static void clear()
    {
        const QMutexLocker guard(&mutex());
        caught().clear();
    }
};

// Sets environment variables for one test and puts them back after it.
class EnvironmentOverride {
public:
    ~EnvironmentOverride()
    {
        // Undone from last to first, because one variable may be set several times. If A was "x"
        // and is set to "y" and then "z", the saved values are "x" and "y"; going backwards writes
        // "y" and then "x", which leaves the original.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            // A null value means that the variable did not exist, which differs from an empty one:
            // the first has to be removed again, the second set to an empty text.
            if (it->second.isNull())
                qunsetenv(it->first.constData());
            else
                qputenv(it->first.constData(), it->second);
        }
    }
    void set(const char* name, const std::optional<QString>& value)
    {
        // The old value has to be read before the change below. Without a value the variable is
        // removed, which lets a test tell "not set" from "empty".
        m_saved.emplace_back(name, qgetenv(name));
        if (value)
            qputenv(name, value->toUtf8());
        else
            qunsetenv(name);
    }

private:
    std::vector<std::pair<QByteArray, QByteArray>> m_saved;
};

// Mode 0700 in octal: full access for the owner and none for group or others.
constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

class SingleInstanceTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works with a name in a
    // folder that could not be made.
    void SetUp() override { ASSERT_TRUE(runtime.isValid()); }

    // Must stay declared before the name, whose initializer asks this folder for a path. Each test
    // gets a folder of its own, so sockets and lock files never meet between tests.
    QTemporaryDir runtime;
    const QString name = runtime.filePath(QStringLiteral("pelmora-instance"));
};

TEST_F(SingleInstanceTest, ALaterLaunchHandsItsAddressOverOnceAndTheWindowComesForward)
{
    SingleInstance instance(name);
    ASSERT_EQ(instance.claim(std::nullopt), Claim::Primary);
    EXPECT_TRUE(instance.listening());
    // The spies are attached after the instance has claimed, so they record only what later
    // launches cause.
    QSignalSpy addresses(&instance, &SingleInstance::addressReceived);
    QSignalSpy raises(&instance, &SingleInstance::raiseRequested);

    const QString answer = QStringLiteral("pelmora://callback?code=c%20x&state=s1");
    EXPECT_EQ(claimFromLaterLaunch(name, answer), Claim::HandedOver);
    // Runs the events that are still waiting, so that the counts below also catch a signal
    // delivered late or twice.
    testing::drainEvents();
    ASSERT_EQ(addresses.size(), 1);
    // The encoded form is compared because the code holds "%20": decoding it on the way would turn
    // it into a space, and the text would no longer match.
    EXPECT_EQ(addresses[0][0].toUrl().toString(QUrl::FullyEncoded), answer) << "the query arrives whole";
    EXPECT_EQ(raises.size(), 1);

    // Without an address the later launch only asks the window to come forward.
    EXPECT_EQ(claimFromLaterLaunch(name, std::nullopt), Claim::HandedOver);
    testing::drainEvents();
    EXPECT_EQ(addresses.size(), 1);
    // The spy adds up over both launches: one raise came with the address and one without, while
    // the address count stays at 1.
    EXPECT_EQ(raises.size(), 2);
}

// A later launch opened with a sync file: claims from another thread, as `claimFromLaterLaunch`.
Claim openFromLaterLaunch(const QString& serverName, const QString& syncFile)
{
    std::atomic<bool> done = false;
    Claim result = Claim::Alone;
    std::unique_ptr<QThread> launch(QThread::create([&] {
        SingleInstance later(serverName);
        // The only difference from the helper above is the request: the path goes through
        // claimOpening(), not through claim(). The flag, the join and the captured locals follow
        // the same rules.
        result = later.claimOpening(syncFile);
        done = true;
    }));
    launch->start();
    EXPECT_TRUE(testing::waitUntil([&] { return done.load(); })) << "the later launch never ended";
    launch->wait();
    return result;
}

TEST_F(SingleInstanceTest, ALaterLaunchHandsItsSyncFileOverAsAPathAndNeverAsAnAddress)
{
    SingleInstance instance(name);
    ASSERT_EQ(instance.claim(std::nullopt), Claim::Primary);
    QSignalSpy files(&instance, &SingleInstance::syncFileReceived);
    QSignalSpy addresses(&instance, &SingleInstance::addressReceived);
    QSignalSpy raised(&instance, &SingleInstance::raiseRequested);

    // A name with a space, a line break and letters beyond ASCII arrives whole.
    const QString opened = runtime.filePath(QStringLiteral("Home sets\nÉté.pelmorasync"));
    // The file has to exist before the launch, since the running instance refuses a path where
    // nothing is. Its content plays no part, so it is left empty.
    QFile file(opened);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(openFromLaterLaunch(name, opened), Claim::HandedOver);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.at(0).at(0).toString(), opened);
    EXPECT_EQ(raised.size(), 1);
    // A file brings the window forward like an address does, but must never show up as an address
    // as well.
    EXPECT_TRUE(addresses.isEmpty());

    // The old requests still hold.
    EXPECT_EQ(claimFromLaterLaunch(name, QStringLiteral("pelmora://callback?code=c")), Claim::HandedOver);
    EXPECT_EQ(addresses.size(), 1);
    EXPECT_EQ(files.size(), 1);
}

// One path that the instance must turn down, with the words that name it in a failure message.
struct RefusedOpening {
    const char* what;
    const char* path; // under the test's folder unless absolute
    bool make; // a file is made at the path
};

// The rows cover a wrong ending, a missing file, a folder and a device. The folder's row has no
// file made for it because the test creates that folder itself before the loop.
const RefusedOpening refusedOpenings[] = {
    { "a file of another kind", "notes.txt", true },
    { "a sync file that is not there", "gone.pelmorasync", false },
    { "a folder with a sync file's name", "folder.pelmorasync", false },
    { "a device", "/dev/null", false },
};

TEST_F(SingleInstanceTest, AnOpenedPathThatIsNotASyncFileIsRefusedByTheInstance)
{
    SingleInstance instance(name);
    ASSERT_EQ(instance.claim(std::nullopt), Claim::Primary);
    QSignalSpy files(&instance, &SingleInstance::syncFileReceived);
    QSignalSpy raised(&instance, &SingleInstance::raiseRequested);
    ASSERT_TRUE(QDir(runtime.path()).mkdir(QStringLiteral("folder.pelmorasync")));
    for (const RefusedOpening& refused : refusedOpenings) {
        SCOPED_TRACE(refused.what);
        // QTemporaryDir::filePath() does not accept absolute paths, so the device's path has to go
        // round it.
        const QString path = QDir::isAbsolutePath(QString::fromUtf8(refused.path))
            ? QString::fromUtf8(refused.path)
            : runtime.filePath(QString::fromUtf8(refused.path));
        if (refused.make) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        EXPECT_EQ(openFromLaterLaunch(name, path), Claim::Refused);
    }
    // A refusal must leave no trace in the running instance: neither a file is announced nor is
    // the window brought forward.
    EXPECT_TRUE(files.isEmpty());
    EXPECT_TRUE(raised.isEmpty());
}

TEST(SingleInstanceArguments, ASyncFilePathIsAnAbsolutePathOfAnExistingRegularSyncFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString opened = folder.filePath(QStringLiteral("PELMORA.pelmorasync"));
    QFile file(opened);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(SingleInstance::isSyncFilePath(opened));
    // The name alone would fit, so this is refused for being relative: a later launch may have
    // another working folder than the instance that receives the path.
    EXPECT_FALSE(SingleInstance::isSyncFilePath(QStringLiteral("PELMORA.pelmorasync"))) << "a relative path";
    EXPECT_FALSE(SingleInstance::isSyncFilePath(opened + QStringLiteral(".txt")));
    EXPECT_FALSE(SingleInstance::isSyncFilePath(folder.path()));
}

TEST_F(SingleInstanceTest, AddressesOfOtherSchemesAreRefusedAndLoggedWithoutTheirQuery)
{
    SingleInstance instance(name);
    ASSERT_EQ(instance.claim(std::nullopt), Claim::Primary);
    QSignalSpy addresses(&instance, &SingleInstance::addressReceived);
    QSignalSpy raises(&instance, &SingleInstance::raiseRequested);

    // A lambda has to capture nothing to serve as a message handler, so the list is static. It is
    // cleared at the start because it keeps its lines when the test is repeated in one process.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { warnings.append(message); });
    // In turn: another scheme with a host, a local file, the right scheme with a broken percent
    // escape, and a text without a scheme.
    for (const QString& refused :
        { QStringLiteral("https://evil.example/callback?code=secret"), QStringLiteral("file:///home/me/secret"),
            QStringLiteral("pelmora:/%zz?code=secret"), QStringLiteral("just-some-file.txt") }) {
        SCOPED_TRACE(refused.toStdString());
        EXPECT_EQ(claimFromLaterLaunch(name, refused), Claim::Refused);
    }
    testing::drainEvents();
    // Put back before the checks, so that messages logged from here on reach the usual handler.
    qInstallMessageHandler(previous);

    EXPECT_EQ(addresses.size(), 0);
    EXPECT_EQ(raises.size(), 0);
    // One line for each of the four addresses. The first shows what may be logged, scheme and host
    // without path or query. The file address carries the word "secret" in its path, so leaving
    // out queries alone would not pass.
    ASSERT_EQ(warnings.size(), 4);
    EXPECT_EQ(warnings[0],
        QStringLiteral("PELMORA ignored an address that is not a pelmora:// address: https://evil.example"));
    for (const QString& line : std::as_const(warnings))
        EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << line.toStdString();
}

TEST_F(SingleInstanceTest, ASocketLeftByACrashedInstanceIsRemovedAndTheNewProcessTakesOver)
{
    ASSERT_TRUE(leaveStaleSocket(name));
    SingleInstance instance(name);
    // Binding fails while the old file is there, so becoming the primary instance proves that the
    // file was found dead and cleared away.
    EXPECT_EQ(instance.claim(QStringLiteral("pelmora://callback?code=first")), Claim::Primary)
        << "nobody answers on the old socket: this process is the instance";
    ASSERT_TRUE(instance.listening());
    QSignalSpy addresses(&instance, &SingleInstance::addressReceived);
    EXPECT_EQ(claimFromLaterLaunch(name, QStringLiteral("pelmora://callback?code=next")), Claim::HandedOver);
    testing::drainEvents();
    // Only the later launch's address arrives. The spy was attached after the first claim, so this
    // count says nothing about the address given there.
    ASSERT_EQ(addresses.size(), 1);
    EXPECT_EQ(addresses[0][0].toUrl().query(), QStringLiteral("code=next"));
}

TEST_F(SingleInstanceTest, TheLastInstanceToCloseLeavesTheNameFree)
{
    {
        // The inner scope destroys the first instance before the second is built; otherwise the
        // second would find a live one on the name.
        SingleInstance first(name);
        ASSERT_EQ(first.claim(std::nullopt), Claim::Primary);
    }
    SingleInstance second(name);
    EXPECT_EQ(second.claim(std::nullopt), Claim::Primary);
}

TEST(SingleInstanceArguments, TheAddressIsTheFirstArgumentThatIsNotAnOption)
{
    // The first argument is the program's own name and is passed over. Options are skipped too,
    // the earlier of two addresses wins, and an empty argument counts as no address.
    const struct {
        QStringList arguments;
        std::optional<QString> address;
    } cases[] = {
        { { QStringLiteral("pelmora") }, std::nullopt },
        { { QStringLiteral("pelmora"), QStringLiteral("--minimized") }, std::nullopt },
        { { QStringLiteral("pelmora"), QStringLiteral("pelmora://callback?code=c") },
            QStringLiteral("pelmora://callback?code=c") },
        { { QStringLiteral("pelmora"), QStringLiteral("--minimized"), QStringLiteral("pelmora://x"),
              QStringLiteral("pelmora://y") },
            QStringLiteral("pelmora://x") },
        { { QStringLiteral("pelmora"), QStringLiteral("") }, std::nullopt },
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
    // The runtime folder is used only when it is private to the user, so the mode is set outright
    // before the name is asked for.
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    EXPECT_EQ(SingleInstance::defaultServerName(), runtime.filePath(QStringLiteral("pelmora-instance")));
    // A null value means that the variable was not set before, so it has to be removed, not set to
    // an empty text.
    if (old.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", old);
}

TEST(SingleInstancePeers, TheUserAtTheOtherEndOfALocalSocketIsKnown)
{
    // This process makes both ends, so each end sees the process's own effective user at the
    // other.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(SingleInstance::peerUser(pair[0]), ::geteuid());
    EXPECT_EQ(SingleInstance::peerUser(pair[1]), ::geteuid());
    EXPECT_TRUE(SingleInstance::peerIsUser(pair[0], ::geteuid()));
    EXPECT_FALSE(SingleInstance::peerIsUser(pair[0], ::geteuid() + 1)) << "a process of another user";

    // Nothing to tell: counted as another user's.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const int unconnected = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(unconnected, 0);
    // An invalid descriptor, a descriptor that is no socket, and a socket that nobody is connected
    // to.
    for (const int fd : { -1, pipeEnds[0], unconnected }) {
        SCOPED_TRACE(fd);
        EXPECT_EQ(SingleInstance::peerUser(fd), std::nullopt);
        EXPECT_FALSE(SingleInstance::peerIsUser(fd, ::geteuid()));
    }
    for (const int fd : { pair[0], pair[1], pipeEnds[0], pipeEnds[1], unconnected })
        ::close(fd);
}

TEST_F(SingleInstanceTest, TheInstanceDropsAConnectionOfAnotherUserUnread)
{
    SingleInstance instance(name);
    // The mismatch is set on the instance's side only. The launches keep the real user, so they
    // connect without objection and it is the instance that turns them away.
    instance.setUser(::geteuid() + 1); // this test's launches count as another user's
    ASSERT_EQ(instance.claim(std::nullopt), Claim::Primary);
    QSignalSpy addresses(&instance, &SingleInstance::addressReceived);
    QSignalSpy raises(&instance, &SingleInstance::raiseRequested);
    WarningCapture warnings;
    WarningCapture::clear();

    // Unanswered, not Refused: the launch reaches the socket, but the connection ends without a
    // reply to its request.
    EXPECT_EQ(claimFromLaterLaunch(name, QStringLiteral("pelmora://callback?code=secret&state=s")), Claim::Unanswered);
    EXPECT_EQ(claimFromLaterLaunch(name, std::nullopt), Claim::Unanswered);
    testing::drainEvents();
    EXPECT_EQ(addresses.size(), 0);
    EXPECT_EQ(raises.size(), 0);
    // Whole lines are compared, so the two hits, one for each launch, also show that the address
    // was not added to the message.
    EXPECT_EQ(
        warnings.lines().count(QStringLiteral("PELMORA dropped a connection of another user on its instance socket.")),
        2)
        << warnings.lines().join(u'\n').toStdString();
    // Dropping a connection must not stop the instance from serving the next one.
    EXPECT_TRUE(instance.listening());
}

TEST_F(SingleInstanceTest, ALaunchNeverHandsItsAddressToAProcessOfAnotherUser)
{
    SingleInstance instance(name);
    ASSERT_EQ(instance.claim(std::nullopt), Claim::Primary);
    QSignalSpy addresses(&instance, &SingleInstance::addressReceived);
    QSignalSpy raises(&instance, &SingleInstance::raiseRequested);
    WarningCapture warnings;
    WarningCapture::clear();

    // The instance here counts as another user's for this launch: it runs on alone, its address kept.
    EXPECT_EQ(claimFromLaterLaunch(name, QStringLiteral("pelmora://callback?code=secret&state=s"), ::geteuid() + 1),
        Claim::Alone);
    // The mismatch is now on the launch's side, and the instance has the real user. The instance's
    // spies therefore show whether the launch sent anything before it gave up.
    testing::drainEvents();
    EXPECT_EQ(addresses.size(), 0);
    EXPECT_EQ(raises.size(), 0);
    // The warning names the socket's path and says nothing of the address.
    EXPECT_EQ(warnings.lines().count(
                  QStringLiteral("PELMORA found a process of another user on %1; it runs without handing addresses on.")
                      .arg(name)),
        1)
        << warnings.lines().join(u'\n').toStdString();
    // A socket is cleared away when nobody answers on it, as with a crashed instance. Here
    // somebody does answer, so the file has to stay.
    EXPECT_TRUE(QFileInfo::exists(name)) << "the other user's socket is left alone";

    // The user's own launches still hand over.
    EXPECT_EQ(claimFromLaterLaunch(name, QStringLiteral("pelmora://callback?code=c&state=s")), Claim::HandedOver);
    testing::drainEvents();
    EXPECT_EQ(addresses.size(), 1);
}

TEST_F(SingleInstanceTest, ALaunchThatHoldsTheLockKeepsItHoweverOldItsLockFileLooks)
{
    // Another launch in the middle of its claim, whose lock file looks ten minutes old and whose native
    // lock does not reach this process.
    const QString lockPath = name + QStringLiteral(".lock");
    // A real second process holds the lock, so its claim is that of a separate live process and
    // not one of this test's own threads.
    QProcess holder;
    holder.start(QStringLiteral(PELMORA_LOCK_HOLDER), { QStringLiteral("lock"), lockPath, QStringLiteral("bare") });
    ASSERT_TRUE(holder.waitForStarted(testing::processHangLimitMs));
    ASSERT_TRUE(holder.waitForReadyRead(testing::processHangLimitMs));
    // The helper reports once it has the lock. Claiming before this line arrives would race with
    // it, and the instance could win the lock.
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("locked"));
    {
        QFile f(lockPath);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The file is dated back 600 seconds while its holder is alive, so a rule that went by age
        // alone would take the lock away and fail the test.
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-600), QFileDevice::FileModificationTime));
    }

    SingleInstance instance(name);
    EXPECT_EQ(instance.claim(std::nullopt, 30000, 200), Claim::Alone) << "the lock is the other launch's";
    EXPECT_FALSE(instance.listening());
    EXPECT_TRUE(QFileInfo::exists(lockPath));

    // Closing the helper's input is its cue to finish, after which the lock can be had again.
    holder.closeWriteChannel();
    // The state is asked first because waitForFinished() returns false for a process that has
    // already ended.
    ASSERT_TRUE(holder.state() == QProcess::NotRunning || holder.waitForFinished(testing::processHangLimitMs));
    EXPECT_EQ(holder.exitCode(), 0);
    SingleInstance next(name);
    EXPECT_EQ(next.claim(std::nullopt), Claim::Primary);
}

TEST_F(SingleInstanceTest, ALockFileLeftEmptyByALaunchThatDiedIsTakenOverWithinTheWait)
{
    QFile left(name + QStringLiteral(".lock"));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    // Left at zero length, the file tells nothing about who made it. The claim has to get past it
    // within its default wait instead of ending as Alone.
    left.close();
    SingleInstance instance(name);
    EXPECT_EQ(instance.claim(std::nullopt), Claim::Primary);
    EXPECT_TRUE(instance.listening());
}

TEST(SingleInstanceFolder, WithoutAPrivateRuntimeFolderTheSocketLivesInAFolderOfTheUsersAlone)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Only the path is chosen here. The folder is not created, so the first call for a name has to
    // make it along with the application's folder inside.
    const QString cache = home.filePath(QStringLiteral("cache"));
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("private")));
    ASSERT_TRUE(QFile::setPermissions(home.filePath(QStringLiteral("private")), ownerOnly));
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("open")));
    ASSERT_TRUE(QFile::setPermissions(home.filePath(QStringLiteral("open")),
        ownerOnly | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther));
    // The link leads to a folder that would pass by itself, so its row below is refused for being
    // a link and not for its target's mode.
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("private")), home.filePath(QStringLiteral("link"))));
    {
        QFile file(home.filePath(QStringLiteral("file")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Declared after the temporary folder and so destroyed before it: the variables are put back
    // before the paths they name disappear.
    EnvironmentOverride environment;
    environment.set("XDG_CACHE_HOME", cache);

    // Each value must lead to the cache folder instead. The file, the open folder and the link
    // were made above; the missing one was not.
    const struct {
        const char* what;
        std::optional<QString> runtime;
    } unusable[] = {
        { "not set", std::nullopt },
        { "empty", QStringLiteral("") },
        { "relative", QStringLiteral("private") },
        { "missing", home.filePath(QStringLiteral("missing")) },
        { "a file", home.filePath(QStringLiteral("file")) },
        { "open to others", home.filePath(QStringLiteral("open")) },
        { "a link", home.filePath(QStringLiteral("link")) },
        { "the shared temporary folder", QDir::tempPath() },
        { "the root folder", QStringLiteral("/") },
    };
    // After "instance-" come 1 to 32 characters, the first of them not a dot. The anchors bind the
    // pattern to the whole name, so a trailing line break would not pass either.
    const QRegularExpression socketName(QStringLiteral("\\Ainstance-[A-Za-z0-9_-][A-Za-z0-9._-]{0,31}\\z"));
    for (const auto& c : unusable) {
        SCOPED_TRACE(c.what);
        environment.set("XDG_RUNTIME_DIR", c.runtime);
        const QString name = SingleInstance::defaultServerName();
        const QFileInfo socket(name);
        EXPECT_EQ(socket.path(), cache + QStringLiteral("/pelmora")) << name.toStdString();
        EXPECT_TRUE(socketName.match(socket.fileName()).hasMatch()) << name.toStdString();
        EXPECT_TRUE(SingleInstance::isPrivateFolder(socket.path(), ::geteuid()));
        EXPECT_FALSE(name.startsWith(QDir::tempPath() + QStringLiteral("/pelmora-instance")));
        // A Unix socket address on Linux has room for 108 bytes of path with its terminator. The
        // size is taken in UTF-8 bytes, since letters beyond ASCII take more than one.
        EXPECT_LE(name.toUtf8().size(), 100) << "fits a socket's address";
    }
    // Only the application's own fallback folder may have its mode narrowed; a runtime folder that
    // is open to others is passed over as it is.
    EXPECT_EQ(
        QFile::permissions(home.filePath(QStringLiteral("open"))) & QFileDevice::ReadOther, QFileDevice::ReadOther)
        << "the session's folder is not changed";

    // The link's target, named directly, is accepted. The socket then has its plain name again,
    // without the suffix used in the cache folder.
    environment.set("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("private")));
    EXPECT_EQ(SingleInstance::defaultServerName(), home.filePath(QStringLiteral("private/pelmora-instance")));
}

TEST(SingleInstanceFolder, TheFallbackFolderIsMadeTheUsersAloneOrRefused)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    EnvironmentOverride environment;
    environment.set("XDG_RUNTIME_DIR", std::nullopt);
    const QString cache = home.filePath(QStringLiteral("cache"));
    const QString folder = cache + QStringLiteral("/pelmora");
    environment.set("XDG_CACHE_HOME", cache);

    // Made where nothing was, with no access for group and others, even under an open umask.
    const mode_t umaskBefore = ::umask(0);
    // The umask is 0 during this call, so nothing is taken from the mode the code asks for: a
    // folder made with 0777 would stay 0777. It belongs to the whole process and is put back
    // straight after.
    const QString made = SingleInstance::defaultServerName();
    ::umask(umaskBefore);
    EXPECT_EQ(QFileInfo(made).path(), folder);
    struct stat status { };
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
    // The mask keeps the nine permission bits and drops the file type, which st_mode holds as
    // well.
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // This user's folder open to others is narrowed.
    ASSERT_TRUE(QFile::setPermissions(folder, ownerOnly | QFileDevice::ReadOther | QFileDevice::ExeOther));
    // The name must not change when the folder's mode is repaired, or later launches would look
    // for the instance elsewhere.
    EXPECT_EQ(SingleInstance::defaultServerName(), made);
    EXPECT_TRUE(SingleInstance::isPrivateFolder(folder, ::geteuid()));

    // A link or a file there is refused; the application then runs without a single instance.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("elsewhere")));
    ASSERT_TRUE(QFile::setPermissions(home.filePath(QStringLiteral("elsewhere")), ownerOnly));
    // The folder had to be removed first, since a link cannot be made over an existing path. The
    // target is private, so what is refused is the link itself.
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("elsewhere")), folder));
    EXPECT_EQ(SingleInstance::defaultServerName(), QString());
    // Removes the link and not the folder it leads to, which makes room for the plain file below.
    ASSERT_TRUE(QFile::remove(folder));
    {
        QFile file(folder);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(SingleInstance::defaultServerName(), QString());
    // Built without a name, the instance takes the default one, which is empty here. Claiming then
    // ends as Alone, with no socket opened, so the application can still start.
    SingleInstance instance;
    EXPECT_EQ(instance.serverName(), QString());
    EXPECT_EQ(instance.claim(std::nullopt), Claim::Alone);
    EXPECT_FALSE(instance.listening());
}

} // namespace
} // namespace pelmora::host
