/*
 * Keeps one run session per post and republishes what the sessions report as a single state for
 * QML. `start` wires a session to a host, the cancel callback and `setState`; from then on the
 * session's states flow through `setState` into `m_state`, where the latest one wins whichever
 * post it came from. Visibility flows the other way: the listener maps Qt's application state and
 * `windowChanged` hands the result to the sessions. The value class at the top turns absent
 * optionals into null for QML.
 */
#include "state/run/publish_surface_notifier.h"

#include <QGuiApplication>

namespace pelmora {

namespace {

QVariant surfaceValueOrNull(const std::optional<QString>& value)
{
    // A nullptr variant reaches QML as null, whereas a default QVariant would read as undefined.
    return value ? QVariant(*value) : QVariant::fromValue(nullptr);
}

} // namespace

// ---- the QML value ----

QVariant PublishSurfaceStateValue::postId() const
{
    return surfaceValueOrNull(m_state.postId);
}
QString PublishSurfaceStateValue::phase() const
{
    return enumName(m_state.phase);
}
QVariant PublishSurfaceStateValue::detail() const
{
    return surfaceValueOrNull(m_state.detail);
}
QVariant PublishSurfaceStateValue::inAppNotice() const
{
    return surfaceValueOrNull(m_state.inAppNotice);
}
QVariant PublishSurfaceStateValue::leaveWarning() const
{
    return surfaceValueOrNull(m_state.leaveWarning);
}
QVariant PublishSurfaceStateValue::activityLabel() const
{
    return surfaceValueOrNull(m_state.activityLabel);
}
QVariant PublishSurfaceStateValue::activityFailedLabel() const
{
    return surfaceValueOrNull(m_state.activityFailedLabel);
}
QVariant PublishSurfaceStateValue::stageLabel() const
{
    return surfaceValueOrNull(m_state.stageLabel);
}
QVariant PublishSurfaceStateValue::currentNetwork() const
{
    return surfaceValueOrNull(m_state.currentNetwork);
}
QVariant PublishSurfaceStateValue::resultSummary() const
{
    return surfaceValueOrNull(m_state.resultSummary);
}

QVariant PublishSurfaceStateValue::postPermille() const
{
    // Tests the optional, not the number, so a progress of 0 stays 0 and only an absent one
    // becomes null.
    return m_state.postPermille ? QVariant(*m_state.postPermille) : QVariant::fromValue(nullptr);
}

QVariantList PublishSurfaceStateValue::networks() const
{
    // Builds the whole snapshot on each read, so bindings that need the list often should keep it.
    return m_state.toSnapshot().value(QStringLiteral("networks")).toList();
}

// ---- the notifier ----

PublishSurfaceNotifier::PublishSurfaceNotifier(PublishSurfaceNotifierOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    if (!m_options.deadMan)
        m_options.deadMan = std::make_shared<NoPublishDeadMan>();
}

PublishSurfaceNotifier::~PublishSurfaceNotifier()
{
    // The loop runs over a copy and the hash is emptied first, so a `dispose` that leads back to
    // `remove` finds nothing and cannot upset the iteration.
    const auto sessions = m_sessions;
    m_sessions.clear();
    for (const auto& session : sessions)
        session->dispose();
}

std::shared_ptr<PublishRunSession> PublishSurfaceNotifier::start(
    const QString& postId, QList<PublishHostNetwork> networks, QString title)
{
    if (const auto old = m_sessions.take(postId))
        old->dispose();
    const auto host = std::make_shared<KeptPublishHost>(m_options.keeper);
    // The caller shares ownership of the session, which may therefore outlive the notifier; the
    // guarded pointer then turns late states into no-ops.
    const QPointer<PublishSurfaceNotifier> self(this);
    auto cancel = m_options.cancel;
    auto session = std::make_shared<PublishRunSession>(
        m_options.deadMan, host,
        [cancel, postId] {
            if (cancel)
                cancel(postId);
        },
        [self](const PublishSurfaceState& state) {
            if (self)
                self->setState(state);
        },
        m_options.platform, postId, m_visible, m_options.environment);
    // Registered before `begin`, so `sessionOf` already finds the session if a state is published
    // while it begins.
    m_sessions.insert(postId, session);
    session->begin(std::move(networks), std::move(title));
    return session;
}

void PublishSurfaceNotifier::remove(const QString& postId, const std::shared_ptr<PublishRunSession>& session)
{
    const auto it = m_sessions.constFind(postId);
    // Compares identity because a post can be restarted: if session B has replaced A, a late
    // `remove` for A leaves B in place.
    if (it != m_sessions.constEnd() && *it == session)
        m_sessions.remove(postId);
}

void PublishSurfaceNotifier::continueRun(const QString& postId)
{
    if (const auto session = m_sessions.value(postId))
        session->continueRun();
}

void PublishSurfaceNotifier::windowChanged(bool visible)
{
    if (m_visible != visible) {
        m_visible = visible;
        Q_EMIT visibleChanged();
    }
    // Sessions are told even when the value is unchanged; only the signal is limited to real
    // changes.
    const auto sessions = m_sessions;
    for (const auto& session : sessions)
        session->windowChanged(visible);
}

PublishSurfaceStateValue PublishSurfaceNotifier::stateValue() const
{
    // Before the first state this is a default value with phase "preparing" and zero counts;
    // `hasState` tells the two apart.
    return m_state ? PublishSurfaceStateValue(*m_state) : PublishSurfaceStateValue();
}

void PublishSurfaceNotifier::setState(const PublishSurfaceState& state)
{
    m_state = state;
    Q_EMIT stateChanged();
}

// ---- the window's visibility ----

namespace {

AppLifecycleState lifecycleOfApplicationState(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        return AppLifecycleState::resumed;
    case Qt::ApplicationInactive:
        return AppLifecycleState::inactive;
    case Qt::ApplicationHidden:
        return AppLifecycleState::hidden;
    case Qt::ApplicationSuspended:
        return AppLifecycleState::paused;
    }
    return AppLifecycleState::hidden;
}

} // namespace

std::optional<AppLifecycleState> currentAppLifecycleState()
{
    // A plain QCoreApplication has no application state to ask for.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return std::nullopt;
    return lifecycleOfApplicationState(QGuiApplication::applicationState());
}

PublishWindowListener::PublishWindowListener(PublishSurfaceNotifier* notifier, QObject* parent)
    : QObject(parent)
    , m_notifier(notifier)
{
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application)
        return;
    // Only changes arrive here, so the notifier keeps its initial `true` until the first one.
    connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (m_notifier)
            m_notifier->windowChanged(isShownLifecycle(lifecycleOfApplicationState(state)));
    });
}

} // namespace pelmora

#include "moc_publish_surface_notifier.cpp"
