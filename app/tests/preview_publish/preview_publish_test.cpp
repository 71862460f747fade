// What the preview cards show is what goes out. For a table of posts, the composer's previews (and the
// cards built from them) of a Bluesky account on the reference PDS, a Nostr account on a real relay, a
// Mastodon account on the fake server, a Discord webhook on its fake and a Telegram channel on the Bot API
// emulator are set against what the publish runner then sends: each network's parts or messages, their
// words, their media and alt texts and the content warning, read back from the peers (Nostr's pictures go
// to a NIP-96 media server and stand in the event's "imeta" tags). A long post set on a text card goes to
// the PDS, the Mastodon fake and the relay as the card's picture with the words its preview shows.
#include "adapters/builtin_adapters.h"
#include "adapters/discord/discord_adapter.h"
#include "adapters/nostr/nostr_relay.h"
#include "adapters/telegram/telegram_adapter.h"
#include "media/text_card_choices.h"
#include "platform/app_storage.h"
#include "platform/media_library.h"
#include "platform/notification_service.h"
#include "state/actions/post_action_rules.h"
#include "state/app_services.h"
#include "state/composer/composer_previews.h"
#include "state/run/publish_runner.h"
#include "storage/account_repository.h"
#include "storage/secret_store.h"
#include "ui/compose/preview_card.h"
#include "util/form_encoding.h"

#include "bot_api_harness.h"
#include "data_folder.h"
#include "discord_fixture.h"
#include "mastodon_fixture.h"
#include "nip96_harness.h"
#include "pds_harness.h"
#include "relay_harness.h"
#include "telegram_html.h"
#include "test_photos.h"
#include "wait_for.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace pelmora::testing {
namespace {

using namespace std::chrono_literals;

const QString nostrKey = QStringLiteral("67dea2ed018072d675f5415ecfaed7d2597555e202d85b3d65ea4e58d2d92ffa");

/// One post as a network received it: its parts' words, the alt texts of each part's media, the warning.
struct Received {
    // One entry per part or message. A message without words still adds an empty string, so that
    // index i here and in `alts` means the same part.
    QStringList texts;
    // A part without media holds an empty list, and a picture without a description holds an empty
    // string. The comparison therefore notices a lost picture as well as a lost description.
    QList<QStringList> alts;
    QString warning;
};

// GoogleTest prints both sides of a failed comparison through this, so a mismatch shows the words
// and alt texts instead of raw bytes. A part without media prints as an empty pair of braces,
// which keeps the parts countable.
std::ostream& operator<<(std::ostream& out, const Received& r)
{
    out << "[" << r.texts.join(QStringLiteral(" | ")).toStdString() << "] cw=" << r.warning.toStdString();
    for (const auto& a : r.alts)
        out << " {" << a.join(u',').toStdString() << "}";
    return out;
}

bool operator==(const Received& a, const Received& b)
{
    return a.texts == b.texts && a.alts == b.alts && a.warning == b.warning;
}

// Runs all peers and one AppServices for the test and keeps the connected accounts by network
// name. The from... readers and promised() all produce a Received, which reduces five wire formats
// and the preview to something that one comparison can judge.
class PreviewEqualsPublish : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A peer that did not start ends SetUp here. GoogleTest then skips the test body but still
        // calls TearDown, which is why TearDown checks `services` before using it.
        ASSERT_TRUE(pds.failure().empty()) << pds.failure();
        ASSERT_TRUE(bot.failure().empty()) << bot.failure();
        ASSERT_TRUE(home.isValid());
        // The channel must exist in the emulator before the Telegram account connects to
        // "@harbour_news" further down.
        bot.chat(QStringLiteral("@harbour_news"),
            { { "id", -1001234567890 }, { "type", "channel" }, { "title", "Harbour News" },
                { "username", "harbour_news" } });
        AppServices::Options options;
        // The built-in networks, with Telegram's and Discord's hosts on their loopback peers.
        QList<std::shared_ptr<PlatformAdapter>> adapters = builtinAdapters();
        // The cast gives null for the other adapters, which pass through unchanged. Bluesky and
        // Nostr need no hosts set here, since their addresses are part of what the user enters
        // when connecting. The hosts are changed before anything connects.
        for (const auto& adapter : adapters) {
            if (auto telegram = std::dynamic_pointer_cast<TelegramAdapter>(adapter)) {
                TelegramHosts hosts;
                hosts.api = bot.url();
                telegram->setHosts(hosts);
            } else if (auto discord = std::dynamic_pointer_cast<DiscordAdapter>(adapter)) {
                DiscordHosts hosts;
                hosts.apiBase = QUrl(discordFake.base() + QStringLiteral("/api/v10"));
                hosts.cdn = discordFake.base();
                hosts.web = discordFake.base();
                discord->setHosts(hosts);
            }
        }
        options.registry = std::make_shared<AdapterRegistry>(adapters);
        options.storage = waitForTask(openAppStorage(home.filePath(QStringLiteral("pelmora"))));
        // Secrets stay in memory for the length of the test and the system's keychain is not
        // touched.
        options.keychain = std::make_shared<InMemorySecretStore>();
        options.notifications = std::make_shared<NoNotificationService>();
        services = waitForTask(AppServices::create(false, options));
        AppSettings keep = services->settings();
        // Finished posts are kept, so no clean-up by age can remove a post that the test has
        // published. The settings are read, changed and saved whole, which leaves the other values
        // as they were.
        keep.publishedPostRetention = PublishedPostRetention::retainIndefinitely;
        waitForTask(services->saveSettings(keep));

