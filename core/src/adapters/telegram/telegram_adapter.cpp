/*
 * Connects Telegram chats through a bot, checks posts against Telegram's limits and builds links
 * to sent messages. `connect` checks the typed values first, then asks for the bot, the chat and
 * the bot's membership in that order, since the last call needs the ids from the first two. The
 * config it stores steers later work: `hasNoTopics` reads the chat type, `messageUrl` the username
 * and chat id. The free `telegram…` functions each look at one scene and change the shared issue
 * list.
 */
#include "adapters/telegram/telegram_adapter.h"

#include "adapters/telegram/telegram_family.h"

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

// The id is fixed, so each account made here carries the same one, unlike bot accounts, whose id
// is built from the bot and the chat. No config is set, so the lookups that read it find no chat
// type, username or chat id.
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

/// What a Bot API refusal while connecting means, first match first: a refused token (`tokenStatuses`), a
/// chat the bot cannot see, a flood wait.
ErrorTable connectRefusalsOf(QList<int> tokenStatuses)
{
    using K = PublishErrorKind;
    // The phrases are in lower case because `connectFailure` lowers Telegram's description before
    // it matches. They stand ahead of the 403 row and carry no status, so the text alone decides
    // there.
    return {
        { .statuses = std::move(tokenStatuses), .kind = K::auth },
        { .kind = K::configuration,
            .mentions = { { QStringLiteral("chat not found"), QStringLiteral("member list is inaccessible") } } },
        { .statuses = { 403 }, .kind = K::configuration },
        { .statuses = { 429 }, .kind = K::quota },
    };
}

/// The refusals of a connect step; a 404 refuses the token only at the step that checks it.
const ErrorTable& connectRefusals(bool tokenStep)
{
    // Both tables are built once and live until the program ends, so the returned reference stays
    // valid. After the token step a 404 no longer blames the token: it matches by its text or ends
    // as the general refusal.
    static const ErrorTable atTokenStep = connectRefusalsOf({ 401, 404 });
    static const ErrorTable elsewhere = connectRefusalsOf({ 401 });
    return tokenStep ? atTokenStep : elsewhere;
}

/// A connect step's Bot API failure as the form shows it.
ConnectException connectFailure(
    const std::exception_ptr& error, bool tokenStep, const TelegramHosts& hosts, const QString& token)
{
    // These must leave unchanged: as a `ConnectException`, a cancelled connect would show up in
    // the form as a failed one.
    if (isCancellation(error) || isProgrammingError(error))
        std::rethrow_exception(error);
    if (const auto decided = failureOf<ConnectException>(error))
        return *decided;
    // From here on, whatever is not a Bot API refusal is reported as a connection problem.
    const auto refusal = failureOf<TelegramApiError>(error);
    if (!refusal)
        return ConnectException(QStringLiteral("Could not reach ") + hosts.apiHostName()
            + QStringLiteral(". Check your internet connection."));
    const int code = refusal->effectiveCode();
    const ErrorRow* row = connectRefusals(tokenStep).match(std::nullopt, code, refusal->description().toLower());
    if (row && row->kind == PublishErrorKind::auth)
        return ConnectException(QStringLiteral("Telegram rejected the bot token. Copy it again from @BotFather."),
            QStringLiteral("bot_token"));
    if (row && row->kind == PublishErrorKind::configuration)
        return ConnectException(
            QStringLiteral("The bot cannot see this chat. Add the bot to the channel or group first (as "
                           "administrator for a channel), then check the @username or -100… id."),
            QStringLiteral("chat"));
    if (row && row->kind == PublishErrorKind::quota) {
        // 30 seconds are shown when the refusal names no wait.
        const qint64 seconds = refusal->retryAfter()
            ? std::chrono::duration_cast<std::chrono::seconds>(*refusal->retryAfter()).count()
            : 30;
        return ConnectException(QStringLiteral("Telegram asks to wait ") + QString::number(seconds)
            + QStringLiteral(" seconds. Try again then."));
    }
    // The description is text from outside that may repeat the token, so each occurrence is
    // replaced before the form shows it.
    QString description = refusal->description();
    description.replace(token, QStringLiteral("<token>"));
    return ConnectException(QStringLiteral("Telegram refused: ") + description);
}

