#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QLockFile>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace pelmora {

/// Takes a QLockFile without ever breaking the lock of a holder that lives, however old its file looks.
///
/// QLockFile on its own counts a lock stale once the file's time is further than the stale time from the
/// clock, in either direction, whatever its holder does; a clock that jumps, or a file system whose native
/// locks do not reach the holder, then lets two processes hold the lock. Here the file's time is never
/// compared with the clock. A lock is taken over only when
/// - its holder is a process of this machine that has ended, whose id now belongs to another program, or
///   that ran before the machine last started (QLockFile tells these apart itself with a stale time of 0);
/// - or this process has watched the very same file for a while on its own steady clock:
///   `unnamedHolderWait` for a file without a holder (a holder writes its name in the same moment it makes
///   the file: one without is what a holder left when it died in between), `otherMachineWait` for one of
///   another machine that shares the folder, and also for one of this machine that seems to live: a
///   process id comes round again, so a holder that was killed may seem alive under another copy of the
///   same program. Even then the file is removed only where no native lock of a holder stands in the way;
///   a live holder keeps one for as long as it holds the lock, and holds the lock only for moments.
/// A lock file made as QLockFile makes it (the same path, text and native lock, so that either kind of
/// taker sees the other's lock as held), but never synced to disk: a lock file means something only while
/// its holder lives, and after the machine stops no holder does. A file a crash leaves empty or
/// half-written names no holder, which LockTaker takes over after its wait. Only takes a free lock:
/// judging a lock that is held stays with LockTaker.
class UnsyncedLockFile {
public:
    explicit UnsyncedLockFile(QString path);
    ~UnsyncedLockFile();
    UnsyncedLockFile(const UnsyncedLockFile&) = delete;
    UnsyncedLockFile& operator=(const UnsyncedLockFile&) = delete;

    enum class Attempt {
        taken,
        /// The file exists: held, or left by a holder that is gone.
        exists,
        /// It cannot be made here (no folder, no rights, a full disk).
        failed,
    };
    /// One attempt, without waiting.
    Attempt tryLock();
    /// Lets the lock go (removes the file); nothing when not held.
    void unlock();
    bool isLocked() const { return m_fd >= 0; }

    /// The text QLockFile writes for this process: "<pid>\n<program>\n<host name>\n<machine id>\n<boot id>\n".
    static QByteArray holderText();

private:
    QString m_path;
    int m_fd = -1;
};

class LockTaker {
public:
    using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::milliseconds unnamedHolderWait { 2000 };

    /// `lock` must outlive the taker. `now` measures the watches (empty: the steady clock).
    LockTaker(QLockFile& lock, std::chrono::milliseconds otherMachineWait, SteadyNow now = {});

    /// One attempt, without waiting: true when the lock is this process's now. Otherwise `error()` tells a
    /// lock that another holds (LockFailedError) from one that cannot be made here (PermissionError,
    /// UnknownError).
    bool tryTake();
    /// Attempts for up to `wait` (measured on the steady clock), pausing between them; blocks the thread.
    bool take(std::chrono::milliseconds wait);
    QLockFile::LockError error() const { return m_lock.error(); }

    /// What the lock file says of its holder.
    enum class Holder {
        /// A process of this machine: QLockFile judges whether it lives.
        thisMachine,
        /// A process of another machine: whether it lives cannot be told.
        otherMachine,
        /// The file names no holder (empty, cut short or not a lock file's text), or is gone.
        unnamed,
    };
    /// Reads a lock file's text: "<pid>\n<program>\n<host name>\n[<machine id>\n<boot id>\n]" as QLockFile
    /// writes it. `hostName` and `machineId` are this machine's.
    static Holder holderOf(const QByteArray& text, const QString& hostName, const QByteArray& machineId);

private:
    struct Sighting {
        QByteArray text;
        QDateTime modified;
        std::chrono::steady_clock::time_point since;
    };

    bool takeOverIfLeft();

    QLockFile& m_lock;
    std::chrono::milliseconds m_otherMachineWait;
    SteadyNow m_now;
    std::optional<Sighting> m_watched;
};

} // namespace pelmora
