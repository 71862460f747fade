#pragma once

#include "adapters/upload_body.h"
#include "http/pelmora_http.h"
#include "http/pelmora_response.h"
#include "media_hosts/media_host.h"
#include "model/connected_account.h"
#include "model/media_attachment.h"
#include "model/post_variant.h"
#include "model/publish_result.h"
#include "publish/publish_progress.h"
#include "util/cancellation.h"
#include "util/clock.h"
#include "util/delay.h"
#include "util/json.h"
#include "util/logger.h"
#include "util/race.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace pelmora {

class AuthBroker;

/// Joins one attempt's create calls to the publish journal: `begin` notes the create as in flight, `end`
/// closes it, saying whether the create took effect or may have. Neither fails its caller.
class CreateRecorder {
public:
    virtual ~CreateRecorder() = default;
    virtual QCoro::Task<void> begin() = 0;
    virtual QCoro::Task<void> end(bool tookEffect) = 0;
};

/// Reads the bytes of a stored media file; fails with the file system's error.
using MediaReader = std::function<QCoro::Task<QByteArray>(const MediaAttachment&)>;
/// Receives every status text of a call (the connect form shows it).
using StatusCallback = std::function<void(const QString&)>;
/// Stores what an adapter learned about the account (the config entries to merge).
using AccountConfigCallback = std::function<QCoro::Task<void>(Json)>;
using ProgressEventCallback = std::function<void(const ProgressEvent&)>;
/// Resolves and validates the target's variant again for an updated account; none when it has errors.
using ReplanCallback = std::function<QCoro::Task<std::optional<PostVariant>>(ConnectedAccount)>;

/// The named parts of a context; every one may be left out.
struct AdapterContextOptions {
    /// The browser extension can fill hand-off pages.
    bool browserFills = false;
    CancellationSignalPtr cancellation {};
    /// For the adapter's own timing, and the time of every progress event.
    Clock clock = systemClock;
    std::shared_ptr<CreateRecorder> createRecorder {};
    /// For a further post of a series: the posts of the series already live, plus one.
    int livePostCount = 0;
    Logger log = Logger(QStringLiteral("adapter"));
    /// The network's display name in messages.
    std::optional<QString> networkName {};
    AccountConfigCallback onAccountConfig {};
    ProgressEventCallback onEvent {};
    PublishPauseSignalPtr pause {};
    ReplanCallback replan {};
    /// The attempt this call makes: fresh, or the one an earlier cut-off attempt made (`repeatsAttempt`).
    std::optional<CreateAttempt> attempt {};
    /// The attempt is an earlier one made again: the network may already hold what it creates.
    bool repeatsAttempt = false;
};

/// The named options of `creating`.
struct CreateOptions {
    /// A create that took effect counts as one more post made.
    bool countsAsPosted = true;
    /// Repeating the call cannot make a second copy, so a cut-off call is simply a failure.
    bool idempotent = false;
    /// The call itself sends the media: the open upload slot stays open and no posting stage starts.
    bool uploads = false;
};

/// What the engine hands an adapter for one call: one attempt at one target, one post of a series, or one
/// connect, reconnect, disconnect or plan read. It carries the network client (bound to the run's
/// cancellation and upload progress), the media host and files, the sign-in broker and the logger; turns
/// what the adapter says it is doing into progress events; waits without blocking cancellation; and wraps
/// every create call so that a pause, the journal and an unknown outcome are handled in one place.
///
/// One context serves one call on the event loop; its progress state belongs to that call.
class AdapterContext {
public:
    AdapterContext(std::shared_ptr<AuthBroker> authBroker, std::shared_ptr<PelmoraHttp> baseClient,
        MediaHostPtr mediaHost = {}, StatusCallback onProgress = {}, MediaReader mediaReader = {},
        AdapterContextOptions options = {});
    AdapterContext(const AdapterContext&) = delete;
    AdapterContext& operator=(const AdapterContext&) = delete;

    /// A context for a further post of a series: the same collaborators and callbacks, fresh progress.
    std::shared_ptr<AdapterContext> forSeriesPost(int livePostCount) const;

