/*
 * Talks to the Threads Graph API over HTTP: it reads the profile, checks and swaps tokens, and
 * takes a post from container to published id. A post goes through createContainer, then
 * waitUntilReady until the container is ready, then publishContainer; permalink is an optional
 * read afterwards. Creating and publishing share retryNotFound, which repeats a request while
 * Threads answers that it does not know the media yet. Refusals in these steps are worded by
 * threadsErrorFrom with the help of one table. An object holds its hosts, token and delay, and no
 * progress of a post.
 */
#include "adapters/threads/threads_api.h"

#include "adapters/answer_reader.h"
#include "adapters/failure_funnel.h"
#include "adapters/json_api.h"
#include "util/cancellation.h"
#include "util/exceptions.h"

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <stdexcept>
#include <typeinfo>
#include <utility>

namespace pelmora {

namespace {

using namespace std::chrono_literals;

// The token goes out under this name in the query of the reads and in the form body of the posts.
const QString accessTokenKey = QStringLiteral("access_token");

std::optional<std::int64_t> asInt(const Json& object, const char* key)
{
    return answer::integer(object, key);
}

/// An error code as the error table looks it up: the permission codes are one key.
std::optional<QString> codeKey(std::optional<std::int64_t> code)
{
    // Codes 200, 210 and 299 give the same key, and the table holds one row under that text. The
    // text here and the one in the row must stay identical, or permission refusals would miss
    // their row.
    return errorCodeKey(code, { { 200, 299, u"200-299" } });
}

/// Unix seconds from a number or a numeric text; none below 1.
std::optional<DateTime> unixTime(const Json& object, const char* key)
{
    const auto seconds = answer::integer(object, key);
    // A zero or negative value means that no time is known: an "expires_at" of 0 gives none
    // instead of a date in 1970, so the token does not look long expired.
    if (!seconds || *seconds < 1)
        return std::nullopt;
    // The API counts in seconds and DateTime in milliseconds: 1700000000 becomes 1700000000000.
    return DateTime::fromMillisecondsSinceEpoch(*seconds * 1000, true);
}

// Takes the id out of a successful answer to a create or publish request. An answer without one
// raises an error that keeps the raw body and is marked not retryable: the server has already
// accepted the request, and a second one could post the same thing again.
QString idOf(const PelmoraResponse& response, const char* what)
{
    if (auto id = answer::id(answer::member(response.jsonMap(), "id")))
        return *id;
    throw AdapterException(PublishError::of(PublishErrorKind::platform,
        QStringLiteral("Threads returned no ") + QString::fromLatin1(what) + QStringLiteral(" id"), false,
        JsonApi::rawText(response.body())));
}

// Common end of the exchange and the refresh. An answer without a text access_token is an auth
// error, raised before any tokens are built from the body.
OAuthTokens tokensOf(const PelmoraResponse& response, const DateTime& now)
{
    const Json body = response.jsonMap();
    if (!answer::text(body, "access_token"))
        throw AdapterException(PublishError::of(PublishErrorKind::auth,
            QStringLiteral("Threads returned no access token"), false, JsonApi::rawText(response.body())));
    OAuthTokens tokens = OAuthTokens::fromTokenResponse(body, now);
    // A long-lived token is renewed by presenting the token itself (see refreshLongLived), so no
    // refresh token is kept even if the body holds one. The type is set to this text whatever the
    // server wrote.
    tokens.tokenType = QStringLiteral("Bearer");
    tokens.refreshToken.reset();
    return tokens;
}

// Words the whole waiting time of a ladder for the time-out message. Below 120 it stays in
// seconds, from there on it is cut to whole minutes: 119 reads "119 seconds", 120 reads "2
// minutes", and both defaultLadder (300) and textLadder (307) read "5 minutes".
QString ladderTotal(const ThreadsLadder& ladder)
{
    std::int64_t total = 0;
    for (const auto& step : ladder)
        total += step.count();
    return total < 120 ? QString::number(total) + QStringLiteral(" seconds")
                       : QString::number(total / 60) + QStringLiteral(" minutes");
}

// Marked retryable, because just the container is lost and a new one can be made for the same
// post.
PublishError expiredError()
{
    return PublishError::of(PublishErrorKind::platform,
        QStringLiteral("The Threads media container expired before it could be published"), true);
}

// Turns a container's error code into words: "INVALID_ASPECT_RATIO" loses its first 8 characters,
// the length of the prefix, and becomes "aspect ratio". Precondition: the code contains
// "INVALID_"; containerError tests for that prefix before it calls this.
QString humanise(QString code)
{
    code.replace(code.indexOf(QStringLiteral("INVALID_")), 8, QString());
    return code.replace(u'_', u' ').toLower();
}

/// What Graph's refusals on Threads mean, by the error's code (every code from 200 to 299 looked up as
/// "200-299"), the status, the message as it came and the marks the answer bears. In a message, "{prefix}"
/// stands for the step ("Threads post: "), "{message}" for the server's words and "{text}" for the step and
/// the words (else the status). Any other refusal keeps the kind the HTTP layer reads from its status, in
/// the server's words.
const ErrorTable& threadsRefusals()
{
    using K = PublishErrorKind;
    // Built once, on first use. The rows look at different things: mentions at the message, marks
    // at the list threadsErrorFrom fills, codes at the text from codeKey, statuses at the HTTP
    // status. A row with waits makes threadsErrorFrom read the server's retry delay as well, and
    // one with notAllowed flags a lack of permission.
    static const ErrorTable table = {
        { .kind = K::validation,
            .message = QStringLiteral("{prefix}Threads allows at most 5 links per post"),
            .mentions = { { QStringLiteral("LINK_LIMIT_EXCEEDED") } } },
        { .kind = K::network,
            .retryable = true,
            .message = QStringLiteral("{prefix}Threads hadn't finished preparing the post (it reported it as not "
                                      "found). PELMORA waited and tried again; try again in a minute."),
            .marks = { QStringLiteral("media not found") } },
        { .codes = { QStringLiteral("1"), QStringLiteral("2") },
            .kind = K::network,
            .retryable = true,
            .message = QStringLiteral("{text}"),
            .waits = true },
        { .codes = { QStringLiteral("4"), QStringLiteral("17"), QStringLiteral("32"), QStringLiteral("613") },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("{prefix}Threads rate limit reached ({message})"),
            .waits = true },
        { .codes = { QStringLiteral("10") },
            .kind = K::auth,
            .notAllowed = true,
            .message = QStringLiteral(
                "{prefix}Threads refused the permission ({message}). Reconnect and allow threads_content_publish") },
        { .codes = { QStringLiteral("102"), QStringLiteral("190") },
            .kind = K::auth,
            .message
            = QStringLiteral("{prefix}Your Threads sign-in has expired or was revoked; reconnect the account") },
        { .codes = { QStringLiteral("368") },
            .kind = K::platform,
            .message = QStringLiteral("{prefix}Threads temporarily blocked this action ({message})") },
        { .codes = { QStringLiteral("506") },
            .kind = K::validation,
            .message = QStringLiteral("{prefix}Threads rejected this as a duplicate post") },
        { .codes = { QStringLiteral("100") }, .kind = K::validation, .message = QStringLiteral("{text}") },
        { .codes = { QStringLiteral("200-299") },
            .kind = K::auth,
            .notAllowed = true,
            .message = QStringLiteral("{prefix}Missing Threads permission ({message}); reconnect the account") },
        { .statuses = { 429 },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("{prefix}Threads rate limit reached"),
            .waits = true },
    };
    return table;
}

// Both ways out of threadsErrorFrom that build a new error pass through here, so the HTTP status
// and the raw answer stay with it whether or not a table row matched.
PublishError with(PublishError error, int status, const std::optional<QString>& raw)
{
    error.statusCode = status;
    error.raw = raw;
    return error;
}

} // namespace

// Seven waits mean up to eight reads of the status: one before each wait and one after the last.
// The waits grow, so a quick container is noticed early and a slow one costs few requests.
const ThreadsLadder ThreadsApi::defaultLadder = { 10s, 20s, 30s, 60s, 60s, 60s, 60s };
// Starts with shorter waits, as text brings no media to process: a container ready after 6 s is
// seen at the third read, about 7 s in, where defaultLadder would look again at 10 s.
const ThreadsLadder ThreadsApi::textLadder = { 2s, 5s, 10s, 20s, 30s, 60s, 60s, 60s, 60s };
// Three waits allow up to four sends of the same request, with 43 s of waiting in all.
const ThreadsLadder ThreadsApi::notFoundDelays = { 3s, 10s, 30s };

// The base class is initialised first and reads hosts.graph before hosts is moved into m_hosts.
// ApiAuth::none is set because the token goes out as a parameter. An empty delay is replaced by
// the default one, so the loops can await m_delay without testing it; a test can hand in a delay
// that returns at once.
ThreadsApi::ThreadsApi(AdapterContext& context, ThreadsHosts hosts, QString token, Delay delay)
    : JsonApi(
        context, hosts.graph, std::move(token), Setup { .auth = ApiAuth::none, .network = QStringLiteral("Threads") })
    , m_hosts(std::move(hosts))
    , m_delay(delay ? std::move(delay) : defaultDelay())
{ }

// Uses the host given to the base class, which is hosts.graph. graphUri builds the same address
// for static calls, which have no object to ask.
QUrl ThreadsApi::graph(const QString& path, const TextPairs& query) const
{
    return endpoint(QStringLiteral("/v1.0/") + path, query);
}

QUrl ThreadsApi::graphUri(const ThreadsHosts& hosts, const QString& path, const TextPairs& query)
{
    return endpointAt(hosts.graph, QStringLiteral("/v1.0/") + path, query);
}

// The sign-in page is on the website host and the token endpoint on the Graph host, both without
// the version segment. A page set in hosts is used whole, with no path added.
QUrl ThreadsApi::authorizationEndpoint(const ThreadsHosts& hosts)
{
    return hosts.authorizePage ? *hosts.authorizePage : endpointAt(hosts.website, QStringLiteral("/oauth/authorize"));
}

QUrl ThreadsApi::tokenEndpoint(const ThreadsHosts& hosts)
{
    return hosts.tokenEndpoint ? *hosts.tokenEndpoint : endpointAt(hosts.graph, QStringLiteral("/oauth/access_token"));
}

QCoro::Task<PelmoraResponse> ThreadsApi::get(QUrl url)
{
    // The local keeps the client in the coroutine's frame, so it lives until the awaited answer
    // has arrived.
    auto client = http();
    co_return co_await client->get(std::move(url));
}

QCoro::Task<PelmoraResponse> ThreadsApi::postForm(QUrl url, TextPairs form)
{
    // The form is this call's own copy, so each send carries the token once: a retry starts again
    // from the caller's form, which has no token in it.
    form.append({ accessTokenKey, accessToken() });
    SendOptions options;
    options.form = std::move(form);
    auto client = http();
    co_return co_await client->send(QStringLiteral("POST"), std::move(url), std::move(options));
}

// ---- profile and tokens ----

QCoro::Task<Json> ThreadsApi::me()
{
    const QUrl url = graph(QStringLiteral("me"),
        { { QStringLiteral("fields"), QStringLiteral("id,username,threads_profile_picture_url") },
            { accessTokenKey, accessToken() } });
    // A coroutine lambda reaches its captures through the lambda object, so it is a named local
    // that outlives the awaited call below.
    const auto read = [this, url]() -> QCoro::Task<Json> {
        const PelmoraResponse response = co_await get(url);
        co_return response.jsonMap();
    };
    // Named first: GCC 12 destroys a braced temporary twice when the awaited call throws.
    FailureScene scene { QStringLiteral("Threads"), QStringLiteral("Reading your Threads profile") };
    // stepErrors opens a refusal with the scene's step, so code 190 reads "Reading your Threads
    // profile: Your Threads sign-in has expired or was revoked; reconnect the account".
    co_return co_await funnelled(stepErrors(), std::move(scene), systemClock, read, Funnel::refused);
}

// The token is both the subject (input_token) and the credential (access_token) of the request. A
// failed request, an HTTP error and a body without a "data" object all give none, which the caller
// can tell apart from an answer whose isValid is false.
QCoro::Task<std::optional<ThreadsTokenInfo>> ThreadsApi::debugToken(
    std::shared_ptr<PelmoraHttp> http, ThreadsHosts hosts, QString token, Logger log)
{
    const QUrl url = graphUri(
        hosts, QStringLiteral("debug_token"), { { QStringLiteral("input_token"), token }, { accessTokenKey, token } });
    SendOptions options;
    // An HTTP error now comes back as a response and is logged by its status below; bestEffort
    // catches what still throws, such as a lost connection.
    options.throwOnError = false;
    PelmoraResponse response;
    if (const auto failure
        = co_await bestEffort([&]() -> QCoro::Task<void> { response = co_await http->get(url, options); })) {
        // Logs the type of the failure and not its text, since the request's address holds the
        // token.
        log.debug(QStringLiteral("Threads debug_token failed (") + failureTypeName(failure) + u')');
        co_return std::nullopt;
    }
    if (!JsonApi::succeeded(response)) {
        log.debug(QStringLiteral("Threads debug_token answered HTTP ") + QString::number(response.statusCode));
        co_return std::nullopt;
    }
    const Json body = response.jsonMap();
    const Json* data = answer::member(body, "data");
    if (!data || !data->is_object())
        co_return std::nullopt;
    ThreadsTokenInfo info;
    // Just an explicit false makes the token invalid; an answer that leaves is_valid out counts as
    // valid.
    info.isValid = answer::flag(*data, "is_valid") != std::optional<bool>(false);
    info.expiresAt = unixTime(*data, "expires_at");
    info.dataAccessExpiresAt = unixTime(*data, "data_access_expires_at");
    info.issuedAt = unixTime(*data, "issued_at");
    // A scope that is not a string is kept as its JSON text, so 7 becomes "7" where
    // get<std::string> would throw.
    if (const Json* scopes = answer::member(*data, "scopes"); scopes && scopes->is_array())
        for (const Json& scope : *scopes)
            info.scopes << (scope.is_string() ? toQString(scope.get<std::string>()) : toQString(scope.dump()));
    info.userId = answer::id(answer::member(*data, "user_id"));
    co_return info;
}

// The address has no version segment, and this swap needs the app secret, which a refresh does
// not. Unlike in debugToken, failures are not caught: they reach the caller, as does the auth
// error from tokensOf.
QCoro::Task<OAuthTokens> ThreadsApi::exchangeForLongLived(
    std::shared_ptr<PelmoraHttp> http, ThreadsHosts hosts, QString appSecret, DateTime now, QString token)
{
    const QUrl url = endpointAt(hosts.graph, QStringLiteral("/access_token"),
        { { QStringLiteral("grant_type"), QStringLiteral("th_exchange_token") },
            { QStringLiteral("client_secret"), appSecret }, { accessTokenKey, token } });
    const PelmoraResponse response = co_await http->get(url);
    co_return tokensOf(response, now);
}

// The token to be renewed is the sole credential sent, so it must be renewed while Threads still
// accepts it.
QCoro::Task<OAuthTokens> ThreadsApi::refreshLongLived(
    std::shared_ptr<PelmoraHttp> http, ThreadsHosts hosts, QString token, DateTime now)
{
    const QUrl url = endpointAt(hosts.graph, QStringLiteral("/refresh_access_token"),
        { { QStringLiteral("grant_type"), QStringLiteral("th_refresh_token") }, { accessTokenKey, token } });
    const PelmoraResponse response = co_await http->get(url);
    co_return tokensOf(response, now);
}

// ---- containers ----

QCoro::Task<std::optional<ThreadsContainerStatus>> ThreadsApi::statusOrNull(QString containerId)
{
    const QUrl url = graph(containerId,
        { { QStringLiteral("fields"), QStringLiteral("status,error_message") }, { accessTokenKey, accessToken() } });
    // Starts as IN_PROGRESS, so an answer without a status text counts as still working and
    // waitUntilReady goes on polling.
    ThreadsContainerStatus status;
    // There are three outcomes: a status, none while Threads does not know the container yet, or
    // an exception. bestEffort hands the failure back as a value, so the not-found answer can be
    // sorted out before anything is thrown.
    const StepFailure failure = co_await bestEffort([&]() -> QCoro::Task<void> {
        const PelmoraResponse response = co_await get(url);
        const Json body = response.jsonMap();
        if (auto s = answer::text(body, "status"))
            status.status = *s;
        status.errorMessage = answer::text(body, "error_message");
    });
    if (!failure)
        co_return status;
    const auto refused = refusalOf(failure);
    // Without a refusal from the server there is no error object to word, so the failure goes on
    // unchanged.
    if (!refused)
        std::rethrow_exception(failure);
    if (threadsMediaNotFound(*refused)) {
        m_context.log().debug(QStringLiteral("Threads does not see container ") + containerId + QStringLiteral(" yet"));
        co_return std::nullopt;
    }
    throw AdapterException(threadsErrorFrom(*refused, QStringLiteral("Checking the Threads post status")));
}

// Shared by the polling loop and the check before a repeated publish. ERROR and EXPIRED throw;
// other texts, even ones this code does not know, pass and are left to the caller.
void ThreadsApi::throwIfFailed(const ThreadsContainerStatus& status, const std::optional<QString>& mediaUrl)
{
    if (status.status == u"ERROR")
        throw AdapterException(containerError(status.errorMessage, mediaUrl));
    if (status.status == u"EXPIRED")
        throw AdapterException(expiredError());
}

// Reads first and waits afterwards, so a container that is ready at once costs no delay. One that
// Threads does not see yet uses up the ladder just like one in progress. An empty ladder means a
// single read.
QCoro::Task<void> ThreadsApi::waitUntilReady(
    QString containerId, ThreadsStatusSink onWait, ThreadsLadder delays, std::optional<QString> mediaUrl, QString what)
{
    for (qsizetype i = 0;; ++i) {
        const auto status = co_await statusOrNull(containerId);
        if (status && (status->status == u"FINISHED" || status->status == u"PUBLISHED"))
            co_return;
        if (status)
            throwIfFailed(*status, mediaUrl);
        // With seven delays, i runs from 0 to 6 for the waits and gives up at 7, after the last
        // read. The test must stand before delays[i] is used, as it keeps the index in range.
        if (i >= delays.size())
            throw AdapterException(PublishError::of(PublishErrorKind::network,
                QStringLiteral("Threads is still processing ") + what + QStringLiteral(" after ") + ladderTotal(delays)
                    + QStringLiteral("; try again later"),
                true));
        if (onWait)
            onWait(QStringLiteral("Threads is processing ") + what + QStringLiteral(" (waiting ")
                + QString::number(delays[i].count()) + QStringLiteral("s)"));
        co_await m_delay(delays[i]);
    }
}

// Repeats a request for the not-found answer alone: other refusals are worded with `context` and
// thrown at once, and failures without a server's answer are rethrown as they are. `request` has
// to make a new task on each call. The parameters are taken by value because they are used again
// after suspensions.
QCoro::Task<PelmoraResponse> ThreadsApi::retryNotFound(
    QString context, Request request, ThreadsStatusSink onWait, BeforeRetry beforeRetry)
{
    for (int i = 0;; ++i) {
        std::optional<PelmoraResponse> answered;
        const StepFailure failure = co_await bestEffort([&]() -> QCoro::Task<void> { answered = co_await request(); });
        if (!failure)
            co_return std::move(*answered);
        const auto refused = refusalOf(failure);
        if (!refused)
            std::rethrow_exception(failure);
        // At i = 3 the delays are used up, so a fourth not-found answer is thrown too, worded as
        // any other refusal is.
        if (!threadsMediaNotFound(*refused) || i >= notFoundDelays.size())
            throw AdapterException(threadsErrorFrom(*refused, context));
        const auto d = notFoundDelays[i];
        const QString seconds = QString::number(d.count());
        m_context.log().warn(
            context + QStringLiteral(": Threads reported the media as not found; trying again in ") + seconds + u's');
        if (onWait)
            onWait(QStringLiteral("Threads is still preparing the post (trying again in ") + seconds
                + QStringLiteral("s)"));
        co_await m_delay(d);
        // Runs after the wait and right before the next send, so it sees the newest state. If it
        // throws, the loop ends and the request is not sent again.
        if (beforeRetry)
            co_await beforeRetry();
    }
}

// Guards each repeat of a publish. A container still not seen, or one in a state such as FINISHED,
// lets the publish be sent again; PUBLISHED, ERROR and EXPIRED throw and so stop it.
QCoro::Task<void> ThreadsApi::checkBeforeRepublish(QString creationId)
{
    const auto status = co_await statusOrNull(creationId);
    if (!status)
        co_return;
    if (status->status == u"PUBLISHED")
        // The publish went through although its answer was lost: sending it again would post twice.
        throw AdapterException(PublishError::of(PublishErrorKind::platform,
            QStringLiteral("Publishing the Threads post: Threads says the post went live but did not return its id. "
                           "Check your Threads profile before posting it again.")));
    throwIfFailed(*status, std::nullopt);
}

QCoro::Task<QString> ThreadsApi::createContainer(QString userId, TextPairs params, ThreadsStatusSink onWait)
{
    const QUrl url = graph(userId + QStringLiteral("/threads"));
    // Named, not temporaries: GCC 12 destroys a coroutine argument's temporaries twice.
    const Request request = [this, url, params]() { return postForm(url, params); };
    // No check is passed here, so after a not-found answer the same parameters go out again once
    // the delay is over.
    const PelmoraResponse response
        = co_await retryNotFound(QStringLiteral("Creating the Threads post"), request, std::move(onWait));
    co_return idOf(response, "container");
}

// Expects a container that waitUntilReady has let through. The id it returns belongs to the post
// and is the one to give to permalink.
QCoro::Task<QString> ThreadsApi::publishContainer(QString userId, QString creationId, ThreadsStatusSink onWait)
{
    const QUrl url = graph(userId + QStringLiteral("/threads_publish"));
    const TextPairs form { { QStringLiteral("creation_id"), creationId } };
    const Request request = [this, url, form]() { return postForm(url, form); };
    // A not-found answer does not prove that nothing was posted, so the container's state is read
    // before the publish is repeated.
    const BeforeRetry check = [this, creationId]() { return checkBeforeRepublish(creationId); };
    const PelmoraResponse response
        = co_await retryNotFound(QStringLiteral("Publishing the Threads post"), request, std::move(onWait), check);
    co_return idOf(response, "post");
}

// A failed request, an HTTP error or an empty field gives none, so a post that is already live
// does not fail for want of its address. The client is called directly because get() takes no
// options.
QCoro::Task<std::optional<QString>> ThreadsApi::permalink(QString mediaId)
{
    const QUrl url = graph(
        mediaId, { { QStringLiteral("fields"), QStringLiteral("permalink") }, { accessTokenKey, accessToken() } });
    SendOptions options;
    options.throwOnError = false;
    PelmoraResponse response;
    if (const auto failure = co_await bestEffort([&]() -> QCoro::Task<void> {
            auto client = http();
            response = co_await client->get(url, options);
        })) {
        m_context.log().debug(QStringLiteral("Could not read Threads permalink (") + failureTypeName(failure) + u')');
        co_return std::nullopt;
    }
    if (!JsonApi::succeeded(response))
        co_return std::nullopt;
    co_return answer::nonEmptyText(response.jsonMap(), "permalink");
}

// ---- errors ----

bool threadsMediaNotFound(const HttpFailure& failure)
{
    const Json error = answer::object(failure.response().jsonMap(), "error");
    // Either sign is enough: this code together with this subcode, or the title below. Code 24
    // with another subcode and another title is not taken for missing media.
    if (asInt(error, "code") == 24 && asInt(error, "error_subcode") == 4279009)
        return true;
    return answer::text(error, "error_user_title") == QStringLiteral("Media Not Found");
}

PublishError threadsErrorFrom(const HttpFailure& failure, const std::optional<QString>& context, const DateTime& now)
{
    const PublishError base = failure.toPublishError(context, now);
    const PelmoraResponse& response = failure.response();
    const Json body = response.jsonMap();
    // Without an error object there is no code or text to look up, so the HTTP layer's reading
    // stands as it is.
    const Json* errorObject = answer::member(body, "error");
    if (!errorObject || !errorObject->is_object())
        return base;
    const Json& error = *errorObject;
    const int status = response.statusCode;
    const auto code = asInt(error, "code");
    // The text written for users comes first, then the general message. If both are missing or
    // empty, the sentence falls back to the status, as in "Publishing the Threads post: HTTP 500".
    const QString msg = answer::nonEmptyText(error, "error_user_msg")
                            .value_or(answer::nonEmptyText(error, "message").value_or(QString()));
    const QString prefix = context ? *context + QStringLiteral(": ") : QString();
    const QString text = prefix + (msg.isEmpty() ? QStringLiteral("HTTP ") + QString::number(status) : msg);
    QStringList marks;
    if (threadsMediaNotFound(failure))
        marks.append(QStringLiteral("media not found"));
    const std::optional<QString> looked = codeKey(code);
    // Code 4 with the message "Too many calls", met while publishing, becomes a retryable quota
    // error: "Publishing the Threads post: Threads rate limit reached (Too many calls)".
    const ErrorRow* row = threadsRefusals().match(looked, status, msg, marks);
    // With no matching row the error keeps the base's kind, retry flag, delay and permission flag;
    // its sentence is made anew from the server's words.
    if (!row) {
        PublishError e = with(PublishError::of(base.kind, text, base.retryable), status, base.raw);
        e.retryAfter = base.retryAfter;
        e.notAllowed = base.notAllowed;
        return e;
    }
    PublishError e = with(
        PublishError::of(row->kind,
            fillIn(row->message, { { u"prefix", prefix }, { u"text", text }, { u"message", msg } }), row->retryable),
        status, base.raw);
    if (row->notAllowed)
        e.notAllowed = true;
    // The server's delay is passed on just for rows that ask for it, so a rejected post does not
    // come with a time to wait.
    if (row->waits)
        e.retryAfter = response.retryAfter(now);
    return e;
}

// Sorts by the start of the code, so FAILED_DOWNLOADING_VIDEO is handled like plain
// FAILED_DOWNLOADING. A missing or empty code becomes UNKNOWN, the one code that gives a retryable
// error in the last case, as it names no cause that would come back.
PublishError containerError(const std::optional<QString>& errorMessage, const std::optional<QString>& mediaUrl)
{
    const QString code = errorMessage && !errorMessage->isEmpty() ? *errorMessage : QStringLiteral("UNKNOWN");
    if (code.startsWith(QStringLiteral("FAILED_DOWNLOADING")))
        return PublishError::of(PublishErrorKind::configuration,
            QStringLiteral("Threads could not download the media")
                + (mediaUrl ? QStringLiteral(" from ") + *mediaUrl : QString())
                + QStringLiteral(". Check that your media host serves the file publicly over HTTPS without redirects "
                                 "or bot protection (")
                + code + QStringLiteral(")."));
    if (code.startsWith(QStringLiteral("INVALID_")))
        return PublishError::of(PublishErrorKind::validation,
            QStringLiteral("Threads rejected the media: ") + humanise(code) + QStringLiteral(" (") + code + u')');
    return PublishError::of(PublishErrorKind::platform,
        QStringLiteral("Threads could not process the media (") + code + u')', code == u"UNKNOWN");
}

// For calls that have a step to name: scene.step becomes the start of the sentence, where
// threadsErrors leaves it out.
const NetworkErrors& ThreadsApi::stepErrors()
{
    static const NetworkErrors errors([](const HttpFailure& failure, const FailureScene& scene, const DateTime& now) {
        return threadsErrorFrom(failure, scene.step, now);
    });
    return errors;
}

const NetworkErrors& threadsErrors()
{
    static const NetworkErrors errors([](const HttpFailure& failure, const FailureScene&, const DateTime& now) {
        return threadsErrorFrom(failure, std::nullopt, now);
    });
    return errors;
}

} // namespace pelmora
