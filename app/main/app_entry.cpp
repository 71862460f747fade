#include "main/app_entry.h"

#include "main/background_entry.h"
#include "main/run_pelmora.h"
#include "platform/host_channels.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>

namespace pelmora {

namespace {
QCoro::Task<void> start(QQmlApplicationEngine* engine)
{
    const QStringList arguments = QCoreApplication::arguments();
    const bool shown = co_await runPelmora(engine, arguments);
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

} // namespace pelmora

bool pelmora_app_start(QQmlApplicationEngine* engine, pelmora::HostChannels* channels)
{
    if (!engine)
        return false;
    pelmora::setHostChannels(pelmora::HostChannelSet(channels));
    auto starting = pelmora::start(engine);
    Q_UNUSED(starting);
    return true;
}

bool pelmora_app_publish_due(pelmora::HostChannels* channels)
{
    if (!QCoreApplication::instance())
        return false;
    pelmora::setHostChannels(pelmora::HostChannelSet(channels));
    auto running = pelmora::publishDue();
    Q_UNUSED(running);
    return true;
}
