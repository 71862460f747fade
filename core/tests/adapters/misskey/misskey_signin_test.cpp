#include "misskey_fixture.h"
#include "oauth2_mock_server.h"

#include <QUrlQuery>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;
using testing::Behaviour;
using testing::FakeMisskeyServer;

/// A browser that must never be opened.
class NoBrowser : public AuthBroker {
public:
    QUrl chooseRedirectUri(bool, bool, const std::optional<QUrl>& = std::nullopt) override
    {
        ADD_FAILURE() << "a redirect was chosen";
        return QUrl(u"http://127.0.0.1:52771/callback"_s);
    }
    QCoro::Task<QUrl> authorize(QUrl, QUrl, std::chrono::milliseconds) override
    {
        ADD_FAILURE() << "the browser was opened";
        co_return QUrl();
    }
};

class MisskeySignInTest : public testing::MisskeyTest {
protected:
    void SetUp() override
    {
        MisskeyTest::SetUp();
        adapter = std::make_shared<MisskeyAdapter>([] { return u"sess-1"_s; });
        adapter->setClock(time.clock());
    }

    /// The server's meta with some members replaced.
    Behaviour meta(const Json& changes = Json::object()) const
    {
        Behaviour b = fake.fixture(u"meta.json"_s);
        Json body = Json::parse(b.body.toStdString());
        body.merge_patch(changes);
        b.body = QByteArray::fromStdString(body.dump());
        return b;
    }

    ConnectResult connect(PlatformTier tier, ConnectInput input, std::shared_ptr<AuthBroker> broker)
    {
        auto context = makeContext(std::move(broker));
        return run(adapter->connect(tier, std::move(input), *context));
    }
    ConnectException connectFails(PlatformTier tier, ConnectInput input, std::shared_ptr<AuthBroker> broker = nullptr)
    {
        if (!broker)
            broker = std::make_shared<NoBrowser>();
        auto context = makeContext(std::move(broker));
        return failure<ConnectException>(adapter->connect(tier, std::move(input), *context));
    }
    ConnectInput withToken(const QString& token = u"pasted-token"_s) const
    {
        return { { u"instance"_s, fake.base() }, { u"token"_s, token } };
    }
};

