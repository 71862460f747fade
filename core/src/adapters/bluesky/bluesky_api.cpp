/*
 * Talks to a Bluesky server over XRPC: it opens sessions, uploads images and video, creates posts
 * and reads the records, handles and web pages that a post refers to. Requests are built by
 * xrpcUrl, sent through the shared HTTP transport, and their JSON answers are read field by field
 * into small result types. An upload yields a blob object that the caller places in the record
 * before createPost sends it; video takes a detour through a separate service, with a short-lived
 * token and a polling loop. Failures that matter become a PublishError through mapBlueskyFailure,
 * while reads a post can do without go through bestEffort and end in a fallback value.
 */
#include "adapters/bluesky/bluesky_api.h"

#include "adapters/answer_reader.h"
#include "adapters/failure_funnel.h"
#include "adapters/upload_body.h"
#include "http/local_host.h"
#include "http/transport.h"
#include "util/cancellation.h"
#include "util/exceptions.h"
#include "util/html_entities.h"

#include <QLocale>
#include <QRegularExpression>
#include <QUrlQuery>

#include <cstdint>
#include <exception>
#include <stdexcept>

namespace pelmora {

namespace {

/// The first `max` code points of a text, the last one turned into "…" when it is cut.
QString clip(const QString& text, qsizetype max)
{
    // Counting happens in code points, not UTF-16 units, so an emoji stored as a surrogate pair is
    // never cut in half.
    const auto points = text.toUcs4();
    if (points.size() <= max)
        return text;
    // One place is kept for the ellipsis, so the result has exactly `max` code points: with a
    // limit of 300, a text of 301 becomes its first 299 plus "…".
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), max - 1) + u'…';
}

/// A job answer's job: its "jobStatus" object, else the answer itself.
Json jobStatusOf(const Json& answer)
{
    const Json& job = answer::field(answer, "jobStatus");
    return job.is_object() ? job : answer;
}

/// The "blob" object of an answer; none when it has none.
std::optional<Json> blobOf(const Json& answer)
{
    const Json& blob = answer::field(answer, "blob");
    if (blob.is_object())
        return blob;
    return std::nullopt;
}

/// How an answer to a create under a chosen key reads. The reference server has no error of its own for a
/// taken key and answers 500 (with no code or its plain InternalServerError); a server that names it says 409.
const ErrorTable& keyTakenAnswers()
{
    // The messages here are labels that mayMeanKeyTaken compares against, not text for a user, so
    // changing one means changing the comparison too.
    static const ErrorTable table = {
        { .statuses = { 500 }, .message = QStringLiteral("server error") },
        { .statuses = { 409 }, .message = QStringLiteral("taken") },
    };
    return table;
}

/// An answer to a create under a chosen key that may say the key is taken.
bool mayMeanKeyTaken(const PelmoraResponse& response)
{
    const auto code = xrpcErrorCode(response);
    // No code is passed, so the status alone picks the row; the code is weighed separately below.
    const ErrorRow* row = keyTakenAnswers().match(std::nullopt, response.statusCode);
    // A 500 that names some other error is a real failure and does not count as a taken key. A 500
    // with no code is ambiguous, which is why createPost looks the record up before believing it.
    if (row && row->message == u"server error")
        return !code || *code == u"InternalServerError";
    return (row && row->message == u"taken") || code == u"RecordAlreadyExists";
}

} // namespace

// Packs the time and clock id into one 63-bit number and writes it as 13 base-32 digits, highest
// first. The fixed width and an alphabet in ascending character order make the strings sort by
// time, then by clock id. For micros = 1 and clockId = 0 the value is 1024, or 32 squared, which
// gives "2222222222322".
QString atprotoTid(std::int64_t micros, int clockId)
{
    // The bounds keep the two parts from overlapping: a clock id above 1023 would spill into the
    // time bits, and a negative number would turn into a huge one in the unsigned cast.
    if (micros < 0 || micros > tidMaxMicros || clockId < 0 || clockId > 1023)
        throw std::out_of_range("a TID holds 53 bits of time and 10 bits of clock id");
    static constexpr char alphabet[] = "234567abcdefghijklmnopqrstuvwxyz";
    auto value = (static_cast<std::uint64_t>(micros) << 10) | static_cast<std::uint64_t>(clockId);
    // Starts out filled with '2', the digit for zero. Thirteen digits hold 65 bits, so the first
    // one carries just the top three bits of the value.
    QString out(13, u'2');
    for (qsizetype i = 12; i >= 0; --i) {
        out[i] = QLatin1Char(alphabet[value & 0x1F]);
        value >>= 5;
    }
    return out;
}

