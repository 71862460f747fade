#pragma once

#include "settings/app_settings.h"
#include "state/composer/composer_media_facts.h"
#include "state/composer/composer_previews.h"
#include "util/clock.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <functional>
#include <memory>

namespace pelmora {

class ComposerNotifier;
class TextMemo;

/// What the previews read besides the composer, each at the moment they are computed.
struct ComposerPreviewSources {
    std::function<QList<ConnectedAccount>()> accounts;
    std::shared_ptr<AdapterRegistry> registry;
    std::function<AppSettings()> settings;
    bool demo = false;
    std::function<bool()> mediaHost;
    Clock clock = systemClock;
    /// What the device's compositor makes of sound; unknown when not given.
    std::function<ComposerAudioAbilities()> audio;
    /// What is known of the device's video abilities and of these media, asking for what is not; none
    /// knows nothing.
    std::function<ComposerMediaFacts(const MediaList&)> mediaFacts;
    /// Runs a piece of work on another thread, at some time after the call (or never). Given, the previews
    /// out of sight are made there after a keystroke; none makes them from the event loop, a few at a time.
    std::function<void(std::function<void()>)> worker;
};

/// The previews of the post being written and the readiness counts that decide whether Publish acts,
/// recomputed whenever the composer, the accounts or the settings change (`refresh`). Each count has
/// its own change signal, emitted only when it changed.
///
/// Once a screen has said which accounts' previews are in sight (`setInSight`), a change of the composer
/// that keeps the same previewed accounts (typing) makes those previews current at once and announces
/// them (`sightUpdated`); the others follow from the event loop a few at a time, and `previewsChanged`
/// comes when every preview is current again. A keystroke so pays for the cards the person sees, not for
/// every selected account.
///
/// With a worker (`ComposerPreviewSources::worker`) the previews out of sight are made on it, from the
/// composer as it was at the keystroke; what it makes is taken only while no later change came (the newest
/// change wins: an older result never stands over a newer one).
///
/// A change of the composer makes anew only the previews whose inputs it changed (`PreviewInputs`): a
/// keystroke in one account's version leaves every other preview, and its revision, as it was.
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
    ~ComposerPreviewsNotifier() override;

    /// The previews; while `pending`, those out of sight may still show the composer before the last change.
    const QList<TargetPreview>& previews() const { return m_previews; }
    /// Per preview, a number that changes each time that preview is made anew.
    const QList<quint64>& revisions() const { return m_revisions; }
    const ComposerReadiness& readiness() const { return m_readiness; }
    int readyByApi() const { return m_readiness.readyByApi; }
    int blocked() const { return m_readiness.blocked; }
    int readyByHandoff() const { return m_readiness.readyByHandoff; }
    bool canPublish() const { return m_readiness.canPublish(); }

    /// Computes the previews anew, all of them, at once.
    Q_INVOKABLE void refresh();
    /// Computes the previews anew from the event loop, once however often it is asked before then: facts
    /// about the media arrive a few at a time.
    void refreshSoon();

    /// The accounts whose previews are on screen; from the first call on, typing updates them first.
    void setInSight(const QStringList& accountIds);
    /// Previews of accounts out of sight are still to be brought up to date.
    bool pending() const { return m_pass != nullptr; }
    /// Brings every pending preview up to date now.
    void finishPending();

Q_SIGNALS:
    /// Every preview is current.
    void previewsChanged();
    /// The previews in sight are current; others may still be pending.
    void sightUpdated();
    void readyByApiChanged();
    void blockedChanged();
    void readyByHandoffChanged();
    void canPublishChanged();

private:
    struct Pass;
    struct Made;
    struct WorkerMemo;
    void composerChanged();
    /// Hands the pass's previews out of sight to the worker.
    void startWorker();
    void takeMade(const Made& made);
    void continuePass();
    void settle();

    QPointer<ComposerNotifier> m_composer;
    ComposerPreviewSources m_sources;
    /// Whether the preview at `row` must be made anew from `inputs`.
    bool stale(int row, const PreviewInputs& inputs, const AppSettings& settings) const;
    void store(int row, TargetPreview preview, PreviewInputs inputs);

    QList<TargetPreview> m_previews;
    QList<quint64> m_revisions;
    /// What each preview was made from, and the settings of that moment.
    QList<PreviewInputs> m_inputs;
    AppSettings m_settings;
    quint64 m_made = 0;
    ComposerReadiness m_readiness;
    bool m_sightGiven = false;
    QSet<QString> m_inSight;
    /// The pass that brings the previews out of sight up to date, while one runs.
    std::unique_ptr<Pass> m_pass;
    QTimer* m_passTimer = nullptr;
    QTimer* m_refreshTimer = nullptr;
    /// Text work of the previews before, kept for the next ones.
    std::unique_ptr<TextMemo> m_memo;
    /// Counts the changes of the composer (and the refreshes): the worker's previews are taken only for the
    /// latest, which the worker also reads to leave off work a later change has made useless.
    quint64 m_change = 0;
    std::shared_ptr<std::atomic<quint64>> m_latest;
    /// The worker's own text work, kept from one keystroke to the next.
    std::shared_ptr<WorkerMemo> m_workerMemo;
};

} // namespace pelmora
