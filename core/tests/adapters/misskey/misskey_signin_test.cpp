#include "misskey_fixture.h"
#include "oauth2_mock_server.h"

#include <QUrlQuery>

namespace pelmora {
namespace {

using testing::Behaviour;
using testing::FakeMisskeyServer;

/// A browser that must never be opened.
class NoBrowser : public AuthBroker {
public:
    // ADD_FAILURE marks the test as failed but does not leave the function, so a well-formed
    // address is still returned and the sign-in under test can run on to its own result.
    QUrl chooseRedirectUri(bool, bool, const std::optional<QUrl>& = std::nullopt) override
    {
        ADD_FAILURE() << "a redirect was chosen";
        return QUrl(QStringLiteral("http://127.0.0.1:52771/callback"));
    }
    QCoro::Task<QUrl> authorize(QUrl, QUrl, std::chrono::milliseconds) override
    {
        // FAIL() would not compile here because it contains a plain return, which a coroutine may
        // not have; ADD_FAILURE records the failure and lets co_return end the task with an empty
        // URL.
        ADD_FAILURE() << "the browser was opened";
        co_return QUrl();
    }
};

// Sets up the adapter for each test and wraps connect in two forms: connect for sign-ins that
// should succeed, connectFails for those that should end in a ConnectException.
class MisskeySignInTest : public testing::MisskeyTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, since the lines after it replace the adapter and read the
        // clock that the base class provides.
        MisskeyTest::SetUp();
        // The generator gives the same id on each call, so a test that connects several times
        // keeps hitting /api/miauth/sess-1/check and one scripted path serves all its attempts.
        adapter = std::make_shared<MisskeyAdapter>([] { return QStringLiteral("sess-1"); });
        adapter->setClock(time.clock());
    }

    /// The server's meta with some members replaced.
    Behaviour meta(const Json& changes = Json::object()) const
    {
        Behaviour b = fake.fixture(QStringLiteral("meta.json"));
        Json body = Json::parse(b.body.toStdString());
        // merge_patch follows JSON Merge Patch: nested objects are merged member by member, other
        // values are replaced, and null removes a member. So {"features":{"miauth":false}} leaves
        // the other features alone, and {"name":null} yields a meta without a name. The empty
        // default changes nothing.
        body.merge_patch(changes);
        b.body = QByteArray::fromStdString(body.dump());
        return b;
    }

    ConnectResult connect(PlatformTier tier, ConnectInput input, std::shared_ptr<AuthBroker> broker)
    {
        // The context is held in a local because connect gets it by dereference; it has to stay
        // alive until run has finished the task.
        auto context = makeContext(std::move(broker));
        return run(adapter->connect(tier, std::move(input), *context));
    }
    // Returns the ConnectException so the caller can check its message and field. Without a broker
    // it uses NoBrowser, so a failure that is expected before any page opens also proves that none
    // was opened.
    ConnectException connectFails(PlatformTier tier, ConnectInput input, std::shared_ptr<AuthBroker> broker = nullptr)
    {
        if (!broker)
            broker = std::make_shared<NoBrowser>();
        auto context = makeContext(std::move(broker));
        return failure<ConnectException>(adapter->connect(tier, std::move(input), *context));
    }
    // Form input for a sign-in by pasted token. With a token that is not blank the adapter goes
    // from the meta straight to /api/i, without a browser.
    ConnectInput withToken(const QString& token = QStringLiteral("pasted-token")) const
    {
        return { { QStringLiteral("instance"), fake.base() }, { QStringLiteral("token"), token } };
    }
};

