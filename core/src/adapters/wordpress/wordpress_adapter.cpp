/*
 * Connects a WordPress site by application password or as a hand-off account, decides the status
 * of a post, checks it and builds the hand-off plan. connectApi finds the site, gets a password
 * from the form or the browser, verifies it, and writes what it learned to the account's config.
 * apiFor, the status methods, the checks and the hand-off read that config later, so its keys must
 * stay the same on both sides. The password itself travels only in the secret map, and apiFor
 * checks the stored address again before using it.
 */
#include "adapters/wordpress/wordpress_adapter.h"

#include "adapters/blog_common.h"
#include "adapters/failure_funnel.h"
#include "adapters/handoff_recipe.h"
#include "adapters/validation_rules.h"
#include "auth/oauth2.h"
#include "http/http_errors.h"
#include "util/exceptions.h"

#include <QUrlQuery>

namespace pelmora {

const QString WordPressAdapter::hostedDomain = QStringLiteral("wordpress.com");
const QString WordPressAdapter::hostedHome = QStringLiteral("https://wordpress.com");
const QString WordPressAdapter::hostedName = QStringLiteral("WordPress.com");
const QString WordPressAdapter::pressThisHost = QStringLiteral("wordpress.com");
const QString WordPressAdapter::androidPackage = QStringLiteral("org.wordpress.android");
// Sent as app_id to the approval page, where WordPress expects a UUID that identifies the
// application.
const QString WordPressAdapter::appId = QStringLiteral("5b0f8d62-3c1e-4a57-9d2e-7f41c6a9e803");
// The values accepted from a post's own option or an account's default. requestedStatus also
// chooses "future" itself when a post to be published has a schedule.
const QStringList WordPressAdapter::statuses = { QStringLiteral("publish"), QStringLiteral("draft"),
    QStringLiteral("pending"), QStringLiteral("private"), QStringLiteral("future") };

namespace {

// The contains test has to come first, because reading a missing key through a const JSON object
// is undefined. A map that is no object gives nothing, so callers can pass an unchecked server
// answer.
std::optional<QString> textAt(const Json& map, const char* key)
{
    if (!map.is_object() || !map.contains(key))
        return std::nullopt;
    return blogStr(&map[key]);
}

// Folds a missing key into an empty string, so callers need only one isEmpty test.
QString configText(const ConnectedAccount& account, const char* key)
{
    return textAt(account.config, key).value_or(QString());
}

// Only a literal false counts. A missing key means that the capability is unknown, and such an
// account is not restricted.
bool configIsFalse(const ConnectedAccount& account, const char* key)
{
    return account.config.is_object() && account.config.contains(key) && account.config[key] == Json(false);
}

/// The site's host, and ":<port>" when it names one, and its folder: one account per site.
QString siteKey(const QUrl& site)
{
    QString out = site.host();
    // QUrl::port() is -1 when the address names no port: blog.test on port 8443 gives
    // "blog.test:8443", while the plain address gives "blog.test", before the path is added.
    if (site.port() != -1)
        out += u':' + QString::number(site.port());
    return out + blogOrigin(site).path();
}

QString siteText(const QUrl& site)
{
    return blogOrigin(site).toString();
}

QString hostedSentence()
{
    return QStringLiteral(" Sites hosted on WordPress.com cannot be connected with an application password this way: "
                          "use Hand-off for them.");
}

// The dot in front of the domain matters: "ann.wordpress.com" matches, "notwordpress.com" does
// not.
bool isHosted(const QString& host)
{
    return host == WordPressAdapter::hostedDomain || host.endsWith(u'.' + WordPressAdapter::hostedDomain);
}

/// A user's capability of the login check, when it says so exactly.
std::optional<bool> capability(const Json& capabilities, const char* name)
{
    // A capability the site leaves out counts as false, like any value other than a literal true.
    // Both branches hold a value, which is why connectApi can dereference the result directly.
    if (!capabilities.contains(name))
        return false;
    return capabilities[name] == Json(true);
}

} // namespace

// ---- connecting ----

namespace {

/// The answers of the login check that mean the site refused the login itself.
const ErrorTable& loginRefusals()
{
    // Other statuses do not blame the login: a 500 gets verifyLogin's plain "answered HTTP 500"
    // message.
    static const ErrorTable table = { { .statuses = { 401, 403 }, .kind = PublishErrorKind::auth } };
    return table;
}

/// The login check: the current user with its capabilities.
QCoro::Task<Json> verifyLogin(
    WordPressRoot root, QUrl site, QString username, QString password, bool offersPasswords, AdapterContext& context)
{
    context.progress(QStringLiteral("Checking your WordPress login"));
    WordPressApi api(std::move(root), context, password, username);
    const QString host = site.host();
    std::exception_ptr error;
    try {
        // WordPress includes a user's capabilities only in the edit context; without it connectApi
        // could not tell what the role may do.
        const TextPairs query { { QStringLiteral("context"), QStringLiteral("edit") } };
        const PelmoraResponse response = co_await api.get(QStringLiteral("wp/v2/users/me"), query);
        co_return response.jsonMap();
    } catch (...) {
        // The failure is kept and sorted below in a fixed order: first an HTTP answer from the
        // site, then errors that must pass unchanged, then everything else as a site that could
        // not be reached.
        error = std::current_exception();
    }
    if (const auto refused = refusalOf(error)) {
        const PelmoraResponse& r = refused->response();
        const auto code = textAt(r.jsonMap(), "code");
        // The site's own error code is added when there is one, as in "WordPress rejected the
        // login (incorrect_password)". The advice depends on whether the site offered a usable
        // approval page; if not, the password feature itself is the likelier cause.
        if (loginRefusals().match(std::nullopt, r.statusCode)) {
            throw ConnectException(QStringLiteral("WordPress rejected the login")
                    + (code ? QStringLiteral(" (") + *code + u')' : QString()) + QStringLiteral(". ")
                    + (offersPasswords ? QStringLiteral("Check the username (the login name, not the display name) "
                                                        "and create a new application password.")
                                       : QStringLiteral("Application Passwords seem to be disabled on this site, or a "
                                                        "plugin blocks the Authorization header.")),
                QStringLiteral("password"));
        }
        throw ConnectException(
            QStringLiteral("%1 answered HTTP %2 while checking the login.").arg(host).arg(r.statusCode));
    }
    // These three kinds keep their original exception, so a cancellation is not reported to the
    // person as an unreachable site.
    const FailureClass kind = classifyFailure(error);
    if (kind == FailureClass::cancelled || kind == FailureClass::bug || kind == FailureClass::decided)
        std::rethrow_exception(error);
    // Both values go into one arg call, so a place marker such as "%1" inside the error text is
    // not replaced in turn.
    throw ConnectException(QStringLiteral("Could not reach %1: %2")
                               .arg(host, isTransportError(error) ? transportMessage(error) : exceptionMessage(error)));
}

// What a completed approval yields; authorizeInBrowser returns it only when both values are
// non-empty.
struct Approval {
    QString username;
    QString password;
};

/// The person approves PELMORA on the site's "Authorize application" page; WordPress hands the new
/// application password back to the redirect.
QCoro::Task<Approval> authorizeInBrowser(QUrl page, QString typedUser, AdapterContext& context)
{
    auto broker = context.authBroker();
    QUrl approval = page;
    QUrlQuery query(approval);
    query.addQueryItem(QStringLiteral("app_name"), QStringLiteral("PELMORA"));
    query.addQueryItem(QStringLiteral("app_id"), WordPressAdapter::appId);
    // Built before the return addresses are added. This is the address the person opens by hand if
    // the browser step fails, and without a success_url WordPress shows the password on the page
    // instead of redirecting.
    const QUrl shown = [&] {
        QUrl u = approval;
        u.setQuery(query);
        return u;
    }();
    std::exception_ptr error;
    QUrl returned;
    try {
        // Thrown inside the try block so that a missing broker takes the same path as one that
        // fails.
        if (!broker)
            throw PelmoraException(QStringLiteral("no browser sign-in on this device"));
        const QUrl redirect = broker->chooseRedirectUri(true, false);
        const QString scheme = redirect.scheme().toLower();
        // WordPress does not accept a plain http return address, and a urn is no address a page
        // can redirect to. For both, the approval page opens without success_url and reject_url.
        if (scheme != u"urn" && scheme != u"http") {
            query.addQueryItem(QStringLiteral("success_url"), redirect.toString());
            QUrl reject = redirect;
            // Replaces any query of the redirect with the marker that is tested once the browser
            // returns.
            reject.setQuery(QStringLiteral("success=false"));
            query.addQueryItem(QStringLiteral("reject_url"), reject.toString());
        }
        approval.setQuery(query);
        returned = co_await broker->authorize(approval, redirect);
    } catch (const AuthCancelled&) {
        // A cancelled sign-in leaves unchanged; the handler below would store it for sorting with
        // the real failures.
        throw;
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        const FailureClass kind = classifyFailure(error);
        if (kind == FailureClass::cancelled || kind == FailureClass::bug)
            std::rethrow_exception(error);
        context.log().warn(QStringLiteral("WordPress browser approval unavailable: ") + exceptionMessage(error));
        // The cause goes to the log, while the person gets a way to finish by hand: paste the
        // password and run the connect form again, which then skips the browser.
        throw ConnectException(QStringLiteral("Browser approval does not work on this device. Open ") + shown.toString()
                + QStringLiteral(", approve PELMORA, then paste the password WordPress shows together with your "
                                 "username."),
            QStringLiteral("password"));
    }
    const QUrlQuery answer(returned);
    // Refusal is tested before the password is read, so a rejected request is not reported as a
    // missing password.
    if (answer.queryItemValue(QStringLiteral("success"), QUrl::FullyDecoded) == u"false")
        throw AuthCancelled(QStringLiteral("You did not approve PELMORA on your WordPress site."));
    QString password = answer.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded).trimmed();
    // The "code" item is read only when "password" is absent or blank. If both are, the approval
    // counts as cancelled.
    if (password.isEmpty())
        password = answer.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded).trimmed();
    if (password.isEmpty())
        throw AuthCancelled(QStringLiteral("WordPress did not return an application password."));
    // The login name WordPress returns wins over the typed one, because the password belongs to
    // the user who approved. The typed name only fills a gap.
    QString user = answer.queryItemValue(QStringLiteral("user_login"), QUrl::FullyDecoded).trimmed();
    if (user.isEmpty())
        user = typedUser.trimmed();
    if (user.isEmpty())
        throw ConnectException(
            QStringLiteral("Enter your WordPress username together with the password."), QStringLiteral("username"));
    co_return Approval { user, password };
}

} // namespace