TEST_F(MisskeySignInTest, MiAuthThroughTheBrowserLaysTheUsersPoliciesOverTheServers)
{
    fake.on("/api/meta", { meta() });
    fake.approveMiAuth();
    fake.on("/api/miauth/sess-1/check", { fake.fixture(u"miauth_check_ok.json"_s) });
    fake.on("/api/i", { fake.fixture(u"i.json"_s) });
    auto broker = std::make_shared<testing::LoopbackBrowserBroker>();
    const ConnectResult result
        = connect(PlatformTier::openApi, { { u"instance"_s, fake.base() + u"/@aiko"_s } }, broker);

    // The page asks for the three permissions and comes back to the loopback callback.
    EXPECT_EQ(broker->opened.path(), u"/miauth/sess-1");
    const QUrlQuery page(broker->opened);
    EXPECT_EQ(page.queryItemValue(u"name"_s), u"PELMORA");
    EXPECT_EQ(page.queryItemValue(u"callback"_s, QUrl::FullyDecoded), u"http://127.0.0.1:52771/callback");
    EXPECT_EQ(page.queryItemValue(u"permission"_s, QUrl::FullyDecoded), u"write:notes,write:drive,read:account");
    EXPECT_EQ(broker->opened.query(QUrl::FullyEncoded).section(u'&', 0, 0), u"name=PELMORA");
    // The meta and the check go without a token; the user is read with the token the check gave.
    EXPECT_EQ(fake.bodiesOf("/api/meta"), QList<Json> { Json({ { "detail", true } }) });
    EXPECT_EQ(fake.bodiesOf("/api/miauth/sess-1/check"), QList<Json> { Json::object() });
    EXPECT_EQ(fake.bodiesOf("/api/i"), QList<Json> { Json({ { "i", "miauth-token-7Qx2" } }) });
    EXPECT_EQ(statuses,
        (QStringList { u"Contacting 127.0.0.1"_s, u"Fetching the token from 127.0.0.1"_s, u"Checking the token"_s }));

    const ConnectedAccount& a = result.account;
    const QString authority = u"127.0.0.1:"_s + QString::number(server.port());
    EXPECT_EQ(a.id, u"misskey:9x8y7z6w5v@"_s + authority);
    EXPECT_EQ(a.platformId, u"misskey");
    EXPECT_EQ(a.tier, PlatformTier::openApi);
    EXPECT_EQ(a.displayName, u"Aiko :misskey: (127.0.0.1)");
    EXPECT_EQ(a.handle, u"@aiko@127.0.0.1"_s);
    EXPECT_EQ(a.avatarUrl, fake.base() + u"/identicon/9x8y7z6w5v"_s);
    EXPECT_EQ(a.profileUrl, fake.base() + u"/@aiko"_s);
    EXPECT_EQ(a.createdAt, time.now());
    EXPECT_TRUE(a.quotaOverrides.isEmpty());
    EXPECT_TRUE(a.enabled);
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
    EXPECT_EQ(result.secrets,
        (SecretMap { { u"access_token"_s, u"miauth-token-7Qx2"_s }, { u"token_type"_s, u"Misskey"_s },
            { u"scope"_s, u"write:notes,write:drive,read:account"_s } }));

    // The server's limits reach the account's descriptor: the smaller file limit wins.
    const PlatformDescriptor d = adapter->descriptorForAccount(a);
    EXPECT_EQ(d.text.limit, 8000);
    EXPECT_EQ(d.media.imageMaxBytes, 10485760);
    EXPECT_EQ(d.media.videoMaxBytes, 10485760);
    EXPECT_EQ(d.media.audioMaxBytes, 10485760);

    // A reconnect of this account signs in by MiAuth again, from the stored instance alone.
    const auto again = adapter->reconnectInput(a, result.secrets, QUrl(u"http://127.0.0.1:52771/callback"_s));
    EXPECT_EQ(again, (std::optional<ConnectInput>(ConnectInput { { u"instance"_s, fake.base() } })));
}

TEST_F(MisskeySignInTest, MiAuthEndsWithoutATokenWhenTheBrowserOrTheServerSaysOtherwise)
{
    fake.on("/api/meta", { meta() });
    const ConnectInput input = { { u"instance"_s, fake.base() } };

    // A browser that comes back from another session: nothing is asked of the server.
    fake.approveMiAuth(u"sess-other"_s);
    EXPECT_EQ(connectFails(PlatformTier::openApi, input, std::make_shared<testing::LoopbackBrowserBroker>()).message(),
        u"The browser returned a different sign-in session. Please try again.");
    EXPECT_EQ(fake.count("/api/miauth/sess-1/check"), 0);
    EXPECT_EQ(fake.count("/api/i"), 0);

    // Allow was not pressed: the person cancelled, it is no form error.
    fake.approveMiAuth();
    fake.on("/api/miauth/sess-1/check",
        { fake.fixture(u"miauth_check_pending.json"_s), FakeMisskeyServer::json(200, R"({"ok":true,"token":""})"),
            FakeMisskeyServer::json(500, "{}") });
    for (int i = 0; i < 2; ++i) {
        auto context = makeContext(std::make_shared<testing::LoopbackBrowserBroker>());
        EXPECT_EQ(failure<AuthCancelled>(adapter->connect(PlatformTier::openApi, input, *context)).message(),
            u"The sign-in was not approved on the server. Press Allow on the Misskey page and try again.");
    }
    const ConnectException refused
        = connectFails(PlatformTier::openApi, input, std::make_shared<testing::LoopbackBrowserBroker>());
    EXPECT_EQ(refused.message(), u"127.0.0.1 refused the sign-in (HTTP 500).");
    EXPECT_EQ(refused.field(), std::nullopt);
    EXPECT_EQ(fake.count("/api/i"), 0);
}

