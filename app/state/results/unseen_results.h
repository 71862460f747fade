#pragma once

#include "platform/app_storage.h"
#include "util/date_time.h"
#include "util/serial_queue.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace pelmora {

/// A run's result that arrived while the application was away.
struct UnseenResult {
    QString postId;
    DateTime at;
    QString title;
    QStringList lines;

    friend bool operator==(const UnseenResult&, const UnseenResult&) = default;
};

/// What "unseen-results.json" holds: the entries, oldest first, and when the newest result ever came.
struct UnseenResultsFile {
    QList<UnseenResult> entries;
    std::optional<DateTime> lastAt;
};

/// The results kept for the "While you were away" prompt, in "unseen-results.json". Holds nothing in
/// memory: every call reads or writes the file. Never throws: a failed read gives nothing and a failed
/// write is lost, each printed to the debug console.
class UnseenResults {
public:
    static constexpr auto document = "unseen-results.json";
    /// The entries kept; older ones drop out.
    static constexpr qsizetype maxEntries = 20;

    explicit UnseenResults(std::shared_ptr<AppStorage> storage);

    QCoro::Task<UnseenResultsFile> read();
    /// Adds the result as the newest entry, replacing an older one of the same post, and makes its time
    /// the last time.
    QCoro::Task<void> add(UnseenResult result);
    /// Drops the entries and keeps the last time.
    QCoro::Task<void> clearEntries();
    /// Drops the entries and the last time.
    QCoro::Task<void> deleteAll();

private:
    std::shared_ptr<AppStorage> m_storage;
    // Read-then-write changes of one storage go one after another, so that two results added together
    // both stay; shared by every instance over the same storage.
    std::shared_ptr<SerialQueue> m_changes;
};

} // namespace pelmora
