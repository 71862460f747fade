/*
 * Publishes a post as a row of webhook messages, one request after another. publish hands
 * publishMessages to chatPublish together with the webhook's token as the secret; publishMessages
 * plans the messages, builds each payload and lets Execute::send post it. The order is strict
 * because the first answer can decide which thread the others go to. Progress is kept in the
 * shared `sent`, with the planned count set before the first request and each id added once known,
 * so a failure halfway still leaves a record of what was posted.
 */
#include "adapters/chat/chat_flood_wait.h"
#include "adapters/discord/discord_adapter.h"
#include "adapters/json_api.h"
#include "adapters/media_wording.h"
#include "adapters/upload_body.h"

#include "audio/audio_attachment.h"
#include "text/white_space.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <functional>

namespace pelmora {

namespace {

/// The token part of a stored webhook address, to keep out of every text.
std::optional<QString> tokenOf(const QString& url)
{
    // The capture stops at the next slash, "?" or "#", so ".../webhooks/123/AbC?wait=true" yields
    // "AbC".
    static const QRegularExpression token(QStringLiteral("/webhooks/[0-9]+/([^/?#]+)"));
    const QRegularExpressionMatch m = token.match(url);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1);
}

// Holds references only, so it must not outlive the context and the clock reading in
// publishMessages, whose coroutine frame keeps both valid while a send is awaited.
struct Execute {
    AdapterContext& context;
    const DateTime& now;

    /// One message: JSON without files, multipart with "payload_json" and files[n] with them.
    QCoro::Task<Json> send(
        QUrl address, Json payload, MediaList media, bool sensitive, int index, int total, QString label)
    {
        SendOptions options;
        // Lets a refusal come back as a response, so that discordError below can read its body.
        // DiscordApi::postMessage sets the same for the branch without files.
        options.throwOnError = false;
        std::optional<PelmoraResponse> answer;
        if (media.isEmpty()) {
            AdapterContext& on = context;
            // A coroutine lambda's captures live in the lambda object and not in the coroutine's
            // frame, so `call` is a named local that lasts until the co_await is done. The same
            // holds for the upload call below.
            const auto call = [&on, address, payload]() -> QCoro::Task<PelmoraResponse> {
                DiscordApi api(on, address);
                co_return co_await api.postMessage(payload);
            };
            answer = co_await context.creating(label, call);
        } else {
            QList<HttpFilePart> files;
            Json attachments = Json::array();
            const int count = int(media.size());
            for (int i = 0; i < count; ++i) {
                const MediaAttachment& item = media.at(i);
                context.progress(QStringLiteral("Reading ") + mediaNoun(item) + u' ' + QString::number(i + 1)
                    + QStringLiteral(" of ") + QString::number(count));
                QString name = item.isAudio()
                    ? AudioTagsOfAttachment::audioTaggedFileName(item).value_or(chatFileName(item))
                    : chatFileName(item);
                // Discord hides a file behind a spoiler when its name starts with this prefix. It
                // has to be added before the name goes into both the file part and the descriptor.
                if (sensitive)
                    name.prepend(QStringLiteral("SPOILER_"));
                const UploadBody body = co_await context.uploadBody(item);
                files.append(body.part(QStringLiteral("files[") + QString::number(i) + u']', name, item.mimeType));
                // The id ties this descriptor to the part files[i]: the second file is files[1]
                // with id 1. If the two drifted apart, a description would land on the wrong file.
                Json descriptor { { "id", i }, { "filename", toStd(name) } };
                QString alt = trimmedText(item.altText.value_or(QString()));
                // The user's own alt text wins; the audio caption only fills in when that is
                // blank. Without either, the description is left out.
                if (alt.isEmpty() && item.isAudio())
                    alt = AudioTagsOfAttachment::audioCaption(item).value_or(QString());
                if (!alt.isEmpty())
                    descriptor["description"] = toStd(alt.left(1024));
                attachments.push_back(std::move(descriptor));
            }
            // Has to happen before payload.dump() below, which fixes the text of payload_json.
            payload["attachments"] = std::move(attachments);
            const QString uploading = QStringLiteral("Uploading ") + QString::number(count) + QStringLiteral(" file")
                + (count == 1 ? QString() : QStringLiteral("s"));
            context.uploadingAll(uploading);
            const std::shared_ptr<PelmoraHttp> http = context.http();
            const TextPairs fields { { QStringLiteral("payload_json"), toQString(payload.dump()) } };
            const auto call = [http, address, fields, files, options]() -> QCoro::Task<PelmoraResponse> {
                co_return co_await http->multipart(address, fields, files, options);
            };
            const CreateOptions sendsMedia { .uploads = true };
            answer = co_await context.creating(uploading, call, sendsMedia);
        }
        if (JsonApi::succeeded(*answer)) {
            // A success without a message body is treated as a failure, because the caller needs
            // the message's id and channel.
            const Json message = answer->jsonMap();
            if (message.empty())
                throw AdapterException(
                    PublishError::of(PublishErrorKind::platform, QStringLiteral("Discord returned no message")));
            co_return message;
        }
        // The index starts at zero, so index 1 of 3 reads "Discord part 2/3".
        const QString place = total == 1
            ? QStringLiteral("Discord")
            : QStringLiteral("Discord part ") + QString::number(index + 1) + u'/' + QString::number(total);
        throw AdapterException(discordError(*answer, place, now));
    }
};

} // namespace

