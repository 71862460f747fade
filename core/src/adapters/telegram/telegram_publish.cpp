#include "adapters/chat/chat_flood_wait.h"
#include "adapters/failure_funnel.h"
#include "adapters/media_wording.h"
#include "adapters/telegram/telegram_adapter.h"

#include "adapters/chat/chat_format.h"
#include "adapters/upload_body.h"
#include "audio/audio_attachment.h"
#include "audio/audio_cover.h"
#include "http/http_errors.h"
#include "model/audio_tags.h"
#include "text/white_space.h"
#include "util/cancellation.h"

#include <cmath>
#include <functional>
#include <stdexcept>

namespace pelmora {

namespace {

qint64 wholeSeconds(std::int64_t milliseconds)
{
    return std::llround(double(milliseconds) / 1000.0);
}

// Telegram's limits for the cover picture of a sound file.
constexpr int thumbnailMaxSide = 320;
constexpr std::int64_t thumbnailMaxBytes = 204'800;

PublishError refusalOf(const char* message, PublishErrorKind kind)
{
    return PublishError::of(kind, QString::fromUtf8(message));
}

} // namespace

bool telegramPlaysAudio(const MediaAttachment& item)
{
    return !isLosslessAudio(item) && (item.mimeType == u"audio/mpeg" || item.mimeType == u"audio/mp4");
}

QString telegramTrackTitle(const MediaAttachment& item)
{
    const QString title
        = trimmedText(item.extras->audioTags ? item.extras->audioTags->title.value_or(QString()) : QString());
    if (!title.isEmpty())
        return title;
    const QString name = chatFileName(item);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot <= 0 ? name : name.left(dot);
}

/// One publish attempt: the client, the chat, the options and what is live so far.
struct TelegramAdapter::Run {
    TelegramApi& api;
    AdapterContext& context;
    const Delay& waitDelay;
    QString chatId;
    bool markdown = true;
    ChatMessages& sent;

    /// The send, with one flood-wait retry once something is live.
    template<typename Send> QCoro::Task<QString> guarded(Send send)
    {
        if (sent.postedIds.isEmpty())
            co_return co_await send();
        AdapterContext* ctx = &context;
        const Delay* delay = &waitDelay;
        // Every callable a co_await passes is named first: GCC 12 mishandles temporaries there.
        const auto pause = [ctx, delay](std::chrono::microseconds d) -> QCoro::Task<void> {
            co_await ctx->wait(std::chrono::ceil<std::chrono::milliseconds>(d), *delay);
        };
        QCoro::Task<QString> task = chatSendWithFloodWait(send, telegramFloodWait, pause);
        co_return co_await std::move(task);
    }

    static QString messageId(const Json& result)
    {
        const std::optional<std::int64_t> id
            = result.is_object() && result.contains("message_id") ? chatInt(result["message_id"]) : std::nullopt;
        if (!id)
            throw AdapterException(refusalOf("Telegram did not return a message id", PublishErrorKind::platform));
        return QString::number(*id);
    }

    QCoro::Task<QString> sendText(
        QString text, std::optional<QString> replyTo, TelegramSendOptions options, std::optional<Json> preview)
    {
        Json body = Json::object();
        body["chat_id"] = toStd(chatId);
        body.update(options.messageFields());
        const std::optional<QString> html = markdown ? chatMarkdownToHtml(text) : std::nullopt;
        body["text"] = toStd(html.value_or(text));
        if (html)
            body["parse_mode"] = "HTML";
        if (preview)
            body["link_preview_options"] = *preview;
        if (replyTo)
            body["reply_parameters"]
                = Json { { "message_id", replyTo->toLongLong() }, { "allow_sending_without_reply", true } };
        const QString method = QStringLiteral("sendMessage");
        const Json result = co_await api.postJson(method, std::move(body));
        co_return messageId(result);
    }