TEST_F(MisskeySignInTest, AnOutOfBandRedirectLeavesTheCallbackOut)
{
    fake.on("/api/meta", { meta() });
    fake.on("/api/miauth/sess-1/check", { fake.fixture(u"miauth_check_ok.json"_s) });
    fake.on("/api/i", { fake.fixture(u"i.json"_s) });
    QUrl opened;
    auto broker
        = std::make_shared<PasteCodeAuthBroker>([&opened](QUrl page, QUrl) -> QCoro::Task<std::optional<QString>> {
              opened = page;
              co_return u"done"_s;
          });
    const ConnectResult result = connect(PlatformTier::openApi, { { u"instance"_s, fake.base() } }, broker);
    EXPECT_EQ(opened.query(QUrl::FullyDecoded), u"name=PELMORA&permission=write:notes,write:drive,read:account");
    EXPECT_EQ(result.secrets.value(u"access_token"_s), u"miauth-token-7Qx2");
}

TEST_F(MisskeySignInTest, APastedTokenIsCheckedAndWorksWhereMiAuthIsOff)
{
    fake.on("/api/meta", { meta({ { "features", { { "miauth", false } } }, { "maxNoteTextLength", "5000" } }) });
    // Empty token on a server without MiAuth: fails before any browser opens.
    const ConnectException noBrowser = connectFails(PlatformTier::openApi, withToken(u"  "_s));
    EXPECT_EQ(noBrowser.message(), u"This server does not support browser sign-in. Paste an access token instead.");
    EXPECT_EQ(noBrowser.field(), u"token"_s);

    fake.on("/api/i", { FakeMisskeyServer::json(200, R"({"id":"u1","name":"","username":"bo"})") });
    const ConnectResult result
        = connect(PlatformTier::openApi, withToken(u" pasted-token "_s), std::make_shared<NoBrowser>());
    EXPECT_EQ(fake.bodiesOf("/api/i").last(), Json({ { "i", "pasted-token" } }));
    EXPECT_EQ(result.account.displayName, u"bo (127.0.0.1)");
    EXPECT_EQ(result.account.avatarUrl, std::nullopt);
    EXPECT_EQ(result.account.config["authMethod"], "token");
    EXPECT_EQ(result.account.config["miauth"], false);
    EXPECT_EQ(result.account.config["maxNoteTextLength"], 5000);
    // The server's own policies count when the user has none.
    EXPECT_EQ(result.account.config["canPublicNote"], true);
    EXPECT_EQ(result.account.config["driveCapacityMb"], 100);
    EXPECT_EQ(result.secrets.value(u"access_token"_s), u"pasted-token");
    // A pasted token cannot be refilled: a reconnect needs the form.
    EXPECT_EQ(adapter->reconnectInput(result.account, result.secrets, QUrl(u"http://127.0.0.1:52771/callback"_s)),
        std::nullopt);
}

