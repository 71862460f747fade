// Meta's Graph answers: the error object and its lenient numbers, the usage header's waits, Facebook's
// Page listing with its paging, and the container, status and publish answers of Facebook, Instagram and
// Threads, with the publish errors made from refusals. Every call reads the same scripted answers.

#include "support/fuzz_http.h"
#include "support/fuzz_messages.h"

#include "adapters/answer_reader.h"
#include "adapters/connect_spec.h"
#include "adapters/facebook/facebook_api.h"
#include "adapters/facebook/facebook_pages.h"
#include "adapters/graph/graph_api.h"
#include "adapters/instagram/instagram_api.h"
#include "adapters/threads/threads_api.h"

using namespace pelmora;
using fuzz::check;

namespace {

const DateTime now = DateTime::utc(2026, 3, 1, 12);
const QString token = QStringLiteral("EAAGtokenvalue");

/// Every request that carries the token goes to Facebook's Graph host over https.
void checkTokenStaysHome(const fuzz::ScriptedServer& server)
{
    for (const TransportRequest& request : server.transport->requests) {
        const bool carries = request.url.toString().contains(token) || request.body.contains(token.toUtf8());
        if (carries)
            check(request.url.scheme() == u"https" && request.url.host() == u"graph.facebook.com",
                "a token goes only to the Graph host", request.url.toString());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto answers = fuzz::answersOf(data, size);
    {
        fuzz::ScriptedServer server(answers);
        FacebookGraph graph(server.adapterContext(), FacebookHosts {}, token, QStringLiteral("secret"));
        if (const auto pages = server.run(listPages(graph))) {
            for (const FacebookPage& page : *pages)
                check(!page.id.isEmpty() && !page.accessToken.isEmpty() && !page.name.isEmpty(),
                    "a listed Page has an id, a name and a token", page.id);
            try {
                choosePage(*pages, std::nullopt);
            } catch (const ConnectException&) { }
        }
        checkTokenStaysHome(server);
    }
    {
        fuzz::ScriptedServer server(answers);
        InstagramApi api(server.adapterContext(), InstagramHosts {}, server.time.delay());
        if (const auto profile = server.run(api.me(token)))
            check(!profile->id.isEmpty(), "a profile has an id");
        if (const auto id = server.run(api.createContainer(QStringLiteral("17841"), token,
                { { QStringLiteral("caption"), QStringLiteral("Hi") } }, QStringLiteral("your photo"))))
            check(!id->isEmpty(), "a container has an id");
        server.runVoid(api.waitUntilFinished(QStringLiteral("c1"), token, QStringLiteral("your photo")));
        if (const auto id = server.run(
                api.publish(QStringLiteral("17841"), token, QStringLiteral("c1"), QStringLiteral("your post"))))
            check(!id->isEmpty(), "a published medium has an id");
    }
    {
        fuzz::ScriptedServer server(answers);
        ThreadsApi api(server.adapterContext(), ThreadsHosts {}, token, server.time.delay());
        if (const auto id = server.run(
                api.createContainer(QStringLiteral("1"), { { QStringLiteral("text"), QStringLiteral("Hi") } })))
            check(!id->isEmpty(), "a container has an id");
        server.runVoid(api.waitUntilReady(QStringLiteral("c1"), {}));
        if (const auto id = server.run(api.publishContainer(QStringLiteral("1"), QStringLiteral("c1"))))
            check(!id->isEmpty(), "a published post has an id");
    }
    for (const auto& answer : answers) {
        const PelmoraResponse response
            = fuzz::responseOf(answer, QUrl(QStringLiteral("https://graph.facebook.com/v25.0/me")));
        const Json body = response.jsonMap();
        if (const auto error = GraphError::parse(body, QStringLiteral("Unknown error")))
            check(!error->display().isEmpty(), "an error shows something");
        answer::graphText(body, "id");
        if (const Json* id = answer::member(body, "id"))
            answer::graphInteger(id);
        if (const auto wait = businessUseCaseWait(response))
            check(wait->count() > 0, "a usage wait is above zero");
        if (const auto wait = graphRetryAfter(response, now))
            check(wait->count() >= 0, "a wait is not negative");
        if (const Json* pages = answer::member(body, "data"); pages && pages->is_array())
            for (const Json& value : *pages)
                if (const auto page = FacebookPage::fromJson(value))
                    check(!page->id.isEmpty() && !page->accessToken.isEmpty(), "a Page has an id and a token");
        InstagramApi::unwrapData(body);
        if (response.statusCode >= 400) {
            const HttpFailure failure(response);
            facebookGraphError(failure);
            fuzz::checkSentence(mapGraphFailure(failure, std::nullopt, now).message,
                "Facebook's refusal holds no secret and no empty quote");
            fuzz::checkSentence(instagramErrorFrom(failure, QStringLiteral("creating your photo"), now).message,
                "Instagram's refusal holds no secret and no empty quote");
            fuzz::checkSentence(threadsErrorFrom(failure, std::nullopt, now).message,
                "Threads' refusal holds no secret and no empty quote");
            threadsMediaNotFound(failure);
        }
        const auto status = answer::graphText(body, "status_code");
        fuzz::checkSentence(
            containerStatusError(status).message, "a failed container's error holds no secret and no empty quote");
        fuzz::checkSentence(
            containerError(answer::graphText(body, "error_message"), QStringLiteral("https://media.example/a.jpg"))
                .message,
            "a failed Threads container's error holds no secret and no empty quote");
    }
    return 0;
}
