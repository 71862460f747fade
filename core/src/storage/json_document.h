#pragma once

#include "storage/storage_worker.h"
#include "util/json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

class JsonFile;

/// How a store reaches its one JSON document: read it, write it, and run a read-modify-write while no
/// other writer of the document (another process included) runs one. Stores over a file get the
/// file's; the demo mode's stores keep the value in memory.
struct JsonDocumentAccess {
    using Body = std::function<QCoro::Task<void>()>;

    /// The decoded document, or none when there is none.
    std::function<QCoro::Task<std::optional<Json>>()> read;
    /// Stores the value (encoded at the call).
    std::function<QCoro::Task<void>(const Json&)> write;
    /// Runs the body as one read-modify-write.
    std::function<QCoro::Task<void>(Body)> exclusive;
    /// Over a file only (empty in memory): the file's text as stored, or none when there is none; and an
    /// append of text at its end, synced, tried once (a failure may leave a part of the text). For a store
    /// that keeps its changes as lines after the document, rewriting it with `write` now and then.
    std::function<QCoro::Task<std::optional<QByteArray>>()> readText;
    std::function<QCoro::Task<void>(QByteArray)> append;
    /// Over a file only: an append as `append` that does not wait for the storage (a killed process still
    /// leaves it, a power cut may not), and the start of the sync that makes what was written durable.
    std::function<QCoro::Task<void>(QByteArray)> appendUnsynced;
    std::function<StorageJob<void>()> startSync;
    /// The file that holds the document, none in memory: two accesses with the same path reach one
    /// document, so a store that serialises its changes can share that order between them.
    std::optional<QString> path;

    /// What a change makes of the document: the document to write, or none to leave it as it stands.
    using Change = std::function<std::optional<Json>(const std::optional<Json>& current)>;
    /// One read-modify-write under `exclusive`. The change gets the document as it stands: none when
    /// there is none, or when it cannot be decoded (the change's result then replaces it). A failure of
    /// the file system itself is passed on without a write, since writing then could drop whatever the
    /// document holds. True when the change wrote a document.
    QCoro::Task<bool> update(Change change) const;

    /// Over a JsonFile, which the access keeps alive.
    static JsonDocumentAccess over(std::shared_ptr<JsonFile> file);
    /// Over a value in memory (none at first); the body of `exclusive` simply runs.
    static JsonDocumentAccess inMemory();
};

} // namespace pelmora
