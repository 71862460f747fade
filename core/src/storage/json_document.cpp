#include "storage/json_document.h"

#include "storage/json_file.h"

namespace pelmora {

JsonDocumentAccess JsonDocumentAccess::over(std::shared_ptr<JsonFile> file)
{
    JsonDocumentAccess access;
    access.read = [file] { return file->read(); };
    access.write = [file](const Json& value) { return file->write(value); };
    access.exclusive = [file](Body body) { return file->exclusive(std::move(body)); };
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

} // namespace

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
