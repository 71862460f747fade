/*
 * Shows, plans and withdraws local notifications, and turns their taps and buttons into intents or
 * background calls. `init` must succeed first: until then the operations that reach the facility
 * do nothing. Planned notifications live in a shared map by notification id, and a detached
 * coroutine for each watches the clock and hands its request to the facility when due. Showing,
 * replanning or cancelling under a key changes that map, which is how a waiting coroutine learns
 * that it is obsolete. An adapter at the end puts a post's dead-man notice on top of these calls.
 */
#include "platform/notification_service.h"

#include "platform/debug_console.h"
#include "platform/desktop_notification_facility.h"
#include "util/exceptions.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <map>

namespace pelmora {

// `init` registers this list with the facility and `opensApp` looks presses up in it, so both
// agree on which button runs in the background: just "Publish now" of `due`. The ids "retry" and
// "open_link" are the ones `NotificationIntent::parse` compares with.
QList<NotificationCategory> notificationCategories()
{
    using namespace notification_categories;
    const QString open = QStringLiteral("open");
    const QString publish = QStringLiteral("publish");
    return {
        { post, { { open, QStringLiteral("Open"), true } } },
        { due, { { publish, QStringLiteral("Publish now"), false }, { open, QStringLiteral("Open PELMORA"), true } } },
        { dueOpen, { { publish, QStringLiteral("Publish now"), true } } },
        { resultPosted, { { QStringLiteral("open_link"), QStringLiteral("Open"), true } } },
        { resultFailed, { { QStringLiteral("retry"), QStringLiteral("Retry"), true } } },
    };
}

namespace {

// A scheduled notification is rechecked against the clock at least this often.
constexpr std::chrono::milliseconds longestWait { std::chrono::minutes(1) };

bool opensApp(const QString& category, const QString& actionId)
{
    if (actionId.isEmpty())
        return true; // a tap on the notification itself
    for (const auto& c : notificationCategories()) {
        if (c.id != category)
            continue;
        for (const auto& action : c.actions) {
            if (action.id == actionId)
                return action.opensApp;
        }
    }
    // An action or category that is not in the list counts as opening the application, so
    // `deliver` tries to parse it as an intent.
    return true;
}

QString message(const std::exception_ptr& error)
{
    return exceptionMessage(error);
}

// Whether a payload belongs to the post: "<kind>:<postId>..." of a kind that names a post.
bool namesPost(const QString& payload, const QString& postId)
{
    const QStringList parts = payload.split(u':');
    if (parts.size() < 2)
        return false;
    static const QStringList kinds = { QStringLiteral("post"), QStringLiteral("handoff"), QStringLiteral("publish"),
        QStringLiteral("retry"), QStringLiteral("posted") };
    return kinds.contains(parts[0]) && parts[1] == postId;
}

} // namespace

// What the waiting coroutines need, held by shared pointer so that it outlives the service while
// one of them is still suspended.
struct NotificationService::Reminders {
    struct Entry {
        NotificationRequest request;
        DateTime at;
        // Tells an entry from an earlier one under the same id, whose coroutine may still be
        // waiting.
        quint64 generation = 0;
    };

