// The publishing side of the TikTok adapter: the creator's settings shaping the request, the video's
// file upload in chunks streamed from disk (the last one inside the journalled create), photos placed on
// the media host for TikTok to pull, the status polling on the adapter's delay, and the reconciling of a
// cut-off attempt through its publish id.

#include "adapters/tiktok/tiktok_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/failure_funnel.h"
#include "adapters/media_wording.h"
#include "adapters/upload_body.h"
#include "http/transport.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace pelmora {

namespace {

using K = PublishErrorKind;
using namespace std::chrono_literals;

// Shared by the regular polling and by the question after a refused last chunk, so that errors
// from either name the same call.
const QString statusLabel = QStringLiteral("TikTok status");

// Shortens the many refusals below; flags such as `retryable` or `outcomeUnknown` are set on the
// returned error by the few callers that need them.
PublishError refusal(K kind, const QString& message)
{
    return PublishError::of(kind, message);
}

// "draft" is the only value the option offers, so a missing one, or any other text, means a direct
// post.
bool isDraft(const PostVariant& variant)
{
    return variant.extraAs<QString>("postMode") == QStringLiteral("draft");
}

// Reads a switch of the post, with a missing value counting as off. For the "allow" switches that
// is the cautious side: a post that says nothing forbids comments, Duet and Stitch.
bool option(const PostVariant& variant, std::string_view key)
{
    return variant.extraAs<bool>(key).value_or(false);
}

/// Whether a failure leaves the post possibly on TikTok: the outcome is not known.
bool outcomeUnknown(const std::exception_ptr& error)
{
    const auto decided = failureOf<AdapterException>(error);
    return decided && decided->error().outcomeUnknown.value_or(false);
}

// Gives the absolute path of an attachment that is a regular file on this device, else an empty
// string: for no path, a web address, a folder or a file that has gone. `publishVideo` takes the
// empty string as "rely on the recorded size".
QString localFile(const MediaAttachment& media)
{
    if (media.path.isEmpty() || media.path.startsWith(u"http"))
        return {};
    const QFileInfo info(media.path);
    return info.isFile() ? info.absoluteFilePath() : QString();
}

} // namespace

/// The creator's settings, from the "data" of the creator info query.
struct TikTokAdapter::Creator {
    std::optional<QString> username;
    // An empty list means TikTok named no levels, and `privacyFor` then checks nothing rather than
    // refusing every level.
    QStringList privacyLevels;
    bool commentDisabled = false;
    bool duetDisabled = false;
    bool stitchDisabled = false;
    std::optional<std::int64_t> maxVideoSeconds;

    static Creator read(const Json& data)
    {
        Creator c;
        c.username = answer::text(data, "creator_username");
        // A missing or oddly typed field is passed over instead of failing the publish; entries of
        // the list that give no text are skipped in the same way.
        const Json& levels = answer::field(data, "privacy_level_options");
        if (levels.is_array())
            for (const Json& level : levels)
                if (const auto text = answer::anyText(&level))
                    c.privacyLevels << *text;
        c.commentDisabled = answer::flag(data, "comment_disabled").value_or(false);
        c.duetDisabled = answer::flag(data, "duet_disabled").value_or(false);
        c.stitchDisabled = answer::flag(data, "stitch_disabled").value_or(false);
        c.maxVideoSeconds = answer::integer(data, "max_video_post_duration_sec");
        return c;
    }
};

/// One status answer: TikTok finished (posted, or sent to the inbox), failed with a reason, or goes on.
struct TikTokAdapter::Status {
    QString status;
    QStringList postIds {};
    // Set only when the status is FAILED, and then never without a value, so the callers use its
    // presence as the sign of failure.
    std::optional<QString> failReason {};

    // Both endings count: a direct post ends as PUBLISH_COMPLETE, a draft as SEND_TO_USER_INBOX.
    // Without the second, a draft would be polled until the checks run out.
    bool done() const { return status == u"PUBLISH_COMPLETE" || status == u"SEND_TO_USER_INBOX"; }
    /// TikTok still waits for the video's bytes: nothing of it can go out.
    bool awaitingUpload() const { return status == u"PROCESSING_UPLOAD"; }

