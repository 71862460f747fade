// The description written in the alt-text dialog, as the fake Mastodon server received the upload: the
// media form's "description".
#include "described_media.h"
#include "mastodon_fixture.h"

namespace pelmora::testing {
namespace {

class MastodonAltText : public MastodonTest { };

TEST_F(MastodonAltText, TheUploadCarriesTheDescription)
{
    fake.on("POST", "/api/v2/media",
        { FakeMastodonServer::json(200, R"({"id":"md1","type":"image","url":"https://files.test/a.jpg"})") });
    fake.on(
        "POST", "/api/v1/statuses", { FakeMastodonServer::json(200, R"({"id":"s1","url":"https://m.test/@me/s1"})") });
    PostVariant v = post(QStringLiteral("At the pond"));
    v.media = { describedThroughTray(photo(QStringLiteral("heron"))) };
    const PublishResult result = publish(v, account());
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    const auto uploads = fake.requestsTo("POST", "/api/v2/media");
    ASSERT_EQ(uploads.size(), 1);
    const QByteArray field = "name=\"description\"\r\n\r\n" + savedDescription.toUtf8() + "\r\n";
    EXPECT_TRUE(uploads.first().body.contains(field)) << uploads.first().body.left(600).toStdString();
}

} // namespace
} // namespace pelmora::testing