// Reads the answer shared by sign-in and refresh. Both tokens and the DID are required and their
// absence throws; the other fields are optional.
BlueskySession BlueskySession::fromJson(const Json& json)
{
    const auto access = answer::text(json, "accessJwt");
    const auto refresh = answer::text(json, "refreshJwt");
    const auto did = answer::text(json, "did");
    if (!access || !refresh || !did)
        throw JsonReadException(QStringLiteral("Session response is missing accessJwt/refreshJwt/did"));
    BlueskySession session;
    session.accessJwt = *access;
    session.refreshJwt = *refresh;
    session.did = *did;
    // An answer without a handle still gets a printable name, the DID itself.
    session.handle = answer::text(json, "handle").value_or(*did);
    // Stays empty when the answer has no DID document or the document lists no usable server, so a
    // caller has to be ready to keep the address it signed in at.
    session.pds = pdsFromDidDoc(answer::field(json, "didDoc"));
    session.active = answer::flag(json, "active");
    session.status = answer::text(json, "status");
    return session;
}

const QUrl& blueskyDefaultService()
{
    static const QUrl url(QStringLiteral("https://bsky.social"));
    return url;
}

const QUrl& blueskyVideoService()
{
    static const QUrl url(QStringLiteral("https://video.bsky.app"));
    return url;
}

// Plain http passes for a local host alone, so that a server on the same machine can be used;
// elsewhere the scheme must be https.
bool blueskySchemeAllowed(const QUrl& address)
{
    const QString scheme = address.scheme().toLower();
    return scheme == u"https" || (scheme == u"http" && isLocalHost(address.host()));
}

