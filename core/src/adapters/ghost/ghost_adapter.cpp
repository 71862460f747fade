#include "adapters/ghost/ghost_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/blog_common.h"
#include "adapters/failure_funnel.h"
#include "adapters/handoff_recipe.h"
#include "http/http_errors.h"
#include "util/exceptions.h"

namespace pelmora {

const QString GhostAdapter::homepage = QStringLiteral("https://ghost.org");
const QString GhostAdapter::hostedDomain = QStringLiteral("ghost.io");
const QStringList GhostAdapter::statuses
    = { QStringLiteral("published"), QStringLiteral("draft"), QStringLiteral("scheduled") };
const QStringList GhostAdapter::visibilities
    = { QStringLiteral("public"), QStringLiteral("members"), QStringLiteral("paid"), QStringLiteral("tiers") };

namespace {

std::optional<QString> textAt(const Json& map, const char* key)
{
    return blogStr(answer::member(map, key));
}

QString configText(const ConnectedAccount& account, const char* key)
{
    return textAt(account.config, key).value_or(QString());
}

/// Host and path of an address: one account per site (and per key).
QString hostAndPath(const QUrl& address)
{
    return address.host() + blogOrigin(address).path();
}

/// The answers of the site's public information that mean there is no Admin API at the address.
const ErrorTable& siteRefusals()
{
    static const ErrorTable table = { { .statuses = { 404 }, .kind = PublishErrorKind::configuration } };
    return table;
}

/// The answers of the key check that mean Ghost refused the key itself.
const ErrorTable& keyRefusals()
{
    static const ErrorTable table = { { .statuses = { 401, 403 }, .kind = PublishErrorKind::auth } };
    return table;
}

/// The failures of a connect step that pass on unchanged: a cancellation, a decided error, a bug.
void passOnUnworded(const std::exception_ptr& error)
{
    const FailureClass kind = classifyFailure(error);
    if (kind == FailureClass::cancelled || kind == FailureClass::bug || kind == FailureClass::decided)
        std::rethrow_exception(error);
    if (failedWith<ConnectException>(error))
        std::rethrow_exception(error);
}

QString unreachable(const QString& host, const std::exception_ptr& error)
{
    return QStringLiteral("Could not reach %1: %2")
        .arg(host, isTransportError(error) ? transportMessage(error) : exceptionMessage(error));
}

/// The site's public information (unsigned): its "site" object.
QCoro::Task<Json> siteInfo(QUrl apiUrl, AdapterContext& context)
{
    const QString host = apiUrl.host();
    context.progress(QStringLiteral("Contacting ") + host);
    GhostApi api(apiUrl, context, std::nullopt);
    const QString field = QStringLiteral("apiUrl");
    const QString notGhost = QStringLiteral("%1 does not look like a Ghost site.").arg(host);
    std::exception_ptr error;
    try {
        const PelmoraResponse response = co_await api.get(QStringLiteral("site/"));
        const Json info = response.jsonMap();
        const Json* site = answer::member(info, "site");
        if (!site || !site->is_object())
            throw ConnectException(notGhost, field);
        co_return *site;
    } catch (...) {
        error = std::current_exception();
    }
    if (const auto refused = refusalOf(error)) {
        const int status = refused->response().statusCode;
        if (siteRefusals().match(std::nullopt, status))
            throw ConnectException(
                QStringLiteral("%1 has no Ghost Admin API. Copy the API URL exactly as shown on the integration page.")
                    .arg(host),
                field);
        throw ConnectException(
            QStringLiteral("%1 answered HTTP %2. Check the API URL and try again.").arg(host).arg(status), field);
    }
    passOnUnworded(error);
    if (classifyFailure(error) == FailureClass::malformed)
        throw ConnectException(notGhost, field);
    throw ConnectException(unreachable(host, error), field);
}

/// One signed request that proves the key: the latest post.
QCoro::Task<void> checkKey(QUrl apiUrl, GhostAdminKey key, AdapterContext& context)
{
    const QString host = apiUrl.host();
    context.progress(QStringLiteral("Checking the Admin API key"));
    GhostApi api(apiUrl, context, key);
    std::exception_ptr error;
    try {
        const QMap<QString, QString> query { { QStringLiteral("limit"), QStringLiteral("1") } };
        co_await api.get(QStringLiteral("posts/"), query);
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    if (const auto refused = refusalOf(error)) {
        const PelmoraResponse& r = refused->response();
        if (keyRefusals().match(std::nullopt, r.statusCode)) {
            const auto message = ghostErrorOf(r).message;
            throw ConnectException(QStringLiteral("Ghost rejected the Admin API key")
                    + (message ? QStringLiteral(" (") + *message + u')' : QString())
                    + QStringLiteral(". Copy the Admin API key again (not the Content API key) and check that this "
                                     "device's clock is correct."),
                QStringLiteral("adminKey"));
        }
        throw ConnectException(
            QStringLiteral("%1 answered HTTP %2 while checking the key.").arg(host).arg(r.statusCode));
    }
    passOnUnworded(error);
    throw ConnectException(unreachable(host, error));
}

/// An address the site names, made absolute against the site (Ghost gives its logo as a path).
std::optional<QString> siteAddress(const std::optional<QString>& text, const QUrl& site)
{
    if (!text)
        return std::nullopt;
    const QUrl named(text->trimmed(), QUrl::TolerantMode);
    if (!named.isValid())
        return std::nullopt;
    const QUrl absolute = named.isRelative() ? site.resolved(named) : named;
    const QString scheme = absolute.scheme().toLower();
    if ((scheme != u"https" && scheme != u"http") || absolute.host().isEmpty())
        return std::nullopt;
    return absolute.toString();
}

} // namespace

bool GhostAdapter::keyMayGoTo(const QUrl& address)
{
    const QString scheme = address.scheme().toLower();
    if (scheme == u"https")
        return !address.host().isEmpty();
    const QString host = address.host().toLower();
    return scheme == u"http" && !host.isEmpty() && isLocalDevHost(host);
}

// ---- connecting ----

QCoro::Task<ConnectResult> GhostAdapter::connectApi(ConnectInput input, AdapterContext& context)
{
    const QUrl apiUrl = parseBlogSiteUrl(
        input.value(QStringLiteral("apiUrl")), QStringLiteral("apiUrl"), QStringLiteral("Ghost API URL"));
    if (!keyMayGoTo(apiUrl))
        throw ConnectException(QStringLiteral("PELMORA sends the Admin API key to %1 only over https://. Use the "
                                              "https:// address of the site.")
                                   .arg(apiUrl.host()),
            QStringLiteral("apiUrl"));
    const GhostAdminKey key = parseGhostKeyForConnect(input.value(QStringLiteral("adminKey")));
    const Json site = co_await siteInfo(apiUrl, context);
    co_await checkKey(apiUrl, key, context);

    const QString apiText = apiUrl.toString();
    const QString siteText = textAt(site, "url").value_or(apiText).trimmed();
    const QUrl siteUrl(siteText, QUrl::TolerantMode);
    Json config = Json::object();
    config["apiUrl"] = toStd(apiText);
    config["site"] = toStd(siteText);
    const QString siteTitle = textAt(site, "title").value_or(apiUrl.host());
    config["siteTitle"] = toStd(siteTitle);
    config["keyId"] = toStd(key.id);
    if (const auto version = textAt(site, "version"))
        config["version"] = toStd(*version);
    // The form shows words; a status as Ghost names it is taken too (an older form, a reconnect).
    const QString defaultStatus = input.value(QStringLiteral("defaultStatus")).trimmed().toLower();
    if (defaultStatus == u"published" || defaultStatus == u"draft")
        config["defaultStatus"] = toStd(defaultStatus);

    ConnectedAccount account;
    account.id = QStringLiteral("ghost:") + hostAndPath(apiUrl) + u':' + key.id;
    account.platformId = descriptor().id;
    account.tier = PlatformTier::openApi;
    account.displayName = siteTitle;
    account.handle = siteUrl.isValid() && !siteUrl.host().isEmpty() ? siteUrl.host() : apiUrl.host();
    const QUrl base = siteUrl.isValid() && !siteUrl.host().isEmpty() ? siteUrl : apiUrl;
    account.avatarUrl = siteAddress(textAt(site, "icon"), base);
    if (!account.avatarUrl)
        account.avatarUrl = siteAddress(textAt(site, "logo"), base);
    account.profileUrl = siteText;
    account.createdAt = m_clock();
    account.config = config;
    co_return ConnectResult { account, SecretMap { { QStringLiteral("admin_api_key"), key.text() } } };
}

ConnectResult GhostAdapter::connectHandoff(const ConnectInput& input) const
{
    const QUrl site = parseBlogSiteUrl(input.value(QStringLiteral("site")));
    ConnectedAccount account;
    account.id = QStringLiteral("ghost-handoff:") + hostAndPath(site);
    account.platformId = descriptor().id;
    account.tier = PlatformTier::handoff;
    account.displayName = site.host() + QStringLiteral(" (hand-off)");
    account.profileUrl = site.toString();
    account.createdAt = m_clock();
    account.config = Json::object();
    account.config["site"] = toStd(site.toString());
    return ConnectResult { account, {} };
}

GhostApi GhostAdapter::apiFor(const ConnectedAccount& account, const SecretMap& secrets, AdapterContext& context)
{
    if (account.tier == PlatformTier::handoff)
        throw AdapterException(PublishError::of(
            PublishErrorKind::unsupported, QStringLiteral("Hand-off accounts publish through the Ghost editor")));
    const QUrl apiUrl(configText(account, "apiUrl").trimmed(), QUrl::TolerantMode);
    if (!apiUrl.isValid() || apiUrl.host().isEmpty())
        throw AdapterException(PublishError::of(
            PublishErrorKind::configuration, QStringLiteral("This Ghost account has no API URL; reconnect it")));
    if (!keyMayGoTo(apiUrl))
        throw AdapterException(PublishError::of(PublishErrorKind::configuration,
            QStringLiteral("PELMORA sends the Admin API key to %1 only over https://; reconnect the account with the "
                           "https:// address of the site")
                .arg(apiUrl.host())));
    std::optional<GhostAdminKey> key;
    try {
        key = GhostAdminKey::parse(secrets.value(QStringLiteral("admin_api_key")));
    } catch (const GhostKeyFormatError&) {
        throw AdapterException(PublishError::of(
            PublishErrorKind::auth, QStringLiteral("No valid Ghost Admin API key stored; reconnect the account")));
    }
    return GhostApi(apiUrl, context, key);
}

// ---- status and visibility ----

QString GhostAdapter::status(const PostVariant& variant, const ConnectedAccount& account)
{
    QString out;
    const auto option = textAt(variant.extra, "status");
    if (option && statuses.contains(option->trimmed()))
        out = option->trimmed();
    else if (textAt(account.config, "defaultStatus").value_or(QStringLiteral("published")).trimmed() == u"draft")
        out = QStringLiteral("draft");
    else if (variant.article && variant.article->status == ArticleStatus::draft)
        out = QStringLiteral("draft");
    else
        out = QStringLiteral("published");
    if (out == u"published" && variant.scheduledAt)
        out = QStringLiteral("scheduled");
    return out;
}

std::optional<QString> GhostAdapter::visibility(const PostVariant& variant)
{
    const auto option = textAt(variant.extra, "ghostVisibility");
    if (option && visibilities.contains(option->trimmed()))
        return option->trimmed();
    switch (variant.visibility) {
    case Visibility::public_:
    case Visibility::unlisted:
        return QStringLiteral("public");
    case Visibility::followers:
    case Visibility::private_:
        return QStringLiteral("members");
    }
    return std::nullopt;
}

// ---- checks ----

void ghostChecks(const ValidationScene& scene, ValidationIssues& issues)
{
    const PostVariant& variant = scene.variant;
    const ConnectedAccount& account = scene.account;
    const auto add = [&issues](IssueSeverity severity, const char* code, const QString& message, const char* field) {
        issues.append(ValidationIssue { severity, QString::fromLatin1(code), message, QString::fromLatin1(field) });
    };
    if (account.tier == PlatformTier::handoff && !variant.media.isEmpty()) {
        add(IssueSeverity::warning, "ghost.handoff_media",
            QStringLiteral("Ghost's editor cannot receive files from PELMORA; add the images yourself"), "media");
        return;
    }
    const auto option = textAt(variant.extra, "status");
    if (option && !GhostAdapter::statuses.contains(option->trimmed()))
        add(IssueSeverity::error, "ghost.bad_status",
            QStringLiteral("Unknown Ghost status \"%1\" (use published, draft or scheduled)").arg(*option), "extra");
    if (option && option->trimmed() == u"scheduled" && !variant.scheduledAt)
        add(IssueSeverity::error, "ghost.schedule_without_date",
            QStringLiteral("A scheduled Ghost post needs a date; set one or choose published/draft"), "scheduledAt");
    if (variant.scheduledAt && GhostAdapter::status(variant, account) != u"scheduled")
        add(IssueSeverity::error, "ghost.cannot_schedule",
            QStringLiteral("Ghost can only hold posts that it will publish; a draft cannot be scheduled on the site"),
            "scheduledAt");
    if (const auto chosen = textAt(variant.extra, "ghostVisibility");
        chosen && !GhostAdapter::visibilities.contains(chosen->trimmed()))
        add(IssueSeverity::error, "ghost.bad_visibility",
            QStringLiteral("Unknown Ghost visibility \"%1\" (use public, members, paid or tiers)").arg(*chosen),
            "extra");
    if (variant.visibility == Visibility::unlisted)
        add(IssueSeverity::warning, "ghost.unlisted",
            QStringLiteral("Ghost has no unlisted posts; this one will be public"), "visibility");
    if (variant.visibility == Visibility::followers || variant.visibility == Visibility::private_)
        add(IssueSeverity::info, "ghost.members_only",
            QStringLiteral("The post will be visible to signed-in members only"), "visibility");
}

// ---- hand-off ----

std::optional<HandoffPlan> ghostHandoff(
    const PostVariant& variant, const ConnectedAccount& account, const PlatformDescriptor& descriptor)
{
    QString base = configText(account, "apiUrl").trimmed();
    if (base.isEmpty())
        base = configText(account, "site").trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    const std::optional<QString> editor
        = base.isEmpty() ? std::nullopt : std::optional(base + QStringLiteral("/ghost/#/editor/post"));
    // The share target a phone would offer is the phone's matter; a computer is told only what it can do.
    return blogEditorHandoff(variant, descriptor, editor,
        { .opensEditor = QStringLiteral("PELMORA opens a new post in your Ghost editor (sign in if asked)."),
            .openYourself = QStringLiteral("Open your Ghost admin and start a new post."),
            .pasteText = QStringLiteral("Paste the text from the clipboard into the body."),
            .addMedia = QStringLiteral("Add your images (+ button, or the feature image above the title)."),
            .tagsWhere = QStringLiteral(" in the post settings"),
            .mediaNote = handoffWording(QStringLiteral("Ghost's editor cannot be prefilled from a link and has no "
                                                       "mobile app share target; upload the images in the editor "
                                                       "yourself."),
                QStringLiteral(
                    "Ghost's editor cannot be prefilled from a link; upload the images in the editor yourself.")) });
}

} // namespace pelmora