    static Status read(const Json& data)
    {
        Status s;
        // An answer without a status becomes an empty string, which is neither done, failed nor
        // awaiting the upload; `poll` simply asks again.
        s.status = answer::text(data, "status").value_or(QString());
        // The spelling of this key is TikTok's own; a corrected one would find no post ids.
        const Json& ids = answer::field(data, "publicaly_available_post_id");
        if (ids.is_array())
            for (const Json& id : ids)
                if (const auto text = answer::anyText(&id))
                    s.postIds << *text;
        // FAILED without a reason still gets "unknown", because an empty `failReason` would read
        // as a publish that goes on.
        if (s.status == u"FAILED")
            s.failReason = answer::nonEmptyText(data, "fail_reason").value_or(QStringLiteral("unknown"));
        return s;
    }
};

namespace {

/// The privacy level a direct post is sent with, checked against what the creator may choose.
QString privacyFor(const PostVariant& variant, const QStringList& allowed)
{
    // The fallback is the narrowest audience, so a post whose level was never chosen cannot come
    // out public.
    const QString level = variant.extraAs<QString>("privacyLevel").value_or(QStringLiteral("SELF_ONLY"));
    if (!allowed.isEmpty() && !allowed.contains(level))
        throw AdapterException(refusal(K::validation,
            QStringLiteral("TikTok privacy \"") + level
                + QStringLiteral("\" is not available for this account (allowed: ") + allowed.join(QStringLiteral(", "))
                + u')'));
    // Runs after the fallback, so a paid partnership with no level chosen is refused as well:
    // unset becomes SELF_ONLY, and SELF_ONLY with "brandContent" on is not allowed.
    if (level == u"SELF_ONLY" && option(variant, "brandContent"))
        throw AdapterException(
            refusal(K::validation, QStringLiteral("TikTok does not allow paid-partnership posts to be private")));
    return level;
}

} // namespace

// ---- publishing ----

QCoro::Task<PublishResult> TikTokAdapter::publish(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    if (account.tier != PlatformTier::byokApi)
        co_return PublishResult::failure(refusal(K::unsupported,
            QStringLiteral(
                "This TikTok account uses hand-off; PELMORA opens TikTok instead of posting through the API")));
    // C++ forbids `co_await` inside a catch block, so here and in the methods below the exception
    // is stored first and handled after the block, where awaiting is possible again.
    std::exception_ptr failure;
    try {
        co_return co_await publishChecked(std::move(variant), std::move(account), std::move(secrets), context);
    } catch (...) {
        failure = std::current_exception();
    }
    // A media host's failure is worded as that host's and not as TikTok's: a passing one becomes a
    // network error, a lasting one a configuration error. Both stay retryable, since the person
    // can mend the host's settings and try the same post again.
    if (const auto host = failureOf<MediaHostException>(failure)) {
        PublishError error = refusal(host->transient() ? K::network : K::configuration, host->message());
        error.retryable = true;
        co_return PublishResult::failure(error);
    }
    // Cancellations and bugs pass on to the engine; the rest is worded as TikTok's failure.
    co_return PublishResult::failure(
        describeFailure(failure, tiktokErrors(), FailureScene { .network = QStringLiteral("TikTok") }, m_clock()));
}

QCoro::Task<PublishResult> TikTokAdapter::publishChecked(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    // Clears old publish records of the account before this attempt can add its own; the record of
    // the present attempt is spared, as `findPublished` may still need it.
    co_await forgetStale(context, account.config);
    const auto tokens = OAuthTokens::fromSecrets(secrets);
    if (!tokens)
        throw AdapterException(refusal(K::auth, QStringLiteral("No TikTok token stored; reconnect the account")));
    // Sorted by kind so that the rules below can be checked before anything is sent to TikTok.
    // Attachments that are neither video nor image go into no list, so a post with nothing else is
    // refused as having no media.
    MediaList videos;
    MediaList photos;
    for (const MediaAttachment& m : variant.media) {
        if (m.isVideo())
            videos.append(m);
        else if (m.isImage())
            photos.append(m);
    }
    if (videos.isEmpty() && photos.isEmpty())
        throw AdapterException(refusal(K::validation, QStringLiteral("TikTok posts need a video or photos")));
    if (!videos.isEmpty() && !photos.isEmpty())
        throw AdapterException(
            refusal(K::validation, QStringLiteral("TikTok cannot mix a video and photos in one post")));
    if (videos.size() > 1)
        throw AdapterException(refusal(K::validation, QStringLiteral("TikTok takes one video per post")));
    // Checked up front because TikTok fetches photos itself: without a host there is no address to
    // give it, and the settings query would be wasted.
    if (!photos.isEmpty() && !context.mediaHost())
        throw AdapterException(refusal(K::unsupported,
            QStringLiteral("TikTok photo posts need a public media host (TikTok cannot receive photo uploads "
                           "directly); configure one whose domain is verified in your TikTok developer app, or "
                           "post a video")));

    TikTokApi api(context, m_hosts.hosts, tokens->accessToken);
    // From here on an empty `creator` also means "draft". The publish methods choose the endpoint,
    // the request fields and the post mode by it, so a direct post must never reach them without
    // the settings.
    std::optional<Creator> creator;
    if (!isDraft(variant)) {
        context.progress(QStringLiteral("Checking TikTok creator settings"));
        const Json data = co_await api.call(
            QStringLiteral("POST"), api.endpoints().creatorInfo, QStringLiteral("TikTok creator info"), Json::object());
        creator = Creator::read(data);
    }
    // The checks above leave exactly one video or at least one photo. `publishPhotos` relies on
    // the latter when it limits the cover index.
    if (!videos.isEmpty())
        co_return co_await publishVideo(std::move(variant), videos.first(), api, std::move(creator), context);
    co_return co_await publishPhotos(std::move(variant), std::move(photos), api, std::move(creator), context);
}

