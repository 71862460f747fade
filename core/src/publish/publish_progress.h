#pragma once

#include "util/clock.h"
#include "util/date_time.h"
#include "util/delay.h"
#include "util/enum_names.h"
#include "util/json.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelmora {

struct MediaAttachment;
struct PostVariant;

/// The stages a target goes through, in the order it normally meets them.
enum class ProgressStage { renewingSignIn, reading, uploading, serverProcessing, posting, handingOff };

template<>
inline constexpr std::array enumNames<ProgressStage> = {
    EnumName<ProgressStage> { ProgressStage::renewingSignIn, "renewingSignIn" },
    EnumName<ProgressStage> { ProgressStage::reading, "reading" },
    EnumName<ProgressStage> { ProgressStage::uploading, "uploading" },
    EnumName<ProgressStage> { ProgressStage::serverProcessing, "serverProcessing" },
    EnumName<ProgressStage> { ProgressStage::posting, "posting" },
    EnumName<ProgressStage> { ProgressStage::handingOff, "handingOff" },
};

/// How a network's work is shaped; decides how much of a target's bar uploads, server waits and posting
/// earn (see `ProgressWeights`).
enum class ProgressFamily { direct, waitNoNumber, waitReported, pullFromUrl, wholeFile, textOnly, opaque };

template<>
inline constexpr std::array enumNames<ProgressFamily> = {
    EnumName<ProgressFamily> { ProgressFamily::direct, "direct" },
    EnumName<ProgressFamily> { ProgressFamily::waitNoNumber, "waitNoNumber" },
    EnumName<ProgressFamily> { ProgressFamily::waitReported, "waitReported" },
    EnumName<ProgressFamily> { ProgressFamily::pullFromUrl, "pullFromUrl" },
    EnumName<ProgressFamily> { ProgressFamily::wholeFile, "wholeFile" },
    EnumName<ProgressFamily> { ProgressFamily::textOnly, "textOnly" },
    EnumName<ProgressFamily> { ProgressFamily::opaque, "opaque" },
};

/// The shares, in per cent, of a target's bar that a family gives uploads, server waits and posting.
/// `opaque` has none: such a target shows no value until it has an outcome.
struct ProgressWeights {
    int upload = 0;
    int wait = 0;
    int posting = 0;

    static std::optional<ProgressWeights> of(ProgressFamily family);
};

/// How a target ended in a run.
enum class TargetOutcome { published, handedOff, awaitingUser, skipped, failed, cancelled, notThisRun };

template<>
inline constexpr std::array enumNames<TargetOutcome> = {
    EnumName<TargetOutcome> { TargetOutcome::published, "published" },
    EnumName<TargetOutcome> { TargetOutcome::handedOff, "handedOff" },
    EnumName<TargetOutcome> { TargetOutcome::awaitingUser, "awaitingUser" },
    EnumName<TargetOutcome> { TargetOutcome::skipped, "skipped" },
    EnumName<TargetOutcome> { TargetOutcome::failed, "failed" },
    EnumName<TargetOutcome> { TargetOutcome::cancelled, "cancelled" },
    EnumName<TargetOutcome> { TargetOutcome::notThisRun, "notThisRun" },
};

/// One planned upload.
struct ProgressSlot {
    /// The key of one request that carries all media at once.
    static inline const QString allMedia = QStringLiteral("*");

    QString key;
    /// The planned size.
    qint64 bytes = 0;

    /// "<placement>:<media id>" with a placement, else the media id.
    static QString keyOf(const MediaAttachment& media, const std::optional<QString>& placement = std::nullopt);
    /// The slot of a media item: its key and the item's size.
    static ProgressSlot of(const MediaAttachment& media, const std::optional<QString>& placement = std::nullopt);

    friend bool operator==(const ProgressSlot&, const ProgressSlot&) = default;
};

/// The planned work of one target.
struct ProgressShape {
    /// As the adapter declared it; see `effectiveFamily` for the one that counts.
    ProgressFamily family = ProgressFamily::direct;
    /// The uploads still to do, in order, unique by key.
    QList<ProgressSlot> slots;
    /// The posts to create (thread parts or series posts).
    int steps = 1;
    /// Steps already done before this run (parts already live).
    int done = 0;
    /// Uploads and posts alternate, so the upload and wait shares do not jump to full when posting starts.
    bool interleaved = false;

    /// The default shape of a variant: one slot per media item of the parts not yet live (the first
    /// occurrence of each media id), steps = `steps` or the number of parts, done = the parts already live.
    static ProgressShape forVariant(
        const PostVariant& variant, ProgressFamily family, bool interleaved = false, std::optional<int> steps = {});
    /// The shape of a target with nothing to measure: text only, one step, nothing done.
    static ProgressShape plain();

