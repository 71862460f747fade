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

PublishResult refusal(PublishErrorKind kind, const char* message)
{
    return PublishResult::failure(PublishError::of(kind, QString::fromUtf8(message)));
}

TextPairs mediaParams(const MediaAttachment& item, const QString& address, bool sensitive, bool spoiler)
{
    TextPairs params;
    params.append({ QStringLiteral("media_type"), item.isVideo() ? QStringLiteral("VIDEO") : QStringLiteral("IMAGE") });
    params.append({ item.isVideo() ? QStringLiteral("video_url") : QStringLiteral("image_url"), address });
    if (const QString alt = item.altText.value_or(QString()).trimmed(); !alt.isEmpty())
        params.append({ QStringLiteral("alt_text"), alt });
    if (spoiler && sensitive)
        params.append({ QStringLiteral("is_spoiler_media"), QStringLiteral("true") });
    return params;
}

} // namespace

/// What one attempt has placed and posted so far.
struct ThreadsAdapter::Attempt {
    QList<HostedMedia> hosted;
    QStringList posted;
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
    Attempt a;
    // A retry of a broken thread carries on after the parts already live.
    if (n >= 2 && variant.postedThreadIds.size() < n)
        a.posted = variant.postedThreadIds;
    const bool mediaToPlace = a.posted.isEmpty() && !variant.media.isEmpty();
    const MediaHostPtr host = context.mediaHost();
    if (mediaToPlace && !host)
        co_return refusal(PublishErrorKind::configuration,
            "Threads downloads images and videos from a public web address. Set up a media host in Settings > Media "
            "hosting, or post text only.");

    ThreadsApi client = apiFor(context, tokens->accessToken);
    ThreadsApi* api = &client;
    AdapterContext* ctx = &context;
    const ThreadsStatusSink serverWait = [ctx](const QString& s) { ctx->serverWait(s); };
    const ThreadsStatusSink progress = [ctx](const QString& s) { ctx->progress(s); };

    const QString link = variant.link.value_or(QString());
    std::optional<int> linkPart;
    if (!link.isEmpty()) {
        linkPart = 0;
        for (int i = 0; i < n; ++i)
            if (parts[i].contains(link)) {
                linkPart = i;
                break;
            }
    }

    // Places one item on the host and remembers it for the cleanup; its public address.
    const auto place = [&](const MediaAttachment& item, int k, int m) -> QCoro::Task<QString> {
        ctx->uploading(item,
            QStringLiteral("Uploading ") + (item.isVideo() ? QStringLiteral("video ") : QStringLiteral("image "))
                + QString::number(k) + QStringLiteral(" of ") + QString::number(m) + QStringLiteral(" to ")
                + host->name());
        MediaUploadOptions options;
        options.ttl = mediaTtl;
        options.via = ctx->http();
        HostedMedia hosted;
        try {
            hosted = co_await ctx->hostMedia(host, item, options);
        } catch (const MediaHostException& e) {
            throw AdapterException(e.toPublishError());
        }
        a.hosted.append(hosted);
        co_return hosted.url.toString(QUrl::FullyEncoded);
    };

    // The container of the first part when it carries media: one item, or a carousel of them.
    const auto mediaContainer = [&](TextPairs params) -> QCoro::Task<QString> {
        const MediaList& media = variant.media;
        if (media.size() == 1) {
            const QString address = co_await place(media.first(), 1, 1);
            TextPairs all = mediaParams(media.first(), address, variant.sensitive, true);
            all.append(params);
            const QString id = co_await api->createContainer(userId, all);
            co_await api->waitUntilReady(id, serverWait, ThreadsApi::defaultLadder, address);
            co_return id;
        }
        QStringList children;
        const int m = static_cast<int>(media.size());
        for (int k = 0; k < m; ++k) {
            const QString address = co_await place(media[k], k + 1, m);
            TextPairs child = mediaParams(media[k], address, variant.sensitive, false);
            child.append({ QStringLiteral("is_carousel_item"), QStringLiteral("true") });
            const QString id = co_await api->createContainer(userId, child);
            co_await api->waitUntilReady(id, serverWait, ThreadsApi::defaultLadder, address);
            children << id;
        }
        TextPairs carousel { { QStringLiteral("media_type"), QStringLiteral("CAROUSEL") },
            { QStringLiteral("children"), children.join(u',') } };
        if (variant.sensitive)
            carousel.append({ QStringLiteral("is_spoiler_media"), QStringLiteral("true") });
        carousel.append(params);
        const QString id = co_await api->createContainer(userId, carousel);
        co_await api->waitUntilReady(id, serverWait);
        co_return id;
    };

