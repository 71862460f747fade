#pragma once

#include "adapters/adapter_registry.h"
#include "data_folder/data_folder_host.h"
#include "model/post.h"
#include "publish/publish_journal.h"
#include "publish/publish_service.h"
#include "storage/account_repository.h"
#include "storage/post_repository.h"
#include "util/clock.h"
#include "util/date_time.h"
#include "util/json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

/// How `DataFolderLifecycle::recoverInterruptedPublishing` runs.
struct RecoveryOptions {
    /// Announce each settled run (`DataFolderHost::announceInterrupted`).
    bool announce = true;
    /// Also settle posts stuck in publishing without a journal entry for `stuckPublishingAge` or more, and
    /// the targets an earlier process left waiting for a retry.
    bool atStartup = false;
    /// Posts whose runs are active in this process.
    QSet<QString> exclude {};
    /// Receives each post as settled.
    std::function<void(const Post&)> onSettled {};
};

/// What the lifecycle works over.
struct DataFolderLifecycleSetup {
    std::shared_ptr<PostRepository> posts;
    std::shared_ptr<AccountRepository> accounts;
    std::shared_ptr<AdapterRegistry> registry;
    std::shared_ptr<PublishJournal> journal;
    /// A publishing engine for claiming dead runs and rolling posts up; asked anew on each use, so that
    /// it carries the current settings.
    std::function<std::shared_ptr<PublishEngine>()> publisher;
    std::shared_ptr<DataFolderHost> host;
    Clock clock = systemClock;
};

/// The data folder's clean-up after publish runs, shared by the window and the background entry:
/// settling stopped and dead runs, retention, and the sweep of media files nothing refers to. Main
/// thread only.
class DataFolderLifecycle : public std::enable_shared_from_this<DataFolderLifecycle> {
public:
    static inline const QString defaultInterruptedMessage
        = QStringLiteral("PELMORA was closed before this was posted. Retry it.");
    /// At start-up, a post publishing without a journal entry and unchanged this long is stuck.
    static constexpr std::chrono::seconds stuckPublishingAge { 7200 };
    /// Media files younger than this are spared by the sweep: they may be about to be referenced.
    static constexpr std::chrono::seconds mediaSweepGrace { 600 };

    explicit DataFolderLifecycle(DataFolderLifecycleSetup setup);

    const QString& interruptedMessage() const { return m_interruptedMessage; }
    void setInterruptedMessage(QString message) { m_interruptedMessage = std::move(message); }
    /// Final posts of stopped runs whose saving failed and is still to be retried, by post id.
    QHash<QString, PostPtr>& pendingOutcomes() { return m_pendingOutcomes; }

