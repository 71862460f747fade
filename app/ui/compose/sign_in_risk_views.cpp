#include "sign_in_risk_views.h"

#include "adapters/adapter_registry.h"
#include "state/app_state.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"

namespace pelmora {

namespace {

constexpr const char* heldIcon = "cloud_done";
constexpr const char* warningIcon = "warning";

bool anyRealRisk(const QList<SignInRisk>& risks)
{
    return std::any_of(risks.cbegin(), risks.cend(), isRealSignInRisk);
}

void goTo(AppState* state, const QString& location)
{
    if (AppRouter* router = state ? state->router() : nullptr)
        router->go(location);
}

} // namespace

bool isRealSignInRisk(const SignInRisk& risk)
{
    return risk.kind != SignInRiskKind::heldEndsFirst;
}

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
    view.fill = anyRealRisk(risks) ? QStringLiteral("warningSoft") : QStringLiteral("well");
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
    if (risks.isEmpty())
        return view;
    view.shown = true;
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

SignInRiskWatch::SignInRiskWatch(AppState* state, QObject* parent)
    : QObject(parent)
{
    m_state.set(state, this, [this] {
        watchWorkspace();
        Q_EMIT changed();
    });
    watchWorkspace();
}

SignInRiskWatch::~SignInRiskWatch()
{
    for (const auto& c : m_watches)
        disconnect(c);
}

void SignInRiskWatch::watchWorkspace()
{
    for (const auto& c : m_watches)
        disconnect(c);
    m_watches.clear();
    AppState* app = m_state.get();
    if (!app)
        return;
    const auto tell = [this] { Q_EMIT changed(); };
    if (SignInWatch* signIn = app->signIn()) {
        m_watches.append(connect(signIn, &SignInWatch::minuteChanged, this, tell));
        m_watches.append(connect(signIn, &SignInWatch::statusesChanged, this, tell));
    }
    if (AccountStore* accounts = app->accountStore())
        m_watches.append(connect(accounts, &AccountStore::accountsChanged, this, tell));
    if (SettingsNotifier* settings = app->settings())
        m_watches.append(connect(settings, &SettingsNotifier::settingsChanged, this, tell));
}

ComposerSignInWarningSeams applicationComposerSignInWarningSeams(AppState* app)
{
    ComposerSignInWarningSeams s;
    s.risks = [app]() -> QList<SignInRisk> {
        ComposerNotifier* composer = app->composer();
        ComposerPreviewsNotifier* previews = app->composerPreviews();
        SignInWatch* signIn = app->signIn();
        if (!composer || !previews || !signIn)
            return {};
        SettingsNotifier* settings = app->settings();
        // A post to go out at once is judged at the present.
        return composerSignInRisks(previews->previews(), composer->state(),
            settings ? settings->settings() : AppSettings(), signIn->statuses(), signIn->now());
    };
    s.go = [app](const QString& location) { goTo(app, location); };
    return s;
}

ComposerSignInWarningState::ComposerSignInWarningState(QObject* parent)
    : QObject(parent)
{ }

AppState* ComposerSignInWarningState::state() const
{
    return m_state.get();
}

void ComposerSignInWarningState::setState(AppState* state)
{
    // The composer and its previews are those of the workspace; a new workspace brings new ones.
    if (!m_state.set(state, this, [this] { watchComposer(); }))
        return;
    if (state) {
        m_seams = applicationComposerSignInWarningSeams(state);
        auto* watch = new SignInRiskWatch(state, this);
        connect(watch, &SignInRiskWatch::changed, this, &ComposerSignInWarningState::refresh);
    } else {
        m_seams = {};
    }
    watchComposer();
    refresh();
    Q_EMIT stateChanged();
}

void ComposerSignInWarningState::watchComposer()
{
    for (const auto& c : m_watches)
        disconnect(c);
    m_watches.clear();
    AppState* app = m_state.get();
    if (!app)
        return;
    if (ComposerNotifier* composer = app->composer())
        m_watches.append(
            connect(composer, &ComposerNotifier::stateChanged, this, &ComposerSignInWarningState::refresh));
    if (ComposerPreviewsNotifier* previews = app->composerPreviews())
        m_watches.append(
            connect(previews, &ComposerPreviewsNotifier::previewsChanged, this, &ComposerSignInWarningState::refresh));
}

ComposerSignInWarningState::ComposerSignInWarningState(ComposerSignInWarningSeams seams, QObject* parent)
    : QObject(parent)
    , m_seams(std::move(seams))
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
    ComposerSignInWarningView view = composerSignInWarningView(m_seams.risks ? m_seams.risks() : QList<SignInRisk> {});
    if (view == m_view)
        return;
    m_view = std::move(view);
    Q_EMIT viewChanged();
}

void ComposerSignInWarningState::openSignIns()
{
    if (m_seams.go)
        m_seams.go(QString::fromLatin1(signInsLocation));
}

void PmSignInRisks::openSignIns(AppState* state) const
{
    goTo(state, QString::fromLatin1(signInsLocation));
}

} // namespace pelmora

#include "moc_sign_in_risk_views.cpp"
