// The publishing side of the Facebook adapter: a Page post (text with its link, photos, or one video),
// held by Facebook for its time when it can be, then the story frames one by one.

#include "adapters/answer_reader.h"
#include "adapters/facebook/facebook_adapter.h"
#include "adapters/failure_funnel.h"
#include "adapters/family_pieces.h"
#include "adapters/graph/graph_progress.h"
#include "adapters/upload_body.h"
#include "model/post_placement.h"
#include "util/cancellation.h"

#include <algorithm>

namespace pelmora {

namespace {

using namespace std::chrono_literals;

PublishError refusal(PublishErrorKind kind, const QString& message)
{
    return PublishError::of(kind, message, false);
}

QString megabytes(qint64 bytes)
{
    return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1);
}

TextPairs altText(const MediaAttachment& m)
{
    const QString alt = m.altText.value_or(QString()).trimmed();
    if (alt.isEmpty())
        return {};
    return { { QStringLiteral("alt_text_custom"), alt } };
}

QString wholePostText(const PostVariant& variant)
{
    return variant.threadParts.size() < 2 ? variant.text : variant.threadParts.join(QStringLiteral("\n\n"));
}

/// A failure folded into a partial result: cancellation as "Cancelled", the rest as the funnel words it.
PublishError errorOf(const std::exception_ptr& failure, const DateTime& now)
{
    if (classifyFailure(failure) == FailureClass::cancelled)
        return PublishError::of(PublishErrorKind::cancelled, QStringLiteral("Cancelled"), false);
    return describeFailure(failure, facebookErrors(), { QStringLiteral("Facebook") }, now);
}

/// The story id of a publish answer, else the uploaded object's.
QString storyPostId(const Json& answer, const QString& fallback)
{
    if (answer::flag(answer, "success") == std::optional<bool>(false))
        refusePost(PublishErrorKind::platform, QStringLiteral("Facebook did not publish the story"),
            JsonApi::rawText(toQString(answer.dump())));
    return answer::graphText(answer, "post_id").value_or(fallback);
}

/// The refusals of removing a held post that say it is gone already: a 404, and Graph's "does not exist"
/// (code 100, subcode 33), looked up as "<code>/<subcode>".
const ErrorTable& goneAlready()
{
    static const ErrorTable table = { { .codes = { QStringLiteral("100/33") }, .statuses = { 404 } } };
    return table;
}

std::optional<QString> removalKey(const std::optional<GraphError>& error)
{
    if (!error || !error->code || !error->subcode)
        return std::nullopt;
    return QString::number(*error->code) + u'/' + QString::number(*error->subcode);
}

} // namespace

struct FacebookAdapter::Posted {
    QString id;
    QString url;
};

ProgressShape FacebookAdapter::progressShape(const PostVariant& variant) const
{
    // Each placement's copy of an item has a slot of its own; a feed post without media is a step too.
    const PostPlacement placement = placementOf(variant);
    QList<ProgressSlot> slots;
    if (placement != PostPlacement::story)
        for (const MediaAttachment& m : variant.media)
            slots.append(ProgressSlot::of(m, QStringLiteral("feed")));
    const MediaList frames = includesStory(placement) ? storyFrames(variant) : MediaList {};
    for (const MediaAttachment& m : frames)
        slots.append(ProgressSlot::of(m, QStringLiteral("story")));
    return feedAndStoryProgress(
        ProgressFamily::direct, slots, static_cast<int>(frames.size()), placement != PostPlacement::story);
}

