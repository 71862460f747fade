/*
 * Checks how a connected account is put into words: how it posts, which details of its config may
 * be shown, which keys are stored, how long the sign-in lasts and the text that is copied out.
 * Most tests build an account and an adapter with connect specs, call one function and compare
 * whole sentences, so wording and order are both fixed here. The description tests join these
 * parts through describeAccountConnection. The last two run the copy of several accounts on
 * virtual time, against a keychain that can hang or fail.
 */
#include "state/accounts/account_connection.h"

#include "adapters/adapter_registry.h"
#include "state/demo_adapter.h"
#include "storage/secret_store.h"
#include "util/exceptions.h"

#include "test_adapter.h"
#include "virtual_time.h"
#include "wait_for.h"

#include <QHash>
#include <QSet>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::TestAdapter;

// The kind and the secret flag are set apart from each other: a password field counts as secret
// here only when true is passed as well. Left at the defaults, the field is plain text and not
// secret.
ConnectField connField(const char* key, const char* label, FieldKind kind = FieldKind::text, bool secret = false)
{
    ConnectField f;
    f.key = QString::fromLatin1(key);
    f.label = QString::fromUtf8(label);
    f.kind = kind;
    f.secret = secret;
    return f;
}

// An adapter whose sign-in policy and refresh-token rotation the test sets.
class ConnTestAdapter : public TestAdapter {
public:
    using TestAdapter::TestAdapter;
    // Read again at each call of signInPolicyFor, so a test can change it between two descriptions
    // of the same account and see the second one differ.
    SignInPolicy policy {};
    bool rotates = false;
    SignInPolicy signInPolicyFor(const ConnectedAccount&) const override { return policy; }
    // The account is ignored and the same answer is given for each tier. A description that still
    // says no, as for a hand-off account, must have got that from its own rule.
    bool rotatesRefreshTokensFor(const ConnectedAccount&) const override { return rotates; }
};

// The id is made from the network alone, so two accounts of one network get the same id. Tests
// that need several accounts must set the id themselves, or the keychain could not tell them
// apart.
ConnectedAccount connAccount(const QString& network, PlatformTier tier, Json config = Json::object(),
    std::optional<QString> handle = QStringLiteral("@alice@example.social"),
    QString displayName = QStringLiteral("Alice Example"))
{
    ConnectedAccount a;
    a.id = QStringLiteral("acc-") + network;
    a.platformId = network;
    a.tier = tier;
    a.displayName = std::move(displayName);
    a.handle = std::move(handle);
    // A fixed moment, so that the "Connected: 2025-11-04" line of the copied setup can be compared
    // word for word.
    a.createdAt = DateTime::utc(2025, 11, 4, 8, 5);
    a.config = std::move(config);
    return a;
}

// Turns each detail into one string and marks the hidden ones, so that a single list comparison
// covers text, order and the hidden flag. A secret value that was wrongly shown would differ both
// in its mark and in its text.
QStringList connDetailTexts(const QList<ConnectionDetail>& details)
{
    QStringList out;
    for (const auto& d : details)
        out.append((d.hidden ? QStringLiteral("[hidden] ") : QString()) + d.text());
    return out;
}

