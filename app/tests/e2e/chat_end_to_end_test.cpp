// The chat networks' road as a person walks it: the application's window over a fresh data folder and the
// real keychain, a Telegram channel (through the Bot API emulator of npm telegram-test-api) and a Discord
// channel webhook (a fake after Discord's documentation) added through the wizard, one post with Markdown, a
// picture and a thread part written and published through the compose screen, then both peers read back.
// The networks' hosts are the loopback peers', set on the registry the services are built with.
//
// Not driven like a person: the picture is attached through the compose screen's pick path (`attachPicked`).
#include "person_workspace_test.h"

#include "adapters/builtin_adapters.h"
#include "adapters/discord/discord_adapter.h"
#include "adapters/telegram/telegram_adapter.h"
#include "model/post.h"
#include "state/composer/composer_notifier.h"
#include "storage/post_repository.h"

#include "bot_api_harness.h"
#include "discord_fixture.h"
#include "telegram_html.h"
#include "test_photos.h"

#include <QFile>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::waitForTask;
using testing::waitUntil;

const QString chatToken = QStringLiteral("123456789:AAE2eChatTokenPartAbCdEfGhIjKlMnOpQr");

QString chatPost()
{
    return QStringLiteral("**Pelmora** reaches the chats: see [the notes](http://127.0.0.1:9/notes) and `a<b`.");
}

QString chatThreadPart()
{
    return QStringLiteral("And a second part, written by hand.");
}

class ChatEndToEnd : public testing::PersonWorkspaceTest {
protected:
    void SetUp() override
    {
        PersonWorkspaceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(bot.failure().empty()) << bot.failure();
        bot.chat(QStringLiteral("@pelmora_news"),
            { { "id", -1001234567890 }, { "type", "channel" }, { "title", "Pelmora News" },
                { "username", "pelmora_news" } });
        // The built-in networks, with Telegram's and Discord's hosts on loopback.
        QList<std::shared_ptr<PlatformAdapter>> adapters = builtinAdapters();
        for (const auto& adapter : adapters) {
            if (auto telegram = std::dynamic_pointer_cast<TelegramAdapter>(adapter)) {
                TelegramHosts hosts;
                hosts.api = bot.url();
                telegram->setHosts(hosts);
            } else if (auto discord = std::dynamic_pointer_cast<DiscordAdapter>(adapter)) {
                DiscordHosts hosts;
                hosts.apiBase = QUrl(fake.base() + QStringLiteral("/api/v10"));
                // The account's avatar and channel addresses stay on loopback too.
                hosts.cdn = fake.base();
                hosts.web = fake.base();
                discord->setHosts(hosts);
            }
        }
        startServices(std::make_shared<AdapterRegistry>(adapters));
    }
    /// A phone photo that carries its location in its tags.
    QUrl taggedPicture()
    {
        const QString path = QDir(home.path()).filePath(QStringLiteral("harbour.jpg"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(testing::withExif(testing::jpegPhoto(1600, 1200, 85), 1, true));
        return QUrl::fromLocalFile(path);
    }

    testing::BotApiHarness bot;
    testing::LoopbackServer server;
    testing::FakeDiscord fake { server };
};

TEST_F(ChatEndToEnd, APostWithAPictureAndAThreadReachesTelegramAndDiscord)
{
    open(1400, 1700);
    startAsNewPerson();

    addAccount(QStringLiteral("telegram"), QStringLiteral("Telegram is connected"), [&] {
        typeInto(QStringLiteral("connect-input-bot_token"), chatToken);
        typeInto(QStringLiteral("connect-input-chat"), QStringLiteral("@pelmora_news"));
    });
    addAccount(QStringLiteral("discord"), QStringLiteral("Discord is connected"), [&] {
        typeInto(QStringLiteral("connect-input-webhook_url"), fake.base() + QString::fromLatin1(testing::webhookPath));
    });
    const QString telegram = accountOf(QStringLiteral("telegram")), discord = accountOf(QStringLiteral("discord"));
    ASSERT_FALSE(telegram.isEmpty() || discord.isEmpty());
    // The token and the webhook address are in the keychain, neither in the data folder.
    QFile accountsFile(QDir(dataFolder).filePath(QStringLiteral("accounts.json")));
    ASSERT_TRUE(accountsFile.open(QIODevice::ReadOnly));
    const QByteArray storedAccounts = accountsFile.readAll();
    EXPECT_FALSE(storedAccounts.contains(chatToken.toUtf8()));
    EXPECT_FALSE(storedAccounts.contains(testing::webhookToken));

    writePost(chatPost(), { taggedPicture() }, chatThreadPart());
    chooseAccounts({ telegram, discord });
    snapshot(QStringLiteral("chat-written"));
    publishFromCompose();

    const QList<PostPtr> posts = waitForTask(services->posts()->all());
    ASSERT_EQ(posts.size(), 1);
    for (const PostTarget& target : posts.first()->targets) {
        SCOPED_TRACE(target.accountId.toStdString());
        ASSERT_TRUE(target.result.has_value());
        EXPECT_TRUE(target.result->success)
            << (target.result->error ? target.result->error->message.toStdString() : "");
    }

    // Telegram: the picture captioned with the text as Telegram's HTML, then the thread part replying to it.
    const Json messages = bot.messages();
    ASSERT_EQ(messages.size(), 2u) << messages.dump();
    EXPECT_EQ(messages[0]["method"], "sendPhoto");
    const Json& photo = messages[0]["message"];
    EXPECT_EQ(photo["parse_mode"], "HTML");
    const testing::TelegramParsed caption = testing::parseTelegramHtml(photo["caption"].get<QString>());
    EXPECT_EQ(caption.refusal, QString());
    // The text engine numbers the parts of a thread.
    EXPECT_EQ(caption.text.toStdString(), "Pelmora reaches the chats: see the notes and a<b. (1/2)");
    EXPECT_EQ(caption.entities.size(), 3);
    EXPECT_EQ(photo["photo"]["type"], "image/jpeg");
    EXPECT_EQ(messages[1]["method"], "sendMessage");
    EXPECT_EQ(messages[1]["message"]["text"], QString(chatThreadPart() + QStringLiteral(" (2/2)")).toStdString());
    EXPECT_EQ(messages[1]["message"]["reply_parameters"]["message_id"], messages[0]["messageId"]);

    // Discord: the text with the picture attached, then the thread part. "Mention @everyone" is off unless the
    // person turns it on (Settings > Posting): no message starts with it and none may ping the channel.
    const QList<testing::ReceivedRequest> sent = fake.executed();
    ASSERT_EQ(sent.size(), 2);
    const QList<testing::FormPart> parts = testing::multipartOf(sent.at(0));
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts.at(1).name, QStringLiteral("files[0]"));
    EXPECT_EQ(parts.at(1).contentType, "image/jpeg");
    const Json first = Json::parse(parts.at(0).content.toStdString());
    EXPECT_EQ(first["content"], QString(chatPost() + QStringLiteral(" (1/2)")).toStdString());
    EXPECT_EQ(first["allowed_mentions"]["parse"], Json::array());
    const Json second = testing::FakeDiscord::payloadOf(sent.at(1));
    EXPECT_EQ(second["content"], QString(chatThreadPart() + QStringLiteral(" (2/2)")).toStdString());
    EXPECT_EQ(second["allowed_mentions"]["parse"], Json::array());
}

} // namespace
} // namespace pelmora
