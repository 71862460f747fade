#pragma once

// A fake Pinterest API v5 on 127.0.0.1 answering from the recorded answers of tests/fixtures/pinterest, each named
// after the page of Pinterest's API reference it follows, with the storage that takes a video upload beside it.
// Scripted routes answer first; otherwise the fake keeps the Pins it was asked to create, as strict as the
// reference: a Pin needs a board that exists and a media source, a video Pin a media upload that succeeded, and
// the storage takes no sign-in.

#include "../adapter_fixture.h"

#include "multipart_parts.h"

#include <QSet>

namespace pelmora::testing {

class FakePinterest : public FakeNetwork<FakePinterest> {
public:
    static constexpr FakeNetworkShape shape { PELMORA_PINTEREST_FIXTURES, "application/json", "/v5", pathThenMethod };

    struct Pin {
        QString id;
        QString boardId;
        Json body;
        DateTime createdAt;
    };

    FakePinterest(LoopbackServer& server, std::function<DateTime()> now)
        : FakeNetwork(server)
        , m_now(std::move(now))
    {
        m_server.handlerOfWholeRequests([this](const ReceivedRequest& r) {
            if (auto scriptedAnswer = scripted(r))
                return *scriptedAnswer;
            return kept(r);
        });
    }
    /// Scripts the storage's answers.
    void onStorage(QList<Behaviour> answers) { script("POST", "/storage/upload", std::move(answers)); }
    /// The uploads that reached the storage.
    QList<ReceivedRequest> storageRequests() const { return requestsMatching("POST", "/storage/upload"); }
    /// The storage address a registration hands out.
    QByteArray storage() const { return base().toUtf8() + "/storage/upload"; }

    QSet<QString> boards { QStringLiteral("549755885175") };
    QList<Pin> pins;
    /// Whether the video reached the storage.
    bool uploaded = false;
    /// The media status before the upload, and after it.
    QByteArray statusAfterUpload = "succeeded";
    /// Keeps the Pin, then answers the Pin request this way (a connection that breaks after the Pin was made).
    std::optional<Behaviour> afterPin;
    /// Answers the next Pin request this way without making the Pin (a request cut off before Pinterest took it).
    std::optional<Behaviour> insteadOfPin;

private:
    static Behaviour error(int status, const char* code, const char* message)
    {
        return json(status, QByteArray("{\"code\": ") + code + ", \"message\": \"" + message + "\"}");
    }

    Behaviour kept(const ReceivedRequest& r)
    {
        const QByteArray path = pathOf(r);
        if (path == "/storage/upload") {
            if (!r.header("authorization").isEmpty())
                return Behaviour::reply(400, "<Error><Code>InvalidArgument</Code></Error>");
            uploaded = true;
            return Behaviour::reply(204);
        }
        if (r.header("authorization") != "Bearer pin-access-1")
            return error(401, "2", "Authentication failed.");
        if (r.method == "POST" && path == "/v5/media")
            return FakeNetwork::fixture(QStringLiteral("media-create.json"), 201, { { "upload_url", storage() } });
        if (r.method == "GET" && path == "/v5/media/12345")
            return FakeNetwork::fixture(QStringLiteral("media-get.json"), 200,
                { { "status", uploaded ? statusAfterUpload : QByteArray("registered") } });
        if (r.method == "POST" && path == "/v5/pins")
            return createPin(r);
        if (r.method == "GET" && path.startsWith("/v5/boards/") && path.endsWith("/pins"))
            return listPins(path.mid(11, path.size() - 16));
        return error(404, "404", "Not found");
    }

    Behaviour createPin(const ReceivedRequest& r)
    {
        const Json body = Json::parse(r.body.toStdString(), nullptr, false);
        if (!body.is_object() || !body.contains("board_id") || !body.contains("media_source"))
            return error(400, "1", "Invalid request body");
        const QString board = toQString(body["board_id"].get<std::string>());
        if (!boards.contains(board))
            return FakeNetwork::fixture(QStringLiteral("error-board_not_found.json"), 404);
        const Json& source = body["media_source"];
        if (source.value("source_type", "") == "video_id" && (source.value("media_id", "") != "12345" || !uploaded))
            return error(400, "1", "Media not ready");
        if (insteadOfPin) {
            const Behaviour answer = *insteadOfPin;
            insteadOfPin.reset();
            return answer;
        }
        const QString id = QString::number(813744226420795884LL + pins.size());
        pins.append({ id, board, body, m_now() });
        if (afterPin)
            return *afterPin;
        return json(201, QByteArray("{\"id\": \"") + id.toUtf8() + "\", \"board_id\": \"" + board.toUtf8() + "\"}");
    }

    Behaviour listPins(const QByteArray& board)
    {
        Json items = Json::array();
        for (auto it = pins.crbegin(); it != pins.crend(); ++it) {
            if (it->boardId.toUtf8() != board)
                continue;
            items.push_back(
                Json { { "id", toStd(it->id) }, { "created_at", it->createdAt.toUtc().toIso8601().toStdString() },
                    { "title", it->body.value("title", "") }, { "description", it->body.value("description", "") },
                    { "link", it->body.value("link", "") }, { "board_id", toStd(it->boardId) } });
        }
        return json(200, QByteArray::fromStdString(Json { { "items", items }, { "bookmark", nullptr } }.dump()));
    }

    std::function<DateTime()> m_now;
};

} // namespace pelmora::testing
