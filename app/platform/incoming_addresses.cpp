#include "platform/incoming_addresses.h"

#include "platform/debug_console.h"

#include <QStandardPaths>

namespace pelmora {

QString desktopApplicationId()
{
    return QStringLiteral(PELMORA_DESKTOP_ID);
}

bool IncomingAddresses::receive(const QUrl& address)
{
    if (!isApplicationAddress(address)) {
        debugPrint(QStringLiteral("Ignored an address that is not a pelmora:// address: ") + loggableAddress(address));
        return false;
    }
    if (address.toEncoded().size() > longestAddress) {
        debugPrint(QStringLiteral("Ignored an overlong address: ") + loggableAddress(address));
        return false;
    }
    if (!m_taker) {
        if (m_waiting.size() >= mostWaiting) {
            debugPrint(
                QStringLiteral("Ignored an address while too many wait for start-up: ") + loggableAddress(address));
            return false;
        }
        m_waiting.append(address);
        return true;
    }
    handOn(address);
    return true;
}

void IncomingAddresses::setTaker(Taker taker)
{
    m_taker = std::move(taker);
    if (!m_taker)
        return;
    const QList<QUrl> waiting = std::exchange(m_waiting, {});
    for (const QUrl& address : waiting)
        handOn(address);
}

bool IncomingAddresses::reachable() const
{
    return m_forwardedByHost
        && !QStandardPaths::locate(
            QStandardPaths::ApplicationsLocation, desktopApplicationId() + QStringLiteral(".desktop"))
                .isEmpty();
}

void IncomingAddresses::handOn(const QUrl& address)
{
    // A sign-in that ended already (the loopback relay finished it first, or it timed out) waits no more.
    if (!m_taker(address))
        debugPrint(QStringLiteral("Nothing waited for the address ") + loggableAddress(address));
}

IncomingAddresses& incomingAddresses()
{
    static IncomingAddresses inbox;
    return inbox;
}

} // namespace pelmora
