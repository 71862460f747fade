// The adapter against the AT Protocol reference PDS on this machine: sign-in, renewal, threads with facets and
// an image, resuming a thread, and the server's own refusals. Each test gets a fresh server.
#include "adapters/bluesky/bluesky_adapter.h"

#include "pds_test.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// The length is given because the data contains zero bytes, at which a constructor that measures
// the string would stop. The same 70 is recorded by image() and expected back from the server in
// the thread test.
const QByteArray pngBytes(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x01"
    "\x08\x02\x00\x00\x00\x7b\x40\xe8\xdd\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\x00"
    "\x04\xff\x01\x07\x00\x01\xff\xe2\x23\x9e\x59\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    70);

/// The server writes keys in its own order; records compare by content.
nlohmann::json same(const Json& value)
{
    // nlohmann::json keeps object members sorted by key, so going through text makes
    // {"width","height"} and {"height","width"} equal. The order inside arrays still counts.
    return nlohmann::json::parse(value.dump());
}

// Fixture for the adapter on a real server with two accounts: alice is account 0 and does the
// posting, bob is account 1 and is the one mentioned, suspended or rate limited.
class BlueskyPdsTest : public testing::PdsTest {
protected:
    BlueskyPdsTest()
        : PdsTest({ QStringLiteral("alice"), QStringLiteral("bob") })
    { }

    // The attempt is what record keys are derived from, and `repeats` tells the adapter that this
    // attempt ran before. With neither, each publish stands alone.
    std::shared_ptr<AdapterContext> makeContext(
        std::optional<CreateAttempt> attempt = std::nullopt, bool repeats = false)
    {
        AdapterContextOptions options;
        options.attempt = std::move(attempt);
        options.repeatsAttempt = repeats;
        options.log = Logger(QStringLiteral("bluesky"), [this](const LogRecord& r) { adapterLogs.push_back(r); });
        // The reader picks the bytes by media id and pays no heed to the size written in the
        // attachment. "big" is one byte over the image limit, "limit" exactly on it, and any other
        // id gives the small picture. A test can therefore let the recorded size and the real one
        // disagree.
        return PdsTest::makeContext(
            [](const MediaAttachment& m) -> QCoro::Task<QByteArray> {
                if (m.id == u"big")
                    co_return QByteArray(BlueskyAdapter::imageByteLimit + 1, 'x');
                if (m.id == u"limit")
                    co_return QByteArray(BlueskyAdapter::imageByteLimit, 'x');
                co_return pngBytes;
            },
            std::move(options));
    }

    /// The sign-in as a person may type the handle: with its at sign, in capitals.
    ConnectResult connect(int account = 0)
    {
        // "@ALICE.TEST" is what gets sent in; the first test expects "@alice.test" back, so the
        // clean-up is covered by each test that connects.
        return PdsTest::connect(account, QStringLiteral("@") + pds->account(account).handle.toUpper(), makeContext());
    }

    // Matches the small picture in size and dimensions. Tests that use the ids "big" or "limit"
    // set sizeBytes themselves.
    static MediaAttachment image(const QString& id)
    {
        MediaAttachment media;
        media.id = id;
        media.mimeType = QStringLiteral("image/png");
        media.sizeBytes = 70;
        media.width = 2;
        media.height = 1;
        media.altText = QStringLiteral("two dots");
        return media;
    }

    std::vector<LogRecord> adapterLogs;
};

// Covers what a sign-in must leave behind, the account with its configuration and the secrets, and
// then which input field each refusal points at.
TEST_F(BlueskyPdsTest, ConnectsWithAnAppPassword)
{
    const ConnectResult result = connect();
    const testing::PdsAccount& alice = pds->account(0);
    EXPECT_EQ(result.account.id, QStringLiteral("bluesky:") + alice.did);
    EXPECT_EQ(result.account.handle, QStringLiteral("@alice.test"));
    EXPECT_EQ(result.account.displayName, QStringLiteral("@alice.test")); // no app view here to read a profile from
    EXPECT_EQ(result.account.profileUrl, QStringLiteral("https://bsky.app/profile/alice.test"));
    // The DID is stored because it names the account even if the handle changes, and the account
    // id is built from it too.
    EXPECT_EQ(result.account.config["did"], Json(alice.did));
    EXPECT_EQ(result.account.config["service"], Json(pds->url().toString()));
    // Only scheme and port are compared, since the server may name its host in another way than
    // the address used to reach it.
    const QUrl server(result.account.config["pds"].get<QString>());
    EXPECT_EQ(server.scheme(), QStringLiteral("http"));
    EXPECT_EQ(server.port(), pds->url().port());
    // The app password is kept beside the tokens; renewal falls back on it when the refresh token
    // is refused.
    EXPECT_EQ(result.secrets.value(QStringLiteral("app_password")), alice.appPassword);
    EXPECT_EQ(result.secrets.value(QStringLiteral("token_type")), QStringLiteral("Bearer"));
    EXPECT_FALSE(result.secrets.value(QStringLiteral("access_token")).isEmpty());
    EXPECT_FALSE(result.secrets.value(QStringLiteral("refresh_token")).isEmpty());
    EXPECT_FALSE(result.secrets.value(QStringLiteral("expires_at")).isEmpty());

    auto context = makeContext();
    // Returns the message and the field of a refusal, or "(connected)" if the sign-in went
    // through, which then fails the comparison with a readable text. The local server is filled in
    // unless the case names its own.
    const auto refusal = [&](ConnectInput input) {
        if (!input.contains(QStringLiteral("service")))
            input.insert(QStringLiteral("service"), pds->url().toString());
        try {
            run(adapter.connect(PlatformTier::openApi, input, *context));
        } catch (const ConnectException& e) {
            return std::make_pair(e.message(), e.field().value_or(QString()));
        }
        return std::make_pair(QStringLiteral("(connected)"), QString());
    };
    EXPECT_EQ(refusal({ { QStringLiteral("identifier"), QStringLiteral("alice.test") },
                  { QStringLiteral("app_password"), QStringLiteral("aaaa-bbbb-cccc-dddd") } }),
        std::make_pair(QStringLiteral("Bluesky did not accept that handle and app password. Check both and try again."),
            QStringLiteral("app_password")));
    // The account's real password is refused as well: only an app password will do. Just the field
    // is compared here.
    EXPECT_EQ(refusal({ { QStringLiteral("identifier"), QStringLiteral("alice.test") },
                          { QStringLiteral("app_password"), alice.password } })
                  .second,
        QStringLiteral("app_password"));
    // The credentials are right, so the address alone is at fault: plain http to a host that is
    // not this machine. The error names "service" so the form can mark that field.
    EXPECT_EQ(refusal({ { QStringLiteral("identifier"), QStringLiteral("alice.test") },
                  { QStringLiteral("app_password"), alice.appPassword },
                  { QStringLiteral("service"), QStringLiteral("http://pds.example.com") } }),
        std::make_pair(QStringLiteral("Hosting provider must be a web address like https://bsky.invalid"),
            QStringLiteral("service")));
}

// Walks through the ways a session is renewed in order of preference: nothing to do, the refresh
// token, then the app password, and at last an error when none of them works.
TEST_F(BlueskyPdsTest, RenewsBySessionRefreshThenByAppPassword)
{
    const ConnectResult connected = connect();
    auto context = makeContext();
    // A copy, so the expiry can be moved without touching what the sign-in returned; the originals
    // serve for comparison later.
    SecretMap secrets = connected.secrets;
    // The access token ends in 301 s: still fresh. In 299 s: renewed.
    secrets.insert(QStringLiteral("expires_at"), (time.now() + std::chrono::seconds(301)).toTimestamp());
    // No value means that nothing has to be stored. The two checks put the margin between 299 and
    // 301 seconds, which is about five minutes before the end.
    EXPECT_EQ(run(adapter.refreshSecrets(connected.account, secrets, *context)), std::nullopt);
    secrets.insert(QStringLiteral("expires_at"), (time.now() + std::chrono::seconds(299)).toTimestamp());
    const auto refreshed = run(adapter.refreshSecrets(connected.account, secrets, *context));
    ASSERT_TRUE(refreshed);
    // The server hands out a new refresh token with each renewal, so the result must be saved. The
    // app password has to be carried over, or the next fallback would have nothing to sign in
    // with.
    EXPECT_NE(refreshed->value(QStringLiteral("refresh_token")), secrets.value(QStringLiteral("refresh_token")));
    EXPECT_EQ(refreshed->value(QStringLiteral("app_password")), secrets.value(QStringLiteral("app_password")));

    // A refresh token the server refuses: the app password signs in again.
    SecretMap stale = *refreshed;
    stale.insert(QStringLiteral("refresh_token"), QStringLiteral("not-a-token"));
    // Ends the access token right now; otherwise the adapter would call the session fresh and
    // never try the bad refresh token.
    stale.insert(QStringLiteral("expires_at"), time.now().toTimestamp());
    const auto relogged = run(adapter.refreshSecrets(connected.account, stale, *context));
    ASSERT_TRUE(relogged);
    EXPECT_NE(relogged->value(QStringLiteral("refresh_token")), stale.value(QStringLiteral("refresh_token")));
    // Compared with the last good token as well as the bad one, which shows a new session and not
    // the old one returned again.
    EXPECT_NE(relogged->value(QStringLiteral("refresh_token")), refreshed->value(QStringLiteral("refresh_token")));
    // The fallback leaves an info line, so a log shows why a sign-in took place. Only its start
    // and end are compared, as the middle is the server's own wording.
    const bool noted = std::any_of(adapterLogs.begin(), adapterLogs.end(), [](const LogRecord& r) {
        return r.level == LogLevel::info && r.message.startsWith(QStringLiteral("Bluesky refresh token rejected ("))
            && r.message.endsWith(QStringLiteral("); signing in again"));
    });
    EXPECT_TRUE(noted);

    // The new session posts.
    PostVariant post;
    post.text = QStringLiteral("renewed");
    // A new token is proved by using it: posting needs an access token that the server really
    // accepts.
    const PublishResult result = run(adapter.publishSettled(post, connected.account, *relogged, *context));
    EXPECT_TRUE(result.success) << result.toString().toStdString();

    // Without tokens but with the app password: straight to a new sign-in.
    const auto fresh = run(adapter.refreshSecrets(connected.account,
        { { QStringLiteral("app_password"), secrets.value(QStringLiteral("app_password")) } }, *context));
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->value(QStringLiteral("access_token")).isEmpty());

    // A revoked app password ends it, with a sentence that says so.
    pds->command({ { "cmd", "revokeAppPassword" }, { "handle", "alice.test" } });
    // Both routes are closed now: the refresh token is nonsense and the password behind it is
    // revoked.
    stale = *fresh;
    stale.insert(QStringLiteral("refresh_token"), QStringLiteral("not-a-token"));
    stale.insert(QStringLiteral("expires_at"), time.now().toTimestamp());
    try {
        run(adapter.refreshSecrets(connected.account, stale, *context));
        // Without this line the test would pass if nothing were thrown, because the checks sit in
        // the catch block.
        ADD_FAILURE() << "renewed with a revoked app password";
    } catch (const AdapterException& e) {
        EXPECT_EQ(e.error().kind, PublishErrorKind::auth);
        EXPECT_EQ(e.error().message,
            QStringLiteral(
                "Bluesky no longer accepts the app password (revoked?). Create a new one and reconnect the account."));
        EXPECT_EQ(e.error().statusCode, 401);
    }
}