QCoro::Task<PublishResult> DiscordAdapter::publish(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    ChatPublishFrame frame;
    frame.network = QStringLiteral("Discord");
    frame.place = m_hosts.host;
    frame.secret = tokenOf(secrets.value(QStringLiteral("webhook_url")));
    const ChatMessagesCall messages = std::bind_front(&DiscordAdapter::publishMessages, this);
    const PublishResult result = co_await chatPublish(
        std::move(frame), messages, std::move(variant), std::move(account), std::move(secrets), context);
    co_return result;
}

QCoro::Task<PublishResult> DiscordAdapter::publishMessages(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context, ChatMessages& sent)
{
    const QString stored = secrets.value(QStringLiteral("webhook_url"));
    if (stored.isEmpty())
        throw AdapterException(PublishError::of(
            PublishErrorKind::auth, QStringLiteral("No Discord webhook URL stored; reconnect the account")));
    DiscordWebhook hook;
    // parse reports a bad address as a connect form error; here it becomes an auth failure of the
    // publish, which asks the user to reconnect.
    try {
        hook = DiscordWebhook::parse(stored, m_hosts);
    } catch (const ConnectException&) {
        throw AdapterException(PublishError::of(
            PublishErrorKind::auth, QStringLiteral("The stored Discord webhook URL is invalid; reconnect")));
    }
    // Counts the variant's media as a whole, before discordSending splits the post into messages.
    if (variant.media.size() > filesPerMessage)
        throw AdapterException(PublishError::of(
            PublishErrorKind::validation, QStringLiteral("Discord takes at most 10 files per message")));

    const DiscordSending sending = discordSending(variant);
    const QList<DiscordMessage>& messages = sending.messages;
    const std::optional<int> notifies = sending.notifies;
    const bool forum = account.config.value("forum", false) == true;
    // The thread comes from the account's config; a thread in the stored address's query is not
    // consulted here.
    std::optional<QString> threadId = chatStr(account.config.value("threadId", Json()));
    sent.plannedCount = int(messages.size());
    const std::optional<QString> username = chatStr(account.config.value("username", Json()));
    const bool noPreview = variant.extraAs<bool>("disableLinkPreview") == true;
    const DateTime now = m_clock();
    Execute execute { context, now };
    // The lambdas below copy these pointers instead of the objects, which stay alive in this
    // coroutine's frame for the whole loop.
    Execute* e = &execute;
    AdapterContext* ctx = &context;
    const Delay* delay = &m_waitDelay;
    std::optional<QString> channelId;
    const int n = int(messages.size());
    for (int k = 0; k < n; ++k) {
        const DiscordMessage& m = messages.at(k);
        const QString label = n == 1
            ? QStringLiteral("Sending message")
            : QStringLiteral("Sending part ") + QString::number(k + 1) + QStringLiteral(" of ") + QString::number(n);
        Json payload = Json::object();
        if (!m.text.isEmpty())
            payload["content"] = toStd(m.text);
        if (username)
            payload["username"] = toStd(*username);
        // An empty parse list stops Discord from pinging anyone, even when the text contains
        // @everyone or a role mention; leaving the member out would let it ping whatever the text
        // names. Only the message chosen by discordSending may notify, and an unset notifies
        // equals no k.
        payload["allowed_mentions"]
            = notifies == k ? Json { { "parse", Json::array({ "everyone" }) } } : Json { { "parse", Json::array() } };
        if (noPreview)
            payload["flags"] = 4;
        // Only the first message may name a thread, and only when none is known; a name on later
        // ones would ask for another forum post.
        if (k == 0 && forum && !threadId)
            payload["thread_name"] = toStd(discordThreadName(variant));
        QUrl address = hook.url(m_hosts);
        QUrlQuery query;
        // With wait=true Discord answers with the created message. Otherwise the body is empty and
        // send would throw for want of a message.
        query.addQueryItem(QStringLiteral("wait"), QStringLiteral("true"));
        if (threadId)
            query.addQueryItem(QStringLiteral("thread_id"), *threadId);
        address.setQuery(query);
        const MediaList media = m.media;
        const bool sensitive = variant.sensitive;
        const auto send = [e, address, payload, media, sensitive, k, n, label] {
            return e->send(address, payload, media, sensitive, k, n, label);
        };
        Json answer;
        // While nothing is posted, a rate limit goes straight to the caller as a failure. Once a
        // part is out, stopping would leave the post half sent, so later parts wait and try again.
        if (sent.postedIds.isEmpty()) {
            answer = co_await send();
        } else {
            const auto pause = [ctx, delay](std::chrono::microseconds d) -> QCoro::Task<void> {
                // Rounds up so the pause is never shorter than asked: 1000400 microseconds become
                // 1001 milliseconds.
                co_await ctx->wait(std::chrono::ceil<std::chrono::milliseconds>(d), *delay);
            };
            QCoro::Task<Json> task = chatSendWithFloodWait(send, discordFloodWait, pause);
            answer = co_await std::move(task);
        }
        const std::optional<QString> id = chatId(answer.value("id", Json()));
        if (!id)
            throw AdapterException(
                PublishError::of(PublishErrorKind::platform, QStringLiteral("Discord did not return a message id")));
        sent.postedIds.append(*id);
        if (k == 0) {
            channelId = chatId(answer.value("channel_id", Json()));
            // A new forum post is a thread of its own: the other messages go into it.
            if (forum && !threadId && channelId)
                threadId = channelId;
        }
    }
    PublishResult::OkDetails details;
    const QString guild = account.configString(QStringLiteral("guildId"));
    // Prefers the channel Discord reported for the first message, which for a new forum post is
    // the new thread; the link is built only when the guild is known as well.
    const QString channel = channelId.value_or(account.configString(QStringLiteral("channelId")));
    if (!guild.isEmpty() && !channel.isEmpty())
        details.remoteUrl
            = m_hosts.web + QStringLiteral("/channels/") + guild + u'/' + channel + u'/' + sent.postedIds.first();
    if (sent.postedIds.size() >= 2)
        details.threadRemoteIds = sent.postedIds;
    // first() needs at least one posted id, so discordSending has to return at least one message.
    co_return PublishResult::ok(now, sent.postedIds.first(), std::move(details));
}

} // namespace pelmora
