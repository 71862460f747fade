#include "sign_ins_screen.h"

#include "reconnect_action.h"

#include "adapters/adapter_registry.h"
#include "platform/debug_console.h"
#include "publish/publish_service.h"
#include "signin/sign_in_status_tracker.h"
#include "signin/sign_in_warning_service.h"
#include "state/account_store.h"
#include "state/accounts/account_operations.h"
#include "state/accounts/reconnecting_notifier.h"
#include "state/app_router.h"
#include "state/desktop/desktop_actions.h"
#include "state/signin/sign_in_watch.h"
#include "util/exceptions.h"
#include "widgets/system_desktop.h"

namespace pelmora {

QString signInGroupTitle(SignInGroup group)
{
    switch (group) {
    case SignInGroup::mustReconnect:
        return QStringLiteral("You reconnect these");
    case SignInGroup::renewsWhenPosting:
        return QStringLiteral("Renew when PELMORA posts");
    case SignInGroup::noEndDate:
        return QStringLiteral("No end date known");
    }
    return {};
}

QString signInGroupDescription(SignInGroup group)
{
    switch (group) {
    case SignInGroup::mustReconnect:
        return QStringLiteral("These sign-ins end on a date, and only signing in again brings them back.");
    case SignInGroup::renewsWhenPosting:
        return QStringLiteral("Each post renews these sign-ins, so they last while you keep posting.");
    case SignInGroup::noEndDate:
        return QStringLiteral("These networks name no end date, or keep no sign-in at all.");
    }
    return {};
}

QString signInsSubtitle(const SignInRowGroups& groups)
{
    const auto count = [&groups](SignInGroup g) { return groups[static_cast<std::size_t>(g)].second.size(); };
    const qsizetype a = count(SignInGroup::mustReconnect);
    const qsizetype b = count(SignInGroup::renewsWhenPosting);
    const qsizetype c = count(SignInGroup::noEndDate);
    if (a + b + c == 0)
        return QStringLiteral("When each connection ends, and what PELMORA does about it.");
    return QStringLiteral("%1 need you · %2 renew when PELMORA posts · %3 with no end date known").arg(a).arg(b).arg(c);
}

SignInEndLine signInEndLine(const SignInRow& row, DateTime now)
{
    const SignInStatus& s = row.status;
    if (!s.expiresAt) {
        if (!s.hasConnection)
            return { QStringLiteral("No sign-in stored"), SignInEndTone::muted };
        if (s.renewsItself)
            return { QStringLiteral("No end date known"), SignInEndTone::muted };
        switch (s.limit) {
        case SignInLimit::none:
            return { QStringLiteral("No end date"), SignInEndTone::muted };
        case SignInLimit::date:
            return { QStringLiteral("No date known yet"), SignInEndTone::muted };
        case SignInLimit::idleUnknown:
            return { QStringLiteral("No date can be known"), SignInEndTone::muted };
        case SignInLimit::undocumented:
            break;
        }
        return { QStringLiteral("No published end date"), SignInEndTone::muted };
    }
    const QString text = (s.about ? QStringLiteral("About ") : QString()) + signInDateWords(s, *s.expiresAt);
    return { text, signInUrgencyOf(s, now) == SignInUrgency::ended ? SignInEndTone::danger : SignInEndTone::ink };
}

namespace {

QString urgencyTone(SignInUrgency urgency)
{
    switch (urgency) {
    case SignInUrgency::ended:
        return QStringLiteral("danger");
    case SignInUrgency::soon:
        return QStringLiteral("warning");
    case SignInUrgency::calm:
        break;
    }
    return QStringLiteral("neutral");
}

QString urgencyIcon(SignInUrgency urgency)
{
    switch (urgency) {
    case SignInUrgency::ended:
        return QStringLiteral("link_off");
    case SignInUrgency::soon:
        return QStringLiteral("schedule");
    case SignInUrgency::calm:
        break;
    }
    return QStringLiteral("calendar");
}

QString endToneName(SignInEndTone tone)
{
    switch (tone) {
    case SignInEndTone::muted:
        return QStringLiteral("muted");
    case SignInEndTone::danger:
        return QStringLiteral("danger");
    case SignInEndTone::ink:
        break;
    }
    return QStringLiteral("ink");
}

QString identityLine(const SignInRow& row)
{
    const QString handle = row.account.handle.value_or(QString());
    return handle.isEmpty() ? row.networkName : row.networkName + QStringLiteral(" · ") + handle;
}

QVariantList pillsValue(const QList<SignInPill>& pills)
{
    QVariantList out;
    for (const SignInPill& p : pills)
        out.append(QVariantMap { { QStringLiteral("label"), p.label }, { QStringLiteral("tone"), p.tone },
            { QStringLiteral("icon"), p.icon } });
    return out;
}

} // namespace

QList<SignInPill> signInPills(const SignInRow& row, DateTime now)
{
    QList<SignInPill> pills;
    const SignInStatus& s = row.status;
    const SignInUrgency urgency = signInUrgencyOf(s, now);
    if (const std::optional<QString> countdown = signInCountdown(s, now))
        pills.append({ *countdown, urgencyTone(urgency), urgencyIcon(urgency) });
    if (s.isHardDeadline)
        pills.append({ QStringLiteral("Announced date"), QStringLiteral("info"), QStringLiteral("bell") });
    if (s.unverified)
        pills.append({ QStringLiteral("Not confirmed"), QStringLiteral("neutral"), QStringLiteral("quiz") });
    if (!row.account.enabled)
        pills.append({ QStringLiteral("Off"), QStringLiteral("neutral"), QString() });
    return pills;
}

SignInRowActions signInRowActions(const SignInRow& row, DateTime now)
{
    const SignInStatus& s = row.status;
    SignInRowActions a;
    a.reconnect = signInGroupOf(s, now) == SignInGroup::mustReconnect;
    a.reconnectFilled = a.reconnect && signInUrgencyOf(s, now) != SignInUrgency::calm;
    a.renew = s.renewsItself && !s.hasEnded(now) && !s.lastAuthFailure;
    a.check = row.canCheck && s.hasConnection;
    return a;
}

QString signInDetailsLine(const SignInRow& row)
{
    QStringList parts;
    if (const std::optional<QString> source = signInSourceWords(row))
        parts.append(*source);
    if (row.status.lastConfirmedAt)
        parts.append(QStringLiteral("Last worked ") + signInDay(*row.status.lastConfirmedAt) + u'.');
    if (row.status.unverified)
        parts.append(signInUnverifiedWords(row.networkName));
    return parts.join(u' ');
}

SignInToast signInRenewToast(const QString& networkName, const SignInRenewalOutcome& outcome)
{
    const QString& n = networkName;
    if (!outcome.error) {
        if (outcome.renewed)
            return { n + QStringLiteral(" sign-in renewed."), QStringLiteral("check") };
        return { n + QStringLiteral(" had nothing to renew just now. Its sign-in is as it was."),
            QStringLiteral("info") };
    }
    switch (outcome.error->kind) {
    case PublishErrorKind::auth:
        return { n + QStringLiteral(" refused the renewal. Reconnect it."), QStringLiteral("link_off") };
    case PublishErrorKind::network:
    case PublishErrorKind::quota:
        return { QStringLiteral("Could not reach ") + n + QStringLiteral(". Nothing changed. Try again later."),
            QStringLiteral("cloud_off") };
    default:
        break;
    }
    return { QStringLiteral("Could not renew ") + n + QStringLiteral(". Nothing changed."), QStringLiteral("error") };
}

bool SignInRowsModel::sameRow(const SignInRowView& a, const SignInRowView& b) const
{
    // Rows read the clock through their derived texts, so a new minute counts as a change only when
    // something shown moves.
    const auto shown = [](const SignInRowView& v) {
        return std::tuple { v.row.account, v.row.networkName, v.row.status, v.row.canCheck, v.busy,
            signInEndLine(v.row, v.now), signInPills(v.row, v.now), signInRowActions(v.row, v.now),
            signInRowSentence(v.row, v.now) };
    };
    return shown(a) == shown(b);
}

SignInGroupsModel::SignInGroupsModel(QObject* parent)
    : KeyedRows(parent)
{
    for (auto& model : m_rows)
        model = new SignInRowsModel(this);
}

void SignInGroupsModel::take(const SignInRowGroups& groups, DateTime now, const QSet<QString>& busy)
{
    QList<SignInGroupSection> sections;
    for (const auto& [group, rows] : groups) {
        QList<SignInRowView> views;
        views.reserve(rows.size());
        for (const SignInRow& row : rows)
            views.append(SignInRowView { row, now, busy.contains(row.account.id) });
        // Rows change before their section comes or goes, so a new section starts full.
        rowsOf(group)->take(views);
        if (!views.isEmpty())
            sections.append(SignInGroupSection { group, rowsOf(group) });
    }
    setRows(sections);
    setLoaded(true);
}

namespace {

QString groupKey(SignInGroup group)
{
    switch (group) {
    case SignInGroup::mustReconnect:
        return QStringLiteral("mustReconnect");
    case SignInGroup::renewsWhenPosting:
        return QStringLiteral("renewsWhenPosting");
    case SignInGroup::noEndDate:
        break;
    }
    return QStringLiteral("noEndDate");
}

} // namespace

QString SignInGroupsModel::keyOf(const SignInGroupSection& row) const
{
    return groupKey(row.group);
}

SignInsScreenController::SignInsScreenController(QObject* parent)
    : SignInsScreenController(applicationSignInsSeams(), parent)
{ }

void SignInsScreenController::setAccounts(AccountStore* accounts)
{
    if (accounts == m_sources.accounts)
        return;
    m_sources.accounts = accounts;
    rewire();
}

void SignInsScreenController::setSignIn(SignInWatch* signIn)
{
    if (signIn == m_sources.signIn)
        return;
    m_sources.signIn = signIn;
    rewire();
}

void SignInsScreenController::setRouter(AppRouter* router)
{
    if (router == m_sources.router)
        return;
    m_sources.router = router;
    rewire();
}

void SignInsScreenController::setReconnecting(ReconnectingNotifier* reconnecting)
{
    if (reconnecting == m_sources.reconnecting)
        return;
    m_sources.reconnecting = reconnecting;
    rewire();
}

void SignInsScreenController::setOperations(AccountOperations* operations)
{
    if (operations == m_sources.operations)
        return;
    m_sources.operations = operations;
    rewire();
}

SignInsScreenController::SignInsScreenController(SignInsSeams seams, QObject* parent)
    : QObject(parent)
    , m_seams(std::move(seams))
    , m_model(new SignInGroupsModel(this))
{
    rebuild();
}

SignInsScreenController::~SignInsScreenController()
{
    for (const auto& c : m_watches)
        disconnect(c);
}

void SignInsScreenController::rewire()
{
    for (const auto& c : m_watches)
        disconnect(c);
    m_watches.clear();
    if (AccountStore* store = m_sources.accounts) {
        m_watches.append(connect(store, &AccountStore::accountsChanged, this, &SignInsScreenController::rebuild));
        m_watches.append(connect(store, &AccountStore::loadedChanged, this, &SignInsScreenController::rebuild));
    }
    if (SignInWatch* watch = m_sources.signIn) {
        m_watches.append(connect(watch, &SignInWatch::statusesChanged, this, &SignInsScreenController::rebuild));
        m_watches.append(connect(watch, &SignInWatch::minuteChanged, this, &SignInsScreenController::rebuild));
    }
    rebuild();
    Q_EMIT storesChanged();
}

void SignInsScreenController::setContext(QQuickItem* context)
{
    if (m_context == context)
        return;
    m_context = context;
    Q_EMIT contextChanged();
}

void SignInsScreenController::rebuild()
{
    const QList<ConnectedAccount> accounts = accountList();
    const SignInStatusMap statuses = m_sources.signIn ? m_sources.signIn->statuses() : SignInStatusMap();
    const std::shared_ptr<AdapterRegistry> registry = m_sources.operations ? m_sources.operations->registry() : nullptr;
    const DateTime at = now();
    m_groups = registry ? signInRows(accounts, statuses, *registry, at)
                        : signInRows(accounts, statuses, AdapterRegistry(), at);
    m_hasAccounts = !accounts.isEmpty();
    m_model->take(m_groups, at, m_busy);
    Q_EMIT changed();
}

std::optional<SignInRow> SignInsScreenController::rowOf(const QString& accountId) const
{
    for (const auto& group : m_groups) {
        for (const SignInRow& row : group.second) {
            if (row.account.id == accountId)
                return row;
        }
    }
    return std::nullopt;
}

void SignInsScreenController::setBusy(const QString& accountId, bool busy)
{
    if (busy)
        m_busy.insert(accountId);
    else
        m_busy.remove(accountId);
    rebuild();
}

void SignInsScreenController::toast(const QString& message, const QString& icon)
{
    if (m_seams.desktop)
        m_seams.desktop->toast(m_context, message, icon, {}, {});
}

void SignInsScreenController::refreshSignIns()
{
    const std::shared_ptr<AccountOperations> operations = AccountOperations::held(m_sources.operations);
    if (!operations || operations->demo() || !m_sources.accounts)
        return;
    auto running = operations->refreshSignIns(accountList());
    Q_UNUSED(running);
}

namespace {

void runQuietly(QCoro::Task<void> task, QString what)
{
    // The page's buttons are the last callers: nothing above them could show more than the console.
    auto running = [](QCoro::Task<void> t, QString w) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            debugPrint(w + QStringLiteral(" failed: ") + exceptionMessage(std::current_exception()));
        }
    }(std::move(task), std::move(what));
    Q_UNUSED(running);
}

} // namespace