TEST_F(MisskeySignInTest, TokenAndMetaFailuresSayWhatToFix)
{
    struct Case {
        const char* name;
        QByteArray path;
        Behaviour answer;
        QString message;
        std::optional<QString> field;
    };
    const QString host = u"127.0.0.1"_s;
    const Case cases[] = {
        { "token without read:account", "/api/i", fake.fixture(u"error_permission_denied.json"_s, 403),
            u"The token is missing the read:account permission. Generate a new one with write:notes, write:drive and "
            "read:account."_s,
            u"token"_s },
        { "token rejected", "/api/i", fake.fixture(u"error_authentication_failed.json"_s, 401),
            u"The server rejected this access token. Copy it again or generate a new one."_s, u"token"_s },
        { "rejection by code alone", "/api/i", fake.fixture(u"error_authentication_failed.json"_s, 400),
            u"The server rejected this access token. Copy it again or generate a new one."_s, u"token"_s },
        { "403 without a code", "/api/i", FakeMisskeyServer::json(403, "{}"),
            u"The server rejected this access token. Copy it again or generate a new one."_s, u"token"_s },
        { "401 without a code", "/api/i", FakeMisskeyServer::json(401, "{}"),
            u"The server rejected this access token. Copy it again or generate a new one."_s, u"token"_s },
        { "missing permission whatever the status", "/api/i", fake.fixture(u"error_permission_denied.json"_s, 401),
            u"The token is missing the read:account permission. Generate a new one with write:notes, write:drive and "
            "read:account."_s,
            u"token"_s },
        { "server error on the token", "/api/i", fake.fixture(u"error_internal.json"_s, 500),
            host + u" answered HTTP 500 while checking the token."_s, std::nullopt },
        { "answer without a username", "/api/i", FakeMisskeyServer::json(200, R"({"id":"u1","username":""})"),
            u"The server answered, but not with a user. Is this a Misskey-API server?"_s, std::nullopt },
        { "answer that is no user", "/api/i", FakeMisskeyServer::json(200, R"(["u1"])"),
            u"The server answered, but not with a user. Is this a Misskey-API server?"_s, std::nullopt },
        { "no Misskey API", "/api/meta", Behaviour::reply(404, "<html>Not Found</html>"),
            host + u" does not offer the Misskey API. Iceshrimp.NET and Mastodon servers need the Mastodon option."_s,
            std::nullopt },
        { "meta refused", "/api/meta", FakeMisskeyServer::json(503, "{}"),
            host + u" answered HTTP 503. Check the address and try again."_s, std::nullopt },
        { "meta of something else", "/api/meta", FakeMisskeyServer::json(200, R"({"name":"a blog"})"),
            host + u" does not look like a Misskey, Sharkey or Firefish server."_s, std::nullopt },
        { "meta that is no JSON", "/api/meta", Behaviour::reply(200, "<!doctype html><title>hi</title>"),
            host + u" does not look like a Misskey, Sharkey or Firefish server."_s, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.on("/api/meta", { meta() });
        fake.on("/api/i", { fake.fixture(u"i.json"_s) });
        fake.on(c.path, { c.answer });
        const ConnectException e = connectFails(PlatformTier::openApi, withToken());
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.field(), c.field);
    }

    // Nobody listening.
    const QString closed = u"http://127.0.0.1:"_s + QString::number(testing::LoopbackServer::closedPort());
    const ConnectException away
        = connectFails(PlatformTier::openApi, { { u"instance"_s, closed }, { u"token"_s, u"t"_s } });
    EXPECT_TRUE(away.message().startsWith(u"Could not reach 127.0.0.1: "_s)) << away.message().toStdString();
    EXPECT_EQ(away.field(), std::nullopt);
    EXPECT_EQ(
        connectFails(PlatformTier::openApi, { { u"instance"_s, u"http://misskey.io"_s } }).field(), u"instance"_s);
}

TEST_F(MisskeySignInTest, AHandOffAccountStoresNoSecretsButStillReadsTheMeta)
{
    fake.on("/api/meta", { meta({ { "name", nullptr } }) });
    const ConnectResult result = connect(PlatformTier::handoff,
        { { u"instance"_s, fake.base() }, { u"token"_s, u"ignored"_s } }, std::make_shared<NoBrowser>());
    const ConnectedAccount& a = result.account;
    EXPECT_EQ(a.id, u"misskey-handoff:127.0.0.1:"_s + QString::number(server.port()));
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
    EXPECT_EQ(adapter->reconnectInput(a, result.secrets, QUrl(u"http://127.0.0.1:52771/callback"_s)), std::nullopt);

    fake.on("/api/meta", { FakeMisskeyServer::json(502, "{}") });
    EXPECT_EQ(connectFails(PlatformTier::handoff, { { u"instance"_s, fake.base() } }).message(),
        u"127.0.0.1 answered HTTP 502. Check the address and try again.");
}

