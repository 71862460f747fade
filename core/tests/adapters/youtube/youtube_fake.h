#pragma once

// A fake YouTube Data API on 127.0.0.1. The resumable upload keeps its sessions as Google's guide "Resumable
// uploads" (developers.google.com/youtube/v3/guides/using_resumable_upload_protocol) describes them: a POST
// opens a session and answers its address in Location; a PUT carries the bytes from where the session
// stands (a Content-Range that does not start there is refused); an unfinished session answers 308 with a
// Range header of what it holds (none when it holds nothing); a finished one answers the video; a probe
// ("Content-Range: bytes */<total>", no body) answers the same without taking bytes; a gone session
// answers 404. Each transfer can be told to keep only part of its bytes, fail, or drop the connection.
// Answers that are not about sessions come from tests/fixtures/youtube, named after the reference pages
// they follow.

#include "../adapter_fixture.h"

#include <QUrlQuery>

#include <map>

namespace pelmora::testing {

class FakeYouTube : public FakeNetwork<FakeYouTube> {
public:
    static constexpr FakeNetworkShape shape { PELMORA_YOUTUBE_FIXTURES, jsonUTF8, "", methodThenPath };

    /// What one PUT that carries bytes does.
    struct Transfer {
        enum class Mode {
            /// Keeps what arrived; the video when it is whole, else 308.
            take,
            /// Keeps only the first `keep` bytes of what arrived, answers 308.
            takePart,
            /// Keeps nothing, answers `status` with a Google error body.
            fail,
            /// Keeps what arrived (finishing the video when it is whole), then drops the connection.
            resetAfterLastByte,
            /// Keeps the first `keep` bytes, then never answers (the process is ended meanwhile).
            hang,
        };
        Mode mode = Mode::take;
        qint64 keep = 0;
        int status = 503;
    };

    struct Session {
        qint64 total = 0;
        QByteArray received;
        bool finished = false;
        bool gone = false;
        QByteArray metadata;
    };

    explicit FakeYouTube(LoopbackServer& server)
        : FakeNetwork(server)
    {
        m_server.handler([this](const ReceivedRequest& r) {
            if (r.method == "PUT" && pathOf(r) == "/upload/youtube/v3/videos" && !m_transfers.isEmpty()
                && m_transfers.first().mode == Transfer::Mode::hang
                && !r.header("content-range").startsWith("bytes */"))
                return Behaviour::of(Behaviour::Mode::neverAnswer);
            return Behaviour::reply(200);
        });
        m_server.reconsiderWhole([this](const ReceivedRequest& r) -> std::optional<Behaviour> { return answer(r); });
    }

    /// The plans of the next transfers, in turn; afterwards every transfer takes what arrives.
    void transfers(QList<Transfer> plans) { m_transfers = std::move(plans); }
    /// The answers of the next probes, in turn, instead of the session's own state.
    void probes(QList<Behaviour> answers) { m_probes = std::move(answers); }
    /// The Location of the next session opened (a text with "{{base}}" for this server), or none.
    void location(std::optional<QByteArray> text) { m_location = std::move(text); }
    /// Answers the next session POSTs with these instead.
    void sessionRefusals(QList<Behaviour> answers) { m_sessionRefusals = std::move(answers); }

    std::map<QByteArray, Session>& sessions() { return m_sessions; }
    int sessionsOpened() const { return count("POST", "/upload/youtube/v3/videos"); }
    /// The PUTs that carried bytes (probes left out), in order.
    QList<ReceivedRequest> transfersSent() const
    {
        QList<ReceivedRequest> out;
        for (const auto& r : requestsTo("PUT", "/upload/youtube/v3/videos"))
            if (!r.header("content-range").startsWith("bytes */"))
                out.append(r);
        return out;
    }
    QList<ReceivedRequest> probesSent() const
    {
        QList<ReceivedRequest> out;
        for (const auto& r : requestsTo("PUT", "/upload/youtube/v3/videos"))
            if (r.header("content-range").startsWith("bytes */"))
                out.append(r);
        return out;
    }
    /// The video resource of a finished session, as videos.insert answers it.
    QByteArray video(const QByteArray& id, const Session& session) const
    {
        const Json metadata = Json::parse(session.metadata.toStdString(), nullptr, false);
        const Json status = metadata.is_object() && metadata.contains("status") ? metadata["status"] : Json::object();
        return recorded(QStringLiteral("videos_insert.json"),
            { { "id", id },
                { "privacyStatus",
                    privacyOverride.value_or(QByteArray::fromStdString(status.value("privacyStatus", "public"))) },
                { "publishAt", QByteArray::fromStdString(status.value("publishAt", "")) } });
    }

