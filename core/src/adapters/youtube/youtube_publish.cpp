// The publishing side of the YouTube adapter: the checks of a post, the video's metadata, the upload from
// disk through the resumable session, holding a scheduled video as private until its time, the status
// YouTube reports after the upload, the custom thumbnail (a notice when it fails, never a failure), taking a
// held video back, and the hand-off to the YouTube app or upload page.

#include "adapters/youtube/youtube_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/handoff_recipe.h"
#include "text/rules_validator.h"

#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace pelmora {

namespace {

using K = PublishErrorKind;
using S = IssueSeverity;

PublishResult failed(K kind, const QString& message)
{
    return PublishResult::failure(PublishError::of(kind, message));
}

// Counts UTF-8 bytes, not characters: a plain letter takes one and é takes two. The description
// check below needs this because its limit of 5000 is in bytes.
qint64 utf8Bytes(const QString& text)
{
    return text.toUtf8().size();
}

// The privacy words accepted from a post's privacyStatus option. The comparison is case-sensitive,
// so "Public" counts as unknown: privacyFor skips it, while the checks and buildMetadata report
// it.
const QStringList privacies = { QStringLiteral("public"), QStringLiteral("unlisted"), QStringLiteral("private") };

// Shared ending of the three notices setThumbnail can return, each of which puts its own reason in
// front.
const QString thumbnailFallback
    = QStringLiteral("YouTube shows a frame of the video instead; pick a thumbnail in YouTube Studio.");

/// Why YouTube refused a thumbnail, as the clause of the notice; matched by status, then reason.
const ErrorTable& thumbnailRefusals()
{
    // Each message is a clause without a final full stop, because setThumbnail puts it between its
    // own opening words and ". ". The {verify} mark stays in the text until fillIn replaces it
    // with the verification page, so a new row may use that mark but no other unless setThumbnail
    // supplies it.
    static const ErrorTable table = {
        { .statuses = { 403 },
            .message = QStringLiteral("YouTube does not let this channel set custom thumbnails yet (verify the channel "
                                      "at {verify})") },
        { .statuses = { 429 }, .message = QStringLiteral("the channel has set too many thumbnails lately") },
        { .codes = { QStringLiteral("invalidImage") }, .message = QStringLiteral("YouTube could not read the image") },
        { .statuses = { 413 }, .message = QStringLiteral("the image is too big for YouTube") },
    };
    return table;
}

/// A held video that is already gone: this reason on this status.
const ErrorTable& alreadyGone()
{
    // Holds the reason and the status together, but cancelScheduled matches by reason first and
    // then compares the status itself, so a 404 with some other reason is still reported as an
    // error.
    static const ErrorTable table = {
        { .codes = { QStringLiteral("videoNotFound"), QStringLiteral("notFound") }, .statuses = { 404 } },
    };
    return table;
}

// Writes the time in UTC to the whole second, dropping any fraction: 14:30:05.700 at an offset of
// +02:00 becomes 12:30:05Z on the same day. The Z is a quoted literal, so the conversion to UTC
// must come before the formatting or the text would name the wrong moment.
QString publishAtText(const DateTime& at)
{
    return at.toUtc().toQDateTime().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

// Keeps the videos in the order they were attached and leaves other media out. Callers that must
// refuse mixed media therefore also have to look at variant.media, as publishVideo does.
QList<MediaAttachment> videosOf(const PostVariant& variant)
{
    QList<MediaAttachment> out;
    for (const MediaAttachment& m : variant.media)
        if (m.isVideo())
            out.append(m);
    return out;
}

// Names a limit in minutes only when it divides evenly: 900 gives "15 minutes", while 930 gives
// "930 s" rather than a rounded figure.
QString minutesText(qint64 seconds)
{
    return seconds % 60 == 0 ? QStringLiteral("%1 minutes").arg(seconds / 60) : QStringLiteral("%1 s").arg(seconds);
}

} // namespace

// ---- reading the post ----

QString YouTubeAdapter::sanitize(const QString& text)
{
    QString out = text;
    out.replace(u'<', QChar(0x2039));
    out.replace(u'>', QChar(0x203A));
    return out;
}

// Trims each tag, takes off one leading #, removes angle brackets and drops blanks and repeats,
// ignoring case. The first spelling wins: "#News", "news" and " " leave just "News". The checks,
// the upload and the hand-off share this method, so they work from the same list.
QStringList YouTubeAdapter::cleanTags(const QStringList& tags)
{
    QStringList out;
    QStringList seen;
    for (const QString& tag : tags) {
        QString t = tag.trimmed();
        if (t.startsWith(u'#'))
            t.remove(0, 1);
        t.remove(u'<');
        t.remove(u'>');
        // Trimmed a second time because removing the # or a bracket can expose a space: "# travel"
        // is " travel" at this point.
        t = t.trimmed();
        const QString lower = t.toLower();
        if (t.isEmpty() || seen.contains(lower))
            continue;
        seen << lower;
        out << t;
    }
    return out;
}

// Counts what the tags use of the limit: the code points of each tag, one comma between
// neighbours, and two quotes around a tag with a space. For "cat" and "big dog" that is 1 + 3 + (7
// + 2) = 13. Pass the result of cleanTags, since that is what gets sent.
int YouTubeAdapter::tagsLength(const QStringList& tags)
{
    // Without this return an empty list would start from minus one comma.
    if (tags.isEmpty())
        return 0;
    qsizetype n = tags.size() - 1;
    for (const QString& tag : tags)
        n += tag.toUcs4().size() + (tag.contains(u' ') ? 2 : 0);
    return static_cast<int>(n);
}

// Returns the scheduled time only if it is strictly later than now. A post whose time has come, or
// that has none, gives nothing and is uploaded with its own privacy at once. Callers pass now in,
// so that several decisions about one post can rest on the same moment.
std::optional<DateTime> YouTubeAdapter::heldUntil(const PostVariant& variant, const DateTime& now)
{
    if (variant.scheduledAt && variant.scheduledAt->isAfter(now))
        return variant.scheduledAt;
    return std::nullopt;
}

// Reads the thumbnail from the post's extra fields. A missing value, one that is not an object and
// one that cannot be read as an attachment all count as no thumbnail, so bad saved data here does
// not stop the video.
std::optional<MediaAttachment> YouTubeAdapter::thumbnailOf(const PostVariant& variant)
{
    const auto value = variant.extraAs<Json>("thumbnail");
    if (!value || !value->is_object())
        return std::nullopt;
    try {
        return MediaAttachment::fromJson(*value, QStringLiteral("the YouTube thumbnail"));
    } catch (const JsonReadException&) {
        return std::nullopt;
    }
}

// Uses the post's title, or else the first line of its text that is not blank: a text of an empty
// line followed by "Trip <day 1>" gives "Trip ‹day 1›". It throws a validation error when both are
// blank, so callers must be ready for an exception.
QString YouTubeAdapter::titleOf(const PostVariant& variant)
{
    QString title = sanitize(variant.title.value_or(QString())).trimmed();
    if (title.isEmpty()) {
        for (const QString& line : sanitize(variant.text).split(u'\n')) {
            if (!line.trimmed().isEmpty()) {
                title = line.trimmed();
                break;
            }
        }
    }
    if (title.isEmpty())
        throw AdapterException(PublishError::of(K::validation, QStringLiteral("YouTube videos need a title")));
    // Length is measured in code points, so an emoji stored as two UTF-16 units counts once and
    // the cut cannot split it in half.
    const QList<uint> points = title.toUcs4();
    // A title that is too long keeps titleLimit - 1 code points and gains an ellipsis, which makes
    // it exactly titleLimit long. A title right at the limit is left whole.
    if (points.size() > titleLimit)
        title = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), titleLimit - 1) + u'…';
    return title;
}

