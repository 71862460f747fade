// The description written in the alt-text dialog, as the fake Misskey server received the drive upload:
// the file's "comment".
#include "described_media.h"
#include "misskey_fixture.h"

namespace pelmora::testing {
namespace {

class MisskeyAltText : public MisskeyTest { };

TEST_F(MisskeyAltText, TheDriveFileCarriesTheDescriptionAsItsComment)
{
    fake.on("/api/drive/files/create", { fake.driveFile("f1") });
    fake.on("/api/notes/create", { fake.note("n1") });
    PostVariant v = post(QStringLiteral("At the pond"));
    v.media = { describedThroughTray(media(QStringLiteral("heron"))) };
    const PublishResult result = publish(v);
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    const auto uploads = fake.requestsTo("/api/drive/files/create");
    ASSERT_EQ(uploads.size(), 1);
    QString comment = QStringLiteral("<none>");
    for (const FormPart& part : multipartOf(uploads.first())) {
        if (part.name == u"comment")
            comment = QString::fromUtf8(part.content);
    }
    EXPECT_EQ(comment, savedDescription);
}

} // namespace
} // namespace pelmora::testing
