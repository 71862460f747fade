#include "adapters/hashnode/hashnode_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/audio_links.h"
#include "adapters/blogs_b/blogs_common.h"
#include "adapters/failure_funnel.h"
#include "adapters/own_posts.h"
#include "adapters/upload_body.h"
#include "article/article_markdown.h"
#include "article/article_render.h"
#include "util/exceptions.h"

#include <memory>

namespace pelmora {

namespace {

std::optional<QString> answerText(const Json& map, const char* key)
{
    return blogs_b::blogStr(answer::member(map, key));
}

/// The JSON of an answer, cut to 600 characters and "…", for an error's raw text.
QString rawJson(const Json& value)
{
    return JsonApi::rawText(toQString(value.dump()));
}

struct UploadedImage {
    MediaAttachment attachment;
    QString url;
};

/// One image through Hashnode's presigned upload: a slot, the bytes PUT to it, the confirmation.
QCoro::Task<UploadedImage> uploadImage(
    HashnodeApi& api, MediaAttachment attachment, int index, int count, AdapterContext& context)
{
    const int n = index + 1;
    const QString label = QStringLiteral("Hashnode image %1/%2").arg(n).arg(count);
    context.uploading(attachment, QStringLiteral("Uploading image %1 of %2").arg(n).arg(count));
    const Clock clock = context.clock();

    auto slot = [&api, attachment]() {
        return api.call(hashnode_documents::createImageUpload,
            Json { { "input", Json { { "contentType", toStd(attachment.mimeType) } } } });
    };
    const Json created = co_await guardHashnode(label, clock, slot);
    const Json presigned = blogs_b::blogMap(
        answer::member(blogs_b::blogMap(answer::member(created, "createImageUploadURL")), "presignedPut"));
    const auto url = answerText(presigned, "url");
    const auto key = answerText(presigned, "key");
    if (!url || !key)
        refusePost(
            PublishErrorKind::platform, label + QStringLiteral(": Hashnode returned no upload URL"), rawJson(created));

    const UploadBody body = co_await context.uploadBody(attachment);
    const QUrl target(*url, QUrl::StrictMode);
    auto put = [&api, target, body, attachment]() { return api.putImage(target, body, attachment.mimeType); };
    co_await blogs_b::guardBlog(label, put, hashnodeUploadErrors(), clock);

    auto confirm = [&api, key]() {
        return api.call(hashnode_documents::confirmImageUpload, Json { { "input", Json { { "key", toStd(*key) } } } });
    };
    const Json confirmed
        = blogs_b::blogMap(answer::member(co_await guardHashnode(label, clock, confirm), "confirmImageUpload"));
    if (answer::flag(confirmed, "ok") != true)
        refusePost(
            PublishErrorKind::validation, label + QStringLiteral(": Hashnode refused the image (larger than 8 MB?)"));
    const QString address = answerText(confirmed, "cdnUrl").value_or(answerText(presigned, "cdnUrl").value_or(*url));
    co_return UploadedImage { attachment, address };
}

struct HashnodeBody {
    QString markdown;
    std::optional<QString> cover;
};

HashnodeBody plainBody(const PostVariant& variant, const QList<UploadedImage>& images, std::optional<QString> cover)
{
    QStringList addresses;
    QList<std::optional<QString>> alts;
    const bool firstAsCover = !cover && variant.extra.value("coverFromFirstImage", Json()) != Json(false);
    for (int i = 0; i < images.size(); ++i) {
        if (firstAsCover && i == 0) {
            cover = images[i].url;
            continue;
        }
        addresses << images[i].url;
        alts << images[i].attachment.altText;
    }
    return HashnodeBody { blogs_b::appendMarkdownImages(variant.text, addresses, alts), cover };
}

/// The post input of `publishPost`, its keys in the order Hashnode documents them.
Json postInput(const PostVariant& variant, const ConnectedAccount& account, const HashnodeBody& body)
{
    const ArticleDocument* article = variant.article ? &*variant.article : nullptr;
    const auto fromArticle = [article](const std::optional<QString> ArticleDocument::*field) -> std::optional<QString> {
        return article ? articleText(article->*field) : std::nullopt;
    };
    const auto option = [&variant](const char* key) { return answerText(variant.extra, key); };
    Json input = Json::object();
    input["publicationId"] = toStd(answerText(account.config, "publicationId").value_or(QString()));
    input["title"] = toStd(variant.title.value_or(QString()).trimmed());
    input["contentMarkdown"] = toStd(body.markdown);
    const QList<HashnodeTag> tags = HashnodeAdapter::tagsOf(variant.tags);
    if (!tags.isEmpty()) {
        Json list = Json::array();
        for (const HashnodeTag& tag : tags)
            list.push_back(Json { { "slug", toStd(tag.slug) }, { "name", toStd(tag.name) } });
        input["tags"] = list;
    }
    const auto either = [&](const char* key, const std::optional<QString> ArticleDocument::*field) {
        const auto chosen = option(key);
        return chosen ? chosen : fromArticle(field);
    };
    if (const auto subtitle = either("subtitle", &ArticleDocument::subtitle))
        input["subtitle"] = toStd(*subtitle);
    if (const auto slug = either("slug", &ArticleDocument::slug))
        input["slug"] = toStd(*slug);
    if (const auto canonical = either("canonicalUrl", &ArticleDocument::canonicalUrl))
        input["originalArticleURL"] = toStd(*canonical);
    if (variant.extra.value("disableComments", Json()) == Json(true))
        input["disableComments"] = true;
    if (body.cover)
        input["coverImageOptions"] = Json { { "coverImageURL", toStd(*body.cover) } };
    return input;
}

/// The post's id in what `publishPost` answered.
std::optional<QString> newPostId(const Json& data)
{
    return answerText(
        blogs_b::blogMap(answer::member(blogs_b::blogMap(answer::member(data, "publishPost")), "post")), "id");
}

/// The create. Errors beside data win, but when that data names a new post the post may well be live: the
/// failure is marked as an unknown outcome, so that a retry looks for it before it posts again.
QCoro::Task<Json> sendPost(HashnodeApi& api, Json input)
{
    std::exception_ptr failed;
    try {
        const Json variables { { "input", input } };
        co_return co_await api.call(hashnode_documents::publishPost, variables);
    } catch (...) {
        failed = std::current_exception();
    }
    const auto refused = failureOf<HashnodeError>(failed);
    if (!refused || !newPostId(refused->details().partialData))
        std::rethrow_exception(failed);
    PublishError unknown = hashnodePublishError(*refused, QStringLiteral("Hashnode post"));
    unknown.retryable = false;
    unknown.outcomeUnknown = true;
    throw AdapterException(unknown);
}

} // namespace

QCoro::Task<PublishResult> HashnodeAdapter::publishPost(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    variant = co_await withAudioLinks(std::move(variant), context, true, QStringLiteral("Hashnode"));
    HashnodeApi api = apiFor(account, secrets, context);
    for (const ValidationIssue& issue : validate(variant, account))
        if (issue.severity == IssueSeverity::error)
            refusePost(PublishErrorKind::validation, issue.message);

    const std::optional<QString> coverOption = answerText(variant.extra, "coverImageUrl");
    HashnodeBody body;
    if (!variant.article) {
        QList<UploadedImage> images;
        const int count = static_cast<int>(variant.media.size());
        for (int i = 0; i < count; ++i)
            images << co_await uploadImage(api, variant.media[i], i, count, context);
        body = plainBody(variant, images, coverOption);
    } else {
        MediaList pictures;
        for (const MediaAttachment& m : variant.media)
            if (!m.isAudio())
                pictures << m;
        ArticleAssets assets;
        const int count = static_cast<int>(pictures.size());
        for (int i = 0; i < count; ++i) {
            const UploadedImage image = co_await uploadImage(api, pictures[i], i, count, context);
            assets.assets << ArticleAsset { .attachment = image.attachment, .url = image.url };
        }
        assets.assets << co_await hostArticleAudio(variant, context, QStringLiteral("Hashnode"));
        const ArticleDocument& article = *variant.article;
        body.markdown
            = renderMarkdown(article, assets, ArticleMarkdownDialect::hashnode, QStringLiteral("Hashnode")).body;
        body.cover = coverOption;
        if (!body.cover && article.cover)
            if (const ArticleAsset* cover = assets.find(article.cover->mediaId); cover && cover->attachment.isImage())
                body.cover = cover->url;
    }

    const Json input = postInput(variant, account, body);
    AdapterContext* ctx = &context;
    auto create = [&api, input]() { return sendPost(api, input); };
    auto creatingCall = [ctx, create]() { return ctx->creating(QStringLiteral("Publishing on Hashnode"), create); };
    const Json data = co_await guardHashnode(QStringLiteral("Hashnode post"), m_clock, creatingCall);

    const Json post = blogs_b::blogMap(answer::member(blogs_b::blogMap(answer::member(data, "publishPost")), "post"));
    const auto id = newPostId(data);
    if (!id)
        refusePost(PublishErrorKind::platform, QStringLiteral("Hashnode did not return the new post"), rawJson(data));
    context.log().info(QStringLiteral("Published Hashnode post %1").arg(*id));
    co_return PublishResult::ok(m_clock(), *id, PublishResult::OkDetails { .remoteUrl = answerText(post, "url") });
}

// ---- a retry after a cut-off create ----

QCoro::Task<std::optional<PublishResult>> HashnodeAdapter::findPublished(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, CreateAttempt attempt, AdapterContext& context)
{
    auto api = std::make_shared<HashnodeApi>(apiFor(account, secrets, context));
    const QString publicationId = answerText(account.config, "publicationId").value_or(QString());
    const QString network = descriptor().name;
    const OwnPostWindow window = OwnPostWindow::around(attempt);
    // Hashnode pages by cursor: each page's end cursor leads to the next.
    auto cursor = std::make_shared<std::optional<QString>>();
    const OwnPostPage page = [api, publicationId, network, cursor](int, std::optional<QString>) -> QCoro::Task<Json> {
        Json variables { { "id", toStd(publicationId) }, { "first", lookupPageSize } };
        if (*cursor)
            variables["after"] = toStd(**cursor);
        const Json data = co_await api->call(hashnode_documents::publicationPosts, variables);
        const Json posts
            = blogs_b::blogMap(answer::member(blogs_b::blogMap(answer::member(data, "publication")), "posts"));
        const Json* edges = answer::member(posts, "edges");
        if (!edges || !edges->is_array())
            throw AdapterException(unreadableOwnPosts(network, QStringLiteral("the answer held no list of posts")));
        const Json info = blogs_b::blogMap(answer::member(posts, "pageInfo"));
        *cursor = answer::flag(info, "hasNextPage") == true ? answerText(info, "endCursor") : std::nullopt;
        Json nodes = Json::array();
        for (const Json& edge : *edges)
            nodes.push_back(blogs_b::blogMap(answer::member(blogs_b::blogMap(&edge), "node")));
        co_return nodes;
    };
    const auto idOf = [](const Json& post) { return blogs_b::blogStr(answer::member(post, "id")); };
    const auto postOf = [](const Json& post) -> std::optional<OwnPost> {
        const auto id = blogs_b::blogStr(answer::member(post, "id"));
        const auto published = blogs_b::blogStr(answer::member(post, "publishedAt"));
        const auto at = published ? DateTime::tryParse(*published) : std::nullopt;
        if (!id || !at)
            return std::nullopt;
        return OwnPost { .id = *id,
            .replyTo = std::nullopt,
            .createdAt = *at,
            .text = comparableText(blogs_b::blogStr(answer::member(post, "title")).value_or(QString())),
            .mediaCount = 0,
            .url = blogs_b::blogStr(answer::member(post, "url")) };
    };
    const OwnPostListing listing
        = co_await readOwnPosts(network, lookupPageSize, lookupPages, window, page, idOf, postOf);
    const QList<OwnPostPart> parts { OwnPostPart { comparableText(variant.title.value_or(QString()).trimmed()), 0 } };
    const std::optional<QList<OwnPost>> found = lookForOwnThread(listing, parts, 0, std::nullopt, window, network);
    if (!found)
        co_return std::nullopt;
    const OwnPost& post = found->first();
    co_return PublishResult::ok(m_clock(), post.id, PublishResult::OkDetails { .remoteUrl = post.url });
}

} // namespace pelmora
