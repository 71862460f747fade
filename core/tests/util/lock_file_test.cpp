#include "util/lock_file.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using Holder = LockTaker::Holder;

// A steady clock that moves only when the test says so.
struct FakeSteadyClock {
    std::chrono::steady_clock::time_point now {};
    LockTaker::SteadyNow function()
    {
        return [this] { return now; };
    }
};

void putFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

void setModified(const QString& path, const QDateTime& when)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

// What QLockFile writes for a holder: this process's own lines, taken from a lock it makes and lets go.
QByteArray thisProcessLockText(const QString& folder)
{
    const QString path = folder + QStringLiteral("/probe.lock");
    QLockFile probe(path);
    EXPECT_TRUE(probe.tryLock(0));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    probe.unlock();
    return text;
}

// The id of a process that has ended (and been reaped).
qint64 endedProcessId()
{
    QProcess p;
    p.start(QStringLiteral("true"), {});
    EXPECT_TRUE(p.waitForStarted());
    const qint64 pid = p.processId();
    EXPECT_TRUE(p.waitForFinished());
    return pid;
}

QByteArray withLine(QByteArray text, int index, const QByteArray& line)
{
    QList<QByteArray> lines = text.split('\n');
    lines[index] = line;
    return lines.join('\n');
}

class LockTakerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("posts.json.lock"));
    FakeSteadyClock clock;
};

TEST(LockTakerHolder, TheFileTellsWhoseMachineItsHolderRunsOn)
{
    const QString host = QStringLiteral("desk");
    const QByteArray id = "0123abcd";
    const struct {
        const char* text;
        Holder holder;
    } cases[] = {
        { "4242\npelmora\ndesk\n0123abcd\nboot-1\n", Holder::thisMachine },
        { "4242\npelmora\ndesk\n", Holder::thisMachine }, // written before machine ids
        { "4242\npelmora\n\n", Holder::thisMachine }, // no host name: counted as this machine's
        { "4242\npelmora\nlaptop\n", Holder::otherMachine },
        { "4242\npelmora\nlaptop\nffff9999\nboot-1\n", Holder::otherMachine },
        { "4242\npelmora\ndesk\nffff9999\nboot-1\n", Holder::otherMachine }, // the machine id decides
        { "4242\npelmora\nlaptop\n0123abcd\nboot-1\n", Holder::thisMachine },
        { "", Holder::unnamed },
        { "4242", Holder::unnamed }, // cut short before its first line ended
        { "\npelmora\ndesk\n", Holder::unnamed },
        { "0\npelmora\ndesk\n", Holder::unnamed },
        { "-7\npelmora\ndesk\n", Holder::unnamed },
        { "pelmora\n4242\ndesk\n", Holder::unnamed },
        { "{\"posts\": []}\n", Holder::unnamed },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LockTaker::holderOf(QByteArray(c.text), host, id), c.holder);
    }
    // A machine that cannot name its id goes by the host name alone.
    EXPECT_EQ(LockTaker::holderOf("4242\npelmora\ndesk\nffff9999\nb\n", host, QByteArray()), Holder::thisMachine);
}

TEST_F(LockTakerTest, AHolderOfThisMachineThatLivesKeepsItsLockWhateverTheFileTimeAndTheClockSay)
{
    // A real holder: its native lock stands for as long as it holds the lock.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QDateTime& modified : { now, now.addSecs(-600), now.addSecs(600), now.addDays(-400) }) {
        SCOPED_TRACE(modified.toString(Qt::ISODate).toStdString());
        QLockFile holder(path);
        ASSERT_TRUE(holder.tryLock(0));
        setModified(path, modified);
        const QByteArray held = [&] {
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            return f.readAll();
        }();
        QLockFile lock(path);
        LockTaker taker(lock, 60s, clock.function());
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(taker.tryTake());
            EXPECT_EQ(taker.error(), QLockFile::LockFailedError);
            clock.now += 1h;
        }
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), held) << "the holder's file stays as it was";
        EXPECT_FALSE(lock.isLocked());
        EXPECT_TRUE(holder.isLocked());
    }
}

// A file that names a process of this machine that lives, but holds no native lock: a holder that was
// killed, whose id another copy of the same program has now. It is kept while it may still be a holder's
// moment, and taken over once it has stood unchanged for the wait, on this process's steady clock alone.
TEST_F(LockTakerTest, AHolderWhoseIdCameRoundIsTakenOverOnceItsFileStoodUnchangedForTheWait)
{
    const QByteArray seemsAlive = thisProcessLockText(dir.path());
    ASSERT_EQ(
        LockTaker::holderOf(seemsAlive, QSysInfo::machineHostName(), QSysInfo::machineUniqueId()), Holder::thisMachine);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QDateTime& modified : { now, now.addDays(-400), now.addSecs(600) }) {
        SCOPED_TRACE(modified.toString(Qt::ISODate).toStdString());
        putFile(path, seemsAlive);
        setModified(path, modified);
        QLockFile lock(path);
        LockTaker taker(lock, 60s, clock.function());
        EXPECT_FALSE(taker.tryTake());
        clock.now += 59s;
        EXPECT_FALSE(taker.tryTake());
        EXPECT_EQ(QFile(path).size(), seemsAlive.size()) << "kept within the wait";
        clock.now += 1s;
        EXPECT_TRUE(taker.tryTake());
        EXPECT_TRUE(lock.isLocked());
        lock.unlock();
    }
}

