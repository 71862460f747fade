#pragma once

#include "util/json.h"
#include "wait_for.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace pelmora::testing {

/// One account the harness made: its handle, DID, main password and an app password.
struct PdsAccount {
    QString handle;
    QString did;
    QString password;
    QString appPassword;
};

/// The AT Protocol reference PDS, with an in-memory PLC directory, run by node/pds_harness.js on 127.0.0.1
/// with a data folder of its own; it stops, and removes the folder, when this goes away.
class PdsHarness {
public:
    explicit PdsHarness(const QStringList& accountNames)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(PELMORA_NODE_MODULES));
        m_node.setProcessEnvironment(env);
        m_node.setProcessChannelMode(QProcess::SeparateChannels);
        QStringList args = { QStringLiteral(PELMORA_BLUESKY_TEST_DIR "/node/pds_harness.js") };
        args += accountNames;
        m_node.start(QStringLiteral(PELMORA_NODE), args);
        if (!m_node.waitForStarted(processHangLimitMs)) {
            m_failure = "node did not start (tools/setup installs nodejs and the npm packages)";
            return;
        }
        const auto ready = readLine();
        if (!ready || !ready->value("ready", false)) {
            m_failure = "the PDS did not start (tools/setup installs @atproto/pds): "
                + m_node.readAllStandardError().toStdString();
            return;
        }
        m_url = QUrl(QString::fromStdString((*ready)["url"].get<std::string>()));
        for (const Json& a : (*ready)["accounts"])
            m_accounts.append({ a["handle"].get<QString>(), a["did"].get<QString>(), a["password"].get<QString>(),
                a["appPassword"].get<QString>() });
    }

    ~PdsHarness()
    {
        if (m_node.state() == QProcess::NotRunning)
            return;
        m_node.closeWriteChannel();
        if (!m_node.waitForFinished(processHangLimitMs)) {
            m_node.kill();
            m_node.waitForFinished(processHangLimitMs);
        }
    }

    PdsHarness(const PdsHarness&) = delete;
    PdsHarness& operator=(const PdsHarness&) = delete;

    /// Empty when the PDS runs; else why not.
    const std::string& failure() const { return m_failure; }
    const QUrl& url() const { return m_url; }
    const PdsAccount& account(int i) const { return m_accounts.at(i); }

    /// Runs one harness command ("listRecords", "revokeAppPassword", ...) and gives its result.
    Json command(Json request)
    {
        m_node.write(QByteArray::fromStdString(request.dump() + "\n"));
        const auto answer = readLine();
        if (!answer) {
            ADD_FAILURE() << "the PDS harness did not answer " << request.dump();
            return Json();
        }
        if (!answer->value("ok", false))
            ADD_FAILURE() << "the PDS harness failed " << request.dump() << ": " << answer->dump();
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

    QProcess m_node;
    std::string m_failure;
    QUrl m_url;
    QList<PdsAccount> m_accounts;
};

} // namespace pelmora::testing
