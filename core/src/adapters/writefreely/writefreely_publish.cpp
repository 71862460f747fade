#include "adapters/writefreely/writefreely_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/audio_links.h"
#include "adapters/blog_common.h"
#include "adapters/connect_spec.h"
#include "adapters/failure_funnel.h"
#include "adapters/own_posts.h"
#include "adapters/upload_body.h"
#include "article/article_markdown.h"
#include "article/article_render.h"
#include "auth/oauth2.h"
#include "http/http_errors.h"
#include "media_hosts/media_host.h"
#include "util/exceptions.h"

#include <QRegularExpression>
#include <QSet>

#include <memory>

namespace pelmora {

namespace {

/// The languages written right to left, by their codes.
const QSet<QString>& rightToLeftCodes()
{
    static const QSet<QString> codes { QStringLiteral("ar"), QStringLiteral("he"), QStringLiteral("fa"),
        QStringLiteral("ur"), QStringLiteral("yi"), QStringLiteral("ps"), QStringLiteral("dv"), QStringLiteral("ug"),
        QStringLiteral("sd"), QStringLiteral("ckb") };
    return codes;
}

/// How many of the user's latest posts a retry reads when looking for what a cut-off attempt made.
constexpr int lookupLimit = 500;

std::optional<QString> optionText(const PostVariant& variant, const char* key)
{
    return blogStr(answer::member(variant.extra, key));
}

/// An alt text as it goes between the brackets of a Markdown image: no brackets or line breaks, single spaces.
QString imageAlt(const MediaAttachment& attachment)
{
    static const QRegularExpression breaking(QStringLiteral("[\\[\\]\\r\\n]+"));
    static const QRegularExpression spaces(QStringLiteral("\\s{2,}"));
    QString alt = attachment.altText.value_or(QString());
    alt.replace(breaking, QStringLiteral(" "));
    alt.replace(spaces, QStringLiteral(" "));
    return alt.trimmed();
}

/// Where a stored account's posts go: its server, checked as a connect checks it (it may have come from
/// another device); a server that fails the check is refused and left in the config.
QUrl storedServer(const ConnectedAccount& account)
{
    const QString instance = blogStr(answer::member(account.config, "instance")).value_or(QString()).trimmed();
    if (instance.isEmpty())
        refusePost(PublishErrorKind::configuration, QStringLiteral("This account has no server address; reconnect it"));
    try {
        return parseBlogSiteUrl(instance, QStringLiteral("instance"), QStringLiteral("server address"));
    } catch (const ConnectException& e) {
        refusePost(PublishErrorKind::configuration, e.message() + QStringLiteral(" Reconnect the account."));
    }
}

bool isAnonymous(const ConnectedAccount& account)
{
    return account.config.value("anonymous", Json()) == Json(true);
}

/// Whether images go to the hosted instance's image host: switched on at connect, and a token at hand.
bool usesImageHost(const ConnectedAccount& account, const std::optional<QString>& token)
{
    return account.config.value("snapAs", Json()) == Json(true) && token;
}

QString noImageHostMessage()
{
    return QStringLiteral("WriteFreely cannot store images. Configure a public media host in PELMORA settings (or "
                          "turn on ")
        + WriteFreelyAdapter::imageHostName + QStringLiteral(" for a ") + WriteFreelyAdapter::hostedName
        + QStringLiteral(" account), or remove the images.");
}

/// One image on the media host, at a lasting address.
QCoro::Task<QString> onMediaHost(MediaHostPtr host, MediaAttachment attachment, AdapterContext& context)
{
    MediaUploadOptions options;
    options.via = context.http();
    std::optional<HostedMedia> hosted;
    std::optional<PublishError> refused;
    std::exception_ptr failure;
    try {
        hosted = co_await context.hostMedia(host, attachment, options);
    } catch (const MediaHostException& e) {
        refused = PublishError::of(PublishErrorKind::network,
            QStringLiteral("Upload to ") + host->name() + QStringLiteral(" failed: ") + e.message(), true, e.detail());
    } catch (...) {
        failure = std::current_exception();
    }
    if (refused)
        throw AdapterException(*refused);
    if (failure) {
        if (!isTransportError(failure))
            std::rethrow_exception(failure);
        throw AdapterException(PublishError::of(PublishErrorKind::network,
            QStringLiteral("Upload to ") + host->name() + QStringLiteral(" failed: ") + transportMessage(failure), true,
            transportDetails(failure)));
    }
    if (hosted->expiresAt)
        refusePost(PublishErrorKind::configuration,
            host->name()
                + QStringLiteral(" only makes temporary links, but the images of a WriteFreely post stay in it. Choose "
                                 "a media host with lasting links in Settings > Media hosting."));
    co_return siteMediaAddress(QStringLiteral("Upload to ") + host->name(), hosted->url.toString());
}

/// One image on the hosted instance's image host.
QCoro::Task<QString> onImageHost(
    WriteFreelyApi& api, QUrl imageHost, MediaAttachment attachment, int index, int count, AdapterContext& context)
{
    const QString label = WriteFreelyAdapter::imageHostName + QStringLiteral(" upload %1/%2").arg(index + 1).arg(count);
    const UploadBody body = co_await context.uploadBody(attachment);
    HttpFilePart part = body.part(QStringLiteral("file"), safeFileName(attachment), attachment.mimeType);
    auto call = [&api, imageHost, part]() -> QCoro::Task<PelmoraResponse> {
        co_return co_await api.uploadPhoto(imageHost, part);
    };
    const PelmoraResponse response = co_await guardWriteFreely(label, context.clock(), call);
    const auto url = writefreely_answers::photoUrl(response);
    if (!url)
        refusePost(PublishErrorKind::platform, label + QStringLiteral(": no URL returned"), blogBodySnippet(response));
    co_return siteMediaAddress(label, url->trimmed());
}

/// The post body: keys in the order the API documents them.
Json postBody(const QString& body, const QString& title, const std::optional<QString>& lang, bool rtl,
    const std::optional<QString>& font, const std::optional<QString>& slug)
{
    Json out = Json::object();
    out["body"] = toStd(body);
    if (!title.isEmpty())
        out["title"] = toStd(title);
    if (lang)
        out["lang"] = toStd(*lang);
    out["rtl"] = rtl;
    if (font)
        out["font"] = toStd(font->trimmed());
    if (slug)
        out["slug"] = toStd(slug->trimmed());
    return out;
}

} // namespace

std::optional<QString> WriteFreelyAdapter::languageCode(const std::optional<QString>& language)
{
    static const QRegularExpression code(QStringLiteral("\\A[a-z]{2,3}\\z"));
    const QString text = language.value_or(QString());
    const qsizetype cut = text.indexOf(QRegularExpression(QStringLiteral("[-_]")));
    const QString head = (cut >= 0 ? text.left(cut) : text).toLower();
    return code.match(head).hasMatch() ? std::optional(head) : std::nullopt;
}

bool WriteFreelyAdapter::rightToLeft(const PostVariant& variant, const std::optional<QString>& code)
{
    // The option's documented default (off) means "as the language is written", so an option that holds the
    // default (false) does not turn off a right-to-left language; only switched on does it force the direction.
    if (variant.extra.value("rtl", Json()) == Json(true))
        return true;
    return code && rightToLeftCodes().contains(*code);
}

QString WriteFreelyAdapter::postUrl(
    const QUrl& server, const WriteFreelyPost& post, const ConnectedAccount& account, bool anonymous)
{
    if (!anonymous && post.slug) {
        const auto blog
            = post.collectionUrl ? post.collectionUrl : blogStr(answer::member(account.config, "collectionUrl"));
        if (blog) {
            QString address = blog->trimmed();
            if (!address.endsWith(u'/'))
                address += u'/';
            return address + post.slug->trimmed();
        }
    }
    QString base = server.toString();
    while (base.endsWith(u'/'))
        base.chop(1);
    return base + u'/' + post.id;
}

QCoro::Task<PublishResult> WriteFreelyAdapter::publish(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    auto publishing = publishPost(std::move(variant), std::move(account), std::move(secrets), context);
    auto settled = settledBlogPublish(QStringLiteral("WriteFreely"), std::move(publishing), context);
    co_return co_await std::move(settled);
}

QCoro::Task<PublishResult> WriteFreelyAdapter::publishPost(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    if (account.tier == PlatformTier::handoff)
        refusePost(PublishErrorKind::unsupported, QStringLiteral("Hand-off accounts publish through the editor"));
    const QUrl server = storedServer(account);
    const bool anonymous = isAnonymous(account);
    const auto alias = blogStr(answer::member(account.config, "alias"));
    std::optional<QString> token;
    if (!anonymous) {
        const auto tokens = OAuthTokens::fromSecrets(secrets);
        if (!tokens || !alias)
            refusePost(
                PublishErrorKind::auth, QStringLiteral("No access token stored for this blog; reconnect the account"));
        token = tokens->accessToken;
    }
    bool hasImages = false;
    for (const MediaAttachment& m : variant.media) {
        if (m.isVideo())
            refusePost(
                PublishErrorKind::unsupported, QStringLiteral("WriteFreely posts cannot contain uploaded videos"));
        hasImages = hasImages || !m.isAudio();
    }
    const bool imageHost = usesImageHost(account, token);
    if (hasImages && !imageHost && !context.mediaHost())
        refusePost(PublishErrorKind::configuration, noImageHostMessage());

    const QString network = QStringLiteral("WriteFreely");
    if (!variant.article) {
        PostVariant linked = co_await withAudioLinks(variant, context, true, network);
        variant = std::move(linked);
    }

    WriteFreelyApi api(server, context, token);
    MediaList images;
    for (const MediaAttachment& m : variant.media)
        if (!m.isAudio())
            images << m;
    const int count = static_cast<int>(images.size());
    QStringList addresses;
    for (int i = 0; i < count; ++i) {
        const QString hostName = imageHost ? imageHostName : context.mediaHost()->name();
        context.uploading(
            images[i], QStringLiteral("Uploading image %1 of %2 to %3").arg(i + 1).arg(count).arg(hostName));
        QString address;
        if (imageHost)
            address = co_await onImageHost(api, m_hosts.api, images[i], i, count, context);
        else
            address = co_await onMediaHost(context.mediaHost(), images[i], context);
        addresses << address;
    }

    QString body;
    if (variant.article) {
        ArticleAssets assets;
        for (int i = 0; i < count; ++i)
            assets.assets << ArticleAsset { .attachment = images[i], .url = addresses[i] };
        const QList<ArticleAsset> sounds = co_await hostArticleAudio(variant, context, network);
        assets.assets << sounds;
        body = renderMarkdown(*variant.article, assets, ArticleMarkdownDialect::writeFreely, descriptor().name,
            std::nullopt, variant.tags)
                   .body;
    } else {
        QStringList parts { variant.text.trimmed() };
        for (int i = 0; i < count; ++i)
            parts << QStringLiteral("![") + imageAlt(images[i]) + QStringLiteral("](") + addresses[i] + u')';
        parts.removeAll(QString());
        body = parts.join(QStringLiteral("\n\n"));
    }

    const QString title = variant.title.value_or(QString()).trimmed();
    const auto lang = languageCode(variant.language);
    std::optional<QString> slug;
    if (!anonymous) {
        slug = optionText(variant, "slug");
        if (!slug && variant.article)
            slug = articleText(variant.article->slug);
    }
    const Json request = postBody(body, title, lang, rightToLeft(variant, lang), optionText(variant, "font"), slug);
    const std::optional<QString> blog = anonymous ? std::nullopt : alias;
    AdapterContext* ctx = &context;
    auto create
        = [&api, blog, request]() -> QCoro::Task<PelmoraResponse> { co_return co_await api.createPost(blog, request); };
    auto creatingCall = [ctx, create]() { return ctx->creating(QStringLiteral("Publishing the post"), create); };
    const NetworkErrors& errors = anonymous ? anonymousPostErrors() : writeFreelyErrors();
    QString label = QStringLiteral("WriteFreely post");
    const PelmoraResponse response = co_await guardWriteFreely(std::move(label), m_clock, creatingCall, errors);
    const auto post = writefreely_answers::post(answer::object(response.jsonMap(), "data"));
    if (!post)
        refusePost(PublishErrorKind::platform, QStringLiteral("The server did not return the created post"),
            blogBodySnippet(response));
    context.log().info(QStringLiteral("WriteFreely post %1 created").arg(post->id));
    co_return PublishResult::ok(
        m_clock(), post->id, PublishResult::OkDetails { .remoteUrl = postUrl(server, *post, account, anonymous) });
}

// ---- a retry after a cut-off create ----

QCoro::Task<std::optional<PublishResult>> WriteFreelyAdapter::findPublished(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, CreateAttempt attempt, AdapterContext& context)
{
    const QString network = descriptor().name;
    if (isAnonymous(account))
        throw AdapterException(unreadableOwnPosts(network,
            QStringLiteral("anonymous posts belong to no account, so PELMORA cannot look for the one it sent")));
    const QUrl server = storedServer(account);
    const auto tokens = OAuthTokens::fromSecrets(secrets);
    if (!tokens)
        refusePost(
            PublishErrorKind::auth, QStringLiteral("No access token stored for this blog; reconnect the account"));
    auto api = std::make_shared<WriteFreelyApi>(server, context, tokens->accessToken);
    const OwnPostWindow window = OwnPostWindow::around(attempt);
    const OwnPostPage page = [api](int, std::optional<QString>) -> QCoro::Task<Json> {
        const PelmoraResponse response = co_await api->ownPosts();
        const Json answer = response.jsonMap();
        const Json* data = answer::member(answer, "data");
        if (!data || !data->is_array())
            throw AdapterException(unreadableOwnPosts(QStringLiteral("WriteFreely"),
                QStringLiteral("the answer held no list of posts"), blogBodySnippet(response)));
        co_return *data;
    };
    // A post is known by its title, or without one by the start of its body (the images follow the text).
    const QString title = comparableText(variant.title.value_or(QString()).trimmed());
    const QString text = title.isEmpty() ? comparableText(variant.text.trimmed()) : title;
    auto found = std::make_shared<QHash<QString, WriteFreelyPost>>();
    const auto idOf = [](const Json& item) { return blogStr(answer::member(item, "id")); };
    const auto postOf = [found, title, text](const Json& item) -> std::optional<OwnPost> {
        const auto post = writefreely_answers::post(item);
        if (!post || !post->created)
            return std::nullopt;
        found->insert(post->id, *post);
        QString seen
            = comparableText(title.isEmpty() ? post->body.value_or(QString()) : post->title.value_or(QString()));
        if (title.isEmpty() && !text.isEmpty() && seen.startsWith(text))
            seen = text;
        return OwnPost { .id = post->id,
            .replyTo = std::nullopt,
            .createdAt = *post->created,
            .text = seen,
            .mediaCount = 0,
            .url = std::nullopt };
    };
    const OwnPostListing listing = co_await readOwnPosts(network, lookupLimit, 1, window, page, idOf, postOf);
    const QList<OwnPostPart> parts { OwnPostPart { text, 0 } };
    const auto matched = lookForOwnThread(listing, parts, 0, std::nullopt, window, network);
    if (!matched)
        co_return std::nullopt;
    const WriteFreelyPost post = found->value(matched->first().id);
    co_return PublishResult::ok(
        m_clock(), post.id, PublishResult::OkDetails { .remoteUrl = postUrl(server, post, account, false) });
}

} // namespace pelmora
