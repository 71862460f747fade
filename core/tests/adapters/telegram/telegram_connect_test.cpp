#include "telegram_fixture.h"

#include "adapters/handoff_recipe.h"

namespace pelmora::testing {
namespace {

ConnectInput input(const QString& chat, const QString& token = botToken, const QString& formatting = QString())
{
    ConnectInput in { { QStringLiteral("bot_token"), token }, { QStringLiteral("chat"), chat } };
    if (!formatting.isEmpty())
        in.insert(QStringLiteral("formatting"), formatting);
    return in;
}

TEST_F(TelegramTest, ChatReferences)
{
    struct Case {
        const char* typed;
        const char* normalized; // null: refused with `message`
        const char* message = nullptr;
    };
    const char* invalid = "That is not a valid Telegram @username or chat id.";
    const char* invite = "Invite links cannot be used by bots. Enter the numeric chat id (-100…) instead.";
    for (const Case& c : std::initializer_list<Case> {
             { "@my_channel", "@my_channel" },
             { "  my_channel ", "@my_channel" },
             { "-100123", "-100123" },
             { "https://t.me/mychannel?start=1", "@mychannel" },
             { "HTTPS://WWW.T.ME/mychannel/12", "@mychannel" },
             { "telegram.me/mychannel", "@mychannel" },
             { "https://t.me/s/mychannel", nullptr, invalid },
             { "https://t.me/+AbCdEf", nullptr, invite },
             { "https://t.me/joinchat/AbCdEf", nullptr, invite },
             { "@abc", nullptr, invalid },
             { "", nullptr, "Enter the channel (@username) or its numeric id." },
         }) {
        SCOPED_TRACE(c.typed);
        try {
            const QString chat = adapter->normalizeChat(QString::fromUtf8(c.typed));
            EXPECT_EQ(chat, QString::fromUtf8(c.normalized ? c.normalized : "(refused)"));
        } catch (const ConnectException& e) {
            EXPECT_EQ(c.normalized, nullptr);
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
            EXPECT_EQ(e.field(), QStringLiteral("chat"));
        }
    }
}

TEST_F(TelegramTest, ConnectsAChannelItsBotAdministers)
{
    auto context = makeContext();
    const ConnectResult result
        = run(adapter->connect(PlatformTier::openApi, input(QStringLiteral("https://t.me/pelmora_news")), *context));
    const ConnectedAccount& a = result.account;
    EXPECT_EQ(a.id, QStringLiteral("telegram:666:-1001234567890"));
    EXPECT_EQ(a.displayName, QStringLiteral("Pelmora News (via @TestNameBot)"));
    EXPECT_EQ(a.handle, QStringLiteral("@pelmora_news"));
    EXPECT_EQ(a.profileUrl, QStringLiteral("https://t.me/pelmora_news"));
    EXPECT_EQ(a.config,
        (Json { { "chatId", "-1001234567890" }, { "chatType", "channel" }, { "chatTitle", "Pelmora News" },
            { "chatUsername", "pelmora_news" }, { "botId", "666" }, { "botUsername", "TestNameBot" },
            { "formatting", "markdown" } }));
    EXPECT_EQ(result.secrets, secrets());
    EXPECT_TRUE(statuses.contains(QStringLiteral("Checking the bot token")));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Looking up @pelmora_news")));
    for (const LogRecord& r : logs)
        EXPECT_FALSE(r.message.contains(u"sekrit")) << r.message.toStdString();

    const ConnectResult plain = run(adapter->connect(
        PlatformTier::openApi, input(QStringLiteral("-1001234567890"), botToken, QStringLiteral(" plain ")), *context));
    EXPECT_EQ(plain.account.config["formatting"], "plain");

    const ConnectResult share = run(adapter->connect(PlatformTier::handoff, {}, *context));
    EXPECT_EQ(share.account.id, QStringLiteral("telegram-handoff"));
    EXPECT_TRUE(share.secrets.isEmpty());
}

TEST_F(TelegramTest, ConnectRefusals)
{
    bot.chat(QStringLiteral("@quiet_admin"), { { "id", -1002 }, { "type", "channel" }, { "title", "Quiet" } },
        { { "status", "administrator" }, { "can_post_messages", false } });
    bot.chat(QStringLiteral("@outsider"), { { "id", -1003 }, { "type", "channel" }, { "title", "Out" } },
        { { "status", "member" } });
    bot.chat(QStringLiteral("@left_group"), { { "id", -1004 }, { "type", "supergroup" }, { "title", "Left" } },
        { { "status", "left" } });
    bot.chat(QStringLiteral("@muted_group"), { { "id", -1005 }, { "type", "group" }, { "title", "Muted" } },
        { { "status", "restricted" }, { "can_send_messages", false } });
    bot.chat(QStringLiteral("@a_person"), { { "id", 42 }, { "type", "private" }, { "first_name", "Ann" } });
    struct Case {
        const char* what;
        ConnectInput in;
        const char* message;
        std::optional<const char*> field;
        std::function<void()> before = {};
    };
    const std::vector<Case> cases = {
        { "a token of four digits", input(QStringLiteral("@pelmora_news"), QStringLiteral("1234:") + QString(40, u'a')),
            "That does not look like a bot token. BotFather tokens look like 123456789:ABC… (digits, a colon, then "
            "about 35 letters).",
            "bot_token" },
        { "a revoked token", input(QStringLiteral("@pelmora_news")),
            "Telegram rejected the bot token. Copy it again from @BotFather.", "bot_token",
            [this] {
                bot.fault("getMe", 401, { { "ok", false }, { "error_code", 401 }, { "description", "Unauthorized" } });
            } },
        { "a malformed token answered 404", input(QStringLiteral("@pelmora_news")),
            "Telegram rejected the bot token. Copy it again from @BotFather.", "bot_token",
            [this] {
                bot.fault("getMe", 404, { { "ok", false }, { "error_code", 404 }, { "description", "Not Found" } });
            } },
        { "an unknown chat", input(QStringLiteral("@nobody_here")),
            "The bot cannot see this chat. Add the bot to the channel or group first (as administrator for a "
            "channel), then check the @username or -100… id.",
            "chat" },
        { "getChat answering 404", input(QStringLiteral("@pelmora_news")), "Telegram refused: Not Found", std::nullopt,
            [this] {
                bot.fault("getChat", 404, { { "ok", false }, { "error_code", 404 }, { "description", "Not Found" } });
            } },
        { "an admin without Post Messages", input(QStringLiteral("@quiet_admin")),
            "@TestNameBot is an administrator but lacks the \"Post Messages\" right. Edit its admin rights in the "
            "channel settings.",
            "chat" },
        { "a member of a channel", input(QStringLiteral("@outsider")),
            "@TestNameBot is not an administrator of this channel. Open the channel > Administrators > Add Admin, add "
            "the bot and allow \"Post Messages\".",
            "chat" },
        { "a bot that left the group", input(QStringLiteral("@left_group")),
            "@TestNameBot is not a member of this group. Add it to the group first.", "chat" },
        { "a muted bot", input(QStringLiteral("@muted_group")),
            "@TestNameBot may not send messages in this group. Lift the restriction first.", "chat" },
        { "a private chat", input(QStringLiteral("@a_person")),
            "That is a private chat with a person. Enter a channel or a group.", "chat" },
        { "a flood wait", input(QStringLiteral("@pelmora_news")), "Telegram asks to wait 30 seconds. Try again then.",
            std::nullopt,
            [this] {
                // The HTTP layer asks a GET three times before it gives the answer up.
                bot.fault("getMe", 429,
                    { { "ok", false }, { "error_code", 429 }, { "description", "Too Many Requests" } }, 3);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before)
            c.before();
        auto context = makeContext();
        const ConnectException e = failure<ConnectException>(adapter->connect(PlatformTier::openApi, c.in, *context));
        EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        if (c.field)
            EXPECT_EQ(e.field(), QString::fromUtf8(*c.field));
        else
            EXPECT_EQ(e.field(), std::nullopt);
        EXPECT_FALSE(e.message().contains(u"sekrit"));
    }
}

TEST_F(TelegramTest, Validation)
{
    MediaAttachment bigJpeg = media(QStringLiteral("j"), QStringLiteral("image/jpeg"), 12'582'912);
    bigJpeg.fileName = QStringLiteral("big.jpg");
    MediaAttachment bigGif = media(QStringLiteral("g"), QStringLiteral("image/gif"), 12'582'912);
    MediaAttachment wide = media(QStringLiteral("w"), QStringLiteral("image/png"));
    wide.width = 6000;
    wide.height = 5000;
    MediaAttachment thin = media(QStringLiteral("t"), QStringLiteral("image/png"));
    thin.width = 100;
    thin.height = 2100;
    MediaAttachment square = media(QStringLiteral("s"), QStringLiteral("image/png"));
    square.width = 5000;
    square.height = 5000;
    const auto codes = [this](const PostVariant& v, const ConnectedAccount& a = account()) {
        return issueCodes(adapter->validate(v, a));
    };
    EXPECT_TRUE(codes(post(QStringLiteral("x"), { bigJpeg })).contains(QStringLiteral("media.image_too_large")));
    EXPECT_FALSE(codes(post(QStringLiteral("x"), { bigGif })).contains(QStringLiteral("media.image_too_large")));
    EXPECT_TRUE(
        codes(post(QStringLiteral("x"), { bigGif, square, thin })).contains(QStringLiteral("media.gif_in_album")));
    EXPECT_TRUE(codes(post(QStringLiteral("x"), { wide })).contains(QStringLiteral("media.dimensions")));
    EXPECT_TRUE(codes(post(QStringLiteral("x"), { thin })).contains(QStringLiteral("media.dimensions")));
    EXPECT_FALSE(codes(post(QStringLiteral("x"), { square })).contains(QStringLiteral("media.dimensions")));
    EXPECT_TRUE(codes(post(QString(1025, u'a'), { square })).contains(QStringLiteral("text.caption_split")));
    EXPECT_FALSE(codes(post(QString(1024, u'a'), { square })).contains(QStringLiteral("text.caption_split")));
    MediaList many;
    for (int i = 0; i < 11; ++i)
        many.append(media(QStringLiteral("m") + QString::number(i), QStringLiteral("image/jpeg")));
    EXPECT_TRUE(codes(post(QStringLiteral("x"), many)).contains(QStringLiteral("media.too_many")));
    // Topics: a channel has none; a supergroup takes a positive number.
    EXPECT_TRUE(
        codes(post(QStringLiteral("x"), {}, { { "topicId", 3 } })).contains(QStringLiteral("telegram.no_topics")));
    const ConnectedAccount group = account({ { "chatType", "supergroup" } });
    EXPECT_TRUE(
        codes(post(QStringLiteral("x"), {}, { { "topicId", 0 } }), group).contains(QStringLiteral("telegram.topic")));
    EXPECT_FALSE(
        codes(post(QStringLiteral("x"), {}, { { "topicId", 3 } }), group).contains(QStringLiteral("telegram.topic")));
    // Channels and basic groups are offered no topic option.
    const auto hasTopic = [this](const ConnectedAccount& a) {
        const QList<PostOption> options = adapter->postOptionsFor(a);
        return std::any_of(options.cbegin(), options.cend(), [](const PostOption& o) { return o.key == u"topicId"; });
    };
    EXPECT_FALSE(hasTopic(account()));
    EXPECT_TRUE(hasTopic(group));
}

TEST_F(TelegramTest, AlbumLimitAndHandOffMediaAreWorded)
{
    MediaList many;
    for (int i = 0; i < 11; ++i)
        many.append(media(QStringLiteral("m") + QString::number(i), QStringLiteral("image/jpeg")));
    const auto messages = [this](const PostVariant& v, const ConnectedAccount& a) {
        QStringList out;
        for (const ValidationIssue& i : adapter->validate(v, a))
            if (i.code == u"media.too_many" || i.code == u"media.handoff" || i.code.startsWith(u"telegram."))
                out << i.code + u' ' + i.message;
        return out;
    };
    EXPECT_TRUE(messages(post(QStringLiteral("x"), many), account())
                    .contains(QStringLiteral("media.too_many 11 files; Telegram allows 10 per album")));
    ConnectedAccount share = account();
    share.tier = PlatformTier::handoff;
    EXPECT_EQ(messages(post(QStringLiteral("x"), many, { { "topicId", 3 } }), share),
        QStringList { QStringLiteral("media.handoff ")
            + handoffWording(
                QStringLiteral("Media goes through the share sheet; the text is also copied to the clipboard"),
                QStringLiteral("Attach the media in the chat yourself; the text is also copied to the clipboard")) });
}

TEST_F(TelegramTest, SendOptionFields)
{
    const auto preview = [](Json extra, const char* text, bool part) {
        PostVariant v;
        v.extra = std::move(extra);
        return TelegramSendOptions::of(v).linkPreview(QString::fromUtf8(text), part);
    };
    const char* twoLinks = "see example.org/a and https://127.0.0.1/b";
    EXPECT_EQ(preview({ { "linkPreviewSize", "large" } }, twoLinks, true),
        (Json { { "url", "example.org/a" }, { "prefer_large_media", true } }));
    EXPECT_EQ(preview({ { "disableLinkPreview", true }, { "linkPreviewUrl", "https://127.0.0.1/x" } }, twoLinks, false),
        (Json { { "is_disabled", true } }));
    EXPECT_EQ(preview({ { "linkPreviewUrl", " https://127.0.0.1/x " }, { "linkPreviewAbove", true } }, "t", true),
        (Json { { "url", "https://127.0.0.1/x" }, { "show_above_text", true } }));
    EXPECT_EQ(preview(Json::object(), twoLinks, true), std::nullopt);
    for (const Json& topic : { Json(0), Json(-3), Json("42") }) {
        PostVariant v;
        v.extra = { { "topicId", topic } };
        EXPECT_EQ(TelegramSendOptions::of(v).messageFields(), Json::object()) << topic.dump();
    }
}

TEST_F(TelegramTest, ShareHandOff)
{
    PostVariant withLink = post(QStringLiteral("New episode! https://127.0.0.1:9/ep/4 Listen now"));
    withLink.link = QStringLiteral("https://127.0.0.1:9/ep/4");
    const std::optional<HandoffPlan> plan = adapter->buildHandoff(withLink, account());
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->composeUri->toString(QUrl::FullyEncoded).toStdString(),
        "https://t.me/share/url?url=https%3A%2F%2F127.0.0.1%3A9%2Fep%2F4&text=New%20episode%21%20%20Listen%20now");
    EXPECT_EQ(plan->method, HandoffMethod::webIntent);
    EXPECT_EQ(plan->copyText, withLink.text);

    const std::optional<HandoffPlan> bare = adapter->buildHandoff(
        post(QStringLiteral("just words"), { media(QStringLiteral("p"), QStringLiteral("image/png")) }), account());
    EXPECT_EQ(bare->composeUri->toString(QUrl::FullyEncoded).toStdString(), "https://t.me/share/url?url=just%20words");
    EXPECT_EQ(bare->method, HandoffMethod::shareSheet);
    EXPECT_TRUE(bare->note);
}

} // namespace
} // namespace pelmora::testing
