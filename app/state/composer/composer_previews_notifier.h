#pragma once

#include "state/composer/composer_previews.h"
#include "util/clock.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace pelmora {

class ComposerNotifier;

/// What the previews read besides the composer, each at the moment they are computed.
struct ComposerPreviewSources {
    std::function<QList<ConnectedAccount>()> accounts;
    std::shared_ptr<AdapterRegistry> registry;
    std::function<AppSettings()> settings;
    bool demo = false;
    std::function<bool()> mediaHost;
    Clock clock = systemClock;
};

/// The previews of the post being written and the readiness counts that decide whether Publish acts,
/// recomputed whenever the composer, the accounts or the settings change (`refresh`). Each count has
/// its own change signal, emitted only when it changed.
class ComposerPreviewsNotifier : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")
    Q_PROPERTY(int readyByApi READ readyByApi NOTIFY readyByApiChanged)
    Q_PROPERTY(int blocked READ blocked NOTIFY blockedChanged)
    Q_PROPERTY(int readyByHandoff READ readyByHandoff NOTIFY readyByHandoffChanged)
    Q_PROPERTY(bool canPublish READ canPublish NOTIFY canPublishChanged)

public:
    ComposerPreviewsNotifier(ComposerNotifier* composer, ComposerPreviewSources sources, QObject* parent = nullptr);

    const QList<TargetPreview>& previews() const { return m_previews; }
    const ComposerReadiness& readiness() const { return m_readiness; }
    int readyByApi() const { return m_readiness.readyByApi; }
    int blocked() const { return m_readiness.blocked; }
    int readyByHandoff() const { return m_readiness.readyByHandoff; }
    bool canPublish() const { return m_readiness.canPublish(); }

    /// Computes the previews anew.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void previewsChanged();
    void readyByApiChanged();
    void blockedChanged();
    void readyByHandoffChanged();
    void canPublishChanged();

private:
    QPointer<ComposerNotifier> m_composer;
    ComposerPreviewSources m_sources;
    QList<TargetPreview> m_previews;
    ComposerReadiness m_readiness;
};

} // namespace pelmora
