/*
 * Uploads a post's media to a Ghost site, builds the HTML and fields around the returned
 * addresses, and creates the post in one request. In `publishPost` the uploads run one after
 * another, then `articleBody` or `plainBody` fills a `GhostBody` and `postBody` turns that into
 * JSON. The body needs the media addresses, so the create comes only after every upload has
 * succeeded. `cancelScheduled` deletes a post by the id that publishing returned. `findPublished`
 * searches the site's own posts for one whose create was cut off, so that a retry need not make a
 * second.
 */
#include "adapters/ghost/ghost_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/audio_links.h"
#include "adapters/blog_common.h"
#include "adapters/failure_funnel.h"
#include "adapters/own_posts.h"
#include "adapters/upload_body.h"
#include "article/article_ghost.h"
#include "article/article_render.h"
#include "audio/audio_attachment.h"
#include "audio/audio_text_template.h"
#include "http/http_errors.h"
#include "util/exceptions.h"

#include <QHash>
#include <QRegularExpression>

#include <memory>

namespace pelmora {

namespace {

// Ghost keeps what stands between these two markers as one HTML card instead of converting it, so
// they must be written exactly like this and in pairs.
const QString cardBegin = QStringLiteral("<!--kg-card-begin: html-->");
const QString cardEnd = QStringLiteral("<!--kg-card-end: html-->");

// Reads Ghost's answers and also the post's own `extra` options.
std::optional<QString> ghostText(const Json& map, const char* key)
{
    return blogStr(answer::member(map, key));
}

/// The first element of an answer's list `key` when it is an object; an empty object otherwise.
Json firstOf(const Json& answer, const char* key)
{
    const Json* list = answer::member(answer, key);
    if (!list || !list->is_array() || list->empty() || !list->front().is_object())
        return Json::object();
    // Returns a copy, so callers may pass a temporary such as `response.jsonMap()`. A malformed
    // answer and a missing field look alike to them: in both cases the lookup that follows finds
    // nothing.
    return list->front();
}

// The HTML must not hold card markers already, since cards do not nest. That is why sounds are
// wrapped singly only when the whole post is not.
QString wrapAsCard(const QString& html)
{
    return cardBegin + u'\n' + html + u'\n' + cardEnd;
}

// The attachment travels with its address because the body later needs its alt text and, in an
// article, its id to find the address again.
struct UploadedImage {
    MediaAttachment attachment;
    QString url;
};

struct UploadedSound {
    MediaAttachment attachment;
    QString url;
    // The cover's address as Ghost reports it; empty when the sound has none.
    std::optional<QString> thumbnail;
};

// `index` and `count` run over all media of the post, not just the images: an image that follows
// one sound in a post of three files is reported as "2 of 3". `api` and `context` are references
// and must outlive the task.
QCoro::Task<UploadedImage> uploadImage(
    GhostApi& api, MediaAttachment attachment, int index, int count, AdapterContext& context)
{
    const int n = index + 1;
    context.uploading(attachment, QStringLiteral("Uploading image %1 of %2").arg(n).arg(count));
    const QByteArray bytes = co_await context.pictureBytes(attachment);
    const QString label = QStringLiteral("Ghost image upload %1/%2").arg(n).arg(count);
    // The captures of a coroutine lambda live in the lambda object, not in the coroutine's frame,
    // so that object has to exist until the task is done.
    auto call = [&api, bytes, attachment]() -> QCoro::Task<PelmoraResponse> {
        co_return co_await api.uploadImage(bytes, attachment.mimeType, safeFileName(attachment));
    };
    const PelmoraResponse response = co_await guardGhost(label, context.clock(), call);
    const auto url = ghostText(firstOf(response.jsonMap(), "images"), "url");
    // The line below dereferences `url`, so it relies on `refusePost` leaving by an exception.
    if (!url)
        refusePost(PublishErrorKind::platform, label + QStringLiteral(": Ghost did not return an image URL"),
            blogBodySnippet(response));
    co_return UploadedImage { attachment, siteMediaAddress(label, *url) };
}

/// Every status of a refused upload, 400 to 499.
QList<int> clientErrorStatuses()
{
    QList<int> out;
    for (int s = 400; s < 500; ++s)
        out << s;
    return out;
}

/// The refusals of a sound file sent with its cover after which it is sent again without: any other of the
/// client's errors than a refused key, a refused right, a missing route or a rate limit.
const ErrorTable& coverRefusals()
{
    // The order matters, because the second row lists 401, 403, 404 and 429 too: 401 stops at
    // "keep", 415 reaches "without cover", and 500 matches neither. The messages are marks for
    // `sendSound`, not texts for the user.
    static const ErrorTable table = {
        { .statuses = { 401, 403, 404, 429 }, .message = QStringLiteral("keep") },
        { .statuses = clientErrorStatuses(), .message = QStringLiteral("without cover") },
    };
    return table;
}

/// One sound file; a cover Ghost refuses is left out in a second try.
QCoro::Task<PelmoraResponse> sendSound(GhostApi& api, UploadBody body, MediaAttachment attachment, QString fileName,
    std::optional<HttpFilePart> cover, Logger log)
{
    // C++ allows no `co_await` inside a catch block, so the error is stored here and the second
    // try runs after the handler has ended.
    std::exception_ptr error;
    try {
        co_return co_await api.uploadMedia(body, attachment.mimeType, fileName, cover);
    } catch (...) {
        error = std::current_exception();
    }
    const auto refused = refusalOf(error);
    // Without a refusal or without a cover there is nothing to leave out, so `row` stays null and
    // the first error goes on unchanged. Only the status is matched; Ghost's error type plays no
    // part.
    const ErrorRow* row
        = refused && cover ? coverRefusals().match(std::nullopt, refused->response().statusCode) : nullptr;
    if (!row || row->message != u"without cover")
        std::rethrow_exception(error);
    log.warn(QStringLiteral("Ghost refused the upload of %1 with its cover (HTTP %2); trying without the cover")
                 .arg(attachment.fileName.value_or(attachment.id))
                 .arg(refused->response().statusCode));
    const std::optional<HttpFilePart> withoutCover;
    // The first try was given copies, so `body` and `fileName` can be sent again. There is no
    // third try: a failure here goes straight to `guardGhost` in `uploadSound`.
    co_return co_await api.uploadMedia(body, attachment.mimeType, fileName, withoutCover);
}

// Follows the same path as `uploadImage`, but the request goes through `sendSound`, so both tries
// count as one guarded call with one label.
QCoro::Task<UploadedSound> uploadSound(
    GhostApi& api, MediaAttachment attachment, int index, int count, AdapterContext& context)
{
    const int n = index + 1;
    context.uploading(attachment, QStringLiteral("Uploading sound file %1 of %2").arg(n).arg(count));
    const UploadBody body = co_await context.uploadBody(attachment);
    std::optional<HttpFilePart> cover = co_await audioCoverUploadPart(attachment, context);
    // A name made from the sound's tags comes first; without one the attachment's own file name is
    // used.
    const QString fileName = AudioTagsOfAttachment::audioTaggedFileName(attachment).value_or(safeFileName(attachment));
    const QString label = QStringLiteral("Ghost sound file upload %1/%2").arg(n).arg(count);
    const Logger log = context.log();
    auto call = [&api, body, attachment, fileName, cover, log]() -> QCoro::Task<PelmoraResponse> {
        co_return co_await sendSound(api, body, attachment, fileName, cover, log);
    };
    const PelmoraResponse response = co_await guardGhost(label, context.clock(), call);
    const Json media = firstOf(response.jsonMap(), "media");
    const auto url = ghostText(media, "url");
    if (!url)
        refusePost(PublishErrorKind::platform, label + QStringLiteral(": Ghost did not return a file URL"),
            blogBodySnippet(response));
    // A missing cover address is no error, unlike a missing file address: the player is then built
    // without a picture.
    std::optional<QString> thumbnail = ghostText(media, "thumbnail_url");
    if (thumbnail)
        siteMediaAddress(label, *thumbnail);
    co_return UploadedSound { attachment, siteMediaAddress(label, *url), std::move(thumbnail) };
}

/// What goes in the post's own fields beside the body.
struct GhostBody {
    QString html;
    // `postBody` sends the alt text and caption only together with this address, so setting them
    // without it has no effect.
    std::optional<QString> featureImage;
    std::optional<QString> featureAlt;
    // Filled by `articleBody` only; a plain post has no caption for its feature image.
    std::optional<QString> featureCaption;
    std::optional<QString> excerpt;
};

// The text comes first, then the images in their order, then the sounds. The excerpt is left empty
// for `publishPost` to fill in.
GhostBody plainBody(
    const PostVariant& variant, const QList<UploadedImage>& images, const QList<UploadedSound>& sounds, bool htmlCard)
{
    GhostBody out;
    // Only a JSON false turns the feature image off; a missing option reads as null and leaves it
    // on.
    const bool featureFirst = variant.extra.value("featuredImage", Json()) != Json(false);
    const UploadedImage* feature = featureFirst && !images.isEmpty() ? &images.first() : nullptr;
    QStringList parts { bodyHtml(variant) };
    // Compares addresses, not contents, so a picture attached twice is still shown once in the
    // body. The loop variable must therefore stay a reference; a copy would never equal `feature`.
    for (const UploadedImage& image : images)
        if (&image != feature)
            parts << mediaFigureHtml(image.attachment, image.url, QStringLiteral("kg-card kg-image-card"));
    // With `htmlCard` the whole body becomes one card later, so the players are left unwrapped
    // here.
    for (const UploadedSound& sound : sounds)
        parts << GhostAdapter::audioHtml(
            sound.url, GhostAdapter::audioCaption(sound.attachment), !htmlCard, sound.thumbnail);
    // A post without text would otherwise start with an empty part and its blank line.
    parts.removeAll(QString());
    out.html = parts.join(QStringLiteral("\n\n"));
    if (feature) {
        out.featureImage = feature->url;
        const QString alt = feature->attachment.altText.value_or(QString()).trimmed();
        if (!alt.isEmpty())
            out.featureAlt = alt;
    }
    return out;
}

// The renderer places the media where the article refers to them, so all uploads go into `assets`
// and are found again by attachment.
GhostBody articleBody(const ArticleDocument& article, const QList<UploadedImage>& images,
    const QList<UploadedSound>& sounds, const std::optional<QString>& excerptOption, bool htmlCard)
{
    GhostBody out;
    QHash<QString, QString> thumbnails;
    ArticleAssets assets;
    for (const UploadedImage& image : images)
        assets.assets << ArticleAsset { .attachment = image.attachment, .url = image.url };
    for (const UploadedSound& sound : sounds) {
        assets.assets << ArticleAsset { .attachment = sound.attachment, .url = sound.url };
        if (sound.thumbnail)
            thumbnails.insert(sound.attachment.id, *sound.thumbnail);
    }
    // Holds `thumbnails` by reference, which is enough because the renderer below is called within
    // this function. The caption written in the article wins over the one made from the sound's
    // tags.
    const ArticleAudioHtml audio = [&thumbnails, htmlCard](const ArticleMediaRef& ref, const ArticleAsset& asset) {
        std::optional<QString> caption = articleText(ref.captionLine());
        if (!caption)
            caption = GhostAdapter::audioCaption(asset.attachment);
        const auto thumbnail = thumbnails.contains(asset.attachment.id)
            ? std::optional<QString>(thumbnails.value(asset.attachment.id))
            : std::nullopt;
        return GhostAdapter::audioHtml(asset.url, caption, !htmlCard, thumbnail);
    };
    out.html = renderGhostHtml(article, assets, excerptOption, QStringLiteral("Ghost"), audio).body;
    if (article.cover) {
        const ArticleAsset* cover = assets.find(article.cover->mediaId);
        // A cover that was not uploaded or is no image leaves the post without a feature image;
        // the first image does not step in as it does in `plainBody`.
        if (cover && cover->attachment.isImage()) {
            out.featureImage = cover->url;
            const QString alt = article.cover->altFor(cover->attachment);
            if (!alt.isEmpty())
                out.featureAlt = alt;
            out.featureCaption = articleText(article.cover->captionLine());
        }
    }
    // The first one present wins: the post's option, then the article's excerpt, then its
    // subtitle.
    out.excerpt = excerptOption ? excerptOption : articleText(article.excerpt);
    if (!out.excerpt)
        out.excerpt = articleText(article.subtitle);
    return out;
}

/// The post object of the create: {"posts": [post]}.
Json postBody(const PostVariant& variant, const GhostBody& body, const QString& status,
    const std::optional<QString>& visibility, const QString& title)
{
    // Reads one text field of the article through a member pointer, and gives nothing for a post
    // without an article.
    const auto fromArticle
        = [&variant](const std::optional<QString> ArticleDocument::*field) -> std::optional<QString> {
        return variant.article ? articleText((*variant.article).*field) : std::nullopt;
    };
    Json post = Json::object();
    post["title"] = toStd(title);
    post["html"] = toStd(body.html);
    post["status"] = toStd(status);
    // The key is present even when nothing was chosen; its value is then null.
    post["visibility"] = visibility ? Json(toStd(*visibility)) : Json();
    // A draft gets no date even when the post has a planned time. Other times are sent in UTC:
    // 14:00 at +02:00 goes out as 12:00.
    if (variant.scheduledAt && status != u"draft")
        post["published_at"] = toStd(variant.scheduledAt->toUtc().toIso8601());
    if (!variant.tags.isEmpty()) {
        Json tags = Json::array();
        // Tags are given by name, as objects like {"name": "news"}, so no tag ids need to be
        // looked up first.
        for (const QString& tag : variant.tags)
            tags.push_back(Json { { "name", toStd(tag) } });
        post["tags"] = tags;
    }
    if (body.featureImage) {
        post["feature_image"] = toStd(*body.featureImage);
        if (body.featureAlt)
            post["feature_image_alt"] = toStd(*body.featureAlt);
        if (body.featureCaption)
            post["feature_image_caption"] = toStd(*body.featureCaption);
    }
    if (body.excerpt)
        post["custom_excerpt"] = toStd(*body.excerpt);
    // The option set on the post wins over the article's own value; the slug below follows the
    // same rule.
    auto canonical = ghostText(variant.extra, "canonicalUrl");
    if (!canonical)
        canonical = fromArticle(&ArticleDocument::canonicalUrl);
    if (canonical)
        post["canonical_url"] = toStd(*canonical);
    auto slug = ghostText(variant.extra, "slug");
    if (!slug)
        slug = fromArticle(&ArticleDocument::slug);
    if (slug)
        post["slug"] = toStd(*slug);
    // Ghost expects a list even for a single post.
    return Json { { "posts", Json::array({ post }) } };
}

/// What Ghost did instead of publishing, said beside the success.
std::optional<QString> draftNotice(const QString& sent, const QString& final)
{
    // Judged by the status Ghost reports: "published" sent and "draft" returned gives the first
    // notice, a requested draft the second, and a post that went live or is scheduled none.
    if (final != u"draft")
        return std::nullopt;
    if (sent != u"draft")
        return QStringLiteral("Ghost saved the post as a draft; it is not published yet.");
    return QStringLiteral("The post is a draft on Ghost; it is not published yet.");
}

/// The refusals of taking back a held post: an HTML page is an error, any other 404 says the post is gone.
const ErrorTable& takeBackRefusals()
{
    // The HTML row must come first: a 404 that arrives as a web page would otherwise match the
    // second row and count as a deleted post.
    static const ErrorTable table = {
        { .message = QStringLiteral("error"), .marks = { QStringLiteral("html") } },
        { .statuses = { 404 }, .message = QStringLiteral("gone") },
    };
    return table;
}

bool isHexId(const QString& id)
{
    // The id becomes part of the delete request's path. Hexadecimal digits hold no slash or dot,
    // so the path stays within "posts/", and an empty id does not match either.
    static const QRegularExpression hex(QStringLiteral("\\A[0-9a-fA-F]+\\z"));
    return hex.match(id).hasMatch();
}

} // namespace

// ---- sound files ----

std::optional<QString> GhostAdapter::audioCaption(const MediaAttachment& attachment)
{
    if (!attachment.extras->audioTags)
        return std::nullopt;
    // With all four tags present this gives a line like "Artist – Title (Album, 1999)".
    const QString line
        = renderAudioText(QStringLiteral("{artist} \u2013 {title} ({album}, {year})"), *attachment.extras->audioTags)
              .trimmed();
    return line.isEmpty() ? std::nullopt : std::optional(line);
}

QString GhostAdapter::audioHtml(
    const QString& url, const std::optional<QString>& caption, bool wrap, const std::optional<QString>& thumbnail)
{
    // Escaped once and used twice, as the picture's alt text and as the visible caption.
    const QString alt = escapeHtml(caption.value_or(QString()));
    const QString picture = thumbnail ? QStringLiteral("<img class=\"kg-audio-thumbnail\" src=\"")
            + escapeHtml(*thumbnail) + QStringLiteral("\" alt=\"") + alt + QStringLiteral("\" loading=\"lazy\">")
                                      : QString();
    // An empty caption is left out altogether, so that no empty line shows under the player.
    const QString figcaption = caption && !caption->isEmpty()
        ? QStringLiteral("<figcaption>") + alt + QStringLiteral("</figcaption>")
        : QString();
    const QString figure = QStringLiteral("<figure class=\"kg-card kg-audio-card\">") + picture
        + QStringLiteral("<audio controls preload=\"metadata\" src=\"") + escapeHtml(url)
        + QStringLiteral("\"></audio>") + figcaption + QStringLiteral("</figure>");
    // Callers pass `wrap` as false when the whole post becomes one card.
    return wrap ? wrapAsCard(figure) : figure;
}

// ---- publishing ----

QCoro::Task<PublishResult> GhostAdapter::publishPost(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    GhostApi api = apiFor(account, secrets, context);
    // The title and the videos are checked before the first upload, so a post refused here leaves
    // no files on the site.
    const QString title = requiredBlogTitle(variant, QStringLiteral("Ghost posts need a title"));
    for (const MediaAttachment& m : variant.media)
        if (m.isVideo())
            refusePost(PublishErrorKind::unsupported,
                QStringLiteral("PELMORA can only upload images to Ghost; remove the video or add it in Ghost"));

    QList<UploadedImage> images;
    QList<UploadedSound> sounds;
    const int count = static_cast<int>(variant.media.size());
    // The uploads run one at a time and keep the order of the media, which decides the feature
    // image of a plain post. A failed upload ends the method before the create; files sent until
    // then stay on the site, as nothing here removes them.
    for (int i = 0; i < count; ++i) {
        if (variant.media[i].isAudio())
            sounds << co_await uploadSound(api, variant.media[i], i, count, context);
        else
            images << co_await uploadImage(api, variant.media[i], i, count, context);
    }

    const bool htmlCard = variant.extra.value("ghostHtmlCard", Json()) == Json(true);
    const auto excerpt = ghostText(variant.extra, "excerpt");
    GhostBody body = variant.article ? articleBody(*variant.article, images, sounds, excerpt, htmlCard)
                                     : plainBody(variant, images, sounds, htmlCard);
    // `articleBody` has already weighed the option against the article's own texts, so only the
    // plain post takes it here.
    if (!variant.article)
        body.excerpt = excerpt;
    // An empty body stays empty instead of becoming a card with nothing in it.
    if (htmlCard && !body.html.isEmpty())
        body.html = wrapAsCard(body.html);

    const QString sent = status(variant, account);
    const Json request = postBody(variant, body, sent, visibility(variant), title);
    const QString stepLabel
        = sent == u"scheduled" ? QStringLiteral("Scheduling the post") : QStringLiteral("Publishing the post");
    AdapterContext* ctx = &context;
    // Ghost turns the HTML into its editor's cards when told that the source is HTML.
    const QMap<QString, QString> source { { QStringLiteral("source"), QStringLiteral("html") } };
    // Copies the request but refers to `api`, which lives in this coroutine's frame until the
    // awaited call below is done.
    auto create = [&api, request, source]() -> QCoro::Task<PelmoraResponse> {
        co_return co_await api.postJson(request, source);
    };
    // `guardGhost` is the outer layer, so a refusal that comes out of `creating` is still worded
    // as a failure of "Ghost post".
    auto creatingCall = [ctx, stepLabel, create]() { return ctx->creating(stepLabel, create); };
    const PelmoraResponse response = co_await guardGhost(QStringLiteral("Ghost post"), m_clock, creatingCall);

    const Json post = firstOf(response.jsonMap(), "posts");
    const auto id = ghostText(post, "id");
    if (!id)
        refusePost(PublishErrorKind::platform, QStringLiteral("Ghost did not return the created post"),
            blogBodySnippet(response));
    // Ghost's own word on the status counts, since it may differ from the one requested; the
    // requested one is used only when the answer names none.
    const QString finalStatus = ghostText(post, "status").value_or(sent);
    const auto url = ghostText(post, "url");
    context.log().info(QStringLiteral("Ghost post %1 created with status %2").arg(*id, finalStatus));
    const std::optional<QString> notice = draftNotice(sent, finalStatus);
    if (finalStatus == u"scheduled") {
        // The planned time of the post comes first, then the date Ghost reports. If neither gives
        // a time, the result is a plain success, because a scheduled result needs one.
        std::optional<DateTime> when = variant.scheduledAt;
        if (!when)
            if (const auto at = ghostText(post, "published_at"))
                when = DateTime::tryParse(at->trimmed());
        if (when)
            co_return PublishResult::scheduled(*id, *when, PublishResult::ScheduledDetails { .remoteUrl = url });
    }
    co_return PublishResult::ok(m_clock(), *id, PublishResult::OkDetails { .remoteUrl = url, .notice = notice });
}

// ---- taking back a held post ----

QCoro::Task<void> GhostAdapter::cancelScheduled(
    PublishResult held, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    const QString id = held.remoteId.value_or(QString());
    if (!isHexId(id))
        refusePost(PublishErrorKind::configuration,
            QStringLiteral("PELMORA does not know which Ghost post holds this schedule; delete it in Ghost under Posts "
                           "> Scheduled"));
    // Shared, because the lambda is moved into the removal and must keep the client alive for as
    // long as that runs.
    auto api = std::make_shared<GhostApi>(apiFor(account, secrets, context));
    // For the id "64f0" the path is "posts/64f0/".
    auto remove = [api, id]() { return api->deleteRoute(QStringLiteral("posts/%1/").arg(id)); };
    // The two addresses point to static objects, so they remain valid while the removal runs.
    HeldPostRemoval removal {
        .network = QStringLiteral("Ghost"), .id = id, .errors = &ghostErrors(), .refusals = &takeBackRefusals()
    };
    auto removing = removeHeldPost(std::move(removal), std::move(remove), context);
    co_await std::move(removing);
}

// ---- a retry after a cut-off create ----

QCoro::Task<std::optional<PublishResult>> GhostAdapter::findPublished(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, CreateAttempt attempt, AdapterContext& context)
{
    auto api = std::make_shared<GhostApi>(apiFor(account, secrets, context));
    const QString network = descriptor().name;
    const OwnPostWindow window = OwnPostWindow::around(attempt);
    // Ghost lists only published posts unless the filter names the statuses.
    const OwnPostPage page = [api, network](int n, std::optional<QString>) -> QCoro::Task<Json> {
        // The lookup counts pages from 0 and Ghost from 1, so n = 0 asks for page 1. The fields
        // named here are the ones `postOf` and `idOf` read; a new one must be added to the list or
        // it will be missing.
        const QMap<QString, QString> query { { QStringLiteral("filter"),
                                                 QStringLiteral("status:[draft,published,scheduled]") },
            { QStringLiteral("order"), QStringLiteral("created_at desc") },
            { QStringLiteral("limit"), QString::number(lookupPageSize) },
            { QStringLiteral("page"), QString::number(n + 1) },
            { QStringLiteral("fields"), QStringLiteral("id,title,status,url,created_at") } };
        const PelmoraResponse response = co_await api->get(QStringLiteral("posts/"), query);
        const Json listed = response.jsonMap();
        const Json* posts = answer::member(listed, "posts");
        // Thrown instead of returning an empty list, which would read as "no such post" and could
        // lead to a second create.
        if (!posts || !posts->is_array())
            throw AdapterException(unreadableOwnPosts(network, QStringLiteral("the answer held no list of posts")));
        co_return *posts;
    };
    // `OwnPost` is filled without a status, so the statuses are kept here by id for the choice at
    // the end. The map is shared because `postOf` is handed on and fills it during the listing.
    auto held = std::make_shared<QHash<QString, QString>>();
    const auto idOf = [](const Json& post) { return blogStr(answer::member(post, "id")); };
    const auto postOf = [held](const Json& post) -> std::optional<OwnPost> {
        const auto id = blogStr(answer::member(post, "id"));
        const auto created = blogStr(answer::member(post, "created_at"));
        const auto at = created ? DateTime::tryParse(created->trimmed()) : std::nullopt;
        // A post without an id or a readable creation date cannot be placed in the time window, so
        // it gives no candidate.
        if (!id || !at)
            return std::nullopt;
        held->insert(*id, blogStr(answer::member(post, "status")).value_or(QString()));
        return OwnPost { .id = *id,
            .replyTo = std::nullopt,
            .createdAt = *at,
            .text = comparableText(blogStr(answer::member(post, "title")).value_or(QString()).trimmed()),
            .mediaCount = 0,
            .url = blogStr(answer::member(post, "url")) };
    };
    const OwnPostListing listing
        = co_await readOwnPosts(network, lookupPageSize, lookupPages, window, page, idOf, postOf);
    // The title stands in for the post's text and must be trimmed and normalized just as in
    // `postOf`, or equal titles would not match. The media count is 0 on both sides, so media play
    // no part in the comparison.
    const QList<OwnPostPart> parts { OwnPostPart { comparableText(variant.title.value_or(QString()).trimmed()), 0 } };
    const std::optional<QList<OwnPost>> found = lookForOwnThread(listing, parts, 0, std::nullopt, window, network);
    // No match is an answer, not an error: the caller learns that no post of this title was found.
    if (!found)
        co_return std::nullopt;
    const OwnPost& post = found->first();
    // A post that Ghost still holds is reported as scheduled for the planned time; a match with
    // another status, or without a planned time, counts as a plain success.
    if (held->value(post.id) == u"scheduled" && variant.scheduledAt)
        co_return PublishResult::scheduled(
            post.id, *variant.scheduledAt, PublishResult::ScheduledDetails { .remoteUrl = post.url });
    co_return PublishResult::ok(m_clock(), post.id, PublishResult::OkDetails { .remoteUrl = post.url });
}

} // namespace pelmora
