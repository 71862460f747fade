// What Flickr answers an upload and a search of the account's photos (XML) and a token leg (form fields),
// through the readers the Flickr client uses. An upload answer gives a trimmed, non-empty photo id or a FlickrException
// carrying the status it came with; the same bytes read the same twice; a well-formed answer whose first "rsp" says
// "ok" with a photo id gives that id; token fields decode without failing.

#include "support/fuzz_support.h"

#include "adapters/flickr/flickr_api.h"

#include <algorithm>

using namespace pelmora;
using fuzz::check;

namespace {

std::optional<QString> idOf(const QByteArray& body, int status, std::optional<QString>& refusal)
{
    try {
        return FlickrAnswers::photoIdFrom(body, status);
    } catch (const FlickrException& refused) {
        check(refused.status() == status, "a refusal carries the answer's status", refused.text());
        check(!refused.message().isEmpty(), "a refusal says why");
        refusal = refused.text();
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const int status = size > 0 && (data[0] & 1) ? 502 : 200;

    std::optional<QString> refusal;
    const std::optional<QString> id = idOf(body, status, refusal);
    if (id) {
        check(!id->isEmpty(), "a photo id is never empty");
        check(*id == id->trimmed(), "a photo id has no white space at its ends", *id);
    }
    std::optional<QString> again;
    check(idOf(body, status, again) == id && again == refusal, "the same answer reads the same twice");

    // The documented answer around an id of letters and digits gives that id back, never a refusal.
    const QString plain = QString::fromLatin1(body);
    const bool alphanumeric = !plain.isEmpty()
        && std::all_of(plain.cbegin(), plain.cend(), [](QChar c) { return c.unicode() < 128 && c.isLetterOrNumber(); });
    if (alphanumeric) {
        std::optional<QString> refused;
        const QByteArray wrapped = "<rsp stat=\"ok\">\n<photoid>" + body + "</photoid>\n</rsp>";
        check(idOf(wrapped, 200, refused) == plain, "the documented answer gives its id back", plain);
    }

    // The search answer a retry reads: every photo listed has an id; a refusal carries the status.
    try {
        for (const FlickrListedPhoto& photo : FlickrAnswers::photosFrom(body, status))
            check(!photo.id.isEmpty() && photo.id == photo.id.trimmed(), "a listed photo has an id", photo.id);
    } catch (const FlickrException& refused) {
        check(refused.status() == status, "a refused listing carries the answer's status", refused.text());
    }

    const QMap<QString, QString> fields = FlickrAnswers::tokenFields(body);
    check(FlickrAnswers::tokenFields(body) == fields, "token fields read the same twice");
    return 0;
}
