#include "adapters/dev/devto_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/blogs_b/blogs_common.h"
#include "adapters/failure_funnel.h"
#include "adapters/handoff_recipe.h"
#include "http/http_errors.h"
#include "util/exceptions.h"

#include <QSet>

namespace pelmora {

const QString DevtoAdapter::extensionsSettings = QStringLiteral("https://dev.to/settings/extensions");

namespace {

std::optional<QString> devText(const Json& map, const char* key)
{
    return blogs_b::blogStr(answer::member(map, key));
}

/// The failures of checking the key as the connect form shows them, naming the community's host.
ConnectException keyCheckFailure(const std::exception_ptr& error, const QString& host)
{
    if (const auto refused = refusalOf(error)) {
        const int status = refused->response().statusCode;
        static const ErrorTable keyRefusals = { { .statuses = { 401, 403 }, .kind = PublishErrorKind::auth },
            { .statuses = { 404 }, .kind = PublishErrorKind::configuration } };
        const ErrorRow* row = keyRefusals.match(std::nullopt, status);
        if (row && row->kind == PublishErrorKind::auth)
            return ConnectException(QStringLiteral("DEV rejected this API key. Copy it again or generate a new one."),
                QStringLiteral("apiKey"));
        // A site that is no Forem community has no such address.
        const QString forem = row ? QStringLiteral(" Is this a Forem community?") : QString();
        return ConnectException(
            QStringLiteral("%1 answered HTTP %2 while checking the key.%3").arg(host).arg(status).arg(forem));
    }
    const FailureClass kind = classifyFailure(error);
    if (kind == FailureClass::cancelled || kind == FailureClass::bug || kind == FailureClass::decided)
        std::rethrow_exception(error);
    if (kind == FailureClass::malformed)
        return ConnectException(
            QStringLiteral("%1 answered, but not with a user. Is this a Forem community?").arg(host));
    return ConnectException(
        QStringLiteral("Could not reach %1: %2")
            .arg(host, isTransportError(error) ? transportMessage(error) : exceptionMessage(error)));
}

} // namespace

// ---- connecting ----

QCoro::Task<ConnectResult> DevtoAdapter::connectApi(ConnectInput input, AdapterContext& context)
{
    const QUrl base = devtoParseBase(input.value(QStringLiteral("instance")));
    const QString host = base.host();
    const QString key = requiredInput(input, QStringLiteral("apiKey"), QStringLiteral("Paste your DEV API key"));
    context.progress(QStringLiteral("Checking the API key with ") + host);
    DevtoApi api(context, base, key);
    std::optional<PelmoraResponse> answer;
    std::exception_ptr error;
    try {
        answer = co_await api.me();
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        throw keyCheckFailure(error, host);
    const auto user = devto_answers::user(answer->jsonMap());
    if (!user)
        throw ConnectException(
            QStringLiteral("%1 answered, but not with a user. Is this a Forem community?").arg(host));

    const QString baseText = base.toString();
    ConnectedAccount account;
    account.id = QStringLiteral("devto:%1@%2").arg(user->id, host);
    account.platformId = descriptor().id;
    account.tier = PlatformTier::openApi;
    account.displayName = QStringLiteral("%1 (%2)").arg(user->name.value_or(user->username), host);
    account.handle = u'@' + user->username;
    account.avatarUrl = user->profileImage;
    account.profileUrl = baseText + u'/' + user->username;
    account.createdAt = m_clock();
    account.config
        = Json { { "base", toStd(baseText) }, { "userId", toStd(user->id) }, { "username", toStd(user->username) } };
    const SecretMap secrets { { QStringLiteral("access_token"), key },
        { QStringLiteral("token_type"), QStringLiteral("api-key") } };
    co_return ConnectResult { account, secrets };
}

ConnectResult DevtoAdapter::connectHandoff(const ConnectInput& input) const
{
    const QUrl base = devtoParseBase(input.value(QStringLiteral("instance")));
    ConnectedAccount account;
    account.id = QStringLiteral("devto-handoff:") + base.host();
    account.platformId = descriptor().id;
    account.tier = PlatformTier::handoff;
    account.displayName = base.host() + QStringLiteral(" (hand-off)");
    account.profileUrl = base.toString();
    account.createdAt = m_clock();
    account.config = Json { { "base", toStd(base.toString()) } };
    return ConnectResult { account, {} };
}

QUrl DevtoAdapter::baseOf(const ConnectedAccount& account)
{
    const auto base = devText(account.config, "base");
    return base ? QUrl(*base, QUrl::StrictMode) : devtoDefaultBase;
}

DevtoApi DevtoAdapter::apiFor(const ConnectedAccount& account, const SecretMap& secrets, AdapterContext& context)
{
    if (account.tier == PlatformTier::handoff)
        refusePost(PublishErrorKind::unsupported, QStringLiteral("Hand-off accounts publish through the DEV editor"));
    const QString key = secrets.value(QStringLiteral("access_token")).trimmed();
    if (key.isEmpty())
        refusePost(PublishErrorKind::auth, QStringLiteral("No DEV API key stored; reconnect the account"));
    const QUrl base = baseOf(account);
    // The address syncs with the account from other devices: checked at every use.
    if (!devtoKeyMayGoTo(base))
        refusePost(PublishErrorKind::configuration,
            QStringLiteral("PELMORA sends the DEV API key to %1 only over https://; reconnect the account")
                .arg(base.host().left(80)));
    return DevtoApi(context, base, key);
}

// ---- tags ----

QString DevtoAdapter::cleanTag(const QString& tag)
{
    QString out;
    for (const char32_t c : tag.toLower().toUcs4())
        if (QChar::isLetterOrNumber(c))
            out += QString::fromUcs4(&c, 1);
    return out;
}

QStringList DevtoAdapter::sendableTags(const QStringList& tags)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString& tag : tags) {
        if (out.size() >= maxTags)
            break;
        const QString clean = cleanTag(tag);
        if (clean.isEmpty() || clean.toUcs4().size() > maxTagLength || seen.contains(clean))
            continue;
        seen.insert(clean);
        out << clean;
    }
    return out;
}