// Follows one full MiAuth sign-in: the meta, the approval page, the check that yields the token,
// then the user. Each request body, the status lines and the whole stored account are compared.
TEST_F(MisskeySignInTest, MiAuthThroughTheBrowserLaysTheUsersPoliciesOverTheServers)
{
    fake.on("/api/meta", { meta() });
    fake.approveMiAuth();
    fake.on("/api/miauth/sess-1/check", { fake.fixture(QStringLiteral("miauth_check_ok.json")) });
    fake.on("/api/i", { fake.fixture(QStringLiteral("i.json")) });
    auto broker = std::make_shared<testing::LoopbackBrowserBroker>();
    // The address is entered as a profile link. The config below holds the bare base address, so
    // the /@aiko path must be dropped before any request path is built from it.
    const ConnectResult result = connect(
        PlatformTier::openApi, { { QStringLiteral("instance"), fake.base() + QStringLiteral("/@aiko") } }, broker);

    // The page asks for the three permissions and comes back to the loopback callback.
    EXPECT_EQ(broker->opened.path(), u"/miauth/sess-1");
    const QUrlQuery page(broker->opened);
    EXPECT_EQ(page.queryItemValue(QStringLiteral("name")), u"PELMORA");
    EXPECT_EQ(page.queryItemValue(QStringLiteral("callback"), QUrl::FullyDecoded), u"http://127.0.0.1:52771/callback");
    EXPECT_EQ(
        page.queryItemValue(QStringLiteral("permission"), QUrl::FullyDecoded), u"write:notes,write:drive,read:account");
    // The encoded query is cut at the first ampersand, which checks that name is the first
    // parameter and that its value needs no escaping.
    EXPECT_EQ(broker->opened.query(QUrl::FullyEncoded).section(u'&', 0, 0), u"name=PELMORA");
    // The meta and the check go without a token; the user is read with the token the check gave.
    EXPECT_EQ(fake.bodiesOf("/api/meta"), QList<Json> { Json({ { "detail", true } }) });
    // The session id is part of the path, so the check posts an empty object.
    EXPECT_EQ(fake.bodiesOf("/api/miauth/sess-1/check"), QList<Json> { Json::object() });
    EXPECT_EQ(fake.bodiesOf("/api/i"), QList<Json> { Json({ { "i", "miauth-token-7Qx2" } }) });
    EXPECT_EQ(statuses,
        (QStringList { QStringLiteral("Contacting 127.0.0.1"), QStringLiteral("Fetching the token from 127.0.0.1"),
            QStringLiteral("Checking the token") }));

    const ConnectedAccount& a = result.account;
    // The account id carries host and port, while the handle, the display name and the host entry
    // carry the host alone. Two servers on one machine thus get different ids for the same user
    // id.
    const QString authority = QStringLiteral("127.0.0.1:") + QString::number(server.port());
    EXPECT_EQ(a.id, QStringLiteral("misskey:9x8y7z6w5v@") + authority);
    EXPECT_EQ(a.platformId, u"misskey");
    EXPECT_EQ(a.tier, PlatformTier::openApi);
    EXPECT_EQ(a.displayName, u"Aiko :misskey: (127.0.0.1)");
    EXPECT_EQ(a.handle, QStringLiteral("@aiko@127.0.0.1"));
    EXPECT_EQ(a.avatarUrl, fake.base() + QStringLiteral("/identicon/9x8y7z6w5v"));
    EXPECT_EQ(a.profileUrl, fake.base() + QStringLiteral("/@aiko"));
    EXPECT_EQ(a.createdAt, time.now());
    EXPECT_TRUE(a.quotaOverrides.isEmpty());
    EXPECT_TRUE(a.enabled);
    // The config is compared as a whole, so a key that is added, dropped or renamed in the adapter
    // breaks this test. Later steps such as descriptorForAccount and reconnectInput work from this
    // stored account.
    const Json expected = {
        { "instance", toStd(fake.base()) },
        { "host", "127.0.0.1" },
        { "authMethod", "miauth" },
        { "instanceName", "Misskey Test" },
        { "version", "2025.4.1" },
        { "maxNoteTextLength", 8000 },
        { "maxFileSize", 10485760 },
        { "maxFileSizeMb", 50 },
        { "driveCapacityMb", 2048 },
        // The user's own policy wins over the server's default.
        { "canPublicNote", false },
        { "uploadableFileTypes", { "image/*", "video/mp4" } },
        { "miauth", true },
        { "userId", "9x8y7z6w5v" },
        { "username", "aiko" },
    };
    EXPECT_EQ(a.config, expected) << a.config.dump();
    // The scope saved with the token is the same permission list the page asked for.
    EXPECT_EQ(result.secrets,
        (SecretMap { { QStringLiteral("access_token"), QStringLiteral("miauth-token-7Qx2") },
            { QStringLiteral("token_type"), QStringLiteral("Misskey") },
            { QStringLiteral("scope"), QStringLiteral("write:notes,write:drive,read:account") } }));

    // The server's limits reach the account's descriptor: the smaller file limit wins.
    const PlatformDescriptor d = adapter->descriptorForAccount(a);
    EXPECT_EQ(d.text.limit, 8000);
    // maxFileSize is 10485760 bytes, while maxFileSizeMb 50 comes to 50 x 1048576 = 52428800
    // bytes; the lower one becomes the limit for images, video and audio alike.
    EXPECT_EQ(d.media.imageMaxBytes, 10485760);
    EXPECT_EQ(d.media.videoMaxBytes, 10485760);
    EXPECT_EQ(d.media.audioMaxBytes, 10485760);

    // A reconnect of this account signs in by MiAuth again, from the stored instance alone.
    const auto again
        = adapter->reconnectInput(a, result.secrets, QUrl(QStringLiteral("http://127.0.0.1:52771/callback")));
    // The token is left out on purpose: an input with a token would take the pasted-token path
    // instead of opening the approval page.
    EXPECT_EQ(again, (std::optional<ConnectInput>(ConnectInput { { QStringLiteral("instance"), fake.base() } })));
}

