// The publishing side of the Matrix adapter: the checks, the progress plan, and a post sent into the room as
// a text message followed by one message per media file.

#include "adapters/chat/chat_common.h"
#include "adapters/chat/chat_flood_wait.h"
#include "adapters/chat/chat_format.h"
#include "adapters/matrix/matrix_adapter.h"
#include "adapters/media_wording.h"
#include "adapters/upload_body.h"
#include "audio/audio_attachment.h"
#include "text/rules_validator.h"
#include "util/cancellation.h"

#include <QUrl>

#include <algorithm>
#include <cmath>
#include <functional>

namespace pelmora {

namespace {

/// The text of the post: its thread's parts joined by an empty line, since a room has no threads here.
QString fullText(const PostVariant& variant)
{
    if (variant.threadParts.size() < 2)
        return variant.text;
    return variant.threadParts.join(QStringLiteral("\n\n"));
}

bool sendsMarkdown(const ConnectedAccount& account)
{
    return account.configString(QStringLiteral("formatting"), QStringLiteral("markdown")) != u"plain";
}

Json textContent(const QString& text, bool markdown)
{
    Json content = Json::object();
    content["msgtype"] = "m.text";
    content["body"] = toStd(text);
    if (markdown) {
        if (const auto html = chatMarkdownToHtml(text, true)) {
            content["format"] = "org.matrix.custom.html";
            content["formatted_body"] = toStd(*html);
        }
    }
    content["m.mentions"] = Json::object();
    return content;
}

QString fileNameOf(const MediaAttachment& attachment)
{
    if (attachment.isAudio()) {
        if (auto tagged = AudioTagsOfAttachment::audioTaggedFileName(attachment))
            return *tagged;
    }
    return chatFileName(attachment);
}

/// The wait a rate limit asks for: the server's, else a second.
std::optional<std::chrono::microseconds> matrixFloodWait(const std::exception_ptr& error)
{
    const auto refused = matrixApiErrorOf(error);
    static const ErrorTable rateLimited = { { .codes = { QStringLiteral("M_LIMIT_EXCEEDED") }, .statuses = { 429 } } };
    if (!refused || !rateLimited.match(refused->errcode(), refused->status()))
        return std::nullopt;
    return std::chrono::microseconds(refused->retryAfter().value_or(std::chrono::seconds(1)));
}

/// One message to send after the text: an uploaded file, or a sound file's cover.
struct UploadItem {
    MediaAttachment attachment;
    QString contentUri;
    std::optional<QString> caption;
};

AdapterException adapterError(PublishErrorKind kind, const QString& message)
{
    return AdapterException(PublishError::of(kind, message));
}

} // namespace

Json MatrixAdapter::matrixMediaContent(
    const MediaAttachment& attachment, const QString& contentUri, const std::optional<QString>& caption)
{
    const QString fileName = fileNameOf(attachment);
    std::optional<QString> shown = caption;
    if (!shown && attachment.isAudio())
        shown = AudioTagsOfAttachment::audioCaption(attachment);
    Json info = Json::object();
    info["mimetype"] = toStd(attachment.mimeType);
    info["size"] = attachment.sizeBytes;
    if (attachment.width)
        info["w"] = *attachment.width;
    if (attachment.height)
        info["h"] = *attachment.height;
    if (attachment.durationMs && (attachment.isVideo() || attachment.isAudio()))
        info["duration"] = *attachment.durationMs;
    Json content = Json::object();
    content["msgtype"] = attachment.isVideo() ? "m.video" : attachment.isAudio() ? "m.audio" : "m.image";
    content["body"] = toStd(shown && !shown->isEmpty() ? *shown : fileName);
    content["filename"] = toStd(fileName);
    content["url"] = toStd(contentUri);
    content["info"] = info;
    content["m.mentions"] = Json::object();
    return content;
}

void matrixEventSize(const ValidationScene& scene, ValidationIssues& issues)
{
    const QString text = fullText(scene.variant);
    qsizetype bytes = text.toUtf8().size();
    if (sendsMarkdown(scene.account)) {
        if (const auto html = chatMarkdownToHtml(text, true))
            bytes += html->toUtf8().size();
    }
    if (bytes > MatrixAdapter::eventByteLimit)
        issues.append({ IssueSeverity::error, QStringLiteral("text.event_too_large"),
            QStringLiteral("The message is %1 KB; Matrix messages must stay under about 60 KB")
                .arg(std::lround(static_cast<double>(bytes) / 1000.0)),
            QStringLiteral("text") });
}

void matrixSeparateEvents(const ValidationScene& scene, ValidationIssues& issues)
{
    const auto files = scene.variant.media.size();
    if (files > 0)
        issues.append({ IssueSeverity::info, QStringLiteral("media.separate_events"),
            QStringLiteral("Each file is posted as its own message after the text (%1 messages)")
                .arg(files + (fullText(scene.variant).trimmed().isEmpty() ? 0 : 1)),
            QStringLiteral("media") });
}

ProgressShape MatrixAdapter::progressShape(const PostVariant& variant) const
{
    const int messages = static_cast<int>(variant.media.size()) + (fullText(variant).trimmed().isEmpty() ? 0 : 1);
    return ProgressShape::forVariant(variant, ProgressFamily::direct, false, messages);
}

QString MatrixAdapter::transactionId(const AdapterContext& context, int message) const
{
    // From the attempt, so that the same attempt made again sends the same ids and the homeserver answers
    // with the events it already holds instead of posting them twice.
    if (const auto& attempt = context.attempt())
        return QStringLiteral("pelmora-%1-%2").arg(attempt->key).arg(message);
    return m_newTransactionId();
}

QCoro::Task<PublishResult> MatrixAdapter::publish(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    const QUrl homeserver(account.configString(QStringLiteral("homeserver")));
    ChatPublishFrame frame;
    frame.network = QStringLiteral("Matrix");
    frame.place = homeserver.host().isEmpty() ? QStringLiteral("the homeserver") : homeserver.host();
    frame.apiError = [](const HttpFailure& failure) -> std::optional<PublishError> {
        if (const auto* refused = dynamic_cast<const MatrixApiError*>(&failure))
            return refused->toPublishError(QStringLiteral("Matrix"));
        return std::nullopt;
    };
    const ChatMessagesCall messages = std::bind_front(&MatrixAdapter::publishMessages, this);
    const PublishResult result = co_await chatPublish(
        std::move(frame), messages, std::move(variant), std::move(account), std::move(secrets), context);
    co_return result;
}

namespace {

/// An audio file's cover picture as a message of its own, for a post with no picture; none when the file
/// has no cover or its cover cannot be read.
QCoro::Task<std::optional<UploadItem>> uploadCover(MatrixApi& api, MediaAttachment media, AdapterContext& context)
{
    const auto cover = AudioTagsOfAttachment::audioCover(media);
    if (!cover)
        co_return std::nullopt;
    std::optional<UploadItem> coverItem;
    std::exception_ptr unreadable;
    try {
        // The cover's bytes belong to no file's upload slot.
        context.progress(QStringLiteral("Uploading the cover of ") + fileNameOf(media));
        const QByteArray bytes = co_await context.pictureBytes(*cover);
        const QString name
            = cover->fileName && !cover->fileName->trimmed().isEmpty() ? *cover->fileName : QStringLiteral("cover.jpg");
        const QString uri = co_await api.upload(UploadBody::fromBytes(bytes), cover->mimeType, name);
        MediaAttachment uploaded = *cover;
        uploaded.sizeBytes = bytes.size();
        std::optional<QString> caption;
        if (media.extras->audioTags)
            caption = media.extras->audioTags->artistAndTitle();
        coverItem = UploadItem { uploaded, uri, caption };
    } catch (...) {
        unreadable = std::current_exception();
    }
    if (unreadable) {
        // The homeserver's refusal fails the post; a cover that cannot be read is left out.
        if (isCancellation(unreadable) || matrixApiErrorOf(unreadable))
            std::rethrow_exception(unreadable);
        context.log().warn(QStringLiteral("Could not read the cover of %1: %2")
                               .arg(media.fileName.value_or(media.id), errorText(unreadable)));
    }
    co_return coverItem;
}

/// Every file on the homeserver, each audio file's cover before it when the post has no picture.
QCoro::Task<QList<UploadItem>> uploadItems(MatrixApi& api, MediaList files, AdapterContext& context)
{
    const bool hasPicture
        = std::any_of(files.cbegin(), files.cend(), [](const MediaAttachment& m) { return m.isImage(); });
    QList<UploadItem> items;
    const auto count = files.size();
    for (qsizetype i = 0; i < count; ++i) {
        const MediaAttachment& media = files[i];
        if (media.isAudio() && !hasPicture) {
            const std::optional<UploadItem> coverItem = co_await uploadCover(api, media, context);
            if (coverItem)
                items.append(*coverItem);
        }
        context.uploading(media, QStringLiteral("Uploading %1 %2 of %3").arg(mediaNoun(media)).arg(i + 1).arg(count));
        UploadBody body = co_await context.uploadBody(media);
        const QString uri = co_await api.upload(std::move(body), media.mimeType, fileNameOf(media));
        items.append(UploadItem { media, uri, std::nullopt });
    }
    co_return items;
}

} // namespace

QCoro::Task<PublishResult> MatrixAdapter::publishMessages(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context, ChatMessages& messages)
{
    const QString homeserver = account.configString(QStringLiteral("homeserver"));
    const QString roomId = account.configString(QStringLiteral("roomId"));
    if (homeserver.isEmpty() || roomId.isEmpty())
        throw adapterError(
            PublishErrorKind::configuration, QStringLiteral("This Matrix account has no homeserver/room; reconnect"));
    const auto tokens = OAuthTokens::fromSecrets(secrets);
    if (!tokens)
        throw adapterError(PublishErrorKind::auth, QStringLiteral("No Matrix access token stored; reconnect"));
    if (variant.media.size() > maxFiles)
        throw adapterError(PublishErrorKind::validation, QStringLiteral("Matrix: at most 10 files per post"));
    MatrixApi api(context, storedHomeserver(account), tokens->accessToken);

    const QList<UploadItem> items = co_await uploadItems(api, variant.media, context);

    const QString text = fullText(variant);
    const bool hasText = !text.trimmed().isEmpty();
    messages.plannedCount = static_cast<int>(items.size()) + (hasText ? 1 : 0);
    const QStringList sendPath
        = matrixClient({ QStringLiteral("rooms"), roomId, QStringLiteral("send"), QStringLiteral("m.room.message") });
    const auto send = [&api, &sendPath](Json content, QString transaction) -> QCoro::Task<QString> {
        const QStringList path = sendPath + QStringList { transaction };
        const Json reply = co_await api.put(path, std::move(content));
        const auto eventId = chatStr(reply.value("event_id", Json()));
        if (!eventId)
            throw adapterError(PublishErrorKind::platform, QStringLiteral("The homeserver returned no event id"));
        co_return *eventId;
    };

    int message = 0;
    if (hasText) {
        const Json content = textContent(text, sendsMarkdown(account));
        const QString transaction = transactionId(context, ++message);
        const QString eventId = co_await context.creating(
            QStringLiteral("Sending message"), [&]() { return send(content, transaction); });
        messages.postedIds.append(eventId);
    }
    const auto itemCount = items.size();
    for (qsizetype j = 0; j < itemCount; ++j) {
        const UploadItem& item = items[j];
        const Json content = matrixMediaContent(item.attachment, item.contentUri, item.caption);
        const QString transaction = transactionId(context, ++message);
        const QString label
            = QStringLiteral("Sending %1 %2 of %3").arg(mediaNoun(item.attachment)).arg(j + 1).arg(itemCount);
        QString eventId;
        if (messages.postedIds.isEmpty()) {
            eventId = co_await context.creating(label, [&]() { return send(content, transaction); });
        } else {
            // The retry goes under the same transaction id, so a send that did arrive stays one event.
            eventId = co_await context.creating(label, [&]() {
                return chatSendWithFloodWait([&]() { return send(content, transaction); }, matrixFloodWait,
                    [&context, this](std::chrono::microseconds d) {
                        return context.wait(std::chrono::ceil<std::chrono::milliseconds>(d), m_delay);
                    });
            });
        }
        messages.postedIds.append(eventId);
    }
    if (messages.postedIds.isEmpty())
        throw adapterError(PublishErrorKind::validation, QStringLiteral("Nothing to post"));

    const QString first = messages.postedIds.first();
    PublishOkDetails details;
    details.remoteUrl = matrixToUrl(roomId, first, chatStr(account.config.value("userId", Json())));
    if (messages.postedIds.size() >= 2)
        details.threadRemoteIds = messages.postedIds;
    co_return PublishResult::ok(m_clock(), first, details);
}

} // namespace pelmora
