/*
 * Keeps the window's size from one run to the next through the workspace's SettingsOperations.
 * Setting a window, or the first workspace after it, starts readSize, which fits the stored size
 * to the screen and resizes the window. Size changes restart a timer whose timeout runs writeSize.
 * Nobody awaits these two coroutines, so they catch and log exceptions themselves, and they hold
 * QPointers because their objects may be deleted while they are suspended.
 */
#include "window_memory.h"

#include "platform/debug_console.h"
#include "state/settings_operations/settings_operations.h"
#include "util/exceptions.h"

#include <QScreen>

namespace pelmora {

namespace {

QCoro::Task<void> readSize(QPointer<QQuickWindow> window, QPointer<SettingsOperations> operations)
{
    try {
        if (!operations)
            co_return;
        QCoro::Task<std::optional<StoredWindowSize>> reading = operations->storedWindowSize();
        const std::optional<StoredWindowSize> stored = co_await reading;
        // The window is tested after the co_await, as it may have gone during the read.
        if (!stored || !window)
            co_return;
        const QSize minimum(window->minimumWidth(), window->minimumHeight());
        const QScreen* screen = window->screen();
        const QSize available = screen ? screen->availableSize() : QSize(100000, 100000);
        if (const auto size = restoredWindowSize(stored->width, stored->height, minimum, available))
            window->resize(*size);
    } catch (...) {
        debugPrint(QStringLiteral("Could not read the window size: ") + exceptionMessage(std::current_exception()));
    }
}

QCoro::Task<void> writeSize(QSize size, QPointer<SettingsOperations> operations)
{
    try {
        if (!operations)
            co_return;
        QCoro::Task<void> writing = operations->keepWindowSize(size);
        co_await writing;
    } catch (...) {
        debugPrint(QStringLiteral("Could not keep the window size: ") + exceptionMessage(std::current_exception()));
    }
}

} // namespace

std::optional<QSize> restoredWindowSize(const QVariant& width, const QVariant& height, QSize minimum, QSize available)
{
    if (!width.isValid() || !height.isValid())
        return std::nullopt;
    const int w = width.toInt();
    const int h = height.toInt();
    // toInt gives 0 for a value that does not convert, so stored text such as "wide" is dropped
    // here along with zero and negative sizes.
    if (w <= 0 || h <= 0)
        return std::nullopt;
    // std::clamp needs its lower bound not to exceed the upper, so the minimum wins over a smaller
    // screen: a minimum of 800 on a width of 600 gives 800. A stored 1200 with 1000 available
    // gives 1000.
    return QSize(std::clamp(w, minimum.width(), std::max(minimum.width(), available.width())),
        std::clamp(h, minimum.height(), std::max(minimum.height(), available.height())));
}

WindowMemory::WindowMemory(QObject* parent)
    : QObject(parent)
{
    m_saveTimer.setSingleShot(true);
    // Each size change restarts the 500 ms, so dragging an edge saves once the size has settled,
    // not at every step.
    m_saveTimer.setInterval(500);
    connect(&m_saveTimer, &QTimer::timeout, this, &WindowMemory::save);
}

SettingsOperations* WindowMemory::operations() const
{
    return m_operations;
}

void WindowMemory::setOperations(SettingsOperations* operations)
{
    if (m_operations == operations)
        return;
    m_operations = operations;
    // A window handed in before the first workspace gets its size now.
    if (operations && !m_hadOperations) {
        // Set even when there is no window yet: setWindow then does the restoring itself.
        m_hadOperations = true;
        if (m_window)
            restore();
    }
    Q_EMIT operationsChanged();
}

void WindowMemory::setWindow(QQuickWindow* window)
{
    if (m_window == window)
        return;
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    if (m_window) {
        // The start without arguments keeps the interval; start(int) would take the new width as
        // milliseconds.
        connect(m_window, &QWindow::widthChanged, &m_saveTimer, qOverload<>(&QTimer::start));
        connect(m_window, &QWindow::heightChanged, &m_saveTimer, qOverload<>(&QTimer::start));
        restore();
    }
    Q_EMIT windowChanged();
}

void WindowMemory::restore()
{
    if (m_operations) {
        // Dropping a QCoro task does not cancel it; the coroutine runs on to its end.
        auto reading = readSize(m_window, m_operations);
        Q_UNUSED(reading);
    }
}

void WindowMemory::save()
{
    if (!m_window)
        return;
    if (m_operations) {
        auto writing = writeSize(m_window->size(), m_operations);
        Q_UNUSED(writing);
    }
}

} // namespace pelmora

#include "moc_window_memory.cpp"
