// The description written in the alt-text dialog, read back from the AT Protocol reference PDS: the
// record's image embed carries it as "alt".
#include "described_media.h"
#include "pds_test.h"
#include "test_photos.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using BlueskyAltText = testing::PdsTest;

TEST_F(BlueskyAltText, TheRecordCarriesTheDescriptionAsAlt)
{
    auto context = makeContext();
    const ConnectResult connected = connect();

    const QByteArray bytes = testing::jpegPhoto(320, 240);
    MediaAttachment photo;
    photo.id = QStringLiteral("heron");
    photo.mimeType = QStringLiteral("image/jpeg");
    photo.sizeBytes = bytes.size();
    photo.width = 320;
    photo.height = 240;
    (*files)[photo.id] = bytes;
    PostVariant variant;
    variant.text = QStringLiteral("At the pond");
    variant.media = { testing::describedThroughTray(photo) };

    const PublishResult result = run(adapter.publishSettled(variant, connected.account, connected.secrets, *context));
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    const Json stored = records();
    ASSERT_EQ(stored.size(), 1u);
    const Json& images = stored[0]["value"]["embed"]["images"];
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0]["alt"], testing::savedDescription.toStdString());
}

} // namespace
} // namespace pelmora
