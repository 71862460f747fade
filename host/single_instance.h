#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

namespace pelmora::host {

/// One PELMORA per user: the first process listens on a local socket in the user's runtime folder, and a
/// later launch hands its `pelmora://` address (or a request to come forward) to it and ends.
///
/// One request per connection, one line each way: "open <address>", "sync <path>" (a sync file opened with
/// PELMORA, its absolute path percent-encoded) or "raise", answered "ok" or "refused". Both ends talk only to a process
/// of the same user (the socket's peer credentials): the instance drops any other connection, and a launch never hands
/// its address to another user's process.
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
        /// No instance runs and this process could not listen (or the socket's folder is not the user's
        /// alone, or another user's process answers on it): it runs on alone.
        Alone,
    };

    /// `serverName`: the socket's full path; empty gives `defaultServerName()`.
    explicit SingleInstance(QString serverName = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    /// The socket's path in a folder only this user can enter, never a shared one such as the temporary
    /// folder, where another user could listen first and receive the person's sign-in answers:
    /// "$XDG_RUNTIME_DIR/pelmora-instance" when that is a folder of this user's alone; else
    /// "<cache folder>/pelmora/instance-<host name>", the folder made (or narrowed) for this user alone (the
    /// host name keeps machines that share a home folder apart). Empty when neither can be had: the
    /// application then runs without a single instance.
    static QString defaultServerName();
    /// `path` is a folder (not a link to one) owned by `user` that grants nothing to group or others.
    static bool isPrivateFolder(const QString& path, uid_t user);
    /// The user id of the process at the other end of a connected local socket (on the listening side, the
    /// one that connected; on the connecting side, the one that listens); none when it cannot be told.
    static std::optional<uid_t> peerUser(qintptr descriptor);
    /// The other end is a process of `user`; one that cannot be told counts as another user's.
    static bool peerIsUser(qintptr descriptor, uid_t user);

    /// The user whose processes this instance talks to: the effective user unless a test says otherwise.
    void setUser(uid_t user) { m_user = user; }
    /// The address among a launch's arguments (after the program): the first that is not an option.
    static std::optional<QString> addressArgument(const QStringList& arguments);
    /// The address when it is one of the application's scheme "pelmora".
    static std::optional<QUrl> acceptedAddress(const QString& text);

    /// Becomes the instance, or hands `address` (none: a request to come forward) to the running one.
    /// A socket left by a process that ended without closing it is removed. Blocks for at most
    /// `lockWaitMs` on another launch that is claiming at the same moment, and for at most
    /// `answerTimeoutMs` on a running instance's answer.
    Claim claim(const std::optional<QString>& address, int answerTimeoutMs = 30000, int lockWaitMs = 5000);
    /// As `claim`, handing the running instance the absolute path of a sync file opened with PELMORA.
    Claim claimOpening(const QString& syncFile, int answerTimeoutMs = 30000, int lockWaitMs = 5000);
    /// `path` is an absolute path of an existing regular file whose name ends in ".pelmorasync".
    static bool isSyncFilePath(const QString& path);

    bool listening() const;
    const QString& serverName() const { return m_serverName; }

Q_SIGNALS:
    /// A later launch handed over an address of the application's scheme.
    void addressReceived(const QUrl& address);
    /// A later launch (with or without an address) asks the window to come forward.
    void raiseRequested();
    /// A later launch handed over a sync file opened with PELMORA: an existing file's absolute path.
    void syncFileReceived(const QString& path);

private:
    Claim claimWith(const QByteArray& request, int answerTimeoutMs, int lockWaitMs);
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket);
    QByteArray answer(const QByteArray& request);

    QString m_serverName;
    QLocalServer* m_server = nullptr;
    uid_t m_user;
};

} // namespace pelmora::host
