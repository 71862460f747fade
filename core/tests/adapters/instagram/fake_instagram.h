#pragma once

// A fake Instagram Graph API on 127.0.0.1 answering from the fixtures in tests/fixtures/instagram (each named
// after the documentation page it follows; PELMORA_INSTAGRAM_FIXTURES). Answers are scripted per path; a
// hook sees every request once it has arrived whole, before it is answered, so that a test can fetch a
// container's media address as Instagram would.

#include "util/form_encoding.h"

#include "../adapter_fixture.h"

#include <QMap>

#include <functional>
#include <map>
#include <utility>

namespace pelmora::testing {

class FakeInstagram : public FakeNetwork<FakeInstagram> {
public:
    static constexpr FakeNetworkShape shape { PELMORA_INSTAGRAM_FIXTURES, "application/json", "/v25.0/",
        pathThenMethod };

    explicit FakeInstagram(LoopbackServer& server)
        : FakeNetwork(server)
    {
        m_server.handlerOfWholeRequests([this](const ReceivedRequest& r) {
            if (beforeAnswer)
                beforeAnswer(r);
            if (auto answer = scripted(r))
                return *answer;
            return json(400,
                R"({"error":{"message":"Unsupported request","type":"GraphMethodException","code":100,"fbtrace_id":"A"}})");
        });
    }
    /// A path outside the versioned Graph, such as the token renewal's.
    void onPath(const QByteArray& path, QList<Behaviour> answers, const QByteArray& method = "GET")
    {
        script(method, path, std::move(answers));
    }
    /// The fixture "<name>.json".
    Behaviour fixture(const char* name, const Values& values = {}, int status = 200) const
    {
        return FakeNetwork::fixture(QString::fromLatin1(name) + QStringLiteral(".json"), status, values);
    }
    QList<ReceivedRequest> to(const QByteArray& path, const QByteArray& method = "POST") const
    {
        return requestsTo(path, method);
    }
    QList<ReceivedRequest> toPath(const QByteArray& path, const QByteArray& method = "GET") const
    {
        return requestsMatching(method, path);
    }
    /// The fields of a form body.
    static QMap<QString, QString> form(const ReceivedRequest& r)
    {
        QMap<QString, QString> out;
        for (const auto& [k, v] : decodeForm(QString::fromUtf8(r.body)))
            out.insert(k, v);
        return out;
    }

    std::function<void(const ReceivedRequest&)> beforeAnswer;
};

} // namespace pelmora::testing
