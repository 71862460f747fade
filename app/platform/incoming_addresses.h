#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

namespace pelmora {

/// The desktop's name of the application: its .desktop file, icon and AppStream component.
QString desktopApplicationId();

/// The application's own scheme, which its sign-ins return to.
inline const QString applicationScheme = QStringLiteral("pelmora");

/// A valid address of the application's scheme (schemes compare without case).
inline bool isApplicationAddress(const QUrl& address)
{
    return address.isValid() && address.scheme() == applicationScheme;
}

/// The address as a log line may show it: its scheme and host only (a sign-in's code is in the query, and
/// any other part may carry something private).
inline QString loggableAddress(const QUrl& address)
{
    if (!address.isValid() || address.scheme().isEmpty())
        return QStringLiteral("(not an address)");
    return address
        .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePort | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString();
}

/// Addresses of the application's scheme that reach this process from outside: the desktop's scheme
/// handler starts `pelmora <address>`, and the host of the running instance hands the address here. They
/// wait until start-up names who takes them. Main thread only.
class IncomingAddresses {
public:
    /// Answers whether something waited for the address.
    using Taker = std::function<bool(const QUrl& address)>;

    /// Before start-up names a taker, at most this many addresses wait; later ones are dropped. The first
    /// are kept: the launch's own address comes first, no sign-in of this process can be waiting before
    /// start-up in any case, and a page that opens addresses without end cannot push out those before it.
    static constexpr qsizetype mostWaiting = 16;
    /// A sign-in's answer is a few hundred characters; an address longer than this (encoded) is none.
    static constexpr qsizetype longestAddress = 16 * 1024;

    /// Takes an address of the application's scheme (true); any other, one longer than `longestAddress`,
    /// and one beyond `mostWaiting` before start-up are logged without what may carry a secret, and
    /// dropped (false).
    bool receive(const QUrl& address);
    /// Who takes the addresses from now on; those that came before go to it now, in order. Null: they wait.
    void setTaker(Taker taker);
    /// The host hands this process the addresses that later launches bring.
    void setForwardedByHost(bool forwarded) { m_forwardedByHost = forwarded; }
    /// Addresses of the application's scheme can reach this process: the host forwards them, and the
    /// desktop knows the application as their handler (its .desktop file is installed).
    bool reachable() const;
    /// Addresses that came before a taker.
    qsizetype waiting() const { return m_waiting.size(); }

private:
    void handOn(const QUrl& address);

    Taker m_taker;
    QList<QUrl> m_waiting;
    bool m_forwardedByHost = false;
};

/// The process's inbox.
IncomingAddresses& incomingAddresses();

} // namespace pelmora
