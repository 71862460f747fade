// AT Protocol (XRPC) answers: sessions, DID documents, profiles, handles, record references, blobs, video
// jobs, service tokens, link-preview pages, and the error bodies and rate-limit heads of refusals with the
// publish errors made from them. Every call reads the same scripted answers.

#include "support/fuzz_http.h"

#include "adapters/bluesky/bluesky_api.h"
#include "util/json.h"

using namespace pelmora;
using namespace Qt::StringLiterals;
using fuzz::check;

namespace {

const QUrl service(u"https://pds.example"_s);
const QUrl videoService(u"https://video.example"_s);
const DateTime now = DateTime::utc(2026, 3, 1, 12);

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"https" || scheme == u"http") && !url.host().isEmpty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto answers = fuzz::answersOf(data, size);
    {
        fuzz::ScriptedServer server(answers);
        if (const auto session = server.run(BlueskyApi::createSession(server.adapterContext(), service, u"lea.example"_s, u"pw"_s))) {
            check(!session->accessJwt.isEmpty() && !session->refreshJwt.isEmpty() && !session->did.isEmpty(),
                  "a session has both tokens and a DID");
            if (session->pds)
                check(isWebAddress(*session->pds), "a session's server is a web address", session->pds->toString());
        }
    }
    {
        fuzz::ScriptedServer server(answers);
        server.run(BlueskyApi::refreshSession(server.adapterContext(), service, u"refresh"_s));
    }
    {
        fuzz::ScriptedServer server(answers);
        BlueskyApi api(server.adapterContext(), service, u"access"_s, videoService, server.time.delay());
        server.run(api.getProfile(u"did:plc:abc"_s));
        server.run(api.resolveHandle(u"lea.example"_s));
        server.run(api.getPostRef(u"at://did:plc:abc/app.bsky.feed.post/3k"_s));
        server.run(api.uploadBlob(QByteArrayLiteral("GIF89a"), u"image/gif"_s));
    }
    {
        fuzz::ScriptedServer server(answers);
        BlueskyApi api(server.adapterContext(), service, u"access"_s, videoService, server.time.delay());
        server.run(api.getServiceAuth(u"did:web:video.example"_s, now.add(std::chrono::minutes(30))));
        server.run(api.uploadVideo(QByteArrayLiteral("\0\0\0\x18" "ftypmp42"), u"did:plc:abc"_s, u"v.mp4"_s));
    }
    {
        fuzz::ScriptedServer server(answers);
        BlueskyApi api(server.adapterContext(), service, u"access"_s, videoService, server.time.delay());
        const Json record = {{"$type", "app.bsky.feed.post"}, {"text", "Hello"}, {"createdAt", "2026-03-01T12:00:00.000Z"}};
        server.run(api.createPost(u"did:plc:abc"_s, record, u"3kabc"_s));
        server.run(api.fetchLinkPreview(QUrl(u"https://example.org/page"_s)));
    }
    for (const auto& answer : answers) {
        const PelmoraResponse response = fuzz::responseOf(answer, service.resolved(QUrl(u"/xrpc/com.atproto.repo.createRecord"_s)));
        xrpcErrorCode(response);
        xrpcMessage(response);
        rateLimitResetIn(response, now);
        mapBlueskyFailure(HttpFailure(response), now);
        if (const auto doc = response.json()) {
            if (const auto pds = pdsFromDidDoc(*doc))
                check(isWebAddress(*pds), "a DID document's server is a web address", pds->toString());
            try {
                BlueskySession::fromJson(*doc);
            } catch (const JsonReadException&) {
            }
        }
        parseLinkPreview(u"https://example.org/page"_s, response.body());
    }
    return 0;
}
