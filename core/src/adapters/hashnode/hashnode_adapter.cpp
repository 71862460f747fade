#include "adapters/hashnode/hashnode_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/blogs_b/blogs_common.h"
#include "adapters/failure_funnel.h"
#include "adapters/handoff_recipe.h"
#include "http/http_errors.h"
#include "util/exceptions.h"

#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace pelmora {

const QString HashnodeAdapter::homepage = QStringLiteral("https://hashnode.com");
const QString HashnodeAdapter::developerSettings = QStringLiteral("https://hashnode.com/settings/developer");
const QString HashnodeAdapter::blogDomain = QStringLiteral("hashnode.dev");

namespace {

constexpr int maxTags = 15;

std::optional<QString> configText(const Json& map, const char* key)
{
    return blogs_b::blogStr(answer::member(map, key));
}

bool isPublicationId(const QString& text)
{
    static const QRegularExpression id(QStringLiteral("\\A[0-9a-fA-F]{24}\\z"));
    return id.match(text).hasMatch();
}

/// The host a blog is named by: the host of its address, lower-cased; the text itself when it is no address.
QString blogHost(const QString& text)
{
    const QString withScheme = text.contains(QStringLiteral("://")) ? text : QStringLiteral("https://") + text;
    const QUrl address(withScheme, QUrl::StrictMode);
    if (address.isValid() && !address.host().isEmpty())
        return address.host().toLower();
    return text.toLower();
}

/// One query of the connect, its failures as the connect form shows them.
QCoro::Task<Json> connectQuery(HashnodeApi& api, QString document, Json variables)
{
    std::exception_ptr error;
    try {
        co_return co_await api.call(document, variables);
    } catch (...) {
        error = std::current_exception();
    }
    if (const auto refused = failureOf<HashnodeError>(error)) {
        if (refused->isProRequired())
            throw ConnectException(QStringLiteral(
                "Hashnode only allows API access for blogs on Hashnode Pro. Upgrade the blog (Dashboard > Billing > "
                "Upgrade to Pro) or choose the hand-off option."));
        static const ErrorTable tokenRefusals = {
            { .codes = { QStringLiteral("UNAUTHENTICATED") }, .statuses = { 401 }, .kind = PublishErrorKind::auth }
        };
        if (tokenRefusals.match(refused->code(), refused->statusCode()))
            throw ConnectException(QStringLiteral("Hashnode rejected this token. Copy it again or generate a new one."),
                QStringLiteral("token"));
        throw ConnectException(QStringLiteral("Hashnode answered: ") + refused->text());
    }
    if (const auto refused = refusalOf(error))
        throw ConnectException(QStringLiteral("Hashnode answered HTTP %1.").arg(refused->response().statusCode));
    const FailureClass kind = classifyFailure(error);
    if (kind == FailureClass::cancelled || kind == FailureClass::bug || kind == FailureClass::decided)
        std::rethrow_exception(error);
    throw ConnectException(QStringLiteral("Could not reach Hashnode: ")
        + (isTransportError(error) ? transportMessage(error) : exceptionMessage(error)));
}

/// The endpoint typed into the form: empty is the default; otherwise an https address (plain http only to
/// this computer), moved off the retired API.
QUrl typedEndpoint(const QString& input)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return hashnodeDefaultEndpoint;
    const QUrl address(text, QUrl::StrictMode);
    if (!address.isValid() || !hashnodeTokenMayGoTo(address))
        throw ConnectException(QStringLiteral("The API endpoint must be an https:// URL"), QStringLiteral("endpoint"));
    return hashnodeEndpointOrDefault(address);
}

/// How a blog of several is named: the host of its address, else its id.
QString blogName(const Json& node)
{
    const auto url = configText(node, "url");
    if (url) {
        const QUrl address(*url, QUrl::StrictMode);
        if (address.isValid() && !address.host().isEmpty())
            return address.host();
    }
    return configText(node, "id").value_or(QString());
}

} // namespace

// ---- connecting ----

