#include "toast_host.h"

#include "periodic.h"
#include "platform/url_opener.h"

#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QQuickItem>

namespace pelmora {

struct ToastHost::Shared {
    int nextId = 0;
};

namespace {

QHash<const QQuickWindow*, QPointer<ToastHost>>& hosts()
{
    static QHash<const QQuickWindow*, QPointer<ToastHost>> byWindow;
    return byWindow;
}

QCoro::Task<void> expire(QPointer<ToastHost> host, Delay delay, int id)
{
    const auto length = std::chrono::duration_cast<std::chrono::milliseconds>(ToastHost::duration);
    auto wait = delay(length);
    co_await std::move(wait);
    if (!host || host->toastId() != id || host->persist())
        co_return;
    host->dismiss(id);
}

} // namespace

ToastHost::ToastHost(QObject* parent)
    : ToastHost(componentDelay(), parent)
{ }

ToastHost::ToastHost(Delay delay, QObject* parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
    , m_delay(delay ? std::move(delay) : defaultDelay())
{ }

ToastHost::~ToastHost()
{
    setWindow(nullptr);
}

void ToastHost::setWindow(QQuickWindow* window)
{
    if (window == m_window)
        return;
    if (m_window && hosts().value(m_window) == this)
        hosts().remove(m_window);
    m_window = window;
    if (window)
        hosts().insert(window, this);
    Q_EMIT windowChanged();
}

ToastHost* ToastHost::of(const QQuickItem* item)
{
    return item ? ofWindow(item->window()) : nullptr;
}

ToastHost* ToastHost::ofWindow(const QQuickWindow* window)
{
    return window ? hosts().value(window).data() : nullptr;
}

bool openInBrowser(const QUrl& address, const QQuickItem* context)
{
    return openOrCopy(address, [context = QPointer<const QQuickItem>(context)](const QString& message) {
        ToastHost* host = ToastHost::of(context);
        if (!host)
            host = hosts().value(qobject_cast<QQuickWindow*>(QGuiApplication::focusWindow())).data();
        for (auto it = hosts().cbegin(); !host && it != hosts().cend(); ++it)
            host = it.value().data();
        if (host)
            host->showToast(message, QStringLiteral("info"), {}, {}, std::nullopt);
    });
}

int PmToasts::show(QQuickItem* context, const QString& message, const QString& icon, const QString& actionLabel,
    const QJSValue& onAction, const QJSValue& persist) const
{
    ToastHost* host = ToastHost::of(context);
    return host ? host->show(message, icon, actionLabel, onAction, persist) : 0;
}

int ToastHost::show(const QString& message, const QString& icon, const QString& actionLabel, const QJSValue& onAction,
    const QJSValue& persist)
{
    std::function<void()> action;
    if (onAction.isCallable()) {
        action = [onAction]() mutable { onAction.call(); };
    }
    std::optional<bool> keep;
    if (persist.isBool())
        keep = persist.toBool();
    return showToast(message, icon, actionLabel, std::move(action), keep);
}

int ToastHost::showToast(const QString& message, const QString& icon, const QString& actionLabel,
    std::function<void()> onAction, std::optional<bool> persist)
{
    m_id = ++m_shared->nextId;
    m_message = message;
    m_icon = icon;
    m_actionLabel = actionLabel;
    m_onAction = std::move(onAction);
    m_persist = persist.value_or(!actionLabel.isEmpty());
    Q_EMIT toastChanged();
    expire(QPointer<ToastHost>(this), m_delay, m_id);
    return m_id;
}

void ToastHost::dismiss(int id)
{
    if (m_id == 0 || (id != 0 && id != m_id))
        return;
    hide();
}

void ToastHost::triggerAction()
{
    if (m_id == 0)
        return;
    auto action = std::move(m_onAction);
    hide();
    if (action)
        action();
}

void ToastHost::hide()
{
    m_id = 0;
    m_message.clear();
    m_icon.clear();
    m_actionLabel.clear();
    m_persist = false;
    m_onAction = {};
    Q_EMIT toastChanged();
}

} // namespace pelmora

#include "moc_toast_host.cpp"
