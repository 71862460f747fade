#include "state/composer/composer_previews_notifier.h"

#include "adapters/adapter_registry.h"
#include "publish/app_settings.h"
#include "state/composer/composer_notifier.h"

namespace pelmora {

ComposerPreviewsNotifier::ComposerPreviewsNotifier(
    ComposerNotifier* composer, ComposerPreviewSources sources, QObject* parent)
    : QObject(parent)
    , m_composer(composer)
    , m_sources(std::move(sources))
{
    if (!m_sources.registry)
        m_sources.registry = std::make_shared<AdapterRegistry>();
    if (composer)
        connect(composer, &ComposerNotifier::stateChanged, this, &ComposerPreviewsNotifier::refresh);
    refresh();
}

void ComposerPreviewsNotifier::refresh()
{
    if (!m_composer)
        return;
    const auto accounts = m_sources.accounts ? m_sources.accounts() : QList<ConnectedAccount> {};
    const auto settings = m_sources.settings ? m_sources.settings() : AppSettings {};
    const ComposerPreviewInput input { m_composer->state(), accounts, *m_sources.registry, settings,
        m_sources.clock ? m_sources.clock() : systemClock(), m_sources.demo,
        m_sources.mediaHost && m_sources.mediaHost() };
    m_previews = composerPreviews(input);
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
