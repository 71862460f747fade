/*
 * Finds the REST root of a WordPress site, sends signed requests to it and words its refusals.
 * Discovery probes the candidate roots one after the other and, when the index reports another
 * home for the same site, repeats the search there. The root it returns is what a client is built
 * on: the client fixes its authorization once in the constructor, and its calls build their
 * addresses with the root's route(). A refusal ends in mapWordPressFailure, which picks a row of a
 * static table by error code, status, label and marks. The address checks between these parts
 * decide where a password or a browser may be sent.
 */
#include "adapters/wordpress/wordpress_api.h"

#include "adapters/blog_common.h"
#include "adapters/connect_spec.h"
#include "adapters/failure_funnel.h"
#include "adapters/json_api.h"
#include "http/local_host.h"
#include "util/exceptions.h"
#include "util/redaction.h"

#include <QStringList>

namespace pelmora {
namespace {

const QString restRoute = QStringLiteral("rest_route");

/// A text member of a JSON object when it is not blank.
std::optional<QString> textOf(const Json& map, const char* key)
{
    if (!map.is_object())
        return std::nullopt;
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string())
        return std::nullopt;
    const QString text = QString::fromStdString(it->get<std::string>());
    // Only the test uses a trimmed copy: the text returned keeps its outer spaces.
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

// ---- the REST root ----

QUrl WordPressRoot::route(QString path, const TextPairs& query) const
{
    // "/wp/v2/posts" and "wp/v2/posts" give the same address; a second leading slash would stay.
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    QUrl out = m_base;
    QStringList items;
    // Slashes stay readable, while "&", "=" and "+" inside a key or value are escaped, so a term
    // named "R&B" cannot split into two query items.
    const auto item = [](const QString& key, const QString& value) -> QString {
        return QString::fromLatin1(QUrl::toPercentEncoding(key, "/")) + u'='
            + QString::fromLatin1(QUrl::toPercentEncoding(value, "/"));
    };
    if (queryStyle()) {
        items << item(restRoute, QStringLiteral("/") + path);
    } else {
        // path() and setPath() both work on the decoded form, so a percent sign in a route is a
        // plain character, not the start of an escape.
        QString base = out.path();
        if (!base.endsWith(u'/'))
            base += u'/';
        out.setPath(base + path);
    }
    for (const auto& [key, value] : query)
        items << item(key, value);
    // A null string removes the query altogether, so a pretty route without parameters ends
    // without a "?".
    out.setQuery(items.isEmpty() ? QString() : items.join(u'&'));
    return out;
}

QList<WordPressRoot> WordPressRoot::candidates(const QUrl& site)
{
    QString text = site.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash);
    while (text.endsWith(u'/'))
        text.chop(1);
    return { WordPressRoot(QUrl(text + QStringLiteral("/wp-json/"))),
        WordPressRoot(QUrl(text + QStringLiteral("/?rest_route=/"))) };
}

// ---- discovery ----

namespace {

/// The hosted WordPress service, whose sites have no application passwords of this kind.
const QString hostedDomain = QStringLiteral("wordpress.com");

/// The most of a REST index kept; a site's index lists every route and runs to a few hundred kilobytes.
constexpr qint64 indexAnswerLimit = 8 * 1024 * 1024;

// The outcome of one root: either `found` is set and `reason` is empty, or `found` is empty and
// `reason` says why.
struct Probe {
    std::optional<std::pair<WordPressRoot, Json>> found;
    QString reason;
};

// An ordinary miss is returned as a value instead of thrown, so that the caller can go on to the
// next candidate.
QCoro::Task<Probe> probeRoot(WordPressRoot root, std::shared_ptr<PelmoraHttp> http)
{
    SendOptions options;
    options.headers = JsonApi::acceptJson();
    // A refusal has to arrive as a response here: a 404 is then read below and becomes the reason
    // "HTTP 404".
    options.throwOnError = false;
    options.retrySafe = true;
    options.answerLimit = indexAnswerLimit;
    const QUrl target = root.route(QString());
    std::exception_ptr error;
    try {
        const PelmoraResponse response = co_await http->get(target, options);
        Json index = response.jsonMap();
        const auto it = index.find("namespaces");
        bool wp = false;
        // A missing or odd "namespaces" member leaves `wp` false, and entries that are not strings
        // are passed over.
        if (it != index.end() && it->is_array())
            for (const Json& name : *it)
                wp = wp || (name.is_string() && name.get<std::string>() == "wp/v2");
        // Success alone is not enough: a site that answers every path with an ordinary page would
        // pass. Such an answer is reported as "HTTP 200".
        if (JsonApi::succeeded(response) && wp)
            co_return Probe { std::pair { root, std::move(index) }, QString() };
        co_return Probe { std::nullopt, QStringLiteral("HTTP %1").arg(response.statusCode) };
    } catch (...) {
        error = std::current_exception();
    }
    // A cancellation, a bug or a failure already decided says nothing about this root, so it
    // leaves discovery at once. Whatever else went wrong becomes a reason, and the next root gets
    // its turn.
    const FailureClass kind = classifyFailure(error);
    if (kind == FailureClass::cancelled || kind == FailureClass::bug || kind == FailureClass::decided)
        std::rethrow_exception(error);
    co_return Probe { std::nullopt, isTransportError(error) ? transportMessage(error) : exceptionMessage(error) };
}

// Returns the first root that answers, so the query form is asked only after the pretty one has
// failed.
QCoro::Task<std::pair<WordPressRoot, Json>> probeWordPress(QUrl site, std::shared_ptr<PelmoraHttp> http)
{
    QString reason;
    for (const WordPressRoot& root : WordPressRoot::candidates(site)) {
        Probe probe = co_await probeRoot(root, http);
        if (probe.found)
            co_return std::move(*probe.found);
        // Each miss overwrites the one before: after "HTTP 404" from the pretty form and "HTTP
        // 403" from the query form, the message shows "HTTP 403".
        reason = probe.reason;
    }
    const QString host = site.host();
    QString message = QStringLiteral("%1 does not answer like a WordPress site with the REST API enabled (%2). Check "
                                     "the address. If it is right, a security plugin may be blocking /wp-json/.")
                          .arg(host, reason);
    // The dot keeps the match to real subdomains: "blog.wordpress.com" gets the hint,
    // "mywordpress.com" does not.
    if (host == hostedDomain || host.endsWith(u'.' + hostedDomain))
        message += QStringLiteral(" Sites hosted on WordPress.com cannot be connected with an application password "
                                  "this way: use Hand-off for them.");
    throw ConnectException(message);
}

/// The host itself, or its twin with or without "www.".
bool sameSite(const QString& a, const QString& b)
{
    const QString www = QStringLiteral("www.");
    return a == b || www + a == b || a == www + b;
}

} // namespace

std::optional<QUrl> wordPressCanonicalHome(const Json& index, const QUrl& typed)
{
    const auto text = blogStr(index.is_object() && index.contains("home") ? &index["home"] : nullptr);
    if (!text)
        return std::nullopt;
    QUrl home(text->trimmed(), QUrl::TolerantMode);
    if (!home.isValid() || home.host().isEmpty())
        return std::nullopt;
    const QString reported = home.scheme().toLower();
    if (reported != u"https" && reported != u"http")
        return std::nullopt;
    // The scheme may rise to https but never fall: typed https with a reported http home stays
    // https, while typed http with a reported https home becomes https.
    const QString scheme = typed.scheme().toLower() == u"https" ? QStringLiteral("https") : reported;
    const QString host = home.host().toLower();
    if (scheme == u"http" && !isLocalDevHost(host))
        return std::nullopt;
    // The application password follows the home: only to the site the person named.
    if (!sameSite(host, typed.host().toLower()))
        return std::nullopt;
    // The scheme is set before the origins are compared, so a home that differs from the typed
    // address only by a reported http counts as the same and needs no second probe.
    home.setScheme(scheme);
    const QUrl origin = blogOrigin(home);
    if (origin == blogOrigin(typed))
        return std::nullopt;
    return origin;
}

std::optional<QUrl> applicationPasswordsEndpoint(const Json& index)
{
    // Walks down authentication, application-passwords and endpoints by pointer, without copying
    // the index. Each level is checked first, because operator[] on a const Json must not be given
    // a missing key.
    const Json* at = &index;
    for (const char* key : { "authentication", "application-passwords", "endpoints" }) {
        const auto map = blogMap(at);
        if (!map || !at->contains(key))
            return std::nullopt;
        at = &(*at)[key];
    }
    if (!blogMap(at) || !at->contains("authorization"))
        return std::nullopt;
    const auto text = blogStr(&(*at)["authorization"]);
    if (!text)
        return std::nullopt;
    const QUrl url(text->trimmed(), QUrl::TolerantMode);
    // A relative address names no host that could be compared with the site's.
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

bool isSitesAuthorizePage(const QUrl& page, const QUrl& site)
{
    if (!page.isValid() || !page.userInfo().isEmpty() || page.host().isEmpty() || site.host().isEmpty())
        return false;
    if (page.host().compare(site.host(), Qt::CaseInsensitive) != 0)
        return false;
    const QString scheme = page.scheme().toLower();
    const QString siteScheme = site.scheme().toLower();
    if (scheme == u"https")
        return siteScheme != u"https" || page.port(443) == site.port(443);
    return scheme == u"http" && siteScheme == u"http" && isLocalHost(site.host()) && page.port(80) == site.port(80);
}

bool isSitesRestBase(const QUrl& base, const QUrl& site)
{
    if (!carriesCredentialsSafely(base) || !base.userInfo().isEmpty())
        return false;
    // An empty site skips the host comparison; the checks above still apply.
    return site.isEmpty() || base.host().compare(site.host(), Qt::CaseInsensitive) == 0;
}

QCoro::Task<WordPressSite> discoverWordPress(QUrl site, AdapterContext& context)
{
    auto http = context.http();
    auto [root, index] = co_await probeWordPress(site, http);
    // The home is followed once: the index found there is not asked for yet another home, so two
    // sites naming each other cannot cause a loop.
    const auto home = wordPressCanonicalHome(index, site);
    if (!home)
        co_return WordPressSite { std::move(root), std::move(index), std::move(site) };
    // Only a ConnectException falls back to the first address. A cancellation or a bug passes
    // through and ends discovery.
    try {
        auto [homeRoot, homeIndex] = co_await probeWordPress(*home, http);
        context.log().info(QStringLiteral("WordPress: using the site address %1%2 reported by %3")
                               .arg(home->host(), home->path(), site.host()));
        co_return WordPressSite { std::move(homeRoot), std::move(homeIndex), *home };
    } catch (const ConnectException&) {
        // The home does not answer: the address that did stays.
    }
    co_return WordPressSite { std::move(root), std::move(index), std::move(site) };
}

// ---- the client ----

WordPressApi::WordPressApi(
    WordPressRoot root, AdapterContext& context, const QString& password, const QString& username)
    : JsonApi(context, root.base(), std::nullopt,
        { .auth = ApiAuth::none, .acceptsJson = true, .network = QStringLiteral("WordPress") })
    , m_root(std::move(root))
{
    // Only the plain space is removed, and only from the password; the username goes in as given.
    // The pair is turned into UTF-8 before Base64, so names beyond ASCII survive.
    QString compact = password;
    compact.remove(u' ');
    m_authorization = QStringLiteral("Basic ") + QString::fromLatin1((username + u':' + compact).toUtf8().toBase64());
}

// JsonApi is constructed with ApiAuth::none, so its own headers carry no authorization. Each call
// of this client must take its headers from here, or it would go out unsigned.
TextPairs WordPressApi::signedHeaders() const
{
    TextPairs out = headers();
    out.prepend({ QStringLiteral("Authorization"), m_authorization });
    return out;
}

// Path and query are taken by value, as in the other calls, so that they live in the coroutine's
// frame and not with the caller.
QCoro::Task<PelmoraResponse> WordPressApi::get(QString path, TextPairs query)
{
    auto http = this->http();
    const QUrl target = m_root.route(path, query);
    SendOptions options;
    options.headers = signedHeaders();
    // Repeating a read changes nothing on the site. The calls below that delete, create or upload
    // leave this unset: a repeated create could make a second post.
    options.retrySafe = true;
    co_return co_await http->get(target, options);
}

QCoro::Task<PelmoraResponse> WordPressApi::deleteRoute(QString path, TextPairs query)
{
    auto http = this->http();
    const QUrl target = m_root.route(path, query);
    SendOptions options;
    options.headers = signedHeaders();
    co_return co_await http->deleteRequest(target, options);
}

QCoro::Task<PelmoraResponse> WordPressApi::postJson(QString path, Json body)
{
    auto http = this->http();
    const QUrl target = m_root.route(path);
    SendOptions options;
    options.headers = signedHeaders();
    co_return co_await http->postJson(target, std::move(body), options);
}

QCoro::Task<PelmoraResponse> WordPressApi::uploadMedia(HttpBodyStream body, QString mimeType, QString fileName)
{
    auto http = this->http();
    const QUrl target = m_root.route(QStringLiteral("wp/v2/media"));
    QString safeName = fileName;
    // A quote or backslash would upset the quoted file name, and a line break would end the
    // header: a"b.jpg is sent as ab.jpg.
    safeName.remove(u'"').remove(u'\\').remove(u'\r').remove(u'\n');
    TextPairs extra = signedHeaders();
    extra.append({ QStringLiteral("Content-Type"), mimeType });
    extra.append(
        { QStringLiteral("Content-Disposition"), QStringLiteral("attachment; filename=\"%1\"").arg(safeName) });
    // The body is the bare file, not a form, so its type and name travel in the headers. The
    // method is named because putStream is used for a POST here.
    co_return co_await http->putStream(target, std::move(body), extra, SendOptions {}, QStringLiteral("POST"));
}

// ---- errors ----

namespace {

/// What WordPress's error codes mean, first match first. The text matched is the operation's label (lower
/// case): a refused create is an upload's when the label says so. Marks: "rest_upload_" for every code of
/// that family, "bare <status>" for an answer without a code.
const ErrorTable& errorTable()
{
    using K = PublishErrorKind;
    // Order decides. "rest_cannot_create" stands in two rows: the earlier one also asks for
    // "upload" in the label, so other creates fall through to the broader row after it. The table
    // is static, so a row pointer taken from it stays valid.
    static const ErrorTable table = {
        { .statuses = { 429 },
            .kind = K::quota,
            .retryable = true,
            .message = QStringLiteral("{label}: the site is rate limiting requests{msg}"),
            .waits = true },
        { .codes = { QStringLiteral("rest_not_logged_in"), QStringLiteral("incorrect_password"),
              QStringLiteral("invalid_username"), QStringLiteral("invalid_email"),
              QStringLiteral("application_passwords_disabled"),
              QStringLiteral("application_passwords_disabled_for_user"), QStringLiteral("rest_cookie_invalid_nonce") },
            .statuses = { 401 },
            .kind = K::auth,
            .message = QStringLiteral("{label}: WordPress rejected the username or application password{msg}. Create a "
                                      "new application password and reconnect.") },
        { .codes = { QStringLiteral("rest_cannot_publish") },
            .kind = K::validation,
            .message = QStringLiteral("{label}: your WordPress role cannot publish posts{msg}. Send it as \"pending\" "
                                      "(for review) or as a draft.") },
        { .codes = { QStringLiteral("rest_cannot_create") },
            .kind = K::validation,
            .message = QStringLiteral("{label}: your WordPress role cannot upload files{msg}"),
            .mentions = { { QStringLiteral("upload") } } },
        { .codes = { QStringLiteral("rest_cannot_create"), QStringLiteral("rest_cannot_edit"),
              QStringLiteral("rest_cannot_edit_others"), QStringLiteral("rest_cannot_delete"),
              QStringLiteral("rest_cannot_assign_term"), QStringLiteral("rest_cannot_assign_sticky"),
              QStringLiteral("rest_forbidden") },
            .kind = K::auth,
            .notAllowed = true,
            .message = QStringLiteral("{label}: your WordPress user is not allowed to do this{msg}. Reconnect with an "
                                      "Author, Editor or Administrator account.") },
        { .kind = K::auth,
            .notAllowed = true,
            .message = QStringLiteral("{label}: HTTP 403 from {host}. A security plugin, firewall or host setting may "
                                      "be blocking the REST API or the Authorization header."),
            .marks = { QStringLiteral("bare 403") } },
        { .codes = { QStringLiteral("rest_invalid_param"), QStringLiteral("rest_invalid_json") },
            .statuses = { 413 },
            .kind = K::validation,
            .message = QStringLiteral("{label}{msg}"),
            .marks = { QStringLiteral("rest_upload_") } },
        { .codes = { QStringLiteral("rest_no_route") },
            .kind = K::configuration,
            .message = QStringLiteral("{label}: the WordPress REST route is missing on {host}{msg}. Reconnect the "
                                      "account so PELMORA can find the API again.") },
    };
    return table;
}

/// The rest_no_route row: a configuration error without the answer's status and text.
bool dropsAnswer(const ErrorRow& row)
{
    // The row is recognised by its code and not by its position, so rows can be moved without
    // touching this.
    return row.codes.contains(QStringLiteral("rest_no_route"));
}

} // namespace

PublishError mapWordPressFailure(const HttpFailure& failure, const QString& label, const DateTime& now)
{
    const PelmoraResponse& response = failure.response();
    const int status = response.statusCode;
    const Json map = response.jsonMap();
    const auto code = textOf(map, "code");
    // WordPress words some failures in HTML (a PHP error of the site: "<p>There has been a critical error
    // ...</p>"): the person reads its text, the answer itself stays in the details.
    auto message = textOf(map, "message");
    // Secrets are removed before the markup is. All closing stops go, since most templates carry
    // on with their own ". " after {msg}; this may leave the message empty, which the next step
    // allows for.
    if (message && message->contains(u'<')) {
        // Its text is a clause of the sentence: without its last full stop.
        message = htmlAsText(redactSecrets(*message));
        while (message->endsWith(u'.'))
            message->chop(1);
    }
    // The separator is part of the value, so {msg} vanishes cleanly without a message. With
    // "Sorry" the text reads "... cannot publish posts: Sorry. Send it as ...".
    const QString msg = message && !message->isEmpty() ? QStringLiteral(": ") + *message : QString();
    QStringList marks;
    // The "bare" mark exists only without a code, so a 403 that WordPress explains with a code of
    // its own does not get the firewall wording.
    if (!code)
        marks << QStringLiteral("bare %1").arg(status);
    else if (code->startsWith(QLatin1String("rest_upload_")))
        marks << QStringLiteral("rest_upload_");
    // The label is lowered because the table's mentions are written in lower case.
    const ErrorRow* row = errorTable().match(code, status, label.toLower(), marks);
    // Table rows come first: an HTML page with status 403 is caught by the "bare 403" row, while
    // one with status 500 gets here.
    if (!row && !code && isHtmlResponse(response)) {
        // A web server's or a PHP error page instead of the API's answer: what it says, in a sentence.
        PublishError error = failure.toPublishError(label, now);
        const QString says = htmlAsText(redactSecrets(response.body()), 200);
        error.message += says.isEmpty() ? QStringLiteral(", an error page instead of the REST API's answer.")
                                        : QStringLiteral(", an error page that says: \u201c%1\u201d").arg(says);
        return error;
    }
    // No row fits: the general error is used, with WordPress's own words joined to the label so
    // that they are not lost.
    if (!row)
        return failure.toPublishError(label + msg, now);
    const QString text
        = fillIn(row->message, { { u"label", label }, { u"msg", msg }, { u"host", response.uri.host() } });
    return blogRowError(*row, text, response, now, dropsAnswer(*row));
}

const NetworkErrors& wordPressErrors()
{
    // Built on the first call and kept, because callers are handed a reference.
    static const BlogErrors errors(mapWordPressFailure);
    return errors;
}

} // namespace pelmora
