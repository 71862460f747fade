#include "publish/publish_progress.h"

#include "model/media_attachment.h"
#include "model/post_variant.h"

#include <QCoro/QCoroTask>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace pelmora {

namespace {

constexpr qint64 million = 1000000;
/// A target and a run show at most this until they have their outcome.
constexpr int heldBelowDone = 990;
/// A target's weight in the run is its planned bytes, at least this, so a text-only target still counts.
constexpr qint64 minimumTargetWeight = 1048576;

template<typename T> Json orNull(const std::optional<T>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

Json orNull(const std::optional<QString>& value)
{
    return value ? Json(toStd(*value)) : Json(nullptr);
}

Json orNull(const std::optional<DateTime>& value)
{
    return value ? Json(value->toTimestampUtf8()) : Json(nullptr);
}

template<typename E>
requires std::is_enum_v<E> Json nameOrNull(const std::optional<E>& value)
{
    return value ? Json(std::string(enumNameView(*value))) : Json(nullptr);
}

} // namespace

std::optional<ProgressWeights> ProgressWeights::of(ProgressFamily family)
{
    switch (family) {
    case ProgressFamily::direct:
        return ProgressWeights { 90, 0, 10 };
    case ProgressFamily::waitNoNumber:
    case ProgressFamily::waitReported:
        return ProgressWeights { 70, 20, 10 };
    case ProgressFamily::pullFromUrl:
        return ProgressWeights { 60, 30, 10 };
    case ProgressFamily::wholeFile:
        return ProgressWeights { 95, 0, 5 };
    case ProgressFamily::textOnly:
        return ProgressWeights { 0, 0, 100 };
    case ProgressFamily::opaque:
        return std::nullopt;
    }
    return std::nullopt;
}

QString ProgressSlot::keyOf(const MediaAttachment& media, const std::optional<QString>& placement)
{
    if (placement)
        return *placement + u':' + media.id;
    return media.id;
}

ProgressSlot ProgressSlot::of(const MediaAttachment& media, const std::optional<QString>& placement)
{
    return ProgressSlot { keyOf(media, placement), media.sizeBytes };
}

ProgressShape ProgressShape::forVariant(
    const PostVariant& variant, ProgressFamily family, bool interleaved, std::optional<int> steps)
{
    const int parts = std::max<int>(1, static_cast<int>(variant.threadParts.size()));
    const int done = static_cast<int>(variant.postedThreadIds.size());
    QList<ProgressSlot> slots;
    for (int part = done; part < parts; ++part) {
        for (const MediaAttachment& media : variant.mediaOfPart(part)) {
            const bool known
                = std::any_of(slots.begin(), slots.end(), [&](const ProgressSlot& s) { return s.key == media.id; });
            if (!known)
                slots.append(ProgressSlot::of(media));
        }
    }
    return ProgressShape { family, std::move(slots), steps.value_or(parts), done, interleaved };
}

ProgressShape ProgressShape::plain()
{
    return ProgressShape { ProgressFamily::textOnly, {}, 1, 0, false };
}

ProgressShape ProgressShape::followedBy(const ProgressShape& other) const
{
    ProgressShape out;
    out.slots = slots;
    for (const ProgressSlot& slot : other.slots) {
        const bool known
            = std::any_of(out.slots.begin(), out.slots.end(), [&](const ProgressSlot& s) { return s.key == slot.key; });
        if (!known)
            out.slots.append(slot);
    }
    out.family = effectiveFamily() == ProgressFamily::textOnly ? other.family : family;
    out.steps = steps + other.steps;
    out.done = done + other.done;
    out.interleaved = true;
    return out;
}

ProgressShape ProgressShape::finishedForm() const
{
    return ProgressShape { family, {}, steps, steps, false };
}

ProgressFamily ProgressShape::effectiveFamily() const
{
    if (family == ProgressFamily::opaque)
        return ProgressFamily::opaque;
    return slots.isEmpty() ? ProgressFamily::textOnly : family;
}

qint64 ProgressShape::plannedBytes() const
{
    qint64 sum = 0;
    for (const ProgressSlot& slot : slots)
        sum += slot.bytes;
    return sum;
}

Json TargetProgress::toJson() const
{
    Json out = Json::object();
    out["accountId"] = toStd(accountId);
    out["name"] = toStd(name);
    out["permille"] = orNull(permille);
    out["family"] = std::string(enumNameView(family));
    out["stage"] = nameOrNull(stage);
    out["label"] = orNull(label);
    out["stageStartedAt"] = orNull(stageStartedAt);
    out["position"] = orNull(position);
    out["slotTotal"] = orNull(slotTotal);
    out["confirmed"] = confirmed;
    out["confirmedPosition"] = orNull(confirmedPosition);
    out["stepsDone"] = stepsDone;
    out["steps"] = steps;
    out["serverPercent"] = orNull(serverPercent);
    out["waitPolls"] = waitPolls;
    out["attempt"] = attempt;
    out["resending"] = resending;
    out["etaSeconds"] = eta ? Json(eta->count()) : Json(nullptr);
    out["bytesPerSecond"] = orNull(bytesPerSecond);
    out["outcome"] = nameOrNull(outcome);
    return out;
}

std::optional<TargetProgress> PostProgress::current() const
{
    for (const TargetProgress& target : targets) {
        if (!target.outcome && target.stage)
            return target;
    }
    return std::nullopt;
}

bool PostProgress::finished() const
{
    return std::all_of(targets.begin(), targets.end(), [](const TargetProgress& t) { return t.outcome.has_value(); });
}

Json PostProgress::toJson() const
{
    Json list = Json::array();
    for (const TargetProgress& target : targets)
        list.push_back(target.toJson());
    Json out = Json::object();
    out["postId"] = toStd(postId);
    out["permille"] = permille;
    out["posted"] = posted;
    out["failed"] = failed;
    out["total"] = total;
    out["targets"] = std::move(list);
    out["at"] = at.toTimestampUtf8();
    return out;
}

// --- RateMeter ---

void RateMeter::add(DateTime at, qint64 bytes)
{
    m_lastSampleAt = at;
    m_lastSampleBytes = bytes;
    if (!m_windowStart) {
        m_windowStart = at;
        m_windowStartBytes = bytes;
        return;
    }
    const qint64 elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(at - *m_windowStart).count();
    if (elapsedMs < window.count())
        return;
    const qint64 rate = (bytes - m_windowStartBytes) * 1000 / elapsedMs;
    m_steadyRate.reset();
    if (m_previousRate && *m_previousRate >= 1 && rate >= 1) {
        const qint64 larger = std::max(*m_previousRate, rate);
        const qint64 difference = larger - std::min(*m_previousRate, rate);
        if (difference * 100 <= larger * 25)
            m_steadyRate = rate;
    }
    m_previousRate = rate;
    m_windowStart = at;
    m_windowStartBytes = bytes;
}

void RateMeter::reset()
{
    *this = RateMeter();
}

std::optional<qint64> RateMeter::bytesPerSecond(DateTime now) const
{
    if (!m_steadyRate || !m_lastSampleAt || now - *m_lastSampleAt > DateTime::Micros(2 * window))
        return std::nullopt;
    return m_steadyRate;
}

std::optional<std::chrono::seconds> RateMeter::eta(qint64 totalBytes, DateTime now) const
{
    const std::optional<qint64> rate = bytesPerSecond(now);
    if (!rate || *rate <= 0 || m_lastSampleBytes >= totalBytes)
        return std::nullopt;
    return std::chrono::seconds((totalBytes - m_lastSampleBytes) / *rate);
}

// --- TargetProgressTracker ---

TargetProgressTracker::TargetProgressTracker(QString accountId, QString name, ProgressShape shape)
    : m_accountId(std::move(accountId))
    , m_name(std::move(name))
    , m_shape(std::move(shape))
    , m_family(m_shape.effectiveFamily())
    , m_stepsDone(m_shape.done)
{
    m_slots.reserve(static_cast<std::size_t>(m_shape.slots.size()));
    for (const ProgressSlot& slot : m_shape.slots)
        m_slots.push_back(SlotState { slot.key, std::max<qint64>(slot.bytes, 1), slot.bytes, 0, 0, false });
}

bool TargetProgressTracker::apply(const ProgressEvent& event)
{
    if (m_outcome)
        return false;
    const bool changed = m_stage != event.stage;
    if (changed) {
        if (m_stage == ProgressStage::serverProcessing) {
            ++m_waitsDone;
            m_percentHigh = 0;
            m_waitPolls = 0;
            m_serverPercent.reset();
        }
        m_stage = event.stage;
        m_stageStarted = event.at;
    }
    m_label = event.label;
    switch (event.stage) {
    case ProgressStage::uploading:
        if (event.position)
            applyBytes(event);
        break;
    case ProgressStage::serverProcessing:
        if (event.serverPercent) {
            const int percent = std::clamp(*event.serverPercent, 0, 100);
            m_serverPercent = percent;
            m_percentHigh = std::max(m_percentHigh, percent);
        }
        if (event.waitPolls)
            m_waitPolls = *event.waitPolls;
        break;
    case ProgressStage::posting:
        reachPosting();
        if (event.position)
            applyBytes(event);
        // The context's own count is not trusted: each report of a created post counts once.
        if (event.stepDone)
            m_stepsDone = std::min(m_stepsDone + 1, m_shape.steps);
        break;
    case ProgressStage::renewingSignIn:
    case ProgressStage::reading:
    case ProgressStage::handingOff:
        break;
    }
    m_held = std::max(m_held, std::min(rawPermille(), heldBelowDone));
    return changed;
}

void TargetProgressTracker::applyBytes(const ProgressEvent& event)
{
    const qint64 position = *event.position;
    const qint64 total = event.slotTotal.value_or(position);
    if (event.slot != m_lastSlot)
        m_confirmedPosition.reset();
    if (event.slot != m_lastSlot || event.attempt != m_attempt)
        m_rate.reset();
    m_lastSlot = event.slot;
    m_attempt = event.attempt;
    m_position = position;
    m_slotTotal = total;
    m_confirmed = event.confirmed;
    if (event.confirmed)
        m_confirmedPosition = position;

    bool wentBack = false;
    if (event.slot == ProgressSlot::allMedia) {
        wentBack = position < m_allSent;
        if (total > 0)
            m_allTotal = total;
        const qint64 capped = std::min(position, m_allTotal);
        m_allSent = std::max(m_allSent, capped);
        if (event.confirmed)
            m_allConfirmed = std::max(m_allConfirmed, capped);
    } else {
        const auto slot
            = std::find_if(m_slots.begin(), m_slots.end(), [&](const SlotState& s) { return s.key == event.slot; });
        if (slot == m_slots.end())
            return;
        wentBack = position < slot->sent;
        if (total > 0)
            slot->total = total;
        const qint64 capped = std::min(position, slot->total);
        slot->sent = std::max(std::min(slot->sent, slot->total), capped);
        if (event.confirmed)
            slot->confirmed = std::max(std::min(slot->confirmed, slot->total), capped);
    }
    m_resending = wentBack;
    if (wentBack)
        m_rate.reset();
    else if (event.confirmed)
        m_rate.add(event.at, position);
}

void TargetProgressTracker::reachPosting()
{
    m_resending = false;
    if (m_shape.interleaved) {
        const int finished = static_cast<int>(
            std::count_if(m_slots.begin(), m_slots.end(), [](const SlotState& s) { return s.complete(); }));
        m_waitsDone = std::max(m_waitsDone, finished);
        return;
    }
    for (SlotState& slot : m_slots) {
        if (!slot.complete())
            slot.closed = true;
    }
    m_waitsDone = numberOfWaits();
}

int TargetProgressTracker::numberOfWaits() const
{
    return m_slots.size() >= 2 ? static_cast<int>(m_slots.size()) : 1;
}

int TargetProgressTracker::rawPermille() const
{
    const std::optional<ProgressWeights> weights = ProgressWeights::of(m_family);
    if (!weights)
        return 0;

    qint64 uploadFraction = 0;
    if (!m_slots.empty()) {
        qint64 weighted = 0;
        qint64 weightSum = 0;
        for (const SlotState& slot : m_slots) {
            qint64 fraction = 0;
            if (slot.closed)
                fraction = million;
            else if (slot.total >= 1)
                fraction = std::min(slot.confirmed * million / slot.total, million);
            weighted += slot.weight * fraction;
            weightSum += slot.weight;
        }
        uploadFraction = weighted / weightSum;
    }
    if (m_allTotal != 0)
        uploadFraction = std::max(uploadFraction, std::min(m_allConfirmed * million / m_allTotal, million));

    const qint64 reported = m_family == ProgressFamily::waitReported ? qint64(m_percentHigh) * 10000 : 0;
    const qint64 waitFraction = std::min((qint64(m_waitsDone) * million + reported) / numberOfWaits(), million);
    const qint64 postFraction
        = m_shape.steps == 0 ? 0 : std::min(qint64(m_stepsDone) * million / m_shape.steps, million);

    const qint64 raw = (weights->upload * 10 * uploadFraction + weights->wait * 10 * waitFraction
                           + weights->posting * 10 * postFraction)
        / million;
    return static_cast<int>(raw);
}

void TargetProgressTracker::finish(TargetOutcome outcome)
{
    if (!m_outcome)
        m_outcome = outcome;
    m_resending = false;
    if (m_outcome != TargetOutcome::notThisRun)
        m_held = 1000;
}

std::optional<int> TargetProgressTracker::permille() const
{
    if (m_family == ProgressFamily::opaque && !m_outcome)
        return std::nullopt;
    return m_held;
}

TargetProgress TargetProgressTracker::snapshot(DateTime now) const
{
    TargetProgress out;
    out.accountId = m_accountId;
    out.name = m_name;
    out.permille = permille();
    out.family = m_family;
    out.stage = m_stage;
    out.label = m_label;
    out.stageStartedAt = m_stageStarted;
    out.position = m_position;
    out.slotTotal = m_slotTotal;
    out.confirmed = m_confirmed;
    out.confirmedPosition = m_confirmedPosition;
    out.stepsDone = m_stepsDone;
    out.steps = m_shape.steps;
    out.serverPercent = m_serverPercent;
    out.waitPolls = m_waitPolls;
    out.attempt = m_attempt;
    out.resending = m_resending;
    if (m_stage == ProgressStage::uploading && !m_resending) {
        out.bytesPerSecond = m_rate.bytesPerSecond(now);
        if (m_slotTotal)
            out.eta = m_rate.eta(*m_slotTotal, now);
    }
    out.outcome = m_outcome;
    return out;
}

// --- PublishProgressTracker ---

struct PublishProgressTracker::State {
    QString postId;
    OnUpdate onUpdate;
    Clock clock;
    /// The injected delay; none: `timer`, which goes with the tracker, so that a snapshot still deferred
    /// when the tracker goes (or the process ends) leaves no wait behind.
    Delay delay;
    std::unique_ptr<QTimer> timer;
    /// In plan order; a run has a handful of targets, so a list searched by account id does.
    std::vector<TargetProgressTracker> trackers;
    std::optional<DateTime> lastPublished;
    int heldPermille = 0;
    bool planned = false;
    /// Which deferred snapshot is the live one; a superseded one finds another number when it wakes.
    std::uint64_t pendingTimer = 0;
    bool timerPending = false;
    std::uint64_t timerCount = 0;

