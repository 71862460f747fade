// The publishing side of the Bluesky adapter: its own checks, posts and threads with their uploads, link
// cards and mentions, and the hand-off to the composer.

#include "adapters/bluesky/bluesky_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/bluesky/bluesky_family.h"
#include "adapters/bluesky/bluesky_richtext.h"
#include "adapters/failure_funnel.h"
#include "adapters/upload_body.h"
#include "text/rules_validator.h"
#include "text/text_counter.h"
#include "text/url_detector.h"
#include "util/crypto.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cstdint>
#include <exception>

namespace pelmora {

namespace {

// The accepted values of the bluesky.selfLabel option, also listed in the error for an unknown
// one. They must stay in step with the choices in blueskyDescription.
const QStringList selfLabels
    = { QStringLiteral("sexual"), QStringLiteral("nudity"), QStringLiteral("porn"), QStringLiteral("graphic-media") };

// The posts to make, in order. An unthreaded post counts as one part, so the callers loop over
// parts without a separate case for it.
QStringList partsOf(const PostVariant& variant)
{
    return variant.isThread() ? variant.threadParts : QStringList { variant.text };
}

// Looks at the whole post, whichever part the media belongs to; mediaOfPart answers for a single
// part.
bool hasMedia(const PostVariant& variant)
{
    return !variant.media.isEmpty();
}

/// In bytes, not the megabytes of the shared check: the limit is a little under one megabyte, where
/// "1.0 MB; limit 1.0 MB" would say nothing.
QString imageTooLarge(const MediaAttachment& item, qint64 bytes)
{
    // The three strings go into one arg call, which replaces the markers in a single pass, so a
    // file name that itself contains "%2" is left as it is.
    return QStringLiteral("%1 is %2 bytes; Bluesky accepts images up to %3 bytes")
        .arg(
            item.fileName.value_or(item.id), blueskyByteCount(bytes), blueskyByteCount(BlueskyAdapter::imageByteLimit));
}

// Finds the address for the link card: the post's own link field first, otherwise the first URL in
// the earliest part that has one. The answer is none when nothing is found or the address is not a
// valid http or https URL. A link field that is filled in but unusable also gives none, without a
// second look in the text.
std::optional<QUrl> cardLink(const PostVariant& variant)
{
    QString link;
    if (variant.link && !variant.link->trimmed().isEmpty()) {
        // People type links without a scheme, and such a link would fail the scheme check below,
        // so https is put in front.
        link = variant.link->trimmed();
        if (!link.contains(u"://"))
            link = QStringLiteral("https://") + link;
    } else {
        for (const QString& part : partsOf(variant)) {
            const auto found = UrlDetector::find(part);
            if (!found.isEmpty()) {
                link = found.first().normalized();
                break;
            }
        }
    }
    if (link.isEmpty())
        return std::nullopt;
    // Strict mode rejects a malformed address instead of repairing it. The scheme test keeps out
    // addresses such as mailto links, which have no page to preview.
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"https" && scheme != u"http"))
        return std::nullopt;
    return url;
}

// The part that carries the link card: the first one whose words hold the card's link, so that a link
// written only in a later part gets its card there; part 1 when no part's words hold it (a link given
// apart from the text).
int cardPartOf(const PostVariant& variant, const QUrl& link)
{
    const QStringList parts = partsOf(variant);
    for (int i = 0; i < parts.size(); ++i) {
        for (const UrlMatch& found : UrlDetector::find(parts[i])) {
            // Both sides are normalized and parsed as in cardLink, so a link taken from the text
            // equals itself here. In a three-part thread with its link in the last part the answer
            // is 2.
            if (QUrl(found.normalized(), QUrl::StrictMode) == link)
                return i;
        }
    }
    return 0;
}

// An explicit choice wins over the sensitive flag: "nudity" on a sensitive post stays "nudity",
// and the flag alone gives "graphic-media". The caller decides whether the post has media to
// label.
std::optional<QString> selfLabelOf(const PostVariant& variant)
{
    if (auto chosen = answer::text(variant.extra, "bluesky.selfLabel"))
        return chosen;
    if (variant.sensitive)
        return QStringLiteral("graphic-media");
    return std::nullopt;
}

