// The sign-ins page: its subtitle and groups, what each row shows and offers, and the row actions.
#include "ui/accounts/sign_ins_screen.h"

#include "fake_account_operations.h"
#include "route_log.h"
#include "screen_fakes.h"
#include "test_adapter.h"
#include "wait_for.h"

#include "adapters/adapter_registry.h"
#include "model_roles.h"
#include "signin/sign_in_warnings.h"
#include "state/account_store.h"
#include "state/accounts/reconnecting_notifier.h"
#include "state/signin/sign_in_watch.h"
#include "storage/account_repository.h"
#include "util/exceptions.h"

#include <QAbstractItemModelTester>

#include <coroutine>
#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace pelmora::testing;
using namespace std::chrono_literals;

// A network whose sign-in the page may ask about.
class CheckableAdapter final : public TestAdapter {
public:
    using TestAdapter::TestAdapter;
    bool canReadSignIn(const ConnectedAccount&) const override { return true; }
};

// A network that cannot be asked.
class QuietAdapter final : public TestAdapter {
public:
    using TestAdapter::TestAdapter;
    bool canReadSignIn(const ConnectedAccount&) const override { return false; }
};

// Holds a seam's answer until the test lets it go. The awaiter points at the gate, because a task may
// copy what it awaits.
class SignInGate {
public:
    struct Awaiter {
        SignInGate* gate;
        bool await_ready() const noexcept { return gate->m_open; }
        void await_suspend(std::coroutine_handle<> h) { gate->m_waiting = h; }
        void await_resume() const noexcept { }
    };
    Awaiter wait() { return Awaiter { this }; }
    void open()
    {
        m_open = true;
        if (auto h = std::exchange(m_waiting, {}))
            h.resume();
    }
    void close() { m_open = false; }
    bool waiting() const { return bool(m_waiting); }

private:
    bool m_open = false;
    std::coroutine_handle<> m_waiting;
};

const DateTime kNow = DateTime::local(2025, 3, 10, 12, 0);

ConnectedAccount signInAccount(const QString& id, const QString& platform = QStringLiteral("checkable"))
{
    ConnectedAccount a;
    a.id = id;
    a.platformId = platform;
    a.displayName = QStringLiteral("Account ") + id;
    a.handle = QStringLiteral("@") + id;
    return a;
}

SignInStatus datedStatus(const QString& id, std::optional<DateTime> end)
{
    SignInStatus s;
    s.accountId = id;
    s.expiresAt = end;
    s.limit = SignInLimit::date;
    s.state = end ? SignInState::endsOn : SignInState::noDate;
    return s;
}

QString toastText(const QString& message, const QString& icon)
{
    return message + QStringLiteral(" [") + icon + u']';
}

class SignInsScreenTest;

// The workspace's sign-in work as the test arranges it: checks and renewals wait for the test's gate.
class SignInsOperations final : public testing::FakeAccountOperations {
public:
    explicit SignInsOperations(SignInsScreenTest* test)
        : m_test(test)
    { }

    bool demo() const override;
    QCoro::Task<SignInStatusPtr> checkSignIn(ConnectedAccount account) override;
    QCoro::Task<SignInRenewalOutcome> renewSignIn(QString accountId) override;
    QCoro::Task<void> refreshSignIns(QList<ConnectedAccount> accounts) override;
    QCoro::Task<ReconnectOutcome> reconnect(QString accountId) override;

private:
    SignInsScreenTest* m_test;
};

class SignInsScreenTest : public ::testing::Test {
protected:
    friend class SignInsOperations;

    void SetUp() override
    {
        registry = std::make_shared<AdapterRegistry>();
        registry->register_(
            std::make_shared<CheckableAdapter>(QStringLiteral("checkable"), QStringLiteral("Checkable")));
        registry->register_(std::make_shared<QuietAdapter>(QStringLiteral("quiet"), QStringLiteral("Quiet")));
        operations->adapters = registry;
    }

    /// Stores the status, and waits until the page's sign-in watch has read it.
    void put(const SignInStatus& status)
    {
        statuses.insert(status.accountId, std::make_shared<SignInStatus>(status));
        catchUp();
    }

    SignInsSeams seams()
    {
        SignInsSeams s;
        s.desktop = desktop;
        return s;
    }

