#include "util/lock_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSysInfo>
#include <QThread>

#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pelmora {

namespace {

// A lock file is a few short lines; more is not one.
constexpr qint64 longestLockText = 4096;
constexpr std::chrono::milliseconds pauseBetweenAttempts { 20 };

} // namespace

UnsyncedLockFile::UnsyncedLockFile(QString path)
    : m_path(std::move(path))
{ }

UnsyncedLockFile::~UnsyncedLockFile()
{
    unlock();
}

QByteArray UnsyncedLockFile::holderText()
{
    // The program's name as QLockFile reads it for a process id: the file name of /proc/<pid>/exe.
    static const QByteArray text = []() -> QByteArray {
        QByteArray program;
        char target[4096];
        const ssize_t n = ::readlink("/proc/self/exe", target, sizeof target);
        if (n > 0) {
            program = QByteArray(target, static_cast<qsizetype>(n));
            static constexpr char deleted[] = " (deleted)";
            if (program.endsWith(deleted))
                program.chop(qsizetype(sizeof deleted - 1));
            program = program.mid(program.lastIndexOf('/') + 1);
        }
        return QByteArray::number(QCoreApplication::applicationPid()) + '\n' + program + '\n'
            + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n'
            + QSysInfo::bootUniqueId() + '\n';
    }();
    return text;
}

UnsyncedLockFile::Attempt UnsyncedLockFile::tryLock()
{
    if (m_fd >= 0)
        return Attempt::taken;
    const QByteArray native = QFile::encodeName(m_path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST ? Attempt::exists : Attempt::failed;
    const QByteArray text = holderText();
    qsizetype written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + written, static_cast<size_t>(text.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::unlink(native.constData());
            ::close(fd);
            return Attempt::failed;
        }
        written += n;
    }
    // The native lock QLockFile also keeps: a remover of stale files leaves a file alone while it stands.
    ::flock(fd, LOCK_EX | LOCK_NB);
    m_fd = fd;
    return Attempt::taken;
}

void UnsyncedLockFile::unlock()
{
    if (m_fd < 0)
        return;
    // Removed while the native lock still stands, so that no remover takes the file for a stale one.
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
    m_fd = -1;
}

LockTaker::LockTaker(QLockFile& lock, std::chrono::milliseconds otherMachineWait, SteadyNow now)
    : m_lock(lock)
    , m_otherMachineWait(otherMachineWait)
    , m_now(now ? std::move(now) : SteadyNow([] { return std::chrono::steady_clock::now(); }))
{
    // No age at all: QLockFile then takes over only from a holder it knows to be gone.
    m_lock.setStaleLockTime(0);
}

bool LockTaker::tryTake()
{
    if (m_lock.tryLock(0)) {
        m_watched.reset();
        return true;
    }
    if (m_lock.error() != QLockFile::LockFailedError)
        return false;
    return takeOverIfLeft();
}

bool LockTaker::take(std::chrono::milliseconds wait)
{
    const auto deadline = m_now() + wait;
    for (;;) {
        if (tryTake())
            return true;
        if (error() != QLockFile::LockFailedError || m_now() >= deadline)
            return false;
        QThread::msleep(static_cast<unsigned long>(pauseBetweenAttempts.count()));
    }
}

LockTaker::Holder LockTaker::holderOf(const QByteArray& text, const QString& hostName, const QByteArray& machineId)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 2)
        return Holder::unnamed; // not even a whole first line
    bool ok = false;
    const qint64 pid = lines[0].toLongLong(&ok);
    if (!ok || pid <= 0)
        return Holder::unnamed;
    // As QLockFile reads it: the machine id decides when both sides have one, else the host name; a
    // file without a host name counts as this machine's.
    const QByteArray host = lines.size() > 2 ? lines[2] : QByteArray();
    bool sameMachine = host.isEmpty() || QString::fromUtf8(host) == hostName;
    if (lines.size() > 3 && !lines[3].isEmpty() && !machineId.isEmpty())
        sameMachine = lines[3] == machineId;
    return sameMachine ? Holder::thisMachine : Holder::otherMachine;
}

bool LockTaker::takeOverIfLeft()
{
    const QString path = m_lock.fileName();
    const auto read = [&path]() -> std::optional<std::pair<QByteArray, QDateTime>> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return std::pair { file.read(longestLockText), QFileInfo(path).lastModified() };
    };
    const auto seen = read();
    if (!seen) {
        m_watched.reset(); // gone (or unreadable): the next attempt tells
        return false;
    }
    // QLockFile found a holder of this machine alive, or the file cannot say who holds it. A process
    // id can be reused, and with thousands of processes it comes round within minutes: a holder that was
    // killed may seem alive under another copy of the same program. A live holder keeps its native lock
    // for as long as it holds the lock, and holds it for one read-modify-write only; so a file that stays
    // unchanged for the wait is removed, unless a native lock stands (removeStaleLockFile refuses then).
    const Holder holder = holderOf(seen->first, QSysInfo::machineHostName(), QSysInfo::machineUniqueId());
    // The file's time only tells one file from another here, never how old it is.
    const auto now = m_now();
    if (!m_watched || m_watched->text != seen->first || m_watched->modified != seen->second) {
        m_watched = Sighting { seen->first, seen->second, now };
        return false;
    }
    const auto wait = holder == Holder::unnamed ? unnamedHolderWait : m_otherMachineWait;
    if (now - m_watched->since < wait)
        return false;

    // One remover at a time, as QLockFile itself does; the file must still be the one watched, or a new
    // holder made it meanwhile.
    QLockFile removing(path + QStringLiteral(".rmlock"));
    if (!removing.tryLock(0))
        return false;
    const auto again = read();
    if (!again || again->first != m_watched->text || again->second != m_watched->modified)
        return false;
    m_watched.reset();
    // Refused while a holder's native lock stands.
    if (!m_lock.removeStaleLockFile())
        return false;
    return m_lock.tryLock(0);
}

} // namespace pelmora
