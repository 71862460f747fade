// X answers: the signed-in user, created posts, media uploads (simple, and INIT, APPEND, FINALIZE with
// the processing STATUS that follows), alt text, X Article drafts and their publishing, and the error bodies
// and rate-limit heads of refusals with the publish errors made from them. Every call reads the same
// scripted answers.

#include "support/fuzz_http.h"
#include "support/fuzz_messages.h"

#include "adapters/x/x_api.h"

using namespace pelmora;
using fuzz::check;

namespace {

// A fixed moment in place of the clock: waits and publish errors are worked out against it, so one
// input gives the same result on each run.
const DateTime now = DateTime::utc(2026, 3, 1, 12);

// Builds an attachment whose path follows from its id: "p1" gives "media/p1". The alt text is not
// empty, so an upload has a description to send along.
MediaAttachment medium(const QString& id, const QString& mimeType)
{
    MediaAttachment m;
    m.id = id;
    m.path = QStringLiteral("media/") + id;
    m.mimeType = mimeType;
    m.sizeBytes = 6;
    m.altText = QStringLiteral("A small picture");
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The input is split into answers once. Each block below builds a server of its own from this
    // list, so no server state passes from one block to the next.
    const auto answers = fuzz::answersOf(data, size);
    {
        fuzz::ScriptedServer server(answers);
        // The api works through the server's context and its delay, so the server is declared
        // first: locals are destroyed in reverse order, and the api goes before what it uses.
        XApi api(server.adapterContext(), XHosts {}, QStringLiteral("token"), std::nullopt, server.time.delay());
        // A call that ends without a value skips its check. Refusing a broken answer is a good
        // outcome; handing out a user without an id or a name is not.
        if (const auto user = server.run(api.me()))
            check(!user->id.isEmpty() && !user->name.isEmpty(), "a user has an id and a name", user->id);
        if (const auto id = server.run(api.createPost(std::nullopt, {}, std::nullopt, QStringLiteral("Hello"))))
            check(!id->isEmpty(), "a created post has an id");
    }
    {
        fuzz::ScriptedServer server(answers);
        XApi api(server.adapterContext(), XHosts {}, QStringLiteral("token"), std::nullopt, server.time.delay());
        const MediaList items { medium(QStringLiteral("p1"), QStringLiteral("image/gif")),
            medium(QStringLiteral("v1"), QStringLiteral("video/mp4")) };
        if (const auto ids = server.run(api.uploadAll(items))) {
            // Two media go in, so two ids must come out. A shorter or longer list would no longer
            // match the attachments by position.
            check(ids->size() == items.size(), "an id for every medium");
            for (const QString& id : *ids)
                check(!id.isEmpty(), "a medium's id is not empty");
        }
    }
    {
        fuzz::ScriptedServer server(answers);
        XApi api(server.adapterContext(), XHosts {}, QStringLiteral("token"), std::nullopt, server.time.delay());
        const Json article = { { "title", "Notes" },
            { "content_state", { { "blocks", Json::array() }, { "entities", Json::array() } } } };
        if (const auto draft = server.run(api.createArticleDraft(article))) {
            check(!draft->isEmpty(), "a saved draft has an id");
            // The id comes out of an answer and may hold any character. "123" gives
            // /2/articles/123/publish with four slashes; "a/b" put in as it stands would give
            // five, and a bare "?" would cut the path off before "/publish".
            const QUrl publish = XEndpoints::articlePublish(XHosts {}, *draft);
            // The encoded form keeps an escaped slash as %2F, so the count below sees just the
            // slashes that really separate segments.
            const QString path = publish.path(QUrl::FullyEncoded);
            check(publish.host() == u"api.x.com" && path.startsWith(QStringLiteral("/2/articles/"))
                    && path.endsWith(QStringLiteral("/publish")) && path.count(u'/') == 4,
                "a draft's id stays one segment of the publish address", *draft);
            if (const auto post = server.run(api.publishArticle(*draft)))
                check(!post->isEmpty(), "a published Article names its post");
        }
    }
    // Here the answers go straight to the readers of heads and error bodies, without a server or a
    // call between them.
    for (const auto& answer : answers) {
        const PelmoraResponse response = fuzz::responseOf(answer, QUrl(QStringLiteral("https://api.x.com/2/tweets")));
        // An answer may give no wait at all. One it does give is counted from `now`, so a reset
        // moment already past must not come out below zero.
        if (const auto wait = XApi::resetAfter(response, now))
            check(wait->count() >= 0, "a wait is not negative");
        // The text is dropped: the call is made to see that the reader copes with whatever map the
        // body gives.
        XApi::errorMessage(response.jsonMap());
        // Statuses below 400 are no refusals, so no publish error is made of them.
        if (response.statusCode >= 400) {
            const PublishError error = XApi::mapError(HttpFailure(response), now);
            fuzz::checkSentence(error.message, "X's refusal holds no secret and no empty quote");
        }
    }
    return 0;
}
