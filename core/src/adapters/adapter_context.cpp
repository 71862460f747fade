/*
 * Tracks one adapter call as a status text, an open upload slot and a stage, and turns changes to
 * them into progress events that leave through emitEvent. Body reports from the bound HTTP client
 * join the same path through routeBody, which needs an open slot. A create runs in a fixed order:
 * beforeCreate holds it and notes it in the journal, the call is made, a thrown error goes to
 * classifyCreateFailure or a result to afterCreate, and endCreate closes the journal note. Media
 * goes out either streamed from its path or as bytes from readMedia.
 */
#include "adapters/adapter_context.h"

#include "adapters/failure_funnel.h"
#include "adapters/upload_body.h"
#include "http/http_errors.h"
#include "util/cancellation.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace pelmora {

// m_self is the only strong reference to the pointer it holds, so weak copies of it expire when
// this context is destroyed.
AdapterContext::AdapterContext(std::shared_ptr<AuthBroker> authBroker, std::shared_ptr<PelmoraHttp> baseClient,
    MediaHostPtr mediaHost, StatusCallback onProgress, MediaReader mediaReader, AdapterContextOptions options)
    : m_authBroker(std::move(authBroker))
    , m_baseClient(std::move(baseClient))
    , m_mediaHost(std::move(mediaHost))
    , m_onProgress(std::move(onProgress))
    , m_mediaReader(std::move(mediaReader))
    , m_options(std::move(options))
    , m_self(std::make_shared<AdapterContext*>(this))
{
    // An options value may carry an empty clock in place of the default, and the event code calls
    // the clock without checking it.
    if (!m_options.clock)
        m_options.clock = systemClock;
}

// The new context starts with no stage, slot, client or posted steps of its own. The attempt is
// derived again for livePostCount, while the other options are copied as they are.
std::shared_ptr<AdapterContext> AdapterContext::forSeriesPost(int livePostCount) const
{
    AdapterContextOptions options = m_options;
    options.livePostCount = livePostCount;
    if (options.attempt)
        options.attempt = options.attempt->forSeriesPost(livePostCount);
    return std::make_shared<AdapterContext>(
        m_authBroker, m_baseClient, m_mediaHost, m_onProgress, m_mediaReader, std::move(options));
}

std::shared_ptr<PelmoraHttp> AdapterContext::http()
{
    // A bound client is made once and reused. Without a base client the result stays null, and
    // nothing is cached.
    if (m_http || !m_baseClient)
        return m_http;
    if (m_options.onEvent) {
        // The client may outlive this context (a request still winding down): reports after that go nowhere.
        std::weak_ptr<AdapterContext*> self = m_self;
        // The sink holds only a weak reference. Capturing `this` directly would leave a late
        // report calling into a destroyed context.
        auto sink = std::make_shared<const BodyProgressFunction>([self](const BodyProgress& report) {
            if (auto alive = self.lock())
                (*alive)->routeBody(report);
        });
        m_http = m_baseClient->bound(m_options.cancellation, std::move(sink));
    } else {
        m_http = m_baseClient->withCancellation(m_options.cancellation);
    }
    return m_http;
}

// ---- status and progress ----

void AdapterContext::say(const QString& text)
{
    // Stored even without a listener, because later events from body reports, polls and media
    // reads reuse this text as their label.
    m_statusText = text;
    m_options.log.debug(text);
    if (m_onProgress)
        m_onProgress(text);
}

void AdapterContext::open(const QString& slot, const QString& label)
{
    m_openSlot = slot;
    say(label);
    emitEvent(ProgressStage::uploading, label, slot);
}

void AdapterContext::emitEvent(ProgressStage stage, const QString& label, const std::optional<QString>& slot,
    std::optional<qint64> position, std::optional<qint64> slotTotal, bool confirmed, std::optional<int> stepDone,
    std::optional<int> serverPercent, int attempt, std::optional<int> waitPolls)
{
    if (m_options.onEvent) {
        // finishStage logs m_stage, so it has to run before the new stage is assigned below. It
        // also clears the byte count, which then starts at zero for the new stage.
        if (stage != m_stage) {
            finishStage();
            m_stageStart = m_options.clock();
        }
        // Keeps the furthest position rather than a sum: reports of 100, 300 and then 200 leave
        // 300, so a body sent again from the start does not lower the figure.
        if (position && *position > m_stageBytes)
            m_stageBytes = *position;
    }
    // The stage is kept even when nobody listens for events, since progress, serverWait and wait
    // choose what to do by it.
    m_stage = stage;
    if (!m_options.onEvent)
        return;
    ProgressEvent event;
    event.stage = stage;
    event.label = label;
    event.at = m_options.clock();
    event.slot = slot;
    event.position = position;
    event.slotTotal = slotTotal;
    event.confirmed = confirmed;
    event.stepDone = stepDone;
    event.serverPercent = serverPercent;
    event.attempt = attempt;
    event.waitPolls = waitPolls;
    m_options.onEvent(event);
}

