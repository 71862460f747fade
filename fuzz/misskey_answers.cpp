// Misskey-family answers: the calls' bodies (of any shape, or a map), MiAuth checks, note listings, Drive
// uploads, and the "error" objects of refusals with the publish errors made from them. Every call reads the
// same scripted answers.

#include "support/fuzz_http.h"

#include "adapters/misskey/misskey_api.h"
#include "util/json.h"

using namespace pelmora;
using fuzz::check;

namespace {

const QUrl base(QStringLiteral("https://misskey.example"));

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto answers = fuzz::answersOf(data, size);
    {
        fuzz::ScriptedServer server(answers);
        MisskeyApi api(server.adapterContext(), base, QStringLiteral("token"));
        server.run(api.call(QStringLiteral("i")));
        if (const auto map = server.run(api.callMap(QStringLiteral("meta"), Json { { "detail", true } })))
            check(map->is_object(), "callMap answers an object");
    }
    {
        fuzz::ScriptedServer server(answers);
        MisskeyApi api(server.adapterContext(), base);
        if (const auto map = server.run(api.miauthCheck(QStringLiteral("session-1"))))
            check(map->is_object(), "a MiAuth check answers an object");
    }
    {
        fuzz::ScriptedServer server(answers);
        MisskeyApi api(server.adapterContext(), base, QStringLiteral("token"));
        server.run(api.userNotes(QStringLiteral("user-1"), 20, QStringLiteral("note-9")));
        server.run(api.uploadDriveFile(QByteArrayLiteral("GIF89a"), QStringLiteral("A harbour"),
            QStringLiteral("image/gif"), QStringLiteral("a.gif"), false));
    }
    if (!answers.isEmpty()) {
        const PelmoraResponse response
            = fuzz::responseOf(answers.first(), base.resolved(QUrl(QStringLiteral("/api/notes/create"))));
        const auto error = MisskeyApiError::fromResponse(response);
        if (error)
            check(error->info.is_object(), "the error's info is an object");
        misskeyPublishError(HttpFailure(response), QStringLiteral("Misskey note"), DateTime::utc(2026, 3, 1, 12));
    }
    return 0;
}
