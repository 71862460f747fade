// The publishing side of the Pinterest adapter: the checks of a Pin, the one Pin request (inside the
// context's journalled create, since a repeated request would pin twice) with its images inline or its video
// uploaded first, the lookup that tells a retry whether a cut-off attempt's Pin is on the board, and the
// hand-off to Pinterest's app or Pin creation page.

#include "adapters/pinterest/pinterest_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/failure_funnel.h"
#include "adapters/family_pieces.h"
#include "adapters/handoff_recipe.h"
#include "adapters/own_posts.h"
#include "characters/graphemes.h"
#include "http/transport.h"
#include "util/exceptions.h"

#include <QRegularExpression>

#include <algorithm>
#include <exception>
#include <utility>

namespace pelmora {

namespace {

using K = PublishErrorKind;

constexpr int altTextLimit = 500;
constexpr int linkLimit = 2048;
constexpr int handoffPrefill = 500;
constexpr int lookupPageSize = 25;
constexpr int lookupPages = 4;

PublishResult refused(K kind, const QString& message)
{
    return PublishResult::failure(PublishError::of(kind, message));
}

QString trimmedText(const std::optional<QString>& text)
{
    return text.value_or(QString()).trimmed();
}

QString nameOf(const MediaAttachment& media)
{
    return media.fileName && !media.fileName->isEmpty() ? *media.fileName : media.id;
}

bool isWebAddress(const QString& text, bool needsHost = true)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && (!needsHost || !url.host().isEmpty());
}

bool hasVideo(const PostVariant& variant)
{
    return std::any_of(
        variant.media.cbegin(), variant.media.cend(), [](const MediaAttachment& m) { return m.isVideo(); });
}

/// The media id of `video` as the attempt uploaded it, kept in the account's config; none when the attempt
/// kept none or kept another file.
std::optional<QString> keptVideo(
    const Json& config, const std::optional<CreateAttempt>& attempt, const MediaAttachment& video)
{
    if (!attempt)
        return std::nullopt;
    const Json* kept = answer::member(config, toStd(PinterestAdapter::videoKey(*attempt)).c_str());
    if (!kept)
        return std::nullopt;
    const auto mediaId = answer::nonEmptyText(*kept, "mediaId");
    if (!mediaId || answer::text(*kept, "media") != video.id
        || answer::integer(*kept, "sizeBytes") != std::optional<std::int64_t>(video.sizeBytes))
        return std::nullopt;
    return mediaId;
}

/// Drops the attempt's kept video, unless the attempt may be repeated: cut off while it could have made the
/// Pin, or stopped.
QCoro::Task<void> forgetVideo(std::exception_ptr failure, AdapterContext& context)
{
    const auto& attempt = context.attempt();
    if (!attempt)
        co_return;
    if (failure) {
        if (classifyFailure(failure) == FailureClass::cancelled)
            co_return;
        const auto decided = failureOf<AdapterException>(failure);
        if (decided && decided->error().outcomeUnknown.value_or(false))
            co_return;
    }
    Json change = Json::object();
    change[toStd(PinterestAdapter::videoKey(*attempt))] = Json();
    co_await context.updateAccountConfig(std::move(change));
}

} // namespace

QString PinterestAdapter::boardFor(const PostVariant& variant, const ConnectedAccount& account)
{
    const auto chosen = variant.extraAs<QString>("pinterestBoardId");
    if (chosen && !chosen->trimmed().isEmpty())
        return chosen->trimmed();
    return account.configString(QStringLiteral("boardId")).trimmed();
}

// ---- checks ----

