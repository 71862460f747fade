#pragma once

#include "util/delay.h"

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

namespace pelmora {

/// Where toasts show: at most one at a time, each for four seconds, or until dismissed when it persists.
class ToastHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool showing READ showing NOTIFY toastChanged)
    Q_PROPERTY(int toastId READ toastId NOTIFY toastChanged)
    Q_PROPERTY(QString message READ message NOTIFY toastChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY toastChanged)
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY toastChanged)
    Q_PROPERTY(bool persist READ persist NOTIFY toastChanged)
    /// The window whose components' toasts this host shows.
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)

public:
    static constexpr std::chrono::seconds duration { 4 };

    explicit ToastHost(QObject* parent = nullptr);
    ToastHost(Delay delay, QObject* parent = nullptr);
    ~ToastHost() override;

    bool showing() const { return m_id != 0; }
    int toastId() const { return m_id; }
    QString message() const { return m_message; }
    QString icon() const { return m_icon; }
    QString actionLabel() const { return m_actionLabel; }
    bool persist() const { return m_persist; }
    QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);
    /// The host of a component's window, or none.
    static ToastHost* of(const QQuickItem* item);
    /// The host of that window, or none.
    static ToastHost* ofWindow(const QQuickWindow* window);

    /// Shows a toast in place of the one showing and returns its id (its controller). `persist` unset
    /// (undefined) means: persist exactly when there is an action.
    Q_INVOKABLE int show(const QString& message, const QString& icon = {}, const QString& actionLabel = {},
        const QJSValue& onAction = {}, const QJSValue& persist = {});
    /// C++ callers: the same, with the action as a function.
    int showToast(const QString& message, const QString& icon, const QString& actionLabel,
        std::function<void()> onAction, std::optional<bool> persist);
    /// Hides the toast with that id if it is still showing (0: whichever shows).
    Q_INVOKABLE void dismiss(int id = 0);
    /// The action button was used: hides the toast, then runs its action.
    Q_INVOKABLE void triggerAction();

Q_SIGNALS:
    void toastChanged();
    void windowChanged();

private:
    struct Shared;

    void hide();

    std::shared_ptr<Shared> m_shared;
    Delay m_delay;
    int m_id = 0;
    QString m_message;
    QString m_icon;
    QString m_actionLabel;
    bool m_persist = false;
    std::function<void()> m_onAction;
    QPointer<QQuickWindow> m_window;
};

/// Opens an address in the browser; when no browser takes it, the address is copied and a toast in the
/// window of `context` says so (without a context: in the focused window, else in any window with toasts).
/// Every "Open" of an address outside the application goes through here. Answers whether it opened.
bool openInBrowser(const QUrl& address, const QQuickItem* context = nullptr);

/// Shows toasts from components: through the host of the component's window.
class PmToasts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    /// The toast's id, or 0 when the component's window has no toast host (nothing is shown).
    Q_INVOKABLE int show(QQuickItem* context, const QString& message, const QString& icon = {},
        const QString& actionLabel = {}, const QJSValue& onAction = {}, const QJSValue& persist = {}) const;
};

} // namespace pelmora
