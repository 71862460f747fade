/*
 * Carries the HTTP traffic with one Lemmy instance and turns its answers, refusals and addresses
 * into values the rest of the program can use. The client methods build a target, attach the
 * headers and hand back parsed JSON; community lookups and uploads also check its shape and throw
 * when it does not fit. Uploads go to the image service under /pictrs, and one probe goes to a
 * PieFed path. Free functions normalise what a person typed as community or instance, and
 * lemmyPublishError maps a refusal to a publish error through two constant tables, first by
 * status, then by the instance's code. The file's only shared state is constants built on first
 * use.
 */
#include "adapters/lemmy/lemmy_api.h"

#include "adapters/answer_reader.h"
#include "adapters/connect_spec.h"
#include "adapters/failure_funnel.h"
#include "adapters/upload_body.h"
#include "http/local_host.h"
#include "util/cancellation.h"
#include "util/redaction.h"

#include <QRegularExpression>

#include <cmath>
#include <stdexcept>

namespace pelmora {

namespace {

// The instance named in the message of an empty address.
const QString exampleInstance = QStringLiteral("lemmy.world");

const QRegularExpression& communityNamePattern()
{
    // The pattern ends in \z because $ would also match before a final line break, so a name
    // followed by a newline would pass.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_]+\\z"));
    return pattern;
}

const QRegularExpression& hostNamePattern()
{
    // A character check with an optional port, not a full host check: "example.org:8443" passes,
    // "b@c" and an empty text do not.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9.-]+(:[0-9]+)?\\z"));
    return pattern;
}

/// The community object inside a community view: an object with a numeric "id".
Json communityOf(const Json& value)
{
    if (value.is_object()) {
        const auto it = value.find("community");
        if (it != value.end() && it->is_object()) {
            // A community without a numeric id counts as missing, so callers can read "id" from
            // the result without checking again.
            const auto id = it->find("id");
            if (id != it->end() && id->is_number())
                return *it;
        }
    }
    throw JsonReadException(QStringLiteral("no community in the response"));
}

/// The instance's human detail beside its code.
std::optional<QString> errorDetail(const PelmoraResponse& response)
{
    const Json body = response.jsonMap();
    // "message" wins over "msg". The value "ok" is a success word, not an explanation, so it is
    // skipped and the next key is still tried.
    for (const char* key : { "message", "msg" }) {
        const auto text = answer::nonEmptyText(body, key);
        if (text && *text != u"ok")
            return text;
    }
    return std::nullopt;
}

/// What the instance's error codes mean; an empty message stands for the code itself.
const ErrorTable& errorTable()
{
    using K = PublishErrorKind;
    // Each code stands in one row only. lemmyPublishError takes kind, message and notAllowed from
    // the row, but not the retry flag: it passes true for quota errors and leaves other rows at
    // false.
    static const ErrorTable table = {
        { .codes = { QStringLiteral("rate_limit_error") },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("Your instance is rate limiting posts (by default 6 posts per 10 minutes)") },
        { .codes = { QStringLiteral("incorrect_login") },
            .kind = K::auth,
            .message = QStringLiteral("Lemmy no longer accepts the stored login. Reconnect the account") },
        { .codes = { QStringLiteral("not_logged_in") },
            .kind = K::auth,
            .message
            = QStringLiteral("The stored login was signed out (password change or logout). Reconnect the account") },
        { .codes = { QStringLiteral("missing_totp_token"), QStringLiteral("incorrect_totp_token") }, .kind = K::auth },
        { .codes = { QStringLiteral("email_not_verified") },
            .kind = K::auth,
            .notAllowed = true,
            .message = QStringLiteral("Verify your email address on your instance first") },
        { .codes = { QStringLiteral("registration_application_is_pending") },
            .kind = K::auth,
            .notAllowed = true,
            .message = QStringLiteral("Your instance has not approved your account yet") },
        { .codes = { QStringLiteral("registration_denied") },
            .kind = K::auth,
            .notAllowed = true,
            .message = QStringLiteral("Your instance denied your registration") },
        { .codes = { QStringLiteral("site_ban"), QStringLiteral("person_is_banned_from_site") },
            .kind = K::platform,
            .message = QStringLiteral("Your account is banned on this instance") },
        { .codes = { QStringLiteral("banned_from_community"), QStringLiteral("person_is_banned_from_community") },
            .kind = K::platform,
            .message = QStringLiteral("You are banned from this community") },
        { .codes = { QStringLiteral("invalid_post_title") },
            .kind = K::validation,
            .message = QStringLiteral("Lemmy refused the title (3 to 200 characters, one line)") },
        { .codes = { QStringLiteral("invalid_url") },
            .kind = K::validation,
            .message = QStringLiteral("Lemmy refused the link") },
        { .codes = { QStringLiteral("url_length_overflow") },
            .kind = K::validation,
            .message = QStringLiteral("The link is longer than 2000 characters") },
        { .codes = { QStringLiteral("invalid_body_field") },
            .kind = K::validation,
            .message = QStringLiteral("The text is longer than Lemmy allows") },
        { .codes = { QStringLiteral("blocked_url") },
            .kind = K::validation,
            .message = QStringLiteral("Your instance blocks this link") },
        { .codes = { QStringLiteral("language_not_allowed") },
            .kind = K::validation,
            .message = QStringLiteral("The community does not allow posts in this language") },
        { .codes = { QStringLiteral("couldnt_find_community") },
            .kind = K::validation,
            .message = QStringLiteral("Your instance cannot find that community") },
        { .codes = { QStringLiteral("only_mods_can_post_in_community") },
            .kind = K::validation,
            .message = QStringLiteral("Only moderators can post in this community") },
        { .codes = { QStringLiteral("deleted") },
            .kind = K::validation,
            .message = QStringLiteral("The community was deleted") },
        { .codes = { QStringLiteral("url_without_domain"), QStringLiteral("alt_text_length_overflow"),
              QStringLiteral("invalid_url_scheme") },
            .kind = K::validation },
    };
    return table;
}

/// What a refusal's status says before the instance's code is read, each meaning as its message.
const ErrorTable& statusMeanings()
{
    // These messages are keys, not texts for the person: lemmyPublishError compares them word for
    // word, so a changed wording must change there too. A status without a row, such as 403, has
    // no meaning here and is judged by code or detail.
    static const ErrorTable table = {
        { .statuses = serverErrorStatuses(), .message = QStringLiteral("server error") },
        { .statuses = { 429 }, .message = QStringLiteral("rate limited") },
        { .statuses = { 413 }, .message = QStringLiteral("too large") },
        { .statuses = { 404 }, .message = QStringLiteral("not found") },
        { .statuses = { 400 }, .message = QStringLiteral("bad request") },
    };
    return table;
}

} // namespace

QString lemmyFailureText(const std::exception_ptr& error)
{
    return isTransportError(error) ? transportMessage(error) : exceptionMessage(error);
}

// ---- the client ----

LemmyApi::LemmyApi(AdapterContext& context, QUrl instance, std::optional<QString> jwt)
    : JsonApi(context, std::move(instance), std::move(jwt), { .auth = ApiAuth::bearer })
{ }

QUrl LemmyApi::apiUrl(const QString& path, const TextPairs& query) const
{
    // The path comes without a leading slash: "user/login" becomes "/api/v3/user/login". Image and
    // PieFed addresses lie outside this prefix and call endpoint directly.
    return endpoint(QStringLiteral("/api/v3/") + path, query);
}

TextPairs LemmyApi::imageHeaders() const
{
    // The image routes get the token twice, in the usual headers and as a "jwt" cookie. Without a
    // token no cookie is added.
    TextPairs out = headers();
    if (token())
        out.append({ QStringLiteral("Cookie"), QStringLiteral("jwt=") + *token() });
    return out;
}

// The parameters are taken by value because the coroutine can suspend, and a reference to a
// caller's temporary could dangle by the time it resumes.
QCoro::Task<Json> LemmyApi::get(QString path, TextPairs query)
{
    auto http = this->http();
    const QUrl target = apiUrl(path, query);
    SendOptions options;
    options.headers = headers();
    const PelmoraResponse response = co_await http->get(target, options);
    co_return response.jsonMap();
}

QCoro::Task<Json> LemmyApi::post(QString path, Json body)
{
    auto http = this->http();
    const QUrl target = apiUrl(path);
    SendOptions options;
    options.headers = headers();
    const PelmoraResponse response = co_await http->postJson(target, body, options);
    co_return response.jsonMap();
}

QCoro::Task<Json> LemmyApi::login(QString usernameOrEmail, QString password, QString totp)
{
    Json body = Json::object();
    body["username_or_email"] = usernameOrEmail;
    body["password"] = password;
    // The field is left out for an empty code rather than sent as an empty text, so accounts
    // without a second factor send only name and password.
    if (!totp.isEmpty())
        body["totp_2fa_token"] = totp;
    // Asks for a lasting session: the password is not kept, so the token cannot be renewed without
    // the person.
    body["stay_logged_in"] = true;
    // The login goes without a token even when this client has one.
    auto http = this->http();
    const QUrl target = apiUrl(QStringLiteral("user/login"));
    const PelmoraResponse response = co_await http->postJson(target, body, SendOptions {});
    co_return response.jsonMap();
}

QCoro::Task<void> LemmyApi::logout()
{
    // The session to end is the one whose token this client carries in its headers. The answer is
    // not read; a failure of the request reaches the caller as an exception.
    const QString path = QStringLiteral("user/logout");
    const Json empty = Json::object();
    co_await post(path, empty);
}

QCoro::Task<Json> LemmyApi::getCommunity(QString name)
{
    const QString path = QStringLiteral("community");
    const TextPairs query { { QStringLiteral("name"), name } };
    const Json answer = co_await get(path, query);
    // A missing "community_view" becomes null, which communityOf refuses with the same exception
    // as a malformed one.
    co_return communityOf(answer.value("community_view", Json()));
}

QCoro::Task<Json> LemmyApi::resolveCommunity(QString name)
{
    const QString path = QStringLiteral("resolve_object");
    const TextPairs query { { QStringLiteral("q"), QStringLiteral("!") + name } };
    const Json answer = co_await get(path, query);
    // The answer's "community" is a view that holds the community object under the same key again,
    // e.g. {"community": {"community": {"id": 7}}}, and communityOf takes the inner one.
    co_return communityOf(answer.value("community", Json()));
}

QCoro::Task<LemmyUpload> LemmyApi::uploadMedia(UploadBody body, QString mimeType, QString fileName)
{
    const HttpFilePart part = body.part(QStringLiteral("images[]"), fileName, mimeType);

    auto http = this->http();
    const QUrl target = endpoint(QStringLiteral("/pictrs/image"));
    SendOptions options;
    options.headers = imageHeaders();
    options.fields = TextPairs {};
    options.files = QList<HttpFilePart> { part };
    // Five minutes, since a video can be large and the connection slow.
    options.timeout = std::chrono::seconds(300);
    const QString method = QStringLiteral("POST");
    const PelmoraResponse response = co_await http->send(method, target, options);
    // The status is checked before the body is read, so the shapes below are only looked for in a
    // successful answer.
    requireSuccess(response);

    const Json answer = response.jsonMap();
    // This answer shape gives just an address. The upload then has neither delete token nor file
    // name, the two values deleteUpload needs.
    if (const auto imageUrl = answer::nonEmptyText(answer, "image_url"))
        co_return LemmyUpload { std::nullopt, std::nullopt, QUrl(*imageUrl) };

    // One part was sent, so only the first entry counts. `first` stays null when "files" is
    // missing, empty, not an array or does not begin with an object.
    Json first;
    if (const auto files = answer.find("files");
        files != answer.end() && files->is_array() && !files->empty() && files->front().is_object())
        first = files->front();
    const auto msg = answer::nonEmptyText(answer, "msg");
    const auto file = answer::nonEmptyText(first, "file");
    // Both are required: a file entry without "ok" is not taken as stored, and "ok" without a file
    // name leaves nothing to build the address from.
    if (msg == u"ok" && file)
        co_return LemmyUpload { answer::nonEmptyText(first, "delete_token"), file,
            endpoint(QStringLiteral("/pictrs/image/") + *file) };

    // A refusal can arrive with a success status, so it is raised here by hand. With msg "too
    // wide" the text reads "Your instance did not accept the image (too wide)"; status and raw
    // body go along for diagnosis.
    PublishError error
        = PublishError::of(PublishErrorKind::validation, QStringLiteral("Your instance did not accept the image"));
    if (msg)
        error.message += QStringLiteral(" (") + *msg + u')';
    error.statusCode = response.statusCode;
    error.raw = rawText(response.body());
    throw AdapterException(std::move(error));
}

QCoro::Task<bool> LemmyApi::deleteUpload(QString deleteToken, QString file)
{
    try {
        auto http = this->http();
        const QUrl target = endpoint(QStringLiteral("/pictrs/image/delete/") + deleteToken + u'/' + file);
        SendOptions options;
        options.headers = imageHeaders();
        // A refused deletion should come back as false through the status check, not as an
        // exception.
        options.throwOnError = false;
        const PelmoraResponse response = co_await http->get(target, options);
        co_return succeeded(response);
    } catch (const OperationCancelledException&) {
        // Must stand before the catch-all, or a cancelled operation would look like a failed
        // deletion and the caller would carry on.
        throw;
    } catch (...) {
        // Best effort: the caller logs that the file stays.
    }
    co_return false;
}

QCoro::Task<bool> LemmyApi::answersPiefedSite()
{
    try {
        auto http = this->http();
        SendOptions options;
        options.throwOnError = false;
        const PelmoraResponse response = co_await http->get(endpoint(QStringLiteral("/api/alpha/site")), options);
        if (!succeeded(response))
            co_return false;
        // A success status alone proves little, as a server may answer unknown paths with some
        // page; the "site" key is what decides.
        co_return response.jsonMap().contains("site");
    } catch (const OperationCancelledException&) {
        // Cancellation passes through, so that it is not mistaken for the answer "not PieFed".
        throw;
    } catch (...) {
        // Any other failure: not PieFed, as far as can be told.
    }
    co_return false;
}

// ---- shared pieces ----

std::optional<QString> normalizeLemmyCommunity(const QString& input, const QString& homeHost)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QString name;
    std::optional<QString> domain;
    if (text.contains(QStringLiteral("://"))) {
        const QUrl url(text, QUrl::TolerantMode);
        if (!url.isValid() || url.host().isEmpty())
            return std::nullopt;
        // Empty parts are skipped, so leading, doubled or trailing slashes do not shift the
        // positions: "/c/linux/" gives "c" and "linux".
        const QStringList segments = url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
        qsizetype marker = -1;
        // The first "c" or "m" is the marker and the segment after it the name, so a community
        // itself called "m" is still found in "/c/m".
        for (qsizetype i = 0; i < segments.size(); ++i) {
            if (segments[i] == u"c" || segments[i] == u"m") {
                marker = i;
                break;
            }
        }
        if (marker < 0 || marker + 1 >= segments.size())
            return std::nullopt;
        name = segments[marker + 1];
        domain = url.host().toLower();
    } else {
        // Prefixes come off in this order: "/c/linux" loses the slash, then "c/", and leaves
        // "linux".
        qsizetype start = 0;
        while (start < text.size() && (text[start] == u'!' || text[start] == u'/'))
            ++start;
        name = text.mid(start);
        if (name.startsWith(QStringLiteral("c/")) || name.startsWith(QStringLiteral("m/")))
            name = name.mid(2);
    }
    // Splits at the first "@". In "a@b@c" the rest is "b@c", which the host pattern refuses, as it
    // does the empty rest of "linux@".
    if (const qsizetype at = name.indexOf(u'@'); at >= 0) {
        const QString found = name.mid(at + 1).toLower();
        name = name.left(at);
        if (!hostNamePattern().match(found).hasMatch())
            return std::nullopt;
        domain = found;
    }
    if (!communityNamePattern().match(name).hasMatch())
        return std::nullopt;
    if (domain && *domain != homeHost.toLower())
        return name.toLower() + u'@' + *domain;
    return name.toLower();
}