QCoro::Task<ConnectResult> HashnodeAdapter::connectApi(ConnectInput input, AdapterContext& context)
{
    const QString token
        = requiredInput(input, QStringLiteral("token"), QStringLiteral("Paste your Hashnode Personal Access Token"));
    const QUrl endpoint = typedEndpoint(input.value(QStringLiteral("endpoint")));
    HashnodeApi api(context, token, endpoint);

    context.progress(QStringLiteral("Checking the token with Hashnode"));
    const Json account = co_await connectQuery(api, hashnode_documents::me, Json::object());
    const Json me = blogs_b::blogMap(answer::member(account, "me"));
    const auto username = configText(me, "username");
    if (!username)
        throw ConnectException(
            QStringLiteral("Hashnode did not return your account; check the token."), QStringLiteral("token"));

    Json publication;
    const QString typed = input.value(QStringLiteral("publication")).trimmed();
    if (!typed.isEmpty()) {
        context.progress(QStringLiteral("Looking up your blog"));
        const bool byId = isPublicationId(typed);
        const Json variables = byId ? Json { { "id", toStd(typed) } } : Json { { "host", toStd(blogHost(typed)) } };
        QString document = byId ? hashnode_documents::publicationById : hashnode_documents::publicationByHost;
        const Json found = co_await connectQuery(api, std::move(document), variables);
        publication = blogs_b::blogMap(answer::member(found, "publication"));
        if (!configText(publication, "id"))
            throw ConnectException(
                QStringLiteral("Hashnode has no blog at \"%1\".").arg(typed), QStringLiteral("publication"));
    } else {
        const Json publications = blogs_b::blogMap(answer::member(me, "publications"));
        QList<Json> blogs;
        for (const Json& edge : blogs_b::blogList(answer::member(publications, "edges"))) {
            const Json node = blogs_b::blogMap(answer::member(blogs_b::blogMap(&edge), "node"));
            if (configText(node, "id"))
                blogs << node;
        }
        if (blogs.isEmpty())
            throw ConnectException(
                QStringLiteral("Your Hashnode account has no blog yet."), QStringLiteral("publication"));
        if (blogs.size() > 1) {
            QStringList names;
            for (const Json& blog : blogs)
                names << blogName(blog);
            throw ConnectException(
                QStringLiteral("You have several blogs (%1). Enter the one to post to.").arg(names.join(u", ")),
                QStringLiteral("publication"));
        }
        publication = blogs.first();
    }

    const QString publicationId = *configText(publication, "id");
    Json config = Json::object();
    config["publicationId"] = toStd(publicationId);
    const auto url = configText(publication, "url");
    const auto title = configText(publication, "title");
    if (url)
        config["publicationUrl"] = toStd(*url);
    if (title)
        config["publicationTitle"] = toStd(*title);
    config["username"] = toStd(*username);
    if (const auto userId = configText(me, "id"))
        config["userId"] = toStd(*userId);
    if (endpoint != hashnodeDefaultEndpoint)
        config["endpoint"] = toStd(endpoint.toString());

    ConnectedAccount out;
    out.id = QStringLiteral("hashnode:") + publicationId;
    out.platformId = descriptor().id;
    out.tier = PlatformTier::byokApi;
    out.displayName = title.value_or(configText(me, "name").value_or(*username));
    out.handle = u'@' + *username;
    out.avatarUrl = configText(me, "profilePicture");
    out.profileUrl = url;
    out.createdAt = m_clock();
    out.config = config;
    const SecretMap secrets { { QStringLiteral("access_token"), token },
        { QStringLiteral("token_type"), QStringLiteral("PAT") } };
    co_return ConnectResult { out, secrets };
}

ConnectResult HashnodeAdapter::connectHandoff(const ConnectInput&) const
{
    ConnectedAccount account;
    account.id = QStringLiteral("hashnode-handoff");
    account.platformId = descriptor().id;
    account.tier = PlatformTier::handoff;
    account.displayName = QStringLiteral("Hashnode (hand-off)");
    account.profileUrl = homepage;
    account.createdAt = m_clock();
    account.config = Json::object();
    return ConnectResult { account, {} };
}

HashnodeApi HashnodeAdapter::apiFor(const ConnectedAccount& account, const SecretMap& secrets, AdapterContext& context)
{
    if (account.tier == PlatformTier::handoff)
        refusePost(
            PublishErrorKind::unsupported, QStringLiteral("Hand-off accounts publish through the Hashnode editor"));
    const QString token = secrets.value(QStringLiteral("access_token")).trimmed();
    if (token.isEmpty())
        refusePost(PublishErrorKind::auth, QStringLiteral("No Hashnode token stored; reconnect the account"));
    std::optional<QUrl> configured;
    if (const auto endpoint = configText(account.config, "endpoint"))
        configured = QUrl(*endpoint, QUrl::StrictMode);
    const QUrl endpoint = hashnodeEndpointOrDefault(configured);
    // The endpoint syncs with the account from other devices: checked at every use.
    if (!hashnodeTokenMayGoTo(endpoint))
        refusePost(PublishErrorKind::configuration,
            QStringLiteral("PELMORA sends the Hashnode token to %1 only over https://; reconnect the account, or set "
                           "the API endpoint (advanced) to Hashnode's GraphQL address")
                .arg(endpoint.host().left(80)));
    return HashnodeApi(context, token, endpoint);
}