void SignInsScreenController::check(const QString& accountId)
{
    runQuietly(checkTask(accountId), QStringLiteral("Checking a sign-in"));
}

void SignInsScreenController::renew(const QString& accountId)
{
    runQuietly(renewTask(accountId), QStringLiteral("Renewing a sign-in"));
}

void SignInsScreenController::reconnect(const QString& accountId)
{
    runQuietly(reconnectTask(accountId), QStringLiteral("Reconnecting"));
}

QCoro::Task<void> SignInsScreenController::checkTask(QString accountId)
{
    const std::optional<SignInRow> row = rowOf(accountId);
    if (!row || m_busy.contains(accountId))
        co_return;
    QPointer<SignInsScreenController> self(this);
    setBusy(accountId, true);
    if (m_sources.operations && m_sources.operations->demo()) {
        toast(QStringLiteral("This is the demo: nothing was checked."), QStringLiteral("info"));
        setBusy(accountId, false);
        co_return;
    }
    const DateTime at = now();
    const std::shared_ptr<AccountOperations> operations = AccountOperations::held(m_sources.operations);
    SignInStatusPtr status;
    try {
        if (operations) {
            auto reading = operations->checkSignIn(row->account);
            status = co_await std::move(reading);
        }
    } catch (...) {
        // A failed read tells the same as no answer.
        status = nullptr;
    }
    if (!self)
        co_return;
    self->setBusy(accountId, false);
    self->toast(signInCheckWords(row->networkName, at, status.get()), QStringLiteral("verified_user"));
}