QUrl parseLemmyInstance(const QString& input)
{
    QString text = input.trimmed();
    if (text.isEmpty())
        throw ConnectException(
            QStringLiteral("Enter your instance, e.g. ") + exampleInstance, QStringLiteral("instance"));
    static const QRegularExpression handle(QStringLiteral("^@?[A-Za-z0-9_.-]+@([A-Za-z0-9.-]+(?::[0-9]+)?)\\z"));
    if (const auto match = handle.match(text); match.hasMatch())
        text = match.captured(1);
    // The test looks for "://" because in "example.org:8443" a URL parser would take the host for
    // the scheme.
    if (!text.contains(QStringLiteral("://")))
        text = QStringLiteral("https://") + text;
    const QUrl parsed(text, QUrl::TolerantMode);
    const QString scheme = parsed.scheme().toLower();
    const QString host = parsed.host().toLower();
    if (parsed.isValid() && !host.isEmpty() && (scheme == u"https" || scheme == u"http")) {
        const bool local = isLocalHost(host);
        // A single word such as "lemmy" is refused unless it names a local host.
        if (host.contains(u'.') || local) {
            // Plain http is for local hosts only, since login sends the password in the request
            // body.
            if (scheme == u"http" && !local)
                throw ConnectException(
                    QStringLiteral("Use an https:// address for your instance"), QStringLiteral("instance"));
            QUrl out;
            out.setScheme(scheme);
            out.setHost(host);
            if (parsed.port() >= 0)
                out.setPort(parsed.port());
            return out;
        }
    }
    throw ConnectException(QStringLiteral("\"") + input + QStringLiteral("\" is not a valid instance address"),
        QStringLiteral("instance"));
}

