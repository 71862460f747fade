#pragma once

#include "util/json.h"
#include "wait_for.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace pelmora::testing {

/// A reference server run by a node script that speaks one JSON object per line: once it listens it prints
/// {"ready": true, "url": ...}, then it answers each command line with {"ok": ..., "result": ...}. It stops
/// when this goes away.
class NodeHarness {
public:
    /// `name` says in failures which harness it is; `startHint` why it may not have started.
    NodeHarness(const QString& script, const QStringList& args, std::string name, const std::string& startHint)
        : m_name(std::move(name))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(PELMORA_NODE_MODULES));
        m_node.setProcessEnvironment(env);
        m_node.setProcessChannelMode(QProcess::SeparateChannels);
        m_node.start(QStringLiteral(PELMORA_NODE), QStringList { script } + args);
        if (!m_node.waitForStarted(processHangLimitMs)) {
            m_failure = "node did not start (tools/setup installs nodejs and the npm packages)";
            return;
        }
        const auto ready = readLine();
        if (!ready || !ready->value("ready", false)) {
            m_failure = startHint + ": " + m_node.readAllStandardError().toStdString();
            return;
        }
        m_ready = *ready;
        m_url = QUrl(QString::fromStdString(m_ready.value("url", std::string())));
    }

    ~NodeHarness()
    {
        if (m_node.state() == QProcess::NotRunning)
            return;
        m_node.closeWriteChannel();
        if (!m_node.waitForFinished(processHangLimitMs)) {
            m_node.kill();
            m_node.waitForFinished(processHangLimitMs);
        }
    }

    NodeHarness(const NodeHarness&) = delete;
    NodeHarness& operator=(const NodeHarness&) = delete;

    /// Empty when the server runs; else why not.
    const std::string& failure() const { return m_failure; }
    const QUrl& url() const { return m_url; }
    /// Everything the ready line said.
    const Json& ready() const { return m_ready; }

    /// Runs one command and gives its result; a command the harness refuses or leaves unanswered fails the test.
    Json command(Json request)
    {
        m_node.write(QByteArray::fromStdString(request.dump() + "\n"));
        const auto answer = readLine();
        if (!answer) {
            ADD_FAILURE() << "the " << m_name << " did not answer " << request.dump();
            return Json();
        }
        if (!answer->value("ok", false))
            ADD_FAILURE() << "the " << m_name << " failed " << request.dump() << ": " << answer->dump();
        return answer->value("result", Json());
    }

private:
    std::optional<Json> readLine()
    {
        QDeadlineTimer deadline(processHangLimitMs);
        while (!m_node.canReadLine()) {
            if (deadline.hasExpired() || m_node.state() == QProcess::NotRunning)
                return std::nullopt;
            m_node.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        }
        const QByteArray line = m_node.readLine();
        try {
            return Json::parse(line.toStdString());
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    std::string m_name;
    QProcess m_node;
    std::string m_failure;
    Json m_ready;
    QUrl m_url;
};

} // namespace pelmora::testing