void pinterestChecks(const ValidationScene& scene, ValidationIssues& issues)
{
    const PostVariant& variant = scene.variant;
    const ConnectedAccount& account = scene.account;
    // The sandbox notes name the developer site of the hosts in use.
    const auto* adapter = dynamic_cast<const PinterestAdapter*>(scene.adapter);
    const PinterestHosts hosts = adapter ? adapter->hosts().hosts : PinterestHosts {};
    if (variant.threadParts.size() >= 2)
        issues.append(issueOf(IssueSeverity::error, "thread.unsupported",
            QStringLiteral("Pinterest has no threads; shorten the description to 800 characters"), "text"));
    if (account.tier == PlatformTier::byokApi) {
        if (PinterestAdapter::boardFor(variant, account).isEmpty())
            issues.append(issueOf(IssueSeverity::error, "pinterest.no_board",
                QStringLiteral("No Pinterest board chosen; reconnect Pinterest and pick a board"), "account"));
        static const QRegularExpression digits(QStringLiteral("^[0-9]+\\z"));
        for (const char* key : { "pinterestBoardId", "pinterestBoardSectionId" }) {
            const QString value = trimmedText(variant.extraAs<QString>(key));
            if (!value.isEmpty() && !digits.match(value).hasMatch())
                issues.append(issueOf(IssueSeverity::error, "pinterest.bad_id",
                    QString::fromLatin1(key) + QStringLiteral(" must be a numeric Pinterest id, not \"") + value + u'"',
                    "account"));
        }
        if (PinterestAdapter::isSandbox(account)) {
            issues.append(issueOf(IssueSeverity::warning, "pinterest.trial_private",
                QStringLiteral("This Pinterest account posts to Pinterest's API Sandbox (Trial access). ")
                    + PinterestApi::sandboxNote(hosts),
                "account"));
            if (hasVideo(variant))
                issues.append(issueOf(IssueSeverity::error, "pinterest.sandbox_video",
                    QStringLiteral("Pinterest's API Sandbox cannot make video Pins. Post a photo, or get Standard "
                                   "access for video Pins"),
                    "media"));
        } else if (PinterestAdapter::isTrial(account)) {
            issues.append(issueOf(IssueSeverity::warning, "pinterest.trial_private",
                QStringLiteral("Your Pinterest app has Trial access, and Pinterest lets Trial apps create Pins only in "
                               "its API Sandbox. If this Pin is refused, reconnect Pinterest to move the account "
                               "there. ")
                    + PinterestApi::sandboxNote(hosts),
                "account"));
        }
    }
    if (account.tier == PlatformTier::handoff && graphemeCount(variant.text) > handoffPrefill)
        issues.append(issueOf(IssueSeverity::warning, "pinterest.handoff_description",
            QStringLiteral("Pinterest's website prefills only 500 characters of description; the full text is on the "
                           "clipboard"),
            "text"));
    const QString link = trimmedText(variant.link);
    if (!link.isEmpty() && !isWebAddress(link))
        issues.append(issueOf(IssueSeverity::error, "link.invalid",
            QStringLiteral("The Pin link must be a web address (https://...)"), "link"));
    else if (link.size() > linkLimit)
        issues.append(issueOf(IssueSeverity::error, "link.too_long",
            QStringLiteral("Pinterest links can be at most 2048 characters"), "link"));
    int images = 0;
    bool imageAlt = false;
    for (const MediaAttachment& m : variant.media) {
        if (m.altText && m.altText->size() > altTextLimit)
            issues.append(issueOf(IssueSeverity::error, "media.alt_too_long",
                QStringLiteral("Alt text of ") + nameOf(m)
                    + QStringLiteral(" is longer than Pinterest's 500 characters"),
                "media"));
        if (m.isVideo() && m.durationMs && *m.durationMs < 4000)
            issues.append(issueOf(IssueSeverity::error, "media.video_too_short",
                QStringLiteral("Pinterest videos must be at least 4 seconds long"), "media"));
        if (m.isImage()) {
            ++images;
            imageAlt = imageAlt || !trimmedText(m.altText).isEmpty();
        }
    }
    if (images >= 2 && imageAlt)
        issues.append(issueOf(IssueSeverity::info, "pinterest.carousel_alt",
            QStringLiteral("Pinterest takes alt text only for single-image Pins; carousel alt text is not sent"),
            "media"));
    if (variant.visibility == Visibility::private_ || variant.visibility == Visibility::followers)
        issues.append(issueOf(IssueSeverity::warning, "visibility.board",
            QStringLiteral("Pinterest has no per-Pin visibility; anyone who can see the board will see this Pin"),
            "visibility"));
}

