// Misskey-family answers: the calls' bodies (of any shape, or a map), MiAuth checks, note listings, Drive
// uploads, and the "error" objects of refusals with the publish errors made from them. Every call reads the
// same scripted answers.

#include "support/fuzz_http.h"

#include "adapters/misskey/misskey_api.h"
#include "util/json.h"

using namespace pelmora;
using namespace Qt::StringLiterals;
using fuzz::check;

namespace {

const QUrl base(u"https://misskey.example"_s);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto answers = fuzz::answersOf(data, size);
    {
        fuzz::ScriptedServer server(answers);
        MisskeyApi api(server.adapterContext(), base, u"token"_s);
        server.run(api.call(u"i"_s));
        if (const auto map = server.run(api.callMap(u"meta"_s, Json{{"detail", true}})))
            check(map->is_object(), "callMap answers an object");
    }
    {
        fuzz::ScriptedServer server(answers);
        MisskeyApi api(server.adapterContext(), base);
        if (const auto map = server.run(api.miauthCheck(u"session-1"_s)))
            check(map->is_object(), "a MiAuth check answers an object");
    }
    {
        fuzz::ScriptedServer server(answers);
        MisskeyApi api(server.adapterContext(), base, u"token"_s);
        server.run(api.userNotes(u"user-1"_s, 20, u"note-9"_s));
        server.run(api.uploadDriveFile(QByteArrayLiteral("GIF89a"), u"A harbour"_s, u"image/gif"_s, u"a.gif"_s, false));
    }
    if (!answers.isEmpty()) {
        const PelmoraResponse response = fuzz::responseOf(answers.first(), base.resolved(QUrl(u"/api/notes/create"_s)));
        const auto error = MisskeyApiError::fromResponse(response);
        if (error)
            check(error->info.is_object(), "the error's info is an object");
        misskeyPublishError(HttpFailure(response), u"Misskey note"_s, DateTime::utc(2026, 3, 1, 12));
    }
    return 0;
}
