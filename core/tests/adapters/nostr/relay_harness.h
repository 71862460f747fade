#pragma once

#include "util/json.h"
#include "wait_for.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <map>

#include <signal.h>
#include <sys/types.h>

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
        resume();
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    /// Stops every relay of the harness as a hung or suspended server is: connections are still taken by the
    /// system, but nothing answers until `resume`.
    void pause()
    {
        if (m_process.processId() > 0 && ::kill(static_cast<pid_t>(m_process.processId()), SIGSTOP) == 0)
            m_paused = true;
    }
    void resume()
    {
        if (m_paused && ::kill(static_cast<pid_t>(m_process.processId()), SIGCONT) == 0)
            m_paused = false;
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
    bool m_paused = false;
};

} // namespace pelmora::testing
