#pragma once

#include "model/post.h"
#include "model/text_keyed_map.h"
#include "publish/publish_progress.h"
#include "util/cancellation.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

/// The posts being published, each with the signal that cancels its run. Every change replaces the state.
class ActivePublishingNotifier : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")

public:
    using State = QHash<QString, CancellationSignalPtr>;

    using QObject::QObject;

    const State& state() const { return m_state; }
    Q_INVOKABLE bool isPublishing(const QString& postId) const { return m_state.contains(postId); }

    /// The post's entry becomes that signal (a second run of the post replaces the first's).
    void begin(const QString& postId, CancellationSignalPtr signal);
    /// Cancels the post's signal when it has one, and tells the watchers.
    Q_INVOKABLE void cancel(const QString& postId);
    /// Removes the post's entry only when it is that very signal: a later run of the post keeps its own.
    void end(const QString& postId, const CancellationSignalPtr& signal);

Q_SIGNALS:
    void stateChanged();

private:
    void replace(State state);

    State m_state;
};

/// The latest progress of every post being published, fed by one tracker per post.
class PublishProgressNotifier : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")

public:
    using State = QHash<QString, PostProgress>;
    using OnSnapshot = std::function<void(const PostProgress&)>;

    /// The trackers run on this clock and, for their throttled snapshots, this delay.
    explicit PublishProgressNotifier(Clock clock = systemClock, Delay delay = {}, QObject* parent = nullptr);

    const State& state() const { return m_state; }
    std::optional<PostProgress> progressOf(const QString& postId) const;

    /// A tracker for the post that becomes its current one; the post's old progress leaves the state.
    /// Every snapshot of the tracker reaches `onSnapshot`, and the state too while the tracker is current.
    std::shared_ptr<PublishProgressTracker> begin(const QString& postId, OnSnapshot onSnapshot);
    /// Only for the post's current tracker: it stops being current and the post's progress leaves the state.
    void end(const QString& postId, const std::shared_ptr<PublishProgressTracker>& tracker);

Q_SIGNALS:
    void stateChanged();
    /// The progress of that one post changed (or left the state).
    void progressChanged(const QString& postId);

private:
    struct Current {
        std::weak_ptr<PublishProgressTracker> tracker;
        quint64 generation = 0;
    };

    void snapshot(const QString& postId, quint64 generation, const PostProgress& progress);
    void replace(State state, const QString& postId);

    Clock m_clock;
    Delay m_delay;
    State m_state;
    QHash<QString, Current> m_current;
    quint64 m_generation = 0;
};

/// One row of the run the publish sheet shows.
struct PublishRunRow {
    TargetStatus status = TargetStatus::pending;
    std::optional<QString> message {};

    friend bool operator==(const PublishRunRow&, const PublishRunRow&) = default;
};

/// The changes `PublishRun::copyWith` makes; the post id and the signal always stay.
struct PublishRunChanges {
    std::optional<bool> done {};
    std::optional<QString> error {};
    std::optional<TextKeyedMap<PublishRunRow>> progress {};
    std::optional<PostPtr> result {};
};

/// The run the publish sheet shows, an immutable value.
struct PublishRun {
    /// None while the run is being prepared.
    std::optional<QString> postId {};
    /// The rows by account id, in the order of the run's targets.
    TextKeyedMap<PublishRunRow> progress;
    CancellationSignalPtr signal;
    bool done = false;
    PostPtr result;
    std::optional<QString> error {};

    PublishRun copyWith(const PublishRunChanges& changes) const;
    /// Cancelled and not done yet.
    bool cancelling() const { return signal && signal->isCancelled() && !done; }
};

/// The one foreground run: prepared when Publish is pressed, started, fed, finished or failed, cleared
/// once the sheet has closed.
class PublishRunNotifier : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")
    Q_PROPERTY(bool hasRun READ hasRun NOTIFY hasRunChanged)
    Q_PROPERTY(QString postId READ postIdText NOTIFY postIdChanged)
    Q_PROPERTY(bool done READ done NOTIFY doneChanged)
    Q_PROPERTY(bool cancelling READ cancelling NOTIFY cancellingChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    /// One map per row: "accountId", "status" (its name) and "message" (absent without one).
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)

public:
    using QObject::QObject;

    const std::optional<PublishRun>& state() const { return m_state; }

    /// A run without a post id, rows or result, with a new signal, so Cancel works from the first moment.
    PublishRun prepare();
    /// The run for the post, one pending row per account. Reuses a prepared run's signal, else makes one.
    CancellationSignalPtr start(const QString& postId, const QStringList& accountIds);
    /// The account's row becomes publishing with that text.
    void progress(const QString& accountId, const QString& text);
    /// Only for the run of that post: done, with the post and rows rebuilt from its targets.
    void finish(const PostPtr& post);
    /// Only for a run not done whose post id is none or that one: done with the error's text.
    void fail(const QString& postId, const QString& error);
    /// Cancels a run that is not done.
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void clear();

    bool hasRun() const { return m_state.has_value(); }
    QString postIdText() const;
    bool done() const { return m_state && m_state->done; }
    bool cancelling() const { return m_state && m_state->cancelling(); }
    QString errorText() const;
    QVariantList rows() const;

Q_SIGNALS:
    /// Every replacement of the state, also by an equal copy.
    void stateChanged();
    void hasRunChanged();
    void postIdChanged();
    void doneChanged();
    void cancellingChanged();
    void errorChanged();
    void rowsChanged();

private:
    /// What the properties showed last, so that each tells of its own changes only.
    struct Shown {
        bool hasRun = false;
        QString postId;
        bool done = false;
        bool cancelling = false;
        QString error;
        std::optional<TextKeyedMap<PublishRunRow>> rows;
    };

    void replace(std::optional<PublishRun> state);

    std::optional<PublishRun> m_state;
    Shown m_shown;
};

/// A counter that asks the publish sheet to open.
class PublishSheetOpenNotifier : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")
    Q_PROPERTY(int value READ value NOTIFY valueChanged)

public:
    using QObject::QObject;

    int value() const { return m_value; }
    Q_INVOKABLE int opened();
    /// Never below 0.
    Q_INVOKABLE void closed();

Q_SIGNALS:
    void valueChanged();

private:
    int m_value = 0;
};

/// Cancels the post's running publish, and the foreground run too when it is that post's.
void cancelPublishRun(ActivePublishingNotifier& active, PublishRunNotifier& run, const QString& postId);

} // namespace pelmora
