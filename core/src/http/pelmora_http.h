#pragma once

#include "http/http_errors.h"
#include "http/pelmora_response.h"
#include "http/transport.h"
#include "model/publish_result.h"
#include "util/cancellation.h"
#include "util/delay.h"
#include "util/form_encoding.h"
#include "util/json.h"
#include "util/logger.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

/// One report of a request body's progress.
struct BodyProgress {
    qint64 sent = 0;
    qint64 total = 0;
    qint64 bodyOffset = 0;
    std::optional<qint64> bodyWhole;
    int attempt = 1;
    bool answered = false;
    std::optional<int> status;

    friend bool operator==(const BodyProgress&, const BodyProgress&) = default;
};

using BodyProgressFunction = std::function<void(const BodyProgress&)>;
/// A progress function by shared ownership, so that a client can tell whether it already has this one.
using BodyProgressSink = std::shared_ptr<const BodyProgressFunction>;

/// A request body read from a device as the connection asks for it, never whole into memory: a file, or
/// a range of one for a chunked upload. The range starts at `start` (none: where the device stands when the
/// call begins) and runs for `length` bytes (none: to the device's end). Every attempt of the call reads the
/// range again from its start; a sequential device (a pipe) cannot go back, so a call with one is never
/// repeated. The device serves one call at a time and stays open until the call has ended.
struct HttpBodyStream {
    std::shared_ptr<QIODevice> device;
    std::optional<qint64> start {};
    std::optional<qint64> length {};

    /// `length` bytes of the file at `path` from `offset` (none: to its end). Throws BodyReadFailed when the
    /// file cannot be opened or is shorter than the range.
    static HttpBodyStream openFile(const QString& path, qint64 offset = 0, std::optional<qint64> length = {});
};

/// A name or file name as it goes between the quotation marks of a multipart part's Content-Disposition,
/// in UTF-8: every quotation mark becomes "%22" and every carriage return or line feed a space, so the
/// header keeps to its one line and its quotes; nothing else changes. Every multipart body uses this.
QByteArray formDataQuoted(const QString& name);

/// One file of a multipart request.
struct HttpFilePart {
    QString field;
    QByteArray bytes;
    QString filename;
    /// None, or a value that is not a media type, is sent as "application/octet-stream".
    std::optional<QString> contentType;
    /// When given, the file's content is read from it and `bytes` is unused.
    std::optional<HttpBodyStream> stream {};
};

/// The named options of a request.
struct SendOptions {
    std::optional<TextPairs> headers {};
    /// Called before every attempt; its headers are laid over `headers` (a fresh signature per attempt).
    std::function<TextPairs()> signHeaders {};
    std::optional<Json> jsonBody {};
    std::optional<TextPairs> form {};
    std::optional<QByteArray> bytes {};
    /// The raw body read from a device (a file); used like `bytes`, which it replaces.
    std::optional<HttpBodyStream> stream {};
    std::optional<TextPairs> fields {};
    std::optional<QList<HttpFilePart>> files {};
    /// Repeating the request is harmless (see the retry rules).
    bool retrySafe = false;
    bool throwOnError = true;
    /// How long the answer's head may take to arrive; a body sent through the watched transfer also bounds
    /// the answer by twice this.
    std::optional<std::chrono::milliseconds> timeout {};
    /// Once the head of an answer (sent without the watched transfer) is in, how long its body may go without
    /// a byte arriving (none: `timeout`). The body as a whole may take longer, as long as its bytes keep coming.
    std::optional<std::chrono::milliseconds> stallLimit {};
    std::optional<qint64> bodyOffset {};
    std::optional<qint64> bodyWhole {};
    /// The most answer bytes accepted (none: PelmoraHttp::defaultAnswerLimit). A longer answer is refused
    /// with AnswerTooLarge: before its body is read when its Content-Length says so, else as soon as it
    /// passes the limit.
    std::optional<qint64> answerLimit {};
    /// The body of a 2xx answer goes to this file instead of memory (`bodyBytes` stays empty); the file is
    /// replaced only once the whole answer has arrived, so a failed call leaves it as it was.
    std::optional<QString> answerFile {};
};