TEST_F(MisskeySignInTest, TheDescriptorFollowsTheServersLimits)
{
    struct Case {
        const char* name;
        Json config;
        int text;
        std::int64_t bytes;
    };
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
        EXPECT_EQ(d.media.imageTypes, adapter->descriptor().media.imageTypes);
        EXPECT_EQ(d.options.size(), adapter->descriptor().options.size());
    }
    // Neither key, or values that are no numbers: the constant descriptor.
    for (const Json& config : { Json::object(), Json({ { "maxNoteTextLength", "lots" }, { "maxFileSize", true } }) }) {
        const PlatformDescriptor d = adapter->descriptorFor(account(config));
        EXPECT_EQ(d.text.limit, 3000);
        EXPECT_EQ(d.media.imageMaxBytes, 31457280);
        EXPECT_EQ(d.text, adapter->descriptor().text);
        EXPECT_EQ(d.media, adapter->descriptor().media);
    }
}

TEST_F(MisskeySignInTest, ValidationAddsTheNetworksOwnRules)
{
    const auto codes = [&](const PostVariant& v, const ConnectedAccount& a) {
        QStringList out;
        for (const ValidationIssue& i : adapter->validate(v, a))
            out << i.code + u'/' + enumName(i.severity);
        return out;
    };
    const auto messageOf = [&](const PostVariant& v, const ConnectedAccount& a, const QString& code) -> QString {
        for (const ValidationIssue& i : adapter->validate(v, a))
            if (i.code == code)
                return i.message + u" @"_s + i.field.value_or(QString());
        return QString();
    };
    const auto files = [](int n, int offset = 0) {
        MediaList out;
        for (int i = 0; i < n; ++i)
            out << media(u"m"_s + QString::number(i + offset), u"image/png"_s, u"alt"_s);
        return out;
    };

    // 16 files on each of two notes pass; 17 on one note fail.
    PostVariant thread = post(u"a"_s, { u"a"_s, u"b"_s });
    thread.media = files(16) + files(16, 16);
    for (int i = 0; i < 32; ++i)
        thread.mediaPartIndexes << (i < 16 ? 0 : 1);
    EXPECT_FALSE(codes(thread, account()).contains(u"media.too_many/error"_s))
        << codes(thread, account()).join(u", "_s).toStdString();
    PostVariant crowded = post(u"a"_s);
    crowded.media = files(10);
    for (int i = 0; i < 7; ++i)
        crowded.media << media(u"v"_s + QString::number(i), u"video/mp4"_s, u"alt"_s);
    EXPECT_EQ(messageOf(crowded, account(), u"media.too_many"_s), u"17 files; Misskey allows 16 per note @media");

    // The content warning counts code points, trimmed.
    PostVariant warned = post(u"a"_s);
    warned.contentWarning = u"  "_s + QString(99, u'w') + u"😀  "_s;
    EXPECT_FALSE(codes(warned, account()).contains(u"cw.too_long/error"_s));
    warned.contentWarning = QString(101, u'w');
    EXPECT_EQ(messageOf(warned, account(), u"cw.too_long"_s), u"Content warning is 101/100 characters @contentWarning");

    // Alt text: 512 pass, 513 draw one warning.
    PostVariant described = post(u"a"_s);
    described.media = { media(u"a"_s, u"image/png"_s, QString(512, u'a')) };
    EXPECT_FALSE(codes(described, account()).contains(u"media.alt_too_long/warning"_s));
    described.media << media(u"b"_s, u"image/png"_s, QString(513, u'b'))
                    << media(u"c"_s, u"image/png"_s, QString(600, u'c'));
    EXPECT_EQ(codes(described, account()).count(u"media.alt_too_long/warning"_s), 1);

    // The server's allow-list.
    PostVariant mixed = post(u"a"_s);
    mixed.media = { media(u"song"_s, u"audio/mpeg"_s, u"alt"_s), media(u"clip"_s, u"video/mp4"_s, u"alt"_s) };
    mixed.media[0].fileName.reset();
    const ConnectedAccount strict = account({ { "uploadableFileTypes", { "image/*", "video/mp4" } } });
    EXPECT_EQ(messageOf(mixed, strict, u"media.type_not_allowed"_s),
        u"song: your server does not accept audio/mpeg uploads @media");
    EXPECT_EQ(codes(mixed, strict).count(u"media.type_not_allowed/error"_s), 1);
    EXPECT_FALSE(codes(mixed, account({ { "uploadableFileTypes", Json::array() } }))
                     .contains(u"media.type_not_allowed/error"_s));

    // Public notes barred by the account's role, and media on a hand-off.
    const ConnectedAccount barred = account({ { "canPublicNote", false } });
    EXPECT_TRUE(codes(post(u"a"_s), barred).contains(u"visibility.public_not_allowed/warning"_s));
    PostVariant home = post(u"a"_s);
    home.visibility = Visibility::unlisted;
    EXPECT_FALSE(codes(home, barred).contains(u"visibility.public_not_allowed/warning"_s));
    ConnectedAccount handoff = barred;
    handoff.tier = PlatformTier::handoff;
    EXPECT_FALSE(codes(post(u"a"_s), handoff).contains(u"visibility.public_not_allowed/warning"_s));
    EXPECT_EQ(messageOf(described, handoff, u"media.handoff"_s),
        u"The Misskey share page cannot take files; attach them yourself in the composer @media");

    // The server's text limit applies, counted in UTF-16 units.
    const ConnectedAccount small = account({ { "maxNoteTextLength", 10 } });
    EXPECT_FALSE(codes(post(u"😀😀😀😀😀"_s), small).contains(u"text.too_long/error"_s));
    EXPECT_TRUE(codes(post(u"😀😀😀😀😀x"_s), small).contains(u"text.too_long/error"_s))
        << codes(post(u"😀😀😀😀😀x"_s), small).join(u',').toStdString();
}