// Covers the ways a MiAuth sign-in stops after the page was opened. A wrong session and a server
// error are ConnectExceptions, a missing approval is AuthCancelled, and in none of them is /api/i
// asked.
TEST_F(MisskeySignInTest, MiAuthEndsWithoutATokenWhenTheBrowserOrTheServerSaysOtherwise)
{
    fake.on("/api/meta", { meta() });
    const ConnectInput input = { { QStringLiteral("instance"), fake.base() } };

    // A browser that comes back from another session: nothing is asked of the server.
    fake.approveMiAuth(QStringLiteral("sess-other"));
    // The adapter started sess-1 but the browser comes back with sess-other. The comparison
    // happens before the check request, which is why the count below stays at zero.
    EXPECT_EQ(connectFails(PlatformTier::openApi, input, std::make_shared<testing::LoopbackBrowserBroker>()).message(),
        u"The browser returned a different sign-in session. Please try again.");
    EXPECT_EQ(fake.count("/api/miauth/sess-1/check"), 0);
    EXPECT_EQ(fake.count("/api/i"), 0);

    // Allow was not pressed: the person cancelled, it is no form error.
    fake.approveMiAuth();
    // The answers are used up in order, one for each attempt: a pending check, then ok with an
    // empty token, then HTTP 500. The loop takes the first two, so an ok without a token counts as
    // not approved.
    fake.on("/api/miauth/sess-1/check",
        { fake.fixture(QStringLiteral("miauth_check_pending.json")),
            FakeMisskeyServer::json(200, R"({"ok":true,"token":""})"), FakeMisskeyServer::json(500, "{}") });
    for (int i = 0; i < 2; ++i) {
        // connectFails looks for a ConnectException, so the cancelled attempts go through failure
        // with AuthCancelled instead.
        auto context = makeContext(std::make_shared<testing::LoopbackBrowserBroker>());
        EXPECT_EQ(failure<AuthCancelled>(adapter->connect(PlatformTier::openApi, input, *context)).message(),
            u"The sign-in was not approved on the server. Press Allow on the Misskey page and try again.");
    }
    const ConnectException refused
        = connectFails(PlatformTier::openApi, input, std::make_shared<testing::LoopbackBrowserBroker>());
    EXPECT_EQ(refused.message(), u"127.0.0.1 refused the sign-in (HTTP 500).");
    // No field is named, as neither the address nor the token input is to blame for a server
    // error.
    EXPECT_EQ(refused.field(), std::nullopt);
    EXPECT_EQ(fake.count("/api/i"), 0);
}

// With a broker that has the person paste something back, there is no address to return to. The
// sign-in still completes, because the token comes from the check request and not from the pasted
// text.
TEST_F(MisskeySignInTest, AnOutOfBandRedirectLeavesTheCallbackOut)
{
    fake.on("/api/meta", { meta() });
    fake.on("/api/miauth/sess-1/check", { fake.fixture(QStringLiteral("miauth_check_ok.json")) });
    fake.on("/api/i", { fake.fixture(QStringLiteral("i.json")) });
    QUrl opened;
    // The lambda keeps a reference to opened, so opened is declared before the broker and outlives
    // it.
    auto broker
        = std::make_shared<PasteCodeAuthBroker>([&opened](QUrl page, QUrl) -> QCoro::Task<std::optional<QString>> {
              opened = page;
              co_return QStringLiteral("done");
          });
    const ConnectResult result
        = connect(PlatformTier::openApi, { { QStringLiteral("instance"), fake.base() } }, broker);
    // The full query is compared, so a callback parameter, even an empty one, would make this
    // fail.
    EXPECT_EQ(opened.query(QUrl::FullyDecoded), u"name=PELMORA&permission=write:notes,write:drive,read:account");
    EXPECT_EQ(result.secrets.value(QStringLiteral("access_token")), u"miauth-token-7Qx2");
}

