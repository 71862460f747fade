#pragma once

// The publishing engine, built by the files of its parts: the run (publish_run.cpp), one target's attempt
// (target_attempt.cpp), sign-in renewal (sign_in_renewal.cpp), hand-offs (handoffs.cpp) and schedules
// held by networks (schedule_delegation.cpp). Callers use its first section; the sections after it are
// the parts' shared inside.

#include "publish/publish_service.h"
#include "quota/quota_tracker.h"
#include "util/completion.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelmora {

/// A hand-off collected during a run and launched after every other target.
struct LaterHandoff {
    HandoffPlan plan;
    /// Already counted as attempted.
    PostTarget target;
    PostVariant variant;
    ConnectedAccount account;
};

using LaterHandoffs = std::shared_ptr<std::vector<LaterHandoff>>;

/// What a run's targets leave to the run's end: the quota uses to record and the sign-ins to note. They
/// never change an outcome, so they are written once for the whole run, beside its final save, instead
/// of between one target and the next.
struct RunSideSteps {
    QList<QuotaUse> quota;
    /// The targets as their attempts left them.
    QList<PostTarget> signIns;

    /// The calls of the account counted in this run and not recorded yet.
    std::int64_t pendingUses(const QString& accountId) const;
};

/// Receives the progress events of one target.
using TargetEventCallback = std::function<void(const ProgressEvent&)>;

/// The keys to use for an attempt, or none with the error that explains why. A renewal that did nothing
/// gives the stored keys and no error.
struct FreshKeys {
    std::optional<SecretMap> keys {};
    std::optional<PublishError> error {};
};

/// The named options of one target's attempt.
struct AttemptOptions {
    CancellationSignalPtr cancellation {};
    /// Hand the target off whatever its account's tier (the person asked for it).
    bool forceHandoff = false;
    /// The run's list of later hand-offs; none outside a run.
    LaterHandoffs later {};
    TargetEventCallback onEvent {};
    PublishPauseSignalPtr pause {};
    /// The run took over a cut-off run whose create for this target may have reached the network: the
    /// attempt it journalled (none when it had noted none yet).
    std::optional<std::optional<CreateAttempt>> cutOff {};
    /// The post was taken over from another device that may have published it since this time (see
    /// PublishRunOptions::takenOverSince).
    std::optional<DateTime> takenOverSince {};
    /// The run's side steps, which the attempt adds to; none outside a run: the attempt takes them itself.
    std::shared_ptr<RunSideSteps> sideSteps {};
    /// Completes once the run has saved what the targets before this one did; the attempt's creates (and
    /// a hand-off shown at once) wait for it. None: nothing is being saved.
    std::shared_ptr<Completion> earlierSaved {};
};

/// The publishing engine: works one saved post's targets, one after the other in publishing order,
/// through the network adapters; saves the post after every target; rolls the outcomes up into the post's
/// status; journals the run so that a crash loses nothing and posts nothing twice. It also hands scheduled
/// posts to networks that hold them and takes the held copies back.
///
/// Always held by a shared pointer: every call holds the engine for as long as it runs.
/// What the sweeps running now remember of the keychain (see PublishEngine::beginKeychainSweep).
struct KeychainSweepMemo {
    int sweeps = 0;
    /// The accounts whose read of a sweep passed its limit and that have not answered since. Another
    /// account's answer says nothing of theirs: one entry the keychain holds back costs one limit a sweep.
    QSet<QString> held;
};

class PublishEngine : public std::enable_shared_from_this<PublishEngine> {
public:
    explicit PublishEngine(PublishServiceSetup setup);

    /// The post's targets in publishing order.
    QCoro::Task<QList<PostTarget>> targetsInPublishingOrder(Post post);

    const PublishServiceSetup& setup() const { return m_setup; }
    DateTime now() const { return m_setup.clock(); }
    const Logger& logger() const { return m_setup.logger; }
    /// The engine's waits: the injected delay, else the platform's timers.
    Delay delay() const { return m_setup.delay ? m_setup.delay : defaultDelay(); }
    /// "publish/<network id>".
    Logger networkLogger(const QString& networkId) const { return m_setup.logger.child(networkId); }

