/*
 * Lets the DeviantArt tests drive the real adapter against a local HTTP server. A test scripts
 * routes with answers built by the fake, makes the adapter call, and then reads the received
 * requests back. The test class supplies the account, secrets and posts that fit those answers,
 * and runs a post through the adapter with a context of its own. Uploads are decoded by a separate
 * Node process, so the form is judged by an independent parser. The server keeps its requests for
 * the whole test, so counts add up over several calls.
 */
#pragma once

// A fake DeviantArt on 127.0.0.1: the REST endpoints answering from the recorded answers of
// tests/fixtures/deviantart, each named after the page of DeviantArt's API documentation it follows, and the
// adapter at the fake's hosts on the test's clock. busboy reads every multipart body back.

#include "../adapter_fixture.h"

#include "adapters/deviantart/deviantart_adapter.h"
#include "util/json.h"
#include "wait_for.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace pelmora::testing {

/// DeviantArt's answers by "<method> <path>"; an unknown address is DeviantArt's JSON 404.
class FakeDeviantArt : public FakeNetwork<FakeDeviantArt> {
public:
    static constexpr FakeNetworkShape shape { PELMORA_DEVIANTART_FIXTURES, "application/json", "/api/v1/oauth2",
        methodThenPath };

    explicit FakeDeviantArt(LoopbackServer& server)
        : FakeNetwork(server)
    {
        answerScriptedElse([](const ReceivedRequest&) {
            return json(404, R"({"error":"invalid_request","error_description":"Unknown endpoint.","status":"error"})");
        });
    }
    Behaviour whoami(
        const QByteArray& username = "pelmora-artist", const QByteArray& userid = "\"09A4052F-B6B5\"") const
    {
        // The user id may have to be a JSON null, which a placeholder inside quotes cannot give.
        // The quotes are therefore replaced along with it: the default argument brings its own
        // quotes, while "null" leaves a bare null.
        QByteArray body = recorded(QStringLiteral("user_whoami.json"), { { "username", username } });
        body.replace("\"{{userid}}\"", userid);
        return json(200, body);
    }
    Behaviour submitted(const QByteArray& itemId) const
    {
        return fixture(QStringLiteral("stash_submit.json"), 200, { { "itemid", itemId } });
    }
    Behaviour published(const QByteArray& uuid, const QByteArray& slug = "harbour-at-dusk") const
    {
        // The adapter takes the uuid as the post's remote id. The slug and the number end the
        // work's address, as in "harbour-at-dusk-1043215".
        return fixture(QStringLiteral("stash_publish.json"), 200,
            { { "uuid", uuid }, { "slug", slug }, { "deviationid", "1043215" } });
    }
    Behaviour refused(int status, const QByteArray& error, const QByteArray& description,
        const QByteArray& code = "null", Headers headers = {}) const
    {
        // Every refusal has the same recorded shape, so differences between the adapter's messages
        // can come only from the status, error, description and code given here.
        return fixture(QStringLiteral("errors.json"), status,
            { { "error", error }, { "description", description }, { "code", code } }, std::move(headers));
    }
    /// The gallery listing deviations: uuid, title, publish time.
    Behaviour gallery(const QList<std::tuple<QByteArray, QByteArray, DateTime>>& deviations) const
    {
        QByteArrayList rows;
        // Ids and titles go into the JSON unescaped, so they must hold no quotes or backslashes.
        // The time is a quoted string of whole seconds: 1500 ms becomes "1".
        for (const auto& [id, title, at] : deviations)
            rows.append("{\"deviationid\":\"" + id + "\",\"url\":\"https://www.deviantart.com/pelmora-artist/art/" + id
                + "\",\"title\":\"" + title + "\",\"published_time\":\""
                + QByteArray::number(at.millisecondsSinceEpoch() / 1000) + "\"}");
        return fixture(QStringLiteral("gallery_all.json"), 200, { { "results", rows.join(',') } });
    }
    /// The Sta.sh delta listing items: id, title, creation time; an empty title lists a removed item.
    Behaviour stash(const QList<std::tuple<QByteArray, QByteArray, DateTime>>& items) const
    {
        QByteArrayList rows;
        for (const auto& [id, title, at] : items) {
            const QByteArray metadata = title.isEmpty()
                ? QByteArray("null")
                : QByteArray("{\"title\":\"" + title
                    + "\",\"creation_time\":" + QByteArray::number(at.millisecondsSinceEpoch() / 1000) + "}");
            // The item id is written as a bare number, so it has to consist of digits, such as
            // "42"; the gallery's ids are quoted and can be any word. The creation time is a bare
            // number as well.
            rows.append(QByteArray("{\"itemid\":" + id + ",\"stackid\":74823517019457,\"metadata\":" + metadata + "}"));
        }
        return fixture(QStringLiteral("stash_delta.json"), 200, { { "entries", rows.join(',') } });
    }
    QList<ReceivedRequest> submits() const { return requestsTo("POST", "/stash/submit"); }
    QList<ReceivedRequest> publishes() const { return requestsTo("POST", "/stash/publish"); }
};

