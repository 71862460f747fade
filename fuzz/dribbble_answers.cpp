// What Dribbble answers (JSON of any shape, or none) and the Location of a created shot, through the readers the
// Dribbble client uses. A user and every listed shot read without failing; a listed shot always has an id
// without white space at its ends; a shot id read from a Location is digits only; a refusal of any status maps to
// an error naming the step and keeping the status; the same answer reads the same twice.

#include "support/fuzz_support.h"

#include "adapters/dribbble/dribbble_api.h"

#include <algorithm>

using namespace pelmora;
using fuzz::check;

namespace {

QString reading(const PelmoraResponse& answer)
{
    QString out;
    const Json map = answer.jsonMap();
    const DribbbleUser user = DribbbleAnswers::userFrom(map);
    out += user.login + u'|' + user.id.value_or(QStringLiteral("-"));
    for (const DribbbleListedShot& shot : DribbbleAnswers::shotsFrom(answer.json().value_or(Json()))) {
        check(!shot.id.isEmpty() && shot.id == shot.id.trimmed(), "a listed shot has an id", shot.id);
        out += u'|' + shot.id;
    }
    const std::optional<QString> said = DribbbleAnswers::errorText(answer);
    check(!said || !said->isEmpty(), "an error text is never empty");
    const PublishError error = DribbbleApi::mapFailure(
        HttpFailure(answer), QStringLiteral("Posting to Dribbble"), DateTime::utc(2026, 3, 1));
    check(error.message.startsWith(u"Posting to Dribbble: "), "a refusal names the step", error.message);
    check(error.statusCode == answer.statusCode, "a refusal keeps the status");
    return out + u'|' + error.message;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    static const int statuses[] = { 400, 401, 403, 404, 422, 429, 500, 503 };
    PelmoraResponse answer;
    answer.statusCode = statuses[size > 0 ? data[0] % 8 : 0];
    answer.bodyBytes = bytes;
    answer.headers.insert(QStringLiteral("retry-after"), QString::fromLatin1(bytes.left(12)));
    answer.uri = QUrl(QStringLiteral("https://api.dribbble.com/v2/shots"));
    const QString first = reading(answer);
    check(reading(answer) == first, "the same answer reads the same twice", first);

    // The same bytes as a created shot's Location.
    const std::optional<QString> id = DribbbleAnswers::shotIdFrom(QString::fromUtf8(bytes));
    if (id) {
        check(!id->isEmpty(), "a shot id is never empty");
        check(std::all_of(id->cbegin(), id->cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }),
            "a shot id is digits", *id);
    }
    check(DribbbleAnswers::shotIdFrom(QString::fromUtf8(bytes)) == id, "a Location reads the same twice");
    return 0;
}
