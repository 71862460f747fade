#pragma once

#include "model/post.h"
#include "model/publish_result.h"
#include "storage/file_system.h"
#include "storage/json_document.h"
#include "storage/storage_worker.h"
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

/// A page the browser extension was sent to post on by itself, whose outcome is not saved with the post yet.
struct AutomaticHandoffJob {
    QString jobId;
    /// The page's host, for the note that asks the person to look.
    QString host;

    friend bool operator==(const AutomaticHandoffJob&, const AutomaticHandoffJob&) = default;
};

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
    /// The attempt each account's create calls belong to, noted before the first of them: after a crash
    /// the retry repeats it.
    QMap<QString, CreateAttempt> attempts;
    /// By account, the hand-offs the browser extension may be posting now: after a crash their targets are
    /// never posted automatically again, the person is asked to look at the page.
    QMap<QString, AutomaticHandoffJob> automaticHandoffs;

    /// The accounts whose create call ran or may have run without a saved result.
    QStringList outcomeUnknownAccounts() const;

    Json toJson() const;
    /// Throws JsonReadException when the object is not an entry.
    static PublishJournalEntry fromJson(const QString& postId, const Json& json);

    friend bool operator==(const PublishJournalEntry&, const PublishJournalEntry&) = default;
};

/// The journal document could not be decoded (not JSON, or not an object). The runs it recorded are not
/// known: a reader must not take it for a journal without runs, since that could post a second time what
/// a network already shows.
class PublishJournalDamaged : public PelmoraException {
public:
    PublishJournalDamaged(QString message, std::optional<QString> keptAs)
        : PelmoraException(std::move(message))
        , m_keptAs(std::move(keptAs))
    { }
    /// Where the damaged document was kept, or none when it could not be moved aside.
    const std::optional<QString>& keptAs() const { return m_keptAs; }

private:
    std::optional<QString> m_keptAs;
};

/// How taking a post's run went.
enum class RunClaim {
    taken,
    /// A run of this process holds the post.
    runningHere,
    /// Another process's run of the post is alive.
    runningElsewhere,
};

/// What `claim` found and did.
struct RunClaimed {
    RunClaim verdict = RunClaim::taken;
    /// The entry of an earlier run that was taken over (dead, or left by this process): what it says the
    /// networks may already show belongs to the new run now.
    std::optional<PublishJournalEntry> previous;
    /// The sync of the taken entry, under way; none when it was durable once written. Nothing of the run
    /// may reach a network before it has ended well.
    std::optional<StorageJob<void>> durable;
};

/// The crash-safe record of the publishes running now, kept in "publish-journal.json". Every change is
/// a read-modify-write of the whole document under the document's lock, so that the application and its
/// background task do not undo each other's entries. Over a file, a change is one line appended after
/// the document and synced (see `decodeStored`); the file is written whole again once it has grown. Within one process
/// the changes of every journal over the same file run one at a time in the order they were asked for (the foreground's
/// and a background task's journal share one chain), so that a create record never overtakes the run it belongs to.
///
/// A damaged document is never read as empty nor silently written over: it is logged and moved aside
/// (kept beside the journal as "<name>.damaged-<UTC time>"), a new journal begins, and the next
/// `entries` of this journal reports it with PublishJournalDamaged.
class PublishJournal {
public:
    static constexpr std::chrono::seconds heartbeatInterval { 60 };
    static constexpr std::chrono::seconds abandonmentAge { 600 };

    /// Moves the damaged document out of the way, keeping it, and gives where it went. Runs while the
    /// document's lock is held.
    using KeepAside = std::function<QCoro::Task<QString>()>;

    /// Whether the process of a recorded identity still exists.
    using ProcessAlive = std::function<bool(const QString& process)>;

    /// `process`: the identity of this process (none in memory). The owner is a fresh random UUID.
    /// Without `keepAside` a damaged document stays where it is and every change fails on it.
    /// `processAlive` is asked about the identities of other processes; by default `isProcessAlive`.
    PublishJournal(std::optional<QString> process, JsonDocumentAccess document, Clock clock = systemClock,
        KeepAside keepAside = {}, Logger logger = Logger(QStringLiteral("publish-journal")),
        ProcessAlive processAlive = {});

    /// A journal whose document lives in memory, without a process identity (demo mode).
    static std::shared_ptr<PublishJournal> inMemory(Clock clock = systemClock);

    /// Keeps a damaged document at `path` as "<path>.damaged-<yyyyMMddTHHmmssZ>" (with "-2", "-3", ...
    /// when that is taken), by a rename through `fileSystem`.
    static KeepAside keepAsideByRenaming(
        QString path, std::shared_ptr<FileSystem> fileSystem, Clock clock = systemClock);

    const QString& owner() const;
    const std::optional<QString>& process() const;

