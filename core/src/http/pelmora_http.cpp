#include "http/pelmora_http.h"

#include "http/is_connect_failure.h"
#include "http/network_transport.h"
#include "http/watched_body.h"
#include "util/crypto.h"
#include "util/race.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>

#include <stdexcept>

namespace pelmora {

using std::chrono::milliseconds;

const QString PelmoraHttp::userAgent = QStringLiteral("PELMORA/0.1.0 (+https://pelmora.app)");

struct PelmoraHttp::Shared {
    std::shared_ptr<HttpTransport> transport;
    Logger logger;
    Delay delay;
    Clock clock;
};

namespace {

QString secondsText(milliseconds d)
{
    return QString::number(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

milliseconds since(const Clock& clock, const DateTime& start)
{
    return std::chrono::duration_cast<milliseconds>(clock().difference(start));
}

/// Lays `over` onto `base`, matching names without regard to letter case.
void layOver(TextPairs& base, const TextPairs& over)
{
    for (const auto& [name, value] : over) {
        bool replaced = false;
        for (auto& entry : base) {
            if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
                if (!replaced)
                    entry = { name, value };
                replaced = true;
            }
        }
        if (!replaced)
            base.append({ name, value });
    }
}

std::optional<QString> headerValue(const TextPairs& headers, QStringView name)
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

bool isMediaType(const QString& value)
{
    static const QRegularExpression mediaType(
        QStringLiteral(R"(^\s*[A-Za-z0-9!#$&^_.+\-]+/[A-Za-z0-9!#$&^_.+\-]+\s*(;.*)?\z)"));
    return mediaType.match(value).hasMatch();
}

bool hasCharset(const QString& value)
{
    static const QRegularExpression charset(
        QStringLiteral(R"(;\s*charset\s*=)"), QRegularExpression::CaseInsensitiveOption);
    return charset.match(value).hasMatch();
}

/// The body of a call, made once and sent by every attempt.
struct PreparedBody {
    bool present = false;
    // Joined for an unwatched call without streams; fed piece by piece otherwise.
    QList<BodySegment> segments;
    qint64 length = 0;
    std::optional<QString> contentType; // set by the body kind (before the caller's headers are consulted)
    enum class Kind { none, multipart, json, form, bytes } kind = Kind::none;
    bool streamed = false; // some of it is read from a device
    bool repeatable = true; // false when a device cannot go back to its start

    void add(QByteArray bytes) { segments.append(BodySegment::fromBytes(std::move(bytes))); }
};

/// The range a stream stands for, checked before anything is sent. A device that is missing or closed is a
/// caller's mistake; a file shorter than its range is bad input with a clear message.
BodySegment streamSegment(const HttpBodyStream& stream, const QString& host)
{
    if (!stream.device || !stream.device->isReadable())
        throw std::invalid_argument("a streamed body needs a device open for reading");
    QIODevice& device = *stream.device;
    if (device.isSequential()) {
        if (!stream.length || *stream.length < 0)
            throw std::invalid_argument("a streamed body from a sequential device needs its length");
        return BodySegment::fromDevice(stream.device, 0, *stream.length);
    }
    const qint64 start = stream.start.value_or(device.pos());
    const qint64 size = device.size();
    if (start < 0 || (stream.length && *stream.length < 0))
        throw std::invalid_argument("a streamed body's range cannot be negative");
    const qint64 length = stream.length.value_or(std::max<qint64>(size - start, 0));
    if (start + length > size) {
        throw BodyReadFailed(u"The body to send to " + host + u" could not be read: it asks for bytes "
            + QString::number(start) + u" to " + QString::number(start + length) + u" of a device of "
            + QString::number(size) + u" bytes.");
    }
    return BodySegment::fromDevice(stream.device, start, length);
}

PreparedBody prepareBody(const SendOptions& o, const std::optional<QByteArray>& json,
    const std::optional<QByteArray>& form, const QString& host)
{
    PreparedBody body;
    auto addStream = [&](const HttpBodyStream& stream) {
        BodySegment segment = streamSegment(stream, host);
        body.streamed = true;
        body.repeatable = body.repeatable && !segment.device->isSequential();
        body.segments.append(std::move(segment));
    };
    if (o.fields || o.files) {
        body.kind = PreparedBody::Kind::multipart;
        const QByteArray boundary = "pelmora-" + crypto::randomBytes(12).toHex();
        if (o.fields) {
            for (const auto& [name, value] : *o.fields) {
                body.add("--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + formDataQuoted(name)
                    + "\"\r\n\r\n" + value.toUtf8() + "\r\n");
            }
        }
        if (o.files) {
            for (const auto& file : *o.files) {
                const QString type = file.contentType && isMediaType(*file.contentType)
                    ? file.contentType->trimmed()
                    : QStringLiteral("application/octet-stream");
                body.add("--" + boundary + "\r\nContent-Type: " + type.toUtf8()
                    + "\r\nContent-Disposition: form-data; name=\"" + formDataQuoted(file.field) + "\"; filename=\""
                    + formDataQuoted(file.filename) + "\"\r\n\r\n");
                if (file.stream)
                    addStream(*file.stream);
                else
                    body.add(file.bytes); // shared, not copied
                body.add("\r\n");
            }
        }
        body.add("--" + boundary + "--\r\n");
        body.contentType = u"multipart/form-data; boundary=" + QString::fromLatin1(boundary);
    } else if (json) {
        body.kind = PreparedBody::Kind::json;
        body.add(*json);
    } else if (form) {
        body.kind = PreparedBody::Kind::form;
        body.add(*form);
    } else if (o.stream) {
        body.kind = PreparedBody::Kind::bytes;
        addStream(*o.stream);
    } else if (o.bytes) {
        body.kind = PreparedBody::Kind::bytes;
        body.add(*o.bytes);
    }
    body.present = body.kind != PreparedBody::Kind::none;
    for (const auto& s : body.segments)
        body.length += s.size();
    return body;
}

/// User-Agent first, the attempt's headers over it, then the body's Content-Type.
TextPairs requestHeaders(const TextPairs& attemptHeaders, const PreparedBody& body)
{
    TextPairs headers { { QStringLiteral("User-Agent"), PelmoraHttp::userAgent } };
    layOver(headers, attemptHeaders);
    const auto given = headerValue(headers, u"content-type");
    const QString name = QStringLiteral("Content-Type");
    switch (body.kind) {
    case PreparedBody::Kind::multipart:
        layOver(headers, { { name, *body.contentType } });
        break;
    case PreparedBody::Kind::json:
        if (!given)
            layOver(headers, { { name, QStringLiteral("application/json; charset=utf-8") } });
        else if (isMediaType(*given) && !hasCharset(*given))
            layOver(headers, { { name, *given + u"; charset=utf-8" } });
        break;
    case PreparedBody::Kind::form:
        if (!given)
            layOver(headers, { { name, QStringLiteral("application/x-www-form-urlencoded") } });
        break;
    case PreparedBody::Kind::bytes:
        if (!given)
            layOver(headers, { { name, QStringLiteral("application/octet-stream") } });
        break;
    case PreparedBody::Kind::none:
        break;
    }
    return headers;
}

QByteArray joined(const QList<BodySegment>& segments)
{
    if (segments.size() == 1)
        return segments.front().bytes; // shared, not copied
    QByteArray out;
    qint64 n = 0;
    for (const auto& s : segments)
        n += s.size();
    out.reserve(n);
    for (const auto& s : segments)
        out += s.bytes;
    return out;
}

/// A streamed body that cannot be read ends its attempt with BodyReadFailed, whatever the connection makes
/// of the short body.
struct BodyFault {
    std::exception_ptr error;
    /// Ends the attempt's waits with the error; set once the attempt has its exchange.
    std::function<void(const std::exception_ptr&)> endAttempt;
};

WatchedBodyDevice::Hooks::FailedFunction reportFault(std::shared_ptr<BodyFault> fault, QString host)
{
    return [fault = std::move(fault), host = std::move(host)](const QString& reason) {
        if (fault->error)
            return;
        fault->error = std::make_exception_ptr(
            BodyReadFailed(u"The body to send to " + host + u" could not be read: " + reason + u'.'));
        if (fault->endAttempt)
            fault->endAttempt(fault->error);
    };
}

/// Abandons a request from the event loop: a body fault is met inside the connection's own read.
void abortLater(std::weak_ptr<TransportExchange> exchange)
{
    QTimer::singleShot(0, [exchange = std::move(exchange)] {
        if (auto e = exchange.lock())
            e->abort();
    });
}

/// Drops the file an attempt was writing, at once (not when the last holder lets go of it).
void discard(QSaveFile& file)
{
    file.cancelWriting();
    file.commit();
}

bool isClosedClient(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TransportException& e) {
        return e.kind() == TransportErrorKind::closed;
    } catch (...) {
        return false;
    }
}

struct UploadMeter {
    qint64 sent = 0;
    qint64 total = 0;
};

using Report = std::function<void(bool answered, std::optional<int> status)>;

/// The state of one watched attempt: its exchange, its failure notifier and its one timer.
class WatchedTransfer : public std::enable_shared_from_this<WatchedTransfer> {
public:
    WatchedTransfer(Delay delay, Clock clock)
        : m_delay(std::move(delay))
        , m_clock(std::move(clock))
    { }

