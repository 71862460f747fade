#pragma once

// What every family's tests share. A fake network: scripted routes answered from the recorded answers of
// one fixture folder (each named after the network's documentation page it follows) in the network's JSON
// content type, and the requests that reached a route. And what every adapter test records around one call
// on virtual time: the statuses and progress events the adapter reports, its log records, and the bytes a
// medium reads; with the posts and media its cases are built of.

#include "adapters/adapter_context.h"
#include "adapters/connect_spec.h"
#include "adapters/platform_adapter.h"
#include "auth/secret_map.h"
#include "model/publish_result.h"
#include "util/form_encoding.h"
#include "util/json.h"

#include "http_fixture.h"
#include "scripted_routes.h"

#include <QMap>
#include <QStringList>
#include <QStringView>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pelmora::testing {

/// An account as a connect names it: its id, its network, its tier and the name it shows.
inline ConnectedAccount accountOf(QString id, QString platformId, PlatformTier tier, QString displayName)
{
    ConnectedAccount a;
    a.id = std::move(id);
    a.platformId = std::move(platformId);
    a.tier = tier;
    a.displayName = std::move(displayName);
    return a;
}

/// A post of a title and a text, before a publish run gives it more than its id.
inline PostVariant titled(const QString& title, const QString& text = QStringLiteral("Hello"))
{
    PostVariant v;
    v.postId = QStringLiteral("post-1");
    v.title = title;
    v.text = text;
    return v;
}

/// The text of a JSON string; empty for any other value.
inline QString stringOf(const Json& value)
{
    return value.is_string() ? toQString(value.get<std::string>()) : QString();
}

/// `account` on another tier, the rest as it was.
inline ConnectedAccount atTier(ConnectedAccount account, PlatformTier tier)
{
    account.tier = tier;
    return account;
}

/// Whether `result` is a failure of `kind` with `message`; says what it is instead when it is not.
inline ::testing::AssertionResult failedWith(const PublishResult& result, PublishErrorKind kind, const QString& message)
{
    if (result.success || !result.error)
        return ::testing::AssertionFailure() << "the publish did not fail";
    if (result.error->kind != kind)
        return ::testing::AssertionFailure() << "failed as kind " << static_cast<int>(result.error->kind) << ", not "
                                             << static_cast<int>(kind) << ": " << result.error->message.toStdString();
    if (result.error->message != message)
        return ::testing::AssertionFailure()
            << "failed with \"" << result.error->message.toStdString() << "\", not \"" << message.toStdString() << '"';
    return ::testing::AssertionSuccess();
}

/// The codes of `issues`, in order.
inline QStringList issueCodes(const ValidationIssues& issues)
{
    QStringList out;
    for (const ValidationIssue& i : issues)
        out << i.code;
    return out;
}

/// The codes of `issues` that start with `prefix` (a family's own, "tiktok." say), in order.
inline QStringList issueCodes(const ValidationIssues& issues, QStringView prefix)
{
    QStringList out;
    for (const ValidationIssue& i : issues)
        if (i.code.startsWith(prefix))
            out << i.code;
    return out;
}

/// Each member of `extra` set in an account's `config`, over what it held.
inline void overlayConfig(Json& config, const Json& extra)
{
    for (auto it = extra.begin(); it != extra.end(); ++it)
        config[it.key()] = it.value();
}

/// `change` applied to an account's `config` as the account store applies it: a null member removes the key.
inline void mergeConfig(Json& config, const Json& change)
{
    for (auto it = change.begin(); it != change.end(); ++it) {
        if (it->is_null())
            config.erase(it.key());
        else
            config[it.key()] = *it;
    }
}

/// How a family's tests name a route when they ask what reached it.
enum class RouteOrder { pathThenMethod, methodThenPath };

/// What a fake network declares of itself: its fixture folder, its JSON content type, the path every route
/// sits below (such as a version; may be empty) and how its tests name a route.
struct FakeNetworkShape {
    const char* fixtures;
    const char* contentType;
    const char* routePrefix;
    RouteOrder routeOrder;
};