    /// While a sweep over the due posts runs, a keychain read that passed its limit is remembered: the later
    /// reads of the sweep get `lockedKeychainReadLimit` instead of each waiting the whole limit again. The
    /// memory ends with the sweep, or when every account whose read passed its limit has answered.
    void beginKeychainSweep();
    void endKeychainSweep();

    // ---- the run ----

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
    QCoro::Task<Post> publish(
        QString postId, bool dueOnly, bool interactive, bool retryFailed, PublishRunOptions options = {});
    /// Cancels the listed targets that are not out yet, rolls up and saves.
    QCoro::Task<Post> cancelTargets(QString postId, QStringList accountIds);
    /// The post with the status that follows from its targets.
    Post rollup(const Post& post) const;
    /// The post of an id; std::invalid_argument "Unknown post" (argument "postId") when there is none.
    QCoro::Task<Post> require(QString postId);
    /// The target cancelled; a cause that reads as a partly posted thread or an unknown outcome keeps its
    /// message.
    PostTarget cancel(const PostTarget& target, const std::optional<PublishError>& cause = std::nullopt) const;
    static TargetOutcome outcomeOf(const PostTarget& target);
    /// The text up to 40 UTF-16 code units, else its first 40 followed by "…".
    static QString shortText(const QString& text);
    /// The run's heartbeat: refreshes this owner's entry only.
    QCoro::Task<void> beat(QString postId);
    QCoro::Task<void> releaseRun(QString postId);
    QCoro::Task<void> clearCreate(QString postId);
    /// Saves the post; a failure is logged and answers false (the next save writes it all again).
    QCoro::Task<bool> saveProgress(Post post);
    /// Saves the post and then clears the journal's create records of the accounts whose outcomes it
    /// holds; completes `saved` however it went.
    QCoro::Task<void> saveWorked(Post post, QStringList accountIds, std::shared_ptr<Completion> saved);
    /// How the run treats a target: an outcome it reports without working it, or none when it is worked.
    std::optional<TargetOutcome> turnOf(const Post& post, const PostTarget& target, bool dueOnly, bool interactive,
        const std::optional<QSet<QString>>& onlyAccountIds, bool retryFailed) const;
    bool inBackoff(const PostTarget& target) const;
    QCoro::Task<PublishRunPlan> planRun(Post post, QList<PostTarget> ordered, bool dueOnly, bool interactive,
        std::optional<QSet<QString>> onlyAccountIds, bool retryFailed);
    ProgressShape shapeOf(const PlatformAdapter& adapter, const PostVariant& variant,
        const std::optional<PublishResult>& resumable) const;
    /// A held copy whose time has come (none, or not after now).
    bool isReleased(const PublishResult& result) const;
    /// A held copy that its network has published: the result keeps its ids and takes the held time as
    /// its publishing time.
    static PostTarget publishedFromHeld(const PostTarget& target);

    // ---- one target's attempt ----

    QCoro::Task<PostTarget> publishTarget(Post post, PostTarget target, bool interactive, AttemptOptions options);
    QCoro::Task<PostTarget> publishTargetOnce(Post post, PostTarget target, bool interactive, AttemptOptions options);
    /// A context of the engine's client, broker, media reader and (as they are now) media host and
    /// browser-fill flag, with the given logger and named parts.
    AdapterContextPtr context(Logger logger, AdapterContextOptions named = {}) const;
    /// The adapter's publish, every failure turned into a failed result.
    QCoro::Task<PublishResult> attempt(std::shared_ptr<PlatformAdapter> adapter, PostVariant variant,
        ConnectedAccount account, SecretMap keys, AdapterContextPtr context, Logger logger);
    /// Pending again (will retry) or failed.
    PostTarget fail(const PostTarget& target, const PublishError& error,
        const std::optional<ConnectedAccount>& account = std::nullopt);
    /// Runs a side task; its failure is only logged "Could not <phrase>: <error>".
    static QCoro::Task<void> bestEffort(Logger logger, QString phrase, std::function<QCoro::Task<void>()> task);
    /// The same, started and not awaited.
    void inBackground(QString phrase, std::function<QCoro::Task<void>()> task) const;
    /// Completes once every side task started by inBackground (sign-in notes, account warnings) has ended: a
    /// process that ends after its runs waits for this, so that what those tasks write is not cut off.
    QCoro::Task<void> sideTasksEnded() const;
    QCoro::Task<void> setLastError(QString accountId, std::optional<QString> message);
    QCoro::Task<void> updateAccountConfig(QString accountId, Json learned);
    void noteSignIn(const PostTarget& target);
    /// Records the run's quota uses in one write and notes its sign-ins; failures are only logged.
    QCoro::Task<void> takeSideSteps(std::shared_ptr<RunSideSteps> steps);
    static bool sameKeys(const SecretMap& a, const SecretMap& b);
    static bool sameJson(const Json& a, const Json& b);
    static PublishError classifyUnexpected(const std::exception_ptr& error, const QString& networkName);

