/*
 * Publishes a post through the WordPress REST API, takes back a scheduled one and looks for a post
 * whose create was cut off. Publishing runs in a fixed order, because each step needs ids from the
 * one before: files go to the media library, the body is built from their ids and addresses, tag
 * and category names become term ids, and one create request carries it all. Most requests go
 * through guardWordPress; the ones whose refusal is itself an answer are sent directly and their
 * errors sorted here. Nothing is kept between calls except what the site stores, so a publish that
 * fails late can leave files and terms behind.
 */
#include "adapters/upload_body.h"
#include "adapters/wordpress/wordpress_adapter.h"

#include "adapters/blog_common.h"
#include "adapters/failure_funnel.h"
#include "adapters/own_posts.h"
#include "article/article_gutenberg.h"
#include "article/article_render.h"
#include "audio/audio_text_template.h"
#include "http/http_errors.h"
#include "text/url_detector.h"
#include "util/exceptions.h"
#include "util/text_values.h"

#include <QBuffer>
#include <QRegularExpression>

namespace pelmora {

namespace {

// Gives none both for a missing key and for a map that is no object, so callers can chain lookups
// on any answer without checking its shape first.
std::optional<QString> wpText(const Json& map, const char* key)
{
    // The key must be known to exist before the lookup, since operator[] on a const Json has no
    // defined result for a missing key.
    if (!map.is_object() || !map.contains(key))
        return std::nullopt;
    return blogStr(&map[key]);
}

std::optional<std::int64_t> wpInt(const Json& map, const char* key)
{
    if (!map.is_object() || !map.contains(key))
        return std::nullopt;
    return blogInt(&map[key]);
}

/// One file in the site's media library.
struct Uploaded {
    // The attachment as it was sent, so it may carry alt text borrowed from the article rather
    // than the caller's original.
    MediaAttachment attachment;
    std::int64_t id = 0;
    QString url;
};

// The strings and the body are taken by value because a coroutine outlives the full expression
// that calls it; `api` is only referenced and must live until the task is done.
QCoro::Task<Json> postGuarded(WordPressApi& api, QString label, QString path, Json body, Clock clock)
{
    // The captures live in the lambda object, not in the coroutine it starts, so `call` has to
    // stay a local that outlasts the co_await below.
    auto call = [&api, path, body]() -> QCoro::Task<Json> {
        const PelmoraResponse response = co_await api.postJson(path, body);
        co_return response.jsonMap();
    };
    co_return co_await guardWordPress(std::move(label), std::move(clock), call);
}

// Uploads the file first and describes it afterwards, since alt text and track details are posted
// to the route of the new media id. If one of those later requests fails, the whole publish fails
// although the file is already in the library.
QCoro::Task<Uploaded> uploadOne(
    WordPressApi& api, MediaAttachment attachment, int index, int count, AdapterContext& context)
{
    const int n = index + 1;
    const QString noun = pelmora::noun(attachment);
    context.uploading(attachment, QStringLiteral("Uploading %1 %2 of %3").arg(noun).arg(n).arg(count));
    const UploadBody body = co_await context.uploadBody(attachment);
    const QString label = QStringLiteral("WordPress upload %1/%2").arg(n).arg(count);
    auto call = [&api, body, attachment]() -> QCoro::Task<PelmoraResponse> {
        // Read again from its start on every call.
        co_return co_await api.uploadMedia(body.stream(), attachment.mimeType, safeFileName(attachment));
    };
    const PelmoraResponse response = co_await guardWordPress(label, context.clock(), call);
    const Json answer = response.jsonMap();
    const auto id = wpInt(answer, "id");
    const auto url = wpText(answer, "source_url");
    // Both values are needed later: the id for the featured image and the audio block, the address
    // for the markup in the body.
    if (!id || !url)
        refusePost(PublishErrorKind::platform, label + QStringLiteral(": WordPress did not return a media id"),
            blogBodySnippet(response));
    siteMediaAddress(label, *url);
    const QString path = QStringLiteral("wp/v2/media/%1").arg(*id);
    // Sound files skip this step; their description comes from the tags, in the track details
    // below.
    if (!attachment.isAudio()) {
        const QString alt = attachment.altText.value_or(QString()).trimmed();
        if (!alt.isEmpty()) {
            context.progress(QStringLiteral("Adding alt text to %1 %2").arg(noun).arg(n));
            Json altBody = Json::object();
            altBody["alt_text"] = toStd(alt);
            co_await postGuarded(
                api, QStringLiteral("WordPress alt text %1/%2").arg(n).arg(count), path, altBody, context.clock());
        }
    }
    // Empty for anything but a sound file with tags, so no second request is made for the others.
    const Json details = WordPressAdapter::audioDetails(attachment);
    if (!details.empty()) {
        context.progress(QStringLiteral("Adding the track details to %1 %2").arg(noun).arg(n));
        co_await postGuarded(
            api, QStringLiteral("WordPress track details %1/%2").arg(n).arg(count), path, details, context.clock());
    }
    co_return Uploaded { attachment, *id, *url };
}

/// The file as the media library gets it: in an article, the alt text the article gives the file (on its
/// cover or a block) when the file has none of its own, so that the featured image is described too.
MediaAttachment libraryCopy(const PostVariant& variant, const MediaAttachment& attachment)
{
    // The file's own alt text wins; outside an article there is nothing to borrow from.
    if (!variant.article || !attachment.altText.value_or(QString()).trimmed().isEmpty())
        return attachment;
    const QList<ArticleMediaRef> refs = variant.article->mediaRefs();
    // Two full passes: the first looks for a reference to this very file, the second for one to
    // the file it was derived from. A direct reference thus wins even when it stands later in the
    // list than one to the source file. An attachment without a source yields an empty id in the
    // second pass, which the check for an empty mediaId keeps from matching.
    for (const bool derived : { false, true })
        for (const ArticleMediaRef& ref : refs)
            if (ref.mediaId == (derived ? attachment.extras->derivedFrom.value_or(QString()) : attachment.id)
                && !ref.mediaId.isEmpty()) {
                // The first matching reference decides; when it has no alt text, later references
                // are not asked.
                const QString alt = ref.altFor(attachment);
                if (alt.isEmpty())
                    return attachment;
                MediaAttachment copy = attachment;
                copy.altText = alt;
                return copy;
            }
    return attachment;
}

// Pieces are trimmed and empty ones dropped: "News, , Tech " gives "News" and "Tech", and an empty
// text gives an empty list.
QStringList splitCsv(const QString& text)
{
    QStringList out;
    for (const QString& piece : text.split(u','))
        if (const QString t = piece.trimmed(); !t.isEmpty())
            out << t;
    return out;
}

QString taxonomyNoun(const QString& taxonomy)
{
    return taxonomy == u"tags" ? QStringLiteral("tag") : QStringLiteral("category");
}

QString quoted(const QString& name)
{
    return u'"' + name + u'"';
}

// None means that no listed term fits, or that the answer was no list; resolveTerms then tries to
// create the term.
QCoro::Task<std::optional<std::int64_t>> findTerm(WordPressApi& api, QString taxonomy, QString name, Clock clock)
{
    const QString label = QStringLiteral("WordPress %1 lookup").arg(taxonomy);
    auto call = [&api, taxonomy, name]() -> QCoro::Task<PelmoraResponse> {
        // The search also returns terms that merely contain the name, so up to 100 candidates are
        // fetched and compared below. `_fields` keeps the answer down to the three values used.
        const TextPairs query { { QStringLiteral("search"), name },
            { QStringLiteral("per_page"), QStringLiteral("100") },
            { QStringLiteral("_fields"), QStringLiteral("id,name,slug") } };
        co_return co_await api.get(QStringLiteral("wp/v2/") + taxonomy, query);
    };
    const PelmoraResponse response = co_await guardWordPress(label, std::move(clock), call);
    const auto list = response.json();
    if (!list || !list->is_array())
        co_return std::nullopt;
    const QString wantedName = name.toLower();
    const QString wantedSlug = WordPressAdapter::termSlug(name);
    for (const Json& entry : *list) {
        if (!entry.is_object())
            continue;
        QString termName = wpText(entry, "name").value_or(QString());
        // WordPress returns names with HTML entities, while the wanted name is plain text. "&amp;"
        // is replaced last so that nothing is decoded twice: a term named "&lt;" arrives as
        // "&amp;lt;" and must end as "&lt;", not as "<".
        termName.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
            .replace(QStringLiteral("&#039;"), QStringLiteral("'"))
            .replace(QStringLiteral("&#39;"), QStringLiteral("'"))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        const QString slug = wpText(entry, "slug").value_or(QString());
        // The name is compared without regard to case, the slug exactly. An empty slug never
        // counts, or a name whose own slug comes out empty would match an entry that has none.
        if (termName.toLower() == wantedName || (!slug.isEmpty() && slug == wantedSlug))
            co_return wpInt(entry, "id");
    }
    co_return std::nullopt;
}

/// The refusals of a term's create that are no failure: the term exists already (its id is in the answer),
/// or the user may not make terms (the post goes without it).
const ErrorTable& termRefusals()
{
    // The messages are marks that createTerm compares to choose its path, not texts for the user;
    // rewording one here without changing it there breaks that choice.
    static const ErrorTable table = {
        { .codes = { QStringLiteral("term_exists") }, .message = QStringLiteral("exists") },
        { .statuses = { 401, 403 }, .kind = PublishErrorKind::auth, .message = QStringLiteral("forbidden") },
    };
    return table;
}

/// The refusals of taking back a held post: a missing route or an HTML page is an error, any other 404 says
/// the post is gone already.
const ErrorTable& takeBackRefusals()
{
    // WordPress answers an unknown route with status 404 too, so the code has its own row ahead of
    // the plain 404. Otherwise a site without the route would look like one where the post is
    // gone.
    static const ErrorTable table = {
        { .codes = { QStringLiteral("rest_no_route") },
            .message = QStringLiteral("error"),
            .marks = { QStringLiteral("html") } },
        { .statuses = { 404 }, .message = QStringLiteral("gone") },
    };
    return table;
}

/// A term made; none when the answer names no id or the user may not make terms (`forbidden` is then set).
QCoro::Task<std::optional<std::int64_t>> createTerm(
    WordPressApi& api, QString taxonomy, QString name, AdapterContext& context, bool* forbidden)
{
    context.progress(QStringLiteral("Creating ") + taxonomyNoun(taxonomy) + u' ' + quoted(name));
    const QString label = QStringLiteral("WordPress ") + taxonomy + u' ' + quoted(name);
    std::exception_ptr error;
    try {
        Json termBody = Json::object();
        termBody["name"] = toStd(name);
        // Sent without guardWordPress, because two of the possible refusals are ordinary outcomes
        // and the raw response is needed to recognise them.
        const PelmoraResponse response = co_await api.postJson(QStringLiteral("wp/v2/") + taxonomy, termBody);
        co_return wpInt(response.jsonMap(), "id");
    } catch (...) {
        error = std::current_exception();
    }
    // Holds only when the site answered with a refusal; other errors go straight to the throw at
    // the end.
    if (const auto refused = refusalOf(error)) {
        const PelmoraResponse& r = refused->response();
        const Json map = r.jsonMap();
        const ErrorRow* row = termRefusals().match(wpText(map, "code"), r.statusCode);
        // An existing term carries its id in the error itself:
        // {"code":"term_exists","data":{"term_id":7}} gives 7. This also catches a term that the
        // lookup did not find.
        if (row && row->message == u"exists")
            co_return map.contains("data") && map["data"].is_object() ? wpInt(map["data"], "term_id") : std::nullopt;
        // `forbidden` is written without a null check, so the caller has to pass a real flag. It
        // is what tells a missing permission from an answer without an id.
        if (row && row->message == u"forbidden") {
            context.log().warn(QStringLiteral("WordPress: not allowed to create ") + taxonomy + u' ' + quoted(name)
                + QStringLiteral("; skipping it"));
            *forbidden = true;
            co_return std::nullopt;
        }
    }
    // Any other failure ends the publish, and as terms are resolved before the create, no post
    // exists at that point.
    throw AdapterException(describeFailure(error, wordPressErrors(),
        FailureScene { .network = QStringLiteral("WordPress"), .step = label }, context.clock()()));
}

} // namespace

// ---- sound files ----

Json WordPressAdapter::audioDetails(const MediaAttachment& attachment)
{
    // An empty object is the sign for "nothing to send", which uploadOne tests; publishPost reads
    // the caption from the same result, so library and post show the same line.
    Json out = Json::object();
    if (!attachment.isAudio() || !attachment.extras->audioTags)
        return out;
    const AudioTags& tags = *attachment.extras->audioTags;
    // With all four tags set, for example artist Ana, title Sea, album Blue and year 1999, the
    // line reads "Ana – Sea (Blue, 1999)" and the title is "Sea". Without a title tag the whole
    // line serves as title.
    const QString line = renderAudioText(QStringLiteral("{artist} \u2013 {title} ({album}, {year})"), tags).trimmed();
    const QString ownTitle = tags.title.value_or(QString()).trimmed();
    const QString title = ownTitle.isEmpty() ? line : ownTitle;
    if (!title.isEmpty())
        out["title"] = toStd(title);
    if (!line.isEmpty()) {
        out["caption"] = toStd(line);
        out["description"] = toStd(line);
    }
    return out;
}

// The id in the opening block comment ties the player to the library entry in the editor. Address
// and caption are escaped because they land in HTML; a missing or empty caption leaves the
// figcaption out.
QString WordPressAdapter::audioBlock(std::int64_t mediaId, const QString& url, const std::optional<QString>& caption)
{
    const QString figcaption = caption && !caption->isEmpty()
        ? QStringLiteral("<figcaption class=\"wp-element-caption\">") + escapeHtml(*caption)
            + QStringLiteral("</figcaption>")
        : QString();
    // arg() applies to this first literal only, before the address is joined on, so a "%20" in the
    // address is not taken for a placeholder.
    return QStringLiteral("<!-- wp:audio {\"id\":%1} -->\n").arg(mediaId)
        + QStringLiteral("<figure class=\"wp-block-audio\"><audio controls src=\"") + escapeHtml(url)
        + QStringLiteral("\"></audio>") + figcaption + QStringLiteral("</figure>\n<!-- /wp:audio -->");
}

std::optional<DateTime> WordPressAdapter::parseGmt(const Json& value)
{
    auto text = blogStr(&value);
    if (!text)
        return std::nullopt;
    QString t = text->trimmed();
    // WordPress sends its *_gmt times without a zone. The added "Z" makes 10:00:00 mean 10:00:00
    // UTC instead of leaving the zone open.
    if (!t.endsWith(u'Z'))
        t += u'Z';
    return DateTime::tryParse(t);
}

// ---- terms ----

QString WordPressAdapter::termSlug(const QString& name)
{
    return asciiSlug(name);
}

// Explicit tags come before hashtags from the text, and duplicates are dropped without regard to
// case, so the first spelling stays: the tag "Travel" plus "#travel" in the text gives one
// "Travel".
QList<Json> WordPressAdapter::tagInputs(const PostVariant& variant)
{
    QList<Json> out;
    QStringList seen;
    const auto add = [&out, &seen](const QString& tag) {
        if (tag.isEmpty() || seen.contains(tag.toLower()))
            return;
        seen << tag.toLower();
        out << Json(toStd(tag));
    };
    for (const QString& tag : variant.tags)
        add(tag);
    // In raw HTML a "#" may belong to a colour or an anchor: "#fff" would pass the pattern below
    // as a tag.
    if (wantsRawHtml(variant))
        return out;
    // Addresses first, so that "#part" of an address is no hashtag; a hashtag holds a letter ("#1" is none)
    // and stands after no word character, "&" (an entity) or "#".
    QString text = variant.text;
    // Each address is replaced by as many spaces as it had characters. The positions were found in
    // the original text, so a shorter replacement would shift all later matches.
    for (const UrlMatch& match : UrlDetector::find(variant.text))
        text.replace(match.start, match.end - match.start, QString(match.end - match.start, u' '));
    // The Unicode option makes \w cover letters beyond ASCII, so "#über" gives "über". "#2nd"
    // gives "2nd", while "a#b" gives nothing.
    static const QRegularExpression hashtag(
        QStringLiteral("(?<![\\w&#])#(\\w*[^\\W\\d_]\\w*)"), QRegularExpression::UseUnicodePropertiesOption);
    auto it = hashtag.globalMatch(text);
    while (it.hasNext())
        add(it.next().captured(1));
    return out;
}

// The post's own categories replace the account's defaults instead of adding to them.
QList<Json> WordPressAdapter::categoryInputs(const PostVariant& variant, const ConnectedAccount& account)
{
    QList<Json> out;
    const Json option
        = variant.extra.is_object() && variant.extra.contains("categories") ? variant.extra["categories"] : Json();
    // An empty list counts as a choice: the post then names no categories and the account's
    // defaults are not used.
    if (option.is_array()) {
        for (const Json& item : option)
            if (!item.is_null())
                out << item;
        return out;
    }
    QString text;
    // A string, even an empty one, also overrides the account; only a missing option or one of
    // another type falls back to the account's setting.
    if (option.is_string())
        text = toQString(option.get<std::string>());
    else
        text = wpText(account.config, "categories").value_or(QString());
    for (const QString& piece : splitCsv(text))
        out << Json(toStd(piece));
    return out;
}

// Turns a mix of ids and names into term ids without duplicates, in input order. Each name costs a
// lookup and, if that finds nothing, a create. Inputs are handled one after another.
QCoro::Task<QList<std::int64_t>> WordPressAdapter::resolveTerms(
    WordPressApi& api, QString taxonomy, QList<Json> inputs, AdapterContext& context, QStringList* skipped)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    QList<std::int64_t> ids;
    // Two different names can lead to the same term, for example by name and by slug, so the ids
    // are compared once more here.
    const auto add = [&ids](std::optional<std::int64_t> id) {
        if (id && !ids.contains(*id))
            ids << *id;
    };
    for (const Json& input : inputs) {
        if (input.is_number_integer()) {
            add(input.get<std::int64_t>());
            continue;
        }
        QString name = input.is_string() ? toQString(input.get<std::string>()) : toQString(input.dump());
        // A string of digits is taken as an id: "42" becomes term 42 without a lookup. Digits too
        // long for 64 bits fail the conversion and are treated as a name.
        if (digits.match(name).hasMatch()) {
            bool ok = false;
            const qint64 id = name.toLongLong(&ok);
            if (ok) {
                add(id);
                continue;
            }
        }
        name = name.trimmed();
        if (name.startsWith(u'#'))
            name.remove(0, 1);
        if (name.isEmpty())
            continue;
        auto id = co_await findTerm(api, taxonomy, name, context.clock());
        if (!id) {
            bool forbidden = false;
            id = co_await createTerm(api, taxonomy, name, context, &forbidden);
            // Only terms refused for lack of permission are listed, since the notice to the user
            // gives exactly that reason.
            if (forbidden && skipped)
                *skipped << name;
        }
        add(id);
    }
    co_return ids;
}

