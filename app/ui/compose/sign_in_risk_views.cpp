/*
 * Turns sign-in risks into ready-to-show values for the notes under a waiting post and for the
 * strip above the composer, and keeps the strip current. The two view functions depend only on the
 * risk list they get. For the strip, a setter stores its pointer and calls follow(), which hands
 * the stores to the workspace source, reconnects the change signals and ends in refresh(). Those
 * signals only trigger refresh(), which asks m_source for the whole risk list again and publishes
 * the view if it differs.
 */
#include "sign_in_risk_views.h"

#include "adapters/adapter_registry.h"
#include "state/account_store.h"
#include "state/app_router.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/settings_notifier.h"
#include "state/signin/sign_in_watch.h"

namespace pelmora {

namespace {

constexpr const char* heldIcon = "cloud_done";
constexpr const char* warningIcon = "warning";

bool anyRealRisk(const QList<SignInRisk>& risks)
{
    return std::any_of(risks.cbegin(), risks.cend(), isRealSignInRisk);
}

// A null router makes the tap do nothing.
void goTo(AppRouter* router, const QString& location)
{
    if (router)
        router->go(location);
}

} // namespace

bool isRealSignInRisk(const SignInRisk& risk)
{
    // Tests for the one harmless kind, so a kind added to the enum later counts as real until it
    // is excluded here.
    return risk.kind != SignInRiskKind::heldEndsFirst;
}

// Wraps each line in a QVariant, in order, because QML reads `lines` as a QVariantList.
QVariantList SignInRiskNotesView::lineList() const
{
    QVariantList list;
    for (const SignInRiskLineView& line : lines)
        list.append(QVariant::fromValue(line));
    return list;
}

SignInRiskNotesView signInRiskNotesView(const QList<SignInRisk>& risks)
{
    SignInRiskNotesView view;
    // One real risk colours the whole box, while each line keeps its own icon. A real risk plus a
    // held copy gives the fill "warningSoft", one "warning" line and one "cloud_done" line in
    // "inkMuted".
    view.fill = anyRealRisk(risks) ? QStringLiteral("warningSoft") : QStringLiteral("well");
    view.signIns = !risks.isEmpty();
    for (const SignInRisk& risk : risks) {
        const bool real = isRealSignInRisk(risk);
        view.lines.append(SignInRiskLineView { QString::fromLatin1(real ? warningIcon : heldIcon),
            real ? QStringLiteral("warning") : QStringLiteral("inkMuted"), risk.message });
    }
    return view;
}

ComposerSignInWarningView composerSignInWarningView(const QList<SignInRisk>& risks)
{
    ComposerSignInWarningView view;
    // Leaves `shown` false and the strings empty; past this point first() has an element to
    // return.
    if (risks.isEmpty())
        return view;
    view.shown = true;
    // One real risk is enough for the warning look: two held copies and one real risk give the
    // "warning" icon and a text that starts with "3 networks".
    const bool real = anyRealRisk(risks);
    view.fill = real ? QStringLiteral("warningSoft") : QStringLiteral("well");
    view.icon = QString::fromLatin1(real ? warningIcon : heldIcon);
    view.iconColor = real ? QStringLiteral("warning") : QStringLiteral("inkMuted");
    // Every risk is counted here, a held copy too: the person taps through to see them all.
    view.text = risks.size() == 1
        ? risks.first().message
        : QStringLiteral("%1 networks have a sign-in problem with this post. Click to see them.").arg(risks.size());
    return view;
}

QList<SignInRisk> watchPostSignInRisks(const Post& post, const SignInRiskSources& sources)
{
    if (!sources.registry)
        return {};
    return signInRisksOfPost(post, sources.accounts, sources.now, *sources.registry, sources.statuses);
}

SignInRiskWatch::SignInRiskWatch(
    SignInWatch* signIn, AccountStore* accounts, SettingsNotifier* settings, QObject* parent)
    : QObject(parent)
{
    watchSources(signIn, accounts, settings);
}

void SignInRiskWatch::watch(SignInWatch* signIn, AccountStore* accounts, SettingsNotifier* settings)
{
    // The new connections are in place before `changed` goes out. The constructor skips the
    // signal, as nothing can be connected to it yet.
    watchSources(signIn, accounts, settings);
    Q_EMIT changed();
}

SignInRiskWatch::~SignInRiskWatch()
{
    for (const auto& c : m_watches)
        disconnect(c);
}

void SignInRiskWatch::watchSources(SignInWatch* signIn, AccountStore* accounts, SettingsNotifier* settings)
{
    // Drops the old connections first; otherwise a replaced source would still report, and one
    // passed again would report twice.
    for (const auto& c : m_watches)
        disconnect(c);
    m_watches.clear();
    const auto tell = [this] { Q_EMIT changed(); };
    if (signIn) {
        m_watches.append(connect(signIn, &SignInWatch::minuteChanged, this, tell));
        m_watches.append(connect(signIn, &SignInWatch::statusesChanged, this, tell));
    }
    if (accounts)
        m_watches.append(connect(accounts, &AccountStore::accountsChanged, this, tell));
    if (settings)
        m_watches.append(connect(settings, &SettingsNotifier::settingsChanged, this, tell));
}

QList<SignInRisk> WorkspaceSignInRiskSource::risks() const
{
    // The pointers are QPointers, so this also covers an object that has been destroyed. Settings
    // may be missing, and default AppSettings then stand in.
    if (!composer || !previews || !signIn)
        return {};
    // A post to go out at once is judged at the present.
    return composerSignInRisks(previews->previews(), composer->state(), settings ? settings->settings() : AppSettings(),
        signIn->statuses(), signIn->now());
}

void WorkspaceSignInRiskSource::go(const QString& location)
{
    goTo(router.data(), location);
}

ComposerSignInWarningState::ComposerSignInWarningState(QObject* parent)
    : QObject(parent)
{ }

ComposerNotifier* ComposerSignInWarningState::composer() const
{
    return m_composer;
}

void ComposerSignInWarningState::setComposer(ComposerNotifier* composer)
{
    // An unchanged pointer skips the reconnecting and the signals. The setters may run in any
    // order, since the workspace source reports no risks until composer, previews and signIn are
    // all set.
    if (m_composer == composer)
        return;
    m_composer = composer;
    follow();
}

ComposerPreviewsNotifier* ComposerSignInWarningState::previews() const
{
    return m_previews;
}

void ComposerSignInWarningState::setPreviews(ComposerPreviewsNotifier* previews)
{
    if (m_previews == previews)
        return;
    m_previews = previews;
    follow();
}

SignInWatch* ComposerSignInWarningState::signIn() const
{
    return m_signIn;
}

void ComposerSignInWarningState::setSignIn(SignInWatch* signIn)
{
    if (m_signIn == signIn)
        return;
    m_signIn = signIn;
    follow();
}

AccountStore* ComposerSignInWarningState::accounts() const
{
    return m_accounts;
}

void ComposerSignInWarningState::setAccounts(AccountStore* accounts)
{
    if (m_accounts == accounts)
        return;
    m_accounts = accounts;
    follow();
}

SettingsNotifier* ComposerSignInWarningState::settings() const
{
    return m_settings;
}

void ComposerSignInWarningState::setSettings(SettingsNotifier* settings)
{
    if (m_settings == settings)
        return;
    m_settings = settings;
    follow();
}

AppRouter* ComposerSignInWarningState::router() const
{
    return m_router;
}

void ComposerSignInWarningState::setRouter(AppRouter* router)
{
    if (m_router == router)
        return;
    m_router = router;
    follow();
}

// A new workspace brings a new composer, previews and sign-in sources.
void ComposerSignInWarningState::follow()
{
    // Filled before the watch is touched, because watch() emits `changed` and so runs refresh() at
    // once, which must already read the new stores. The accounts are not copied: they serve only
    // as a trigger.
    m_workspace.composer = m_composer;
    m_workspace.previews = m_previews;
    m_workspace.settings = m_settings;
    m_workspace.signIn = m_signIn;
    m_workspace.router = m_router;
    if (!m_risks) {
        // Made once and connected once, then only re-aimed, so refresh() isn't connected twice. As
        // a child of this object it is deleted with it.
        m_risks = new SignInRiskWatch(m_signIn, m_accounts, m_settings, this);
        connect(m_risks, &SignInRiskWatch::changed, this, &ComposerSignInWarningState::refresh);
    } else {
        m_risks->watch(m_signIn, m_accounts, m_settings);
    }
    for (const auto& c : m_watches)
        disconnect(c);
    m_watches.clear();
    if (m_composer)
        m_watches.append(
            connect(m_composer, &ComposerNotifier::stateChanged, this, &ComposerSignInWarningState::refresh));
    if (m_previews)
        m_watches.append(connect(
            m_previews, &ComposerPreviewsNotifier::previewsChanged, this, &ComposerSignInWarningState::refresh));
    // Needed on the first pass, when no `changed` was emitted; after a re-aim it usually finds an
    // equal view and stays silent.
    refresh();
    Q_EMIT sourcesChanged();
}

// Calls source.risks() during construction, so the source must be ready by then. No signals are
// connected here, so a later change in the source shows only after another refresh().
ComposerSignInWarningState::ComposerSignInWarningState(ComposerSignInRiskSource& source, QObject* parent)
    : QObject(parent)
    , m_source(&source)
{
    refresh();
}

ComposerSignInWarningState::~ComposerSignInWarningState()
{
    for (const auto& c : m_watches)
        disconnect(c);
}

void ComposerSignInWarningState::refresh()
{
    ComposerSignInWarningView view = composerSignInWarningView(m_source->risks());
    // A minute tick that leaves the same risks emits nothing. Otherwise m_view is replaced before
    // the signal, so that handlers read the new values.
    if (view == m_view)
        return;
    m_view = std::move(view);
    Q_EMIT viewChanged();
}

void ComposerSignInWarningState::openSignIns()
{
    // Goes through m_source, so a source given to the constructor receives the tap instead of the
    // router.
    m_source->go(QString::fromLatin1(signInsLocation));
}

void PmSignInRisks::openSignIns(AppRouter* router) const
{
    goTo(router, QString::fromLatin1(signInsLocation));
}

} // namespace pelmora

#include "moc_sign_in_risk_views.cpp"
