// The publishing side of the Threads adapter: media placed on the person's host for Threads to fetch, one
// container per part (a carousel for several media), each published as a reply to the part before, and the
// placed copies taken down again whatever the outcome.

#include "adapters/failure_funnel.h"
#include "adapters/threads/threads_adapter.h"

#include "adapters/answer_reader.h"
#include "util/cancellation.h"

#include <exception>
#include <stdexcept>
#include <utility>

namespace pelmora {

namespace {

// Wraps a fixed message, read as UTF-8, in a failed result. publish returns it before any copy is
// placed or any container created, so these early exits have nothing to clean up.
PublishResult refusal(PublishErrorKind kind, const char* message)
{
    return PublishResult::failure(PublishError::of(kind, QString::fromUtf8(message)));
}

// Describes one picture or video by the public address Threads downloads it from. The spoiler
// argument says whether this container may carry the mark itself: mediaContainer passes true for a
// lone item and false for carousel children, whose parent carries it instead.
TextPairs mediaParams(const MediaAttachment& item, const QString& address, bool sensitive, bool spoiler)
{
    TextPairs params;
    params.append({ QStringLiteral("media_type"), item.isVideo() ? QStringLiteral("VIDEO") : QStringLiteral("IMAGE") });
    params.append({ item.isVideo() ? QStringLiteral("video_url") : QStringLiteral("image_url"), address });
    // Alt text that is missing or blank after trimming is left out rather than sent empty.
    if (const QString alt = item.altText.value_or(QString()).trimmed(); !alt.isEmpty())
        params.append({ QStringLiteral("alt_text"), alt });
    if (spoiler && sensitive)
        params.append({ QStringLiteral("is_spoiler_media"), QStringLiteral("true") });
    return params;
}

} // namespace

/// What one attempt works with, and what it has placed and posted so far.
struct ThreadsAdapter::Attempt {
    PostVariant variant;
    // A plain post is a list of one, so the same loop publishes posts and threads.
    QStringList parts;
    QString userId;
    MediaHostPtr host;
    ThreadsApi client;
    // Not owned: it points at the context given to publish, which has to outlive the coroutine.
    AdapterContext* context;
    ThreadsStatusSink serverWait;
    ThreadsStatusSink progress;
    QString link;
    // Index of the part that gets the link attachment; empty when the variant has no link.
    std::optional<int> linkPart;
    // Grows after each successful upload, so it also covers a carousel that broke off halfway.
    QList<HostedMedia> hosted;
    // Ids of the live parts in order, those of an earlier attempt included. Its size is therefore
    // the index of the next part to publish.
    QStringList posted;