// The post's language as a tag for the record, or none when it is unset or malformed, in which
// case the post goes out without a language.
std::optional<QString> langOf(const PostVariant& variant)
{
    // Two or three letters, then any number of subtags of one to eight letters or digits. "pt_BR"
    // is first turned into "pt-BR" and passes; "english" has seven letters and does not.
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z]{2,3}(-[a-zA-Z0-9]{1,8})*$"));
    if (!variant.language)
        return std::nullopt;
    const QString lang = variant.language->trimmed().replace(u'_', u'-');
    if (!pattern.match(lang).hasMatch())
        return std::nullopt;
    return lang;
}

QString webUrlOf(const ConnectedAccount& account, const QString& atUri)
{
    QString handle = account.configString(QStringLiteral("handle"));
    if (handle.isEmpty())
        handle = account.configString(QStringLiteral("did"));
    return BlueskyAdapter::webApp + QStringLiteral("/profile/") + handle + QStringLiteral("/post/")
        + atUri.section(u'/', -1);
}

// Makes sure the upload name ends in .mp4, whatever its letter case: "clip.MP4" stays, "clip.mov"
// becomes "clip.mov.mp4", and media without a file name is named after its id.
QString videoNameOf(const MediaAttachment& media)
{
    QString name = media.fileName.value_or(media.id + QStringLiteral(".mp4"));
    if (!name.toLower().endsWith(u".mp4"))
        name += QStringLiteral(".mp4");
    return name;
}

// Gives a null value unless both sides are known and above zero; callers test for null and then
// leave aspectRatio out of the embed.
Json aspectOf(const MediaAttachment& media)
{
    if (media.width && media.height && *media.width > 0 && *media.height > 0)
        return { { "width", *media.width }, { "height", *media.height } };
    return nullptr;
}

/// The record key and creation time of one record of an attempt, the same on every try of it.
struct RecordStamp {
    QString rkey;
    // Has to be identical on a repeated try, because createPost compares it with the stored record
    // to recognise a post that an earlier try already made.
    QString createdAt;
};

/// Part `part` of series post `seriesIndex` (0: the post itself): each part one microsecond after the one
/// before, each further post of a series one second after the post before, so the keys of one attempt are
/// distinct and in order; the clock id comes from the attempt's key, so attempts made in the same
/// microsecond differ.
RecordStamp recordStampOf(const CreateAttempt& attempt, int seriesIndex, int part)
{
    constexpr std::int64_t secondMicros = 1000000;
    // Post 2 of a series, part 3, lands 2,000,003 microseconds after the attempt's time. The clamp
    // keeps the sum in the range atprotoTid accepts, which otherwise throws.
    const std::int64_t micros = std::clamp<std::int64_t>(
        attempt.at.microsecondsSinceEpoch() + seriesIndex * secondMicros + part, 0, tidMaxMicros);
    const QByteArray digest = crypto::sha256(attempt.key.toUtf8());
    // Takes the low 10 bits of the first two digest bytes, the range a clock id may have: bytes AB
    // CD give 0x3CD, or 973. The casts to unsigned char stop a byte of 0x80 or more from turning
    // negative.
    const int clockId = ((static_cast<unsigned char>(digest[0]) << 8) | static_cast<unsigned char>(digest[1])) & 0x3FF;
    // Key and creation time come from the same clamped count, so they agree with each other.
    return { atprotoTid(micros, clockId), DateTime::fromMicrosecondsSinceEpoch(micros, true).toIso8601() };
}

} // namespace

// Runs the shared checks first and hands their issues to the Bluesky rules, which add to them or
// reword them. publishPosts calls this again before it uploads anything.
ValidationIssues BlueskyAdapter::validate(const PostVariant& variant, const ConnectedAccount& account) const
{
    // Built once and kept for later calls; the rules do not depend on the service passed here.
    static const QList<ValidationRule> rules = blueskyFamily(blueskyDefaultService()).rules;
    const PlatformDescriptor d = descriptorForAccount(account);
    return validateRules(rules, { variant, account, d }, RulesValidator::validate(variant, d, account.tier));
}

