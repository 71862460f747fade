// What the person types or pastes as their Locals community when connecting: a name, the community's
// address or its subdomain. An accepted community is a lower-case name of 1 to 63 characters of a-z, 0-9,
// "_" and "-" that begins and ends with a letter or digit and reads back as itself; anything else is refused
// on the field "community".

#include "support/fuzz_support.h"

#include "adapters/connect_spec.h"
#include "adapters/handoff_networks/handoff_networks.h"

#include <QRegularExpression>

using namespace pelmora;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString typed = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::optional<QString> community;
    try {
        community = LocalsAdapter::parseCommunity(typed);
    } catch (const ConnectException& refused) {
        check(refused.field() == u"community", "a refused community names its field");
        return 0;
    }
    if (!community) {
        check(typed.trimmed().isEmpty(), "only an empty input names no community");
        return 0;
    }
    static const QRegularExpression name(QStringLiteral("^[a-z0-9](?:[a-z0-9_-]{0,61}[a-z0-9])?$"));
    check(name.match(*community).hasMatch(), "a community is a name as in its address", *community);
    check(LocalsAdapter::parseCommunity(*community) == community, "a community reads back as itself", *community);
    return 0;
}