        connect(QStringLiteral("bluesky"),
            { { QStringLiteral("identifier"), pds.account(0).handle },
                { QStringLiteral("app_password"), pds.account(0).appPassword },
                { QStringLiteral("service"), pds.url().toString() } });
        // Relay and media server are both local peers: the event goes to the first, the picture
        // bytes to the second.
        connect(QStringLiteral("nostr"),
            { { QStringLiteral("privateKey"), nostrKey },
                { QStringLiteral("relays"), relay.url(QStringLiteral("main")) },
                { QStringLiteral("nip96Server"), nip96.base(QStringLiteral("ok")) } });

        connect(QStringLiteral("discord"),
            { { QStringLiteral("webhook_url"), discordFake.base() + QString::fromLatin1(testing::webhookPath) } });
        connect(QStringLiteral("telegram"),
            { { QStringLiteral("bot_token"), QStringLiteral("123456789:AAE2eHarbourTokenAbCdEfGhIjKlMnOpQr") },
                { QStringLiteral("chat"), QStringLiteral("@harbour_news") } });

        // This account is built by hand instead of through connect(), so the three steps that
        // connect() does must be repeated: store the account, store its secrets under the same id,
        // and enter it in the map.
        const ConnectedAccount mastodon
            = testing::mastodonAccountOn(fake, QStringLiteral("acct-mastodon"), QStringLiteral("Harbour"));
        waitForTask(services->accounts()->upsert(mastodon));
        waitForTask(services->secrets()->write(
            mastodon.id, SecretMap { { QStringLiteral("access_token"), QStringLiteral("tok") } }));
        accounts[mastodon.platformId] = mastodon;
        // Forty answers with ids s1 to s40, so each status of a thread gets an id of its own that
        // the next one can refer to.
        QList<Behaviour> statuses;
        for (int i = 1; i <= 40; ++i)
            statuses.append(FakeMastodonServer::json(200,
                QByteArray(R"({"id":"s)") + QByteArray::number(i) + R"(","url":"https://social.test/@me/s)"
                    + QByteArray::number(i) + R"(","visibility":"public"})"));
        fake.on("POST", "/api/v1/statuses", statuses);
        // There is just one answer, so every upload gets the id "md1". The id cannot tell uploads
        // apart, which is why fromMastodon pairs them with statuses by order.
        fake.on("POST", "/api/v2/media",
            { FakeMastodonServer::json(200, R"({"id":"md1","type":"image","url":"https://files.test/md1"})") });
    }
    void TearDown() override
    {
        // `services` is still null when SetUp stopped early. It is disposed of here, while the
        // peers are alive, because those are members that go only after TearDown.
        if (services)
            services->dispose();
        drainEvents();
    }

    // Connects through the adapter as the app does, then stores the account and its secrets under
    // the same id. The publish runner is given only the services, so an account kept just in the
    // map would not be known to it.
    void connect(const QString& network, const ConnectInput& input)
    {
        const auto adapter = services->registry()->byId(network);
        ASSERT_TRUE(adapter);
        const ConnectResult connected
            = waitForTask(adapter->connect(PlatformTier::openApi, input, *services->connectContext()), 60s);
        waitForTask(services->accounts()->upsert(connected.account));
        waitForTask(services->secrets()->write(connected.account.id, connected.secrets));
        accounts[network] = connected.account;
    }

    // The order is that of the map's keys, so bluesky comes first and telegram last whatever the
    // order of connecting. The list holds every account, including those that a case does not
    // select.
    QList<ConnectedAccount> all() const
    {
        QList<ConnectedAccount> out;
        for (const auto& [network, account] : accounts)
            out.append(account);
        return out;
    }

    /// What the preview promises each network: the card's parts as the variant holds them, each part's
    /// media as sent (fitted photos included).
    static Received promised(const TargetPreview& preview)
    {
        Received r;
        // The variant is copied and its media replaced by sentMedia, so that mediaOfPart hands out
        // the pictures as they will be sent and not as they were attached.
        PostVariant sent = preview.variant;
        sent.media = preview.sentMedia;
        // Fewer than two thread parts means a single post, whose words stand in `text`. It becomes
        // a list of one, so a single post and a thread go through the same loop below.
        r.texts = sent.threadParts.size() >= 2 ? sent.threadParts : QStringList { sent.text };
        // A chat card draws its messages as the adapter sends them (Discord's "@everyone" first).
        if (preview.descriptor.id == u"discord") {
            // An empty sentTexts leaves the parts as the variant holds them; otherwise the
            // adapter's own messages replace them, with the mention included.
            if (!preview.sentTexts.isEmpty())
                r.texts = preview.sentTexts;
            const QString html = previewCardRow(preview, PreviewCardContext {}).body[QStringLiteral("html")].toString();
            // Compares two yes-or-no answers: the drawn card shows "@everyone" exactly when the
            // first message begins with it. This holds for posts without the mention too.
            EXPECT_EQ(html.contains(QStringLiteral("@everyone")), r.texts.first().startsWith(u"@everyone"));
        }
        for (int i = 0; i < r.texts.size(); ++i) {
            QStringList alts;
            // A missing description is turned into an empty string, as the readers below do, so
            // "none" on both sides compares equal.
            for (const auto& m : sent.mediaOfPart(i))
                alts.append(m.altText.value_or(QString()));
            r.alts.append(alts);
        }
        // The card shows the warning only where the network takes one.
        if (preview.descriptor.text.supportsContentWarning)
            r.warning = sent.contentWarning.value_or(QString()).trimmed();
        // Only this family of cards has a body with parts that carry the warning, and it is
        // checked on the first part. For a network that takes no warning both sides must be empty.
        if (previewFamilyFor(preview.descriptor.id, false) == PreviewFamily::microblog) {
            const QVariantList parts
                = previewCardRow(preview, PreviewCardContext {}).body[QStringLiteral("parts")].toList();
            EXPECT_EQ(parts.value(0).toMap()[QStringLiteral("contentWarning")].toString(), r.warning);
        }
        return r;
    }

    /// The messages the webhook received from the `skip`th on: their content and their files' descriptions.
    Received fromDiscord(qsizetype skip)
    {
        Received r;
        // The fake keeps the messages of all cases, so reading starts after those that were there
        // before the run.
        const QList<testing::ReceivedRequest> sent = discordFake.executed();
        for (qsizetype i = skip; i < sent.size(); ++i) {
            const Json payload = testing::FakeDiscord::payloadOf(sent.at(i));
            // A message made only of files may have no content field. It still adds an empty text,
            // which keeps texts and alts the same length.
            r.texts.append(payload.contains("content") ? toQString(payload["content"].get<std::string>()) : QString());
            QStringList alts;
            if (payload.contains("attachments")) {
                for (const Json& a : payload["attachments"])
                    alts.append(a.contains("description") ? toQString(a["description"].get<std::string>()) : QString());
            }
            r.alts.append(alts);
        }
        return r;
    }

    /// The channel's messages from the `skip`th on, their HTML read as Telegram shows it.
    Received fromTelegram(std::size_t skip)
    {
        Received r;
        const Json messages = bot.messages();
        for (std::size_t i = skip; i < messages.size(); ++i) {
            const Json& m = messages[i]["message"];
            // A message with media has its words in "caption", one without has them in "text".
            // Whatever is not a string is read as empty.
            const Json& words = m.contains("caption") ? m["caption"] : m["text"];
            const testing::TelegramParsed parsed
                = testing::parseTelegramHtml(words.is_string() ? toQString(words.get<std::string>()) : QString());
            // The emulator's HTML must parse without a refusal; otherwise the text compared later
            // would not be what a reader of the channel sees.
            EXPECT_EQ(parsed.refusal, QString());
            r.texts.append(parsed.text);
            // Telegram gets no photo in the table, so each message is given an empty list.
            // promised() likewise gives an empty list for a part without media.
            r.alts.append(QStringList {});
        }
        return r;
    }

    Received fromPds(qsizetype skip)
    {
        const Json records = pds.command({ { "cmd", "listRecords" }, { "did", pds.account(0).did.toStdString() } });
        Received r;
        // Records before `skip` belong to earlier cases. The count comes from pdsCount, which
        // sends the same listing command, so both use the same numbering.
        for (size_t i = size_t(skip); i < records.size(); ++i) {
            const Json& value = records[i]["value"];
            r.texts.append(toQString(value["text"].get<std::string>()));
            QStringList alts;
            // The checks run from the outside in because a record without pictures has no such
            // embed; a link card, for one, is an embed without images.
            if (value.contains("embed") && value["embed"].contains("images")) {
                for (const Json& image : value["embed"]["images"])
                    alts.append(toQString(image["alt"].get<std::string>()));
            }
            r.alts.append(alts);
            if (value.contains("labels") && value["labels"].contains("values") && !value["labels"]["values"].empty())
                r.warning = toQString(value["labels"]["values"][0]["val"].get<std::string>());
        }
        return r;
    }
    // Taken before a run and passed to fromPds as its `skip`.
    qsizetype pdsCount()
    {
        return qsizetype(pds.command({ { "cmd", "listRecords" }, { "did", pds.account(0).did.toStdString() } }).size());
    }

    Received fromMastodon(qsizetype skip)
    {
        Received r;
        const auto posted = fake.requestsTo("POST", "/api/v1/statuses");
        const auto uploads = fake.requestsTo("POST", "/api/v2/media");
        // Uploads are a separate list from statuses, so `skip` says nothing about them. The
        // position is carried from one case to the next in mediaSeen.
        qsizetype upload = mediaSeen;
        for (qsizetype i = skip; i < posted.size(); ++i) {
            const TextPairs form = decodeForm(QString::fromUtf8(posted[i].body));
            QStringList alts;
            // The form is walked pair by pair because media_ids[] may occur several times in one
            // status. Each occurrence takes the next upload: with two pictures, the first id is
            // matched with the first upload and the second with the second. An id without an
            // upload adds nothing, and the comparison then fails.
            for (const auto& [key, value] : form) {
                if (key == u"status")
                    r.texts.append(value);
                else if (key == u"spoiler_text")
                    r.warning = value;
                else if (key == u"media_ids[]" && upload < uploads.size())
                    alts.append(altInUpload(uploads[upload++].body));
            }
            r.alts.append(alts);
        }
        // Moves past all uploads seen so far, so the next case cannot pick up a description from
        // this one.
        mediaSeen = uploads.size();
        return r;
    }
    /// The "description" part of a multipart upload.
    static QString altInUpload(const QByteArray& body)
    {
        const qsizetype name = body.indexOf("name=\"description\"");
        // An upload without a description is read as an empty alt text, the same value that
        // promised() uses for a picture that has none.
        if (name < 0)
            return {};
        // A blank line separates a part's headers from its value. The 4 skips the two line breaks
        // that form it, and the value ends at the line break before the next boundary.
        const qsizetype start = body.indexOf("\r\n\r\n", name) + 4;
        const qsizetype end = body.indexOf("\r\n--", start);
        return QString::fromUtf8(body.mid(start, end - start));
    }

    // Reads the text notes that the relay holds, over a session of its own, so the result is what
    // any other reader would get and not what the publisher believes it sent.
    QList<NostrEvent> relayEvents()
    {
        auto opening = RelaySession::open(relay.url(QStringLiteral("main")), Logger(QStringLiteral("test")), {}, 8s);
        RelayOpenResult opened = waitForTask(std::move(opening));
        if (!opened.session) {
            // Reports the failure and returns an empty list, since a fatal assertion cannot leave
            // a function that returns a value.
            ADD_FAILURE() << "the relay could not be read";
            return {};
        }
        // The counter makes each filter differ from the ones before it: the first reading asks for
        // at most 501 events, the second for 502. Kind 1 is a text note in Nostr.
        const Json filter { { "kinds", Json::array({ 1 }) }, { "limit", 500 + ++relayReadings } };
        const RelayQueryResult read = waitForTask(opened.session->query(filter, 10s));
        waitForTask(opened.session->close());
        // Oldest first.
        QList<NostrEvent> events = read.events;
        // Nostr's timestamps are whole seconds, so the parts of a thread can share one. The stable
        // sort keeps such events in the order in which the relay gave them.
        std::stable_sort(events.begin(), events.end(),
            [](const NostrEvent& a, const NostrEvent& b) { return a.createdAt < b.createdAt; });
        return events;
    }
    Received fromRelay(const QSet<QString>& before)
    {
        Received r;
        for (const NostrEvent& e : relayEvents()) {
            // Earlier events are left out by id, not by position as with the other networks,
            // because a place in a list sorted by time is no lasting mark of an event.
            if (before.contains(e.id))
                continue;
            // A picture goes to the media server: its address stands in the words and again in its "imeta"
            // tag, with its description.
            QString content = e.content;
            QStringList alts;
            QString warning;
            for (const QStringList& tag : e.tags) {
                if (tag.value(0) == u"content-warning")
                    warning = tag.value(1);
                if (tag.value(0) != u"imeta")
                    continue;
                QString alt;
                // The first entry of a tag is its name, so the fields start at 1. Each is a key, a
                // space and a value in one string: "alt A crate" gives "A crate" once the four
                // characters of "alt " are removed.
                for (const QString& field : tag.mid(1)) {
                    if (field.startsWith(u"url "))
                        content.replace(field.mid(4), QString());
                    else if (field.startsWith(u"alt "))
                        alt = field.mid(4);
                }
                alts.append(alt);
            }
            // Cutting out an address leaves the white space that set it apart from the words, so
            // the ends are trimmed before comparing.
            r.texts.append(content.trimmed());
            r.alts.append(alts);
            // An event without a warning must not wipe out one found on an earlier part.
            if (!warning.isEmpty())
                r.warning = warning;
        }
        return r;
    }
    QSet<QString> relayIds()
    {
        QSet<QString> ids;
        for (const NostrEvent& e : relayEvents())
            ids.insert(e.id);
        return ids;
    }

    // The order of declaration matters. Each fake takes its server by reference and so comes after
    // it, and `services` comes after the peers and the data folder, so it is destroyed before
    // them.
    LoopbackServer server;
    FakeMastodonServer fake { server };
    LoopbackServer discordServer;
    testing::FakeDiscord discordFake { discordServer };
    testing::BotApiHarness bot;
    PdsHarness pds { { QStringLiteral("alice") } };
    RelayHarness relay { { QStringLiteral("main=accept") } };
    Nip96Server nip96;
    testing::DataFolder home;
    std::shared_ptr<AppServices> services;
    std::map<QString, ConnectedAccount> accounts;
    // How many Mastodon uploads have been matched with a status so far, over all cases.
    qsizetype mediaSeen = 0;
    int relayReadings = 0;
};

struct PostCase {
    // Also the first half of the key in `shape`, so renaming a case means changing the checks at
    // the end of the test.
    const char* name;
    QString text;
    QStringList parts;
    bool photo = false;
    QString warning;
    QString link;
    QStringList networks;
    /// The setting "Mention @everyone on Discord" as stored, and the post's own choice for Discord.
    bool mentionEveryone = false;
    // Three states: unset follows the setting, true and false override it. An override of false is
    // the only way to keep the channel quiet while the setting is on.
    std::optional<bool> discordMention;
    /// Text cards on, for every network.
    bool cards = false;
};

// Each case takes its previews first, notes what every peer already holds, runs the publish and
// then reads only what is new. The previews come before the run, so they cannot have been
// influenced by its result.
TEST_F(PreviewEqualsPublish, EveryNetworkGetsWhatItsCardShows)
{
    // The length is part of the test: it has to make three parts on Bluesky, two on Mastodon and
    // one on Nostr, which is checked at the end. It also holds a non-ASCII letter and a tag, so
    // that cutting is tried on more than plain words.
    const QString longText = QStringLiteral(
        "Morning at the harbour: the ferries leave one by one, the gulls are loud and the market opens early. "
        "Three stalls sell nothing but lemons, one sells only bread, and the café by the lighthouse has the "
        "best coffee on the coast. We walk to the end of the pier and back before the rain comes in from the "
        "west. Later the tide turns and the boats come home. The fishermen sort their catch on the quay while "
        "the children watch, and the harbour master writes every boat into his book. By noon the square is "
        "full and the bells ring twelve times. #harbour");
    const QStringList three = { QStringLiteral("bluesky"), QStringLiteral("mastodon"), QStringLiteral("nostr"),
        QStringLiteral("discord"), QStringLiteral("telegram") };
    const QStringList chats = { QStringLiteral("discord"), QStringLiteral("telegram") };
    // Rows that leave out the last field get no text card. The chat-only rows differ in just the
    // setting and the post's own choice, and together cover on by setting, on by post and off by
    // post.
    const PostCase cases[] = {
        { "a short post with a tag and a link", QStringLiteral("Ferries at dawn #harbour"), {}, false, {},
            QStringLiteral("http://127.0.0.1:9/notes"), three, false, {} },
        { "a long post that some networks cut into a thread", longText, {}, false, {}, {}, three, false, {} },
        { "a thread written by hand", QStringLiteral("First, the ferries."),
            { QStringLiteral("Then the gulls."), QStringLiteral("At last the rain.") }, false, {}, {}, three, false,
            {} },
        { "a photo with alt text under a content warning", QStringLiteral("The catch of the day"), {}, true,
            QStringLiteral("Fish"), {},
            { QStringLiteral("bluesky"), QStringLiteral("mastodon"), QStringLiteral("nostr"),
                QStringLiteral("discord") },
            false, {} },
        // A stored "on" (the old default) pings the channel, and the preview says so; so does the post's own.
        { "the channel mentioned by the setting", QStringLiteral("Boats are in"), {}, false, {}, {}, chats, true, {} },
        { "the channel mentioned by the post", QStringLiteral("Boats are in"), {}, false, {}, {}, chats, false, true },
        { "the setting's mention turned off for the post", QStringLiteral("Boats are in"), {}, false, {}, {}, chats,
            true, false },
        // The words set on a card picture, with the post's words beside it where the network takes them.
        { "a long post as a text card on every network", longText, {}, false, {}, {},
            { QStringLiteral("bluesky"), QStringLiteral("mastodon"), QStringLiteral("nostr") }, false, {}, true },
    };
    int n = 0;
    // Case and network → the number of parts and the media of the first part that went out.
    std::map<QString, std::pair<int, int>> shape;
    for (const PostCase& c : cases) {
        SCOPED_TRACE(c.name);
        ComposerState state;
        state.text = c.text;
        state.additionalParts = c.parts;
        if (!c.warning.isEmpty())
            state.contentWarning = c.warning;
        if (!c.link.isEmpty())
            state.link = c.link;
        if (c.photo) {
            // The photo goes through the media library like one picked by the user. The
            // description is added before the attachment enters the state, because the state takes
            // the attachment as it is then.
            MediaAttachment photo = waitForTask(
                services->mediaLibrary()->importBytes(testing::jpegPhoto(1600, 1200, 90), QStringLiteral("catch.jpg")));
            photo.altText = QStringLiteral("A crate of mackerel on the quay");
            state.media = { photo };
        }
        for (const QString& network : c.networks)
            state.selected.append(accounts[network].id);
        // Only a choice that was made is written. Writing the unset case as false would hide the
        // setting that the "mentioned by the setting" row depends on.
        if (c.discordMention) {
            PostOverrides own;
            own.extra = Json::object({ { "mentionEveryone", *c.discordMention } });
            state.overrides = withOverride(state.overrides, accounts[QStringLiteral("discord")].id, own);
        }
        // All of these values are saved for every case, including the ones that are off, so that a
        // mention or a text card from one row does not carry over into the next.
        AppSettings mention = services->settings();
        mention.discordMentionEveryone = c.mentionEveryone;
        mention.textCards = c.cards;
        mention.textCardEveryNetwork = c.cards;
        waitForTask(services->saveSettings(mention));

        // The settings, the account list and the time are taken once and given to both the
        // previews and the post. A difference found later then cannot come from different inputs.
        const AppSettings settings = services->settings();
        const QList<ConnectedAccount> list = all();
        const DateTime now = systemClock();
        const QList<TargetPreview> previews
            = composerPreviews({ state, list, *services->registry(), settings, now, false, false });
        // Fatal, because the loop at the end goes over the previews and not the networks; a
        // missing preview would otherwise be a network that nobody checked.
        ASSERT_EQ(previews.size(), c.networks.size());

        // What each peer holds before the run. The peers are shared by all cases, so without these
        // marks the second case would read the posts of the first one too.
        const qsizetype pdsBefore = pdsCount();
        const qsizetype mastodonBefore = fake.requestsTo("POST", "/api/v1/statuses").size();
        const QSet<QString> relayBefore = relayIds();
        const qsizetype discordBefore = discordFake.executed().size();
        const std::size_t telegramBefore = bot.messages().size();

        // Saved as the post actions save it: a Discord target without its own choice takes the setting's.
        Post post = withMentionDefaults(
            state.toPost(QStringLiteral("case-%1").arg(++n), now, PostStatus::publishing), list, settings);
        // And its card choices, a card on every network among them, as the save writes them.
        const auto networkOf = [&list](const QString& accountId) -> std::optional<QString> {
            for (const ConnectedAccount& account : list) {
                if (account.id == accountId)
                    return account.platformId;
            }
            // An account that is not in the list has no network, which is said with an empty
            // optional and not with an empty name.
            return std::nullopt;
        };
        // The card choices come from the same state and settings that the previews were made from.
        // Without this step the post would lack the choices that the card on screen was drawn
        // with.
        post = withTextCardChoices(
            post, state.cardOnEveryNetwork(settings), networkOf, state.textCardStyle, state.textCardWithText);
        // The targets are set to publishing, in line with the post's own status, before the runner
        // gets it. The post is frozen in a shared pointer to const after this, so it is the last
        // moment to change it.
        for (auto& target : post.targets)
            target.status = TargetStatus::publishing;
        PublishRunRequest request;
        request.postId = post.id;
        request.post = std::make_shared<const Post>(post);
        request.fresh = true;
        const PublishRunner runner(services);
        const std::optional<Post> done = waitForTask(runner.run(request, std::make_shared<PublishRunObserver>()), 180s);
        ASSERT_TRUE(done);
        // Checked before any reader runs: a target that failed would otherwise show up only as
        // missing text, while here its own result is printed.
        for (const PostTarget& t : done->targets)
            ASSERT_EQ(t.status, TargetStatus::published)
                << t.accountId.toStdString() << " " << (t.result ? t.result->toString().toStdString() : "");

        for (const TargetPreview& preview : previews) {
            const QString network = preview.descriptor.id;
            SCOPED_TRACE(network.toStdString());
            // Only errors are ruled out. Milder findings are allowed, and the note about notifying
            // the channel, checked further down, is one that must be there when it applies.
            EXPECT_FALSE(std::any_of(preview.issues.begin(), preview.issues.end(),
                [](const ValidationIssue& i) { return i.severity == IssueSeverity::error; }));
            const Received promise = promised(preview);
            // The card draws exactly these parts.
            const PreviewCardRow card = previewCardRow(preview, PreviewCardContext {});
            // The number of parts is at least 1: a single post counts as one part and a thread of
            // three as three.
            EXPECT_EQ(card.parts, promise.texts.size() >= 2 ? promise.texts.size() : 1);
            // A chat card draws its messages in one bubble (checked in `promised`).
            if (previewFamilyFor(network, false) == PreviewFamily::microblog) {
                EXPECT_EQ(card.body[QStringLiteral("parts")].toList().size(), promise.texts.size());
            }

            Received got;
            if (network == u"bluesky")
                got = fromPds(pdsBefore);
            else if (network == u"mastodon")
                got = fromMastodon(mastodonBefore);
            else if (network == u"discord")
                got = fromDiscord(discordBefore);
            else if (network == u"telegram")
                got = fromTelegram(telegramBefore);
            else
                got = fromRelay(relayBefore);
            if (network == u"discord") {
                // The note that the channel is notified stands exactly when the first message pings it.
                const bool pings = got.texts.value(0).startsWith(u"@everyone");
                // Tested in both directions, so a note without a ping fails just as a ping without
                // a note does.
                EXPECT_EQ(std::any_of(preview.issues.begin(), preview.issues.end(),
                              [](const ValidationIssue& i) { return i.code == u"mention.everyone"; }),
                    pings);
                // The post's own choice wins over the setting. With the setting on and the post's
                // choice false, value_or gives false, and the first message must not begin with
                // the mention.
                EXPECT_EQ(pings, c.discordMention.value_or(c.mentionEveryone));
            }
            // The point of the whole table: words, alt texts per part and warning must match in
            // one comparison, and a failure prints both sides in full.
            EXPECT_EQ(got, promise);
            // The counts are taken from the promise, which the line above has just compared with
            // what arrived. The check for an empty list comes first because first() needs an
            // element.
            shape[QString::fromLatin1(c.name) + u'/' + network]
                = { int(promise.texts.size()), promise.alts.isEmpty() ? 0 : int(promise.alts.first().size()) };
        }
    }
    // The table reaches what it is for: threads cut per network, thread parts written by hand, a photo.
    EXPECT_EQ(shape[QStringLiteral("a long post that some networks cut into a thread/bluesky")].first, 3);
    EXPECT_EQ(shape[QStringLiteral("a long post that some networks cut into a thread/mastodon")].first, 2);
    EXPECT_EQ(shape[QStringLiteral("a long post that some networks cut into a thread/nostr")].first, 1);
    EXPECT_EQ(shape[QStringLiteral("a thread written by hand/nostr")].first, 3);
    EXPECT_EQ(shape[QStringLiteral("a photo with alt text under a content warning/bluesky")].second, 1);
    EXPECT_EQ(shape[QStringLiteral("a photo with alt text under a content warning/mastodon")].second, 1);
    EXPECT_EQ(shape[QStringLiteral("a photo with alt text under a content warning/discord")].second, 1);
    EXPECT_EQ(shape[QStringLiteral("a photo with alt text under a content warning/nostr")].second, 1);
    EXPECT_EQ(shape[QStringLiteral("a thread written by hand/telegram")].first, 3);
    // The case attaches no photo, so the one medium counted here can only be the card picture made
    // from the words.
    EXPECT_EQ(shape[QStringLiteral("a long post as a text card on every network/bluesky")].second, 1);
    EXPECT_EQ(shape[QStringLiteral("a long post as a text card on every network/mastodon")].second, 1);
    EXPECT_EQ(shape[QStringLiteral("a long post as a text card on every network/nostr")].second, 1);
}

} // namespace
} // namespace pelmora::testing
