#include "publish_host_channel.h"

#include "platform/freedesktop_notifications.h"
#include "util/exceptions.h"

#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtGlobal>

namespace pelmora::host {

namespace {

const QString clickKey = QStringLiteral("default");
const QString cancelKey = QStringLiteral("cancel");
// The server closed it because it was asked to: not the person's doing.
constexpr quint32 closedByCall = 3;

QString text(const QVariantMap& map, const QString& key)
{
    const QVariant value = map.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QCoro::Task<void> tellApp(HostChannel::Handler handler, QString method, QVariant arguments)
{
    try {
        co_await handler(method, arguments);
    } catch (...) {
        qWarning("The application failed to take the publish host's %s call: %s", qPrintable(method),
            qPrintable(exceptionMessage(std::current_exception())));
    }
}

} // namespace

PublishHostChannel::PublishHostChannel(
    std::shared_ptr<FreedesktopNotifications> notifications, PublishHostOptions options)
    : m_notifications(std::move(notifications))
    , m_options(std::move(options))
{
    if (!m_options.now)
        m_options.now = [] { return QDateTime::currentMSecsSinceEpoch(); };
    m_staleTimer.setSingleShot(true);
    m_staleTimer.setInterval(m_options.staleAfter);
    QObject::connect(&m_staleTimer, &QTimer::timeout, &m_context, [this] {
        if (!m_run)
            return;
        m_run->stale = true;
        present();
    });
}

PublishHostChannel::~PublishHostChannel() = default;

void PublishHostChannel::setMethodCallHandler(Handler handler)
{
    m_handler = std::move(handler);
}

QCoro::Task<QVariant> PublishHostChannel::invokeMethod(QString method, QVariant arguments)
{
    const QVariantMap map = arguments.toMap();
    if (method == u"begin")
        co_return co_await begin(map);
    if (method == u"update")
        co_await update(map);
    else if (method == u"end")
        co_await end(map);
    co_return QVariant();
}

QCoro::Task<bool> PublishHostChannel::connect()
{
    if (m_connected)
        co_return true;
    QPointer<QObject> alive(&m_context);
    const auto notifications = m_notifications;
    const NotificationServerAnswer server = co_await notifications->reachServer();
    if (!server.answered()) {
        qWarning("The desktop cannot show the publish progress: %s", qPrintable(server.problem));
        co_return false;
    }
    if (!alive)
        co_return false;
    if (!m_connected) {
        m_connected = true;
        QObject::connect(notifications.get(), &FreedesktopNotifications::actionInvoked, &m_context,
            [this](quint32 id, const QString& key) { onAction(id, key); });
        QObject::connect(notifications.get(), &FreedesktopNotifications::notificationClosed, &m_context,
            [this](quint32 id, quint32 reason) { onClosed(id, reason); });
    }
    co_return true;
}

QCoro::Task<bool> PublishHostChannel::begin(QVariantMap arguments)
{
    QPointer<QObject> alive(&m_context);
    const QString postId = text(arguments, QStringLiteral("postId"));
    if (m_run && m_run->attributes.postId == postId) {
        // The same run taken again (the application holds it anew): its activity goes on as it stands.
        if (const QString title = text(arguments, QStringLiteral("title")); !title.isEmpty())
            m_run->title = title;
        if (!m_run->beginning)
            co_return true;
        // Its first begin still looks for the server: the answer is that one's.
        const bool reached = co_await connect();
        const bool shown = reached && alive && m_run && m_run->attributes.postId == postId;
        co_return shown;
    }
    Run run;
    run.attributes.postId = postId;
    run.title = text(arguments, QStringLiteral("title"));
    QStringList names;
    for (const QVariant& network : arguments.value(QStringLiteral("networks")).toList())
        names.append(network.toMap().value(QStringLiteral("name")).toString());
    const QString label = run.title.isEmpty() ? QStringLiteral("Posting") : run.title;
    run.state = beginningContentState(label, int(names.size()), updatedAtNow());
    run.shown.summary = label;
    run.shown.body = names.isEmpty() ? QString() : QStringLiteral("Posting to ") + names.join(QStringLiteral(", "));
    run.shown.percent = 0;
    run.shown.iconName = iconNameOfSymbol(live_activity::present(run.state, false).mark.symbol);

    FreedesktopNotification notification;
    // A run that replaces one still shown takes over its notification.
    notification.replacesId = m_run ? m_run->serverId : 0;
    notification.appIcon = run.shown.iconName;
    notification.summary = run.shown.summary;
    notification.body = run.shown.body;
    notification.actions = { clickKey, QStringLiteral("Open"), cancelKey, QStringLiteral("Cancel") };
    notification.hints
        = { { QStringLiteral("value"), 0 }, { QStringLiteral("urgency"), QVariant::fromValue<uchar>(1) } };
    notification.expireTimeout = 0; // stays while the run goes on
    // The run is shown from now on: a second "begin" of it and its updates find it while the server answers.
    run.beginning = true;
    const live_activity::ContentState begun = run.state;
    m_run = std::move(run);
    m_staleTimer.start();
    showRunInTray(live_activity::present(m_run->state, false));
    const auto dropRun = [this, &postId] {
        if (m_run && m_run->attributes.postId == postId && m_run->beginning) {
            m_run.reset();
            m_staleTimer.stop();
            showInTray(std::nullopt);
        }
    };
    if (!co_await connect() || !alive) {
        if (alive)
            dropRun();
        co_return false;
    }
    if (!m_run || m_run->attributes.postId != postId)
        co_return true; // ended while the server was looked for: nothing was shown
    const auto notifications = m_notifications;
    quint32 serverId = 0;
    try {
        serverId = co_await notifications->notify(std::move(notification));
    } catch (...) {
        qWarning(
            "The desktop cannot show the publish progress: %s", qPrintable(exceptionMessage(std::current_exception())));
        if (alive)
            dropRun();
        co_return false;
    }
    if (!alive)
        co_return false;
    if (!m_run || m_run->attributes.postId != postId) {
        // The run ended (or another replaced it) while the server answered: its notification goes.
        if (!m_finished.contains(serverId) && (!m_run || m_run->serverId != serverId)) {
            try {
                co_await notifications->close(serverId);
            } catch (...) {
                qWarning("The desktop cannot close the publish progress: %s",
                    qPrintable(exceptionMessage(std::current_exception())));
            }
        }
        co_return true;
    }
    m_run->serverId = serverId;
    m_run->beginning = false;
    // Updates that came meanwhile show now; until the first one, the notification says where the run goes.
    if (m_run->state != begun)
        present();
    co_return true;
}

QCoro::Task<void> PublishHostChannel::update(QVariantMap snapshot)
{
    if (!m_run || text(snapshot, QStringLiteral("postId")) != m_run->attributes.postId)
        co_return;
    m_run->state = contentStateOfSnapshot(
        snapshot, updatedAtNow(), m_run->title.isEmpty() ? QStringLiteral("Posting") : m_run->title);
    m_run->stale = false;
    m_staleTimer.start();
    const live_activity::Presentation shown = live_activity::present(m_run->state, false);
    showRunInTray(shown);
    co_await showNotification(notificationOf(shown));
}

void PublishHostChannel::present()
{
    if (!m_run)
        return;
    const live_activity::Presentation shown = live_activity::present(m_run->state, m_run->stale);
    showRunInTray(shown);
    auto showing = showNotification(notificationOf(shown));
    Q_UNUSED(showing);
}

QCoro::Task<void> PublishHostChannel::showNotification(ActivityNotification shown)
{
    // A run's notification the person put away stays away; the tray still shows the run. While the server
    // has not yet answered the first one, there is none to replace: the run shows what it has once it has.
    if (!m_run || m_run->dismissed || m_run->beginning || shown == m_run->shown)
        co_return; // nothing the notification shows has changed
    m_run->shown = shown;

    FreedesktopNotification notification;
    notification.replacesId = m_run->serverId;
    notification.appIcon = shown.iconName;
    notification.summary = shown.summary;
    notification.body = shown.body;
    notification.actions = { clickKey, QStringLiteral("Open"), cancelKey, QStringLiteral("Cancel") };
    notification.hints = { { QStringLiteral("urgency"), QVariant::fromValue<uchar>(1) } };
    if (shown.percent)
        notification.hints.insert(QStringLiteral("value"), *shown.percent);
    notification.expireTimeout = 0;
    const QString postId = m_run->attributes.postId;
    QPointer<QObject> alive(&m_context);
    const auto notifications = m_notifications;
    quint32 serverId = 0;
    try {
        serverId = co_await notifications->notify(std::move(notification));
    } catch (...) {
        qWarning(
            "The desktop cannot show the publish progress: %s", qPrintable(exceptionMessage(std::current_exception())));
        co_return;
    }
    if (alive && m_run && m_run->attributes.postId == postId)
        m_run->serverId = serverId;
}

void PublishHostChannel::showRunInTray(const live_activity::Presentation& shown)
{
    if (m_run->inTray == shown)
        return;
    m_run->inTray = shown;
    showInTray(trayActivityOf(shown));
}

void PublishHostChannel::showInTray(const std::optional<TrayActivity>& activity)
{
    if (m_options.showInTray)
        m_options.showInTray(activity);
}

double PublishHostChannel::updatedAtNow() const
{
    return live_activity::ContentState::updatedAtOfUnixMs(m_options.now());
}

std::optional<live_activity::ContentState> PublishHostChannel::contentState() const
{
    if (!m_run)
        return std::nullopt;
    return m_run->state;
}

QCoro::Task<void> PublishHostChannel::end(QVariantMap arguments)
{
    const QString postId = text(arguments, QStringLiteral("postId"));
    if (m_run && m_run->attributes.postId != postId)
        co_return; // the end of a run this host does not show
    // The activity ends: the tray shows no run, the notification how it ended.
    m_staleTimer.stop();
    if (m_run)
        showInTray(std::nullopt);
    FreedesktopNotification notification;
    notification.replacesId = m_run && !m_run->dismissed ? m_run->serverId : 0;
    notification.summary = m_run && !m_run->title.isEmpty() ? m_run->title : QStringLiteral("PELMORA");
    notification.body = text(arguments, QStringLiteral("summary"));
    notification.actions = { clickKey, QStringLiteral("Open") };
    m_run.reset();
    QPointer<QObject> alive(&m_context);
    if (!co_await connect() || !alive)
        co_return;
    const auto notifications = m_notifications;
    try {
        const quint32 serverId = co_await notifications->notify(std::move(notification));
        if (alive && !postId.isEmpty())
            m_finished.insert(serverId, postId);
    } catch (...) {
        qWarning(
            "The desktop cannot show the end of the run: %s", qPrintable(exceptionMessage(std::current_exception())));
    }
}

void PublishHostChannel::windowClosing()
{
    if (!m_run || !m_handler)
        return;
    auto telling = tellApp(m_handler, QStringLiteral("windowClosing"), QVariant());
    Q_UNUSED(telling);
}

void PublishHostChannel::callApp(const QString& method, const QString& postId)
{
    if (!m_handler)
        return;
    auto telling = tellApp(m_handler, method, QVariantMap { { QStringLiteral("postId"), postId } });
    Q_UNUSED(telling);
}

void PublishHostChannel::onAction(quint32 serverId, const QString& key)
{
    if (m_run && m_run->serverId == serverId) {
        if (key == cancelKey)
            callApp(QStringLiteral("cancelRequested"), m_run->attributes.postId);
        else if (key == clickKey)
            callApp(QStringLiteral("openPost"), m_run->attributes.postId);
        return;
    }
    const auto finished = m_finished.constFind(serverId);
    if (finished != m_finished.constEnd() && key == clickKey)
        callApp(QStringLiteral("openPost"), finished.value());
}

void PublishHostChannel::onClosed(quint32 serverId, quint32 reason)
{
    m_finished.remove(serverId);
    // A run's notification the person put away stays away until the run ends.
    if (m_run && m_run->serverId == serverId && reason != closedByCall)
        m_run->dismissed = true;
}

} // namespace pelmora::host