/// busboy's reading of a multipart body: {"fields": [[name, value]...], "files": [...], "order": [...]}, or
/// {"error": text}.
inline Json busboyParts(const QByteArray& contentType, const QByteArray& body)
{
    QProcess node;
    auto env = QProcessEnvironment::systemEnvironment();
    // The process gets this environment in place of its inherited one, so the variable is added to
    // a copy of the system's. NODE_PATH is where Node looks for modules such as busboy.
    env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(PELMORA_NODE_MODULES));
    node.setProcessEnvironment(env);
    // The content type holds the boundary that separates the parts, and the body cannot be split
    // without it. It goes as an argument, leaving standard input for the body.
    node.start(
        QStringLiteral(PELMORA_NODE), { QStringLiteral(PELMORA_MULTIPART_PEER), QString::fromLatin1(contentType) });
    if (!node.waitForStarted(processHangLimitMs))
        return Json { { "error", "node did not start" } };
    node.write(body);
    // Closing the channel marks the end of the body. Without it the script could wait for more
    // input until the time limit.
    node.closeWriteChannel();
    node.waitForFinished(processHangLimitMs);
    // With exceptions switched off, output that is not JSON gives a discarded value instead of
    // throwing out of the test.
    return Json::parse(node.readAllStandardOutput().toStdString(), nullptr, false);
}

class DeviantArtTest : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        DeviantArtHosts hosts;
        hosts.api = QUrl(fake.base());
        hosts.web = QUrl(fake.base());
        adapter->setHosts(hosts);
        // Token expiry is judged by the test's clock and not the real one; otherwise the fixed
        // dates in secrets() would sooner or later be in the past.
        adapter->setClock(time.clock());
    }

    // The ids agree with the default whoami answer, so this is the account that a sign-in against
    // the fake would produce.
    static ConnectedAccount apiAccount()
    {
        ConnectedAccount a = accountOf(QStringLiteral("deviantart:09A4052F-B6B5"), QStringLiteral("deviantart"),
            PlatformTier::byokApi, QStringLiteral("pelmora-artist"));
        a.config = Json { { "clientId", "12345" }, { "redirectUri", "http://127.0.0.1:52771/callback" },
            { "userId", "09A4052F-B6B5" } };
        return a;
    }
    // The expiry is an hour after the test clock's start, so a publish needs no renewal.
    static SecretMap secrets()
    {
        return { { QStringLiteral("access_token"), QStringLiteral("Alph4-access") },
            { QStringLiteral("refresh_token"), QStringLiteral("Refr3sh-token") },
            { QStringLiteral("expires_at"), QStringLiteral("2026-03-01T13:00:00.000Z") },
            { QStringLiteral("token_type"), QStringLiteral("Bearer") } };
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
    // Each call gets a new context, so a second call stands for a separate run. Passing empty
    // secrets stands for an account that is not signed in.
    PublishResult publish(
        const PostVariant& v, const ConnectedAccount& a = apiAccount(), const SecretMap& k = secrets())
    {
        return publishThrough(*adapter, v, a, k, contextFor(QStringLiteral("DeviantArt")));
    }
    Json submitParts(qsizetype i = 0) const
    {
        const QList<ReceivedRequest> sent = fake.submits();
        // An upload that was never made is reported as a failure of the test, and an empty object
        // is returned so that the list is not read out of range.
        if (i >= sent.size()) {
            ADD_FAILURE() << "upload " << i << " never reached Sta.sh";
            return Json::object();
        }
        return busboyParts(sent[i].header("Content-Type"), sent[i].body);
    }

    /// For the lookup of a retry (`FindPublishedTest`).
    std::shared_ptr<AdapterContext> makeContext(std::shared_ptr<AuthBroker> broker = nullptr)
    {
        return contextFor(QStringLiteral("DeviantArt"), {}, std::move(broker));
    }

    std::shared_ptr<DeviantArtAdapter> adapter = std::make_shared<DeviantArtAdapter>();
    // The server belongs to the base class and so exists before this member is built; the fake
    // keeps answering on it for the whole test.
    FakeDeviantArt fake { server };
};

} // namespace pelmora::testing
