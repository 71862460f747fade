#pragma once

// A WebDAV media host on this machine for the tests: rclone serves a temporary folder over WebDAV, with a
// user and a password, and the same folder over plain HTTP as the public side a network fetches from. The
// test's target defines PELMORA_RCLONE (empty or ...-NOTFOUND without rclone).

#include "media_hosts/media_host_registry.h"

#include "peer_process.h"

#include <QDir>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>

#include <optional>

namespace pelmora::testing {

/// A port nothing listens on at this moment.
inline quint16 freeLocalPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

class WebDavPeer {
public:
    static bool available()
    {
        const QString rclone = QStringLiteral(PELMORA_RCLONE);
        return !rclone.isEmpty() && !rclone.endsWith(QStringLiteral("NOTFOUND"));
    }

    /// Starts both servers over a fresh, empty folder; false when one does not answer.
    bool start(QString password = QStringLiteral("app-secret"))
    {
        m_password = std::move(password);
        if (!m_dir.isValid())
            return false;
        m_root = m_dir.filePath(QStringLiteral("share"));
        QDir().mkpath(m_root);
        const quint16 davPort = freeLocalPort();
        if (!m_dav.startListeningOn(QStringLiteral(PELMORA_RCLONE),
                { QStringLiteral("serve"), QStringLiteral("webdav"), m_root, QStringLiteral("--addr"),
                    QStringLiteral("127.0.0.1:%1").arg(davPort), QStringLiteral("--user"), user(),
                    QStringLiteral("--pass"), m_password, QStringLiteral("--dir-cache-time"), QStringLiteral("0s") },
                davPort))
            return false;
        const quint16 webPort = freeLocalPort();
        if (!m_web.startListeningOn(QStringLiteral(PELMORA_RCLONE),
                { QStringLiteral("serve"), QStringLiteral("http"), m_root, QStringLiteral("--addr"),
                    QStringLiteral("127.0.0.1:%1").arg(webPort), QStringLiteral("--dir-cache-time"),
                    QStringLiteral("0s") },
                webPort))
            return false;
        m_davUrl = QStringLiteral("http://127.0.0.1:%1/PELMORA").arg(davPort);
        m_webBase = QStringLiteral("http://127.0.0.1:%1").arg(webPort);
        return true;
    }

    static QString user() { return QStringLiteral("alice"); }
    QString password() const { return m_password; }
    /// The folder both servers serve.
    QString root() const { return m_root; }
    /// The host's upload folder over WebDAV.
    QString davUrl() const { return m_davUrl; }
    /// The public server's address, without a path.
    QString webBase() const { return m_webBase; }
    /// Where the public server serves an uploaded file.
    QString publicTemplate() const { return m_webBase + QStringLiteral("/PELMORA/{name}"); }

    /// The WebDAV host's settings as a person enters them; by default its files are public at `publicTemplate`.
    MediaHostConfig config(std::optional<QString> publicUrlTemplate = std::nullopt) const
    {
        MediaHostConfig c;
        c.insert(QStringLiteral("webdavUrl"), m_davUrl);
        c.insert(QStringLiteral("username"), user());
        c.insert(QStringLiteral("password"), m_password);
        c.insert(QStringLiteral("publicUrlTemplate"), publicUrlTemplate.value_or(publicTemplate()));
        return c;
    }

    /// The files the host holds now.
    QStringList files() const { return QDir(m_root + QStringLiteral("/PELMORA")).entryList(QDir::Files); }

private:
    QTemporaryDir m_dir;
    QString m_root;
    QString m_password;
    QString m_davUrl;
    QString m_webBase;
    PeerProcess m_dav;
    PeerProcess m_web;
};

} // namespace pelmora::testing