QCoro::Task<PublishResult> FacebookAdapter::publish(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    if (account.tier != PlatformTier::byokApi)
        co_return PublishResult::failure(refusal(
            PublishErrorKind::unsupported, QStringLiteral("This Facebook account is set up for hand-off only.")));
    const QString pageId = account.configString(QStringLiteral("page_id"));
    if (pageId.isEmpty())
        co_return PublishResult::failure(refusal(
            PublishErrorKind::configuration, QStringLiteral("No Facebook Page selected; reconnect the account.")));
    const QString token = secrets.value(QStringLiteral("access_token"));
    if (token.isEmpty())
        co_return PublishResult::failure(
            refusal(PublishErrorKind::auth, QStringLiteral("No Facebook Page token stored; reconnect the account.")));
    const QString appSecret = secrets.value(QStringLiteral("app_secret"));
    FacebookGraph graph(context, m_hosts, token, appSecret);

    const PostPlacement placement = placementOf(variant);
    if (placement != PostPlacement::feed) {
        for (const ValidationIssue& found : validate(variant, account))
            if (found.severity == IssueSeverity::error)
                co_return PublishResult::failure(refusal(PublishErrorKind::validation, found.message));
    }

    std::optional<Posted> post;
    if (placement != PostPlacement::story) {
        const PostVariant feed = asFeed(variant);
        // Whether Facebook holds the post for its time.
        std::optional<DateTime> holdUntil;
        const DateTime now = m_clock();
        if (feed.scheduledAt && *feed.scheduledAt > now) {
            const bool video = std::any_of(
                feed.media.cbegin(), feed.media.cend(), [](const MediaAttachment& m) { return m.isVideo(); });
            if (*feed.scheduledAt < now.add(holdMinimum))
                refusePost(PublishErrorKind::validation,
                    QStringLiteral("Facebook can only schedule posts at least 10 minutes ahead."));
            if (*feed.scheduledAt > now.add(video ? holdVideoMaximum : holdPostMaximum))
                refusePost(PublishErrorKind::validation,
                    QStringLiteral("Facebook schedules ")
                        + (video ? QStringLiteral("videos up to 6 months") : QStringLiteral("posts up to 30 days"))
                        + QStringLiteral(" ahead."));
            holdUntil = feed.scheduledAt;
        }
        TextPairs schedule;
        if (holdUntil)
            schedule = { { QStringLiteral("published"), QStringLiteral("false") },
                { QStringLiteral("scheduled_publish_time"),
                    QString::number(holdUntil->microsecondsSinceEpoch() / 1'000'000) } };
        post = co_await publishPagePost(graph, pageId, feed, schedule, context);
        if (holdUntil) {
            PublishResult::ScheduledDetails details;
            details.remoteUrl = post->url;
            co_return PublishResult::scheduled(post->id, *holdUntil, details);
        }
    }
    if (includesStory(placement))
        co_return co_await publishStories(graph, pageId, variant, post, account, context);
    PublishResult::OkDetails details;
    details.remoteUrl = post->url;
    co_return PublishResult::ok(m_clock(), post->id, details);
}

namespace {

TextPairs withMessage(TextPairs fields, const char* key, const QString& message)
{
    if (!message.trimmed().isEmpty())
        fields.prepend({ QString::fromLatin1(key), message });
    return fields;
}

} // namespace

QCoro::Task<FacebookAdapter::Posted> FacebookAdapter::publishPagePost(
    FacebookGraph& graph, QString pageId, PostVariant variant, TextPairs schedule, AdapterContext& context) const
{
    const QString text = wholePostText(variant);
    const auto [videos, photos] = family_pieces::videosAndImages(variant.media);
    if (!videos.isEmpty()) {
        if (videos.size() > 1 || !photos.isEmpty())
            refusePost(PublishErrorKind::validation,
                QStringLiteral("Facebook posts take one video and no photos alongside it."));
        co_return co_await postVideo(graph, pageId, variant, videos.first(), schedule, context);
    }
    if (photos.size() == 1)
        co_return co_await postPhoto(graph, pageId, variant, photos.first(), schedule, context);
    if (photos.size() >= 2)
        co_return co_await postAlbum(graph, pageId, variant, photos, schedule, context);

    const QString edge = pageId + u'/';
    FacebookGraph* g = &graph;
    TextPairs fields;
    if (!text.trimmed().isEmpty())
        fields.append({ QStringLiteral("message"), text });
    if (const QString link = variant.link.value_or(QString()).trimmed(); !link.isEmpty())
        fields.append({ QStringLiteral("link"), link });
    fields.append(schedule);
    auto feedCall = [g, edge, fields]() -> QCoro::Task<Json> {
        co_return co_await g->form(edge + QStringLiteral("feed"), fields);
    };
    const Json answer = co_await context.creating(QStringLiteral("Posting to Facebook"), feedCall);
    const QString id = requireGraphString(answer, "id", QStringLiteral("a post id"));
    co_return Posted { id, postAddress(id) };
}