// Replaces the shared check's image size issues with ones worded in bytes, keeping their severity,
// field and position. Does nothing when the shared check raised none.
void blueskyImageBytes(const ValidationScene& scene, ValidationIssues& issues)
{
    // The shared check's size issues say the same in bytes, in its place and order.
    const auto isSize = [](const ValidationIssue& issue) { return issue.code == u"media.image_too_large"; };
    const auto first = std::find_if(issues.cbegin(), issues.cend(), isSize);
    if (first == issues.cend())
        return;
    // Severity, field and position are copied out before removeIf, which invalidates the iterator.
    // The position still holds afterwards, because no removed issue stood before the first one.
    const IssueSeverity severity = first->severity;
    const std::optional<QString> field = first->field;
    qsizetype at = first - issues.cbegin();
    issues.removeIf(isSize);
    // The issues are made afresh from the media list, one for each image over the limit, and the
    // advancing index keeps them in media order.
    for (const MediaAttachment& m : scene.variant.media)
        if (m.isImage() && m.sizeBytes > BlueskyAdapter::imageByteLimit)
            issues.insert(
                at++, { severity, QStringLiteral("media.image_too_large"), imageTooLarge(m, m.sizeBytes), field });
}

// Checks each part by itself, since each becomes its own post. Bytes can run out before graphemes
// do: 150 family emoji of 25 bytes each are 150 graphemes but 3,750 bytes.
void blueskyPartTexts(const ValidationScene& scene, ValidationIssues& issues)
{
    const QStringList parts = partsOf(scene.variant);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const qint64 bytes = TextCounter::utf8Bytes(parts[i]);
        if (bytes > BlueskyAdapter::textByteLimit) {
            const QString subject = parts.size() > 1 ? QStringLiteral("Part %1").arg(i + 1) : QStringLiteral("Text");
            issues.append({ IssueSeverity::error, QStringLiteral("bluesky.text_bytes"),
                subject
                    + QStringLiteral(" is %1 bytes; Bluesky allows %2 UTF-8 bytes per post")
                          .arg(bytes)
                          .arg(BlueskyAdapter::textByteLimit),
                QStringLiteral("text") });
        }
        for (const QString& tag : BlueskyRichText::overlongTags(parts[i])) {
            // A long tag is cut to its first 20 characters and an ellipsis so that the message
            // stays readable.
            const QString shown = tag.size() > 20 ? tag.left(20) + u'…' : tag;
            issues.append({ IssueSeverity::warning, QStringLiteral("bluesky.tag_too_long"),
                QStringLiteral("#") + shown + QStringLiteral(" is longer than 64 characters and will not be clickable"),
                QStringLiteral("text") });
        }
    }
}

// Three separate checks of differing weight: the first warns, the second informs, and the third,
// for an unknown label, is an error that stops publishPosts. An unset label passes.
void blueskyWarningAndLabels(const ValidationScene& scene, ValidationIssues& issues)
{
    const PostVariant& variant = scene.variant;
    if (variant.contentWarning && !variant.contentWarning->trimmed().isEmpty())
        issues.append({ IssueSeverity::warning, QStringLiteral("bluesky.no_cw"),
            QStringLiteral("Bluesky has no content-warning text; only media can carry an adult/graphic label"),
            QStringLiteral("text") });
    if (variant.sensitive && !hasMedia(variant))
        issues.append({ IssueSeverity::info, QStringLiteral("bluesky.label_media_only"),
            QStringLiteral("Bluesky content labels only apply to images and video"), QStringLiteral("media") });
    if (const auto label = answer::text(variant.extra, "bluesky.selfLabel"); label && !selfLabels.contains(*label))
        issues.append({ IssueSeverity::error, QStringLiteral("bluesky.bad_label"),
            QStringLiteral("Unknown Bluesky label \"") + *label + QStringLiteral("\"; use one of ")
                + selfLabels.join(QStringLiteral(", ")),
            QStringLiteral("media") });
}

