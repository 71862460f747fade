#include "storage/json_file.h"

#include "util/serial_queue.h"
#include "util/uuid.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLockFile>

#include <algorithm>
#include <chrono>

namespace pelmora {

using namespace std::chrono_literals;

struct JsonFile::State {
    QString path;
    int attempts = 1;
    Options options;
    // This writer's own temporary name: two processes writing the same document never share one, so
    // neither can rename the other's half-written text into place.
    QString temporaryPath;
    SerialQueue writes;
    SerialQueue exclusives;
};

namespace {

bool isBlank(const QByteArray& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
}

QCoro::Task<void> writeText(std::shared_ptr<JsonFile::State> state, QByteArray text);

} // namespace

JsonFile::JsonFile(QString path, int attempts, Options options)
    : m_state(std::make_shared<State>())
{
    m_state->path = std::move(path);
    m_state->attempts = std::max(1, attempts);
    m_state->options = std::move(options);
    m_state->temporaryPath = m_state->path + u'.' + QString::number(QCoreApplication::applicationPid()) + u'-'
                             + uuidV4().left(8) + QStringLiteral(".tmp");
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

std::chrono::milliseconds JsonFile::retryWait(int attempt)
{
    return std::chrono::milliseconds(std::min(100 * (attempt + 1), 2000));
}

QCoro::Task<void> JsonFile::write(const Json& value)
{
    // Not a coroutine: the text is made here, at the call, so later changes to the value stay out of it.
    QByteArray text = encodeJsonBytes(value);
    auto state = m_state;
    return state->writes.run([state, text = std::move(text)]() { return writeText(state, text); });
}

QCoro::Task<void> JsonFile::writeEncoded(QByteArray text)
{
    auto state = m_state;
    return state->writes.run([state, text = std::move(text)]() { return writeText(state, text); });
}

namespace {

QCoro::Task<void> writeText(std::shared_ptr<JsonFile::State> state, QByteArray text)
{
    FileSystem& fs = *state->options.fileSystem;
    for (int attempt = 0;; ++attempt) {
        try {
            fs.createFolders(QFileInfo(state->path).absolutePath());
            fs.writeDurably(state->temporaryPath, text);
            fs.rename(state->temporaryPath, state->path);
            co_return;
        } catch (const FileSystemException&) {
            if (attempt >= state->attempts - 1) {
                // Leave no half-made temporary behind; the document keeps its previous whole content.
                try {
                    fs.remove(state->temporaryPath);
                } catch (const FileSystemException&) {
                }
                throw;
            }
        }
        co_await state->options.delay(JsonFile::retryWait(attempt));
    }
}

} // namespace

QCoro::Task<std::optional<Json>> JsonFile::read()
{
    auto state = m_state;
    FileSystem& fs = *state->options.fileSystem;
    const QString what = QFileInfo(state->path).fileName();
    for (int attempt = 0;; ++attempt) {
        try {
            const std::optional<QByteArray> bytes = fs.readAll(state->path);
            if (!bytes || isBlank(*bytes))
                co_return std::nullopt;
            // Bad content is no passing fault: decodeJson throws JsonReadException, which is not retried.
            co_return decodeJson(std::string_view(bytes->constData(), static_cast<size_t>(bytes->size())), what);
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

// A lock held by a process that died is taken over after this long at the latest; a live holder keeps
// it only for one read-modify-write, whose write retries take under 20 s.
constexpr int staleLockMs = 60000;

QCoro::Task<void> runLocked(std::shared_ptr<JsonFile::State> state, std::function<QCoro::Task<void>()> body)
{
    FileSystem& fs = *state->options.fileSystem;
    fs.createFolders(QFileInfo(state->path).absolutePath());
    QLockFile lock(state->path + QStringLiteral(".lock"));
    lock.setStaleLockTime(staleLockMs);
    // Polled, never blocking: the holder may be another coroutine of this very loop.
    while (!lock.tryLock(0)) {
        if (lock.error() == QLockFile::PermissionError || lock.error() == QLockFile::UnknownError)
            throw FileSystemException(FileSystemErrorKind::accessDenied, state->path,
                                      QStringLiteral("Could not lock \"%1\".").arg(QFileInfo(state->path).fileName()));
        co_await realDelay(5ms);
    }
    co_await body();
}

} // namespace

QCoro::Task<void> JsonFile::exclusive(std::function<QCoro::Task<void>()> body)
{
    auto state = m_state;
    return state->exclusives.run(
        [state, body = std::move(body)]() mutable { return runLocked(state, std::move(body)); });
}

} // namespace pelmora