    TargetProgressTracker* find(const QString& accountId)
    {
        const auto it = std::find_if(trackers.begin(), trackers.end(),
            [&](const TargetProgressTracker& t) { return t.accountId() == accountId; });
        return it == trackers.end() ? nullptr : &*it;
    }

    PostProgress current()
    {
        const DateTime now = clock();
        PostProgress out;
        out.postId = postId;
        qint64 weighted = 0;
        qint64 weights = 0;
        bool open = false;
        for (const TargetProgressTracker& t : trackers) {
            const qint64 weight = std::max(t.plannedBytes(), minimumTargetWeight);
            weighted += weight * t.permille().value_or(0);
            weights += weight;
            if (t.outcome() == TargetOutcome::published || t.outcome() == TargetOutcome::handedOff)
                ++out.posted;
            else if (t.outcome() == TargetOutcome::failed)
                ++out.failed;
            if (!t.outcome())
                open = true;
            out.targets.append(t.snapshot(now));
        }
        const int average = weights == 0 ? 0 : static_cast<int>(weighted / weights);
        if (planned)
            heldPermille = open ? std::max(heldPermille, std::min(average, heldBelowDone)) : 1000;
        out.permille = heldPermille;
        out.total = static_cast<int>(trackers.size());
        out.at = now;
        return out;
    }