// Takes scheme, host and port from `base` and drops its path, query and user info, so a service
// address typed with a trailing path still leads to /xrpc/<method>. A port that is not set comes
// back as -1, which leaves it unset here as well.
QUrl xrpcUrl(const QUrl& base, const QString& method, const TextPairs& query)
{
    QUrl url;
    url.setScheme(base.scheme());
    url.setHost(base.host());
    url.setPort(base.port());
    url.setPath(QStringLiteral("/xrpc/") + method);
    // QUrlQuery expects its items already percent-encoded and leaves a literal "+" alone, which
    // many servers read as a space. Encoding first turns "a+b" into "a%2Bb", and the fully encoded
    // query in strict mode carries that through unchanged.
    if (!query.isEmpty()) {
        QUrlQuery q;
        for (const auto& [key, value] : query)
            q.addQueryItem(
                QString::fromLatin1(QUrl::toPercentEncoding(key)), QString::fromLatin1(QUrl::toPercentEncoding(value)));
        url.setQuery(q.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    return url;
}

// Returns the first service entry that is marked as the account's data server and has a usable
// address. An entry that fails a check is skipped rather than ending the search.
std::optional<QUrl> pdsFromDidDoc(const Json& didDoc)
{
    const Json& services = answer::field(didDoc, "service");
    if (!services.is_array())
        return std::nullopt;
    for (const Json& entry : services) {
        const auto id = answer::text(entry, "id");
        const auto endpoint = answer::text(entry, "serviceEndpoint");
        // Matching the end of the id accepts both the bare fragment "#atproto_pds" and the long
        // form with the DID in front of it.
        if (!id || !id->endsWith(u"#atproto_pds") || !endpoint)
            continue;
        const QUrl url(*endpoint, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && (scheme == u"https" || scheme == u"http") && !url.host().isEmpty())
            return url;
    }
    return std::nullopt;
}

std::optional<QString> xrpcErrorCode(const PelmoraResponse& response)
{
    return answer::text(response.jsonMap(), "error");
}

// An empty message counts as none, so callers can fall back to the error code or the HTTP status.
std::optional<QString> xrpcMessage(const PelmoraResponse& response)
{
    return answer::nonEmptyText(response.jsonMap(), "message");
}

// Works out how long to wait after a rate limit, preferring the standard retry-after value. None
// means that the server gave no readable hint, not that a retry may start at once.
std::optional<std::chrono::milliseconds> rateLimitResetIn(const PelmoraResponse& response, const DateTime& now)
{
    if (auto retry = response.retryAfter(now))
        return retry;
    const auto header = response.headers.constFind(QStringLiteral("ratelimit-reset"));
    if (header == response.headers.cend())
        return std::nullopt;
    bool ok = false;
    const qlonglong reset = header->trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    // The header holds a moment in Unix seconds, not a duration. A reset of 1700000060 read when
    // the clock stands at 1700000000000 ms gives 60000 ms.
    const qint64 waitMs = reset * 1000 - now.toUtc().millisecondsSinceEpoch();
    // A reset moment that has already passed gives zero instead of a negative wait.
    return std::chrono::milliseconds(std::max<qint64>(0, waitMs));
}

// The locale is fixed so that the number reads the same on any system and matches the English
// sentences around it: 1500000 becomes "1,500,000".
QString blueskyByteCount(qint64 bytes)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(bytes);
}

namespace {

/// The sentence for a record the server refused because a blob in it is over the lexicon's size limit, as
/// in "Invalid app.bsky.feed.post record: blob too big (maximum 1000000, got 1500000) at
/// $.record.embed.images[0].image"; none for any other message.
std::optional<QString> blobTooBigSentence(const QString& message, const QString& context)
{
    // Up to 18 digits fit into a 64-bit integer, so the conversions below cannot overflow. The
    // lookahead makes a longer number fail to match instead of being read by its first 18 digits.
    // The "got" part is optional because a server may give the limit alone.
    static const QRegularExpression tooBig(
        QStringLiteral("blob too big \\(maximum (\\d{1,18})(?!\\d)(?:[^)\\d]*got (\\d{1,18})(?!\\d))?"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression imagePath(QStringLiteral("\\.images\\[\\d+\\]\\.image\\b"));
    const QRegularExpressionMatch match = tooBig.match(message);
    if (!match.hasMatch())
        return std::nullopt;
    // The record path follows the size part of the message, so the search starts where the first
    // match ended.
    const bool image = imagePath.match(message, match.capturedEnd()).hasMatch();
    const QString what = image ? QStringLiteral("images") : QStringLiteral("files");
    const QString size = match.hasCaptured(2)
        ? blueskyByteCount(match.captured(2).toLongLong()) + QStringLiteral(" bytes")
        : QStringLiteral("too large");
    // For the message quoted above and the context "Bluesky" this gives "One of the images is
    // 1,500,000 bytes; Bluesky accepts images up to 1,000,000 bytes. Resize or compress it and try
    // again." The arguments go in with a single arg() call, so a percent sign inside one of them
    // is not taken for another placeholder.
    return QStringLiteral("One of the %1 is %2; %3 accepts %1 up to %4 bytes%5. %6")
        .arg(what, size, context, blueskyByteCount(match.captured(1).toLongLong()),
            image ? QString() : QStringLiteral(" there"),
            image ? QStringLiteral("Resize or compress it and try again.")
                  : QStringLiteral("Make it smaller and try again."));
}

/// What the service's error codes and statuses mean, first match first. In a message, "{context}" stands
/// for the service's name and "{detail}" for its code and message.
const ErrorTable& errorTable()
{
    using K = PublishErrorKind;
    // Row order matters where an answer fits more than one row. The two sign-in rows share the
    // kind auth, and notAllowed tells apart the one that a reconnect cannot cure. The quota row is
    // the one marked retryable.
    static const ErrorTable table = {
        { .codes = { QStringLiteral("RateLimitExceeded") },
            .statuses = { 429 },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("{context} rate limit reached ({detail})") },
        { .codes = { QStringLiteral("AccountTakedown"), QStringLiteral("AccountDeactivated") },
            .kind = K::auth,
            .notAllowed = true,
            .message = QStringLiteral(
                "{context} will not let this account post ({detail}). Reconnecting will not help: check the "
                "account on Bluesky") },
        { .codes = { QStringLiteral("ExpiredToken"), QStringLiteral("InvalidToken"),
              QStringLiteral("AuthenticationRequired"), QStringLiteral("AuthMissing"),
              QStringLiteral("AuthFactorTokenRequired") },
            .kind = K::auth,
            .message = QStringLiteral("{context} sign-in is no longer valid ({detail}); reconnect the account") },
        { .codes = { QStringLiteral("BlobTooLarge"), QStringLiteral("PayloadTooLarge") },
            .statuses = { 413 },
            .kind = K::validation,
            .message = QStringLiteral("{context} rejected a file as too large ({detail})") },
        { .codes
            = { QStringLiteral("InvalidRequest"), QStringLiteral("InvalidMimeType"), QStringLiteral("InvalidSwap") },
            .kind = K::validation,
            .message = QStringLiteral("{context} rejected the post ({detail})") },
    };
    return table;
}

} // namespace

// Turns a failed answer into the error shown to the user. There are three sources, tried in this
// order: the sentence about an oversized blob, the row of errorTable, and the generic mapping of
// the HTTP failure.
PublishError mapBlueskyFailure(const HttpFailure& failure, const DateTime& now, const QString& context)
{
    const PelmoraResponse& response = failure.response();
    const auto code = xrpcErrorCode(response);
    const auto message = xrpcMessage(response);
    const int status = response.statusCode;
    QStringList pieces;
    if (code)
        pieces.append(*code);
    if (message)
        pieces.append(*message);
    // Reads "InvalidRequest: bad text" when the server sent both parts, one part when it sent one,
    // and "HTTP 502" when it sent neither.
    const QString detail = pieces.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : pieces.join(QStringLiteral(": "));

    PublishError error;
    error.statusCode = status;
    error.raw = JsonApi::rawText(response.body());
    const ErrorRow* row = errorTable().match(code, status);
    // The server's own sentence about a blob over its limit says more than the rows after the sign-in ones.
    const auto tooBig = message ? blobTooBigSentence(*message, context) : std::nullopt;
    // The blob sentence replaces a validation row or fills in for a missing one. A rate limit or
    // sign-in row still wins, because there the user has to do something other than shrink a file.
    if (tooBig && (!row || row->kind == PublishErrorKind::validation)) {
        error.kind = PublishErrorKind::validation;
        error.message = *tooBig;
    } else if (row) {
        error.kind = row->kind;
        error.retryable = row->retryable;
        if (row->notAllowed)
            error.notAllowed = true;
        // The detail goes in last, so server text that happens to contain "{context}" is left as
        // it is.
        error.message = QString(row->message)
                            .replace(QStringLiteral("{context}"), context)
                            .replace(QStringLiteral("{detail}"), detail);
        if (row->kind == PublishErrorKind::quota)
            error.retryAfter = rateLimitResetIn(response, now);
    } else {
        // No row fits, so the kind and the retry advice come from the generic mapping. The
        // server's own words are still preferred for the message, as in "Bluesky: SomeCode: some
        // text (HTTP 502)".
        const PublishError generic = failure.toPublishError(context, now);
        error.kind = generic.kind;
        error.retryable = generic.retryable;
        error.statusCode = generic.statusCode;
        error.retryAfter = generic.retryAfter;
        error.notAllowed = generic.notAllowed;
        error.message = (code || message)
            ? context + QStringLiteral(": ") + detail + QStringLiteral(" (HTTP %1)").arg(status)
            : generic.message;
    }
    return error;
}

// Wraps mapBlueskyFailure in the form shared error handling expects, with the place from the scene
// as the service name in the messages.
const NetworkErrors& blueskyErrors()
{
    static const NetworkErrors errors([](const HttpFailure& failure, const FailureScene& scene, const DateTime& now) {
        return mapBlueskyFailure(failure, now, scene.place());
    });
    return errors;
}

// Builds the link card from a page's meta tags by pattern matching, without a full HTML parser.
// None means that the page offers neither a title nor a description; an image alone does not make
// a card.
std::optional<LinkPreview> parseLinkPreview(const QString& pageUrl, const QString& page)
{
    static const QRegularExpression metaTag(
        QStringLiteral("<meta\\s[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    // Double and single quotes have groups of their own, so content="it's" keeps its apostrophe.
    // An attribute value without quotes is not picked up.
    static const QRegularExpression attribute(QStringLiteral("([a-zA-Z:_-]+)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')"));
    // [\s\S] lets a title run over several lines, and the lazy repeat stops at the first closing
    // tag.
    static const QRegularExpression titleTag(
        QStringLiteral("<title[^>]*>([\\s\\S]*?)</title>"), QRegularExpression::CaseInsensitiveOption);
    QHash<QString, QString> entries;
    auto tags = metaTag.globalMatch(page);
    while (tags.hasNext()) {
        const auto tag = tags.next();
        QHash<QString, QString> attrs;
        auto pairs = attribute.globalMatch(tag.capturedView(0));
        while (pairs.hasNext()) {
            const auto pair = pairs.next();
            const QString value = pair.hasCaptured(2) ? pair.captured(2)
                : pair.hasCaptured(3)                 ? pair.captured(3)
                                                      : QString();
            attrs.insert(pair.captured(1).toLower(), value);
        }
        const auto property = attrs.constFind(QStringLiteral("property"));
        const auto name = attrs.constFind(QStringLiteral("name"));
        const auto content = attrs.constFind(QStringLiteral("content"));
        // A tag needs a key and a content to count, which passes over tags such as a charset
        // declaration.
        if ((property == attrs.cend() && name == attrs.cend()) || content == attrs.cend())
            continue;
        const QString key = (property != attrs.cend() ? *property : *name).toLower();
        // The first tag for a key wins, so a later duplicate cannot replace it. Keys are
        // lowercased above to make this hold across spellings.
        if (!entries.contains(key))
            entries.insert(key, decodeHtmlEntities(*content, u' ').trimmed());
    }
    // Tries the keys in the order given, whatever their order on the page. A key that is present
    // with empty content still counts as found and ends the search.
    const auto entry = [&](std::initializer_list<const char16_t*> keys) -> std::optional<QString> {
        for (const char16_t* key : keys) {
            const auto it = entries.constFind(QString::fromUtf16(key));
            if (it != entries.cend())
                return *it;
        }
        return std::nullopt;
    };

    std::optional<QString> title = entry({ u"og:title", u"twitter:title" });
    // The <title> element is a stand-by for pages that have neither of the two title tags.
    if (!title) {
        const auto match = titleTag.match(page);
        if (match.hasMatch())
            title = decodeHtmlEntities(match.captured(1), u' ').trimmed();
    }
    const QString description
        = entry({ u"og:description", u"twitter:description", u"description" }).value_or(QString());
    if ((!title || title->isEmpty()) && description.isEmpty())
        return std::nullopt;

    std::optional<QUrl> image;
    const auto imageText = entry({ u"og:image", u"og:image:url", u"twitter:image" });
    if (imageText && !imageText->isEmpty()) {
        const QUrl relative(*imageText);
        if (relative.isValid()) {
            // Image addresses may be relative: "img/a.png" on a page at /news/today becomes
            // /news/img/a.png. Results with another scheme, such as data:, are dropped, and the
            // card then goes without an image.
            const QUrl resolved = QUrl(pageUrl).resolved(relative);
            const QString scheme = resolved.scheme().toLower();
            if (scheme == u"https" || scheme == u"http")
                image = resolved;
        }
    }
    return LinkPreview { pageUrl, clip(title.value_or(QString()), 300), clip(description, 1000), image };
}

namespace {

/// The answer of a read that a post can do without: on any failure but a cancellation, one debug line
/// ("<what> failed: …") and `fallback`.
template<typename T, typename Call>
QCoro::Task<T> bestEffort(AdapterContext& context, QString what, T fallback, Call call)
{
    // The parameters are taken by value so that they live in this coroutine's frame. For `call`
    // this is essential: the lambdas passed in are coroutines themselves and reach their captures
    // through the lambda object, which must outlast the await.
    std::exception_ptr failure;
    try {
        co_return co_await call();
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancellation has to reach the caller; turned into the fallback, it would let the post
    // carry on after the user stopped it.
    if (isCancellation(failure))
        std::rethrow_exception(failure);
    context.log().debug(what + QStringLiteral(" failed: ") + exceptionMessage(failure));
    co_return fallback;
}

// Sharpens the general mapping for two refusals that the video service explains in words. The
// message and the code are joined with a space and lowercased, so a hint in either one is found.
PublishError videoUploadError(const PelmoraResponse& response, const DateTime& now)
{
    const PublishError base = mapBlueskyFailure(HttpFailure(response), now, QStringLiteral("Bluesky video upload"));
    const auto message = xrpcMessage(response);
    const QString probe = (message.value_or(QString()) + u' ' + xrpcErrorCode(response).value_or(QString())).toLower();
    // Tested before the limit, so a text that mentions both is reported as an email problem. The
    // kind is configuration because the user must change something in the account first.
    if (probe.contains(u"email")) {
        PublishError error;
        error.kind = PublishErrorKind::configuration;
        error.message = QStringLiteral("Bluesky only accepts video from accounts with a verified email address. "
                                       "Verify it in Bluesky > Settings > Account, then try again.");
        return error;
    }
    // An error already mapped to quota is left alone, since it may carry a wait time taken from
    // the headers that this replacement would lose.
    if (probe.contains(u"limit") && base.kind != PublishErrorKind::quota) {
        PublishError error;
        error.kind = PublishErrorKind::quota;
        error.retryable = true;
        error.message = QStringLiteral("Bluesky daily video upload limit reached: ")
            + message.value_or(QStringLiteral("try again tomorrow"));
        error.statusCode = response.statusCode;
        error.raw = response.body();
        return error;
    }
    return base;
}

} // namespace

BlueskyApi::BlueskyApi(
    AdapterContext& context, QUrl service, std::optional<QString> accessJwt, QUrl videoService, Delay delay)
    : JsonApi(context, std::move(service), std::move(accessJwt), { .auth = ApiAuth::bearer })
    , m_videoService(std::move(videoService))
    , m_delay(std::move(delay))
{ }

QUrl BlueskyApi::xrpc(const QString& method, const TextPairs& query) const
{
    return xrpcUrl(base(), method, query);
}

// Sends an authorized GET and hands back error statuses as ordinary answers. The caller therefore
// has to test succeeded() or call requireSuccess() before it relies on the body.
QCoro::Task<PelmoraResponse> BlueskyApi::query(QUrl url)
{
    SendOptions options;
    options.headers = headers();
    options.throwOnError = false;
    auto http = this->http();
    co_return co_await http->get(url, options);
}

// Works from its arguments alone, since no session exists yet, and attaches no Authorization
// header.
QCoro::Task<BlueskySession> BlueskyApi::createSession(
    AdapterContext& context, QUrl service, QString identifier, QString password)
{
    const QUrl url = xrpcUrl(service, QStringLiteral("com.atproto.server.createSession"));
    const Json body = { { "identifier", identifier }, { "password", password } };
    auto http = context.http();
    const PelmoraResponse response = co_await http->postJson(url, body);
    co_return BlueskySession::fromJson(response.jsonMap());
}

// The refresh token takes the place of the access token in the header, and the POST has no body.
// The answer passes the same checks as a sign-in and brings a new pair of tokens, so the caller
// should store both.
QCoro::Task<BlueskySession> BlueskyApi::refreshSession(AdapterContext& context, QUrl service, QString refreshJwt)
{
    const QUrl url = xrpcUrl(service, QStringLiteral("com.atproto.server.refreshSession"));
    SendOptions options;
    options.headers = TextPairs { { QStringLiteral("Authorization"), QStringLiteral("Bearer ") + refreshJwt } };
    const QString method = QStringLiteral("POST");
    auto http = context.http();
    const PelmoraResponse response = co_await http->send(method, url, options);
    co_return BlueskySession::fromJson(response.jsonMap());
}

// Ends the session that belongs to the refresh token. The answer is not looked at, so an error
// status, for instance for a session that has already ended, does not stop the caller.
QCoro::Task<void> BlueskyApi::deleteSession(QUrl service, QString refreshJwt)
{
    const QUrl url = xrpcUrl(service, QStringLiteral("com.atproto.server.deleteSession"));
    SendOptions options;
    options.headers = TextPairs { { QStringLiteral("Authorization"), QStringLiteral("Bearer ") + refreshJwt } };
    options.throwOnError = false;
    const QString method = QStringLiteral("POST");
    auto http = this->http();
    co_await http->send(method, url, options);
}

// An empty object stands for every failure short of a cancellation, so a caller reads the fields
// as optional and cannot tell a missing profile from a failed request.
QCoro::Task<Json> BlueskyApi::getProfile(QString actor)
{
    auto read = [this, actor]() -> QCoro::Task<Json> {
        const QUrl url = xrpc(QStringLiteral("app.bsky.actor.getProfile"), { { QStringLiteral("actor"), actor } });
        const PelmoraResponse response = co_await query(url);
        co_return succeeded(response) ? response.jsonMap() : Json::object();
    };
    const QString what = QStringLiteral("getProfile");
    co_return co_await bestEffort(m_context, what, Json::object(), std::move(read));
}

QCoro::Task<std::optional<QString>> BlueskyApi::resolveHandle(QString handle)
{
    auto resolve = [this, handle]() -> QCoro::Task<std::optional<QString>> {
        const QUrl url
            = xrpc(QStringLiteral("com.atproto.identity.resolveHandle"), { { QStringLiteral("handle"), handle } });
        const PelmoraResponse response = co_await query(url);
        const auto did = answer::text(response.jsonMap(), "did");
        // The prefix check keeps an answer that is not a DID from being used as one.
        if (succeeded(response) && did && did->startsWith(u"did:"))
            co_return did;
        co_return std::nullopt;
    };
    const QString what = QStringLiteral("resolveHandle(") + handle + u')';
    co_return co_await bestEffort(m_context, what, std::optional<QString>(), std::move(resolve));
}

// Looks up the uri and cid that a reply or quote needs to point at a post. There is no fallback
// here: a bad address or a failed read throws.
QCoro::Task<StrongRef> BlueskyApi::getPostRef(QString atUri)
{
    QString rest = atUri;
    if (rest.startsWith(u"at://"))
        rest = rest.mid(5);
    const QStringList pieces = rest.split(u'/');
    if (pieces.size() != 3)
        throw AdapterException(
            PublishError::of(PublishErrorKind::platform, QStringLiteral("Not a Bluesky post address: ") + atUri));
    const QUrl url = xrpc(QStringLiteral("com.atproto.repo.getRecord"),
        { { QStringLiteral("repo"), pieces[0] }, { QStringLiteral("collection"), pieces[1] },
            { QStringLiteral("rkey"), pieces[2] } });
    const PelmoraResponse response = co_await query(url);
    requireSuccess(response);
    const Json answer = response.jsonMap();
    const QString cid = answered(answer::text(answer, "cid"), QStringLiteral("Bluesky returned no cid for ") + atUri);
    co_return StrongRef { answer::text(answer, "uri").value_or(atUri), cid };
}

// Returns the server's blob object, which goes into the record as it is. The bytes are moved into
// the request, so a large file is not copied again here.
QCoro::Task<Json> BlueskyApi::uploadBlob(QByteArray bytes, QString mediaType)
{
    SendOptions options;
    TextPairs headers = this->headers();
    headers.append({ QStringLiteral("Content-Type"), mediaType });
    options.headers = headers;
    options.bytes = std::move(bytes);
    // An upload creates no record, so sending the same bytes twice does not post anything twice.
    // That is why this POST can be marked as repeatable.
    options.retrySafe = true;
    const QString method = QStringLiteral("POST");
    auto http = this->http();
    const QUrl url = xrpc(QStringLiteral("com.atproto.repo.uploadBlob"));
    const PelmoraResponse response = co_await http->send(method, url, options);
    co_return answered(blobOf(response.jsonMap()), QStringLiteral("Bluesky uploadBlob returned no blob"));
}

// Fetches a link card's image and stores it as a blob. None means that the card goes out without a
// picture; a failed download does not fail the post.
QCoro::Task<std::optional<Json>> BlueskyApi::uploadThumb(QUrl image)
{
    auto download = [this, image]() -> QCoro::Task<std::optional<PelmoraResponse>> {
        // No headers are set, so the account's access token is not sent to the host of the image.
        SendOptions options;
        options.throwOnError = false;
        // Refused before its body when its length says so, else as soon as it passes the limit.
        options.answerLimit = thumbLimit;
        auto http = this->http();
        try {
            co_return co_await http->get(image, options);
        } catch (const AnswerTooLarge& tooLarge) {
            // Too large is an answer here: the card goes without its image.
            const QString size = tooLarge.declaredLength() ? QString::number(*tooLarge.declaredLength())
                                                           : QStringLiteral("more than ") + QString::number(thumbLimit);
            m_context.log().info(QStringLiteral("Link-card image is ") + size + QStringLiteral(" bytes (> ")
                + QString::number(thumbLimit) + QStringLiteral("); posting the card without it"));
        }
        co_return std::nullopt;
    };
    const QString what = QStringLiteral("Thumbnail download");
    const std::optional<PelmoraResponse> answer
        = co_await bestEffort(m_context, what, std::optional<PelmoraResponse>(), std::move(download));
    if (!answer)
        co_return std::nullopt;
    // Drops parameters and evens out the case, so "Image/PNG; q=1" becomes "image/png". A missing
    // header gives an empty type, which the next check refuses.
    const QString type = answer->headers.value(QStringLiteral("content-type")).section(u';', 0, 0).trimmed().toLower();
    if (!succeeded(*answer) || !type.startsWith(u"image/"))
        co_return std::nullopt;
    QByteArray body = answer->bodyBytes;
    // This step is outside bestEffort: once the image is in hand, a failed upload to the account's
    // server reaches the caller.
    Json blob = co_await uploadBlob(body, type);
    co_return blob;
}

// Asks the account's server for a token that is limited to one audience, one method and an expiry.
// The expiry is sent in whole seconds, hence the division by 1000.
QCoro::Task<QString> BlueskyApi::getServiceAuth(QString audience, DateTime expiry)
{
    const QUrl url = xrpc(QStringLiteral("com.atproto.server.getServiceAuth"),
        { { QStringLiteral("aud"), audience }, { QStringLiteral("lxm"), QStringLiteral("com.atproto.repo.uploadBlob") },
            { QStringLiteral("exp"), QString::number(expiry.millisecondsSinceEpoch() / 1000) } });
    const PelmoraResponse response = co_await query(url);
    requireSuccess(response);
    co_return answered(
        answer::text(response.jsonMap(), "token"), QStringLiteral("Bluesky getServiceAuth returned no token"));
}

// Gets a video token, sends the file to the video service and returns the finished blob, waiting
// for the processing if need be. The wait is left to pollVideo.
QCoro::Task<Json> BlueskyApi::uploadVideo(UploadBody body, QString did, QString fileName)
{
    const DateTime now = m_context.clock()().toUtc();
    // The token is meant for the account's own server, named by its host, although it is handed to
    // the video service. base() must therefore be the server that holds the account.
    const QString audience = QStringLiteral("did:web:") + base().host();
    const DateTime expiry = now + std::chrono::seconds(1800);
    const QString token = co_await getServiceAuth(audience, expiry);

    const QUrl url = xrpcUrl(m_videoService, QStringLiteral("app.bsky.video.uploadVideo"),
        { { QStringLiteral("did"), did }, { QStringLiteral("name"), fileName } });
    SendOptions options;
    // The headers are built afresh instead of taken from headers(), so the video service receives
    // the limited token and not the access token.
    options.headers = TextPairs { { QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token },
        { QStringLiteral("Content-Type"), QStringLiteral("video/mp4") } };
    body.sendAsBody(options);
    // Error statuses must not throw here, because such an answer may still hold a usable blob or
    // job id. Both are looked for before the status is.
    options.throwOnError = false;
    const QString method = QStringLiteral("POST");
    auto http = this->http();
    const PelmoraResponse response = co_await http->send(method, url, options);
    const Json job = jobStatusOf(response.jsonMap());
    if (auto blob = blobOf(job))
        co_return *blob;
    if (!answer::text(job, "jobId")) {
        if (!succeeded(response))
            throw AdapterException(videoUploadError(response, m_context.clock()()));
        throw AdapterException(PublishError::of(PublishErrorKind::platform,
            QStringLiteral("Bluesky video service returned no job id"), false, response.body()));
    }
    // Reached with a job id in hand, whatever the status of the upload answer was.
    Json blob = co_await pollVideo(job);
    co_return blob;
}

// Asks for the job's state until it has a blob, has failed or has run out of time. The job passed
// in must have a "jobId", which uploadVideo checks beforehand, as it is dereferenced without a
// test.
QCoro::Task<Json> BlueskyApi::pollVideo(Json job)
{
    // The time limit counts from the start of the polling, not of the upload.
    const DateTime deadline = m_context.clock()() + videoDeadline;
    m_context.serverWait(QStringLiteral("Bluesky is processing the video"));
    std::optional<int> lastPercent;
    const QString jobId = *answer::text(job, "jobId");
    auto http = this->http();
    for (;;) {
        // Checked first, so a finished video is returned even when the deadline passed during the
        // last pause.
        if (auto blob = blobOf(job))
            co_return *blob;
        if (answer::text(job, "state") == QStringLiteral("JOB_STATE_FAILED")) {
            const QString reason = answer::text(job, "message")
                                       .value_or(answer::text(job, "error").value_or(QStringLiteral("unknown reason")));
            throw AdapterException(PublishError::of(
                PublishErrorKind::validation, QStringLiteral("Bluesky could not process the video: ") + reason));
        }
        // Running out of time is marked retryable, unlike a failed job, since the service may
        // merely need longer.
        if (m_context.clock()() > deadline)
            throw AdapterException(PublishError::of(PublishErrorKind::network,
                QStringLiteral("Bluesky is still processing the video; try again later"), true));
        if (const auto progress = answer::integer(job, "progress")) {
            const int percent = static_cast<int>(*progress);
            // Progress is reported on change alone, to avoid repeating the same line at each poll.
            // An empty lastPercent differs from any number, so a first value of 0 is reported as
            // well.
            if (percent != lastPercent) {
                m_context.serverWait(QStringLiteral("Bluesky is processing the video (%1%)").arg(percent), percent);
                lastPercent = percent;
            }
        }
        const std::chrono::milliseconds pause = videoPollEvery;
        const Delay via = m_delay;
        co_await m_context.wait(pause, via);
        const QUrl url = xrpcUrl(
            m_videoService, QStringLiteral("app.bsky.video.getJobStatus"), { { QStringLiteral("jobId"), jobId } });
        SendOptions options;
        options.throwOnError = false;
        const PelmoraResponse response = co_await http->get(url, options);
        const Json next = jobStatusOf(response.jsonMap());
        // An error status that still comes with a blob goes round the loop once more and is
        // returned at the top. Without a blob, one failed request ends the waiting.
        if (!succeeded(response) && !blobOf(next))
            throw AdapterException(
                mapBlueskyFailure(HttpFailure(response), m_context.clock()(), QStringLiteral("Bluesky video")));
        job = next;
    }
}

// Creates the post, and with a chosen `rkey` makes a repeated call harmless. Suppose the first
// create was stored but its answer got lost: the second try under the same key is refused,
// findPost recognises the record, and its reference is returned instead of a second post. This
// needs the same key, "createdAt" and text on both tries.
QCoro::Task<StrongRef> BlueskyApi::createPost(QString did, Json record, std::optional<QString> rkey)
{
    Json body = { { "repo", did }, { "collection", "app.bsky.feed.post" } };
    // Without a key the server picks one, and a repeated create cannot be recognised.
    if (rkey)
        body["rkey"] = *rkey;
    body["record"] = record;
    SendOptions options;
    options.headers = headers();
    options.throwOnError = false;
    auto http = this->http();
    const QUrl url = xrpc(QStringLiteral("com.atproto.repo.createRecord"));
    const PelmoraResponse response = co_await http->postJson(url, body, options);
    if (!succeeded(response) && rkey && mayMeanKeyTaken(response)) {
        const auto made = co_await findPost(did, *rkey, record);
        // The key is free, holds another post or could not be read. The create's own failure is
        // thrown, as it tells more than the lookup does.
        if (!made)
            throw HttpFailure(response);
        m_context.log().info(QStringLiteral("Bluesky already holds the post under record key ") + *rkey
            + QStringLiteral("; taking it as made"));
        co_return *made;
    }
    requireSuccess(response);
    const Json answer = response.jsonMap();
    const auto uri = answer::text(answer, "uri");
    const auto cid = answer::text(answer, "cid");
    if (!uri || !cid)
        throw AdapterException(
            PublishError::of(PublishErrorKind::platform, QStringLiteral("Bluesky createRecord returned no uri/cid")));
    co_return StrongRef { *uri, *cid };
}

// Reads the record under a key and returns its reference if it is the given post. A failed read
// gives none, which leaves createPost with its first error.
QCoro::Task<std::optional<StrongRef>> BlueskyApi::findPost(QString did, QString rkey, Json record)
{
    auto find = [this, did, rkey, record]() -> QCoro::Task<std::optional<StrongRef>> {
        const QUrl url = xrpc(QStringLiteral("com.atproto.repo.getRecord"),
            { { QStringLiteral("repo"), did }, { QStringLiteral("collection"), QStringLiteral("app.bsky.feed.post") },
                { QStringLiteral("rkey"), rkey } });
        const PelmoraResponse response = co_await query(url);
        const Json answer = response.jsonMap();
        const auto uri = answer::text(answer, "uri");
        const auto cid = answer::text(answer, "cid");
        const Json& value = answer::field(answer, "value");
        if (!succeeded(response) || !uri || !cid || !value.is_object())
            co_return std::nullopt;
        // The key alone could be anyone's choice; the time and text make it this post.
        if (answer::text(value, "createdAt") != answer::text(record, "createdAt")
            || answer::text(value, "text") != answer::text(record, "text"))
            co_return std::nullopt;
        co_return StrongRef { *uri, *cid };
    };
    const QString what = QStringLiteral("getRecord(") + rkey + u')';
    co_return co_await bestEffort(m_context, what, std::optional<StrongRef>(), std::move(find));
}

// Fetches a page and reads its preview. The request carries an Accept header but no account token,
// as the page may belong to anyone. Nothing catches AnswerTooLarge here, so if it is thrown for a
// page over the limit, it ends in bestEffort's empty result.
QCoro::Task<std::optional<LinkPreview>> BlueskyApi::fetchLinkPreview(QUrl page)
{
    auto fetch = [this, page]() -> QCoro::Task<std::optional<LinkPreview>> {
        SendOptions options;
        options.headers = TextPairs { { QStringLiteral("Accept"), QStringLiteral("text/html,application/xhtml+xml") } };
        options.throwOnError = false;
        // Meta tags sit at the top of a page: a page larger than this is not read to its end.
        options.answerLimit = pageLimit;
        auto http = this->http();
        const PelmoraResponse response = co_await http->get(page, options);
        if (!succeeded(response))
            co_return std::nullopt;
        const auto type = response.headers.constFind(QStringLiteral("content-type"));
        // A page that declares no type gets the benefit of the doubt; one that declares something
        // other than HTML, such as a PDF, is not parsed.
        if (type != response.headers.cend() && !type->contains(u"html"))
            co_return std::nullopt;
        co_return parseLinkPreview(page.toString(), response.body());
    };
    const QString what = QStringLiteral("Link preview for ") + page.toString();
    co_return co_await bestEffort(m_context, what, std::optional<LinkPreview>(), std::move(fetch));
}

} // namespace pelmora
