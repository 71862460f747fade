#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QLocalServer;
class QLocalSocket;

namespace pelmora::host {

/// One PELMORA per user: the first process listens on a local socket in the user's runtime folder, and a
/// later launch hands its `pelmora://` address (or a request to come forward) to it and ends.
///
/// One request per connection, one line each way: "open <address>" or "raise", answered "ok" or
/// "refused".
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        /// This process is the instance: it listens now.
        Primary,
        /// A running instance took the request; this process ends with success.
        HandedOver,
        /// A running instance refused the address (not of the application's scheme).
        Refused,
        /// A running instance was reached but did not answer in time.
        Unanswered,
        /// No instance runs and this process could not listen: it runs on alone.
        Alone,
    };

    /// `serverName`: the socket's full path; empty gives `defaultServerName()`.
    explicit SingleInstance(QString serverName = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    /// "<runtime folder>/pelmora-instance"; the runtime folder is XDG_RUNTIME_DIR (or Qt's private fallback),
    /// which only the user can enter.
    static QString defaultServerName();
    /// The address among a launch's arguments (after the program): the first that is not an option.
    static std::optional<QString> addressArgument(const QStringList& arguments);
    /// The address when it is one of the application's scheme "pelmora".
    static std::optional<QUrl> acceptedAddress(const QString& text);

    /// Becomes the instance, or hands `address` (none: a request to come forward) to the running one.
    /// A socket left by a process that ended without closing it is removed. Blocks for at most
    /// `answerTimeoutMs` on a running instance's answer.
    Claim claim(const std::optional<QString>& address, int answerTimeoutMs = 30000);

    bool listening() const;
    const QString& serverName() const { return m_serverName; }

Q_SIGNALS:
    /// A later launch handed over an address of the application's scheme.
    void addressReceived(const QUrl& address);
    /// A later launch (with or without an address) asks the window to come forward.
    void raiseRequested();

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket);
    QByteArray answer(const QByteArray& request);

    QString m_serverName;
    QLocalServer* m_server = nullptr;
};

} // namespace pelmora::host
