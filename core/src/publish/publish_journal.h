#pragma once

#include "storage/json_document.h"
#include "util/date_time.h"
#include "util/json.h"
#include "util/logger.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace pelmora {

/// One post being published: who runs it, since when, and which accounts may already show the post
/// although its result is not saved yet.
struct PublishJournalEntry {
    QString postId;
    QString owner;
    DateTime startedAt;
    DateTime heartbeatAt;
    std::optional<QString> inFlightCreate;
    /// A set, kept in the order the accounts joined it.
    QStringList createdUnsaved;
    std::optional<QString> process;

    /// The accounts whose create call ran or may have run without a saved result.
    QStringList outcomeUnknownAccounts() const;

    Json toJson() const;
    /// Throws JsonReadException when the object is not an entry.
    static PublishJournalEntry fromJson(const QString& postId, const Json& json);

    friend bool operator==(const PublishJournalEntry&, const PublishJournalEntry&) = default;
};

/// The crash-safe record of the publishes running now, kept in "publish-journal.json". Every change is
/// a read-modify-write of the whole document, one at a time per journal and under the document's lock,
/// so that the application and its background task do not undo each other's entries.
class PublishJournal {
public:
    static constexpr std::chrono::seconds heartbeatInterval{60};
    static constexpr std::chrono::seconds abandonmentAge{600};

    /// `process`: the identity of this process (none in memory). The owner is a fresh random UUID.
    PublishJournal(std::optional<QString> process, JsonDocumentAccess document, Clock clock = systemClock);

    /// A journal whose document lives in memory, without a process identity (demo mode).
    static std::shared_ptr<PublishJournal> inMemory(Clock clock = systemClock);

    const QString& owner() const;
    const std::optional<QString>& process() const;

    /// Every entry that could be read; never fails.
    QCoro::Task<QMap<QString, PublishJournalEntry>> entries();

    /// Records or refreshes this owner's run of the post.
    QCoro::Task<void> record(const QString& postId);
    /// Removes the post's entry when this owner recorded it.
    QCoro::Task<void> release(const QString& postId);
    /// Removes the entries of all listed posts, whoever recorded them.
    QCoro::Task<void> remove(const QStringList& postIds);
    QCoro::Task<void> beginCreate(const QString& postId, const QString& accountId);
    /// `tookEffect`: the create took effect or may have; the account then joins `createdUnsaved`.
    QCoro::Task<void> endCreate(const QString& postId, const QString& accountId, bool tookEffect);
    QCoro::Task<void> clearCreate(const QString& postId);

    /// Whether the entry's run can no longer be alive: recorded by another process, or silent for more
    /// than the abandonment age.
    bool isAbandoned(const PublishJournalEntry& entry, std::optional<DateTime> now = std::nullopt) const;

    /// An ordered map of entries as read from the document.
    using EntryList = QList<PublishJournalEntry>;
    using Mutation = std::function<bool(EntryList&)>;

    struct State;

private:
    QCoro::Task<void> change(Mutation mutation);

    std::shared_ptr<State> m_state;
};

} // namespace pelmora
