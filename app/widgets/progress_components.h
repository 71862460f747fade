#pragma once

#include "periodic.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace pelmora {

/// The identity key of a target's progress bar.
QString targetProgressBarKey(const QString& accountId);
/// Whether a target's line ticks: its stage is set (a stage name) and is not the hand-off.
bool targetProgressTicks(const QString& stage);

/// Rebuilds a target's progress line once a second while its network works, so that elapsed times and
/// estimates move; silent while the target waits, hands off or is done.
class TargetProgressTicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The target's stage by name; empty while it has none.
    Q_PROPERTY(QString stage READ stage WRITE setStage NOTIFY stageChanged)
    Q_PROPERTY(bool ticking READ ticking NOTIFY tickingChanged)
    /// Rises at every tick; bindings that read it are worked out again.
    Q_PROPERTY(int tick READ tick NOTIFY tickChanged)

public:
    explicit TargetProgressTicker(QObject* parent = nullptr);
    TargetProgressTicker(Delay delay, QObject* parent = nullptr);

    QString stage() const { return m_stage; }
    void setStage(const QString& stage);
    bool ticking() const { return m_timer.running(); }
    int tick() const { return m_tick; }

    Q_INVOKABLE QString barKey(const QString& accountId) const { return targetProgressBarKey(accountId); }

Q_SIGNALS:
    void stageChanged();
    void tickingChanged();
    void tickChanged();

private:
    void update();

    QString m_stage;
    int m_tick = 0;
    Periodic m_timer;
};

/// Whether another process of the application is posting a post now, from its journal entry.
using BackgroundRunCheck = std::function<QCoro::Task<bool>(QString postId)>;

/// Says "Posting in the background" while another process posts this post: checks at once, then every
/// 30 seconds, and changes only when the answer does.
class BackgroundRunNote : public QObject {
    Q_OBJECT
    // The component that shows it is BackgroundRunNote.qml.
    QML_NAMED_ELEMENT(BackgroundRunWatch)
    Q_PROPERTY(QString postId READ postId WRITE setPostId NOTIFY postIdChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

public:
    static constexpr std::chrono::seconds recheckInterval { 30 };

    explicit BackgroundRunNote(QObject* parent = nullptr);
    BackgroundRunNote(BackgroundRunCheck check, Delay delay, QObject* parent = nullptr);
    ~BackgroundRunNote() override;

    /// The check notes made in QML use; replaced where the journal is at hand (and by tests). By default
    /// no run is in the background.
    static BackgroundRunCheck& defaultCheck();

    QString postId() const { return m_postId; }
    void setPostId(const QString& postId);
    bool shown() const { return m_shown; }

    /// Checks now (also done at once on creation and every 30 seconds).
    Q_INVOKABLE void recheck();

Q_SIGNALS:
    void postIdChanged();
    void shownChanged();

private:
    struct Alive;

    BackgroundRunCheck m_check;
    QString m_postId;
    bool m_shown = false;
    std::shared_ptr<Alive> m_alive;
    Periodic m_timer;
};

} // namespace pelmora