QCoro::Task<FacebookAdapter::Posted> FacebookAdapter::postVideo(FacebookGraph& graph, QString pageId,
    PostVariant variant, MediaAttachment video, TextPairs schedule, AdapterContext& context) const
{
    const QString edge = pageId + u'/';
    FacebookGraph* g = &graph;
    const QString caption = withLink(wholePostText(variant), variant.link);
    const UploadBody body = co_await context.uploadBody(video);
    const QString status = QStringLiteral("Uploading video (") + megabytes(body.size()) + QStringLiteral(" MB)");
    context.uploading(video, status, QStringLiteral("feed"));
    QString title = variant.extraAs<QString>("videoTitle").value_or(variant.title.value_or(QString())).trimmed();
    TextPairs fields;
    if (!caption.trimmed().isEmpty())
        fields.append({ QStringLiteral("description"), caption });
    if (!title.isEmpty())
        fields.append({ QStringLiteral("title"), title });
    fields.append(schedule);
    auto answerCall = [g, edge, fields, video, body]() -> QCoro::Task<Json> {
        co_return co_await g->upload(edge + QStringLiteral("videos"), fields, video, body, FacebookGraph::videoTimeout);
    };
    const CreateOptions sendsMedia { .uploads = true };
    const Json answer = co_await context.creating(status, answerCall, sendsMedia);
    const QString id = requireGraphString(answer, "id", QStringLiteral("a video id"));
    co_return Posted { id, FacebookEndpoints::web(m_hosts, u'/' + pageId + QStringLiteral("/videos/") + id) };
}

QCoro::Task<FacebookAdapter::Posted> FacebookAdapter::postPhoto(FacebookGraph& graph, QString pageId,
    PostVariant variant, MediaAttachment photo, TextPairs schedule, AdapterContext& context) const
{
    const QString edge = pageId + u'/';
    FacebookGraph* g = &graph;
    const QString label = QStringLiteral("Uploading image 1 of 1");
    context.uploading(photo, label, QStringLiteral("feed"));
    const UploadBody body = co_await context.uploadBody(photo);
    TextPairs fields
        = withMessage(altText(photo) + schedule, "caption", withLink(wholePostText(variant), variant.link));
    auto answerCall = [g, edge, fields, photo, body]() -> QCoro::Task<Json> {
        co_return co_await g->upload(edge + QStringLiteral("photos"), fields, photo, body);
    };
    const CreateOptions sendsMedia { .uploads = true };
    const Json answer = co_await context.creating(label, answerCall, sendsMedia);
    if (auto postId = answer::graphText(answer, "post_id"))
        co_return Posted { *postId, postAddress(*postId) };
    const QString id = requireGraphString(answer, "id", QStringLiteral("a photo id"));
    co_return Posted { id, FacebookEndpoints::web(m_hosts, u'/' + id) };
}

