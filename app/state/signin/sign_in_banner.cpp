#include "state/signin/sign_in_banner.h"

#include "adapters/adapter_registry.h"
#include "state/account_store.h"
#include "state/app_router.h"
#include "state/signin/sign_in_views.h"
#include "state/signin/sign_in_watch.h"
#include "state/store_watch.h"
#include "state/workspace_parts.h"
#include "util/logger.h"

namespace pelmora {

QString signInBannerName(
    const SignInBannerItem& item, const QList<ConnectedAccount>& accounts, const AdapterRegistry* registry)
{
    const QString accountId = item.status ? item.status->accountId : QString();
    for (const ConnectedAccount& account : accounts) {
        if (account.id != accountId)
            continue;
        const std::optional<PlatformDescriptor> descriptor
            = registry ? registry->descriptor(account.platformId) : std::nullopt;
        return descriptor ? descriptor->name : account.displayName;
    }
    return QStringLiteral("A network");
}

SignInBannerView signInBannerView(const QList<ConnectedAccount>& accounts, const SignInStatusMap* statuses,
    const SignInWarningLedger* ledger, const AdapterRegistry* registry, DateTime now)
{
    SignInBannerView view;
    if (!statuses || !ledger)
        return view;
    QList<SignInStatusPtr> watched;
    for (const SignInStatus& status : signInStatusesToWatch(accounts, *statuses))
        watched.append(std::make_shared<SignInStatus>(status));
    view.items = signInBannerItems(watched, now);
    if (openSignInBannerItems(view.items, ledger->bannerClosed).isEmpty())
        return view;
    view.shown = true;
    view.urgent = std::any_of(view.items.cbegin(), view.items.cend(),
        [](const SignInBannerItem& item) { return item.refused || item.ended; });
    view.summary = signInBannerSummary(view.items,
        [&accounts, registry](const SignInBannerItem& item) { return signInBannerName(item, accounts, registry); });
    return view;
}

SignInWarningLedger closeSignInBannerItems(const SignInWarningLedger& ledger, const QList<SignInBannerItem>& items)
{
    OrderedMap<QString> closed = ledger.bannerClosed;
    for (const SignInBannerItem& item : items) {
        if (item.status)
            closed.insert(item.status->accountId, item.key);
    }
    return ledger.copyWith(std::move(closed));
}

namespace {

SignInBannerSeams applicationBannerSeams(QPointer<WorkspaceParts> parts, QPointer<AccountStore> accounts,
    QPointer<SignInWatch> signIn, QPointer<AppRouter> router)
{
    SignInBannerSeams s;
    s.accounts = [accounts] { return accounts ? accounts->accounts() : QList<ConnectedAccount>(); };
    s.accountStore = [accounts] { return accounts.data(); };
    s.registry = [parts]() -> std::shared_ptr<AdapterRegistry> { return parts ? parts->registry() : nullptr; };
    s.watch = [signIn] { return signIn.data(); };
    s.warnings
        = [parts]() -> std::shared_ptr<SignInWarningStore> { return parts ? parts->signInWarningStore() : nullptr; };
    s.go = [router](const QString& location) {
        if (router)
            router->go(location);
    };
    return s;
}

} // namespace

SignInBannerState::SignInBannerState(QObject* parent)
    : QObject(parent)
{ }

SignInBannerState::SignInBannerState(SignInBannerSeams seams, QObject* parent)
    : QObject(parent)
    , m_seams(std::move(seams))
{
    watch();
    rebuild();
}

WorkspaceParts* SignInBannerState::parts() const
{
    return m_parts;
}

void SignInBannerState::setParts(WorkspaceParts* parts)
{
    if (holdStore(m_parts, parts))
        storesArrived();
}

AccountStore* SignInBannerState::accounts() const
{
    return m_accounts;
}

void SignInBannerState::setAccounts(AccountStore* accounts)
{
    if (holdStore(m_accounts, accounts))
        storesArrived();
}

SignInWatch* SignInBannerState::signIn() const
{
    return m_signIn;
}

void SignInBannerState::setSignIn(SignInWatch* signIn)
{
    if (holdStore(m_signIn, signIn))
        storesArrived();
}

AppRouter* SignInBannerState::router() const
{
    return m_router;
}

void SignInBannerState::setRouter(AppRouter* router)
{
    if (holdStore(m_router, router))
        storesArrived();
}

void SignInBannerState::storesArrived()
{
    m_seams = applicationBannerSeams(m_parts, m_accounts, m_signIn, m_router);
    watch();
    rebuild();
    Q_EMIT storesChanged();
}

SignInBannerState::~SignInBannerState()
{
    for (const auto& c : m_watches)
        disconnect(c);
}

void SignInBannerState::watch()
{
    for (const auto& c : m_watches)
        disconnect(c);
    m_watches.clear();
    if (SignInWatch* w = m_seams.watch ? m_seams.watch() : nullptr) {
        m_watches.append(connect(w, &SignInWatch::statusesChanged, this, &SignInBannerState::rebuild));
        m_watches.append(connect(w, &SignInWatch::ledgerChanged, this, &SignInBannerState::rebuild));
        m_watches.append(connect(w, &SignInWatch::minuteChanged, this, &SignInBannerState::rebuild));
    }
    if (AccountStore* store = m_seams.accountStore ? m_seams.accountStore() : nullptr) {
        m_watches.append(connect(store, &AccountStore::accountsChanged, this, &SignInBannerState::rebuild));
    }
}

void SignInBannerState::rebuild()
{
    SignInWatch* w = m_seams.watch ? m_seams.watch() : nullptr;
    const std::shared_ptr<AdapterRegistry> registry = m_seams.registry ? m_seams.registry() : nullptr;
    const QList<ConnectedAccount> accounts = m_seams.accounts ? m_seams.accounts() : QList<ConnectedAccount>();
    SignInBannerView view;
    if (w)
        view = signInBannerView(accounts, w->statusesLoaded() ? &w->statuses() : nullptr,
            w->ledgerLoaded() ? &w->ledger() : nullptr, registry.get(), w->now());
    const bool same = view.shown == m_view.shown && view.urgent == m_view.urgent && view.summary == m_view.summary;
    m_view = std::move(view);
    if (!same)
        Q_EMIT changed();
}

void SignInBannerState::review()
{
    if (m_seams.go)
        m_seams.go(QStringLiteral("/accounts/sign-ins"));
}

void SignInBannerState::close()
{
    auto running = [](QCoro::Task<void> closing) -> QCoro::Task<void> {
        try {
            co_await std::move(closing);
        } catch (...) {
            // The strip stays; closing it again tries again.
            Logger(QStringLiteral("sign-in"))
                .warn(QStringLiteral("Closing the sign-in banner failed"), std::current_exception());
        }
    }(closeTask());
    Q_UNUSED(running);
}

QCoro::Task<void> SignInBannerState::closeTask()
{
    const std::shared_ptr<SignInWarningStore> store = m_seams.warnings ? m_seams.warnings() : nullptr;
    if (!store)
        co_return;
    // Every entry of this build, open or closed, at the key it has now. Named before the wait: temporaries
    // inside a co_await expression are not safe with this compiler.
    SignInWarningStore::Change change
        = [items = m_view.items](const SignInWarningLedger& ledger) { return closeSignInBannerItems(ledger, items); };
    auto updating = store->update(std::move(change));
    co_await std::move(updating);
}

} // namespace pelmora

#include "moc_sign_in_banner.cpp"
