// What DeviantArt answers (JSON, or a page that is none) through the readers the DeviantArt client uses and
// its error mapping. A user's name is trimmed; an item or deviation id is never empty; a deviation has both
// its id and its address; every gallery and Sta.sh entry has an id; the same answer reads the same twice; a
// refusal of any status is worded after its context, keeps its status and never waits a negative time.

#include "support/fuzz_support.h"

#include "adapters/deviantart/deviantart_api.h"
#include "http/http_errors.h"

using namespace pelmora;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const Json answer = Json::parse(body.toStdString(), nullptr, false);

    const DeviantArtUser user = DeviantArtAnswers::userFrom(answer);
    check(user.username == user.username.trimmed(), "a username has no white space at its ends", user.username);
    if (const std::optional<QString> item = DeviantArtAnswers::itemIdFrom(answer))
        check(!item->isEmpty(), "an item id is never empty");
    if (const std::optional<DeviantArtDeviation> deviation = DeviantArtAnswers::deviationFrom(answer))
        check(!deviation->deviationId.isEmpty() && !deviation->url.isEmpty(), "a deviation has an id and an address");
    for (const DeviantArtListedDeviation& listed : DeviantArtAnswers::galleryFrom(answer))
        check(!listed.deviationId.isEmpty(), "a listed deviation has an id");
    const QList<DeviantArtStashItem> stash = DeviantArtAnswers::stashFrom(answer);
    for (const DeviantArtStashItem& item : stash)
        check(!item.itemId.isEmpty(), "a Sta.sh item has an id");
    check(DeviantArtAnswers::stashFrom(answer).size() == stash.size(), "the same answer reads the same twice");
    if (const std::optional<QString> said = DeviantArtAnswers::errorText(answer))
        check(!said->isEmpty() && *said == said->trimmed(), "DeviantArt's sentence is trimmed and not empty", *said);

    // The same bytes as a refusal of a status the first byte picks, in both steps' words.
    const int status = size > 0 ? 400 + data[0] % 200 : 400;
    PelmoraResponse response;
    response.statusCode = status;
    response.bodyBytes = body;
    response.uri = QUrl(QStringLiteral("https://www.deviantart.com/api/v1/oauth2/stash/publish"));
    const HttpFailure failure(response);
    const DateTime now = DateTime::utc(2026, 3, 1, 12);
    for (const bool publishing : { false, true }) {
        const QString context
            = publishing ? QStringLiteral("Publishing on DeviantArt") : QStringLiteral("Posting to DeviantArt");
        const PublishError error = DeviantArtApi::mapFailure(failure, context, now, publishing);
        check(error.message.startsWith(context + QStringLiteral(": ")), "a refusal is worded after its context",
            error.message);
        check(error.statusCode == status, "a refusal keeps its status");
        check(!error.retryAfter || error.retryAfter->count() >= 0, "a wait is not negative");
        check(DeviantArtApi::mapFailure(failure, context, now, publishing) == error, "a refusal reads the same twice");
    }
    return 0;
}