// A suspension must not look like an expired session, since reconnecting cannot cure it. The
// notAllowed flag carries that difference.
TEST_F(BlueskyPdsTest, ASuspendedAccountIsNotAskedToReconnect)
{
    // Signed in before the suspension, so there is a valid session whose renewal can be refused.
    const ConnectResult bob = connect(1);
    pds->command({ { "cmd", "takedown" }, { "did", pds->account(1).did } });
    auto context = makeContext();
    // The server says so when the session is refreshed; signing in again would only hide it.
    SecretMap due = bob.secrets;
    // Makes the renewal due at once, so the refresh request is really sent.
    due.insert(QStringLiteral("expires_at"), time.now().toTimestamp());
    try {
        run(adapter.refreshSecrets(bob.account, due, *context));
        ADD_FAILURE() << "renewed a suspended account";
    } catch (const AdapterException& e) {
        EXPECT_EQ(e.error().kind, PublishErrorKind::auth);
        EXPECT_EQ(e.error().notAllowed, true) << e.error().message.toStdString();
        EXPECT_TRUE(
            e.error().message.startsWith(QStringLiteral("Bluesky will not let this account post (AccountTakedown")))
            << e.error().message.toStdString();
    }
}
// Signing out has to end the session on the server and not just forget it here, so the test tries
// the old refresh token afterwards.
TEST_F(BlueskyPdsTest, SignOutRevokesTheSessionAndReadsNoServer)
{
    const ConnectResult connected = connect();
    auto context = makeContext();
    const auto read = run(adapter.readSignIn(connected.account, connected.secrets, *context));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->isValid);
    // The expiry reported is the one stored at sign-in, read from the secrets.
    EXPECT_EQ(read->accessExpiresAt, DateTime::parse(connected.secrets.value(QStringLiteral("expires_at"))));

    run(adapter.disconnect(connected.account, connected.secrets, *context));
    try {
        // Calls the request itself, without the adapter's fallback to the app password; through
        // refreshSecrets the test would get a new session and see nothing of the revoked one.
        run(BlueskyApi::refreshSession(*context, pds->url(), connected.secrets.value(QStringLiteral("refresh_token"))));
        ADD_FAILURE() << "the refresh token still works after signing out";
    } catch (const HttpFailure& failure) {
        EXPECT_EQ(mapBlueskyFailure(failure, time.now()).kind, PublishErrorKind::auth);
    }

    // A hand-off account signs in nowhere and signs out of nothing.
    const std::size_t before = hooks->exchanges.size();
    const ConnectResult handoff = run(adapter.connect(
        PlatformTier::handoff, { { QStringLiteral("handle"), QStringLiteral("@Me.Example.com") } }, *context));
    // The handle is cleaned like any other, without the at sign and in lower case, and serves as
    // the id because no DID was looked up.
    EXPECT_EQ(handoff.account.id, QStringLiteral("bluesky:handoff:me.example.com"));
    EXPECT_EQ(handoff.account.displayName, QStringLiteral("@me.example.com (hand-off)"));
    // A refresh token is passed in on purpose: even then a hand-off account must not send
    // anything.
    run(adapter.disconnect(handoff.account, { { QStringLiteral("refresh_token"), QStringLiteral("x") } }, *context));
    EXPECT_EQ(hooks->exchanges.size(), before);
}