void blueskyLinkCard(const ValidationScene& scene, ValidationIssues& issues)
{
    // The card is lost only where the part that would carry it has media of its own.
    const PostVariant& variant = scene.variant;
    // Mirrors uploadEmbeds, where a part's media takes the place of its card. In a thread with
    // images in part 1 and the link in part 2 the card survives, so nothing is reported.
    if (const auto link = cardLink(variant); link && !variant.mediaOfPart(cardPartOf(variant, *link)).isEmpty())
        issues.append({ IssueSeverity::info, QStringLiteral("bluesky.no_link_card"),
            QStringLiteral(
                "A Bluesky post holds one attachment, so the link stays a plain link without a preview card"),
            QStringLiteral("link") });
}

ProgressShape BlueskyAdapter::progressShape(const PostVariant& variant) const
{
    // A video has to be processed by the video service, which the client polls, so it gets a
    // progress shape that allows for waiting.
    const bool video
        = std::any_of(variant.media.begin(), variant.media.end(), [](const MediaAttachment& m) { return m.isVideo(); });
    return ProgressShape::forVariant(variant, video ? ProgressFamily::waitReported : ProgressFamily::direct);
}

QCoro::Task<PublishResult> BlueskyAdapter::publish(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    // A hand-off account is turned away with an ordinary failure result before its secrets are
    // looked at.
    if (account.tier != PlatformTier::openApi)
        co_return PublishResult::failure(PublishError::of(
            PublishErrorKind::unsupported, QStringLiteral("This Bluesky account is set up for hand-off only")));
    co_return co_await publishPosts(variant, account, secrets, context);
}

const NetworkErrors& BlueskyAdapter::networkErrors() const
{
    return blueskyErrors();
}

// Uploads the media of one part and returns the embed that refers to the blobs. A part with a
// video becomes a video embed from the first video found, and its other media is not sent;
// otherwise every item goes out as an image. An oversized file throws, which ends publishing
// before a new post is made. Callers pass a list that is not empty.
QCoro::Task<std::optional<Json>> BlueskyAdapter::mediaEmbed(
    MediaList media, BlueskyApi& client, QString did, AdapterContext& context)
{
    const auto video = std::find_if(media.begin(), media.end(), [](const MediaAttachment& m) { return m.isVideo(); });
    if (video != media.end()) {
        const MediaAttachment item = *video;
        context.uploading(item, QStringLiteral("Uploading video to Bluesky"));
        UploadBody body = co_await context.uploadBody(item);
        // Measures the body about to be sent, not the size recorded with the media, and has to
        // come before the body is moved into the upload.
        if (body.size() > videoByteLimit)
            throw AdapterException(PublishError::of(PublishErrorKind::validation,
                QStringLiteral("%1 is %2 bytes; Bluesky videos are limited to %3 bytes")
                    .arg(item.fileName.value_or(item.id))
                    .arg(body.size())
                    .arg(videoByteLimit)));
        const QString name = videoNameOf(item);
        const Json blob = co_await client.uploadVideo(std::move(body), did, name);
        Json embed = { { "$type", "app.bsky.embed.video" }, { "video", blob } };
        // A video's alt text is left out when empty, whereas each image entry below carries an alt
        // field even if it is blank.
        if (item.altText && !item.altText->isEmpty())
            embed["alt"] = *item.altText;
        if (const Json aspect = aspectOf(item); !aspect.is_null())
            embed["aspectRatio"] = aspect;
        co_return embed;
    }
    Json images = Json::array();
    for (qsizetype i = 0; i < media.size(); ++i) {
        const MediaAttachment item = media[i];
        context.uploading(item, QStringLiteral("Uploading image %1 of %2 to Bluesky").arg(i + 1).arg(media.size()));
        const QByteArray bytes = co_await context.pictureBytes(item);
        // Checked again on the bytes actually read, which validation, working from the recorded
        // size, has not seen.
        if (bytes.size() > imageByteLimit)
            throw AdapterException(PublishError::of(PublishErrorKind::validation,
                imageTooLarge(item, bytes.size()) + QStringLiteral(". Resize or compress it and try again.")));
        const QString type = item.mimeType;
        const Json blob = co_await client.uploadBlob(bytes, type);
        Json entry = { { "alt", item.altText.value_or(QString()) }, { "image", blob } };
        if (const Json aspect = aspectOf(item); !aspect.is_null())
            entry["aspectRatio"] = aspect;
        images.push_back(entry);
    }
    co_return Json { { "$type", "app.bsky.embed.images" }, { "images", images } };
}

