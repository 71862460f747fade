// Any HTTP answer as the client hands it back: its body as text and as JSON, its JSON object, its
// Retry-After, and the failure and publish error made of it. jsonMap is the body's object or an empty one;
// the JSON of a body reads the same from the text it writes to.

#include "support/fuzz_http.h"

#include "http/http_errors.h"
#include "http/pelmora_response.h"
#include "util/json.h"

using namespace pelmora;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const DateTime now = DateTime::utc(2026, 3, 1, 12);
    for (const auto& answer : fuzz::answersOf(data, size)) {
        const PelmoraResponse response
            = fuzz::responseOf(answer, QUrl(QStringLiteral("https://api.example/v1/things?token=abc")));
        response.body();
        const auto json = response.json();
        const Json map = response.jsonMap();
        check(map.is_object(), "jsonMap is an object");
        if (json && json->is_object())
            check(map == *json, "jsonMap is the body's object");
        else
            check(map.empty(), "jsonMap of anything else is empty");
        if (json) {
            const std::string written = encodeJson(*json);
            check(decodeJson(written, QStringLiteral("the answer")) == *json,
                "an answer's JSON reads back from its stored form", toQString(written));
        }
        response.retryAfter(now);
        const HttpFailure failure(response);
        failure.toString();
        failure.toPublishError(QStringLiteral("The network"), now);
    }
    return 0;
}