QCoro::Task<PublishResult> TikTokAdapter::publishVideo(
    PostVariant variant, MediaAttachment video, TikTokApi& api, std::optional<Creator> creator, AdapterContext& context)
{
    // Compares in milliseconds: with a limit of 600 seconds, a video of 600,000 ms passes and one
    // of 612,300 ms is refused as "612s". An unknown duration, or a limit that is missing or zero,
    // skips the check and leaves the decision to TikTok.
    if (creator && creator->maxVideoSeconds && *creator->maxVideoSeconds > 0 && video.durationMs
        && *video.durationMs > *creator->maxVideoSeconds * 1000)
        throw AdapterException(refusal(K::validation,
            QStringLiteral("Video is %1s; this TikTok account allows %2s")
                .arg(static_cast<qint64>(std::llround(static_cast<double>(*video.durationMs) / 1000.0)))
                .arg(*creator->maxVideoSeconds)));

    // Filled for direct posts only. A draft sends no "post_info" at all, which is why a video
    // draft carries no caption.
    Json info = Json::object();
    if (creator) {
        if (!variant.text.trimmed().isEmpty())
            info["title"] = toStd(variant.text);
        info["privacy_level"] = toStd(privacyFor(variant, creator->privacyLevels));
        // What the creator has switched off in TikTok wins over the post: `duetDisabled` true
        // gives true whatever the post says, and otherwise only an explicit "allowDuet" gives
        // false. The next two lines follow the same rule.
        info["disable_duet"] = creator->duetDisabled || !option(variant, "allowDuet");
        info["disable_comment"] = creator->commentDisabled || !option(variant, "allowComments");
        info["disable_stitch"] = creator->stitchDisabled || !option(variant, "allowStitch");
        if (const auto cover = variant.extraAs<std::int64_t>("coverTimestampMs"))
            info["video_cover_timestamp_ms"] = *cover;
        info["brand_content_toggle"] = option(variant, "brandContent");
        info["brand_organic_toggle"] = option(variant, "brandOrganic");
        if (option(variant, "isAigc"))
            info["is_aigc"] = true;
    }

    // A video of up to 4 GiB goes from its file a chunk at a time; one that is no local file is read.
    const QString path = localFile(video);
    // A local file is measured now, since it may have changed after it was attached; only other
    // sources rely on the recorded size. The chunk plan and the size announced to TikTok both come
    // from this number.
    const std::int64_t size = path.isEmpty() ? video.sizeBytes : QFileInfo(path).size();
    // Must come before the plan, as `planTikTokChunks` throws std::invalid_argument for an empty
    // video, which would not read as a problem with the attachment.
    if (size <= 0)
        throw AdapterException(
            refusal(K::validation, mediaName(video) + QStringLiteral(" is empty. Attach it again.")));
    // For example, 100,000,000 bytes is above the single-chunk limit and gives 5 chunks: four of
    // 16,777,216 bytes and a last one of 32,891,136, which takes the remainder along.
    const TikTokChunkPlan plan = planTikTokChunks(size);

    Json body = Json::object();
    if (creator)
        body["post_info"] = info;
    body["source_info"] = plan.toSourceInfo();
    const QUrl init = creator ? api.endpoints().videoInit : api.endpoints().inboxVideoInit;
    const Json data = co_await api.call(QStringLiteral("POST"), init, QStringLiteral("TikTok video init"), body);
    // Both values are needed: the address to send the bytes to, and the id to ask about the
    // publish afterwards.
    const auto publishId = answer::nonEmptyText(data, "publish_id");
    const auto uploadText = answer::nonEmptyText(data, "upload_url");
    if (!publishId || !uploadText)
        throw AdapterException(refusal(K::platform, QStringLiteral("TikTok did not return an upload URL")));
    const auto upload = TikTokApi::uploadAddress(*uploadText);
    if (!upload)
        throw AdapterException(refusal(K::platform, QStringLiteral("TikTok did not return an upload URL")));

    // Stored before the first byte is sent. If the process ends during the upload, `findPublished`
    // finds this id under the attempt's key and can ask TikTok instead of sending the video
    // blindly again.
    const Json pendingVideo { { "publishId", toStd(*publishId) }, { "media", "video" } };
    co_await remember(context, pendingVideo);
    std::exception_ptr failure;
    Status status;
    try {
        // A refused last chunk comes back as a value while earlier refusals are thrown, because
        // only the last one can be contradicted by TikTok's status. When TikTok already holds the
        // whole video, the refusal is dropped and polling goes on as after an accepted upload.
        const auto lastRefused = co_await uploadChunks(api, video, *upload, plan, context);
        if (lastRefused) {
            const bool whole = co_await holdsWholeVideo(api, *publishId);
            if (!whole)
                throw AdapterException(*lastRefused);
        }
        status = co_await poll(api, *publishId, context);
    } catch (...) {
        failure = std::current_exception();
    }
    // The publish id stays while TikTok may still publish the video, for a retry to ask about it, and once
    // it did: until the engine has stored the result, a process ended now leaves the attempt to be made
    // again, and only TikTok's answer about this publish keeps that from sending the video twice. A refusal
    // forgets it; old ones go when a later post of the account begins (`forgetStale`).
    if (failure && !outcomeUnknown(failure))
        co_await forget(context);
    if (failure)
        std::rethrow_exception(failure);
    co_return resultOf(status, *publishId, creator ? creator->username : std::nullopt, QStringLiteral("video"));
}

