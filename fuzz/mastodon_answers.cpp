// Mastodon-API answers: the instance documents, NodeInfo, the OAuth metadata, the app registration, the
// statuses and listings, media uploads and their polls, and the error bodies. Every call reads the same
// scripted answers. A profile read from an instance document survives the account configuration it is kept
// in unchanged.

#include "support/fuzz_http.h"

#include "adapters/mastodon/mastodon_api.h"
#include "adapters/mastodon/mastodon_instance.h"
#include "model/media_attachment.h"
#include "util/json.h"

using namespace pelmora;
using fuzz::broken;
using fuzz::check;

namespace {

const QUrl base(QStringLiteral("https://harbour.social"));

void checkProfile(const MastodonInstanceProfile& profile)
{
    const Json config = profile.toConfig();
    const MastodonInstanceProfile again = MastodonInstanceProfile::fromConfig(config);
    check(again == profile, "an instance profile reads back from its configuration", toQString(config.dump()));
    const std::string stored = encodeJson(config);
    const MastodonInstanceProfile fromFile
        = MastodonInstanceProfile::fromConfig(decodeJson(stored, QStringLiteral("the account configuration")));
    check(fromFile == profile, "an instance profile reads back from its stored configuration", toQString(stored));
}

MediaAttachment medium()
{
    MediaAttachment m;
    m.id = QStringLiteral("m1");
    m.path = QStringLiteral("media/m1.gif");
    m.mimeType = QStringLiteral("image/gif");
    m.sizeBytes = 6;
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto answers = fuzz::answersOf(data, size);
    {
        fuzz::ScriptedServer server(answers);
        if (const auto profile = server.run(MastodonApi::fetchInstanceVia(server.http, base, std::nullopt));
            profile && *profile)
            checkProfile(**profile);
    }
    {
        fuzz::ScriptedServer server(answers);
        MastodonApi api(server.adapterContext(), base, QStringLiteral("token"), server.time.delay());
        server.run(api.fetchNodeInfoSoftware());
    }
    {
        fuzz::ScriptedServer server(answers);
        MastodonApi api(server.adapterContext(), base, std::nullopt, server.time.delay());
        if (const auto metadata = server.run(api.fetchOAuthMetadata())) {
            for (const QUrl& endpoint :
                { metadata->authorizationEndpoint, metadata->tokenEndpoint, metadata->revocationEndpoint })
                check(endpoint.host() == base.host(), "the OAuth endpoints stay on the server", endpoint.toString());
        }
    }
    {
        fuzz::ScriptedServer server(answers);
        MastodonApi api(server.adapterContext(), base, std::nullopt, server.time.delay());
        server.run(api.registerApp(QUrl(QStringLiteral("pelmora://callback")), QStringLiteral("read write")));
    }
    {
        fuzz::ScriptedServer server(answers);
        MastodonApi api(server.adapterContext(), base, QStringLiteral("token"), server.time.delay());
        server.run(api.verifyCredentials());
        server.run(api.postStatus({ { QStringLiteral("status"), QStringLiteral("Hello") } }, QStringLiteral("key-1")));
    }
    {
        fuzz::ScriptedServer server(answers);
        MastodonApi api(server.adapterContext(), base, QStringLiteral("token"), server.time.delay());
        server.run(api.uploadMedia(
            medium(), MastodonUploadBody { QByteArrayLiteral("GIF89a") }, QStringLiteral("A harbour"), 1500));
    }
    {
        fuzz::ScriptedServer server(answers);
        MastodonApi api(server.adapterContext(), base, QStringLiteral("token"), server.time.delay());
        server.run(api.accountStatuses(QStringLiteral("1"), 40, QStringLiteral("99"), true));
        server.run(api.scheduledStatuses(20));
        server.run(api.deleteScheduledStatus(QStringLiteral("7")));
    }
    if (!answers.isEmpty()) {
        const PelmoraResponse response
            = fuzz::responseOf(answers.first(), base.resolved(QUrl(QStringLiteral("/api/v1/statuses"))));
        MastodonApi::errorText(response);
        MastodonApi::mapFailure(HttpFailure(response), QStringLiteral("Mastodon"), DateTime::utc(2026, 3, 1, 12));
        MastodonApi::mapFailure(HttpFailure(response), std::nullopt, DateTime::utc(2026, 3, 1, 12));
    }
    return 0;
}