    /// Settles a run that stopped with `error`: saves the outcome the engine could not save, or fails the
    /// post's unfinished targets; leaves a run alone that another live owner runs. Never throws.
    QCoro::Task<void> concludeStoppedRun(QString postId, std::exception_ptr error);
    /// Saves the outcomes left unsaved, then settles the runs that died (and, at start-up, stuck posts);
    /// gives the number of posts written. Failures of the stores reach the caller; one post that cannot
    /// be settled is printed and the others still are.
    QCoro::Task<int> recoverInterruptedPublishing(RecoveryOptions options = {});
    /// Discards the posts `retention` lets go (`now`: default the clock's); gives how many.
    QCoro::Task<int> applyRetention(
        PublishedPostRetention retention, QList<Json> inUse = {}, std::optional<DateTime> now = {});
    /// With "discardOnCompletion", discards the post when it is complete; whether it was.
    QCoro::Task<bool> discardIfComplete(PublishedPostRetention retention, QString postId, QList<Json> inUse = {});
    /// Deletes the posts and their media files that no stored post, "composer.json" or `inUse` names.
    QCoro::Task<void> discardPosts(QList<PostPtr> posts, QList<Json> inUse = {});
    /// Deletes the media files of posts already removed from the posts (a run's outcome kept by removing
    /// its post) that no stored post, "composer.json" or `inUse` names.
    QCoro::Task<void> discardRemoved(QList<PostPtr> removed, QList<Json> inUse = {});
    /// Reads the names the stored posts refer to ahead of the next sweep, off the window's thread: after
    /// the start, the first discard of a post with files then reads only what changed since.
    QCoro::Task<void> prepareMediaSweep();
    /// Deletes the media folder's files that nothing names and that are older than `grace`; gives how many.
    QCoro::Task<int> deleteUnreferencedMedia(
        std::chrono::microseconds grace = mediaSweepGrace, QList<Json> inUse = {}, std::optional<DateTime> now = {});

private:
    QCoro::Task<bool> saveOutcome(PostPtr outcome);
    /// Settles the targets of a scheduled post that an earlier process left waiting for a retry, unless a
    /// run holds the post; whether it did.
    QCoro::Task<bool> settleAwaitedRetries(QString postId, RecoveryOptions options);
    /// "PELMORA could not confirm this. Check <network> before retrying." by account id.
    QCoro::Task<QHash<QString, QString>> unconfirmedMessages(QStringList accountIds);
    /// A stopped run's post settled: what it left unfinished fails, and the post is saved; gives it as saved.
    QCoro::Task<PostPtr> settleStopped(std::shared_ptr<PublishEngine> engine, PostPtr post, QStringList unknown,
        QMap<QString, CreateAttempt> attempts);
    /// Puts a note on each hand-off target the extension may have been posting when the run died.
    QCoro::Task<void> noteInterruptedHandoffs(QString postId, QMap<QString, AutomaticHandoffJob> jobs);
    /// Tells the caller and the person about a settled post, as the options ask.
    QCoro::Task<void> announceSettled(PostPtr settled, const RecoveryOptions& options);
    /// Settles the runs the journal holds whose process died or fell silent; gives how many.
    QCoro::Task<int> settleAbandonedRuns(std::shared_ptr<PublishEngine> engine,
        QMap<QString, PublishJournalEntry> entries, DateTime now, const RecoveryOptions& options);
    /// At start-up: the retries an earlier process left planned, and posts stuck publishing without a
    /// journal entry; gives how many were settled.
    QCoro::Task<int> settleLeftOver(std::shared_ptr<PublishEngine> engine, QMap<QString, PublishJournalEntry> entries,
        DateTime now, const RecoveryOptions& options);
    /// Deletes the posts in one write, then their unreferenced media; gives how many posts were deleted.
    /// `distinct`: no two of the posts share an id (they are the store's own list), so none is looked for twice.
    QCoro::Task<int> discard(QList<PostPtr> posts, QList<Json> inUse, bool distinct = false);
    /// Deletes the media files of deleted posts that nothing else names. `withFiles`: whether any of them
    /// names a file, when that is known already.
    QCoro::Task<void> deleteMediaOf(
        QList<PostPtr> deleted, QList<Json> inUse, std::optional<bool> withFiles = std::nullopt);
    /// Of the file names `asked`, those the stored posts refer to; and every name "composer.json" and
    /// `inUse` refer to.
    struct ReferencedFileNames {
        QSet<QString> byPosts;
        QSet<QString> others;

        bool contains(const QString& name) const { return byPosts.contains(name) || others.contains(name); }
    };
    QCoro::Task<ReferencedFileNames> gatherReferencedFileNames(QSet<QString> asked, QList<Json> inUse);

    /// The names the stored posts refer to, kept from one look at the posts to the next and brought up to
    /// date off the window's thread (see the source).
    struct NameIndex;

    DataFolderLifecycleSetup m_setup;
    QString m_interruptedMessage = defaultInterruptedMessage;
    QHash<QString, PostPtr> m_pendingOutcomes;
    std::shared_ptr<NameIndex> m_names;
};

} // namespace pelmora