// ---- publishing ----

QCoro::Task<PublishResult> WordPressAdapter::publishPost(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    WordPressApi api = apiFor(account, secrets, context);
    // Asked for before the first upload, so that a post refused for its title leaves no files in
    // the media library.
    const QString title = requiredBlogTitle(variant, QStringLiteral("WordPress posts need a title"));

    QList<Uploaded> uploads;
    const int count = static_cast<int>(variant.media.size());
    // One upload at a time, so uploads[i] belongs to variant.media[i] and the media keep their
    // order in the body.
    for (int i = 0; i < count; ++i)
        uploads << co_await uploadOne(api, libraryCopy(variant, variant.media[i]), i, count, context);

    QString content;
    std::optional<std::int64_t> featured;
    if (!variant.article) {
        // Only an explicit false turns this off; a missing or null option leaves the featured
        // image on.
        const bool featureFirst = variant.extra.value("featuredImage", Json()) != Json(false);
        int featuredIndex = -1;
        if (featureFirst)
            for (int i = 0; i < uploads.size() && featuredIndex < 0; ++i)
                if (uploads[i].attachment.isImage())
                    featuredIndex = i;
        QStringList parts { bodyHtml(variant) };
        for (int i = 0; i < uploads.size(); ++i) {
            // The featured image is left out of the body, or themes that display it would show it
            // twice. With a sound file, image A and image B, A is featured and the body holds the
            // text, the player and B.
            if (i == featuredIndex)
                continue;
            const Uploaded& u = uploads[i];
            if (u.attachment.isAudio()) {
                const auto caption = wpText(audioDetails(u.attachment), "caption");
                parts << audioBlock(u.id, u.url, caption);
            } else {
                parts << mediaFigureHtml(u.attachment, u.url);
            }
        }
        // A post without text would otherwise begin with blank lines from the join.
        parts.removeAll(QString());
        content = parts.join(QStringLiteral("\n\n"));
        if (featuredIndex >= 0)
            featured = uploads[featuredIndex].id;
    } else {
        // The renderer and the cover lookup find files by media id, which libraryCopy leaves
        // unchanged. A cover that was not uploaded or is no image leaves the post without a
        // featured image.
        ArticleAssets assets;
        for (const Uploaded& u : uploads)
            assets.assets << ArticleAsset { .attachment = u.attachment, .url = u.url, .remoteId = Json(u.id) };
        content = renderGutenberg(*variant.article, assets, descriptor().name).body;
        if (variant.article->cover)
            if (const ArticleAsset* cover = assets.find(variant.article->cover->mediaId);
                cover && cover->attachment.isImage())
                featured = blogInt(&cover->remoteId);
    }

    QStringList skipped;
    const QList<std::int64_t> tags
        = co_await resolveTerms(api, QStringLiteral("tags"), tagInputs(variant), context, &skipped);
    // Shares `skipped` with the tags, so one notice names the refused terms of both kinds.
    const QList<std::int64_t> categories
        = co_await resolveTerms(api, QStringLiteral("categories"), categoryInputs(variant, account), context, &skipped);

    const QString status = statusSent(variant, account);
    const auto articleField
        = [&variant](const std::optional<QString> ArticleDocument::*field) -> std::optional<QString> {
        return variant.article ? articleText((*variant.article).*field) : std::nullopt;
    };
    // A value set on the post comes before the one in the article document; the slug follows the
    // same rule.
    auto excerpt = wpText(variant.extra, "excerpt");
    if (!excerpt)
        excerpt = articleField(&ArticleDocument::excerpt);
    auto slug = wpText(variant.extra, "slug");
    if (!slug)
        slug = articleField(&ArticleDocument::slug);

    Json body = Json::object();
    body["title"] = toStd(title);
    body["content"] = toStd(content);
    body["status"] = toStd(status);
    // Optional fields are left out rather than sent empty, so the site applies its own defaults,
    // such as its default category.
    if (excerpt)
        body["excerpt"] = toStd(*excerpt);
    if (slug)
        body["slug"] = toStd(*slug);
    if (!tags.isEmpty())
        body["tags"] = Json(std::vector<std::int64_t>(tags.begin(), tags.end()));
    if (!categories.isEmpty())
        body["categories"] = Json(std::vector<std::int64_t>(categories.begin(), categories.end()));
    if (featured)
        body["featured_media"] = *featured;
    // Sent as UTC, so the site's own time zone does not shift the schedule.
    if (variant.scheduledAt)
        body["date_gmt"] = toStd(isoSecondsUtc(*variant.scheduledAt));

    const QString stepLabel
        = status == u"future" ? QStringLiteral("Scheduling the post") : QStringLiteral("Publishing the post");
    AdapterContext* ctx = &context;
    // The create is the last request. It holds its own copy of the body, so every call sends the
    // same post.
    auto create = [&api, body]() -> QCoro::Task<PelmoraResponse> {
        co_return co_await api.postJson(QStringLiteral("wp/v2/posts"), body);
    };
    auto creatingCall = [ctx, stepLabel, create]() { return ctx->creating(stepLabel, create); };
    const PelmoraResponse response = co_await guardWordPress(QStringLiteral("WordPress post"), m_clock, creatingCall);
    const Json answer = response.jsonMap();
    const auto id = wpInt(answer, "id");
    if (!id)
        refusePost(PublishErrorKind::platform, QStringLiteral("WordPress did not return the created post"),
            blogBodySnippet(response));
    // The site may answer with another status than the one sent; from here on its answer counts,
    // and the sent status stands in only when the answer has none.
    const QString finalStatus = wpText(answer, "status").value_or(status);
    const auto link = wpText(answer, "link");
    context.log().info(QStringLiteral("WordPress post %1 created with status %2").arg(*id).arg(finalStatus));

    // What the site did instead of publishing is said beside the success.
    QStringList notices;
    const QString requested = requestedStatus(variant, account);
    // The branches tell a change made by the site from a state the user asked for: "publish"
    // requested and "pending" returned gives the first notice, "pending" requested and returned
    // gives the third.
    if (finalStatus == u"pending" && requested != u"pending")
        notices << QStringLiteral(
            "WordPress holds the post for review (pending): your role cannot publish, so an editor has to publish it.");
    else if (finalStatus == u"draft" && requested != u"draft")
        notices << QStringLiteral("WordPress saved the post as a draft; it is not published yet.");
    else if (finalStatus == u"pending")
        notices << QStringLiteral("The post waits for review on WordPress (pending); it is not published yet.");
    else if (finalStatus == u"draft")
        notices << QStringLiteral("The post is a draft on WordPress; it is not published yet.");
    if (!skipped.isEmpty())
        notices << QStringLiteral("Your WordPress user may not create the terms %1, so the post went out without them.")
                       .arg(skipped.join(QStringLiteral(", ")));
    const std::optional<QString> notice = notices.isEmpty() ? std::nullopt : std::optional<QString>(notices.join(u' '));

    std::optional<DateTime> when;
    // The requested time is preferred over the site's. If neither can be read, the result is
    // reported as ok below, because a scheduled result needs a time.
    if (finalStatus == u"future")
        when = variant.scheduledAt ? variant.scheduledAt : parseGmt(answer.value("date_gmt", Json()));
    if (finalStatus == u"future" && when)
        co_return PublishResult::scheduled(
            QString::number(*id), *when, PublishResult::ScheduledDetails { .remoteUrl = link, .notice = notice });
    // Drafts and pending posts also end here as a success; the notice is what says that they are
    // not public.
    co_return PublishResult::ok(
        m_clock(), QString::number(*id), PublishResult::OkDetails { .remoteUrl = link, .notice = notice });
}

