/*
 * Signs a person in to Instagram, posts media through its Graph endpoints, and turns refusals into
 * PublishError values. Sign-in runs exchangeCode, then exchangeLongLived, with refresh renewing
 * the lasting token later. A post runs createContainer, waitUntilFinished, publish and then
 * permalink, each step using the id the one before it returned. Most requests pass through guard,
 * which words failures by step; polling and the permalink lookup handle their own because some
 * failures there must not end the work. A single refusal table serves both HTTP errors and the
 * status text of a container that failed processing.
 */
#include "adapters/instagram/instagram_api.h"

#include "adapters/answer_reader.h"
#include "adapters/failure_funnel.h"
#include "adapters/json_api.h"
#include "auth/oauth2.h"
#include "util/exceptions.h"

#include <QRegularExpression>

#include <numeric>
#include <utility>

namespace pelmora {

namespace {

using namespace std::chrono_literals;

TextPairs bearer(const QString& token)
{
    return { { QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token } };
}

// Adds what PublishError::of is not given here: the status code. An empty raw text becomes no raw
// text at all. A wait or a notAllowed mark is not carried over, so callers set those afterwards.
PublishError made(PublishErrorKind kind, bool retryable, QString message, const QString& raw, std::optional<int> status)
{
    PublishError e = PublishError::of(
        kind, std::move(message), retryable, raw.isEmpty() ? std::nullopt : std::optional<QString>(raw));
    e.statusCode = status;
    return e;
}

/// How a step of the Instagram client words its refusals and an unreachable Instagram; the step ("reading
/// your profile") ends each sentence.
const NetworkErrors& stepErrors()
{
    // Built once and shared by every call; the step is read from the scene at the time of each
    // failure, so nothing about a single request is kept here.
    static const NetworkErrors errors([](const HttpFailure& failure, const FailureScene& scene,
                                          const DateTime& now) { return instagramErrorFrom(failure, scene.step, now); },
        { .timedOut = QStringLiteral("Timed out while {place}"),
            .transport = QStringLiteral("The connection failed while {place}."),
            .timeoutDetails = false });
    return errors;
}

/// What Graph's refusals on Instagram mean: first by the error's subcode (a mark "subcode <n>"), then by its
/// code and the status. In a message, "{message}" stands for the step and Instagram's words. A quota waits
/// as the answer says, else as the usage header announces. Any other refusal keeps the kind the HTTP layer
/// reads from its status, in Instagram's words.
const ErrorTable& instagramRefusals()
{
    using K = PublishErrorKind;
    // The mark's spelling is a contract: instagramSubcodeError builds the same "subcode " plus
    // number text to look a row up, so 463 must read "subcode 463" in both places.
    const auto subcodes = [](std::initializer_list<int> listed) {
        QStringList marks;
        for (const int subcode : listed)
            marks.append(QStringLiteral("subcode ") + QString::number(subcode));
        return marks;
    };
    // The rows with subcodes stand above those with plain codes because they are more exact: code
    // 100 alone means a validation error, while code 100 with subcode 2207003 belongs to the
    // retryable network row.
    static const ErrorTable table = {
        { .kind = K::auth, .message = QStringLiteral("{message}"), .marks = subcodes({ 458, 460, 463, 467, 2207006 }) },
        { .kind = K::network,
            .retryable = true,
            .message = QStringLiteral("{message}"),
            .marks = subcodes({ 2207001, 2207003, 2207008, 2207020, 2207027, 2207032, 2207053 }) },
        { .kind = K::validation,
            .message = QStringLiteral("{message}"),
            .marks = subcodes({ 2207004, 2207005, 2207009, 2207010, 2207023, 2207026, 2207028, 2207040, 2207057 }) },
        { .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("{message} (Instagram allows a limited number of API posts per 24 hours)"),
            .marks = subcodes({ 2207042 }) },
        { .kind = K::auth,
            .notAllowed = true,
            .message = QStringLiteral("{message} (open the Instagram app and complete the requested steps)"),
            .marks = subcodes({ 2207050 }) },
        { .kind = K::platform,
            .message
            = QStringLiteral("{message} (Instagram flagged this as suspicious activity; wait before posting again)"),
            .marks = subcodes({ 2207051 }) },
        { .kind = K::configuration,
            .message = QStringLiteral(
                "{message} (Instagram could not download the file from your media host: check that the link is "
                "public, not expired, not a redirect and returns the file itself)"),
            .marks = subcodes({ 2207052 }) },
        { .codes = { QStringLiteral("1"), QStringLiteral("2") },
            .kind = K::network,
            .retryable = true,
            .message = QStringLiteral("{message}") },
        { .codes = { QStringLiteral("4"), QStringLiteral("17"), QStringLiteral("32"), QStringLiteral("341"),
              QStringLiteral("613"), QStringLiteral("80002") },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("{message} (Instagram rate limit)"),
            .waits = true },
        { .codes = { QStringLiteral("10"), QStringLiteral("200") },
            .kind = K::auth,
            .notAllowed = true,
            .message = QStringLiteral("{message} (reconnect your Instagram account)") },
        { .codes = { QStringLiteral("102"), QStringLiteral("190") },
            .kind = K::auth,
            .message = QStringLiteral("{message} (reconnect your Instagram account)") },
        { .codes = { QStringLiteral("100") }, .kind = K::validation, .message = QStringLiteral("{message}") },
        { .statuses = { 429 },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("{message}"),
            .waits = true },
    };
    return table;
}

} // namespace

// One poll follows each wait, so there are ten polls, at about 0, 3, 8, 18, 33, 63, 123, 183, 243
// and 303 seconds, not counting the requests themselves. The leading zero lets media that is ready
// at once pass without a wait.
const QList<std::chrono::seconds> InstagramApi::statusLadder = { 0s, 3s, 5s, 10s, 15s, 30s, 60s, 60s, 60s, 60s };

// Looks up a refusal by subcode alone, for cases where Instagram names one outside a Graph error
// object. Returns nothing for a subcode the table does not list, so the caller must have its own
// fallback.
std::optional<PublishError> instagramSubcodeError(
    std::int64_t subcode, const QString& message, const QString& raw, std::optional<int> status)
{
    // Code and status are left out on purpose of the lookup, so a row keyed by those, such as the
    // one for 429, has nothing to match on here.
    const ErrorRow* row = instagramRefusals().match(
        std::nullopt, std::nullopt, QString(), { QStringLiteral("subcode ") + QString::number(subcode) });
    if (!row)
        return std::nullopt;
    PublishError e = made(row->kind, row->retryable, fillIn(row->message, { { u"message", message } }), raw, status);
    if (row->notAllowed)
        e.notAllowed = true;
    return e;
}

// Reads the answer in three steps: a Graph error object, then a flat error_message, then the plain
// reading of the HTTP layer. The first shape found decides the message, and the kind falls back to
// the HTTP layer's where nothing more exact is known.
PublishError instagramErrorFrom(const HttpFailure& failure, const std::optional<QString>& context, const DateTime& now)
{
    // Worked out first because the later branches borrow from it: the raw text, and the kind,
    // retryability and wait when the table has no row.
    const PublishError base = failure.toPublishError(context, now);
    const PelmoraResponse& response = failure.response();
    const int status = response.statusCode;
    const QString raw = base.raw.value_or(QString());
    // With the step "reading your profile" the message starts "Instagram refused reading your
    // profile: "; without a step it is Instagram's words alone.
    const QString prefix = context ? QStringLiteral("Instagram refused ") + *context + QStringLiteral(": ") : QString();
    const Json body = response.jsonMap();
    if (const auto error = GraphError::parse(body, QString())) {
        // The wording meant for the user wins over the technical one. If the chosen text is empty,
        // the next line puts "Instagram error" in its place so the sentence never ends after the
        // colon.
        const QString detail = error->userMessage.value_or(error->message);
        const QString message = prefix + (detail.isEmpty() ? QStringLiteral("Instagram error") : detail);
        const ErrorRow* row = instagramRefusals().match(
            error->code ? std::optional<QString>(QString::number(*error->code)) : std::nullopt, status, QString(),
            graphMarks(*error));
        // An unlisted refusal changes only its wording. The wait and the notAllowed mark must be
        // copied by hand, since made() does not take them and they would otherwise be lost.
        if (!row) {
            PublishError e = made(base.kind, base.retryable, message, raw, status);
            e.retryAfter = base.retryAfter;
            e.notAllowed = base.notAllowed;
            return e;
        }
        // For code 4 while publishing, with the detail "Too many calls", this gives "Instagram
        // refused publishing the post: Too many calls (Instagram rate limit)".
        PublishError e
            = made(row->kind, row->retryable, fillIn(row->message, { { u"message", message } }), raw, status);
        if (row->notAllowed)
            e.notAllowed = true;
        // A wait stated by the answer itself comes first; the usage header is consulted only when
        // there is none.
        if (row->waits) {
            e.retryAfter = response.retryAfter(now);
            if (!e.retryAfter)
                e.retryAfter = businessUseCaseWait(response);
        }
        return e;
    }
    // Some answers carry error_type and error_message at the top level instead of a Graph error
    // object, so they are read separately.
    if (const auto said = answer::anyText(answer::member(body, "error_message"))) {
        // An OAuthException means the sign-in is at fault and a retry cannot help, unless the
        // status is a server error. In that case the kind and retryability of the HTTP layer
        // stand, so an outage does not ask the person to sign in again.
        if (answer::anyText(answer::member(body, "error_type"))
                == std::optional<QString>(QStringLiteral("OAuthException"))
            && !serverErrorStatuses().contains(status)) {
            PublishError e = made(PublishErrorKind::auth, false, prefix + *said, raw, status);
            e.notAllowed = base.notAllowed;
            return e;
        }
        // Copies the whole base error and replaces only the message, so its kind, status and wait
        // stay as they were.
        PublishError e = base;
        e.message = prefix + *said;
        return e;
    }
    return base;
}

// Explains a container that failed processing. The poll itself succeeded, so there is no HTTP
// failure to read and no status code to attach; the only clue is the status text, which is also
// kept as the raw detail.
PublishError containerStatusError(const std::optional<QString>& status)
{
    const QString message = QStringLiteral("Instagram could not process the media")
        + (status ? QStringLiteral(": ") + *status : QString());
    // Finds the first number from 2207000 to 2207099 anywhere in the text. A status containing
    // 2207026 becomes a validation error through the table; a number the table lacks, such as
    // 2207099, falls through to the non-retryable platform error below.
    static const QRegularExpression subcode(QStringLiteral("22070[0-9]{2}"));
    if (status)
        if (const auto match = subcode.match(*status); match.hasMatch())
            if (auto known = instagramSubcodeError(match.captured(0).toLongLong(), message, *status, std::nullopt))
                return *known;
    return PublishError::of(PublishErrorKind::platform, message, false, status);
}

// The wording for failures outside a named step. The scene is ignored and no context is passed, so
// messages carry no "Instagram refused ..." prefix.
const NetworkErrors& instagramErrors()
{
    static const NetworkErrors errors(
        [](const HttpFailure& failure, const FailureScene&, const DateTime& now) {
            return instagramErrorFrom(failure, std::nullopt, now);
        },
        { .timedOut = QStringLiteral("Timed out talking to Instagram"),
            .transport = QStringLiteral("{error}"),
            .timeoutDetails = false });
    return errors;
}

// ---- the client ----

InstagramApi::InstagramApi(
    AdapterContext& context, InstagramHosts hosts, Delay delay, QList<std::chrono::seconds> ladder)
    // Each call carries the token it is given; the base is Graph's host.
    : JsonApi(context, hosts.graph, std::nullopt, { .auth = ApiAuth::bearer, .network = QStringLiteral("Instagram") })
    , m_hosts(std::move(hosts))
    , m_delay(std::move(delay))
    , m_ladder(std::move(ladder))
{ }

// A relative path gets the Graph version in front, so "me" becomes "/<version>/me"; a path with a
// leading slash, such as "/access_token", is used as it stands. The token endpoints rely on that
// to stay unversioned.
QUrl InstagramApi::graph(const QString& path, const TextPairs& query) const
{
    QUrl url = m_hosts.graph;
    url.setPath(path.startsWith(u'/') ? path : u'/' + QString::fromLatin1(graphVersion) + u'/' + path);
    // The text from encodeForm is already percent-encoded, and strict mode takes it as such
    // instead of repairing it. Without parameters the address gets no query part.
    if (!query.isEmpty())
        url.setQuery(encodeForm(query), QUrl::StrictMode);
    return url;
}

// Runs one request and rewords a refusal or an unreachable Instagram with the step given in
// context. Both parameters are taken by value, so they live in this coroutine's frame while it is
// suspended.
template<typename Call> auto InstagramApi::guard(QString context, Call call) -> std::invoke_result_t<Call&>
{
    // Named first: GCC 12 destroys a braced temporary twice when the awaited call throws.
    FailureScene scene { QStringLiteral("Instagram"), std::move(context) };
    co_return co_await funnelled(
        stepErrors(), std::move(scene), m_context.clock(), std::move(call), Funnel::refusedOrUnreachable);
}

// Accepts both answer shapes: {"data":[{"user_id":"7"}]} yields {"user_id":"7"}, and an answer
// without a list whose first entry is an object comes back whole. The result is a copy, so it does
// not depend on the argument's lifetime.
Json InstagramApi::unwrapData(const Json& answer)
{
    const Json* data = answer::member(answer, "data");
    if (data && data->is_array() && !data->empty() && (*data)[0].is_object())
        return (*data)[0];
    return answer;
}

QCoro::Task<InstagramProfile> InstagramApi::me(QString token)
{
    auto http = m_context.http();
    const TextPairs query { { QStringLiteral("fields"),
        QStringLiteral("user_id,username,name,account_type,profile_picture_url") } };
    const QUrl url = graph(QStringLiteral("me"), query);
    // This lambda is a coroutine, and its body reaches the captures through the lambda object.
    // Capturing by value and giving guard its own copy keeps the address and token valid across
    // suspensions; the other calls follow the same pattern.
    auto call = [http, url, token]() -> QCoro::Task<PelmoraResponse> {
        SendOptions options;
        options.headers = bearer(token);
        // Reading changes nothing at Instagram, so repeating it is harmless. The requests that
        // create or publish something do not set this mark.
        options.retrySafe = true;
        co_return co_await http->send(QStringLiteral("GET"), url, std::move(options));
    };
    const PelmoraResponse response = co_await guard(QStringLiteral("reading your profile"), call);
    const Json body = unwrapData(response.jsonMap());
    InstagramProfile profile;
    // user_id wins when both are present; id is only the fallback. The value is read as text,
    // whichever field supplies it.
    const auto id
        = answer::graphText(body, "user_id") ? answer::graphText(body, "user_id") : answer::graphText(body, "id");
    const auto username = answer::graphText(body, "username");
    // An account cannot be used without both an id and a name to show, so either one missing fails
    // the call. The other profile fields stay empty when absent.
    if (!id || !username)
        throw AdapterException(
            PublishError::of(PublishErrorKind::platform, QStringLiteral("Instagram did not return your account id")));
    profile.id = *id;
    profile.username = *username;
    profile.accountType = answer::graphText(body, "account_type");
    profile.pictureUrl = answer::graphText(body, "profile_picture_url");
    profile.name = answer::graphText(body, "name");
    co_return profile;
}

// A page set in the hosts replaces the whole address; otherwise only the path is put on the web
// host. instagramTokenUrl follows the same rule with the API host.
QUrl instagramAuthorizeUrl(const InstagramHosts& hosts)
{
    if (hosts.authorizePage)
        return *hosts.authorizePage;
    QUrl url = hosts.web;
    url.setPath(QStringLiteral("/oauth/authorize"));
    return url;
}

QUrl instagramTokenUrl(const InstagramHosts& hosts)
{
    if (hosts.tokenEndpoint)
        return *hosts.tokenEndpoint;
    QUrl url = hosts.api;
    url.setPath(QStringLiteral("/oauth/access_token"));
    return url;
}

// Trades the code from the sign-in for a short-lived token. OAuth codes are meant for one use, so
// the request is not marked as safe to repeat, and redirect must be the same address the
// authorization request carried.
QCoro::Task<InstagramShortToken> InstagramApi::exchangeCode(
    QString appId, QString appSecret, QString code, QUrl redirect)
{
    auto http = m_context.http();
    const QUrl url = instagramTokenUrl(m_hosts);
    const TextPairs form { { QStringLiteral("client_id"), appId }, { QStringLiteral("client_secret"), appSecret },
        { QStringLiteral("grant_type"), QStringLiteral("authorization_code") },
        { QStringLiteral("redirect_uri"), redirect.toString() }, { QStringLiteral("code"), code } };
    auto call = [http, url, form]() -> QCoro::Task<PelmoraResponse> {
        SendOptions options;
        options.form = form;
        options.headers = JsonApi::acceptJson();
        co_return co_await http->send(QStringLiteral("POST"), url, std::move(options));
    };
    const PelmoraResponse response = co_await guard(QStringLiteral("exchanging the authorization code"), call);
    const Json body = unwrapData(response.jsonMap());
    const auto token = answer::nonEmptyText(body, "access_token");
    if (!token)
        throw AdapterException(
            PublishError::of(PublishErrorKind::auth, QStringLiteral("Instagram did not return an access token")));
    InstagramShortToken out { *token, {} };
    // Permissions may come as comma-separated text or as a list. "a, b,,c" gives a, b and c, since
    // pieces are trimmed and blanks dropped. Any other shape leaves the list empty without failing
    // the sign-in.
    const Json& permissions = answer::field(body, "permissions");
    if (permissions.is_string()) {
        for (const QString& piece : toQString(permissions.get<std::string>()).split(u','))
            if (!piece.trimmed().isEmpty())
                out.permissions << piece.trimmed();
    } else if (permissions.is_array()) {
        for (const Json& p : permissions)
            if (auto name = answer::anyText(&p); name && !name->trimmed().isEmpty())
                out.permissions << name->trimmed();
    }
    co_return out;
}

namespace {

// Shared by the exchange and the refresh. A missing or empty token is an auth error, while a
// missing expires_in only leaves the lifetime unset, so callers must cope with an unknown expiry.
InstagramLongToken longToken(const PelmoraResponse& response)
{
    const Json body = response.jsonMap();
    const auto token = answer::nonEmptyText(body, "access_token");
    if (!token)
        throw AdapterException(
            PublishError::of(PublishErrorKind::auth, QStringLiteral("Instagram did not return a long-lived token")));
    InstagramLongToken out { *token, std::nullopt };
    if (const auto seconds = answer::graphInteger(answer::member(body, "expires_in")))
        out.lifetime = std::chrono::seconds(*seconds);
    return out;
}

} // namespace

// Needs the short token from exchangeCode and the app secret. Both travel as query parameters, so
// the request sets no Authorization header.
QCoro::Task<InstagramLongToken> InstagramApi::exchangeLongLived(QString shortToken, QString appSecret)
{
    auto http = m_context.http();
    const TextPairs query { { QStringLiteral("grant_type"), QStringLiteral("ig_exchange_token") },
        { QStringLiteral("client_secret"), appSecret }, { QStringLiteral("access_token"), shortToken } };
    const QUrl url = graph(QStringLiteral("/access_token"), query);
    auto call = [http, url]() -> QCoro::Task<PelmoraResponse> { co_return co_await http->get(url); };
    const PelmoraResponse response = co_await guard(QStringLiteral("getting a long-lived token"), call);
    co_return longToken(response);
}

// Renews a long-lived token using the token alone, without the app secret. The caller must store
// the token returned here along with its new lifetime.
QCoro::Task<InstagramLongToken> InstagramApi::refresh(QString token)
{
    auto http = m_context.http();
    const TextPairs query { { QStringLiteral("grant_type"), QStringLiteral("ig_refresh_token") },
        { QStringLiteral("access_token"), token } };
    const QUrl url = graph(QStringLiteral("/refresh_access_token"), query);
    auto call = [http, url]() -> QCoro::Task<PelmoraResponse> { co_return co_await http->get(url); };
    const PelmoraResponse response = co_await guard(QStringLiteral("refreshing the token"), call);
    co_return longToken(response);
}

// Registers the media with Instagram but makes nothing public. The returned id must go through
// waitUntilFinished before publish, as Instagram may still be processing the file. The fields are
// sent exactly as the caller built them.
QCoro::Task<QString> InstagramApi::createContainer(QString igUserId, QString token, TextPairs fields, QString what)
{
    auto http = m_context.http();
    const QUrl url = graph(igUserId + QStringLiteral("/media"));
    auto call = [http, url, fields, token]() -> QCoro::Task<PelmoraResponse> {
        SendOptions options;
        options.form = fields;
        options.headers = bearer(token);
        co_return co_await http->send(QStringLiteral("POST"), url, std::move(options));
    };
    const PelmoraResponse response = co_await guard(QStringLiteral("creating ") + what, call);
    co_return answered(
        answer::graphText(response.jsonMap(), "id"), QStringLiteral("Instagram returned no container id"));
}

// Polls the container along the ladder and returns normally only when it is ready. Every other
// outcome throws: a refusal, a failed or expired container, or a ladder that runs out.
QCoro::Task<void> InstagramApi::waitUntilFinished(QString containerId, QString token, QString what)
{
    auto http = m_context.http();
    const TextPairs query { { QStringLiteral("fields"), QStringLiteral("status_code,status") } };
    const QUrl url = graph(containerId, query);
    const QString context = QStringLiteral("checking ") + what;
    int skipped = 0;
    std::optional<QString> lastStatus;
    for (qsizetype step = 0; step < m_ladder.size(); ++step) {
        // A zero step polls straight away and does not announce a wait.
        if (m_ladder[step] > 0s) {
            m_context.serverWait(QStringLiteral("Instagram is processing ") + what + QStringLiteral("…"));
            co_await m_context.wait(m_ladder[step], m_delay);
        }
        std::optional<PelmoraResponse> response;
        // The failure is caught here and not reworded by guard, because the Graph subcode must be
        // read from the original refusal before deciding whether to go on. Capturing by reference
        // works because the lambda is awaited on the spot.
        const StepFailure failure = co_await bestEffort([&]() -> QCoro::Task<void> {
            SendOptions options;
            options.headers = bearer(token);
            options.retrySafe = true;
            response = co_await http->send(QStringLiteral("GET"), url, std::move(options));
        });
        if (failure) {
            // A poll Instagram could not answer yet is skipped a few times.
            if (const auto refused = refusalOf(failure)) {
                const auto error = GraphError::parse(refused->response().jsonMap(), QString());
                // A skipped poll still uses up its step, and the next one waits longer. The count
                // covers the whole wait, not just polls in a row. On the last step the refusal is
                // thrown, so the person sees Instagram's reason and not the general "still
                // processing" message.
                if (error && error->subcode == 2207008 && skipped < skippedPollLimit && step + 1 < m_ladder.size()) {
                    ++skipped;
                    continue;
                }
            }
            // Failures that are neither a refusal nor an unreachable Instagram pass on unchanged,
            // keeping their own type for the caller.
            if (!funnels(Funnel::refusedOrUnreachable, classifyFailure(failure)))
                std::rethrow_exception(failure);
            throw AdapterException(describeFailure(
                failure, stepErrors(), FailureScene { QStringLiteral("Instagram"), context }, m_context.clock()()));
        }
        const Json body = response->jsonMap();
        // An answer without a status_code counts as still in progress, so it costs one step of the
        // ladder instead of failing the post.
        const QString code
            = answer::anyText(answer::member(body, "status_code")).value_or(QStringLiteral("IN_PROGRESS"));
        // Kept outside the loop so that the error after the last step can carry Instagram's latest
        // status text.
        lastStatus = answer::anyText(answer::member(body, "status"));
        if (code == u"FINISHED" || code == u"PUBLISHED")
            co_return;
        if (code == u"IN_PROGRESS")
            continue;
        // An expired container cannot be revived, but a fresh attempt can succeed, so this error
        // is retryable. Any remaining code, including one not known here, is treated as a
        // processing failure.
        if (code == u"EXPIRED")
            throw AdapterException(PublishError::of(PublishErrorKind::network,
                QStringLiteral("The Instagram container expired (not published within 24 hours); try again"), true));
        throw AdapterException(containerStatusError(lastStatus));
    }
    // The sum covers the planned waits only. The standard ladder adds up to 303 seconds, which the
    // cast cuts down to "5 minutes"; a ladder under a minute would read "0 minutes".
    const auto total = std::accumulate(m_ladder.cbegin(), m_ladder.cend(), std::chrono::seconds(0));
    throw AdapterException(PublishError::of(PublishErrorKind::network,
        QStringLiteral("Instagram is still processing ") + what + QStringLiteral(" after ")
            + QString::number(std::chrono::duration_cast<std::chrono::minutes>(total).count())
            + QStringLiteral(" minutes; try again later"),
        true, lastStatus));
}

// Makes a finished container public and returns the id of the live post, which is not the
// container's id and is the one permalink needs.
QCoro::Task<QString> InstagramApi::publish(QString igUserId, QString token, QString containerId, QString label)
{
    auto http = m_context.http();
    const QUrl url = graph(igUserId + QStringLiteral("/media_publish"));
    auto post = [http, url, containerId, token]() -> QCoro::Task<PelmoraResponse> {
        SendOptions options;
        // The form is optional and starts out unset, so it must hold a list before anything can be
        // appended through the arrow.
        options.form = TextPairs {};
        options.form->append({ QStringLiteral("creation_id"), containerId });
        options.headers = bearer(token);
        co_return co_await http->send(QStringLiteral("POST"), url, std::move(options));
    };
    AdapterContext* context = &m_context;
    // Only this request goes through creating, since it is the one that puts a post live. guard
    // wraps the outside, so a failure that leaves creating is still worded for this step.
    auto create = [context, label, post]() -> QCoro::Task<PelmoraResponse> {
        co_return co_await context->creating(label, post);
    };
    const PelmoraResponse response = co_await guard(QStringLiteral("publishing the post"), create);
    co_return answered(answer::graphText(response.jsonMap(), "id"), QStringLiteral("Instagram returned no media id"));
}

// The post is already live when its link is looked up, so a failure here must not look like a
// failed post. It is logged and the result stays empty; an answer without a link also gives an
// empty result, but with no log entry.
QCoro::Task<std::optional<QString>> InstagramApi::permalink(QString mediaId, QString token)
{
    std::optional<QString> out;
    const auto read = [&]() -> QCoro::Task<void> {
        SendOptions options;
        options.headers = bearer(token);
        options.retrySafe = true;
        auto http = m_context.http();
        const TextPairs query { { QStringLiteral("fields"), QStringLiteral("permalink") } };
        const QUrl url = graph(mediaId, query);
        const PelmoraResponse response = co_await http->send(QStringLiteral("GET"), url, std::move(options));
        out = answer::nonEmptyText(response.jsonMap(), "permalink");
    };
    if (const auto failure = co_await bestEffort(read))
        m_context.log().warn(QStringLiteral("Could not read the Instagram permalink for ") + mediaId
            + QStringLiteral(" (") + failureTypeName(failure) + u')');
    co_return out;
}

} // namespace pelmora
