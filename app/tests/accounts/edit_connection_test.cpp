// Changing the settings of a connected account in its connect form: which accounts offer it, the form filled
// in from what the account stored, and saving to the same account with its keys, id and switches kept. A
// real Nostr adapter is used, whose relays here refuse at once.
#include "connect_form_fixture.h"

#include "adapters/nostr/nostr_adapter.h"
#include "adapters/reconnect_input.h"
#include "loopback_server.h"

namespace pelmora {
namespace {

using testing::ConnectFormTest;
using testing::field;
using testing::rowOf;
using testing::waitForTask;

const QString privateKeyHex = QStringLiteral("0000000000000000000000000000000000000000000000000000000000000003");

// One port for the whole run: every relay address of a test names it.
QString closedRelay(const QString& host)
{
    static const quint16 port = testing::LoopbackServer::closedPort();
    return QStringLiteral("ws://%1:%2").arg(host).arg(port);
}

class EditConnectionTest : public ConnectFormTest {
protected:
    void SetUp() override
    {
        ConnectFormTest::SetUp();
        NostrAdapterOptions options;
        options.defaultRelays = QStringList { closedRelay(QStringLiteral("127.0.0.1")) };
        options.relayListRelay = closedRelay(QStringLiteral("127.0.0.1"));
        nostr = std::make_shared<NostrAdapter>(options);
        build({ nostr });
    }

    /// A Nostr account connected through the ordinary form with one relay and no media server, then
    /// switched off; the account as stored.
    ConnectedAccount connectNostr()
    {
        ConnectFormController& f = open(QStringLiteral("nostr"));
        f.setText(QStringLiteral("privateKey"), privateKeyHex);
        f.setText(QStringLiteral("relays"), closedRelay(QStringLiteral("127.0.0.1")));
        f.setText(QStringLiteral("nip96Server"), QString());
        connectNow();
        EXPECT_EQ(f.formError(), QString());
        EXPECT_EQ(connectedIds.size(), 1);
        ConnectedAccount account = storedAccounts().value(0);
        ConnectedAccountChanges off;
        off.enabled = false;
        account = account.copyWith(off);
        waitForTask(services->accounts()->upsert(account));
        known = storedAccounts();
        return account;
    }

    ConnectFormController& edit(const QString& accountId)
    {
        ConnectFormController& f = open(QString());
        QObject::connect(&f, &ConnectFormController::saved, [this](const QString& id) { savedIds.append(id); });
        f.setEditingId(accountId);
        return f;
    }

    QStringList shownKeys()
    {
        QStringList keys;
        for (const auto& row : form->fields()->rows())
            keys.append(row.key);
        return keys;
    }

