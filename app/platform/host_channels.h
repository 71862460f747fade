#pragma once

#include "util/exceptions.h"

#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <array>
#include <functional>
#include <optional>

namespace pelmora {

/// The five method channels the host application may implement.
namespace channel_names {
inline const QString publishHost = QStringLiteral("pelmora/publish_host");
inline const QString video = QStringLiteral("pelmora/video");
inline const QString syncFolder = QStringLiteral("pelmora/syncfolder");
inline const QString clipboard = QStringLiteral("pelmora/clipboard");
inline const QString notificationAccess = QStringLiteral("pelmora/notification_access");
} // namespace channel_names

/// A failure the host reported for a call: its code and, when it gave one, its message.
class HostChannelError : public PelmoraException {
public:
    HostChannelError(QString code, std::optional<QString> hostMessage = std::nullopt)
        : PelmoraException(hostMessage ? *hostMessage : code)
        , m_code(std::move(code))
        , m_hostMessage(std::move(hostMessage))
    { }
    const QString& code() const { return m_code; }
    const std::optional<QString>& hostMessage() const { return m_hostMessage; }

private:
    QString m_code;
    std::optional<QString> m_hostMessage;
};

/// The host has no native side for the channel that was called.
class HostChannelMissing : public PelmoraException {
public:
    using PelmoraException::PelmoraException;
};

/// One method channel between the application and the host.
class HostChannel {
public:
    virtual ~HostChannel() = default;

    /// Calls a method on the host's side and gives its answer. Throws when the host reports an error.
    virtual QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments) = 0;

    /// The application's handler for calls the host makes on this channel.
    using Handler = std::function<QCoro::Task<QVariant>(const QString& method, const QVariant& arguments)>;
    virtual void setMethodCallHandler(Handler handler) = 0;
};

/// What the host hands to the application at start: its channels by name.
class HostChannels {
public:
    virtual ~HostChannels() = default;

    /// The channel with this name, or null when the host does not implement it (its feature is then off).
    virtual HostChannel* channel(const QString& name) = 0;
};

/// The application's view of the host's channels, taken once at start. A missing channel turns its
/// feature off; nothing asks the host for it again.
class HostChannelSet {
public:
    HostChannelSet() = default;
    explicit HostChannelSet(HostChannels* host);

    HostChannel* publishHost() const { return m_publishHost; }
    HostChannel* video() const { return m_video; }
    HostChannel* syncFolder() const { return m_syncFolder; }
    HostChannel* clipboard() const { return m_clipboard; }
    HostChannel* notificationAccess() const { return m_notificationAccess; }

    /// Whether the feature behind the named channel is on.
    bool isAvailable(const QString& name) const;

private:
    HostChannel* m_publishHost = nullptr;
    HostChannel* m_video = nullptr;
    HostChannel* m_syncFolder = nullptr;
    HostChannel* m_clipboard = nullptr;
    HostChannel* m_notificationAccess = nullptr;
};

/// The host's channels as the application took them at start (all missing before start, and in a process
/// that no host started, such as a background task).
const HostChannelSet& hostChannels();
/// Start-up takes the host's channels once.
void setHostChannels(HostChannelSet channels);

} // namespace pelmora