QCoro::Task<void> SignInsScreenController::renewTask(QString accountId)
{
    const std::optional<SignInRow> row = rowOf(accountId);
    if (!row || m_busy.contains(accountId))
        co_return;
    QPointer<SignInsScreenController> self(this);
    setBusy(accountId, true);
    if (m_sources.operations && m_sources.operations->demo()) {
        toast(QStringLiteral("This is the demo: nothing was renewed."), QStringLiteral("info"));
        setBusy(accountId, false);
        co_return;
    }
    std::optional<SignInRenewalOutcome> outcome;
    const std::shared_ptr<AccountOperations> operations = AccountOperations::held(m_sources.operations);
    try {
        if (!operations)
            throw PelmoraException(QStringLiteral("No workspace is open"));
        auto renewing = operations->renewSignIn(accountId);
        outcome = co_await std::move(renewing);
    } catch (...) {
        outcome.reset();
    }
    if (!self)
        co_return;
    self->setBusy(accountId, false);
    if (!outcome) {
        self->toast(QStringLiteral("Could not renew ") + row->networkName + QStringLiteral(". Nothing changed."),
            QStringLiteral("error"));
        co_return;
    }
    const SignInToast words = signInRenewToast(row->networkName, *outcome);
    self->toast(words.message, words.icon);
}