// Runs one Bot API call and turns its failure into the form's error. `call` is held by value, so
// its captures last through the await; `hosts` and `token` are references that the caller must
// keep alive until the task ends.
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

// Throws when the bot may not post in the chat and returns silently when it may. A channel accepts
// only its creator or an administrator; in a group plain membership is enough, so there only the
// refusing statuses are listed.
void checkRights(const QString& chatType, const Json& member, const std::optional<QString>& botUsername)
{
    // A missing status becomes empty text, which a channel refuses and a group lets pass.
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

// A file name of blanks counts as none, so an issue then names the item by its id.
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

// Hides the topic field where the chat cannot have topics. A `topicId` already stored in a post is
// not touched by this; `telegramTopic` reports it.
QList<PostOption> TelegramAdapter::postOptionsFor(const ConnectedAccount& account) const
{
    QList<PostOption> options = PlatformAdapter::postOptionsFor(account);
    if (hasNoTopics(account))
        options.removeIf([](const PostOption& o) { return o.key == u"topicId"; });
    return options;
}

// With media between paragraphs, the number of messages comes from the same split that
// `telegramAlbumPictures` checks: a post split into four messages passes 4.
ProgressShape TelegramAdapter::progressShape(const PostVariant& variant) const
{
    if (!variant.hasParagraphMedia())
        return ProgressShape::forVariant(variant, ProgressFamily::direct);
    return ProgressShape::forVariant(
        variant, ProgressFamily::direct, true, int(telegramSectionMessages(variant).size()));
}

// Reduces what the user typed to one of two forms: a numeric id, returned as it is, or "@" and a
// username. Anything else throws an error tied to the `chat` field, before any network call.
QString TelegramAdapter::normalizeChat(const QString& typed) const
{
    const QString chat = QStringLiteral("chat");
    QString value = trimmedText(typed);
    if (value.isEmpty())
        throw ConnectException(QStringLiteral("Enter the channel (@username) or its numeric id."), chat);
    // Tested before links are cut, so only a number typed on its own counts as an id; digits taken
    // from a link fail the username pattern below.
    static const QRegularExpression numeric(QStringLiteral("\\A-?[0-9]+\\z"));
    if (numeric.match(value).hasMatch())
        return value;
    // Built on each call because the host names come from `m_hosts`. They are escaped, as a plain
    // dot would match any character.
    const QRegularExpression link(QStringLiteral("\\A(?:https?://)?(?:www\\.)?(?:")
            + QRegularExpression::escape(m_hosts.publicLink) + u'|'
            + QRegularExpression::escape(m_hosts.publicLinkAlias) + QStringLiteral(")/(.*)\\z"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    if (const QRegularExpressionMatch m = link.match(value); m.hasMatch()) {
        const QString rest = m.captured(1);
        // Keeps the part up to the first "/", "?" or "#": "news_room/12?single" gives "news_room".
        // A private link such as "c/123/5" leaves "c", which is too short for a username and is
        // refused below.
        const qsizetype end = [&rest] {
            for (qsizetype i = 0; i < rest.size(); ++i)
                if (rest[i] == u'/' || rest[i] == u'?' || rest[i] == u'#')
                    return i;
            return rest.size();
        }();
        value = rest.left(end);
        // Invite links come as "+AbC" or "joinchat/AbC"; the cut above has left just "joinchat" of
        // the second. Without this check both would get the wrong advice or pass: "joinchat" fits
        // the username pattern.
        if (value.startsWith(u'+') || value == u"joinchat")
            throw ConnectException(
                QStringLiteral("Invite links cannot be used by bots. Enter the numeric chat id (-100…) instead."),
                chat);
    }
    // Removes one "@" only, so "@@name" still fails the pattern.
    if (value.startsWith(u'@'))
        value.remove(0, 1);
    // One letter and 3 to 31 further characters, so 4 to 32 in all.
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
    // Looser than the message suggests: five digits, a colon and 30 characters already pass.
    // Whether the token works is settled by `getMe`.
    static const QRegularExpression shape(QStringLiteral("\\A[0-9]{5,}:[A-Za-z0-9_-]{30,}\\z"));
    if (!shape.match(token).hasMatch())
        throw ConnectException(QStringLiteral("That does not look like a bot token. BotFather tokens look like "
                                              "123456789:ABC… (digits, a colon, then about 35 letters)."),
            QStringLiteral("bot_token"));
    const QString chatRef = normalizeChat(input.value(QStringLiteral("chat")));
    // Only the exact word "plain" turns formatting off; a blank field or any other value is stored
    // as "markdown".
    const bool plain = trimmedText(input.value(QStringLiteral("formatting"))) == u"plain";

    TelegramApi api(context, m_hosts, token);
    // The callables below capture this pointer. `api` lives in the coroutine's frame and each call
    // is awaited before `connect` ends, so it stays valid.
    TelegramApi* bot = &api;
    context.progress(QStringLiteral("Checking the bot token"));
    // Every callable a co_await passes is named first: GCC 12 mishandles temporaries there.
    const auto getMe = [bot] { return bot->get(QStringLiteral("getMe"), {}); };
    // The only call with `tokenStep` true, so the only one where a 404 is blamed on the token.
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
    // Without a type the chat is treated as a channel, which has the stricter check: the bot must
    // then be its creator or an administrator.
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
    // Comes before the account is built, so a bot without the needed rights leaves no account
    // behind.
    checkRights(type, member, botUsername);

    const QString title = chatStr(answer::field(chat, "title")).value_or(chatRef);
    const std::optional<QString> chatUsername = chatStr(answer::field(chat, "username"));
    ConnectedAccount account;
    // Bot 123456 in chat -1009876 gives "telegram:123456:-1009876". The same pair gives the same
    // id on each connect, and a second bot in the same chat gives another.
    account.id = QStringLiteral("telegram:") + *botId + u':' + *id;
    account.platformId = QStringLiteral("telegram");
    account.tier = PlatformTier::openApi;
    account.createdAt = m_clock();
    account.displayName = botUsername ? title + QStringLiteral(" (via @") + *botUsername + u')' : title;
    account.handle = chatUsername ? QStringLiteral("@") + *chatUsername : title;
    // Only a chat with a public username gets a profile link.
    if (chatUsername)
        account.profileUrl = QStringLiteral("https://") + m_hosts.publicLink + u'/' + *chatUsername;
    Json config = Json::object();
    // The id Telegram answered with is stored, not the typed text, so an account connected by
    // "@name" keeps a numeric chat id too.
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
    // The token is handed back beside the account and is not written to its config.
    co_return ConnectResult { std::move(account), { { QStringLiteral("bot_token"), token } } };
}

// Only "channel" and "group" rule topics out. Other types, such as "supergroup", and an account
// without a stored type count as chats that may have them.
bool TelegramAdapter::hasNoTopics(const ConnectedAccount& account)
{
    const QString type = account.configString(QStringLiteral("chatType"));
    return type == u"channel" || type == u"group";
}

namespace { } // namespace

// Applies the photo limit where a photo goes out as its own message: a lone item, or a post whose
// media are sent separately. For other posts the list stays as it was.
void telegramPhotoSizes(const ValidationScene& scene, ValidationIssues& issues)
{
    const PostVariant& variant = scene.variant;
    if (variant.media.size() != 1 && !telegramSendsSeparately(variant))
        return;
    // Replaces earlier verdicts under this code, so a photo is not reported twice or by another
    // limit. It has to run before the loop, which adds issues with the same code, and after
    // whatever check added the earlier ones.
    issues.removeIf([](const ValidationIssue& i) { return i.code == u"media.image_too_large"; });
    for (const MediaAttachment& item : variant.media)
        if (isPhoto(item) && item.sizeBytes > TelegramAdapter::photoLimit)
            issues.append(issueOf(IssueSeverity::error, "media.image_too_large",
                nameOf(item) + QStringLiteral(" is larger than 10 MB"), "media"));
}

// An absent or null topic is no issue. The chat is judged before the value: in a channel even a
// valid topic number gives `telegram.no_topics`, and only elsewhere is an unreadable one reported.
void telegramTopic(const ValidationScene& scene, ValidationIssues& issues)
{
    const PostVariant& variant = scene.variant;
    // The order matters: `[]` on a const `Json` needs an object that holds the key.
    if (!variant.extra.is_object() || !variant.extra.contains("topicId") || variant.extra["topicId"].is_null())
        return;
    if (TelegramAdapter::hasNoTopics(scene.account))
        issues.append(issueOf(IssueSeverity::error, "telegram.no_topics",
            QStringLiteral("This chat has no topics: clear Topic in the Telegram options"), "extra"));
    else if (!TelegramSendOptions::of(variant).topic())
        issues.append(issueOf(
            IssueSeverity::error, "telegram.topic", QStringLiteral("Topic must be the topic's number"), "extra"));
}

// Checks media message by message, because an album is what one message carries. Two GIFs under
// different paragraphs form two groups of one and get no album warning; both in one list form a
// group of two and do, unless they are sent separately.
void telegramAlbumPictures(const ValidationScene& scene, ValidationIssues& issues)
{
    const PostVariant& variant = scene.variant;
    const bool separate = telegramSendsSeparately(variant);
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
            // Unknown or zero sizes are skipped, which also keeps the division below from dividing
            // by zero.
            if (isPhoto(item) && item.width && item.height && *item.width > 0 && *item.height > 0) {
                // Widened to 64 bits before the sum, so large sides cannot overflow it.
                const std::int64_t w = *item.width, h = *item.height;
                const double ratio = double(std::max(w, h)) / double(std::min(w, h));
                // 6000x5000 fails on the sum of 11000 and 4000x100 on the ratio of 40, while
                // 2000x100, at exactly 20, passes.
                if (w + h > 10000 || ratio > 20)
                    issues.append(issueOf(IssueSeverity::error, "media.dimensions",
                        nameOf(item) + QStringLiteral(" is ") + QString::number(w) + u'x' + QString::number(h)
                            + QStringLiteral("; Telegram photos need width + height <= 10000 and a ratio <= 20"),
                        "media"));
            }
            if (item.kind() == MediaKind::gif) {
                if (group.size() >= 2 && !separate)
                    issues.append(issueOf(IssueSeverity::warning, "media.gif_in_album",
                        nameOf(item)
                            + QStringLiteral(": GIFs in an album are shown as still photos; post it alone to keep the "
                                             "animation"),
                        "media"));
                // Holds for a GIF in a group of any size, sent separately or not.
                if (item.sizeBytes > TelegramAdapter::fileLimit)
                    issues.append(issueOf(IssueSeverity::error, "media.gif_too_large",
                        nameOf(item) + QStringLiteral(" is larger than 50 MB"), "media"));
            }
        }
    }
}

// `size()` counts UTF-16 units, so many emoji count as two. A text of exactly `captionUnits` still
// fits. Posts with media between paragraphs are left out, as their text is already split into
// messages.
void telegramCaptionSplit(const ValidationScene& scene, ValidationIssues& issues)
{
    const PostVariant& variant = scene.variant;
    if (!variant.hasParagraphMedia() && !variant.media.isEmpty() && variant.text.size() > telegramLimits::captionUnits)
        issues.append(issueOf(IssueSeverity::info, "text.caption_split",
            QStringLiteral("Longer than a 1024-character caption: the media is sent first and the text follows as its "
                           "own message"),
            "text"));
}

// Builds the link from what `connect` stored, without asking Telegram; a username wins over the
// id.
std::optional<QString> TelegramAdapter::messageUrl(const ConnectedAccount& account, const QString& messageId) const
{
    const QString username = account.configString(QStringLiteral("chatUsername"));
    if (!username.isEmpty())
        return QStringLiteral("https://") + m_hosts.publicLink + u'/' + username + u'/' + messageId;
    const QString chat = account.configString(QStringLiteral("chatId"));
    // Chat "-1001234567890" and message 5 give "/c/1234567890/5". The size check makes sure
    // something is left after the prefix; a basic group's id, such as "-12345", has no such link
    // and gives none.
    if (chat.startsWith(QStringLiteral("-100")) && chat.size() > 4)
        return QStringLiteral("https://") + m_hosts.publicLink + QStringLiteral("/c/") + chat.mid(4) + u'/' + messageId;
    return std::nullopt;
}

} // namespace pelmora
