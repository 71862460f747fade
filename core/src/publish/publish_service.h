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
#include "publish/publish_progress.h"
#include "publish/publishing_order.h"
#include "publish/renewal_sync.h"
#include "publish/schedule_hold_plan.h"
#include "quota/quota_tracker.h"
#include "storage/account_repository.h"
#include "storage/post_repository.h"
#include "storage/secret_store.h"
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

/// The engine's options, from the application's settings.
struct PublishOptions {
    /// A target whose quota is reached is handed off instead of failing, when its network has a hand-off.
    bool fallbackToHandoff = true;
    /// A retryable failure on an earlier attempt leaves the target pending; on this one it stays failed.
    int maxAttempts = 3;
    /// Base of the wait before a pending target is tried again: 120 s after the first attempt, 240 s after
    /// the second.
    std::chrono::milliseconds retryBackoff{std::chrono::seconds(120)};
    /// Waits between sign-in renewal tries.
    std::vector<std::chrono::milliseconds> renewalRetryDelays{std::chrono::seconds(2), std::chrono::seconds(6)};
};

/// Tells the sign-in tracking how a sign-in did (the sign-in status tracker's `publishFinished`).
using SignInNoter = std::function<QCoro::Task<void>(ConnectedAccount account, AdapterContextPtr context,
                                                    bool refused, bool succeeded)>;

/// What the engine is built over. The application builds a fresh engine from its container for every use.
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
    Delay delay{};
};

/// A post's run, held by this process from a successful `PublishService::claim` until the last copy of it
/// goes. While it is held, no other run of the post starts here or in another process.
class PublishClaim {
public:
    PublishClaim(std::shared_ptr<PublishJournal> journal, QString postId, std::optional<PublishJournalEntry> previous);
    ~PublishClaim();
    PublishClaim(const PublishClaim&) = delete;
    PublishClaim& operator=(const PublishClaim&) = delete;

    const QString& postId() const { return m_postId; }
    /// The entry of an earlier run that this claim took over: the accounts it lists as possibly created,
    /// and their attempts.
    const std::optional<PublishJournalEntry>& previous() const { return m_previous; }

private:
    std::shared_ptr<PublishJournal> m_journal;
    QString m_postId;
    std::optional<PublishJournalEntry> m_previous;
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
    {
    }

    /// None: every post, and an id without a post (a post about to be saved), is wanted.
    ClaimTest wanted{};
    /// The claimed post is saved with status publishing (a run starts); false for work that only settles
    /// or corrects a post.
    bool marksPublishing = true;
};

/// What `claim` answered: the claim, or why there is none, and the post as stored afterwards.
struct ClaimAnswer {
    PublishClaimPtr claim{};
    ClaimRefusal refusal = ClaimRefusal::none;
    PostPtr post{};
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
    CancellationSignalPtr cancellation{};
    RunEventCallback onEvent{};
    RunOutcomeCallback onOutcome{};
    RunPlanCallback onPlan{};
    /// The targets of other accounts are left alone.
    std::optional<QSet<QString>> onlyAccountIds{};
    PublishPauseSignalPtr pause{};
    /// The post's run, claimed by the caller (who also did work on the post before the run); none: the
    /// run claims the post itself and throws PublishAlreadyRunningException when it cannot.
    PublishClaimPtr claim{};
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

/// The publishing engine: works one saved post's targets, one after the other in publishing order,
/// through the network adapters; saves the post after every target; rolls the outcomes up into the post's
/// status; journals the run so that a crash loses nothing and posts nothing twice. It also hands scheduled
/// posts to networks that hold them and takes the held copies back.
///
/// Every call holds the engine's state for as long as it runs, so the service may be let go at any time.
class PublishService {
public:
    explicit PublishService(PublishServiceSetup setup);
    ~PublishService();

    /// Takes the post's run for this process, as one change of the posts under their cross-process lock:
    /// the post is read as stored now, the caller's test decides whether the run is still wanted, the
    /// journal refuses while another run is alive (here or in another process) and otherwise records this
    /// run, and the post is saved with status publishing. A journal or posts store that cannot be reached
    /// fails the claim.
    QCoro::Task<ClaimAnswer> claim(QString postId, ClaimOptions options = {});
    /// Works the post's targets and gives the post as saved at the end. `dueOnly`: pending targets only
    /// when due; `interactive`: a person is present (hand-offs are shown, waiting ones worked);
    /// `retryFailed`: failed and cancelled targets are worked again. Throws PublishOutcomeNotSaved when
    /// the final save failed (the journal keeps the run).
    QCoro::Task<Post> publish(QString postId, bool dueOnly, bool interactive, bool retryFailed,
                              PublishRunOptions options = {});
    /// Cancels the listed targets that are not out yet, rolls up and saves.
    QCoro::Task<Post> cancelTargets(QString postId, QStringList accountIds);
    /// The post with the status that follows from its targets.
    Post rollup(const Post& post) const;
    /// Renews an account's sign-in now.
    QCoro::Task<SignInRenewalOutcome> renewSignIn(QString accountId);

    /// The hand-off plan of one target, for a screen; none without target, account or adapter.
    QCoro::Task<std::optional<HandoffPlan>> planHandoff(Post post, QString accountId);
    /// Hands one target off now, whatever its account's tier.
    QCoro::Task<Post> runHandoff(QString postId, QString accountId);
    /// Marks a hand-off done (or, with `completed` false, waiting again).
    QCoro::Task<Post> confirmHandoff(QString postId, QString accountId, bool completed = true);
    /// Keeps the person's remark on a waiting hand-off.
    QCoro::Task<Post> noteHandoff(QString postId, QString accountId, QString note);
    /// The person found the post on the network: a target whose outcome is unknown becomes published,
    /// keeping whatever ids its result already carried. Any other target, or a post a run is working on,
    /// is left as it is (the post comes back unchanged).
    QCoro::Task<Post> confirmPosted(QString postId, QString accountId);

    /// Hands the targets of a scheduled post to the networks that hold schedules.
    QCoro::Task<Post> delegateSchedules(QString postId);
    /// Takes held copies back from their networks.
    QCoro::Task<ReleaseOutcome> releaseSchedules(QString postId, std::optional<QSet<QString>> onlyAccountIds = {});

    /// The post's targets in publishing order.
    QCoro::Task<QList<PostTarget>> targetsInPublishingOrder(Post post);

private:
    std::shared_ptr<PublishEngine> m_engine;
};

} // namespace pelmora