/// A fake network. `Network` declares its `FakeNetworkShape` as `shape`.
template<class Network> class FakeNetwork : public ScriptedRoutes {
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;
    using Values = std::map<QByteArray, QByteArray>;
    /// A fake names its route order without the enum's name, and the JSON content types with a charset by
    /// the charset's spelling.
    using enum RouteOrder;
    static constexpr const char* jsonUtf8 = "application/json; charset=utf-8";
    static constexpr const char* jsonUTF8 = "application/json; charset=UTF-8";

    using ScriptedRoutes::ScriptedRoutes;

    static Behaviour json(int status, const QByteArray& body, Headers headers = {})
    {
        headers.append(std::pair<QByteArray, QByteArray>("Content-Type", Network::shape.contentType));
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
        QByteArray body = readFixture(QString::fromUtf8(Network::shape.fixtures), name);
        for (const auto& [key, value] : values)
            body.replace(QByteArray("{{" + key + "}}"), value);
        return body;
    }

    /// Scripts the answers of a route below the prefix, in turn (the last one repeats): by method and path, or
    /// by path and answers with the method last (POST unless named).
    void on(const QByteArray& method, const QByteArray& path, QList<Behaviour> answers)
    {
        route(method, path, std::move(answers));
    }
    void on(const QByteArray& path, QList<Behaviour> answers, const QByteArray& method = "POST")
    {
        route(method, path, std::move(answers));
    }

    /// The requests that reached a route below the prefix, in order, named in the family's order.
    QList<ReceivedRequest> requestsTo(const QByteArray& first, const QByteArray& second = "POST") const
    {
        if constexpr (Network::shape.routeOrder == RouteOrder::methodThenPath)
            return requestsMatching(first, Network::shape.routePrefix + second);
        else
            return requestsMatching(second, Network::shape.routePrefix + first);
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

    /// The query of the request's address by name; a name given twice keeps its last value.
    static QMap<QString, QString> query(const ReceivedRequest& r)
    {
        QMap<QString, QString> out;
        const qsizetype q = r.target.indexOf('?');
        if (q >= 0)
            for (const auto& [k, v] : decodeForm(QString::fromUtf8(r.target.mid(q + 1))))
                out.insert(k, v);
        return out;
    }
    /// The first value of `key` in the query of the request's address; empty when it has none.
    static QString queryValue(const ReceivedRequest& r, const QString& key)
    {
        const qsizetype q = r.target.indexOf('?');
        if (q < 0)
            return {};
        for (const auto& [k, v] : decodeForm(QString::fromUtf8(r.target.mid(q + 1))))
            if (k == key)
                return v;
        return {};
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
        script(method, Network::shape.routePrefix + path, std::move(answers));
    }
};

/// A connect the adapter refuses before it asks anything of the network: the tier and the form, the sentence
/// of the refusal and the field it names.
struct RefusedConnect {
    PlatformTier tier;
    ConnectInput input;
    QString message;
    std::optional<QString> field;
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

    /// `adapter`'s connect on a context for `networkName` (with `broker` for a sign-in in the browser), run to
    /// its end; `connectRefusedOn`, to the refusal it ends in.
    ConnectResult connectOn(PlatformAdapter& adapter, QString networkName, PlatformTier tier, ConnectInput input,
        std::shared_ptr<AuthBroker> broker = nullptr)
    {
        auto context = contextFor(std::move(networkName), {}, std::move(broker));
        return run(adapter.connect(tier, std::move(input), *context));
    }
    ConnectException connectRefusedOn(PlatformAdapter& adapter, QString networkName, PlatformTier tier,
        ConnectInput input, std::shared_ptr<AuthBroker> broker = nullptr)
    {
        auto context = contextFor(std::move(networkName), {}, std::move(broker));
        return failure<ConnectException>(adapter.connect(tier, std::move(input), *context));
    }

    /// A post of one text (and the parts of its thread) as the publish run hands it over.
    static PostVariant post(const QString& text, QStringList parts = {})
    {
        PostVariant v;
        v.postId = QStringLiteral("post-1");
        v.text = text;
        v.threadParts = std::move(parts);
        return v;
    }
    /// A post of one text with its media and options, before a publish run gives it its id.
    static PostVariant postWith(const QString& text, MediaList media, Json extra)
    {
        PostVariant v;
        v.text = text;
        v.media = std::move(media);
        v.extra = std::move(extra);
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

    /// Expects `connectFails` (a tier and a form to the exception of a refused connect) to refuse each case
    /// with its sentence and field.
    template<class ConnectFails>
    static void expectConnectRefusals(const QList<RefusedConnect>& cases, ConnectFails connectFails)
    {
        for (const RefusedConnect& c : cases) {
            SCOPED_TRACE(c.message.toStdString());
            const ConnectException e = connectFails(c.tier, c.input);
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.field(), c.field);
        }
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

    /// Expects that no text of `result` (its stored record, its error's message, raw detail and text) and no
    /// line the HTTP client logged holds `secret`, in any case.
    void expectLeftNowhere(const PublishResult& result, const QString& secret) const
    {
        QStringList texts { toQString(result.toJson().dump()) };
        if (result.error)
            texts << result.error->message << result.error->raw.value_or(QString()) << result.error->toString();
        for (const LogRecord& r : logs)
            texts << r.message << r.errorText();
        for (const QString& text : texts)
            EXPECT_FALSE(text.contains(secret, Qt::CaseInsensitive)) << "leaked: " << text.toStdString();
    }
    /// `m` without a file name of its own.
    static MediaAttachment unnamed(MediaAttachment m)
    {
        m.fileName.reset();
        return m;
    }

    std::map<QString, QByteArray> files;
    QStringList statuses;
    std::vector<ProgressEvent> events;
    std::vector<LogRecord> records;
    Logger log { QStringLiteral("adapter"), [this](const LogRecord& r) { records.push_back(r); } };
};

/// The lookup a retry makes before it creates again, through a family's test `FamilyTest` (its `adapter`,
/// `makeContext` and `secrets`): what the network holds of `attempt`, or the error of a lookup that cannot tell.
template<class FamilyTest> class FindPublishedTest : public FamilyTest {
protected:
    /// The attempt began when the fixture's post went out.
    const CreateAttempt attempt { QStringLiteral("a1b2c3"), DateTime::utc(2026, 3, 1, 12) };

    std::optional<PublishResult> find(const PostVariant& v, const ConnectedAccount& a, const CreateAttempt& at)
    {
        auto context = this->makeContext();
        return this->run(this->adapter->findPublished(v, a, this->secrets(), at, *context));
    }
    std::optional<PublishResult> find(const PostVariant& v, const ConnectedAccount& a) { return find(v, a, attempt); }
    PublishError cannotTell(const PostVariant& v, const ConnectedAccount& a)
    {
        auto context = this->makeContext();
        auto lookup = this->adapter->findPublished(v, a, this->secrets(), attempt, *context);
        return this->template failure<AdapterException>(std::move(lookup)).error();
    }
};

} // namespace pelmora::testing