    /// This work followed by another (a series: the first post, then the further posts).
    ProgressShape followedBy(const ProgressShape& other) const;
    /// The same work when it is already live: same family and steps, no uploads, every step done.
    ProgressShape finishedForm() const;
    /// `opaque` stays opaque; a shape without uploads is text only; otherwise the declared family.
    ProgressFamily effectiveFamily() const;
    /// The sum of the slots' bytes.
    qint64 plannedBytes() const;

    friend bool operator==(const ProgressShape&, const ProgressShape&) = default;
};

/// One report about one target.
struct ProgressEvent {
    ProgressStage stage = ProgressStage::reading;
    /// The status text.
    QString label;
    DateTime at;
    /// The upload slot the bytes belong to.
    std::optional<QString> slot {};
    /// Bytes of the slot handed over (or confirmed) so far.
    std::optional<qint64> position {};
    /// The slot's total bytes as now known.
    std::optional<qint64> slotTotal {};
    /// The network confirmed `position` (a 2xx answer to the upload, or a range the server reported).
    bool confirmed = false;
    /// A post was created; the context's count of created posts.
    std::optional<int> stepDone {};
    /// The processing percentage the network reported.
    std::optional<int> serverPercent {};
    /// The HTTP attempt of the upload that reported the bytes.
    int attempt = 1;
    /// Polls made in the current server wait.
    std::optional<int> waitPolls {};
};

/// One target of a run's plan.
struct PlannedTarget {
    QString accountId;
    /// The network's display name; the account id when the account or its adapter is missing.
    QString networkName;
    ProgressShape shape;
    /// Set when the target is not worked in this run; none when it is.
    std::optional<TargetOutcome> outcome {};
};

/// The plan of a run, handed to progress tracking before the first target is worked.
struct PublishRunPlan {
    /// In publishing order.
    QList<PlannedTarget> targets;
};

/// A snapshot of one target.
struct TargetProgress {
    QString accountId;
    /// The network's display name.
    QString name;
    /// 0 to 1000; none while an opaque target has no outcome.
    std::optional<int> permille {};
    /// The effective family.
    ProgressFamily family = ProgressFamily::direct;
    std::optional<ProgressStage> stage {};
    std::optional<QString> label {};
    std::optional<DateTime> stageStartedAt {};
    /// Bytes of the last byte report.
    std::optional<qint64> position {};
    /// The slot total of the last byte report (its position when it gave no total).
    std::optional<qint64> slotTotal {};
    /// Whether the last byte report was confirmed.
    bool confirmed = false;
    /// The position of the last confirmed report in the current slot.
    std::optional<qint64> confirmedPosition {};
    /// Posts created, including those live before the run.
    int stepsDone = 0;
    int steps = 0;
    /// 0 to 100 in the current server wait.
    std::optional<int> serverPercent {};
    int waitPolls = 0;
    /// The HTTP attempt of the current upload (1 at first).
    int attempt = 1;
    /// The current upload went back to an earlier position (a retry re-sends bytes).
    bool resending = false;
    std::optional<std::chrono::seconds> eta {};
    /// The steady upload rate.
    std::optional<qint64> bytesPerSecond {};
    std::optional<TargetOutcome> outcome {};

    /// Every key, null for an absent value; "etaSeconds" in whole seconds.
    Json toJson() const;

    friend bool operator==(const TargetProgress&, const TargetProgress&) = default;
};

/// A snapshot of a whole run.
struct PostProgress {
    QString postId;
    /// 0 to 1000.
    int permille = 0;
    /// Targets whose outcome is published or handedOff.
    int posted = 0;
    /// Targets whose outcome is failed.
    int failed = 0;
    /// Targets shown (those not worked this run are not).
    int total = 0;
    /// In publishing order.
    QList<TargetProgress> targets;
    DateTime at;

    /// The target being worked on: the first, in order, that has no outcome and has a stage.
    std::optional<TargetProgress> current() const;
    /// Every target has an outcome (also when there are none).
    bool finished() const;
    Json toJson() const;

    friend bool operator==(const PostProgress&, const PostProgress&) = default;
};

/// Measures an upload's rate over windows of 10 s and calls it steady only when two windows in a row agree
/// within 25 %, so that the first bursts into a send buffer do not show as the rate.
class RateMeter {
public:
    static constexpr std::chrono::milliseconds window { 10000 };

