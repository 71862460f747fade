#pragma once

#include "util/json.h"
#include "wait_for.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <map>

namespace pelmora::testing {

/// Real relays on 127.0.0.1 (nostr_relay_harness.js: @nostr-relay over ws), one per name=mode argument,
/// ready once the harness printed its ports.
class RelayHarness {
public:
    explicit RelayHarness(const QStringList& relays)
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(PELMORA_NODE_MODULES));
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(PELMORA_NODE),
            QStringList { QStringLiteral(PELMORA_NOSTR_TEST_DIR "/nostr_relay_harness.js") } + relays);
        m_process.waitForStarted(processHangLimitMs);
        const bool ready = waitUntil([this] {
            while (m_process.canReadLine()) {
                const Json line = Json::parse(m_process.readLine().toStdString(), nullptr, false);
                if (line.is_object() && line.contains("ports"))
                    for (const auto& [name, port] : line["ports"].items())
                        m_ports[QString::fromStdString(name)] = port.get<int>();
            }
            return !m_ports.empty() || m_process.state() != QProcess::Running;
        });
        if (!ready || m_ports.empty())
            ADD_FAILURE() << "the relay harness did not start (tools/setup installs the npm packages): "
                          << m_process.readAllStandardError().toStdString();
    }
    ~RelayHarness()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    QString url(const QString& name) const
    {
        const auto it = m_ports.find(name);
        return QStringLiteral("ws://127.0.0.1:%1").arg(it == m_ports.end() ? 1 : it->second);
    }

    /// An address on which nothing listens: a port the system handed out and that was given back.
    static QString refusedUrl()
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        const int port = server.serverPort();
        server.close();
        return QStringLiteral("ws://127.0.0.1:%1").arg(port);
    }

private:
    QProcess m_process;
    std::map<QString, int> m_ports;
};

} // namespace pelmora::testing
