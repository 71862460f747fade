// What the person pastes when connecting Pixelfed with a personal access token: the token (with or without
// "Bearer ") and its end date. An accepted date lies after now in UTC; the end kept never comes after the
// date typed, nor after the token's own end; a pasted token is kept without white space at its ends.

#include "support/fuzz_support.h"

#include "adapters/connect_spec.h"
#include "adapters/pixelfed/pixelfed_adapter.h"
#include "auth/jwt.h"

using namespace pelmora;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QList<QByteArray> pieces = fuzz::piecesOf(data, size, '\n');
    const QString typed = QString::fromUtf8(pieces.value(0));
    const QString pasted = QString::fromUtf8(pieces.value(1));
    const DateTime now = DateTime::utc(2026, 3, 1, 12);

    const QString token = PixelfedAdapter::personalToken(pasted);
    check(token == token.trimmed(), "a token has no white space at its ends", token);
    check(PixelfedAdapter::personalToken(token) == token || token.startsWith(u"bearer", Qt::CaseInsensitive),
        "a token read twice stays the same", token);

    std::optional<DateTime> entered;
    try {
        entered = PixelfedAdapter::parseTokenEndDate(typed, now);
    } catch (const ConnectException& refused) {
        check(refused.field() == u"token_end_date", "a refused date names its field");
        return 0;
    }
    if (entered) {
        check(entered->isUtc(), "an end date is in UTC");
        check(now.isBefore(*entered), "an end date lies after now", QString::fromStdString(entered->toTimestampUtf8()));
    } else {
        check(typed.trimmed().isEmpty(), "only an empty date gives no end");
    }
    const auto [end, source] = PixelfedAdapter::personalTokenEnd(token, entered, now);
    if (entered)
        check(!entered->isBefore(end), "the end kept is never after the date typed");
    if (const auto own = jwtSignInEnd(token, now))
        check(!own->isBefore(end), "the end kept is never after the token's own");
    check(source != SignInDateSource::unknown, "an end says where it comes from");
    return 0;
}
