#include "state/composer/composer_previews_notifier.h"

#include "adapters/adapter_registry.h"
#include "publish/app_settings.h"
#include "state/composer/composer_notifier.h"

namespace pelmora {

namespace {

// Previews out of sight made per turn of the event loop: small enough that a keystroke waiting behind
// them still lands within its frame.
constexpr int previewsPerTurn = 3;

} // namespace

/// One pass over the previews out of sight: the composer, accounts and settings as they were when the
/// keystroke came, and the builder over them.
struct ComposerPreviewsNotifier::Pass {
    ComposerStatePtr state;
    QList<ConnectedAccount> accounts;
    AppSettings settings;
    ComposerPreviewInput input;
    ComposerPreviewBuilder builder;
    /// Rows of `m_previews` still to be brought up to date, with their accounts.
    QList<std::pair<int, ConnectedAccount>> stale;

    Pass(ComposerStatePtr s, QList<ConnectedAccount> a, AppSettings set, const AdapterRegistry& registry, DateTime now,
        bool demo, bool mediaHost)
        : state(std::move(s))
        , accounts(std::move(a))
        , settings(std::move(set))
        , input { *state, accounts, registry, settings, now, demo, mediaHost }
        , builder(input)
    { }
};

ComposerPreviewsNotifier::ComposerPreviewsNotifier(
    ComposerNotifier* composer, ComposerPreviewSources sources, QObject* parent)
    : QObject(parent)
    , m_composer(composer)
    , m_sources(std::move(sources))
    , m_passTimer(new QTimer(this))
{
    if (!m_sources.registry)
        m_sources.registry = std::make_shared<AdapterRegistry>();
    m_passTimer->setSingleShot(true);
    m_passTimer->setInterval(0);
    connect(m_passTimer, &QTimer::timeout, this, &ComposerPreviewsNotifier::continuePass);
    if (composer)
        connect(composer, &ComposerNotifier::stateChanged, this, &ComposerPreviewsNotifier::composerChanged);
    refresh();
}

ComposerPreviewsNotifier::~ComposerPreviewsNotifier() = default;

void ComposerPreviewsNotifier::refresh()
{
    m_pass.reset();
    m_passTimer->stop();
    if (!m_composer)
        return;
    const auto accounts = m_sources.accounts ? m_sources.accounts() : QList<ConnectedAccount> {};
    const auto settings = m_sources.settings ? m_sources.settings() : AppSettings {};
    const ComposerPreviewInput input { m_composer->state(), accounts, *m_sources.registry, settings,
        m_sources.clock ? m_sources.clock() : systemClock(), m_sources.demo,
        m_sources.mediaHost && m_sources.mediaHost() };
    m_previews = composerPreviews(input);
    m_revisions.clear();
    for (qsizetype i = 0; i < m_previews.size(); ++i)
        m_revisions.append(++m_made);
    settle();
}

void ComposerPreviewsNotifier::setInSight(const QStringList& accountIds)
{
    m_sightGiven = true;
    m_inSight = QSet<QString>(accountIds.cbegin(), accountIds.cend());
}

void ComposerPreviewsNotifier::composerChanged()
{
    if (!m_sightGiven || !m_composer) {
        refresh();
        return;
    }
    auto pass = std::make_unique<Pass>(m_composer->statePtr(),
        m_sources.accounts ? m_sources.accounts() : QList<ConnectedAccount> {},
        m_sources.settings ? m_sources.settings() : AppSettings {}, *m_sources.registry,
        m_sources.clock ? m_sources.clock() : systemClock(), m_sources.demo,
        m_sources.mediaHost && m_sources.mediaHost());
    const QList<ConnectedAccount> shown = pass->builder.previewedAccounts();
    // A change of who gets a preview (a click, not a keystroke) is made whole at once.
    bool same = shown.size() == m_previews.size();
    for (qsizetype i = 0; same && i < shown.size(); ++i)
        same = shown[i].id == m_previews[i].account.id;
    if (!same) {
        refresh();
        return;
    }
    m_pass = std::move(pass);
    for (int i = 0; i < int(shown.size()); ++i) {
        if (!m_inSight.contains(shown[i].id)) {
            m_pass->stale.append({ i, shown[i] });
            continue;
        }
        if (auto preview = m_pass->builder.previewOf(shown[i])) {
            m_previews[i] = std::move(*preview);
            m_revisions[i] = ++m_made;
        }
    }
    Q_EMIT sightUpdated();
    if (m_pass->stale.isEmpty()) {
        m_pass.reset();
        settle();
        return;
    }
    m_passTimer->start();
}

void ComposerPreviewsNotifier::continuePass()
{
    if (!m_pass)
        return;
    for (int n = 0; n < previewsPerTurn && !m_pass->stale.isEmpty(); ++n) {
        const auto [row, account] = m_pass->stale.takeFirst();
        if (auto preview = m_pass->builder.previewOf(account)) {
            m_previews[row] = std::move(*preview);
            m_revisions[row] = ++m_made;
        }
    }
    if (!m_pass->stale.isEmpty()) {
        m_passTimer->start();
        return;
    }
    m_pass.reset();
    settle();
}

void ComposerPreviewsNotifier::finishPending()
{
    while (m_pass) {
        m_passTimer->stop();
        continuePass();
    }
}

void ComposerPreviewsNotifier::settle()
{
    const ComposerReadiness before = m_readiness;
    m_readiness = composerReadiness(m_previews);
    Q_EMIT previewsChanged();
    if (before.readyByApi != m_readiness.readyByApi)
        Q_EMIT readyByApiChanged();
    if (before.blocked != m_readiness.blocked)
        Q_EMIT blockedChanged();
    if (before.readyByHandoff != m_readiness.readyByHandoff)
        Q_EMIT readyByHandoffChanged();
    if (before.canPublish() != m_readiness.canPublish())
        Q_EMIT canPublishChanged();
}

} // namespace pelmora
