#pragma once

// A fake LBRY SDK daemon (`lbrynet`) on 127.0.0.1, after the LBRY SDK API documentation (lbry.tech/api/sdk):
// JSON-RPC 2.0 over HTTP, every call one POST of {"method", "params"} to the daemon's address, answered with
// {"jsonrpc", "result", "id"} or {"jsonrpc", "error": {"code", "message", "data"}, "id"}. It keeps a wallet
// (its balance and channels) and the stream claims published into it, as strictly as the documentation
// says: "publish" needs a name, a deposit the balance covers and a file that exists, and a name the wallet
// already holds is replaced rather than claimed twice; "claim_list" filters by name.

#include "adapters/answer_reader.h"

#include "../adapter_fixture.h"

#include <QFileInfo>

#include <algorithm>
#include <map>

namespace pelmora::testing {

class FakeLbryDaemon : public FakeNetwork<FakeLbryDaemon> {
public:
    static constexpr FakeNetworkShape shape { PELMORA_ODYSEE_FIXTURES, "application/json", "", methodThenPath };

    struct Channel {
        QByteArray name;
        QByteArray claimId;
    };

    explicit FakeLbryDaemon(LoopbackServer& server)
        : FakeNetwork(server)
    {
        m_server.handlerOfWholeRequests([this](const ReceivedRequest& r) { return answer(r); });
    }

    QString address() const { return m_server.url(QStringLiteral("/")).toString(QUrl::StripTrailingSlash); }

    /// The next calls of `method` get these answers instead (the list is used up, nothing repeats).
    void next(const QByteArray& method, QList<Behaviour> answers) { m_next[method] += std::move(answers); }
    /// The next publish takes effect, but its answer is cut off on the way back.
    void loseNextPublishAnswer() { m_loseAnswer = true; }

    Behaviour rpcError(const QByteArray& message, int status = 200) const
    {
        return fixture(QStringLiteral("sdk_error.json"), status, { { "message", message } });
    }

    /// The params of every call of `method`, in order.
    QList<Json> calls(const QByteArray& method) const
    {
        QList<Json> out;
        for (const auto& [name, params] : m_calls)
            if (name == method)
                out.append(params);
        return out;
    }
    QList<QByteArray> methods() const
    {
        QList<QByteArray> out;
        for (const auto& call : m_calls)
            out.append(call.first);
        return out;
    }

    QList<Channel> channels { { "@Pelmora", "a3c2b1d4e5f60718293a4b5c6d7e8f90a1b2c3d4" },
        { "@Other", "0fedcba9876543210fedcba9876543210fedcba9" } };
    double balance = 4.98;
    /// The stream claims the wallet holds: name to claim id.
    std::map<QString, QByteArray> claims;

private:
    Behaviour answer(const ReceivedRequest& r)
    {
        if (r.method != "POST" || pathOf(r) != "/")
            return Behaviour::reply(404, "404: Not Found");
        if (!r.header("content-type").startsWith("application/json"))
            return rpcError("Invalid JSON request.", 400);
        const Json body = Json::parse(r.body.toStdString(), nullptr, false);
        const Json* method = body.is_object() ? answer::member(body, "method") : nullptr;
        if (!method || !method->is_string())
            return rpcError("Invalid JSON request.", 400);
        const QByteArray name = QByteArray::fromStdString(method->get<std::string>());
        const Json params = body.contains("params") ? body["params"] : Json::object();
        m_calls.append({ name, params });
        if (!params.is_object())
            return rpcError("Invalid params.");
        if (auto it = m_next.find(name); it != m_next.end() && !it->second.isEmpty())
            return it->second.takeFirst();
        if (name == "status")
            return fixture(QStringLiteral("sdk_status.json"));
        if (name == "channel_list")
            return channelList();
        if (name == "claim_list")
            return claimList(params);
        if (name == "publish")
            return publish(params);
        return rpcError("Invalid method requested: " + name + ".");
    }

    Behaviour channelList() const
    {
        QByteArrayList items;
        for (const Channel& c : channels)
            items << recorded(QStringLiteral("sdk_channel.json"), { { "name", c.name }, { "claim_id", c.claimId } });
        return fixture(QStringLiteral("sdk_channel_list.json"), 200, { { "items", items.join(',') } });
    }

    Behaviour claimList(const Json& params) const
    {
        const std::optional<QString> wanted = answer::text(answer::member(params, "name"));
        QByteArrayList items;
        for (const auto& [name, id] : claims)
            if (!wanted || *wanted == name)
                items << recorded(QStringLiteral("sdk_stream.json"), { { "name", name.toUtf8() }, { "claim_id", id } });
        return fixture(QStringLiteral("sdk_claim_list.json"), 200, { { "items", items.join(',') } });
    }

    Behaviour publish(const Json& params)
    {
        const QString name = answer::text(answer::member(params, "name")).value_or(QString());
        const std::optional<QString> bid = answer::text(answer::member(params, "bid"));
        const QString file = answer::text(answer::member(params, "file_path")).value_or(QString());
        if (name.isEmpty())
            return rpcError("'name' is a required argument.");
        bool numeric = false;
        const double deposit = bid ? bid->toDouble(&numeric) : 0;
        if (!numeric || deposit <= 0)
            return rpcError("Invalid bid amount.");
        if (!QFileInfo(file).isFile())
            return rpcError("File does not exist: " + file.toUtf8());
        QByteArray channelId;
        if (const auto channel = answer::text(answer::member(params, "channel_id"))) {
            channelId = channel->toUtf8();
            const bool known = std::any_of(
                channels.begin(), channels.end(), [&](const Channel& c) { return c.claimId == channelId; });
            if (!known)
                return rpcError("Couldn't find channel with channel_id '" + channelId + "'.");
        }
        if (deposit + 0.0003 > balance)
            return rpcError("Not enough funds to cover this transaction.");
        balance -= deposit;
        QByteArray& id = claims[name];
        if (id.isEmpty())
            id = QByteArray::number(++m_lastClaim).rightJustified(40, '0');
        Behaviour b = fixture(QStringLiteral("sdk_publish.json"), 200,
            { { "name", name.toUtf8() }, { "claim_id", id }, { "channel_id", channelId } });
        if (m_loseAnswer) {
            m_loseAnswer = false;
            b.body.truncate(40);
            b.mode = Behaviour::Mode::truncated;
        }
        return b;
    }

    std::map<QByteArray, QList<Behaviour>> m_next;
    QList<std::pair<QByteArray, Json>> m_calls;
    bool m_loseAnswer = false;
    int m_lastClaim = 7000;
};

} // namespace pelmora::testing
