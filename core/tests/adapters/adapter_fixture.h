#pragma once

// What every family's tests share. A fake network: scripted routes answered from the recorded answers of
// one fixture folder (each named after the network's documentation page it follows) in the network's JSON
// content type, and the requests that reached a route. And what every adapter test records around one call
// on virtual time: the statuses and progress events the adapter reports, its log records, and the bytes a
// medium reads; with the posts and media its cases are built of.

#include "adapters/adapter_context.h"
#include "auth/secret_map.h"

#include "http_fixture.h"
#include "scripted_routes.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pelmora::testing {

/// How a family's tests name a route when they ask what reached it.
enum class RouteOrder { pathThenMethod, methodThenPath };

/// A fake network. `Network` names its fixture folder (`fixtures()`), its JSON content type
/// (`contentType`), the path every route sits below (`routePrefix`, such as a version) and `routeOrder`.
template<class Network> class FakeNetwork : public ScriptedRoutes {
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;
    using Values = std::map<QByteArray, QByteArray>;

    using ScriptedRoutes::ScriptedRoutes;

    static Behaviour json(int status, const QByteArray& body, Headers headers = {})
    {
        headers.append(std::pair<QByteArray, QByteArray>("Content-Type", Network::contentType));
        return Behaviour::reply(status, body, headers);
    }
    /// One recorded answer; `values` fill the fixture's {{name}} placeholders.
    Behaviour fixture(const QString& name, int status = 200, const Values& values = {}, Headers headers = {}) const
    {
        return json(status, recorded(name, values), std::move(headers));
    }
    /// The recorded answer's body, with its {{name}} placeholders filled.
    QByteArray recorded(const QString& name, const Values& values = {}) const
    {
        QByteArray body = readFixture(QString::fromUtf8(Network::fixtures), name);
        for (const auto& [key, value] : values)
            body.replace(QByteArray("{{" + key + "}}"), value);
        return body;
    }

    /// The requests that reached a route below the prefix, in order, named in the family's order.
    QList<ReceivedRequest> requestsTo(const QByteArray& first, const QByteArray& second = "POST") const
    {
        if constexpr (Network::routeOrder == RouteOrder::methodThenPath)
            return requestsMatching(first, Network::routePrefix + second);
        else
            return requestsMatching(second, Network::routePrefix + first);
    }
    int count(const QByteArray& first, const QByteArray& second = "POST") const
    {
        return static_cast<int>(requestsTo(first, second).size());
    }
    /// The JSON bodies of the requests that reached a route, in order.
    QList<Json> bodiesOf(const QByteArray& first, const QByteArray& second = "POST") const
    {
        QList<Json> out;
        for (const auto& r : requestsTo(first, second))
            out.append(Json::parse(r.body.toStdString(), nullptr, false));
        return out;
    }

protected:
    /// Answers what a test scripted for the request's route, else what `unscripted` gives (the network's
    /// answer to an address it does not know).
    void answerScriptedElse(std::function<Behaviour(const ReceivedRequest&)> unscripted)
    {
        m_server.handler([this, unscripted = std::move(unscripted)](const ReceivedRequest& r) {
            if (auto answer = scripted(r))
                return *answer;
            return unscripted(r);
        });
    }
    /// Scripts a route below the prefix.
    void route(const QByteArray& method, const QByteArray& path, QList<Behaviour> answers)
    {
        script(method, Network::routePrefix + path, std::move(answers));
    }
};

class AdapterTest : public HttpTest {
protected:
    /// A context for one call on the test's clock and client. What the adapter reports lands in `statuses`,
    /// `events` (unless `options` brings its own listener) and `records`; media read through `readMedium`.
    std::shared_ptr<AdapterContext> contextFor(QString networkName, AdapterContextOptions options = {},
        std::shared_ptr<AuthBroker> broker = nullptr, MediaHostPtr host = nullptr)
    {
        options.clock = time.clock();
        options.networkName = std::move(networkName);
        options.log = log;
        if (!options.onEvent)
            options.onEvent = [this](const ProgressEvent& e) { events.push_back(e); };
        return std::make_shared<AdapterContext>(
            std::move(broker), http, std::move(host), [this](const QString& s) { statuses << s; },
            [this](const MediaAttachment& m) -> QCoro::Task<QByteArray> {
                // A copy: what `co_return` names is moved out, and a second read must find the bytes again.
                QByteArray bytes = readMedium(m);
                co_return bytes;
            },
            std::move(options));
    }

    /// The bytes of `files` at the medium's path, else as many filler bytes as the medium claims to hold.
    std::function<QByteArray(const MediaAttachment&)> readMedium = [this](const MediaAttachment& m) {
        if (auto it = files.find(m.path); it != files.end())
            return it->second;
        return QByteArray(static_cast<qsizetype>(m.sizeBytes), 'x');
    };

    /// A post of one text (and the parts of its thread) as the publish run hands it over.
    static PostVariant post(const QString& text, QStringList parts = {})
    {
        PostVariant v;
        v.postId = QStringLiteral("post-1");
        v.text = text;
        v.threadParts = std::move(parts);
        return v;
    }
    /// A medium read from "/media/<id>", named "<id>.mp4" for a video and "<id>.jpg" for anything else.
    static MediaAttachment media(const QString& id, const QString& mimeType = QStringLiteral("image/jpeg"),
        std::int64_t size = 1000, std::optional<QString> alt = std::nullopt)
    {
        MediaAttachment m;
        m.id = id;
        m.path = QStringLiteral("/media/") + id;
        m.fileName = id + (mimeType.startsWith(u"video/") ? QStringLiteral(".mp4") : QStringLiteral(".jpg"));
        m.mimeType = mimeType;
        m.sizeBytes = size;
        m.altText = std::move(alt);
        return m;
    }
    /// The settled publish of `adapter` through a context of `context`'s making.
    template<class Adapter>
    PublishResult publishThrough(Adapter& adapter, const PostVariant& v, const ConnectedAccount& a,
        const SecretMap& keys, const std::shared_ptr<AdapterContext>& context)
    {
        return run(adapter.publishSettled(v, a, keys, *context));
    }

    /// The messages the adapter logged at `level`, in order.
    QStringList logLines(LogLevel level) const
    {
        QStringList out;
        for (const auto& r : records)
            if (r.level == level)
                out << r.message;
        return out;
    }

    /// Every line any logger wrote, the adapter's and the HTTP client's, with the text of its error.
    QStringList everyLogLine() const
    {
        QStringList out;
        for (const auto* list : { &records, &logs })
            for (const auto& r : *list)
                out << r.message + u' ' + r.errorText();
        return out;
    }

    std::map<QString, QByteArray> files;
    QStringList statuses;
    std::vector<ProgressEvent> events;
    std::vector<LogRecord> records;
    Logger log { QStringLiteral("adapter"), [this](const LogRecord& r) { records.push_back(r); } };
};

} // namespace pelmora::testing
