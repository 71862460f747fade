#pragma once

#include "node_harness.h"
#include "util/json.h"

#include <QString>

namespace pelmora::testing {

/// The Bot API emulator (npm telegram-test-api) with the methods node/bot_api_harness.js adds, run by node on
/// 127.0.0.1; it stops when this goes away. Commands set up chats and faults and read back what bots sent.
class BotApiHarness : public NodeHarness {
public:
    BotApiHarness()
        : NodeHarness(QStringLiteral(PELMORA_TELEGRAM_TEST_DIR "/node/bot_api_harness.js"), {}, "Bot API harness",
            "the Bot API emulator did not start (tools/setup installs telegram-test-api)")
    { }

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
};

} // namespace pelmora::testing
