/*
 * Carries out the calls to Inkbunny's API and turns its answers into values or errors. Login
 * yields a session id, upload trades that id and the files for a submission id, and edit then
 * fills in that submission, so the calls build on one another in that order. Login, upload and
 * edit pass their answers through one check that throws on a refusal. A caught refusal is then
 * worded for the person by a small table of known codes, with a plain fallback for the rest.
 */
#include "adapters/inkbunny/inkbunny_api.h"

#include "adapters/answer_reader.h"
#include "adapters/multipart_body.h"
#include "http/http_errors.h"
#include "http/pelmora_http.h"

#include <chrono>
#include <utility>

namespace pelmora {

namespace {

/// The error codes of Inkbunny's API documentation that are more than the site's own sentence.
const ErrorTable& refusalTable()
{
    // Codes are written as text because the lookup in `mapError` compares text. The {message} mark
    // stays in the row and is replaced there by Inkbunny's own sentence.
    static const ErrorTable table {
        ErrorRow { .codes = { QStringLiteral("2") },
            .kind = PublishErrorKind::auth,
            .message = QStringLiteral("Inkbunny ended the sign-in ({message}). Reconnect Inkbunny in Accounts.") },
        ErrorRow { .codes = { QStringLiteral("6") },
            .kind = PublishErrorKind::quota,
            .retryable = true,
            .message = QStringLiteral(
                "Inkbunny allows only so many submissions an hour ({message}); PELMORA tries again later") },
    };
    return table;
}

// Reads the code whether it came as a number or as text: 6 and " 6 " both give 6, while "abc"
// gives none. The refusal is still thrown without a code; it only loses its special wording.
std::optional<std::int64_t> codeOf(const Json& value)
{
    if (const std::optional<std::int64_t> number = answer::integer(value))
        return number;
    std::optional<QString> text = answer::anyText(&value);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qlonglong parsed = text->trimmed().toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(parsed) : std::nullopt;
}

} // namespace

InkbunnyException::InkbunnyException(QString message, std::optional<std::int64_t> code)
    : PelmoraException(std::move(message))
    , m_code(code)
{ }

QString InkbunnyException::text() const
{
    return QStringLiteral("InkbunnyException(") + (m_code ? QString::number(*m_code) : QStringLiteral("null"))
        + QStringLiteral(": ") + message() + u')';
}

namespace InkbunnyAnswers {

Json checked(const PelmoraResponse& answer)
{
    const Json map = answer.jsonMap();
    // The body is tested before the status. Were the order reversed, a refusal sent with a failing
    // status would surface as a bare HttpFailure and lose Inkbunny's code and sentence.
    if (const Json* code = answer::member(map, "error_code")) {
        const std::optional<QString> said = answer::anyText(answer::member(map, "error_message"));
        throw InkbunnyException(said.value_or(QStringLiteral("Inkbunny refused the request")), codeOf(*code));
    }
    if (!JsonApi::succeeded(answer))
        throw HttpFailure(answer);
    return map;
}

InkbunnySession sessionFrom(const Json& answer)
{
    // A missing "sid" is read as an empty one, so both cases end in the same exception below.
    InkbunnySession session { answer::anyText(answer::member(answer, "sid")).value_or(QString()) };
    if (session.sid.isEmpty())
        throw InkbunnyException(QStringLiteral("Inkbunny returned no session"), std::nullopt);
    session.userId = answer::anyText(answer::member(answer, "user_id"));
    // An empty user id becomes no user id, so callers have one case to test for rather than two.
    if (session.userId && session.userId->isEmpty())
        session.userId.reset();
    return session;
}

QString submissionFrom(const Json& answer)
{
    const QString id = answer::anyText(answer::member(answer, "submission_id")).value_or(QString());
    if (id.isEmpty())
        throw InkbunnyException(QStringLiteral("Inkbunny accepted the files but returned no submission"), std::nullopt);
    return id;
}

} // namespace InkbunnyAnswers

// No authorization is set up in the base because the session id travels as a form field of the
// requests that need it.
InkbunnyApi::InkbunnyApi(AdapterContext& context, InkbunnyHosts hosts)
    : JsonApi(context, hosts.api, std::nullopt,
        Setup { .auth = ApiAuth::none,
            .acceptsJson = true,
            .network = QStringLiteral("Inkbunny"),
            .ownDomains = { QStringLiteral("inkbunny.net") } })
    , m_hosts(std::move(hosts))
{ }

QUrl InkbunnyApi::loginEndpoint(const InkbunnyHosts& hosts)
{
    return endpointAt(hosts.api, QStringLiteral("/api_login.php"));
}

QUrl InkbunnyApi::uploadEndpoint(const InkbunnyHosts& hosts)
{
    return endpointAt(hosts.api, QStringLiteral("/api_upload.php"));
}

QUrl InkbunnyApi::editEndpoint(const InkbunnyHosts& hosts)
{
    return endpointAt(hosts.api, QStringLiteral("/api_editsubmission.php"));
}

QUrl InkbunnyApi::logoutEndpoint(const InkbunnyHosts& hosts)
{
    return endpointAt(hosts.api, QStringLiteral("/api_logout.php"));
}

QString InkbunnyApi::submissionUrl(const InkbunnyHosts& hosts, const QString& id)
{
    QString web = hosts.web.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (web.endsWith(u'/'))
        web.chop(1);
    return web + QStringLiteral("/s/") + id;
}

QCoro::Task<InkbunnySession> InkbunnyApi::login(QString username, QString password)
{
    SendOptions options;
    // A failing status must come back as an answer, not an exception, so that `checked` can read
    // the refusal in its body. The other requests set this for the same reason.
    options.throwOnError = false;
    options.headers = acceptJson();
    TextPairs form;
    form.append({ QStringLiteral("username"), username });
    form.append({ QStringLiteral("password"), password });
    const PelmoraResponse answer = co_await http()->postForm(loginEndpoint(m_hosts), form, std::move(options));
    co_return InkbunnyAnswers::sessionFrom(InkbunnyAnswers::checked(answer));
}

QCoro::Task<QString> InkbunnyApi::upload(QString sid, QList<InkbunnyFile> files)
{
    MultipartBody form;
    form.field(QStringLiteral("sid"), sid);
    // The files share one field name, whose brackets mark a list, and their parts follow the order
    // of `files`. A file without a name is sent as "artwork", so its part still has one.
    for (const InkbunnyFile& file : files)
        form.file(QStringLiteral("uploadedfile[]"), file.body, file.mimeType,
            file.fileName.isEmpty() ? QStringLiteral("artwork") : file.fileName);
    SendOptions options;
    options.throwOnError = false;
    options.headers = acceptJson();
    // Puts the finished form into the options, so it has to come after the last field and before
    // the options are moved into the request.
    form.sendAsBody(options);
    const PelmoraResponse answer
        = co_await http()->send(QStringLiteral("POST"), uploadEndpoint(m_hosts), std::move(options));
    co_return InkbunnyAnswers::submissionFrom(InkbunnyAnswers::checked(answer));
}

QCoro::Task<void> InkbunnyApi::edit(TextPairs form)
{
    SendOptions options;
    options.throwOnError = false;
    options.headers = acceptJson();
    // Nothing is added to the form here: the session id and the submission id must already be in
    // it. The answer holds nothing the caller needs, so it is checked only for a refusal.
    const PelmoraResponse answer = co_await http()->postForm(editEndpoint(m_hosts), form, std::move(options));
    InkbunnyAnswers::checked(answer);
}

QCoro::Task<void> InkbunnyApi::logout(QString sid)
{
    SendOptions options;
    options.throwOnError = false;
    options.headers = acceptJson();
    TextPairs form;
    form.append({ QStringLiteral("sid"), sid });
    // A refusal in the answer goes unnoticed, since `checked` is not called; signing out does not
    // depend on what Inkbunny replies.
    co_await http()->postForm(logoutEndpoint(m_hosts), std::move(form), std::move(options));
}

PublishError InkbunnyApi::mapError(const InkbunnyException& refusal, const QString& action)
{
    const std::optional<QString> code
        = refusal.code() ? std::optional<QString>(QString::number(*refusal.code())) : std::nullopt;
    const QString prefix = action + QStringLiteral(": ");
    PublishError error;
    // A known code takes its kind, wording and retry flag from the table. Code 6 with the action
    // "Posting to Inkbunny" gives a retryable quota error that starts "Posting to Inkbunny:
    // Inkbunny allows only so many" and asks for a wait of 3600 seconds, one hour.
    if (const ErrorRow* row = refusalTable().match(code)) {
        error = PublishError::of(
            row->kind, prefix + fillIn(row->message, { { u"message", refusal.message() } }), row->retryable);
        // Inkbunny counts submissions by the hour and says no more than that.
        if (row->kind == PublishErrorKind::quota)
            error.retryAfter = std::chrono::seconds(3600);
    } else {
        // Other codes keep Inkbunny's own sentence behind the action.
        error = PublishError::of(PublishErrorKind::platform, prefix + refusal.message());
    }
    // The raw detail keeps the code, which the worded message may not show.
    error.raw = refusal.text();
    return error;
}

const NetworkErrors& inkbunnyErrors()
{
    // Built once, on first use, and shared by reference afterwards. Failing statuses are worded by
    // the HttpFailure itself; the two sentences cover a request that timed out or got no
    // connection.
    static const NetworkErrors errors([](const HttpFailure& failure, const FailureScene& scene,
                                          const DateTime& now) { return failure.toPublishError(scene.place(), now); },
        ReachWording { .timedOut = QStringLiteral("Could not reach Inkbunny ({reason})"),
            .transport = QStringLiteral("Could not reach Inkbunny ({reason})") });
    return errors;
}

} // namespace pelmora
