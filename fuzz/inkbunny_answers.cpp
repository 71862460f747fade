// What Inkbunny answers a sign-in and an upload (JSON, also with a refusal in a body of any status, or no JSON at
// all), through the readers the Inkbunny client uses. A refusal always says why; a session id and a submission id
// are never empty; an answer outside 200–299 without "error_code" is the status's failure; the same answer reads
// the same twice.

#include "support/fuzz_support.h"

#include "adapters/inkbunny/inkbunny_api.h"
#include "http/http_errors.h"

using namespace pelmora;
using fuzz::check;

namespace {

/// What one answer reads as: the session, the submission or the refusal's text.
QString reading(const PelmoraResponse& answer)
{
    QString out;
    try {
        const Json map = InkbunnyAnswers::checked(answer);
        check(JsonApi::succeeded(answer), "only an answer in 200–299 is read as an answer");
        check(map.is_object(), "a checked answer is an object");
        check(!map.contains("error_code"), "an answer with an error code is a refusal");
        try {
            const InkbunnySession session = InkbunnyAnswers::sessionFrom(map);
            check(!session.sid.isEmpty(), "a session id is never empty");
            check(!session.userId || !session.userId->isEmpty(), "a user id is never empty");
            out += u"sid:" + session.sid + u' ' + session.userId.value_or(QStringLiteral("-"));
        } catch (const InkbunnyException& none) {
            check(!none.message().isEmpty(), "a missing session says why");
        }
        try {
            const QString id = InkbunnyAnswers::submissionFrom(map);
            check(!id.isEmpty(), "a submission id is never empty");
            out += u" submission:" + id;
        } catch (const InkbunnyException& none) {
            check(!none.message().isEmpty(), "a missing submission says why");
        }
    } catch (const InkbunnyException& refusal) {
        check(!refusal.message().isEmpty(), "a refusal says why", refusal.text());
        check(refusal.text().startsWith(u"InkbunnyException("), "a refusal's text names it", refusal.text());
        const PublishError error = InkbunnyApi::mapError(refusal, QStringLiteral("Posting to Inkbunny"));
        check(error.message.startsWith(u"Posting to Inkbunny: "), "a mapped refusal names the step", error.message);
        check(error.raw == refusal.text(), "a mapped refusal keeps its text");
        out = u"refused:" + refusal.text();
    } catch (const HttpFailure& failure) {
        check(!JsonApi::succeeded(answer), "a failure of the status is outside 200–299");
        check(failure.response().statusCode == answer.statusCode, "the failure carries the status");
        out = QStringLiteral("http:%1").arg(failure.response().statusCode);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    PelmoraResponse answer;
    answer.bodyBytes = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    answer.statusCode = size > 0 && (data[0] & 1) ? 500 : 200;
    answer.uri = QUrl(QStringLiteral("https://inkbunny.net/api_upload.php"));
    const QString first = reading(answer);
    check(reading(answer) == first, "the same answer reads the same twice", first);
    return 0;
}