// One thread, posted in two goes, checks what the records contain and how they refer to each
// other. The second go must add the third part only.
TEST_F(BlueskyPdsTest, PublishesAThreadWithFacetsAndAnImageAndResumesIt)
{
    const ConnectResult connected = connect();
    const testing::PdsAccount& bob = pds->account(1);
    auto context = makeContext();
    PostVariant post;
    // The first part mixes a mention in capitals, a two-byte letter, a tag followed by punctuation
    // and a link without a scheme. The second has a four-byte character before its tag. The third
    // mentions a handle that nobody holds.
    post.threadParts = { QStringLiteral("Hi @Bob.test, caf\u00e9 #first! see example.com/x"),
        QStringLiteral("part two \U0001F600 #second"), QStringLiteral("part three @nobody.test") };
    post.text = post.threadParts.first();
    post.media = { image(QStringLiteral("i1")) };
    // Index i of this list belongs to media item i, and its value is the part counted from 0: the
    // picture goes on part 2.
    post.mediaPartIndexes = { 1 };
    post.language = QStringLiteral("en_GB");
    post.sensitive = true;
    // The card's page is a local one that is not found; a page on the internet would make the test wait on
    // this machine's name lookups.
    testing::LoopbackServer page;
    page.script({ testing::Behaviour::reply(404) });
    post.link = page.url(QStringLiteral("/x")).toString();

    // Part 3 fails on its first try: the server refuses a broken reply reference, so the post is cut short
    // by making part 3 too long for the server only after the first two are live.
    PostVariant firstTwo = post;
    firstTwo.threadParts = post.threadParts.mid(0, 2);
    firstTwo.threadParts.append(QString(301, u'x')); // refused by the server: over 300 graphemes
    const auto checked = adapter.validate(firstTwo, connected.account);
    ASSERT_TRUE(hasErrors(checked)); // the adapter's own check catches it first
    // Drops the overlong part again, so only the two good parts are sent and their ids can serve
    // as the record of an unfinished thread.
    firstTwo.threadParts = post.threadParts.mid(0, 2);
    const PublishResult partial = run(adapter.publishSettled(firstTwo, connected.account, connected.secrets, *context));
    ASSERT_TRUE(partial.success) << partial.toString().toStdString();
    ASSERT_EQ(partial.extras->threadRemoteIds.size(), 2);

    // Resume: the whole thread with the two live parts named posts only part 3, as a reply to part 2.
    PostVariant rest = post;
    // Two ids for three parts: the adapter takes them as parts 1 and 2 and starts at part 3.
    rest.postedThreadIds = partial.extras->threadRemoteIds;
    const PublishResult resumed = run(adapter.publishSettled(rest, connected.account, connected.secrets, *context));
    ASSERT_TRUE(resumed.success) << resumed.toString().toStdString();
    ASSERT_EQ(resumed.extras->threadRemoteIds.size(), 3);
    // The result lists the whole thread and not only what this call posted, so a caller can
    // replace its old list with it. The post's own id and address remain those of part 1.
    EXPECT_EQ(resumed.extras->threadRemoteIds.mid(0, 2), partial.extras->threadRemoteIds);
    EXPECT_EQ(resumed.remoteId, partial.extras->threadRemoteIds.first());
    EXPECT_EQ(resumed.remoteUrl,
        QStringLiteral("https://bsky.app/profile/alice.test/post/")
            + partial.extras->threadRemoteIds.first().section(u'/', -1));

    const Json stored = records();
    ASSERT_EQ(stored.size(), 3u);
    // The server lists the records in the order of their keys, so this also shows that the keys of
    // a thread rise from part to part, across both calls.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(stored[i]["uri"], Json(resumed.extras->threadRemoteIds[static_cast<qsizetype>(i)]));
    const Json& one = stored[0]["value"];
    const Json& two = stored[1]["value"];
    const Json& three = stored[2]["value"];
    EXPECT_EQ(one["text"], Json(post.threadParts[0]));
    // The locale form "en_GB" is stored as the language tag "en-GB".
    EXPECT_EQ(one["langs"], Json::array({ "en-GB" }));
    // Facet positions count UTF-8 bytes, with the end excluded. "@Bob.test" covers 3 to 12; the
    // accented letter takes two bytes, so "#first" starts at 20 and not at 19 and ends at 26,
    // before the exclamation mark. The link runs from 32 to 45, and its address gains the https
    // scheme that the text lacks.
    EXPECT_EQ(same(one["facets"]),
        same(Json::parse(R"([
        {"index":{"byteStart":3,"byteEnd":12},"features":[{"$type":"app.bsky.richtext.facet#mention","did":")"
            + bob.did.toStdString() + R"("}]},
        {"index":{"byteStart":20,"byteEnd":26},"features":[{"$type":"app.bsky.richtext.facet#tag","tag":"first"}]},
        {"index":{"byteStart":32,"byteEnd":45},"features":[{"$type":"app.bsky.richtext.facet#link","uri":"https://example.com/x"}]}])")));
    // The first part opens the thread, so it must not refer to anything.
    EXPECT_FALSE(one.contains("reply"));
    EXPECT_EQ(same(one["labels"]["values"]), same(Json::parse(R"([{"val":"graphic-media"}])")));
    EXPECT_FALSE(one.contains("embed")); // the card's page is not found: no card
    // Proves that the card was tried: without a request, the missing embed would say nothing about
    // the page that was not found.
    EXPECT_FALSE(page.requests().isEmpty());

    EXPECT_EQ(two["embed"]["$type"], "app.bsky.embed.images");
    EXPECT_EQ(two["embed"]["images"][0]["alt"], "two dots");
    EXPECT_EQ(same(two["embed"]["images"][0]["aspectRatio"]), same(Json::parse(R"({"width":2,"height":1})")));
    EXPECT_EQ(two["embed"]["images"][0]["image"]["mimeType"], "image/png");
    // The server's own count of the bytes it received, equal to the length of the picture.
    EXPECT_EQ(two["embed"]["images"][0]["image"]["size"], 70);
    // "part two " takes 9 bytes, the emoji 4 and a space 1, so the tag starts at 14; counted in
    // UTF-16 units it would be 12.
    EXPECT_EQ(same(two["facets"][0]["index"]), same(Json::parse(R"({"byteStart":14,"byteEnd":21})")));
    EXPECT_EQ(same(two["labels"]["values"]), same(Json::parse(R"([{"val":"graphic-media"}])")));
    // For the second part, root and parent are the same record, the first part.
    EXPECT_EQ(two["reply"]["root"]["uri"], stored[0]["uri"]);
    EXPECT_EQ(two["reply"]["parent"]["cid"], stored[0]["cid"]);

    EXPECT_FALSE(three.contains("embed"));
    // The sensitive label is on the first part and on the one with the picture; this part is
    // neither.
    EXPECT_FALSE(three.contains("labels"));
    EXPECT_FALSE(three.contains("facets")); // the handle does not resolve
    // Root stays the first part while parent moves on to the second. Both uri and cid of the
    // second part are needed, although this call was given its uri only.
    EXPECT_EQ(three["reply"]["root"]["cid"], stored[0]["cid"]);
    EXPECT_EQ(three["reply"]["parent"]["uri"], stored[1]["uri"]);
    EXPECT_EQ(three["reply"]["parent"]["cid"], stored[1]["cid"]);
}

// A thread's link card goes on the part whose words hold the link; a link given apart from the words, or
// one in every part, puts it on part 1. A post holds one embed, so a part with media takes no card.
TEST_F(BlueskyPdsTest, TheLinkCardGoesWithThePartThatHoldsItsLink)
{
    const ConnectResult connected = connect();
    testing::LoopbackServer page;
    // A handler and not a script, as every case may fetch the page again and must get the same
    // answer.
    page.handler([](const testing::ReceivedRequest&) {
        return testing::Behaviour::reply(
            200, "<meta property=\"og:title\" content=\"Harbour notes\">", { { "Content-Type", "text/html" } });
    });
    const QString link = page.url(QStringLiteral("/notes")).toString();
    struct Case {
        const char* name;
        QStringList parts;
        QString apart;
        // Parts that get a photo, counted from 0 like cardPart; only the name of a case counts
        // from 1.
        QList<int> mediaParts;
        int cardPart; // -1: none
    };
    // In the second and third case the card must follow the link off part 1. In the last one the
    // link is in part 2, which already has a photo: the card is left out and does not move to
    // another part.
    const QList<Case> cases = {
        { "the link only in part 2", { QStringLiteral("The ferries leave at dawn."), QStringLiteral("Read ") + link },
            {}, {}, 1 },
        { "the link only in part 3",
            { QStringLiteral("One."), QStringLiteral("Two."), QStringLiteral("Three: ") + link }, {}, {}, 2 },
        { "the link in parts 1 and 2", { QStringLiteral("See ") + link, QStringLiteral("Again ") + link }, {}, {}, 0 },
        { "a link apart from the words", { QStringLiteral("One."), QStringLiteral("Two.") }, link, {}, 0 },
        { "the part with the link has a photo", { QStringLiteral("One."), QStringLiteral("Read ") + link }, {}, { 1 },
            -1 },
    };
    // The account is shared by all cases, so this counts the records of earlier ones and marks
    // where the current case begins.
    std::size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostVariant post;
        post.threadParts = c.parts;
        post.text = c.parts.first();
        if (!c.apart.isEmpty())
            post.link = c.apart;
        for (const int part : c.mediaParts) {
            // The size before the append gives the ids p0, p1 and so on, and photo and part index
            // are added together so that the two lists stay in step.
            post.media.append(image(QStringLiteral("p%1").arg(post.media.size())));
            post.mediaPartIndexes.append(part);
        }
        auto context = makeContext();
        const PublishResult result = run(adapter.publishSettled(post, connected.account, connected.secrets, *context));
        ASSERT_TRUE(result.success) << result.toString().toStdString();
        const Json stored = records();
        ASSERT_EQ(stored.size(), seen + std::size_t(c.parts.size()));
        for (int i = 0; i < c.parts.size(); ++i) {
            const Json& value = stored[seen + std::size_t(i)]["value"];
            EXPECT_EQ(value["text"], Json(c.parts[i]));
            // Looks at the type of the embed, since a part with a photo has one too but of the
            // images type.
            const bool card = value.contains("embed") && value["embed"]["$type"] == "app.bsky.embed.external";
            // Checked for every part, so a card that appears twice or on the wrong part fails as
            // surely as a missing one.
            EXPECT_EQ(card, i == c.cardPart) << "part " << i + 1;
            if (card) {
                EXPECT_EQ(value["embed"]["external"]["title"], "Harbour notes");
            }
        }
        seen = stored.size();
    }
}

