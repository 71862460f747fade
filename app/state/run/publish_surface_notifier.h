#pragma once

#include "platform/publish_dead_man.h"
#include "state/run/publish_run_keeper.h"
#include "state/run/publish_run_session.h"
#include "state/run/publish_surface.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

/// A surface state as QML reads it; absent texts and numbers read as null.
class PublishSurfaceStateValue {
    Q_GADGET
    QML_VALUE_TYPE(publishSurfaceState)
    Q_PROPERTY(QVariant postId READ postId CONSTANT)
    Q_PROPERTY(QString phase READ phase CONSTANT)
    Q_PROPERTY(QString headline READ headline CONSTANT)
    Q_PROPERTY(QVariant detail READ detail CONSTANT)
    Q_PROPERTY(QVariant inAppNotice READ inAppNotice CONSTANT)
    Q_PROPERTY(QVariant leaveWarning READ leaveWarning CONSTANT)
    Q_PROPERTY(QVariant activityLabel READ activityLabel CONSTANT)
    Q_PROPERTY(QVariant activityFailedLabel READ activityFailedLabel CONSTANT)
    Q_PROPERTY(bool activityPaused READ activityPaused CONSTANT)
    Q_PROPERTY(QVariant stageLabel READ stageLabel CONSTANT)
    Q_PROPERTY(QVariant currentNetwork READ currentNetwork CONSTANT)
    Q_PROPERTY(QVariant postPermille READ postPermille CONSTANT)
    Q_PROPERTY(int posted READ posted CONSTANT)
    Q_PROPERTY(int failed READ failed CONSTANT)
    Q_PROPERTY(int total READ total CONSTANT)
    /// One map per target: "id", "state", "permille" (null without one).
    Q_PROPERTY(QVariantList networks READ networks CONSTANT)
    Q_PROPERTY(bool backgrounded READ backgrounded CONSTANT)
    Q_PROPERTY(QVariant resultSummary READ resultSummary CONSTANT)
    /// The run can be continued by the person.
    Q_PROPERTY(bool stopped READ stopped CONSTANT)

public:
    PublishSurfaceStateValue() = default;
    explicit PublishSurfaceStateValue(PublishSurfaceState state)
        : m_state(std::move(state))
    { }

    const PublishSurfaceState& state() const { return m_state; }

    QVariant postId() const;
    QString phase() const;
    QString headline() const { return m_state.headline; }
    QVariant detail() const;
    QVariant inAppNotice() const;
    QVariant leaveWarning() const;
    QVariant activityLabel() const;
    QVariant activityFailedLabel() const;
    bool activityPaused() const { return m_state.activityPaused; }
    QVariant stageLabel() const;
    QVariant currentNetwork() const;
    QVariant postPermille() const;
    int posted() const { return m_state.posted; }
    int failed() const { return m_state.failed; }
    int total() const { return m_state.total; }
    QVariantList networks() const;
    bool backgrounded() const { return m_state.backgrounded; }
    QVariant resultSummary() const;
    bool stopped() const { return m_state.phase == PublishSurfacePhase::stopped; }

    friend bool operator==(const PublishSurfaceStateValue& a, const PublishSurfaceStateValue& b)
    {
        return a.m_state == b.m_state;
    }

private:
    PublishSurfaceState m_state;
};

/// What the notifier needs to build sessions.
struct PublishSurfaceNotifierOptions {
    /// The one keeper of the workspace.
    std::shared_ptr<PublishRunKeeper> keeper;
    std::shared_ptr<PublishDeadMan> deadMan;
    /// Cancels the run of the post.
    std::function<void(const QString& postId)> cancel;
    PublishSurfacePlatform platform = currentPublishSurfacePlatform();
    PublishRunSessionEnvironment environment {};
};

/// The run sessions of the workspace, one per post, and the most recent surface state any of them
/// published (it stays after the session ends). The shell feeds it the window's visibility; the run line
/// of the publish progress sheet binds to `state` and calls `continueRun`.
class PublishSurfaceNotifier : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")
    Q_PROPERTY(bool hasState READ hasState NOTIFY stateChanged)
    Q_PROPERTY(pelmora::PublishSurfaceStateValue state READ stateValue NOTIFY stateChanged)
    Q_PROPERTY(bool visible READ visible NOTIFY visibleChanged)

public:
    explicit PublishSurfaceNotifier(PublishSurfaceNotifierOptions options, QObject* parent = nullptr);
    ~PublishSurfaceNotifier() override;

    /// A new session for the post, begun with the networks and the title; the post's former session is
    /// disposed first.
    std::shared_ptr<PublishRunSession> start(const QString& postId, QList<PublishHostNetwork> networks, QString title);
    /// Forgets the post's session only when it is that very one; does not dispose it.
    void remove(const QString& postId, const std::shared_ptr<PublishRunSession>& session);
    Q_INVOKABLE void continueRun(const QString& postId);
    void windowChanged(bool visible);

    std::shared_ptr<PublishRunSession> sessionOf(const QString& postId) const { return m_sessions.value(postId); }
    const std::optional<PublishSurfaceState>& state() const { return m_state; }
    bool hasState() const { return m_state.has_value(); }
    PublishSurfaceStateValue stateValue() const;
    bool visible() const { return m_visible; }
    PublishSurfacePlatform platform() const { return m_options.platform; }

Q_SIGNALS:
    void stateChanged();
    void visibleChanged();

private:
    void setState(const PublishSurfaceState& state);

    PublishSurfaceNotifierOptions m_options;
    QHash<QString, std::shared_ptr<PublishRunSession>> m_sessions;
    bool m_visible = true;
    std::optional<PublishSurfaceState> m_state;
};

/// Feeds the notifier the window's visibility from the application's state: shown while active or
/// inactive, hidden otherwise.
class PublishWindowListener : public QObject {
    Q_OBJECT

public:
    explicit PublishWindowListener(PublishSurfaceNotifier* notifier, QObject* parent = nullptr);

private:
    QPointer<PublishSurfaceNotifier> m_notifier;
};

/// The application's life-cycle state as the run surfaces tell it apart; none without a GUI application.
std::optional<AppLifecycleState> currentAppLifecycleState();

} // namespace pelmora