    std::optional<QByteArray> privacyOverride;
    QByteArray token = "ya29.token";

private:
    static Behaviour googleError(int status, const char* reason, const char* message)
    {
        const QByteArray body = QByteArray(R"({"error": {"code": )") + QByteArray::number(status) + R"(, "message": ")"
            + message + R"(", "errors": [{"message": ")" + message + R"(", "domain": "global", "reason": ")" + reason
            + R"("}]}})";
        return json(status, body);
    }

    Behaviour incomplete(const Session& s) const
    {
        Headers headers;
        if (!s.received.isEmpty())
            headers.append({ "Range", "bytes=0-" + QByteArray::number(s.received.size() - 1) });
        return Behaviour::reply(308, {}, headers);
    }

    std::optional<Behaviour> answer(const ReceivedRequest& r)
    {
        const QByteArray path = pathOf(r);
        if (auto scriptedAnswer = scripted(r))
            return scriptedAnswer;
        if (path != "/upload/youtube/v3/videos")
            return json(404, R"({"error": {"code": 404, "message": "Not Found"}})");
        if (r.header("authorization") != "Bearer " + token)
            return googleError(401, "authError", "Invalid Credentials");
        if (r.method == "POST")
            return open(r);
        if (r.method == "PUT")
            return put(r);
        return googleError(405, "methodNotAllowed", "Method not allowed");
    }

    Behaviour open(const ReceivedRequest& r)
    {
        if (!m_sessionRefusals.isEmpty())
            return m_sessionRefusals.takeFirst();
        const QUrlQuery query(QString::fromUtf8(r.target.mid(r.target.indexOf('?') + 1)));
        bool ok = false;
        const qint64 total = r.header("x-upload-content-length").toLongLong(&ok);
        if (query.queryItemValue(QStringLiteral("uploadType")) != u"resumable" || !ok || total <= 0
            || r.header("x-upload-content-type").isEmpty() || !r.header("content-type").startsWith("application/json"))
            return googleError(400, "badRequest", "Bad resumable session request");
        const QByteArray id = "session" + QByteArray::number(m_sessions.size() + 1);
        m_sessions[id]
            = Session { .total = total, .received = {}, .finished = false, .gone = false, .metadata = r.body };
        QByteArray address
            = m_location.value_or("{{base}}/upload/youtube/v3/videos?uploadType=resumable&upload_id=" + id);
        m_location.reset();
        address.replace("{{base}}", base().toUtf8());
        return Behaviour::reply(200, {}, { { "Location", address } });
    }

    Behaviour put(const ReceivedRequest& r)
    {
        const QUrlQuery query(QString::fromUtf8(r.target.mid(r.target.indexOf('?') + 1)));
        const QByteArray id = query.queryItemValue(QStringLiteral("upload_id")).toUtf8();
        auto it = m_sessions.find(id);
        if (it == m_sessions.end() || it->second.gone)
            return googleError(404, "notFound", "Upload session not found");
        Session& s = it->second;
        const QByteArray range = r.header("content-range");
        if (range.startsWith("bytes */")) {
            if (!r.body.isEmpty() || range.mid(8).toLongLong() != s.total)
                return googleError(400, "badRequest", "A status request carries no bytes and names the total");
            if (!m_probes.isEmpty())
                return m_probes.takeFirst();
            return s.finished ? json(200, video(id, s)) : incomplete(s);
        }
        if (s.finished)
            return json(200, video(id, s));
        // The bytes must go on from where the session stands, as far as the file's end.
        const qint64 start = range.isEmpty() ? 0 : range.mid(6, range.indexOf('-') - 6).toLongLong();
        const QByteArray expectedRange = start == 0 && range.isEmpty() ? QByteArray()
                                                                       : "bytes " + QByteArray::number(start) + '-'
                + QByteArray::number(s.total - 1) + '/' + QByteArray::number(s.total);
        if (start != s.received.size() || range != expectedRange || start + r.body.size() != s.total)
            return googleError(400, "badRequest", "The Content-Range does not continue the upload");
        const Transfer plan = m_transfers.isEmpty() ? Transfer {} : m_transfers.takeFirst();
        switch (plan.mode) {
        case Transfer::Mode::take:
            s.received += r.body;
            break;
        case Transfer::Mode::takePart:
            s.received += r.body.left(plan.keep);
            return incomplete(s);
        case Transfer::Mode::fail:
            return googleError(plan.status, "backendError", "Backend Error");
        case Transfer::Mode::resetAfterLastByte:
            s.received += r.body;
            s.finished = s.received.size() == s.total;
            return Behaviour::of(Behaviour::Mode::resetMidBody);
        case Transfer::Mode::hang:
            s.received += r.body.left(plan.keep);
            return Behaviour::of(Behaviour::Mode::neverAnswer);
        }
        if (s.received.size() < s.total)
            return incomplete(s);
        s.finished = true;
        return json(200, video(id, s));
    }

    std::map<QByteArray, Session> m_sessions;
    QList<Transfer> m_transfers;
    QList<Behaviour> m_probes;
    QList<Behaviour> m_sessionRefusals;
    std::optional<QByteArray> m_location;
};

} // namespace pelmora::testing
