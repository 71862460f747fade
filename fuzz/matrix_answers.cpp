// Matrix answers: discovery (the .well-known file and the versions list), the login flows and sign-in,
// who a token belongs to, room lookups and joins, media uploads, message sends, and the error bodies of
// refusals with the publish errors made from them. Every call reads the same scripted answers.

#include "support/fuzz_http.h"

#include "adapters/matrix/matrix_adapter.h"
#include "adapters/matrix/matrix_api.h"
#include "util/json.h"

using namespace pelmora;
using fuzz::check;

namespace {

const QUrl homeserver(QStringLiteral("https://matrix.example"));

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto answers = fuzz::answersOf(data, size);
    {
        fuzz::ScriptedServer server(answers);
        if (const auto base
            = server.run(MatrixAdapter::discoverMatrixBase(QStringLiteral("matrix.example"), server.adapterContext())))
            check(base->scheme() == u"https" || base->host() == u"localhost" || base->host() == u"127.0.0.1",
                "a discovered homeserver is reached over https", base->toString());
    }
    {
        fuzz::ScriptedServer server(answers);
        MatrixAdapter adapter;
        const ConnectInput input { { QStringLiteral("homeserver"), homeserver.toString() },
            { QStringLiteral("user_id"), QStringLiteral("@bot:matrix.example") },
            { QStringLiteral("password"), QStringLiteral("secret") },
            { QStringLiteral("room"), QStringLiteral("#news:matrix.example") } };
        if (const auto connected = server.run(adapter.connect(PlatformTier::openApi, input, server.adapterContext())))
            check(!QString::fromStdString(connected->account.config.dump()).contains(QStringLiteral("secret")),
                "the password is never kept", connected->account.id);
    }
    {
        fuzz::ScriptedServer server(answers);
        MatrixApi api(server.adapterContext(), homeserver, QStringLiteral("token"));
        if (const auto uri
            = server.run(api.upload(QByteArrayLiteral("GIF89a"), QStringLiteral("image/gif"), QStringLiteral("a.gif"))))
            check(uri->startsWith(QStringLiteral("mxc://")), "an upload answers a content address", *uri);
        server.run(api.put(matrixClient({ QStringLiteral("rooms"), QStringLiteral("!r:matrix.example"),
                               QStringLiteral("send"), QStringLiteral("m.room.message"), QStringLiteral("t1") }),
            Json { { "msgtype", "m.text" }, { "body", "hi" } }));
        server.run(api.getOptional(matrixClient({ QStringLiteral("joined_rooms") })));
    }
    if (!answers.isEmpty()) {
        const PelmoraResponse response
            = fuzz::responseOf(answers.first(), homeserver.resolved(QUrl(QStringLiteral("/_matrix/client/v3/login"))));
        const MatrixApiError refusal(response, DateTime::utc(2026, 3, 1, 12));
        const PublishError error = refusal.toPublishError(QStringLiteral("Matrix"));
        check(!error.message.isEmpty(), "a refusal has a sentence", refusal.toString());
        check(!refusal.retryAfter() || refusal.retryAfter()->count() >= 0, "a wait is never negative",
            refusal.toString());
    }
    return 0;
}