    /// Every entry that could be read (a damaged entry is skipped and logged). Fails with the file
    /// system's error when the journal cannot be read, and with PublishJournalDamaged when the document
    /// was damaged (found now, or set aside by a change since the last read): in neither case are the
    /// runs known, and the caller must not treat them as none.
    QCoro::Task<QMap<QString, PublishJournalEntry>> entries();

    /// Takes the post's run for this owner, as one change: refused while a run of this process holds the
    /// post (whichever journal object over the file took it) or while another process's entry is alive
    /// (not abandoned). Otherwise the entry becomes this owner's, keeping the create records and attempts
    /// of the entry it replaces, and the post counts as run here until `endRun`.
    QCoro::Task<RunClaimed> claim(const QString& postId);
    /// The run this process took of the post has ended, however it ended; its entry stays until it is
    /// released or settled.
    void endRun(const QString& postId);
    /// Whether a run of this process holds the post.
    bool runsHere(const QString& postId) const;
    /// Refreshes the heartbeat of this owner's entry; an entry that is gone or that another owner took
    /// over stays as it is.
    QCoro::Task<void> heartbeat(const QString& postId);
    /// Notes the attempt an account's create calls belong to.
    QCoro::Task<void> noteAttempt(const QString& postId, const QString& accountId, CreateAttempt attempt);

    /// Records or refreshes this owner's run of the post. A damaged document is set aside first (see
    /// above); a file system that cannot read the journal fails the change without a write.
    QCoro::Task<void> record(const QString& postId);
    /// Removes the post's entry when this owner recorded it.
    QCoro::Task<void> release(const QString& postId);
    /// Removes the entries of all listed posts, whoever recorded them.
    QCoro::Task<void> remove(const QStringList& postIds);
    QCoro::Task<void> beginCreate(const QString& postId, const QString& accountId);
    /// `tookEffect`: the create took effect or may have; the account then joins `createdUnsaved`.
    QCoro::Task<void> endCreate(const QString& postId, const QString& accountId, bool tookEffect);
    QCoro::Task<void> clearCreate(const QString& postId);
    /// Clears the create records and attempts of the listed accounts only (their outcomes are saved with
    /// the post), leaving those of any other account, such as the attempt of one being worked now. Written
    /// with the next change, as `clearCreate` is.
    QCoro::Task<void> clearCreates(const QString& postId, const QStringList& accountIds);

    /// Notes, durably, that the browser extension is about to be sent to post the account's hand-off by
    /// itself, before its page is opened; the post's entry is made for it when there is none. False, with
    /// nothing written, when a live run of another process holds the post.
    QCoro::Task<bool> beginAutomaticHandoff(const QString& postId, const QString& accountId, AutomaticHandoffJob job);
    /// The hand-off's outcome is saved with the post: its note goes, and the entry with it when it was this
    /// owner's and says nothing else.
    QCoro::Task<void> endAutomaticHandoff(const QString& postId, const QString& accountId);

    /// Whether the entry's run can no longer be alive: recorded by another process that is gone, or
    /// silent for more than the abandonment age (exactly the age is not yet abandoned). A run of a live
    /// process, this one included, lives while its heartbeat does, whichever journal object recorded it.
    bool isAbandoned(const PublishJournalEntry& entry, std::optional<DateTime> now = std::nullopt) const;

    /// The machine's answer for a recorded identity: one that is a decimal process id is gone when no
    /// such process exists; of any other identity nothing is known, and only the heartbeat can tell.
    static bool isProcessAlive(const QString& process);

    /// What the journal's file says: its document, then one line per change since the document was
    /// last written whole (an object of the entries that changed, null for one removed).
    struct Stored {
        /// None for a blank file.
        std::optional<Json> doc;
        /// A change line can be added at the end: the file holds the document and whole lines only.
        bool appendable = false;
        bool endsWithNewline = false;
        qsizetype size = 0;
    };
    /// Reads the file's text; a last line cut short is left out. Throws JsonReadException when the
    /// document, or a whole line after it, is damaged.
    static Stored decodeStored(const QByteArray& text);
    /// The document the text stands for, its changes applied.
    static std::optional<Json> decodeText(const QByteArray& text);

    /// An ordered map of entries as read from the document.
    using EntryList = QList<PublishJournalEntry>;
    using Mutation = std::function<bool(EntryList&)>;

    struct State;

private:
    QCoro::Task<void> change(Mutation mutation);

    std::shared_ptr<State> m_state;
};

/// What the target of an automatic hand-off cut off by a crash tells the person.
QString interruptedAutomaticHandoffNote(const QString& host);
/// The post with a note on each hand-off target that `jobs` names and that still waits without one: such a
/// target is never posted automatically again, the person looks at the page and confirms or posts it.
Post notedInterruptedAutomaticHandoffs(const Post& post, const QMap<QString, AutomaticHandoffJob>& jobs);

} // namespace pelmora
