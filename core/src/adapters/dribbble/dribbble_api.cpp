/*
 * Sends the requests for the profile, a new shot and the account's shots, and turns Dribbble's
 * answers into plain values and worded errors. Each request switches off the HTTP layer's own
 * throwing and passes its answer to `requireSuccess`, so the parsers in `DribbbleAnswers` see only
 * successful answers, apart from `errorText`, which reads refusals. A refusal travels as an
 * HttpFailure through `dribbbleErrors` to `mapFailure`, which picks a row of the table by status.
 * The parsers take missing fields as none or empty and leave it to the caller to decide what is
 * indispensable.
 */
#include "adapters/dribbble/dribbble_api.h"

#include "adapters/answer_reader.h"
#include "adapters/multipart_body.h"
#include "http/pelmora_http.h"

#include <QRegularExpression>

#include <utility>

namespace pelmora {

namespace {

/// Dribbble's answers by status (the API's documentation of "Client Errors" and "Rate Limiting").
const ErrorTable& refusalTable()
{
    // `mapFailure` fills {detail} with what the answer said. Statuses 401 and 403 share a kind,
    // but only 403 sets `notAllowed`: the sign-in works and the account lacks the right. A status
    // without a row keeps the general error's kind.
    static const ErrorTable table {
        ErrorRow { .statuses = { 401 },
            .kind = PublishErrorKind::auth,
            .message = QStringLiteral("Dribbble refused the sign-in ({detail}). Reconnect Dribbble in Accounts.") },
        ErrorRow { .statuses = { 403 },
            .kind = PublishErrorKind::auth,
            .notAllowed = true,
            .message = QStringLiteral("Dribbble does not let this account upload shots yet ({detail}). Shots need "
                                      "an approved Designer account (a player) or a team.") },
        ErrorRow {
            .statuses = { 400, 422 }, .kind = PublishErrorKind::validation, .message = QStringLiteral("{detail}") },
        ErrorRow { .statuses = { 429 },
            .kind = PublishErrorKind::quota,
            .retryable = true,
            .message
            = QStringLiteral("Dribbble allows 60 requests a minute and 1,440 a day; PELMORA tries again later"),
            .waits = true },
    };
    return table;
}

std::optional<DateTime> timeOf(const std::optional<QString>& text)
{
    // A missing time and an unreadable one both become none, which `findPublished` accepts as a
    // possible match.
    return text ? DateTime::tryParse(*text) : std::nullopt;
}

} // namespace

namespace DribbbleAnswers {

DribbbleUser userFrom(const Json& answer)
{
    DribbbleUser user;
    user.login = answer::text(answer, "login").value_or(QString());
    user.id = answer::anyText(answer::member(answer, "id"));
    user.name = answer::text(answer, "name");
    // Empty addresses count as none, so that `connectApi` can put its own profile address in place
    // of an empty one.
    user.avatarUrl = answer::nonEmptyText(answer, "avatar_url");
    user.htmlUrl = answer::nonEmptyText(answer, "html_url");
    user.canUploadShot = answer::flag(answer, "can_upload_shot");
    return user;
}

QList<DribbbleListedShot> shotsFrom(const Json& answer)
{
    QList<DribbbleListedShot> shots;
    if (!answer.is_array())
        return shots;
    for (const Json& item : answer) {
        if (!item.is_object())
            continue;
        const std::optional<QString> id = answer::anyText(answer::member(item, "id"));
        // A shot without an id is left out, since neither a link nor a publish result could be
        // made from it.
        if (!id || id->trimmed().isEmpty())
            continue;
        shots.append({ id->trimmed(), answer::text(item, "title").value_or(QString()),
            timeOf(answer::text(item, "published_at")) });
    }
    return shots;
}

std::optional<QString> shotIdFrom(const std::optional<QString>& location)
{
    // For a path "/v2/shots/123-sunset" the segments are "v2", "shots" and "123-sunset", and the
    // result is "123". A missing Location becomes an empty URL without segments and gives none. A
    // query is ignored because only the path is split.
    const QUrl url(location.value_or(QString()));
    const QStringList segments = url.path().split(u'/', Qt::SkipEmptyParts);
    const qsizetype at = segments.lastIndexOf(QStringLiteral("shots"));
    // Guards the access to the next segment: a path ending in "/shots/" has nothing after it.
    if (at < 0 || at + 1 >= segments.size())
        return std::nullopt;
    static const QRegularExpression digits(QStringLiteral("^\\d+"));
    const QRegularExpressionMatch match = digits.match(segments[at + 1]);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured();
}

std::optional<QString> errorText(const PelmoraResponse& answer)
{
    // A "message" of "Validation failed" with one error for "title" saying "is too long" gives
    // "Validation failed; title is too long". An entry without a message is skipped even when it
    // names an attribute.
    const Json map = answer.jsonMap();
    QStringList parts;
    if (const std::optional<QString> message = answer::text(map, "message"); message && !message->trimmed().isEmpty())
        parts.append(message->trimmed());
    if (const Json* errors = answer::member(map, "errors"); errors && errors->is_array()) {
        for (const Json& entry : *errors) {
            if (!entry.is_object())
                continue;
            const std::optional<QString> message = answer::text(entry, "message");
            if (!message)
                continue;
            const std::optional<QString> attribute = answer::text(entry, "attribute");
            parts.append(attribute ? *attribute + u' ' + *message : *message);
        }
    }
    if (const std::optional<QString> description = answer::text(map, "error_description"))
        parts.append(*description);
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral("; "));
}

} // namespace DribbbleAnswers