    int count() const { return static_cast<int>(parts.size()); }
};

QCoro::Task<PublishResult> ThreadsAdapter::publish(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    if (account.tier == PlatformTier::handoff)
        co_return refusal(
            PublishErrorKind::unsupported, "This Threads account uses hand-off; PELMORA opens the composer instead");
    const auto tokens = OAuthTokens::fromSecrets(secrets);
    if (!tokens)
        co_return refusal(PublishErrorKind::auth, "Threads is not connected; reconnect the account");
    const QString userId = account.configString(QStringLiteral("user_id"));
    if (userId.isEmpty())
        co_return refusal(PublishErrorKind::auth, "The Threads user id is missing; reconnect the account");

    const QStringList parts = variant.isThread() ? variant.threadParts : QStringList { variant.text };
    const int n = static_cast<int>(parts.size());
    QStringList posted;
    // A retry of a broken thread carries on after the parts already live.
    if (n >= 2 && variant.postedThreadIds.size() < n)
        posted = variant.postedThreadIds;
    // Media goes with the first part. A resumed thread already has that part live, so it neither
    // uploads again nor needs a media host.
    const bool mediaToPlace = posted.isEmpty() && !variant.media.isEmpty();
    const MediaHostPtr host = context.mediaHost();
    if (mediaToPlace && !host)
        co_return refusal(PublishErrorKind::configuration,
            "Threads downloads images and videos from a public web address. Set up a media host in Settings > Media "
            "hosting, or post text only.");

    AdapterContext* ctx = &context;
    Attempt a { variant, parts, userId, host, apiFor(context, tokens->accessToken), ctx,
        [ctx](const QString& s) { ctx->serverWait(s); }, [ctx](const QString& s) { ctx->progress(s); },
        variant.link.value_or(QString()), std::nullopt, {}, std::move(posted) };
    if (!a.link.isEmpty()) {
        // Part 0 is the fallback. The loop moves the link to the first part whose text contains
        // it: if only the third part does, i reaches 2 and linkPart becomes 2.
        a.linkPart = 0;
        for (int i = 0; i < n; ++i)
            if (parts[i].contains(a.link)) {
                a.linkPart = i;
                break;
            }
    }

    // The exception is kept rather than handled in the catch block, because C++ does not allow
    // co_await there and removePlaced has to run after success and failure alike.
    std::exception_ptr failure;
    std::optional<QString> permalink;
    try {
        // With three parts and one stored id the loop starts at 1, so part 0 is not posted twice.
        for (int i = static_cast<int>(a.posted.size()); i < n; ++i)
            co_await publishPart(a, i);
        permalink = co_await a.client.permalink(a.posted.first());
    } catch (...) {
        failure = std::current_exception();
    }
    co_await removePlaced(a);
    co_return outcome(a, failure, permalink);
}

// Uploads one item to the media host and returns its fully percent-encoded address. The position k
// counts from 1 because it is shown to the person, as in "image 2 of 3".
QCoro::Task<QString> ThreadsAdapter::place(Attempt& a, MediaAttachment item, int k, int m) const
{
    AdapterContext* ctx = a.context;
    ctx->uploading(item,
        QStringLiteral("Uploading ") + (item.isVideo() ? QStringLiteral("video ") : QStringLiteral("image "))
            + QString::number(k) + QStringLiteral(" of ") + QString::number(m) + QStringLiteral(" to ")
            + a.host->name());
    MediaUploadOptions options;
    options.ttl = mediaTtl;
    options.via = ctx->http();
    HostedMedia hosted;
    try {
        hosted = co_await ctx->hostMedia(a.host, item, options);
    } catch (const MediaHostException& e) {
        throw AdapterException(e.toPublishError());
    }
    // Recorded before the address is handed on, so that removePlaced still finds this copy if
    // creating the container fails later.
    a.hosted.append(hosted);
    co_return hosted.url.toString(QUrl::FullyEncoded);
}

// Turns the media into one container that is ready to publish. A single item becomes its own
// container; several become child containers joined by a carousel parent. The caller's text and
// reply parameters go on the container that gets published, not on the children.
QCoro::Task<QString> ThreadsAdapter::mediaContainer(Attempt& a, TextPairs params) const
{
    ThreadsApi* api = &a.client;
    const MediaList& media = a.variant.media;
    if (media.size() == 1) {
        const QString address = co_await place(a, media.first(), 1, 1);
        TextPairs all = mediaParams(media.first(), address, a.variant.sensitive, true);
        all.append(params);
        const QString id = co_await api->createContainer(a.userId, all);
        co_await api->waitUntilReady(id, a.serverWait, ThreadsApi::defaultLadder, address);
        co_return id;
    }
    QStringList children;
    const int m = static_cast<int>(media.size());
    for (int k = 0; k < m; ++k) {
        const QString address = co_await place(a, media[k], k + 1, m);
        TextPairs child = mediaParams(media[k], address, a.variant.sensitive, false);
        child.append({ QStringLiteral("is_carousel_item"), QStringLiteral("true") });
        const QString id = co_await api->createContainer(a.userId, child);
        // Each child has to be ready before the parent lists its id, and the wait also finishes
        // before the next item is uploaded.
        co_await api->waitUntilReady(id, a.serverWait, ThreadsApi::defaultLadder, address);
        children << id;
    }
    TextPairs carousel { { QStringLiteral("media_type"), QStringLiteral("CAROUSEL") },
        { QStringLiteral("children"), children.join(u',') } };
    if (a.variant.sensitive)
        carousel.append({ QStringLiteral("is_spoiler_media"), QStringLiteral("true") });
    carousel.append(params);
    const QString id = co_await api->createContainer(a.userId, carousel);
    co_await api->waitUntilReady(id, a.serverWait);
    co_return id;
}

// Builds the parameters a part has in common whether it carries media or text. It reads the last
// posted id, so it must run after the part before has been published.
TextPairs ThreadsAdapter::partParams(const Attempt& a, int i)
{
    TextPairs params;
    if (!a.parts[i].trimmed().isEmpty())
        params.append({ QStringLiteral("text"), a.parts[i] });
    if (!a.posted.isEmpty())
        params.append({ QStringLiteral("reply_to_id"), a.posted.last() });
    // Reply control and topic tag are sent with the opening part alone. A value outside the
    // accepted list, or a tag topicTagProblem objects to, is dropped silently and the post still
    // goes out.
    if (i == 0) {
        if (const auto reply = answer::text(a.variant.extra, "reply_control"); reply
            && (*reply == u"everyone" || *reply == u"accounts_you_follow" || *reply == u"mentioned_only"
                || *reply == u"parent_post_author_only" || *reply == u"followers_only"))
            params.append({ QStringLiteral("reply_control"), *reply });
        if (const auto tag = answer::text(a.variant.extra, "topic_tag"); tag && !topicTagProblem(*tag))
            params.append({ QStringLiteral("topic_tag"), *tag });
    }
    return params;
}

// Publishes part i in two steps, first the container and then its release, and appends the new id
// to posted. Parts must go in order, since each one replies to the last id there.
QCoro::Task<void> ThreadsAdapter::publishPart(Attempt& a, int i) const
{
    ThreadsApi* api = &a.client;
    const int n = a.count();
    const TextPairs params = partParams(a, i);
    QString container;
    if (i == 0 && !a.variant.media.isEmpty()) {
        container = co_await mediaContainer(a, params);
    } else {
        TextPairs text { { QStringLiteral("media_type"), QStringLiteral("TEXT") } };
        text.append(params);
        // The link attachment belongs to text containers; a first part with media takes the other
        // branch and gets none.
        if (a.linkPart == i)
            text.append({ QStringLiteral("link_attachment"), a.link });
        container = co_await api->createContainer(a.userId, text, a.serverWait);
        co_await api->waitUntilReady(
            container, a.serverWait, ThreadsApi::textLadder, std::nullopt, QStringLiteral("the post"));
    }
    const QString label = n == 1
        ? QStringLiteral("Publishing to Threads")
        : QStringLiteral("Publishing part ") + QString::number(i + 1) + QStringLiteral(" of ") + QString::number(n);
    // The closure holds its own copies of the ids and the sink, but api points into the attempt,
    // which must stay alive while the call runs.
    auto call = [api, userId = a.userId, container, progress = a.progress]() -> QCoro::Task<QString> {
        co_return co_await api->publishContainer(userId, container, progress);
    };
    // The id is appended once the call has succeeded. If it throws, posted still lists just the
    // live parts, which is what outcome reports and a retry resumes from.
    a.posted << co_await a.context->creating(label, call);
}

QCoro::Task<void> ThreadsAdapter::removePlaced(Attempt& a) const
{
    // The copies go whatever happened: Threads has fetched what it needed, or will not need it.
    const MediaHostPtr host = a.host;
    if (!host)
        co_return;
    for (const HostedMedia& hosted : std::as_const(a.hosted)) {
        // A copy without a delete handle cannot be taken down from here, so it is passed over.
        if (!hosted.deleteHandle)
            continue;
        // A failed or cancelled deletion is logged and the loop goes on, so one stubborn copy
        // neither blocks the others nor changes the result of the post.
        const std::exception_ptr deleteFailure
            = co_await bestEffort([&]() -> QCoro::Task<void> { co_await host->delete_(hosted); }, OnCancel::swallow);
        // The query part of the address is kept out of the log.
        if (deleteFailure)
            a.context->log().warn(QStringLiteral("Could not delete ") + hosted.url.toString(QUrl::RemoveQuery)
                    + QStringLiteral(" from ") + host->name(),
                deleteFailure);
    }
}

// Turns the state of the attempt into the result: success when nothing was thrown, plain failure
// when no part is live, and partial failure with the live ids otherwise.
PublishResult ThreadsAdapter::outcome(
    const Attempt& a, std::exception_ptr failure, const std::optional<QString>& permalink) const
{
    const int n = a.count();
    const DateTime now = m_clock();
    if (!failure) {
        PublishResult::OkDetails details;
        details.remoteUrl = permalink;
        // The list of part ids is filled in for threads; a single post is identified by its first
        // id alone.
        if (n >= 2)
            details.threadRemoteIds = a.posted;
        return PublishResult::ok(now, a.posted.first(), details);
    }
    const FailureScene scene { QStringLiteral("Threads"), std::nullopt, static_cast<int>(a.posted.size()) };
    if (a.posted.isEmpty())
        return PublishResult::failure(describeFailure(failure, threadsErrors(), scene, now));
    const PublishError error = describeStop(failure, threadsErrors(), scene, now);
    PublishResult::PartialDetails details;
    details.threadRemoteIds = a.posted;
    // The ids returned here are what publish reads back as postedThreadIds. If two of four parts
    // are live, the next attempt starts at index 2.
    details.resumable = true;
    return PublishResult::partialFailure(error.asResumableThread(a.posted, n), a.posted.first(), std::nullopt, details);
}

} // namespace pelmora