// The post's own privacyStatus option wins over its general visibility when it is one of the known
// words. An unknown option is passed over here without an error; buildMetadata refuses it, so that
// a mistyped choice does not go up under a different privacy.
QString YouTubeAdapter::privacyFor(const PostVariant& variant)
{
    if (const auto option = variant.extraAs<QString>("privacyStatus"); option && privacies.contains(*option))
        return *option;
    switch (variant.visibility) {
    case Visibility::public_:
        return QStringLiteral("public");
    case Visibility::unlisted:
        return QStringLiteral("unlisted");
    // Visibility for followers has no counterpart among the three privacy words, so it falls to
    // private, which shows the video to fewer people rather than more.
    case Visibility::followers:
    case Visibility::private_:
        break;
    }
    return QStringLiteral("private");
}

// Returns an issue code and a message when YouTube should not hold this post, or nothing when it
// can. The checks show both parts and publishVideo uses the message alone. The tests run in order
// and the first refusal is the one reported.
std::optional<std::pair<QString, QString>> YouTubeAdapter::scheduleRefusal(
    const PostVariant& variant, const ConnectedAccount& account, const std::optional<QString>& scopes)
{
    const QString privacy = privacyFor(variant);
    // A held video turns public at its time, so holding an unlisted or private one would end with
    // the wrong audience.
    if (privacy != u"public")
        return std::pair { QStringLiteral("youtube.schedule_not_public"),
            QStringLiteral("YouTube's own scheduler can only make a video public; PELMORA uploads this ") + privacy
                + QStringLiteral(" video at the scheduled time instead") };
    if (answer::flag(account.config, "uploadsLockedPrivate").value_or(false))
        return std::pair { QStringLiteral("youtube.schedule_locked_private"),
            QStringLiteral("YouTube locks this project's uploads as private, so a video held for later would never go "
                           "public; PELMORA uploads it at the scheduled time instead") };
    // Scopes given by the caller decide on their own. Without them the answer saved in the
    // account's config is used, and an account with no saved answer counts as not allowed to
    // delete.
    const bool canDelete
        = scopes ? scopesAllowDelete(*scopes) : answer::flag(account.config, "canDeleteVideos").value_or(false);
    if (!canDelete)
        return std::pair { QStringLiteral("youtube.schedule_needs_delete_permission"),
            QStringLiteral("To let YouTube hold scheduled videos, reconnect YouTube and allow PELMORA to manage your "
                           "videos (needed to take a held video back when you edit or cancel the post). Until then "
                           "PELMORA uploads at the scheduled time") };
    return std::nullopt;
}

