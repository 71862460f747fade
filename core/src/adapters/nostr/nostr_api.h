#pragma once

#include "adapters/adapter_context.h"
#include "adapters/json_api.h"
#include "http/pelmora_response.h"
#include "util/form_encoding.h"

#include <QUrl>

#include <QCoro/QCoroTask>

namespace pelmora {

/// The JSON reads of one NIP-96 media server: its discovery file and the processing state of an upload.
/// Each request carries only the headers given (the NIP-98 authorization where one is needed); a refusal is
/// the HttpFailure the client throws.
class Nip96Api : public JsonApi {
public:
    Nip96Api(AdapterContext& context, QUrl server);

    /// A GET of `address` that asks for JSON, with `headers` after the accept header.
    QCoro::Task<PelmoraResponse> getJson(QUrl address, TextPairs headers);
};

} // namespace pelmora
