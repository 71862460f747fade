#include "window_memory.h"

#include "platform/app_storage.h"
#include "platform/debug_console.h"
#include "state/workspace_parts.h"
#include "util/exceptions.h"

#include <QScreen>

namespace pelmora {

namespace {

QCoro::Task<void> readSize(QPointer<QQuickWindow> window, std::shared_ptr<AppStorage> storage)
{
    try {
        const QString name = WindowMemory::documentName;
        const auto document = co_await storage->readJson(name);
        if (!document || !document->is_object() || !window)
            co_return;
        const auto number = [&](const char* key) -> QVariant {
            const auto it = document->find(key);
            return it != document->end() && it->is_number_integer() ? QVariant(it->get<int>()) : QVariant();
        };
        const QSize minimum(window->minimumWidth(), window->minimumHeight());
        const QScreen* screen = window->screen();
        const QSize available = screen ? screen->availableSize() : QSize(100000, 100000);
        if (const auto size = restoredWindowSize(number("width"), number("height"), minimum, available))
            window->resize(*size);
    } catch (...) {
        debugPrint(QStringLiteral("Could not read the window size: ") + exceptionMessage(std::current_exception()));
    }
}

QCoro::Task<void> writeSize(QSize size, std::shared_ptr<AppStorage> storage)
{
    try {
        const QString name = WindowMemory::documentName;
        nlohmann::ordered_json document = { { "width", size.width() }, { "height", size.height() } };
        co_await storage->writeJson(name, document);
    } catch (...) {
        debugPrint(QStringLiteral("Could not keep the window size: ") + exceptionMessage(std::current_exception()));
    }
}

std::shared_ptr<AppStorage> liveStorage(const WorkspaceParts* parts)
{
    return parts ? parts->storage() : nullptr;
}

} // namespace

std::optional<QSize> restoredWindowSize(const QVariant& width, const QVariant& height, QSize minimum, QSize available)
{
    if (!width.isValid() || !height.isValid())
        return std::nullopt;
    const int w = width.toInt();
    const int h = height.toInt();
    if (w <= 0 || h <= 0)
        return std::nullopt;
    return QSize(std::clamp(w, minimum.width(), std::max(minimum.width(), available.width())),
        std::clamp(h, minimum.height(), std::max(minimum.height(), available.height())));
}

WindowMemory::WindowMemory(QObject* parent)
    : QObject(parent)
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(500);
    connect(&m_saveTimer, &QTimer::timeout, this, &WindowMemory::save);
}

WorkspaceParts* WindowMemory::parts() const
{
    return m_parts;
}

void WindowMemory::setParts(WorkspaceParts* parts)
{
    if (m_parts == parts)
        return;
    m_parts = parts;
    // A window handed in before the first workspace gets its size now.
    if (parts && !m_hadParts) {
        m_hadParts = true;
        if (m_window)
            restore();
    }
    Q_EMIT partsChanged();
}

void WindowMemory::setWindow(QQuickWindow* window)
{
    if (m_window == window)
        return;
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    if (m_window) {
        connect(m_window, &QWindow::widthChanged, &m_saveTimer, qOverload<>(&QTimer::start));
        connect(m_window, &QWindow::heightChanged, &m_saveTimer, qOverload<>(&QTimer::start));
        restore();
    }
    Q_EMIT windowChanged();
}

void WindowMemory::restore()
{
    if (const auto storage = liveStorage(m_parts)) {
        auto reading = readSize(m_window, storage);
        Q_UNUSED(reading);
    }
}

void WindowMemory::save()
{
    if (!m_window)
        return;
    if (const auto storage = liveStorage(m_parts)) {
        auto writing = writeSize(m_window->size(), storage);
        Q_UNUSED(writing);
    }
}

} // namespace pelmora

#include "moc_window_memory.cpp"