QCoro::Task<void> SignInsScreenController::reconnectTask(QString accountId)
{
    const std::optional<SignInRow> row = rowOf(accountId);
    if (!row || m_busy.contains(accountId))
        co_return;
    const ReconnectSeams reconnecting { m_sources.operations, m_sources.reconnecting, m_sources.router,
        m_seams.desktop };
    QPointer<SignInsScreenController> self(this);
    setBusy(accountId, true);
    try {
        auto running = reconnectAccount(reconnecting, QPointer<QObject>(m_context.data()), row->account);
        co_await std::move(running);
    } catch (...) {
        if (self)
            self->setBusy(accountId, false);
        throw;
    }
    if (self)
        self->setBusy(accountId, false);
}

void SignInsScreenController::goAccounts()
{
    if (m_sources.router)
        m_sources.router->go(QStringLiteral("/accounts"));
}

void SignInsScreenController::addAccount()
{
    if (m_sources.router)
        m_sources.router->go(QStringLiteral("/accounts/add"));
}

SignInsSeams applicationSignInsSeams()
{
    SignInsSeams s;
    s.desktop = systemDesktop();
    return s;
}

QList<ConnectedAccount> SignInsScreenController::accountList() const
{
    return m_sources.accounts ? m_sources.accounts->accounts() : QList<ConnectedAccount>();
}

