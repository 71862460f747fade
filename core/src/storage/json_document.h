#pragma once

#include "util/json.h"

#include <QCoro/QCoroTask>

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

    /// Over a JsonFile, which the access keeps alive.
    static JsonDocumentAccess over(std::shared_ptr<JsonFile> file);
    /// Over a value in memory (none at first); the body of `exclusive` simply runs.
    static JsonDocumentAccess inMemory();
};

} // namespace pelmora