    Completion failed;
    std::exception_ptr failure;
    std::shared_ptr<TransportExchange> exchange;

    /// Arms the timer; arming replaces the timer that was armed before.
    void arm(milliseconds limit, QString message)
    {
        if (m_over)
            return;
        if (!m_delay) {
            m_limit = limit;
            m_message = std::move(message);
            const QDeadlineTimer deadline(limit, Qt::PreciseTimer);
            m_deadline = deadline;
            if (!m_timer) {
                m_timer = std::make_unique<QTimer>();
                m_timer->setSingleShot(true);
                std::weak_ptr<WatchedTransfer> weak = weak_from_this();
                QObject::connect(m_timer.get(), &QTimer::timeout, [weak] {
                    if (auto self = weak.lock())
                        self->platformTimeout();
                });
            }
            // Armed again for every piece of a body the connection takes: the timer running is left alone
            // while it wakes no later than the new deadline, and looks again when it does.
            if (!m_timer->isActive() || m_timerDue.deadlineNSecs() > deadline.deadlineNSecs()) {
                m_timerDue = deadline;
                m_timer->start(limit);
            }
            return;
        }
        m_armed = true;
        m_armedAt = m_clock();
        m_limit = limit;
        m_message = std::move(message);
        const DateTime deadline = m_armedAt + limit;
        // One waiting timer is enough while it wakes before the new deadline: it looks again when it wakes.
        if (m_pendingWake && *m_pendingWake <= deadline)
            return;
        m_pendingWake = deadline;
        runTimer(shared_from_this(), ++m_generation, limit);
    }