// Three failures that must all come before the first record is written, so that a retry can start
// from the beginning without leaving a copy.
TEST_F(BlueskyPdsTest, FailuresBeforeTheFirstPostLeaveNothingLive)
{
    const ConnectResult connected = connect();
    auto context = makeContext();
    PostVariant post;
    post.threadParts = { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") };
    post.text = QStringLiteral("one");
    // Part 2's reply points at a record that does not exist: refused after part 1 is live.
    SecretMap secrets = connected.secrets;
    PostVariant broken = post;
    // A well-formed address of a record that was never made, given as part 1. A reply needs the
    // cid of its parent, and there is none to be found.
    broken.postedThreadIds
        = { QStringLiteral("at://") + pds->account(0).did + QStringLiteral("/app.bsky.feed.post/3zzzzzzzzzzzz") };
    const PublishResult missing = run(adapter.publishSettled(broken, connected.account, secrets, *context));
    EXPECT_FALSE(missing.success);
    EXPECT_TRUE(records().empty()); // the reference is read before anything is posted

    // An image over 1,000,000 bytes (its recorded size says less) fails before anything is posted.
    PostVariant big = post;
    MediaAttachment huge = image(QStringLiteral("big"));
    // The recorded 10 bytes get past a check of the attachment, while the reader returns 1,000,001
    // bytes for this id. The limit must therefore be checked again on the bytes themselves.
    huge.sizeBytes = 10;
    big.media = { huge };
    const PublishResult tooBig = run(adapter.publishSettled(big, connected.account, secrets, *context));
    EXPECT_FALSE(tooBig.success);
    EXPECT_EQ(tooBig.error->kind, PublishErrorKind::validation);
    EXPECT_EQ(tooBig.error->message,
        QStringLiteral("big is 1,000,001 bytes; Bluesky accepts images up to 1,000,000 bytes. Resize or compress it "
                       "and try again."));
    EXPECT_TRUE(records().empty());

    // With a session that the server no longer accepts, the first part already fails: a plain failure.
    SecretMap bad = secrets;
    bad.insert(QStringLiteral("access_token"), QStringLiteral("not-a-jwt"));
    const PublishResult refused = run(adapter.publishSettled(post, connected.account, bad, *context));
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.error->kind, PublishErrorKind::auth);
    // The extras are there even on failure, and their list is empty: it tells the caller that no
    // part is live.
    EXPECT_TRUE(refused.extras->threadRemoteIds.isEmpty());
}