// Builds the link card, or returns none when the card is switched off, there is no usable link, or
// the page yields no preview. None of these fails the post, which then goes out with its link as
// text.
QCoro::Task<std::optional<Json>> BlueskyAdapter::linkCardEmbed(
    PostVariant variant, ConnectedAccount account, BlueskyApi& client, AdapterContext& context)
{
    const auto chosen = answer::flag(variant.extra, "bluesky.linkCard");
    const auto accountDefault = answer::flag(account.config, "bluesky.linkCard");
    // The post's own setting wins over the account's, and with neither set the card is on. A post
    // set to true on an account set to false gets its card.
    if (chosen.value_or(accountDefault.value_or(true)) == false)
        co_return std::nullopt;
    const auto link = cardLink(variant);
    if (!link)
        co_return std::nullopt;
    context.progress(QStringLiteral("Building link preview"));
    const QUrl page = *link;
    const auto preview = co_await client.fetchLinkPreview(page);
    if (!preview) {
        context.log().info(QStringLiteral("Bluesky: no preview data for ") + link->toString()
            + QStringLiteral("; posting without a link card"));
        co_return std::nullopt;
    }
    std::optional<Json> thumb;
    if (preview->image) {
        const QUrl image = *preview->image;
        // bestEffort hands the failure back as a value, so it can be sorted below. The lambda may
        // capture by reference because it is awaited on the spot.
        const StepFailure failed
            = co_await bestEffort([&]() -> QCoro::Task<void> { thumb = co_await client.uploadThumb(image); });
        // Only a refused image leaves the card without it; any other failure fails the post.
        const auto refused = refusalOf(failed);
        if (failed && !refused)
            std::rethrow_exception(failed);
        if (refused)
            context.log().warn(
                QStringLiteral("Bluesky: link-card image upload failed (%1); posting the card without it")
                    .arg(refused->response().statusCode));
    }
    Json external = { { "uri", preview->url }, { "title", preview->title }, { "description", preview->description } };
    // The thumbnail is absent when the page names no image, when uploadThumb gives none, or when
    // the server refused it.
    if (thumb)
        external["thumb"] = *thumb;
    co_return Json { { "$type", "app.bsky.embed.external" }, { "external", external } };
}