    QCoro::Task<QString> sendAlbum(MediaList media, std::optional<QString> caption, TelegramSendOptions options)
    {
        QList<HttpFilePart> files;
        Json entries = Json::array();
        const int n = int(media.size());
        for (int i = 0; i < n; ++i) {
            const MediaAttachment& item = media.at(i);
            context.progress(QStringLiteral("Reading ") + mediaNoun(item) + u' ' + QString::number(i + 1)
                + QStringLiteral(" of ") + QString::number(n));
            const QString field = QStringLiteral("file") + QString::number(i);
            const UploadBody body = co_await context.uploadBody(item);
            files.append(body.part(field, chatFileName(item), item.mimeType));
            Json entry = Json::object();
            entry["type"] = item.isVideo() ? "video" : "photo";
            entry["media"] = toStd(QStringLiteral("attach://") + field);
            if (i == 0) {
                entry.update(telegramCaptionFields(caption, markdown));
                if (caption && !caption->isEmpty() && options.captionAbove())
                    entry["show_caption_above_media"] = true;
            }
            if (options.spoiler(item))
                entry["has_spoiler"] = true;
            if (item.isVideo()) {
                entry["supports_streaming"] = true;
                if (item.width)
                    entry["width"] = *item.width;
                if (item.height)
                    entry["height"] = *item.height;
                if (item.durationMs)
                    entry["duration"] = wholeSeconds(*item.durationMs);
            }
            entries.push_back(std::move(entry));
        }
        const QString label = QStringLiteral("Uploading ") + QString::number(n) + QStringLiteral(" files as an album");
        context.uploadingAll(label);
        TextPairs fields { { QStringLiteral("chat_id"), chatId } };
        fields.append(options.messageFieldsAsText());
        fields.append({ QStringLiteral("media"), toQString(entries.dump()) });
        TelegramApi* client = &api;
        const auto upload = [client, fields, files]() -> QCoro::Task<Json> {
            const QString method = QStringLiteral("sendMediaGroup");
            co_return co_await client->multipart(method, fields, files);
        };
        const CreateOptions sendsMedia { .uploads = true };
        const Json result = co_await context.creating(label, upload, sendsMedia);
        if (!result.is_array() || result.empty())
            throw AdapterException(refusalOf("Telegram did not return the album messages", PublishErrorKind::platform));
        co_return messageId(result.front());
    }

    /// The sound file's cover as a JPEG thumbnail; none without a cover, or when it cannot be read or made.
    QCoro::Task<std::optional<QByteArray>> audioThumbnail(MediaAttachment item)
    {
        const std::optional<MediaAttachment> cover = AudioTagsOfAttachment::audioCover(item);
        if (!cover)
            co_return std::nullopt;
        std::optional<QByteArray> jpeg;
        std::exception_ptr failure;
        try {
            const QByteArray bytes = co_await context.pictureBytes(*cover);
            jpeg = co_await audioThumbnailJpeg(bytes, thumbnailMaxSide, thumbnailMaxBytes);
            if (!jpeg)
                throw std::runtime_error("not a picture that fits as a thumbnail");
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (isCancellation(failure))
                std::rethrow_exception(failure);
            const QString name = item.fileName && !item.fileName->isEmpty() ? *item.fileName : item.id;
            context.log().warn(
                QStringLiteral("Could not read the cover of ") + name + QStringLiteral(": ") + errorText(failure));
            co_return std::nullopt;
        }
        co_return jpeg;
    }

