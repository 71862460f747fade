#include "adapters/telegram/telegram_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/failure_funnel.h"
#include "auth/sign_in_policies.h"
#include "text/rules_validator.h"
#include "text/white_space.h"
#include "util/form_encoding.h"

#include <QRegularExpression>

#include <algorithm>

namespace pelmora {

namespace {

const QString tokenPlaceholder = QStringLiteral("987654320:XYmZpQrWvB3nTkLc7GhJdFsE2MaUoYiRtV");

TextRules textRules()
{
    TextRules t;
    t.limit = telegramLimits::textUnits;
    t.countingRule = CountingRule::utf16;
    t.supportsThreads = true;
    t.rendersEmphasis = true;
    t.hashtagsInText = true;
    t.countsFullMentions = true;
    t.linkInText = true;
    t.notes = QStringLiteral(
        "Messages up to 4096 characters, captions on media up to 1024. When a post with media is longer than 1024 "
        "characters PELMORA sends the media first and the text as a separate message. Basic Markdown (**bold**, "
        "*italic*, `code`, [links](https://…)) is converted to Telegram formatting.");
    return t;
}

MediaRules mediaRules()
{
    MediaRules m;
    m.maxImages = 10;
    m.maxVideos = 10;
    m.acceptsGif = true;
    m.mixesImagesAndVideos = true;
    m.imageMaxBytes = TelegramAdapter::photoLimit;
    m.videoMaxBytes = TelegramAdapter::fileLimit;
    m.imageTypes = { QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/webp"),
        QStringLiteral("image/gif") };
    m.videoTypes = { QStringLiteral("video/mp4") };
    m.maxAudios = 1;
    m.audioMaxBytes = TelegramAdapter::fileLimit;
    m.audioTypes = { QStringLiteral("audio/mpeg"), QStringLiteral("audio/mp4"), QStringLiteral("audio/wav"),
        QStringLiteral("audio/flac"), QStringLiteral("audio/aiff"), QStringLiteral("audio/ogg") };
    m.paragraphMediaStyle = ParagraphMediaStyle::sections;
    m.notes = QStringLiteral(
        "Up to 10 photos/videos per post (sent as an album). Photos max 10 MB with width + height at most 10000 px "
        "and a side ratio of at most 20; videos (MP4) and GIFs max 50 MB. No alt text. One sound file per post (50 "
        "MB): MP3 and M4A play in the chat; lossless and other files go as a document, unchanged.");
    return m;
}

PlatformDescriptor describe()
{
    PlatformDescriptor d;
    d.id = QStringLiteral("telegram");
    d.name = QStringLiteral("Telegram");
    d.iconKey = QStringLiteral("telegram");
    d.homepage = TelegramHosts().home;
    d.tiers = { PlatformTier::openApi, PlatformTier::handoff };
    d.defaultTier = PlatformTier::openApi;
    d.text = textRules();
    d.media = mediaRules();
    d.quotaRules = { QuotaRule { QStringLiteral("telegram.messages_per_minute_per_chat"), 20, std::chrono::seconds(60),
        QStringLiteral("Bot FAQ: about 20 messages per minute to the same group (and ~1 per second per chat)"),
        PlatformTier::openApi } };
    d.personalAccounts = true;
    d.accountHelp = QStringLiteral(
        "Any Telegram account can create a bot with @BotFather in a minute. The bot then has to be an administrator "
        "(with \"Post Messages\") of your channel, or a member of your group.");
    d.costNote
        = QStringLiteral("Free, with no app review. Telegram only slows down bots that send many messages per minute.");
    d.docsPath = QStringLiteral("docs/platforms/telegram.md");
    d.options = telegramPostOptions();
    return d;
}

QString botIntro()
{
    return QStringList {
        QStringLiteral("**Telegram posts through a bot that you own. No developer account or review is needed.**"),
        QString(),
        QStringLiteral("1. In Telegram, open a chat with **@BotFather** and send `/newbot`. Pick a name and a username "
                       "ending in `bot`. BotFather replies with a **token** like `")
            + tokenPlaceholder.left(13) + QStringLiteral("…`; copy it."),
        QStringLiteral("2. Open your channel > **Administrators** > **Add Admin**, search for your bot and add it with "
                       "the **Post Messages** right. For a group, just add the bot as a member."),
        QStringLiteral("3. Paste the token below and enter the channel as `@channelusername`. For a private channel or "
                       "group enter its numeric id (channels and supergroups start with `-100`; a small basic group "
                       "has a shorter negative id)."),
        QString(),
        QStringLiteral("Keep the token secret: anyone who has it controls your bot."),
    }
        .join(u'\n');
}

ConnectedAccount handoffAccount(const DateTime& now)
{
    ConnectedAccount a;
    a.id = QStringLiteral("telegram-handoff");
    a.platformId = QStringLiteral("telegram");
    a.tier = PlatformTier::handoff;
    a.displayName = QStringLiteral("Telegram (share)");
    a.createdAt = now;
    return a;
}

/// A connect step's Bot API failure as the form shows it.
ConnectException connectFailure(
    const std::exception_ptr& error, bool tokenStep, const TelegramHosts& hosts, const QString& token)
{
    if (isCancellation(error) || isProgrammingError(error))
        std::rethrow_exception(error);
    try {
        std::rethrow_exception(error);
    } catch (const TelegramApiError& refusal) {
        const int code = refusal.effectiveCode();
        const QString lower = refusal.description().toLower();
        if (code == 401 || (code == 404 && tokenStep))
            return ConnectException(QStringLiteral("Telegram rejected the bot token. Copy it again from @BotFather."),
                QStringLiteral("bot_token"));
        if (lower.contains(u"chat not found") || lower.contains(u"member list is inaccessible") || code == 403)
            return ConnectException(
                QStringLiteral("The bot cannot see this chat. Add the bot to the channel or group first (as "
                               "administrator for a channel), then check the @username or -100… id."),
                QStringLiteral("chat"));
        if (code == 429) {
            const qint64 seconds = refusal.retryAfter()
                ? std::chrono::duration_cast<std::chrono::seconds>(*refusal.retryAfter()).count()
                : 30;
            return ConnectException(QStringLiteral("Telegram asks to wait ") + QString::number(seconds)
                + QStringLiteral(" seconds. Try again then."));
        }
        QString description = refusal.description();
        description.replace(token, QStringLiteral("<token>"));
        return ConnectException(QStringLiteral("Telegram refused: ") + description);
    } catch (const ConnectException& decided) {
        return decided;
    } catch (...) {
        return ConnectException(QStringLiteral("Could not reach ") + hosts.apiHostName()
            + QStringLiteral(". Check your internet connection."));
    }
}

template<typename Call>
QCoro::Task<Json> connectCall(const TelegramHosts& hosts, const QString& token, bool tokenStep, Call call)
{
    std::exception_ptr failure;
    try {
        co_return co_await call();
    } catch (...) {
        failure = std::current_exception();
    }
    throw connectFailure(failure, tokenStep, hosts, token);
}

void checkRights(const QString& chatType, const Json& member, const std::optional<QString>& botUsername)
{
    const QString status = answer::text(member, "status").value_or(QString());
    const QString who = botUsername ? QStringLiteral("@") + *botUsername : QStringLiteral("The bot");
    const QString chat = QStringLiteral("chat");
    if (chatType == u"channel") {
        if (status == u"creator")
            return;
        if (status == u"administrator") {
            if (answer::flag(member, "can_post_messages") == false)
                throw ConnectException(who
                        + QStringLiteral(" is an administrator but lacks the \"Post Messages\" right. Edit its admin "
                                         "rights in the channel settings."),
                    chat);
            return;
        }
        throw ConnectException(who
                + QStringLiteral(" is not an administrator of this channel. Open the channel > Administrators > Add "
                                 "Admin, add the bot and allow \"Post Messages\"."),
            chat);
    }
    if (status == u"left" || status == u"kicked")
        throw ConnectException(
            who + QStringLiteral(" is not a member of this group. Add it to the group first."), chat);
    if (status == u"restricted" && answer::flag(member, "can_send_messages") == false)
        throw ConnectException(
            who + QStringLiteral(" may not send messages in this group. Lift the restriction first."), chat);
}

QString nameOf(const MediaAttachment& item)
{
    const QString name = trimmedText(item.fileName.value_or(QString()));
    return name.isEmpty() ? item.id : name;
}

bool isPhoto(const MediaAttachment& item)
{
    return item.kind() == MediaKind::image;
}

} // namespace

TelegramAdapter::TelegramAdapter()
    : m_clock(systemClock)
{ }

const PlatformDescriptor& TelegramAdapter::descriptor() const
{
    static const PlatformDescriptor d = describe();
    return d;
}

PhotoFit TelegramAdapter::photoFit(const ConnectedAccount& account, const PostVariant& variant) const
{
    PhotoFitChanges changes;
    changes.minAspect = 0.05;
    changes.maxAspect = 20.0;
    changes.maxSideSum = 10000;
    return PlatformAdapter::photoFit(account, variant).copyWith(changes);
}

QList<PostOption> TelegramAdapter::postOptionsFor(const ConnectedAccount& account) const
{
    QList<PostOption> options = PlatformAdapter::postOptionsFor(account);
    if (hasNoTopics(account))
        options.removeIf([](const PostOption& o) { return o.key == u"topicId"; });
    return options;
}

ProgressShape TelegramAdapter::progressShape(const PostVariant& variant) const
{
    if (!variant.hasParagraphMedia())
        return ProgressShape::forVariant(variant, ProgressFamily::direct);
    return ProgressShape::forVariant(
        variant, ProgressFamily::direct, true, int(telegramSectionMessages(variant).size()));
}

QList<ConnectSpec> TelegramAdapter::connectSpecs() const
{
    ConnectSpec bot;
    bot.tier = PlatformTier::openApi;
    bot.redirectNote = QStringLiteral("Nothing to register: Telegram bots do not use redirect URIs.");
    bot.intro = botIntro();
    ConnectField formatting = ConnectField { .key = QStringLiteral("formatting"),
        .label = QStringLiteral("Formatting"),
        .kind = FieldKind::select,
        .help
        = QStringLiteral("`markdown` turns **bold**, *italic*, `code` and [links](https://…) into Telegram formatting. "
                         "`plain` sends the text exactly as written.") };
    formatting.choices = QStringList { QStringLiteral("markdown"), QStringLiteral("plain") };
    formatting.defaultValue = QStringLiteral("markdown");
    bot.fields = {
        ConnectField { .key = QStringLiteral("bot_token"),
            .label = QStringLiteral("Bot token"),
            .kind = FieldKind::password,
            .required = true,
            .help = QStringLiteral("From @BotFather (`/newbot`, or `/token` for an existing bot)."),
            .placeholder = tokenPlaceholder,
            .secret = true },
        ConnectField { .key = QStringLiteral("chat"),
            .label = QStringLiteral("Channel or group"),
            .kind = FieldKind::text,
            .required = true,
            .help = QStringLiteral("A public channel: `@username` or `") + m_hosts.publicLink
                + QStringLiteral("/username`. Private channel or group: the numeric id, e.g. `-1001234567890` "
                                 "(forward a post to @userinfobot or a similar bot to see it)."),
            .placeholder = QStringLiteral("@mychannel") },
        formatting,
    };
    ConnectSpec share;
    share.tier = PlatformTier::handoff;
    share.intro = QStringLiteral("PELMORA opens Telegram's share page (or the share sheet when you attach media); you "
                                 "pick the chat and press **Send**. Nothing to set up.");
    return { bot, share };
}

QString TelegramAdapter::normalizeChat(const QString& typed) const
{
    const QString chat = QStringLiteral("chat");
    QString value = trimmedText(typed);
    if (value.isEmpty())
        throw ConnectException(QStringLiteral("Enter the channel (@username) or its numeric id."), chat);
    static const QRegularExpression numeric(QStringLiteral("\\A-?[0-9]+\\z"));
    if (numeric.match(value).hasMatch())
        return value;
    const QRegularExpression link(QStringLiteral("\\A(?:https?://)?(?:www\\.)?(?:")
            + QRegularExpression::escape(m_hosts.publicLink) + u'|'
            + QRegularExpression::escape(m_hosts.publicLinkAlias) + QStringLiteral(")/(.*)\\z"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    if (const QRegularExpressionMatch m = link.match(value); m.hasMatch()) {
        const QString rest = m.captured(1);
        const qsizetype end = [&rest] {
            for (qsizetype i = 0; i < rest.size(); ++i)
                if (rest[i] == u'/' || rest[i] == u'?' || rest[i] == u'#')
                    return i;
            return rest.size();
        }();
        value = rest.left(end);
        if (value.startsWith(u'+') || value == u"joinchat")
            throw ConnectException(
                QStringLiteral("Invite links cannot be used by bots. Enter the numeric chat id (-100…) instead."),
                chat);
    }
    if (value.startsWith(u'@'))
        value.remove(0, 1);
    static const QRegularExpression username(QStringLiteral("\\A[A-Za-z][A-Za-z0-9_]{3,31}\\z"));
    if (!username.match(value).hasMatch())
        throw ConnectException(QStringLiteral("That is not a valid Telegram @username or chat id."), chat);
    return QStringLiteral("@") + value;
}

QCoro::Task<ConnectResult> TelegramAdapter::connect(PlatformTier tier, ConnectInput input, AdapterContext& context)
{
    if (tier == PlatformTier::handoff)
        co_return ConnectResult { handoffAccount(m_clock()), {} };

    const QString token = trimmedText(input.value(QStringLiteral("bot_token")));
    static const QRegularExpression shape(QStringLiteral("\\A[0-9]{5,}:[A-Za-z0-9_-]{30,}\\z"));
    if (!shape.match(token).hasMatch())
        throw ConnectException(QStringLiteral("That does not look like a bot token. BotFather tokens look like "
                                              "123456789:ABC… (digits, a colon, then about 35 letters)."),
            QStringLiteral("bot_token"));
    const QString chatRef = normalizeChat(input.value(QStringLiteral("chat")));
    const bool plain = trimmedText(input.value(QStringLiteral("formatting"))) == u"plain";

    TelegramApi api(context, m_hosts, token);
    TelegramApi* bot = &api;
    context.progress(QStringLiteral("Checking the bot token"));
    // Every callable a co_await passes is named first: GCC 12 mishandles temporaries there.
    const auto getMe = [bot] { return bot->get(QStringLiteral("getMe"), {}); };
    const Json me = co_await connectCall(m_hosts, token, true, getMe);
    const std::optional<QString> botId = chatId(answer::field(me, "id"));
    const std::optional<QString> botUsername = chatStr(answer::field(me, "username"));
    if (!botId || answer::flag(me, "is_bot") != true)
        throw ConnectException(
            QStringLiteral("Telegram did not return a bot for this token."), QStringLiteral("bot_token"));

    context.progress(QStringLiteral("Looking up ") + chatRef);
    const auto getChat = [bot, chatRef] {
        return bot->get(QStringLiteral("getChat"), { { QStringLiteral("chat_id"), chatRef } });
    };
    const Json chat = co_await connectCall(m_hosts, token, false, getChat);
    const std::optional<QString> id = chatId(answer::field(chat, "id"));
    if (!id)
        throw ConnectException(
            QStringLiteral("Telegram did not return the chat ") + chatRef + u'.', QStringLiteral("chat"));
    const QString type = chatStr(answer::field(chat, "type")).value_or(QStringLiteral("channel"));
    if (type == u"private")
        throw ConnectException(QStringLiteral("That is a private chat with a person. Enter a channel or a group."),
            QStringLiteral("chat"));

    const QString chatIdText = *id;
    const QString botIdText = *botId;
    const auto getMember = [bot, chatIdText, botIdText] {
        return bot->get(QStringLiteral("getChatMember"),
            { { QStringLiteral("chat_id"), chatIdText }, { QStringLiteral("user_id"), botIdText } });
    };
    const Json member = co_await connectCall(m_hosts, token, false, getMember);
    checkRights(type, member, botUsername);

    const QString title = chatStr(answer::field(chat, "title")).value_or(chatRef);
    const std::optional<QString> chatUsername = chatStr(answer::field(chat, "username"));
    ConnectedAccount account;
    account.id = QStringLiteral("telegram:") + *botId + u':' + *id;
    account.platformId = QStringLiteral("telegram");
    account.tier = PlatformTier::openApi;
    account.createdAt = m_clock();
    account.displayName = botUsername ? title + QStringLiteral(" (via @") + *botUsername + u')' : title;
    account.handle = chatUsername ? QStringLiteral("@") + *chatUsername : title;
    if (chatUsername)
        account.profileUrl = QStringLiteral("https://") + m_hosts.publicLink + u'/' + *chatUsername;
    Json config = Json::object();
    config["chatId"] = toStd(*id);
    config["chatType"] = toStd(type);
    config["chatTitle"] = toStd(title);
    if (chatUsername)
        config["chatUsername"] = toStd(*chatUsername);
    config["botId"] = toStd(*botId);
    if (botUsername)
        config["botUsername"] = toStd(*botUsername);
    config["formatting"] = plain ? "plain" : "markdown";
    account.config = std::move(config);
    co_return ConnectResult { std::move(account), { { QStringLiteral("bot_token"), token } } };
}

bool TelegramAdapter::hasNoTopics(const ConnectedAccount& account)
{
    const QString type = account.configString(QStringLiteral("chatType"));
    return type == u"channel" || type == u"group";
}

ValidationIssues TelegramAdapter::validate(const PostVariant& variant, const ConnectedAccount& account) const
{
    ValidationIssues issues = RulesValidator::validate(variant, descriptor(), account.tier);
    const auto issue = [](IssueSeverity severity, const char* code, QString message, const char* field) {
        return ValidationIssue { severity, QString::fromLatin1(code), std::move(message), QString::fromLatin1(field) };
    };
    if (account.tier == PlatformTier::handoff) {
        if (!variant.media.isEmpty())
            issues.append(issue(IssueSeverity::info, "media.handoff",
                QStringLiteral("Media goes through the share sheet; the text is also copied to the clipboard"),
                "media"));
        return issues;
    }
    const bool separate = telegramSendsSeparately(variant);
    if (variant.media.size() == 1 || separate) {
        issues.removeIf([](const ValidationIssue& i) { return i.code == u"media.image_too_large"; });
        for (const MediaAttachment& item : variant.media)
            if (isPhoto(item) && item.sizeBytes > photoLimit)
                issues.append(issue(IssueSeverity::error, "media.image_too_large",
                    nameOf(item) + QStringLiteral(" is larger than 10 MB"), "media"));
    }
    if (variant.extra.is_object() && variant.extra.contains("topicId") && !variant.extra["topicId"].is_null()) {
        if (hasNoTopics(account))
            issues.append(issue(IssueSeverity::error, "telegram.no_topics",
                QStringLiteral("This chat has no topics: clear Topic in the Telegram options"), "extra"));
        else if (!TelegramSendOptions::of(variant).topic())
            issues.append(issue(
                IssueSeverity::error, "telegram.topic", QStringLiteral("Topic must be the topic's number"), "extra"));
    }
    if (variant.media.size() > telegramLimits::albumItems)
        issues.append(issue(IssueSeverity::error, "media.too_many",
            QString::number(variant.media.size()) + QStringLiteral(" files; Telegram allows ")
                + QString::number(telegramLimits::albumItems) + QStringLiteral(" per album"),
            "media"));
    QList<MediaList> groups;
    if (variant.hasParagraphMedia()) {
        for (const TelegramMessage& m : telegramSectionMessages(variant))
            if (!m.media.isEmpty())
                groups.append(m.media);
    } else {
        groups.append(variant.media);
    }
    for (const MediaList& group : groups) {
        for (const MediaAttachment& item : group) {
            if (isPhoto(item) && item.width && item.height && *item.width > 0 && *item.height > 0) {
                const std::int64_t w = *item.width, h = *item.height;
                const double ratio = double(std::max(w, h)) / double(std::min(w, h));
                if (w + h > 10000 || ratio > 20)
                    issues.append(issue(IssueSeverity::error, "media.dimensions",
                        nameOf(item) + QStringLiteral(" is ") + QString::number(w) + u'x' + QString::number(h)
                            + QStringLiteral("; Telegram photos need width + height <= 10000 and a ratio <= 20"),
                        "media"));
            }
            if (item.kind() == MediaKind::gif) {
                if (group.size() >= 2 && !separate)
                    issues.append(issue(IssueSeverity::warning, "media.gif_in_album",
                        nameOf(item)
                            + QStringLiteral(": GIFs in an album are shown as still photos; post it alone to keep the "
                                             "animation"),
                        "media"));
                if (item.sizeBytes > fileLimit)
                    issues.append(issue(IssueSeverity::error, "media.gif_too_large",
                        nameOf(item) + QStringLiteral(" is larger than 50 MB"), "media"));
            }
        }
    }
    if (!variant.hasParagraphMedia() && !variant.media.isEmpty() && variant.text.size() > telegramLimits::captionUnits)
        issues.append(issue(IssueSeverity::info, "text.caption_split",
            QStringLiteral("Longer than a 1024-character caption: the media is sent first and the text follows as its "
                           "own message"),
            "text"));
    return issues;
}

std::optional<HandoffPlan> TelegramAdapter::buildHandoff(const PostVariant& variant, const ConnectedAccount&) const
{
    const QString text = variant.isThread() ? variant.threadParts.join(QStringLiteral("\n\n")) : variant.text;
    const QString link = trimmedText(variant.link.value_or(QString()));
    QString address = text;
    std::optional<QString> shared;
    if (!link.isEmpty()) {
        address = link;
        QString rest = text;
        const qsizetype at = rest.indexOf(link);
        if (at >= 0)
            rest.remove(at, link.size());
        rest = trimmedText(rest);
        if (!rest.isEmpty())
            shared = rest;
    }
    QString compose = QStringLiteral("https://") + m_hosts.publicLink + QStringLiteral("/share/url?url=")
        + percentEncodeComponent(address, false);
    if (shared)
        compose += QStringLiteral("&text=") + percentEncodeComponent(*shared, false);

    HandoffPlan plan;
    plan.platformId = descriptor().id;
    plan.composeUri = QUrl(compose, QUrl::StrictMode);
    plan.webUrl = compose;
    plan.copyText = text;
    plan.shareText = text;
    plan.media = variant.media;
    plan.androidPackage = QStringLiteral("org.telegram.messenger");
    plan.appUrl = QStringLiteral("tg://");
    if (!variant.media.isEmpty()) {
        plan.method = HandoffMethod::shareSheet;
        plan.note = QStringLiteral("Telegram's share link cannot carry files, so media goes through the share sheet. "
                                   "Your full text is on the clipboard.");
        plan.instructions = QStringList { QStringLiteral("1. Choose Telegram in the share sheet."),
            QStringLiteral("2. Pick your channel or group."),
            QStringLiteral("3. If the text is missing, paste it from the clipboard as the caption."),
            QStringLiteral("4. Press **Send**.") }
                                .join(u'\n');
    } else {
        plan.method = HandoffMethod::webIntent;
        plan.instructions = QStringList { QStringLiteral("1. PELMORA opens Telegram with your text ready."),
            QStringLiteral("2. Pick your channel or group."), QStringLiteral("3. Check the text and press **Send**.") }
                                .join(u'\n');
    }
    return plan;
}

SignInPolicy TelegramAdapter::signInPolicyFor(const ConnectedAccount& account) const
{
    return SignInPolicies::telegram(account);
}

std::optional<QString> TelegramAdapter::messageUrl(const ConnectedAccount& account, const QString& messageId) const
{
    const QString username = account.configString(QStringLiteral("chatUsername"));
    if (!username.isEmpty())
        return QStringLiteral("https://") + m_hosts.publicLink + u'/' + username + u'/' + messageId;
    const QString chat = account.configString(QStringLiteral("chatId"));
    if (chat.startsWith(QStringLiteral("-100")) && chat.size() > 4)
        return QStringLiteral("https://") + m_hosts.publicLink + QStringLiteral("/c/") + chat.mid(4) + u'/' + messageId;
    return std::nullopt;
}

} // namespace pelmora
