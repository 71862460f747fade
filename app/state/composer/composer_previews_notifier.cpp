#include "state/composer/composer_previews_notifier.h"

#include "adapters/adapter_registry.h"
#include "settings/app_settings.h"
#include "state/composer/composer_notifier.h"
#include "text/text_memo.h"

#include <QFutureWatcher>
#include <QPromise>

#include <mutex>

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
    ComposerMediaFacts facts;
    ComposerPreviewInput input;
    ComposerPreviewBuilder builder;
    struct Stale {
        int row = 0;
        ConnectedAccount account;
        PreviewInputs inputs;
    };
    /// Rows of `m_previews` still to be brought up to date, with their accounts and inputs.
    QList<Stale> stale;
    /// The change of the composer this pass follows.
    quint64 change = 0;
    /// The sources' other values of that moment, for a pass made from this one on the worker.
    std::shared_ptr<AdapterRegistry> registry;

    Pass(ComposerStatePtr s, QList<ConnectedAccount> a, AppSettings set, const AdapterRegistry& registry, DateTime now,
        bool demo, bool mediaHost, TextMemo* memo, ComposerAudioAbilities audio, ComposerMediaFacts f)
        : state(std::move(s))
        , accounts(std::move(a))
        , settings(std::move(set))
        , facts(std::move(f))
        , input { *state, accounts, registry, settings, now, demo, mediaHost, memo, std::move(audio), &facts }
        , builder(input)
    { }
};

/// Previews the worker made for one change of the composer, by row.
struct ComposerPreviewsNotifier::Made {
    quint64 change = 0;
    QList<std::pair<int, TargetPreview>> previews;
    /// The worker left off: a later change came.
    bool abandoned = false;
};

/// The worker's text memo; one pass at a time uses it.
struct ComposerPreviewsNotifier::WorkerMemo {
    std::mutex lock;
    TextMemo memo;
};

ComposerPreviewsNotifier::ComposerPreviewsNotifier(
    ComposerNotifier* composer, ComposerPreviewSources sources, QObject* parent)
    : QObject(parent)
    , m_composer(composer)
    , m_sources(std::move(sources))
    , m_passTimer(new QTimer(this))
    , m_refreshTimer(new QTimer(this))
    , m_memo(std::make_unique<TextMemo>())
    , m_latest(std::make_shared<std::atomic<quint64>>(0))
    , m_workerMemo(std::make_shared<WorkerMemo>())
{
    if (!m_sources.registry)
        m_sources.registry = std::make_shared<AdapterRegistry>();
    m_passTimer->setSingleShot(true);
    m_passTimer->setInterval(0);
    connect(m_passTimer, &QTimer::timeout, this, &ComposerPreviewsNotifier::continuePass);
    m_refreshTimer->setSingleShot(true);
    m_refreshTimer->setInterval(0);
    connect(m_refreshTimer, &QTimer::timeout, this, &ComposerPreviewsNotifier::refresh);
    if (composer)
        connect(composer, &ComposerNotifier::stateChanged, this, &ComposerPreviewsNotifier::composerChanged);
    refresh();
}

ComposerPreviewsNotifier::~ComposerPreviewsNotifier() = default;

void ComposerPreviewsNotifier::refreshSoon()
{
    m_refreshTimer->start();
}

void ComposerPreviewsNotifier::refresh()
{
    m_latest->store(++m_change);
    m_pass.reset();
    m_passTimer->stop();
    m_refreshTimer->stop();
    if (!m_composer)
        return;
    const auto accounts = m_sources.accounts ? m_sources.accounts() : QList<ConnectedAccount> {};
    const auto settings = m_sources.settings ? m_sources.settings() : AppSettings {};
    m_memo->nextRound();
    const ComposerMediaFacts facts
        = m_sources.mediaFacts ? m_sources.mediaFacts(m_composer->state().media) : ComposerMediaFacts {};
    const ComposerPreviewInput input { m_composer->state(), accounts, *m_sources.registry, settings,
        m_sources.clock ? m_sources.clock() : systemClock(), m_sources.demo,
        m_sources.mediaHost && m_sources.mediaHost(), m_memo.get(),
        m_sources.audio ? m_sources.audio() : ComposerAudioAbilities {}, &facts };
    const ComposerPreviewBuilder builder(input);
    m_previews.clear();
    m_revisions.clear();
    m_inputs.clear();
    for (const ConnectedAccount& account : input.accounts) {
        if (auto preview = builder.previewOf(account)) {
            m_previews.append(std::move(*preview));
            m_revisions.append(++m_made);
            m_inputs.append(builder.inputsOf(account));
        }
    }
    m_settings = settings;
    settle();
}

bool ComposerPreviewsNotifier::stale(int row, const PreviewInputs& inputs, const AppSettings& settings) const
{
    return row >= m_inputs.size() || !(settings == m_settings) || !m_inputs[row].same(inputs);
}

void ComposerPreviewsNotifier::store(int row, TargetPreview preview, PreviewInputs inputs)
{
    m_previews[row] = std::move(preview);
    m_revisions[row] = ++m_made;
    if (row < m_inputs.size())
        m_inputs[row] = std::move(inputs);
}