TEST_F(LockTakerTest, AHolderThatIsGoneOrRanBeforeTheMachineStartedIsTakenOverAtOnce)
{
    const QByteArray live = thisProcessLockText(dir.path());
    const QByteArray pid = QByteArray::number(endedProcessId());
    const struct {
        const char* what;
        QByteArray text;
    } cases[] = {
        { "ended", withLine(live, 0, pid) },
        { "its id is another program's now", withLine(live, 1, "not-this-program") },
        { "before the last start", withLine(live, 4, "another-boot") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        putFile(path, c.text);
        setModified(path, QDateTime::currentDateTimeUtc()); // a fresh file: its age plays no part
        QLockFile lock(path);
        LockTaker taker(lock, 60s, clock.function());
        EXPECT_TRUE(taker.tryTake());
        EXPECT_TRUE(lock.isLocked());
        lock.unlock();
    }
}

TEST_F(LockTakerTest, AFileThatCannotTellIsTakenOverOnlyAfterThisProcessWatchedItUnchanged)
{
    const QByteArray live = thisProcessLockText(dir.path());
    const struct {
        const char* what;
        QByteArray text;
        QByteArray changed; // what the file holds when a new holder of the same kind made it meanwhile
        std::chrono::milliseconds wait;
    } cases[] = {
        { "empty", QByteArray(), QByteArray("x"), LockTaker::unnamedHolderWait },
        { "cut short", QByteArray("4"), QByteArray("5"), LockTaker::unnamedHolderWait },
        { "not a lock file's text", QByteArray("{}\n"), QByteArray("[]\n"), LockTaker::unnamedHolderWait },
        { "another machine's", withLine(withLine(live, 2, "elsewhere"), 3, "ffffffff00000000"),
            withLine(withLine(withLine(live, 0, "77"), 2, "elsewhere"), 3, "ffffffff00000000"), 60s },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        putFile(path, c.text);
        // Old or new, the file's time says nothing about its holder.
        setModified(path, QDateTime::currentDateTimeUtc().addDays(-30));
        QLockFile lock(path);
        LockTaker taker(lock, 60s, clock.function());
        EXPECT_FALSE(taker.tryTake()) << "first seen";
        clock.now += c.wait - 1ms;
        EXPECT_FALSE(taker.tryTake());
        // A file that changed in between is a new one: the watch starts again.
        putFile(path, c.changed);
        clock.now += 1h;
        EXPECT_FALSE(taker.tryTake());
        clock.now += c.wait - 1ms;
        EXPECT_FALSE(taker.tryTake());
        clock.now += 1ms;
        EXPECT_TRUE(taker.tryTake());
        EXPECT_TRUE(lock.isLocked());
        lock.unlock();
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".rmlock")));
    }
}

// A lock made without a sync is one QLockFile knows: the same text, held against QLockFile, another such
// lock and the taker while it stands (its native lock refuses the remover), and gone once let go.
TEST_F(LockTakerTest, AnUnsyncedLockIsHeldAsAQLockFileIs)
{
    UnsyncedLockFile quick(path);
    ASSERT_EQ(quick.tryLock(), UnsyncedLockFile::Attempt::taken);
    EXPECT_TRUE(quick.isLocked());
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), thisProcessLockText(dir.path()));
    }
    QLockFile other(path);
    other.setStaleLockTime(0);
    EXPECT_FALSE(other.tryLock(0));
    EXPECT_EQ(other.error(), QLockFile::LockFailedError);
    EXPECT_FALSE(other.removeStaleLockFile());
    UnsyncedLockFile second(path);
    EXPECT_EQ(second.tryLock(), UnsyncedLockFile::Attempt::exists);
    QLockFile watched(path);
    LockTaker taker(watched, 60s, clock.function());
    EXPECT_FALSE(taker.tryTake());
    clock.now += 1h;
    EXPECT_FALSE(taker.tryTake()) << "a holder that lives keeps its lock";
    EXPECT_TRUE(QFileInfo::exists(path));

    quick.unlock();
    EXPECT_FALSE(quick.isLocked());
    EXPECT_FALSE(QFileInfo::exists(path));
    ASSERT_TRUE(other.tryLock(0));
    EXPECT_EQ(second.tryLock(), UnsyncedLockFile::Attempt::exists);
    other.unlock();
    EXPECT_EQ(second.tryLock(), UnsyncedLockFile::Attempt::taken);
    second.unlock();
    EXPECT_FALSE(QFileInfo::exists(path));

    UnsyncedLockFile nowhere(dir.filePath(QStringLiteral("missing/folder/x.lock")));
    EXPECT_EQ(nowhere.tryLock(), UnsyncedLockFile::Attempt::failed);
}

TEST_F(LockTakerTest, AFreeLockIsTakenAndTheWaitEndsWhenTheLockCannotBeMade)
{
    QLockFile lock(path);
    LockTaker taker(lock, 60s);
    EXPECT_TRUE(taker.take(0ms));
    lock.unlock();

    QLockFile nowhere(dir.filePath(QStringLiteral("missing/folder/x.lock")));
    LockTaker refused(nowhere, 60s);
    EXPECT_FALSE(refused.take(1h)) << "no folder to make it in: no waiting";
    EXPECT_NE(refused.error(), QLockFile::LockFailedError);
}

} // namespace
} // namespace pelmora
