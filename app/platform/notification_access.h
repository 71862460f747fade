#pragma once

#include "util/date_time.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

namespace pelmora {

class NotificationService;

/// Whether the platform lets the application notify, reduced to one state.
enum class NotificationAccess { notAsked, granted, quiet, blocked, canAskAgain, askedUnclear, notRequired };

/// What "Turn on" does for a state.
enum class NotificationAccessAction { none, tryAsk, explainThenAsk, openSettings };

/// The phone platform's authorisation status as its host reports it ("unknown" when it gave none).
struct DarwinNotificationFacts {
    QString status;
};
/// The platform needs no permission; `unreadable`: reading it failed.
struct NoPromptFacts {
    bool unreadable = false;
};
/// A platform with a run-time permission and notification channels.
struct ChannelledPermissionFacts {
    int apiLevel = 0;
    bool enabled = false;
    bool canAskAgain = false;
    bool resultsChannelOff = false;
};
using NotificationFacts = std::variant<DarwinNotificationFacts, NoPromptFacts, ChannelledPermissionFacts>;

/// The state holder's view of the access.
struct NotificationAccessView {
    NotificationAccess access = NotificationAccess::notRequired;
    /// False until the first read has completed.
    bool known = false;
    /// Notifications are on but the "Publish results" channel is switched off.
    bool resultsChannelOff = false;
    /// Reading the platform's answer failed.
    bool unreadable = false;
    /// When the newest unseen result was kept.
    std::optional<DateTime> lastResultAt;

    bool isOff() const;
    bool needsAttention() const { return isOff() || resultsChannelOff; }

    friend bool operator==(const NotificationAccessView&, const NotificationAccessView&) = default;
};

/// The state's name as QML sees it ("notAsked", "granted", …).
QString notificationAccessName(NotificationAccess access);

/// Reduces what the platform reports; `askedBefore`: "notificationOsAskedAt" is set.
NotificationAccess notificationAccessFrom(const NotificationFacts& facts, bool askedBefore);
NotificationAccessAction primaryActionFor(NotificationAccess access);

struct NotificationRowText {
    /// The button's label; none for no button.
    std::optional<QString> action;
    QString text;
    QString title;
};
/// The notification row of the settings; `schedule`: the wording about scheduled reminders.
NotificationRowText notificationRowText(const NotificationAccessView& view, bool schedule, const QString& platform);

struct NotificationBannerText {
    QString action;
    QString text;
    bool warning = false;
};
/// The shell's notifications banner; `scheduledReminders`: scheduled posts need this device at their time.
NotificationBannerText notificationBannerText(const NotificationAccessView& view, bool scheduledReminders);
/// Whether the banner shows: `closedAt` is "notificationBannerClosedAt", `newestChange` the newest change
/// of the scheduled posts that need this device at their time.
bool notificationBannerVisible(const NotificationAccessView& view, const std::optional<DateTime>& closedAt, bool demo,
    const std::optional<DateTime>& newestChange);

/// The operating system's name as the notification texts use it.
QString notificationOsName();

/// What the platform says about notifications, and asks of it.
class NotificationAccessPlatform {
public:
    virtual ~NotificationAccessPlatform() = default;
    /// Never throws: a failure reads as `NoPromptFacts` with `unreadable` set.
    virtual QCoro::Task<NotificationFacts> read() = 0;
    /// Whether notifications are allowed afterwards; never throws.
    virtual QCoro::Task<bool> request() = 0;
    virtual QCoro::Task<void> openSettings() = 0;
    virtual QCoro::Task<void> openResultsChannelSettings() = 0;
    /// The platform has a settings page for the application's notifications that `openSettings` opens.
    virtual bool opensSettings() const = 0;
};

class HostChannel;

/// The host's channel "pelmora/notification_access" ("read" answers {"status": text}), with the
/// notification service for asking and the settings.
class ChannelNotificationAccessPlatform final : public NotificationAccessPlatform {
public:
    ChannelNotificationAccessPlatform(HostChannel* channel, std::shared_ptr<NotificationService> notifications);

    QCoro::Task<NotificationFacts> read() override;
    QCoro::Task<bool> request() override;
    QCoro::Task<void> openSettings() override;
    QCoro::Task<void> openResultsChannelSettings() override;
    /// Phones have a settings page for the application's notifications; a Linux desktop has none.
    bool opensSettings() const override;

private:
    HostChannel* m_channel;
    std::shared_ptr<NotificationService> m_notifications;
};

/// The host's channel where the host implements it, else the desktop's notification server.
std::shared_ptr<NotificationAccessPlatform> platformNotificationAccess(
    std::shared_ptr<NotificationService> notifications);

/// The desktop's notification server on the session bus: notifications need no permission there. The
/// access is readable while a server answers "GetServerInformation"; without one nothing could show, and
/// the access reads as unreadable. There is no settings page to open.
class FreedesktopNotificationAccessPlatform final : public NotificationAccessPlatform {
public:
    /// Over the session bus.
    explicit FreedesktopNotificationAccessPlatform(std::shared_ptr<NotificationService> notifications = nullptr);

    QCoro::Task<NotificationFacts> read() override;
    QCoro::Task<bool> request() override;
    QCoro::Task<void> openSettings() override;
    QCoro::Task<void> openResultsChannelSettings() override;
    bool opensSettings() const override { return false; }

private:
    std::shared_ptr<NotificationService> m_notifications;
};

} // namespace pelmora
