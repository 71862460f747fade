#include "adapters/emdash/emdash_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/blog_common.h"
#include "adapters/failure_funnel.h"
#include "adapters/upload_body.h"
#include "article/article_portable_text.h"
#include "article/article_render.h"
#include "http/http_errors.h"
#include "text/portable_text.h"
#include "util/exceptions.h"

#include <QSet>

#include <memory>

namespace pelmora {

namespace {

std::optional<QString> itemText(const Json& map, const char* key)
{
    return blogStr(answer::member(map, key));
}

/// The "item" object of an answer's data; none when it holds none.
std::optional<Json> itemOf(const PelmoraResponse& response)
{
    const Json data = emdashData(response);
    return blogMap(answer::member(data, "item"));
}

/// A path part (a slug, an id) as it goes into an address.
QString pathPart(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

/// The refusals a step reads before the error table: a slug held by another post, a term already made.
const ErrorTable& conflicts()
{
    static const ErrorTable table = { { .statuses = { 409 } } };
    return table;
}

bool isConflict(const HttpFailure& failure)
{
    return conflicts().match(std::nullopt, failure.response().statusCode) != nullptr;
}

/// A failure of a step outside `guardEmDash`, worded with `label` as the guard words it (a cancellation, a
/// decided error and a bug are thrown on as they are).
AdapterException worded(const std::exception_ptr& error, const QString& label, const Clock& clock)
{
    const FailureScene scene { .network = QStringLiteral("EmDash"), .step = label };
    return AdapterException(describeFailure(error, emdashErrors(), scene, clock()));
}

/// One file in the media library.
struct EmDashMedia {
    MediaAttachment attachment;
    QString id;
    QString url;
    QString fileName {};
    QString mimeType {};
    QString alt {};
    std::optional<qint64> width {};
    std::optional<qint64> height {};
    std::optional<QString> blurhash {};
    std::optional<QString> dominantColor {};

    /// The value of "featured_image".
    Json mediaValue() const
    {
        Json out = Json::object();
        out["provider"] = "local";
        out["id"] = toStd(id);
        out["src"] = toStd(url);
        out["filename"] = toStd(fileName);
        out["mimeType"] = toStd(mimeType);
        if (width)
            out["width"] = *width;
        if (height)
            out["height"] = *height;
        if (!alt.isEmpty())
            out["alt"] = toStd(alt);
        if (blurhash)
            out["blurhash"] = toStd(*blurhash);
        if (dominantColor)
            out["dominantColor"] = toStd(*dominantColor);
        return out;
    }
    Json block(const char* type, const QString& key, bool photo) const
    {
        Json out = Json::object();
        out["_type"] = type;
        out["_key"] = toStd(key);
        out["asset"] = Json { { "_ref", toStd(id) }, { "url", toStd(url) } };
        if (photo && !alt.isEmpty())
            out["alt"] = toStd(alt);
        if (width)
            out["width"] = *width;
        if (height)
            out["height"] = *height;
        if (photo && blurhash)
            out["blurhash"] = toStd(*blurhash);
        if (photo && dominantColor)
            out["dominantColor"] = toStd(*dominantColor);
        return out;
    }
    Json attributes() const
    {
        Json out = Json::object();
        if (width)
            out["width"] = *width;
        if (height)
            out["height"] = *height;
        if (blurhash)
            out["blurhash"] = toStd(*blurhash);
        if (dominantColor)
            out["dominantColor"] = toStd(*dominantColor);
        return out;
    }
};

QCoro::Task<EmDashMedia> upload(
    EmDashApi& api, MediaAttachment attachment, int index, int count, AdapterContext& context)
{
    const QString kind = attachment.isVideo() ? QStringLiteral("video") : QStringLiteral("photo");
    const int n = index + 1;
    context.uploading(attachment, QStringLiteral("Uploading %1 %2 of %3").arg(kind).arg(n).arg(count));
    const UploadBody body = co_await context.uploadBody(attachment);
    const QString label = QStringLiteral("EmDash %1 upload %2/%3").arg(kind).arg(n).arg(count);
    const QString alt = attachment.altText.value_or(QString()).trimmed();
    const QString fileName = safeFileName(attachment);
    auto call = [&api, body, alt, attachment, fileName]() -> QCoro::Task<PelmoraResponse> {
        co_return co_await api.uploadMedia(
            body, alt, attachment.mimeType, fileName, attachment.height, attachment.width);
    };
    const PelmoraResponse response = co_await guardEmDash(label, context.clock(), call);
    const std::optional<Json> item = itemOf(response);
    const auto id = item ? itemText(*item, "id") : std::nullopt;
    const auto url = item ? itemText(*item, "url") : std::nullopt;
    if (!id || !url)
        refusePost(PublishErrorKind::platform, label + QStringLiteral(": EmDash did not return the file"),
            blogBodySnippet(response));
    EmDashMedia media { .attachment = attachment, .id = *id, .url = siteMediaAddress(label, *url) };
    media.fileName = itemText(*item, "filename").value_or(fileName);
    media.mimeType = itemText(*item, "mimeType").value_or(attachment.mimeType);
    media.alt = alt;
    media.width = blogInt(answer::member(*item, "width"));
    if (!media.width)
        media.width = attachment.width;
    media.height = blogInt(answer::member(*item, "height"));
    if (!media.height)
        media.height = attachment.height;
    media.blurhash = itemText(*item, "blurhash");
    media.dominantColor = itemText(*item, "dominantColor");
    co_return media;
}

// ---- tags ----

struct TagResult {
    bool skipped = false;
    QStringList slugs {};
};

QStringList cleanTags(const QStringList& tags)
{
    QStringList kept;
    QSet<QString> seen;
    for (const QString& raw : tags) {
        QString tag = raw.trimmed();
        while (tag.startsWith(u'#'))
            tag.remove(0, 1);
        tag = tag.trimmed();
        if (tag.isEmpty() || seen.contains(tag.toCaseFolded()))
            continue;
        seen.insert(tag.toCaseFolded());
        kept << tag;
    }
    return kept;
}

QCoro::Task<QString> makeTerm(EmDashApi& api, QString slug, QString tag, AdapterContext& context)
{
    const QString label = QStringLiteral("Making the EmDash tag \"%1\"").arg(tag);
    std::exception_ptr error;
    try {
        Json body = Json::object();
        body["slug"] = toStd(slug);
        body["label"] = toStd(tag);
        const PelmoraResponse response = co_await api.postJson(QStringLiteral("taxonomies/tag/terms"), body);
        const Json data = emdashData(response);
        const Json term = blogMap(answer::member(data, "term")).value_or(Json::object());
        context.log().info(QStringLiteral("EmDash tag \"%1\" made").arg(tag));
        co_return itemText(term, "slug").value_or(slug);
    } catch (...) {
        error = std::current_exception();
    }
    // Made meanwhile (by another device, or by an earlier attempt): the slug is there.
    if (const auto refused = refusalOf(error); refused && isConflict(*refused))
        co_return slug;
    throw worded(error, label, context.clock());
}

QCoro::Task<TagResult> tagSlugs(EmDashApi& api, QStringList tags, AdapterContext& context)
{
    const QStringList kept = cleanTags(tags);
    if (kept.isEmpty())
        co_return TagResult {};
    context.progress(QStringLiteral("Checking the tags"));
    const QString label = QStringLiteral("Reading the EmDash tags");
    std::exception_ptr error;
    QList<Json> terms;
    try {
        const QMap<QString, QString> query { { QStringLiteral("includeCounts"), QStringLiteral("false") } };
        const PelmoraResponse response = co_await api.get(QStringLiteral("taxonomies/tag/terms"), query);
        const Json data = emdashData(response);
        const Json* listed = answer::member(data, "terms");
        terms = emdashFlattenTerms(listed ? *listed : Json::array());
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        const auto refused = refusalOf(error);
        const QString code = refused ? emdashErrorOf(refused->response()).code : QString();
        if (refused && emdashNotFound(refused->response()) && !code.isEmpty()) {
            context.log().warn(QStringLiteral("EmDash has no \"tag\" taxonomy (%1); posting without tags").arg(code));
            co_return TagResult { .skipped = true };
        }
        throw worded(error, label, context.clock());
    }
    TagResult result;
    for (const QString& tag : kept) {
        const QString slug = emdashSlug(tag);
        std::optional<QString> found;
        for (const Json& term : terms) {
            const QString termSlug = itemText(term, "slug").value_or(QString());
            const QString termLabel = itemText(term, "label").value_or(QString());
            if ((!termSlug.isEmpty() && termSlug == slug) || termLabel.compare(tag, Qt::CaseInsensitive) == 0) {
                found = termSlug.isEmpty() ? slug : termSlug;
                break;
            }
        }
        if (!found) {
            found = co_await makeTerm(api, slug, tag, context);
            terms.append(Json { { "slug", toStd(slug) }, { "label", toStd(tag) } });
        }
        if (!result.slugs.contains(*found))
            result.slugs << *found;
    }
    co_return result;
}

// ---- the one-time create ----

QCoro::Task<std::optional<Json>> readPost(EmDashApi& api, QString idOrSlug, QString label, AdapterContext& context)
{
    std::exception_ptr error;
    try {
        const PelmoraResponse response = co_await api.get(QStringLiteral("content/posts/") + pathPart(idOrSlug));
        co_return itemOf(response);
    } catch (...) {
        error = std::current_exception();
    }
    if (const auto refused = refusalOf(error); refused && emdashNotFound(refused->response()))
        co_return std::nullopt;
    throw worded(error, label, context.clock());
}

QCoro::Task<std::optional<Json>> postBySlug(EmDashApi& api, QString slug, AdapterContext& context)
{
    co_return co_await readPost(api, slug, QStringLiteral("Reading the EmDash post at /posts/") + slug, context);
}

struct Created {
    Json item;
    bool resumed = false;
};

QCoro::Task<Created> createOnce(EmDashApi& api, Json data, QString slug, QString postKey, QStringList tagSlugs,
    QString status, AdapterContext& context)
{
    const QString prefix = emdashKeyPrefix(postKey);
    const QString title = itemText(data, "title").value_or(QString());
    const QStringList candidates { slug, emdashFallbackSlug(slug, postKey) };
    EmDashApi* client = &api;
    AdapterContext* ctx = &context;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const QString& candidate = candidates[i];
        Json body = Json::object();
        body["data"] = data;
        body["slug"] = toStd(candidate);
        if (!tagSlugs.isEmpty()) {
            Json tags = Json::array();
            for (const QString& t : tagSlugs)
                tags.push_back(toStd(t));
            body["taxonomies"] = Json { { "tag", tags } };
        }
        auto send = [client, body]() -> QCoro::Task<PelmoraResponse> {
            co_return co_await client->postJson(QStringLiteral("content/posts"), body);
        };
        std::exception_ptr error;
        try {
            // A published post is made as a draft first; its publish step is the create that counts.
            PelmoraResponse response;
            if (status == u"draft")
                response = co_await ctx->creating(QStringLiteral("Saving the draft"), send);
            else
                response = co_await send();
            const std::optional<Json> item = itemOf(response);
            if (!item)
                refusePost(PublishErrorKind::platform, QStringLiteral("EmDash did not return the created post"),
                    blogBodySnippet(response));
            co_return Created { *item, false };
        } catch (...) {
            error = std::current_exception();
        }
        const auto refused = refusalOf(error);
        if (!refused || !isConflict(*refused) || emdashErrorOf(refused->response()).code != u"SLUG_CONFLICT")
            throw worded(error, QStringLiteral("EmDash post"), context.clock());
        const std::optional<Json> held = co_await postBySlug(api, candidate, context);
        if (held && emdashCarriesMark(*held, prefix, title, i == 1)) {
            context.log().info(
                QStringLiteral("EmDash post %1 under \"%2\" is this post from an earlier try; finishing it")
                    .arg(itemText(*held, "id").value_or(QString()), candidate));
            co_return Created { *held, true };
        }
        context.log().info(QStringLiteral("The slug \"%1\" belongs to another EmDash post").arg(candidate));
    }
    throw AdapterException(PublishError::of(PublishErrorKind::validation,
        QStringLiteral("EmDash already has posts at /posts/%1 and /posts/%2. Set another slug for this post.")
            .arg(candidates[0], candidates[1])));
}

std::optional<QString> notice(bool resumed, bool tagsSkipped)
{
    QStringList out;
    if (resumed)
        out << QStringLiteral(
            "PELMORA found this post from an earlier try and finished it instead of posting it twice.");
    if (tagsSkipped)
        out << QStringLiteral("The tags were left out: this EmDash site has no Tags taxonomy.");
    if (out.isEmpty())
        return std::nullopt;
    return out.join(u' ');
}

const QString keptDraftPrefix = PublishResult::savedDraftMark() + QStringLiteral("emdash:");

} // namespace

QString EmDashAdapter::keptDraftMark(const QString& keyPrefix, const QString& id)
{
    return keptDraftPrefix + keyPrefix + u':' + id;
}

std::optional<QString> EmDashAdapter::keptDraft(const QStringList& postedIds, const QString& keyPrefix)
{
    const QString mark = keptDraftPrefix + keyPrefix + u':';
    for (const QString& id : postedIds)
        if (id.startsWith(mark) && id.size() > mark.size())
            return id.mid(mark.size());
    return std::nullopt;
}

// ---- publishing ----

QCoro::Task<PublishResult> EmDashAdapter::publishPost(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    EmDashApi api = apiFor(account, secrets, context);
    const QString title = requiredBlogTitle(variant, QStringLiteral("EmDash posts need a title"));
    const QString sent = status(variant, account);
    const QString postKey = emdashPostKey(account, variant);
    const QString prefix = emdashKeyPrefix(postKey);

    MediaList media;
    for (const MediaAttachment& m : variant.media)
        if (!m.isAudio())
            media << m;
    if (media.size() < variant.media.size())
        context.log().info(
            QStringLiteral("EmDash takes no sound files; %1 left out").arg(variant.media.size() - media.size()));
    QList<EmDashMedia> photos;
    QList<EmDashMedia> videos;
    QList<EmDashMedia> uploaded;
    const int count = static_cast<int>(media.size());
    for (int i = 0; i < count; ++i) {
        EmDashMedia file = co_await upload(api, media[i], i, count, context);
        (media[i].isVideo() ? videos : photos) << file;
        uploaded << file;
    }

    Json content = Json::array();
    std::optional<EmDashMedia> featured;
    if (!variant.article) {
        if (!photos.isEmpty() && variant.extra.value("featuredImage", Json()) != Json(false))
            featured = photos.first();
        content = markdownToPortableText(variant.text, prefix);
        int placed = 0;
        for (const EmDashMedia& photo : photos)
            if (!featured || &photo != &photos.first())
                content.push_back(photo.block("image", prefix + u'i' + QString::number(placed++), true));
        for (qsizetype i = 0; i < videos.size(); ++i)
            content.push_back(videos[i].block("video", prefix + u'v' + QString::number(i), false));
    } else {
        ArticleAssets assets;
        for (const EmDashMedia& file : uploaded)
            assets.assets << ArticleAsset { file.attachment, file.url, Json(toStd(file.id)), file.attributes() };
        content = Json::parse(renderPortableText(*variant.article, assets, prefix, descriptor().name).body);
        const ArticleAsset* cover = variant.article->cover ? assets.find(variant.article->cover->mediaId) : nullptr;
        for (const EmDashMedia& file : uploaded)
            if (cover && cover->attachment.id == file.attachment.id && file.attachment.isImage()) {
                featured = file;
                featured->alt = variant.article->cover->altFor(file.attachment);
                break;
            }
    }

    const TagResult tags = co_await tagSlugs(api, variant.tags, context);
    std::optional<QString> excerpt = itemText(variant.extra, "excerpt");
    if (!excerpt && variant.article)
        excerpt = articleText(variant.article->excerpt);

    Json data = Json::object();
    data["title"] = toStd(title);
    data["content"] = content;
    if (excerpt)
        data["excerpt"] = toStd(*excerpt);
    if (featured)
        data["featured_image"] = featured->mediaValue();

    std::optional<QString> slugSource = itemText(variant.extra, "slug");
    if (!slugSource && variant.article)
        slugSource = articleText(variant.article->slug);
    const QString slug = emdashSlug(slugSource.value_or(title));

    // A post an earlier attempt made and could not publish is finished, not made again.
    std::optional<Created> created;
    if (const auto kept = keptDraft(variant.postedThreadIds, prefix)) {
        const auto held
            = co_await readPost(api, *kept, QStringLiteral("Reading the EmDash post %1").arg(*kept), context);
        if (held && emdashCarriesMark(*held, prefix, title, false)) {
            context.log().info(
                QStringLiteral("EmDash post %1 is this post from an earlier try; finishing it").arg(*kept));
            created = Created { *held, true };
        }
    }
    if (!created)
        created = co_await createOnce(api, data, slug, postKey, tags.slugs, sent, context);
    const Json& item = created->item;
    const auto id = itemText(item, "id");
    if (!id)
        refusePost(PublishErrorKind::platform, QStringLiteral("EmDash did not return the created post"));
    const QString itemSlug = itemText(item, "slug").value_or(slug);
    const std::optional<QString> said = notice(created->resumed, tags.skipped);
    PublishResult::OkDetails details { .notice = said };

    if (sent == u"draft") {
        context.log().info(QStringLiteral("EmDash draft %1 saved").arg(*id));
        details.remoteUrl = joinPath(api.site(), QStringLiteral("/_emdash/admin/content/posts/") + *id).toString();
        co_return PublishResult::ok(m_clock(), *id, details);
    }

    const QString address = joinPath(api.site(), QStringLiteral("/posts/") + itemSlug).toString(QUrl::FullyEncoded);
    if (itemText(item, "status").value_or(QString()) != u"published") {
        EmDashApi* client = &api;
        AdapterContext* ctx = &context;
        const QString route = QStringLiteral("content/posts/") + pathPart(*id) + QStringLiteral("/publish");
        auto publish = [client, route]() -> QCoro::Task<PelmoraResponse> {
            co_return co_await client->postJson(route, Json::object());
        };
        auto creatingCall = [ctx, publish]() { return ctx->creating(QStringLiteral("Publishing the post"), publish); };
        std::exception_ptr error;
        try {
            co_await guardEmDash(QStringLiteral("Publishing the EmDash post"), m_clock, creatingCall);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            // The post is on the site as a draft: the result names it, and a retry of the same post publishes it.
            const FailureScene scene { .network = QStringLiteral("EmDash"),
                .step = QStringLiteral("Publishing the EmDash post") };
            PublishError stop = describeStop(error, emdashErrors(), scene, m_clock());
            stop.message += QStringLiteral(" The post is kept in EmDash as draft %1; Retry publishes it.").arg(*id);
            context.log().warn(QStringLiteral("EmDash post %1 was created but not published").arg(*id));
            PublishResult::PartialDetails partial;
            partial.threadRemoteIds = { keptDraftMark(prefix, *id) };
            partial.resumable = true;
            co_return PublishResult::partialFailure(stop, std::nullopt, std::nullopt, partial);
        }
    }
    context.log().info(QStringLiteral("EmDash post %1 published at %2").arg(*id, address));
    details.remoteUrl = address;
    co_return PublishResult::ok(m_clock(), *id, details);
}

} // namespace pelmora