// ---- tags and size ----

QList<HashnodeTag> HashnodeAdapter::tagsOf(const QStringList& tags)
{
    QList<HashnodeTag> out;
    QSet<QString> taken;
    for (const QString& tag : tags) {
        if (out.size() >= maxTags)
            break;
        QString slug;
        bool gap = false;
        for (const char32_t c : tag.toLower().toUcs4()) {
            if (QChar::isLetterOrNumber(c)) {
                if (gap && !slug.isEmpty())
                    slug += u'-';
                slug += QString::fromUcs4(&c, 1);
                gap = false;
            } else {
                gap = true;
            }
        }
        if (slug.isEmpty() || taken.contains(slug))
            continue;
        taken.insert(slug);
        out << HashnodeTag { slug, tag };
    }
    return out;
}

qint64 HashnodeAdapter::requestBytes(const PostVariant& variant)
{
    const Json pair = Json::array({ toStd(variant.text), toStd(variant.title.value_or(QString())) });
    return static_cast<qint64>(pair.dump().size()) + requestOverhead;
}

// ---- checks ----

void hashnodeChecks(const ValidationScene& scene, ValidationIssues& issues)
{
    const PostVariant& variant = scene.variant;
    const ConnectedAccount& account = scene.account;
    const qint64 size = HashnodeAdapter::requestBytes(variant);
    if (size > HashnodeAdapter::requestLimit)
        issues.append(issueOf(IssueSeverity::error, "hashnode.too_large",
            QStringLiteral("The article is about %1 KB; Hashnode accepts requests up to 100 KB")
                .arg(std::llround(static_cast<double>(size) / 1024.0)),
            "text"));
    for (const MediaAttachment& m : variant.media) {
        if (m.mimeType.compare(QStringLiteral("image/svg+xml"), Qt::CaseInsensitive) == 0) {
            issues.append(issueOf(
                IssueSeverity::error, "media.svg", QStringLiteral("Hashnode does not accept SVG images"), "media"));
            break;
        }
    }
    if (account.tier == PlatformTier::handoff && !variant.media.isEmpty())
        issues.append(issueOf(IssueSeverity::warning, "media.handoff",
            QStringLiteral("Images cannot be handed to the Hashnode editor; upload them there yourself"), "media"));
    if (account.tier != PlatformTier::handoff && !configText(account.config, "publicationId"))
        issues.append(issueOf(IssueSeverity::error, "account.publication_missing",
            QStringLiteral("This Hashnode account has no blog selected; reconnect it"), "account"));
}

// ---- hand-off ----

std::optional<HandoffPlan> hashnodeHandoff(
    const PostVariant& variant, const ConnectedAccount&, const PlatformDescriptor& descriptor)
{
    const QString title = variant.title.value_or(QString()).trimmed();
    const QStringList tags = variant.tags.mid(0, maxTags);
    const bool hasMedia = !variant.media.isEmpty();
    QStringList steps;
    steps << QStringLiteral(
        "PELMORA opens Hashnode: go to your blog dashboard and start a new draft. Your article is on the clipboard.");
    steps << QStringLiteral("Paste it into the editor")
            + (title.isEmpty() ? QString() : QStringLiteral(" and type the title \"") + title + u'"') + u'.';
    steps << (tags.isEmpty() ? QStringLiteral("Add tags") : QStringLiteral("Add the tags ") + tags.join(u", "))
            + (hasMedia ? QStringLiteral(", upload your images") : QString())
            + QStringLiteral(", then press **Publish**.");

    HandoffPlan plan;
    plan.platformId = descriptor.id;
    plan.instructions = numberedSteps(steps);
    plan.copyText = variant.text;
    plan.shareText = variant.text;
    plan.media = variant.media;
    plan.webUrl = HashnodeAdapter::homepage;
    plan.method = HandoffMethod::manual;
    if (hasMedia)
        plan.note = QStringLiteral(
            "Hashnode cannot receive files from PELMORA in hand-off mode; upload the images in the editor.");
    return plan;
}

} // namespace pelmora
