#pragma once

#include "adapters/adapter_context.h"
#include "adapters/adapter_registry.h"
#include "adapters/sign_in_renewal.h"
#include "auth/secret_map.h"
#include "handoff/handoff_plan.h"
#include "media_hosts/media_host.h"
#include "model/post.h"
#include "publish/handoff_launcher.h"
#include "publish/publish_journal.h"
#include "publish/publish_options.h"
#include "publish/publish_progress.h"
#include "publish/publishing_order.h"
#include "publish/renewal_sync.h"
#include "publish/schedule_hold_plan.h"
#include "quota/quota_tracker.h"
#include "storage/account_repository.h"
#include "storage/post_repository.h"
#include "storage/secret_store.h"
#include "storage/storage_worker.h"
#include "text/variant_resolver.h"
#include "util/cancellation.h"
#include "util/clock.h"
#include "util/delay.h"
#include "util/logger.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelmora {

class AuthBroker;
class PelmoraHttp;
class PublishEngine;

/// Tells the sign-in tracking how a sign-in did (the sign-in status tracker's `publishFinished`).
using SignInNoter = std::function<QCoro::Task<void>(
    ConnectedAccount account, AdapterContextPtr context, bool refused, bool succeeded)>;

/// What the engine is built over. The application keeps one engine per revision of its settings.
struct PublishServiceSetup {
    std::shared_ptr<AdapterRegistry> registry;
    std::shared_ptr<AccountRepository> accounts;
    std::shared_ptr<PostRepository> posts;
    /// Each account's keys; the application passes the store whose writes also note the sign-in dates.
    std::shared_ptr<SecretStore> secrets;
    std::shared_ptr<QuotaTracker> quota;
    std::shared_ptr<PelmoraHttp> http;
    /// The configured media host, read each time an adapter context is built.
    std::function<MediaHostPtr()> mediaHost;
    /// Whether the browser extension can fill hand-off pages, read each time a context is built.
    std::function<bool()> browserFills;
    std::shared_ptr<AuthBroker> authBroker;
    std::shared_ptr<HandoffLauncher> handoffLauncher;
    std::shared_ptr<VariantResolver> resolver;
    PublishOptions options;
    /// Present only when cloud sync is configured: renewals of rotating refresh tokens go through it.
    std::shared_ptr<RenewalSync> sync;
    std::shared_ptr<PublishJournal> journal;
    SignInNoter signInNoter;
    PublishingOrderSource publishingOrder;
    MediaReader readMedia;

    // Fixed by the application; tests set their own.
    Clock clock = systemClock;
    Logger logger = Logger(QStringLiteral("publish"));
    /// The waits between renewal tries and of the journal heartbeat; none: the platform's timers (a
    /// heartbeat's timer then stops with its run instead of waiting on after it).
    Delay delay {};
};

/// A post's run, held by this process from a successful `PublishEngine::claim` until the last copy of it
/// goes. While it is held, no other run of the post starts here or in another process.
class PublishClaim {
public:
    /// `durable`: the sync of the claim's journal entry, still under way (none: durable already).
    PublishClaim(std::shared_ptr<PublishJournal> journal, QString postId, std::optional<PublishJournalEntry> previous,
        std::optional<StorageJob<void>> durable = std::nullopt);
    ~PublishClaim();
    PublishClaim(const PublishClaim&) = delete;
    PublishClaim& operator=(const PublishClaim&) = delete;

    const QString& postId() const { return m_postId; }
    /// The entry of an earlier run that this claim took over: the accounts it lists as possibly created,
    /// and their attempts.
    const std::optional<PublishJournalEntry>& previous() const { return m_previous; }
    /// Ends once the claim's journal entry is durable, and fails when it could not be made so: nothing of
    /// the run may reach a network before. The claimer works on the post meanwhile.
    QCoro::Task<void> durable() const;

private:
    std::shared_ptr<PublishJournal> m_journal;
    QString m_postId;
    std::optional<PublishJournalEntry> m_previous;
    std::optional<StorageJob<void>> m_durable;
};

using PublishClaimPtr = std::shared_ptr<PublishClaim>;

/// Decides, on the post as stored at the moment of the claim (null when there is none), whether the run
/// is still wanted: a sweep wants a post only while it is scheduled and due.
using ClaimTest = std::function<bool(const PostPtr& current)>;

/// Why a claim was refused.
enum class ClaimRefusal {
    none,
    /// The post as stored now is not one the caller wants to run.
    notWanted,
    /// A run of this process holds the post.
    runningHere,
    /// A live run of another process holds the post.
    runningElsewhere,
};

/// The named options of `claim`.
struct ClaimOptions {
    ClaimOptions() = default;
    /// Claims the posts that `test` wants.
    ClaimOptions(ClaimTest test) // NOLINT(google-explicit-constructor): a test alone reads as the options
        : wanted(std::move(test))
    { }

    /// None: every post, and an id without a post (a post about to be saved), is wanted.
    ClaimTest wanted {};
    /// The claimed post is saved with status publishing (a run starts); false for work that only settles
    /// or corrects a post.
    bool marksPublishing = true;
};

/// What `claim` answered: the claim, or why there is none, and the post as stored afterwards.
struct ClaimAnswer {
    PublishClaimPtr claim {};
    ClaimRefusal refusal = ClaimRefusal::none;
    PostPtr post {};
};

/// A post whose run is alive here or in another process: a second run would post it twice.
class PublishAlreadyRunningException : public PelmoraException {
public:
    PublishAlreadyRunningException();
};

/// Receives every progress event of a target's attempt or hand-off.
using RunEventCallback = std::function<void(const QString& accountId, const ProgressEvent& event)>;
using RunOutcomeCallback = std::function<void(const QString& accountId, TargetOutcome outcome)>;
using RunPlanCallback = std::function<void(const PublishRunPlan& plan)>;

/// The named options of `publish`.
struct PublishRunOptions {
    CancellationSignalPtr cancellation {};
    RunEventCallback onEvent {};
    RunOutcomeCallback onOutcome {};
    RunPlanCallback onPlan {};
    /// The targets of other accounts are left alone.
    std::optional<QSet<QString>> onlyAccountIds {};
    PublishPauseSignalPtr pause {};
    /// The post's run, claimed by the caller (who also did work on the post before the run); none: the
    /// run claims the post itself and throws PublishAlreadyRunningException when it cannot.
    PublishClaimPtr claim {};
    /// The post as the caller saved it under `claim`; none: read from the posts. Only with `claim`.
    PostPtr post {};
    /// Whether the run's outcome is kept by removing the post: the caller discards the post at the run's
    /// end anyway (retention lets it go once complete), so one rewrite of the posts does both. None: the
    /// outcome is always saved.
    std::function<bool(const Post& outcome)> removesOutcome {};
    /// The post was taken over from another device, which may have published it since this time without
    /// being able to say so: a target goes out only where the network shows it is not there yet, and where
    /// the network cannot be asked, the person checks.
    std::optional<DateTime> takenOverSince {};
};

/// The run's result could not be saved: the caller saves the carried post itself.
class PublishOutcomeNotSaved : public PelmoraException {
public:
    PublishOutcomeNotSaved(Post post, std::exception_ptr error);
    const Post& post() const { return m_post; }
    const std::exception_ptr& error() const { return m_error; }

private:
    Post m_post;
    std::exception_ptr m_error;
};

/// What taking held copies back left with their networks.
struct ReleaseOutcome {
    /// The error of each held copy that stayed with its network, by account id.
    QMap<QString, PublishError> failures;
    bool ok() const { return failures.isEmpty(); }
};

} // namespace pelmora
