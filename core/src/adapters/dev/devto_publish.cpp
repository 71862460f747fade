#include "adapters/dev/devto_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/audio_links.h"
#include "adapters/blogs_b/blogs_common.h"
#include "adapters/failure_funnel.h"
#include "adapters/own_posts.h"
#include "article/article_markdown.h"
#include "article/article_render.h"
#include "media_hosts/media_host.h"
#include "util/exceptions.h"

#include <memory>

namespace pelmora {

namespace {

std::optional<QString> publishText(const Json& map, const char* key)
{
    return blogs_b::blogStr(answer::member(map, key));
}

/// The media on the person's media host, in order: their lasting public addresses.
QCoro::Task<QStringList> hostImages(MediaList media, AdapterContext& context)
{
    const MediaHostPtr host = context.mediaHost();
    if (!host)
        refusePost(PublishErrorKind::configuration,
            QStringLiteral("DEV cannot upload images: set up a media host in Settings, or remove the images"));
    QStringList out;
    const int count = static_cast<int>(media.size());
    for (int i = 0; i < count; ++i) {
        const MediaAttachment& medium = media[i];
        const qint64 size = medium.sizeBytes;
        // Refused here, before the upload, in words that name the picture and the host.
        if (const auto limit = host->maxBytes(); limit && size > *limit)
            refusePost(PublishErrorKind::validation,
                QStringLiteral("%1 is larger than %2 accepts (%3 MB at most)")
                    .arg(medium.fileName.value_or(QStringLiteral("Image %1").arg(i + 1)), host->name())
                    .arg(*limit / 1'000'000));
        context.uploading(
            medium, QStringLiteral("Uploading image %1 of %2 to %3").arg(i + 1).arg(count).arg(host->name()));
        out << co_await hostPermanently(host, medium, QStringLiteral("DEV"), context);
    }
    co_return out;
}

struct DevtoBody {
    QString markdown;
    std::optional<QString> cover;
};

QCoro::Task<DevtoBody> plainBody(const PostVariant& variant, AdapterContext& context)
{
    DevtoBody out { variant.text, publishText(variant.extra, "mainImage") };
    if (variant.media.isEmpty())
        co_return out;
    const QStringList hosted = co_await hostImages(variant.media, context);
    QList<std::optional<QString>> alts;
    for (const MediaAttachment& m : variant.media)
        alts << m.altText;
    QStringList addresses = hosted;
    if (!out.cover && variant.extra.value("coverFromFirstImage", Json()) != Json(false)) {
        out.cover = addresses.takeFirst();
        alts.removeFirst();
    }
    out.markdown = blogs_b::appendMarkdownImages(variant.text, addresses, alts);
    co_return out;
}

QCoro::Task<DevtoBody> articleBody(const PostVariant& variant, AdapterContext& context)
{
    MediaList pictures;
    for (const MediaAttachment& m : variant.media)
        if (!m.isAudio())
            pictures << m;
    ArticleAssets assets;
    QStringList hosted;
    if (!pictures.isEmpty())
        hosted = co_await hostImages(pictures, context);
    for (int i = 0; i < pictures.size(); ++i)
        assets.assets << ArticleAsset { .attachment = pictures[i], .url = hosted[i] };
    assets.assets << co_await hostArticleAudio(variant, context, QStringLiteral("DEV"));
    const ArticleDocument& article = *variant.article;
    DevtoBody out;
    out.markdown = renderMarkdown(article, assets, ArticleMarkdownDialect::devto, QStringLiteral("DEV Community"),
        publishText(variant.extra, "description"))
                       .body;
    out.cover = publishText(variant.extra, "mainImage");
    if (!out.cover && article.cover)
        if (const ArticleAsset* cover = assets.find(article.cover->mediaId); cover && cover->attachment.isImage())
            out.cover = cover->url;
    co_return out;
}

bool isDraft(const PostVariant& variant)
{
    if (const auto draft = answer::flag(variant.extra, "draft"))
        return *draft;
    return variant.article && variant.article->status == ArticleStatus::draft;
}

/// The request body {"article": {…}}, its keys in the order DEV documents them.
Json articleRequest(const PostVariant& variant, const DevtoBody& body)
{
    const ArticleDocument* article = variant.article ? &*variant.article : nullptr;
    Json inner = Json::object();
    inner["title"] = toStd(variant.title.value_or(QString()).trimmed());
    inner["body_markdown"] = toStd(body.markdown);
    inner["published"] = !isDraft(variant);
    const QStringList tags = DevtoAdapter::sendableTags(variant.tags);
    if (!tags.isEmpty()) {
        Json list = Json::array();
        for (const QString& tag : tags)
            list.push_back(toStd(tag));
        inner["tags"] = list;
    }
    if (body.cover)
        inner["main_image"] = toStd(*body.cover);
    auto canonical = publishText(variant.extra, "canonicalUrl");
    if (!canonical && article)
        canonical = articleText(article->canonicalUrl);
    if (canonical)
        inner["canonical_url"] = toStd(*canonical);
    auto description = publishText(variant.extra, "description");
    if (!description && article)
        description = articleText(article->excerpt);
    if (description)
        inner["description"] = toStd(*description);
    if (const auto series = publishText(variant.extra, "series"))
        inner["series"] = toStd(*series);
    if (const auto organization = blogs_b::blogInt(answer::member(variant.extra, "organizationId")))
        inner["organization_id"] = *organization;
    return Json { { "article", inner } };
}

} // namespace

QCoro::Task<PublishResult> DevtoAdapter::publishPost(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    variant = co_await withAudioLinks(std::move(variant), context, true, QStringLiteral("DEV"));
    DevtoApi api = apiFor(account, secrets, context);
    for (const ValidationIssue& issue : validate(variant, account))
        if (issue.severity == IssueSeverity::error)
            refusePost(PublishErrorKind::validation, issue.message);
    const QUrl base = api.base();
    DevtoBody body;
    if (variant.article)
        body = co_await articleBody(variant, context);
    else
        body = co_await plainBody(variant, context);
    const Json request = articleRequest(variant, body);

    AdapterContext* ctx = &context;
    const QString step = QStringLiteral("Publishing the article on ") + base.host();
    auto create = [&api, request]() { return api.createArticle(request); };
    auto creatingCall = [ctx, step, create]() { return ctx->creating(step, create); };
    const PelmoraResponse response
        = co_await blogs_b::guardBlog(QStringLiteral("DEV article"), creatingCall, devtoErrors(), m_clock);
    const devto_answers::Article made = devto_answers::article(response, base);
    if (!made.id)
        refusePost(PublishErrorKind::platform, QStringLiteral("DEV did not return the new article"),
            JsonApi::rawText(response.body()));
    context.log().info(QStringLiteral("Created DEV article %1").arg(*made.id));
    co_return PublishResult::ok(m_clock(), *made.id, PublishResult::OkDetails { .remoteUrl = made.url });
}

// ---- a retry after a cut-off create ----

QCoro::Task<std::optional<PublishResult>> DevtoAdapter::findPublished(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, CreateAttempt attempt, AdapterContext& context)
{
    DevtoApi api = apiFor(account, secrets, context);
    const QString network = descriptor().name;
    const OwnPostWindow window = OwnPostWindow::around(attempt);
    const QString title = comparableText(variant.title.value_or(QString()).trimmed());
    int read = 0;
    for (int page = 1; page <= lookupPages; ++page) {
        std::optional<PelmoraResponse> answer;
        std::exception_ptr failed;
        try {
            answer = co_await api.myArticles(page, lookupPageSize);
        } catch (...) {
            failed = std::current_exception();
        }
        if (failed)
            throw AdapterException(unreadableOwnPosts(network, failed));
        const std::optional<Json> articles = answer->json();
        if (!articles || !articles->is_array())
            throw AdapterException(unreadableOwnPosts(
                network, QStringLiteral("the answer held no list of articles"), JsonApi::rawText(answer->body())));
        for (const Json& item : *articles) {
            const Json article = blogs_b::blogMap(&item);
            if (comparableText(publishText(article, "title").value_or(QString())) != title)
                continue;
            const auto published = publishText(article, "published_at");
            const auto at = published ? DateTime::tryParse(*published) : std::nullopt;
            if (!at)
                // A draft of that title: whether the cut-off attempt made it, nothing here tells.
                throw AdapterException(PublishError::of(PublishErrorKind::network,
                    QStringLiteral("DEV holds an unpublished article titled like this one, which PELMORA cannot tell "
                                   "apart from an older draft; check DEV before retrying.")));
            if (!window.contains(*at))
                continue;
            PelmoraResponse listed;
            listed.statusCode = 200;
            listed.bodyBytes = QByteArray::fromStdString(article.dump());
            const devto_answers::Article found = devto_answers::article(listed, api.base());
            if (!found.id)
                continue;
            co_return PublishResult::ok(m_clock(), *found.id, PublishResult::OkDetails { .remoteUrl = found.url });
        }
        read += static_cast<int>(articles->size());
        if (static_cast<int>(articles->size()) < lookupPageSize)
            co_return std::nullopt;
    }
    throw AdapterException(ownPostsTooRecent(network, read, window.from));
}

} // namespace pelmora