QCoro::Task<FacebookAdapter::Posted> FacebookAdapter::postAlbum(FacebookGraph& graph, QString pageId,
    PostVariant variant, MediaList photos, TextPairs schedule, AdapterContext& context) const
{
    const QString edge = pageId + u'/';
    FacebookGraph* g = &graph;
    const bool scheduled = !schedule.isEmpty();
    QStringList ids;
    const int n = static_cast<int>(photos.size());
    for (int i = 0; i < n; ++i) {
        const MediaAttachment& photo = photos[i];
        context.uploading(photo,
            QStringLiteral("Uploading image ") + QString::number(i + 1) + QStringLiteral(" of ") + QString::number(n),
            QStringLiteral("feed"));
        const UploadBody body = co_await context.uploadBody(photo);
        TextPairs fields { { QStringLiteral("published"), QStringLiteral("false") } };
        if (scheduled)
            fields.append({ QStringLiteral("temporary"), QStringLiteral("true") });
        fields.append(altText(photo));
        // Unpublished photos stay invisible, so they go outside the create.
        const Json answer = co_await graph.upload(edge + QStringLiteral("photos"), fields, photo, body);
        ids << requireGraphString(answer, "id", QStringLiteral("a photo id"));
    }
    TextPairs fields;
    for (int k = 0; k < ids.size(); ++k)
        fields.append({ QStringLiteral("attached_media[") + QString::number(k) + u']',
            QStringLiteral("{\"media_fbid\":\"") + ids[k] + QStringLiteral("\"}") });
    fields.append(schedule);
    if (scheduled)
        fields.append({ QStringLiteral("unpublished_content_type"), QStringLiteral("SCHEDULED") });
    fields = withMessage(fields, "message", withLink(wholePostText(variant), variant.link));
    auto answerCall = [g, edge, fields]() -> QCoro::Task<Json> {
        co_return co_await g->form(edge + QStringLiteral("feed"), fields);
    };
    const Json answer = co_await context.creating(QStringLiteral("Creating the Facebook post"), answerCall);
    const QString id = requireGraphString(answer, "id", QStringLiteral("a post id"));
    co_return Posted { id, postAddress(id) };
}

// ---- stories ----

