/*
 * Talks to TikTok's HTTP endpoints and turns each refusal into a `PublishError` that says what
 * went wrong and whether a retry makes sense. An API call posts or gets JSON, reads the "error"
 * envelope of the answer, and either returns its "data" object or throws an error built from the
 * code table. Token requests and chunk uploads answer in other shapes, so they have their own
 * mappings. The pure helpers plan the chunks of a video, build the browser sign-in address and
 * turn a token answer into stored secrets. The tables and the shared `tiktokErrors` object are
 * built once, on first use.
 */
#include "adapters/tiktok/tiktok_api.h"

#include "adapters/answer_reader.h"
#include "http/http_errors.h"
#include "http/local_host.h"
#include "util/crypto.h"
#include "util/form_encoding.h"

#include <QUrlQuery>

#include <stdexcept>
#include <utility>

namespace pelmora {

namespace {

using K = PublishErrorKind;
using namespace std::chrono_literals;

/// TikTok's documented error codes, first match first. A row that `waits` carries the Retry-After delay.
const ErrorTable& codeTable()
{
    // A row without a message gets the generic "<label> failed (<code>: <message>)" text in
    // `mapTikTokError`, and `{label}` in a message is filled in there too. Only the row marked
    // `wait60` falls back to a fixed delay; the daily caps are retryable, yet carry a delay only
    // if TikTok sent one.
    static const ErrorTable table = {
        { .codes = { QStringLiteral("access_token_invalid") },
            .kind = K::auth,
            .message = QStringLiteral("TikTok access token is invalid or expired; reconnect the account") },
        { .codes = { QStringLiteral("scope_not_authorized") },
            .kind = K::auth,
            .notAllowed = true,
            .message = QStringLiteral("TikTok did not grant the video.publish / video.upload permission; reconnect "
                                      "and tick every permission") },
        { .codes = { QStringLiteral("rate_limit_exceeded") },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("TikTok rate limit hit ({label})"),
            .marks = { QStringLiteral("wait60") },
            .waits = true },
        { .codes = { QStringLiteral("spam_risk_too_many_posts") },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("This TikTok account reached its daily posting cap; try again tomorrow"),
            .waits = true },
        { .codes = { QStringLiteral("spam_risk_too_many_pending_share") },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("TikTok allows at most 5 pending drafts per 24 hours; finish or delete some "
                                      "in the TikTok inbox"),
            .waits = true },
        { .codes = { QStringLiteral("reached_active_user_cap") },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("Your TikTok developer app reached its daily limit of posting users"),
            .waits = true },
        { .codes = { QStringLiteral("spam_risk_user_banned_from_posting") },
            .kind = K::platform,
            .message = QStringLiteral("TikTok has banned this account from posting") },
        { .codes = { QStringLiteral("unaudited_client_can_only_post_to_private_accounts") },
            .kind = K::configuration,
            .message = QStringLiteral(
                "Your TikTok app is not audited, so TikTok only accepts posts to a PRIVATE account. Switch the "
                "TikTok account to private (Settings > Privacy) or pass TikTok's Content Posting audit.") },
        { .codes = { QStringLiteral("url_ownership_unverified") },
            .kind = K::configuration,
            .message = QStringLiteral("TikTok refused to fetch the photos: verify the media host's domain or URL "
                                      "prefix in your TikTok developer app") },
        { .codes = { QStringLiteral("privacy_level_option_mismatch") },
            .kind = K::validation,
            .message = QStringLiteral("The chosen TikTok privacy level is not allowed for this account") },
        { .codes = { QStringLiteral("app_version_check_failed") },
            .kind = K::validation,
            .message = QStringLiteral("Photo drafts need TikTok app version 31.8 or newer on your phone") },
        { .codes = { QStringLiteral("invalid_param") }, .kind = K::validation },
        { .codes = { QStringLiteral("internal_error") }, .kind = K::network, .retryable = true, .waits = true },
    };
    return table;
}

/// How TikTok answers a chunk it refuses.
const ErrorTable& chunkTable()
{
    // Matched by HTTP status alone, since `chunkUploadError` passes no code. Only the 403 row is
    // retryable. Statuses not listed here take the HTTP layer's general wording.
    static const ErrorTable table = {
        { .statuses = { 403 },
            .kind = K::platform,
            .retryable = true,
            .message = QStringLiteral("{label}: the upload link expired (1 hour limit); try again") },
        { .statuses = { 404 },
            .kind = K::platform,
            .message = QStringLiteral("{label}: TikTok has no upload task for this link") },
        { .statuses = { 416 },
            .kind = K::platform,
            .message = QStringLiteral("{label}: byte range out of step with TikTok") },
        { .statuses = { 400 },
            .kind = K::validation,
            .message = QStringLiteral("{label}: TikTok rejected the chunk headers") },
    };
    return table;
}

/// The answer's envelope: the "error" object (empty when it is none) and TikTok's code, "ok" for a 2xx
/// answer that names none.
struct Envelope {
    Json error = Json::object();
    QString code;
};

Envelope envelopeOf(const PelmoraResponse& response)
{
    // Tolerates a body that lacks the envelope: `error` is then empty, and the code comes from the
    // status alone.
    Envelope out;
    out.error = answer::object(response.jsonMap(), "error");
    // A failed status without a code leaves the code empty rather than "ok", so `refusalOf` can
    // fall back on the HTTP error. A 200 without a code counts as success.
    out.code
        = answer::text(out.error, "code").value_or(JsonApi::succeeded(response) ? QStringLiteral("ok") : QString());
    return out;
}

/// The publish error of a refused call named `label`, from TikTok's envelope and the answer's status.
PublishError refusalOf(const PelmoraResponse& response, const QString& label, const DateTime& now)
{
    // Also serves 2xx answers, because TikTok can refuse in the envelope of a successful status.
    // `httpError` then stays empty, and an unlisted code ends as a platform error with the generic
    // text.
    const Envelope envelope = envelopeOf(response);
    std::optional<PublishError> httpError;
    if (!JsonApi::succeeded(response))
        httpError = HttpFailure(response).toPublishError(label, now);
    return mapTikTokError(envelope.code, label, httpError, answer::text(envelope.error, "message").value_or(QString()),
        tiktokSnippet(response.body()), response.retryAfter(now), response.statusCode);
}

/// The refusal of TikTok's token endpoint: its status and its OAuth error code.
PublishError tokenRefusal(const PelmoraResponse& response, const DateTime& now)
{
    const Json body = response.jsonMap();
    const int status = response.statusCode;
    // Without an OAuth code the status stands in for it, so a bare 503 reads "http_503" in the
    // message.
    const QString code = answer::text(body, "error").value_or(QStringLiteral("http_") + QString::number(status));
    const QString description = answer::text(body, "error_description").value_or(QString());
    const auto wait = response.retryAfter(now);
    static const ErrorTable table = {
        { .codes = { QStringLiteral("server_error"), QStringLiteral("temporarily_unavailable") },
            .kind = K::network,
            .retryable = true },
        { .statuses = { 429 }, .kind = K::quota, .retryable = true },
    };
    // The HTTP layer's reading of the status: a server-side failure is a network error.
    const bool serverSide = !JsonApi::succeeded(response) && HttpFailure(response).toPublishError().kind == K::network;
    // A server-side failure is matched by its code only, its status being already judged by
    // `serverSide`. Otherwise the status counts as well, which is how a 429 with an unlisted code
    // finds the quota row.
    const ErrorRow* row = table.match(code, serverSide ? std::nullopt : std::optional<int>(status));
    PublishError error;
    // Network comes first, so an outage never tells the person to reconnect. A 400 that names
    // `temporarily_unavailable` also lands here through its row, though its status alone would not
    // bring it.
    if (serverSide || (row && row->kind == K::network)) {
        error = PublishError::of(K::network, QStringLiteral("TikTok token endpoint unavailable (") + code + u')', true);
        error.retryAfter = wait;
    } else if (row) {
        error = PublishError::of(K::quota, QStringLiteral("TikTok token endpoint rate limited"), true);
        // A rate limit always carries a delay: the server's own, or one minute when it names none.
        error.retryAfter = wait.value_or(60s);
    } else {
        // Everything left is treated as a refused grant, including a 2xx answer without an access
        // token. For example, `invalid_grant` with a description gives "TikTok refused the sign-in
        // (invalid_grant: <description>). Reconnect the account."
        QString detail = code;
        if (!description.isEmpty())
            detail += QStringLiteral(": ") + description;
        error = PublishError::of(K::auth,
            QStringLiteral("TikTok refused the sign-in (") + detail + QStringLiteral("). Reconnect the account."));
    }
    error.statusCode = status;
    error.raw = tiktokSnippet(response.body());
    return error;
}

/// The step a failure names: the call's label.
FailureScene sceneOf(const QString& label)
{
    return FailureScene { .network = QStringLiteral("TikTok"), .step = label };
}

} // namespace

// ---- addresses ----

TikTokEndpoints TikTokEndpoints::at(const TikTokHosts& hosts)
{
    // Only the authorize page is on the web host, as it is opened in the browser; the other
    // addresses share the API host. The user info address already carries the list of fields it
    // asks for.
    return {
        .authorize = endpointAt(hosts.web, QStringLiteral("/v2/auth/authorize/")),
        .token = endpointAt(hosts.api, QStringLiteral("/v2/oauth/token/")),
        .revoke = endpointAt(hosts.api, QStringLiteral("/v2/oauth/revoke/")),
        .userInfo = endpointWithQuery(
            hosts.api, QStringLiteral("/v2/user/info/"), QStringLiteral("fields=open_id,display_name,avatar_url")),
        .creatorInfo = endpointAt(hosts.api, QStringLiteral("/v2/post/publish/creator_info/query/")),
        .videoInit = endpointAt(hosts.api, QStringLiteral("/v2/post/publish/video/init/")),
        .inboxVideoInit = endpointAt(hosts.api, QStringLiteral("/v2/post/publish/inbox/video/init/")),
        .contentInit = endpointAt(hosts.api, QStringLiteral("/v2/post/publish/content/init/")),
        .statusFetch = endpointAt(hosts.api, QStringLiteral("/v2/post/publish/status/fetch/")),
    };
}

// ---- chunks ----

Json TikTokChunkPlan::toSourceInfo() const
{
    // The numbers must come from the same plan the upload follows. With several chunks,
    // `chunk_size` is the regular size, and the last chunk is larger whenever the size does not
    // divide evenly.
    Json info = Json::object();
    info["source"] = "FILE_UPLOAD";
    info["video_size"] = size;
    info["chunk_size"] = chunkSize;
    info["total_chunk_count"] = chunkCount;
    return info;
}

// Above the single-chunk limit the count is rounded down, so the last chunk has to carry the
// remainder: a video of three times `chunkBytes` plus 10 bytes gives 3 chunks, the last one 10
// bytes longer. `singleChunkLimit` must not drop below `chunkBytes` - 1, or a size between the two
// would yield a count of 0.
TikTokChunkPlan planTikTokChunks(std::int64_t size)
{
    // Rejected before any division or request; an empty or negative size has no valid plan.
    if (size <= 0)
        throw std::invalid_argument("size: empty video");
    if (size <= TikTokChunkPlan::singleChunkLimit)
        return TikTokChunkPlan { .size = size, .chunkSize = size, .chunkCount = 1 };
    return TikTokChunkPlan {
        .size = size, .chunkSize = TikTokChunkPlan::chunkBytes, .chunkCount = size / TikTokChunkPlan::chunkBytes
    };
}

// ---- wording ----

QString tiktokSnippet(const QString& text)
{
    // Counted in UTF-16 units, with the ellipsis on top: a text of 600 is returned whole, one of
    // 700 becomes 600 plus the ellipsis.
    constexpr qsizetype most = 600;
    if (text.size() <= most)
        return text;
    return text.left(most) + QChar(0x2026);
}

// TikTok's code wins over the HTTP status, because it is the more exact of the two; `httpError` is
// used only for a code the table does not know, and the generic platform error only when there is
// neither. With `rate_limit_exceeded` and no Retry-After, the result is a retryable quota error
// with a delay of 60 seconds.
PublishError mapTikTokError(const QString& code, const QString& label, const std::optional<PublishError>& httpError,
    const QString& message, const QString& snippet, std::optional<std::chrono::milliseconds> retryAfter, int status)
{
    const QString detail = message.isEmpty() ? code : code + QStringLiteral(": ") + message;
    const QString generic = label + QStringLiteral(" failed (") + detail + u')';
    PublishError error;
    if (const ErrorRow* row = codeTable().match(code)) {
        error = PublishError::of(row->kind,
            row->message.isEmpty() ? generic : fillIn(row->message, { { u"label", label } }), row->retryable);
        if (row->notAllowed)
            error.notAllowed = true;
        if (row->waits)
            error.retryAfter = retryAfter;
        // Has to follow the `waits` step, so that a delay sent by TikTok takes precedence over the
        // fixed minute.
        if (row->marks.contains(QStringLiteral("wait60")) && !error.retryAfter)
            error.retryAfter = 60s;
    } else if (httpError) {
        error = *httpError;
    } else {
        error = PublishError::of(K::platform, generic);
    }
    // Set last, for all three branches, so even an error taken over from the HTTP layer carries
    // TikTok's status and the shortened body.
    error.statusCode = status;
    error.raw = snippet;
    return error;
}

// `index` counts from zero while the message counts from one: index 0 of 3 reads "chunk 1 of 3".
PublishError chunkUploadError(const PelmoraResponse& response, std::int64_t index, std::int64_t count)
{
    const QString label = QStringLiteral("TikTok video upload (chunk %1 of %2)").arg(index + 1).arg(count);
    const ErrorRow* row = chunkTable().match(std::nullopt, response.statusCode);
    if (!row)
        return HttpFailure(response).toPublishError(label);
    PublishError error = PublishError::of(
        row->kind, fillIn(row->message, { { u"label", label } }), row->retryable, tiktokSnippet(response.body()));
    error.statusCode = response.statusCode;
    return error;
}

// Sorts the reason a publish failed with after TikTok had accepted it, when there is no HTTP
// refusal to read. The tests run from exact to loose, ending with a mere "size" anywhere in the
// text, so `file_format_check_failed` is a validation error. Only the `spam_risk` and `internal`
// reasons are retryable; an unknown reason becomes a platform error that keeps its text.
PublishError mapFailReason(const QString& reason)
{
    const QString generic = QStringLiteral("TikTok could not publish the post (") + reason + u')';
    PublishError error;
    if (reason == u"auth_removed")
        error = PublishError::of(
            K::auth, QStringLiteral("TikTok access was removed while publishing; reconnect the account"));
    else if (reason.startsWith(u"spam_risk"))
        error = PublishError::of(K::quota, generic, true);
    else if (reason == u"internal")
        error = PublishError::of(K::network, generic, true);
    else if (reason.endsWith(u"_check_failed") || reason.endsWith(u"_pull_failed") || reason.contains(u"size"))
        error = PublishError::of(K::validation, generic);
    else
        error = PublishError::of(K::platform, generic);
    error.raw = reason;
    return error;
}

// ---- sign-in ----

QString tiktokCodeChallenge(const QString& verifier)
{
    // The digest is written as 64 lowercase hex digits, where standard PKCE uses base64url.
    // TikTok's desktop sign-in expects the hex form, so the usual encoding would fail at the code
    // exchange.
    return QString::fromLatin1(crypto::sha256(verifier.toLatin1()).toHex());
}

// The returned request holds the state and the PKCE pair next to the address. The caller must keep
// both until the redirect arrives: the state to match the answer, the verifier to exchange the
// code.
AuthorizationRequest buildTikTokAuthorizationRequest(const QString& clientKey, const QUrl& redirect, QUrl authorize)
{
    AuthorizationRequest request;
    request.state = randomState();
    PkcePair pair = PkcePair::generate();
    // Replaces the generated challenge but keeps the verifier; the two must stay a matching pair.
    pair.challenge = tiktokCodeChallenge(pair.verifier);
    const TextPairs query { { QStringLiteral("client_key"), clientKey },
        { QStringLiteral("response_type"), QStringLiteral("code") },
        { QStringLiteral("scope"), QStringLiteral("user.info.basic,video.publish,video.upload") },
        { QStringLiteral("redirect_uri"), redirect.toString() }, { QStringLiteral("state"), request.state },
        { QStringLiteral("code_challenge"), pair.challenge },
        { QStringLiteral("code_challenge_method"), QStringLiteral("S256") } };
    // The form is already percent-encoded, and strict mode makes `QUrl` take it as it stands
    // instead of correcting it. Any query already on `authorize` is replaced.
    authorize.setQuery(encodeForm(query), QUrl::StrictMode);
    authorize.setFragment(QString());
    request.url = authorize;
    request.pkce = pair;
    return request;
}

// Adds what TikTok sends beyond the standard token fields: the life of the refresh token and the
// `open_id` of the account. Each is written only when the answer holds a usable value.
SecretMap tiktokTokensToSecrets(const OAuthTokens& tokens, const SecretMap& base, const DateTime& now)
{
    SecretMap secrets = tokens.toSecrets(base);
    constexpr std::int64_t hundredYears = 3'155'760'000LL;
    // The life is relative, so it is stored as a point in time: 86400 becomes one day after `now`.
    // The bounds, zero to one hundred years, keep a negative or absurd number from giving a
    // meaningless or overflowing date.
    if (const auto seconds = answer::integer(answer::member(tokens.raw, "refresh_expires_in"));
        seconds && *seconds >= 0 && *seconds <= hundredYears)
        secrets.insert(QStringLiteral("refresh_expires_at"), (now + std::chrono::seconds(*seconds)).toTimestamp());
    if (const auto openId = answer::nonEmptyText(tokens.raw, "open_id"))
        secrets.insert(QStringLiteral("open_id"), *openId);
    return secrets;
}

// ---- the client ----

TikTokApi::TikTokApi(AdapterContext& context, const TikTokHosts& hosts, QString accessToken)
    : JsonApi(context, hosts.api, std::move(accessToken),
        { .auth = ApiAuth::bearer,
            .network = QStringLiteral("TikTok"),
            .ownDomains = { QStringLiteral("tiktokapis.com") } })
    , m_endpoints(TikTokEndpoints::at(hosts))
{ }

// Returns the "data" object of an accepted answer and throws for everything else. Set `makesPost`
// for a call that may create a post: a transport failure after which TikTok might hold the request
// then leaves here unchanged, not turned into an `AdapterException`.
QCoro::Task<Json> TikTokApi::call(QString method, QUrl url, QString label, std::optional<Json> body, bool makesPost)
{
    auto http = this->http();
    SendOptions options;
    options.headers = headers();
    // A refused status must come back as a response, since the envelope in its body is what names
    // the reason.
    options.throwOnError = false;
    if (body)
        options.headers->append({ QStringLiteral("Content-Type"), QStringLiteral("application/json; charset=UTF-8") });
    const bool get = method == u"GET";
    // A POST without a body sends an empty JSON object; a GET ignores this value.
    const Json sent = body.value_or(Json::object());
    // The coroutine reads its captures from the lambda object, so that object must live until the
    // await ends; as a named local it stays in this call's frame.
    const auto send = [http, get, url, sent, options]() -> QCoro::Task<PelmoraResponse> {
        if (get)
            co_return co_await http->get(url, options);
        co_return co_await http->postJson(url, sent, options);
    };
    const Clock clock = m_context.clock();
    std::exception_ptr failure;
    PelmoraResponse response;
    try {
        response = co_await send();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A create that may have reached TikTok is settled by the caller's journalled create.
        if (makesPost && isTransportError(failure) && !neverReachedServer(failure))
            std::rethrow_exception(failure);
        const FailureClass kind = classifyFailure(failure);
        // Cancellation, programming errors and failures already decided pass through untouched;
        // describing them as a TikTok network problem would hide what they are.
        if (kind == FailureClass::cancelled || kind == FailureClass::bug || kind == FailureClass::decided)
            std::rethrow_exception(failure);
        throw AdapterException(describeFailure(failure, tiktokErrors(), sceneOf(label), clock()));
    }
    const Envelope envelope = envelopeOf(response);
    // Both conditions are needed. A 200 whose envelope says `spam_risk_too_many_posts` is a
    // refusal and goes on to the throw below.
    if (succeeded(response) && envelope.code == u"ok")
        co_return answer::object(response.jsonMap(), "data");
    throw AdapterException(refusalOf(response, label, clock()));
}

// Gives no address, rather than throwing, for text that is malformed, relative or without a host;
// the caller has to handle the empty result. Surrounding white space is tolerated, but strict
// parsing rejects other irregularities instead of repairing them.
std::optional<QUrl> TikTokApi::uploadAddress(const QString& text)
{
    const QUrl address(text.trimmed(), QUrl::StrictMode);
    if (!address.isValid() || address.scheme().isEmpty() || address.host().isEmpty())
        return std::nullopt;
    // The address gets only the file's bytes; still, a video goes to TikTok over TLS, never in the clear.
    if (!carriesCredentialsSafely(address))
        return std::nullopt;
    return address;
}

// `offset` is where this chunk starts in the file and `whole` the size of the entire file, not of
// the chunk. The bearer headers used by `call` are not added here; only the caller's headers go
// along. A refused chunk is returned as a response, whose status `chunkUploadError` can then word.
QCoro::Task<PelmoraResponse> TikTokApi::putChunk(
    QUrl upload, HttpBodyStream chunk, TextPairs headers, std::int64_t offset, std::int64_t whole)
{
    auto http = this->http();
    SendOptions options;
    options.throwOnError = false;
    options.bodyOffset = offset;
    options.bodyWhole = whole;
    co_return co_await http->putStream(upload, std::move(chunk), std::move(headers), options);
}

// The same contract as `putChunk`, for a chunk already held in memory instead of read from a
// stream.
QCoro::Task<PelmoraResponse> TikTokApi::putChunkBytes(
    QUrl upload, QByteArray chunk, TextPairs headers, std::int64_t offset, std::int64_t whole)
{
    auto http = this->http();
    SendOptions options;
    options.throwOnError = false;
    options.bodyOffset = offset;
    options.bodyWhole = whole;
    co_return co_await http->putBytes(upload, std::move(chunk), std::move(headers), options);
}

// Works without a `TikTokApi` object, because no access token exists yet or the old one is being
// renewed. `now` is the moment the token lives are counted from.
QCoro::Task<OAuthTokens> TikTokApi::tokenRequest(AdapterContext& context, QUrl endpoint, TextPairs form, DateTime now)
{
    auto http = context.http();
    SendOptions options;
    options.headers = acceptJson();
    options.throwOnError = false;
    const auto send = [http, endpoint, form, options]() -> QCoro::Task<PelmoraResponse> {
        co_return co_await http->postForm(endpoint, form, options);
    };
    const QString label = QStringLiteral("TikTok token request");
    const PelmoraResponse response = co_await funnelled(tiktokErrors(), sceneOf(label), context.clock(), send);
    const Json body = response.jsonMap();
    // A success status alone is not enough: without an access token the answer is handled as a
    // refusal, so no caller gets an empty token set.
    if (succeeded(response) && answer::text(body, "access_token"))
        co_return OAuthTokens::fromTokenResponse(body, now);
    throw AdapterException(tokenRefusal(response, now));
}

// The answer is not looked at, so a refused revocation passes silently; an exception from the HTTP
// client still reaches the caller.
QCoro::Task<void> TikTokApi::revoke(AdapterContext& context, QUrl endpoint, TextPairs form)
{
    auto http = context.http();
    SendOptions options;
    options.headers = acceptJson();
    options.throwOnError = false;
    co_await http->postForm(endpoint, std::move(form), options);
}

const NetworkErrors& tiktokErrors()
{
    // Failures that carry an HTTP answer go through `refusalOf`, so they are worded like those
    // `call` reads itself. Timeouts and transport failures have no envelope and use the fixed
    // wording, with the place and the reason filled in.
    static const NetworkErrors errors(
        [](const HttpFailure& failure, const FailureScene& scene, const DateTime& now) {
            return refusalOf(failure.response(), scene.place(), now);
        },
        ReachWording { .timedOut = QStringLiteral("{place}: network error ({reason})"),
            .transport = QStringLiteral("{place}: network error ({reason})") });
    return errors;
}

} // namespace pelmora
