// The chat networks' road as a person walks it: the application's window over a fresh data folder and the
// real keychain, a Telegram channel (through the Bot API emulator of npm telegram-test-api) and a Discord
// channel webhook (a fake after Discord's documentation) added through the wizard, one post with Markdown, a
// picture and a thread part written and published through the compose screen, then both peers read back.
// The networks' hosts are the loopback peers', set on the registry the services are built with.
//
// Not driven like a person: the picture is attached through the compose screen's pick path (`attachPicked`).
#include "main_window_fixture.h"

#include "adapters/builtin_adapters.h"
#include "adapters/discord/discord_adapter.h"
#include "adapters/telegram/telegram_adapter.h"
#include "model/post.h"
#include "state/composer/composer_notifier.h"
#include "storage/post_repository.h"
#include "theme/pm_theme_state.h"

#include "bot_api_harness.h"
#include "discord_fixture.h"
#include "telegram_html.h"
#include "test_photos.h"

#include <QFile>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::drainEvents;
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

class ChatEndToEnd : public testing::MainWindowTest {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("PELMORA_KEYCHAIN_TEST_BUS") != u"keyring")
            GTEST_SKIP() << "needs the test keyring (run_with_keyring.sh keyring)";
        MainWindowTest::SetUp();
        PmThemeState::instance()->setPlatformReduceMotion(true);
        ASSERT_TRUE(bot.failure().empty()) << bot.failure();
        bot.chat(QStringLiteral("@pelmora_news"),
            { { "id", -1001234567890 }, { "type", "channel" }, { "title", "Pelmora News" },
                { "username", "pelmora_news" } });
        ASSERT_TRUE(home.isValid());
        dataFolder = QDir(home.path()).filePath(QStringLiteral("pelmora"));
        ASSERT_TRUE(QDir().mkpath(dataFolder));
        AppState::instance()->setServices(nullptr);
        drainEvents();
        services->dispose();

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
        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(dataFolder));
        options.registry = std::make_shared<AdapterRegistry>(adapters);
        services = waitForTask(AppServices::create(false, options));
        AppSettings keep = services->settings();
        keep.publishedPostRetention = PublishedPostRetention::retainIndefinitely;
        waitForTask(services->saveSettings(keep));
        AppState::instance()->setServices(services);
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        letThrottledProgressEnd();
        PmThemeState::instance()->setPlatformReduceMotion(false);
    }

    QQuickItem* shown(const QString& name) const { return shownNamed(name); }
    QString formError() const
    {
        QQuickItem* error = shown(QStringLiteral("connect-form-error-text"));
        return error ? error->property("text").toString() : QStringLiteral("none");
    }
    void addAccount(const QString& platformId, const QString& title, const std::function<void()>& fill)
    {
        AppState::instance()->router()->go(QStringLiteral("/accounts/add"));
        clickShown(QStringLiteral("platformCard-") + platformId);
        // A network with one way to connect skips the tier step.
        ASSERT_TRUE(
            waitUntil([&] { return shown(QStringLiteral("tierContinue")) || shown(QStringLiteral("connectForm")); }));
        if (shown(QStringLiteral("tierContinue")))
            clickShown(QStringLiteral("tierContinue"));
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("connectForm")) != nullptr; }))
            << platformId.toStdString();
        fill();
        clickShown(QStringLiteral("connect-action"));
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("wizardDone")) != nullptr; }, 180s))
            << platformId.toStdString() << " form error: " << formError().toStdString();
        EXPECT_EQ(shown(QStringLiteral("wizardDoneTitle"))->property("text").toString(), title);
        snapshot(QStringLiteral("chat-connected-") + platformId);
    }
    QString accountOf(const QString& platformId)
    {
        for (const ConnectedAccount& a : waitForTask(services->accounts()->all()))
            if (a.platformId == platformId)
                return a.id;
        return {};
    }
    QUrl picture()
    {
        const QString path = QDir(home.path()).filePath(QStringLiteral("harbour.jpg"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(testing::withExif(testing::jpegPhoto(1600, 1200, 85), 1, true));
        return QUrl::fromLocalFile(path);
    }

    QTemporaryDir home;
    QString dataFolder;
    testing::BotApiHarness bot;
    testing::LoopbackServer server;
    testing::FakeDiscord fake { server };
};

TEST_F(ChatEndToEnd, APostWithAPictureAndAThreadReachesTelegramAndDiscord)
{
    open(1400, 1700);
    clickShown(QStringLiteral("syncOfferNewUser"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("syncOfferNewUser")) == nullptr; }));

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

    AppState::instance()->router()->go(QStringLiteral("/compose"));
    clickShown(QStringLiteral("editor-text"));
    typeText(chatPost());
    ComposerNotifier* composer = AppState::instance()->composer();
    ASSERT_TRUE(waitUntil([&] { return composer->text() == chatPost(); })) << composer->text().toStdString();
    QObject* screenState = shown(QStringLiteral("composeScreen"))->property("screenState").value<QObject*>();
    ASSERT_TRUE(screenState);
    QMetaObject::invokeMethod(screenState, "attachPicked", Q_ARG(QList<QUrl>, { picture() }), Q_ARG(int, 0));
    ASSERT_TRUE(waitUntil([&] { return composer->state().media.size() == 1; }));
    clickShown(QStringLiteral("add-to-thread"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("thread-part-editor-1")) != nullptr; }));
    typeInto(QStringLiteral("thread-part-editor-1"), chatThreadPart());
    ASSERT_TRUE(waitUntil([&] { return composer->state().additionalParts == QStringList { chatThreadPart() }; }));
    for (const QString& id : { telegram, discord }) {
        if (composer->selectedIds().contains(id))
            continue;
        ASSERT_TRUE(waitUntil([&] {
            return !sliding(window->contentItem())
                && (shown(QStringLiteral("target-") + id) || shown(QStringLiteral("account-cell-box-") + id)
                    || shown(QStringLiteral("target-picker-summary-open")));
        }));
        if (shown(QStringLiteral("target-") + id)) {
            clickShown(QStringLiteral("target-") + id);
            continue;
        }
        if (!shown(QStringLiteral("account-cell-box-") + id))
            clickShown(QStringLiteral("target-picker-summary-open"));
        clickShown(QStringLiteral("account-cell-box-") + id);
    }
    ASSERT_TRUE(waitUntil([&] { return composer->selectedIds().size() == 2; }));
    snapshot(QStringLiteral("chat-written"));

    clickShown(QStringLiteral("compose-post"));
    ASSERT_TRUE(waitUntil([&] {
        return shown(QStringLiteral("publish-progress-headline")) || shown(QStringLiteral("composeConfirmOk"));
    }));
    if (shown(QStringLiteral("composeConfirmOk")))
        clickShown(QStringLiteral("composeConfirmOk"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("publish-progress-done")) != nullptr; }, 240s))
        << shown(QStringLiteral("publish-progress-headline"))->property("text").toString().toStdString();
    snapshot(QStringLiteral("chat-published"));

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

    // Discord: the text with the picture attached, then the thread part. "Mention @everyone" is on by default
    // (Settings > Posting): the first message starts with it and is the only one that may ping.
    const QList<testing::ReceivedRequest> sent = fake.executed();
    ASSERT_EQ(sent.size(), 2);
    const QList<testing::FormPart> parts = testing::multipartOf(sent.at(0));
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts.at(1).name, QStringLiteral("files[0]"));
    EXPECT_EQ(parts.at(1).contentType, "image/jpeg");
    const Json first = Json::parse(parts.at(0).content.toStdString());
    EXPECT_EQ(
        first["content"], QString(QStringLiteral("@everyone\n") + chatPost() + QStringLiteral(" (1/2)")).toStdString());
    EXPECT_EQ(first["allowed_mentions"]["parse"], Json::array({ "everyone" }));
    const Json second = testing::FakeDiscord::payloadOf(sent.at(1));
    EXPECT_EQ(second["content"], QString(chatThreadPart() + QStringLiteral(" (2/2)")).toStdString());
    EXPECT_EQ(second["allowed_mentions"]["parse"], Json::array());
}

} // namespace
} // namespace pelmora