    QCoro::Task<QString> sendSingle(
        MediaAttachment item, std::optional<QString> caption, TelegramSendOptions options, int index, int total)
    {
        QString method = QStringLiteral("sendPhoto"), fileField = QStringLiteral("photo");
        const bool audio = item.isAudio();
        const bool plays = audio && telegramPlaysAudio(item);
        if (item.kind() == MediaKind::gif) {
            method = QStringLiteral("sendAnimation");
            fileField = QStringLiteral("animation");
        } else if (item.isVideo()) {
            method = QStringLiteral("sendVideo");
            fileField = QStringLiteral("video");
        } else if (plays) {
            method = QStringLiteral("sendAudio");
            fileField = QStringLiteral("audio");
        } else if (audio) {
            method = QStringLiteral("sendDocument");
            fileField = QStringLiteral("document");
        }
        const bool document = method == u"sendDocument";
        const bool photo = method == u"sendPhoto";
        const QString label = QStringLiteral("Uploading ") + mediaNoun(item) + u' ' + QString::number(index + 1)
            + QStringLiteral(" of ") + QString::number(total);
        context.uploading(item, label);
        const UploadBody body = co_await context.uploadBody(item);
        std::optional<QByteArray> thumbnail;
        if (audio)
            thumbnail = co_await audioThumbnail(item);

        TextPairs fields { { QStringLiteral("chat_id"), chatId } };
        fields.append(options.messageFieldsAsText());
        const Json captionFields = telegramCaptionFields(caption, markdown);
        for (auto it = captionFields.begin(); it != captionFields.end(); ++it)
            fields.append({ toQString(it.key()), toQString(it.value().get<std::string>()) });
        const bool captioned = caption && !caption->isEmpty();
        if (captioned && options.captionAbove() && !audio)
            fields.append({ QStringLiteral("show_caption_above_media"), QStringLiteral("true") });
        if (!audio && options.spoiler(item))
            fields.append({ QStringLiteral("has_spoiler"), QStringLiteral("true") });
        if (item.isVideo())
            fields.append({ QStringLiteral("supports_streaming"), QStringLiteral("true") });
        if (!photo) {
            if (item.width)
                fields.append({ QStringLiteral("width"), QString::number(*item.width) });
            if (item.height)
                fields.append({ QStringLiteral("height"), QString::number(*item.height) });
        }
        if (!photo && !document && item.durationMs)
            fields.append({ QStringLiteral("duration"), QString::number(wholeSeconds(*item.durationMs)) });
        if (method == u"sendAudio") {
            fields.append({ QStringLiteral("title"), telegramTrackTitle(item) });
            const QString performer
                = trimmedText(item.extras->audioTags ? item.extras->audioTags->artist.value_or(QString()) : QString());
            if (!performer.isEmpty())
                fields.append({ QStringLiteral("performer"), performer });
        }
        if (thumbnail)
            fields.append({ QStringLiteral("thumbnail"), QStringLiteral("attach://cover") });
        if (document)
            fields.append({ QStringLiteral("disable_content_type_detection"), QStringLiteral("true") });
        const QString name = audio ? AudioTagsOfAttachment::audioTaggedFileName(item).value_or(chatFileName(item))
                                   : chatFileName(item);
        QList<HttpFilePart> files { body.part(fileField, name, item.mimeType) };
        if (thumbnail)
            files.append(HttpFilePart {
                QStringLiteral("cover"), *thumbnail, QStringLiteral("cover.jpg"), QStringLiteral("image/jpeg") });

        TelegramApi* client = &api;
        const auto upload = [client, method, fields, files]() -> QCoro::Task<Json> {
            co_return co_await client->multipart(method, fields, files);
        };
        const CreateOptions sendsMedia { .uploads = true };
        const Json result = co_await context.creating(label, upload, sendsMedia);
        co_return messageId(result);
    }

