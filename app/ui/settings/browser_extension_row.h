#pragma once

#include "platform/io_browser_bridge.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace pelmora {

class SettingsOperations;

/// What the browser extension row says and offers for the bridge's state.
struct BrowserExtensionRowView {
    QString text;
    /// The pairing code to type into the extension; empty while none is shown.
    QString code;
    /// The paired browsers' names, in stored order.
    QStringList browsers;
    bool pairOffered = false;
    bool cancelOffered = false;
    /// The bridge could not listen: "Try again" starts it again.
    bool retryOffered = false;
    bool forgetOffered = false;

    friend bool operator==(const BrowserExtensionRowView&, const BrowserExtensionRowView&) = default;
};

/// The row's texts and buttons for the bridge's state, its paired browsers and the code being shown.
BrowserExtensionRowView browserExtensionRowView(BrowserBridgeState state, const QList<PairedBrowser>& browsers,
    const std::optional<QString>& code, const BrowserBridgeLimits& limits);

/// The Settings row of the browser extension: the pairing code on request, the paired browsers, "Forget all
/// browsers", and what keeps the extension from reaching the application.
class BrowserExtensionRowController : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_MOC_INCLUDE("state/settings_operations/settings_operations.h")
    /// The workspace's; its browser bridge is the row's.
    Q_PROPERTY(pelmora::SettingsOperations* operations READ operations WRITE setOperations NOTIFY operationsChanged)
    /// The workspace has a bridge (a computer, outside the demo).
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(QStringList browsers READ browsers NOTIFY changed)
    Q_PROPERTY(bool pairOffered READ pairOffered NOTIFY changed)
    Q_PROPERTY(bool cancelOffered READ cancelOffered NOTIFY changed)
    Q_PROPERTY(bool retryOffered READ retryOffered NOTIFY changed)
    Q_PROPERTY(bool forgetOffered READ forgetOffered NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    explicit BrowserExtensionRowController(QObject* parent = nullptr);
    ~BrowserExtensionRowController() override;

    SettingsOperations* operations() const;
    void setOperations(SettingsOperations* operations);
    /// The bridge the row shows; set through `operations` in the application.
    void setBridge(IoBrowserBridge* bridge);
    IoBrowserBridge* bridge() const { return m_bridge; }

    bool available() const { return m_bridge != nullptr; }
    BrowserExtensionRowView view() const;
    QString text() const { return view().text; }
    QString code() const { return view().code; }
    QStringList browsers() const { return view().browsers; }
    bool pairOffered() const { return !m_busy && view().pairOffered; }
    bool cancelOffered() const { return view().cancelOffered; }
    bool retryOffered() const { return !m_busy && view().retryOffered; }
    bool forgetOffered() const { return !m_busy && view().forgetOffered; }
    bool busy() const { return m_busy; }

    /// "Pair a browser": shows a new code, valid once for a short while.
    Q_INVOKABLE void pair();
    Q_INVOKABLE void cancelPairing();
    /// "Try again": the bridge starts listening again.
    Q_INVOKABLE void retry();
    /// "Forget all browsers": every paired browser goes, with the keychain entry.
    Q_INVOKABLE void forgetAll();

    QCoro::Task<void> retrying();
    QCoro::Task<void> forgetting();

Q_SIGNALS:
    void operationsChanged();
    void changed();
    void toast(const QString& message, const QString& icon);

private:
    void setBusy(bool busy);

    QPointer<SettingsOperations> m_operations;
    QPointer<IoBrowserBridge> m_bridge;
    QList<QMetaObject::Connection> m_connections;
    /// Reads the code again once it has run out.
    QTimer m_expiry;
    bool m_busy = false;
};

} // namespace pelmora
