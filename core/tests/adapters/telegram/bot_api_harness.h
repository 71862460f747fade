#pragma once

#include "util/json.h"
#include "wait_for.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace pelmora::testing {

/// The Bot API emulator (npm telegram-test-api) with the methods node/bot_api_harness.js adds, run by node on
/// 127.0.0.1; it stops when this goes away. Commands set up chats and faults and read back what bots sent.
class BotApiHarness {
public:
    BotApiHarness()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(PELMORA_NODE_MODULES));
        m_node.setProcessEnvironment(env);
        m_node.setProcessChannelMode(QProcess::SeparateChannels);
        m_node.start(
            QStringLiteral(PELMORA_NODE), { QStringLiteral(PELMORA_TELEGRAM_TEST_DIR "/node/bot_api_harness.js") });
        if (!m_node.waitForStarted(processHangLimitMs)) {
            m_failure = "node did not start (tools/setup installs nodejs and the npm packages)";
            return;
        }
        const auto ready = readLine();
        if (!ready || !ready->value("ready", false)) {
            m_failure = "the Bot API emulator did not start (tools/setup installs telegram-test-api): "
                + m_node.readAllStandardError().toStdString();
            return;
        }
        m_url = QUrl(QString::fromStdString((*ready)["url"].get<std::string>()));
    }

    ~BotApiHarness()
    {
        if (m_node.state() == QProcess::NotRunning)
            return;
        m_node.closeWriteChannel();
        if (!m_node.waitForFinished(processHangLimitMs)) {
            m_node.kill();
            m_node.waitForFinished(processHangLimitMs);
        }
    }

    BotApiHarness(const BotApiHarness&) = delete;
    BotApiHarness& operator=(const BotApiHarness&) = delete;

    const std::string& failure() const { return m_failure; }
    const QUrl& url() const { return m_url; }

    Json command(Json request)
    {
        m_node.write(QByteArray::fromStdString(request.dump() + "\n"));
        const auto answer = readLine();
        if (!answer || !answer->value("ok", false)) {
            ADD_FAILURE() << "the Bot API harness failed " << request.dump() << ": "
                          << (answer ? answer->dump() : std::string("no answer"));
            return Json();
        }
        return answer->value("result", Json());
    }

    /// A chat that getChat (by reference and by id) and getChatMember know.
    void chat(const QString& ref, Json chat, Json member = Json())
    {
        Json c { { "cmd", "chat" }, { "ref", toStd(ref) }, { "chat", std::move(chat) } };
        if (!member.is_null())
            c["member"] = std::move(member);
        command(std::move(c));
    }
    /// The next `times` calls of `method` get this answer.
    void fault(const char* method, int status, Json body, int times = 1, Json headers = Json::object())
    {
        command({ { "cmd", "fault" }, { "method", method }, { "status", status }, { "body", std::move(body) },
            { "times", times }, { "headers", std::move(headers) } });
    }
    /// The next call of `method` keeps its message and breaks the connection before answering.
    void drop(const char* method) { command({ { "cmd", "fault" }, { "method", method }, { "drop", true } }); }
    /// Every message bots sent, in order: {messageId, method, pinned, message}.
    Json messages() { return command({ { "cmd", "messages" } }); }
    /// The methods called, in order.
    Json calls() { return command({ { "cmd", "calls" } }); }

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
};

} // namespace pelmora::testing