QCoro::Task<PublishResult> FacebookAdapter::publishStories(FacebookGraph& graph, QString pageId, PostVariant variant,
    std::optional<Posted> post, ConnectedAccount account, AdapterContext& context) const
{
    const MediaList frames = storyFrames(variant);
    const int n = static_cast<int>(frames.size());
    QStringList ids;
    for (int i = 0; i < n; ++i) {
        const QString label = n == 1
            ? QStringLiteral("the story")
            : QStringLiteral("story frame ") + QString::number(i + 1) + QStringLiteral(" of ") + QString::number(n);
        std::exception_ptr failure;
        try {
            ids << co_await publishStory(graph, pageId, frames[i], label, context);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            continue;
        if (!post && ids.isEmpty())
            std::rethrow_exception(failure);
        const PublishError folded = errorOf(failure, m_clock());
        QStringList live;
        QStringList parts;
        if (post) {
            live << post->id;
            parts << QStringLiteral("the Page post");
        }
        live << ids;
        if (!ids.isEmpty())
            parts << QString::number(ids.size()) + QStringLiteral(" story frame")
                    + (ids.size() == 1 ? QString() : QStringLiteral("s"));
        PublishError error = folded;
        error.retryable = false;
        error.retryAfter.reset();
        error.message = QStringLiteral("Publishing ") + label + QStringLiteral(" failed: ") + folded.clause()
            + QStringLiteral(". ") + parts.join(QStringLiteral(" and ")) + u' '
            + (live.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"))
            + QStringLiteral(" already live on Facebook (") + live.join(QStringLiteral(", "))
            + QStringLiteral("); post the rest by hand.");
        PublishResult::PartialDetails details;
        details.additionalRemoteIds = live.mid(1);
        details.publishedAt = m_clock();
        co_return PublishResult::partialFailure(
            error, live.first(), post ? std::optional<QString>(post->url) : std::nullopt, details);
    }
    PublishResult::OkDetails details;
    if (post) {
        details.remoteUrl = post->url;
        details.additionalRemoteIds = ids;
        co_return PublishResult::ok(m_clock(), post->id, details);
    }
    if (const QString page = account.configString(QStringLiteral("page_url")); !page.isEmpty())
        details.remoteUrl = page;
    details.additionalRemoteIds = ids.mid(1);
    co_return PublishResult::ok(m_clock(), ids.first(), details);
}

QCoro::Task<QString> FacebookAdapter::publishStory(
    FacebookGraph& graph, QString pageId, MediaAttachment frame, QString label, AdapterContext& context) const
{
    const QString edge = pageId + u'/';
    FacebookGraph* g = &graph;
    const UploadBody body = co_await context.uploadBody(frame);
    if (frame.isVideo()) {
        context.uploading(frame,
            QStringLiteral("Uploading ") + label + QStringLiteral(" (") + megabytes(body.size())
                + QStringLiteral(" MB)"),
            QStringLiteral("story"));
        const TextPairs start { { QStringLiteral("upload_phase"), QStringLiteral("start") } };
        const Json started = co_await graph.form(edge + QStringLiteral("video_stories"), start);
        const QString videoId = requireGraphString(started, "video_id", QStringLiteral("a video id"));
        const QUrl upload
            = graph.ownAddress(requireGraphString(started, "upload_url", QStringLiteral("an upload address")),
                QStringLiteral("an upload address for the story video"));
        auto sending = graph.sendStoryVideo(upload, body);
        const Json uploaded = co_await std::move(sending);
        if (answer::flag(uploaded, "success") == std::optional<bool>(false))
            refusePost(PublishErrorKind::platform, QStringLiteral("Facebook did not take the story video"),
                JsonApi::rawText(QString::fromStdString(uploaded.dump())));
        const TextPairs finish { { QStringLiteral("upload_phase"), QStringLiteral("finish") },
            { QStringLiteral("video_id"), videoId } };
        auto finishedCall = [g, edge, finish]() -> QCoro::Task<Json> {
            co_return co_await g->form(edge + QStringLiteral("video_stories"), finish);
        };
        const Json finished = co_await context.creating(QStringLiteral("Publishing ") + label, finishedCall);
        co_return storyPostId(finished, videoId);
    }
    context.uploading(frame, QStringLiteral("Uploading ") + label, QStringLiteral("story"));
    const TextPairs unpublished { { QStringLiteral("published"), QStringLiteral("false") } };
    const Json photo = co_await graph.upload(edge + QStringLiteral("photos"), unpublished, frame, body);
    const QString photoId = requireGraphString(photo, "id", QStringLiteral("a photo id"));
    const TextPairs story { { QStringLiteral("photo_id"), photoId } };
    auto storyCall = [g, edge, story]() -> QCoro::Task<Json> {
        co_return co_await g->form(edge + QStringLiteral("photo_stories"), story);
    };
    const Json published = co_await context.creating(QStringLiteral("Publishing ") + label, storyCall);
    co_return storyPostId(published, photoId);
}

// ---- held posts ----

QCoro::Task<void> FacebookAdapter::cancelScheduled(
    PublishResult result, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    if (account.tier != PlatformTier::byokApi)
        refusePost(PublishErrorKind::unsupported, QStringLiteral("This Facebook account is set up for hand-off only."));
    QStringList ids;
    for (const QString& id : result.allRemoteIds())
        if (!id.trimmed().isEmpty())
            ids << id.trimmed();
    if (ids.isEmpty())
        refusePost(PublishErrorKind::platform,
            QStringLiteral(
                "PELMORA did not record which Facebook post is scheduled; delete it in Meta Business Suite > "
                "Planner."));
    const QString token = secrets.value(QStringLiteral("access_token"));
    if (token.isEmpty())
        refusePost(PublishErrorKind::auth, QStringLiteral("No Facebook Page token stored; reconnect the account."));
    FacebookGraph graph(context, m_hosts, token, secrets.value(QStringLiteral("app_secret")));
    FacebookGraph* g = &graph;
    for (const QString& id : ids) {
        context.progress(QStringLiteral("Removing the post Facebook is holding"));
        auto removeCall = [g, id]() -> QCoro::Task<PelmoraResponse> { co_return co_await g->remove(id); };
        const FailureScene scene { QStringLiteral("Facebook") };
        const PelmoraResponse response = co_await funnelled(facebookErrors(), scene, m_clock, removeCall);
        if (JsonApi::succeeded(response)) {
            if (answer::flag(response.jsonMap(), "success") == std::optional<bool>(false))
                refusePost(PublishErrorKind::platform, QStringLiteral("Facebook did not delete the scheduled post"),
                    JsonApi::rawText(response.body()));
            continue;
        }
        const HttpFailure refused(response);
        if (goneAlready().match(removalKey(facebookGraphError(refused)), response.statusCode))
            continue;
        throw AdapterException(mapGraphFailure(refused, QStringLiteral("Removing the scheduled post"), m_clock()));
    }
}

} // namespace pelmora
