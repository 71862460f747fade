// The connect form over fake networks: its fields, checks, values, browser or token sign-in, the replace
// question, and how each failure of connecting is shown.
#include "connect_form_fixture.h"

#include "auth/oauth2.h"
#include "http/http_errors.h"

#include <QAbstractItemModelTester>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;
using testing::ConnectFormTest;
using testing::field;
using testing::FormAdapter;
using testing::rowOf;
using testing::waitForTask;

ConnectedAccount accountOf(const QString& id, std::optional<QString> handle, PlatformTier tier = PlatformTier::openApi)
{
    ConnectedAccount a;
    a.id = id;
    a.platformId = u"test"_s;
    a.tier = tier;
    a.displayName = u"Blue Fox"_s;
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
    ConnectedAccount account, SecretMap secrets = { { u"token"_s, u"t-1"_s } })
{
    return [account, secrets](PlatformTier, ConnectInput, AdapterContext&) -> QCoro::Task<ConnectResult> {
        co_return ConnectResult { account, secrets };
    };
}

TEST_F(ConnectFormTest, FieldsShowTheirLabelsHidingKeysAndKeyboards)
{
    ConnectField note = field(u"note"_s, u"Note"_s, FieldKind::multiline, false, true);
    ConnectField pin = field(u"pin"_s, u"PIN"_s, FieldKind::number, true);
    pin.placeholder = u"1234"_s;
    pin.help = u"The **four** digits."_s;
    build({ adapterWith({ field(u"server"_s, u"Server"_s, FieldKind::url, true),
        field(u"name"_s, u"Name"_s, FieldKind::text), field(u"extra"_s, u"Extra (Optional)"_s, FieldKind::text),
        field(u"password"_s, u"Password"_s, FieldKind::password, true),
        field(u"api_key"_s, u"API key"_s, FieldKind::text, true, true), note, pin }) });
    auto& f = open(u"test"_s);
    QAbstractItemModelTester tester(f.fields(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    struct Case {
        QString key, label, keyboard;
        bool hidden, canReveal, keyIcon, monospace;
        int minLines, maxLines;
    };
    const QList<Case> cases = {
        { u"server"_s, u"Server"_s, u"url"_s, false, false, false, false, 1, 1 },
        { u"name"_s, u"Name (optional)"_s, u"text"_s, false, false, false, false, 1, 1 },
        { u"extra"_s, u"Extra (Optional)"_s, u"text"_s, false, false, false, false, 1, 1 },
        { u"password"_s, u"Password"_s, u"text"_s, true, true, false, true, 1, 1 },
        { u"api_key"_s, u"API key"_s, u"text"_s, true, true, true, true, 1, 1 },
        // A secret multi-line field is never hidden, but keeps its key icon.
        { u"note"_s, u"Note (optional)"_s, u"multiline"_s, false, false, true, true, 3, 6 },
        { u"pin"_s, u"PIN"_s, u"number"_s, false, false, false, false, 1, 1 },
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
    EXPECT_EQ(rowOf(f, u"pin"_s).hint, u"1234");
    EXPECT_EQ(rowOf(f, u"pin"_s).help, u"The **four** digits.");

    // The eye shows the value and hides it again; rows keep their places.
    f.toggleReveal(u"password"_s);
    EXPECT_FALSE(rowOf(f, u"password"_s).hidden);
    EXPECT_TRUE(rowOf(f, u"api_key"_s).hidden);
    f.toggleReveal(u"password"_s);
    EXPECT_TRUE(rowOf(f, u"password"_s).hidden);
    EXPECT_EQ(f.fields()->rowOf(u"password"_s), 3);
}

TEST(ConnectFieldChecks, EachKindChecksItsValue)
{
    struct Case {
        FieldKind kind;
        bool required;
        QString value;
        QString expected; // empty: passes
    };
    const QString notAddress = u"That does not look like a web address"_s;
    const QList<Case> cases = {
        { FieldKind::text, true, u""_s, u"Server is required"_s },
        { FieldKind::text, true, u"   "_s, u"Server is required"_s },
        { FieldKind::password, true, u" \t"_s, u"Server is required"_s },
        { FieldKind::text, false, u""_s, {} },
        { FieldKind::url, true, u"example.org"_s, {} },
        { FieldKind::url, false, u"  https://social.example/@me "_s, {} },
        { FieldKind::url, false, u"https://"_s, notAddress },
        { FieldKind::url, false, u"http://exa mple.org"_s, notAddress },
        { FieldKind::url, true, u""_s, u"Server is required"_s },
        { FieldKind::url, false, u""_s, {} },
        { FieldKind::number, false, u"twelve"_s, {} },
        { FieldKind::multiline, true, u"\n"_s, u"Server is required"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(enumName(c.kind).toStdString() + " '" + c.value.toStdString() + "'");
        const auto problem = checkConnectField(field(u"server"_s, u"Server"_s, c.kind, c.required), c.value);
        EXPECT_EQ(problem.value_or(QString()), c.expected);
    }
}

TEST_F(ConnectFormTest, ChecksStopTheConnectionAndMarkTheFields)
{
    ConnectField plan = field(u"plan"_s, u"Plan"_s, FieldKind::select, true);
    plan.choices = QStringList {};
    auto adapter = adapterWith(
        { field(u"server"_s, u"Server"_s, FieldKind::url, true), plan, field(u"name"_s, u"Name"_s, FieldKind::text) });
    build({ adapter });
    auto& f = open(u"test"_s);
    f.setText(u"server"_s, u"https://"_s);
    connectNow();

    EXPECT_TRUE(adapter->inputs.isEmpty());
    EXPECT_EQ(rowOf(f, u"server"_s).error, u"That does not look like a web address");
    // A required select without choices can never pass.
    EXPECT_EQ(rowOf(f, u"plan"_s).error, u"Plan is required");
    EXPECT_EQ(rowOf(f, u"name"_s).error, u"");
    EXPECT_FALSE(f.busy());
    EXPECT_TRUE(f.status().isEmpty());
}

TEST_F(ConnectFormTest, ValuesStartFromTheDefaultsAndKeepSecretsAsTyped)
{
    ConnectField on = field(u"on"_s, u"On"_s, FieldKind::boolean);
    on.defaultValue = u"true"_s;
    ConnectField off = field(u"off"_s, u"Off"_s, FieldKind::boolean);
    off.defaultValue = u"TRUE"_s;
    ConnectField picked = field(u"picked"_s, u"Picked"_s, FieldKind::select);
    picked.choices = QStringList { u"a"_s, u"b"_s };
    picked.defaultValue = u"b"_s;
    ConnectField first = field(u"first"_s, u"First"_s, FieldKind::select);
    first.choices = QStringList { u"x"_s, u"y"_s };
    ConnectField none = field(u"none"_s, u"None"_s, FieldKind::select);
    ConnectField named = field(u"name"_s, u"Name"_s, FieldKind::text);
    named.defaultValue = u"  me  "_s;
    auto adapter
        = adapterWith({ on, off, picked, first, none, named, field(u"password"_s, u"Password"_s, FieldKind::password),
            field(u"key"_s, u"Key"_s, FieldKind::text, false, true), field(u"blank"_s, u"Blank"_s, FieldKind::password),
            field(u"server"_s, u"Server"_s, FieldKind::url) });
    adapter->onConnect = returns(accountOf(u"acct-1"_s, u"@me"_s));
    build({ adapter });
    auto& f = open(u"test"_s);
    f.setText(u"password"_s, u" pw "_s);
    f.setText(u"key"_s, u"\tk-1 "_s);
    f.setText(u"blank"_s, u"   "_s);
    connectNow();

    ASSERT_EQ(adapter->inputs.size(), 1);
    const ConnectInput expected = { { u"on"_s, u"true"_s }, { u"off"_s, u"false"_s }, { u"picked"_s, u"b"_s },
        { u"first"_s, u"x"_s }, { u"name"_s, u"me"_s }, { u"password"_s, u" pw "_s }, { u"key"_s, u"\tk-1 "_s },
        { u"blank"_s, u""_s }, { u"server"_s, u""_s } };
    EXPECT_EQ(adapter->inputs.first(), expected);
    EXPECT_EQ(connectedIds, QStringList { u"acct-1"_s });
}

TEST_F(ConnectFormTest, APastedTokenWinsOverTheBrowserSignIn)
{
    auto adapter = adapterWith({ field(u"server"_s, u"Server"_s, FieldKind::url),
                                   field(u"access_token"_s, u"Access token"_s, FieldKind::password, false, true) },
        true);
    build({ adapter });
    auto& f = open(u"test"_s);
    int changes = 0;
    QObject::connect(&f, &ConnectFormController::changed, [&] { ++changes; });

    EXPECT_TRUE(f.usesBrowser());
    EXPECT_EQ(f.actionLabel(), u"Sign in with Test");
    EXPECT_EQ(f.actionIcon(), u"open_in_new");
    EXPECT_EQ(f.redirectUri(), u"http://127.0.0.1:52771/callback");
    // With a token field, only the offer to show the address, until it is taken.
    EXPECT_EQ(f.redirectMode(), u"button");

    f.setText(u"access_token"_s, u"  tok  "_s);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(f.usesBrowser());
    EXPECT_EQ(f.actionLabel(), u"Connect");
    EXPECT_EQ(f.actionIcon(), u"link");
    EXPECT_EQ(f.redirectMode(), u"none");
    f.setText(u"access_token"_s, u"  tok2"_s);
    EXPECT_EQ(changes, 1);

    f.setText(u"access_token"_s, u"  "_s);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(f.actionLabel(), u"Sign in with Test");
    f.showRedirect();
    EXPECT_EQ(f.redirectMode(), u"block");
    EXPECT_EQ(f.redirectNote(),
        u"If you create your own developer app, register exactly this address as its redirect (callback) URL.");
    f.copyRedirect();
    EXPECT_EQ(copied, QStringList { u"http://127.0.0.1:52771/callback"_s });
    EXPECT_EQ(toasts, QStringList { u"check:Redirect URI copied"_s });

    f.setText(u"access_token"_s, u"tok"_s);
    connectNow();
    ASSERT_EQ(adapter->inputs.size(), 1);
    EXPECT_EQ(adapter->inputs.first().value(u"access_token"_s), u"tok");
}

TEST_F(ConnectFormTest, ABrowserSignInWithoutTokenFieldShowsTheAddressAtOnce)
{
    auto adapter = adapterWith({ field(u"server"_s, u"Server"_s, FieldKind::url) }, true);
    adapter->specs[0].redirectNote = u"Register this one."_s;
    build({ adapter });
    auto& f = open(u"test"_s);
    EXPECT_EQ(f.redirectMode(), u"block");
    EXPECT_EQ(f.redirectNote(), u"Register this one.");

    auto& handoff = open(u"test"_s, PlatformTier::handoff);
    EXPECT_EQ(handoff.redirectMode(), u"none");
    EXPECT_EQ(handoff.actionLabel(), u"Add Test");
}

TEST_F(ConnectFormTest, ThePlanNoteShowsForPlansTheNetworkReports)
{
    auto adapter = adapterWith({});
    build({ adapter });
    EXPECT_EQ(open(u"test"_s).planNote(), u"");
    SubscriptionPlans plans;
    plans.tiers = { SubscriptionTier {} };
    plans.help = u"Your plan is read from Test."_s;
    adapter->plans = plans;
    EXPECT_EQ(open(u"test"_s).planNote(), u"");
    plans.detectedBy = u"Test"_s;
    adapter->plans = plans;
    EXPECT_EQ(open(u"test"_s).planNote(), u"Your plan is read from Test.");
}

TEST_F(ConnectFormTest, ConnectingStoresStampedKeysThenTheAccount)
{
    auto adapter = adapterWith({});
    ConnectedAccount account = accountOf(u"acct-1"_s, u"@me"_s);
    account.lastError = u"old trouble"_s;
    adapter->onConnect = [account](PlatformTier, ConnectInput, AdapterContext& context) -> QCoro::Task<ConnectResult> {
        context.progress(u"Reading your profile"_s);
        co_return ConnectResult { account, { { u"token"_s, u"t-1"_s } } };
    };
    build({ adapter });
    auto& f = open(u"test"_s);
    QStringList statuses;
    QObject::connect(&f, &ConnectFormController::changed, [&] {
        if (!f.status().isEmpty() && !statuses.contains(f.status()))
            statuses.append(f.status());
    });
    connectNow();

    EXPECT_EQ(statuses, (QStringList { u"Checking…"_s, u"Reading your profile"_s }));
    const auto keys = storedSecrets(u"acct-1"_s);
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->value(u"token"_s), u"t-1");
    EXPECT_EQ(*keys, stampNewSignIn({ { u"token"_s, u"t-1"_s } }, now)) << "the keys are stamped as a new sign-in";
    EXPECT_GT(keys->size(), 1);
    const auto accounts = storedAccounts();
    ASSERT_EQ(accounts.size(), 1);
    EXPECT_EQ(accounts.first().id, u"acct-1");
    EXPECT_EQ(accounts.first().lastError, std::nullopt);
    EXPECT_EQ(connectedIds, QStringList { u"acct-1"_s });
    EXPECT_FALSE(f.busy());
    EXPECT_EQ(f.status(), u"");
}

enum class Existing { sameId, sameHandleReplace, sameHandleCancel, otherTier, formGone };

class ConnectReplaceTest : public ConnectFormTest, public ::testing::WithParamInterface<Existing> { };

TEST_P(ConnectReplaceTest, AnAccountAlreadyConnectedIsReplacedUnderItsId)
{
    const Existing c = GetParam();
    auto adapter = adapterWith({});
    ConnectedAccount fresh = accountOf(c == Existing::sameId ? u"old"_s : u"new"_s, u"@me@example"_s);
    fresh.displayName = u"New Fox"_s;
    fresh.config = Json { { "server", "example" } };
    adapter->onConnect = returns(fresh);
    // The form goes away while the network is still answering.
    Completion answered;
    if (c == Existing::formGone) {
        adapter->onConnect
            = [fresh, &answered](PlatformTier, ConnectInput, AdapterContext&) -> QCoro::Task<ConnectResult> {
            co_await answered.wait();
            co_return ConnectResult { fresh, { { u"token"_s, u"t-1"_s } } };
        };
    }
    build({ adapter });
    ConnectedAccount old = accountOf(
        u"old"_s, u"@me@example"_s, c == Existing::otherTier ? PlatformTier::handoff : PlatformTier::openApi);
    old.config = Json { { "kept", true } };
    old.enabled = false;
    waitForTask(services->accounts()->upsert(old));
    waitForTask(keychain->write(u"old"_s, { { u"token"_s, u"old-token"_s } }));
    known = { accountOf(u"other"_s, std::nullopt), old };
    if (c == Existing::sameHandleCancel)
        answer = std::nullopt;

    auto& f = open(u"test"_s);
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
        EXPECT_EQ(asked[0].value(u"title"_s).toString(), u"Replace the existing account?");
        EXPECT_EQ(asked[0].value(u"message"_s).toString(),
            u"@me@example is already connected. Replace its sign-in with this one? Your posts keep pointing to it.");
        EXPECT_EQ(asked[0].value(u"confirmLabel"_s).toString(), u"Replace");
        EXPECT_FALSE(asked[0].value(u"destructive"_s).toBool());
    }
    QStringList ids;
    for (const auto& a : storedAccounts())
        ids.append(a.id);
    switch (c) {
    case Existing::sameId:
    case Existing::sameHandleReplace: {
        EXPECT_EQ(ids, QStringList { u"old"_s });
        const auto stored = waitForTask(services->accounts()->get(u"old"_s));
        ASSERT_TRUE(stored);
        // Nothing of the replaced account survives but its id.
        EXPECT_EQ(stored->displayName, u"New Fox");
        EXPECT_EQ(stored->config, (Json { { "server", "example" } }));
        EXPECT_TRUE(stored->enabled);
        EXPECT_EQ(storedSecrets(u"old"_s)->value(u"token"_s), u"t-1");
        EXPECT_FALSE(storedSecrets(u"new"_s));
        EXPECT_EQ(connectedIds, QStringList { u"old"_s });
        break;
    }
    case Existing::sameHandleCancel:
        EXPECT_EQ(ids, QStringList { u"old"_s });
        EXPECT_EQ(storedSecrets(u"old"_s)->value(u"token"_s), u"old-token");
        EXPECT_FALSE(storedSecrets(u"new"_s));
        EXPECT_TRUE(connectedIds.isEmpty());
        EXPECT_FALSE(f.busy());
        EXPECT_TRUE(f.formError().isEmpty());
        break;
    case Existing::otherTier:
    case Existing::formGone:
        // No question: a form no longer shown stores the account under its own id.
        EXPECT_EQ(ids, (QStringList { u"old"_s, u"new"_s }));
        EXPECT_EQ(storedSecrets(u"new"_s)->value(u"token"_s), u"t-1");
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
    auto adapter = adapterWith(
        { field(u"server"_s, u"Server"_s, FieldKind::text), field(u"password"_s, u"Password"_s, FieldKind::password) });
    adapter->onConnect = [c](PlatformTier, ConnectInput, AdapterContext&) -> QCoro::Task<ConnectResult> {
        switch (c) {
        case Failure::fieldNamed:
            throw ConnectException(u"No server there"_s, u"server"_s);
        case Failure::fieldUnknown:
            throw ConnectException(u"No such thing"_s, u"elsewhere"_s);
        case Failure::noField:
            throw ConnectException(u"Try again later"_s);
        case Failure::cancelled:
            throw AuthCancelled(u"Sign-in was cancelled"_s);
        case Failure::oauthDescription:
            throw OAuthException(u"Token refused"_s, u"invalid_grant"_s, u"The code expired"_s);
        case Failure::oauthCode:
            throw OAuthException(u"Token refused"_s, u"invalid_grant"_s);
        case Failure::oauthMessage:
            throw OAuthException(u"Token refused"_s);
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
    auto& f = open(u"test"_s);
    f.setText(u"server"_s, u"somewhere"_s);
    f.setText(u"password"_s, u"hunter2"_s);
    connectNow();

    struct Shown {
        QString server, form, toast;
    };
    const QString body = QString(299, u'a') + QChar(0xe9);
    const std::map<Failure, Shown> expected = {
        { Failure::fieldNamed, { u"No server there"_s, {}, {} } },
        { Failure::fieldUnknown, { {}, u"No such thing"_s, {} } },
        { Failure::noField, { {}, u"Try again later"_s, {} } },
        { Failure::cancelled, { {}, {}, u"info:Sign-in was cancelled"_s } },
        { Failure::oauthDescription, { {}, u"Sign-in failed: The code expired"_s, {} } },
        { Failure::oauthCode, { {}, u"Sign-in failed: invalid_grant"_s, {} } },
        { Failure::oauthMessage, { {}, u"Sign-in failed: Token refused"_s, {} } },
        { Failure::http, { {}, u"The server answered HTTP 502. "_s + body, {} } },
        { Failure::httpEcho, { {}, uR"(The server answered HTTP 400. {"error":"bad_key","privateKey":"…"})"_s, {} } },
        { Failure::other, { {}, u"disk on fire"_s, {} } },
        { Failure::otherEcho, { {}, u"refresh_token=… refused"_s, {} } },
    };
    const Shown& want = expected.at(c);
    EXPECT_EQ(rowOf(f, u"server"_s).error, want.server);
    EXPECT_EQ(f.formError(), want.form);
    EXPECT_EQ(toasts.join(u'|'), want.toast);
    EXPECT_FALSE(f.busy());
    EXPECT_EQ(f.status(), u"");
    EXPECT_TRUE(storedAccounts().isEmpty());
    EXPECT_TRUE(connectedIds.isEmpty());
    // The inputs stay as typed; the password never reaches a message.
    EXPECT_EQ(f.textOf(u"server"_s), u"somewhere");
    EXPECT_FALSE(f.formError().contains(u"hunter2"_s));
    // What the form shows is what it copies.
    if (!want.form.isEmpty()) {
        f.copyFormError();
        EXPECT_EQ(copied.value(0), want.form);
    }

    // Editing a field clears the form error and that field's own error.
    f.setText(u"server"_s, u"somewhere else"_s);
    EXPECT_EQ(f.formError(), u"");
    EXPECT_EQ(rowOf(f, u"server"_s).error, u"");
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
                throw PelmoraException(u"The keychain is locked"_s);
            }
            co_await inner->write(id, s);
        }
        QCoro::Task<void> delete_(const QString& id) override { return inner->delete_(id); }
    };
    auto adapter = adapterWith({});
    adapter->onConnect = returns(accountOf(u"acct-1"_s, std::nullopt));
    AppServices::Options options;
    options.storage = waitForTask(openAppStorage(folder.path()));
    auto failing = std::make_shared<FailingOnce>();
    options.keychain = failing;
    options.registry = std::make_shared<AdapterRegistry>(QList<std::shared_ptr<PlatformAdapter>> { adapter });
    services = waitForTask(AppServices::create(false, options));
    built.append(services);
    auto& f = open(u"test"_s);
    connectNow();
    EXPECT_EQ(f.formError(), u"The keychain is locked");
    EXPECT_TRUE(storedAccounts().isEmpty());
    connectNow();
    EXPECT_EQ(f.formError(), u"");
    EXPECT_EQ(storedAccounts().size(), 1);
    EXPECT_TRUE(waitForTask(failing->inner->read(u"acct-1"_s)));
}

} // namespace
} // namespace pelmora
