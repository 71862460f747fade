#pragma once

// A fake TikTok Content Posting API on 127.0.0.1 answering from the recorded answers of tests/fixtures/tiktok,
// each named after the page of TikTok's documentation it follows, as strict as those pages: every API call
// carries "Authorization: Bearer <token>" and a JSON body "application/json; charset=UTF-8", else TikTok's
// envelope refuses it; the upload address takes PUTs with "Content-Range: bytes <first>-<last>/<total>" and
// a video type, answers 206 for a partial chunk and 201 for the last, and refuses any credential. Beside it,
// TikTok's sign-in in front of the OAuth 2 server of the sign-in tests.

#include "../adapter_fixture.h"
#include "wait_for.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <vector>

namespace pelmora::testing {

class FakeTikTok : public FakeNetwork<FakeTikTok> {
public:
    static constexpr FakeNetworkShape shape { PELMORA_TIKTOK_FIXTURES, jsonUTF8, "", pathThenMethod };

    static constexpr const char* uploadPath = "/upload/";
    QByteArray token = "act.1d1021d2aee3d41fee2d2add43456badMFZnrhFhfWotu3Ecuiuka27L56lr";

    explicit FakeTikTok(LoopbackServer& server)
        : FakeNetwork(server)
    {
        m_server.handler([this](const ReceivedRequest& r) {
            if (pathOf(r) == uploadPath)
                return uploadAnswer(r);
            if (r.header("Authorization") != "Bearer " + token)
                return refusal(401, "access_token_invalid", "The access token is invalid or not found in the request.");
            if (r.method == "POST" && r.header("Content-Type") != shape.contentType)
                return refusal(400, "invalid_param", "Content-Type must be application/json; charset=UTF-8");
            if (auto answer = scripted(r))
                return *answer;
            return refusal(404, "not_found", "Not Found");
        });
    }

    /// Overrides the upload address's own answers, in turn.
    void onUpload(QList<Behaviour> answers) { route("PUT", uploadPath, std::move(answers)); }

    QString uploadUrl() const { return base() + QString::fromLatin1(uploadPath) + QStringLiteral("?upload_id=67890"); }

    Behaviour creatorInfo(const QByteArray& levels = R"(["PUBLIC_TO_EVERYONE","MUTUAL_FOLLOW_FRIENDS","SELF_ONLY"])",
        int maxSeconds = 600, bool commentsOff = false, const QByteArray& username = "tiktoker") const
    {
        return fixture(QStringLiteral("query_creator_info.json"), 200,
            { { "levels", levels }, { "max_seconds", QByteArray::number(maxSeconds) },
                { "comments_off", commentsOff ? "true" : "false" }, { "username", username } });
    }
    Behaviour videoInit(const QString& upload = {}) const
    {
        return fixture(QStringLiteral("direct_post_video_init.json"), 200,
            { { "upload_url", (upload.isEmpty() ? uploadUrl() : upload).toUtf8() } });
    }
    Behaviour inboxInit() const
    {
        return fixture(QStringLiteral("upload_video_inbox_init.json"), 200, { { "upload_url", uploadUrl().toUtf8() } });
    }
    Behaviour status(const QByteArray& status, const QByteArray& postIds = "[]", const QByteArray& reason = "") const
    {
        return fixture(QStringLiteral("get_post_status.json"), 200,
            { { "status", status }, { "post_ids", postIds }, { "reason", reason } });
    }
    Behaviour refusal(int status, const QByteArray& code, const QByteArray& message) const
    {
        return json(status,
            R"({"data":{},"error":{"code":")" + code + R"(","message":")" + message
                + R"(","log_id":"202212081823340102231031450000FAKE"}})");
    }

    /// The PUTs that reached the upload address, in order.
    QList<ReceivedRequest> uploads() const { return requestsTo(uploadPath, "PUT"); }

    static constexpr const char* creatorPath = "/v2/post/publish/creator_info/query/";
    static constexpr const char* videoInitPath = "/v2/post/publish/video/init/";
    static constexpr const char* inboxInitPath = "/v2/post/publish/inbox/video/init/";
    static constexpr const char* contentInitPath = "/v2/post/publish/content/init/";
    static constexpr const char* statusPath = "/v2/post/publish/status/fetch/";

private:
    Behaviour uploadAnswer(const ReceivedRequest& r)
    {
        // The upload address is authorised by itself: a credential sent there is a leak.
        if (!r.header("Authorization").isEmpty())
            return Behaviour::reply(400, "credential sent to the upload address");
        if (auto answer = scripted(r))
            return *answer;
        static const QRegularExpression range(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+)$"));
        const auto m = range.match(QString::fromLatin1(r.header("Content-Range")));
        if (!m.hasMatch() || !r.header("Content-Type").startsWith("video/"))
            return Behaviour::reply(400);
        const qint64 last = m.captured(2).toLongLong();
        const qint64 total = m.captured(3).toLongLong();
        return Behaviour::reply(last + 1 == total ? 201 : 206);
    }
};

/// The hexadecimal SHA-256 of `text` as coreutils' sha256sum prints it: the judge of TikTok's PKCE challenge.
inline QString sha256sum(const QString& text)
{
    QProcess tool;
    tool.start(QStringLiteral("sha256sum"), {});
    if (!tool.waitForStarted(30000))
        return QStringLiteral("sha256sum did not start");
    tool.write(text.toLatin1());
    tool.closeWriteChannel();
    tool.waitForFinished(30000);
    return QString::fromLatin1(tool.readAllStandardOutput()).section(u' ', 0, 0);
}

/// TikTok's sign-in (tiktok_sign_in_server.js): the OAuth 2 server of the sign-in tests behind a front
/// that takes TikTok's client key and hexadecimal challenge.
class TikTokSignInServer {
public:
    TikTokSignInServer()
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(PELMORA_NODE_MODULES));
        m_process.setProcessEnvironment(env);
        m_process.start(
            QStringLiteral(PELMORA_NODE), { QStringLiteral(PELMORA_TIKTOK_TEST_DIR "/tiktok_sign_in_server.js") });
        m_process.waitForStarted(processHangLimitMs);
        waitUntil(
            [this] {
                readLines();
                return m_port != 0 || m_process.state() != QProcess::Running;
            },
            std::chrono::milliseconds(processHangLimitMs));
    }
    ~TikTokSignInServer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    int port() const { return m_port; }
    QUrl url(const QString& path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)); }
    std::size_t tokenCount()
    {
        readLines();
        return m_tokens.size();
    }
    /// The last token request, once the server has reported more than `seen`.
    Json tokenRequestAfter(std::size_t seen)
    {
        const bool reported = waitUntil([&] {
            readLines();
            return m_tokens.size() > seen || m_process.state() != QProcess::Running;
        });
        if (!reported || m_tokens.size() <= seen) {
            ADD_FAILURE() << "the sign-in server did not report the token request";
            return Json::object();
        }
        return m_tokens.back();
    }

private:
    void readLines()
    {
        while (m_process.canReadLine()) {
            const Json line = Json::parse(m_process.readLine().toStdString(), nullptr, false);
            if (line.contains("port"))
                m_port = line["port"].get<int>();
            if (line.contains("token"))
                m_tokens.push_back(line["token"]);
        }
    }
    QProcess m_process;
    int m_port = 0;
    std::vector<Json> m_tokens;
};

} // namespace pelmora::testing