    const std::shared_ptr<AuthBroker>& authBroker() const { return m_authBroker; }
    const MediaHostPtr& mediaHost() const { return m_mediaHost; }
    bool browserFills() const { return m_options.browserFills; }
    const CancellationSignalPtr& cancellation() const { return m_options.cancellation; }
    const Clock& clock() const { return m_options.clock; }
    int livePostCount() const { return m_options.livePostCount; }
    const Logger& log() const { return m_options.log; }
    const std::optional<QString>& networkName() const { return m_options.networkName; }
    const ReplanCallback& replan() const { return m_options.replan; }
    /// The attempt of this call, from which an adapter makes the keys of what it creates (record keys,
    /// idempotency keys, event times), so that making the same attempt again makes the same posts. None
    /// outside a publish run.
    const std::optional<CreateAttempt>& attempt() const { return m_options.attempt; }
    /// The attempt was made before and cut off: what it creates may already be on the network.
    bool repeatsAttempt() const { return m_options.repeatsAttempt; }

    /// The client every request of the adapter goes through: the base client bound to the run's
    /// cancellation and, when events are wanted, to this context's upload progress. Made on first use.
    std::shared_ptr<PelmoraHttp> http();

    // ---- status and progress ----

    /// General work: closes the open upload slot and reports `label` in the current stage (reading
    /// before any).
    void progress(const QString& label);
    /// One media item's upload begins: its slot ("<placement>:<id>" or the id) takes the body progress.
    void uploading(
        const MediaAttachment& media, const QString& label, const std::optional<QString>& placement = std::nullopt);
    /// One request carries all the media at once: the slot "*".
    void uploadingAll(const QString& label);
    /// The network says it holds `position` of `total` bytes of the open slot (a resumable upload's probe).
    void confirmedBytes(qint64 position, qint64 total);
    /// The network is processing; `percent` when it says how far.
    void serverWait(const QString& label, std::optional<int> percent = std::nullopt);
    /// `steps` posts are made so far.
    void posted(int steps, const QString& label);
    /// Logs how long the current stage took and how many bytes it moved; the engine calls it when the
    /// attempt ends.
    void finishStage();

    std::optional<ProgressStage> currentStage() const { return m_stage; }
    const std::optional<QString>& statusText() const { return m_statusText; }
    const std::optional<QString>& openSlot() const { return m_openSlot; }
    int waitPolls() const { return m_waitPolls; }
    int stepsPosted() const { return m_stepsPosted; }

    // ---- media ----

    /// The bytes of a media file. A file that cannot be read is a configuration error "Could not read
    /// <name>. Attach it again and retry."; cancellation passes through.
    QCoro::Task<QByteArray> readMedia(MediaAttachment media);
    /// What an upload sends of a media item, the one way a family reads media: a video or sound file stored
    /// on disk as a body streamed from the file (never read whole), anything else (a picture, cleaned of
    /// its private metadata) as the bytes `readMedia` gives. A file that cannot be opened fails as in
    /// `readMedia`.
    QCoro::Task<UploadBody> uploadBody(MediaAttachment media);
    /// Whether `uploadBody` sends `media` from its file.
    static bool uploadsFromFile(const MediaAttachment& media);
    /// The bytes of a picture (a photo, a GIF, a cover), cleaned of its private metadata, for a call that
    /// needs them in memory. A video or sound file is never read whole: asking for one is a programming
    /// error (std::logic_error); its upload takes `uploadBody`.
    QCoro::Task<QByteArray> pictureBytes(MediaAttachment media);
    /// Puts a media file on `host`. Videos and sound files stored on disk go from the file as the
    /// connection takes them, never whole in memory; pictures are read through `readMedia`, which cleans
    /// them of private metadata. A file that cannot be read fails as in `readMedia`; the host's failures
    /// pass through.
    QCoro::Task<HostedMedia> hostMedia(MediaHostPtr host, MediaAttachment media, MediaUploadOptions options);
    /// Whether `hostMedia` sends `media` to `host` from its file rather than from bytes read into memory.
    static bool hostsFromFile(const MediaHostPtr& host, const MediaAttachment& media);

    // ---- waiting and cancellation ----

    void throwIfCancelled() const;
    /// A pause that ends early, throwing OperationCancelledException, when the run is cancelled. `via`:
    /// the adapter's injectable delay; none waits on a timer. During server processing each wait counts as
    /// one poll.
    QCoro::Task<void> wait(std::chrono::milliseconds duration, Delay via = {});
    /// The operation, or OperationCancelledException as soon as the run is cancelled, whichever is first.
    template<typename T> QCoro::Task<T> untilCancelled(QCoro::Task<T> operation);