void AdapterContext::progress(const QString& label)
{
    // With the slot closed, a body report that still arrives is dropped by routeBody instead of
    // pulling the stage back to uploading.
    m_openSlot.reset();
    say(label);
    emitEvent(m_stage.value_or(ProgressStage::reading), label);
}

void AdapterContext::uploading(
    const MediaAttachment& media, const QString& label, const std::optional<QString>& placement)
{
    open(ProgressSlot::keyOf(media, placement), label);
}

void AdapterContext::uploadingAll(const QString& label)
{
    open(QStringLiteral("*"), label);
}

void AdapterContext::confirmedBytes(qint64 position, qint64 total)
{
    if (!m_openSlot)
        return;
    emitEvent(ProgressStage::uploading, statusOrEmpty(), m_openSlot, position, total, true);
}

void AdapterContext::serverWait(const QString& label, std::optional<int> percent)
{
    m_openSlot.reset();
    // Polls restart only on entering the stage. After serverWait and two waits the count is 2, and
    // a further serverWait with a new label still reports 2. The test must come before emitEvent,
    // which sets m_stage.
    if (m_stage != ProgressStage::serverProcessing)
        m_waitPolls = 0;
    say(label);
    emitEvent(ProgressStage::serverProcessing, label, std::nullopt, std::nullopt, std::nullopt, false, std::nullopt,
        percent, 1, m_waitPolls);
}

void AdapterContext::posted(int steps, const QString& label)
{
    m_openSlot.reset();
    emitEvent(ProgressStage::posting, label, std::nullopt, std::nullopt, std::nullopt, false, steps);
}

void AdapterContext::finishStage()
{
    // m_stageStart is set only when events are wanted, so otherwise nothing is logged. It is
    // cleared below, so a second call in a row logs nothing.
    if (m_stage && m_stageStart) {
        const qint64 ms = (m_options.clock().microsecondsSinceEpoch() - m_stageStart->microsecondsSinceEpoch()) / 1000;
        m_options.log.debug(QStringLiteral("Stage ") + enumName(*m_stage) + QStringLiteral(": ") + QString::number(ms)
            + QStringLiteral(" ms, ") + QString::number(m_stageBytes) + QStringLiteral(" bytes"));
    }
    m_stageStart.reset();
    m_stageBytes = 0;
}

void AdapterContext::routeBody(const BodyProgress& report)
{
    if (!m_openSlot)
        return;
    const ProgressStage stage = m_stage == ProgressStage::posting ? ProgressStage::posting : ProgressStage::uploading;
    // Bytes count as confirmed only once a 2xx answer is in; a body fully sent but unanswered, or
    // answered with an error, stays unconfirmed.
    const bool confirmed = report.answered && report.status && *report.status >= 200 && *report.status <= 299;
    // The position is counted over the whole file when the body is one part of it: an offset of
    // 1000 with 200 sent reports 1200, against bodyWhole if given and otherwise this body's own
    // total.
    emitEvent(stage, statusOrEmpty(), m_openSlot, report.bodyOffset + report.sent,
        report.bodyWhole.value_or(report.total), confirmed, std::nullopt, std::nullopt, report.attempt);
}

// ---- media ----

QCoro::Task<QByteArray> AdapterContext::readMedia(MediaAttachment media)
{
    // Taken before the reading event below changes m_stage, so that an upload which was under way
    // can be resumed in the events afterwards.
    const std::optional<ProgressStage> stageBefore = m_stage;
    const std::optional<QString> slotBefore = m_openSlot;
    if (m_options.onEvent) {
        const QString label
            = m_statusText.value_or(QStringLiteral("Reading ") + media.fileName.value_or(QStringLiteral("the file")));
        emitEvent(ProgressStage::reading, label);
    }
    QByteArray bytes;
    try {
        // Thrown inside the try so that a missing reader ends as the same configuration error as a
        // failed read, with this text as its detail.
        if (!m_mediaReader)
            throw PelmoraException(QStringLiteral("No media reader is set up"));
        bytes = co_await m_mediaReader(media);
    } catch (const OperationCancelledException&) {
        // Must pass unchanged; the catch-all below would turn a cancelled run into a message about
        // an unreadable file.
        throw;
    } catch (const AdapterException&) {
        throw; // the reader's own sentence for the person (a picture it will not send)
    } catch (...) {
        throw AdapterException(PublishError::of(PublishErrorKind::configuration,
            QStringLiteral("Could not read ") + media.fileName.value_or(media.path)
                + QStringLiteral(". Attach it again and retry."),
            false, exceptionMessage(std::current_exception())));
    }
    // Returns the events to the upload that was open before the read. If no slot was open, or the
    // read failed, the stage stays at reading.
    if (m_options.onEvent && slotBefore && stageBefore == ProgressStage::uploading)
        emitEvent(ProgressStage::uploading, statusOrEmpty(), slotBefore);
    co_return bytes;
}