// Runs in a fixed order: find the site, obtain a password, verify it, then build the account. Each
// failure throws before an account exists, so nothing half-connected is returned.
QCoro::Task<ConnectResult> WordPressAdapter::connectApi(ConnectInput input, AdapterContext& context)
{
    // Plain http only to this computer: the parser refuses it for every name the network answers.
    const QUrl typed = parseBlogSiteUrl(input.value(QStringLiteral("site")));
    context.progress(QStringLiteral("Contacting ") + typed.host());
    const WordPressSite found = co_await discoverWordPress(typed, context);
    // From here on the address that discovery settled on is used, not the typed one; the page
    // check, the account id and the config all rest on it.
    const QUrl site = found.site;
    const QString host = site.host();
    const auto named = applicationPasswordsEndpoint(found.index);
    // The system opens the page: only the site's own secure page, never a file, a share or another scheme.
    const auto page = named && isSitesAuthorizePage(*named, site) ? named : std::nullopt;

    QString username = input.value(QStringLiteral("username")).trimmed();
    QString password = input.value(QStringLiteral("password")).trimmed();
    // A pasted password skips the browser altogether, even when the site offers an approval page.
    if (password.isEmpty()) {
        // Separates a site that names an unacceptable page from one that names none. The scheme
        // and host come from the site's answer, so they are cut to 20 and 80 characters before
        // they are shown.
        if (named && !page)
            throw ConnectException(host
                    + QStringLiteral(" names an \"Authorize application\" page that is not its own https page (%1), "
                                     "so PELMORA did not open it. Create an application password in your WordPress "
                                     "profile (Users > Profile > Application Passwords) and paste it here.")
                          .arg(named->scheme().left(20) + QStringLiteral("://") + named->host().left(80)),
                QStringLiteral("password"));
        if (!page)
            throw ConnectException(host
                    + QStringLiteral(" does not offer Application Passwords (the site must use https and the feature "
                                     "must not be disabled by a plugin). Paste a password if you created one another "
                                     "way.")
                    + (isHosted(host) ? hostedSentence() : QString()),
                QStringLiteral("password"));
        const Approval approval = co_await authorizeInBrowser(*page, username, context);
        username = approval.username;
        password = approval.password;
    }
    // Matters for a pasted password; the browser path has already made sure of a username.
    if (username.isEmpty())
        throw ConnectException(QStringLiteral("Enter your WordPress username together with the application password."),
            QStringLiteral("username"));
    // WordPress displays application passwords in groups and ignores the spaces: "abcd efgh"
    // becomes "abcdefgh". The same spelling is then verified and stored.
    password.remove(u' ');

    const Json user = co_await verifyLogin(found.root, site, username, password, page.has_value(), context);
    // An answer without a capabilities object becomes an empty one, which stands for "unknown": it
    // neither refuses the user here nor writes any can... key below.
    const Json capabilities = user.is_object() && user.contains("capabilities") && user["capabilities"].is_object()
        ? user["capabilities"]
        : Json::object();
    // Only edit_posts is required. A Contributor has it but lacks publish_posts, so the account
    // connects and its posts are later sent as pending.
    if (!capabilities.empty() && capabilities.value("edit_posts", Json()) != Json(true))
        throw ConnectException(QStringLiteral(
            "This WordPress user cannot write posts. Use an account with the Author, Editor or Administrator role."));

    // The index's "home" is the address visitors see, while "url" is where WordPress itself is
    // installed; the two can differ, so "url" is only the second choice.
    auto home = textAt(found.index, "home");
    if (!home)
        home = textAt(found.index, "url");
    const QString siteName = textAt(found.index, "name").value_or(host);
    const auto userId = user.is_object() && user.contains("id") ? blogInt(&user["id"]) : std::nullopt;

    Json config = Json::object();
    config["site"] = toStd(siteText(site));
    config["home"] = toStd(home.value_or(siteText(site)));
    // Saved so that later calls need no new discovery; apiFor reads it back and tests it against
    // "site".
    config["restBase"] = toStd(found.root.base().toString());
    config["username"] = toStd(username);
    config["siteName"] = toStd(siteName);
    if (userId)
        config["userId"] = *userId;
    // Without known capabilities the keys stay absent, and configIsFalse then treats the account
    // as unrestricted.
    if (!capabilities.empty()) {
        config["canPublish"] = *capability(capabilities, "publish_posts");
        config["canUpload"] = *capability(capabilities, "upload_files");
        config["canManageTerms"] = *capability(capabilities, "manage_categories");
    }
    // The form's wording is stored as a WordPress status, "Pending review" as "pending". An
    // unrecognised choice stores nothing, and requestedStatus falls back to "publish".
    if (const auto defaultStatus = statusOfChoice(input.value(QStringLiteral("defaultStatus"))))
        config["defaultStatus"] = toStd(*defaultStatus);
    if (const QString categories = input.value(QStringLiteral("categories")).trimmed(); !categories.isEmpty())
        config["categories"] = toStd(categories);

    ConnectedAccount account;
    account.id = QStringLiteral("wordpress:") + (userId ? QString::number(*userId) : username) + u'@' + siteKey(site);
    account.platformId = descriptor().id;
    account.tier = PlatformTier::openApi;
    account.displayName = textAt(user, "name").value_or(username) + QStringLiteral(" (") + siteName + u')';
    account.handle = username;
    if (user.is_object() && user.contains("avatar_urls") && user["avatar_urls"].is_object()) {
        // Prefers the 96 pixel picture and takes the 48 pixel one when it is missing.
        account.avatarUrl = textAt(user["avatar_urls"], "96");
        if (!account.avatarUrl)
            account.avatarUrl = textAt(user["avatar_urls"], "48");
    }
    account.profileUrl = home.value_or(siteText(site));
    account.createdAt = m_clock();
    account.config = config;
    // The key "app_password" must match the one apiFor looks up.
    co_return ConnectResult { account, SecretMap { { QStringLiteral("app_password"), password } } };
}