    // ---- creating a post ----

    /// Runs the call that creates something on the network and gives its result. Held while the run is
    /// paused, journalled while in flight; a failure that may have reached the network becomes an
    /// AdapterException marked outcome unknown (not retryable), never a silent retry.
    template<typename Call>
    auto creating(QString label, Call call, CreateOptions options = {}) -> std::invoke_result_t<Call&>;

    /// "<network> could not confirm" as a not retryable network error whose outcome is unknown.
    PublishError outcomeUnknownError(const QString& detail, bool uploadInterrupted = false) const;
    /// The same after a cancellation that may have reached the network.
    PublishError cancelledUnconfirmedError() const;
    /// "PELMORA could not confirm this. Check <network> before retrying."
    QString unconfirmedMessage() const;

    // ---- account settings ----

    /// Stores what was learned about the account; never fails (a failure is logged as a warning).
    QCoro::Task<void> updateAccountConfig(Json config);

private:
    struct CreateFailure {
        std::exception_ptr error;
        bool possiblyTookEffect = false;
    };

    void say(const QString& text);
    void open(const QString& slot, const QString& label);
    void emitEvent(ProgressStage stage, const QString& label, const std::optional<QString>& slot = std::nullopt,
        std::optional<qint64> position = std::nullopt, std::optional<qint64> slotTotal = std::nullopt,
        bool confirmed = false, std::optional<int> stepDone = std::nullopt,
        std::optional<int> serverPercent = std::nullopt, int attempt = 1, std::optional<int> waitPolls = std::nullopt);
    void routeBody(const BodyProgress& report);
    QString statusOrEmpty() const { return m_statusText.value_or(QString()); }

    QCoro::Task<void> beforeCreate(QString label, CreateOptions options);
    void afterCreate(const QString& label, bool tookEffect, CreateOptions options);
    QCoro::Task<void> endCreate(bool tookEffect);
    CreateFailure classifyCreateFailure(std::exception_ptr error, bool idempotent) const;
    static bool tookEffect(const PelmoraResponse& response);
    template<typename T> static bool tookEffect(const T&) { return true; }

    std::shared_ptr<AuthBroker> m_authBroker;
    std::shared_ptr<PelmoraHttp> m_baseClient;
    MediaHostPtr m_mediaHost;
    StatusCallback m_onProgress;
    MediaReader m_mediaReader;
    AdapterContextOptions m_options;

    std::shared_ptr<PelmoraHttp> m_http;
    /// Body-progress reports reach this context only while it lives.
    std::shared_ptr<AdapterContext*> m_self;

    std::optional<ProgressStage> m_stage;
    std::optional<QString> m_statusText;
    std::optional<QString> m_openSlot;
    int m_waitPolls = 0;
    int m_stepsPosted = 0;
    std::optional<DateTime> m_stageStart;
    qint64 m_stageBytes = 0;
};

using AdapterContextPtr = std::shared_ptr<AdapterContext>;

namespace detail {
template<typename Task> struct TaskValue;
template<typename T> struct TaskValue<QCoro::Task<T>> {
    using type = T;
};
} // namespace detail

template<typename T> QCoro::Task<T> AdapterContext::untilCancelled(QCoro::Task<T> operation)
{
    const CancellationSignalPtr signal = m_options.cancellation;
    if (!signal)
        co_return co_await std::move(operation);
    auto outcome = co_await race(std::move(operation), &signal->completion());
    if (outcome.end != RaceEnd::finished)
        throw OperationCancelledException(false);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*outcome.value);
}

template<typename Call>
auto AdapterContext::creating(QString label, Call call, CreateOptions options) -> std::invoke_result_t<Call&>
{
    using T = typename detail::TaskValue<std::invoke_result_t<Call&>>::type;
    co_await beforeCreate(label, options);
    bool took = false;
    CreateFailure failure;
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> result;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await call();
            result.emplace();
            took = true;
        } else {
            result.emplace(co_await call());
            took = tookEffect(*result);
        }
    } catch (...) {
        failure = classifyCreateFailure(std::current_exception(), options.idempotent);
        took = failure.possiblyTookEffect;
    }
    if (!failure.error)
        afterCreate(label, took, options);
    co_await endCreate(took);
    if (failure.error)
        std::rethrow_exception(failure.error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*result);
}

} // namespace pelmora
