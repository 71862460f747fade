#include "storage/json_document.h"

#include "storage/file_system.h"
#include "storage/json_file.h"

namespace pelmora {

JsonDocumentAccess JsonDocumentAccess::over(std::shared_ptr<JsonFile> file)
{
    JsonDocumentAccess access;
    access.read = [file] { return file->read(); };
    access.write = [file](const Json& value) { return file->write(value); };
    access.exclusive = [file](Body body) { return file->exclusive(std::move(body)); };
    access.readText = [file] { return file->readText(); };
    access.append = [file](QByteArray text) { return file->append(std::move(text)); };
    access.appendUnsynced = [file](QByteArray text) { return file->appendUnsynced(std::move(text)); };
    access.startSync = [file] { return file->startSync(); };
    access.path = file->path();
    return access;
}

namespace {

QCoro::Task<std::optional<Json>> readValue(std::shared_ptr<std::optional<Json>> value)
{
    // A copy: QCoro 0.8's return_value would move out of a non-const lvalue.
    co_return std::optional<Json>(*value);
}

QCoro::Task<void> writeValue(std::shared_ptr<std::optional<Json>> value, Json json)
{
    *value = std::move(json);
    co_return;
}

QCoro::Task<void> runBody(JsonDocumentAccess::Body body)
{
    co_await body();
}

// The access is a copy, so the update needs nothing of the caller's once it has started.
QCoro::Task<bool> runUpdate(JsonDocumentAccess access, JsonDocumentAccess::Change change)
{
    auto written = std::make_shared<bool>(false);
    JsonDocumentAccess::Body body = [access, change, written]() -> QCoro::Task<void> {
        std::optional<Json> doc;
        try {
            doc = co_await access.read();
        } catch (const FileSystemException&) {
            throw;
        } catch (...) {
            // A damaged document counts as none.
        }
        const std::optional<Json> next = change(doc);
        if (!next)
            co_return;
        co_await access.write(*next);
        *written = true;
    };
    co_await access.exclusive(std::move(body));
    co_return bool(*written);
}

} // namespace

QCoro::Task<bool> JsonDocumentAccess::update(Change change) const
{
    return runUpdate(*this, std::move(change));
}

JsonDocumentAccess JsonDocumentAccess::inMemory()
{
    auto value = std::make_shared<std::optional<Json>>();
    JsonDocumentAccess access;
    access.read = [value] { return readValue(value); };
    access.write = [value](const Json& json) { return writeValue(value, json); };
    access.exclusive = [](Body body) { return runBody(std::move(body)); };
    return access;
}

} // namespace pelmora