// Makes no network call and stores no secret. An empty site means the WordPress.com editor, under
// one fixed id; a typed site goes through the same parser as connectApi.
ConnectResult WordPressAdapter::connectHandoff(const ConnectInput& input) const
{
    const QString typed = input.value(QStringLiteral("site")).trimmed();
    ConnectedAccount account;
    account.platformId = descriptor().id;
    account.tier = PlatformTier::handoff;
    account.createdAt = m_clock();
    if (typed.isEmpty()) {
        account.id = QStringLiteral("wordpress-handoff:") + pressThisHost;
        account.displayName = hostedName + QStringLiteral(" (hand-off)");
        account.profileUrl = hostedHome;
    } else {
        const QUrl site = parseBlogSiteUrl(typed);
        account.id = QStringLiteral("wordpress-handoff:") + siteKey(site);
        account.displayName = site.host() + QStringLiteral(" (hand-off)");
        account.profileUrl = siteText(site);
        // Set only for a typed site: wordPressHandoff chooses the editor address by whether this
        // key is present.
        account.config["site"] = toStd(siteText(site));
    }
    return ConnectResult { account, {} };
}

// Each missing piece throws its own kind of error before a client is built: unsupported for a
// hand-off account, configuration for an incomplete one, auth for a missing password.
WordPressApi WordPressAdapter::apiFor(
    const ConnectedAccount& account, const SecretMap& secrets, AdapterContext& context)
{
    if (account.tier == PlatformTier::handoff)
        throw AdapterException(PublishError::of(
            PublishErrorKind::unsupported, QStringLiteral("Hand-off accounts publish through the WordPress editor")));
    const QString base = configText(account, "restBase");
    const QString username = configText(account, "username");
    if (base.isEmpty() || username.isEmpty())
        throw AdapterException(PublishError::of(
            PublishErrorKind::configuration, QStringLiteral("This WordPress account is incomplete; reconnect it")));
    const QString password = secrets.value(QStringLiteral("app_password"));
    if (password.isEmpty())
        throw AdapterException(PublishError::of(
            PublishErrorKind::auth, QStringLiteral("No WordPress application password stored; reconnect the account")));
    // The config syncs between devices: the stored root gets the password only where a fresh one could.
    const QUrl root(base, QUrl::StrictMode);
    // A missing site is passed on as an empty address. Strict parsing leaves a malformed address
    // invalid instead of repairing it into something that might pass the check.
    const QString site = configText(account, "site");
    if (!isSitesRestBase(root, site.isEmpty() ? QUrl() : QUrl(site, QUrl::StrictMode)))
        throw AdapterException(PublishError::of(PublishErrorKind::configuration,
            QStringLiteral("This WordPress account's stored API address (%1) is not https on its site, so PELMORA "
                           "did not send the application password there. Reconnect the account.")
                .arg(root.host().isEmpty() ? QStringLiteral("no host") : root.host().left(80))));
    return WordPressApi(WordPressRoot(root), context, password, username);
}