    /// Stops watching; the exchange is let go (a timer still waiting holds the transfer, not the request).
    void end()
    {
        m_over = true;
        m_armed = false;
        m_timer.reset();
        exchange.reset();
    }

    /// The timer fired: the waits end with the time-out, and the request is abandoned.
    void fire() { failWith(std::make_exception_ptr(TimeoutException(m_message, m_limit))); }

    /// The platform timer woke: the time-out, unless the transfer was armed again since it was started.
    void platformTimeout()
    {
        if (m_over)
            return;
        const std::chrono::milliseconds left { m_deadline.remainingTime() };
        if (left > std::chrono::milliseconds(0)) {
            m_timerDue = m_deadline;
            m_timer->start(left);
            return;
        }
        fire();
    }

    void abort()
    {
        if (exchange)
            exchange->abort();
    }

    /// Ends the waits with `error` and abandons the request.
    void failWith(std::exception_ptr error)
    {
        if (!failed.isCompleted()) {
            failure = std::move(error);
            failed.complete();
        }
        if (exchange)
            abortLater(exchange);
    }

private:
    // Nobody awaits this task, so nothing may escape it: a timer that cannot wait (its delay or clock
    // threw) could no longer bound the transfer, which ends with that error instead of waiting unwatched.
    static QCoro::Task<void> runTimer(
        std::shared_ptr<WatchedTransfer> self, std::uint64_t generation, milliseconds wait)
    {
        std::exception_ptr broken;
        try {
            co_await watch(self, generation, wait);
        } catch (...) {
            broken = std::current_exception();
        }
        if (broken && generation == self->m_generation && !self->m_over)
            self->failWith(std::move(broken));
    }

    static QCoro::Task<void> watch(std::shared_ptr<WatchedTransfer> self, std::uint64_t generation, milliseconds wait)
    {
        for (;;) {
            co_await self->m_delay(wait);
            if (generation != self->m_generation)
                co_return; // a timer armed later took over
            if (!self->m_armed) {
                self->m_pendingWake.reset();
                co_return;
            }
            const DateTime deadline = self->m_armedAt + self->m_limit;
            const DateTime now = self->m_clock();
            if (!now.isBefore(deadline)) {
                self->m_pendingWake.reset();
                self->m_armed = false;
                self->fire();
                co_return;
            }
            wait = std::chrono::duration_cast<milliseconds>(deadline.difference(now)) + milliseconds(1);
            self->m_pendingWake = deadline;
        }
    }

