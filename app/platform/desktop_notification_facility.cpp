#include "platform/desktop_notification_facility.h"

#include "platform/freedesktop_notifications.h"

#include <QVariantMap>

namespace pelmora {

namespace {
const QString clickKey = QStringLiteral("default");
} // namespace

struct DesktopNotificationFacility::State {
    struct OnScreen {
        quint32 serverId = 0;
        NotificationRequest request;
    };

    std::shared_ptr<FreedesktopNotifications> client;
    QList<NotificationCategory> categories;
    ResponseHandler onResponse;
    QHash<int, OnScreen> onScreen; // by stable id
    QHash<quint32, int> byServerId;
    bool listening = false;

    void forgetServerId(quint32 serverId)
    {
        const auto it = byServerId.find(serverId);
        if (it == byServerId.end())
            return;
        const int id = it.value();
        byServerId.erase(it);
        const auto entry = onScreen.find(id);
        if (entry != onScreen.end() && entry->serverId == serverId)
            onScreen.erase(entry);
    }

    QStringList actionsOf(const QString& category) const
    {
        QStringList actions { clickKey, QStringLiteral("Open") };
        for (const auto& c : categories) {
            if (c.id != category)
                continue;
            for (const auto& action : c.actions)
                actions << action.id << action.title;
        }
        return actions;
    }
};

DesktopNotificationFacility::DesktopNotificationFacility(std::shared_ptr<FreedesktopNotifications> client)
    : m_state(std::make_shared<State>())
{
    m_state->client = std::move(client);
}

DesktopNotificationFacility::~DesktopNotificationFacility() = default;

QCoro::Task<QString> DesktopNotificationFacility::initialize(
    QList<NotificationCategory> categories, ResponseHandler onResponse)
{
    const auto state = m_state;
    if (!state->client)
        state->client = std::make_shared<FreedesktopNotifications>();
    const auto client = state->client;
    const NotificationServerAnswer server = co_await client->reachServer();
    if (!server.answered())
        co_return server.problem;
    state->categories = std::move(categories);
    state->onResponse = std::move(onResponse);
    if (state->listening)
        co_return QString();
    state->listening = true;
    const std::weak_ptr<State> weak = state;
    QObject::connect(client.get(), &FreedesktopNotifications::actionInvoked, client.get(),
        [weak](quint32 serverId, const QString& key) {
            const auto s = weak.lock();
            if (!s)
                return;
            const auto it = s->byServerId.constFind(serverId);
            if (it == s->byServerId.constEnd())
                return; // another application's notification
            const NotificationRequest& request = s->onScreen.value(it.value()).request;
            NotificationResponse response { request.id, request.payload, key == clickKey ? QString() : key,
                request.category };
            if (s->onResponse)
                s->onResponse(response);
        });
    QObject::connect(
        client.get(), &FreedesktopNotifications::notificationClosed, client.get(), [weak](quint32 serverId, quint32) {
            if (const auto s = weak.lock())
                s->forgetServerId(serverId);
        });
    co_return QString();
}

QCoro::Task<void> DesktopNotificationFacility::show(NotificationRequest request)
{
    const auto state = m_state;
    if (!state->client)
        throw FreedesktopNotificationException(QStringLiteral("The notification server is not connected."));
    const auto client = state->client;
    FreedesktopNotification notification;
    notification.replacesId = state->onScreen.value(request.id).serverId;
    notification.summary = request.title;
    notification.body = request.body;
    notification.actions = state->actionsOf(request.category);
    notification.hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(request.timeSensitive ? 2 : 1));
    if (request.silent)
        notification.hints.insert(QStringLiteral("suppress-sound"), true);
    const quint32 serverId = co_await client->notify(std::move(notification));
    const auto previous = state->onScreen.constFind(request.id);
    if (previous != state->onScreen.constEnd())
        state->byServerId.remove(previous->serverId);
    state->byServerId.insert(serverId, request.id);
    state->onScreen.insert(request.id, State::OnScreen { serverId, std::move(request) });
}

QCoro::Task<void> DesktopNotificationFacility::cancel(int id)
{
    const auto state = m_state;
    const auto entry = state->onScreen.constFind(id);
    if (entry == state->onScreen.constEnd() || !state->client)
        co_return;
    const quint32 serverId = entry->serverId;
    state->forgetServerId(serverId);
    const auto client = state->client;
    co_await client->close(serverId);
}

QCoro::Task<QList<ShownNotification>> DesktopNotificationFacility::shown()
{
    QList<ShownNotification> list;
    for (auto it = m_state->onScreen.cbegin(); it != m_state->onScreen.cend(); ++it)
        list.append(ShownNotification { it.key(), it->request.payload });
    co_return list;
}

QCoro::Task<std::optional<NotificationResponse>> DesktopNotificationFacility::launchResponse()
{
    co_return std::nullopt;
}

QCoro::Task<bool> DesktopNotificationFacility::requestPermission()
{
    co_return true;
}

QCoro::Task<void> DesktopNotificationFacility::openSettings()
{
    co_return;
}

} // namespace pelmora