// ---- statuses ----

std::optional<QString> WordPressAdapter::statusOfChoice(const QString& choice)
{
    // WordPress's own status values are tried first and must match exactly; the form's words are
    // then compared without regard to case. "DRAFT" therefore becomes "draft" through the words,
    // while "PUBLISH" matches neither and gives nothing.
    const QString trimmed = choice.trimmed();
    if (statuses.contains(trimmed))
        return trimmed;
    static const std::pair<const char*, const char*> words[] = {
        { "Published", "publish" },
        { "Draft", "draft" },
        { "Pending review", "pending" },
        { "Private", "private" },
    };
    for (const auto& [word, status] : words)
        if (trimmed.compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(status);
    return std::nullopt;
}

// Settles on the first that applies: the post's own status option, private visibility, an article
// marked as draft, the account's default, and finally "publish". An unknown option is passed over
// here, and wordPressChecks reports it.
QString WordPressAdapter::requestedStatus(const PostVariant& variant, const ConnectedAccount& account)
{
    QString status;
    const auto option = textAt(variant.extra, "status");
    if (option && statuses.contains(option->trimmed()))
        status = option->trimmed();
    else if (variant.visibility == Visibility::private_)
        status = QStringLiteral("private");
    else if (variant.article && variant.article->status == ArticleStatus::draft)
        status = QStringLiteral("draft");
    else {
        // The stored default is tested again, so an unknown value in the config cannot reach
        // WordPress as a status.
        const QString fallback = textAt(account.config, "defaultStatus").value_or(QStringLiteral("publish"));
        status = statuses.contains(fallback) ? fallback : QStringLiteral("publish");
    }
    // Only a post that would be published turns into "future". A scheduled draft stays "draft",
    // which wordPressChecks then reports as an error.
    if (status == u"publish" && variant.scheduledAt)
        status = QStringLiteral("future");
    return status;
}

QString WordPressAdapter::statusSent(const PostVariant& variant, const ConnectedAccount& account)
{
    const QString status = requestedStatus(variant, account);
    // WordPress asks for the publishing capability for private posts as well, so all three
    // statuses drop to "pending". A draft stays a draft.
    if (configIsFalse(account, "canPublish") && (status == u"publish" || status == u"future" || status == u"private"))
        return QStringLiteral("pending");
    return status;
}

// ---- checks ----

void wordPressChecks(const ValidationScene& scene, ValidationIssues& issues)
{
    const PostVariant& variant = scene.variant;
    const ConnectedAccount& account = scene.account;
    // Captures the issue list by reference, so each call appends to the caller's list.
    const auto add = [&issues](IssueSeverity severity, const char* code, const QString& message, const char* field) {
        issues.append(ValidationIssue { severity, QString::fromLatin1(code), message, QString::fromLatin1(field) });
    };
    const bool media = !variant.media.isEmpty();
    // A hand-off post with media gets this one warning and leaves; the checks below do not run for
    // it.
    if (account.tier == PlatformTier::handoff && media) {
        add(IssueSeverity::warning, "wordpress.handoff_media",
            QStringLiteral("The WordPress editor cannot receive files from a link; add the images yourself"), "media");
        return;
    }
    // Tests the requested status, not the sent one: statusSent would already have turned it into
    // "pending", and the change could not be noticed.
    const QString requested = WordPressAdapter::requestedStatus(variant, account);
    if (account.tier != PlatformTier::handoff && configIsFalse(account, "canPublish")
        && (requested == u"publish" || requested == u"future" || requested == u"private"))
        add(IssueSeverity::warning, "wordpress.cannot_publish",
            QStringLiteral("Your WordPress role cannot publish; the post will be submitted for review (pending)"),
            "account");
    // An error and not a warning, since there is no fallback as there is for publishing. An
    // account whose capabilities are unknown passes.
    if (media && configIsFalse(account, "canUpload"))
        add(IssueSeverity::error, "wordpress.cannot_upload",
            QStringLiteral("Your WordPress role cannot upload files; remove the media or use an Author account"),
            "media");
    if (const auto status = textAt(variant.extra, "status"); status && !WordPressAdapter::statuses.contains(*status))
        add(IssueSeverity::error, "wordpress.bad_status",
            QStringLiteral("Unknown WordPress status \"%1\" (use publish, draft, pending or private)").arg(*status),
            "extra");
    if (variant.visibility == Visibility::unlisted || variant.visibility == Visibility::followers)
        add(IssueSeverity::warning, "wordpress.visibility",
            QStringLiteral("WordPress posts are either public or private; this one will be public"), "visibility");
    if (variant.scheduledAt) {
        // Uses the status after the role is applied: a scheduled post from a user who cannot
        // publish becomes "pending", and WordPress would not release that at the set time.
        const QString sent = WordPressAdapter::statusSent(variant, account);
        if (sent != u"future")
            add(IssueSeverity::error, "wordpress.cannot_schedule",
                QStringLiteral(
                    "WordPress can only hold posts that it will publish; a \"%1\" post cannot be scheduled on the site")
                    .arg(sent),
                "scheduledAt");
    }
}

// ---- hand-off ----

std::optional<HandoffPlan> wordPressHandoff(
    const PostVariant& variant, const ConnectedAccount& account, const PlatformDescriptor& descriptor)
{
    const QString siteValue = configText(account, "site");
    const QString title = variant.title.value_or(QString()).trimmed();
    // Two or more thread parts become one text with blank lines between them; with fewer, the
    // variant's own text is used.
    const QString body
        = variant.threadParts.size() >= 2 ? variant.threadParts.join(QStringLiteral("\n\n")) : variant.text;
    // The body goes into the link whole or not at all, so it is never cut off unnoticed. When it
    // is left out, the steps below tell the person to paste it.
    const QString linkBody = body.size() <= WordPressAdapter::composeBodyLimit ? body : QString();

    QUrl compose;
    QString place;
    // A self-hosted editor and WordPress.com read different query names, "post_title" and
    // "content" against "title" and "text". Only the first branch passes an excerpt, and only the
    // second passes the post's link.
    if (!siteValue.isEmpty()) {
        const QUrl site(siteValue);
        compose = joinPath(site, QStringLiteral("/wp-admin/post-new.php"));
        QUrlQuery query;
        if (!title.isEmpty())
            query.addQueryItem(QStringLiteral("post_title"), title);
        if (!linkBody.isEmpty())
            query.addQueryItem(QStringLiteral("content"), linkBody);
        if (const auto excerpt = textAt(variant.extra, "excerpt"))
            query.addQueryItem(QStringLiteral("excerpt"), *excerpt);
        compose.setQuery(query);
        place = site.host();
    } else {
        compose.setScheme(QStringLiteral("https"));
        compose.setHost(WordPressAdapter::pressThisHost);
        compose.setPath(QStringLiteral("/post/"));
        QUrlQuery query;
        if (variant.link && !variant.link->isEmpty())
            query.addQueryItem(QStringLiteral("url"), *variant.link);
        if (!title.isEmpty())
            query.addQueryItem(QStringLiteral("title"), title);
        if (!linkBody.isEmpty())
            query.addQueryItem(QStringLiteral("text"), linkBody);
        query.addQueryItem(QStringLiteral("v"), QStringLiteral("5"));
        compose.setQuery(query);
        place = WordPressAdapter::hostedName;
    }
    // Query values keep "+" and "&" as data, never as separators.
    {
        // Reads the items back decoded and encodes each key and value on its own: "R&D + more"
        // becomes "R%26D%20%2B%20more". Otherwise PHP would read a bare "+" as a space.
        QUrlQuery query(compose);
        QStringList items;
        for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
            items << QString::fromLatin1(QUrl::toPercentEncoding(key)) + u'='
                    + QString::fromLatin1(QUrl::toPercentEncoding(value));
        // Strict mode takes the prepared string as it is, without trying to correct its percent
        // signs.
        compose.setQuery(items.join(u'&'), QUrl::StrictMode);
    }

    const bool hasMedia = !variant.media.isEmpty();
    QStringList steps;
    steps << QStringLiteral("PELMORA opens the editor on ") + place + QStringLiteral(" with the title")
            + (linkBody.isEmpty() ? QString() : QStringLiteral(" and text"))
            + QStringLiteral(" filled in (sign in if asked).");
    // Also true for a post with no text at all, since an empty body and one that is too long both
    // leave linkBody empty.
    if (linkBody.isEmpty())
        steps << QStringLiteral("Paste the text from the clipboard into the editor.");
    if (hasMedia)
        steps << QStringLiteral("Add your images with the + (Add block) button or the Featured image panel.");
    if (!variant.tags.isEmpty())
        steps << QStringLiteral("Add the tags ") + variant.tags.join(QStringLiteral(", "))
                + QStringLiteral(" in the post settings.");
    steps << QStringLiteral("Check the post and press **Publish**.");

    HandoffPlan plan;
    plan.platformId = descriptor.id;
    plan.instructions = numberedSteps(steps);
    plan.composeUri = compose;
    // Fully encoded, so the text form keeps the escapes made above.
    plan.webUrl = compose.toString(QUrl::FullyEncoded);
    // The clipboard and share texts carry the full body even when it was too long for the link,
    // which is what the paste step relies on.
    const QString text = title.isEmpty() ? body : title + QStringLiteral("\n\n") + body;
    plan.copyText = text;
    plan.shareText = text;
    plan.clipboardHtml = articleHandoffHtml(variant, descriptor.name);
    plan.media = variant.media;
    plan.androidPackage = WordPressAdapter::androidPackage;
    // Files need the share sheet because a link carries only text; without media the filled-in
    // editor link is enough.
    plan.method = hasMedia ? HandoffMethod::shareSheet : HandoffMethod::webIntent;
    if (hasMedia)
        plan.note = handoffWording(
            QStringLiteral("A link cannot carry files into the WordPress editor. On a phone, share to the WordPress or "
                           "Jetpack app to attach them; on a computer, upload them in the editor. Your text is on the "
                           "clipboard."),
            QStringLiteral(
                "A link cannot carry files into the WordPress editor: upload them in the editor. Your text is on the "
                "clipboard."));
    return plan;
}

} // namespace pelmora