// Sends the post through BlueskyApi and not the adapter, whose own check would stop it first. What
// is tested is the server's limit and the mapping of its refusal.
TEST_F(BlueskyPdsTest, TheServerRefusesA301GraphemePostAsValidation)
{
    const ConnectResult connected = connect();
    auto context = makeContext();
    BlueskyApi api(*context, QUrl(connected.account.configString(QStringLiteral("pds"))),
        connected.secrets.value(QStringLiteral("access_token")));
    const Json record = { { "$type", "app.bsky.feed.post" }, { "text", QString(301, u'e') },
        { "createdAt", time.now().toTimestamp() } };
    const QString did = pds->account(0).did;
    // The server's real answer is mapped here, which ties the made-up bodies of the function tests
    // to what a server sends.
    try {
        run(api.createPost(did, record));
        ADD_FAILURE() << "the server took a 301-grapheme post";
    } catch (const HttpFailure& failure) {
        const PublishError error = mapBlueskyFailure(failure, time.now());
        EXPECT_EQ(error.kind, PublishErrorKind::validation) << error.message.toStdString();
        EXPECT_EQ(error.statusCode, 400);
        EXPECT_TRUE(error.message.startsWith(QStringLiteral("Bluesky rejected the post (InvalidRequest: ")))
            << error.message.toStdString();
    }
    // One letter fewer is accepted, so the refusal above was about the length and not about the
    // record's form or the session.
    const Json ok = { { "$type", "app.bsky.feed.post" }, { "text", QString(300, u'e') },
        { "createdAt", time.now().toTimestamp() } };
    EXPECT_TRUE(run(api.createPost(did, ok)).uri.startsWith(QStringLiteral("at://") + did));
}

