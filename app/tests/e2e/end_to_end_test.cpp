// The whole road as a person walks it, against real peers: the application's own window over a fresh data
// folder and a real keychain (GNOME Keyring on a private session bus, run_with_keyring.sh), three accounts
// added through the wizard (Bluesky on the reference PDS, Nostr on a real relay with a NIP-96 media server,
// Mastodon on the fake server through the loopback relay and a test "browser"), one post with a picture
// and a thread part written and published through the compose screen, then each peer read back. The
// picture is a phone photo: fitted for Bluesky, and without its location on every network. A second, scheduled
// post is published by `pelmora --publish-due` as a child process that is killed (SIGKILL) as soon as the fake Mastodon
// server holds its status; the next `--publish-due` settles the cut-off run and no network holds a post twice. With
// PELMORA_SCREENSHOTS set, every step leaves a picture there.
//
// Then the window again: the person is told of the cut-off run, retries what failed from the activity
// screen, and the status the server may already hold goes again under the same idempotency key.
//
// Not driven like a person: the picture is attached through the compose screen's pick path (`attachPicked`,
// what the file dialog calls) rather than through the dialog itself.
#include "person_workspace_test.h"

#include "adapters/builtin_adapters.h"
#include "adapters/nostr/nostr_relay.h"
#include "adapters/x/x_adapter.h"
#include "model/post.h"
#include "state/composer/composer_notifier.h"
#include "storage/post_repository.h"
#include "theme/pm_theme_state.h"
#include "util/clock.h"

#include "mastodon_sign_in_peer.h"
#include "nip96_harness.h"
#include "pds_harness.h"
#include "relay_harness.h"
#include "test_photos.h"
#include "x_fixture.h"

#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>

#include <map>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::drainEvents;
using testing::waitForTask;
using testing::waitUntil;

const QString nostrKey = QStringLiteral("67dea2ed018072d675f5415ecfaed7d2597555e202d85b3d65ea4e58d2d92ffa");

/// The post of the first run: over Bluesky's 300 graphemes, under Mastodon's 500, with a link and a tag.
QString longPost()
{
    return QStringLiteral(
        "Pelmora end to end: one post, three networks. This text is long enough that Bluesky takes it as a "
        "thread of two parts, while Mastodon and Nostr take it whole. It carries a link to "
        "https://example.com/e2e and the tag #pelmora, so that the networks that mark them get their "
        "facets and tags. The picture below was made by the test itself, a small square of one colour, "
        "and goes to every network that takes pictures. That is all.");
}

/// The part the person writes under the first post, in a thread part editor.
QString firstThreadPart()
{
    return QStringLiteral("And a part written by hand under it, to end the thread.");
}

/// The reply of a Nostr thread names its root and the author (NIP-10); the root names nothing.
void expectNostrReply(const NostrEvent& root, const NostrEvent& reply)
{
    for (const QStringList& tag : root.tags)
        EXPECT_TRUE(tag.value(0) != u"e" && tag.value(0) != u"p") << tag.join(u',').toStdString();
    QList<QStringList> replyTags;
    for (const QStringList& tag : reply.tags) {
        if (tag.value(0) == u"e" || tag.value(0) == u"p")
            replyTags.append(tag);
    }
    ASSERT_EQ(replyTags.size(), 2) << reply.tags.size();
    EXPECT_EQ(replyTags[0].value(0), u"e");
    EXPECT_EQ(replyTags[0].value(1), root.id);
    EXPECT_EQ(replyTags[0].value(3), u"root");
    EXPECT_EQ(replyTags[0].value(4), root.pubkey);
    EXPECT_EQ(replyTags[1], (QStringList { QStringLiteral("p"), root.pubkey }));
}

/// The second part of the cut-off post.
QString secondPart()
{
    return QStringLiteral("Its second part, a reply in the thread");
}