    // ---- sign-in renewal ----

    /// The stored keys of an account, read within the keychain's time limit (measured by the injected delay,
    /// else a platform timer): KeychainReadTimedOut when it passes, so that a keychain whose unlock prompt
    /// nobody answers fails the target instead of holding the run.
    QCoro::Task<std::optional<SecretMap>> readKeys(QString accountId) const;
    /// The failure of a target whose keys the keychain did not give in time.
    static PublishError keychainLockedError();

    /// The keys for an attempt, renewed when due (or, with `now`, forced), tried again after passing failures.
    QCoro::Task<FreshKeys> freshSecrets(ConnectedAccount account, std::shared_ptr<PlatformAdapter> adapter,
        AdapterContextPtr context, bool again = true, bool now = false);
    QCoro::Task<FreshKeys> freshSecretsOnce(ConnectedAccount account, std::shared_ptr<PlatformAdapter> adapter,
        AdapterContextPtr context, bool again = true, bool now = false);
    PublishError passingRenewalError(const PublishError& error, const PlatformAdapter& adapter) const;
    QCoro::Task<std::optional<SecretMap>> keysThatStillWork(
        ConnectedAccount account, std::shared_ptr<PlatformAdapter> adapter, SecretMap used);
    QCoro::Task<SignInRenewalOutcome> renewSignIn(QString accountId);

    // ---- hand-offs ----

    QCoro::Task<PostTarget> handoff(Post post, PostTarget target, PostVariant variant, ConnectedAccount account,
        std::shared_ptr<PlatformAdapter> adapter, CancellationSignalPtr cancellation, bool interactive,
        TargetEventCallback onEvent, LaterHandoffs later, std::optional<QString> reason);
    QCoro::Task<PostTarget> launchHandoff(HandoffPlan plan, Post post, PostTarget target, PostVariant variant,
        ConnectedAccount account, TargetEventCallback onEvent);
    QCoro::Task<std::optional<HandoffPlan>> planHandoff(Post post, QString accountId);
    QCoro::Task<Post> runHandoff(QString postId, QString accountId);
    QCoro::Task<Post> confirmHandoff(QString postId, QString accountId, bool completed = true);
    QCoro::Task<Post> noteHandoff(QString postId, QString accountId, QString note);
    QCoro::Task<Post> confirmPosted(QString postId, QString accountId);

    // ---- schedules held by networks ----

    QCoro::Task<Post> delegateSchedules(QString postId);
    QCoro::Task<std::optional<PostTarget>> delegateTarget(
        PostTarget target, ConnectedAccount account, PostVariant variant);
    QCoro::Task<ReleaseOutcome> releaseSchedules(QString postId, std::optional<QSet<QString>> onlyAccountIds = {});

private:
    struct SideTasks {
        int running = 0;
        std::shared_ptr<Completion> ended;
    };

    PublishServiceSetup m_setup;
    std::shared_ptr<SideTasks> m_sideTasks = std::make_shared<SideTasks>();
    std::shared_ptr<KeychainSweepMemo> m_keychainSweep = std::make_shared<KeychainSweepMemo>();
};

} // namespace pelmora