    std::exception_ptr failure;
    std::optional<QString> permalink;
    try {
        for (int i = static_cast<int>(a.posted.size()); i < n; ++i) {
            TextPairs params;
            if (!parts[i].trimmed().isEmpty())
                params.append({ QStringLiteral("text"), parts[i] });
            if (!a.posted.isEmpty())
                params.append({ QStringLiteral("reply_to_id"), a.posted.last() });
            if (i == 0) {
                if (const auto reply = answer::text(variant.extra, "reply_control"); reply
                    && (*reply == u"everyone" || *reply == u"accounts_you_follow" || *reply == u"mentioned_only"
                        || *reply == u"parent_post_author_only" || *reply == u"followers_only"))
                    params.append({ QStringLiteral("reply_control"), *reply });
                if (const auto tag = answer::text(variant.extra, "topic_tag"); tag && !topicTagProblem(*tag))
                    params.append({ QStringLiteral("topic_tag"), *tag });
            }
            QString container;
            if (i == 0 && !variant.media.isEmpty()) {
                container = co_await mediaContainer(params);
            } else {
                TextPairs text { { QStringLiteral("media_type"), QStringLiteral("TEXT") } };
                text.append(params);
                if (linkPart == i)
                    text.append({ QStringLiteral("link_attachment"), link });
                container = co_await api->createContainer(userId, text, serverWait);
                co_await api->waitUntilReady(
                    container, serverWait, ThreadsApi::textLadder, std::nullopt, QStringLiteral("the post"));
            }
            const QString label = n == 1 ? QStringLiteral("Publishing to Threads")
                                         : QStringLiteral("Publishing part ") + QString::number(i + 1)
                    + QStringLiteral(" of ") + QString::number(n);
            auto call = [api, userId, container, progress]() -> QCoro::Task<QString> {
                co_return co_await api->publishContainer(userId, container, progress);
            };
            a.posted << co_await context.creating(label, call);
        }
        permalink = co_await api->permalink(a.posted.first());
    } catch (...) {
        failure = std::current_exception();
    }

    // The copies go whatever happened: Threads has fetched what it needed, or will not need it.
    if (host) {
        for (const HostedMedia& hosted : std::as_const(a.hosted)) {
            if (!hosted.deleteHandle)
                continue;
            const std::exception_ptr deleteFailure = co_await bestEffort(
                [&]() -> QCoro::Task<void> { co_await host->delete_(hosted); }, OnCancel::swallow);
            if (deleteFailure)
                context.log().warn(QStringLiteral("Could not delete ") + hosted.url.toString(QUrl::RemoveQuery)
                        + QStringLiteral(" from ") + host->name(),
                    deleteFailure);
        }
    }

    const DateTime now = m_clock();
    if (!failure) {
        PublishResult::OkDetails details;
        details.remoteUrl = permalink;
        if (n >= 2)
            details.threadRemoteIds = a.posted;
        co_return PublishResult::ok(now, a.posted.first(), details);
    }
    const FailureScene scene { QStringLiteral("Threads"), std::nullopt, static_cast<int>(a.posted.size()) };
    if (a.posted.isEmpty())
        co_return PublishResult::failure(describeFailure(failure, threadsErrors(), scene, now));
    const PublishError error = describeStop(failure, threadsErrors(), scene, now);
    PublishResult::PartialDetails details;
    details.threadRemoteIds = a.posted;
    details.resumable = true;
    co_return PublishResult::partialFailure(
        error.asResumableThread(a.posted, n), a.posted.first(), std::nullopt, details);
}

} // namespace pelmora