// Runs the same server twice, first with a blank token and then with a real one, to show that
// switching MiAuth off closes the browser path and leaves the token path open.
TEST_F(MisskeySignInTest, APastedTokenIsCheckedAndWorksWhereMiAuthIsOff)
{
    // The text limit is sent as a string of digits here; the stored config below must hold it as
    // the number 5000.
    fake.on("/api/meta", { meta({ { "features", { { "miauth", false } } }, { "maxNoteTextLength", "5000" } }) });
    // Empty token on a server without MiAuth: fails before any browser opens.
    const ConnectException noBrowser = connectFails(PlatformTier::openApi, withToken(QStringLiteral("  ")));
    EXPECT_EQ(noBrowser.message(), u"This server does not support browser sign-in. Paste an access token instead.");
    EXPECT_EQ(noBrowser.field(), QStringLiteral("token"));

    // This user has an empty name, no avatar and no policies. The display name falls back to the
    // username, the avatar stays unset and the policies come from the meta.
    fake.on("/api/i", { FakeMisskeyServer::json(200, R"({"id":"u1","name":"","username":"bo"})") });
    const ConnectResult result
        = connect(PlatformTier::openApi, withToken(QStringLiteral(" pasted-token ")), std::make_shared<NoBrowser>());
    // The token was entered with a space on either side; both the request and the stored secret
    // must hold it trimmed.
    EXPECT_EQ(fake.bodiesOf("/api/i").last(), Json({ { "i", "pasted-token" } }));
    EXPECT_EQ(result.account.displayName, u"bo (127.0.0.1)");
    EXPECT_EQ(result.account.avatarUrl, std::nullopt);
    EXPECT_EQ(result.account.config["authMethod"], "token");
    // miauth records what the server offers and authMethod how this account signed in, so the two
    // are kept separately.
    EXPECT_EQ(result.account.config["miauth"], false);
    EXPECT_EQ(result.account.config["maxNoteTextLength"], 5000);
    // The server's own policies count when the user has none.
    EXPECT_EQ(result.account.config["canPublicNote"], true);
    EXPECT_EQ(result.account.config["driveCapacityMb"], 100);
    EXPECT_EQ(result.secrets.value(QStringLiteral("access_token")), u"pasted-token");
    // A pasted token cannot be refilled: a reconnect needs the form.
    EXPECT_EQ(adapter->reconnectInput(
                  result.account, result.secrets, QUrl(QStringLiteral("http://127.0.0.1:52771/callback"))),
        std::nullopt);
}

