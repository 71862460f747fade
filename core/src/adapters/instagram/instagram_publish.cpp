// The publishing side of the Instagram adapter: every file on the media host first, then a container per
// item (waited for until Instagram has fetched and processed it), the feed post, the story frames one by one,
// and the copies taken off the media host again whatever happened.

#include "adapters/answer_reader.h"
#include "adapters/failure_funnel.h"
#include "adapters/graph/graph_progress.h"
#include "adapters/instagram/instagram_adapter.h"
#include "model/post_placement.h"
#include "util/cancellation.h"

namespace pelmora {

namespace {

// Ends the run by throwing, so the checks in publishApi() need no return after it. The exception
// passes through publish(), which first removes the hosted copies and then throws it on. Retryable
// is off unless asked for, since a missing token or a rejected post fails the same way next time.
[[noreturn]] void fail(PublishErrorKind kind, const QString& message, bool retryable = false)
{
    throw AdapterException(PublishError::of(kind, message, retryable));
}

// Takes its own copy to change, and skips an empty text because it has no first character to write
// to. It turns the label "story frame 2 of 3" into the start of a sentence.
QString capitalised(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

/// A failure folded into a partial result; none for one that is no failure of the exchange with Instagram.
std::optional<PublishError> errorOf(const std::exception_ptr& failure, const DateTime& now)
{
    // A cancellation is folded too, so that a run stopped between two stories can still report
    // what is already live. A malformed answer or a bug gives none, upon which publishStories()
    // throws the original exception on.
    switch (classifyFailure(failure)) {
    case FailureClass::cancelled:
        return PublishError::of(PublishErrorKind::cancelled, QStringLiteral("Cancelled"), false);
    case FailureClass::decided:
    case FailureClass::refused:
    case FailureClass::timedOut:
    case FailureClass::transport:
        return describeFailure(failure, instagramErrors(), { QStringLiteral("Instagram") }, now);
    case FailureClass::malformed:
    case FailureClass::bug:
        break;
    }
    return std::nullopt;
}

/// The media host's refusals that a later try may get past: a server error and a rate limit. Any other is
/// the host's set-up.
const ErrorTable& hostRefusals()
{
    // Built on the first call and shared afterwards. A status without a row is what hostFailure()
    // reports as a configuration error: 429 finds the row and may be retried, 403 finds none and
    // may not.
    static const ErrorTable table = {
        { .statuses = serverErrorStatuses() + QList<int> { 429 },
            .kind = PublishErrorKind::network,
            .retryable = true },
    };
    return table;
}

/// The error of an upload the media host did not take.
PublishError hostFailure(const std::exception_ptr& failure, const QString& host, const DateTime& now)
{
    // The cases run from the most specific to the most general: the host's own exception, an HTTP
    // refusal, an error already decided, a broken connection. The last return takes whatever is
    // left and blames the set-up, so a new case has to go above it.
    if (const auto refused = failureOf<MediaHostException>(failure))
        return refused->toPublishError();
    if (const auto refused = refusalOf(failure)) {
        const int status = refused->response().statusCode;
        const QString message = QStringLiteral("Your media host (") + host
            + QStringLiteral(") refused the upload: HTTP ") + QString::number(status);
        const ErrorRow* row = hostRefusals().match(std::nullopt, status);
        PublishError out
            = PublishError::of(row ? row->kind : PublishErrorKind::configuration, message, row && row->retryable);
        out.statusCode = status;
        // The waiting time is taken over just for refusals that may be retried; for a set-up
        // problem it would suggest that waiting helps.
        if (row)
            out.retryAfter = refused->response().retryAfter(now);
        return out;
    }
    if (const auto decided = failureOf<AdapterException>(failure))
        return decided->error();
    if (isTransportError(failure))
        return PublishError::of(PublishErrorKind::network,
            QStringLiteral("Could not reach your media host (") + host + QStringLiteral("): ")
                + transportMessage(failure),
            true, transportDetails(failure));
    // Cancellations and bugs leave this function as the exceptions they were. Otherwise the final
    // return would present a cancelled upload as a badly configured media host.
    if (classifyFailure(failure) == FailureClass::cancelled || classifyFailure(failure) == FailureClass::bug)
        std::rethrow_exception(failure);
    return PublishError::of(PublishErrorKind::configuration,
        QStringLiteral("Your media host (") + host + QStringLiteral(") failed: ") + errorText(failure));
}

TextPairs addressOf(const MediaAttachment& m, const QString& url)
{
    // Instagram gets a link, not the file, and the name of the field tells it what to expect
    // behind that link.
    return { { m.isVideo() ? QStringLiteral("video_url") : QStringLiteral("image_url"), url } };
}

} // namespace

ProgressShape InstagramAdapter::progressShape(const PostVariant& variant) const
{
    // The same split as in publishApi(): a story has no feed items, a feed post has no frames, and
    // a post for both fills both lists. The two places must agree, or the progress would be laid
    // out for other steps than those that run.
    const PostPlacement placement = placementOf(variant);
    const MediaList feed = placement == PostPlacement::story ? MediaList {} : variant.media;
    const MediaList frames = placement == PostPlacement::feed ? MediaList {} : storyFrames(variant);
    // One slot an item, whichever placements it goes to.
    QList<ProgressSlot> slots;
    for (const MediaList& list : { feed, frames })
        for (const MediaAttachment& m : list)
            slots.append(ProgressSlot::of(m));
    return feedAndStoryProgress(ProgressFamily::pullFromUrl, slots, static_cast<int>(frames.size()), !feed.isEmpty());
}

QCoro::Task<PublishResult> InstagramAdapter::publish(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    // An account on another tier gets a failed result instead of an exception, before anything is
    // uploaded.
    if (account.tier != PlatformTier::byokApi)
        co_return PublishResult::failure(PublishError::of(PublishErrorKind::unsupported,
            QStringLiteral(
                "This Instagram account uses hand-off: PELMORA prepares the post and you press Share in Instagram")));
    // Owned jointly with publishApi(), which adds each copy as soon as it is uploaded. When that
    // call throws, the list survives here and still names what has to be deleted.
    auto hosted = std::make_shared<QList<HostedMedia>>();
    std::exception_ptr failure;
    std::optional<PublishResult> result;
    try {
        result = co_await publishApi(std::move(variant), std::move(account), std::move(secrets), context, hosted);
    } catch (...) {
        // The exception is kept for later because C++ allows no co_await inside a catch block, and
        // the deletions below have to be awaited.
        failure = std::current_exception();
    }
    // The copies on the media host go whatever happened.
    if (const MediaHostPtr host = context.mediaHost()) {
        // Without a media host the loop is not reached, and nothing is missed: publishApi()
        // refuses to start without one, so the list is empty then.
        for (const HostedMedia& copy : *hosted) {
            std::exception_ptr lost;
            try {
                // Each copy has its own try, so one failed deletion costs a warning in the log and
                // the remaining copies are still removed. It never changes the outcome of the
                // post.
                co_await host->delete_(copy);
            } catch (...) {
                lost = std::current_exception();
            }
            if (lost)
                context.log().warn(QStringLiteral("Could not delete ") + copy.url.toString(QUrl::RemoveQuery)
                    + QStringLiteral(" from ") + host->name() + QStringLiteral(": ") + errorText(lost));
        }
    }
    // Thrown after the clean-up, so the caller sees the original failure. Past this point the
    // result is set, because publishApi() either returned one or threw.
    if (failure)
        std::rethrow_exception(failure);
    co_return *result;
}

/// What one publish through the API carries from step to step.
struct InstagramAdapter::ApiRun {
    // publishApi() fills these members by position, so their order is part of the contract: the
    // user and the token are both strings, and swapping them would still compile.
    InstagramApi client;
    QString user;
    QString token;
    QString caption;
    // From the id of an attachment to its public link on the media host. The feed and the story
    // frames both look their links up here.
    QHash<QString, QString> addresses;
    // Set once the feed post is live. publishStories() and the final result use it to tell a post
    // with stories from stories alone.
    std::optional<QString> postId;
    std::optional<QString> postUrl;
    QStringList storyIds;
    std::optional<QString> firstStoryUrl;
};

namespace {

/// Every distinct file of the feed and the story, in order.
MediaList distinctFiles(const MediaList& feed, const MediaList& frames)
{
    // A post for both feed and story can name the same file in both lists. With feed a, b and
    // frames a, b the result is a, b: two uploads instead of four, with both placements sharing
    // the links.
    MediaList files;
    QSet<QString> seen;
    for (const MediaList& list : { feed, frames })
        for (const MediaAttachment& m : list)
            if (!seen.contains(m.id)) {
                seen.insert(m.id);
                files << m;
            }
    return files;
}

/// The container of a feed post of one photo or one Reel.
TextPairs singleFields(const MediaAttachment& m, const QString& url, const QString& caption, const PostVariant& variant)
{
    TextPairs fields;
    if (m.isVideo()) {
        fields << std::pair { QStringLiteral("media_type"), QStringLiteral("REELS") }
               << std::pair { QStringLiteral("video_url"), url };
        if (!caption.isEmpty())
            fields << std::pair { QStringLiteral("caption"), caption };
        // An option that was never set adds no field, which leaves the choice to Instagram. An
        // explicit "off" is different and is sent as "false".
        if (const auto share = variant.extraAs<bool>("shareToFeed"))
            fields << std::pair { QStringLiteral("share_to_feed"),
                *share ? QStringLiteral("true") : QStringLiteral("false") };
        if (const auto offset = variant.extraAs<std::int64_t>("thumbOffsetMs"))
            fields << std::pair { QStringLiteral("thumb_offset"), QString::number(*offset) };
    } else {
        fields << std::pair { QStringLiteral("image_url"), url };
        if (!caption.isEmpty())
            fields << std::pair { QStringLiteral("caption"), caption };
        // Trimmed before the test, so an alt text of blanks is left out like a missing one. The
        // video branch sends none.
        if (const QString alt = m.altText.value_or(QString()).trimmed(); !alt.isEmpty())
            fields << std::pair { QStringLiteral("alt_text"), alt };
    }
    return fields;
}

} // namespace

QCoro::Task<PublishResult> InstagramAdapter::publishApi(PostVariant variant, ConnectedAccount account,
    SecretMap secrets, AdapterContext& context, std::shared_ptr<QList<HostedMedia>> hosted) const
{
    const MediaHostPtr host = context.mediaHost();
    if (!host)
        fail(PublishErrorKind::configuration,
            QStringLiteral("Instagram downloads media from a public link: set up a media host in Settings first"));
    // The checks are repeated at the moment of publishing, ahead of the first upload. Just the
    // first error is reported; lesser findings do not stop the post.
    for (const ValidationIssue& found : validate(variant, account))
        if (found.severity == IssueSeverity::error)
            fail(PublishErrorKind::validation, found.message);
    const QString token = secrets.value(QStringLiteral("access_token"));
    if (token.isEmpty())
        fail(PublishErrorKind::auth, QStringLiteral("No Instagram token stored; reconnect"));
    const QString user = account.configString(QStringLiteral("igUserId"));
    if (user.isEmpty())
        fail(PublishErrorKind::configuration, QStringLiteral("Instagram account id missing; reconnect the account"));

    const PostPlacement placement = placementOf(variant);
    const MediaList feed = placement == PostPlacement::story ? MediaList {} : variant.media;
    const MediaList frames = placement == PostPlacement::feed ? MediaList {} : storyFrames(variant);

    // Every distinct file on the host first.
    const MediaList files = distinctFiles(feed, frames);
    // All uploads come before the first container, so a refusal by the media host ends the run
    // while nothing is live on Instagram yet.
    QHash<QString, QString> addresses = co_await hostFiles(files, host, context, hosted);

    ApiRun run { api(context), user, token, variant.text.trimmed(), std::move(addresses), {}, {}, {}, {} };
    // The feed post goes before the stories. If it fails, the exception ends the run with no story
    // published; if it succeeds, its id is there for a later partial result.
    if (!feed.isEmpty())
        co_await publishFeed(run, feed, variant, context);
    std::optional<PublishResult> stopped = co_await publishStories(run, frames, context);
    if (stopped)
        co_return std::move(*stopped);

    PublishResult::OkDetails details;
    // The feed post is the main result when there is one, with the stories as additional ids. With
    // stories s1, s2, s3 alone, s1 becomes the main id and mid(1) gives s2, s3. That path needs at
    // least one published frame, as first() must not be called on an empty list.
    if (run.postId) {
        details.remoteUrl = run.postUrl;
        details.additionalRemoteIds = run.storyIds;
        co_return PublishResult::ok(m_clock(), *run.postId, details);
    }
    details.remoteUrl = run.firstStoryUrl;
    details.additionalRemoteIds = run.storyIds.mid(1);
    co_return PublishResult::ok(m_clock(), run.storyIds.first(), details);
}

QCoro::Task<QHash<QString, QString>> InstagramAdapter::hostFiles(
    MediaList files, MediaHostPtr host, AdapterContext& context, std::shared_ptr<QList<HostedMedia>> hosted) const
{
    QHash<QString, QString> addresses;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const MediaAttachment& m = files[i];
        context.uploading(m,
            QStringLiteral("Uploading ") + (m.isVideo() ? QStringLiteral("video ") : QStringLiteral("image "))
                + QString::number(i + 1) + QStringLiteral(" of ") + QString::number(files.size())
                + QStringLiteral(" to ") + host->name() + QStringLiteral("…"));
        std::exception_ptr refused;
        std::optional<HostedMedia> copy;
        try {
            MediaUploadOptions options;
            // Asks the host to keep the copy for 24 hours, although publish() deletes it when the
            // run ends. The link has to work for as long as Instagram may still be fetching the
            // file.
            options.ttl = std::chrono::seconds(86'400);
            options.via = context.http();
            copy = co_await context.hostMedia(host, m, options);
        } catch (...) {
            refused = std::current_exception();
        }
        // hostFailure() may throw by itself, in which case a cancellation leaves here unchanged
        // and is not wrapped as an adapter error.
        if (refused)
            throw AdapterException(hostFailure(refused, host->name(), m_clock()));
        // Recorded directly after each upload and not at the end of the loop. If the third of
        // three files is refused, the first two are already listed and publish() can delete them.
        hosted->append(*copy);
        // Fully encoded, because the text is sent to Instagram as a link and must hold no raw
        // spaces or other characters that need escaping.
        addresses.insert(m.id, copy->url.toString(QUrl::FullyEncoded));
    }
    co_return addresses;
}

QCoro::Task<QString> InstagramAdapter::readyContainer(
    ApiRun& run, TextPairs fields, QString label, AdapterContext& context) const
{
    context.serverWait(QStringLiteral("Sending ") + label + QStringLiteral(" to Instagram…"));
    const QString id = co_await run.client.createContainer(run.user, run.token, fields, label);
    // A container becomes visible only through the later publish call. Waiting here keeps the
    // callers from publishing one whose media Instagram has not finished processing.
    co_await run.client.waitUntilFinished(id, run.token, label);
    co_return id;
}

QCoro::Task<void> InstagramAdapter::publishFeed(
    ApiRun& run, MediaList feed, PostVariant variant, AdapterContext& context) const
{
    QString container;
    // The caller makes sure that the feed is not empty, so the other branch means two or more
    // files, which Instagram takes as a carousel.
    if (feed.size() == 1) {
        const MediaAttachment& m = feed.first();
        const TextPairs fields = singleFields(m, run.addresses.value(m.id), run.caption, variant);
        const QString label = m.isVideo() ? QStringLiteral("your Reel") : QStringLiteral("your photo");
        container = co_await readyContainer(run, fields, label, context);
    } else {
        container = co_await carouselContainer(run, feed, context);
    }
    run.postId
        = co_await run.client.publish(run.user, run.token, container, QStringLiteral("Publishing to Instagram…"));
    run.postUrl = co_await run.client.permalink(*run.postId, run.token);
}

QCoro::Task<QString> InstagramAdapter::carouselContainer(ApiRun& run, MediaList feed, AdapterContext& context) const
{
    QStringList children;
    const int n = static_cast<int>(feed.size());
    // Items are created and awaited one after another, so the first that fails stops the carousel
    // before its parent container exists. The ids collect in the order of the files, which is the
    // order sent in "children".
    for (int i = 0; i < n; ++i) {
        const MediaAttachment& m = feed[i];
        const QString what
            = QStringLiteral("carousel item ") + QString::number(i + 1) + QStringLiteral(" of ") + QString::number(n);
        context.serverWait(QStringLiteral("Sending ") + what + QStringLiteral(" to Instagram…"));
        TextPairs fields { { QStringLiteral("is_carousel_item"), QStringLiteral("true") } };
        // Only videos name their media type; for a photo the image link alone says what it is.
        if (m.isVideo())
            fields << std::pair { QStringLiteral("media_type"), QStringLiteral("VIDEO") };
        fields << addressOf(m, run.addresses.value(m.id));
        if (!m.isVideo())
            if (const QString alt = m.altText.value_or(QString()).trimmed(); !alt.isEmpty())
                fields << std::pair { QStringLiteral("alt_text"), alt };
        const QString id = co_await run.client.createContainer(run.user, run.token, fields, what);
        co_await run.client.waitUntilFinished(id, run.token, what);
        children << id;
    }
    context.serverWait(QStringLiteral("Assembling the carousel…"));
    // The parent refers to its items by id, joined with commas as in "11,12,13". The caption
    // belongs to the parent, so none of the items carries one.
    TextPairs fields { { QStringLiteral("media_type"), QStringLiteral("CAROUSEL") },
        { QStringLiteral("children"), children.join(u',') } };
    if (!run.caption.isEmpty())
        fields << std::pair { QStringLiteral("caption"), run.caption };
    const QString what = QStringLiteral("the carousel");
    const QString container = co_await run.client.createContainer(run.user, run.token, fields, what);
    co_await run.client.waitUntilFinished(container, run.token, what);
    co_return container;
}

QCoro::Task<std::optional<PublishResult>> InstagramAdapter::publishStories(
    ApiRun& run, MediaList frames, AdapterContext& context) const
{
    const int n = static_cast<int>(frames.size());
    // Frames are published one by one in their order. An empty list skips the loop and returns
    // none, which tells publishApi() that nothing stopped.
    for (int k = 0; k < n; ++k) {
        const MediaAttachment& m = frames[k];
        const QString label = n == 1
            ? QStringLiteral("your story")
            : QStringLiteral("story frame ") + QString::number(k + 1) + QStringLiteral(" of ") + QString::number(n);
        std::exception_ptr failure;
        try {
            TextPairs fields { { QStringLiteral("media_type"), QStringLiteral("STORIES") } };
            fields << addressOf(m, run.addresses.value(m.id));
            const QString container = co_await readyContainer(run, fields, label, context);
            const QString id = co_await run.client.publish(run.user, run.token, container,
                QStringLiteral("Publishing ") + label + QStringLiteral(" to Instagram…"));
            // Asked for once, for the first frame of a run without a feed post, since a feed post
            // supplies the link otherwise. The test relies on the id being added after it.
            if (run.storyIds.isEmpty() && !run.postId)
                run.firstStoryUrl = co_await run.client.permalink(id, run.token);
            run.storyIds << id;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            continue;
        const auto folded = errorOf(failure, m_clock());
        // While nothing is live the failure is thrown on as an ordinary one and keeps whatever
        // retry advice it has. Once a post or a frame is out, it becomes a partial result instead.
        if (!folded || (!run.postId && run.storyIds.isEmpty()))
            std::rethrow_exception(failure);
        co_return storyStopped(run, label, *folded);
    }
    co_return std::nullopt;
}

PublishResult InstagramAdapter::storyStopped(const ApiRun& run, const QString& label, const PublishError& folded) const
{
    // The feed post first, then the frames in order. publishStories() calls this only when at
    // least one of them is live, which is what allows first() below.
    QStringList live;
    QStringList parts;
    if (run.postId) {
        live << *run.postId;
        parts << QStringLiteral("the post");
    }
    live << run.storyIds;
    if (!run.storyIds.isEmpty())
        parts << QString::number(run.storyIds.size())
                + (run.storyIds.size() == 1 ? QStringLiteral(" story frame") : QStringLiteral(" story frames"));
    PublishError error = folded;
    // A new attempt would start from the beginning and post the live parts a second time, so both
    // the retry flag and its waiting time are cleared.
    error.retryable = false;
    error.retryAfter.reset();
    // With post 17 and frame 18 live, a failure of the second of three frames ends in "the post
    // and 1 story frame are already live on Instagram (17, 18); post the rest by hand." The verb
    // follows the number of ids, so a single live item gives "is".
    error.message = capitalised(label) + QStringLiteral(" failed: ") + folded.clause() + QStringLiteral(". ")
        + parts.join(QStringLiteral(" and ")) + u' ' + (live.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"))
        + QStringLiteral(" already live on Instagram (") + live.join(QStringLiteral(", "))
        + QStringLiteral("); post the rest by hand.");
    PublishResult::PartialDetails details;
    details.additionalRemoteIds = live.mid(1);
    details.publishedAt = m_clock();
    return PublishResult::partialFailure(error, live.first(), run.postUrl, details);
}

} // namespace pelmora