    std::shared_ptr<NostrAdapter> nostr;
    QStringList savedIds;
};

TEST_F(EditConnectionTest, TheFormShowsOnlyTheChangeableSettingsAsStored)
{
    const ConnectedAccount account = connectNostr();
    ConnectFormController& f = edit(account.id);

    EXPECT_EQ(f.platformId(), QStringLiteral("nostr"));
    EXPECT_EQ(f.tier(), QStringLiteral("openApi"));
    EXPECT_TRUE(f.editing());
    EXPECT_EQ(f.heading(), QStringLiteral("Edit Nostr"));
    EXPECT_EQ(f.actionLabel(), QStringLiteral("Save changes"));
    // The key is neither shown nor read for the form.
    EXPECT_EQ(shownKeys(), (QStringList { QStringLiteral("relays"), QStringLiteral("nip96Server") }));
    EXPECT_EQ(rowOf(f, QStringLiteral("relays")).initial, closedRelay(QStringLiteral("127.0.0.1")));
    // No media server stays none: not the default server the fresh form starts with.
    EXPECT_EQ(rowOf(f, QStringLiteral("nip96Server")).initial, QString());
    EXPECT_TRUE(f.intro().contains(account.handle.value_or(QString())));
}

TEST_F(EditConnectionTest, SavingAddsARelayToTheSameAccountAndKeepsItsKeys)
{
    const ConnectedAccount before = connectNostr();
    const std::optional<SecretMap> keysBefore = storedSecrets(before.id);
    ASSERT_TRUE(keysBefore);
    ConnectFormController& f = edit(before.id);
    const QString second = closedRelay(QStringLiteral("localhost"));
    f.setText(QStringLiteral("relays"), closedRelay(QStringLiteral("127.0.0.1")) + u'\n' + second);
    connectNow();

    EXPECT_EQ(f.formError(), QString()) << f.formError().toStdString();
    EXPECT_EQ(savedIds, QStringList { before.id });
    EXPECT_EQ(connectedIds.size(), 1) << "an edit is not a new connection";
    const QList<ConnectedAccount> after = storedAccounts();
    ASSERT_EQ(after.size(), 1);
    const ConnectedAccount& account = after.first();
    EXPECT_EQ(account.id, before.id);
    EXPECT_EQ(account.createdAt, before.createdAt);
    EXPECT_FALSE(account.enabled);
    EXPECT_EQ(account.displayName, before.displayName);
    EXPECT_EQ(NostrAdapter::relaysOf(account), (QStringList { closedRelay(QStringLiteral("127.0.0.1")), second }));
    EXPECT_EQ(NostrAdapter::nip96Of(account), QString());
    EXPECT_EQ(account.configString(QStringLiteral("pubkey")), before.configString(QStringLiteral("pubkey")));
    EXPECT_EQ(storedSecrets(before.id), keysBefore) << "the keys, and when they were stored, stay as they were";
    EXPECT_TRUE(toasts.contains(QStringLiteral("check:Nostr settings saved")));
}

TEST_F(EditConnectionTest, SettingsThatAFreshConnectRefusesChangeNothing)
{
    struct Case {
        const char* name;
        QString relays;
        QString server;
        QString field;
    };
    const QList<Case> cases {
        { "plain http relay", QStringLiteral("http://relay.example"), QString(), QStringLiteral("relays") },
        { "media server that is no address", QString(), QStringLiteral("ftp://files.example"),
            QStringLiteral("nip96Server") },
    };
    const ConnectedAccount before = connectNostr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectFormController& f = edit(before.id);
        if (!c.relays.isEmpty())
            f.setText(QStringLiteral("relays"), c.relays);
        if (!c.server.isEmpty())
            f.setText(QStringLiteral("nip96Server"), c.server);
        connectNow();
        EXPECT_FALSE(rowOf(f, c.field).error.isEmpty());
        EXPECT_TRUE(savedIds.isEmpty());
        const QList<ConnectedAccount> after = storedAccounts();
        ASSERT_EQ(after.size(), 1);
        EXPECT_EQ(after.first().toJson(), before.toJson());
    }
}

TEST_F(EditConnectionTest, AnAccountWhoseKeysAreGoneIsNotChanged)
{
    const ConnectedAccount before = connectNostr();
    waitForTask(keychain->delete_(before.id));
    ConnectFormController& f = edit(before.id);
    f.setText(QStringLiteral("relays"), closedRelay(QStringLiteral("localhost")));
    connectNow();

    EXPECT_TRUE(f.formError().contains(QStringLiteral("not on this device"))) << f.formError().toStdString();
    EXPECT_TRUE(savedIds.isEmpty());
    EXPECT_EQ(storedAccounts().value(0).toJson(), before.toJson());
}

TEST_F(EditConnectionTest, OnlyKeyAccountsOfANetworkThatNamesChangeableFieldsOfferIt)
{
    ConnectedAccount key;
    key.id = QStringLiteral("nostr-1");
    key.platformId = QStringLiteral("nostr");
    key.tier = PlatformTier::openApi;
    ConnectedAccount handoff = key;
    handoff.tier = PlatformTier::handoff;
    EXPECT_TRUE(canEditConnection(*nostr, key));
    EXPECT_FALSE(canEditConnection(*nostr, handoff));
    EXPECT_TRUE(editableConnectFields(QStringLiteral("mastodon"), PlatformTier::openApi).isEmpty());

    ConnectSpec spec;
    spec.tier = PlatformTier::openApi;
    spec.fields = { field(QStringLiteral("server"), QStringLiteral("Server"), FieldKind::url),
        field(QStringLiteral("secret"), QStringLiteral("Secret"), FieldKind::password, true, true) };
    ConnectSpec browser = spec;
    browser.usesBrowser = true;
    struct Case {
        const char* name;
        std::optional<ConnectSpec> spec;
        PlatformTier tier;
        QStringList named;
        QStringList changeable;
    };
    const QStringList both { QStringLiteral("server"), QStringLiteral("secret") };
    for (const Case& c :
        { Case { "a setting and a key", spec, PlatformTier::openApi, both, { QStringLiteral("server") } },
            Case { "nothing named", spec, PlatformTier::openApi, {}, {} },
            Case { "a browser sign-in", browser, PlatformTier::openApi, both, {} },
            Case { "a spec of another tier", spec, PlatformTier::byokApi, both, {} },
            Case { "no spec", std::nullopt, PlatformTier::openApi, both, {} } }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(changeableFields(c.spec, c.tier, c.named), c.changeable);
    }
}

TEST(StoredConnectAnswers, StoredSettingsReadAsTheFormShowsThem)
{
    ConnectSpec spec;
    spec.tier = PlatformTier::openApi;
    spec.fields = { field(QStringLiteral("relays"), QStringLiteral("Relays"), FieldKind::multiline),
        field(QStringLiteral("nip96Server"), QStringLiteral("Server"), FieldKind::url),
        field(QStringLiteral("privateKey"), QStringLiteral("Key"), FieldKind::password, true, true),
        field(QStringLiteral("port"), QStringLiteral("Port"), FieldKind::number),
        field(QStringLiteral("missing"), QStringLiteral("Missing"), FieldKind::text) };
    ConnectedAccount account;
    account.config = Json { { "relays", Json::array({ "wss://a.example", " wss://b.example " }) },
        { "nip96_server", "  " }, { "port", 8080 } };
    const SecretMap keys { { QStringLiteral("privateKey"), QStringLiteral(" k ") } };

    const ConnectInput answers = storedConnectAnswers(spec, account, keys, {});
    EXPECT_EQ(answers.value(QStringLiteral("relays")), QStringLiteral("wss://a.example\nwss://b.example"));
    ASSERT_TRUE(answers.contains(QStringLiteral("nip96Server")));
    EXPECT_EQ(answers.value(QStringLiteral("nip96Server")), QString());
    EXPECT_EQ(answers.value(QStringLiteral("privateKey")), QStringLiteral(" k "));
    EXPECT_EQ(answers.value(QStringLiteral("port")), QStringLiteral("8080"));
    EXPECT_FALSE(answers.contains(QStringLiteral("missing")));
}

} // namespace
} // namespace pelmora
