#pragma once

#include "util/json.h"
#include "wait_for.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace pelmora::testing {

// The NIP-96 fake (nip96_server.js), which checks every NIP-98 header with nostr-tools.
class Nip96Server {
public:
    Nip96Server()
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(PELMORA_NODE_MODULES));
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(PELMORA_NODE), { QStringLiteral(PELMORA_NOSTR_TEST_DIR "/nip96_server.js") });
        m_process.waitForStarted(processHangLimitMs);
        waitUntil([this] {
            read();
            return m_port != 0 || m_process.state() != QProcess::Running;
        });
        if (m_port == 0)
            ADD_FAILURE() << "the NIP-96 server did not start: " << m_process.readAllStandardError().toStdString();
    }
    ~Nip96Server()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    QString base(const QString& name) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(name); }
    /// Every request served so far.
    QList<Json> requests()
    {
        waitUntil([this] {
            read();
            return true;
        });
        return m_requests;
    }

    /// The bytes of the n-th file uploaded, as the server keeps them (the "stored" of its request).
    QByteArray stored(int n)
    {
        QNetworkAccessManager network;
        QNetworkReply* reply = network.get(QNetworkRequest(QUrl(base(QStringLiteral("stored/%1").arg(n)))));
        waitUntil([reply] { return reply->isFinished(); });
        const QByteArray bytes = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
        reply->deleteLater();
        return bytes;
    }

private:
    void read()
    {
        while (m_process.canReadLine()) {
            const Json line = Json::parse(m_process.readLine().toStdString(), nullptr, false);
            if (line.contains("port"))
                m_port = line["port"].get<int>();
            else if (line.is_object())
                m_requests.append(line);
        }
    }
    QProcess m_process;
    int m_port = 0;
    QList<Json> m_requests;
};

} // namespace pelmora::testing
