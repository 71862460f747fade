#pragma once

// A fake Dribbble on 127.0.0.1: the API's user, shot creation and shot listing answering from the recorded
// answers of tests/fixtures/dribbble, each named after the page of Dribbble's API documentation it follows;
// the adapter at the fake's hosts on the test's clock. Every multipart body is read back by busboy, a judge
// nobody here wrote.

#include "../adapter_fixture.h"

#include "adapters/dribbble/dribbble_adapter.h"
#include "util/json.h"
#include "wait_for.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <tuple>

namespace pelmora::testing {

/// Dribbble's answers by "<method> <path>"; an unknown address is Dribbble's 404 answer.
class FakeDribbble : public FakeNetwork<FakeDribbble> {
public:
    static constexpr FakeNetworkShape shape { PELMORA_DRIBBBLE_FIXTURES, "application/json; charset=utf-8", "/v2",
        methodThenPath };

    explicit FakeDribbble(LoopbackServer& server)
        : FakeNetwork(server)
    {
        answerScriptedElse([](const ReceivedRequest&) {
            return Behaviour::reply(404, R"({"message":"Not found"})", { { "Content-Type", "application/json" } });
        });
    }
    Behaviour user(const QByteArray& name = "Dan Cederholm", const QByteArray& canUpload = "true") const
    {
        return fixture(QStringLiteral("user.json"), 200, { { "name", name }, { "can_upload_shot", canUpload } });
    }
    /// A created shot: 202 with its address in Location (none when `location` is empty).
    Behaviour created(const QByteArray& location) const
    {
        QList<std::pair<QByteArray, QByteArray>> headers;
        if (!location.isEmpty())
            headers.append({ "Location", location });
        return Behaviour::reply(202, {}, headers);
    }
    Behaviour createdShot(const QByteArray& id) const
    {
        return created("https://api.dribbble.com/v2/shots/" + id + "-Harbour-at-dusk");
    }
    /// The listing of `shots`: id, title, publish time; newest first as Dribbble lists them.
    Behaviour listed(const QList<std::tuple<QByteArray, QByteArray, DateTime>>& shots) const
    {
        QByteArrayList rows;
        for (const auto& [id, title, at] : shots)
            rows.append(R"({"id":)" + id + R"(,"title":")" + title + R"(","published_at":")" + at.toTimestamp().toUtf8()
                + R"(","html_url":"https://dribbble.com/shots/)" + id + R"("})");
        return fixture(QStringLiteral("shots_list.json"), 200, { { "shots", rows.join(',') } });
    }
    QList<ReceivedRequest> shots() const { return requestsTo("POST", "/shots"); }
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

class DribbbleTest : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        DribbbleHosts hosts;
        hosts.api = QUrl(fake.base());
        hosts.web = QUrl(fake.base());
        adapter->setHosts(hosts);
        adapter->setClock(time.clock());
    }

    static ConnectedAccount apiAccount()
    {
        ConnectedAccount a = accountOf(QStringLiteral("dribbble:1"), QStringLiteral("dribbble"), PlatformTier::byokApi,
            QStringLiteral("Dan Cederholm"));
        a.profileUrl = QStringLiteral("https://dribbble.com/simplebits");
        a.config = Json { { "clientId", "c1" }, { "redirectUri", "http://127.0.0.1:52771/callback" },
            { "canUploadShot", true } };
        return a;
    }
    static SecretMap token()
    {
        return SecretMap { { QStringLiteral("access_token"), QStringLiteral("dr-token") },
            { QStringLiteral("token_type"), QStringLiteral("bearer") } };
    }
    /// A shot-sized image.
    static MediaAttachment shot(const QString& id, std::int64_t width = 800, std::int64_t height = 600,
        const QString& mime = QStringLiteral("image/png"), std::int64_t size = 1000)
    {
        MediaAttachment m = media(id, mime, size);
        m.fileName = id + (mime == u"image/gif" ? QStringLiteral(".gif") : QStringLiteral(".png"));
        m.width = width;
        m.height = height;
        return m;
    }
    static PostVariant artwork(MediaList files, const QString& text = QStringLiteral("Harbour at dusk\nOil on board"))
    {
        PostVariant v = post(text);
        v.title = QStringLiteral("Harbour at dusk");
        v.media = std::move(files);
        v.artwork = ArtworkDetails {};
        v.tags = { QStringLiteral("harbour"), QStringLiteral("oil painting") };
        return v;
    }
    PublishResult publish(const PostVariant& v, const ConnectedAccount& a = apiAccount(), const SecretMap& k = token())
    {
        return publishThrough(*adapter, v, a, k, contextFor(QStringLiteral("Dribbble")));
    }
    Json shotParts(qsizetype i) const
    {
        const QList<ReceivedRequest> sent = fake.shots();
        if (i >= sent.size()) {
            ADD_FAILURE() << "shot " << i << " never reached Dribbble";
            return Json::object();
        }
        return busboyParts(sent[i].header("Content-Type"), sent[i].body);
    }

    /// For the lookup of a retry (`FindPublishedTest`).
    std::shared_ptr<AdapterContext> makeContext() { return contextFor(QStringLiteral("Dribbble")); }
    static SecretMap secrets() { return token(); }

    std::shared_ptr<DribbbleAdapter> adapter = std::make_shared<DribbbleAdapter>();
    FakeDribbble fake { server };
};

} // namespace pelmora::testing