bool AdapterContext::uploadsFromFile(const MediaAttachment& media)
{
    // A video or sound item whose path is not an existing file gives false, and uploadBody then
    // takes its bytes from the media reader.
    return (media.isVideo() || media.isAudio()) && QFileInfo(media.path).isFile();
}

QCoro::Task<UploadBody> AdapterContext::uploadBody(MediaAttachment media)
{
    if (!uploadsFromFile(media))
        co_return UploadBody::fromBytes(co_await readMedia(media));
    const QString name = media.fileName.value_or(media.path);
    // Opened here only to prove it can be read and to get its size, then closed on return. The
    // body receives the path and the range from 0 to that size, not this handle.
    QFile file(media.path);
    if (!file.open(QIODevice::ReadOnly))
        throw AdapterException(PublishError::of(PublishErrorKind::configuration,
            QStringLiteral("Could not read ") + name + QStringLiteral(". Attach it again and retry."), false,
            file.errorString()));
    co_return UploadBody::fromFile(media.path, 0, file.size(), name);
}

QCoro::Task<QByteArray> AdapterContext::pictureBytes(MediaAttachment media)
{
    // Since this is a coroutine, the error reaches the caller when the task is awaited, not at the
    // call itself.
    if (media.isVideo() || media.isAudio())
        throw std::logic_error("a video or sound file is sent from its file, never read whole");
    co_return co_await readMedia(std::move(media));
}

bool AdapterContext::hostsFromFile(const MediaHostPtr& host, const MediaAttachment& media)
{
    // Beyond the conditions of uploadsFromFile, the host itself must be able to stream; a video
    // for any other host is read into memory.
    return std::dynamic_pointer_cast<StreamingMediaHost>(host) && (media.isVideo() || media.isAudio())
        && QFileInfo(media.path).isFile();
}

QCoro::Task<HostedMedia> AdapterContext::hostMedia(MediaHostPtr host, MediaAttachment media, MediaUploadOptions options)
{
    const auto streaming = std::dynamic_pointer_cast<StreamingMediaHost>(host);
    // Past this branch `streaming` cannot be null, because hostsFromFile has made the same cast
    // and found a host.
    if (!hostsFromFile(host, media)) {
        const QByteArray bytes = co_await readMedia(media);
        co_return co_await host->upload(std::move(media), bytes, std::move(options));
    }
    // A trial open on a temporary that closes at once, so an unreadable file fails with the "Could
    // not read" message before the host is called.
    if (!QFile(media.path).open(QIODevice::ReadOnly))
        throw AdapterException(PublishError::of(PublishErrorKind::configuration,
            QStringLiteral("Could not read ") + media.fileName.value_or(media.path)
                + QStringLiteral(". Attach it again and retry."),
            false, QStringLiteral("the file cannot be opened")));
    // Copied first because media is moved in the same call, and arguments have no fixed order of
    // evaluation.
    const QString path = media.path;
    co_return co_await streaming->uploadFile(std::move(media), path, std::move(options));
}

// ---- waiting and cancellation ----

void AdapterContext::throwIfCancelled() const
{
    if (m_options.cancellation)
        m_options.cancellation->throwIfCancelled();
}

QCoro::Task<void> AdapterContext::wait(std::chrono::milliseconds duration, Delay via)
{
    const Delay delay = via ? std::move(via) : defaultDelay();
    const CancellationSignalPtr signal = m_options.cancellation;
    if (!signal) {
        co_await delay(duration);
    } else {
        // The race ends on the delay or the cancellation, whichever is first, and does not itself
        // throw here for a cancel. The check after it does, so a cancelled wait is not counted as
        // a poll.
        co_await race(delay(duration), &signal->completion());
        signal->throwIfCancelled();
    }
    if (m_stage == ProgressStage::serverProcessing) {
        ++m_waitPolls;
        emitEvent(ProgressStage::serverProcessing, statusOrEmpty(), std::nullopt, std::nullopt, std::nullopt, false,
            std::nullopt, std::nullopt, 1, m_waitPolls);
    }
}

// ---- creating a post ----

