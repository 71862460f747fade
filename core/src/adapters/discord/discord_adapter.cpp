/*
 * Connects a Discord webhook as an account and works out which messages a post becomes.
 * discordMessages is the base: it turns a variant into an ordered list of texts with their files
 * that has at least one entry. discordSending builds on it and puts @everyone in front when the
 * post asks for it. The size check and the progress shape read discordMessages directly, so a
 * change to the grouping of files reaches them too. connect builds an account only from an answer
 * that matches the webhook entered.
 */
#include "adapters/discord/discord_adapter.h"

#include "adapters/discord/discord_family.h"

#include "adapters/answer_reader.h"
#include "adapters/failure_funnel.h"
#include "adapters/json_api.h"
#include "auth/sign_in_policies.h"
#include "model/paragraph_media.h"
#include "text/rules_validator.h"
#include "text/text_splitter.h"
#include "text/white_space.h"

#include <QRegularExpression>

namespace pelmora {

namespace {

/// The answers to checking a webhook that refuse it; an answer of kind auth is about the address pasted.
const ErrorTable& webhookCheckRefusals()
{
    static const ErrorTable table = {
        { .statuses = { 401, 404 },
            .kind = PublishErrorKind::auth,
            .message = QStringLiteral(
                "Discord does not know this webhook (deleted, or the URL is incomplete). Copy the URL again.") },
        { .statuses = { 429 },
            .kind = PublishErrorKind::quota,
            .message = QStringLiteral("Discord is rate limiting this network. Wait a minute and try again.") },
    };
    return table;
}

TextMeasure utf16Measure(int limit)
{
    return TextMeasure { [](QStringView t) { return qint64(t.size()); }, limit };
}

} // namespace

QList<DiscordMessage> discordMessages(const PostVariant& variant)
{
    QList<DiscordMessage> out;
    // Without media between paragraphs, each thread part that is not blank, or the single text,
    // becomes one message and is not cut here. All files go on the first message, which is why an
    // empty one is added when there is no text.
    if (!variant.hasParagraphMedia()) {
        const QStringList candidates = variant.isThread() ? variant.threadParts : QStringList { variant.text };
        for (const QString& text : candidates)
            if (!isBlank(text))
                out.append({ {}, text });
        if (out.isEmpty())
            out.append({ {}, QString() });
        out.first().media = variant.media;
        return out;
    }
    for (const ParagraphSection& section : variant.paragraphSections()) {
        const QString text = trimmedText(section.text);
        QStringList texts;
        if (!text.isEmpty())
            texts = text.size() > 2000 ? chatPieces(text, 2000) : QStringList { text };
        for (const QString& piece : texts)
            out.append({ {}, piece });
        // Files go out in groups of at most filesPerMessage. The first group joins the last piece
        // of the section's text; further groups, and all groups of a section without text, become
        // messages with empty text. One file over the limit thus adds one message.
        for (qsizetype start = 0; start < section.media.size(); start += DiscordAdapter::filesPerMessage) {
            const MediaList chunk = section.media.mid(start, DiscordAdapter::filesPerMessage);
            if (start == 0 && !texts.isEmpty())
                out.last().media = chunk;
            else
                out.append({ chunk, QString() });
        }
    }
    if (out.isEmpty())
        out.append({ {}, QString() });
    return out;
}

// The prefix is ten characters with its line break, so 1990 of text plus 10 makes 2000, the size
// at which discordMessages cuts a section. Longer text is split at 1990 to leave room on the first
// part; later parts go without the prefix.
QStringList discordWithEveryone(const QString& text)
{
    const QString prefix = QStringLiteral("@everyone\n");
    if (isBlank(text))
        return { QStringLiteral("@everyone") };
    if (text.size() <= 1990)
        return { prefix + text };
    QStringList out = TextSplitter::split(text, utf16Measure(1990), false);
    if (out.isEmpty())
        return { QStringLiteral("@everyone") };
    out.first().prepend(prefix);
    return out;
}

namespace {

// The look-ahead keeps longer words out: "@everyone!" matches, "@hereafter" does not.
const QRegularExpression& everyoneOrHere()
{
    static const QRegularExpression pattern(QStringLiteral("@(?:everyone|here)(?![A-Za-z0-9_])"));
    return pattern;
}

} // namespace

DiscordSending discordSending(const PostVariant& variant)
{
    DiscordSending out { discordMessages(variant), std::nullopt };
    if (variant.extraAs<bool>("mentionEveryone") != true)
        return out;
    QList<DiscordMessage>& messages = out.messages;
    // Stops at the first message that already has a mention and keeps its index. Such a post is
    // returned as it is, so no second mention is put in front.
    for (int i = 0; i < messages.size() && !out.notifies; ++i)
        if (everyoneOrHere().match(messages.at(i).text).hasMatch())
            out.notifies = i;
    if (out.notifies)
        return out;
    const QStringList first = discordWithEveryone(messages.first().text);
    const MediaList media = messages.first().media;
    // The first message is replaced by its prefixed parts, so its files had to be copied out
    // before. Prepending from the last part to the first keeps the parts in reading order.
    messages.removeFirst();
    for (qsizetype i = first.size() - 1; i >= 0; --i)
        messages.prepend({ {}, first.at(i) });
    // With paragraph media the files follow the text of their section, so they go on the last
    // part; otherwise they stay on the very first message, as in discordMessages.
    if (variant.hasParagraphMedia())
        messages[first.size() - 1].media = media;
    else
        messages.first().media = media;
    out.notifies = 0;
    return out;
}

QString discordThreadName(const PostVariant& variant)
{
    QString name = trimmedText(variant.title.value_or(QString()));
    if (name.isEmpty()) {
        // Without a title the name is the first line of the text. In a thread the part number is
        // cut from the start or the end before that line is taken, so "1/3 Hello" gives "Hello".
        QString text = trimmedText(variant.isThread() ? variant.threadParts.first() : variant.text);
        if (variant.isThread()) {
            // The part number the splitter wrote ("1/3 ").
            static const QRegularExpression number(QStringLiteral("\\A[0-9]+/[0-9]+\\s*|\\s*[0-9]+/[0-9]+\\z"));
            text.remove(number);
        }
        name = trimmedText(text.section(u'\n', 0, 0));
    }
    if (name.isEmpty())
        name = QStringLiteral("New post");
    // A name of exactly 100 is kept; a longer one becomes 99 characters plus the ellipsis, again
    // 100 in all.
    if (name.size() > 100)
        name = name.left(99) + QChar(0x2026);
    return name;
}

ProgressShape DiscordAdapter::progressShape(const PostVariant& variant) const
{
    if (!variant.hasParagraphMedia())
        return ProgressShape::forVariant(variant, ProgressFamily::direct);
    return ProgressShape::forVariant(variant, ProgressFamily::direct, true, int(discordMessages(variant).size()));
}

QCoro::Task<ConnectResult> DiscordAdapter::connect(PlatformTier, ConnectInput input, AdapterContext& context)
{
    const DiscordWebhook hook = DiscordWebhook::parse(input.value(QStringLiteral("webhook_url")), m_hosts);
    const QString username = trimmedText(input.value(QStringLiteral("username")));
    const QString lower = username.toLower();
    // Checked before any request is sent. The lower-case copy makes the word test ignore case, so
    // "MyDiscordBot" is refused. An empty name passes, and the handle is then the webhook's own
    // name.
    if (username.size() > 80 || lower.contains(u"clyde") || lower.contains(u"discord"))
        throw ConnectException(QStringLiteral("\"Post as\" must be at most 80 characters and may not contain "
                                              "\"discord\" or \"clyde\"."),
            QStringLiteral("username"));

    context.progress(QStringLiteral("Checking the webhook"));
    DiscordApi api(context, hook.url(m_hosts));
    std::optional<PelmoraResponse> answer;
    // A thrown failure comes back as a pointer, so answer is filled only when failure is null; the
    // dereference after the check depends on that.
    const std::exception_ptr failure
        = co_await bestEffort([&]() -> QCoro::Task<void> { answer = co_await api.webhook(); });
    if (failure)
        throw ConnectException(
            QStringLiteral("Could not reach ") + m_hosts.host + QStringLiteral(". Check your internet connection."));
    const int status = answer->statusCode;
    if (const ErrorRow* row = webhookCheckRefusals().match(std::nullopt, status))
        throw row->kind == PublishErrorKind::auth ? ConnectException(row->message, QStringLiteral("webhook_url"))
                                                  : ConnectException(row->message);
    if (!JsonApi::succeeded(status))
        throw ConnectException(QStringLiteral("Discord answered HTTP ") + QString::number(status)
            + QStringLiteral(" while checking the webhook."));
    const Json body = answer->jsonMap();
    const std::optional<QString> channelId = chatId(answer::field(body, "channel_id"));
    const std::optional<QString> id = chatId(answer::field(body, "id"));
    // An answer without an id is refused too, since an empty optional does not equal a string. The
    // channel id is required because it is dereferenced below.
    if (id != hook.id || !channelId)
        throw ConnectException(
            QStringLiteral("Discord answered, but not with this webhook."), QStringLiteral("webhook_url"));
    // A missing type passes; only a type that is present and is not 1 is refused.
    if (const std::optional<std::int64_t> type = chatInt(answer::field(body, "type")); type && *type != 1)
        throw ConnectException(
            QStringLiteral("This is not an incoming webhook. Create one under Integrations > Webhooks."),
            QStringLiteral("webhook_url"));
    const QString name = chatStr(answer::field(body, "name")).value_or(QStringLiteral("Webhook"));
    const std::optional<QString> guildId = chatId(answer::field(body, "guild_id"));
    const std::optional<QString> avatar = chatStr(answer::field(body, "avatar"));
    const bool forum = trimmedText(input.value(QStringLiteral("forum"))).toLower() == u"true";

    ConnectedAccount account;
    // Derived from the webhook's id, so connecting the same webhook again gives the same account
    // id.
    account.id = QStringLiteral("discord:") + hook.id;
    account.platformId = QStringLiteral("discord");
    account.tier = PlatformTier::openApi;
    account.displayName = name + QStringLiteral(" (Discord webhook)");
    account.handle = username.isEmpty() ? name : username;
    if (avatar)
        account.avatarUrl
            = m_hosts.cdn + QStringLiteral("/avatars/") + hook.id + u'/' + *avatar + QStringLiteral(".png");
    if (guildId)
        account.profileUrl = m_hosts.web + QStringLiteral("/channels/") + *guildId + u'/' + *channelId;
    account.createdAt = m_clock();
    Json config = Json::object();
    config["webhookId"] = toStd(hook.id);
    config["webhookName"] = toStd(name);
    config["channelId"] = toStd(*channelId);
    if (guildId)
        config["guildId"] = toStd(*guildId);
    if (hook.threadId)
        config["threadId"] = toStd(*hook.threadId);
    if (!username.isEmpty())
        config["username"] = toStd(username);
    config["forum"] = forum;
    account.config = std::move(config);
    // The full webhook address travels beside the account and not in its config, which carries
    // just ids, names and the forum flag.
    co_return ConnectResult { std::move(account),
        { { QStringLiteral("webhook_url"), hook.url(m_hosts).toString(QUrl::FullyEncoded) } } };
}

void discordMessageSizes(const ValidationScene& scene, ValidationIssues& issues)
{
    std::int64_t largest = 0;
    // Looks for the largest single message, not the total of the post, because the limit holds per
    // message. The @everyone prefix can be left out here: discordSending moves the first message's
    // files as one group, so no sum changes.
    for (const DiscordMessage& m : discordMessages(scene.variant)) {
        std::int64_t sum = 0;
        for (const MediaAttachment& item : m.media)
            sum += item.sizeBytes;
        largest = std::max(largest, sum);
    }
    if (largest > DiscordAdapter::messageLimit)
        issues.append({ IssueSeverity::error, QStringLiteral("media.total_too_large"),
            QStringLiteral("Files add up to ") + QString::number(double(largest) / 1048576.0, 'f', 1)
                + QStringLiteral(" MB; Discord takes 25 MB per message"),
            QStringLiteral("media") });
}

void discordForumTitle(const ValidationScene& scene, ValidationIssues& issues)
{
    if (scene.account.config.value("forum", false) == true && isBlank(scene.variant.title.value_or(QString())))
        issues.append({ IssueSeverity::info, QStringLiteral("title.forum"),
            QStringLiteral("Forum post title: the first line of the text will be used"), QStringLiteral("title") });
}

void discordMentionEveryone(const ValidationScene& scene, ValidationIssues& issues)
{
    const PostVariant& variant = scene.variant;
    if (variant.extraAs<bool>("mentionEveryone") != true)
        return;
    const QStringList texts = variant.isThread() ? variant.threadParts : QStringList { variant.text };
    // Uses the same pattern as discordSending, so the notice can tell a mention the person wrote
    // from one that will be put in front.
    const bool mentions = std::any_of(
        texts.cbegin(), texts.cend(), [](const QString& t) { return everyoneOrHere().match(t).hasMatch(); });
    issues.append({ IssueSeverity::info, QStringLiteral("mention.everyone"),
        mentions ? QStringLiteral("Your @everyone or @here notifies the channel")
                 : QStringLiteral("Starts with @everyone, which notifies everyone in the channel"),
        QStringLiteral("text") });
}

// Gives one entry per message in sending order; a message that carries only files gives an empty
// string.
QStringList DiscordAdapter::sentTexts(const PostVariant& variant) const
{
    QStringList texts;
    for (const DiscordMessage& m : discordSending(variant).messages)
        texts.append(m.text);
    return texts;
}

} // namespace pelmora