// ---- taking back a held post ----

QCoro::Task<void> WordPressAdapter::cancelScheduled(
    PublishResult held, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    // An absent, empty or non-numeric id fails the conversion and is refused before any request is
    // sent.
    bool ok = false;
    const qint64 id = held.remoteId.value_or(QString()).trimmed().toLongLong(&ok);
    if (!ok)
        refusePost(PublishErrorKind::configuration,
            QStringLiteral("PELMORA does not know which WordPress post holds this schedule; delete it in WordPress "
                           "under Posts > Scheduled"));
    // Shared ownership, because the lambda is moved into the removal task and the client has to
    // live as long as that task may call it.
    auto api = std::make_shared<WordPressApi>(apiFor(account, secrets, context));
    auto remove = [api, id]() {
        // Without force, WordPress moves the post to the trash instead of deleting it.
        const TextPairs force { { QStringLiteral("force"), QStringLiteral("true") } };
        return api->deleteRoute(QStringLiteral("wp/v2/posts/%1").arg(id), force);
    };
    const auto codeOf = [](const PelmoraResponse& r) { return wpText(r.jsonMap(), "code"); };
    HeldPostRemoval removal { .network = QStringLiteral("WordPress"),
        .id = QString::number(id),
        .errors = &wordPressErrors(),
        .refusals = &takeBackRefusals(),
        .codeOf = codeOf };
    auto removing = removeHeldPost(std::move(removal), std::move(remove), context);
    co_await std::move(removing);
}