    static void publish(const std::shared_ptr<State>& self, bool forced)
    {
        const DateTime now = self->clock();
        if (!forced && self->lastPublished && now - *self->lastPublished < DateTime::Micros(throttle)) {
            if (!self->timerPending) {
                const auto rest = std::chrono::ceil<std::chrono::milliseconds>(
                    DateTime::Micros(throttle) - (now - *self->lastPublished));
                self->timerPending = true;
                self->pendingTimer = ++self->timerCount;
                if (self->delay)
                    deferred(self, self->delay, self->pendingTimer, rest);
                else
                    startTimer(self, rest);
            }
            return;
        }
        self->timerPending = false;
        self->lastPublished = now;
        const PostProgress snapshot = self->current();
        // Held by a copy: the callback may let the tracker go.
        const OnUpdate onUpdate = self->onUpdate;
        if (onUpdate)
            onUpdate(snapshot);
    }

    static void startTimer(const std::shared_ptr<State>& self, std::chrono::milliseconds wait)
    {
        if (!self->timer) {
            self->timer = std::make_unique<QTimer>();
            self->timer->setSingleShot(true);
            QObject::connect(self->timer.get(), &QTimer::timeout, [weak = std::weak_ptr<State>(self)] {
                const std::shared_ptr<State> alive = weak.lock();
                if (!alive || !alive->timerPending)
                    return;
                alive->timerPending = false;
                publish(alive, true);
            });
        }
        self->timer->start(wait);
    }