/// What a client is built over; every part may be left out for the production default.
struct HttpClientSetup {
    std::shared_ptr<HttpTransport> transport;
    /// Every pause and time limit goes through it.
    Delay delay;
    /// The current time: Retry-After dates, the call's stopwatch and the upload watch.
    Clock clock;
    std::optional<Logger> logger;
};

/// The one HTTP client of the system: builds requests, stamps the User-Agent, retries what is safe to
/// retry, honours Retry-After, bounds every wait, stops when its run is cancelled, and turns transport
/// failures into typed exceptions. Always held by shared ownership (copies are made by `bound`).
class PelmoraHttp : public std::enable_shared_from_this<PelmoraHttp> {
public:
    /// Over the platform's client.
    PelmoraHttp();
    explicit PelmoraHttp(HttpClientSetup setup);
    ~PelmoraHttp();

    static const QString userAgent;
    static constexpr std::chrono::milliseconds defaultTimeout { 60000 };
    static constexpr qint64 watchThreshold = 65536;
    static constexpr qint64 retryBodyLimit = 8388608;
    static constexpr std::chrono::milliseconds longestHonouredWait { 30000 };
    /// The answer limit of a call that names none: room for any API answer.
    static constexpr qint64 defaultAnswerLimit = 8388608;
    /// The limit of `download` and `downloadToFile` when the caller names none.
    static constexpr qint64 defaultDownloadLimit = 67108864;

    const CancellationSignalPtr& cancellation() const { return m_cancellation; }
    const BodyProgressSink& onBodyProgress() const { return m_onBodyProgress; }
    bool ownsClient() const { return m_ownsClient; }
    const Logger& logger() const;

    /// A client bound to a signal (none: this client's own) and a progress function (none: none); itself
    /// when both are the ones it has already.
    std::shared_ptr<PelmoraHttp> bound(CancellationSignalPtr signal, BodyProgressSink progress);
    /// A client with this signal and the same progress function; itself when the signal is none or its own.
    std::shared_ptr<PelmoraHttp> withCancellation(CancellationSignalPtr signal);
    /// Closes the platform client; a copy does nothing.
    void close();

    QCoro::Task<PelmoraResponse> send(QString method, QUrl url, SendOptions options = {});

    QCoro::Task<PelmoraResponse> get(QUrl url, SendOptions options = {});
    QCoro::Task<PelmoraResponse> deleteRequest(QUrl url, SendOptions options = {});
    QCoro::Task<PelmoraResponse> postJson(
        QUrl url, Json body, SendOptions options = {}, QString method = QStringLiteral("POST"));
    QCoro::Task<PelmoraResponse> postForm(QUrl url, TextPairs form, SendOptions options = {});
    QCoro::Task<PelmoraResponse> multipart(
        QUrl url, TextPairs fields = {}, QList<HttpFilePart> files = {}, SendOptions options = {});
    QCoro::Task<PelmoraResponse> putBytes(QUrl url, QByteArray bytes, TextPairs headers, SendOptions options = {},
        QString method = QStringLiteral("PUT"));
    /// As putBytes, with the body read from a device (a file, or a range of one) as it is sent.
    QCoro::Task<PelmoraResponse> putStream(QUrl url, HttpBodyStream body, TextPairs headers, SendOptions options = {},
        QString method = QStringLiteral("PUT"));
    /// The body of a GET, at most `limit` bytes (AnswerTooLarge beyond); an error answer throws HttpFailure.
    QCoro::Task<QByteArray> download(QUrl url, qint64 limit = defaultDownloadLimit);
    /// As download, with the body written to the file at `path` as it arrives (replaced once the whole body
    /// is there); gives the number of bytes written.
    QCoro::Task<qint64> downloadToFile(QUrl url, QString path, qint64 limit = defaultDownloadLimit);

    static QString encodeForm(const TextPairs& fields) { return pelmora::encodeForm(fields); }

private:
    struct Shared;
    PelmoraHttp(std::shared_ptr<Shared> shared, CancellationSignalPtr signal, BodyProgressSink progress);
    /// A pause before the next attempt; ends early, throwing, when the run is cancelled.
    QCoro::Task<void> pauseFor(std::chrono::milliseconds wait);

    std::shared_ptr<Shared> m_shared;
    CancellationSignalPtr m_cancellation;
    BodyProgressSink m_onBodyProgress;
    bool m_ownsClient = false;
};

} // namespace pelmora