// The adapter's constant must equal the server's limit: too high and a post fails late, too low
// and good images are turned away. Both sides of the edge are tried.
TEST_F(BlueskyPdsTest, TheServerTakesImagesOfAMillionBytesAndRefusesOneByteMoreAsValidation)
{
    const ConnectResult connected = connect();
    auto context = makeContext();
    const QString did = pds->account(0).did;

    // Straight to the server, past every check of ours: it takes the upload, then refuses the post record.
    BlueskyApi api(*context, QUrl(connected.account.configString(QStringLiteral("pds"))),
        connected.secrets.value(QStringLiteral("access_token")));
    // Uploads bytes that are no real picture and posts a record holding the returned blob. The
    // size is judged when the record is created, so a failure comes from the second call.
    const auto postWith = [&](qint64 bytes) {
        const Json blob = run(api.uploadBlob(QByteArray(bytes, 'x'), QStringLiteral("image/png")));
        const Json record
            = { { "$type", "app.bsky.feed.post" }, { "text", "photo" }, { "createdAt", time.now().toTimestamp() },
                  { "embed",
                      { { "$type", "app.bsky.embed.images" },
                          { "images", Json::array({ { { "alt", "" }, { "image", blob } } }) } } } };
        return run(api.createPost(did, record));
    };
    try {
        postWith(BlueskyAdapter::imageByteLimit + 1);
        ADD_FAILURE() << "the server took an image over the adapter's limit";
    } catch (const HttpFailure& failure) {
        const PublishError error = mapBlueskyFailure(failure, time.now());
        EXPECT_EQ(error.kind, PublishErrorKind::validation) << failure.response().bodyBytes.toStdString();
        EXPECT_FALSE(error.retryable);
        EXPECT_EQ(error.statusCode, 400);
        // The number comes from the server's refusal, 1,000,001 bytes against a limit of
        // 1,000,000, and not from a measurement on this side.
        EXPECT_EQ(error.message,
            QStringLiteral("One of the images is 1,000,001 bytes; Bluesky accepts images up to 1,000,000 bytes. "
                           "Resize or compress it and try again."))
            << failure.response().bodyBytes.toStdString();
    }
    // The uploaded blob is not a record, so the refused post leaves the list empty.
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(postWith(BlueskyAdapter::imageByteLimit).uri.startsWith(QStringLiteral("at://") + did));

    // Through the adapter, an image of exactly the limit passes its checks and is posted.
    PostVariant post;
    post.text = QStringLiteral("at the limit");
    MediaAttachment full = image(QStringLiteral("limit"));
    // Unlike the "big" case, the recorded size is the true one, so the check of the attachment and
    // the check of the bytes both see exactly the limit.
    full.sizeBytes = BlueskyAdapter::imageByteLimit;
    post.media = { full };
    const PublishResult result = run(adapter.publishSettled(post, connected.account, connected.secrets, *context));
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    const Json stored = records();
    // The direct post and the one through the adapter; the later key comes second.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1]["value"]["embed"]["images"][0]["image"]["size"], 1000000);
}