    /// Stores the test's accounts and statuses, waits until the stores show them, and hands the page the
    /// stores, the operations, the reconnecting set and the router.
    void wire(SignInsScreenController& screen)
    {
        catchUp();
        screen.setAccounts(&accountStore);
        screen.setSignIn(&watch);
        screen.setOperations(operations.get());
        screen.setReconnecting(&reconnecting);
        screen.setRouter(&routes.router);
    }

    void catchUp()
    {
        for (const ConnectedAccount& stored : waitForTask(accountRepository->all())) {
            if (!accounts.contains(stored))
                waitForTask(accountRepository->delete_(stored.id));
        }
        for (const ConnectedAccount& account : accounts)
            waitForTask(accountRepository->upsert(account));
        waitForTask(statusStore->clear());
        for (const SignInStatusPtr& status : statuses.values())
            waitForTask(statusStore->change(status->accountId, [status](const SignInStatusPtr&) { return status; }));
        ASSERT_TRUE(testing::waitUntil([this] {
            if (!accountStore.loaded() || accountStore.accounts().size() != accounts.size() || !watch.statusesLoaded()
                || watch.statuses().size() != statuses.size())
                return false;
            for (const SignInStatusPtr& status : statuses.values()) {
                const SignInStatusPtr seen = watch.statuses().value(status->accountId).value_or(nullptr);
                if (!seen || seen->toJson() != status->toJson())
                    return false;
            }
            return true;
        }));
    }

    QStringList shown() const
    {
        QStringList texts;
        for (const auto& toast : desktop->toasts)
            texts.append(toastText(toast.message, toast.icon));
        return texts;
    }

    QCoro::Task<SignInStatusPtr> checkSeam(ConnectedAccount account)
    {
        checked.append(account.id);
        co_await gate.wait();
        if (checkFails)
            throw PelmoraException(QStringLiteral("The server is down"));
        co_return checkAnswer;
    }
    QCoro::Task<SignInRenewalOutcome> renewSeam(QString accountId)
    {
        renewed.append(accountId);
        co_await gate.wait();
        if (renewThrows)
            throw PelmoraException(QStringLiteral("No engine"));
        co_return renewOutcome;
    }
    QCoro::Task<ReconnectOutcome> reconnectSeam(QString accountId)
    {
        reconnected.append(accountId);
        co_await gate.wait();
        co_return ReconnectOutcome {};
    }

    std::shared_ptr<AdapterRegistry> registry;
    QList<ConnectedAccount> accounts;
    SignInStatusMap statuses;
    DateTime now = kNow;
    bool demo = false;
    SignInGate gate;
    bool checkFails = false;
    SignInStatusPtr checkAnswer;
    bool renewThrows = false;
    SignInRenewalOutcome renewOutcome;
    QStringList checked, renewed, reconnected;
    testing::RouteLog routes;
    std::shared_ptr<testing::RecordingDesktop> desktop = std::make_shared<testing::RecordingDesktop>();
    std::shared_ptr<InMemoryAccountRepository> accountRepository = std::make_shared<InMemoryAccountRepository>();
    AccountStore accountStore { accountRepository };
    std::shared_ptr<SignInStatusStore> statusStore = SignInStatusStore::inMemory();
    SignInWatch watch { statusStore, SignInWarningStore::inMemory(), [this] { return now; } };
    ReconnectingNotifier reconnecting;
    QList<qsizetype> refreshed;
    std::shared_ptr<SignInsOperations> operations = std::make_shared<SignInsOperations>(this);
};

bool SignInsOperations::demo() const
{
    return m_test->demo;
}

QCoro::Task<SignInStatusPtr> SignInsOperations::checkSignIn(ConnectedAccount account)
{
    return m_test->checkSeam(std::move(account));
}

QCoro::Task<SignInRenewalOutcome> SignInsOperations::renewSignIn(QString accountId)
{
    return m_test->renewSeam(std::move(accountId));
}

QCoro::Task<ReconnectOutcome> SignInsOperations::reconnect(QString accountId)
{
    return m_test->reconnectSeam(std::move(accountId));
}

QCoro::Task<void> SignInsOperations::refreshSignIns(QList<ConnectedAccount> accounts)
{
    m_test->refreshed.append(accounts.size());
    co_return;
}

QStringList groupKeys(const SignInGroupsModel& model)
{
    QStringList keys;
    for (int i = 0; i < model.rowCount(); ++i)
        keys.append(model.data(model.index(i), testing::roleOf<SignInGroupsModel>("group")).toString());
    return keys;
}

