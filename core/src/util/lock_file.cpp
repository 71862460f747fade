#include "util/lock_file.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSysInfo>
#include <QThread>

#include <utility>

namespace pelmora {

namespace {

// A lock file is a few short lines; more is not one.
constexpr qint64 longestLockText = 4096;
constexpr std::chrono::milliseconds pauseBetweenAttempts { 20 };

} // namespace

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