namespace {

/// The accounts the parts mention, by handle; a handle that does not resolve stays plain text.
QCoro::Task<QHash<QString, QString>> mentionedDids(QStringList parts, BlueskyApi& client, AdapterContext& context)
{
    QHash<QString, QString> dids;
    // Holds the handles already looked up, including those that did not resolve, so a name
    // repeated across parts costs one request.
    QSet<QString> asked;
    for (const QString& part : parts) {
        for (const QString& handle : BlueskyRichText::mentionedHandles(part)) {
            if (asked.contains(handle))
                continue;
            asked.insert(handle);
            const auto resolved = co_await client.resolveHandle(handle);
            if (resolved)
                dids.insert(handle, *resolved);
            else
                context.log().info(QStringLiteral("Bluesky: @") + handle
                    + QStringLiteral(" does not resolve; leaving it as plain text"));
        }
    }
    co_return dids;
}

/// The root and the parent a thread carried on after its first `k` posts replies to.
struct ReplyRefs {
    std::optional<StrongRef> root;
    std::optional<StrongRef> parent;
};

// Works out where a resumed thread continues. Stored ids are addresses alone, while a reply needs
// the content id too, so the posts are fetched. With none posted both references stay empty; with
// one it is root and parent alike; with three the first is the root and the third the parent.
QCoro::Task<ReplyRefs> replyRefsOf(QStringList posted, BlueskyApi& client)
{
    ReplyRefs refs;
    const int k = static_cast<int>(posted.size());
    if (k >= 1) {
        const QString first = posted.first();
        refs.root = co_await client.getPostRef(first);
        if (k >= 2) {
            const QString last = posted.last();
            refs.parent = co_await client.getPostRef(last);
        } else {
            refs.parent = refs.root;
        }
    }
    co_return refs;
}

/// What every post of a thread carries alike.
struct PostFields {
    QHash<QString, QString> dids;
    std::optional<QString> lang;
    // None when the whole post has no media, even if a label was chosen.
    std::optional<QString> label;
};

// Assembles one post record and leaves optional fields out instead of writing them as null.
Json postRecord(const QString& text, const QString& createdAt, const PostFields& fields,
    const std::optional<Json>& embed, bool labelled, const ReplyRefs& refs)
{
    Json record = { { "$type", "app.bsky.feed.post" }, { "text", text }, { "createdAt", createdAt } };
    if (fields.lang)
        record["langs"] = Json::array({ *fields.lang });
    // Worked out for each part, because facet positions count from the start of that record's own
    // text.
    const Json facets = BlueskyRichText::facets(text, fields.dids);
    if (!facets.empty())
        record["facets"] = facets;
    if (embed)
        record["embed"] = *embed;
    if (fields.label && labelled)
        record["labels"] = { { "$type", "com.atproto.label.defs#selfLabels" },
            { "values", Json::array({ { { "val", *fields.label } } }) } };
    // A reply needs both references. They are empty for the first post of a new thread, which
    // therefore starts the thread.
    if (refs.root && refs.parent)
        record["reply"] = { { "root", refs.root->toJson() }, { "parent", refs.parent->toJson() } };
    return record;
}

// Turns a failure partway through a thread into a partial result that lists the posts already
// made, so that a later run can carry on after them. posted must hold at least one address.
PublishResult stoppedThread(
    const PublishError& error, const QStringList& posted, int n, const ConnectedAccount& account)
{
    const PublishError rewritten = error.asResumableThread(posted, n);
    PublishResult::PartialDetails details;
    details.threadRemoteIds = posted;
    details.resumable = true;
    return PublishResult::partialFailure(rewritten, posted.first(), webUrlOf(account, posted.first()), details);
}

} // namespace

