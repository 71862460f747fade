#include "browser_extension_row.h"

#include "state/settings_operations/settings_operations.h"

#include <algorithm>

namespace pelmora {

namespace {

/// "52772 to 52779 and 41772 to 41779": the candidate ports as runs of consecutive numbers.
QString portRanges(const QList<quint16>& ports)
{
    QStringList runs;
    for (qsizetype i = 0; i < ports.size();) {
        qsizetype end = i;
        while (end + 1 < ports.size() && ports[end + 1] == ports[end] + 1)
            ++end;
        runs.append(end == i ? QString::number(ports[i])
                             : QString::number(ports[i]) + QStringLiteral(" to ") + QString::number(ports[end]));
        i = end + 1;
    }
    if (runs.size() <= 1)
        return runs.join(QString());
    const QString last = runs.takeLast();
    return runs.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

QString minutes(std::chrono::seconds length)
{
    const auto count = std::max<qint64>(1, (length.count() + 59) / 60);
    return count == 1 ? QStringLiteral("1 minute") : QString::number(count) + QStringLiteral(" minutes");
}

} // namespace

BrowserExtensionRowView browserExtensionRowView(BrowserBridgeState state, const QList<PairedBrowser>& browsers,
    const std::optional<QString>& code, const BrowserBridgeLimits& limits)
{
    BrowserExtensionRowView view;
    for (const PairedBrowser& browser : browsers)
        view.browsers.append(browser.label);
    view.forgetOffered = !browsers.isEmpty();
    switch (state) {
    case BrowserBridgeState::portsTaken:
        view.text = QStringLiteral("The extension cannot reach PELMORA: other programs use every port it looks on (")
            + portRanges(limits.ports) + QStringLiteral("). Close the program that holds them, then choose Try again.");
        view.retryOffered = true;
        return view;
    case BrowserBridgeState::otherInstance:
        view.text = QStringLiteral("Another copy of PELMORA is running on this computer and answers the extension. "
                                   "Close it, then choose Try again.");
        view.retryOffered = true;
        return view;
    case BrowserBridgeState::off:
        view.text = QStringLiteral("PELMORA is not listening for the extension.");
        view.retryOffered = true;
        return view;
    case BrowserBridgeState::listening:
        break;
    }
    if (code) {
        view.code = *code;
        view.text = QStringLiteral("Type this code into the PELMORA extension in your browser. It works once, for ")
            + minutes(limits.pairingLife) + QStringLiteral(".");
        view.cancelOffered = true;
        return view;
    }
    view.pairOffered = true;
    if (browsers.isEmpty())
        view.text = QStringLiteral("No browser is paired. Choose Pair a browser, then type the code it shows into the "
                                   "PELMORA extension: it then fills in hand-off pages for you.");
    else
        view.text = QStringLiteral("The PELMORA extension fills in hand-off pages in the paired browsers.");
    return view;
}

BrowserExtensionRowController::BrowserExtensionRowController(QObject* parent)
    : QObject(parent)
{
    m_expiry.setSingleShot(true);
    connect(&m_expiry, &QTimer::timeout, this, &BrowserExtensionRowController::changed);
}

BrowserExtensionRowController::~BrowserExtensionRowController() = default;

SettingsOperations* BrowserExtensionRowController::operations() const
{
    return m_operations;
}

void BrowserExtensionRowController::setOperations(SettingsOperations* operations)
{
    if (m_operations == operations)
        return;
    m_operations = operations;
    setBridge(operations ? operations->browserBridge() : nullptr);
    Q_EMIT operationsChanged();
}

void BrowserExtensionRowController::setBridge(IoBrowserBridge* bridge)
{
    for (const auto& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_bridge = bridge;
    if (bridge) {
        for (const auto signal : { &IoBrowserBridge::stateChanged, &IoBrowserBridge::pairedBrowsersChanged,
                 &IoBrowserBridge::pairingCodeChanged })
            m_connections.append(connect(bridge, signal, this, &BrowserExtensionRowController::changed));
    }
    Q_EMIT changed();
}

BrowserExtensionRowView BrowserExtensionRowController::view() const
{
    if (!m_bridge)
        return {};
    return browserExtensionRowView(
        m_bridge->state(), m_bridge->pairedBrowsers(), m_bridge->pairingCode(), m_bridge->limits());
}

void BrowserExtensionRowController::pair()
{
    if (!m_bridge || m_bridge->state() != BrowserBridgeState::listening)
        return;
    m_bridge->startPairing();
    // The code runs out on the bridge's clock; the row reads it again a moment after.
    m_expiry.start(std::chrono::duration_cast<std::chrono::milliseconds>(m_bridge->limits().pairingLife)
        + std::chrono::milliseconds(500));
}

void BrowserExtensionRowController::cancelPairing()
{
    m_expiry.stop();
    if (m_bridge)
        m_bridge->cancelPairing();
}

void BrowserExtensionRowController::retry()
{
    auto running = retrying();
    Q_UNUSED(running);
}

void BrowserExtensionRowController::forgetAll()
{
    auto running = forgetting();
    Q_UNUSED(running);
}

QCoro::Task<void> BrowserExtensionRowController::retrying()
{
    const QPointer<IoBrowserBridge> bridge = m_bridge;
    if (!bridge || m_busy)
        co_return;
    const QPointer<BrowserExtensionRowController> self(this);
    setBusy(true);
    auto starting = bridge->start();
    co_await std::move(starting);
    if (self)
        self->setBusy(false);
}

QCoro::Task<void> BrowserExtensionRowController::forgetting()
{
    const QPointer<IoBrowserBridge> bridge = m_bridge;
    if (!bridge || m_busy)
        co_return;
    const QPointer<BrowserExtensionRowController> self(this);
    setBusy(true);
    auto forgetting = bridge->forgetAll();
    co_await std::move(forgetting);
    if (!self || !bridge)
        co_return;
    const bool failed = bridge->saveFailed();
    self->setBusy(false);
    if (failed)
        Q_EMIT self->toast(QStringLiteral("The keychain did not let PELMORA forget the paired browsers. Try again."),
            QStringLiteral("error"));
    else
        Q_EMIT self->toast(QStringLiteral("Every paired browser was forgotten."), QStringLiteral("check_circle"));
}

void BrowserExtensionRowController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT changed();
}

} // namespace pelmora

#include "moc_browser_extension_row.cpp"
