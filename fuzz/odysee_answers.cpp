// Answers of the LBRY SDK daemon: the JSON-RPC envelope read by itself, and the calls of connecting (status,
// channel_list), publishing and the lookup before a retry (claim_list) through the adapter. Every call
// reads the same scripted answers.

#include "support/fuzz_http.h"

#include "adapters/video_sites/odysee_adapter.h"
#include "adapters/video_sites/odysee_api.h"
#include "util/json.h"

using namespace pelmora;
using fuzz::check;

namespace {

const QUrl web(QStringLiteral("https://odysee.com"));

ConnectedAccount automaticAccount()
{
    ConnectedAccount a;
    a.id = QStringLiteral("odysee:anonymous");
    a.platformId = QStringLiteral("odysee");
    a.tier = PlatformTier::openApi;
    a.displayName = QStringLiteral("Odysee (no channel)");
    a.config = { { "daemon", "http://localhost:5279" }, { "bid", "0.001" }, { "channelId", "abc" } };
    return a;
}

PostVariant videoPost()
{
    PostVariant v;
    v.postId = QStringLiteral("post-1");
    v.title = QStringLiteral("A video");
    v.text = QStringLiteral("Its description");
    v.tags = { QStringLiteral("#One"), QStringLiteral("two") };
    MediaAttachment m;
    m.id = QStringLiteral("v1");
    m.path = QStringLiteral("/media/v1.mp4");
    m.mimeType = QStringLiteral("video/mp4");
    m.sizeBytes = 10;
    v.media = { m };
    return v;
}

void checkResult(const PublishResult& result)
{
    if (result.success) {
        check(result.remoteId.has_value() == result.remoteUrl.has_value(), "an id comes with its address",
            result.remoteUrl.value_or(QString()));
        if (result.remoteUrl)
            check(QUrl(*result.remoteUrl).host() == web.host(), "the address is on Odysee's host", *result.remoteUrl);
    } else {
        check(result.error && !result.error->message.isEmpty(), "a failure says something", QString());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto answers = fuzz::answersOf(data, size);
    const OdyseeAdapter adapter(web);
    {
        fuzz::ScriptedServer server(answers);
        OdyseeAdapter connecting(web);
        const ConnectInput input { { QStringLiteral("channel"), QStringLiteral("@pelmora") } };
        if (const auto made = server.run(connecting.connect(PlatformTier::openApi, input, server.adapterContext())))
            check(made->account.id.startsWith(QStringLiteral("odysee:")) && made->secrets.isEmpty(),
                "an account holds no secrets", made->account.id);
    }
    {
        fuzz::ScriptedServer server(answers);
        OdyseeAdapter publishing(web);
        if (const auto result
            = server.run(publishing.publish(videoPost(), automaticAccount(), SecretMap {}, server.adapterContext())))
            checkResult(*result);
    }
    {
        fuzz::ScriptedServer server(answers);
        OdyseeAdapter looking(web);
        const CreateAttempt attempt = CreateAttempt::fresh(DateTime::utc(2026, 3, 8, 9, 30));
        if (const auto found = server.run(
                looking.findPublished(videoPost(), automaticAccount(), SecretMap {}, attempt, server.adapterContext())))
            if (*found)
                checkResult(**found);
    }
    if (!answers.isEmpty()) {
        try {
            readOdyseeAnswer(answers.first().status, answers.first().body);
        } catch (const OdyseeSdkError& e) {
            check(e.message().size() <= 601, "a refusal's text is cut", e.message());
        }
    }
    return 0;
}
