// AT Protocol (XRPC) answers: sessions, DID documents, profiles, handles, record references, blobs, video
// jobs, service tokens, link-preview pages, and the error bodies and rate-limit heads of refusals with the
// publish errors made from them. Every call reads the same scripted answers.

#include "support/fuzz_http.h"

#include "adapters/bluesky/bluesky_api.h"
#include "util/json.h"

using namespace pelmora;
using fuzz::check;

namespace {

// Names under the reserved .example ending belong to no real server; the replies come from the
// script.
const QUrl service(QStringLiteral("https://pds.example"));
const QUrl videoService(QStringLiteral("https://video.example"));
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
        // Creating a session needs no api object, since there is no access token yet; the context
        // and the service address are passed in directly.
        if (const auto session = server.run(BlueskyApi::createSession(
                server.adapterContext(), service, QStringLiteral("lea.example"), QStringLiteral("pw")))) {
            check(!session->accessJwt.isEmpty() && !session->refreshJwt.isEmpty() && !session->did.isEmpty(),
                "a session has both tokens and a DID");
            // A session may come without a server address. One that is present was read from the
            // answer, and must be http or https with a host.
            if (session->pds)
                check(isWebAddress(*session->pds), "a session's server is a web address", session->pds->toString());
        }
    }
    {
        fuzz::ScriptedServer server(answers);
        // The result is dropped, so this shows just that refreshing comes to an end on any
        // answers, with a session or without.
        server.run(BlueskyApi::refreshSession(server.adapterContext(), service, QStringLiteral("refresh")));
    }
    {
        fuzz::ScriptedServer server(answers);
        BlueskyApi api(server.adapterContext(), service, QStringLiteral("access"), videoService, server.time.delay());
        // These calls share one server and one api, and none depends on the result of the one
        // before: a refused profile does not keep the blob upload from running.
        server.run(api.getProfile(QStringLiteral("did:plc:abc")));
        server.run(api.resolveHandle(QStringLiteral("lea.example")));
        server.run(api.getPostRef(QStringLiteral("at://did:plc:abc/app.bsky.feed.post/3k")));
        server.run(api.uploadBlob(QByteArrayLiteral("GIF89a"), QStringLiteral("image/gif")));
    }
    {
        fuzz::ScriptedServer server(answers);
        BlueskyApi api(server.adapterContext(), service, QStringLiteral("access"), videoService, server.time.delay());
        // The expiry is counted from the fixed `now`, so it is 12:30 on each run and the request
        // does not change with the clock.
        server.run(api.getServiceAuth(QStringLiteral("did:web:video.example"), now.add(std::chrono::minutes(30))));
        // The literal is in two pieces because "f" is a hex digit: written together, \x18f would
        // be read as one escape. The literal macro takes its length from the array, so the leading
        // zero bytes count and the data is 12 bytes long.
        server.run(api.uploadVideo(QByteArrayLiteral("\0\0\0\x18"
                                                     "ftypmp42"),
            QStringLiteral("did:plc:abc"), QStringLiteral("v.mp4")));
    }
    {
        fuzz::ScriptedServer server(answers);
        BlueskyApi api(server.adapterContext(), service, QStringLiteral("access"), videoService, server.time.delay());
        const Json record
            = { { "$type", "app.bsky.feed.post" }, { "text", "Hello" }, { "createdAt", "2026-03-01T12:00:00.000Z" } };
        server.run(api.createPost(QStringLiteral("did:plc:abc"), record, QStringLiteral("3kabc")));
        // The page lies on another host than the service, as the links in posts do.
        server.run(api.fetchLinkPreview(QUrl(QStringLiteral("https://example.org/page"))));
    }
    for (const auto& answer : answers) {
        const PelmoraResponse response
            = fuzz::responseOf(answer, service.resolved(QUrl(QStringLiteral("/xrpc/com.atproto.repo.createRecord"))));
        // The error readers get each answer whatever its status, so they also meet the bodies and
        // heads of successes.
        xrpcErrorCode(response);
        xrpcMessage(response);
        rateLimitResetIn(response, now);
        mapBlueskyFailure(HttpFailure(response), now);
        // A body that is no JSON skips this part, but still reaches the link preview below.
        if (const auto doc = response.json()) {
            if (const auto pds = pdsFromDidDoc(*doc))
                check(isWebAddress(*pds), "a DID document's server is a web address", pds->toString());
            // A document of the wrong shape may be refused with this exception. Any other
            // exception leaves the function and ends the run as a finding.
            try {
                BlueskySession::fromJson(*doc);
            } catch (const JsonReadException&) { }
        }
        // A page is plain bytes from anywhere, so the body goes in unparsed and outside the JSON
        // condition.
        parseLinkPreview(QStringLiteral("https://example.org/page"), response.body());
    }
    return 0;
}
