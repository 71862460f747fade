#pragma once

// A fake Inkbunny on 127.0.0.1: the sign-in, upload, edit and sign-out endpoints answering from the recorded
// answers of tests/fixtures/inkbunny, each named after the section of Inkbunny's API documentation it follows,
// and the adapter at the fake's host on the test's clock. Every multipart body is read back by busboy, a judge
// nobody here wrote.

#include "../adapter_fixture.h"

#include "adapters/inkbunny/inkbunny_adapter.h"
#include "util/form_encoding.h"
#include "util/json.h"
#include "wait_for.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace pelmora::testing {

/// Inkbunny's answers by "<method> <path>"; an unknown address is Inkbunny's 404 page.
class FakeInkbunny : public FakeNetwork<FakeInkbunny> {
public:
    static constexpr FakeNetworkShape shape { PELMORA_INKBUNNY_FIXTURES, "application/json", "", methodThenPath };

    explicit FakeInkbunny(LoopbackServer& server)
        : FakeNetwork(server)
    {
        answerScriptedElse([](const ReceivedRequest&) {
            return Behaviour::reply(
                404, "<html><body>Page not found</body></html>", { { "Content-Type", "text/html" } });
        });
    }
    Behaviour signedIn(const QByteArray& sid = "9ab4c3e2f1", const QByteArray& userId = "48392") const
    {
        return fixture(QStringLiteral("api_login_ok.json"), 200, { { "sid", sid }, { "user_id", userId } });
    }
    Behaviour uploaded(const QByteArray& id) const
    {
        return fixture(QStringLiteral("api_upload_ok.json"), 200, { { "sid", "9ab4c3e2f1" }, { "id", id } });
    }
    Behaviour edited(const QByteArray& id) const
    {
        return fixture(QStringLiteral("api_editsubmission_ok.json"), 200, { { "sid", "9ab4c3e2f1" }, { "id", id } });
    }
    /// A refusal in the body; Inkbunny sends it with status 200.
    Behaviour refused(const QByteArray& code, const QByteArray& message, int status = 200) const
    {
        return fixture(QStringLiteral("api_error.json"), status, { { "code", code }, { "message", message } });
    }
    QList<ReceivedRequest> uploads() const { return requestsTo("POST", "/api_upload.php"); }
    QList<ReceivedRequest> edits() const { return requestsTo("POST", "/api_editsubmission.php"); }
    /// The form fields of a URL-encoded request, in order.
    static TextPairs formOf(const ReceivedRequest& r) { return decodeForm(QString::fromUtf8(r.body)); }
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

class InkbunnyTest : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        InkbunnyHosts hosts;
        hosts.api = QUrl(fake.base());
        hosts.web = QUrl(fake.base());
        adapter->setHosts(hosts);
        adapter->setClock(time.clock());
    }

    static ConnectedAccount apiAccount()
    {
        ConnectedAccount a = accountOf(QStringLiteral("inkbunny:48392"), QStringLiteral("inkbunny"),
            PlatformTier::openApi, QStringLiteral("Vyxen"));
        a.config = Json { { "username", "Vyxen" }, { "userId", "48392" } };
        return a;
    }
    static SecretMap session() { return SecretMap { { QStringLiteral("sid"), QStringLiteral("9ab4c3e2f1") } }; }
    /// An artwork post with its files and four keywords.
    static PostVariant artwork(MediaList files, const QString& text = QStringLiteral("Fox in the snow\nInk and wash"))
    {
        PostVariant v = post(text);
        v.title = QStringLiteral("Fox in the snow");
        v.media = std::move(files);
        v.artwork = ArtworkDetails {};
        v.tags = { QStringLiteral("fox"), QStringLiteral("snow"), QStringLiteral("ink"), QStringLiteral("winter") };
        return v;
    }
    PublishResult publish(
        const PostVariant& v, const ConnectedAccount& a = apiAccount(), const SecretMap& k = session())
    {
        return publishThrough(*adapter, v, a, k, contextFor(QStringLiteral("Inkbunny")));
    }
    Json uploadParts(qsizetype i) const
    {
        const QList<ReceivedRequest> sent = fake.uploads();
        if (i >= sent.size()) {
            ADD_FAILURE() << "upload " << i << " never reached Inkbunny";
            return Json::object();
        }
        return busboyParts(sent[i].header("Content-Type"), sent[i].body);
    }

    /// For the lookup of a retry (`FindPublishedTest`).
    std::shared_ptr<AdapterContext> makeContext() { return contextFor(QStringLiteral("Inkbunny")); }
    static SecretMap secrets() { return session(); }

    std::shared_ptr<InkbunnyAdapter> adapter = std::make_shared<InkbunnyAdapter>();
    FakeInkbunny fake { server };
};

/// The first value of `name` among `pairs`; none when it is not there.
inline std::optional<QString> valueOf(const TextPairs& pairs, const QString& name)
{
    for (const auto& [key, value] : pairs)
        if (key == name)
            return value;
    return std::nullopt;
}

} // namespace pelmora::testing
