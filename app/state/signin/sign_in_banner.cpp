/*
 * Turns the sign-in statuses of the connected accounts into one warning strip with a summary, an
 * urgency flag and a way to close it. Data comes through a source object: the watch, the accounts
 * and the registry are read afresh in rebuild(), which makes a new view and signals only visible
 * differences. watch() ties that rebuild to the signals of the current stores, so it has to run
 * again whenever a store is replaced. Closing goes the other way: it writes the keys of the
 * current entries to the warning store and leaves the view alone, and the strip changes once the
 * watch reports the new ledger.
 */
#include "state/signin/sign_in_banner.h"

#include "adapters/adapter_registry.h"
#include "state/account_store.h"
#include "state/accounts/account_operations.h"
#include "state/app_router.h"
#include "state/signin/sign_in_views.h"
#include "state/signin/sign_in_watch.h"
#include "state/store_watch.h"
#include "util/logger.h"

namespace pelmora {

QString signInBannerName(
    const SignInBannerItem& item, const QList<ConnectedAccount>& accounts, const AdapterRegistry* registry)
{
    const QString accountId = item.status ? item.status->accountId : QString();
    for (const ConnectedAccount& account : accounts) {
        // The first account with the entry's id settles the name. If the registry is null or has
        // no descriptor for its platform, the account's display name is used instead of the
        // network's.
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
    // A null pointer stands for "not loaded yet", which is how rebuild() passes it. The default
    // view keeps the strip hidden, so nothing is claimed before both sides are known.
    if (!statuses || !ledger)
        return view;
    QList<SignInStatusPtr> watched;
    // The list gets its own copies, which stay valid when the watch's map changes later.
    for (const SignInStatus& status : signInStatusesToWatch(accounts, *statuses))
        watched.append(std::make_shared<SignInStatus>(status));
    view.items = signInBannerItems(watched, now);
    // With every entry closed the view stays hidden, not urgent and without a summary, but it
    // still carries the items.
    if (openSignInBannerItems(view.items, ledger->bannerClosed).isEmpty())
        return view;
    view.shown = true;
    // Looks at closed entries too: a refused sign-in closed earlier keeps the strip urgent when a
    // milder warning of another account reopens it.
    view.urgent = std::any_of(view.items.cbegin(), view.items.cend(),
        [](const SignInBannerItem& item) { return item.refused || item.ended; });
    view.summary = signInBannerSummary(view.items,
        [&accounts, registry](const SignInBannerItem& item) { return signInBannerName(item, accounts, registry); });
    return view;
}

SignInWarningLedger closeSignInBannerItems(const SignInWarningLedger& ledger, const QList<SignInBannerItem>& items)
{
    // Works on a copy, so the ledger passed in stays as it was.
    OrderedMap<QString> closed = ledger.bannerClosed;
    for (const SignInBannerItem& item : items) {
        if (item.status)
            closed.insert(item.status->accountId, item.key);
    }
    return ledger.copyWith(std::move(closed));
}

QList<ConnectedAccount> WorkspaceBannerSource::accounts() const
{
    // The stores are held in QPointers, which turn null when the object is destroyed. A vanished
    // store therefore reads as no accounts rather than as a dangling pointer.
    return accountsOf ? accountsOf->accounts() : QList<ConnectedAccount>();
}

AccountStore* WorkspaceBannerSource::accountStore() const
{
    return accountsOf;
}

std::shared_ptr<AdapterRegistry> WorkspaceBannerSource::registry() const
{
    return operations ? operations->registry() : nullptr;
}

SignInWatch* WorkspaceBannerSource::watch() const
{
    return signIn;
}

std::shared_ptr<SignInWarningStore> WorkspaceBannerSource::warnings() const
{
    return operations ? operations->signInWarnings() : nullptr;
}

void WorkspaceBannerSource::go(const QString& location)
{
    if (router)
        router->go(location);
}

SignInBannerState::SignInBannerState(QObject* parent)
    : QObject(parent)
{ }

SignInBannerState::SignInBannerState(SignInBannerSource& source, QObject* parent)
    : QObject(parent)
    , m_source(&source)
{
    // The given source replaces m_workspace for all reads, so stores handed to the setters do not
    // affect what this strip shows.
    watch();
    rebuild();
}

AccountOperations* SignInBannerState::operations() const
{
    return m_workspace.operations;
}

void SignInBannerState::setOperations(AccountOperations* operations)
{
    // Stores may arrive one at a time and in any order. Each one for which holdStore returns true
    // triggers a full rebuild, and the missing ones count as none until then.
    if (holdStore(m_workspace.operations, operations))
        storesArrived();
}

AccountStore* SignInBannerState::accounts() const
{
    return m_workspace.accountsOf;
}

void SignInBannerState::setAccounts(AccountStore* accounts)
{
    if (holdStore(m_workspace.accountsOf, accounts))
        storesArrived();
}

SignInWatch* SignInBannerState::signIn() const
{
    return m_workspace.signIn;
}

void SignInBannerState::setSignIn(SignInWatch* signIn)
{
    if (holdStore(m_workspace.signIn, signIn))
        storesArrived();
}

AppRouter* SignInBannerState::router() const
{
    return m_workspace.router;
}

void SignInBannerState::setRouter(AppRouter* router)
{
    if (holdStore(m_workspace.router, router))
        storesArrived();
}

void SignInBannerState::storesArrived()
{
    // Connections move to the new stores first, then the view is rebuilt from them. storesChanged
    // comes last, so its listeners already find the new view.
    watch();
    rebuild();
    Q_EMIT storesChanged();
}

SignInBannerState::~SignInBannerState()
{
    // Cut before the members are destroyed, so no late signal can run rebuild() on a
    // half-destroyed strip.
    for (const auto& c : m_watches)
        disconnect(c);
}

void SignInBannerState::watch()
{
    // Without dropping the old connections, a second call would rebuild twice per signal, and a
    // replaced store that still lives would keep triggering rebuilds.
    for (const auto& c : m_watches)
        disconnect(c);
    m_watches.clear();
    if (SignInWatch* w = m_source->watch()) {
        m_watches.append(connect(w, &SignInWatch::statusesChanged, this, &SignInBannerState::rebuild));
        m_watches.append(connect(w, &SignInWatch::ledgerChanged, this, &SignInBannerState::rebuild));
        m_watches.append(connect(w, &SignInWatch::minuteChanged, this, &SignInBannerState::rebuild));
    }
    if (AccountStore* store = m_source->accountStore()) {
        m_watches.append(connect(store, &AccountStore::accountsChanged, this, &SignInBannerState::rebuild));
    }
}

void SignInBannerState::rebuild()
{
    SignInWatch* w = m_source->watch();
    // Held for the whole call, because signInBannerView only gets the raw pointer.
    const std::shared_ptr<AdapterRegistry> registry = m_source->registry();
    const QList<ConnectedAccount> accounts = m_source->accounts();
    SignInBannerView view;
    if (w)
        view = signInBannerView(accounts, w->statusesLoaded() ? &w->statuses() : nullptr,
            w->ledgerLoaded() ? &w->ledger() : nullptr, registry.get(), w->now());
    // The items are left out of the comparison: a minute tick that changes neither text nor flags
    // sends no signal.
    const bool same = view.shown == m_view.shown && view.urgent == m_view.urgent && view.summary == m_view.summary;
    // Stored even when nothing visible changed, since closeTask() needs the newest item keys. It
    // also precedes the signal, whose handlers read m_view.
    m_view = std::move(view);
    if (!same)
        Q_EMIT changed();
}

void SignInBannerState::review()
{
    m_source->go(QStringLiteral("/accounts/sign-ins"));
}

void SignInBannerState::close()
{
    // The task is passed as a parameter, so it lives in the coroutine's own frame; a capture would
    // die with the temporary lambda. QCoro starts the coroutine at once and lets it run on after
    // `running` is dropped.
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
    const std::shared_ptr<SignInWarningStore> store = m_source->warnings();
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