DateTime SignInsScreenController::now() const
{
    if (m_sources.signIn)
        return m_sources.signIn->now();
    return m_seams.clock ? m_seams.clock() : systemClock();
}

QString SignInGroupSection::groupName() const
{
    return groupKey(group);
}

QString SignInGroupSection::title() const
{
    return signInGroupTitle(group);
}

QString SignInGroupSection::description() const
{
    return signInGroupDescription(group);
}

QString SignInRowView::identityLine() const
{
    return pelmora::identityLine(row);
}

QString SignInRowView::endTone() const
{
    return endToneName(signInEndLine(row, now).tone);
}

QVariantList SignInRowView::pills() const
{
    return pillsValue(signInPills(row, now));
}

QString SignInRowView::sentence() const
{
    return signInRowSentence(row, now);
}

ReconnectingNotifier* SignInsScreenController::reconnecting() const
{
    return m_sources.reconnecting;
}

AccountStore* SignInsScreenController::accounts() const
{
    return m_sources.accounts;
}

SignInWatch* SignInsScreenController::signIn() const
{
    return m_sources.signIn;
}

AppRouter* SignInsScreenController::router() const
{
    return m_sources.router;
}

AccountOperations* SignInsScreenController::operations() const
{
    return m_sources.operations;
}

} // namespace pelmora

#include "moc_sign_ins_screen.cpp"
