#pragma once

#include "storage/file_system.h"
#include "storage/storage_worker.h"
#include "util/delay.h"
#include "util/json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

/// How a JsonFile reaches the disk and waits between attempts; tests inject both.
struct JsonFileOptions {
    std::shared_ptr<FileSystem> fileSystem = localFileSystem();
    Delay delay = defaultDelay();
};

/// One JSON document of the data folder.
///
/// Writes are serialised per document and replace the file atomically: the text goes to a temporary file
/// of this writer's own ("<path>.<pid>-<8 hex digits>.tmp"), is flushed and synced, and is then renamed
/// over the document, so a reader always sees a whole document, the old or the new. File-system failures
/// are retried with growing waits; content that is not JSON is never retried.
///
/// Encoding, decoding and every file step run on the storage threads; the loop only waits for them, and
/// the waits between attempts run on the loop's injected delay.
///
/// The application and its background task may hold a JsonFile over the same path at once; `exclusive`
/// gives a read-modify-write a cross-process lock so that neither undoes the other's change. Opening a
/// JsonFile removes the temporaries that writers which are no longer running left beside the document.
class JsonFile {
public:
    using Options = JsonFileOptions;

    /// `attempts`: how many times one write is tried before its file-system error is passed on.
    JsonFile(QString path, int attempts, Options options = {});
    ~JsonFile();
    JsonFile(const JsonFile&) = delete;
    JsonFile& operator=(const JsonFile&) = delete;

    const QString& path() const;
    int attempts() const;
    const Options& options() const;

    /// Takes the value as it is now (later changes to the caller's value stay out of the file) and writes
    /// it once every earlier write of this file has finished. A failed write fails only its own caller;
    /// the next write runs as usual.
    QCoro::Task<void> write(Json value);
    /// Writes text that is already in the stored form (a store that keeps the encoded form of its
    /// records and joins them), with the same queue, retries and atomic replace as `write`.
    QCoro::Task<void> writeEncoded(QByteArray text);
    /// As `writeEncoded`, with the text made by `make` on a storage thread in the same step as the first
    /// attempt to write it, so that nothing waits on the loop between the making and the writing. A failed
    /// attempt is retried with the text made, as `writeEncoded` retries; when `make` throws, nothing is
    /// written and the write fails with what it threw. Once the text is written, `then` runs (a last look at
    /// the files, which must not throw) in the storage job of that write.
    /// Within the body of `exclusive` it is that body's last file step: the lock is let go in that same job,
    /// so that no other step of the storage is waited for, and the body touches no file after it (another
    /// writer may hold the lock by then). When the write fails, the lock is held until the body returns, as
    /// for any other body.
    QCoro::Task<void> writeMadeLast(std::function<QByteArray()> make, std::function<void()> then);
    /// A read-modify-write whose read and decision were made before the lock, in one storage job when it
    /// can be: there the lock is taken if it is free at once, `fresh` says whether the files still hold
    /// what the decision was made on, and only then is the text `make` makes written and `then` run (as for
    /// `writeMadeLast`), before the lock is let go in that same job. Answers false, having made and written
    /// nothing, when the lock was there or `fresh` said no: the caller then goes the way of `exclusive`. A
    /// failed first attempt is retried with the text made, under the lock held, as `write` retries; the
    /// lock is let go before the task is over. In turn with the bodies of `exclusive` and the writes.
    QCoro::Task<bool> writeMadeAtOnce(
        std::function<bool()> fresh, std::function<QByteArray()> make, std::function<void()> then);
    /// Adds text at the end of the existing file and syncs it, after every earlier write of this file. Tried
    /// once: a failed append may have left a part of the text, which only the caller can judge.
    QCoro::Task<void> append(QByteArray text);
    /// As `append`, without waiting for the storage: a killed process leaves the text in the file, a power
    /// cut may take it until `startSync` (or a later durable write of the file) has made it durable.
    QCoro::Task<void> appendUnsynced(QByteArray text);
    /// Starts making what was written to the file durable, on a storage thread, at once; the job's result
    /// is there once it is.
    StorageJob<void> startSync() const;
    /// The decoded document, or none when the file is missing, blank or holds just `null`. Does not wait
    /// for queued writes.
    QCoro::Task<std::optional<Json>> read();
    /// The file's text as it stands, or none when the file is missing, with the retries of `read`. For a
    /// store whose file holds more than one JSON value (a document and the changes appended after it).
    QCoro::Task<std::optional<QByteArray>> readText();
    /// The file's stamp now, or none when it does not exist. Throws FileSystemException when the file
    /// system cannot say.
    std::optional<FileStamp> stamp() const;

    /// Runs `body` while holding the document's cross-process lock ("<path>.lock"). The lock is taken
    /// without blocking the event loop; bodies of one JsonFile run one at a time. A lock whose holder
    /// lives is never broken, however old its file looks (see LockTaker). It is let go before the body's
    /// task is over, or sooner by the body's `writeMadeLast`.
    QCoro::Task<void> exclusive(std::function<QCoro::Task<void>()> body);

    /// Removes the temporaries beside the document whose writer is no longer running (its process id is
    /// not a live process). This process's own, and any other live writer's, are kept.
    static void removeStaleTemporaries(FileSystem& fs, const QString& path);

    /// How many times one read is tried before its file-system error is passed on.
    static constexpr int readAttempts = 20;
    /// The wait before attempt n + 1 (n counted from 0).
    static std::chrono::milliseconds retryWait(int attempt);

    /// Shared with the writes in flight, so that they finish even when the JsonFile goes away first.
    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace pelmora