// ---- publishing ----

QCoro::Task<PublishResult> PinterestAdapter::publish(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    std::exception_ptr failure;
    try {
        co_return co_await publishChecked(std::move(variant), account, std::move(secrets), context);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return settled(failure, account, context);
}

PublishResult PinterestAdapter::settled(
    std::exception_ptr failure, const ConnectedAccount& account, AdapterContext& context) const
{
    const FailureClass kind = classifyFailure(failure);
    if (kind == FailureClass::cancelled || isProgrammingError(failure))
        std::rethrow_exception(failure);
    if (const auto decided = failureOf<AdapterException>(failure))
        return PublishResult::failure(decided->error());
    if (const auto refusal = refusalOf(failure))
        return PublishResult::failure(PinterestApi::mapFailure(
            *refusal, QStringLiteral("Posting to Pinterest"), m_hosts.hosts, m_clock(), isTrial(account)));
    const QString text = exceptionMessage(failure);
    context.log().warn(QStringLiteral("Pinterest publish failed: ") + text);
    if (failedWith<BodyReadFailed>(failure))
        return PublishResult::failure(PublishError::of(K::configuration,
            QStringLiteral("A media file for this Pin is missing or unreadable. Re-attach it and try again."), false,
            text));
    if (kind == FailureClass::transport || kind == FailureClass::timedOut)
        return PublishResult::failure(PublishError::of(K::network,
            QStringLiteral("Could not reach Pinterest (") + transportMessage(failure) + u')', true,
            transportDetails(failure)));
    return PublishResult::failure(
        PublishError::of(K::platform, QStringLiteral("Pinterest publish failed: ") + text, false, text));
}

QCoro::Task<PublishResult> PinterestAdapter::publishChecked(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    if (account.tier == PlatformTier::handoff)
        co_return refused(
            K::unsupported, QStringLiteral("Hand-off Pinterest accounts are posted through the share sheet"));
    if (variant.threadParts.size() >= 2)
        co_return refused(
            K::validation, QStringLiteral("Pinterest has no threads; shorten the description to 800 characters"));
    const auto tokens = OAuthTokens::fromSecrets(secrets);
    if (!tokens)
        co_return refused(K::auth, QStringLiteral("Pinterest is not signed in. Reconnect Pinterest in Accounts."));
    if (tokens->isExpired(m_clock(), std::chrono::seconds(0)))
        co_return refused(K::auth,
            usesSandboxToken(account)
                ? expiredSandboxToken()
                : QStringLiteral("Your Pinterest sign-in has expired (it lapses 60 days after its "
                                 "last renewal). Reconnect Pinterest in Accounts."));
    const QString board = boardFor(variant, account);
    if (board.isEmpty())
        co_return refused(
            K::configuration, QStringLiteral("No Pinterest board chosen; reconnect Pinterest and pick a board"));
    const family_pieces::VideosAndImages split = family_pieces::videosAndImages(variant.media);
    const MediaList videos = split.videos;
    const MediaList images = split.images;
    if (videos.isEmpty() && images.isEmpty())
        co_return refused(K::validation, QStringLiteral("Every Pin needs an image or a video"));
    if (!videos.isEmpty() && !images.isEmpty())
        co_return refused(K::validation, QStringLiteral("Pinterest cannot mix images and video in one Pin"));
    if (videos.size() > 1)
        co_return refused(K::validation, QStringLiteral("A Pin can hold only one video"));
    if (!videos.isEmpty() && isSandbox(account))
        co_return refused(K::validation,
            QStringLiteral("Pinterest's API Sandbox (Trial access) cannot make video Pins. Post a photo, or get "
                           "Standard access for video Pins."));
    if (images.size() > 5)
        co_return refused(K::validation,
            QString::number(images.size()) + QStringLiteral(" images; a Pinterest carousel holds at most 5"));

    const bool video = !videos.isEmpty();
    PinterestApi api = apiFor(context, tokens->accessToken, isSandbox(account));
    std::exception_ptr failure;
    Json source;
    try {
        auto sourcing = mediaSource(api, variant, account, videos, images, context);
        source = co_await std::move(sourcing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (video) {
            auto forgetting = forgetVideo(failure, context);
            co_await std::move(forgetting);
        }
        std::rethrow_exception(failure);
    }

    Json body = Json::object();
    body["board_id"] = toStd(board);
    const auto put = [&body](const char* key, const QString& value) {
        if (!value.isEmpty())
            body[key] = toStd(value);
    };
    put("board_section_id", trimmedText(variant.extraAs<QString>("pinterestBoardSectionId")));
    put("title", trimmedText(variant.title));
    put("description", variant.text.trimmed());
    put("link", trimmedText(variant.link));
    if (videos.isEmpty() && images.size() == 1)
        put("alt_text", trimmedText(images.first().altText));
    body["media_source"] = source;

    if (!video)
        context.uploadingAll(QStringLiteral("Creating the Pin"));
    QString pinId;
    try {
        pinId = co_await api.createPin(body, !video);
    } catch (...) {
        failure = std::current_exception();
    }
    if (video) {
        auto forgetting = forgetVideo(failure, context);
        co_await std::move(forgetting);
    }
    if (failure) {
        const auto refusal = refusalOf(failure);
        if (!refusal)
            std::rethrow_exception(failure);
        co_return PublishResult::failure(PinterestApi::mapFailure(
            *refusal, QStringLiteral("Creating the Pin"), m_hosts.hosts, m_clock(), isTrial(account), video));
    }
    PublishResult::OkDetails details;
    details.remoteUrl = PinterestApi::pinUrl(m_hosts.hosts, pinId);
    co_return PublishResult::ok(m_clock(), pinId, details);
}

QCoro::Task<Json> PinterestAdapter::mediaSource(PinterestApi& api, PostVariant variant, ConnectedAccount account,
    MediaList videos, MediaList images, AdapterContext& context)
{
    if (!videos.isEmpty()) {
        auto sending = videoOf(api, videos.first(), std::move(account), context);
        const QString mediaId = co_await std::move(sending);
        Json source { { "source_type", "video_id" }, { "media_id", toStd(mediaId) } };
        const QString cover = trimmedText(variant.extraAs<QString>("pinterestCoverImageUrl"));
        if (!cover.isEmpty())
            source["cover_image_url"] = toStd(cover);
        else
            source["cover_image_key_frame_time"]
                = std::max<std::int64_t>(0, variant.extraAs<std::int64_t>("pinterestCoverKeyFrameSeconds").value_or(1));
        co_return source;
    }
    const int n = static_cast<int>(images.size());
    QList<std::pair<MediaAttachment, QByteArray>> read;
    for (int i = 0; i < n; ++i) {
        context.progress(QStringLiteral("Preparing image %1 of %2").arg(i + 1).arg(n));
        auto reading = readImage(images[i], context);
        QByteArray bytes = co_await std::move(reading);
        read.append({ images[i], std::move(bytes) });
    }
    if (n == 1)
        co_return PinterestApi::imageBase64Source(read.first().first, read.first().second);
    co_return PinterestApi::multipleImageBase64Source(read);
}

// ---- the video of a repeated attempt ----

QString PinterestAdapter::videoKey(const CreateAttempt& attempt)
{
    return QStringLiteral("pinterestVideo:") + attempt.key;
}

QCoro::Task<QString> PinterestAdapter::videoOf(
    PinterestApi& api, MediaAttachment video, ConnectedAccount account, AdapterContext& context)
{
    // A repeat of a cut-off attempt takes the video that attempt uploaded, while Pinterest still has it.
    const std::optional<QString> earlier = keptVideo(account.config, context.attempt(), video);
    if (earlier) {
        context.serverWait(QStringLiteral("Waiting for Pinterest to process the video"));
        std::exception_ptr failure;
        try {
            auto processing = api.awaitProcessed(*earlier);
            co_return co_await std::move(processing);
        } catch (...) {
            failure = std::current_exception();
        }
        const auto refusal = refusalOf(failure);
        if (!refusal || !PinterestApi::isGoneMedia(*refusal))
            std::rethrow_exception(failure);
        context.log().info(QStringLiteral("Pinterest no longer has the video uploaded before; sending it again"));
    }
    auto uploading = api.uploadVideo(video);
    const QString mediaId = co_await std::move(uploading);
    // Kept just before the Pin request: a repeat of this attempt, should the request be cut off, needs no
    // second upload.
    if (const auto& attempt = context.attempt()) {
        Json change = Json::object();
        change[toStd(videoKey(*attempt))]
            = Json { { "mediaId", toStd(mediaId) }, { "media", toStd(video.id) }, { "sizeBytes", video.sizeBytes } };
        co_await context.updateAccountConfig(std::move(change));
    }
    co_return mediaId;
}

QCoro::Task<QByteArray> PinterestAdapter::readImage(MediaAttachment image, AdapterContext& context)
{
    PinterestApi::contentTypeOf(image);
    QByteArray bytes = co_await context.pictureBytes(image);
    if (bytes.size() > imageLimit)
        throw AdapterException(
            PublishError::of(K::validation, nameOf(image) + QStringLiteral(" is larger than Pinterest's 20 MB limit")));
    co_return bytes;
}

// ---- a cut-off attempt's Pin ----

QCoro::Task<std::optional<PublishResult>> PinterestAdapter::findPublished(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, CreateAttempt attempt, AdapterContext& context)
{
    const QString network = QStringLiteral("Pinterest");
    const OAuthTokens tokens
        = storedTokens(secrets, QStringLiteral("Pinterest is not signed in. Reconnect Pinterest in Accounts."));
    const QString board = boardFor(variant, account);
    if (board.isEmpty())
        throw AdapterException(unreadableOwnPosts(network, QStringLiteral("no board is chosen")));
    const OwnPostWindow window = OwnPostWindow::around(attempt);
    const QString title = comparableText(trimmedText(variant.title));
    const QString description = comparableText(variant.text.trimmed());
    const QString link = trimmedText(variant.link);
    PinterestApi api = apiFor(context, tokens.accessToken, isSandbox(account));
    context.progress(QStringLiteral("Looking for the Pin on your board"));

    int read = 0;
    bool back = false;
    bool complete = false;
    std::optional<PinterestPin> found;
    std::exception_ptr failure;
    try {
        std::optional<QString> bookmark;
        for (int page = 0; page < lookupPages && !found; ++page) {
            const PinterestPinPage pins = co_await api.boardPins(board, bookmark, lookupPageSize);
            for (const PinterestPin& pin : pins.pins) {
                ++read;
                if (!pin.createdAt)
                    continue;
                if (*pin.createdAt < window.from)
                    back = true;
                if (window.contains(*pin.createdAt) && comparableText(pin.title) == title
                    && comparableText(pin.description) == description && pin.link.trimmed() == link && !found)
                    found = pin;
            }
            if (!pins.bookmark) {
                complete = true;
                break;
            }
            bookmark = pins.bookmark;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (failureOf<AdapterException>(failure))
            std::rethrow_exception(failure);
        throw AdapterException(unreadableOwnPosts(network, failure));
    }
    if (found) {
        PublishResult::OkDetails details;
        details.remoteUrl = PinterestApi::pinUrl(m_hosts.hosts, found->id);
        co_return PublishResult::ok(found->createdAt.value_or(m_clock()), found->id, details);
    }
    if (back || complete)
        co_return std::nullopt;
    throw AdapterException(ownPostsTooRecent(network, read, window.from));
}

// ---- hand-off ----

} // namespace pelmora
