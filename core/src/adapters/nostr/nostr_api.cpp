/*
 * Runs a media server's GETs through the HTTP client of the JsonApi base, which is set up without
 * authorization, so a caller that needs one passes it in the headers.
 */
#include "adapters/nostr/nostr_api.h"

#include <utility>

namespace pelmora {

Nip96Api::Nip96Api(AdapterContext& context, QUrl server)
    : JsonApi(context, std::move(server), std::nullopt,
        Setup { .auth = ApiAuth::none, .acceptsJson = true, .network = QStringLiteral("The media server") })
{ }

QCoro::Task<PelmoraResponse> Nip96Api::getJson(QUrl address, TextPairs headers)
{
    SendOptions options;
    TextPairs all = acceptJson();
    all.append(headers);
    options.headers = std::move(all);
    auto http = this->http();
    co_return co_await http->get(address, options);
}

} // namespace pelmora
