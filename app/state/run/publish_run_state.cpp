/*
 * Keeps the state that screens watch while posts are published: the cancel signal and latest
 * progress of each running post, the run the publish sheet shows, and the counter that opens the
 * sheet. The run, signal and progress notifiers change by handing a new state to their private
 * `replace`, which stores it before it emits, so a slot that reads the notifier back sees the new
 * value. Signals and trackers are matched by identity, so a late call from an earlier run of a
 * post cannot disturb the entry of a later one. `cancelPublishRun` reaches both the active posts
 * and the sheet's run.
 */
#include "state/run/publish_run_state.h"

#include "util/enum_names.h"

#include <QPointer>
#include <QVariantMap>

#include <utility>

namespace pelmora {

void ActivePublishingNotifier::begin(const QString& postId, CancellationSignalPtr signal)
{
    State next = m_state;
    next.insert(postId, std::move(signal));
    replace(std::move(next));
}

void ActivePublishingNotifier::cancel(const QString& postId)
{
    const auto it = m_state.constFind(postId);
    if (it == m_state.constEnd())
        return;
    // An entry may hold no signal; its post still counts as publishing, and then only the notice
    // below goes out.
    if (*it)
        (*it)->cancel();
    // The map is the same, but the watchers must see that the run is cancelling.
    replace(State(m_state));
}

void ActivePublishingNotifier::end(const QString& postId, const CancellationSignalPtr& signal)
{
    const auto it = m_state.constFind(postId);
    // The signals are compared by identity. If run A began with signal a and run B of the same
    // post then began with b, A's late `end` with a finds b and leaves it in place.
    if (it == m_state.constEnd() || *it != signal)
        return;
    State next = m_state;
    next.remove(postId);
    replace(std::move(next));
}

void ActivePublishingNotifier::replace(State state)
{
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

// An empty clock passed explicitly bypasses the default argument, so it is replaced by the system
// clock here.
PublishProgressNotifier::PublishProgressNotifier(Clock clock, Delay delay, QObject* parent)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : Clock(systemClock))
    , m_delay(std::move(delay))
{ }

std::optional<PostProgress> PublishProgressNotifier::progressOf(const QString& postId) const
{
    const auto it = m_state.constFind(postId);
    if (it == m_state.constEnd())
        return std::nullopt;
    return *it;
}

std::shared_ptr<PublishProgressTracker> PublishProgressNotifier::begin(const QString& postId, OnSnapshot onSnapshot)
{
    // The number rises with each `begin`, whatever the post, so two trackers of one notifier do
    // not share one.
    const quint64 generation = ++m_generation;
    // The tracker belongs to the caller and may outlive this notifier. The callback then skips the
    // state but still serves `onSnapshot`.
    QPointer<PublishProgressNotifier> self(this);
    auto onUpdate = [self, postId, generation, onSnapshot = std::move(onSnapshot)](const PostProgress& progress) {
        if (self)
            self->snapshot(postId, generation, progress);
        if (onSnapshot)
            onSnapshot(progress);
    };
    auto tracker = std::make_shared<PublishProgressTracker>(postId, std::move(onUpdate), m_clock, m_delay);
    // This replaces the entry of an earlier tracker of the post, whose later snapshots no longer
    // match the generation. Only a weak pointer is kept, so the caller must hold the returned
    // tracker.
    m_current.insert(postId, Current { tracker, generation });
    if (m_state.contains(postId)) {
        State next = m_state;
        next.remove(postId);
        replace(std::move(next), postId);
    }
    return tracker;
}

void PublishProgressNotifier::end(const QString& postId, const std::shared_ptr<PublishProgressTracker>& tracker)
{
    const auto it = m_current.constFind(postId);
    if (it == m_current.constEnd())
        return;
    // Compared by owner, so that a tracker already gone still matches its own entry.
    const std::weak_ptr<PublishProgressTracker>& current = it->tracker;
    if (current.owner_before(tracker) || tracker.owner_before(current))
        return;
    m_current.remove(postId);
    if (m_state.contains(postId)) {
        State next = m_state;
        next.remove(postId);
        replace(std::move(next), postId);
    }
}

void PublishProgressNotifier::snapshot(const QString& postId, quint64 generation, const PostProgress& progress)
{
    const auto it = m_current.constFind(postId);
    // If a post was begun twice, with generations 1 and 2, a snapshot carrying 1 is dropped here.
    // After `end` there is no entry, so a late snapshot cannot bring the progress back.
    if (it == m_current.constEnd() || it->generation != generation)
        return;
    State next = m_state;
    next.insert(postId, progress);
    replace(std::move(next), postId);
}

void PublishProgressNotifier::replace(State state, const QString& postId)
{
    m_state = std::move(state);
    Q_EMIT stateChanged();
    Q_EMIT progressChanged(postId);
}

// A change left empty keeps the old value, so an error can be set through this but not removed.
PublishRun PublishRun::copyWith(const PublishRunChanges& changes) const
{
    PublishRun next = *this;
    if (changes.done)
        next.done = *changes.done;
    if (changes.error)
        next.error = changes.error;
    if (changes.progress)
        next.progress = *changes.progress;
    if (changes.result)
        next.result = *changes.result;
    return next;
}

PublishRun PublishRunNotifier::prepare()
{
    PublishRun run;
    run.signal = std::make_shared<CancellationSignal>();
    replace(run);
    return run;
}

CancellationSignalPtr PublishRunNotifier::start(const QString& postId, const QStringList& accountIds)
{
    // Prepared means that there is a run with no post id yet that has not failed. Keeping its
    // signal carries over a Cancel pressed during preparation: the run then starts already
    // cancelled.
    const bool prepared = m_state && !m_state->postId && !m_state->done;
    PublishRun run;
    run.postId = postId;
    run.signal = prepared ? m_state->signal : std::make_shared<CancellationSignal>();
    for (const QString& accountId : accountIds)
        run.progress.insert(accountId, PublishRunRow { TargetStatus::pending, std::nullopt });
    replace(run);
    return run.signal;
}

void PublishRunNotifier::progress(const QString& accountId, const QString& text)
{
    if (!m_state)
        return;
    TextKeyedMap<PublishRunRow> rows = m_state->progress;
    rows.insert(accountId, PublishRunRow { TargetStatus::publishing, text });
    replace(m_state->copyWith({ .progress = std::move(rows) }));
}

void PublishRunNotifier::finish(const PostPtr& post)
{
    // A run still being prepared has no post id and so matches no post here.
    if (!m_state || !post || m_state->postId != post->id)
        return;
    // The rows start from nothing, so texts shown while publishing disappear and only the targets
    // of the finished post remain.
    TextKeyedMap<PublishRunRow> rows;
    for (const PostTarget& target : post->targets) {
        std::optional<QString> message;
        if (target.result && target.result->error)
            message = target.result->error->message;
        rows.insert(target.accountId, PublishRunRow { target.status, message });
    }
    replace(m_state->copyWith({ .done = true, .progress = std::move(rows), .result = post }));
}

void PublishRunNotifier::fail(const QString& postId, const QString& error)
{
    // A prepared run accepts the failure of any post, since it has no id to compare. A finished
    // run keeps its outcome.
    if (!m_state || m_state->done || (m_state->postId && *m_state->postId != postId))
        return;
    replace(m_state->copyWith({ .done = true, .error = error }));
}

void PublishRunNotifier::cancel()
{
    if (!m_state || m_state->done)
        return;
    // The signal is set by both `prepare` and `start`, and copies keep it, so a stored run has
    // one.
    m_state->signal->cancel();
    replace(PublishRun(*m_state));
}

void PublishRunNotifier::clear()
{
    replace(std::nullopt);
}

QString PublishRunNotifier::postIdText() const
{
    return m_state && m_state->postId ? *m_state->postId : QString();
}

QString PublishRunNotifier::errorText() const
{
    return m_state && m_state->error ? *m_state->error : QString();
}

QVariantList PublishRunNotifier::rows() const
{
    QVariantList out;
    if (!m_state)
        return out;
    for (const auto& [accountId, row] : m_state->progress) {
        QVariantMap entry { { QStringLiteral("accountId"), accountId },
            { QStringLiteral("status"), enumName(row.status) } };
        if (row.message)
            entry.insert(QStringLiteral("message"), *row.message);
        out.append(entry);
    }
    return out;
}

void PublishRunNotifier::replace(std::optional<PublishRun> state)
{
    m_state = std::move(state);
    // The last shown values are kept apart from the state because the old and new run share one
    // signal: after a cancel the old run would also report cancelling, and comparing the two would
    // find no change.
    Shown now { hasRun(), postIdText(), done(), cancelling(), errorText(),
        m_state ? std::optional(m_state->progress) : std::nullopt };
    // The new values are stored before the first signal, so a slot that changes the run again
    // compares against what is current.
    const Shown was = std::exchange(m_shown, now);
    Q_EMIT stateChanged();
    if (now.hasRun != was.hasRun)
        Q_EMIT hasRunChanged();
    if (now.postId != was.postId)
        Q_EMIT postIdChanged();
    if (now.done != was.done)
        Q_EMIT doneChanged();
    if (now.cancelling != was.cancelling)
        Q_EMIT cancellingChanged();
    if (now.error != was.error)
        Q_EMIT errorChanged();
    if (now.rows != was.rows)
        Q_EMIT rowsChanged();
}

int PublishSheetOpenNotifier::opened()
{
    ++m_value;
    Q_EMIT valueChanged();
    return m_value;
}

void PublishSheetOpenNotifier::closed()
{
    if (m_value <= 0)
        return;
    --m_value;
    Q_EMIT valueChanged();
}

void cancelPublishRun(ActivePublishingNotifier& active, PublishRunNotifier& run, const QString& postId)
{
    active.cancel(postId);
    const auto& current = run.state();
    // A run that is only prepared has no post id, so it is not cancelled by this.
    if (current && current->postId == postId)
        run.cancel();
}

} // namespace pelmora

#include "moc_publish_run_state.cpp"