testing::Behaviour mastodonStatus(const char* id)
{
    return testing::FakeMastodonServer::json(200,
        QByteArray(R"({"id":")") + id + R"(","url":"https://social.example/@me/)" + id + R"(","visibility":"public"})");
}

class EndToEnd : public testing::PersonWorkspaceTest {
protected:
    void SetUp() override
    {
        PersonWorkspaceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The person's own workspace over the real keychain and the built-in networks, as the application
        // starts it.
        startServices(registry);
    }

    void serveMastodon()
    {
        signInPage.handler(testing::approveSignInAtOnce);
        testing::serveMastodonSignIn(fake, signInPage, "access-E2E-1234567890");
        fake.on("POST", "/api/v2/media",
            { testing::FakeMastodonServer::json(
                200, R"({"id":"md1","type":"image","url":"https://files.example/md1"})") });
        // The first run's status is answered; the second run's first part is held until its process is
        // killed; the retry's two parts are answered.
        fake.on("POST", "/api/v1/statuses",
            { mastodonStatus("s1"), mastodonStatus("s2"), testing::Behaviour::of(testing::Behaviour::Mode::neverAnswer),
                mastodonStatus("s3"), mastodonStatus("s4") });
        // Before the retry repeats the cut-off status, it looks among the account's latest statuses; this
        // server shows none, so the retry sends the status again under the same idempotency key.
        fake.on("GET", "/api/v1/accounts/14715/statuses", { testing::FakeMastodonServer::json(200, "[]") });
    }

    void type(const QString& name, const QString& text) { typeInto(name, text); }

    /// A phone photo as a person's file: 24 megapixels, about 6 MB, with the place it was taken in its EXIF.
    QUrl picture()
    {
        const QByteArray photo = testing::withExif(testing::jpegPhoto(6000, 4000, 90), 1, true);
        EXPECT_GT(photo.size(), 5'000'000);
        const QString path = QDir(home.path()).filePath(QStringLiteral("harbour.jpg"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(photo);
        return QUrl::fromLocalFile(path);
    }

    /// Every note on the relay, read back on a session of its own.
    QList<NostrEvent> relayEvents()
    {
        auto opening = RelaySession::open(relay.url(QStringLiteral("main")), Logger(QStringLiteral("e2e")), {}, 8s);
        RelayOpenResult opened = waitForTask(std::move(opening));
        if (!opened.session) {
            ADD_FAILURE() << "the relay could not be read";
            return {};
        }
        // The relay keeps its answer to a filter for a while: each reading asks a filter of its own.
        const Json filter { { "kinds", Json::array({ 1 }) }, { "limit", 500 + ++relayReadings } };
        const RelayQueryResult read = waitForTask(opened.session->query(filter, 10s));
        EXPECT_TRUE(read.complete);
        waitForTask(opened.session->close());
        return read.events;
    }
    /// Every post record of the Bluesky account, oldest first.
    Json pdsRecords() { return pds.command({ { "cmd", "listRecords" }, { "did", pds.account(0).did.toStdString() } }); }
    /// The PDS's bytes of a blob.
    QByteArray pdsBlob(const QString& cid)
    {
        QUrl address = pds.url();
        address.setPath(QStringLiteral("/xrpc/com.atproto.sync.getBlob"));
        address.setQuery(QUrlQuery { { QStringLiteral("did"), pds.account(0).did }, { QStringLiteral("cid"), cid } });
        QNetworkAccessManager network;
        QNetworkReply* reply = network.get(QNetworkRequest(address));
        EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, 60s));
        const QByteArray body = reply->readAll();
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        reply->deleteLater();
        return body;
    }
    enum class ChildEnd { finished, killed };
    /// `pelmora --publish-due` over the data folder and the keychain's bus, serving the fake network here.
    /// `killWhen`: killed (SIGKILL) as soon as that holds.
    QString runPublishDue(const std::function<bool()>& killWhen, ChildEnd expected)
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral(PELMORA_HOST_EXECUTABLE), { QStringLiteral("--publish-due") });
        EXPECT_TRUE(child.waitForStarted(testing::processHangLimitMs));
        bool killed = false;
        const bool ended = waitUntil(
            [&] {
                if (!killed && killWhen && killWhen()) {
                    child.kill();
                    killed = true;
                }
                return child.state() == QProcess::NotRunning;
            },
            240s);
        if (!ended) {
            ADD_FAILURE() << "the background task never ended";
            child.kill();
            child.waitForFinished();
        }
        const QString output = QString::fromUtf8(child.readAll());
        if (expected == ChildEnd::killed) {
            EXPECT_TRUE(killed) << "the run ended before it was cut off: " << output.toStdString();
            EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        } else {
            EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
            EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        }
        return output;
    }
    QList<PostPtr> storedPosts()
    {
        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(dataFolder));
        auto reader = waitForTask(AppServices::create(false, options));
        QList<PostPtr> posts = waitForTask(reader->posts()->all());
        reader->dispose();
        drainEvents();
        return posts;
    }

    /// The networks the services are made with; none: the built-in ones as they ship.
    std::shared_ptr<AdapterRegistry> registry;
    int relayReadings = 0;
    testing::PdsHarness pds { { QStringLiteral("alice") } };
    testing::RelayHarness relay { { QStringLiteral("main=accept") } };
    testing::Nip96Server media;
    testing::LoopbackServer server;
    testing::FakeMastodonServer fake { server };
    testing::LoopbackServer signInPage;
};

TEST_F(EndToEnd, APostReachesThreeNetworksAndACutOffRunIsSettledWithoutDoubles)
{
    ASSERT_TRUE(pds.failure().empty()) << pds.failure();
    serveMastodon();

    // A first start: the person is new here.
    open(1400, 1700);
    click(QStringLiteral("syncOfferNewUser"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("syncOfferNewUser")) == nullptr; }));
    snapshot(QStringLiteral("01-first-start"));

    addAccount(QStringLiteral("bluesky"), QStringLiteral("Bluesky is connected"), [&] {
        type(QStringLiteral("connect-input-identifier"), pds.account(0).handle);
        type(QStringLiteral("connect-input-app_password"), pds.account(0).appPassword);
        type(QStringLiteral("connect-input-service"), pds.url().toString());
    });
    addAccount(QStringLiteral("nostr"), QStringLiteral("Nostr is connected"), [&] {
        type(QStringLiteral("connect-input-privateKey"), nostrKey);
        type(QStringLiteral("connect-area-relays"), relay.url(QStringLiteral("main")));
        type(QStringLiteral("connect-input-nip96Server"), media.base(QStringLiteral("ok")));
    });
    addAccount(QStringLiteral("mastodon"), QStringLiteral("Mastodon is connected"),
        [&] { type(QStringLiteral("connect-input-instance"), fake.base()); });
    const QString bluesky = accountOf(QStringLiteral("bluesky")), nostr = accountOf(QStringLiteral("nostr")),
                  mastodon = accountOf(QStringLiteral("mastodon"));
    ASSERT_FALSE(bluesky.isEmpty() || nostr.isEmpty() || mastodon.isEmpty());
    // The keys are in the keychain, none in the data folder.
    for (const QString& id : { bluesky, nostr, mastodon })
        EXPECT_TRUE(waitForTask(services->secrets()->read(id)).has_value()) << id.toStdString();
    QFile accountsFile(QDir(dataFolder).filePath(QStringLiteral("accounts.json")));
    ASSERT_TRUE(accountsFile.open(QIODevice::ReadOnly));
    const QByteArray storedAccounts = accountsFile.readAll();
    for (const QString& secret : { pds.account(0).appPassword, nostrKey, QStringLiteral("access-E2E-1234567890") })
        EXPECT_FALSE(storedAccounts.contains(secret.toUtf8()));

    // The post: typed into the editor, a picture picked, the three accounts chosen.
    ASSERT_NO_FATAL_FAILURE(writePost(longPost(), { picture() }, firstThreadPart()));
    snapshot(QStringLiteral("02-written"));
    ASSERT_NO_FATAL_FAILURE(chooseAccounts({ bluesky, nostr, mastodon }));
    snapshot(QStringLiteral("03-targets"));

    const QString headline = publishFromCompose();
    stopServices();

    QList<PostPtr> posts = storedPosts();
    ASSERT_EQ(posts.size(), 1);
    const PostPtr first = posts.first();
    EXPECT_EQ(first->status, PostStatus::published) << headline.toStdString();
    for (const PostTarget& target : first->targets) {
        SCOPED_TRACE(target.accountId.toStdString());
        EXPECT_EQ(target.status, TargetStatus::published);
        ASSERT_TRUE(target.result.has_value());
        EXPECT_TRUE(target.result->success)
            << (target.result->error ? target.result->error->message.toStdString() : "");
    }

    // Bluesky: the long text as two posts and the written part as a third, each replying to the one before
    // under the root; the link and tag as facets, the picture a blob.
    const Json records = pdsRecords();
    ASSERT_EQ(records.size(), 3u) << records.dump();
    EXPECT_FALSE(records[0]["value"].contains("reply"));
    for (std::size_t i = 1; i < 3; ++i) {
        const Json& reply = records[i]["value"];
        ASSERT_TRUE(reply.contains("reply")) << reply.dump();
        EXPECT_EQ(reply["reply"]["root"]["uri"], records[0]["uri"]);
        EXPECT_EQ(reply["reply"]["parent"]["uri"], records[i - 1]["uri"]);
    }
    EXPECT_TRUE(records[2]["value"]["text"].get<QString>().startsWith(firstThreadPart())) << records.dump();
    QStringList featureTypes;
    for (const Json& record : records) {
        for (const Json& facet : record["value"].value("facets", Json::array()))
            for (const Json& feature : facet["features"])
                featureTypes.append(feature["$type"].get<QString>());
    }
    EXPECT_TRUE(featureTypes.contains(QStringLiteral("app.bsky.richtext.facet#link"))) << records.dump();
    EXPECT_TRUE(featureTypes.contains(QStringLiteral("app.bsky.richtext.facet#tag"))) << records.dump();
    // The two parts are the person's words as written: without their number labels, and joined at the space
    // where the cut fell, they give the text back, so the link is whole and its facet points at it.
    const QRegularExpression label(QStringLiteral(" \\(\\d+/\\d+\\)\\z"));
    QStringList parts;
    for (std::size_t i = 0; i < 2; ++i)
        parts.append(records[i]["value"]["text"].get<QString>().remove(label));
    EXPECT_EQ(parts.join(u' ').toStdString(), longPost().toStdString());
    QStringList links;
    for (const Json& record : records)
        for (const Json& facet : record["value"].value("facets", Json::array()))
            for (const Json& feature : facet["features"])
                if (feature["$type"] == "app.bsky.richtext.facet#link")
                    links.append(feature["uri"].get<QString>());
    EXPECT_EQ(links.join(u' ').toStdString(), "https://example.com/e2e") << records.dump();
    const Json* images = nullptr;
    for (const Json& record : records) {
        if (record["value"].contains("embed"))
            images = &record["value"]["embed"];
    }
    ASSERT_TRUE(images) << records.dump();
    EXPECT_EQ((*images)["$type"], "app.bsky.embed.images");
    const QString blob = (*images)["images"][0]["image"]["ref"]["$link"].get<QString>();
    // The photo was fitted under Bluesky's 1,000,000 bytes, kept its shape and lost its location.
    const QByteArray jpeg = pdsBlob(blob);
    EXPECT_LE(jpeg.size(), 1'000'000);
    const auto seen = testing::identify(jpeg);
    ASSERT_TRUE(seen) << jpeg.left(16).toHex().toStdString();
    EXPECT_EQ(seen->format, QStringLiteral("JPEG"));
    EXPECT_NEAR(static_cast<double>(seen->width) / seen->height, 1.5, 0.005);
    EXPECT_TRUE(seen->exif.isEmpty()) << seen->exif.toStdString();

    // Nostr: the long text as one note (no length limit there), with its tag and the picture's imeta; the
    // written part as its reply.
    const QList<NostrEvent> events = relayEvents();
    ASSERT_EQ(events.size(), 2);
    const auto firstNote = std::find_if(events.cbegin(), events.cend(),
        [](const NostrEvent& e) { return e.content.contains(QStringLiteral("https://example.com/e2e")); });
    const auto replyNote = std::find_if(
        events.cbegin(), events.cend(), [](const NostrEvent& e) { return e.content.startsWith(firstThreadPart()); });
    ASSERT_TRUE(firstNote != events.cend() && replyNote != events.cend());
    expectNostrReply(*firstNote, *replyNote);
    bool tagged = false, imeta = false;
    for (const QStringList& tag : firstNote->tags) {
        tagged = tagged || (tag.value(0) == u"t" && tag.value(1) == u"pelmora");
        imeta = imeta || tag.value(0) == u"imeta";
    }
    EXPECT_TRUE(tagged);
    EXPECT_TRUE(imeta);
    // The media server got the photo as it is (Nostr takes 20 MB), without its EXIF block.
    int photoUploads = 0;
    for (const Json& request : media.requests()) {
        if (request["method"] != "POST")
            continue;
        ++photoUploads;
        EXPECT_FALSE(request.value("exif", true)) << request.dump();
    }
    EXPECT_EQ(photoUploads, 1);

    // Mastodon: the text with the one picture, and the written part replying to it.
    const auto statuses = fake.requestsTo("POST", "/api/v1/statuses");
    ASSERT_EQ(statuses.size(), 2);
    EXPECT_EQ(testing::formValue(statuses[0], QStringLiteral("media_ids[]")), u"md1");
    EXPECT_EQ(testing::formValue(statuses[1], QStringLiteral("in_reply_to_id")), u"s1");
    EXPECT_EQ(fake.count("POST", "/api/v2/media"), 1);

    // The second post, due now, goes out in a process of its own that is killed once Mastodon holds its
    // status; the one after settles the run.
    {
        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(dataFolder));
        auto writer = waitForTask(AppServices::create(false, options));
        Post post;
        post.id = QStringLiteral("cut-off");
        post.text = QStringLiteral("A second post, cut off in the middle #pelmora");
        // A thread the person wrote in two parts: every network makes it a thread of replies.
        post.additionalParts = { secondPart() };
        post.createdAt = systemClock();
        post.updatedAt = post.createdAt;
        post.status = PostStatus::scheduled;
        post.scheduledAt = systemClock() - 1s;
        for (const QString& id : { bluesky, nostr, mastodon }) {
            PostTarget target;
            target.accountId = id;
            post.targets.append(target);
        }
        waitForTask(writer->posts()->upsert(std::make_shared<const Post>(std::move(post))));
        writer->dispose();
        drainEvents();
    }
    runPublishDue([&] { return fake.count("POST", "/api/v1/statuses") == 3; }, ChildEnd::killed);
    posts = storedPosts();
    const auto cutOff
        = std::find_if(posts.cbegin(), posts.cend(), [](const PostPtr& p) { return p->id == u"cut-off"; });
    ASSERT_NE(cutOff, posts.cend());
    EXPECT_EQ((*cutOff)->status, PostStatus::publishing) << "the killed run had begun";

    const QString settling = runPublishDue({}, ChildEnd::finished);
    posts = storedPosts();
    const auto settled
        = std::find_if(posts.cbegin(), posts.cend(), [](const PostPtr& p) { return p->id == u"cut-off"; });
    ASSERT_NE(settled, posts.cend());
    EXPECT_NE((*settled)->status, PostStatus::publishing) << settling.toStdString();
    // What went out before the kill stays published; the status the server held but never answered is
    // settled as failed, for the person to look at.
    std::map<QString, TargetStatus> settledTargets;
    for (const PostTarget& target : (*settled)->targets) {
        EXPECT_NE(target.status, TargetStatus::publishing) << target.accountId.toStdString();
        settledTargets[target.accountId] = target.status;
    }
    EXPECT_EQ(settledTargets[mastodon], TargetStatus::failed);

    // No network holds a post twice.
    EXPECT_EQ(fake.count("POST", "/api/v1/statuses"), 3);
    QStringList texts;
    for (const Json& record : pdsRecords())
        texts.append(record["value"]["text"].get<QString>());
    EXPECT_EQ(texts.removeDuplicates(), 0) << texts.join(u" | ").toStdString();
    if (settledTargets[bluesky] == TargetStatus::published) {
        EXPECT_EQ(texts.size(), 5);
    }
    QStringList notes;
    for (const NostrEvent& event : relayEvents())
        notes.append(event.content);
    EXPECT_EQ(notes.removeDuplicates(), 0) << notes.join(u" | ").toStdString();
    if (settledTargets[nostr] == TargetStatus::published) {
        EXPECT_EQ(notes.size(), 4);
    }

    // The window again, over what the background runs left. With no notification service on this bus, the
    // person learns of the cut-off run when the window opens, and goes to see it; the cut-off post is no
    // longer publishing.
    startServices(registry);
    open(1400, 1100);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("unseenResultsSeeActivity")) != nullptr; }));
    snapshot(QStringLiteral("06-while-you-were-away"));
    click(QStringLiteral("unseenResultsSeeActivity"));
    ASSERT_TRUE(
        waitUntil([&] { return location() == u"/activity" && !shown(QStringLiteral("unseenResultsSeeActivity")); }));
    snapshot(QStringLiteral("07-after-restart"));
    const PostPtr shownPost = waitForTask(services->posts()->get(QStringLiteral("cut-off")));
    ASSERT_TRUE(shownPost);
    EXPECT_NE(shownPost->status, PostStatus::publishing);

    // The person retries what failed. The status the server may already hold goes again with the same
    // idempotency key, so the server takes it as the one it has, not as a second post; the second part
    // replies to it.
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("activity-retry")) != nullptr; }));
    click(QStringLiteral("activity-retry"));
    ASSERT_TRUE(waitUntil(
        [&] {
            const PostPtr post = waitForTask(services->posts()->get(QStringLiteral("cut-off")));
            return post && post->status == PostStatus::published;
        },
        240s));
    // The card leaves its progress once the run is over.
    ASSERT_TRUE(waitUntil(
        [&] { return !shown(QStringLiteral("activity-cancel")) && !shown(QStringLiteral("activity-retry")); }));
    snapshot(QStringLiteral("08-retried"));
    const auto sent = fake.requestsTo("POST", "/api/v1/statuses");
    ASSERT_EQ(sent.size(), 5);
    EXPECT_FALSE(sent[2].header("idempotency-key").isEmpty());
    EXPECT_EQ(sent[3].header("idempotency-key"), sent[2].header("idempotency-key"));
    EXPECT_NE(sent[0].header("idempotency-key"), sent[2].header("idempotency-key"));
    EXPECT_EQ(testing::formValue(sent[4], QStringLiteral("in_reply_to_id")), u"s3");
    EXPECT_TRUE(testing::formValue(sent[4], QStringLiteral("status")).startsWith(secondPart()))
        << testing::formValue(sent[4], QStringLiteral("status")).toStdString();
    QStringList retriedTexts;
    for (const Json& record : pdsRecords())
        retriedTexts.append(record["value"]["text"].get<QString>());
    EXPECT_EQ(retriedTexts.removeDuplicates(), 0) << retriedTexts.join(u" | ").toStdString();
    EXPECT_EQ(retriedTexts.size(), 5);
    QStringList retriedNotes;
    const QList<NostrEvent> finalEvents = relayEvents();
    for (const NostrEvent& event : finalEvents)
        retriedNotes.append(event.content);
    EXPECT_EQ(retriedNotes.removeDuplicates(), 0) << retriedNotes.join(u" | ").toStdString();
    EXPECT_EQ(retriedNotes.size(), 4);

    // The cut-off post's thread on Nostr.
    const auto eventWith = [&](const QString& start) -> const NostrEvent* {
        for (const NostrEvent& event : finalEvents) {
            if (event.content.startsWith(start))
                return &event;
        }
        return nullptr;
    };
    const NostrEvent* threadRoot = eventWith(QStringLiteral("A second post"));
    const NostrEvent* threadReply = eventWith(secondPart());
    ASSERT_TRUE(threadRoot && threadReply) << retriedNotes.join(u" | ").toStdString();
    expectNostrReply(*threadRoot, *threadReply);
}

