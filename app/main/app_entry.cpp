#include "main/app_entry.h"

#include "main/background_entry.h"
#include "main/run_pelmora.h"
#include "platform/host_channels.h"
#include "platform/incoming_addresses.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

namespace pelmora {

namespace {
QCoro::Task<void> start(QQmlApplicationEngine* engine, UiPreparation prepareUi)
{
    const QStringList arguments = QCoreApplication::arguments();
    const bool shown = co_await runPelmora(engine, arguments, prepareUi);
    // Start-up has printed why; a window that never came up ends the process.
    if (!shown)
        QCoreApplication::exit(1);
}

QCoro::Task<void> publishDue()
{
    const bool ok = co_await callbackDispatcher();
    // Queued, so that a task that ended before the event loop began still ends it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [ok] { QCoreApplication::exit(ok ? 0 : 1); }, Qt::QueuedConnection);
}
} // namespace

bool startPelmoraApp(QQmlApplicationEngine* engine, HostChannels* channels, UiPreparation prepareUi)
{
    if (!engine)
        return false;
    setHostChannels(HostChannelSet(channels));
    auto starting = start(engine, prepareUi);
    Q_UNUSED(starting);
    return true;
}

} // namespace pelmora

bool pelmora_app_publish_due(pelmora::HostChannels* channels)
{
    if (!QCoreApplication::instance())
        return false;
    pelmora::setHostChannels(pelmora::HostChannelSet(channels));
    auto running = pelmora::publishDue();
    Q_UNUSED(running);
    return true;
}

bool pelmora_app_open_address(const QUrl* address)
{
    return address && pelmora::incomingAddresses().receive(*address);
}

void pelmora_app_accept_addresses()
{
    pelmora::incomingAddresses().setForwardedByHost(true);
}