DribbbleApi::DribbbleApi(AdapterContext& context, DribbbleHosts hosts, QString accessToken)
    : JsonApi(context, hosts.api, std::move(accessToken),
        Setup { .auth = ApiAuth::bearer,
            .acceptsJson = true,
            .network = QStringLiteral("Dribbble"),
            .ownDomains = { QStringLiteral("dribbble.com") } })
    , m_hosts(std::move(hosts))
{ }

QUrl DribbbleApi::authorizationEndpoint(const DribbbleHosts& hosts)
{
    // An address set in the hosts wins over the website's own page, which is how the sign-in can
    // be pointed elsewhere.
    return hosts.authorizePage.value_or(endpointAt(hosts.web, QStringLiteral("/oauth/authorize")));
}

QUrl DribbbleApi::tokenEndpoint(const DribbbleHosts& hosts)
{
    return hosts.tokenEndpoint.value_or(endpointAt(hosts.web, QStringLiteral("/oauth/token")));
}

QString DribbbleApi::shotUrl(const DribbbleHosts& hosts, const QString& id)
{
    QString web = hosts.web.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (web.endsWith(u'/'))
        web.chop(1);
    return web + QStringLiteral("/shots/") + id;
}

QCoro::Task<DribbbleUser> DribbbleApi::user()
{
    SendOptions options;
    options.headers = headers();
    options.throwOnError = false;
    // Reading changes nothing at Dribbble, so repeating the request does no harm. `createShot`
    // does not set this, because a repeated POST could make a second shot.
    options.retrySafe = true;
    const PelmoraResponse answer = co_await http()->get(endpoint(QStringLiteral("/v2/user")), std::move(options));
    requireSuccess(answer);
    co_return DribbbleAnswers::userFrom(answer.jsonMap());
}

QCoro::Task<std::optional<QString>> DribbbleApi::createShot(
    UploadBody body, QString mimeType, QString fileName, QString description, QStringList tags, QString title)
{
    MultipartBody form;
    form.field(QStringLiteral("title"), title);
    if (!description.isEmpty())
        form.field(QStringLiteral("description"), description);
    for (const QString& tag : tags)
        form.field(QStringLiteral("tags[]"), tag);
    form.file(QStringLiteral("image"), body, mimeType, fileName.isEmpty() ? QStringLiteral("shot") : fileName);
    SendOptions options;
    options.headers = headers();
    options.throwOnError = false;
    // Comes after the headers are assigned, since that assignment replaces them whole and would
    // drop a header the form had set.
    form.sendAsBody(options);
    const PelmoraResponse answer
        = co_await http()->send(QStringLiteral("POST"), endpoint(QStringLiteral("/v2/shots")), std::move(options));
    requireSuccess(answer);
    // The shot exists once `requireSuccess` has passed, so a missing or unreadable Location gives
    // no id instead of an error that would invite another upload.
    const auto location = answer.headers.constFind(QStringLiteral("location"));
    co_return DribbbleAnswers::shotIdFrom(
        location == answer.headers.constEnd() ? std::nullopt : std::optional<QString>(*location));
}

QCoro::Task<QList<DribbbleListedShot>> DribbbleApi::latestShots()
{
    SendOptions options;
    options.headers = headers();
    options.throwOnError = false;
    options.retrySafe = true;
    TextPairs query;
    // Only this one page is fetched, so a shot with 100 newer ones above it is not found by a
    // retry.
    query.append({ QStringLiteral("per_page"), QStringLiteral("100") });
    const QUrl url = endpoint(QStringLiteral("/v2/user/shots"), query);
    const PelmoraResponse answer = co_await http()->get(url, std::move(options));
    requireSuccess(answer);
    co_return DribbbleAnswers::shotsFrom(answer.json().value_or(Json::array()));
}

PublishError DribbbleApi::mapFailure(const HttpFailure& failure, const QString& context, const DateTime& now)
{
    // The general error supplies the raw answer and, for a status without a row, everything but
    // the message.
    const PublishError base = failure.toPublishError(context, now);
    const PelmoraResponse& answer = failure.response();
    // An answer without usable text is described by its status, for example "HTTP 502".
    const QString detail
        = DribbbleAnswers::errorText(answer).value_or(QStringLiteral("HTTP %1").arg(answer.statusCode));
    const ErrorRow* row = refusalTable().match(std::nullopt, answer.statusCode);
    PublishError error = base;
    if (row) {
        // A fresh error replaces the general one, so status, permission flag and waiting time have
        // to be set again. A 422 saying "title is too long" while posting reads "Posting to
        // Dribbble: title is too long".
        error = PublishError::of(row->kind,
            context + QStringLiteral(": ") + fillIn(row->message, { { u"detail", detail } }), row->retryable);
        error.statusCode = answer.statusCode;
        error.notAllowed = row->notAllowed;
        // Only the row for 429 waits; the time comes from the answer itself, reckoned from `now`.
        if (row->waits)
            error.retryAfter = answer.retryAfter(now);
    } else {
        error.message = context + QStringLiteral(": ") + detail;
    }
    // `PublishError::of` was given no raw text above, so it is restored here for errors built from
    // a row.
    error.raw = base.raw;
    return error;
}

const NetworkErrors& dribbbleErrors()
{
    // One shared object for the whole run, so the returned reference stays valid. The mapping
    // captures nothing and takes the step's name from the scene it is given.
    static const NetworkErrors errors(
        [](const HttpFailure& failure, const FailureScene& scene, const DateTime& now) {
            return DribbbleApi::mapFailure(failure, scene.place(), now);
        },
        ReachWording { .timedOut = QStringLiteral("Could not reach Dribbble ({reason})"),
            .transport = QStringLiteral("Could not reach Dribbble ({reason})") });
    return errors;
}

} // namespace pelmora
