// The connect form over fake networks: its fields, checks, values, browser or token sign-in, the replace
// question, and how each failure of connecting is shown.
#include "connect_form_fixture.h"

#include "adapters/inkbunny/inkbunny_adapter.h"
#include "auth/oauth2.h"
#include "http/http_errors.h"

#include <QAbstractItemModelTester>

namespace pelmora {
namespace {

using testing::ConnectFormTest;
using testing::field;
using testing::FormAdapter;
using testing::rowOf;
using testing::waitForTask;

ConnectedAccount accountOf(const QString& id, std::optional<QString> handle, PlatformTier tier = PlatformTier::openApi)
{
    ConnectedAccount a;
    a.id = id;
    a.platformId = QStringLiteral("test");
    a.tier = tier;
    a.displayName = QStringLiteral("Blue Fox");
    a.handle = std::move(handle);
    a.createdAt = DateTime::utc(2026, 1, 2);
    return a;
}

std::shared_ptr<FormAdapter> adapterWith(QList<ConnectField> fields, bool usesBrowser = false)
{
    auto adapter = std::make_shared<FormAdapter>();
    ConnectSpec spec;
    spec.tier = PlatformTier::openApi;
    spec.fields = std::move(fields);
    spec.usesBrowser = usesBrowser;
    spec.allowsLoopback = true;
    ConnectSpec handoff;
    handoff.tier = PlatformTier::handoff;
    adapter->specs = { spec, handoff };
    return adapter;
}

std::function<QCoro::Task<ConnectResult>(PlatformTier, ConnectInput, AdapterContext&)> returns(
    ConnectedAccount account, SecretMap secrets = { { QStringLiteral("token"), QStringLiteral("t-1") } })
{
    return [account, secrets](PlatformTier, ConnectInput, AdapterContext&) -> QCoro::Task<ConnectResult> {
        co_return ConnectResult { account, secrets };
    };
}

TEST_F(ConnectFormTest, FieldsShowTheirLabelsHidingKeysAndKeyboards)
{
    ConnectField note = field(QStringLiteral("note"), QStringLiteral("Note"), FieldKind::multiline, false, true);
    ConnectField pin = field(QStringLiteral("pin"), QStringLiteral("PIN"), FieldKind::number, true);
    pin.placeholder = QStringLiteral("1234");
    pin.help = QStringLiteral("The **four** digits.");
    build({ adapterWith({ field(QStringLiteral("server"), QStringLiteral("Server"), FieldKind::url, true),
        field(QStringLiteral("name"), QStringLiteral("Name"), FieldKind::text),
        field(QStringLiteral("extra"), QStringLiteral("Extra (Optional)"), FieldKind::text),
        field(QStringLiteral("password"), QStringLiteral("Password"), FieldKind::password, true),
        field(QStringLiteral("api_key"), QStringLiteral("API key"), FieldKind::text, true, true), note, pin }) });
    auto& f = open(QStringLiteral("test"));
    QAbstractItemModelTester tester(f.fields(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    struct Case {
        QString key, label, keyboard;
        bool hidden, canReveal, keyIcon, monospace;
        int minLines, maxLines;
    };
    const QList<Case> cases = {
        { QStringLiteral("server"), QStringLiteral("Server"), QStringLiteral("url"), false, false, false, false, 1, 1 },
        { QStringLiteral("name"), QStringLiteral("Name (optional)"), QStringLiteral("text"), false, false, false, false,
            1, 1 },
        { QStringLiteral("extra"), QStringLiteral("Extra (Optional)"), QStringLiteral("text"), false, false, false,
            false, 1, 1 },
        { QStringLiteral("password"), QStringLiteral("Password"), QStringLiteral("text"), true, true, false, true, 1,
            1 },
        { QStringLiteral("api_key"), QStringLiteral("API key"), QStringLiteral("text"), true, true, true, true, 1, 1 },
        // A secret multi-line field is never hidden, but keeps its key icon.
        { QStringLiteral("note"), QStringLiteral("Note (optional)"), QStringLiteral("multiline"), false, false, true,
            true, 3, 6 },
        { QStringLiteral("pin"), QStringLiteral("PIN"), QStringLiteral("number"), false, false, false, false, 1, 1 },
    };
    ASSERT_EQ(f.fields()->rowCount(), cases.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        const ConnectFieldRow& row = rowOf(f, c.key);
        EXPECT_EQ(row.label, c.label);
        EXPECT_EQ(row.keyboard, c.keyboard);
        EXPECT_EQ(row.hidden, c.hidden);
        EXPECT_EQ(row.canReveal, c.canReveal);
        EXPECT_EQ(row.keyIcon, c.keyIcon);
        EXPECT_EQ(row.monospace, c.monospace);
        EXPECT_EQ(row.minLines, c.minLines);
        EXPECT_EQ(row.maxLines, c.maxLines);
    }
    EXPECT_EQ(rowOf(f, QStringLiteral("pin")).hint, u"1234");
    EXPECT_EQ(rowOf(f, QStringLiteral("pin")).help, u"The **four** digits.");

    // The eye shows the value and hides it again; rows keep their places.
    f.toggleReveal(QStringLiteral("password"));
    EXPECT_FALSE(rowOf(f, QStringLiteral("password")).hidden);
    EXPECT_TRUE(rowOf(f, QStringLiteral("api_key")).hidden);
    f.toggleReveal(QStringLiteral("password"));
    EXPECT_TRUE(rowOf(f, QStringLiteral("password")).hidden);
    EXPECT_EQ(f.fields()->rowOf(QStringLiteral("password")), 3);
}

TEST(ConnectFieldChecks, EachKindChecksItsValue)
{
    struct Case {
        FieldKind kind;
        bool required;
        QString value;
        QString expected; // empty: passes
    };
    const QString notAddress = QStringLiteral("That does not look like a web address");
    const QList<Case> cases = {
        { FieldKind::text, true, QStringLiteral(""), QStringLiteral("Server is required") },
        { FieldKind::text, true, QStringLiteral("   "), QStringLiteral("Server is required") },
        { FieldKind::password, true, QStringLiteral(" \t"), QStringLiteral("Server is required") },
        { FieldKind::text, false, QStringLiteral(""), {} },
        { FieldKind::url, true, QStringLiteral("example.org"), {} },
        { FieldKind::url, false, QStringLiteral("  https://social.example/@me "), {} },
        { FieldKind::url, false, QStringLiteral("https://"), notAddress },
        { FieldKind::url, false, QStringLiteral("http://exa mple.org"), notAddress },
        { FieldKind::url, true, QStringLiteral(""), QStringLiteral("Server is required") },
        { FieldKind::url, false, QStringLiteral(""), {} },
        { FieldKind::number, false, QStringLiteral("twelve"), {} },
        { FieldKind::multiline, true, QStringLiteral("\n"), QStringLiteral("Server is required") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(enumName(c.kind).toStdString() + " '" + c.value.toStdString() + "'");
        const auto problem
            = checkConnectField(field(QStringLiteral("server"), QStringLiteral("Server"), c.kind, c.required), c.value);
        EXPECT_EQ(problem.value_or(QString()), c.expected);
    }
}

TEST_F(ConnectFormTest, ChecksStopTheConnectionAndMarkTheFields)
{
    ConnectField plan = field(QStringLiteral("plan"), QStringLiteral("Plan"), FieldKind::select, true);
    plan.choices = QStringList {};
    auto adapter = adapterWith({ field(QStringLiteral("server"), QStringLiteral("Server"), FieldKind::url, true), plan,
        field(QStringLiteral("name"), QStringLiteral("Name"), FieldKind::text) });
    build({ adapter });
    auto& f = open(QStringLiteral("test"));
    f.setText(QStringLiteral("server"), QStringLiteral("https://"));
    connectNow();

    EXPECT_TRUE(adapter->inputs.isEmpty());
    EXPECT_EQ(rowOf(f, QStringLiteral("server")).error, u"That does not look like a web address");
    // A required select without choices can never pass.
    EXPECT_EQ(rowOf(f, QStringLiteral("plan")).error, u"Plan is required");
    EXPECT_EQ(rowOf(f, QStringLiteral("name")).error, u"");
    EXPECT_FALSE(f.busy());
    EXPECT_TRUE(f.status().isEmpty());
}

TEST_F(ConnectFormTest, ValuesStartFromTheDefaultsAndKeepSecretsAsTyped)
{
    ConnectField on = field(QStringLiteral("on"), QStringLiteral("On"), FieldKind::boolean);
    on.defaultValue = QStringLiteral("true");
    ConnectField off = field(QStringLiteral("off"), QStringLiteral("Off"), FieldKind::boolean);
    off.defaultValue = QStringLiteral("TRUE");
    ConnectField picked = field(QStringLiteral("picked"), QStringLiteral("Picked"), FieldKind::select);
    picked.choices = QStringList { QStringLiteral("a"), QStringLiteral("b") };
    picked.defaultValue = QStringLiteral("b");
    ConnectField first = field(QStringLiteral("first"), QStringLiteral("First"), FieldKind::select);
    first.choices = QStringList { QStringLiteral("x"), QStringLiteral("y") };
    ConnectField none = field(QStringLiteral("none"), QStringLiteral("None"), FieldKind::select);
    ConnectField named = field(QStringLiteral("name"), QStringLiteral("Name"), FieldKind::text);
    named.defaultValue = QStringLiteral("  me  ");
    auto adapter = adapterWith({ on, off, picked, first, none, named,
        field(QStringLiteral("password"), QStringLiteral("Password"), FieldKind::password),
        field(QStringLiteral("key"), QStringLiteral("Key"), FieldKind::text, false, true),
        field(QStringLiteral("blank"), QStringLiteral("Blank"), FieldKind::password),
        field(QStringLiteral("server"), QStringLiteral("Server"), FieldKind::url) });
    adapter->onConnect = returns(accountOf(QStringLiteral("acct-1"), QStringLiteral("@me")));
    build({ adapter });
    auto& f = open(QStringLiteral("test"));
    f.setText(QStringLiteral("password"), QStringLiteral(" pw "));
    f.setText(QStringLiteral("key"), QStringLiteral("\tk-1 "));
    f.setText(QStringLiteral("blank"), QStringLiteral("   "));
    connectNow();

    ASSERT_EQ(adapter->inputs.size(), 1);
    const ConnectInput expected = { { QStringLiteral("on"), QStringLiteral("true") },
        { QStringLiteral("off"), QStringLiteral("false") }, { QStringLiteral("picked"), QStringLiteral("b") },
        { QStringLiteral("first"), QStringLiteral("x") }, { QStringLiteral("name"), QStringLiteral("me") },
        { QStringLiteral("password"), QStringLiteral(" pw ") }, { QStringLiteral("key"), QStringLiteral("\tk-1 ") },
        { QStringLiteral("blank"), QStringLiteral("") }, { QStringLiteral("server"), QStringLiteral("") } };
    EXPECT_EQ(adapter->inputs.first(), expected);
    EXPECT_EQ(connectedIds, QStringList { QStringLiteral("acct-1") });
}

TEST_F(ConnectFormTest, InkbunnysSignInFormTrimsTheUsernameAndSendsThePasswordAsTyped)
{
    // The real form of a network whose password goes to the network once: spaces at its ends are part of it.
    const QList<ConnectSpec> specs = InkbunnyAdapter().connectSpecs();
    ASSERT_FALSE(specs.isEmpty());
    auto adapter = adapterWith(specs.first().fields);
    adapter->onConnect = returns(accountOf(QStringLiteral("inkbunny:48392"), QStringLiteral("Vyxen")));
    build({ adapter });
    auto& f = open(QStringLiteral("test"));
    f.setText(QStringLiteral("username"), QStringLiteral("  Vyxen\t"));
    f.setText(QStringLiteral("password"), QStringLiteral(" correct horse  "));
    connectNow();

    ASSERT_EQ(adapter->inputs.size(), 1);
    const ConnectInput expected = { { QStringLiteral("username"), QStringLiteral("Vyxen") },
        { QStringLiteral("password"), QStringLiteral(" correct horse  ") } };
    EXPECT_EQ(adapter->inputs.first(), expected);
    // Only the session the network gives back is kept; the form stores no password.
    const std::optional<SecretMap> kept = storedSecrets(QStringLiteral("inkbunny:48392"));
    EXPECT_TRUE(!kept || !kept->contains(QStringLiteral("password")));
}

TEST_F(ConnectFormTest, APastedTokenWinsOverTheBrowserSignIn)
{
    auto adapter = adapterWith(
        { field(QStringLiteral("server"), QStringLiteral("Server"), FieldKind::url),
            field(QStringLiteral("access_token"), QStringLiteral("Access token"), FieldKind::password, false, true) },
        true);
    build({ adapter });
    auto& f = open(QStringLiteral("test"));
    int changes = 0;
    QObject::connect(&f, &ConnectFormController::changed, [&] { ++changes; });

    EXPECT_TRUE(f.usesBrowser());
    EXPECT_EQ(f.actionLabel(), u"Sign in with Test");
    EXPECT_EQ(f.actionIcon(), u"open_in_new");
    EXPECT_EQ(f.redirectUri(), u"http://127.0.0.1:52771/callback");
    // With a token field, only the offer to show the address, until it is taken.
    EXPECT_EQ(f.redirectMode(), u"button");

    f.setText(QStringLiteral("access_token"), QStringLiteral("  tok  "));
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(f.usesBrowser());
    EXPECT_EQ(f.actionLabel(), u"Connect");
    EXPECT_EQ(f.actionIcon(), u"link");
    EXPECT_EQ(f.redirectMode(), u"none");
    f.setText(QStringLiteral("access_token"), QStringLiteral("  tok2"));
    EXPECT_EQ(changes, 1);

    f.setText(QStringLiteral("access_token"), QStringLiteral("  "));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(f.actionLabel(), u"Sign in with Test");
    f.showRedirect();
    EXPECT_EQ(f.redirectMode(), u"block");
    EXPECT_EQ(f.redirectNote(),
        u"If you create your own developer app, register exactly this address as its redirect (callback) URL.");
    f.copyRedirect();
    EXPECT_EQ(copied, QStringList { QStringLiteral("http://127.0.0.1:52771/callback") });
    EXPECT_EQ(toasts, QStringList { QStringLiteral("check:Redirect URI copied") });

    f.setText(QStringLiteral("access_token"), QStringLiteral("tok"));
    connectNow();
    ASSERT_EQ(adapter->inputs.size(), 1);
    EXPECT_EQ(adapter->inputs.first().value(QStringLiteral("access_token")), u"tok");
}

TEST_F(ConnectFormTest, ABrowserSignInWithoutTokenFieldShowsTheAddressAtOnce)
{
    auto adapter = adapterWith({ field(QStringLiteral("server"), QStringLiteral("Server"), FieldKind::url) }, true);
    adapter->specs[0].redirectNote = QStringLiteral("Register this one.");
    build({ adapter });
    auto& f = open(QStringLiteral("test"));
    EXPECT_EQ(f.redirectMode(), u"block");
    EXPECT_EQ(f.redirectNote(), u"Register this one.");

    auto& handoff = open(QStringLiteral("test"), PlatformTier::handoff);
    EXPECT_EQ(handoff.redirectMode(), u"none");
    EXPECT_EQ(handoff.actionLabel(), u"Add Test");
}

TEST_F(ConnectFormTest, ThePlanNoteShowsForPlansTheNetworkReports)
{
    auto adapter = adapterWith({});
    build({ adapter });
    EXPECT_EQ(open(QStringLiteral("test")).planNote(), u"");
    SubscriptionPlans plans;
    plans.tiers = { SubscriptionTier {} };
    plans.help = QStringLiteral("Your plan is read from Test.");
    adapter->plans = plans;
    EXPECT_EQ(open(QStringLiteral("test")).planNote(), u"");
    plans.detectedBy = QStringLiteral("Test");
    adapter->plans = plans;
    EXPECT_EQ(open(QStringLiteral("test")).planNote(), u"Your plan is read from Test.");
}

TEST_F(ConnectFormTest, ConnectingStoresStampedKeysThenTheAccount)
{
    auto adapter = adapterWith({});
    ConnectedAccount account = accountOf(QStringLiteral("acct-1"), QStringLiteral("@me"));
    account.lastError = QStringLiteral("old trouble");
    adapter->onConnect = [account](PlatformTier, ConnectInput, AdapterContext& context) -> QCoro::Task<ConnectResult> {
        context.progress(QStringLiteral("Reading your profile"));
        co_return ConnectResult { account, { { QStringLiteral("token"), QStringLiteral("t-1") } } };
    };
    build({ adapter });
    auto& f = open(QStringLiteral("test"));
    QStringList statuses;
    QObject::connect(&f, &ConnectFormController::changed, [&] {
        if (!f.status().isEmpty() && !statuses.contains(f.status()))
            statuses.append(f.status());
    });
    connectNow();

    EXPECT_EQ(statuses, (QStringList { QStringLiteral("Checking…"), QStringLiteral("Reading your profile") }));
    const auto keys = storedSecrets(QStringLiteral("acct-1"));
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->value(QStringLiteral("token")), u"t-1");
    EXPECT_EQ(*keys, stampNewSignIn({ { QStringLiteral("token"), QStringLiteral("t-1") } }, now))
        << "the keys are stamped as a new sign-in";
    EXPECT_GT(keys->size(), 1);
    const auto accounts = storedAccounts();
    ASSERT_EQ(accounts.size(), 1);
    EXPECT_EQ(accounts.first().id, u"acct-1");
    EXPECT_EQ(accounts.first().lastError, std::nullopt);
    EXPECT_EQ(connectedIds, QStringList { QStringLiteral("acct-1") });
    EXPECT_FALSE(f.busy());
    EXPECT_EQ(f.status(), u"");
}

// A connect that found the account of doubtful use (no server answered) keeps it only when the person says so.
TEST_F(ConnectFormTest, ADoubtfulAccountIsKeptOnlyWhenThePersonChooses)
{
    struct Case {
        const char* name;
        std::optional<QVariant> answer;
        std::optional<QString> field;
        bool kept;
    };
    const Case cases[] = {
        { "kept", QVariant(true), QStringLiteral("relays"), true },
        { "declined", QVariant(false), QStringLiteral("relays"), false },
        { "dismissed, no field to mark", std::nullopt, std::nullopt, false },
    };
    auto adapter = adapterWith({ field(QStringLiteral("relays"), QStringLiteral("Relays"), FieldKind::multiline) });
    build({ adapter });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectDoubt doubt;
        doubt.title = QStringLiteral("No relay answered");
        doubt.question = QStringLiteral("None answered. Keep this account anyway?");
        doubt.keepLabel = QStringLiteral("Keep it");
        doubt.declined = QStringLiteral("None answered. Connect again.");
        doubt.field = c.field;
        const ConnectedAccount account = accountOf(QStringLiteral("acct-1"), QStringLiteral("@me"));
        adapter->onConnect
            = [account, doubt](PlatformTier, ConnectInput, AdapterContext&) -> QCoro::Task<ConnectResult> {
            co_return ConnectResult { account, { { QStringLiteral("token"), QStringLiteral("t-1") } }, doubt };
        };
        asked.clear();
        connectedIds.clear();
        answer = c.answer;
        auto& f = open(QStringLiteral("test"));
        connectNow();

        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0].value(QStringLiteral("title")).toString(), u"No relay answered");
        EXPECT_EQ(asked[0].value(QStringLiteral("message")).toString(), u"None answered. Keep this account anyway?");
        EXPECT_EQ(asked[0].value(QStringLiteral("confirmLabel")).toString(), u"Keep it");
        EXPECT_EQ(storedAccounts().size(), c.kept ? 1 : 0);
        EXPECT_EQ(storedSecrets(QStringLiteral("acct-1")).has_value(), c.kept);
        EXPECT_EQ(connectedIds.size(), c.kept ? 1 : 0);
        const QString shown = c.field ? rowOf(f, *c.field).error : f.formError();
        EXPECT_EQ(shown, c.kept ? QString() : QStringLiteral("None answered. Connect again."));
        EXPECT_FALSE(f.busy());
        waitForTask(services->accounts()->delete_(QStringLiteral("acct-1")));
        waitForTask(keychain->delete_(QStringLiteral("acct-1")));
    }
}

enum class Existing { sameId, sameHandleReplace, sameHandleCancel, otherTier, formGone };

class ConnectReplaceTest : public ConnectFormTest, public ::testing::WithParamInterface<Existing> { };

TEST_P(ConnectReplaceTest, AnAccountAlreadyConnectedIsReplacedUnderItsId)
{
    const Existing c = GetParam();
    auto adapter = adapterWith({});
    ConnectedAccount fresh = accountOf(
        c == Existing::sameId ? QStringLiteral("old") : QStringLiteral("new"), QStringLiteral("@me@example"));
    fresh.displayName = QStringLiteral("New Fox");
    fresh.config = Json { { "server", "example" } };
    adapter->onConnect = returns(fresh);
    // The form goes away while the network is still answering.
    Completion answered;
    if (c == Existing::formGone) {
        adapter->onConnect
            = [fresh, &answered](PlatformTier, ConnectInput, AdapterContext&) -> QCoro::Task<ConnectResult> {
            co_await answered.wait();
            co_return ConnectResult { fresh, { { QStringLiteral("token"), QStringLiteral("t-1") } } };
        };
    }
    build({ adapter });
    ConnectedAccount old = accountOf(QStringLiteral("old"), QStringLiteral("@me@example"),
        c == Existing::otherTier ? PlatformTier::handoff : PlatformTier::openApi);
    old.config = Json { { "kept", true } };
    old.enabled = false;
    waitForTask(services->accounts()->upsert(old));
    waitForTask(keychain->write(QStringLiteral("old"), { { QStringLiteral("token"), QStringLiteral("old-token") } }));
    known = { accountOf(QStringLiteral("other"), std::nullopt), old };
    if (c == Existing::sameHandleCancel)
        answer = std::nullopt;

    auto& f = open(QStringLiteral("test"));
    if (c == Existing::formGone) {
        auto task = f.connectTask();
        form.reset();
        answered.complete();
        waitForTask(std::move(task));
    } else {
        connectNow();
    }

    const bool questioned = c == Existing::sameHandleReplace || c == Existing::sameHandleCancel;
    ASSERT_EQ(asked.size(), questioned ? 1 : 0);
    if (questioned) {
        EXPECT_EQ(asked[0].value(QStringLiteral("title")).toString(), u"Replace the existing account?");
        EXPECT_EQ(asked[0].value(QStringLiteral("message")).toString(),
            u"@me@example is already connected. Replace its sign-in with this one? Your posts keep pointing to it.");
        EXPECT_EQ(asked[0].value(QStringLiteral("confirmLabel")).toString(), u"Replace");
        EXPECT_FALSE(asked[0].value(QStringLiteral("destructive")).toBool());
    }
    QStringList ids;
    for (const auto& a : storedAccounts())
        ids.append(a.id);
    switch (c) {
    case Existing::sameId:
    case Existing::sameHandleReplace: {
        EXPECT_EQ(ids, QStringList { QStringLiteral("old") });
        const auto stored = waitForTask(services->accounts()->get(QStringLiteral("old")));
        ASSERT_TRUE(stored);
        // Nothing of the replaced account survives but its id.
        EXPECT_EQ(stored->displayName, u"New Fox");
        EXPECT_EQ(stored->config, (Json { { "server", "example" } }));
        EXPECT_TRUE(stored->enabled);
        EXPECT_EQ(storedSecrets(QStringLiteral("old"))->value(QStringLiteral("token")), u"t-1");
        EXPECT_FALSE(storedSecrets(QStringLiteral("new")));
        EXPECT_EQ(connectedIds, QStringList { QStringLiteral("old") });
        break;
    }
    case Existing::sameHandleCancel:
        EXPECT_EQ(ids, QStringList { QStringLiteral("old") });
        EXPECT_EQ(storedSecrets(QStringLiteral("old"))->value(QStringLiteral("token")), u"old-token");
        EXPECT_FALSE(storedSecrets(QStringLiteral("new")));
        EXPECT_TRUE(connectedIds.isEmpty());
        EXPECT_FALSE(f.busy());
        EXPECT_TRUE(f.formError().isEmpty());
        break;
    case Existing::otherTier:
    case Existing::formGone:
        // No question: a form no longer shown stores the account under its own id.
        EXPECT_EQ(ids, (QStringList { QStringLiteral("old"), QStringLiteral("new") }));
        EXPECT_EQ(storedSecrets(QStringLiteral("new"))->value(QStringLiteral("token")), u"t-1");
        EXPECT_EQ(connectedIds.size(), c == Existing::formGone ? 0 : 1);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConnectReplaceTest,
    ::testing::Values(Existing::sameId, Existing::sameHandleReplace, Existing::sameHandleCancel, Existing::otherTier,
        Existing::formGone));

enum class Failure {
    fieldNamed,
    fieldUnknown,
    noField,
    cancelled,
    oauthDescription,
    oauthCode,
    oauthMessage,
    http,
    httpEcho,
    other,
    otherEcho
};

class ConnectFailureTest : public ConnectFormTest, public ::testing::WithParamInterface<Failure> { };

TEST_P(ConnectFailureTest, EachFailureIsShownWhereThePersonCanActOnIt)
{
    const Failure c = GetParam();
    auto adapter = adapterWith({ field(QStringLiteral("server"), QStringLiteral("Server"), FieldKind::text),
        field(QStringLiteral("password"), QStringLiteral("Password"), FieldKind::password) });
    adapter->onConnect = [c](PlatformTier, ConnectInput, AdapterContext&) -> QCoro::Task<ConnectResult> {
        switch (c) {
        case Failure::fieldNamed:
            throw ConnectException(QStringLiteral("No server there"), QStringLiteral("server"));
        case Failure::fieldUnknown:
            throw ConnectException(QStringLiteral("No such thing"), QStringLiteral("elsewhere"));
        case Failure::noField:
            throw ConnectException(QStringLiteral("Try again later"));
        case Failure::cancelled:
            throw AuthCancelled(QStringLiteral("Sign-in was cancelled"));
        case Failure::oauthDescription:
            throw OAuthException(
                QStringLiteral("Token refused"), QStringLiteral("invalid_grant"), QStringLiteral("The code expired"));
        case Failure::oauthCode:
            throw OAuthException(QStringLiteral("Token refused"), QStringLiteral("invalid_grant"));
        case Failure::oauthMessage:
            throw OAuthException(QStringLiteral("Token refused"));
        case Failure::http: {
            PelmoraResponse response;
            response.statusCode = 502;
            response.bodyBytes = QByteArray(299, 'a') + "\xc3\xa9" + QByteArray(700, 'b') + "\xff";
            throw HttpFailure(response);
        }
        case Failure::httpEcho: {
            // A server that echoes what it was sent: the key must not reach the form, nor the copy of it.
            PelmoraResponse response;
            response.statusCode = 400;
            response.bodyBytes = R"({"error":"bad_key","privateKey":")"
                                 "67dea2ed018072d675f5415ecfaed7d2597555e202d85b3d65ea4e58d2d92ffa\"}";
            throw HttpFailure(response);
        }
        case Failure::other:
            throw std::runtime_error("disk on fire");
        case Failure::otherEcho:
            throw std::runtime_error("refresh_token=r-sekrit-1 refused");
        }
        co_return ConnectResult {};
    };
    build({ adapter });
    auto& f = open(QStringLiteral("test"));
    f.setText(QStringLiteral("server"), QStringLiteral("somewhere"));
    f.setText(QStringLiteral("password"), QStringLiteral("hunter2"));
    connectNow();

    struct Shown {
        QString server, form, toast;
    };
    const QString body = QString(299, u'a') + QChar(0xe9);
    const std::map<Failure, Shown> expected = {
        { Failure::fieldNamed, { QStringLiteral("No server there"), {}, {} } },
        { Failure::fieldUnknown, { {}, QStringLiteral("No such thing"), {} } },
        { Failure::noField, { {}, QStringLiteral("Try again later"), {} } },
        { Failure::cancelled, { {}, {}, QStringLiteral("info:Sign-in was cancelled") } },
        { Failure::oauthDescription, { {}, QStringLiteral("Sign-in failed: The code expired"), {} } },
        { Failure::oauthCode, { {}, QStringLiteral("Sign-in failed: invalid_grant"), {} } },
        { Failure::oauthMessage, { {}, QStringLiteral("Sign-in failed: Token refused"), {} } },
        { Failure::http, { {}, QStringLiteral("The server answered HTTP 502. ") + body, {} } },
        { Failure::httpEcho,
            { {}, QStringLiteral(R"(The server answered HTTP 400. {"error":"bad_key","privateKey":"…"})"), {} } },
        { Failure::other, { {}, QStringLiteral("disk on fire"), {} } },
        { Failure::otherEcho, { {}, QStringLiteral("refresh_token=… refused"), {} } },
    };
    const Shown& want = expected.at(c);
    EXPECT_EQ(rowOf(f, QStringLiteral("server")).error, want.server);
    EXPECT_EQ(f.formError(), want.form);
    EXPECT_EQ(toasts.join(u'|'), want.toast);
    EXPECT_FALSE(f.busy());
    EXPECT_EQ(f.status(), u"");
    EXPECT_TRUE(storedAccounts().isEmpty());
    EXPECT_TRUE(connectedIds.isEmpty());
    // The inputs stay as typed; the password never reaches a message.
    EXPECT_EQ(f.textOf(QStringLiteral("server")), u"somewhere");
    EXPECT_FALSE(f.formError().contains(QStringLiteral("hunter2")));
    // What the form shows is what it copies.
    if (!want.form.isEmpty()) {
        f.copyFormError();
        EXPECT_EQ(copied.value(0), want.form);
    }

    // Editing a field clears the form error and that field's own error.
    f.setText(QStringLiteral("server"), QStringLiteral("somewhere else"));
    EXPECT_EQ(f.formError(), u"");
    EXPECT_EQ(rowOf(f, QStringLiteral("server")).error, u"");
}

INSTANTIATE_TEST_SUITE_P(Cases, ConnectFailureTest,
    ::testing::Values(Failure::fieldNamed, Failure::fieldUnknown, Failure::noField, Failure::cancelled,
        Failure::oauthDescription, Failure::oauthCode, Failure::oauthMessage, Failure::http, Failure::httpEcho,
        Failure::other, Failure::otherEcho));

TEST_F(ConnectFormTest, AFailedKeyWriteStoresNoAccountAndTheActionWorksAgain)
{
    class FailingOnce : public SecretStore {
    public:
        std::shared_ptr<InMemorySecretStore> inner = std::make_shared<InMemorySecretStore>();
        bool fail = true;
        QCoro::Task<std::optional<SecretMap>> read(const QString& id) override { return inner->read(id); }
        QCoro::Task<void> write(const QString& id, const SecretMap& s) override
        {
            if (fail) {
                fail = false;
                throw PelmoraException(QStringLiteral("The keychain is locked"));
            }
            co_await inner->write(id, s);
        }
        QCoro::Task<void> delete_(const QString& id) override { return inner->delete_(id); }
    };
    auto adapter = adapterWith({});
    adapter->onConnect = returns(accountOf(QStringLiteral("acct-1"), std::nullopt));
    AppServices::Options options;
    options.storage = waitForTask(openAppStorage(folder.path()));
    auto failing = std::make_shared<FailingOnce>();
    options.keychain = failing;
    options.registry = std::make_shared<AdapterRegistry>(QList<std::shared_ptr<PlatformAdapter>> { adapter });
    services = waitForTask(AppServices::create(false, options));
    built.append(services);
    auto& f = open(QStringLiteral("test"));
    connectNow();
    EXPECT_EQ(f.formError(), u"The keychain is locked");
    EXPECT_TRUE(storedAccounts().isEmpty());
    connectNow();
    EXPECT_EQ(f.formError(), u"");
    EXPECT_EQ(storedAccounts().size(), 1);
    EXPECT_TRUE(waitForTask(failing->inner->read(QStringLiteral("acct-1"))));
}

} // namespace
} // namespace pelmora