// ---- checks ----

void devtoChecks(const ValidationScene& scene, ValidationIssues& issues)
{
    const PostVariant& variant = scene.variant;
    bool cleaned = false;
    bool tooLong = false;
    for (const QString& tag : variant.tags) {
        const QString clean = DevtoAdapter::cleanTag(tag);
        cleaned = cleaned || clean != tag;
        tooLong = tooLong || clean.toUcs4().size() > DevtoAdapter::maxTagLength;
    }
    if (cleaned)
        issues.append(issueOf(IssueSeverity::info, "devto.tag_cleaned",
            QStringLiteral("DEV tags may only contain lower-case letters and digits; PELMORA will clean them up"),
            "tags"));
    if (tooLong)
        issues.append(issueOf(IssueSeverity::warning, "devto.tag_too_long",
            QStringLiteral("DEV tags are at most 30 characters; longer tags are left out"), "tags"));
    if (variant.tags.size() > DevtoAdapter::maxTags)
        issues.append(issueOf(IssueSeverity::info, "devto.tags_dropped",
            QStringLiteral("Only the first 4 tags are sent to DEV"), "tags"));
    if (const auto canonical = devText(variant.extra, "canonicalUrl")) {
        const QUrl address(*canonical, QUrl::StrictMode);
        const QString scheme = address.scheme().toLower();
        const bool blank = std::any_of(canonical->begin(), canonical->end(), [](QChar c) { return c.isSpace(); });
        if (!address.isValid() || (scheme != u"https" && scheme != u"http") || address.host().isEmpty() || blank)
            issues.append(issueOf(IssueSeverity::error, "devto.canonical_url",
                QStringLiteral("The canonical URL must be an http(s) link"), "extra"));
    }
    if (!variant.media.isEmpty()) {
        if (scene.account.tier == PlatformTier::handoff)
            issues.append(issueOf(IssueSeverity::warning, "media.handoff",
                QStringLiteral("The DEV editor cannot be prefilled with images; upload them in the editor"), "media"));
        else
            issues.append(issueOf(IssueSeverity::info, "media.needs_host",
                QStringLiteral("DEV images are placed on your media host first (the first image becomes the cover)"),
                "media"));
    }
}

// ---- hand-off ----

QString DevtoAdapter::prefillMarkdown(const PostVariant& variant)
{
    QStringList lines;
    lines << QStringLiteral("---");
    lines << QStringLiteral("title: ") + blogs_b::yamlQuote(variant.title.value_or(QString()).trimmed());
    lines << QStringLiteral("published: true");
    const QStringList tags = sendableTags(variant.tags);
    if (!tags.isEmpty())
        lines << QStringLiteral("tags: ") + tags.join(QStringLiteral(", "));
    // Addresses are quoted too, so that a "#" or ": " in one is read as part of it.
    if (const auto canonical = devText(variant.extra, "canonicalUrl"))
        lines << QStringLiteral("canonical_url: ") + blogs_b::yamlQuote(*canonical);
    if (const auto cover = devText(variant.extra, "mainImage"))
        lines << QStringLiteral("cover_image: ") + blogs_b::yamlQuote(*cover);
    lines << QStringLiteral("---");
    lines << QString();
    lines << variant.text;
    return lines.join(u'\n');
}

std::optional<HandoffPlan> devtoHandoff(
    const PostVariant& variant, const ConnectedAccount& account, const PlatformDescriptor& descriptor)
{
    const QString base = DevtoAdapter::baseOf(account).toString();
    const QString prefill = DevtoAdapter::prefillMarkdown(variant);
    const QUrl editor = QUrl::fromEncoded(
        (base + QStringLiteral("/new?prefill=")).toUtf8() + QUrl::toPercentEncoding(prefill), QUrl::StrictMode);
    const bool hasMedia = !variant.media.isEmpty();
    QStringList steps { QStringLiteral(
        "PELMORA opens the DEV editor with your title, tags and text filled in (sign in if asked).") };
    if (hasMedia)
        steps << QStringLiteral("Upload your images with the image button and paste the links where you want them.");
    steps << QStringLiteral("Check the preview and press **Publish**.");

    HandoffPlan plan;
    plan.platformId = descriptor.id;
    plan.instructions = numberedSteps(steps);
    plan.composeUri = editor;
    plan.webUrl = editor.toString(QUrl::FullyEncoded);
    plan.copyText = prefill;
    plan.clipboardHtml = std::nullopt;
    plan.shareText = prefill;
    plan.media = variant.media;
    plan.method = HandoffMethod::webIntent;
    if (hasMedia)
        plan.note = QStringLiteral("The DEV editor link cannot carry images. Upload them in the editor; the full "
                                   "article is also on the clipboard.");
    return plan;
}

} // namespace pelmora