// Publishes in a fixed order: account and validation checks, uploads, mention lookups, reply
// references, then the posts one after another. Problems found by the checks come back as failure
// results; a failure in a later step is thrown as long as no post exists.
QCoro::Task<PublishResult> BlueskyAdapter::publishPosts(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    const QString did = account.configString(QStringLiteral("did"));
    const auto pds = serverIn(account, QStringLiteral("pds"));
    if (did.isEmpty() || !pds)
        co_return PublishResult::failure(PublishError::of(PublishErrorKind::configuration,
            QStringLiteral("This Bluesky account is missing its server details; reconnect it")));
    const QString access = secrets.value(QStringLiteral("access_token"));
    if (access.isEmpty())
        co_return PublishResult::failure(PublishError::of(
            PublishErrorKind::auth, QStringLiteral("Not signed in to Bluesky; reconnect the account")));
    // Warnings and infos are dropped here; the remaining errors are joined into one message.
    const ValidationIssues problems = errors(validate(variant, account));
    if (!problems.isEmpty()) {
        QStringList messages;
        for (const ValidationIssue& issue : problems)
            messages << issue.message;
        co_return PublishResult::failure(
            PublishError::of(PublishErrorKind::validation, messages.join(QStringLiteral("; "))));
    }

    auto client = api(context, *pds, access);
    const QStringList parts = partsOf(variant);
    const int n = static_cast<int>(parts.size());
    // Number of parts an earlier run already posted. With five parts and two stored ids the loop
    // starts at index 2; the minimum keeps k within the parts when more ids than parts are stored.
    const int k = static_cast<int>(std::min<qsizetype>(variant.postedThreadIds.size(), n));

    // Every upload happens before the first post, so that a failed upload leaves nothing half made.
    const QList<std::optional<Json>> embeds = co_await uploadEmbeds(variant, account, client, did, k, context);
    PostFields fields;
    fields.dids = co_await mentionedDids(parts, client, context);
    fields.lang = langOf(variant);
    fields.label = hasMedia(variant) ? selfLabelOf(variant) : std::nullopt;

    QStringList posted = variant.postedThreadIds.mid(0, k);
    ReplyRefs refs = co_await replyRefsOf(posted, client);

    const std::optional<CreateAttempt>& attempt = context.attempt();
    for (int i = k; i < n; ++i) {
        // Within an attempt, part i has the same key and time on every try, whatever part a retry starts at.
        std::optional<RecordStamp> stamp;
        // Without an attempt there is no stamp, so the record gets the current time and no key is
        // passed to createPost.
        if (attempt)
            stamp = recordStampOf(*attempt, context.livePostCount(), i);
        const QString createdAt = stamp ? stamp->createdAt : context.clock()().toUtc().toIso8601();
        // The first post carries the label even when the media sits further on, as do the parts
        // with media of their own. With images in parts 1 and 3, part 2 goes out unlabelled.
        const bool labelled = i == 0 || !variant.mediaOfPart(i).isEmpty();
        const Json record = postRecord(parts[i], createdAt, fields, embeds[i], labelled, refs);

        const QString step = n == 1 ? QStringLiteral("Posting to Bluesky")
                                    : QStringLiteral("Posting part %1 of %2 to Bluesky").arg(i + 1).arg(n);
        const std::optional<QString> rkey = stamp ? std::optional<QString>(stamp->rkey) : std::nullopt;
        // The record and key are copied into the call, so running it again sends exactly the same
        // post.
        const auto call = [&client, did, record, rkey]() { return client.createPost(did, record, rkey); };
        std::exception_ptr failure;
        std::optional<StrongRef> made;
        try {
            made = co_await context.creating(step, call);
        } catch (...) {
            failure = std::current_exception();
        }
        // posted includes parts from earlier runs. If a thread resumed after two posts fails on
        // its third, it takes the partial branch below, not this one.
        if (failure && posted.isEmpty())
            std::rethrow_exception(failure);
        if (failure)
            co_return stoppedThread(describeFailure(failure, blueskyErrors(), { descriptor().name }, context.clock()()),
                posted, n, account);
        posted.append(made->uri);
        // The root is fixed by the first post, while the parent moves on with each one, so the
        // parts form a chain of replies.
        if (!refs.root)
            refs.root = made;
        refs.parent = made;
    }

    PublishResult::OkDetails details;
    details.remoteUrl = webUrlOf(account, posted.first());
    // The list covers the whole thread, including parts posted by an earlier run.
    if (n > 1)
        details.threadRemoteIds = posted;
    co_return PublishResult::ok(context.clock()(), posted.first(), details);
}

// Returns one entry per part, empty where a part has no embed, so that publishPosts can index the
// list by part number.
QCoro::Task<QList<std::optional<Json>>> BlueskyAdapter::uploadEmbeds(
    PostVariant variant, ConnectedAccount account, BlueskyApi& client, QString did, int k, AdapterContext& context)
{
    const int n = static_cast<int>(partsOf(variant).size());
    const std::optional<QUrl> link = cardLink(variant);
    // Without a link the 0 is harmless, because linkCardEmbed then finds no link either and
    // returns none.
    const int cardPart = link ? cardPartOf(variant, *link) : 0;
    QList<std::optional<Json>> embeds;
    for (int i = 0; i < n; ++i) {
        std::optional<Json> embed;
        const MediaList media = variant.mediaOfPart(i);
        // An already posted part uploads nothing but still gets its empty entry, which keeps the
        // later indexes right.
        if (i < k) {
        } else if (!media.isEmpty()) {
            embed = co_await mediaEmbed(media, client, did, context);
        } else if (i == cardPart) {
            embed = co_await linkCardEmbed(variant, account, client, context);
        }
        embeds.append(embed);
    }
    co_return embeds;
}

std::optional<HandoffPlan> BlueskyAdapter::buildHandoff(
    const PostVariant& variant, const ConnectedAccount& account) const
{
    // The recipe can be dereferenced without a check because blueskyFamily fills it in on every
    // call.
    return handoffPlan(*blueskyFamily(m_options.defaultService).handoffRecipe, descriptor().id, variant, account);
}

} // namespace pelmora