// Builds the JSON that goes with the upload, from the same helpers the checks use. It validates
// again and throws on a missing title, too many tags or an unknown privacy, because a post may
// reach this point with those problems. The now given here must be the one used to decide whether
// the video is held, or the two could disagree.
Json YouTubeAdapter::buildMetadata(const PostVariant& variant, const DateTime& now)
{
    const QString title = titleOf(variant);
    const QStringList tags = cleanTags(variant.tags);
    if (const int n = tagsLength(tags); n > tagsLimit)
        throw AdapterException(
            PublishError::of(K::validation, QStringLiteral("Tags use %1/500 characters on YouTube").arg(n)));
    // The category may be saved as a number or as text, so 22 and " 22 " both end up as the text
    // "22". A blank one is left out of the metadata further down.
    std::optional<QString> category;
    if (const auto number = variant.extraAs<std::int64_t>("categoryId"))
        category = QString::number(*number);
    else if (const auto text = variant.extraAs<QString>("categoryId"))
        category = text->trimmed();
    const QString language = variant.language.value_or(QString()).trimmed();
    // Read as raw JSON so that a value of the wrong type, such as a number, is caught and quoted
    // in the message too. Reading it as text alone would make it look as if nothing had been
    // chosen.
    if (const auto asked = variant.extraAs<Json>("privacyStatus");
        asked && !(asked->is_string() && privacies.contains(toQString(asked->get<std::string>()))))
        throw AdapterException(PublishError::of(K::validation,
            QStringLiteral("Unknown YouTube privacy \"")
                + (asked->is_string() ? toQString(asked->get<std::string>()) : toQString(asked->dump())) + u'"'));

    Json snippet { { "title", toStd(title) }, { "description", toStd(sanitize(variant.text)) } };
    if (!tags.isEmpty()) {
        Json list = Json::array();
        for (const QString& tag : tags)
            list.push_back(toStd(tag));
        snippet["tags"] = list;
    }
    if (category && !category->isEmpty())
        snippet["categoryId"] = toStd(*category);
    if (!language.isEmpty())
        snippet["defaultLanguage"] = toStd(language);
    // A held video is sent as private together with publishAt, whatever privacy the post asks for.
    // YouTube accepts publishAt only on a private video, so the two fields have to change
    // together.
    const auto held = heldUntil(variant, now);
    Json status { { "privacyStatus", toStd(held ? QStringLiteral("private") : privacyFor(variant)) } };
    if (held)
        status["publishAt"] = toStd(publishAtText(*held));
    // The declaration about children is sent with every upload, as false when the post says
    // nothing. The one about synthetic media is sent only when the post has an answer, so silence
    // is not turned into a statement.
    status["selfDeclaredMadeForKids"] = variant.extraAs<bool>("madeForKids").value_or(false);
    if (const auto synthetic = variant.extraAs<bool>("containsSyntheticMedia"))
        status["containsSyntheticMedia"] = *synthetic;
    return Json { { "snippet", snippet }, { "status", status } };
}

// ---- checks ----