    std::shared_ptr<NotificationFacility> facility;
    Clock clock;
    Delay delay;
    std::map<int, Entry> pending;
    quint64 nextGeneration = 1;
    bool closed = false;
};

NotificationService::NotificationService(std::shared_ptr<NotificationFacility> facility, Clock clock, Delay delay)
    : m_facility(std::move(facility))
    , m_reminders(std::make_shared<Reminders>())
{
    m_reminders->facility = m_facility;
    m_reminders->clock = std::move(clock);
    m_reminders->delay = std::move(delay);
}

NotificationService::~NotificationService()
{
    // Waiting reminders end with the service.
    m_reminders->closed = true;
    m_reminders->pending.clear();
}

std::shared_ptr<NotificationService> NotificationService::instance()
{
    // Kept for the whole process, past the end of the Qt application, whose bus connection it may hold.
    static const auto* const service = new std::shared_ptr<NotificationService>(
        std::make_shared<NotificationService>(std::make_shared<DesktopNotificationFacility>()));
    return *service;
}

QCoro::Task<void> NotificationService::init()
{
    // A call during a running start returns at once without waiting for it. After a failure both
    // flags are false, so a later call tries again.
    if (m_ready || m_initializing || !m_facility)
        co_return;
    // Reminders wait for a moment on the clock, not for a wall time in a zone: nothing to load for them.
    m_initializing = true;
    // The service can be destroyed at each `co_await` below; the weak pointer tells, and the
    // copied pointer keeps the facility alive until the end.
    QPointer<NotificationService> self(this);
    const auto facility = m_facility;
    std::optional<NotificationResponse> launch;
    bool started = false;
    try {
        NotificationFacility::ResponseHandler onResponse = [self](const NotificationResponse& response) {
            if (self)
                self->deliver(response);
        };
        const QList<NotificationCategory> categories = notificationCategories();
        const QString unavailable = co_await facility->initialize(categories, std::move(onResponse));
        if (unavailable.isEmpty()) {
            launch = co_await facility->launchResponse();
            started = true;
        } else {
            debugPrint(QStringLiteral("Notifications unavailable: ") + unavailable);
        }
    } catch (...) {
        debugPrint(QStringLiteral("Notifications unavailable: ") + message(std::current_exception()));
    }
    if (!self)
        co_return;
    m_initializing = false;
    if (!started)
        co_return;
    // Kept for `takeLaunchIntent` rather than emitted; a payload that parses to nothing leaves no
    // launch intent.
    if (launch)
        m_launchIntent = NotificationIntent::parse(launch->payload, launch->actionId);
    m_ready = true;
}

// Buttons that do not open the application go to the background handler unparsed, and are dropped
// when none is set. The rest becomes an intent; a payload that `parse` rejects emits nothing.
void NotificationService::deliver(const NotificationResponse& response)
{
    if (!opensApp(response.category, response.actionId)) {
        if (m_backgroundHandler)
            m_backgroundHandler(response);
        return;
    }
    if (auto intent = NotificationIntent::parse(response.payload, response.actionId))
        Q_EMIT intents(*intent);
}

// Returns once the reminder is planned, not when it is shown. A time already reached, which
// includes exactly now, is shown and awaited right away instead.
QCoro::Task<void> NotificationService::schedule(
    QString title, QString body, QString key, QString payload, DateTime at, ScheduleOptions options)
{
    if (!m_ready)
        co_return;
    try {
        if (!at.isAfter(m_reminders->clock())) {
            co_await show(std::move(title), std::move(body), std::move(key), std::move(payload), options.signIn);
            co_return;
        }
        NotificationRequest request;
        request.id = notificationId(key);
        request.title = title;
        request.body = body;
        request.payload = payload;
        request.channel = options.signIn ? notification_channels::signIns : notification_channels::scheduled;
        if (options.publishAction)
            request.category
                = options.publishOpensApp ? notification_categories::dueOpen : notification_categories::due;
        else
            request.category = notification_categories::post;
        request.timeSensitive = options.publishAction;
        // Planning a key again overwrites its entry, and the new number stops the older coroutine:
        // one started with generation 1 finds 2 in the map at its next wake-up and returns.
        const quint64 generation = m_reminders->nextGeneration++;
        const int id = request.id;
        m_reminders->pending[id] = Reminders::Entry { std::move(request), at, generation };
        // The task is not awaited: a QCoro coroutine starts at once and keeps running after its
        // handle is gone, so `schedule` can finish here.
        auto waiting = waitForReminder(m_reminders, id, generation);
        Q_UNUSED(waiting);
    } catch (...) {
        debugPrint(QStringLiteral("Could not schedule notification: ") + message(std::current_exception()));
    }
}

// Works on its parameters alone and touches no member, since the service may be gone before the
// time comes.
QCoro::Task<void> NotificationService::waitForReminder(std::shared_ptr<Reminders> reminders, int id, quint64 generation)
{
    using namespace std::chrono;
    for (;;) {
        if (reminders->closed)
            co_return;
        const auto it = reminders->pending.find(id);
        if (it == reminders->pending.end() || it->second.generation != generation)
            co_return; // cancelled or planned anew
        // Measured afresh each round, so a clock that was set meanwhile is noticed after the
        // current wait instead of shifting the reminder.
        const auto remaining = it->second.at - reminders->clock();
        if (remaining <= microseconds::zero())
            break;
        // Rounding up keeps a rest below one millisecond from becoming a zero wait that spins.
        // With 150 seconds left the waits are 60, 60 and about 30 seconds.
        const milliseconds step = std::min(ceil<milliseconds>(remaining), longestWait);
        const Delay delay = reminders->delay;
        auto wait = delay(step);
        co_await std::move(wait);
    }
    // No suspension lies between the check above and this line, so the entry is there. Taking it
    // out before the `co_await` gives this coroutine the request, and a new plan made under the
    // same id meanwhile is left untouched.
    const auto entry = reminders->pending.extract(id);
    const auto facility = reminders->facility;
    try {
        co_await facility->show(entry.mapped().request);
    } catch (...) {
        debugPrint(QStringLiteral("Notification failed: ") + message(std::current_exception()));
    }
}

QCoro::Task<void> NotificationService::show(QString title, QString body, QString key, QString payload, bool signIn)
{
    if (!m_ready)
        co_return;
    NotificationRequest request;
    request.id = notificationId(key);
    request.title = std::move(title);
    request.body = std::move(body);
    request.payload = std::move(payload);
    request.category = notification_categories::post;
    request.channel = signIn ? notification_channels::signIns : notification_channels::results;
    // Showing under a key replaces what was planned under it.
    m_reminders->pending.erase(request.id);
    const auto facility = m_facility;
    try {
        co_await facility->show(std::move(request));
    } catch (...) {
        debugPrint(QStringLiteral("Notification failed: ") + message(std::current_exception()));
    }
}

// Shows the notices one after another; one that fails is printed and the rest still go out. It
// stops early when the service is destroyed or not ready.
QCoro::Task<void> NotificationService::showResults(QList<ResultNotice> notices)
{
    QPointer<NotificationService> self(this);
    const auto facility = m_facility;
    const auto reminders = m_reminders;
    for (const ResultNotice& notice : notices) {
        if (!self || !self->m_ready)
            co_return;
        NotificationRequest request;
        request.id = notificationId(notice.id);
        request.title = notice.title;
        request.body = notice.body;
        request.payload = notice.payload.value_or(QString());
        request.channel = notification_channels::results;
        request.threadId = notice.threadId.value_or(QString());
        request.silent = !notice.alert;
        switch (notice.action) {
        case ResultNoticeAction::openLink:
            request.category = notification_categories::resultPosted;
            break;
        case ResultNoticeAction::retry:
            request.category = notification_categories::resultFailed;
            break;
        case ResultNoticeAction::none:
            request.category = notification_categories::post;
            break;
        }
        reminders->pending.erase(request.id);
        try {
            co_await facility->show(std::move(request));
        } catch (...) {
            debugPrint(QStringLiteral("Notification failed: ") + message(std::current_exception()));
        }
    }
}

QCoro::Task<void> NotificationService::cancel(QString key)
{
    if (!m_ready)
        co_return;
    const int id = notificationId(key);
    // Erased before the facility is asked, so the reminder stays withdrawn even if that call
    // fails; its coroutine ends when it next looks for the entry.
    m_reminders->pending.erase(id);
    const auto facility = m_facility;
    try {
        co_await facility->cancel(id);
    } catch (...) {
        // Nothing to withdraw, or nothing to withdraw it with: either way it is gone for us.
    }
}

QCoro::Task<void> NotificationService::cancelResults(QString postId, QStringList accountIds)
{
    QStringList keys { QStringLiteral("result:") + postId };
    for (const QString& accountId : accountIds)
        keys.append(QStringLiteral("result:") + postId + u':' + accountId);
    QPointer<NotificationService> self(this);
    for (const QString& key : keys) {
        if (!self)
            co_return;
        co_await self->cancel(key);
    }
}

// Works in two passes: first the keys built from the post and the given accounts, then a sweep by
// payload over what is on screen. The keys also take planned reminders with them, the dead-man
// notice under "paused:" included; the sweep reaches shown notifications only.
QCoro::Task<void> NotificationService::cancelPostNotifications(QString postId, QStringList accountIds)
{
    QStringList keys { QStringLiteral("due:") + postId, QStringLiteral("result:") + postId,
        QStringLiteral("handoff:") + postId, QStringLiteral("paused:") + postId };
    for (const QString& accountId : accountIds) {
        keys.append(QStringLiteral("result:") + postId + u':' + accountId);
        keys.append(QStringLiteral("handoff:") + postId + u':' + accountId);
    }
    QPointer<NotificationService> self(this);
    for (const QString& key : keys) {
        if (!self)
            co_return;
        co_await self->cancel(key);
    }
    if (!self || !self->m_ready)
        co_return;
    // Shown notifications of targets the post no longer has carry the post in their payload.
    const auto facility = m_facility;
    try {
        const QList<ShownNotification> shown = co_await facility->shown();
        for (const ShownNotification& notification : shown) {
            // An id of 0, the default of `ShownNotification`, is passed over. For post "p1" a
            // shown "retry:p1:x" is found here even when account "x" was not passed in.
            if (notification.id != 0 && namesPost(notification.payload, postId))
                co_await facility->cancel(notification.id);
        }
    } catch (...) {
        // Best effort: the keys above are withdrawn already.
    }
}

// Counts reminders still waiting; one whose time has come leaves the map before it is shown.
// Sign-in reminders, known by the exact payload "signins", are not counted.
QCoro::Task<int> NotificationService::pendingCount()
{
    if (!m_ready)
        co_return 0;
    int count = 0;
    for (const auto& [id, entry] : m_reminders->pending) {
        if (entry.request.payload != u"signins")
            ++count;
    }
    co_return count;
}

// False covers a refusal, a service that is not ready and a failed request alike.
QCoro::Task<bool> NotificationService::requestPermission()
{
    if (!m_ready)
        co_return false;
    const auto facility = m_facility;
    try {
        co_return co_await facility->requestPermission();
    } catch (...) {
        debugPrint(QStringLiteral("Could not ask for notifications: ") + message(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<void> NotificationService::openSystemSettings()
{
    if (!m_ready)
        co_return;
    const auto facility = m_facility;
    try {
        co_await facility->openSettings();
    } catch (...) {
        debugPrint(QStringLiteral("Could not open the notification settings: ") + message(std::current_exception()));
    }
}

void NotificationService::openPost(const QString& postId)
{
    Q_EMIT intents(OpenPostIntent { postId });
}

std::optional<NotificationIntent> NotificationService::takeLaunchIntent()
{
    auto intent = std::move(m_launchIntent);
    // A moved-from optional still holds a value, so without the reset a second call would return a
    // moved-from intent instead of none.
    m_launchIntent.reset();
    return intent;
}

// ---- the dead-man notice ----

NotificationPublishDeadMan::NotificationPublishDeadMan(std::shared_ptr<NotificationService> notifications)
    : m_notifications(std::move(notifications))
{ }

// `arm`, `show` and `disarm` share one key, "paused:" and the post id: arming again moves the
// time, showing replaces the armed notice, and disarming withdraws it whether planned or on
// screen.
QCoro::Task<void> NotificationPublishDeadMan::arm(QString postId, PublishSurfaceNotice notice, DateTime at)
{
    // The local copy keeps the service alive until the call ends, even if this object goes first.
    const auto notifications = m_notifications;
    const QString key = QStringLiteral("paused:") + postId;
    const QString payload = QStringLiteral("post:") + postId;
    co_await notifications->schedule(notice.title, notice.body, key, payload, at);
}

QCoro::Task<void> NotificationPublishDeadMan::show(QString postId, PublishSurfaceNotice notice)
{
    const auto notifications = m_notifications;
    const QString key = QStringLiteral("paused:") + postId;
    const QString payload = QStringLiteral("post:") + postId;
    co_await notifications->show(notice.title, notice.body, key, payload);
}

QCoro::Task<void> NotificationPublishDeadMan::disarm(QString postId)
{
    const auto notifications = m_notifications;
    const QString key = QStringLiteral("paused:") + postId;
    co_await notifications->cancel(key);
}

} // namespace pelmora

#include "moc_notification_service.cpp"
