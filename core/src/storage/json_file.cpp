#include "storage/json_file.h"

#include "storage/storage_worker.h"
#include "util/lock_file.h"
#include "util/process.h"
#include "util/serial_queue.h"
#include "util/uuid.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>

#include <unistd.h>

namespace pelmora {

using namespace std::chrono_literals;

struct JsonFile::State {
    // The lock a body of `exclusive` holds, let go once: by the body's last write on its storage thread, or
    // after the body.
    class HeldLock {
    public:
        HeldLock(std::shared_ptr<UnsyncedLockFile> quick, std::shared_ptr<QLockFile> lock)
            : m_quick(std::move(quick))
            , m_lock(std::move(lock))
        { }

        void release()
        {
            if (m_released.exchange(true))
                return;
            if (m_quick->isLocked())
                m_quick->unlock();
            else
                m_lock->unlock();
        }
        bool released() const { return m_released.load(); }

    private:
        std::shared_ptr<UnsyncedLockFile> m_quick;
        std::shared_ptr<QLockFile> m_lock;
        std::atomic<bool> m_released { false };
    };

    QString path;
    int attempts = 1;
    Options options;
    // This writer's own temporary name: two processes writing the same document never share one, so
    // neither can rename the other's half-written text into place.
    QString temporaryPath;
    SerialQueue writes;
    SerialQueue exclusives;
    // The removal of stale temporaries started at opening; the first write waits for it, so that what a
    // write leaves beside the document is all that is there.
    std::optional<StorageJob<void>> tidying;
    // The lock of the body of `exclusive` that runs now, if any.
    std::shared_ptr<JsonFile::State::HeldLock> held;
};

namespace {

constexpr qsizetype randomDigits = 8;

bool isBlank(const QByteArray& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
        [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
}

// The process that wrote a temporary of the document, from its name "<document>.<pid>-<8 hex>.tmp"; none
// for any other name (the document itself, its lock, files of other programs).
std::optional<pid_t> writerOf(const QString& name, const QString& document)
{
    const QString prefix = document + u'.';
    const QString suffix = QStringLiteral(".tmp");
    if (name.size() <= prefix.size() + suffix.size() || !name.startsWith(prefix) || !name.endsWith(suffix))
        return std::nullopt;
    const QStringView middle = QStringView(name).mid(prefix.size(), name.size() - prefix.size() - suffix.size());
    const qsizetype dash = middle.indexOf(u'-');
    if (dash <= 0 || middle.size() - dash - 1 != randomDigits)
        return std::nullopt;
    for (const QChar c : middle.mid(dash + 1)) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return std::nullopt;
    }
    const QStringView digits = middle.left(dash);
    if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const qlonglong pid = digits.toLongLong(&ok);
    if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

// One attempt of a write, on a storage thread. After the last failed attempt no half-made temporary is
// left behind; the document keeps its previous whole content.
void writeOnce(FileSystem& fs, const QString& path, const QString& temporary, const QByteArray& text, bool last)
{
    try {
        fs.createFolders(QFileInfo(path).absolutePath());
        fs.writeDurably(temporary, text);
        fs.rename(temporary, path);
    } catch (const FileSystemException&) {
        if (last) {
            try {
                fs.remove(temporary);
            } catch (const FileSystemException&) { }
        }
        throw;
    }
}

std::optional<Json> readOnce(FileSystem& fs, const QString& path)
{
    const std::optional<QByteArray> bytes = fs.readAll(path);
    if (!bytes || isBlank(*bytes))
        return std::nullopt;
    // Bad content is no passing fault: decodeJson throws JsonReadException, which is not retried.
    Json doc = decodeJson(
        std::string_view(bytes->constData(), static_cast<size_t>(bytes->size())), QFileInfo(path).fileName());
    // A document of just null holds no value, as a blank one does.
    if (doc.is_null())
        return std::nullopt;
    return doc;
}

// The removal of stale temporaries started at opening, waited for by the first step that writes.
QCoro::Task<void> untilTidied(std::shared_ptr<JsonFile::State> state)
{
    if (state->tidying) {
        const StorageJob<void> tidying = *std::exchange(state->tidying, std::nullopt);
        co_await tidying.result();
    }
}

// The text a write makes in its first attempt, kept for the attempts after it.
struct MadeText {
    QByteArray text;
    bool made = false;
};

// Writes the text, or what the encoding gives when there is one, or what `make` makes on the storage thread
// of the first attempt.
// With `lastStep`, a write that is the last file step of the body of `exclusive` now running: `then` and
// the lock's release follow the write in its job. `firstAttempt`: the attempts made before this call.
QCoro::Task<void> writeText(std::shared_ptr<JsonFile::State> state, QByteArray text,
    std::optional<StorageJob<QByteArray>> encoding, std::function<QByteArray()> make = {},
    std::function<void()> then = {}, bool lastStep = false, int firstAttempt = 0)
{
    const std::shared_ptr<JsonFile::State::HeldLock> held = lastStep ? state->held : nullptr;
    auto tidied = untilTidied(state);
    co_await std::move(tidied);
    if (encoding)
        text = co_await encoding->result();
    const std::shared_ptr<FileSystem> fs = state->options.fileSystem;
    const QString path = state->path;
    const QString temporary = state->temporaryPath;
    for (int attempt = firstAttempt;; ++attempt) {
        const bool last = attempt >= state->attempts - 1;
        const bool making = static_cast<bool>(make);
        // Read on the loop only once the job is done.
        const auto made = std::make_shared<MadeText>();
        try {
            auto job = [fs, path, temporary, text, maker = std::exchange(make, {}), made, last, then, held]() mutable {
                if (maker) {
                    made->text = maker();
                    made->made = true;
                }
                writeOnce(*fs, path, temporary, made->made ? made->text : text, last);
                if (then)
                    then();
                if (held)
                    held->release();
            };
            auto writing = onStorageThread(std::move(job));
            co_await std::move(writing);
            co_return;
        } catch (const FileSystemException&) {
            // A maker that failed made nothing to retry.
            if (last || (making && !made->made))
                throw;
        }
        if (made->made)
            text = std::move(made->text);
        co_await state->options.delay(JsonFile::retryWait(attempt));
    }
}

} // namespace

JsonFile::JsonFile(QString path, int attempts, Options options)
    : m_state(std::make_shared<State>())
{
    m_state->path = std::move(path);
    m_state->attempts = std::max(1, attempts);
    m_state->options = std::move(options);
    m_state->temporaryPath = m_state->path + u'.' + QString::number(QCoreApplication::applicationPid()) + u'-'
        + uuidV4().left(randomDigits) + QStringLiteral(".tmp");
    m_state->tidying.emplace([fs = m_state->options.fileSystem, path = m_state->path] {
        try {
            removeStaleTemporaries(*fs, path);
        } catch (...) {
            // Best effort: a temporary left now is removed at the next opening.
        }
    });
}

JsonFile::~JsonFile() = default;

const QString& JsonFile::path() const
{
    return m_state->path;
}

int JsonFile::attempts() const
{
    return m_state->attempts;
}

const JsonFile::Options& JsonFile::options() const
{
    return m_state->options;
}

std::chrono::milliseconds JsonFile::retryWait(int attempt)
{
    return std::chrono::milliseconds(std::min(100 * (attempt + 1), 2000));
}

void JsonFile::removeStaleTemporaries(FileSystem& fs, const QString& path)
{
    const QFileInfo info(path);
    const QString document = info.fileName();
    const QDir folder = info.absoluteDir();
    const pid_t self = static_cast<pid_t>(QCoreApplication::applicationPid());
    for (const QString& name : fs.fileNames(folder.path())) {
        const std::optional<pid_t> writer = writerOf(name, document);
        if (!writer || *writer == self || isProcessRunning(*writer))
            continue;
        try {
            fs.remove(folder.filePath(name));
        } catch (const FileSystemException&) {
            // Another opener may have removed it first, or it cannot be removed now: the next opening tries again.
        }
    }
}

QCoro::Task<void> JsonFile::write(Json value)
{
    // Not a coroutine: the value is taken here, at the call, and its encoding starts at once.
    auto state = m_state;
    StorageJob<QByteArray> encoding([value = std::move(value)] { return encodeJsonBytes(value); });
    return state->writes.run([state, encoding]() { return writeText(state, {}, encoding); });
}

QCoro::Task<void> JsonFile::writeEncoded(QByteArray text)
{
    auto state = m_state;
    return state->writes.run([state, text = std::move(text)]() { return writeText(state, text, std::nullopt); });
}

QCoro::Task<void> JsonFile::writeMadeLast(std::function<QByteArray()> make, std::function<void()> then)
{
    auto state = m_state;
    return state->writes.run([state, making = std::move(make), then = std::move(then)]() mutable {
        return writeText(state, {}, std::nullopt, std::move(making), std::move(then), true);
    });
}

namespace {

QCoro::Task<void> appendText(std::shared_ptr<JsonFile::State> state, QByteArray text, bool durable)
{
    auto tidied = untilTidied(state);
    co_await std::move(tidied);
    auto job = [fs = state->options.fileSystem, path = state->path, text, durable] {
        if (durable)
            fs->appendDurably(path, text);
        else
            fs->appendUnsynced(path, text);
    };
    co_await onStorageThread(std::move(job));
}

} // namespace

QCoro::Task<void> JsonFile::append(QByteArray text)
{
    auto state = m_state;
    return state->writes.run([state, text = std::move(text)]() { return appendText(state, text, true); });
}

QCoro::Task<void> JsonFile::appendUnsynced(QByteArray text)
{
    auto state = m_state;
    return state->writes.run([state, text = std::move(text)]() { return appendText(state, text, false); });
}

StorageJob<void> JsonFile::startSync() const
{
    return StorageJob<void>([fs = m_state->options.fileSystem, path = m_state->path] { fs->syncData(path); });
}

QCoro::Task<std::optional<Json>> JsonFile::read()
{
    auto state = m_state;
    const std::shared_ptr<FileSystem> fs = state->options.fileSystem;
    const QString path = state->path;
    for (int attempt = 0;; ++attempt) {
        try {
            auto job = [fs, path] { return readOnce(*fs, path); };
            std::optional<Json> doc = co_await onStorageThread(std::move(job));
            co_return doc;
        } catch (const FileSystemException&) {
            if (attempt >= readAttempts - 1)
                throw;
        }
        co_await state->options.delay(retryWait(attempt));
    }
}

QCoro::Task<std::optional<QByteArray>> JsonFile::readText()
{
    auto state = m_state;
    const std::shared_ptr<FileSystem> fs = state->options.fileSystem;
    const QString path = state->path;
    for (int attempt = 0;; ++attempt) {
        try {
            auto job = [fs, path] { return fs->readAll(path); };
            std::optional<QByteArray> text = co_await onStorageThread(std::move(job));
            co_return text;
        } catch (const FileSystemException&) {
            if (attempt >= readAttempts - 1)
                throw;
        }
        co_await state->options.delay(retryWait(attempt));
    }
}

std::optional<FileStamp> JsonFile::stamp() const
{
    return m_state->options.fileSystem->stamp(m_state->path);
}

namespace {

// A lock of another machine sharing the folder is taken over once it has stood this long unchanged: a
// live holder keeps it only for one read-modify-write, whose write retries take under 20 s. A lock of
// this machine is taken over only when its holder is gone, however old its file looks.
constexpr std::chrono::milliseconds otherMachineLockWait { 60000 };

// One try at a lock that exists, through QLockFile (which syncs the file it makes), on a storage thread.
bool tryLock(FileSystem& fs, LockTaker& taker, const QString& path)
{
    if (taker.tryTake()) {
        // QLockFile makes its file with the mode the umask leaves, and offers no other. The file names
        // only its holder (process, program, machine), all of which other users can see anyway, so it is
        // narrowed as soon as it is taken, and a lock that cannot be narrowed still holds.
        try {
            fs.restrictToOwner(path + QStringLiteral(".lock"));
        } catch (const FileSystemException&) { }
        return true;
    }
    if (taker.error() == QLockFile::PermissionError || taker.error() == QLockFile::UnknownError)
        throw FileSystemException(FileSystemErrorKind::accessDenied, path,
            QStringLiteral("Could not lock \"%1\".").arg(QFileInfo(path).fileName()));
    return false;
}

// A free lock is made without a sync (UnsyncedLockFile), with the owner's mode from the start; one that
// exists is judged by the taker.
bool tryEitherLock(FileSystem& fs, UnsyncedLockFile& quick, LockTaker& taker, const QString& path)
{
    if (quick.tryLock() == UnsyncedLockFile::Attempt::taken)
        return true;
    return tryLock(fs, taker, path);
}

// The end of a locked section: the lock let go of on the storage thread, unless the section's last write has
// let it go already, and the section's failure, if any, rethrown.
QCoro::Task<void> endLocked(
    std::shared_ptr<JsonFile::State> state, std::shared_ptr<JsonFile::State::HeldLock> held, std::exception_ptr failure)
{
    state->held.reset();
    if (!held->released()) {
        auto release = [held] { held->release(); };
        co_await onStorageThread(std::move(release));
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> runLocked(std::shared_ptr<JsonFile::State> state, std::function<QCoro::Task<void>()> body)
{
    const std::shared_ptr<FileSystem> fs = state->options.fileSystem;
    const QString path = state->path;
    // Used by one storage thread at a time, each step awaited before the next is started.
    auto quick = std::make_shared<UnsyncedLockFile>(path + QStringLiteral(".lock"));
    auto lock = std::make_shared<QLockFile>(path + QStringLiteral(".lock"));
    auto taker = std::make_shared<LockTaker>(*lock, otherMachineLockWait);
    auto first = [fs, path, quick, taker] {
        fs->createFolders(QFileInfo(path).absolutePath());
        return tryEitherLock(*fs, *quick, *taker, path);
    };
    bool locked = co_await onStorageThread(std::move(first));
    // Polled, never blocking: the holder may be another coroutine of this very loop.
    while (!locked) {
        co_await realDelay(5ms);
        auto again = [fs, path, quick, taker] { return tryEitherLock(*fs, *quick, *taker, path); };
        locked = co_await onStorageThread(std::move(again));
    }
    const auto held = std::make_shared<JsonFile::State::HeldLock>(quick, lock);
    state->held = held;
    std::exception_ptr failure;
    try {
        co_await body();
    } catch (...) {
        failure = std::current_exception();
    }
    auto ending = endLocked(state, held, failure);
    co_await std::move(ending);
}

// What the one job of `writeMadeAtOnce` came to.
struct AtOnce {
    enum class Outcome { notNow, written, failed } outcome = Outcome::notNow;
    QByteArray text; // as made, for the attempts after a failed first one
};

QCoro::Task<bool> writeAtOnce(std::shared_ptr<JsonFile::State> state, std::function<bool()> fresh,
    std::function<QByteArray()> make, std::function<void()> then)
{
    auto tidied = untilTidied(state);
    co_await std::move(tidied);
    const std::shared_ptr<FileSystem> fs = state->options.fileSystem;
    const QString path = state->path;
    const QString temporary = state->temporaryPath;
    auto quick = std::make_shared<UnsyncedLockFile>(path + QStringLiteral(".lock"));
    auto lock = std::make_shared<QLockFile>(path + QStringLiteral(".lock"));
    const auto held = std::make_shared<JsonFile::State::HeldLock>(quick, lock);
    // Read on the loop only once the job is done.
    const auto step = std::make_shared<AtOnce>();
    auto job = [fs, path, temporary, quick, held, fresh, make, then, step, last = state->attempts <= 1] {
        fs->createFolders(QFileInfo(path).absolutePath());
        // A lock that is there, whether held or left, is for `exclusive` to judge and wait for.
        if (quick->tryLock() != UnsyncedLockFile::Attempt::taken)
            return;
        try {
            if (fresh && !fresh()) {
                held->release();
                return;
            }
            step->text = make();
        } catch (...) {
            held->release();
            throw;
        }
        try {
            writeOnce(*fs, path, temporary, step->text, last);
        } catch (const FileSystemException&) {
            if (last) {
                held->release();
                throw;
            }
            // Tried again under the lock, which stays held.
            step->outcome = AtOnce::Outcome::failed;
            return;
        }
        if (then)
            then();
        held->release();
        step->outcome = AtOnce::Outcome::written;
    };
    auto first = onStorageThread(std::move(job));
    co_await std::move(first);
    if (step->outcome == AtOnce::Outcome::notNow)
        co_return false;
    if (step->outcome == AtOnce::Outcome::written)
        co_return true;
    // The first attempt failed: the rest are made as any body's last write, under the lock still held.
    state->held = held;
    std::exception_ptr failure;
    try {
        co_await state->options.delay(JsonFile::retryWait(0));
        auto rest = writeText(state, step->text, std::nullopt, {}, then, true, 1);
        co_await std::move(rest);
    } catch (...) {
        failure = std::current_exception();
    }
    auto ending = endLocked(state, held, failure);
    co_await std::move(ending);
    co_return true;
}

} // namespace

QCoro::Task<void> JsonFile::exclusive(std::function<QCoro::Task<void>()> body)
{
    auto state = m_state;
    return state->exclusives.run(
        [state, body = std::move(body)]() mutable { return runLocked(state, std::move(body)); });
}

QCoro::Task<bool> JsonFile::writeMadeAtOnce(
    std::function<bool()> fresh, std::function<QByteArray()> make, std::function<void()> then)
{
    auto state = m_state;
    return state->exclusives.run([state, fresh = std::move(fresh), make = std::move(make), then = std::move(then)]() {
        return state->writes.run([state, fresh, make, then]() { return writeAtOnce(state, fresh, make, then); });
    });
}

} // namespace pelmora