TEST_F(MisskeySignInTest, TheConnectFormsAndTheConstantDescriptor)
{
    const QList<ConnectSpec> specs = adapter->connectSpecs();
    ASSERT_EQ(specs.size(), 2);
    EXPECT_EQ(specs[0].tier, PlatformTier::openApi);
    EXPECT_TRUE(specs[0].usesBrowser);
    EXPECT_TRUE(specs[0].allowsLoopback && specs[0].allowsCustomScheme);
    ASSERT_EQ(specs[0].fields.size(), 2);
    EXPECT_EQ(specs[0].fields[0].key, u"instance");
    EXPECT_TRUE(specs[0].fields[0].required);
    EXPECT_EQ(specs[0].fields[1].key, u"token");
    EXPECT_TRUE(specs[0].fields[1].secret);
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
    EXPECT_EQ(keys,
        (QStringList { u"visibility"_s, u"localOnly"_s, u"reactionAcceptance"_s, u"channelId"_s, u"visibleUserIds"_s,
            u"replyId"_s }));
    QStringList handoffKeys;
    for (const PostOption& o : d.userOptionsFor(PlatformTier::handoff))
        handoffKeys << o.key;
    EXPECT_EQ(handoffKeys, (QStringList { u"visibility"_s, u"localOnly"_s }));
    // An API account's sign-in has no end but is documented; a hand-off has none to track.
    EXPECT_TRUE(adapter->signInPolicyFor(account()).documentationUrl);
    ConnectedAccount handoff = account();
    handoff.tier = PlatformTier::handoff;
    EXPECT_FALSE(adapter->signInPolicyFor(handoff).documentationUrl);
}

} // namespace
} // namespace pelmora