// Checks the message and the blamed field for each failing answer. Message texts are compared in
// full, so rewording one in the adapter means changing its row here.
TEST_F(MisskeySignInTest, TokenAndMetaFailuresSayWhatToFix)
{
    // One failing answer: path is the endpoint that gives it, while the other endpoint keeps its
    // good answer. An unset field means the error belongs to the form as a whole.
    struct Case {
        const char* name;
        QByteArray path;
        Behaviour answer;
        QString message;
        std::optional<QString> field;
    };
    const QString host = QStringLiteral("127.0.0.1");
    // The /api/i rows also fix which sign counts first. The permission error keeps its own message
    // at 403 and at 401, the authentication error is recognised even at 400, and a bare 401 or 403
    // without a code reads as a rejected token. A 500 blames no field.
    const Case cases[] = {
        { "token without read:account", "/api/i", fake.fixture(QStringLiteral("error_permission_denied.json"), 403),
            QStringLiteral("The token is missing the read:account permission. Generate a new one with write:notes, "
                           "write:drive and "
                           "read:account."),
            QStringLiteral("token") },
        { "token rejected", "/api/i", fake.fixture(QStringLiteral("error_authentication_failed.json"), 401),
            QStringLiteral("The server rejected this access token. Copy it again or generate a new one."),
            QStringLiteral("token") },
        { "rejection by code alone", "/api/i", fake.fixture(QStringLiteral("error_authentication_failed.json"), 400),
            QStringLiteral("The server rejected this access token. Copy it again or generate a new one."),
            QStringLiteral("token") },
        { "403 without a code", "/api/i", FakeMisskeyServer::json(403, "{}"),
            QStringLiteral("The server rejected this access token. Copy it again or generate a new one."),
            QStringLiteral("token") },
        { "401 without a code", "/api/i", FakeMisskeyServer::json(401, "{}"),
            QStringLiteral("The server rejected this access token. Copy it again or generate a new one."),
            QStringLiteral("token") },
        { "missing permission whatever the status", "/api/i",
            fake.fixture(QStringLiteral("error_permission_denied.json"), 401),
            QStringLiteral("The token is missing the read:account permission. Generate a new one with write:notes, "
                           "write:drive and "
                           "read:account."),
            QStringLiteral("token") },
        { "server error on the token", "/api/i", fake.fixture(QStringLiteral("error_internal.json"), 500),
            host + QStringLiteral(" answered HTTP 500 while checking the token."), std::nullopt },
        { "answer without a username", "/api/i", FakeMisskeyServer::json(200, R"({"id":"u1","username":""})"),
            QStringLiteral("The server answered, but not with a user. Is this a Misskey-API server?"), std::nullopt },
        { "answer that is no user", "/api/i", FakeMisskeyServer::json(200, R"(["u1"])"),
            QStringLiteral("The server answered, but not with a user. Is this a Misskey-API server?"), std::nullopt },
        { "no Misskey API", "/api/meta", Behaviour::reply(404, "<html>Not Found</html>"),
            host
                + QStringLiteral(
                    " does not offer the Misskey API. Iceshrimp.NET and Mastodon servers need the Mastodon option."),
            std::nullopt },
        { "meta refused", "/api/meta", FakeMisskeyServer::json(503, "{}"),
            host + QStringLiteral(" answered HTTP 503. Check the address and try again."), std::nullopt },
        { "meta of something else", "/api/meta", FakeMisskeyServer::json(200, R"({"name":"a blog"})"),
            host + QStringLiteral(" does not look like a Misskey, Sharkey or Firefish server."), std::nullopt },
        { "meta that is no JSON", "/api/meta", Behaviour::reply(200, "<!doctype html><title>hi</title>"),
            host + QStringLiteral(" does not look like a Misskey, Sharkey or Firefish server."), std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both good answers are set again in each round, since the round before replaced one of
        // them. The failing answer must come last, because a later call for the same path takes
        // the place of the earlier one.
        fake.on("/api/meta", { meta() });
        fake.on("/api/i", { fake.fixture(QStringLiteral("i.json")) });
        fake.on(c.path, { c.answer });
        const ConnectException e = connectFails(PlatformTier::openApi, withToken());
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.field(), c.field);
    }

    // Nobody listening.
    const QString closed = QStringLiteral("http://127.0.0.1:") + QString::number(testing::LoopbackServer::closedPort());
    const ConnectException away = connectFails(PlatformTier::openApi,
        { { QStringLiteral("instance"), closed }, { QStringLiteral("token"), QStringLiteral("t") } });
    // Only the start of the message is compared; what follows the colon is left open.
    EXPECT_TRUE(away.message().startsWith(QStringLiteral("Could not reach 127.0.0.1: ")))
        << away.message().toStdString();
    EXPECT_EQ(away.field(), std::nullopt);
    // The tests above accept plain http for 127.0.0.1. For this public host name the failure must
    // be put on the instance field.
    EXPECT_EQ(
        connectFails(PlatformTier::openApi, { { QStringLiteral("instance"), QStringLiteral("http://misskey.io") } })
            .field(),
        QStringLiteral("instance"));
}

// A hand-off account needs the server but no user: the meta is read, the entered token is left
// unused, and neither /api/i nor the browser is touched.
TEST_F(MisskeySignInTest, AHandOffAccountStoresNoSecretsButStillReadsTheMeta)
{
    // The null removes the name from the meta, which the hand-off must cope with; its display name
    // is built from the host.
    fake.on("/api/meta", { meta({ { "name", nullptr } }) });
    const ConnectResult result = connect(PlatformTier::handoff,
        { { QStringLiteral("instance"), fake.base() }, { QStringLiteral("token"), QStringLiteral("ignored") } },
        std::make_shared<NoBrowser>());
    const ConnectedAccount& a = result.account;
    // With no user id to build on, the id is made from host and port behind a prefix of its own,
    // so it cannot collide with the id of an API account on the same server.
    EXPECT_EQ(a.id, QStringLiteral("misskey-handoff:127.0.0.1:") + QString::number(server.port()));
    EXPECT_EQ(a.tier, PlatformTier::handoff);
    EXPECT_EQ(a.displayName, u"127.0.0.1 (hand-off)");
    EXPECT_EQ(a.handle, std::nullopt);
    EXPECT_EQ(a.profileUrl, fake.base());
    EXPECT_TRUE(result.secrets.isEmpty());
    EXPECT_EQ(a.config["authMethod"], "handoff");
    // Only the server's policies: there is no user.
    EXPECT_EQ(a.config["canPublicNote"], true);
    EXPECT_EQ(a.config["uploadableFileTypes"], Json({ "image/*", "video/*", "audio/*" }));
    EXPECT_FALSE(a.config.contains("userId"));
    EXPECT_EQ(fake.count("/api/i"), 0);
    EXPECT_EQ(adapter->reconnectInput(a, result.secrets, QUrl(QStringLiteral("http://127.0.0.1:52771/callback"))),
        std::nullopt);

    // A failing meta still stops a hand-off, with the same message the API tier gives.
    fake.on("/api/meta", { FakeMisskeyServer::json(502, "{}") });
    EXPECT_EQ(connectFails(PlatformTier::handoff, { { QStringLiteral("instance"), fake.base() } }).message(),
        u"127.0.0.1 answered HTTP 502. Check the address and try again.");
}