TEST(ConnectionWords, MethodSentencesByTier)
{
    const struct {
        PlatformTier tier;
        const char* text;
    } cases[] = {
        { PlatformTier::openApi, "Automatically, through the open Mastodon API" },
        { PlatformTier::byokApi, "Automatically, through the official Mastodon API and your own developer app" },
        { PlatformTier::handoff,
            "Hand-off: PELMORA prepares the post, you open Mastodon with its button and click Post" },
        { PlatformTier::webSession, "Through the Mastodon website you are signed into (experimental)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(connectionMethodText(c.tier, QStringLiteral("Mastodon")), QString::fromUtf8(c.text));
}

// Covers the words used when no better label is known, and the fallbacks for blank names.
TEST(ConnectionWords, KeysHumanizedAndChoicesLabelled)
{
    // A run of separators counts as one gap and a capital inside a word starts a new one, so
    // "my--odd__key" becomes "My odd key" and "refreshToken" becomes "Refresh token". A digit does
    // not split: "page2Token" gives "Page2 token". A key with nothing but separators has no words
    // and comes back unchanged.
    const std::pair<const char*, const char*> keys[] = {
        { "api_key", "Api key" },
        { "refreshToken", "Refresh token" },
        { "my--odd__key", "My odd key" },
        { "page2Token", "Page2 token" },
        { "___", "___" },
        { "x", "X" },
    };
    for (const auto& [key, label] : keys)
        EXPECT_EQ(humanizeKey(QString::fromLatin1(key)), QString::fromLatin1(label)) << key;

    // Known values get a label of their own, such as "publish" to "Published". The spaces around a
    // value are dropped, and "DRAFT" is lowered to "Draft" while "HTML" keeps its capitals.
    const std::pair<const char*, const char*> choices[] = {
        { " HTML ", "HTML" },
        { "markdown", "Markdown" },
        { "plain", "Plain text" },
        { "publish", "Published" },
        { "pending", "Pending review" },
        { " Weekly ", "Weekly" },
        { "DRAFT", "Draft" },
    };
    for (const auto& [value, label] : choices)
        EXPECT_EQ(connectionChoiceLabel(QString::fromLatin1(value)), QString::fromLatin1(label)) << value;

    EXPECT_EQ(connectionDeviceLabel(QStringLiteral("desk")), QStringLiteral("desk (Linux)"));
    // A blank device name leaves just the system's name, without empty brackets.
    EXPECT_EQ(connectionDeviceLabel(QStringLiteral(" ")), QStringLiteral("Linux"));

    auto withHandle = connAccount(QStringLiteral("m"), PlatformTier::openApi);
    EXPECT_EQ(connectionSemanticsLabel(withHandle, QStringLiteral("Mastodon")),
        QStringLiteral("Connection for @alice@example.social on Mastodon"));
    // A handle of one space is present but blank. It must count as missing, so the display name
    // takes its place.
    auto withoutHandle = connAccount(QStringLiteral("m"), PlatformTier::openApi, Json::object(), QStringLiteral(" "));
    EXPECT_EQ(connectionSemanticsLabel(withoutHandle, QStringLiteral("Mastodon")),
        QStringLiteral("Connection for Alice Example on Mastodon"));
}

// Ten stored entries give six labels: two merge into one and three give none.
TEST(ConnectionKeys, LabelsMergeAndFollowTheKnownOrder)
{
    TestAdapter adapter(QStringLiteral("ghost"), QStringLiteral("Ghost"));
    ConnectSpec spec;
    spec.tier = PlatformTier::byokApi;
    // The field's label is used for the stored key of the same name, with the "(optional)" hint
    // cut off, so this one is listed as "Staff token".
    spec.fields = { connField("staff_token", "Staff token (optional)", FieldKind::password, true),
        connField("site", "Site", FieldKind::url) };
    adapter.specs = { spec };
    // "token" and "access_token" both read as "Access token" and are listed once. "expires_at" and
    // "scope" describe the sign-in and are no keys, and the password is blank, so none of these
    // three shows.
    const SecretMap secrets = {
        { QStringLiteral("zeta_code"), QStringLiteral("z1z1z1") },
        { QStringLiteral("token"), QStringLiteral("t-1") },
        { QStringLiteral("access_token"), QStringLiteral("t-2") },
        { QStringLiteral("refresh_token"), QStringLiteral("r-1") },
        { QStringLiteral("staff_token"), QStringLiteral("s-1") },
        { QStringLiteral("alpha_key"), QStringLiteral("a-1") },
        { QStringLiteral("client_id"), QStringLiteral("c-1") },
        { QStringLiteral("expires_at"), QStringLiteral("2026-01-01T00:00:00Z") },
        { QStringLiteral("scope"), QStringLiteral("write") },
        { QStringLiteral("password"), QStringLiteral("  ") },
    };
    // Access token, refresh token and client ID come first in a fixed order. The others follow by
    // label, so Alpha, Staff, Zeta, whatever order they were stored in.
    EXPECT_EQ(storedKeyLabels(secrets, &adapter),
        (QStringList { QStringLiteral("Access token"), QStringLiteral("Refresh token"), QStringLiteral("Client ID"),
            QStringLiteral("Alpha key"), QStringLiteral("Staff token"), QStringLiteral("Zeta code") }));
    EXPECT_TRUE(storedKeyLabels({}, &adapter).isEmpty());
}

// The spec that matches the account's tier decides: signing in through the browser or having a
// secret field means keys are kept.
TEST(ConnectionKeys, WhetherAWayOfConnectingKeepsKeys)
{
    TestAdapter adapter(QStringLiteral("net"), QStringLiteral("Net"));
    ConnectSpec browser;
    browser.tier = PlatformTier::byokApi;
    browser.usesBrowser = true;
    ConnectSpec secretField;
    secretField.tier = PlatformTier::webSession;
    secretField.fields = { connField("sid", "Session", FieldKind::password, true) };
    ConnectSpec plain;
    plain.tier = PlatformTier::openApi;
    plain.fields = { connField("server", "Server", FieldKind::url) };
    adapter.specs = { browser, secretField, plain };

    // The last two rows have no adapter to ask. A hand-off account still keeps no keys, while for
    // another tier keys are assumed, so that missing ones can be reported.
    const struct {
        PlatformTier tier;
        bool withAdapter;
        bool stores;
    } cases[] = {
        { PlatformTier::byokApi, true, true },
        { PlatformTier::webSession, true, true },
        { PlatformTier::openApi, true, false },
        { PlatformTier::handoff, true, false },
        { PlatformTier::handoff, false, false },
        { PlatformTier::openApi, false, true },
    };
    for (const auto& c : cases) {
        const auto account = connAccount(QStringLiteral("net"), c.tier);
        EXPECT_EQ(connectionStoresKeys(account, c.withAdapter ? &adapter : nullptr), c.stores)
            << enumName(c.tier).toStdString() << " adapter " << c.withAdapter;
    }
    // An adapter that has no spec for the account's tier is treated like no adapter at all: keys
    // are assumed. Its openApi spec, which stores none, must not be used for a byokApi account.
    TestAdapter noSpecForTier(QStringLiteral("net"), QStringLiteral("Net"));
    noSpecForTier.specs = { plain };
    EXPECT_TRUE(connectionStoresKeys(connAccount(QStringLiteral("net"), PlatformTier::byokApi), &noSpecForTier));
}

// A config value is compared with the stored secrets before it is shown, because a secret may also
// have been saved under a harmless field name.
TEST(ConnectionDetails, ValuesThatWouldShowASecretAreHidden)
{
    TestAdapter adapter(QStringLiteral("blog"), QStringLiteral("Blog"));
    ConnectSpec spec;
    spec.tier = PlatformTier::byokApi;
    spec.fields = { connField("tokenCopy", "Token copy"), connField("partial", "Partial"), connField("pin", "Pin"),
        connField("server", "Server", FieldKind::url), connField("api_token", "API token", FieldKind::password, true) };
    adapter.specs = { spec };
    const SecretMap secrets = { { QStringLiteral("api_token"), QStringLiteral("sk-LIVE-9f8e7d") },
        { QStringLiteral("pin_code"), QStringLiteral("42") } };
    // "tokenCopy" equals the API token once its spaces are trimmed. "xx9f8eyy" only shares the run
    // "9f8e" with it, which is enough to hide it. "42" is short but is the whole of another stored
    // key, so it is hidden as that key.
    const Json config = { { "tokenCopy", " sk-LIVE-9f8e7d " }, { "partial", "xx9f8eyy" }, { "pin", "42" },
        { "server", "https://blog.example" } };
    const auto details
        = connectionDetails(connAccount(QStringLiteral("blog"), PlatformTier::byokApi, config), &adapter, secrets);
    // The label of a hidden detail stays and the value gives way to the reason. The server line
    // leads although its field comes fourth in the spec.
    EXPECT_EQ(connDetailTexts(details),
        (QStringList { QStringLiteral("Server: https://blog.example"),
            QStringLiteral("[hidden] Token copy: Not shown: it is one of the stored keys"),
            QStringLiteral("[hidden] Partial: Not shown: it shares characters with a stored key"),
            QStringLiteral("[hidden] Pin: Not shown: it is one of the stored keys") }));
}

// The stored secret is a whole webhook URL, so its public parts would match any comparison by
// shared characters.
TEST(ConnectionDetails, DiscordsPublicHostAndPathAreNoSecret)
{
    TestAdapter adapter(QStringLiteral("discord"), QStringLiteral("Discord"));
    ConnectSpec spec;
    spec.tier = PlatformTier::openApi;
    spec.fields = { connField("apiHost", "Host"), connField("section", "Section"), connField("hookId", "Hook") };
    adapter.specs = { spec };
    const SecretMap secrets = { { QStringLiteral("webhook_url"),
        QStringLiteral("https://discord.com/api/webhooks/1234567890/SeCrEtToKeN") } };
    // All three values occur inside the stored URL. The host and the path word are the same for
    // each Discord webhook and may show; the number belongs to this one webhook and stays hidden.
    const Json config = { { "apiHost", "discord.com" }, { "section", "webhooks" }, { "hookId", "1234567890" } };
    const auto details
        = connectionDetails(connAccount(QStringLiteral("discord"), PlatformTier::openApi, config), &adapter, secrets);
    EXPECT_EQ(connDetailTexts(details),
        (QStringList { QStringLiteral("Host: discord.com"), QStringLiteral("Section: webhooks"),
            QStringLiteral("[hidden] Hook: Not shown: it shares characters with a stored key") }));
}

// A detail that only repeats the handle or display name, which the reader already sees, is dropped
// entirely instead of being marked as hidden.
TEST(ConnectionDetails, TheAccountsOwnNamesAreLeftOut)
{
    TestAdapter adapter(QStringLiteral("mastodon"), QStringLiteral("Mastodon"));
    ConnectSpec spec;
    spec.tier = PlatformTier::openApi;
    spec.fields = { connField("server", "Server", FieldKind::url), connField("username", "Username"),
        connField("account", "Account"), connField("nick", "Nickname"), connField("owner", "Owner") };
    adapter.specs = { spec };
    const struct {
        const char* key;
        const char* value;
        bool shown;
    } cases[] = {
        { "account", "@Alice@example.social", false }, // the handle, any case, leading "@"
        { "account", "alice@example.social", false },
        { "owner", "ALICE EXAMPLE ", false }, // the display name
        { "username", "alice", false }, // the handle's name, for an identity detail
        { "nick", "alice", true }, // the same name is kept outside the identity group
        { "nick", "bob", true },
    };
    for (const auto& c : cases) {
        const Json config = { { "server", "https://example.social" }, { c.key, c.value } };
        const auto details
            = connectionDetails(connAccount(QStringLiteral("mastodon"), PlatformTier::openApi, config), &adapter, {});
        // The server is in each config and shows each time, so a count of 2 means the tested value
        // shows and 1 means it was left out.
        EXPECT_EQ(details.size(), c.shown ? 2 : 1) << c.key << " = " << c.value;
    }
    // "u/" counts as a leading mark too.
    const Json reddit = { { "account", "u/Alice" } };
    // This config has no server, so an empty list means that "u/Alice" was matched with the handle
    // "alice" and nothing else was there to show.
    const auto details = connectionDetails(
        connAccount(QStringLiteral("mastodon"), PlatformTier::openApi, reddit, QStringLiteral("alice")), &adapter, {});
    EXPECT_TRUE(details.isEmpty());
}

// The same config is described for two networks, so the network's id alone makes the difference.
TEST(ConnectionDetails, RedirectShownForXAndLeftOutForMastodon)
{
    for (const char* network : { "x", "mastodon" }) {
        const QString id = QString::fromLatin1(network);
        TestAdapter adapter(id, id);
        ConnectSpec spec;
        spec.tier = PlatformTier::byokApi;
        spec.fields = { connField("redirect_uri", "Redirect URI (only if you changed it)", FieldKind::url) };
        adapter.specs = { spec };
        // Two spellings of the key, of which only the first is a field of the spec. For X both get
        // the same label, with the bracketed hint of the field cut off, and each keeps its own
        // line.
        const Json config = { { "redirect_uri", "http://127.0.0.1:8765/cb" }, { "redirectUri", "app://cb" } };
        const auto details = connectionDetails(connAccount(id, PlatformTier::byokApi, config), &adapter, {});
        if (id == u"x") {
            EXPECT_EQ(connDetailTexts(details),
                (QStringList { QStringLiteral("Redirect URI: http://127.0.0.1:8765/cb"),
                    QStringLiteral("Redirect URI: app://cb") }));
        } else {
            // The texts found are joined into the failure message, because a bare "not empty"
            // would not say which redirect slipped through.
            EXPECT_TRUE(details.isEmpty()) << connDetailTexts(details).join(u'|').toStdString();
        }
    }
}

// One config with many kinds of value, to fix both the formatting of each and the order of the
// groups.
TEST(ConnectionDetails, FormattingGroupsAndTheSignInMethod)
{
    TestAdapter adapter(QStringLiteral("wordpress"), QStringLiteral("WordPress"));
    ConnectSpec own;
    own.tier = PlatformTier::byokApi;
    own.fields = { connField("status", "Post status", FieldKind::select), connField("scopes", "Scopes"),
        connField("site", "Site address", FieldKind::url), connField("notes", "Notes", FieldKind::multiline),
        connField("sticky", "Sticky (advanced)", FieldKind::boolean), connField("authMode", "Mode") };
    // A second way of connecting, for another tier than the account's. Its label for "site" must
    // lose to the account's own spec, yet its "count" field still lends a label to a value that
    // the own spec does not know.
    ConnectSpec other;
    other.tier = PlatformTier::openApi;
    other.fields
        = { connField("site", "Other site label", FieldKind::text), connField("count", "Count", FieldKind::number) };
    // The other spec is put first on purpose: taking the first spec that has the field would give
    // "Other site label" instead of "Site address".
    adapter.specs = { other, own };
    // Blank list entries vanish, so "write, ,media,,read " becomes "write, media, read" and the
    // notes become two lines. The text "true" of a boolean field reads "Yes", and "pending" gets
    // its choice label.
    const Json config = {
        { "status", "pending" }, { "scopes", "write, ,media,,read " }, { "site", " https://blog.example " },
        { "notes", Json::array({ " one ", "", "two" }) }, { "sticky", "true" }, { "count", 3 },
        { "software", "GoToSocial" }, { "anonymous", true }, // only for writefreely
        { "authMethod", "oauth2" }, // after the field "authMode", which is a field and so not a method
        { "authMode", "password" }, { "tokenSource", "pasted" }, { "did", Json::object() }, // not a value that shows
    };
    const auto details
        = connectionDetails(connAccount(QStringLiteral("wordpress"), PlatformTier::byokApi, config), &adapter, {});
    // The order follows neither the config nor the spec: address and notes lead, and the sign-in
    // method closes. "anonymous", "tokenSource" and the empty object "did" give no line.
    EXPECT_EQ(connDetailTexts(details),
        (QStringList { QStringLiteral("Site address: https://blog.example"), QStringLiteral("Notes: one\ntwo"),
            QStringLiteral("Server software: GoToSocial"), QStringLiteral("Scopes: write, media, read"),
            QStringLiteral("Mode: password"), QStringLiteral("Post status: Pending review"),
            QStringLiteral("Sticky: Yes"), QStringLiteral("Count: 3"),
            QStringLiteral("Sign-in method: Browser sign-in (OAuth 2.0)") }));
}

// An account may outlive its adapter, so labels for well-known keys must not depend on one.
TEST(ConnectionDetails, WithoutAnAdapterTheTableMatrixRoomAndMethodStillShow)
{
    // The room's name is joined with its alias. A blank name leaves the alias, and the id is used
    // when neither is there. In the last row "room" itself is set, and then no room line is
    // expected.
    const struct {
        Json config;
        const char* room;
    } cases[] = {
        { { { "roomName", " Team " }, { "roomAlias", "#team:example.org" } }, "Room: Team (#team:example.org)" },
        { { { "roomName", "" }, { "roomAlias", "#team:example.org" }, { "roomId", "!abc" } },
            "Room: #team:example.org" },
        { { { "roomId", " !abc:example.org " } }, "Room: !abc:example.org" },
        { { { "room", "!set" }, { "roomName", "Team" } }, nullptr },
    };
    for (const auto& c : cases) {
        Json config = c.config;
        // The same two values are added to each case, one that sorts before the room and one after
        // it, so the room's place between them is checked as well.
        config["pds"] = "https://pds.example";
        config["token_source"] = "indieauth";
        const auto details = connectionDetails(
            connAccount(QStringLiteral("matrix"), PlatformTier::openApi, config, QStringLiteral("@al:example.org")),
            nullptr, {});
        QStringList expected { QStringLiteral("PDS (data server): https://pds.example") };
        if (c.room)
            expected.append(QString::fromUtf8(c.room));
        expected.append(QStringLiteral("Sign-in method: Browser sign-in (IndieAuth)"));
        EXPECT_EQ(connDetailTexts(details), expected);
    }
}

// A demo adapter wraps a real one, and the description must tell what the real network would do.
TEST(ConnectionDescription, PoliciesComeFromTheRealAdapterBehindTheDemo)
{
    auto real = std::make_shared<ConnTestAdapter>(QStringLiteral("x"), QStringLiteral("X"));
    ConnectSpec spec;
    spec.tier = PlatformTier::byokApi;
    spec.usesBrowser = true;
    real->specs = { spec };
    real->rotates = true;
    real->policy.limit = SignInLimit::none;
    DemoAdapter demo(real);
    const DateTime now = DateTime::utc(2026, 3, 1, 12);
    const SecretMap keys = { { QStringLiteral("access_token"), QStringLiteral("tok") } };
    const auto account = connAccount(QStringLiteral("x"), PlatformTier::byokApi, { { "demo", true } });

    const auto viaDemo = describeAccountConnection(account, &demo, now, { .secrets = keys });
    EXPECT_EQ(viaDemo.networkName, QStringLiteral("X"));
    EXPECT_TRUE(viaDemo.rotatesRefreshTokens);
    EXPECT_TRUE(viaDemo.demo);
    EXPECT_TRUE(viaDemo.signIn.has_value());
    EXPECT_EQ(viaDemo.storedKeys, QStringList { QStringLiteral("Access token") });
    EXPECT_EQ(viaDemo.connectedAt, account.createdAt);

    // Three things are needed for a sign-in lifetime: readable keys, at least one of them, and a
    // policy that has a connection. Here the policy says no although the keys are there; three
    // lines on, the policy says yes but no keys are given.
    real->policy.hasConnection = false;
    EXPECT_FALSE(describeAccountConnection(account, &demo, now, { .secrets = keys }).signIn.has_value());
    real->policy.hasConnection = true;
    EXPECT_FALSE(describeAccountConnection(account, &demo, now).signIn.has_value());

    // Keys are passed along with the unreadable flag to show that the flag wins. Details go too,
    // since without the keys no value can be checked against them. Unreadable is not the same as
    // missing, so keysMissing stays false.
    const auto unreadable
        = describeAccountConnection(account, real.get(), now, { .keysUnreadable = true, .secrets = keys });
    EXPECT_TRUE(unreadable.details.isEmpty());
    EXPECT_TRUE(unreadable.storedKeys.isEmpty());
    EXPECT_FALSE(unreadable.signIn.has_value());
    EXPECT_FALSE(unreadable.keysMissing());

    // The adapter still says that it rotates refresh tokens, but a hand-off account has none, so
    // the tier overrules it.
    const auto handoff = connAccount(QStringLiteral("x"), PlatformTier::handoff);
    const auto viaHandoff = describeAccountConnection(handoff, real.get(), now);
    EXPECT_FALSE(viaHandoff.rotatesRefreshTokens);
    EXPECT_EQ(viaHandoff.noKeysReason, QStringLiteral("hand-off opens the app or website, where you are signed in"));

    // With no adapter the platform id stands in for the name. Keys are assumed to be needed, and
    // as none were passed they count as missing.
    const auto gone
        = describeAccountConnection(connAccount(QStringLiteral("oldnet"), PlatformTier::openApi), nullptr, now);
    EXPECT_EQ(gone.networkName, QStringLiteral("oldnet"));
    EXPECT_TRUE(gone.storesKeys);
    EXPECT_TRUE(gone.keysMissing());
}

// Each reason for having no keys has its own long sentence and its own short form for a line.
TEST(ConnectionDescription, KeysSentencesAndLines)
{
    AccountConnection byok;
    byok.storesKeys = true;
    AccountConnection handoff;
    handoff.storesKeys = false;
    handoff.noKeysReason = QStringLiteral("hand-off opens the app or website, where you are signed in");
    AccountConnection demo = byok;
    demo.demo = true;
    AccountConnection unreadable = byok;
    unreadable.keysUnreadable = true;
    AccountConnection stored = byok;
    stored.storedKeys = { QStringLiteral("Access token"), QStringLiteral("Refresh token") };

    // The demo and unreadable connections are copies of the first with one flag set, so that flag
    // must take precedence over the general "none stored" text. The last has keys, so it has no
    // sentence to compare.
    const struct {
        const AccountConnection* connection;
        const char* sentence;
        const char* line;
    } cases[] = {
        { &byok, "None stored on this device. Reconnect the account here.", "None stored on this device" },
        { &handoff, "None needed: hand-off opens the app or website, where you are signed in.", "None needed" },
        { &demo, "None: this is a demo account.", "None (demo account)" },
        { &unreadable, "Could not read this account's keys on this device.", "Could not be read on this device" },
        { &stored, nullptr, "Access token, Refresh token (Sync is not working)" },
    };
    for (const auto& c : cases) {
        if (c.sentence) {
            EXPECT_EQ(noStoredKeysText(*c.connection), QString::fromUtf8(c.sentence));
        }
        // Each case passes the same travel value, but it shows in brackets only for the connection
        // that has keys: where there are none, nothing can travel.
        EXPECT_EQ(storedKeysLine(*c.connection, KeysTravel::syncNotWorking), QString::fromUtf8(c.line));
    }
    EXPECT_EQ(storedKeysLine(stored, KeysTravel::synced), QStringLiteral("Access token, Refresh token (Synced)"));
    EXPECT_EQ(storedKeysLine(stored, KeysTravel::thisDeviceOnly),
        QStringLiteral("Access token, Refresh token (Only on this device)"));
}

TEST(ConnectionDescription, TravelFollowsTheSyncSetting)
{
    // Without a sync service the keys stay on this device, so the second argument, which tells
    // that sync is failing, makes no difference.
    EXPECT_EQ(keysTravelOf(std::nullopt, true), KeysTravel::thisDeviceOnly);
    EXPECT_EQ(keysTravelOf(QStringLiteral("webdav"), true), KeysTravel::syncNotWorking);
    EXPECT_EQ(keysTravelOf(QStringLiteral("webdav"), false), KeysTravel::synced);
}

// Each case starts from a default lifetime and sets just the fields that matter, so the fields
// left out are part of the case.
TEST(ConnectionSignIn, SentencesForEveryKindOfLifetime)
{
    // The date format is handed in by the caller. The copy format is used here because it does not
    // depend on the machine's locale or zone.
    const auto fmt = [](DateTime t) { return connectionCopyDate(t); };
    const DateTime end = DateTime::utc(2026, 4, 2, 10);
    const auto make = [](std::function<void(SignInLifetime&)> shape) {
        SignInLifetime l;
        shape(l);
        return l;
    };
    using S = SignInState;
    // Lifetimes are kept in seconds and worded in days: 90 days go in as 7,776,000 seconds and
    // come out as "about 90 days".
    const auto days = [](int d) { return std::chrono::seconds(d * 86400); };
    // A note is added at the end of most sentences, but it replaces "Ends only if revoked." and is
    // left out when the app password carries the sign-in. An estimated date reads "about" instead
    // of "on", and a possible early end adds "at the latest".
    const struct {
        SignInLifetime lifetime;
        const char* text;
    } cases[] = {
        { make([](auto& l) {
             l.state = S::renews;
             l.usesCredential = true;
             l.note = QStringLiteral("N.");
         }),
            "Renews automatically while the app password is valid." },
        { make([](auto& l) { l.state = S::renews; }), "Renews when PELMORA posts. No end date is known." },
        { make([&](auto& l) {
             l.state = S::renews;
             l.lifetime = days(90);
             l.note = QStringLiteral("N.");
         }),
            "Renews when PELMORA posts. It ends if nothing renews it for about 90 days. N." },
        { make([&](auto& l) {
             l.state = S::noDate;
             l.renewsItself = true;
             l.lifetime = days(60);
         }),
            "Ends within 60 days of its last renewal. The date shows after PELMORA first renews it." },
        { make([](auto& l) { l.limit = SignInLimit::none; }), "No end date. Ends only if revoked." },
        { make([](auto& l) {
             l.limit = SignInLimit::none;
             l.note = QStringLiteral("N.");
         }),
            "No end date. N." },
        { make([](auto& l) { l.limit = SignInLimit::date; }), "No date is known yet." },
        { make([](auto& l) {
             l.limit = SignInLimit::idleUnknown;
             l.note = QStringLiteral("N.");
         }),
            "Ends after idle time. N." },
        { make([](auto& l) { l.limit = SignInLimit::undocumented; }), "No published end date." },
        { make([&](auto& l) {
             l.state = S::renewsUntil;
             l.end = end;
             l.about = true;
         }),
            "Renews when PELMORA posts. Unused, it ends about 2026-04-02." },
        { make([&](auto& l) {
             l.state = S::renewsUntil;
             l.end = end;
             l.earlyRevocationPossible = true;
         }),
            "Renews when PELMORA posts, until 2026-04-02 at the latest, then needs reconnecting." },
        { make([&](auto& l) {
             l.state = S::renewsWhenUsed;
             l.end = end;
         }),
            "Renews when PELMORA posts with it. Unused, it ends on 2026-04-02." },
        { make([&](auto& l) {
             // An end that is only estimated must not be stated as a fact, so the sentence says
             // "probably" and advises reconnecting only once a post is refused. The next case has
             // a known date and asks for it outright.
             l.state = S::ended;
             l.end = end;
             l.about = true;
         }),
            "It probably ended about 2026-04-02. If a post is refused, reconnect it." },
        { make([&](auto& l) {
             l.state = S::ended;
             l.end = end;
             l.note = QStringLiteral("N.");
         }),
            "Ended on 2026-04-02. Needs reconnecting. N." },
        { make([&](auto& l) {
             l.state = S::endsOn;
             l.end = end;
             l.about = true;
             l.earlyRevocationPossible = true;
         }),
            "Ends about 2026-04-02 at the latest, then needs reconnecting." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(signInText(c.lifetime, fmt), QString::fromUtf8(c.text));
}

// The name and the handle are joined without saying the same thing twice.
TEST(ConnectionCopy, AccountNamesAndDates)
{
    // "Alice (@alice)" already holds the handle, whatever its case, and stays as it is. "(work)"
    // gives way because "work" is also in the handle, while "(home)" is not in it and stays.
    const struct {
        const char* name;
        const char* handle;
        const char* text;
    } cases[] = {
        { " Alice ", "", "Alice" },
        { "Alice (@alice)", "@ALICE", "Alice (@alice)" },
        { "Alice (work)", "@alice@work.example", "Alice (@alice@work.example)" },
        { "Alice (home)", "@alice@work.example", "Alice (home) (@alice@work.example)" },
        { "Alice", "@bob", "Alice (@bob)" },
    };
    for (const auto& c : cases) {
        auto a = connAccount(QStringLiteral("m"), PlatformTier::openApi, Json::object(), QString::fromUtf8(c.handle),
            QString::fromUtf8(c.name));
        EXPECT_EQ(connectionAccountName(a), QString::fromUtf8(c.text)) << c.name;
    }

    // Auckland is far ahead of UTC, so local and UTC dates differ for the moments used here and a
    // mix-up of the two would show.
    ScopedLocalZone zone(QTimeZone("Pacific/Auckland"));
    // At 22:07 UTC it is already the first of July in Auckland, so the expected 30 June shows that
    // the copy date is in UTC. The year 987 checks the padding to four digits.
    const DateTime t = DateTime::utc(987, 6, 30, 22, 7);
    EXPECT_EQ(connectionCopyDate(t), QStringLiteral("0987-06-30"));
    // Seconds are cut off, not rounded: 09:03:59 stays 09:03.
    EXPECT_EQ(connectionCopyMoment(DateTime::utc(2026, 3, 5, 9, 3, 59)), QStringLiteral("2026-03-05T09:03Z"));
    // In March Auckland is 13 hours ahead, so 13:00 UTC on the fifth is 02:00 on the sixth. The
    // header below uses this local date too.
    EXPECT_EQ(connectionLocalDate(DateTime::utc(2026, 3, 5, 13)), QStringLiteral("2026-03-06"));
    EXPECT_EQ(connectionCopyHeader(QStringLiteral("desk (Linux)"), DateTime::utc(2026, 3, 5, 13)),
        QStringLiteral("Setup copied from desk (Linux) on 2026-03-06"));
}

// The copied text is meant to leave the device, so it names the stored keys but must not hold
// their values.
TEST(ConnectionCopy, OneSetupCarriesNoKey)
{
    auto adapter = std::make_shared<ConnTestAdapter>(QStringLiteral("x"), QStringLiteral("X"));
    ConnectSpec spec;
    spec.tier = PlatformTier::byokApi;
    spec.usesBrowser = true;
    spec.fields = { connField("clientId", "Client ID"), connField("notes", "Notes", FieldKind::multiline),
        connField("client_secret", "Client secret", FieldKind::password, true) };
    adapter->specs = { spec };
    adapter->policy.limit = SignInLimit::none;
    const SecretMap keys = { { QStringLiteral("access_token"), QStringLiteral("AAAA-secret-token") },
        { QStringLiteral("client_secret"), QStringLiteral("cs-0987") } };
    const auto account = connAccount(QStringLiteral("x"), PlatformTier::byokApi,
        { { "clientId", "client-42" }, { "notes", Json::array({ "a", "b" }) } }, QStringLiteral("@al"),
        QStringLiteral("Al"));
    const auto connection
        = describeAccountConnection(account, adapter.get(), DateTime::utc(2026, 3, 1), { .secrets = keys });
    const QString text = connectionSetupText(account, connection, KeysTravel::thisDeviceOnly);
    // The notes are joined with commas instead of line breaks, so each item keeps to one line.
    // That matters when several setups are joined, because there a blank line separates the
    // accounts.
    EXPECT_EQ(text,
        QStringLiteral("X: Al (@al)\n"
                       "How it posts: Automatically, through the official X API and your own developer app\n"
                       "Notes: a, b\n"
                       "Client ID: client-42\n"
                       "Sign-in: No end date. Ends only if revoked.\n"
                       "Keys on this device: Access token, Client secret (Only on this device)\n"
                       "Connected: 2025-11-04"));
    // Going through the map yields its values, so this looks for the secrets themselves and not
    // for their names, which the text may hold.
    for (const auto& secret : keys)
        EXPECT_FALSE(text.contains(secret));
}

// A keychain whose answers the test holds: reads of listed ids never answer, others fail or answer.
class ConnHeldKeychain final : public SecretStore {
public:
    // Looked at before the other two, so a hanging id that is also stored gives its keys only
    // after the gate opens.
    QSet<QString> hanging;
    QSet<QString> failing;
    QHash<QString, SecretMap> stored;
    // The ids in the order they were asked for. An id is added before any wait, so a read that
    // hangs is listed too.
    QStringList asked;
    // One gate shared by all the hanging reads. A test completes it at the end to let them finish.
    std::shared_ptr<Completion> never = std::make_shared<Completion>();

    QCoro::Task<std::optional<SecretMap>> read(const QString& id) override
    {
        // The id comes in by reference and may be gone once the coroutine is suspended, so the
        // copy in its frame is used from here on.
        const QString key = id;
        asked.append(key);
        if (hanging.contains(key)) {
            // The coroutine holds its own share of the gate, which keeps the Completion alive for
            // as long as it waits on it.
            auto gate = never;
            co_await gate->wait();
        }
        if (failing.contains(key))
            throw PelmoraException(QStringLiteral("The keychain refused."));
        // Nothing stored is an ordinary answer and no failure: the account is then told to have no
        // keys, not that they could not be read.
        if (!stored.contains(key))
            co_return std::nullopt;
        co_return stored.value(key);
    }
    QCoro::Task<void> write(const QString&, const SecretMap&) override { co_return; }
    QCoro::Task<void> delete_(const QString&) override { co_return; }
};

// Once the keychain has hung, asking it for the other accounts would only hang again, so the copy
// gives up on the rest but still lists them.
TEST(ConnectionCopy, ATimeOutOnTheSecondOfFiveMarksTheRestUnreadable)
{
    testing::VirtualTime time;
    auto adapter = std::make_shared<ConnTestAdapter>(QStringLiteral("x"), QStringLiteral("X"));
    auto registry = std::make_shared<AdapterRegistry>(QList<std::shared_ptr<PlatformAdapter>> { adapter });
    auto keychain = std::make_shared<ConnHeldKeychain>();
    QList<ConnectedAccount> accounts;
    // Counting from 1 makes the account's number match its block below, because block 0 is the
    // header.
    for (int i = 1; i <= 5; ++i) {
        auto a = connAccount(QStringLiteral("x"), PlatformTier::byokApi);
        a.id = QStringLiteral("a%1").arg(i);
        accounts.append(a);
        // All five have keys, including those that end up unreadable, so the result can come only
        // from the time-out.
        keychain->stored.insert(a.id, { { QStringLiteral("access_token"), QStringLiteral("tok%1").arg(i) } });
    }
    keychain->hanging.insert(QStringLiteral("a2"));

    // The clock and the delay both come from the virtual time, so the limit runs out without the
    // test really waiting.
    const auto result = time.run(allConnectionSetupsText(accounts, QStringLiteral("desk (Linux)"), registry, keychain,
        {}, KeysTravel::synced, { time.clock(), time.delay() }));
    EXPECT_TRUE(result.timedOut);
    // The second account, which hung, and the three that were never asked: 5 - 1 = 4.
    EXPECT_EQ(result.unreadable, 4);
    EXPECT_EQ(keychain->asked, (QStringList { QStringLiteral("a1"), QStringLiteral("a2") }));
    // One single wait of the full limit is recorded for the whole run, not one for each account.
    EXPECT_EQ(time.waits(), std::vector<std::chrono::milliseconds> { connectionKeysReadLimit });
    const QStringList blocks = result.text.split(QStringLiteral("\n\n"));
    ASSERT_EQ(blocks.size(), 6);
    EXPECT_TRUE(blocks[0].startsWith(QStringLiteral("Setup copied from desk (Linux) on ")));
    // The first account was read before the limit ran out, and the later time-out must not take
    // its keys away.
    EXPECT_TRUE(blocks[1].contains(QStringLiteral("Keys on this device: Access token (Synced)")));
    for (int i = 2; i <= 5; ++i)
        EXPECT_TRUE(blocks[i].contains(QStringLiteral("Keys on this device: Could not be read on this device"))) << i;
    // The read of the second account is still suspended. Opening the gate and running out the time
    // lets it end while the keychain and the other locals are alive.
    keychain->never->complete();
    time.runOut();
}

// A refusal is an answer, unlike a hang: it spoils one account and the reading goes on.
TEST(ConnectionCopy, AFailedReadCountsAndTheOthersGoOn)
{
    testing::VirtualTime time;
    auto keychain = std::make_shared<ConnHeldKeychain>();
    QList<ConnectedAccount> accounts;
    for (const char* id : { "a1", "a2", "a3" }) {
        auto a = connAccount(QStringLiteral("gone"), PlatformTier::byokApi);
        a.id = QString::fromLatin1(id);
        accounts.append(a);
    }
    keychain->failing.insert(QStringLiteral("a1"));
    // The second account is neither failing nor stored, so it stands for one that simply has no
    // keys here. The three accounts together cover refused, empty and found.
    keychain->stored.insert(QStringLiteral("a3"), { { QStringLiteral("bot_token"), QStringLiteral("123:abc") } });

    // No registry is passed, so there are no adapters and the label "Bot token" must come from the
    // key's name alone.
    const auto result = time.run(allConnectionSetupsText(accounts, QStringLiteral("Linux"), nullptr, keychain, {},
        KeysTravel::thisDeviceOnly, { time.clock(), time.delay() }));
    EXPECT_FALSE(result.timedOut);
    // Only the refused read counts. The account without stored keys was read well and must not be
    // added.
    EXPECT_EQ(result.unreadable, 1);
    EXPECT_EQ(keychain->asked.size(), 3);
    const QStringList blocks = result.text.split(QStringLiteral("\n\n"));
    ASSERT_EQ(blocks.size(), 4);
    EXPECT_TRUE(blocks[1].contains(QStringLiteral("Could not be read on this device")));
    EXPECT_TRUE(blocks[2].contains(QStringLiteral("Keys on this device: None stored on this device")));
    EXPECT_TRUE(blocks[3].contains(QStringLiteral("Keys on this device: Bot token (Only on this device)")));
    EXPECT_FALSE(result.text.contains(QStringLiteral("123:abc")));
    time.runOut();
}

} // namespace
} // namespace pelmora
