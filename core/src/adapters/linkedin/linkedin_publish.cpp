// The publishing side of the LinkedIn adapter: the media up first (one video, or the images one after the
// other), or the link card, then one post through the context's create, which the journal guards because
// LinkedIn takes no idempotency key and a repeated create would post twice.

#include "adapters/linkedin/linkedin_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/failure_funnel.h"
#include "adapters/family_pieces.h"
#include "adapters/handoff_recipe.h"
#include "text/url_detector.h"

#include <exception>
#include <utility>

namespace pelmora {

namespace {

QString trimmedEnd(QString text)
{
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

PublishResult refusedAtOnce(PublishErrorKind kind, const QString& message)
{
    return PublishResult::failure(PublishError::of(kind, message));
}

QString authorUrn(const ConnectedAccount& account)
{
    const QString urn = account.configString(QStringLiteral("personUrn"));
    if (!urn.isEmpty())
        return urn;
    const QString sub = account.configString(QStringLiteral("sub"));
    return sub.isEmpty() ? QString() : QStringLiteral("urn:li:person:") + sub;
}

QString articleTitle(const PostVariant& variant, const QString& link)
{
    QString title = variant.title.value_or(QString()).trimmed();
    if (title.isEmpty())
        title = answer::text(variant.extra, "linkTitle").value_or(QString()).trimmed();
    if (!title.isEmpty())
        return title;
    const QUrl url(link);
    QString host = url.host();
    if (host.isEmpty())
        return link;
    if (host.startsWith(QStringLiteral("www.")))
        host.remove(0, 4);
    return host;
}

Json mediaEntry(const QString& urn, const std::optional<QString>& text, const char* key)
{
    Json entry = Json::object();
    entry["id"] = toStd(urn);
    if (const QString t = text.value_or(QString()).trimmed(); !t.isEmpty())
        entry[key] = toStd(t);
    return entry;
}

} // namespace

QString LinkedInAdapter::commentaryFor(const PostVariant& variant)
{
    const QString text = trimmedEnd(variant.text);
    const QString link = variant.link.value_or(QString()).trimmed();
    if (link.isEmpty() || variant.media.isEmpty() || textContainsLink(text, link))
        return text;
    return text.isEmpty() ? link : text + QStringLiteral("\n\n") + link;
}

bool LinkedInAdapter::textContainsLink(const QString& text, const QString& link)
{
    if (text.contains(link))
        return true;
    const QString written = QUrl(link).toString();
    const auto found = UrlDetector::find(text);
    return std::any_of(found.cbegin(), found.cend(),
        [&](const UrlMatch& m) { return m.text == link || QUrl(m.normalized()).toString() == written; });
}

QString LinkedInAdapter::visibilityFor(const PostVariant& variant)
{
    const QString chosen = answer::text(variant.extra, "linkedinVisibility").value_or(QString()).toUpper();
    if (chosen == u"PUBLIC" || chosen == u"CONNECTIONS" || chosen == u"LOGGED_IN")
        return chosen;
    switch (variant.visibility) {
    case Visibility::public_:
    case Visibility::unlisted:
        return QStringLiteral("PUBLIC");
    case Visibility::followers:
    case Visibility::private_:
        break;
    }
    return QStringLiteral("CONNECTIONS");
}

QCoro::Task<PublishResult> LinkedInAdapter::publish(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    // Refusals arrive worded by their step; one that escapes a step is worded for the post as a whole.
    std::exception_ptr failure;
    try {
        co_return co_await publishChecked(std::move(variant), std::move(account), std::move(secrets), context);
    } catch (...) {
        failure = std::current_exception();
    }
    if (const auto decided = failureOf<AdapterException>(failure))
        co_return PublishResult::failure(decided->error());
    const auto refusal = refusalOf(failure);
    if (!refusal)
        std::rethrow_exception(failure);
    co_return PublishResult::failure(LinkedInApi::mapFailure(*refusal, QStringLiteral("Posting"), m_clock()));
}

QCoro::Task<PublishResult> LinkedInAdapter::publishChecked(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    if (account.tier == PlatformTier::handoff)
        co_return refusedAtOnce(PublishErrorKind::unsupported,
            handoffWording(QStringLiteral("Hand-off LinkedIn accounts are posted through the share sheet"),
                QStringLiteral("Hand-off LinkedIn accounts are posted by hand on LinkedIn's website")));
    if (variant.isThread())
        co_return refusedAtOnce(PublishErrorKind::validation,
            QStringLiteral("LinkedIn has no threads; shorten the text to 3000 characters"));
    const auto tokens = OAuthTokens::fromSecrets(secrets);
    if (!tokens)
        co_return refusedAtOnce(
            PublishErrorKind::auth, QStringLiteral("LinkedIn is not signed in. Reconnect LinkedIn in Accounts."));
    if (tokens->isExpired(m_clock(), std::chrono::seconds(0)))
        co_return refusedAtOnce(PublishErrorKind::auth,
            QStringLiteral(
                "Your LinkedIn sign-in has expired (LinkedIn tokens last 60 days). Reconnect LinkedIn in Accounts."));
    const QString author = authorUrn(account);
    if (author.isEmpty())
        co_return refusedAtOnce(
            PublishErrorKind::configuration, QStringLiteral("This LinkedIn account has no member id; reconnect it"));

    LinkedInApi api(context, m_hosts, tokens->accessToken,
        account.configString(QStringLiteral("apiVersion"), LinkedInApi::defaultVersion), m_pollDelay);
    const std::optional<Json> attached = co_await content(variant, author, api, context);

    Json body = Json::object();
    body["author"] = toStd(author);
    body["commentary"] = toStd(LittleText::escape(commentaryFor(variant)));
    body["visibility"] = toStd(visibilityFor(variant));
    body["distribution"] = Json { { "feedDistribution", "MAIN_FEED" }, { "targetEntities", Json::array() },
        { "thirdPartyDistributionChannels", Json::array() } };
    if (attached)
        body["content"] = *attached;
    body["lifecycleState"] = "PUBLISHED";
    body["isReshareDisabledByAuthor"] = answer::flag(variant.extra, "linkedinDisableReshare").value_or(false);

    LinkedInApi* client = &api;
    auto call = [client, body]() -> QCoro::Task<QString> { co_return co_await client->createPost(body); };
    const QString urn = co_await context.creating(QStringLiteral("Publishing to LinkedIn"), call);
    PublishResult::OkDetails details;
    details.remoteUrl = postUrl(urn);
    co_return PublishResult::ok(m_clock(), urn, details);
}

QCoro::Task<std::optional<Json>> LinkedInAdapter::content(
    const PostVariant& variant, const QString& author, LinkedInApi& api, AdapterContext& context) const
{
    const auto [videos, images] = family_pieces::videosAndImages(variant.media);
    if (!videos.isEmpty()) {
        // Validation keeps further videos and images beside a video from getting here.
        context.uploading(videos.first(), QStringLiteral("Uploading video"));
        const QString urn = co_await api.uploadVideo(videos.first(), author);
        co_return Json { { "media", mediaEntry(urn, variant.title, "title") } };
    }
    if (!images.isEmpty()) {
        Json entries = Json::array();
        const int n = static_cast<int>(images.size());
        for (int i = 0; i < n; ++i) {
            context.uploading(images[i],
                QStringLiteral("Uploading image ") + QString::number(i + 1) + QStringLiteral(" of ")
                    + QString::number(n));
            const QString urn = co_await api.uploadImage(images[i], author);
            entries.push_back(mediaEntry(urn, images[i].altText, "altText"));
        }
        if (n == 1)
            co_return Json { { "media", entries[0] } };
        co_return Json { { "multiImage", { { "images", entries } } } };
    }
    const QString link = variant.link.value_or(QString()).trimmed();
    if (link.isEmpty())
        co_return std::nullopt;
    Json article = Json::object();
    article["source"] = toStd(link);
    article["title"] = toStd(articleTitle(variant, link));
    if (const QString d = answer::text(variant.extra, "linkDescription").value_or(QString()).trimmed(); !d.isEmpty())
        article["description"] = toStd(d);
    co_return Json { { "article", article } };
}

} // namespace pelmora