// Feeds stored configs straight to descriptorFor and checks how their values turn into limits,
// including digits in a string, fractions and missing keys.
TEST_F(MisskeySignInTest, TheDescriptorFollowsTheServersLimits)
{
    struct Case {
        const char* name;
        Json config;
        int text;
        std::int64_t bytes;
    };
    // Worked sizes: 5 MB is 5 x 1048576 = 5242880 bytes, and 20 MB is 20971520, which is below the
    // 100000000 bytes given beside it. 12000.7 is cut to 12000. Where a key is missing the
    // constant limit stays: 3000 for text, 31457280 bytes for files.
    const Case cases[] = {
        { "both limits", { { "maxNoteTextLength", 8000 }, { "maxFileSize", 10485760 }, { "maxFileSizeMb", 50 } }, 8000,
            10485760 },
        { "megabytes only", { { "maxFileSizeMb", 5 } }, 3000, 5242880 },
        { "bytes only, text as digits", { { "maxFileSize", 2000000 }, { "maxNoteTextLength", "5000" } }, 5000,
            2000000 },
        { "a real number", { { "maxNoteTextLength", 12000.7 } }, 12000, 31457280 },
        { "a smaller megabyte limit", { { "maxFileSize", 100000000 }, { "maxFileSizeMb", 20 } }, 3000, 20971520 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlatformDescriptor d = adapter->descriptorFor(account(c.config));
        EXPECT_EQ(d.text.limit, c.text);
        EXPECT_EQ(d.media.imageMaxBytes, c.bytes);
        EXPECT_EQ(d.media.videoMaxBytes, c.bytes);
        EXPECT_EQ(d.media.audioMaxBytes, c.bytes);
        // The limits are laid over a copy of the constant descriptor; the accepted types and the
        // options must come through unchanged.
        EXPECT_EQ(d.media.imageTypes, adapter->descriptor().media.imageTypes);
        EXPECT_EQ(d.options.size(), adapter->descriptor().options.size());
    }
    // Neither key, or values that are no numbers: the constant descriptor.
    for (const Json& config : { Json::object(), Json({ { "maxNoteTextLength", "lots" }, { "maxFileSize", true } }) }) {
        const PlatformDescriptor d = adapter->descriptorFor(account(config));
        EXPECT_EQ(d.text.limit, 3000);
        EXPECT_EQ(d.media.imageMaxBytes, 31457280);
        // Comparing the whole text and media parts shows that unusable values change nothing at
        // all, not just the limits checked above.
        EXPECT_EQ(d.text, adapter->descriptor().text);
        EXPECT_EQ(d.media, adapter->descriptor().media);
    }
}

// Checks the issues validate reports, mostly in pairs just inside and just outside a limit. The
// code and severity strings are compared literally.
TEST_F(MisskeySignInTest, ValidationAddsTheNetworksOwnRules)
{
    // Lists the issues as code/severity, for example media.too_many/error, so one string checks
    // both.
    const auto codes = [&](const PostVariant& v, const ConnectedAccount& a) {
        QStringList out;
        for (const ValidationIssue& i : adapter->validate(v, a))
            out << i.code + u'/' + enumName(i.severity);
        return out;
    };
    // Gives the message and field of the first issue with this code as "message @field", or an
    // empty string if there is none, so a missing issue shows up as a plain mismatch.
    const auto messageOf = [&](const PostVariant& v, const ConnectedAccount& a, const QString& code) -> QString {
        for (const ValidationIssue& i : adapter->validate(v, a))
            if (i.code == code)
                return i.message + QStringLiteral(" @") + i.field.value_or(QString());
        return QString();
    };
    // The offset keeps the ids apart when two lists are joined: files(16) makes m0 to m15 and
    // files(16, 16) makes m16 to m31.
    const auto files = [](int n, int offset = 0) {
        MediaList out;
        for (int i = 0; i < n; ++i)
            out << media(
                QStringLiteral("m") + QString::number(i + offset), QStringLiteral("image/png"), QStringLiteral("alt"));
        return out;
    };

    // 16 files on each of two notes pass; 17 on one note fail.
    PostVariant thread = post(QStringLiteral("a"), { QStringLiteral("a"), QStringLiteral("b") });
    thread.media = files(16) + files(16, 16);
    // Files 0 to 15 go to the first note and 16 to 31 to the second. The total of 32 is over 16,
    // so this passes only if files are counted per note.
    for (int i = 0; i < 32; ++i)
        thread.mediaPartIndexes << (i < 16 ? 0 : 1);
    EXPECT_FALSE(codes(thread, account()).contains(QStringLiteral("media.too_many/error")))
        << codes(thread, account()).join(QStringLiteral(", ")).toStdString();
    PostVariant crowded = post(QStringLiteral("a"));
    crowded.media = files(10);
    // Ten images and seven videos make 17, which shows that the limit covers all kinds of files
    // together.
    for (int i = 0; i < 7; ++i)
        crowded.media << media(
            QStringLiteral("v") + QString::number(i), QStringLiteral("video/mp4"), QStringLiteral("alt"));
    EXPECT_EQ(messageOf(crowded, account(), QStringLiteral("media.too_many")),
        u"17 files; Misskey allows 16 per note @media");

    // The content warning counts code points, trimmed.
    PostVariant warned = post(QStringLiteral("a"));
    // Trimmed, this is 99 letters and one emoji, so 100 code points and just allowed. Counted in
    // UTF-16 units it would be 101, and with its four spaces 104 code points, so a change to
    // either rule breaks this line.
    warned.contentWarning = QStringLiteral("  ") + QString(99, u'w') + QStringLiteral("😀  ");
    EXPECT_FALSE(codes(warned, account()).contains(QStringLiteral("cw.too_long/error")));
    warned.contentWarning = QString(101, u'w');
    EXPECT_EQ(messageOf(warned, account(), QStringLiteral("cw.too_long")),
        u"Content warning is 101/100 characters @contentWarning");

    // Alt text: 512 pass, 513 draw one warning.
    PostVariant described = post(QStringLiteral("a"));
    described.media = { media(QStringLiteral("a"), QStringLiteral("image/png"), QString(512, u'a')) };
    EXPECT_FALSE(codes(described, account()).contains(QStringLiteral("media.alt_too_long/warning")));
    described.media << media(QStringLiteral("b"), QStringLiteral("image/png"), QString(513, u'b'))
                    << media(QStringLiteral("c"), QStringLiteral("image/png"), QString(600, u'c'));
    // Two files are over the limit, with 513 and 600 characters, yet the post gets a single
    // warning.
    EXPECT_EQ(codes(described, account()).count(QStringLiteral("media.alt_too_long/warning")), 1);

    // The server's allow-list.
    PostVariant mixed = post(QStringLiteral("a"));
    mixed.media = { media(QStringLiteral("song"), QStringLiteral("audio/mpeg"), QStringLiteral("alt")),
        media(QStringLiteral("clip"), QStringLiteral("video/mp4"), QStringLiteral("alt")) };
    // Without a file name the message has to call the file by the name it was made with here,
    // song.
    mixed.media[0].fileName.reset();
    const ConnectedAccount strict = account({ { "uploadableFileTypes", { "image/*", "video/mp4" } } });
    EXPECT_EQ(messageOf(mixed, strict, QStringLiteral("media.type_not_allowed")),
        u"song: your server does not accept audio/mpeg uploads @media");
    // One issue and not two: video/mp4 is on the list, audio/mpeg matches neither entry.
    EXPECT_EQ(codes(mixed, strict).count(QStringLiteral("media.type_not_allowed/error")), 1);
    // An empty list means that no types are restricted, not that every upload is refused.
    EXPECT_FALSE(codes(mixed, account({ { "uploadableFileTypes", Json::array() } }))
                     .contains(QStringLiteral("media.type_not_allowed/error")));

    // Public notes barred by the account's role, and media on a hand-off.
    const ConnectedAccount barred = account({ { "canPublicNote", false } });
    EXPECT_TRUE(
        codes(post(QStringLiteral("a")), barred).contains(QStringLiteral("visibility.public_not_allowed/warning")));
    PostVariant home = post(QStringLiteral("a"));
    home.visibility = Visibility::unlisted;
    EXPECT_FALSE(codes(home, barred).contains(QStringLiteral("visibility.public_not_allowed/warning")));
    // The account keeps canPublicNote false and only changes its tier, so the missing warning
    // comes from the hand-off tier itself.
    ConnectedAccount handoff = testing::atTier(barred, PlatformTier::handoff);
    EXPECT_FALSE(
        codes(post(QStringLiteral("a")), handoff).contains(QStringLiteral("visibility.public_not_allowed/warning")));
    EXPECT_EQ(messageOf(described, handoff, QStringLiteral("media.handoff")),
        u"The Misskey share page cannot take files; attach them yourself in the composer @media");

    // The server's text limit applies, counted in UTF-16 units.
    const ConnectedAccount small = account({ { "maxNoteTextLength", 10 } });
    // Five emoji are ten UTF-16 units and just fit the limit of 10; the added x makes eleven.
    // Counted in code points both texts would pass.
    EXPECT_FALSE(codes(post(QStringLiteral("😀😀😀😀😀")), small).contains(QStringLiteral("text.too_long/error")));
    EXPECT_TRUE(codes(post(QStringLiteral("😀😀😀😀😀x")), small).contains(QStringLiteral("text.too_long/error")))
        << codes(post(QStringLiteral("😀😀😀😀😀x")), small).join(u',').toStdString();
}

// Pins the parts of the adapter that depend on no server: the two sign-in forms, the constant
// descriptor and the options offered on each tier.
TEST_F(MisskeySignInTest, TheConnectFormsAndTheConstantDescriptor)
{
    const QList<ConnectSpec> specs = adapter->connectSpecs();
    // ASSERT stops the test here if the count is off, before the indexes below could read past the
    // end of the list.
    ASSERT_EQ(specs.size(), 2);
    EXPECT_EQ(specs[0].tier, PlatformTier::openApi);
    EXPECT_TRUE(specs[0].usesBrowser);
    EXPECT_TRUE(specs[0].allowsLoopback && specs[0].allowsCustomScheme);
    ASSERT_EQ(specs[0].fields.size(), 2);
    EXPECT_EQ(specs[0].fields[0].key, u"instance");
    EXPECT_TRUE(specs[0].fields[0].required);
    EXPECT_EQ(specs[0].fields[1].key, u"token");
    EXPECT_TRUE(specs[0].fields[1].secret);
    // The token is optional because leaving it blank is how the person chooses the browser
    // sign-in.
    EXPECT_FALSE(specs[0].fields[1].required);
    EXPECT_EQ(specs[1].tier, PlatformTier::handoff);
    EXPECT_FALSE(specs[1].usesBrowser);
    EXPECT_EQ(specs[1].fields.size(), 1);
    EXPECT_EQ(specs[1].redirectNote, std::nullopt);

    const PlatformDescriptor& d = adapter->descriptor();
    EXPECT_EQ(d.id, u"misskey");
    EXPECT_EQ(d.text.countingRule, CountingRule::utf16);
    EXPECT_EQ(d.pollRules, std::nullopt);
    EXPECT_FALSE(d.holdsSchedules);
    ASSERT_EQ(d.quotaRules.size(), 1);
    EXPECT_EQ(d.quotaRules[0].id, u"misskey.notes_per_hour");
    QStringList keys;
    for (const PostOption& o : d.options)
        keys << o.key;
    // The list is compared in order, so moving an option counts as a change just as adding one
    // does.
    EXPECT_EQ(keys,
        (QStringList { QStringLiteral("visibility"), QStringLiteral("localOnly"), QStringLiteral("reactionAcceptance"),
            QStringLiteral("channelId"), QStringLiteral("visibleUserIds"), QStringLiteral("replyId") }));
    QStringList handoffKeys;
    for (const PostOption& o : d.userOptionsFor(PlatformTier::handoff))
        handoffKeys << o.key;
    EXPECT_EQ(handoffKeys, (QStringList { QStringLiteral("visibility"), QStringLiteral("localOnly") }));
    // An API account's sign-in has no end but is documented; a hand-off has none to track.
    EXPECT_TRUE(adapter->signInPolicyFor(account()).documentationUrl);
    ConnectedAccount handoff = testing::atTier(account(), PlatformTier::handoff);
    EXPECT_FALSE(adapter->signInPolicyFor(handoff).documentationUrl);
}

} // namespace
} // namespace pelmora