void youtubeChecks(const ValidationScene& scene, ValidationIssues& issues)
{
    // Adds issues and changes nothing else, so several can apply to one post. Some checks depend
    // on the account: those on privacy, on holding a video and on the thumbnail's file concern
    // uploads through the API, while a hand-off account gets a note that the thumbnail must be
    // picked by hand.
    const PostVariant& variant = scene.variant;
    const ConnectedAccount& account = scene.account;
    const bool api = account.tier == PlatformTier::byokApi;
    const QList<MediaAttachment> videos = videosOf(variant);
    if (!variant.media.isEmpty() && videos.isEmpty())
        issues.append(issueOf(S::error, "youtube.video_required",
            QStringLiteral("YouTube videos uploads a video, not images: images and text cards go to YouTube Posts"),
            "media"));
    // Also runs when the post has images, so an image-only post gets the error above and this
    // pointer to the right place. A post with no media gets just the pointer from this part.
    if (videos.isEmpty())
        issues.append(issueOf(S::info, "youtube.posts_for_text",
            QStringLiteral(
                "For a text, image or text-card post on your channel, select YouTube Posts (your channel's Posts tab)"),
            "media"));
    if (const auto thumbnail = YouTubeAdapter::thumbnailOf(variant)) {
        if (!api) {
            issues.append(issueOf(S::info, "youtube.thumbnail_handoff",
                QStringLiteral("Hand-off cannot set the thumbnail: pick it in YouTube Studio's upload window (it is "
                               "saved with the post)"),
                "account"));
        } else {
            // The size is judged only for a supported type, and the harder limit is tested first,
            // so one file gives at most one of these issues.
            if (thumbnail->mimeType == u"image/jpeg" || thumbnail->mimeType == u"image/png") {
                if (thumbnail->sizeBytes > YouTubeAdapter::thumbnailLimit)
                    issues.append(issueOf(S::error, "youtube.thumbnail_too_big",
                        QStringLiteral("The YouTube thumbnail is over 50 MB, the most YouTube takes"), "account"));
                else if (thumbnail->sizeBytes > YouTubeAdapter::thumbnailAdvised)
                    issues.append(issueOf(S::warning, "youtube.thumbnail_large",
                        QStringLiteral("The YouTube thumbnail is over 2 MB; YouTube asks for less, and may refuse it "
                                       "(the video still goes)"),
                        "account"));
            } else {
                issues.append(issueOf(S::error, "youtube.thumbnail_type",
                    QStringLiteral("The YouTube thumbnail must be a JPEG or PNG"), "account"));
            }
            // An unknown width gives no warning. Exactly 640 pixels passes.
            if (thumbnail->width && *thumbnail->width < 640)
                issues.append(issueOf(S::warning, "youtube.thumbnail_small",
                    QStringLiteral("The YouTube thumbnail is under 640 pixels wide; YouTube asks for 1280 x 720"),
                    "account"));
            issues.append(issueOf(S::info, "youtube.thumbnail_verified",
                QStringLiteral("A custom thumbnail needs a verified channel; if YouTube refuses it, the video still "
                               "goes and PELMORA says why"),
                "account"));
        }
    }
    // Raw JSON lets one check cover both saved forms: text is taken as it is, and a number is
    // written out by dump, so 22 is compared as "22". An unknown category is a warning and does
    // not hold the post back.
    if (const auto category = variant.extraAs<Json>("categoryId")) {
        const QString value
            = (category->is_string() ? toQString(category->get<std::string>()) : toQString(category->dump())).trimmed();
        const auto& known = youtubeCategories();
        if (std::none_of(known.cbegin(), known.cend(), [&value](const auto& c) { return c.first == value; }))
            issues.append(issueOf(S::warning, "youtube.category_unknown",
                QStringLiteral("YouTube category \"") + value
                    + QStringLiteral("\" is not one PELMORA knows; YouTube may refuse it"),
                "account"));
    }
    if (const QString title = variant.title.value_or(QString()); title.contains(u'<') || title.contains(u'>'))
        issues.append(issueOf(S::warning, "youtube.title_angle_brackets",
            QStringLiteral("YouTube titles cannot contain < or >; they will be replaced by ‹ ›"), "title"));
    if (variant.text.contains(u'<') || variant.text.contains(u'>')) {
        issues.append(issueOf(S::warning, "youtube.description_angle_brackets",
            QStringLiteral("YouTube descriptions cannot contain < or >; they will be replaced by ‹ ›"), "text"));
        // Reports only the case where the replacement itself pushes the text over: 4999 bytes with
        // one < become 5001, because the bracket grows from one byte to three. A text already over
        // 5000 bytes before the replacement is not reported here.
        const qint64 sanitized = utf8Bytes(YouTubeAdapter::sanitize(variant.text));
        if (sanitized > 5000 && utf8Bytes(variant.text) <= 5000)
            issues.append(issueOf(S::error, "youtube.description_too_long",
                QStringLiteral("With < and > replaced the description uses %1/5000 bytes on YouTube").arg(sanitized),
                "text"));
    }
    // Counts the cleaned tags, so a repeated tag costs nothing and the figure equals the one
    // buildMetadata would refuse on.
    if (const int n = YouTubeAdapter::tagsLength(YouTubeAdapter::cleanTags(variant.tags));
        n > YouTubeAdapter::tagsLimit)
        issues.append(issueOf(S::error, "youtube.tags_too_long",
            QStringLiteral("Tags use %1/500 characters on YouTube (commas and quotes count)").arg(n), "tags"));
    // 900'000 ms is 15 minutes, and only a longer video counts. A video of unknown length is not
    // treated as long.
    const bool longVideo = std::any_of(videos.cbegin(), videos.cend(),
        [](const MediaAttachment& m) { return m.durationMs && *m.durationMs > 900'000; });
    // Gives at most one message. A plan with the id "free" gets the instructions for verifying the
    // channel; other accounts get the general reminder, except API accounts with a stored tier,
    // for which the limit is already known.
    if (longVideo) {
        const auto plan = scene.adapter->subscriptionTierOf(account);
        if (plan && plan->id == u"free")
            issues.append(issueOf(S::info, "youtube.long_uploads_off",
                QStringLiteral("YouTube says this channel cannot upload videos over 15 minutes yet. Verify it by "
                               "phone at ")
                    + youtubeVerifyPage() + QStringLiteral(", then reconnect it in Accounts."),
                "media"));
        else if (!(api && AccountSubscription::storedTierId(account)))
            issues.append(issueOf(S::info, "youtube.long_video",
                QStringLiteral("Videos over 15 minutes need a phone-verified YouTube channel"), "media"));
    }
    if (api) {
        if (const auto asked = variant.extraAs<Json>("privacyStatus");
            asked && !(asked->is_string() && privacies.contains(toQString(asked->get<std::string>())))) {
            const QString value = asked->is_string() ? toQString(asked->get<std::string>()) : toQString(asked->dump());
            issues.append(issueOf(S::error, "youtube.privacy_invalid",
                QStringLiteral("Unknown YouTube privacy \"") + value
                    + QStringLiteral("\" (use public, unlisted or private)"),
                "account"));
        }
        if (YouTubeAdapter::heldUntil(variant, scene.now)) {
            // No scopes are at hand during the checks, so the saved account flag decides about
            // deletion. publishVideo asks again with the scope of the real tokens before it sends
            // anything.
            if (const auto refusal = YouTubeAdapter::scheduleRefusal(variant, account, std::nullopt))
                issues.append(
                    ValidationIssue { S::error, refusal->first, refusal->second, QStringLiteral("scheduledAt") });
            else
                issues.append(issueOf(S::info, "youtube.scheduled",
                    QStringLiteral("YouTube holds the video as private and makes it public at the scheduled time"),
                    "scheduledAt"));
        }
        // Uses the privacy the post asks for, so a video to be held for a public release gets this
        // note as well, although it goes up as private at first.
        if (YouTubeAdapter::privacyFor(variant) != u"private")
            issues.append(issueOf(S::info, "youtube.unaudited_private",
                QStringLiteral("YouTube may lock uploads from your own (unaudited) Google Cloud project as private; "
                               "PELMORA warns you if that happens"),
                "account"));
    }
}

// ---- publishing ----

QCoro::Task<PublishResult> YouTubeAdapter::publish(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    if (account.tier == PlatformTier::handoff)
        co_return PublishResult::failure(PublishError::of(K::unsupported,
            QStringLiteral("This YouTube account uses hand-off; PELMORA opens YouTube instead of uploading through the "
                           "API")));
    std::exception_ptr failure;
    try {
        auto publishing = publishVideo(std::move(variant), std::move(account), std::move(secrets), context);
        co_return co_await std::move(publishing);
    } catch (...) {
        failure = std::current_exception();
    }
    // Errors in the program itself are passed on, so that they are not shown to the user as a
    // problem with YouTube.
    if (isProgrammingError(failure))
        std::rethrow_exception(failure);
    // The order goes from specific to general: known network errors first, then a video file that
    // could not be read during the upload, and last a general message with the error's own text.
    if (const auto known = youtubeNetworkError(failure, m_clock()))
        co_return PublishResult::failure(*known);
    const QString text = errorText(failure);
    if (failedWith<BodyReadFailed>(failure))
        co_return PublishResult::failure(PublishError::of(K::configuration,
            QStringLiteral("The video file for this post is missing or unreadable. Re-attach it and try again."), false,
            text));
    co_return PublishResult::failure(
        PublishError::of(K::platform, QStringLiteral("YouTube upload failed: ") + text, false, text));
}

// Runs the steps in a fixed order: local checks, metadata, the file's state, the upload, YouTube's
// status and then the thumbnail. The refusals before the upload cost no transfer. Once the upload
// has finished, a video may exist on YouTube, so later errors must not be treated as if nothing
// had been sent.
QCoro::Task<PublishResult> YouTubeAdapter::publishVideo(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    const auto tokens = OAuthTokens::fromSecrets(secrets);
    if (!tokens)
        co_return failed(K::auth, QStringLiteral("YouTube is not signed in. Reconnect YouTube in Accounts."));
    const QList<MediaAttachment> videos = videosOf(variant);
    if (videos.isEmpty())
        co_return failed(K::validation, QStringLiteral("YouTube videos uploads a video, and this post has none"));
    // The second condition also refuses one video together with an image, which counting videos
    // alone would let through.
    if (videos.size() > 1 || variant.media.size() > 1)
        co_return failed(K::validation, QStringLiteral("YouTube takes exactly one video per post"));
    const MediaAttachment video = videos.first();

    // The clock is read once for the held decision, the metadata and the stale sessions. With a
    // fresh reading each time, a schedule falling between two readings could be held in one place
    // and not in the other.
    const DateTime now = m_clock();
    const auto held = heldUntil(variant, now);
    if (held)
        if (const auto refusal = scheduleRefusal(variant, account, tokens->scope))
            co_return failed(K::unsupported, refusal->second);
    const Json metadata = buildMetadata(variant, now);

    // The video goes from its file as the connection takes it: up to 256 GiB is never held in memory.
    const QFileInfo file(video.path);
    // An empty file is refused along with a missing one, and with the same message.
    if (!file.isFile() || !file.isReadable() || file.size() <= 0)
        co_return PublishResult::failure(PublishError::of(K::configuration,
            QStringLiteral("The video file for this post is missing or unreadable. Re-attach it and try again."), false,
            QStringLiteral("no readable file at the video's path")));
    const qint64 total = file.size();
    const PlatformDescriptor rules = descriptorForAccount(account);
    if (rules.media.videoMaxBytes && total > *rules.media.videoMaxBytes)
        co_return failed(K::validation, QStringLiteral("This video is larger than the 256 GB YouTube takes"));
    // The limit is in seconds and the duration in milliseconds: a limit of 900 allows 900000 ms
    // and refuses 900001. A video of unknown length passes this test.
    if (rules.media.videoMaxSeconds && video.durationMs && *video.durationMs > *rules.media.videoMaxSeconds * 1000LL)
        co_return failed(K::validation,
            QStringLiteral("This video is longer than the ") + minutesText(*rules.media.videoMaxSeconds)
                + QStringLiteral(" YouTube takes from this channel"));

    // Anything not marked as a video type is sent under the general binary type instead of a
    // misleading one.
    const QString mime
        = video.mimeType.startsWith(u"video/") ? video.mimeType : QStringLiteral("application/octet-stream");
    const bool notify = variant.extraAs<bool>("notifySubscribers").value_or(true);
    // Taken from the finished metadata and not from the post: for a held video it is "private", so
    // checkStatus does not warn that YouTube made it private.
    const QString requested = toQString(metadata["status"]["privacyStatus"].get<std::string>());
    std::optional<YouTubeUploadRecord> earlier;
    // An earlier session can be picked up only when the context names the attempt. The record is
    // looked up with the file's size as well as the attempt, and without an attempt the upload
    // gets no earlier record.
    if (context.attempt()) {
        earlier = YouTubeUploadRecord::of(account.config, *context.attempt(), total);
        // The sessions of earlier uploads stay until YouTube has let them go.
        const QStringList stale = YouTubeUploadRecord::staleKeys(account.config, *context.attempt(), now);
        if (!stale.isEmpty()) {
            Json gone = Json::object();
            for (const QString& key : stale)
                gone[toStd(key)] = nullptr;
            co_await context.updateAccountConfig(std::move(gone));
        }
    }

    YouTubeApi api(context, m_hosts.hosts, tokens->accessToken);
    YouTubeResumableUpload upload(context, api, m_uploadRetries, m_retryDelay, m_waitDelay);
    auto uploading = upload.upload(video.path, total, metadata, mime, notify, earlier);
    const Json uploaded = co_await std::move(uploading);

    const auto id = answer::nonEmptyText(uploaded, "id");
    if (!id) {
        // The upload is done, so the video is most likely on YouTube: a retry would send a second one.
        PublishError unknown = PublishError::of(K::platform,
            QStringLiteral("YouTube finished the upload but returned no video id. ")
                + PublishError::unconfirmedMessage(QStringLiteral("YouTube Studio")),
            false, JsonApi::rawText(toQString(uploaded.dump())));
        unknown.outcomeUnknown = true;
        co_return PublishResult::failure(unknown);
    }
    // Must come before the thumbnail and the result: it throws when YouTube has rejected or failed
    // the video, and such a video should get neither.
    checkStatus(uploaded, requested, *id, context);
    QUrl address = m_hosts.hosts.shortLink;
    address.setPath(u'/' + *id);
    auto thumbnailing = setThumbnail(variant, *id, api, context);
    const std::optional<QString> notice = co_await std::move(thumbnailing);
    // The thumbnail's notice travels with a successful result, so a refused picture does not turn
    // a finished upload into a failure.
    if (!held)
        co_return PublishResult::ok(m_clock(), *id, { .remoteUrl = address.toString(), .notice = notice });
    // A missing echo is logged and the result still says scheduled, since the upload itself went
    // through and the video exists as private.
    if (!answer::member(answer::object(uploaded, "status"), "publishAt"))
        context.log().warn(QStringLiteral("YouTube did not echo publishAt for video ") + *id
            + QStringLiteral("; check in YouTube Studio that it is scheduled"));
    context.log().info(
        QStringLiteral("YouTube holds video ") + *id + QStringLiteral(" as private until ") + publishAtText(*held));
    co_return PublishResult::scheduled(*id, *held, { .remoteUrl = address.toString(), .notice = notice });
}

// Reads the status sent back with the finished upload. Rejection and processing failure throw,
// with YouTube's reason or "unknown"; an unexpected private setting is only logged and shown as
// progress, because the video is there. An absent status passes without any of these.
void YouTubeAdapter::checkStatus(
    const Json& video, const QString& requested, const QString& id, AdapterContext& context) const
{
    const Json status = answer::object(video, "status");
    const QString upload = answer::text(status, "uploadStatus").value_or(QString());
    if (upload == u"rejected")
        throw AdapterException(PublishError::of(K::validation,
            QStringLiteral("YouTube rejected the video (")
                + answer::nonEmptyText(status, "rejectionReason").value_or(QStringLiteral("unknown")) + u')',
            false, JsonApi::rawText(toQString(video.dump()))));
    if (upload == u"failed")
        throw AdapterException(PublishError::of(K::platform,
            QStringLiteral("YouTube could not process the video (")
                + answer::nonEmptyText(status, "failureReason").value_or(QStringLiteral("unknown")) + u')',
            false, JsonApi::rawText(toQString(video.dump()))));
    if (requested != u"private" && answer::text(status, "privacyStatus") == u"private") {
        context.log().warn(QStringLiteral("YouTube set video ") + id + QStringLiteral(" to PRIVATE although \"")
            + requested
            + QStringLiteral("\" was requested. Uploads from unaudited Google Cloud projects are locked private; "
                             "re-upload it in YouTube or use hand-off."));
        context.progress(QStringLiteral("Uploaded, but YouTube made the video private (unaudited API project)"));
    }
}

// Returns nothing when there is no thumbnail or it was set, and otherwise a notice for the user.
// It runs after the video is up, which is why refusals and network trouble come back as text and
// not as exceptions.
QCoro::Task<std::optional<QString>> YouTubeAdapter::setThumbnail(
    PostVariant variant, QString videoId, YouTubeApi& api, AdapterContext& context)
{
    const auto thumbnail = thumbnailOf(variant);
    if (!thumbnail)
        co_return std::nullopt;
    std::exception_ptr failure;
    QByteArray bytes;
    try {
        bytes = co_await context.pictureBytes(*thumbnail);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (isCancellation(failure) || isProgrammingError(failure))
            std::rethrow_exception(failure);
        context.log().warn(
            QStringLiteral("Could not read the YouTube thumbnail ") + thumbnail->path + u": " + errorText(failure));
        co_return QStringLiteral("The video is up, but its thumbnail file could not be read on this device. ")
            + thumbnailFallback;
    }
    context.progress(QStringLiteral("Setting the thumbnail"));
    // A type other than JPEG or PNG is sent as general binary data, which leaves it to YouTube to
    // take or refuse the image.
    const QString type = thumbnail->mimeType == u"image/jpeg" || thumbnail->mimeType == u"image/png"
        ? thumbnail->mimeType
        : QStringLiteral("application/octet-stream");
    PelmoraResponse response;
    try {
        response = co_await api.setThumbnail(videoId, std::move(bytes), type);
    } catch (...) {
        failure = std::current_exception();
    }
    // Unlike the read above, this step does not pass a cancellation on: throwing now would hide
    // that the video has already been published.
    if (failure) {
        if (isProgrammingError(failure))
            std::rethrow_exception(failure);
        // The video is live: a cancellation here only leaves the thumbnail unset.
        context.log().warn(QStringLiteral("Could not reach YouTube to set the thumbnail: ") + errorText(failure));
        co_return QStringLiteral("The video is up, but YouTube could not be reached to set its thumbnail. ")
            + thumbnailFallback;
    }
    if (JsonApi::succeeded(response)) {
        context.log().info(QStringLiteral("Custom thumbnail set on video ") + videoId);
        co_return std::nullopt;
    }
    const auto [reason, message] = googleErrorReason(response);
    const QString status = QString::number(response.statusCode);
    context.log().warn(QStringLiteral("YouTube refused the thumbnail of ") + videoId + u": " + status + u' ' + reason
        + u' ' + message);
    // An empty reason is passed as no reason at all, so that the row is chosen by status alone and
    // not by comparing with an empty code.
    const ErrorRow* row
        = thumbnailRefusals().match(reason.isEmpty() ? std::nullopt : std::optional(reason), response.statusCode);
    // Without a matching row the clause is built from the answer itself: status 500 with reason
    // backendError gives "YouTube answered 500 (backendError)", and without a reason the brackets
    // are left out.
    const QString clause = row ? fillIn(row->message, { { u"verify", youtubeVerifyPage() } })
                               : QStringLiteral("YouTube answered ") + status
            + (reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + u')');
    co_return QStringLiteral("The video is up, but the custom thumbnail did not go: ") + clause + QStringLiteral(". ")
        + thumbnailFallback;
}

// ---- taking a held video back ----

QCoro::Task<void> YouTubeAdapter::cancelScheduled(
    PublishResult held, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    if (account.tier == PlatformTier::handoff)
        throw AdapterException(
            PublishError::of(K::unsupported, QStringLiteral("Hand-off YouTube accounts have no scheduled uploads")));
    const QString id = held.remoteId.value_or(QString()).trimmed();
    // Without the video's id there is nothing to address the delete request to, so the user is
    // sent to remove it by hand.
    if (id.isEmpty())
        throw AdapterException(PublishError::of(K::platform,
            QStringLiteral("PELMORA does not know which YouTube video holds this post; delete it in YouTube Studio")));
    // The sign-in is renewed first, as the tokens may have aged while the video was held. When
    // nothing was renewed, the secrets given by the caller are used.
    auto renewing = refreshSecrets(account, secrets, context);
    const std::optional<SecretMap> renewed = co_await std::move(renewing);
    const auto tokens = OAuthTokens::fromSecrets(renewed.value_or(secrets));
    if (!tokens)
        throw AdapterException(
            PublishError::of(K::auth, QStringLiteral("YouTube is not signed in. Reconnect YouTube in Accounts.")));
    YouTubeApi api(context, m_hosts.hosts, tokens->accessToken);
    std::exception_ptr failure;
    PelmoraResponse response;
    try {
        response = co_await api.deleteVideo(id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Only connection problems are reworded as a network error. Others, such as a cancellation
        // or an error in the program, go on unchanged so that callers can still recognise them.
        if (!isTransportError(failure))
            std::rethrow_exception(failure);
        throw AdapterException(PublishError::of(K::network,
            QStringLiteral("Could not reach YouTube to delete the scheduled video (") + transportMessage(failure)
                + u')',
            true, transportDetails(failure)));
    }
    if (JsonApi::succeeded(response)) {
        context.log().info(QStringLiteral("Deleted scheduled YouTube video ") + id);
        co_return;
    }
    const QString reason = googleErrorReason(response).first;
    // Both the reason and the status must fit before the video counts as already gone. Treating
    // that as success lets a cancellation be repeated after an earlier one whose answer was lost.
    const ErrorRow* gone = alreadyGone().match(reason.isEmpty() ? std::nullopt : std::optional(reason));
    if (gone && gone->statuses.contains(response.statusCode)) {
        context.log().info(QStringLiteral("Scheduled YouTube video ") + id + QStringLiteral(" was already gone"));
        co_return;
    }
    throw AdapterException(
        mapYouTubeError(response, QStringLiteral("Deleting the scheduled YouTube video"), m_clock()));
}

// ---- hand-off ----

std::optional<HandoffPlan> youtubeHandoff(const YouTubeSites& sites, const PostVariant& variant,
    const ConnectedAccount& account, const PlatformDescriptor& descriptor)
{
    // Builds the plan for posting by hand. The title is cleaned here without titleOf, so it is not
    // borrowed from the text or shortened, and a post without one simply gets no title step
    // instead of an exception.
    QUrl uploadPage = sites.hosts.web;
    uploadPage.setPath(QStringLiteral("/upload"));
    const QString title = YouTubeAdapter::sanitize(variant.title.value_or(QString())).trimmed();
    const QString description = YouTubeAdapter::sanitize(variant.text).trimmed();
    const QStringList tags = YouTubeAdapter::cleanTags(variant.tags);
    const QList<MediaAttachment> videos = videosOf(variant);

    // The parts that are the same for each post are built once. A step appears when the marks
    // under when are present and those under unless are absent: on a phone, a post with a video
    // and a title gets the share sheet, the title and the final visibility step, in that order.
    // The steps follow the order of the work in YouTube, so new ones belong where the user meets
    // them.
    static const HandoffRecipe recipe {
        .facts = {},
        .steps = {
            { .when = { QStringLiteral("video"), onPhone },
                .text = QStringLiteral("Pick **YouTube** in the share sheet (on a computer, drop the file onto the "
                                       "YouTube upload page).") },
            { .when = { QStringLiteral("video"), onDesktop },
                .text = QStringLiteral("Drop the video file onto the YouTube upload page.") },
            { .unless = { QStringLiteral("video") },
                .text = QStringLiteral("YouTube needs a video; add one in PELMORA or pick it on the YouTube upload page.") },
            { .when = { QStringLiteral("title") }, .text = QStringLiteral("Paste the title listed below into **Title**.") },
            { .when = { QStringLiteral("description") },
                .text = QStringLiteral("Paste the description into **Description**: it is on the clipboard.") },
            { .when = { QStringLiteral("tags") },
                .text = QStringLiteral("Under **Show more**, paste the tags listed below into **Tags**.") },
            { .when = { QStringLiteral("video"), onPhone },
                .text = QStringLiteral("Choose who the video is for and the visibility (and the schedule, if any), then "
                                       "tap **Upload** / **Publish**.") },
            { .when = { QStringLiteral("video"), onDesktop },
                .text = QStringLiteral("Choose who the video is for and the visibility (and the schedule, if any), then "
                                       "click **Upload** / **Publish**.") },
            { .unless = { QStringLiteral("video") },
                .text = QStringLiteral("Choose who the video is for and the visibility, then click **Publish**.") },
        },
        .extensionSteps = {
            { .when = { QStringLiteral("video") },
                .text = QStringLiteral("YouTube Studio opens its upload page (sign in if asked), and the PELMORA browser "
                                       "extension adds {items}.") },
            { .when = { QStringLiteral("video") },
                .text = QStringLiteral("Answer **Is this video made for kids?**: YouTube requires your own answer.") },
            { .when = { QStringLiteral("video") },
                .text = QStringLiteral("Go through the next screens, choose the visibility, then click **Publish** (or "
                                       "**Save**).") },
        },
        .note = { { .when = { onPhone },
                      .text = QStringLiteral("YouTube takes only the video file from the share sheet and has no link "
                                             "that prefills a title or description, so PELMORA copies them for you one "
                                             "by one. Schedule and thumbnail are set in YouTube.") },
            { .when = { onDesktop },
                .text = QStringLiteral("YouTube has no link that prefills a title or description, so PELMORA copies "
                                       "them for you one by one. Schedule and thumbnail are set in YouTube.") } },
        .method = { { .when = { QStringLiteral("video"), onPhone }, .method = HandoffMethod::shareSheet },
            { .method = HandoffMethod::manual } },
        .androidPackage = QStringLiteral("com.google.android.youtube"),
        .appUrl = QStringLiteral("youtube://"),
    };
    // The shared recipe is copied before the facts are attached. The function below refers to
    // local variables of this call, so storing it in the static recipe would leave it pointing at
    // values that no longer exist.
    HandoffRecipe withFacts = recipe;
    withFacts.facts = [&](const PostVariant&, const ConnectedAccount&) {
        HandoffFacts facts;
        QStringList items;
        if (!videos.isEmpty()) {
            facts.marks << QStringLiteral("video");
            items << QStringLiteral("your video");
            // The extension gets an upload page only when there is a video, in line with its
            // steps, which all require the video mark.
            facts.extensionUri = uploadPage;
        }
        if (!title.isEmpty()) {
            facts.marks << QStringLiteral("title");
            items << QStringLiteral("the title");
        }
        if (!description.isEmpty()) {
            facts.marks << QStringLiteral("description");
            items << QStringLiteral("the description");
            // The description is the one text set as the copy text here, which the step about the
            // clipboard relies on. The title and tags are added to the plan separately at the end.
            facts.copyText = description;
        }
        if (!tags.isEmpty()) {
            facts.marks << QStringLiteral("tags");
            items << QStringLiteral("the tags");
        }
        // Fills the {items} mark in the extension's first step: a post with a video, a title and
        // tags gives "your video, the title, the tags".
        facts.values = { { QStringLiteral("items"), items.join(QStringLiteral(", ")) } };
        facts.webUrl = uploadPage.toString();
        return facts;
    };
    HandoffPlan plan = handoffPlan(withFacts, descriptor.id, variant, account);
    // Narrows the plan's media to the videos, so that images attached to the post are not handed
    // to YouTube along with them.
    plan.media = videos;
    addTitleAndTags(plan, title, tags);
    return plan;
}

} // namespace pelmora