QCoro::Task<void> AdapterContext::beforeCreate(QString label, CreateOptions options)
{
    // Checked before anything is sent, so a cancel here is a plain one and not an unknown outcome.
    throwIfCancelled();
    if (m_options.pause && m_options.pause->isPaused())
        co_await m_options.pause->waitWhilePaused(m_options.cancellation);
    // A create that carries the media itself keeps its slot, so that routeBody can go on reporting
    // its bytes.
    if (!options.uploads) {
        m_openSlot.reset();
        if (label != m_statusText)
            say(label);
        emitEvent(ProgressStage::posting, label);
    }
    // Comes after the pause, so a create that is still being held is not noted as in flight. A
    // failure to write the note is logged and the create goes ahead.
    if (m_options.createRecorder) {
        try {
            co_await m_options.createRecorder->begin();
        } catch (...) {
            m_options.log.warn(QStringLiteral("Could not note the create in the publish journal: ")
                    + exceptionMessage(std::current_exception()),
                std::current_exception());
        }
    }
}

void AdapterContext::afterCreate(const QString& label, bool took, CreateOptions options)
{
    // Reached only when the call did not throw. A returned response outside 2xx has `took` false
    // and adds no step.
    if (took && options.countsAsPosted) {
        ++m_stepsPosted;
        posted(m_stepsPosted, label);
    }
}

QCoro::Task<void> AdapterContext::endCreate(bool took)
{
    // `creating` awaits this after success and failure alike, before it rethrows. `took` is also
    // true when the outcome is unknown.
    if (!m_options.createRecorder)
        co_return;
    // A journal that cannot be written must not turn a create into a failure: the adapter would then
    // report a live post as not posted.
    try {
        co_await m_options.createRecorder->end(took);
    } catch (...) {
        m_options.log.warn(QStringLiteral("Could not note the end of the create in the publish journal: ")
                + exceptionMessage(std::current_exception()),
            std::current_exception());
    }
}

bool AdapterContext::tookEffect(const PelmoraResponse& response)
{
    // Chosen over the template overload when a create returns a raw response, so a returned 404
    // counts as nothing made. Any other result type counts as made.
    return response.statusCode >= 200 && response.statusCode <= 299;
}

AdapterContext::CreateFailure AdapterContext::classifyCreateFailure(std::exception_ptr error, bool idempotent) const
{
    // Pairs the error to rethrow with whether the create may have happened. For example, a timeout
    // on a non-idempotent call that may have reached the server becomes an outcome-unknown error
    // with true, while the same timeout on an idempotent call is returned unchanged with false.
    switch (classifyFailure(error)) {
    case FailureClass::refused:
        // The network answered: nothing was made.
        return { error, false };
    case FailureClass::cancelled:
        if (idempotent || !isCancellation(error))
            return { error, false };
        try {
            std::rethrow_exception(error);
        } catch (const OperationCancelledException& cancelled) {
            // A cancel that struck before delivery made nothing and stays an ordinary
            // cancellation; otherwise the person is told to check the network first.
            if (cancelled.notDelivered())
                return { error, false };
        }
        return { std::make_exception_ptr(AdapterException(cancelledUnconfirmedError())), true };
    case FailureClass::timedOut:
    case FailureClass::transport: {
        if (idempotent || neverReachedServer(error))
            return { error, false };
        // Ends up as the uploadInterrupted flag of the error: set for an interrupted upload, or
        // for a timeout that carries a trace.
        bool traced = false;
        try {
            std::rethrow_exception(error);
        } catch (const UploadInterrupted&) {
            traced = true;
        } catch (const RequestTimedOut& timedOut) {
            traced = timedOut.trace().has_value();
        } catch (...) { }
        return { std::make_exception_ptr(AdapterException(outcomeUnknownError(transportDetails(error), traced))),
            true };
    }
    // These pass through unchanged and are recorded as not having taken effect.
    case FailureClass::decided:
    case FailureClass::malformed:
    case FailureClass::bug:
        break;
    }
    return { error, false };
}

QString AdapterContext::unconfirmedMessage() const
{
    return PublishError::unconfirmedMessage(m_options.networkName.value_or(QStringLiteral("the network")));
}

PublishError AdapterContext::outcomeUnknownError(const QString& detail, bool uploadInterrupted) const
{
    PublishError error = PublishError::of(PublishErrorKind::network, unconfirmedMessage(), false, detail);
    if (uploadInterrupted)
        error.uploadInterrupted = true;
    error.outcomeUnknown = true;
    return error;
}

PublishError AdapterContext::cancelledUnconfirmedError() const
{
    PublishError error = PublishError::of(PublishErrorKind::cancelled, unconfirmedMessage());
    error.outcomeUnknown = true;
    return error;
}

// ---- account settings ----

QCoro::Task<void> AdapterContext::updateAccountConfig(Json config)
{
    // Without a callback the config is dropped silently. With one, any exception it throws ends
    // here as a warning, so the caller's work goes on.
    if (!m_options.onAccountConfig)
        co_return;
    try {
        co_await m_options.onAccountConfig(std::move(config));
    } catch (...) {
        m_options.log.warn(QStringLiteral("Could not save what was learned about the account: ")
                + exceptionMessage(std::current_exception()),
            std::current_exception());
    }
}

} // namespace pelmora
