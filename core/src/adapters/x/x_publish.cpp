// The publishing side of the X adapter: every medium of the attempt up first, then one post or a thread of
// replies; a post with more media than X takes for the account is learned from and sent as a thread.

#include "adapters/x/x_adapter.h"

#include "adapters/answer_reader.h"
#include "text/media_packing.h"
#include "util/cancellation.h"

#include <exception>
#include <utility>

namespace pelmora {

namespace {

// Key of a file in the upload map. The NUL between id and path keeps pairs such as "a" + "bc" and
// "ab" + "c" apart.
QString uploadKey(const MediaAttachment& m)
{
    return m.id + QChar(u'\0') + m.path;
}

// Passes on only the four listed values; anything else counts as no setting, so the post is
// created without one.
std::optional<QString> replySettingOf(const PostVariant& variant)
{
    const auto value = answer::nonEmptyText(variant.extra, "replySettings");
    if (value
        && (*value == u"following" || *value == u"mentionedUsers" || *value == u"subscribers" || *value == u"verified"))
        return value;
    return std::nullopt;
}

} // namespace

// Drops one leading "@", so "@ana" becomes "ana"; an account without a handle gives an empty
// string.
QString XAdapter::handleOf(const ConnectedAccount& account)
{
    QString handle = account.handle.value_or(QString());
    if (handle.startsWith(u'@'))
        handle.remove(0, 1);
    return handle;
}

/// What one attempt has done so far.
struct XAdapter::Attempt {
    // Replaced by the copy learn returns, so later steps see the newest media record.
    ConnectedAccount account;
    QStringList parts;
    // Ids of the posts that are up, in thread order. The last one is what the next post replies
    // to, and until a split the size is also the index of the next part to post.
    QStringList posted;
    QString handle;
    std::optional<QString> replySetting;
    /// The part count messages name, grown by the extra posts of a split.
    int total = 0;
    /// The part X refused for holding more media than it takes in one post for the account, and how.
    std::optional<int> refusedAt;
    // Set together with refusedAt; publishWith reads it only after checking that one.
    std::optional<HttpFailure> refusal;
};

namespace {

using Uploads = std::shared_ptr<QHash<QString, QString>>;

// Keeps the order of the media. A file absent from the map would yield an empty id, so
// uploadMissing has to run first.
QStringList idsOf(const Uploads& uploads, const MediaList& media)
{
    QStringList ids;
    for (const MediaAttachment& m : media)
        ids << uploads->value(uploadKey(m));
    return ids;
}

} // namespace

QCoro::Task<PublishResult> XAdapter::publish(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    if (account.tier != PlatformTier::byokApi)
        co_return PublishResult::failure(PublishError::of(
            PublishErrorKind::unsupported, QStringLiteral("This X account posts through hand-off, not the API")));
    auto client = api(account, secrets, context);
    if (!client)
        co_return PublishResult::failure(PublishError::of(PublishErrorKind::auth,
            account.configString(QStringLiteral("authMode")) == u"oauth1"
                ? QStringLiteral("The X keys of this account are missing; reconnect it and paste the four keys again")
                : QStringLiteral("No X sign-in stored for this account; reconnect it")));
    if (xGoesAsArticle(variant)) {
        // Copied out first because the same call moves the variant that holds the article.
        const ArticleDocument article = *variant.article;
        co_return co_await publishArticle(std::move(variant), article, std::move(account), *client, context);
    }
    // The upload map starts empty here and is shared from then on, so a second plan can reuse what
    // the first one uploaded.
    co_return co_await publishWith(
        std::move(variant), std::move(account), *client, context, std::make_shared<QHash<QString, QString>>(), false);
}

// Runs one attempt: upload, post the parts, and on a media refusal record it and go on with
// smaller posts. `replanned` is true only in the call this method makes to itself, which limits
// new plans to one per attempt.
QCoro::Task<PublishResult> XAdapter::publishWith(PostVariant variant, ConnectedAccount account, XApi& client,
    AdapterContext& context, std::shared_ptr<QHash<QString, QString>> uploads, bool replanned)
{
    Attempt a;
    a.parts = variant.isThread() ? variant.threadParts : QStringList { variant.text };
    // Posts left up by an earlier attempt count as done, so uploading and posting start at the
    // part after them.
    a.posted = livePosts(variant.postedThreadIds);
    a.handle = handleOf(account);
    a.replySetting = replySettingOf(variant);
    a.total = static_cast<int>(a.parts.size());
    // Moved last, since handleOf above still reads the parameter.
    a.account = std::move(account);

    // Every file of the parts still to post first, so that a refused file leaves nothing half-posted.
    std::exception_ptr failure;
    try {
        co_await uploadMissing(a, variant, client, uploads);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return settle(a, failure);

    // A value here is a final failure. None means either that the parts are all up or that
    // refusedAt names the part to split.
    std::optional<PublishResult> stopped = co_await postParts(a, variant, client, context, uploads);
    if (stopped)
        co_return std::move(*stopped);
    if (!a.refusedAt)
        co_return done(a);

    // X would not take this many media in one post for the account: remember that, then post them as a
    // thread of classic posts (the engine's new plan when it can make one, else split here).
    const PelmoraResponse& answer = a.refusal->response();
    context.log().warn(QStringLiteral("X refused ") + QString::number(variant.mediaOfPart(*a.refusedAt).size())
        + QStringLiteral(" photos and videos in one post (HTTP ") + QString::number(answer.statusCode)
        + QStringLiteral(": ") + XApi::errorMessage(answer.jsonMap()).value_or(QStringLiteral("no reason given"))
        + QStringLiteral("); posting them as a thread"));
    // Recorded before the new plan is asked for, so that replan is handed an account already
    // marked as refused.
    a.account = co_await learn(a.account, context, false);
    // A new plan would start the thread over, so it is requested only while nothing is up; with
    // posts already live, the rest is split below instead.
    if (a.posted.isEmpty() && !replanned && context.replan()) {
        const std::optional<PostVariant> again = co_await context.replan()(a.account);
        if (again && again->postedThreadIds.isEmpty()) {
            const QList<MediaList> groups = again->mediaGroups();
            // One group too big for a classic post rejects the whole plan, since posting it could
            // meet the same refusal again.
            if (std::all_of(groups.cbegin(), groups.cend(),
                    [](const MediaList& g) { return XMediaCapacity::fitsClassicPost(g); }))
                co_return co_await publishWith(*again, a.account, client, context, uploads, true);
        }
    }
    try {
        co_await postSplit(a, variant, client, context, uploads);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return settle(a, failure);
    co_return done(a);
}

// Turns an exception into the result. With nothing up it is a plain failure; with 2 of 5 posts up
// it is a partial one that carries both ids and the total, so the thread can be resumed after
// them.
PublishResult XAdapter::settle(const Attempt& a, std::exception_ptr failure) const
{
    const FailureScene scene { QStringLiteral("X"), std::nullopt, static_cast<int>(a.posted.size()) };
    if (a.posted.isEmpty())
        return PublishResult::failure(describeFailure(failure, xErrors(), scene, m_clock()));
    const PublishError error = describeStop(failure, xErrors(), scene, m_clock());
    PublishResult::PartialDetails details;
    details.threadRemoteIds = a.posted;
    return PublishResult::partialFailure(
        error.asResumableThread(a.posted, a.total), a.posted.first(), postUrl(a.handle, a.posted.first()), details);
}

// Needs at least one id in `posted`, whose first post gives the result its id and link. The id
// list is added only for a thread of two or more.
PublishResult XAdapter::done(const Attempt& a) const
{
    PublishResult::OkDetails details;
    details.remoteUrl = postUrl(a.handle, a.posted.first());
    if (a.posted.size() >= 2)
        details.threadRemoteIds = a.posted;
    return PublishResult::ok(m_clock(), a.posted.first(), details);
}

// Uploads part by part, skipping parts already posted and files already in the map, so a file used
// by two parts goes up once.
QCoro::Task<void> XAdapter::uploadMissing(
    const Attempt& a, PostVariant variant, XApi& client, std::shared_ptr<QHash<QString, QString>> uploads)
{
    const int count = static_cast<int>(a.parts.size());
    for (int i = static_cast<int>(a.posted.size()); i < count; ++i) {
        MediaList missing;
        for (const MediaAttachment& m : variant.mediaOfPart(i))
            if (!uploads->contains(uploadKey(m)))
                missing << m;
        if (missing.isEmpty())
            continue;
        const QStringList ids = co_await client.uploadAll(missing);
        // Relies on uploadAll returning one id per file in the order given. The ids enter the map
        // only once the whole part's upload has succeeded.
        for (qsizetype k = 0; k < missing.size(); ++k)
            uploads->insert(uploadKey(missing[k]), ids[k]);
    }
}

// Creates one post as a reply to the last one up, or as the head of the thread when there is none.
// If the call throws, `posted` stays as it was, which settle depends on.
QCoro::Task<QString> XAdapter::createPost(
    Attempt& a, XApi& client, AdapterContext& context, QString label, QStringList mediaIds, QString text)
{
    XApi* x = &client;
    const std::optional<QString> replyTo = a.posted.isEmpty() ? std::nullopt : std::optional<QString>(a.posted.last());
    const std::optional<QString> setting = a.replySetting;
    // The closure holds its own copies of the reply target, media ids, setting and text, so what
    // it sends stays fixed whenever it is run. The client is held by pointer and must outlive the
    // call.
    auto call = [x, replyTo, mediaIds, setting, text]() -> QCoro::Task<QString> {
        co_return co_await x->createPost(replyTo, mediaIds, setting, text);
    };
    const QString id = co_await context.creating(std::move(label), call);
    a.posted << id;
    co_return id;
}

// Posts the remaining parts in order and stops at the first failure. A refusal of a large part is
// not reported as a result but left in refusedAt and refusal for publishWith to handle.
QCoro::Task<std::optional<PublishResult>> XAdapter::postParts(Attempt& a, PostVariant variant, XApi& client,
    AdapterContext& context, std::shared_ptr<QHash<QString, QString>> uploads)
{
    const int count = static_cast<int>(a.parts.size());
    bool learned = false;
    for (int i = static_cast<int>(a.posted.size()); i < count; ++i) {
        const MediaList media = variant.mediaOfPart(i);
        const bool large = !media.isEmpty() && !XMediaCapacity::fitsClassicPost(media);
        const QString label = count == 1 ? QStringLiteral("Posting to X")
                                         : QStringLiteral("Posting part ") + QString::number(i + 1)
                + QStringLiteral(" of ") + QString::number(count);
        std::exception_ptr failure;
        try {
            const QStringList mediaIds = idsOf(uploads, media);
            co_await createPost(a, client, context, label, mediaIds, a.parts[i]);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            const auto refused = refusalOf(failure);
            // Only a part beyond the classic limits qualifies; the same answer to a part of 4
            // photos is an ordinary failure, as splitting would not help.
            if (large && refused && XMediaCapacity::refusesLargePost(*refused)) {
                a.refusedAt = i;
                a.refusal = refused;
                co_return std::nullopt;
            }
            co_return settle(a, failure);
        }
        // The first large post that gets through is noted once per attempt, and only if the config
        // does not already say accepted; this also replaces an old refusal.
        if (large && !learned) {
            learned = true;
            const auto record = XLargeMediaRecord::fromConfig(a.account);
            if (!record || !record->accepted)
                a.account = co_await learn(a.account, context, true);
        }
    }
    co_return std::nullopt;
}

// Goes on from the refused part, which is not up yet, and packs that part and those after it into
// classic posts. createPost chains them all as replies.
QCoro::Task<void> XAdapter::postSplit(Attempt& a, PostVariant variant, XApi& client, AdapterContext& context,
    std::shared_ptr<QHash<QString, QString>> uploads)
{
    const int count = static_cast<int>(a.parts.size());
    for (int t = *a.refusedAt; t < count; ++t) {
        QList<MediaList> groups = packMediaIntoPosts(variant.mediaOfPart(t), XMediaCapacity::classicMedia());
        // A part without media still needs one post for its text.
        if (groups.isEmpty())
            groups.append(MediaList {});
        // Three groups for one part add 2, so a thread of 3 parts becomes 5. Done before posting,
        // so that a failure midway reports the grown total.
        a.total += static_cast<int>(groups.size()) - 1;
        for (qsizetype g = 0; g < groups.size(); ++g) {
            const QString label = QStringLiteral("Posting to X");
            const QStringList mediaIds = idsOf(uploads, groups[g]);
            // The part's text goes on its first post only; the others carry just media.
            const QString text = g == 0 ? a.parts[t] : QString();
            co_await createPost(a, client, context, label, mediaIds, text);
        }
    }
}

// Saves the outcome through the context and sets the same record on the returned copy, so the
// caller must keep that copy for the rest of the attempt to see it.
QCoro::Task<ConnectedAccount> XAdapter::learn(ConnectedAccount account, AdapterContext& context, bool accepted) const
{
    const XLargeMediaRecord record { accepted, m_clock().toUtc() };
    Json change = Json::object();
    change["largeMediaPosts"] = record.toConfig();
    co_await context.updateAccountConfig(std::move(change));
    account.config["largeMediaPosts"] = record.toConfig();
    co_return account;
}

} // namespace pelmora