    /// Pins the first message; a refusal leaves a notice and never fails the post.
    QCoro::Task<std::optional<QString>> pin(
        QString messageId, const ConnectedAccount& account, TelegramSendOptions options, const QString& apiHost)
    {
        context.progress(QStringLiteral("Pinning the post"));
        Json body { { "chat_id", toStd(chatId) }, { "message_id", messageId.toLongLong() } };
        if (options.silent())
            body["disable_notification"] = true;
        const std::exception_ptr failure = co_await bestEffort([&]() -> QCoro::Task<void> {
            const QString method = QStringLiteral("pinChatMessage");
            co_await api.postJson(method, std::move(body));
        });
        if (!failure)
            co_return std::nullopt;
        if (const auto refusal = failureOf<TelegramApiError>(failure)) {
            context.log().warn(QStringLiteral("Telegram did not pin message ") + messageId + QStringLiteral(": ")
                + refusal->description());
            const QString right = account.configString(QStringLiteral("chatType")) == u"channel"
                ? QStringLiteral("\"Edit messages of others\"")
                : QStringLiteral("\"Pin messages\"");
            co_return QStringLiteral("Posted, but Telegram did not pin it (") + refusal->description()
                + QStringLiteral("). The bot needs the ") + right + QStringLiteral(" right to pin.");
        }
        context.log().warn(QStringLiteral("Telegram pin failed: ") + chatUnexpected(failure, apiHost).message);
        co_return QStringLiteral("Posted, but the pin did not go through: Telegram could not be reached. Pin it in "
                                 "Telegram.");
    }
};

QCoro::Task<PublishResult> TelegramAdapter::publish(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    ChatPublishFrame frame;
    frame.network = QStringLiteral("Telegram");
    frame.place = m_hosts.apiHostName();
    frame.secret = secrets.value(QStringLiteral("bot_token"));
    frame.apiError = [](const HttpFailure& failure) -> std::optional<PublishError> {
        if (const auto* refusal = dynamic_cast<const TelegramApiError*>(&failure))
            return refusal->toPublishError();
        return std::nullopt;
    };
    const ChatMessagesCall messages = std::bind_front(&TelegramAdapter::publishMessages, this);
    const PublishResult result = co_await chatPublish(
        std::move(frame), messages, std::move(variant), std::move(account), std::move(secrets), context);
    co_return result;
}

QCoro::Task<PublishResult> TelegramAdapter::publishMessages(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context, ChatMessages& sent)
{
    if (account.tier == PlatformTier::handoff)
        throw AdapterException(
            refusalOf("Hand-off accounts publish through the share page", PublishErrorKind::unsupported));
    const QString token = secrets.value(QStringLiteral("bot_token"));
    if (token.isEmpty())
        throw AdapterException(
            refusalOf("No Telegram bot token stored; reconnect the account", PublishErrorKind::auth));
    const QString chatId = account.configString(QStringLiteral("chatId"));
    if (chatId.isEmpty())
        throw AdapterException(
            refusalOf("This Telegram account has no chat; reconnect it", PublishErrorKind::configuration));
    if (variant.media.size() > telegramLimits::albumItems)
        throw AdapterException(refusalOf("Telegram albums take at most 10 files", PublishErrorKind::validation));

    TelegramApi api(context, m_hosts, token);
    Run run { api, context, m_waitDelay, chatId, account.configString(QStringLiteral("formatting")) != u"plain", sent };
    const TelegramSendOptions options = TelegramSendOptions::of(variant);
    const bool sections = variant.hasParagraphMedia();

    if (sections)
        co_await sendSections(run, variant, options, context, sent);
    else
        co_await sendPlanned(run, variant, options, context, sent);

    if (sent.postedIds.isEmpty())
        throw AdapterException(refusalOf("Nothing to post", PublishErrorKind::validation));
    context.log().info(QStringLiteral("Posted ") + QString::number(sent.postedIds.size())
        + QStringLiteral(" Telegram message(s) to ") + chatId
        + (sections ? QStringLiteral(", paragraph by paragraph") : QString()));
    std::optional<QString> notice;
    if (options.pin())
        notice = co_await run.pin(sent.postedIds.first(), account, options, m_hosts.apiHostName());
    PublishResult::OkDetails details;
    details.remoteUrl = messageUrl(account, sent.postedIds.first());
    if (sent.postedIds.size() >= 2)
        details.threadRemoteIds = sent.postedIds;
    details.notice = notice;
    co_return PublishResult::ok(m_clock(), sent.postedIds.first(), std::move(details));
}

QCoro::Task<void> TelegramAdapter::sendSections(
    Run& run, PostVariant variant, TelegramSendOptions options, AdapterContext& context, ChatMessages& sent)
{
    Run* r = &run;
    const QList<TelegramMessage> messages = telegramSectionMessages(variant);
    sent.plannedCount = int(messages.size());
    QStringList texts;
    for (const TelegramMessage& m : messages)
        if (m.media.isEmpty())
            texts.append(m.text);
    const std::optional<int> previewText = telegramPreviewIndex(texts, options.previewUrl().has_value());
    int textIndex = 0;
    const int n = int(messages.size());
    for (int k = 0; k < n; ++k) {
        const TelegramMessage& m = messages.at(k);
        const std::optional<QString> caption = m.text.isEmpty() ? std::nullopt : std::optional<QString>(m.text);
        QString id;
        if (m.media.size() == 1) {
            const MediaAttachment item = m.media.first();
            const auto send = [r, item, caption, options] { return r->sendSingle(item, caption, options, 0, 1); };
            id = co_await run.guarded(send);
        } else if (m.media.size() >= 2) {
            const MediaList media = m.media;
            const auto send = [r, media, caption, options] { return r->sendAlbum(media, caption, options); };
            id = co_await run.guarded(send);
        } else {
            const std::optional<Json> preview = options.linkPreview(m.text, previewText == textIndex);
            ++textIndex;
            const QString label = n == 1 ? QStringLiteral("Sending message")
                                         : QStringLiteral("Sending message ") + QString::number(k + 1)
                    + QStringLiteral(" of ") + QString::number(n);
            const QString text = m.text;
            const auto send = [r, text, options, preview] { return r->sendText(text, std::nullopt, options, preview); };
            const auto create = [r, send]() -> QCoro::Task<QString> { co_return co_await r->guarded(send); };
            id = co_await context.creating(label, create);
        }
        sent.postedIds.append(id);
    }
}

QCoro::Task<void> TelegramAdapter::sendPlanned(
    Run& run, PostVariant variant, TelegramSendOptions options, AdapterContext& context, ChatMessages& sent)
{
    Run* r = &run;
    const TelegramPlan plan = telegramPlan(variant);
    sent.plannedCount = plan.total();
    const bool separate = telegramSendsSeparately(variant);
    const int total = separate ? int(variant.media.size()) : 1;
    std::optional<QString> replyTo;
    for (int i = 0; i < plan.mediaMessages.size(); ++i) {
        const MediaList media = plan.mediaMessages.at(i);
        const std::optional<QString> caption
            = i == 0 && plan.captioned ? std::optional<QString>(plan.caption()) : std::nullopt;
        QString id;
        if (media.size() == 1) {
            const MediaAttachment item = media.first();
            const auto send
                = [r, item, caption, options, i, total] { return r->sendSingle(item, caption, options, i, total); };
            id = co_await run.guarded(send);
        } else {
            const auto send = [r, media, caption, options] { return r->sendAlbum(media, caption, options); };
            id = co_await run.guarded(send);
        }
        if (i == 0 && plan.captioned)
            replyTo = id;
        sent.postedIds.append(id);
    }
    const std::optional<int> preview = telegramPreviewIndex(plan.textMessages, options.previewUrl().has_value());
    const int texts = int(plan.texts.size());
    for (int j = 0; j < plan.textMessages.size(); ++j) {
        const int index = j + (plan.captioned ? 1 : 0);
        const QString label = texts < 2 ? QStringLiteral("Sending message")
                                        : QStringLiteral("Sending part ") + QString::number(index + 1)
                + QStringLiteral(" of ") + QString::number(texts);
        const QString text = plan.textMessages.at(j);
        const std::optional<Json> linkPreview = options.linkPreview(text, preview == j);
        const std::optional<QString> target = replyTo;
        const auto send
            = [r, text, target, options, linkPreview] { return r->sendText(text, target, options, linkPreview); };
        const auto create = [r, send]() -> QCoro::Task<QString> { co_return co_await r->guarded(send); };
        const QString id = co_await context.creating(label, create);
        sent.postedIds.append(id);
        replyTo = id;
    }
}

} // namespace pelmora