QCoro::Task<std::optional<PublishError>> TikTokAdapter::uploadChunks(
    TikTokApi& api, MediaAttachment video, QUrl upload, TikTokChunkPlan plan, AdapterContext& context)
{
    // TikTok answers 206 while more chunks are expected and 201 once the upload is complete.
    // Either is accepted for every chunk; any other status is a refusal.
    static const QList<int> accepted { 201, 206 };
    const UploadBody whole = co_await context.uploadBody(video);
    // The plan was announced to TikTok with the size measured earlier. A source that has since
    // grown, shrunk or become unreadable would no longer fit the announced ranges, so nothing is
    // sent.
    if (whole.size() != plan.size)
        throw AdapterException(refusal(K::configuration,
            QStringLiteral("Could not read ") + mediaName(video) + QStringLiteral(". Attach it again and retry.")));
    TikTokApi* client = &api;
    for (std::int64_t i = 0; i < plan.chunkCount; ++i) {
        const std::int64_t start = plan.start(i);
        // `end` is one past the last byte, while Content-Range names the last byte itself, hence
        // the `end - 1` below. The first chunk of a 100,000,000-byte video is sent as "bytes
        // 0-16777215/100000000", the last as "bytes 67108864-99999999/100000000".
        const std::int64_t end = plan.end(i);
        const bool last = i + 1 == plan.chunkCount;
        const QString label = plan.chunkCount == 1
            ? QStringLiteral("Uploading video to TikTok")
            : QStringLiteral("Uploading video chunk %1 of %2").arg(i + 1).arg(plan.chunkCount);
        context.uploading(video, label);
        const TextPairs headers { { QStringLiteral("Content-Type"), video.mimeType },
            { QStringLiteral("Content-Range"),
                QStringLiteral("bytes %1-%2/%3").arg(start).arg(end - 1).arg(plan.size) } };
        // A range of the file, or of the bytes read.
        const UploadBody chunk = whole.slice(start, end - start);
        // Exactly one of `stream` and `view` carries the chunk. Chunks of a file are streamed, so
        // even a video of several gigabytes is never held in memory whole.
        std::optional<HttpBodyStream> stream;
        if (chunk.fromFile())
            stream = chunk.stream();
        const QByteArray view = chunk.fromFile() ? QByteArray() : chunk.bytes();
        // A coroutine lambda reads its captures from the lambda object while it runs, so that
        // object has to outlive the task. Keeping it in a local that is awaited in the same loop
        // turn ensures this; a temporary handed on without being awaited would not.
        auto send = [client, upload, stream, view, headers, start, size = plan.size]() -> QCoro::Task<PelmoraResponse> {
            if (stream)
                co_return co_await client->putChunk(upload, *stream, headers, start, size);
            co_return co_await client->putChunkBytes(upload, view, headers, start, size);
        };
        PelmoraResponse response;
        // Only the last chunk completes the video and lets TikTok publish it, so it alone goes
        // through the journalled create. Losing an earlier chunk leaves an unfinished upload, from
        // which no post can come.
        if (last) {
            const CreateOptions uploads { .countsAsPosted = false, .uploads = true };
            response = co_await context.creating(label, send, uploads);
        } else {
            response = co_await send();
        }
        // The HTTP client sends a chunk again after a lost answer, so a refused last chunk may follow one
        // TikTok took whole: the caller asks TikTok before it believes the refusal.
        if (!accepted.contains(response.statusCode) && last)
            co_return chunkUploadError(response, i, plan.chunkCount);
        if (!accepted.contains(response.statusCode))
            throw AdapterException(chunkUploadError(response, i, plan.chunkCount));
    }
    co_return std::nullopt;
}

