/*
 * Drives the Discord adapter's connect, publish and validate and checks both ends of the exchange:
 * the result or exception handed back, and the requests that reached the loopback server. A test
 * scripts answers with getAnswer() or posts(), runs the call, then reads executed() or payloads().
 * Requests without a script get the fake's default answers, whose message ids count up from 1001,
 * so scripts are needed just for failures or particular ids. Within one test the request and wait
 * lists keep growing, so loops and later steps remember a starting size before they compare.
 */
#include "discord_fixture.h"

namespace pelmora::testing {
namespace {

using namespace std::chrono_literals;

// A pasted address may differ in host, API version, surrounding blanks, trailing slash and query.
// Parsing must reduce all of these to the same id and token, plus the thread when one is named.
TEST_F(DiscordTest, WebhookAddresses)
{
    const QString id = QStringLiteral("223704706495545344");
    const QString token = QString::fromLatin1(webhookToken);
    struct Case {
        QString pasted;
        std::optional<QString> thread;
    };
    for (const Case& c : { Case { QStringLiteral("https://discord.com/api/webhooks/") + id + u'/' + token, {} },
             Case {
                 QStringLiteral(" https://ptb.discord.com/api/v9/webhooks/") + id + u'/' + token + QStringLiteral("/ "),
                 {} },
             Case { QStringLiteral("https://canary.discordapp.com/api/webhooks/") + id + u'/' + token
                     + QStringLiteral("?thread_id=123"),
                 QStringLiteral("123") } }) {
        SCOPED_TRACE(c.pasted.toStdString());
        const DiscordWebhook hook = DiscordWebhook::parse(c.pasted, DiscordHosts());
        EXPECT_EQ(hook.id, id);
        EXPECT_EQ(hook.token, token);
        EXPECT_EQ(hook.threadId, c.thread);
        // The address is rebuilt from DiscordHosts, not echoed: the ptb paste with v9 comes back
        // as discord.com with v10. The thread stays out of it, so the case with thread_id=123
        // gives the same URL as the others.
        EXPECT_EQ(hook.url(DiscordHosts()).toString().toStdString(),
            "https://discord.com/api/v10/webhooks/223704706495545344/" + webhookToken.toStdString());
    }
    // Each address breaks one rule and keeps the rest valid, so the refusal can be pinned to that
    // rule: the scheme, the host, the 4-digit id, the 5-character token.
    for (const char* bad :
        { "http://discord.com/api/webhooks/223704706495545344/sekritWebhookToken_0123456789abcdefghij",
            "https://evil.example/api/webhooks/223704706495545344/sekritWebhookToken_0123456789abcdefghij",
            "https://discord.com/api/webhooks/1234/sekritWebhookToken_0123456789abcdefghij",
            "https://discord.com/api/webhooks/223704706495545344/short" }) {
        SCOPED_TRACE(bad);
        try {
            DiscordWebhook::parse(QString::fromLatin1(bad), DiscordHosts());
            // Reached when parse() returns instead of throwing. ADD_FAILURE doesn't end the test,
            // so the remaining addresses are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const ConnectException& e) {
            EXPECT_EQ(e.field(), QStringLiteral("webhook_url"));
            // This text is shown to the user, so it must not quote the pasted address with its
            // token.
            EXPECT_FALSE(e.message().contains(u"sekrit"));
        }
    }
}

// Connecting reads the webhook once and merges two sources into the account: names and ids from
// Discord's answer, and thread, username and forum from what the user entered.
TEST_F(DiscordTest, ConnectsAWebhook)
{
    auto context = makeContext();
    // The paste names the public host, yet the request reaches the fake: the adapter rebuilds the
    // address on the apiBase that SetUp points at the loopback server. That is also why the stored
    // secret equals secrets() further down.
    const QString pasted = QStringLiteral("https://discord.com/api/webhooks/223704706495545344/")
        + QString::fromLatin1(webhookToken) + QStringLiteral("?thread_id=777");
    // 80 characters is the longest name accepted; the next test refuses 81. The forum value has
    // blanks and capitals to show that it is trimmed and read without regard to case.
    const ConnectResult result = run(adapter->connect(PlatformTier::openApi,
        { { QStringLiteral("webhook_url"), pasted }, { QStringLiteral("username"), QString(80, u'n') },
            { QStringLiteral("forum"), QStringLiteral(" TRUE ") } },
        *context));
    const ConnectedAccount& a = result.account;
    EXPECT_EQ(a.id, QStringLiteral("discord:223704706495545344"));
    EXPECT_EQ(a.displayName, QStringLiteral("Pelmora News (Discord webhook)"));
    // The handle is the name the user chose to post as, while displayName above comes from the
    // webhook's own name.
    EXPECT_EQ(a.handle, QString(80, u'n'));
    EXPECT_EQ(a.avatarUrl,
        QStringLiteral("https://cdn.discordapp.com/avatars/223704706495545344/b2a6536641da91a0b59bd66557c56c36.png"));
    EXPECT_EQ(a.profileUrl, QStringLiteral("https://discord.com/channels/199737254929760256/199737254929760256"));
    // The whole object is compared, so a config key added to or dropped from connect() fails here.
    // The thread is kept as text, while forum becomes a real boolean.
    EXPECT_EQ(a.config,
        (Json { { "webhookId", "223704706495545344" }, { "webhookName", "Pelmora News" },
            { "channelId", "199737254929760256" }, { "guildId", "199737254929760256" }, { "threadId", "777" },
            { "username", std::string(80, 'n') }, { "forum", true } }));
    // The secret is the canonical address, without the thread.
    EXPECT_EQ(result.secrets, secrets());
    // One GET and nothing else: connecting must not post a message into the channel.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().at(0).method, "GET");
}

// Covers the refusals of connect() in two groups: names turned down before any request is made,
// and answers from Discord that rule the webhook out.
TEST_F(DiscordTest, ConnectRefusals)
{
    const QString url
        = QStringLiteral("https://discord.com/api/webhooks/223704706495545344/") + QString::fromLatin1(webhookToken);
    struct Case {
        const char* what;
        QString username;
        std::optional<Behaviour> answer;
        const char* message;
        // The form field to blame. It is empty when the input is not at fault, as with a rate
        // limit or a server error.
        std::optional<const char*> field;
        // Whether a request is expected at all. It is false for the two name cases, because the
        // name is checked before the network is used.
        bool sent = true;
    };
    // The answers differ from a good one in a single respect where that matters: "another webhook"
    // keeps type 1 but has a different id, and the follower webhook keeps the right id but has
    // type 2. "My DISCORD bot" shows that the forbidden word is found whatever its case.
    const std::vector<Case> cases = {
        { "a name of 81 characters", QString(81, u'n'), std::nullopt,
            "\"Post as\" must be at most 80 characters and may not contain \"discord\" or \"clyde\".", "username",
            false },
        { "a name with the network's word", QStringLiteral("My DISCORD bot"), std::nullopt,
            "\"Post as\" must be at most 80 characters and may not contain \"discord\" or \"clyde\".", "username",
            false },
        { "an unknown webhook", {}, fake.error(404, 10015, "Unknown Webhook"),
            "Discord does not know this webhook (deleted, or the URL is incomplete). Copy the URL again.",
            "webhook_url" },
        { "a rate limit", {}, fake.rateLimited("64.57"),
            "Discord is rate limiting this network. Wait a minute and try again.", std::nullopt },
        { "a server error", {}, Behaviour::reply(500, "oops"), "Discord answered HTTP 500 while checking the webhook.",
            std::nullopt },
        { "another webhook", {}, Behaviour::reply(200, R"({"id":"999999","channel_id":"1","type":1})"),
            "Discord answered, but not with this webhook.", "webhook_url" },
        { "a channel follower webhook", {},
            Behaviour::reply(200, R"({"id":"223704706495545344","channel_id":"1","type":2})"),
            "This is not an incoming webhook. Create one under Integrations > Webhooks.", "webhook_url" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The server keeps the requests of earlier cases, so a new one shows only as growth over
        // this count.
        const qsizetype before = server.requests().size();
        if (c.answer)
            fake.getAnswer(*c.answer);
        auto context = makeContext();
        const ConnectException e = failure<ConnectException>(adapter->connect(PlatformTier::openApi,
            { { QStringLiteral("webhook_url"), url }, { QStringLiteral("username"), c.username } }, *context));
        EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        if (c.field)
            EXPECT_EQ(e.field(), QString::fromUtf8(*c.field));
        else
            EXPECT_EQ(e.field(), std::nullopt);
        EXPECT_EQ(server.requests().size() > before, c.sent);
    }
}

// Mentions in the user's text are sent as written. What stops them from notifying is the empty
// parse list in allowed_mentions, which must therefore be present even in a plain post.
TEST_F(DiscordTest, OneMessageWithNoPings)
{
    const PublishResult result = publish(post(QStringLiteral("Hello @here and <@&123>")));
    ASSERT_TRUE(result.success) << result.error->message.toStdString();
    const QList<ReceivedRequest> sent = fake.executed();
    ASSERT_EQ(sent.size(), 1);
    // With wait=true Discord answers with the created message, and the adapter needs its id for
    // remoteId and remoteUrl. As the target ends here, no thread_id was added either.
    EXPECT_TRUE(sent.at(0).target.endsWith("?wait=true"));
    // Comparing the complete payload also proves that username, flags and attachments are left out
    // when they don't apply.
    EXPECT_EQ(payloads().at(0),
        (Json { { "content", "Hello @here and <@&123>" }, { "allowed_mentions", { { "parse", Json::array() } } } }));
    EXPECT_EQ(result.remoteId, QStringLiteral("1001"));
    EXPECT_EQ(
        result.remoteUrl, QStringLiteral("https://discord.com/channels/199737254929760256/199737254929760256/1001"));
    // A single message leaves this list empty. A thread lists the ids of all its messages, the
    // first included.
    EXPECT_TRUE(result.extras->threadRemoteIds.isEmpty());
}

TEST_F(DiscordTest, FilesTravelAsAttachments)
{
    // The photo has no file name, so one is built from its id and MIME type: p1 with image/jpeg
    // becomes p1.jpg. The clip below keeps the name it was given.
    MediaAttachment photo = media(QStringLiteral("p1"), QStringLiteral("image/jpeg"));
    photo.altText = QStringLiteral("  A harbour at dawn ");
    MediaAttachment clip = media(QStringLiteral("v1"), QStringLiteral("video/quicktime"));
    clip.fileName = QStringLiteral("clip.mov");
    PostVariant v = post(QString(), { photo, clip }, { { "disableLinkPreview", true } });
    // Marking the post sensitive puts SPOILER_ in front of the file names, the prefix by which
    // Discord hides an attachment until it is clicked.
    v.sensitive = true;
    const PublishResult result = publish(v, account({ { "username", "Rowan" } }));
    ASSERT_TRUE(result.success) << result.error->message.toStdString();
    const QList<ReceivedRequest> sent = fake.executed();
    ASSERT_EQ(sent.size(), 1);
    const QList<FormPart> parts = multipartOf(sent.at(0));
    // One payload_json part and one part for each of the two files.
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts.at(0).name, QStringLiteral("payload_json"));
    EXPECT_EQ(parts.at(1).name, QStringLiteral("files[0]"));
    EXPECT_EQ(parts.at(1).fileName, QStringLiteral("SPOILER_p1.jpg"));
    EXPECT_EQ(parts.at(2).fileName, QStringLiteral("SPOILER_clip.mov"));
    EXPECT_EQ(parts.at(2).contentType, "video/quicktime");
    // The empty text leaves out content altogether, and flags 4 comes from disableLinkPreview.
    // Each attachment id matches the n of its files[n] part, and the file names must agree in both
    // places. The alt text is trimmed; the clip has none and so gets no description.
    EXPECT_EQ(Json::parse(parts.at(0).content.toStdString()),
        (Json { { "username", "Rowan" }, { "allowed_mentions", { { "parse", Json::array() } } }, { "flags", 4 },
            { "attachments",
                Json::array({ { { "id", 0 }, { "filename", "SPOILER_p1.jpg" }, { "description", "A harbour at dawn" } },
                    { { "id", 1 }, { "filename", "SPOILER_clip.mov" } } }) } }));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Uploading 2 files")));
}

// With mentionEveryone set, the adapter adds "@everyone" unless the text already addresses
// everyone, and allows the ping on exactly one message of the post.
TEST_F(DiscordTest, MentionEveryone)
{
    struct Case {
        const char* what;
        PostVariant variant;
        // The expected text of every message sent. When it is empty, just the first message is
        // checked, to show that nothing was put in front of it.
        QList<QString> contents;
        // Index of the one message that may notify.
        int notifying;
    };
    // The prefix "@everyone" plus a line break takes 10 units, so 1990 + 10 fills the limit of
    // 2000 exactly and stays one message. Without text the line break is dropped. In the thread
    // the ping moves to index 1, the part that contains @here.
    const std::vector<Case> cases = {
        { "1990 units", post(QString(1990, u'a'), {}, { { "mentionEveryone", true } }),
            { QStringLiteral("@everyone\n") + QString(1990, u'a') }, 0 },
        { "an empty post with a picture",
            post(QString(), { media(QStringLiteral("p"), QStringLiteral("image/png")) },
                { { "mentionEveryone", true } }),
            { QStringLiteral("@everyone") }, 0 },
        { "a part that already says @here", thread({ QStringLiteral("one"), QStringLiteral("two @here") }), {}, 1 },
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        // Sets the option for the thread case too, since thread() takes no extras. It is also why
        // the loop copies each case.
        c.variant.extra = { { "mentionEveryone", true } };
        const qsizetype before = fake.executed().size();
        const PublishResult result = publish(c.variant);
        ASSERT_TRUE(result.success) << result.error->message.toStdString();
        const QList<Json> sent = payloads().mid(before);
        if (!c.contents.isEmpty()) {
            ASSERT_EQ(sent.size(), c.contents.size());
            for (int i = 0; i < c.contents.size(); ++i)
                EXPECT_EQ(stringOf(sent.at(i)["content"]), c.contents.at(i));
        } else {
            EXPECT_EQ(stringOf(sent.at(0)["content"]), QStringLiteral("one"));
        }
        // Messages other than the notifying one must carry an empty list. "everyone" is the value
        // that covers both @everyone and @here.
        for (int i = 0; i < sent.size(); ++i)
            EXPECT_EQ(
                sent.at(i)["allowed_mentions"]["parse"], i == c.notifying ? Json::array({ "everyone" }) : Json::array())
                << i;
    }
    // 1991 units no longer fit with the mention: two messages, each within 2000.
    const QStringList split = discordWithEveryone(QString(1000, u'a') + u' ' + QString(990, u'b'));
    // 1000 + 1 + 990 is 1991 units, and the 10 of the prefix make 2001, one too many. The mention
    // must go on the first piece only after its room has been counted, or that piece would exceed
    // the limit.
    ASSERT_EQ(split.size(), 2);
    EXPECT_TRUE(split.at(0).startsWith(QStringLiteral("@everyone\n")));
    for (const QString& piece : split)
        EXPECT_LE(piece.size(), 2000);
}

// In a forum the first message creates the post through thread_name, and the channel id in its
// answer is the new thread. Later messages must name that thread in the query and must not send
// thread_name, which would ask for another post.
TEST_F(DiscordTest, AForumPostCarriesItsThread)
{
    PostVariant v = thread({ QStringLiteral("First part\nmore"), QStringLiteral("second"), QStringLiteral("third") });
    // A thread name holds at most 100 characters, so 150 are cut to 99 plus an ellipsis.
    v.title = QString(150, u't');
    // The first message of a new forum post lands in a new channel, the post's thread.
    const QByteArray post = "555000000000000001";
    fake.posts({ fake.message("1001", post), fake.message("1002", post), fake.message("1003", post) });
    const PublishResult result = publish(v, account({ { "forum", true } }));
    ASSERT_TRUE(result.success) << result.error->message.toStdString();
    const QList<ReceivedRequest> sent = fake.executed();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(stringOf(FakeDiscord::payloadOf(sent.at(0))["thread_name"]), QString(99, u't') + QChar(0x2026));
    // The thread does not exist yet when the first message is sent.
    EXPECT_FALSE(sent.at(0).target.contains("thread_id"));
    for (int i = 1; i < 3; ++i) {
        EXPECT_TRUE(sent.at(i).target.endsWith("?wait=true&thread_id=555000000000000001"))
            << sent.at(i).target.toStdString();
        EXPECT_FALSE(FakeDiscord::payloadOf(sent.at(i)).contains("thread_name"));
    }
    EXPECT_EQ(result.extras->threadRemoteIds,
        (QStringList { QStringLiteral("1001"), QStringLiteral("1002"), QStringLiteral("1003") }));
    // The link uses the channel from the answer, 555000000000000001, not the channelId stored in
    // the account.
    EXPECT_EQ(result.remoteUrl.value_or(QString()).toStdString(),
        "https://discord.com/channels/199737254929760256/555000000000000001/1001");

    // Without a title the name is the first line that isn't blank, trimmed; with no text either, a
    // fixed name is used. The call is qualified because the local variable post hides the
    // fixture's method.
    EXPECT_EQ(
        discordThreadName(DiscordTest::post(QStringLiteral("  \n  Line one  \nLine two"))), QStringLiteral("Line one"));
    EXPECT_EQ(discordThreadName(DiscordTest::post(QString())), QStringLiteral("New post"));
}

// A 429 on a later message is waited out once when Discord asks for at most 10 s; otherwise the post ends as a
// partial thread naming what stays live.
TEST_F(DiscordTest, RateLimitsOnALaterMessage)
{
    // Collects the recorded waits from index from onward, leaving out those above 10 s, the
    // longest rate limit the adapter sits out.
    const auto floodWaits = [this](std::size_t from) {
        std::vector<std::chrono::milliseconds> out;
        for (std::size_t i = from; i < time.waits().size(); ++i)
            if (time.waits()[i] <= 10s)
                out.push_back(time.waits()[i]);
        return out;
    };
    // Four answers for three parts: the second part meets the 429 and is sent again, and that
    // repeat gets id 2.
    fake.posts({ fake.message("1"), fake.rateLimited("2.5"), fake.message("2"), fake.message("3") });
    const PublishResult waited = publish(thread({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }));
    ASSERT_TRUE(waited.success) << waited.error->message.toStdString();
    // retry_after is in seconds and may have a fraction: 2.5 becomes 2500 ms. The wait happens on
    // the virtual clock.
    EXPECT_EQ(floodWaits(0), std::vector<std::chrono::milliseconds> { 2500ms });
    EXPECT_EQ(fake.executed().size(), 4);

    // Separates the waits of the first publish from those of the next.
    const std::size_t mark = time.waits().size();
    // 35 s is above the limit of 10 s, so the adapter gives up at once with part 1 already live.
    fake.posts({ fake.message("11"), fake.rateLimited("35", true) });
    const PublishResult stopped = publish(thread({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }));
    ASSERT_FALSE(stopped.success);
    EXPECT_EQ(stopped.error->message,
        QStringLiteral(
            "Part 2 of 3 failed: Discord part 2/3: rate limited (global). Parts already posted (11) stay live; "
            "finish the thread by hand."));
    // Unlike a rate limit on the first message, this one can't be retried as a whole: sending the
    // post again would publish part 1 twice.
    EXPECT_FALSE(stopped.error->retryable);
    EXPECT_TRUE(floodWaits(mark).empty());

    // A refusal that isn't a rate limit ends the thread the same way. The error lists both live
    // ids, 21 and 22, and part 4 is not attempted.
    fake.posts({ fake.message("21"), fake.message("22"), fake.error(400, 50035, "Invalid Form Body") });
    const PublishResult third
        = publish(thread({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d") }));
    ASSERT_FALSE(third.success);
    EXPECT_EQ(third.error->message,
        QStringLiteral("Part 3 of 4 failed: Discord part 3/4: Invalid Form Body. Parts already posted (21, 22) stay "
                       "live; finish the thread by hand."));
    EXPECT_EQ(warnings().last(), QStringLiteral("Discord publish failed: ") + third.error->message);
}

// When the first message fails, nothing is live yet. The error therefore names no parts, and it
// can stay retryable where the cause may pass.
TEST_F(DiscordTest, RefusalsOfTheFirstMessage)
{
    struct Case {
        Behaviour answer;
        PublishErrorKind kind;
        bool retryable;
        const char* message;
        // How long the caller should hold off. The default says that no such time is expected.
        std::optional<std::chrono::milliseconds> retryAfter = std::nullopt;
    };
    // The kind depends on Discord's error code as well as the HTTP status: two answers with status
    // 400 end as auth for code 20030 and as validation for 50006. The long rate limit is passed on
    // as 64570 ms instead of being waited out. The last case shows that a 200 without a message id
    // still counts as a failure.
    const std::vector<Case> cases = {
        { fake.rateLimited("64.57"), PublishErrorKind::quota, true, "Discord: rate limited", 64570ms },
        { fake.error(404, 10015, "Unknown Webhook"), PublishErrorKind::auth, false,
            "Discord: the webhook no longer works (Unknown Webhook). Create a new one and reconnect." },
        { fake.error(400, 20030, "Bots cannot use this endpoint"), PublishErrorKind::auth, false,
            "Discord: the webhook no longer works (Bots cannot use this endpoint). Create a new one and reconnect." },
        { fake.error(413, 40005, "Request entity too large"), PublishErrorKind::validation, false,
            "Discord: files too large for this server (Request entity too large)" },
        { Behaviour::reply(502, "<html>Bad Gateway</html>"), PublishErrorKind::network, true,
            "Discord: Discord server error 502" },
        { fake.error(400, 50006, "Cannot send an empty message"), PublishErrorKind::validation, false,
            "Discord: Cannot send an empty message" },
        { Behaviour::reply(200, "{}"), PublishErrorKind::platform, false, "Discord returned no message" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        fake.posts({ c.answer });
        const PublishResult result = publish(post(QStringLiteral("hi")));
        ASSERT_FALSE(result.success);
        EXPECT_EQ(result.error->kind, c.kind);
        EXPECT_EQ(result.error->retryable, c.retryable);
        EXPECT_EQ(result.error->message, QString::fromUtf8(c.message));
        // Compared in every case, so a delay attached to an error other than the rate limit fails
        // too.
        EXPECT_EQ(result.error->retryAfter, c.retryAfter);
    }
}

// A message cut off after Discord may have kept it is not sent again: its outcome is unknown.
TEST_F(DiscordTest, ACutOffMessageIsNeverRepeated)
{
    fake.posts({ Behaviour::of(Behaviour::Mode::truncated) });
    const PublishResult result = publish(post(QStringLiteral("only once")));
    ASSERT_FALSE(result.success);
    EXPECT_TRUE(result.error->outcomeUnknown.value_or(false)) << result.error->message.toStdString();
    EXPECT_FALSE(result.error->retryable);
    // Counted at the server, so a silent resend below the adapter would show up as well.
    EXPECT_EQ(fake.executed().size(), 1);
}

// The webhook token is in every request path: no log line, error text or stored result holds it.
TEST_F(DiscordTest, TheTokenIsLeftNowhere)
{
    // The searched text is the start of webhookToken, so a token that was cut short after it is
    // still found.
    const auto expectClean
        = [this](const PublishResult& result) { expectLeftNowhere(result, QStringLiteral("sekrit")); };
    // Here Discord's own error text contains the request path, so it has to be cleaned before it
    // goes into the result or the log.
    fake.posts({ Behaviour::reply(400, "{\"message\": \"Invalid webhook " + webhookPath + "\", \"code\": 50027}") });
    expectClean(publish(post(QStringLiteral("a"))));
    // A connection broken inside the answer takes the transport failure path, whose error text
    // could otherwise include the request URL.
    fake.posts({ Behaviour::of(Behaviour::Mode::resetMidBody, 10) });
    expectClean(publish(post(QStringLiteral("b"))));
    // Not a transport failure and no refusal: an unexpected one, worded without the token.
    const PublishResult odd = [this] {
        // Calls the adapter directly because the publish() helper always passes the valid
        // secrets(). The context is a local of the lambda and must outlive run().
        auto context = makeContext();
        SecretMap broken = secrets();
        broken[QStringLiteral("webhook_url")] = QStringLiteral("nonsense/webhooks/1/sekrit");
        return run(adapter->publish(post(QStringLiteral("c")), account(), broken, *context));
    }();
    EXPECT_EQ(odd.error->message, QStringLiteral("The stored Discord webhook URL is invalid; reconnect"));
    expectClean(odd);
}

TEST_F(DiscordTest, Validation)
{
    // Joins each issue as its code, a space and its message, one per line, so a check can look for
    // the code, the wording or both together.
    const auto codes = [this](const PostVariant& v, const ConnectedAccount& a = account()) {
        QStringList out;
        for (const ValidationIssue& i : adapter->validate(v, a))
            out << i.code + u' ' + i.message;
        return out.join(u'\n');
    };
    // One file more than the 10 that a message may carry.
    MediaList eleven;
    for (int i = 0; i < 11; ++i)
        eleven.append(media(QStringLiteral("m") + QString::number(i), QStringLiteral("image/png")));
    EXPECT_TRUE(
        codes(post(QStringLiteral("x"), eleven)).contains(u"media.too_many 11 files; Discord allows 10 per message"));
    // publish() enforces the limit itself and doesn't rely on validate() having been called.
    const PublishResult refused = publish(post(QStringLiteral("x"), eleven));
    EXPECT_EQ(refused.error->message, QStringLiteral("Discord takes at most 10 files per message"));

    // Each clip is 13 x 1,048,576 bytes, so the two add up to the 26.0 MB in the message, just
    // above the 25 allowed.
    PostVariant heavy = post(QStringLiteral("x"),
        { media(QStringLiteral("a"), QStringLiteral("video/mp4"), 13'631'488),
            media(QStringLiteral("b"), QStringLiteral("video/mp4"), 13'631'488) });
    EXPECT_TRUE(
        codes(heavy).contains(u"media.total_too_large Files add up to 26.0 MB; Discord takes 25 MB per message"));
    // A forum post takes its name from the title, so a missing title is reported for forum
    // accounts.
    EXPECT_TRUE(codes(post(QStringLiteral("x")), account({ { "forum", true } })).contains(u"title.forum"));
    // The wording follows what publish() will do: here the mention is added in front, while in the
    // next check the user's own @everyone is the one that notifies.
    EXPECT_TRUE(codes(post(QStringLiteral("hi"), {}, { { "mentionEveryone", true } }))
                    .contains(u"Starts with @everyone, which notifies everyone in the channel"));
    EXPECT_TRUE(codes(post(QStringLiteral("hi @everyone"), {}, { { "mentionEveryone", true } }))
                    .contains(u"Your @everyone or @here notifies the channel"));
    MediaList described = { media(QStringLiteral("a"), QStringLiteral("image/png")) };
    described.first().altText = QString(1025, u'a');
    EXPECT_TRUE(codes(post(QStringLiteral("x"), described))
                    .contains(u"media.alt_too_long Alt text longer than 1024 characters will be shortened"));
    // Exactly 1024 characters is still within the limit; the 1025 above is the first length
    // reported.
    described.first().altText = QString(1024, u'a');
    EXPECT_FALSE(codes(post(QStringLiteral("x"), described)).contains(u"media.alt_too_long"));
}

} // namespace
} // namespace pelmora::testing
