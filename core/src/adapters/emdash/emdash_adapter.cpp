#include "adapters/emdash/emdash_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/blog_common.h"
#include "adapters/failure_funnel.h"
#include "adapters/handoff_recipe.h"
#include "http/http_errors.h"
#include "util/crypto.h"
#include "util/exceptions.h"

#include <QRegularExpression>

namespace pelmora {

const QString EmDashAdapter::homepage = QStringLiteral("https://emdashcms.com");
const QStringList EmDashAdapter::statuses = { QStringLiteral("published"), QStringLiteral("draft") };

namespace {

std::optional<QString> textAt(const Json& map, const char* key)
{
    return blogStr(answer::member(map, key));
}

QString configText(const ConnectedAccount& account, const char* key)
{
    return textAt(account.config, key).value_or(QString());
}

/// Host and path of an address: one account per site.
QString hostAndPath(const QUrl& address)
{
    return address.host() + blogOrigin(address).path();
}

/// The failures of a connect step that pass on unchanged: a cancellation, a decided error, a bug, a
/// ConnectException of the step's own.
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

/// The refusals of the token check that say the token itself was refused.
const ErrorTable& tokenRefusals()
{
    static const ErrorTable table = {
        { .codes = { QStringLiteral("INVALID_TOKEN") },
            .statuses = { 401 },
            .kind = PublishErrorKind::auth,
            .message = QStringLiteral("EmDash did not accept this token. Copy it again, or make a new one if it was "
                                      "revoked or has run out."),
            .marks = { QStringLiteral("token") } },
        { .codes = { QStringLiteral("INSUFFICIENT_SCOPE") },
            .kind = PublishErrorKind::auth,
            .message = QStringLiteral("This token cannot read posts. Make a token with Content Read, Content Write and "
                                      "Media Write."),
            .marks = { QStringLiteral("token") } },
        { .codes = { QStringLiteral("COLLECTION_NOT_FOUND") },
            .statuses = { 404 },
            .kind = PublishErrorKind::configuration,
            .message = QStringLiteral("{host} has no Posts collection. PELMORA posts to the Posts of EmDash's blog "
                                      "template."),
            .marks = { QStringLiteral("site") } },
    };
    return table;
}

/// The health answer: the EmDash version, or none. Not EmDash, a refusal or no answer: a ConnectException
/// on the field "site".
QCoro::Task<std::optional<QString>> checkSite(QUrl site, AdapterContext& context)
{
    const QString host = site.host();
    const QString field = QStringLiteral("site");
    context.progress(QStringLiteral("Contacting ") + host);
    EmDashApi api(site, context, std::nullopt);
    const QString notEmDash = QStringLiteral("%1 does not look like an EmDash site.").arg(host);
    std::exception_ptr error;
    try {
        const PelmoraResponse response = co_await api.get(QStringLiteral("health"));
        if (!response.json())
            throw ConnectException(notEmDash, field);
        const Json data = emdashData(response);
        if (textAt(data, "product").value_or(QString()).trimmed() != u"emdash")
            throw ConnectException(notEmDash, field);
        co_return textAt(data, "version");
    } catch (...) {
        error = std::current_exception();
    }
    if (const auto refused = refusalOf(error)) {
        if (emdashNotFound(refused->response()))
            throw ConnectException(
                QStringLiteral("%1 does not run EmDash (no /_emdash/api). Check the address.").arg(host), field);
        throw ConnectException(QStringLiteral("%1 answered HTTP %2. Check the address and try again.")
                                   .arg(host)
                                   .arg(refused->response().statusCode),
            field);
    }
    passOnUnworded(error);
    if (classifyFailure(error) == FailureClass::malformed)
        throw ConnectException(notEmDash, field);
    throw ConnectException(unreachable(host, error), field);
}

/// One signed request that proves the token: the latest post.
QCoro::Task<void> checkToken(QUrl site, QString token, AdapterContext& context)
{
    const QString host = site.host();
    context.progress(QStringLiteral("Checking the API token"));
    EmDashApi api(site, context, token);
    std::exception_ptr error;
    try {
        const QMap<QString, QString> query { { QStringLiteral("limit"), QStringLiteral("1") } };
        co_await api.get(QStringLiteral("content/posts"), query);
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    if (const auto refused = refusalOf(error)) {
        const PelmoraResponse& r = refused->response();
        const EmDashError details = emdashErrorOf(r);
        const std::optional<QString> code = details.code.isEmpty() ? std::nullopt : std::optional(details.code);
        if (const ErrorRow* row = tokenRefusals().match(code, r.statusCode)) {
            const QString field = row->marks.value(0);
            throw ConnectException(fillIn(row->message, { { u"host", host } }), field);
        }
        throw ConnectException(
            QStringLiteral("%1 answered HTTP %2 while checking the token").arg(host).arg(r.statusCode)
            + (details.message ? QStringLiteral(" (") + *details.message + u')' : QString()) + u'.');
    }
    passOnUnworded(error);
    throw ConnectException(unreachable(host, error));
}

/// The site's name from its home page ("og:site_name", else the title); none when the page gives none or
/// cannot be read.
QCoro::Task<std::optional<QString>> siteTitle(QUrl site, AdapterContext& context)
{
    EmDashApi api(site, context, std::nullopt);
    std::exception_ptr error;
    QString page;
    try {
        const PelmoraResponse response = co_await api.sitePage();
        page = response.body();
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        const FailureClass kind = classifyFailure(error);
        if (kind == FailureClass::cancelled || kind == FailureClass::bug)
            std::rethrow_exception(error);
        co_return std::nullopt;
    }
    static const QRegularExpression siteName(
        QStringLiteral("<meta[^>]+property=[\"']og:site_name[\"'][^>]*content=[\"']([^\"']+)[\"']"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression title(
        QStringLiteral("<title[^>]*>([^<]+)</title>"), QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatch found = siteName.match(page);
    if (!found.hasMatch())
        found = title.match(page);
    if (!found.hasMatch())
        co_return std::nullopt;
    const QString name = decodeBasicEntities(found.captured(1)).trimmed();
    if (name.isEmpty())
        co_return std::nullopt;
    co_return name;
}

} // namespace

// ---- connecting ----

QCoro::Task<ConnectResult> EmDashAdapter::connectApi(ConnectInput input, AdapterContext& context)
{
    const QUrl site = parseEmDashSite(input.value(QStringLiteral("site")));
    const QString token = parseEmDashToken(input.value(QStringLiteral("token")));
    const std::optional<QString> version = co_await checkSite(site, context);
    co_await checkToken(site, token, context);
    const std::optional<QString> title = co_await siteTitle(site, context);

    const QString siteText = site.toString();
    const QString displayName = title.value_or(site.host());
    Json config = Json::object();
    config["site"] = toStd(siteText);
    config["siteTitle"] = toStd(displayName);
    if (version)
        config["version"] = toStd(*version);
    const QString defaultStatus = input.value(QStringLiteral("defaultStatus")).trimmed();
    if (statuses.contains(defaultStatus))
        config["defaultStatus"] = toStd(defaultStatus);

    ConnectedAccount account;
    account.id = QStringLiteral("emdash:") + hostAndPath(site);
    account.platformId = descriptor().id;
    account.tier = PlatformTier::openApi;
    account.displayName = displayName;
    account.handle = site.host();
    account.profileUrl = siteText;
    account.createdAt = m_clock();
    account.config = config;
    co_return ConnectResult { account,
        SecretMap { { QStringLiteral("access_token"), token },
            { QStringLiteral("token_type"), QStringLiteral("personal-access-token") } } };
}

ConnectResult EmDashAdapter::connectHandoff(const ConnectInput& input) const
{
    const QUrl site = parseEmDashSite(input.value(QStringLiteral("site")));
    ConnectedAccount account;
    account.id = QStringLiteral("emdash-handoff:") + hostAndPath(site);
    account.platformId = descriptor().id;
    account.tier = PlatformTier::handoff;
    account.displayName = site.host() + QStringLiteral(" (hand-off)");
    account.profileUrl = site.toString();
    account.createdAt = m_clock();
    account.config = Json::object();
    account.config["site"] = toStd(site.toString());
    return ConnectResult { account, {} };
}

EmDashApi EmDashAdapter::apiFor(const ConnectedAccount& account, const SecretMap& secrets, AdapterContext& context)
{
    if (account.tier == PlatformTier::handoff)
        throw AdapterException(PublishError::of(
            PublishErrorKind::unsupported, QStringLiteral("Hand-off accounts publish through the EmDash editor")));
    std::optional<QUrl> site;
    try {
        site = parseEmDashSite(configText(account, "site"));
    } catch (const ConnectException&) {
        site.reset();
    }
    if (!site || site->host().isEmpty())
        throw AdapterException(PublishError::of(
            PublishErrorKind::configuration, QStringLiteral("This EmDash account has no site address; reconnect it")));
    const QString token = secrets.value(QStringLiteral("access_token")).trimmed();
    if (token.isEmpty())
        throw AdapterException(PublishError::of(
            PublishErrorKind::auth, QStringLiteral("No EmDash API token stored; reconnect the account")));
    return EmDashApi(*site, context, token);
}

// ---- status ----

QString EmDashAdapter::status(const PostVariant& variant, const ConnectedAccount& account)
{
    const QString option = textAt(variant.extra, "status").value_or(QString()).trimmed();
    if (statuses.contains(option))
        return option;
    if (variant.article && variant.article->status == ArticleStatus::draft)
        return QStringLiteral("draft");
    if (configText(account, "defaultStatus").trimmed() == u"draft")
        return QStringLiteral("draft");
    return QStringLiteral("published");
}

// ---- the post's key and slugs ----

QString emdashPostKey(const ConnectedAccount& account, const PostVariant& variant)
{
    QStringList media;
    for (const MediaAttachment& m : variant.media)
        media << m.id;
    const QString text = QStringLiteral("pelmora|emdash|") + account.id + u'|' + variant.postId + u'|'
        + variant.title.value_or(QString()) + u'|' + variant.text + u'|' + variant.tags.join(u',') + u'|'
        + media.join(u',');
    return QString::fromLatin1(crypto::sha256(text.toUtf8()).toHex());
}

QString emdashKeyPrefix(const QString& postKey)
{
    return QStringLiteral("pm") + postKey.left(10);
}

namespace {

/// The first `limit` code points of `text`, with trailing "-" removed.
QString firstCodePoints(const QString& text, qsizetype limit)
{
    const QList<uint> points = text.toUcs4();
    if (points.size() <= limit)
        return text;
    QString out = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), limit);
    while (out.endsWith(u'-'))
        out.chop(1);
    return out;
}

bool keptInSlug(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
        return true;
    default:
        return false;
    }
}

bool isLetterOrNumber(char32_t c)
{
    return keptInSlug(c) && !QChar::isMark(c);
}

} // namespace

QString emdashSlug(const QString& text)
{
    const QString lowered = text.normalized(QString::NormalizationForm_KC).toLower();
    QString out;
    bool dash = false;
    bool any = false;
    for (const char32_t c : lowered.toUcs4()) {
        if (QChar::isSpace(c) || c == U'_' || c == U'-') {
            dash = !out.isEmpty();
            continue;
        }
        if (!keptInSlug(c))
            continue;
        if (dash)
            out += u'-';
        dash = false;
        out += QString::fromUcs4(&c, 1);
        any = any || isLetterOrNumber(c);
    }
    if (!any)
        return QStringLiteral("post-") + QString::fromLatin1(crypto::sha256(text.toUtf8()).toHex().left(8));
    return firstCodePoints(out, 80);
}

QString emdashFallbackSlug(const QString& slug, const QString& postKey)
{
    return firstCodePoints(slug, 72) + u'-' + postKey.left(6);
}

bool emdashCarriesMark(const Json& post, const QString& keyPrefix, const QString& title, bool isFallback)
{
    const Json data = blogMap(answer::member(post, "data")).value_or(Json::object());
    const QList<Json> content = blogList(answer::member(data, "content"));
    const std::string prefix = toStd(keyPrefix);
    for (const Json& block : content) {
        const Json* key = block.is_object() ? answer::member(block, "_key") : nullptr;
        if (key && key->is_string() && key->get<std::string>().starts_with(prefix))
            return true;
    }
    if (!isFallback || !content.isEmpty())
        return false;
    const Json* held = answer::member(data, "title");
    if (!held)
        held = answer::member(post, "title");
    return held && held->is_string() && toQString(held->get<std::string>()) == title;
}

QList<Json> emdashFlattenTerms(const Json& terms)
{
    QList<Json> out;
    if (!terms.is_array())
        return out;
    for (const Json& term : terms) {
        if (!term.is_object())
            continue;
        out << term;
        const Json* children = answer::member(term, "children");
        if (children)
            out << emdashFlattenTerms(*children);
    }
    return out;
}

// ---- checks ----

void emdashChecks(const ValidationScene& scene, ValidationIssues& issues)
{
    const PostVariant& variant = scene.variant;
    const auto add = [&issues](IssueSeverity severity, const char* code, const QString& message, const char* field) {
        issues.append(ValidationIssue { severity, QString::fromLatin1(code), message, QString::fromLatin1(field) });
    };
    if (scene.account.tier == PlatformTier::handoff) {
        if (!variant.media.isEmpty())
            add(IssueSeverity::warning, "emdash.handoff_media",
                QStringLiteral("EmDash's editor cannot receive files from PELMORA; add the photos yourself"), "media");
        return;
    }
    const auto option = textAt(variant.extra, "status");
    if (option && !EmDashAdapter::statuses.contains(option->trimmed()))
        add(IssueSeverity::error, "emdash.bad_status",
            QStringLiteral("Unknown EmDash status \"%1\" (use published or draft)").arg(*option), "extra");
    if (variant.visibility != Visibility::public_)
        add(IssueSeverity::warning, "emdash.public_only", QStringLiteral("EmDash posts are public once published"),
            "visibility");
}

// ---- hand-off ----

std::optional<HandoffPlan> emdashHandoff(
    const PostVariant& variant, const ConnectedAccount& account, const PlatformDescriptor& descriptor)
{
    std::optional<QString> editor;
    try {
        const QUrl site = parseEmDashSite(configText(account, "site"));
        if (!site.host().isEmpty())
            editor = joinPath(site, QStringLiteral("/_emdash/admin/content/posts/new")).toString();
    } catch (const ConnectException&) {
        editor.reset();
    }
    return blogEditorHandoff(variant, descriptor, editor,
        { .opensEditor = QStringLiteral("PELMORA opens a new post in your EmDash admin (sign in if asked)."),
            .openYourself = QStringLiteral("Open your EmDash admin and start a new post."),
            .pasteText = QStringLiteral("Paste the text from the clipboard into the content."),
            .addMedia = QStringLiteral("Add your photos (the first one as the featured image)."),
            .tagsWhere = QString(),
            .mediaNote = QStringLiteral(
                "EmDash's editor cannot be filled in from a link; add the photos in the editor yourself.") });
}

} // namespace pelmora