// Asks TikTok once, without the delay that polling has, whether the bytes all arrived. Failure to
// get an answer is not the same as "no": it throws an error with an unknown outcome, so the caller
// keeps the publish id.
QCoro::Task<bool> TikTokAdapter::holdsWholeVideo(TikTokApi& api, QString publishId)
{
    bool whole = false;
    TikTokApi* client = &api;
    const auto ask = [client, publishId, &whole]() -> QCoro::Task<void> {
        const Json asked { { "publish_id", toStd(publishId) } };
        const Json data
            = co_await client->call(QStringLiteral("POST"), client->endpoints().statusFetch, statusLabel, asked);
        const Status status = Status::read(data);
        // True needs a status that shows TikTok has moved past the upload. PROCESSING_UPLOAD,
        // FAILED and an answer with no status all give false, and the refusal of the chunk then
        // stands.
        whole = !status.status.isEmpty() && !status.awaitingUpload() && !status.failReason;
    };
    if (const auto failure = co_await bestEffort(ask)) {
        // TikTok cannot say: the video may be there, so this is no refusal to retry after.
        PublishError unknown = PublishError::of(
            K::network, PublishError::unconfirmedMessage(QStringLiteral("TikTok")), false, errorText(failure.error));
        // This flag is what `publishVideo` looks at before forgetting the publish id; without it a
        // retry would have nothing to ask TikTok about.
        unknown.outcomeUnknown = true;
        throw AdapterException(unknown);
    }
    co_return whole;
}