void ComposerPreviewsNotifier::setInSight(const QStringList& accountIds)
{
    m_sightGiven = true;
    m_inSight = QSet<QString>(accountIds.cbegin(), accountIds.cend());
}

void ComposerPreviewsNotifier::composerChanged()
{
    if (!m_composer) {
        refresh();
        return;
    }
    m_memo->nextRound();
    m_latest->store(++m_change);
    const ComposerStatePtr state = m_composer->statePtr();
    ComposerMediaFacts facts = m_sources.mediaFacts ? m_sources.mediaFacts(state->media) : ComposerMediaFacts {};
    auto pass = std::make_unique<Pass>(state, m_sources.accounts ? m_sources.accounts() : QList<ConnectedAccount> {},
        m_sources.settings ? m_sources.settings() : AppSettings {}, *m_sources.registry,
        m_sources.clock ? m_sources.clock() : systemClock(), m_sources.demo,
        m_sources.mediaHost && m_sources.mediaHost(), m_memo.get(),
        m_sources.audio ? m_sources.audio() : ComposerAudioAbilities {}, std::move(facts));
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
    m_pass->change = m_change;
    m_pass->registry = m_sources.registry;
    for (int i = 0; i < int(shown.size()); ++i) {
        PreviewInputs inputs = m_pass->builder.inputsOf(shown[i]);
        // A preview whose inputs this change left alone stays as it is.
        if (!stale(i, inputs, m_pass->settings))
            continue;
        // Until a screen says what it shows, every preview is made at once.
        if (m_sightGiven && !m_inSight.contains(shown[i].id)) {
            m_pass->stale.append({ i, shown[i], std::move(inputs) });
            continue;
        }
        if (auto preview = m_pass->builder.previewOf(shown[i])) {
            store(i, std::move(*preview), std::move(inputs));
        }
    }
    m_settings = m_pass->settings;
    Q_EMIT sightUpdated();
    if (m_pass->stale.isEmpty()) {
        m_pass.reset();
        settle();
        return;
    }
    if (m_sources.worker) {
        startWorker();
        return;
    }
    m_passTimer->start();
}

void ComposerPreviewsNotifier::startWorker()
{
    const Pass& pass = *m_pass;
    QList<std::pair<int, ConnectedAccount>> rows;
    for (const Pass::Stale& stale : pass.stale)
        rows.append({ stale.row, stale.account });
    const auto promise = std::make_shared<QPromise<Made>>();
    auto* watcher = new QFutureWatcher<Made>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (watcher->future().resultCount() > 0)
            takeMade(watcher->result());
    });
    watcher->setFuture(promise->future());
    // The worker reads only values of this moment (the composer's state is never changed in place, the
    // registry only read) and its own memo; it hands back previews, never touching this object.
    m_sources.worker([promise, rows, state = pass.state, accounts = pass.accounts, settings = pass.settings,
                         registry = pass.registry, now = pass.input.now, demo = pass.input.demo,
                         mediaHost = pass.input.mediaHost, audio = pass.input.audio, facts = pass.facts,
                         change = pass.change, latest = m_latest, memo = m_workerMemo] {
        promise->start();
        Made made;
        made.change = change;
        {
            const std::lock_guard<std::mutex> hold(memo->lock);
            if (latest->load() == change) {
                memo->memo.nextRound();
                const Pass mine(state, accounts, settings, *registry, now, demo, mediaHost, &memo->memo, audio, facts);
                for (const auto& [row, account] : rows) {
                    if (latest->load() != change) {
                        made.abandoned = true;
                        break;
                    }
                    if (auto preview = mine.builder.previewOf(account))
                        made.previews.append({ row, std::move(*preview) });
                }
            } else {
                made.abandoned = true;
            }
        }
        promise->addResult(std::move(made));
        promise->finish();
    });
}

void ComposerPreviewsNotifier::takeMade(const Made& made)
{
    // Only the previews of the latest change are taken; a pass finished meanwhile (`finishPending`, a
    // refresh) has nothing left to take.
    if (!m_pass || made.change != m_pass->change || made.abandoned)
        return;
    for (const auto& [row, preview] : made.previews) {
        for (const Pass::Stale& stale : std::as_const(m_pass->stale)) {
            if (stale.row == row) {
                store(row, preview, stale.inputs);
                break;
            }
        }
    }
    m_pass.reset();
    settle();
}

void ComposerPreviewsNotifier::continuePass()
{
    if (!m_pass)
        return;
    for (int n = 0; n < previewsPerTurn && !m_pass->stale.isEmpty(); ++n) {
        Pass::Stale next = m_pass->stale.takeFirst();
        if (auto preview = m_pass->builder.previewOf(next.account))
            store(next.row, std::move(*preview), std::move(next.inputs));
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
    // What the worker may still make for this pass is no longer wanted.
    if (m_pass)
        m_latest->store(++m_change);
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

#include "moc_composer_previews_notifier.cpp"