// A caller that never learned the outcome of a publish may run it again. With the same attempt the
// record keys are the same, so the second run finds the first one's records and returns them.
TEST_F(BlueskyPdsTest, RepeatingAnAttemptLeavesOneCopy)
{
    EXPECT_EQ(adapter.retrySafety(), RetrySafety::repeatsAttempt);
    const ConnectResult connected = connect();
    struct Case {
        const char* name;
        QStringList parts;
        bool withAttempt;
    };
    const Case cases[] = {
        { "a single post", { QStringLiteral("just one") }, true },
        { "a thread of four",
            { QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("t3"), QStringLiteral("t4") }, true },
        // Outside a run nothing ties the second call to the first: a second copy, as ever.
        { "a post without an attempt", { QStringLiteral("unkeyed") }, false },
    };
    std::size_t before = 0;
    // Set by the keyed cases only, so after the loop it holds the attempt of the thread of four.
    std::optional<CreateAttempt> last;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Keys sort by time: each case's records come after the ones before.
        const CreateAttempt attempt = CreateAttempt::fresh(time.now());
        PostVariant post;
        post.text = c.parts.first();
        if (c.parts.size() > 1)
            post.threadParts = c.parts;
        // Gives both calls of a case the same attempt, or none to either.
        const auto attemptOf = [&] { return c.withAttempt ? std::optional(attempt) : std::nullopt; };
        // The temporary context lives until the end of the full expression, and so until run() has
        // returned.
        const PublishResult first
            = run(adapter.publishSettled(post, connected.account, connected.secrets, *makeContext(attemptOf())));
        ASSERT_TRUE(first.success) << first.toString().toStdString();
        time.advance(std::chrono::minutes(5)); // the repeat comes later; its records keep the attempt's time
        const PublishResult again
            = run(adapter.publishSettled(post, connected.account, connected.secrets, *makeContext(attemptOf(), true)));
        ASSERT_TRUE(again.success) << again.toString().toStdString();

        const Json stored = records();
        const auto parts = static_cast<std::size_t>(c.parts.size());
        if (!c.withAttempt) {
            // Without keys each call makes its own records, so two calls leave twice the parts,
            // under different ids.
            EXPECT_EQ(stored.size(), before + 2 * parts);
            EXPECT_NE(again.remoteId, first.remoteId);
            before = stored.size();
            continue;
        }
        ASSERT_EQ(stored.size(), before + parts);
        EXPECT_EQ(again.remoteId, first.remoteId);
        EXPECT_EQ(again.remoteUrl, first.remoteUrl);
        EXPECT_EQ(again.extras->threadRemoteIds, first.extras->threadRemoteIds);
        EXPECT_EQ(stored[before]["uri"], Json(*first.remoteId));
        // The creation time is that of the attempt and not of the repeat five minutes later. It
        // has to be, because an existing record counts as ours only if text and createdAt both
        // match.
        EXPECT_EQ(stored[before]["value"]["createdAt"], Json(attempt.at.toUtc().toIso8601()));
        for (std::size_t i = 0; i < parts; ++i) {
            EXPECT_EQ(stored[before + i]["value"]["text"], Json(c.parts[static_cast<qsizetype>(i)]));
            // The list of thread ids is compared for real threads only; a single post is covered
            // by its remoteId above.
            if (parts > 1) {
                EXPECT_EQ(stored[before + i]["uri"], Json(first.extras->threadRemoteIds[static_cast<qsizetype>(i)]));
            }
        }
        before = stored.size();
        last = attempt;
    }

    // A further post of a series has an attempt of its own: its records are new, and repeating it adds none.
    PostVariant next;
    next.text = QStringLiteral("t1"); // even with the same text as the first post
    // Reuses the attempt of the thread, whose first part was also "t1". If the series post took
    // the same key, it would be mistaken for that part and no new record would appear.
    auto base = makeContext(last, true);
    const PublishResult series
        = run(adapter.publishSettled(next, connected.account, connected.secrets, *base->forSeriesPost(1)));
    // Asking twice for series post 1 must lead to the same key, while that key differs from the
    // base attempt's own.
    ASSERT_TRUE(series.success) << series.toString().toStdString();
    const PublishResult seriesAgain
        = run(adapter.publishSettled(next, connected.account, connected.secrets, *base->forSeriesPost(1)));
    ASSERT_TRUE(seriesAgain.success) << seriesAgain.toString().toStdString();
    EXPECT_EQ(seriesAgain.remoteId, series.remoteId);
    // `before` includes the records of the last, unkeyed case, so exactly one record was added by
    // the two series calls.
    EXPECT_EQ(records().size(), before + 1);
}