    /// A sample: `bytes` handed over (confirmed) by `at`.
    void add(DateTime at, qint64 bytes);
    /// Forgets the windows, the rates and the last sample.
    void reset();
    /// The steady rate while the last sample is at most two windows old.
    std::optional<qint64> bytesPerSecond(DateTime now) const;
    /// Whole seconds left to reach `totalBytes` at the steady rate.
    std::optional<std::chrono::seconds> eta(qint64 totalBytes, DateTime now) const;

private:
    std::optional<DateTime> m_windowStart;
    qint64 m_windowStartBytes = 0;
    std::optional<qint64> m_previousRate;
    std::optional<qint64> m_steadyRate;
    std::optional<DateTime> m_lastSampleAt;
    qint64 m_lastSampleBytes = 0;
};

/// The progress of one target in a run: a per-mille value from its shape's family weights, its upload
/// slots, its server waits and its created posts, which never goes down and stays at most 990 until the
/// target has its outcome.
class TargetProgressTracker {
public:
    TargetProgressTracker(QString accountId, QString name, ProgressShape shape);

    const QString& accountId() const { return m_accountId; }
    const std::optional<TargetOutcome>& outcome() const { return m_outcome; }

    /// Applies an event; true when it changed the target's stage. Ignored once the target has an outcome.
    bool apply(const ProgressEvent& event);
    /// Records the outcome; the first one stays.
    void finish(TargetOutcome outcome);
    /// None for an opaque target without an outcome, else the held value.
    std::optional<int> permille() const;
    qint64 plannedBytes() const { return m_shape.plannedBytes(); }
    TargetProgress snapshot(DateTime now) const;

private:
    struct SlotState {
        QString key;
        qint64 weight = 1;
        qint64 total = 0;
        qint64 confirmed = 0;
        qint64 sent = 0;
        bool closed = false;

        bool complete() const { return closed || (total > 0 && confirmed >= total); }
    };

    void applyBytes(const ProgressEvent& event);
    void reachPosting();
    int numberOfWaits() const;
    int rawPermille() const;

    QString m_accountId;
    QString m_name;
    ProgressShape m_shape;
    ProgressFamily m_family;
    std::vector<SlotState> m_slots;
    qint64 m_allConfirmed = 0;
    qint64 m_allSent = 0;
    qint64 m_allTotal = 0;
    int m_stepsDone = 0;
    int m_waitsDone = 0;
    int m_percentHigh = 0;
    int m_waitPolls = 0;
    int m_held = 0;
    std::optional<ProgressStage> m_stage;
    std::optional<QString> m_label;
    std::optional<DateTime> m_stageStarted;
    std::optional<QString> m_lastSlot;
    std::optional<qint64> m_position;
    std::optional<qint64> m_slotTotal;
    bool m_confirmed = false;
    std::optional<qint64> m_confirmedPosition;
    std::optional<int> m_serverPercent;
    int m_attempt = 1;
    bool m_resending = false;
    std::optional<TargetOutcome> m_outcome;
    RateMeter m_rate;
};

/// Turns one run's plan, its progress events and its target outcomes into `PostProgress` snapshots, at most
/// one every 200 ms except for stage changes and outcomes, which are sent at once. The run's value never
/// goes down and shows 1000 only once every target has its outcome.
///
/// All calls come from the event loop. A deferred snapshot waits on the injected delay, and one that ends
/// after the tracker is gone does nothing; without a delay it waits on a timer that goes with the tracker.
class PublishProgressTracker {
public:
    using OnUpdate = std::function<void(const PostProgress&)>;

    static constexpr std::chrono::milliseconds throttle { 200 };

    /// Without a delay the deferred snapshot waits on a timer of the tracker's own, on the event loop.
    PublishProgressTracker(QString postId, OnUpdate onUpdate, Clock clock = systemClock, Delay delay = {});
    ~PublishProgressTracker();
    PublishProgressTracker(const PublishProgressTracker&) = delete;
    PublishProgressTracker& operator=(const PublishProgressTracker&) = delete;

    /// Installs a run's plan (a second plan starts over) and sends a snapshot at once.
    void plan(const PublishRunPlan& plan);
    /// Applies an event to its target; an account without a target is ignored.
    void event(const QString& accountId, const ProgressEvent& event);
    /// Records a target's outcome and sends a snapshot at once. `notThisRun` for a target without an
    /// outcome takes it out of the snapshots.
    void outcome(const QString& accountId, TargetOutcome outcome);
    /// The snapshot of this moment.
    PostProgress current() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace pelmora
