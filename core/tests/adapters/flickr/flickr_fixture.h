#pragma once

// A fake Flickr on 127.0.0.1: the two token legs and the upload endpoint answering from the recorded answers
// of tests/fixtures/flickr, each named after the page of Flickr's API documentation it follows; the adapter at
// the fake's hosts on the test's clock and a fixed nonce; and the judges nobody here wrote: oauthlib signs
// every request again, xml.etree reads every upload answer and busboy every multipart body.

#include "../adapter_fixture.h"

#include "adapters/flickr/flickr_adapter.h"
#include "util/json.h"
#include "wait_for.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QUrlQuery>

#include <tuple>

namespace pelmora::testing {

/// Flickr's answers by "<method> <path>"; an unknown address is Flickr's 404 page.
class FakeFlickr : public FakeNetwork<FakeFlickr> {
public:
    static constexpr FakeNetworkShape shape { PELMORA_FLICKR_FIXTURES, "text/xml; charset=utf-8", "", methodThenPath };

    explicit FakeFlickr(LoopbackServer& server)
        : FakeNetwork(server)
    {
        answerScriptedElse([](const ReceivedRequest&) {
            return Behaviour::reply(
                404, "<html><body>Page not found</body></html>", { { "Content-Type", "text/html" } });
        });
    }
    /// A token leg's answer: form fields as text.
    Behaviour form(const QString& name, int status = 200, const Values& values = {}) const
    {
        return Behaviour::reply(status, recorded(name, values), { { "Content-Type", "text/plain;charset=UTF-8" } });
    }
    Behaviour uploaded(const QByteArray& id) const
    {
        return fixture(QStringLiteral("upload_api_ok.xml"), 200, { { "id", id } });
    }
    Behaviour refused(const QByteArray& code, const QByteArray& msg, int status = 200) const
    {
        return fixture(QStringLiteral("upload_api_fail.xml"), status, { { "code", code }, { "msg", msg } });
    }
    QList<ReceivedRequest> uploads() const { return requestsTo("POST", "/services/upload/"); }
    /// The search answer listing `photos`: id, title, upload time.
    Behaviour listed(const QList<std::tuple<QByteArray, QByteArray, DateTime>>& photos) const
    {
        QByteArray rows;
        for (const auto& [id, title, at] : photos)
            rows += "<photo id=\"" + id
                + "\" owner=\"21207597@N07\" secret=\"a1\" server=\"65535\" farm=\"66\" title=\"" + title
                + "\" ispublic=\"1\" isfriend=\"0\" isfamily=\"0\" dateupload=\""
                + QByteArray::number(at.millisecondsSinceEpoch() / 1000) + "\" />\n";
        return fixture(QStringLiteral("photos_search.xml"), 200,
            { { "total", QByteArray::number(photos.size()) }, { "photos", rows } });
    }
};

/// busboy's reading of a multipart body: {"fields": [[name, value]...], "files": [...], "order": [...]}, or
/// {"error": text}.
inline Json busboyParts(const QByteArray& contentType, const QByteArray& body)
{
    QProcess node;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(PELMORA_NODE_MODULES));
    node.setProcessEnvironment(env);
    node.start(
        QStringLiteral(PELMORA_NODE), { QStringLiteral(PELMORA_MULTIPART_PEER), QString::fromLatin1(contentType) });
    if (!node.waitForStarted(processHangLimitMs))
        return Json { { "error", "node did not start" } };
    node.write(body);
    node.closeWriteChannel();
    node.waitForFinished(processHangLimitMs);
    return Json::parse(node.readAllStandardOutput().toStdString(), nullptr, false);
}

/// What the Python judges say of `input` in `mode` ("sign" or "xml"); an empty list when they could not run.
inline Json pythonJudge(const char* mode, const Json& input)
{
    QProcess python;
    python.start(QStringLiteral(PELMORA_ORACLE_PYTHON3),
        { QStringLiteral(PELMORA_FLICKR_TEST_DIR "/flickr_oracle.py"), QString::fromLatin1(mode) });
    python.write(QByteArray::fromStdString(input.dump()));
    python.closeWriteChannel();
    if (!python.waitForFinished(processHangLimitMs) || python.exitCode() != 0) {
        ADD_FAILURE() << "the oauthlib / xml.etree judge failed (tools/setup installs python3-oauthlib): "
                      << python.readAllStandardError().toStdString();
        return Json::array();
    }
    return Json::parse(python.readAllStandardOutput().toStdString(), nullptr, false);
}

/// One signed request as it reached the fake: its method, its address without a query, its own fields and
/// the OAuth fields it carried.
struct SignedRequest {
    QString method;
    QString url;
    TextPairs params;
    QMap<QString, QString> oauth;
};

/// The oauthlib signature of `request` signed again from its own fields with the given secrets, the nonce and
/// time it carried; compared by the caller with the signature it carried.
inline Json oracleCase(const SignedRequest& request, const QString& consumerSecret, const QString& tokenSecret)
{
    Json params = Json::array();
    for (const auto& [name, value] : request.params)
        params.push_back(Json::array({ toStd(name), toStd(value) }));
    const auto o = [&request](const char* key) { return toStd(request.oauth.value(QString::fromLatin1(key))); };
    return Json { { "method", toStd(request.method) }, { "url", toStd(request.url) }, { "params", params },
        { "consumerKey", o("oauth_consumer_key") }, { "consumerSecret", toStd(consumerSecret) },
        { "token", o("oauth_token") }, { "tokenSecret", toStd(tokenSecret) }, { "callback", o("oauth_callback") },
        { "verifier", o("oauth_verifier") }, { "nonce", o("oauth_nonce") }, { "timestamp", o("oauth_timestamp") } };
}