// A run may break off with more parts live than its result recorded. The retry must close the gap
// by key: recorded parts are taken from the list, unrecorded ones are found on the server, and
// only the rest is new.
TEST_F(BlueskyPdsTest, RepeatingACutOffThreadPostsOnlyTheRestInOneChain)
{
    const ConnectResult connected = connect();
    const QStringList parts = { QStringLiteral("chain 1"), QStringLiteral("chain 2"), QStringLiteral("chain 3"),
        QStringLiteral("chain 4") };
    struct Case {
        const char* name;
        int live; // parts the cut-off attempt got out
        int recorded; // of them, the ones its result kept (postedThreadIds of the retry)
    };
    // In the second case the retry is told of parts 1 and 2, tries part 3, finds it there, and
    // posts part 4 alone. In the first it is told of nothing, finds parts 1 and 2 and posts parts
    // 3 and 4.
    const Case cases[] = {
        { "two parts out, none recorded", 2, 0 },
        { "three parts out, two recorded", 3, 2 },
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        time.advance(std::chrono::minutes(1)); // keys sort by time: this case's records come after the last's
        // The round number gives each case an attempt id of its own, so no key of one case can
        // meet a record of the other.
        const CreateAttempt attempt { QStringLiteral("attempt-") + QString::number(++round), time.now() };
        const std::size_t before = records().size();
        // The cut-off attempt, as far as it got: the first `live` parts with the same keys.
        PostVariant cut;
        // A shorter thread stands for the interrupted run. This works only if a part's key depends
        // on its place in the thread and not on how many parts there are.
        cut.threadParts = parts.mid(0, c.live);
        cut.text = parts.first();
        const PublishResult out
            = run(adapter.publishSettled(cut, connected.account, connected.secrets, *makeContext(attempt)));
        ASSERT_TRUE(out.success) << out.toString().toStdString();

        PostVariant retry;
        retry.threadParts = parts;
        retry.text = parts.first();
        // With 0 recorded this list is empty, and the retry looks like a first publish except for
        // its attempt.
        retry.postedThreadIds = out.extras->threadRemoteIds.mid(0, c.recorded);
        const PublishResult done
            = run(adapter.publishSettled(retry, connected.account, connected.secrets, *makeContext(attempt, true)));
        ASSERT_TRUE(done.success) << done.toString().toStdString();
        ASSERT_EQ(done.extras->threadRemoteIds.size(), 4);
        // All live parts must come back with their old ids, including those the retry was not told
        // about.
        EXPECT_EQ(done.extras->threadRemoteIds.mid(0, c.live), out.extras->threadRemoteIds);
        EXPECT_EQ(done.remoteId, out.remoteId);

        const Json stored = records();
        // Four records per case however many were live before: more would mean a part posted
        // twice.
        ASSERT_EQ(stored.size(), before + 4);
        for (std::size_t i = 0; i < 4; ++i) {
            const Json& record = stored[before + i];
            EXPECT_EQ(record["uri"], Json(done.extras->threadRemoteIds[static_cast<qsizetype>(i)]));
            EXPECT_EQ(record["value"]["text"], Json(parts[static_cast<qsizetype>(i)]));
            if (i == 0) {
                EXPECT_FALSE(record["value"].contains("reply"));
                continue;
            }
            // Parts found by key must feed the chain just like new ones: part 3's parent is the
            // record of part 2 that the interrupted run made, by uri and by cid.
            EXPECT_EQ(record["value"]["reply"]["root"]["uri"], stored[before]["uri"]);
            EXPECT_EQ(record["value"]["reply"]["root"]["cid"], stored[before]["cid"]);
            EXPECT_EQ(record["value"]["reply"]["parent"]["uri"], stored[before + i - 1]["uri"]);
            EXPECT_EQ(record["value"]["reply"]["parent"]["cid"], stored[before + i - 1]["cid"]);
        }
    }
}

// A taken key alone is no proof of success. If any record under it were accepted, this publish
// would report the first text as the second one posted.
TEST_F(BlueskyPdsTest, AKeyTakenByAnotherPostStaysAFailure)
{
    const ConnectResult connected = connect();
    const CreateAttempt attempt { QStringLiteral("5e0d"), time.now() };
    PostVariant post;
    post.text = QStringLiteral("first text");
    ASSERT_TRUE(run(adapter.publishSettled(post, connected.account, connected.secrets, *makeContext(attempt))).success);

    // The same attempt with other text: the record under its key is not this post, so nothing counts as made.
    PostVariant other;
    other.text = QStringLiteral("other text");
    const PublishResult refused
        = run(adapter.publishSettled(other, connected.account, connected.secrets, *makeContext(attempt, true)));
    EXPECT_FALSE(refused.success);
    ASSERT_TRUE(refused.error);
    // The create's own status is kept, as in the tests of the client: the read that found a
    // different post does not replace it.
    EXPECT_EQ(refused.error->statusCode, 500) << refused.error->message.toStdString();
    EXPECT_FALSE(refused.remoteId);
    const Json stored = records();
    ASSERT_EQ(stored.size(), 1u);
    // The record already there must be left as it was, neither overwritten nor removed.
    EXPECT_EQ(stored[0]["value"]["text"], "first text");
}

// Runs into the server's real limit, to check that the header it sends gives the right delay. Bob
// is used, and the password is wrong, as failed sign-ins count too.
TEST_F(BlueskyPdsTest, RateLimitedSignInIsAQuotaErrorWithItsDelay)
{
    auto context = makeContext();
    const QString handle = pds->account(1).handle;
    const QUrl service = pds->url();
    std::optional<PublishError> limited;
    // The server allows 30 sign-ins of one account in five minutes.
    for (int attempt = 0; attempt < 40 && !limited; ++attempt) {
        try {
            run(BlueskyApi::createSession(*context, service, handle, QStringLiteral("wrong-password")));
        } catch (const HttpFailure& failure) {
            // The failures before the limit are plain refusals of the password and are passed
            // over; the first 429 ends the loop through its condition. Forty tries leave room
            // beyond the thirty allowed.
            if (failure.response().statusCode == 429) {
                limited = mapBlueskyFailure(failure, time.now());
                const QString reset = failure.response().headers.value(QStringLiteral("ratelimit-reset"));
                ASSERT_FALSE(reset.isEmpty());
                // The header is in seconds since the epoch and the delay in milliseconds, hence
                // the factor 1000. Both sides use the fixture's clock, so the comparison can be
                // exact.
                EXPECT_EQ(limited->retryAfter,
                    std::chrono::milliseconds(reset.toLongLong() * 1000 - time.now().millisecondsSinceEpoch()));
            }
        }
    }
    // Separates a server that never set a limit from a wrong mapping, and guards the accesses
    // below.
    ASSERT_TRUE(limited) << "the server never limited the sign-ins";
    EXPECT_EQ(limited->kind, PublishErrorKind::quota);
    EXPECT_TRUE(limited->retryable);
    EXPECT_TRUE(limited->message.startsWith(QStringLiteral("Bluesky rate limit reached (RateLimitExceeded")))
        << limited->message.toStdString();
}

} // namespace
} // namespace pelmora
