/*
 * Keeps run results in a JSON file until they can be shown to the person. Reads and writes go
 * through two helpers that turn exceptions into a debug line. Each change is a whole-file rewrite
 * run on a queue shared by all instances over one storage, so changes do not overwrite each other.
 * Parsing is lenient and skips what it cannot read.
 */
#include "state/results/unseen_results.h"

#include "platform/debug_console.h"
#include "util/json.h"

#include <QHash>

#include <exception>
#include <utility>

namespace pelmora {

namespace {

const QString unseenDocumentName = QString::fromLatin1(UnseenResults::document);

// A missing key and a value of another type both read as empty, so one odd field does not cost the
// whole entry.
QString unseenStringOf(const Json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return {};
    return toQString(found->get<std::string>());
}

std::optional<DateTime> unseenTimeOf(const Json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return DateTime::tryParse(toQString(found->get<std::string>()));
}

UnseenResultsFile unseenFromJson(const Json& document)
{
    UnseenResultsFile file;
    file.lastAt = unseenTimeOf(document, "lastAt");
    const auto entries = document.find("entries");
    if (entries == document.end() || !entries->is_array())
        return file;
    for (const Json& element : *entries) {
        if (!element.is_object())
            continue;
        UnseenResult entry;
        entry.postId = unseenStringOf(element, "postId");
        // An entry whose time cannot be read is kept, with a default time.
        entry.at = unseenTimeOf(element, "at").value_or(DateTime());
        entry.title = unseenStringOf(element, "title");
        const auto lines = element.find("lines");
        if (lines != element.end() && lines->is_array()) {
            for (const Json& line : *lines) {
                if (line.is_string())
                    entry.lines.append(toQString(line.get<std::string>()));
            }
        }
        file.entries.append(std::move(entry));
    }
    return file;
}

Json unseenToJson(const UnseenResultsFile& file)
{
    Json document = Json::object();
    // Left out when there is none, which unseenTimeOf reads back as no time.
    if (file.lastAt)
        document["lastAt"] = file.lastAt->toTimestampUtf8();
    Json entries = Json::array();
    for (const UnseenResult& entry : file.entries) {
        Json lines = Json::array();
        for (const QString& line : entry.lines)
            lines.push_back(toStd(line));
        entries.push_back(Json { { "postId", toStd(entry.postId) }, { "at", entry.at.toTimestampUtf8() },
            { "title", toStd(entry.title) }, { "lines", std::move(lines) } });
    }
    document["entries"] = std::move(entries);
    return document;
}

// Finds or creates the one queue of a storage, keyed by its address. The map is shared without a
// lock, so instances have to be created on one thread.
std::shared_ptr<SerialQueue> unseenChangeQueueOf(const std::shared_ptr<AppStorage>& storage)
{
    // Weak, so that a storage that goes away takes its queue along once no change is running.
    static QHash<const AppStorage*, std::weak_ptr<SerialQueue>> queues;
    // Removes the queues nobody holds any more, so the map does not grow with each storage ever
    // used.
    queues.removeIf([](const auto& entry) { return entry.value().expired(); });
    // A new key starts with an empty weak pointer, which locks to null just like an expired one,
    // so one branch below serves both.
    auto& slot = queues[storage.get()];
    auto queue = slot.lock();
    if (!queue) {
        queue = std::make_shared<SerialQueue>();
        slot = queue;
    }
    return queue;
}

} // namespace

// The queue is looked up through the member because the parameter has been moved from by then;
// this relies on m_storage being declared before m_changes.
UnseenResults::UnseenResults(std::shared_ptr<AppStorage> storage)
    : m_storage(std::move(storage))
    , m_changes(unseenChangeQueueOf(m_storage))
{ }

// Takes the storage by value, so that the coroutine keeps it alive while suspended, even if the
// caller's object goes away.
static QCoro::Task<UnseenResultsFile> readUnseenFile(std::shared_ptr<AppStorage> storage)
{
    QString failure;
    try {
        auto reading = storage->readJson(unseenDocumentName);
        const auto document = co_await std::move(reading);
        // No document yet is an ordinary case and gives an empty file without a debug line.
        if (!document)
            co_return UnseenResultsFile {};
        UnseenResultsFile file = unseenFromJson(*document);
        co_return file;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    debugPrint(QStringLiteral("Could not read ") + unseenDocumentName + QStringLiteral(": ") + failure);
    co_return UnseenResultsFile {};
}

static QCoro::Task<void> writeUnseenFile(std::shared_ptr<AppStorage> storage, UnseenResultsFile file)
{
    QString failure;
    try {
        auto writing = storage->writeJson(unseenDocumentName, unseenToJson(file));
        co_await std::move(writing);
        co_return;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    debugPrint(QStringLiteral("Could not write ") + unseenDocumentName + QStringLiteral(": ") + failure);
}

QCoro::Task<UnseenResultsFile> UnseenResults::read()
{
    // Does not go through the queue, so it may still see the file as it was before a change that
    // is waiting or running.
    return readUnseenFile(m_storage);
}

QCoro::Task<void> UnseenResults::add(UnseenResult result)
{
    // A local copy keeps the queue alive until the change is done, and the change captures the
    // storage and the result instead of this, so it does not depend on the instance.
    auto queue = m_changes;
    auto change = queue->run([storage = m_storage, result]() -> QCoro::Task<void> {
        auto reading = readUnseenFile(storage);
        UnseenResultsFile file = co_await std::move(reading);
        QList<UnseenResult> kept;
        for (const UnseenResult& entry : std::as_const(file.entries)) {
            // Dropping the older entry and appending the new one moves the post to the end, which
            // keeps the list oldest first.
            if (entry.postId != result.postId)
                kept.append(entry);
        }
        kept.append(result);
        // With 20 entries kept and one added, the size is 21 and mid(1) drops the oldest.
        if (kept.size() > maxEntries)
            kept = kept.mid(kept.size() - maxEntries);
        UnseenResultsFile next { kept, result.at };
        auto writing = writeUnseenFile(storage, next);
        co_await std::move(writing);
    });
    co_await std::move(change);
}

QCoro::Task<void> UnseenResults::clearEntries()
{
    auto queue = m_changes;
    auto change = queue->run([storage = m_storage]() -> QCoro::Task<void> {
        auto reading = readUnseenFile(storage);
        // Read only to carry the last time over into the emptied file.
        const UnseenResultsFile file = co_await std::move(reading);
        UnseenResultsFile next { {}, file.lastAt };
        auto writing = writeUnseenFile(storage, next);
        co_await std::move(writing);
    });
    co_await std::move(change);
}

QCoro::Task<void> UnseenResults::deleteAll()
{
    auto queue = m_changes;
    // Needs nothing from the file but still queues: otherwise an add that had already read the old
    // entries could write them back after the deletion.
    auto change = queue->run([storage = m_storage]() -> QCoro::Task<void> {
        auto writing = writeUnseenFile(storage, UnseenResultsFile {});
        co_await std::move(writing);
    });
    co_await std::move(change);
}

} // namespace pelmora