/// The first value of `name` among `pairs`; empty when none.
inline QString valueOf(const TextPairs& pairs, const QString& name)
{
    for (const auto& [key, value] : pairs)
        if (key == name)
            return value;
    return {};
}

inline QStringList namesOf(const TextPairs& pairs)
{
    QStringList out;
    for (const auto& pair : pairs)
        out.append(pair.first);
    return out;
}

/// Splits fields into the request's own and the OAuth ones ("oauth_callback" and "oauth_verifier" count as
/// OAuth fields, as oauthlib adds them itself).
inline SignedRequest splitSigned(QString method, QString url, const TextPairs& fields)
{
    SignedRequest out { std::move(method), std::move(url), {}, {} };
    for (const auto& [name, value] : fields) {
        if (name.startsWith(u"oauth_"))
            out.oauth.insert(name, value);
        else
            out.params.append({ name, value });
    }
    return out;
}

/// The browser's way back from Flickr's authorisation page: the request token it was opened with and the
/// verifier, unless the test changes them.
class FlickrBroker : public AuthBroker {
public:
    QUrl chooseRedirectUri(bool customScheme, bool loopback, const std::optional<QUrl>&) override
    {
        offered = { customScheme, loopback };
        return QUrl(QStringLiteral("http://127.0.0.1:52771/callback"));
    }
    QCoro::Task<QUrl> authorize(QUrl authorizationUrl, QUrl redirect, std::chrono::milliseconds) override
    {
        opened = authorizationUrl;
        QUrl back = redirect;
        QUrlQuery query;
        const QString token = QUrlQuery(authorizationUrl).queryItemValue(QStringLiteral("oauth_token"));
        if (returnedToken)
            query.addQueryItem(QStringLiteral("oauth_token"), returnedToken->isEmpty() ? token : *returnedToken);
        if (!verifier.isEmpty())
            query.addQueryItem(verifierName, verifier);
        back.setQuery(query);
        co_return back;
    }
    QUrl opened;
    std::pair<bool, bool> offered;
    /// None: no "oauth_token" comes back; empty: the one the page was opened with.
    std::optional<QString> returnedToken = QString();
    QString verifierName = QStringLiteral("oauth_verifier");
    QString verifier = QStringLiteral("5d1b96a26b494074");
};

class FlickrTest : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        FlickrHosts hosts;
        hosts.api = QUrl(fake.base());
        hosts.web = QUrl(fake.base());
        hosts.rest = QUrl(fake.base());
        adapter->setHosts(hosts);
        adapter->setClock(time.clock());
        adapter->setNonce([] { return QStringLiteral("wIjqoS"); });
    }

    static ConnectedAccount apiAccount()
    {
        ConnectedAccount a = accountOf(QStringLiteral("flickr:21207597@N07"), QStringLiteral("flickr"),
            PlatformTier::byokApi, QStringLiteral("Jamal Fanaian"));
        a.config = Json { { "userNsid", "21207597@N07" }, { "username", "jamalfanaian" } };
        return a;
    }
    static SecretMap keys()
    {
        return OAuth1Credentials { QStringLiteral("dpf43f3p2l4k3l03"), QStringLiteral("kd94hf93k423kf44"),
            QStringLiteral("nnch734d00sl2jdk"), QStringLiteral("pfkkdhi9sl3r4s00") }
            .toSecrets();
    }
    /// An artwork post with its files.
    static PostVariant artwork(MediaList files, const QString& text = QStringLiteral("Harbour at dusk\nOil on board"))
    {
        PostVariant v = post(text);
        v.title = QStringLiteral("Harbour at dusk");
        v.media = std::move(files);
        v.artwork = ArtworkDetails {};
        return v;
    }
    PublishResult publish(const PostVariant& v, const ConnectedAccount& a = apiAccount(), const SecretMap& k = keys())
    {
        return publishThrough(*adapter, v, a, k, contextFor(QStringLiteral("Flickr")));
    }
    /// The fields of upload `i` as busboy read them (the file left out), and its file part.
    Json uploadParts(qsizetype i) const
    {
        const QList<ReceivedRequest> sent = fake.uploads();
        if (i >= sent.size()) {
            ADD_FAILURE() << "upload " << i << " never reached Flickr";
            return Json::object();
        }
        return busboyParts(sent[i].header("Content-Type"), sent[i].body);
    }
    static TextPairs fieldsOf(const Json& parts)
    {
        TextPairs out;
        for (const Json& f : parts.value("fields", Json::array()))
            out.append({ toQString(f[0].get<std::string>()), toQString(f[1].get<std::string>()) });
        return out;
    }

    /// For the lookup of a retry (`FindPublishedTest`).
    std::shared_ptr<AdapterContext> makeContext() { return contextFor(QStringLiteral("Flickr")); }
    static SecretMap secrets() { return keys(); }

    std::shared_ptr<FlickrAdapter> adapter = std::make_shared<FlickrAdapter>();
    FakeFlickr fake { server };
};

} // namespace pelmora::testing