// ---- a retry after a cut-off create ----

QCoro::Task<std::optional<PublishResult>> WordPressAdapter::findPublished(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, CreateAttempt attempt, AdapterContext& context)
{
    // There are three outcomes: a result when the post is found, none when it is surely absent,
    // and an exception when that cannot be decided. None therefore has to stay reserved for a
    // proven absence, or a retry could create the post twice.
    WordPressApi api = apiFor(account, secrets, context);
    const QString network = descriptor().name;
    const OwnPostWindow window = OwnPostWindow::around(attempt);
    // Wanted and found titles go through the same trimming and comparableText, so they are
    // compared in the same form.
    const QString title = comparableText(variant.title.value_or(QString()).trimmed());
    std::optional<std::int64_t> userId = wpInt(account.config, "userId");
    std::exception_ptr error;
    Json list;
    try {
        // The stored user id saves a request; without it the site is asked who the login belongs
        // to.
        if (!userId) {
            const PelmoraResponse me = co_await api.get(QStringLiteral("wp/v2/users/me"));
            userId = wpInt(me.jsonMap(), "id");
        }
        if (!userId)
            throw AdapterException(unreadableOwnPosts(network, QStringLiteral("the site did not say who you are")));
        // Every status the create may have left the post in; only posts changed since the attempt began.
        const TextPairs query { { QStringLiteral("author"), QString::number(*userId) },
            { QStringLiteral("status"), QStringLiteral("publish,future,draft,pending,private") },
            { QStringLiteral("modified_after"), isoSecondsUtc(window.from) },
            { QStringLiteral("orderby"), QStringLiteral("id") }, { QStringLiteral("order"), QStringLiteral("desc") },
            { QStringLiteral("per_page"), QString::number(lookupPageSize) },
            { QStringLiteral("context"), QStringLiteral("edit") } };
        const PelmoraResponse response = co_await api.get(QStringLiteral("wp/v2/posts"), query);
        list = response.json().value_or(Json());
    } catch (const AdapterException&) {
        // The exception thrown above for an unknown user already has its final wording, so it
        // passes unchanged; other errors are wrapped after the block.
        throw;
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        throw AdapterException(unreadableOwnPosts(network, error));
    if (!list.is_array())
        throw AdapterException(unreadableOwnPosts(network, QStringLiteral("the answer held no list of posts")));
    // The list is sorted by id in descending order, so among several matches the newest post is
    // taken.
    for (const Json& post : list) {
        if (!post.is_object())
            continue;
        const Json titleField = post.value("title", Json());
        // The raw title is part of the answer only because the query asks for the edit context.
        // The rendered one may hold entities and typographic quotes and would not compare equal.
        const QString postTitle = comparableText(wpText(titleField, "raw").value_or(QString()).trimmed());
        const auto id = wpInt(post, "id");
        const auto modified = parseGmt(post.value("modified_gmt", Json()));
        // An entry that lacks an id or a readable time is passed over, as a match needs both title
        // and time.
        if (!id || postTitle != title || !modified || !window.contains(*modified))
            continue;
        const QString status = wpText(post, "status").value_or(QString());
        const auto link = wpText(post, "link");
        // A held post is reported with the time the variant asks for. Any other status counts as
        // ok, stamped with the present time instead of the site's.
        if (status == u"future" && variant.scheduledAt)
            co_return PublishResult::scheduled(
                QString::number(*id), *variant.scheduledAt, PublishResult::ScheduledDetails { .remoteUrl = link });
        co_return PublishResult::ok(m_clock(), QString::number(*id), PublishResult::OkDetails { .remoteUrl = link });
    }
    // A page that is not full is the whole list, so no match means no post. A full page may have
    // cut off older entries, and the throw below then reports that the question stays open.
    if (list.size() < static_cast<std::size_t>(lookupPageSize))
        co_return std::nullopt;
    throw AdapterException(ownPostsTooRecent(network, static_cast<int>(list.size()), window.from));
}

} // namespace pelmora