// X through the wizard with pasted keys, then the long post with its picture and a part written by hand: a
// thread on the fake X, each part replying to the one before, the picture fitted to X's limit on the first.
TEST_F(EndToEnd, APostReachesXAsAThreadWithItsPicture)
{
    testing::LoopbackServer xServer;
    testing::FakeXServer x { xServer };
    x.on("/2/users/me",
        { x.fixture(QStringLiteral("users_get-my-user.json"), 200, { { "subscription", "None" } },
            { { "x-access-level", "read-write" } }) },
        "GET");
    x.on("/2/media/upload", { x.uploaded("901") });
    x.on("/2/tweets", { x.post("1001"), x.post("1002"), x.post("1003"), x.post("1004"), x.post("1005") });
    // The built-in networks, X's addresses pointing at the fake.
    QList<std::shared_ptr<PlatformAdapter>> adapters = builtinAdapters();
    bool pointed = false;
    for (const std::shared_ptr<PlatformAdapter>& adapter : adapters) {
        if (auto* xAdapter = dynamic_cast<XAdapter*>(adapter.get())) {
            XHosts hosts;
            hosts.api = QUrl(x.base());
            hosts.web = QUrl(QStringLiteral("http://127.0.0.1:1"));
            xAdapter->setHosts(hosts);
            pointed = true;
        }
    }
    ASSERT_TRUE(pointed) << "X is not among the built-in networks";
    stopServices();
    registry = std::make_shared<AdapterRegistry>(adapters);
    startServices(registry);

    open(1400, 1700);
    click(QStringLiteral("syncOfferNewUser"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("syncOfferNewUser")) == nullptr; }));
    const QString accessSecret = QStringLiteral("e2e-access-secret-5f1c");
    addAccount(QStringLiteral("x"), QStringLiteral("X (Twitter) is connected"), [&] {
        type(QStringLiteral("connect-input-api_key"), QStringLiteral("e2e-consumer-key"));
        type(QStringLiteral("connect-input-api_key_secret"), QStringLiteral("e2e-consumer-secret"));
        type(QStringLiteral("connect-input-access_token"), QStringLiteral("2244994945-E2eAccessToken"));
        type(QStringLiteral("connect-input-access_token_secret"), accessSecret);
    });
    const QString xAccount = accountOf(QStringLiteral("x"));
    ASSERT_FALSE(xAccount.isEmpty());
    EXPECT_TRUE(waitForTask(services->secrets()->read(xAccount)).has_value());
    QFile accountsFile(QDir(dataFolder).filePath(QStringLiteral("accounts.json")));
    ASSERT_TRUE(accountsFile.open(QIODevice::ReadOnly));
    EXPECT_FALSE(accountsFile.readAll().contains(accessSecret.toUtf8()));

    ASSERT_NO_FATAL_FAILURE(writePost(longPost(), { picture() }, firstThreadPart()));
    ASSERT_NO_FATAL_FAILURE(chooseAccounts({ xAccount }));
    const QString headline = publishFromCompose();
    stopServices();

    const QList<PostPtr> posts = storedPosts();
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts.first()->status, PostStatus::published) << headline.toStdString();
    ASSERT_EQ(posts.first()->targets.size(), 1);
    const PostTarget& target = posts.first()->targets.first();
    ASSERT_TRUE(target.result.has_value());
    EXPECT_TRUE(target.result->success) << (target.result->error ? target.result->error->message.toStdString() : "");

    // The thread: the first part alone carries the picture; each later part replies to the one before; the
    // part written by hand comes last.
    const QList<Json> sent = x.posts();
    ASSERT_GE(sent.size(), 2) << "the long post goes out as a thread";
    ASSERT_EQ(sent.size(), x.count("/2/tweets")) << "a part was sent twice";
    EXPECT_FALSE(sent[0].contains("reply"));
    EXPECT_EQ(sent[0]["media"]["media_ids"], Json::array({ "901" }));
    for (qsizetype i = 1; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i]["reply"]["in_reply_to_tweet_id"], std::to_string(1000 + i)) << sent[i].dump();
        EXPECT_FALSE(sent[i].contains("media")) << sent[i].dump();
    }
    EXPECT_TRUE(sent.last()["text"].get<QString>().startsWith(firstThreadPart())) << sent.last().dump();
    EXPECT_EQ(target.result->remoteId.value_or(QString()), QStringLiteral("1001"));

    // The picture X received: one upload, a JPEG within X's 5 MB photo limit, without the phone's location.
    const QList<testing::ReceivedRequest> uploads = x.requestsTo("/2/media/upload");
    ASSERT_EQ(uploads.size(), 1);
    QByteArray uploaded;
    for (const testing::FormPart& part : testing::multipartOf(uploads.first())) {
        if (part.name == u"media")
            uploaded = part.content;
    }
    ASSERT_FALSE(uploaded.isEmpty());
    EXPECT_LE(uploaded.size(), 5 * 1024 * 1024);
    EXPECT_FALSE(QImage::fromData(uploaded, "JPEG").isNull());
    EXPECT_FALSE(uploaded.contains("GPS"));
}

} // namespace
} // namespace pelmora