    // Nobody awaits this task, so nothing may escape it; it holds the tracker only weakly.
    static QCoro::Task<void> deferred(
        std::weak_ptr<State> weak, Delay delay, std::uint64_t timer, std::chrono::milliseconds wait)
    {
        try {
            co_await delay(wait);
        } catch (...) {
            // A wait that could not be made still ends the throttle, so the last state is not held back.
        }
        const std::shared_ptr<State> self = weak.lock();
        if (!self || !self->timerPending || self->pendingTimer != timer)
            co_return;
        self->timerPending = false;
        publish(self, true);
    }
};

PublishProgressTracker::PublishProgressTracker(QString postId, OnUpdate onUpdate, Clock clock, Delay delay)
    : m_state(std::make_shared<State>())
{
    m_state->postId = std::move(postId);
    m_state->onUpdate = std::move(onUpdate);
    m_state->clock = clock ? std::move(clock) : Clock(systemClock);
    m_state->delay = std::move(delay);
}

PublishProgressTracker::~PublishProgressTracker() = default;

void PublishProgressTracker::plan(const PublishRunPlan& plan)
{
    m_state->planned = true;
    // A new run starts from nothing: a value held from an earlier run would show it done at once.
    m_state->heldPermille = 0;
    m_state->trackers.clear();
    for (const PlannedTarget& target : plan.targets) {
        if (target.outcome == TargetOutcome::notThisRun)
            continue;
        TargetProgressTracker tracker(target.accountId, target.networkName, target.shape);
        if (target.outcome)
            tracker.finish(*target.outcome);
        if (TargetProgressTracker* existing = m_state->find(target.accountId))
            *existing = std::move(tracker);
        else
            m_state->trackers.push_back(std::move(tracker));
    }
    State::publish(m_state, true);
}

void PublishProgressTracker::event(const QString& accountId, const ProgressEvent& event)
{
    TargetProgressTracker* tracker = m_state->find(accountId);
    if (!tracker)
        return;
    const bool stageChanged = tracker->apply(event);
    State::publish(m_state, stageChanged);
}

void PublishProgressTracker::outcome(const QString& accountId, TargetOutcome outcome)
{
    TargetProgressTracker* tracker = m_state->find(accountId);
    if (!tracker)
        return;
    if (outcome == TargetOutcome::notThisRun && !tracker->outcome()) {
        auto& trackers = m_state->trackers;
        trackers.erase(trackers.begin() + (tracker - trackers.data()));
    } else {
        tracker->finish(outcome);
    }
    State::publish(m_state, true);
}

PostProgress PublishProgressTracker::current() const
{
    return m_state->current();
}

} // namespace pelmora
