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

QString uploadKey(const MediaAttachment& m)
{
    return m.id + QChar(u'\0') + m.path;
}

std::optional<QString> replySettingOf(const PostVariant& variant)
{
    const auto value = answer::nonEmptyText(variant.extra, "replySettings");
    if (value
        && (*value == u"following" || *value == u"mentionedUsers" || *value == u"subscribers" || *value == u"verified"))
        return value;
    return std::nullopt;
}

QString handleOf(const ConnectedAccount& account)
{
    QString handle = account.handle.value_or(QString());
    if (handle.startsWith(u'@'))
        handle.remove(0, 1);
    return handle;
}

} // namespace

/// What one attempt has done so far.
struct XAdapter::Attempt {
    QStringList parts;
    QStringList posted;
    QString handle;
    std::optional<QString> replySetting;
    /// The part count messages name, grown by the extra posts of a split.
    int total = 0;
};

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
    co_return co_await publishWith(
        std::move(variant), std::move(account), *client, context, std::make_shared<QHash<QString, QString>>(), false);
}

QCoro::Task<PublishResult> XAdapter::publishWith(PostVariant variant, ConnectedAccount account, XApi& client,
    AdapterContext& context, std::shared_ptr<QHash<QString, QString>> uploads, bool replanned)
{
    Attempt a;
    a.parts = variant.isThread() ? variant.threadParts : QStringList { variant.text };
    a.posted = variant.postedThreadIds;
    a.handle = handleOf(account);
    a.replySetting = replySettingOf(variant);
    a.total = static_cast<int>(a.parts.size());
    const int count = a.total;
    const Clock clock = m_clock;
    XApi* x = &client;

    const auto settle = [&](std::exception_ptr failure) {
        const FailureScene scene { QStringLiteral("X"), std::nullopt, static_cast<int>(a.posted.size()) };
        if (a.posted.isEmpty())
            return PublishResult::failure(describeFailure(failure, xErrors(), scene, clock()));
        const PublishError error = describeStop(failure, xErrors(), scene, clock());
        PublishResult::PartialDetails details;
        details.threadRemoteIds = a.posted;
        return PublishResult::partialFailure(
            error.asResumableThread(a.posted, a.total), a.posted.first(), postUrl(a.handle, a.posted.first()), details);
    };
    const auto done = [&]() {
        PublishResult::OkDetails details;
        details.remoteUrl = postUrl(a.handle, a.posted.first());
        if (a.posted.size() >= 2)
            details.threadRemoteIds = a.posted;
        return PublishResult::ok(clock(), a.posted.first(), details);
    };
    const auto idsOf = [&](const MediaList& media) {
        QStringList ids;
        for (const MediaAttachment& m : media)
            ids << uploads->value(uploadKey(m));
        return ids;
    };
    // One create through the context, replying to the last live post.
    const auto create = [&](QString label, QStringList mediaIds, QString text) -> QCoro::Task<QString> {
        const std::optional<QString> replyTo
            = a.posted.isEmpty() ? std::nullopt : std::optional<QString>(a.posted.last());
        const std::optional<QString> setting = a.replySetting;
        auto call = [x, replyTo, mediaIds, setting, text]() -> QCoro::Task<QString> {
            co_return co_await x->createPost(replyTo, mediaIds, setting, text);
        };
        const QString id = co_await context.creating(std::move(label), call);
        a.posted << id;
        co_return id;
    };

    // Every file of the parts still to post first, so that a refused file leaves nothing half-posted.
    std::exception_ptr failure;
    try {
        for (int i = static_cast<int>(a.posted.size()); i < count; ++i) {
            MediaList missing;
            for (const MediaAttachment& m : variant.mediaOfPart(i))
                if (!uploads->contains(uploadKey(m)))
                    missing << m;
            if (missing.isEmpty())
                continue;
            const QStringList ids = co_await client.uploadAll(missing);
            for (qsizetype k = 0; k < missing.size(); ++k)
                uploads->insert(uploadKey(missing[k]), ids[k]);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return settle(failure);

    bool learned = false;
    std::optional<int> refusedAt;
    std::optional<HttpFailure> refusal;
    for (int i = static_cast<int>(a.posted.size()); i < count; ++i) {
        const MediaList media = variant.mediaOfPart(i);
        const bool large = !media.isEmpty() && !XMediaCapacity::fitsClassicPost(media);
        const QString label = count == 1 ? QStringLiteral("Posting to X")
                                         : QStringLiteral("Posting part ") + QString::number(i + 1)
                + QStringLiteral(" of ") + QString::number(count);
        try {
            co_await create(label, idsOf(media), a.parts[i]);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            const auto refused = refusalOf(failure);
            if (large && refused && XMediaCapacity::refusesLargePost(*refused)) {
                refusedAt = i;
                refusal = refused;
                break;
            }
            co_return settle(failure);
        }
        if (large && !learned) {
            learned = true;
            const auto record = XLargeMediaRecord::fromConfig(account);
            if (!record || !record->accepted)
                account = co_await learn(account, context, true);
        }
    }
    if (!refusedAt)
        co_return done();

    // X would not take this many media in one post for the account: remember that, then post them as a
    // thread of classic posts (the engine's new plan when it can make one, else split here).
    const int f = *refusedAt;
    const PelmoraResponse& answer = refusal->response();
    context.log().warn(QStringLiteral("X refused ") + QString::number(variant.mediaOfPart(f).size())
        + QStringLiteral(" photos and videos in one post (HTTP ") + QString::number(answer.statusCode)
        + QStringLiteral(": ") + XApi::errorMessage(answer.jsonMap()).value_or(QStringLiteral("no reason given"))
        + QStringLiteral("); posting them as a thread"));
    account = co_await learn(account, context, false);
    failure = nullptr;
    if (a.posted.isEmpty() && !replanned && context.replan()) {
        const std::optional<PostVariant> again = co_await context.replan()(account);
        if (again && again->postedThreadIds.isEmpty()) {
            const QList<MediaList> groups = again->mediaGroups();
            if (std::all_of(groups.cbegin(), groups.cend(),
                    [](const MediaList& g) { return XMediaCapacity::fitsClassicPost(g); }))
                co_return co_await publishWith(*again, account, client, context, uploads, true);
        }
    }
    try {
        for (int t = f; t < count; ++t) {
            QList<MediaList> groups = packMediaIntoPosts(variant.mediaOfPart(t), XMediaCapacity::classicMedia());
            if (groups.isEmpty())
                groups.append(MediaList {});
            a.total += static_cast<int>(groups.size()) - 1;
            for (qsizetype g = 0; g < groups.size(); ++g)
                co_await create(QStringLiteral("Posting to X"), idsOf(groups[g]), g == 0 ? a.parts[t] : QString());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return settle(failure);
    co_return done();
}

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
