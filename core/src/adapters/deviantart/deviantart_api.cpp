/*
 * Talks to DeviantArt's web API and turns its JSON into the types the adapter works with. The
 * requests share the headers and the throw-on-error rule from options(), except revoke, which
 * builds its own. A successful answer goes through jsonOf to the matching reader in
 * DeviantArtAnswers, and the readers answer missing fields with empty values instead of throwing.
 * A refusal arrives as an exception, and mapFailure picks its kind, retry advice and sentence from
 * refusalTable.
 */
#include "adapters/deviantart/deviantart_api.h"

#include "adapters/answer_reader.h"
#include "adapters/multipart_body.h"
#include "util/json.h"

#include <utility>

namespace pelmora {

namespace {

/// Marks of an error answer the table reads besides its code and status.
const QString unverifiedMark = QStringLiteral("unverified");
const QString invalidTokenMark = QStringLiteral("invalid_token");

/// DeviantArt's error answers (the API's documentation of errors and of each endpoint), first match first.
/// "{detail}" is DeviantArt's own sentence, else "HTTP <status>"; "{site}" the web host.
const ErrorTable& refusalTable()
{
    // Order decides here. The row for an unverified email stands before the rows by status, so a
    // 401 or 403 with that mark gets its own advice. The row for a full Sta.sh stands before the
    // plain 400 row, so it counts as quota and not as a faulty post. Rows with codes can match
    // only when mapFailure passes a code on. Words to look for are written in lower case, as the
    // text is lowered before the match.
    static const ErrorTable table {
        ErrorRow { .kind = PublishErrorKind::auth,
            .notAllowed = true,
            .message = QStringLiteral("DeviantArt wants you to verify your email address first. Verify it on {site}, "
                                      "then try again."),
            .marks = { unverifiedMark } },
        ErrorRow { .statuses = { 401 },
            .kind = PublishErrorKind::auth,
            .message = QStringLiteral("DeviantArt refused the sign-in ({detail}). Reconnect DeviantArt in Accounts."),
            .marks = { invalidTokenMark } },
        ErrorRow { .statuses = { 403 },
            .kind = PublishErrorKind::auth,
            .notAllowed = true,
            .message = QStringLiteral("DeviantArt says PELMORA may not post for you ({detail}). Reconnect DeviantArt "
                                      "and allow every permission."),
            .mentions = { { QStringLiteral("insufficient_scope") } } },
        ErrorRow { .statuses = { 429 },
            .kind = PublishErrorKind::quota,
            .retryable = true,
            .message = QStringLiteral("DeviantArt is rate limiting requests; PELMORA tries again later"),
            .waits = true },
        // The publish step's own codes (read only while publishing).
        ErrorRow { .codes = { QStringLiteral("0") },
            .kind = PublishErrorKind::validation,
            .message
            = QStringLiteral("you have to accept DeviantArt's submission policy first (submit once on {site})") },
        ErrorRow { .codes = { QStringLiteral("1") },
            .kind = PublishErrorKind::validation,
            .message
            = QStringLiteral("you have to accept DeviantArt's terms of service first (submit once on {site})") },
        ErrorRow { .codes = { QStringLiteral("2"), QStringLiteral("3") },
            .kind = PublishErrorKind::validation,
            .message = QStringLiteral("DeviantArt did not accept the category ({detail})") },
        ErrorRow { .codes = { QStringLiteral("4") },
            .kind = PublishErrorKind::validation,
            .message = QStringLiteral("DeviantArt did not accept the licence options ({detail})") },
        ErrorRow { .codes = { QStringLiteral("5") },
            .kind = PublishErrorKind::validation,
            .message = QStringLiteral("the display resolution is larger than the image") },
        ErrorRow { .codes = { QStringLiteral("8") },
            .kind = PublishErrorKind::validation,
            .message = QStringLiteral("DeviantArt needs a preview image for this file") },
        ErrorRow { .codes = { QStringLiteral("9") },
            .kind = PublishErrorKind::validation,
            .message = QStringLiteral("this Sta.sh item is already published") },
        // A Sta.sh without room for the file: no retry helps until the person makes room.
        ErrorRow { .kind = PublishErrorKind::quota,
            .message = QStringLiteral("your Sta.sh is full ({detail}). Make room in it on {site}/stash, then retry"),
            .mentions = { { QStringLiteral("sta.sh"), QStringLiteral("stash") },
                { QStringLiteral("full"), QStringLiteral("space"), QStringLiteral("storage"),
                    QStringLiteral("quota") } } },
        ErrorRow { .statuses = { 400 }, .kind = PublishErrorKind::validation, .message = QStringLiteral("{detail}") },
        ErrorRow { .statuses = serverErrorStatuses(),
            .kind = PublishErrorKind::network,
            .retryable = true,
            .message = QStringLiteral("DeviantArt had a problem ({detail}); PELMORA tries again later"),
            .waits = true },
    };
    return table;
}

// Reads whole seconds since 1970 and turns them into milliseconds: 1,700,000,000 becomes
// 1,700,000,000,000. Zero, negative or overly large values and anything that is no integer count
// as no time. The upper limit also keeps the multiplication by 1000 well within 64 bits.
std::optional<DateTime> unixTime(const Json* value)
{
    const std::optional<std::int64_t> seconds = answer::integer(value);
    if (!seconds || *seconds <= 0 || *seconds > 253'402'300'799)
        return std::nullopt;
    return DateTime::fromMillisecondsSinceEpoch(*seconds * 1000, true);
}

Json jsonOf(const PelmoraResponse& response)
{
    // With exceptions turned off, a body that is not JSON, such as an HTML error page, gives a
    // discarded value instead of a throw. mapFailure depends on this, as it would otherwise fail
    // while describing a failure.
    return Json::parse(response.bodyBytes.toStdString(), nullptr, false);
}

} // namespace

namespace DeviantArtAnswers {

// A missing username becomes an empty string, which connectApi refuses. The user id and the
// picture are optional and stay unset when absent.
DeviantArtUser userFrom(const Json& answer)
{
    return DeviantArtUser { .username = answer::text(answer, "username").value_or(QString()).trimmed(),
        .userId = answer::id(answer::member(answer, "userid")),
        .avatarUrl = answer::nonEmptyText(answer, "usericon") };
}

std::optional<QString> itemIdFrom(const Json& answer)
{
    return answer::id(answer::member(answer, "itemid"));
}

// Both the address and the id are needed. If either is missing the result is empty, and the
// adapter then reports the outcome as unknown rather than the post as failed.
std::optional<DeviantArtDeviation> deviationFrom(const Json& answer)
{
    const std::optional<QString> url = answer::nonEmptyText(answer, "url");
    const std::optional<QString> id = answer::id(answer::member(answer, "deviationid"));
    if (!url || !id)
        return std::nullopt;
    return DeviantArtDeviation { *id, *url };
}

// An answer without a list of results gives an empty list. An entry without an id is dropped,
// while one lacking a title, an address or a time is kept with that value empty, and the caller
// decides whether it can be matched.
QList<DeviantArtListedDeviation> galleryFrom(const Json& answer)
{
    QList<DeviantArtListedDeviation> out;
    const Json& results = answer::field(answer, "results");
    if (!results.is_array())
        return out;
    for (const Json& item : results) {
        const std::optional<QString> id = answer::id(answer::member(item, "deviationid"));
        if (!id)
            continue;
        out.append(DeviantArtListedDeviation { .deviationId = *id,
            .title = answer::text(item, "title").value_or(QString()),
            .url = answer::nonEmptyText(item, "url"),
            .published = unixTime(answer::member(item, "published_time")) });
    }
    return out;
}

// The id stands in the entry itself, title and creation time in its metadata. An answer without a
// list of entries gives an empty list, which findPublished takes as no item left behind.
QList<DeviantArtStashItem> stashFrom(const Json& answer)
{
    QList<DeviantArtStashItem> out;
    const Json& entries = answer::field(answer, "entries");
    if (!entries.is_array())
        return out;
    for (const Json& entry : entries) {
        const std::optional<QString> id = answer::id(answer::member(entry, "itemid"));
        const Json& metadata = answer::field(entry, "metadata");
        // An entry without metadata is an item taken out of Sta.sh (published or deleted).
        if (!id || !metadata.is_object())
            continue;
        out.append(DeviantArtStashItem { .itemId = *id,
            .title = answer::text(metadata, "title").value_or(QString()),
            .created = unixTime(answer::member(metadata, "creation_time")) });
    }
    return out;
}

// The description is preferred because it is a sentence, the error name comes next. Text of spaces
// alone counts as missing: a blank description with the error "invalid_request" gives
// "invalid_request".
std::optional<QString> errorText(const Json& answer)
{
    for (const char* key : { "error_description", "error" }) {
        const std::optional<QString> said = answer::text(answer, key);
        if (said && !said->trimmed().isEmpty())
            return said->trimmed();
    }
    return std::nullopt;
}

// The code may be 0, which has a row of its own in the table, so callers have to test whether a
// value is there and not whether it differs from zero.
std::optional<std::int64_t> errorCode(const Json& answer)
{
    return answer::integer(answer::member(answer, "error_code"));
}

} // namespace DeviantArtAnswers

// Sent as dA-minor-version with the requests built from options(). The readers above expect the
// field names of the answers to this version, so the two have to be changed together.
const QString DeviantArtApi::minorVersion = QStringLiteral("20240701");

// The base class is initialised before m_hosts, so hosts.api is read before hosts is moved into
// the member. The member is kept because revoke needs the web host, which the base class is not
// given.
DeviantArtApi::DeviantArtApi(AdapterContext& context, DeviantArtHosts hosts, QString accessToken)
    : JsonApi(context, hosts.api, std::move(accessToken),
        Setup { .auth = ApiAuth::bearer,
            .acceptsJson = true,
            .network = QStringLiteral("DeviantArt"),
            .ownDomains = { QStringLiteral("deviantart.com") } })
    , m_hosts(std::move(hosts))
{ }

// An address set for the sign-in page wins; without one the page is found under the web host.
// tokenEndpoint follows the same rule, while revokeEndpoint has no such setting and is always
// built from the web host.
QUrl DeviantArtApi::authorizationEndpoint(const DeviantArtHosts& hosts)
{
    return hosts.authorizePage.value_or(endpointAt(hosts.web, QStringLiteral("/oauth2/authorize")));
}

QUrl DeviantArtApi::tokenEndpoint(const DeviantArtHosts& hosts)
{
    return hosts.tokenEndpoint.value_or(endpointAt(hosts.web, QStringLiteral("/oauth2/token")));
}

QUrl DeviantArtApi::revokeEndpoint(const DeviantArtHosts& hosts)
{
    return endpointAt(hosts.web, QStringLiteral("/oauth2/revoke"));
}

SendOptions DeviantArtApi::options() const
{
    SendOptions options;
    TextPairs sent = headers();
    sent.append({ QStringLiteral("dA-minor-version"), minorVersion });
    options.headers = std::move(sent);
    // Makes a refusal by DeviantArt an exception. The methods below can therefore read an answer
    // as a success without testing its status, and the callers get the failure that mapFailure
    // needs.
    options.throwOnError = true;
    return options;
}

QCoro::Task<DeviantArtUser> DeviantArtApi::whoami()
{
    SendOptions sent = options();
    // Reading changes nothing at DeviantArt, so this request may be repeated. submit and publish
    // leave the flag alone, because sending them twice could leave a second item or deviation.
    sent.retrySafe = true;
    const PelmoraResponse answer
        = co_await http()->get(endpoint(QStringLiteral("/api/v1/oauth2/user/whoami")), std::move(sent));
    co_return DeviantArtAnswers::userFrom(jsonOf(answer));
}

// Sends the file and its details as one multipart form and returns the id of the new Sta.sh item.
// An empty result does not mean a refusal, which would have thrown: DeviantArt took the request,
// but its answer held no readable id.
QCoro::Task<std::optional<QString>> DeviantArtApi::submit(UploadBody body, QString mimeType, QString fileName,
    QString title, QString artistComments, QStringList tags, bool aiGenerated, bool noAi)
{
    MultipartBody form;
    form.field(QStringLiteral("title"), title);
    form.field(QStringLiteral("artist_comments"), artistComments);
    // Each tag is a field of its own under the same name, so the tags "ink" and "cat" give two
    // "tags[]" fields. Without tags the field is left out.
    for (const QString& tag : tags)
        form.field(QStringLiteral("tags[]"), tag);
    form.field(QStringLiteral("is_ai_generated"), aiGenerated ? QStringLiteral("true") : QStringLiteral("false"));
    form.field(QStringLiteral("noai"), noAi ? QStringLiteral("true") : QStringLiteral("false"));
    // The file part needs a name, and the adapter passes an empty one when the attachment has
    // none, so a fixed name fills the gap.
    form.file(QStringLiteral("file"), body, mimeType, fileName.isEmpty() ? QStringLiteral("artwork") : fileName);
    SendOptions sent = options();
    // Comes after options(), because it adds the form to the options already made; making them
    // afterwards would lose the body.
    form.sendAsBody(sent);
    const PelmoraResponse answer = co_await http()->send(
        QStringLiteral("POST"), endpoint(QStringLiteral("/api/v1/oauth2/stash/submit")), std::move(sent));
    co_return DeviantArtAnswers::itemIdFrom(jsonOf(answer));
}

// Publishes an item that is already in Sta.sh; the form comes from deviantArtPublishForm. As in
// submit, an empty result means that the call was accepted but the answer named no deviation.
QCoro::Task<std::optional<DeviantArtDeviation>> DeviantArtApi::publish(TextPairs form)
{
    const PelmoraResponse answer = co_await http()->postForm(
        endpoint(QStringLiteral("/api/v1/oauth2/stash/publish")), std::move(form), options());
    co_return DeviantArtAnswers::deviationFrom(jsonOf(answer));
}

// Makes one request for up to 24 deviations and fetches no further page, so a post beyond those is
// not found by the search before a retry.
QCoro::Task<QList<DeviantArtListedDeviation>> DeviantArtApi::latestDeviations()
{
    SendOptions sent = options();
    sent.retrySafe = true;
    TextPairs query;
    query.append({ QStringLiteral("limit"), QStringLiteral("24") });
    // Asks for mature works as well. Without them a mature post that did go live would be missing
    // from the list, and the retry would take it for unpublished.
    query.append({ QStringLiteral("mature_content"), QStringLiteral("true") });
    const QUrl url = endpoint(QStringLiteral("/api/v1/oauth2/gallery/all"), query);
    const PelmoraResponse answer = co_await http()->get(url, std::move(sent));
    co_return DeviantArtAnswers::galleryFrom(jsonOf(answer));
}

// Makes one request for up to 120 entries. stashFrom may return fewer than DeviantArt sent, since
// it drops entries without an id or metadata.
QCoro::Task<QList<DeviantArtStashItem>> DeviantArtApi::stashItems()
{
    SendOptions sent = options();
    sent.retrySafe = true;
    TextPairs query;
    query.append({ QStringLiteral("limit"), QStringLiteral("120") });
    const QUrl url = endpoint(QStringLiteral("/api/v1/oauth2/stash/delta"), query);
    const PelmoraResponse answer = co_await http()->get(url, std::move(sent));
    co_return DeviantArtAnswers::stashFrom(jsonOf(answer));
}

// The token to revoke travels in the form, and the request does not use the common options. With
// throwOnError off, a refusal passes without an exception, so the warning in the adapter's
// disconnect covers failures to send and not refusals by status.
QCoro::Task<void> DeviantArtApi::revoke(QString token)
{
    SendOptions sent;
    sent.headers = acceptJson();
    sent.throwOnError = false;
    TextPairs form;
    form.append({ QStringLiteral("token"), token });
    co_await http()->postForm(revokeEndpoint(m_hosts), std::move(form), std::move(sent));
}

// Starts from the general error for the failure and overwrites it with the first matching row.
// Fields not set here, such as outcomeUnknown, keep the value of the general error, and the
// adapter's publish reads that one to decide whether the item is still waiting in Sta.sh.
PublishError DeviantArtApi::mapFailure(
    const HttpFailure& failure, const QString& context, const DateTime& now, bool publishing)
{
    const PublishError base = failure.toPublishError(context, now);
    const PelmoraResponse& response = failure.response();
    const int status = response.statusCode;
    const Json body = jsonOf(response);
    const QString detail = DeviantArtAnswers::errorText(body).value_or(QStringLiteral("HTTP %1").arg(status));
    // Read separately from the detail, which holds only the description when there is one and
    // would then hide the error name.
    const QString error = answer::text(body, "error").value_or(QString());
    const std::optional<std::int64_t> code = DeviantArtAnswers::errorCode(body);

    QStringList marks;
    // The name may stand in either field, so both are searched. The invalid_token mark below is
    // stricter and looks at the error name alone.
    if (error == u"unverified_account" || detail.contains(u"unverified_account"))
        marks.append(unverifiedMark);
    if (error == u"invalid_token")
        marks.append(invalidTokenMark);
    // The codes have their table meaning only for the publish call. While publishing, code 5 leads
    // to "the display resolution is larger than the image"; in another step the same answer is
    // judged by its status, marks and words. The test is for a code being there, so code 0 counts.
    const std::optional<QString> codeKey
        = publishing && code ? std::optional<QString>(QString::number(*code)) : std::nullopt;
    // The rows read DeviantArt's error name and its sentence together.
    const ErrorRow* row = refusalTable().match(codeKey, status, (error + u' ' + detail).toLower(), marks);

    PublishError out = base;
    const QString prefix = context + QStringLiteral(": ");
    // Without a matching row the general error's kind and retry advice stay, and only the sentence
    // is replaced by the step and DeviantArt's own words.
    if (!row) {
        out.message = prefix + detail;
        return out;
    }
    out.kind = row->kind;
    out.retryable = row->retryable;
    out.notAllowed = row->notAllowed ? std::optional<bool>(true) : std::nullopt;
    // Only rows that wait, those for rate limits and server trouble, take over the time DeviantArt
    // asks for. For the others a waiting time is cleared, even if the general error had one.
    out.retryAfter = row->waits ? response.retryAfter(now) : std::nullopt;
    out.statusCode = status;
    out.message
        = prefix + fillIn(row->message, { { u"detail", detail }, { u"site", QString::fromLatin1(deviantArtSite) } });
    return out;
}

// Builds the fields of the publish call. Maturity is spread over two of them: general gives
// is_mature "false" and no level, mature gives "true" with "moderate", adult gives "true" with
// "strict".
TextPairs deviantArtPublishForm(const QString& itemId, const ArtworkDetails& artwork)
{
    TextPairs form;
    form.append({ QStringLiteral("itemid"), itemId });
    form.append({ QStringLiteral("is_mature"),
        artwork.maturity == ArtworkMaturity::general ? QStringLiteral("false") : QStringLiteral("true") });
    if (artwork.maturity == ArtworkMaturity::mature)
        form.append({ QStringLiteral("mature_level"), QStringLiteral("moderate") });
    else if (artwork.maturity == ArtworkMaturity::adult)
        form.append({ QStringLiteral("mature_level"), QStringLiteral("strict") });
    form.append(
        { QStringLiteral("is_ai_generated"), artwork.aiGenerated ? QStringLiteral("true") : QStringLiteral("false") });
    // The AI fields were already sent with the upload and are sent again here, so the deviation
    // gets the post's present settings even when the Sta.sh item comes from an earlier attempt.
    form.append(
        { QStringLiteral("noai"), artwork.disallowAiTraining ? QStringLiteral("true") : QStringLiteral("false") });
    return form;
}

// Built once, at the first call, and shared afterwards. The scene is ignored and the step's name
// is fixed, so refusals of the searches in findPublished begin with "Posting to DeviantArt" too.
// Timeouts and connection failures share one sentence, with the reason filled in.
const NetworkErrors& deviantArtErrors()
{
    static const NetworkErrors errors(
        [](const HttpFailure& failure, const FailureScene&, const DateTime& now) {
            return DeviantArtApi::mapFailure(failure, QStringLiteral("Posting to DeviantArt"), now);
        },
        ReachWording { .timedOut = QStringLiteral("Could not reach DeviantArt ({reason})"),
            .transport = QStringLiteral("Could not reach DeviantArt ({reason})") });
    return errors;
}

} // namespace pelmora