std::optional<QString> lemmyErrorCode(const PelmoraResponse& response)
{
    return answer::nonEmptyText(response.jsonMap(), "error");
}

PublishError lemmyPublishError(const HttpFailure& failure, const QString& step, const DateTime& now)
{
    // The general reading of the failure. It is the last resort below and supplies the raw text,
    // and where no row applies also the retry and notAllowed flags.
    const PublishError base = failure.toPublishError(step, now);
    const PelmoraResponse& response = failure.response();
    const int status = response.statusCode;
    const auto code = lemmyErrorCode(response);
    const auto detail = errorDetail(response);
    const auto friendlyText = errorTable().sentenceOf(code);

    // Step "Post" with code "invalid_url" and detail "bad host" gives "Post: Lemmy refused the
    // link (bad host)". A detail equal to the text is not repeated, and the fallback serves codes
    // without a sentence.
    auto codedMessage = [&](const QString& fallback) {
        const QString text = friendlyText.value_or(fallback);
        QString message = step + QStringLiteral(": ") + text;
        if (detail && *detail != text)
            message += QStringLiteral(" (") + *detail + u')';
        return message;
    };
    auto make = [&](PublishErrorKind kind, QString message, bool retryable = false) {
        PublishError e = PublishError::of(kind, std::move(message), retryable, base.raw);
        e.statusCode = status;
        return e;
    };

    // Matched by status alone. Without a matching row every `said` test is false.
    const ErrorRow* byStatus = statusMeanings().match(std::nullopt, status);
    const auto said = [byStatus](QStringView meaning) { return byStatus && byStatus->message == meaning; };
    // A server error is the instance breaking down, whatever code its body carries.
    const bool refusal = !said(u"server error");
    // Skipping the table keeps a 500 whose body says "deleted" from being reported as a fault in
    // the post.
    const ErrorRow* row = refusal ? errorTable().match(code) : nullptr;
    // Stands before the other rows, so status 429 is a quota error whatever its code, and
    // "rate_limit_error" is one even under status 400. Only this branch reads the waiting time.
    if ((row && row->kind == PublishErrorKind::quota) || said(u"rate limited")) {
        PublishError e = make(PublishErrorKind::quota, codedMessage(QStringLiteral("rate limited")), true);
        e.retryAfter = response.retryAfter(now);
        return e;
    }
    if (row) {
        PublishError e = make(row->kind, codedMessage(*code));
        if (row->notAllowed)
            e.notAllowed = true;
        return e;
    }
    if (said(u"too large"))
        return make(
            PublishErrorKind::validation, step + QStringLiteral(": the file is larger than your instance accepts"));
    // Only a 404 without a code suggests that the address is no Lemmy API. One with a code is
    // Lemmy's own answer and is handled by the row above or the branch below.
    if (said(u"not found") && !code)
        return make(
            PublishErrorKind::platform, step + QStringLiteral(": endpoint not found; is this a Lemmy instance?"));
    // A code the table does not know: under status 400 it is blamed on the post, otherwise the
    // general kind stands. The code itself becomes the message.
    if (refusal && code) {
        PublishError e = make(
            said(u"bad request") ? PublishErrorKind::validation : base.kind, codedMessage(*code), base.retryable);
        e.notAllowed = base.notAllowed;
        return e;
    }
    if (refusal && detail) {
        PublishError e = make(base.kind, step + QStringLiteral(": ") + *detail, base.retryable);
        e.notAllowed = base.notAllowed;
        return e;
    }
    // Server errors end here, as do refusals with neither code nor detail.
    return base;
}

const NetworkErrors& lemmyErrors()
{
    // One object for the whole program, so the returned reference stays valid between calls.
    static const StepNamedErrors errors(lemmyPublishError);
    return errors;
}

} // namespace pelmora
