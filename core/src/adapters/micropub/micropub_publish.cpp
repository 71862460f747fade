#include "adapters/answer_reader.h"
#include "adapters/audio_links.h"
#include "adapters/blogs_b/blogs_common.h"
#include "adapters/micropub/micropub_adapter.h"
#include "adapters/own_posts.h"
#include "adapters/picture_feed.h"
#include "article/article_html.h"
#include "article/article_render.h"

#include <memory>
#include <optional>

namespace pelmora {

namespace {

const QString postLabel = QStringLiteral("Micropub post");

std::optional<QUrl> storedUrl(const ConnectedAccount& account, const char* key)
{
    const std::optional<QString> text = blogs_b::blogStr(answer::member(account.config, key));
    return text ? std::optional(QUrl(*text, QUrl::StrictMode)) : std::nullopt;
}

// Adds an array as Micropub's form encoding takes it: one value under the name, several under "name[]".
void addArray(TextPairs& pairs, const QString& name, const QStringList& values)
{
    const QString key = values.size() == 1 ? name : name + QStringLiteral("[]");
    for (const QString& value : values)
        pairs.append({ key, value });
}

// The post's options and the account's defaults as Micropub's "mp-" and status pairs.
TextPairs extras(const PostVariant& variant, const ConnectedAccount& account)
{
    TextPairs pairs;
    const Json& extra = variant.extra;
    const Json* draft = answer::member(extra, "draft");
    if (const auto status = blogs_b::blogStr(answer::member(extra, "postStatus")))
        pairs.append({ QStringLiteral("post-status"), *status });
    else if (draft && draft->is_boolean() && draft->get<bool>())
        pairs.append({ QStringLiteral("post-status"), QStringLiteral("draft") });
    if (const auto slug = blogs_b::blogStr(answer::member(extra, "slug")))
        pairs.append({ QStringLiteral("mp-slug"), *slug });
    const Json* syndicate = extra.is_object() && extra.contains("syndicateTo")
        ? answer::member(extra, "syndicateTo")
        : answer::member(account.config, "syndicateTo");
    for (const QString& uid : blogs_b::blogStrings(syndicate))
        pairs.append({ QStringLiteral("mp-syndicate-to[]"), uid });
    std::optional<QString> destination = blogs_b::blogStr(answer::member(extra, "destination"));
    if (!destination)
        destination = blogs_b::blogStr(answer::member(account.config, "destination"));
    if (destination)
        pairs.append({ QStringLiteral("mp-destination"), *destination });
    return pairs;
}

bool hasPair(const TextPairs& pairs, QStringView name)
{
    return std::any_of(pairs.cbegin(), pairs.cend(), [name](const auto& pair) { return pair.first == name; });
}

PublishResult postedAt(const PelmoraResponse& response, const QUrl& endpoint, bool article, AdapterContext& context)
{
    const std::optional<QString> address = createdAddress(response, endpoint);
    if (!address)
        throw AdapterException(PublishError::of(PublishErrorKind::platform,
            QStringLiteral("Your site accepted the post (HTTP %1) but did not say where it is")
                .arg(response.statusCode),
            false, JsonApi::rawText(response.body())));
    context.log().info((article ? QStringLiteral("Posted the article to ") : QStringLiteral("Posted to "))
        + endpoint.host() + QStringLiteral(": ") + *address);
    return PublishResult::ok(context.clock()(), *address, { .remoteUrl = *address });
}

// One file of a post's multipart body: a video from its file, or a picture the feed reads when the connection
// reaches it.
struct RidingFile {
    QString field;
    QString fileName;
    QString mimeType;
    std::optional<HttpFilePart> fromFile;
    qsizetype fed = -1;
};

// The post with its files in one multipart body. Each attempt takes the pictures afresh from the feed, so at
// most one picture is in memory at a time however many ride along, and none is written to disk.
QCoro::Task<PelmoraResponse> sendRiding(
    std::shared_ptr<MicropubApi> api, TextPairs pairs, QList<RidingFile> files, std::shared_ptr<PictureFeed> feed)
{
    const auto call = [api, pairs, files, feed]() {
        QList<HttpFilePart> parts;
        for (const RidingFile& file : files) {
            if (file.fromFile) {
                parts << *file.fromFile;
                continue;
            }
            parts << HttpFilePart { .field = file.field,
                .bytes = {},
                .filename = file.fileName,
                .contentType = file.mimeType,
                .stream = feed->stream(file.fed) };
        }
        return api->postMultipart(pairs, parts);
    };
    co_return co_await feed->send(call);
}

struct Sending {
    std::shared_ptr<MicropubApi> api;
    std::optional<QUrl> mediaEndpoint;
    Clock clock;
};

// One file to the media endpoint: its address there.
QCoro::Task<QString> uploadToMediaEndpoint(
    Sending sending, MediaAttachment attachment, int position, int count, AdapterContext& context)
{
    const QString kind = attachment.isVideo() ? QStringLiteral("video") : QStringLiteral("image");
    context.uploading(attachment, QStringLiteral("Uploading %1 %2 of %3").arg(kind).arg(position).arg(count));
    const QString label = QStringLiteral("Media upload %1/%2").arg(position).arg(count);
    const UploadBody body = co_await context.uploadBody(attachment);
    const HttpFilePart part = body.part(QStringLiteral("file"), blogs_b::blogFileName(attachment), attachment.mimeType);
    const QUrl endpoint = *sending.mediaEndpoint;
    auto api = sending.api;
    const auto upload = [api, endpoint, part]() -> QCoro::Task<PelmoraResponse> {
        const PelmoraResponse got = co_await api->uploadMedia(endpoint, part);
        JsonApi::requireSuccess(got);
        co_return got;
    };
    const PelmoraResponse answer = co_await blogs_b::guardBlog(label, upload, micropubErrors(), sending.clock);
    const std::optional<QString> address = uploadedAddress(answer, endpoint);
    if (!address)
        throw AdapterException(PublishError::of(PublishErrorKind::platform,
            label + QStringLiteral(": your media endpoint returned no file URL"), false,
            JsonApi::rawText(answer.body())));
    co_return *address;
}

QCoro::Task<PelmoraResponse> created(QString line, std::function<QCoro::Task<PelmoraResponse>()> send, bool uploads,
    AdapterContext& context, Clock clock)
{
    AdapterContext* ctx = &context;
    auto creatingCall = [ctx, line, send, uploads]() {
        return ctx->creating(
            line,
            [send]() -> QCoro::Task<PelmoraResponse> {
                const PelmoraResponse got = co_await send();
                JsonApi::requireSuccess(got);
                co_return got;
            },
            CreateOptions { .uploads = uploads });
    };
    co_return co_await blogs_b::guardBlog(postLabel, creatingCall, micropubErrors(), clock);
}

QCoro::Task<PublishResult> plainPost(
    PostVariant variant, ConnectedAccount account, Sending sending, QUrl endpoint, AdapterContext& context)
{
    TextPairs pairs { { QStringLiteral("h"), QStringLiteral("entry") } };
    if (!variant.text.trimmed().isEmpty())
        pairs.append({ QStringLiteral("content"), variant.text });
    if (const QString title = variant.title.value_or(QString()).trimmed(); !title.isEmpty())
        pairs.append({ QStringLiteral("name"), title });
    for (const QString& tag : variant.tags)
        pairs.append({ QStringLiteral("category[]"), tag });

    MediaList images;
    MediaList videos;
    for (const MediaAttachment& item : variant.media)
        (item.isVideo() ? videos : images).append(item);
    const int count = int(variant.media.size());
    QList<RidingFile> files;
    std::shared_ptr<PictureFeed> feed;
    if (sending.mediaEndpoint) {
        QStringList photoAddresses;
        QStringList videoAddresses;
        int position = 0;
        for (const MediaAttachment& image : images)
            photoAddresses << co_await uploadToMediaEndpoint(sending, image, ++position, count, context);
        for (const MediaAttachment& video : videos)
            videoAddresses << co_await uploadToMediaEndpoint(sending, video, ++position, count, context);
        addArray(pairs, QStringLiteral("photo"), photoAddresses);
        addArray(pairs, QStringLiteral("video"), videoAddresses);
    } else {
        // The files ride along: a video from its file as the connection takes it, a picture as the bytes cleaned
        // of its private metadata, read when the connection reaches it.
        MediaList fed;
        for (const MediaAttachment& item : images + videos) {
            const qsizetype ofKind = item.isVideo() ? videos.size() : images.size();
            const QString field = item.isVideo() ? QStringLiteral("video") : QStringLiteral("photo");
            RidingFile file { .field = ofKind == 1 ? field : field + QStringLiteral("[]"),
                .fileName = blogs_b::blogFileName(item),
                .mimeType = item.mimeType,
                .fromFile = std::nullopt };
            if (AdapterContext::uploadsFromFile(item)) {
                const UploadBody body = co_await context.uploadBody(item);
                file.fromFile = body.part(file.field, file.fileName, file.mimeType);
            } else {
                file.fed = fed.size();
                fed << item;
            }
            files << file;
        }
        if (!files.isEmpty())
            feed = co_await PictureFeed::measure(fed, context);
    }
    const bool anyAlt = std::any_of(images.cbegin(), images.cend(),
        [](const MediaAttachment& image) { return !image.altText.value_or(QString()).trimmed().isEmpty(); });
    if (anyAlt) {
        QStringList alts;
        for (const MediaAttachment& image : images)
            alts << image.altText.value_or(QString()).trimmed();
        addArray(pairs, QStringLiteral("mp-photo-alt"), alts);
    }
    pairs += extras(variant, account);

    auto api = sending.api;
    const bool riding = !files.isEmpty();
    const QString line = riding ? QStringLiteral("Uploading the post with %1 file(s)").arg(files.size())
                                : QStringLiteral("Posting to ") + endpoint.host();
    if (riding)
        context.uploadingAll(line);
    else
        context.progress(line);
    std::function<QCoro::Task<PelmoraResponse>()> send = riding
        ? std::function<QCoro::Task<PelmoraResponse>()>(
            [api, pairs, files, feed]() { return sendRiding(api, pairs, files, feed); })
        : std::function<QCoro::Task<PelmoraResponse>()>([api, pairs]() { return api->postForm(pairs); });
    const PelmoraResponse answer = co_await created(line, send, riding, context, sending.clock);
    co_return postedAt(answer, endpoint, false, context);
}

QCoro::Task<PublishResult> articlePost(PostVariant variant, ConnectedAccount account, Sending sending, QUrl endpoint,
    QString networkName, AdapterContext& context)
{
    const ArticleDocument& article = *variant.article;
    ArticleAssets assets;
    const int count = int(variant.media.size());
    QString address;
    for (int i = 0; i < count; ++i) {
        const MediaAttachment& item = variant.media.at(i);
        if (sending.mediaEndpoint) {
            address = co_await uploadToMediaEndpoint(sending, item, i + 1, count, context);
        } else {
            const MediaHostPtr host = context.mediaHost();
            if (!host)
                throw AdapterException(PublishError::of(PublishErrorKind::configuration,
                    QStringLiteral("Your site has no media endpoint, so the article's files must be on a media host "
                                   "first. Set one up in Settings > Media hosting.")));
            context.uploading(
                item, QStringLiteral("Uploading file %1 of %2 to %3").arg(i + 1).arg(count).arg(host->name()));
            address = co_await hostPermanently(host, item, QStringLiteral("Micropub"), context);
        }
        assets.assets << ArticleAsset { .attachment = item, .url = address };
    }
    const QString body = renderSemanticHtml(article, assets, articleFields::micropub, networkName).body;

    TextPairs extra = extras(variant, account);
    if (!hasPair(extra, u"post-status") && article.status == ArticleStatus::draft)
        extra.append({ QStringLiteral("post-status"), QStringLiteral("draft") });
    if (!hasPair(extra, u"mp-slug") && article.slug && !article.slug->trimmed().isEmpty())
        extra.append({ QStringLiteral("mp-slug"), article.slug->trimmed() });

    Json properties = Json::object();
    if (!body.isEmpty())
        properties["content"] = Json::array({ Json { { "html", toStd(body) } } });
    if (const QString title = variant.title.value_or(QString()).trimmed(); !title.isEmpty())
        properties["name"] = Json::array({ toStd(title) });
    if (article.excerpt && !article.excerpt->trimmed().isEmpty())
        properties["summary"] = Json::array({ toStd(article.excerpt->trimmed()) });
    if (!variant.tags.isEmpty()) {
        Json tags = Json::array();
        for (const QString& tag : variant.tags)
            tags.push_back(toStd(tag));
        properties["category"] = tags;
    }
    if (article.cover) {
        const ArticleAsset* cover = assets.find(article.cover->mediaId);
        if (cover && cover->attachment.isImage()) {
            const QString alt = article.cover->altFor(cover->attachment).trimmed();
            properties["featured"] = Json::array({ toStd(cover->url) });
            properties["photo"] = alt.isEmpty()
                ? Json::array({ toStd(cover->url) })
                : Json::array({ Json { { "value", toStd(cover->url) }, { "alt", toStd(alt) } } });
        }
    }
    for (const auto& [name, value] : extra) {
        QString key = name;
        if (key.endsWith(QStringLiteral("[]")))
            key.chop(2);
        Json& list = properties[toStd(key)];
        if (!list.is_array())
            list = Json::array();
        list.push_back(toStd(value));
    }
    const Json entry { { "type", Json::array({ "h-entry" }) }, { "properties", properties } };

    auto api = sending.api;
    const QString line = QStringLiteral("Posting the article to ") + endpoint.host();
    context.progress(line);
    const std::function<QCoro::Task<PelmoraResponse>()> send = [api, entry]() { return api->postJson(entry); };
    const PelmoraResponse answer = co_await created(line, send, false, context, sending.clock);
    co_return postedAt(answer, endpoint, true, context);
}

} // namespace

QCoro::Task<PublishResult> MicropubAdapter::publishPost(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    variant = co_await withAudioLinks(std::move(variant), context, false, QStringLiteral("Micropub"));
    const std::optional<QUrl> endpoint = storedUrl(account, "micropubEndpoint");
    if (!endpoint)
        throw AdapterException(PublishError::of(
            PublishErrorKind::configuration, QStringLiteral("No Micropub endpoint stored; reconnect the account")));
    const std::optional<OAuthTokens> tokens = OAuthTokens::fromSecrets(secrets);
    if (!tokens)
        throw AdapterException(PublishError::of(
            PublishErrorKind::auth, QStringLiteral("No Micropub token stored; reconnect the account")));
    for (const ValidationIssue& issue : validate(variant, account))
        if (issue.severity == IssueSeverity::error)
            throw AdapterException(PublishError::of(PublishErrorKind::validation, issue.message));
    Sending sending { std::make_shared<MicropubApi>(context, *endpoint, tokens->accessToken),
        storedUrl(account, "mediaEndpoint"), m_clock };
    if (variant.article)
        co_return co_await articlePost(
            std::move(variant), std::move(account), std::move(sending), *endpoint, descriptor().name, context);
    co_return co_await plainPost(std::move(variant), std::move(account), std::move(sending), *endpoint, context);
}

// ---- a retry after a cut-off create ----

QCoro::Task<std::optional<PublishResult>> MicropubAdapter::findPublished(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, CreateAttempt attempt, AdapterContext& context)
{
    const QString network = QStringLiteral("Micropub");
    const std::optional<QUrl> endpoint = storedUrl(account, "micropubEndpoint");
    const std::optional<OAuthTokens> tokens = OAuthTokens::fromSecrets(secrets);
    if (!endpoint || !tokens)
        throw AdapterException(unreadableOwnPosts(network, QStringLiteral("the account has no endpoint or token")));
    auto api = std::make_shared<MicropubApi>(context, *endpoint, tokens->accessToken);
    const OwnPostWindow window = OwnPostWindow::around(attempt);
    // Micropub's post list: "q=source" without a "url" answers the latest posts as {"items": [...]}.
    const OwnPostPage page = [api, network](int n, std::optional<QString>) -> QCoro::Task<Json> {
        TextPairs query;
        query.append({ QStringLiteral("q"), QStringLiteral("source") });
        query.append({ QStringLiteral("limit"), QString::number(lookupPageSize) });
        query.append({ QStringLiteral("offset"), QString::number(n * lookupPageSize) });
        const PelmoraResponse response = co_await api->querySource(std::move(query));
        if (!JsonApi::succeeded(response))
            throw AdapterException(unreadableOwnPosts(network,
                QStringLiteral("the site does not list its posts (HTTP %1)").arg(response.statusCode),
                JsonApi::rawText(response.body())));
        const Json listed = response.jsonMap();
        const Json* items = answer::member(listed, "items");
        if (!items || !items->is_array())
            throw AdapterException(unreadableOwnPosts(network, QStringLiteral("the answer held no list of posts")));
        co_return *items;
    };
    const auto first = [](const Json& properties, const char* key) -> std::optional<QString> {
        const QList<Json> values = blogs_b::blogList(answer::member(properties, key));
        if (values.isEmpty())
            return std::nullopt;
        if (const auto text = blogs_b::blogStr(&values.first()))
            return text;
        const Json map = blogs_b::blogMap(&values.first());
        if (const auto html = blogs_b::blogStr(answer::member(map, "value")))
            return html;
        return blogs_b::blogStr(answer::member(map, "html"));
    };
    const auto idOf
        = [first](const Json& item) { return first(blogs_b::blogMap(answer::member(item, "properties")), "url"); };
    const bool titled = !variant.title.value_or(QString()).trimmed().isEmpty();
    const auto postOf = [first, titled](const Json& item) -> std::optional<OwnPost> {
        const Json properties = blogs_b::blogMap(answer::member(item, "properties"));
        const auto url = first(properties, "url");
        const auto published = first(properties, "published");
        const auto at = published ? DateTime::tryParse(*published) : std::nullopt;
        if (!url || !at)
            return std::nullopt;
        const QString text
            = titled ? first(properties, "name").value_or(QString()) : first(properties, "content").value_or(QString());
        return OwnPost { .id = *url,
            .replyTo = std::nullopt,
            .createdAt = *at,
            .text = comparableText(text),
            .mediaCount = 0,
            .url = url };
    };
    const OwnPostListing listing
        = co_await readOwnPosts(network, lookupPageSize, lookupPages, window, page, idOf, postOf);
    const QString sent = titled ? variant.title->trimmed() : variant.text;
    const QList<OwnPostPart> parts { OwnPostPart { comparableText(sent), 0 } };
    const std::optional<QList<OwnPost>> found = lookForOwnThread(listing, parts, 0, std::nullopt, window, network);
    if (!found)
        co_return std::nullopt;
    const OwnPost& post = found->first();
    co_return PublishResult::ok(post.createdAt, post.id, { .remoteUrl = post.url });
}

} // namespace pelmora