    Delay m_delay;
    Clock m_clock;
    bool m_over = false;
    bool m_armed = false;
    DateTime m_armedAt;
    milliseconds m_limit { 0 };
    QString m_message;
    std::optional<DateTime> m_pendingWake;
    std::uint64_t m_generation = 0;
    std::unique_ptr<QTimer> m_timer; // without an injected delay: one platform timer
    QDeadlineTimer m_deadline; // the deadline the last arm set
    QDeadlineTimer m_timerDue; // when the platform timer is due to wake
};

struct Answer {
    TransportHead head;
    QByteArray body;
};

constexpr milliseconds stallLimit { 60000 };

QCoro::Task<Answer> sendWatched(std::shared_ptr<HttpTransport> transport, std::shared_ptr<WatchedTransfer> transfer,
    TransportRequest request, QList<BodySegment> segments, milliseconds timeout, std::shared_ptr<UploadMeter> meter,
    Report report, std::shared_ptr<BodyFault> fault)
{
    const QString host = request.url.host();
    const milliseconds answerLimit = timeout * 2;
    const QString stallMessage = u"Nothing could be sent to " + host + u" for " + secondsText(stallLimit) + u" s";
    std::weak_ptr<WatchedTransfer> weak = transfer;
    WatchedBodyDevice::Hooks hooks;
    hooks.handedOver = [meter, report](qint64 n) {
        meter->sent += n;
        if (report)
            report(false, std::nullopt);
    };
    hooks.taken = [weak, stallMessage] {
        if (auto t = weak.lock())
            t->arm(stallLimit, stallMessage);
    };
    hooks.complete = [weak, host, answerLimit] {
        if (auto t = weak.lock())
            t->arm(answerLimit, host + u" did not answer within " + secondsText(answerLimit) + u" s of the upload");
    };
    hooks.restarted = [meter] { meter->sent = 0; };
    hooks.failed = reportFault(fault, host);
    fault->endAttempt = [weak](const std::exception_ptr& error) {
        if (auto t = weak.lock())
            t->failWith(error);
    };
    auto device = std::make_shared<WatchedBodyDevice>(std::move(segments), std::move(hooks));
    meter->total = device->size();
    request.streamedBody = device;
    request.contentLength = device->size();

    // The connection set-up counts against the stall limit.
    transfer->arm(stallLimit, stallMessage);
    if (transfer->failed.isCompleted()) // the watch could not start: send nothing unwatched
        std::rethrow_exception(transfer->failure);
    transfer->exchange = transport->start(std::move(request));
    try {
        auto waitHead = transfer->exchange->head();
        auto head = co_await race(std::move(waitHead), &transfer->failed);
        if (head.end != RaceEnd::finished)
            std::rethrow_exception(transfer->failure);
        transfer->arm(answerLimit, host + u" did not finish its answer within " + secondsText(answerLimit) + u" s");
        auto waitBody = transfer->exchange->body();
        auto body = co_await race(std::move(waitBody), &transfer->failed);
        if (body.end != RaceEnd::finished)
            std::rethrow_exception(transfer->failure);
        transfer->end();
        co_return Answer { std::move(*head.value), std::move(*body.value) };
    } catch (...) {
        transfer->end();
        throw;
    }
}

/// The body of an answer, or the failure of its watch (a stall), whichever comes first.
QCoro::Task<QByteArray> watchedWait(QCoro::Task<QByteArray> waitBody, std::shared_ptr<WatchedTransfer> watch)
{
    auto body = co_await race(std::move(waitBody), &watch->failed);
    if (body.end != RaceEnd::finished)
        std::rethrow_exception(watch->failure);
    co_return std::move(*body.value);
}

bool isIdempotentMethod(const QString& method)
{
    const QString m = method.toUpper();
    return m == u"GET" || m == u"HEAD" || m == u"PUT" || m == u"DELETE" || m == u"OPTIONS";
}

bool statusIsRetried(int status, bool idempotent, bool retrySafe, bool retryAfterReadable)
{
    if (idempotent)
        return status == 429 || status == 502 || status == 503 || status == 504;
    if (status == 503 || (status == 429 && retryAfterReadable))
        return true;
    return retrySafe && (status == 502 || status == 504);
}

std::exception_ptr givingUp(const std::exception_ptr& error, const QString& details, const QUrl& url,
    milliseconds timeout, const std::optional<UploadTrace>& trace)
{
    const QString host = url.host();
    const QString tried
        = trace && trace->attempt >= 2 ? u" (tried " + QString::number(trace->attempt) + u" times)" : QString();
    const QString fullDetails = trace ? details + u'\n' + trace->summary() : details;
    try {
        std::rethrow_exception(error);
    } catch (const TimeoutException& e) {
        const QString start
            = !e.message().isEmpty() ? e.message() : host + u" did not answer within " + secondsText(timeout) + u" s";
        return std::make_exception_ptr(
            RequestTimedOut(start + tried + u'.', e.message().isEmpty() ? timeout : e.duration(), fullDetails, trace));
    } catch (...) {
        const bool connect = isConnectFailure(error);
        if (!trace)
            return std::make_exception_ptr(
                ConnectionFailed(connectionFailedMessage(error, url), url, details, connect));
        return std::make_exception_ptr(
            UploadInterrupted(uploadFailedMessage(error, url, tried), url, fullDetails, connect, *trace));
    }
}

// What one call sends and how it is retried, settled once before the first attempt.
struct SendPlan {
    QString method;
    QUrl url;
    QString host;
    PreparedBody body;
    milliseconds timeout;
    // The longest an unwatched answer's body may go without a byte.
    milliseconds stallLimit;
    // Big bodies go through a watched transfer, which reports and aborts a stalled upload.
    bool watched = false;
    int retryLimit = 0;
    bool idempotent = false;
    bool retrySafe = false;
    bool reports = false;
    qint64 answerLimit = 0;
};

// Request building: bodies are encoded once; a JSON value that cannot be written throws here, before
// anything is sent.
SendPlan planSend(QString method, QUrl url, const SendOptions& o, bool hasProgress)
{
    SendPlan plan;
    plan.host = url.host();
    std::optional<QByteArray> json;
    if (o.jsonBody)
        json = QByteArray::fromStdString(o.jsonBody->dump());
    std::optional<QByteArray> form;
    if (o.form)
        form = encodeForm(*o.form).toUtf8();
    // Streams are checked here too: a range the device does not hold fails before anything is sent.
    plan.body = prepareBody(o, json, form, plan.host);

    qint64 estimate
        = (json ? json->size() : 0) + (form ? form->size() : 0) + (o.bytes && !o.stream ? o.bytes->size() : 0);
    if (o.fields)
        for (const auto& field : *o.fields)
            estimate += field.second.size();
    if (o.files)
        for (const auto& file : *o.files)
            estimate += file.stream ? 0 : file.bytes.size();
    for (const auto& segment : plan.body.segments)
        estimate += segment.device ? segment.length : 0; // the streams, raw body or files

    plan.timeout = o.timeout.value_or(PelmoraHttp::defaultTimeout);
    plan.stallLimit = o.stallLimit.value_or(plan.timeout);
    if (plan.stallLimit <= milliseconds(0))
        throw std::invalid_argument("a stall limit must be longer than nothing");
    plan.watched = estimate > PelmoraHttp::watchThreshold;
    // A body from a device that cannot go back is sent once.
    plan.retryLimit = plan.body.repeatable && (estimate <= PelmoraHttp::retryBodyLimit || o.retrySafe) ? 2 : 0;
    plan.idempotent = isIdempotentMethod(method) || (o.headers && headerValue(*o.headers, u"idempotency-key"));
    plan.retrySafe = o.retrySafe;
    plan.reports
        = hasProgress && estimate >= 1 && (plan.watched || o.bytes || o.stream || (o.files && !o.files->isEmpty()));
    plan.answerLimit = o.answerLimit.value_or(PelmoraHttp::defaultAnswerLimit);
    if (plan.answerLimit < 0)
        throw std::invalid_argument("an answer limit cannot be negative");
    plan.method = std::move(method);
    plan.url = std::move(url);
    return plan;
}

// Body streaming of one attempt: a watched transfer for a big body, else the transport's own exchange
// with a time limit on the head and on the body.
QCoro::Task<Answer> exchangeOnce(std::shared_ptr<HttpTransport> transport, Delay delay, Clock clock,
    TransportRequest request, SendPlan plan, std::shared_ptr<UploadMeter> meter, Report report,
    std::shared_ptr<BodyFault> fault, Completion* cancelled)
{
    const PreparedBody& body = plan.body;
    const milliseconds timeout = plan.timeout;
    if (plan.watched) {
        auto transfer = std::make_shared<WatchedTransfer>(delay, clock);
        // Named locals, not temporaries, in co_await expressions: GCC 12 mishandles the latter.
        std::function<void()> onLose = [transfer] { transfer->abort(); };
        auto sending
            = sendWatched(transport, transfer, std::move(request), body.segments, timeout, meter, report, fault);
        auto outcome = co_await race(std::move(sending), cancelled, std::nullopt, std::move(onLose));
        if (outcome.end != RaceEnd::finished)
            throw OperationCancelledException(false);
        co_return std::move(*outcome.value);
    }
    if (body.streamed) {
        WatchedBodyDevice::Hooks hooks;
        hooks.failed = reportFault(fault, plan.host);
        request.streamedBody = std::make_shared<WatchedBodyDevice>(body.segments, std::move(hooks));
        request.contentLength = body.length;
    } else if (body.present) {
        request.body = joined(body.segments);
        request.hasBody = true;
    }
    const qint64 contentLength = body.length;
    // The body's wait: a stall limit armed again by every piece that arrives, not one limit on the whole.
    auto bodyWatch = std::make_shared<WatchedTransfer>(delay, clock);
    const QString stallMessage = plan.host + u" sent nothing of its answer for " + secondsText(plan.stallLimit) + u" s";
    request.answerReceived
        = [weak = std::weak_ptr<WatchedTransfer>(bodyWatch), limit = plan.stallLimit, stallMessage](qint64) {
              if (auto watch = weak.lock(); watch && watch->exchange)
                  watch->arm(limit, stallMessage);
          };
    auto exchange = transport->start(std::move(request));
    fault->endAttempt
        = [weak = std::weak_ptr<TransportExchange>(exchange)](const std::exception_ptr&) { abortLater(weak); };
    if (fault->error)
        abortLater(exchange);
    // Named locals, not temporaries, in co_await expressions: GCC 12 mishandles the latter.
    std::function<void()> abortHead = [exchange] { exchange->abort(); };
    std::function<void()> abortBody = abortHead;
    std::optional<RaceTimeout> headLimit = RaceTimeout { delay, timeout };
    auto waitHead = exchange->head();
    auto head = co_await race(std::move(waitHead), cancelled, std::move(headLimit), std::move(abortHead));
    if (head.end == RaceEnd::cancelled)
        throw OperationCancelledException(false);
    if (head.end == RaceEnd::timedOut)
        throw TimeoutException(QString(), timeout);
    bodyWatch->exchange = exchange;
    bodyWatch->arm(plan.stallLimit, stallMessage);
    if (bodyWatch->failed.isCompleted()) { // the watch could not start: wait for nothing unwatched
        bodyWatch->end();
        exchange->abort();
        std::rethrow_exception(bodyWatch->failure);
    }
    auto bodyArrives = exchange->body();
    auto waitBody = watchedWait(std::move(bodyArrives), bodyWatch);
    std::optional<RaceOutcome<QByteArray>> whole;
    try {
        whole = co_await race(std::move(waitBody), cancelled, std::nullopt, std::move(abortBody));
    } catch (...) {
        bodyWatch->end();
        throw;
    }
    bodyWatch->end();
    if (whole->end == RaceEnd::cancelled)
        throw OperationCancelledException(false);
    meter->total = contentLength;
    co_return Answer { std::move(*head.value), std::move(*whole->value) };
}

// A failed attempt: throws what the caller gets, or gives the wait before the next attempt.
milliseconds waitAfterFailure(const std::exception_ptr& failure, const SendPlan& plan, int attempt,
    const CancellationSignalPtr& signal, const UploadMeter& meter, const Logger& logger, const Clock& clock,
    const DateTime& started)
{
    try {
        std::rethrow_exception(failure);
    } catch (const HttpFailure&) {
        throw;
    } catch (...) { }
    if (isCancellation(failure) || (signal && signal->isCancelled()))
        throw OperationCancelledException(plan.watched && meter.sent < meter.total);
    if (!isTransportError(failure))
        std::rethrow_exception(failure);
    const QString details = safeDetails(errorText(failure));
    std::optional<UploadTrace> trace;
    if (plan.watched)
        trace = UploadTrace { meter.sent, meter.total, attempt, since(clock, started) };
    const QString attemptText = trace ? trace->summary() : u"attempt " + QString::number(attempt);
    // A closed client fails every later attempt the same way.
    if ((plan.idempotent || plan.retrySafe) && attempt <= plan.retryLimit && !isClosedClient(failure)) {
        const milliseconds wait(500 << (attempt - 1));
        logger.warn(u"Network error calling " + plan.host + u" (" + details + u"; " + attemptText + u"); retrying in "
            + QString::number(wait.count()) + u" ms");
        return wait;
    }
    logger.warn(u"Network error calling " + plan.host + u" (" + details + u"; " + attemptText + u"); giving up");
    std::rethrow_exception(givingUp(failure, details, plan.url, plan.timeout, trace));
}

// A file for an attempt's answer, written beside the one it replaces.
std::shared_ptr<QSaveFile> openAnswerFile(const QString& path, const QString& host)
{
    auto saving = std::make_shared<QSaveFile>(path);
    if (!saving->open(QIODevice::WriteOnly)) {
        throw AnswerWriteFailed(u"The answer from " + host + u" could not be written to " + QFileInfo(path).fileName()
            + u": " + saving->errorString() + u'.');
    }
    return saving;
}

// A whole 2xx answer replaces the file; an error answer leaves the file as it was.
void keepAnswerFile(QSaveFile& saving, bool success, const QString& host)
{
    if (success && !saving.commit()) {
        throw AnswerWriteFailed(u"The answer from " + host + u" could not be written to "
            + QFileInfo(saving.fileName()).fileName() + u": " + saving.errorString() + u'.');
    }
    if (!success)
        discard(saving);
}

// The answer as the caller sees it: header names in lower case, repeated headers joined.
PelmoraResponse responseOf(Answer answer, const QUrl& url)
{
    PelmoraResponse response;
    response.statusCode = answer.head.status;
    for (const auto& [name, value] : answer.head.headers) {
        const QString key = name.toLower();
        auto it = response.headers.find(key);
        if (it == response.headers.end())
            response.headers.insert(key, value);
        else
            it.value() += u", " + value;
    }
    response.bodyBytes = std::move(answer.body);
    response.uri = url;
    return response;
}

} // namespace

PelmoraHttp::PelmoraHttp()
    : PelmoraHttp(HttpClientSetup {})
{ }

PelmoraHttp::PelmoraHttp(HttpClientSetup setup)
    : m_shared(std::make_shared<Shared>(Shared {
        setup.transport ? setup.transport : std::make_shared<NetworkTransport>(),
        setup.logger ? *setup.logger : Logger(QStringLiteral("http")),
        // No delay given: pauses sleep on the loop and time limits use platform timers that stop early.
        setup.delay,
        setup.clock ? setup.clock : Clock(systemClock),
    }))
    , m_ownsClient(true)
{ }

PelmoraHttp::PelmoraHttp(std::shared_ptr<Shared> shared, CancellationSignalPtr signal, BodyProgressSink progress)
    : m_shared(std::move(shared))
    , m_cancellation(std::move(signal))
    , m_onBodyProgress(std::move(progress))
    , m_ownsClient(false)
{ }

PelmoraHttp::~PelmoraHttp() = default;

const Logger& PelmoraHttp::logger() const
{
    return m_shared->logger;
}

std::shared_ptr<PelmoraHttp> PelmoraHttp::bound(CancellationSignalPtr signal, BodyProgressSink progress)
{
    CancellationSignalPtr resulting = signal ? std::move(signal) : m_cancellation;
    if (resulting == m_cancellation && progress == m_onBodyProgress)
        return shared_from_this();
    return std::shared_ptr<PelmoraHttp>(new PelmoraHttp(m_shared, std::move(resulting), std::move(progress)));
}

std::shared_ptr<PelmoraHttp> PelmoraHttp::withCancellation(CancellationSignalPtr signal)
{
    if (!signal || signal == m_cancellation)
        return shared_from_this();
    return std::shared_ptr<PelmoraHttp>(new PelmoraHttp(m_shared, std::move(signal), m_onBodyProgress));
}

void PelmoraHttp::close()
{
    if (m_ownsClient)
        m_shared->transport->close();
}

QCoro::Task<PelmoraResponse> PelmoraHttp::send(QString method, QUrl url, SendOptions o)
{
    auto self = shared_from_this();
    const auto shared = m_shared;
    const CancellationSignalPtr signal = m_cancellation;
    const BodyProgressSink progress = m_onBodyProgress;
    const SendPlan plan = planSend(std::move(method), std::move(url), o, bool(progress));
    const QString& host = plan.host;
    auto meter = std::make_shared<UploadMeter>();
    const DateTime started = shared->clock();
    Completion* cancelled = signal ? &signal->completion() : nullptr;

    // The retry loop: each attempt sends the prepared body again, until an answer or a failure that is final.
    for (int attempt = 1;; ++attempt) {
        if (signal && signal->isCancelled())
            throw OperationCancelledException(true);
        meter->sent = 0;
        TextPairs attemptHeaders = o.headers.value_or(TextPairs {});
        if (o.signHeaders)
            layOver(attemptHeaders, o.signHeaders());
        shared->logger.debug(plan.method + u' ' + host + u" (attempt " + QString::number(attempt) + u')');

        Report report;
        if (plan.reports) {
            report = [meter, progress, attempt, offset = o.bodyOffset.value_or(0), whole = o.bodyWhole](
                         bool answered, std::optional<int> status) {
                (*progress)(BodyProgress {
                    answered ? meter->total : meter->sent, meter->total, offset, whole, attempt, answered, status });
            };
        }

        TransportRequest request;
        request.method = plan.method.toUtf8();
        request.url = plan.url;
        request.headers = requestHeaders(attemptHeaders, plan.body);
        request.answerLimit = plan.answerLimit;
        // Each attempt writes a file of its own; only a whole 2xx answer replaces the file.
        const std::shared_ptr<QSaveFile> saving = o.answerFile ? openAnswerFile(*o.answerFile, host) : nullptr;
        request.answerSink = saving;
        auto fault = std::make_shared<BodyFault>();

        std::exception_ptr failure;
        std::optional<Answer> answer;
        try {
            auto exchanging = exchangeOnce(shared->transport, shared->delay, shared->clock, std::move(request), plan,
                meter, report, fault, cancelled);
            answer = co_await std::move(exchanging);
        } catch (...) {
            failure = std::current_exception();
        }
        // The connection only saw a short body; the reason is the device's (a cancellation still wins).
        if (failure && fault->error && !isCancellation(failure))
            failure = fault->error;
        // Whatever a transport let through, no answer is kept beyond the limit.
        if (!failure && answer->body.size() > plan.answerLimit)
            failure = std::make_exception_ptr(AnswerTooLarge(plan.url, plan.answerLimit));
        if (failure && saving)
            discard(*saving);

        if (failure) {
            const milliseconds wait
                = waitAfterFailure(failure, plan, attempt, signal, *meter, shared->logger, shared->clock, started);
            co_await pauseFor(wait);
            continue;
        }

        if (report)
            report(true, answer->head.status);

        PelmoraResponse response = responseOf(std::move(*answer), plan.url);
        const int status = response.statusCode;
        const bool success = status >= 200 && status <= 299;
        if (saving)
            keepAnswerFile(*saving, success, host);
        if (!success && attempt <= plan.retryLimit) {
            const auto retryAfter = response.retryAfter(shared->clock());
            if (statusIsRetried(status, plan.idempotent, plan.retrySafe, retryAfter.has_value())) {
                const milliseconds wait = retryAfter ? *retryAfter : milliseconds(500 << (attempt - 1));
                if (wait <= longestHonouredWait) {
                    shared->logger.warn(u"HTTP " + QString::number(status) + u" from " + host + u"; retrying in "
                        + secondsText(wait) + u"s");
                    co_await pauseFor(wait);
                    continue;
                }
            }
        }
        if (success || !o.throwOnError)
            co_return response;
        throw HttpFailure(std::move(response));
    }
}

QCoro::Task<void> PelmoraHttp::pauseFor(milliseconds wait)
{
    const auto shared = m_shared;
    const auto signal = m_cancellation;
    const Delay delay = shared->delay ? shared->delay : defaultDelay();
    if (!signal) {
        co_await delay(wait);
        co_return;
    }
    auto pause = delay(wait);
    co_await race(std::move(pause), &signal->completion());
    if (signal->isCancelled())
        throw OperationCancelledException(false);
}

QCoro::Task<PelmoraResponse> PelmoraHttp::get(QUrl url, SendOptions options)
{
    return send(QStringLiteral("GET"), std::move(url), std::move(options));
}

QCoro::Task<PelmoraResponse> PelmoraHttp::deleteRequest(QUrl url, SendOptions options)
{
    return send(QStringLiteral("DELETE"), std::move(url), std::move(options));
}

QCoro::Task<PelmoraResponse> PelmoraHttp::postJson(QUrl url, Json body, SendOptions options, QString method)
{
    options.jsonBody = std::move(body);
    return send(std::move(method), std::move(url), std::move(options));
}

QCoro::Task<PelmoraResponse> PelmoraHttp::postForm(QUrl url, TextPairs form, SendOptions options)
{
    options.form = std::move(form);
    return send(QStringLiteral("POST"), std::move(url), std::move(options));
}

QCoro::Task<PelmoraResponse> PelmoraHttp::multipart(
    QUrl url, TextPairs fields, QList<HttpFilePart> files, SendOptions options)
{
    options.fields = std::move(fields);
    options.files = std::move(files);
    return send(QStringLiteral("POST"), std::move(url), std::move(options));
}

QCoro::Task<PelmoraResponse> PelmoraHttp::putBytes(
    QUrl url, QByteArray bytes, TextPairs headers, SendOptions options, QString method)
{
    options.bytes = std::move(bytes);
    options.headers = std::move(headers);
    return send(std::move(method), std::move(url), std::move(options));
}

QCoro::Task<PelmoraResponse> PelmoraHttp::putStream(
    QUrl url, HttpBodyStream body, TextPairs headers, SendOptions options, QString method)
{
    options.stream = std::move(body);
    options.headers = std::move(headers);
    return send(std::move(method), std::move(url), std::move(options));
}

QCoro::Task<QByteArray> PelmoraHttp::download(QUrl url, qint64 limit)
{
    // Named locals, not temporaries, in co_await expressions: GCC 12 mishandles the latter.
    auto getting = send(QStringLiteral("GET"), std::move(url), SendOptions { .answerLimit = limit });
    auto response = co_await std::move(getting);
    co_return response.bodyBytes;
}

QCoro::Task<qint64> PelmoraHttp::downloadToFile(QUrl url, QString path, qint64 limit)
{
    auto getting
        = send(QStringLiteral("GET"), std::move(url), SendOptions { .answerLimit = limit, .answerFile = path });
    co_await std::move(getting);
    co_return QFileInfo(path).size();
}

HttpBodyStream HttpBodyStream::openFile(const QString& path, qint64 offset, std::optional<qint64> length)
{
    auto file = std::make_shared<QFile>(path);
    const QString name = QFileInfo(path).fileName();
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw BodyReadFailed(u"The file " + name + u" could not be opened to be sent: " + file->errorString() + u'.');
    const qint64 size = file->size();
    if (offset < 0 || offset > size || (length && (*length < 0 || offset + *length > size))) {
        throw BodyReadFailed(
            u"The file " + name + u" has " + QString::number(size) + u" bytes, fewer than the part to be sent needs.");
    }
    return HttpBodyStream { file, offset, length.value_or(size - offset) };
}

QByteArray formDataQuoted(const QString& name)
{
    QString out = name;
    out.replace(u'"', QStringLiteral("%22"));
    out.replace(u'\r', u' ');
    out.replace(u'\n', u' ');
    return out.toUtf8();
}

} // namespace pelmora