QCoro::Task<PublishResult> TikTokAdapter::publishPhotos(
    PostVariant variant, MediaList photos, TikTokApi& api, std::optional<Creator> creator, AdapterContext& context)
{
    const MediaHostPtr host = context.mediaHost();
    QList<HostedMedia> hosted;
    // Says whether the hosted copies are deleted at the end. It starts true so that a failure
    // before TikTok has been asked for anything leaves no photos behind on the host.
    bool cleanUp = true;
    std::exception_ptr failure;
    std::optional<PublishResult> result;
    try {
        const int n = static_cast<int>(photos.size());
        for (int i = 0; i < n; ++i) {
            context.uploading(
                photos[i], QStringLiteral("Uploading image %1 of %2 to %3").arg(i + 1).arg(n).arg(host->name()));
            // The copies are requested for 7,200 seconds (two hours), which leaves TikTok time to
            // fetch them after this method has returned without deleting them.
            MediaUploadOptions options { .ttl = std::chrono::seconds(7200), .via = context.http() };
            // Added to the list before its address is checked, so a photo turned down for not
            // being on HTTPS is still deleted in the clean-up.
            hosted.append(co_await context.hostMedia(host, photos[i], options));
            if (hosted.last().url.scheme() != u"https")
                throw AdapterException(
                    refusal(K::configuration, QStringLiteral("TikTok only fetches photos over HTTPS")));
        }
        Json info = Json::object();
        if (const QString title = variant.title.value_or(QString()).trimmed(); !title.isEmpty())
            info["title"] = toStd(title);
        if (!variant.text.trimmed().isEmpty())
            info["description"] = toStd(variant.text);
        if (creator) {
            info["privacy_level"] = toStd(privacyFor(variant, creator->privacyLevels));
            info["disable_comment"] = creator->commentDisabled || !option(variant, "allowComments");
            info["auto_add_music"] = option(variant, "autoAddMusic");
            info["brand_content_toggle"] = option(variant, "brandContent");
            info["brand_organic_toggle"] = option(variant, "brandOrganic");
        }
        Json images = Json::array();
        for (const HostedMedia& h : hosted)
            images.push_back(toStd(h.url.toString(QUrl::FullyEncoded)));
        // Keeps the index within the photos: of 3 photos, 5 becomes 2 and -1 becomes 0. There is
        // always at least one photo here, so the upper bound is never below the lower one, which
        // std::clamp requires.
        const std::int64_t cover = std::clamp<std::int64_t>(
            variant.extraAs<std::int64_t>("photoCoverIndex").value_or(0), 0, static_cast<std::int64_t>(n) - 1);
        Json body = Json::object();
        body["post_info"] = info;
        body["source_info"]
            = Json { { "source", "PULL_FROM_URL" }, { "photo_cover_index", cover }, { "photo_images", images } };
        // DIRECT_POST publishes with the settings above; MEDIA_UPLOAD leaves the photos in the
        // person's inbox. The mode must agree with `creator`, since only a direct post has its
        // privacy level filled in.
        body["post_mode"] = creator ? "DIRECT_POST" : "MEDIA_UPLOAD";
        body["media_type"] = "PHOTO";
        if (option(variant, "isAigc"))
            body["is_aigc"] = true;

        TikTokApi* client = &api;
        const QUrl init = api.endpoints().contentInit;
        // Passes `makesPost` as true: this single request hands over the whole post, so a
        // connection lost midway may still have created it. The journalled create has to see that
        // failure unchanged to settle it, where a video init creates nothing that could go out by
        // itself.
        auto call = [client, init, body]() -> QCoro::Task<Json> {
            co_return co_await client->call(
                QStringLiteral("POST"), init, QStringLiteral("TikTok photo init"), body, true);
        };
        const CreateOptions notPosted { .countsAsPosted = false };
        const Json data = co_await context.creating(QStringLiteral("Sending the photos to TikTok"), call, notPosted);
        const auto publishId = answer::nonEmptyText(data, "publish_id");
        if (!publishId) {
            // TikTok took the post and did not name it: it is most likely on its way, so a retry would post twice.
            PublishError error = refusal(K::platform,
                QStringLiteral("TikTok accepted the photos but returned no publish_id. ")
                    + PublishError::unconfirmedMessage(QStringLiteral("TikTok")));
            error.outcomeUnknown = true;
            throw AdapterException(error);
        }
        // Can only be stored now, since TikTok names the id in its answer to the create. A cut-off
        // before this point is the case `findPublished` reports as impossible to look up.
        const Json pendingPhotos { { "publishId", toStd(*publishId) }, { "media", "photo" } };
        co_await remember(context, pendingPhotos);
        const Status status = co_await poll(api, *publishId, context);
        // TikTok still pulling the photos needs them where they are; they expire by themselves.
        cleanUp = status.done();
        // Kept for a repeat of the attempt, as a video's is.
        result = resultOf(status, *publishId, creator ? creator->username : std::nullopt, QStringLiteral("photo"));
    } catch (...) {
        failure = std::current_exception();
    }
    // With the outcome unknown, TikTok may still be fetching the photos and a retry may still ask
    // about the publish, so both the copies and the record stay. A plain refusal ends both.
    if (failure && outcomeUnknown(failure))
        cleanUp = false;
    else if (failure)
        co_await forget(context);
    if (cleanUp) {
        for (const HostedMedia& h : hosted) {
            // Each deletion stands alone: one that fails is logged and the rest are still tried,
            // and neither changes the result of the publish.
            const auto step = [host, h]() -> QCoro::Task<void> { co_await host->delete_(h); };
            if (const auto failed = co_await bestEffort(step, OnCancel::swallow))
                context.log().warn(QStringLiteral("Could not delete ") + h.url.toString() + QStringLiteral(" from ")
                        + host->name() + QStringLiteral(": ") + errorText(failed.error),
                    failed.error);
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    // Filled in on every path that stored no failure, so it holds a value here.
    co_return *result;
}

// ---- status ----

QCoro::Task<TikTokAdapter::Status> TikTokAdapter::pollOnce(TikTokApi& api, QString publishId, AdapterContext& context)
{
    std::exception_ptr failure;
    Json data;
    try {
        // The wait comes before the question, so even the first check gives TikTok one interval to
        // work.
        co_await context.wait(m_pollInterval, m_delay);
        const Json asked { { "publish_id", toStd(publishId) } };
        data = co_await api.call(QStringLiteral("POST"), api.endpoints().statusFetch, statusLabel, asked);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // TikTok has the post by now: whatever stops the polling leaves its outcome open.
        if (isCancellation(failure))
            throw AdapterException(context.cancelledUnconfirmedError());
        // A refused or failed status question says nothing about the post itself. It is turned
        // into an error with an unknown outcome, keeping the raw text if there is one, so that it
        // is not taken for TikTok refusing the post.
        if (const auto decided = failureOf<AdapterException>(failure)) {
            const PublishError& e = decided->error();
            throw AdapterException(context.outcomeUnknownError(e.raw.value_or(e.message)));
        }
        std::rethrow_exception(failure);
    }
    co_return Status::read(data);
}

QCoro::Task<TikTokAdapter::Status> TikTokAdapter::poll(TikTokApi& api, QString publishId, AdapterContext& context)
{
    // Asks at most `m_maxPolls` times and ends early on a final status. A reported failure is
    // thrown in the wording of `mapFailReason`; any other status, even an unfamiliar one, means
    // another round.
    context.serverWait(QStringLiteral("Waiting for TikTok to process the post"));
    for (int i = 0; i < m_maxPolls; ++i) {
        const Status status = co_await pollOnce(api, publishId, context);
        if (status.failReason)
            throw AdapterException(mapFailReason(*status.failReason));
        if (status.done())
            co_return status;
    }
    context.log().warn(QStringLiteral("TikTok is still processing %1 after %2 checks; reporting it as submitted")
                           .arg(publishId)
                           .arg(m_maxPolls));
    // Running out of checks is not an error, because TikTok has accepted the post and a retry
    // might publish it twice. This status has no post ids, so `resultOf` reports the publish id
    // and no link.
    co_return Status { .status = QStringLiteral("PROCESSING") };
}

PublishResult TikTokAdapter::resultOf(const Status& status, const QString& publishId,
    const std::optional<QString>& username, const QString& kindWord) const
{
    // The public post id is preferred, but TikTok may not give one, as for a draft; the publish id
    // then identifies the result.
    const QString id = status.postIds.isEmpty() ? publishId : status.postIds.first();
    PublishResult::OkDetails details;
    // A link needs both the post id and the name: "ana", "video" and id 123 give the path
    // "/@ana/video/123". Drafts and recovered attempts come without a name and so get no link.
    if (!status.postIds.isEmpty() && username && !username->isEmpty()) {
        QUrl page = m_hosts.hosts.web;
        page.setPath(QStringLiteral("/@") + *username + u'/' + kindWord + u'/' + status.postIds.first());
        page.setQuery(QString());
        page.setFragment(QString());
        details.remoteUrl = page.toString();
    }
    return PublishResult::ok(m_clock(), id, details);
}

// ---- exactly once ----

QCoro::Task<void> TikTokAdapter::remember(AdapterContext& context, Json pending)
{
    // Without an attempt there is no key to file the record under, so nothing is stored, and such
    // a publish cannot be looked up later.
    const auto& attempt = context.attempt();
    if (!attempt)
        co_return;
    // When it was handed out, for `forgetStale`.
    if (pending.is_object())
        pending["at"] = toStd(context.clock()().toTimestamp());
    // Holds just the one key that changes, so it is an update to the account's settings and not a
    // full copy of them.
    Json learned = Json::object();
    learned[toStd(pendingKey(attempt->key))] = std::move(pending);
    co_await context.updateAccountConfig(std::move(learned));
}

QStringList TikTokAdapter::stalePublishKeys(const Json& config, const QString& attemptKey, const DateTime& now)
{
    QStringList out;
    if (!config.is_object())
        return out;
    // The key made from an empty attempt serves as the common prefix. This works only while
    // `pendingKey` puts the attempt's key at the very end.
    const std::string prefix = toStd(pendingKey(QString()));
    const std::string own = toStd(pendingKey(attemptKey));
    // The comparison below is strict: a record exactly `pendingLifetime` old is kept, one older is
    // listed.
    const DateTime before = now.add(-std::chrono::duration_cast<DateTime::Micros>(pendingLifetime));
    for (auto it = config.begin(); it != config.end(); ++it) {
        if (!it.key().starts_with(prefix) || it.key() == own)
            continue;
        // One without a time (kept before times were) stays: it may be a cut-off publish nobody asked about.
        const auto at = answer::text(*it, "at");
        // A time that cannot be parsed is treated like a missing one, so the record is kept.
        const auto when = at ? DateTime::tryParse(*at) : std::nullopt;
        if (when && *when < before)
            out << toQString(it.key());
    }
    return out;
}

QCoro::Task<void> TikTokAdapter::forgetStale(AdapterContext& context, Json config)
{
    const auto& attempt = context.attempt();
    if (!attempt)
        co_return;
    const QStringList stale = stalePublishKeys(config, attempt->key, context.clock()());
    if (stale.isEmpty())
        co_return;
    // Gathers all outdated keys, each with a null value, which removes it, so that one update of
    // the settings clears them together.
    Json gone = Json::object();
    for (const QString& key : stale)
        gone[toStd(key)] = nullptr;
    co_await context.updateAccountConfig(std::move(gone));
}

QCoro::Task<void> TikTokAdapter::forget(AdapterContext& context)
{
    // A null value removes the key.
    Json none;
    co_await remember(context, std::move(none));
}

// Settles a cut-off attempt before it is repeated. An empty answer means that nothing went out and
// the post may be sent again; a result means that TikTok has it; an exception means that it cannot
// be told, which must not lead to a second post.
QCoro::Task<std::optional<PublishResult>> TikTokAdapter::findPublished(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, CreateAttempt attempt, AdapterContext& context)
{
    const bool photos
        = std::none_of(variant.media.cbegin(), variant.media.cend(), [](const auto& m) { return m.isVideo(); });
    // The record is looked up under this attempt's own key, so an unfinished publish of another
    // post is never mistaken for this one.
    const Json pending = account.config.is_object()
        ? answer::object(account.config, toStd(pendingKey(attempt.key)).c_str())
        : Json::object();
    const auto publishId = answer::nonEmptyText(pending, "publishId");
    if (!publishId) {
        // A video without a publish id never got its bytes to TikTok. Photos are sent whole by the create
        // itself, so a cut-off create may have reached TikTok without PELMORA learning its id.
        if (!photos)
            co_return std::nullopt;
        // Refuses to guess: answering "nothing was published" could double the post, so the person
        // is asked to look for it.
        throw AdapterException(refusal(K::network,
            QStringLiteral("TikTok may have the photos of the cut-off attempt, and it names no way to look them up. ")
                + PublishError::unconfirmedMessage(QStringLiteral("your TikTok profile and inbox"))));
    }
    const auto tokens = OAuthTokens::fromSecrets(secrets);
    if (!tokens)
        throw AdapterException(refusal(K::auth, QStringLiteral("No TikTok token stored; reconnect the account")));
    TikTokApi api(context, m_hosts.hosts, tokens->accessToken);
    context.serverWait(QStringLiteral("Asking TikTok about the cut-off post"));
    for (int i = 0; i < m_maxPolls; ++i) {
        const Status status = co_await pollOnce(api, *publishId, context);
        // PROCESSING_UPLOAD ends the search too: the cut-off upload will not be carried on, so
        // waiting for it would bring nothing.
        if (status.failReason || status.awaitingUpload()) {
            // Nothing of that publish can go out any more: the attempt is made again.
            co_await forget(context);
            co_return std::nullopt;
        }
        // Kept, as after a publish: a process ended before the result is stored asks again.
        if (status.done())
            co_return resultOf(
                status, *publishId, std::nullopt, photos ? QStringLiteral("photo") : QStringLiteral("video"));
    }
    // TikTok is still working on it: a second copy now would post twice.
    co_return resultOf(Status { .status = QStringLiteral("PROCESSING") }, *publishId, std::nullopt, QString());
}

} // namespace pelmora