TEST_F(SignInsScreenTest, SubtitleCountsEveryGroupAndEmptyGroupsHaveNoSection)
{
    SignInsScreenController empty(seams());
    wire(empty);
    EXPECT_EQ(empty.subtitle(), QStringLiteral("When each connection ends, and what PELMORA does about it."));
    EXPECT_FALSE(empty.hasAccounts());
    EXPECT_EQ(empty.groups()->rowCount(), 0);

    accounts = { signInAccount(QStringLiteral("a")), signInAccount(QStringLiteral("b")),
        signInAccount(QStringLiteral("c")) };
    put(datedStatus(QStringLiteral("a"), kNow.add(30 * 24h)));
    put(datedStatus(QStringLiteral("b"), kNow.add(3 * 24h)));
    put(datedStatus(QStringLiteral("c"), std::nullopt));
    SignInsScreenController screen(seams());
    wire(screen);
    QAbstractItemModelTester tester(screen.groups(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester rowsTester(
        screen.groups()->rowsOf(SignInGroup::mustReconnect), QAbstractItemModelTester::FailureReportingMode::Fatal);

    EXPECT_EQ(screen.subtitle(), QStringLiteral("2 need you · 0 renew when PELMORA posts · 1 with no end date known"));
    EXPECT_EQ(
        groupKeys(*screen.groups()), (QStringList { QStringLiteral("mustReconnect"), QStringLiteral("noEndDate") }));
    // The sooner end comes first.
    const SignInRowsModel* must = screen.groups()->rowsOf(SignInGroup::mustReconnect);
    EXPECT_EQ(
        must->data(must->index(0), testing::roleOf<SignInRowsModel>("accountId")).toString(), QStringLiteral("b"));

    // A renewing sign-in brings its group in; the other sections keep their identity.
    SignInStatus renewing = datedStatus(QStringLiteral("a"), kNow.add(30 * 24h));
    renewing.renewsItself = true;
    put(renewing);
    screen.rebuild();
    EXPECT_EQ(screen.subtitle(), QStringLiteral("1 need you · 1 renew when PELMORA posts · 1 with no end date known"));
    EXPECT_EQ(groupKeys(*screen.groups()),
        (QStringList {
            QStringLiteral("mustReconnect"), QStringLiteral("renewsWhenPosting"), QStringLiteral("noEndDate") }));
    EXPECT_EQ(must->rowCount(), 1);
}

struct RowCase {
    const char* name;
    SignInStatus status;
    bool enabled = true;
    QString platform = QStringLiteral("checkable");
    SignInGroup group;
    SignInEndLine endLine;
    QList<SignInPill> pills;
    SignInRowActions actions;
};

TEST_F(SignInsScreenTest, RowsShowTheirEndPillsAndActions)
{
    const QString id = QStringLiteral("r");
    QList<RowCase> cases;
    {
        SignInStatus s = datedStatus(id, kNow.add(40 * 24h));
        s.lastAuthFailure = kNow.subtract(2h);
        cases.append({ "refused", s, true, QStringLiteral("checkable"), SignInGroup::mustReconnect,
            { signInDateWords(s, *s.expiresAt), SignInEndTone::danger },
            { { QStringLiteral("Refused"), QStringLiteral("danger"), QStringLiteral("link_off") } },
            { true, true, false, true } });
    }
    {
        SignInStatus s = datedStatus(id, kNow.add(40 * 24h));
        s.renewsItself = true;
        cases.append({ "switched off keeps its actions", s, false, QStringLiteral("checkable"),
            SignInGroup::renewsWhenPosting, { signInDateWords(s, *s.expiresAt), SignInEndTone::ink },
            { { QStringLiteral("40 days left"), QStringLiteral("neutral"), QStringLiteral("calendar") },
                { QStringLiteral("Off"), QStringLiteral("neutral"), QString() } },
            { false, false, true, true } });
    }
    {
        SignInStatus s = datedStatus(id, std::nullopt);
        s.renewsItself = true;
        cases.append(
            { "renews itself without an end date", s, true, QStringLiteral("quiet"), SignInGroup::renewsWhenPosting,
                { QStringLiteral("No end date known"), SignInEndTone::muted }, {}, { false, false, true, false } });
    }
    {
        SignInStatus s = datedStatus(id, kNow.subtract(24h));
        s.renewsItself = true;
        cases.append({ "renews itself but ended", s, true, QStringLiteral("quiet"), SignInGroup::mustReconnect,
            { signInDateWords(s, *s.expiresAt), SignInEndTone::danger },
            { { QStringLiteral("Ended"), QStringLiteral("danger"), QStringLiteral("link_off") } },
            { true, true, false, false } });
    }
    {
        SignInStatus s = datedStatus(id, kNow.add(60 * 24h));
        s.about = true;
        s.isHardDeadline = true;
        s.unverified = true;
        cases.append({ "calm announced date", s, true, QStringLiteral("quiet"), SignInGroup::mustReconnect,
            { QStringLiteral("About ") + signInDateWords(s, *s.expiresAt), SignInEndTone::ink },
            { { QStringLiteral("About 60 days left"), QStringLiteral("neutral"), QStringLiteral("calendar") },
                { QStringLiteral("Announced date"), QStringLiteral("info"), QStringLiteral("bell") },
                { QStringLiteral("Not confirmed"), QStringLiteral("neutral"), QStringLiteral("quiz") } },
            { true, false, false, false } });
    }
    {
        SignInStatus s = datedStatus(id, kNow.add(3 * 24h));
        cases.append({ "soon", s, true, QStringLiteral("checkable"), SignInGroup::mustReconnect,
            { signInDateWords(s, *s.expiresAt), SignInEndTone::ink },
            { { QStringLiteral("3 days left"), QStringLiteral("warning"), QStringLiteral("schedule") } },
            { true, true, false, true } });
    }
    {
        SignInStatus s = datedStatus(id, std::nullopt);
        s.hasConnection = false;
        cases.append({ "nothing stored is never checked", s, true, QStringLiteral("checkable"), SignInGroup::noEndDate,
            { QStringLiteral("No sign-in stored"), SignInEndTone::muted }, {}, { false, false, false, false } });
    }
    const std::array<std::pair<SignInLimit, const char*>, 4> limits { std::pair { SignInLimit::none, "No end date" },
        std::pair { SignInLimit::date, "No date known yet" },
        std::pair { SignInLimit::idleUnknown, "No date can be known" },
        std::pair { SignInLimit::undocumented, "No published end date" } };
    for (const auto& [limit, words] : limits) {
        SignInStatus s = datedStatus(id, std::nullopt);
        s.limit = limit;
        cases.append({ words, s, true, QStringLiteral("quiet"), SignInGroup::noEndDate,
            { QString::fromUtf8(words), SignInEndTone::muted }, {}, { false, false, false, false } });
    }

    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectedAccount account = signInAccount(id, c.platform);
        account.enabled = c.enabled;
        accounts = { account };
        statuses.clear();
        put(c.status);
        SignInsScreenController screen(seams());
        wire(screen);
        const SignInRowsModel* rows = screen.groups()->rowsOf(c.group);
        ASSERT_EQ(rows->rowCount(), 1);
        const QModelIndex at = rows->index(0);
        SignInRow row;
        row.account = account;
        row.status = c.status;
        row.canCheck = c.platform == QStringLiteral("checkable");
        EXPECT_EQ(signInEndLine(row, kNow), c.endLine);
        EXPECT_EQ(signInPills(row, kNow), c.pills);
        EXPECT_EQ(signInRowActions(row, kNow), c.actions);
        EXPECT_EQ(rows->data(at, testing::roleOf<SignInRowsModel>("endLine")).toString(), c.endLine.text);
        EXPECT_EQ(
            rows->data(at, testing::roleOf<SignInRowsModel>("reconnectFilled")).toBool(), c.actions.reconnectFilled);
        EXPECT_EQ(rows->data(at, testing::roleOf<SignInRowsModel>("actionsShown")).toBool(), c.actions.any());
        EXPECT_EQ(rows->data(at, testing::roleOf<SignInRowsModel>("accountEnabled")).toBool(), c.enabled);
        EXPECT_EQ(rows->data(at, testing::roleOf<SignInRowsModel>("pills")).toList().size(), c.pills.size());
    }
}

TEST_F(SignInsScreenTest, IdentityAndDetailsLines)
{
    ConnectedAccount plain = signInAccount(QStringLiteral("p"), QStringLiteral("gone"));
    plain.handle.reset();
    SignInStatus s = datedStatus(QStringLiteral("p"), std::nullopt);
    s.lastConfirmedAt = DateTime::local(2025, 3, 1, 9, 0);
    s.unverified = true;
    accounts = { plain };
    put(s);
    SignInsScreenController screen(seams());
    wire(screen);
    const SignInRowsModel* rows = screen.groups()->rowsOf(SignInGroup::noEndDate);
    ASSERT_EQ(rows->rowCount(), 1);
    // A network with no adapter is named by its id, and a row without handle shows the name alone.
    EXPECT_EQ(rows->data(rows->index(0), testing::roleOf<SignInRowsModel>("identityLine")).toString(),
        QStringLiteral("gone"));
    EXPECT_EQ(rows->data(rows->index(0), testing::roleOf<SignInRowsModel>("detailsLine")).toString(),
        QStringLiteral("Last worked ") + signInDay(*s.lastConfirmedAt) + QStringLiteral(". ")
            + signInUnverifiedWords(QStringLiteral("gone")));

    SignInRow quietRow;
    quietRow.account = signInAccount(QStringLiteral("q"));
    quietRow.networkName = QStringLiteral("Checkable");
    quietRow.status = datedStatus(QStringLiteral("q"), std::nullopt);
    EXPECT_EQ(signInDetailsLine(quietRow), QString());
}

TEST(SignInRenewToast, EveryOutcomeHasItsWords)
{
    const auto failed = [](PublishErrorKind kind) {
        SignInRenewalOutcome o;
        PublishError e;
        e.kind = kind;
        o.error = e;
        return o;
    };
    const QString n = QStringLiteral("Mast");
    const struct {
        SignInRenewalOutcome outcome;
        SignInToast toast;
    } cases[] = {
        { SignInRenewalOutcome { true, std::nullopt },
            { QStringLiteral("Mast sign-in renewed."), QStringLiteral("check") } },
        { SignInRenewalOutcome { false, std::nullopt },
            { QStringLiteral("Mast had nothing to renew just now. Its sign-in is as it was."),
                QStringLiteral("info") } },
        { failed(PublishErrorKind::auth),
            { QStringLiteral("Mast refused the renewal. Reconnect it."), QStringLiteral("link_off") } },
        { failed(PublishErrorKind::network),
            { QStringLiteral("Could not reach Mast. Nothing changed. Try again later."),
                QStringLiteral("cloud_off") } },
        { failed(PublishErrorKind::quota),
            { QStringLiteral("Could not reach Mast. Nothing changed. Try again later."),
                QStringLiteral("cloud_off") } },
        { failed(PublishErrorKind::platform),
            { QStringLiteral("Could not renew Mast. Nothing changed."), QStringLiteral("error") } },
        { failed(PublishErrorKind::configuration),
            { QStringLiteral("Could not renew Mast. Nothing changed."), QStringLiteral("error") } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(signInRenewToast(n, c.outcome), c.toast) << c.toast.message.toStdString();
}

TEST_F(SignInsScreenTest, ARowIsBusyWhileItsActionRunsAndToastsItsOutcome)
{
    SignInStatus s = datedStatus(QStringLiteral("a"), kNow.add(30 * 24h));
    s.renewsItself = true;
    accounts = { signInAccount(QStringLiteral("a")) };
    put(s);
    SignInsScreenController screen(seams());
    wire(screen);
    SignInRowsModel* rows = screen.groups()->rowsOf(SignInGroup::renewsWhenPosting);
    QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    renewOutcome.renewed = true;

    auto running = screen.renewTask(QStringLiteral("a"));
    EXPECT_TRUE(rows->data(rows->index(0), testing::roleOf<SignInRowsModel>("busy")).toBool());
    EXPECT_TRUE(rows->data(rows->index(0), testing::roleOf<SignInRowsModel>("actionsShown")).toBool());
    // A busy row runs no second action.
    waitForTask(screen.checkTask(QStringLiteral("a")));
    EXPECT_TRUE(checked.isEmpty());

    gate.open();
    waitForTask(std::move(running));
    EXPECT_FALSE(rows->data(rows->index(0), testing::roleOf<SignInRowsModel>("busy")).toBool());
    EXPECT_EQ(renewed, QStringList { QStringLiteral("a") });
    EXPECT_EQ(
        shown(), QStringList { toastText(QStringLiteral("Checkable sign-in renewed."), QStringLiteral("check")) });
}

TEST_F(SignInsScreenTest, FailedActionsToastAndFreeTheRow)
{
    accounts = { signInAccount(QStringLiteral("a")) };
    SignInStatus s = datedStatus(QStringLiteral("a"), kNow.add(30 * 24h));
    s.renewsItself = true;
    put(s);
    gate.open();
    SignInsScreenController screen(seams());
    wire(screen);

    renewThrows = true;
    waitForTask(screen.renewTask(QStringLiteral("a")));
    checkFails = true;
    waitForTask(screen.checkTask(QStringLiteral("a")));
    EXPECT_EQ(shown(),
        (QStringList {
            toastText(QStringLiteral("Could not renew Checkable. Nothing changed."), QStringLiteral("error")),
            toastText(
                signInCheckWords(QStringLiteral("Checkable"), kNow, nullptr), QStringLiteral("verified_user")) }));
    EXPECT_TRUE(screen.busy().isEmpty());

    // A fresh answer from the server is what the check tells.
    checkFails = false;
    SignInStatus read = s;
    read.serverRead = SignInServerRead {};
    read.serverRead->isValid = false;
    read.serverReadAt = kNow;
    checkAnswer = std::make_shared<SignInStatus>(read);
    desktop->toasts.clear();
    waitForTask(screen.checkTask(QStringLiteral("a")));
    EXPECT_EQ(shown(),
        QStringList { toastText(QStringLiteral("Checkable says this sign-in no longer works. Reconnect it."),
            QStringLiteral("verified_user")) });
}

TEST_F(SignInsScreenTest, LeavingWhileAnActionRunsShowsNothing)
{
    accounts = { signInAccount(QStringLiteral("a")) };
    SignInStatus s = datedStatus(QStringLiteral("a"), kNow.add(30 * 24h));
    s.renewsItself = true;
    put(s);
    const std::array<std::function<QCoro::Task<void>(SignInsScreenController&)>, 3> actions {
        [](SignInsScreenController& c) { return c.renewTask(QStringLiteral("a")); },
        [](SignInsScreenController& c) { return c.checkTask(QStringLiteral("a")); },
        [](SignInsScreenController& c) { return c.reconnectTask(QStringLiteral("a")); },
    };
    for (std::size_t i = 0; i < actions.size(); ++i) {
        SCOPED_TRACE(i);
        gate.close();
        renewOutcome.renewed = true;
        auto screen = std::make_unique<SignInsScreenController>(seams());
        wire(*screen);
        auto running = actions[i](*screen);
        ASSERT_TRUE(gate.waiting());
        screen.reset();
        gate.open();
        waitForTask(std::move(running));
        EXPECT_TRUE(desktop->toasts.isEmpty());
    }
    EXPECT_EQ(reconnected, QStringList { QStringLiteral("a") });
}

TEST_F(SignInsScreenTest, TheDemoReadsNothingAndOnlyToasts)
{
    accounts = { signInAccount(QStringLiteral("a")) };
    SignInStatus s = datedStatus(QStringLiteral("a"), kNow.add(30 * 24h));
    s.renewsItself = true;
    put(s);

    {
        SignInsScreenController screen(seams());
        wire(screen);
        screen.refreshSignIns();
        EXPECT_EQ(refreshed, QList<qsizetype> { 1 });
    }

    refreshed.clear();
    demo = true;
    SignInsScreenController screen(seams());
    wire(screen);
    screen.refreshSignIns();
    waitForTask(screen.checkTask(QStringLiteral("a")));
    waitForTask(screen.renewTask(QStringLiteral("a")));
    EXPECT_TRUE(refreshed.isEmpty());
    EXPECT_TRUE(checked.isEmpty());
    EXPECT_TRUE(renewed.isEmpty());
    EXPECT_EQ(shown(),
        (QStringList { toastText(QStringLiteral("This is the demo: nothing was checked."), QStringLiteral("info")),
            toastText(QStringLiteral("This is the demo: nothing was renewed."), QStringLiteral("info")) }));
    EXPECT_TRUE(screen.busy().isEmpty());
}

TEST_F(SignInsScreenTest, NavigationGoesToTheAccountsAndTheWizard)
{
    SignInsScreenController screen(seams());
    wire(screen);
    screen.goAccounts();
    screen.addAccount();
    EXPECT_EQ(routes.went, (QStringList { QStringLiteral("/accounts"), QStringLiteral("/accounts/add") }));
}

} // namespace
} // namespace pelmora
