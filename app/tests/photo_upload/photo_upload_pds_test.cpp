// A phone photo on its way to Bluesky, against the AT Protocol reference PDS on this machine: a 24-megapixel
// JPEG of about 6 MB carrying GPS tags is fitted with Bluesky's own photo fit, uploaded through the
// reader every upload uses, and read back from the server: under 1,000,000 bytes, the aspect kept, the alt
// text kept, no location. A small tagged photo that needs no fitting loses its location on the way too.
#include "media/photo_fitting.h"
#include "media/photo_metadata.h"

#include "pds_test.h"
#include "test_photos.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;

class PhotoUploadPdsTest : public testing::PdsTest {
protected:
    /// Attachments are read as an upload reads them: without their private details.
    std::shared_ptr<AdapterContext> makeContext()
    {
        return PdsTest::makeContext(withoutPrivateMetadataOnRead(filesReader()));
    }
};

TEST_F(PhotoUploadPdsTest, ALargeTaggedPhotoIsFittedAndGoesOutWithoutItsLocation)
{
    const ConnectResult connected = connect();
    const QByteArray camera = testing::withExif(testing::jpegPhoto(6000, 4000, 90), 1, true);
    ASSERT_GT(camera.size(), 5'000'000);
    const auto tagged = testing::identify(camera);
    ASSERT_TRUE(tagged && tagged->exif.contains(QStringLiteral("GPSLatitude")));

    MediaAttachment source;
    source.id = QStringLiteral("camera");
    source.mimeType = QStringLiteral("image/jpeg");
    source.sizeBytes = camera.size();
    source.width = 6000;
    source.height = 4000;
    source.altText = QStringLiteral("The harbour at noon");
    PostVariant variant;
    variant.text = QStringLiteral("A photo straight from the phone");
    const PhotoFit fit = adapter.photoFit(connected.account, variant);
    ASSERT_EQ(fit.maxBytes, 1'000'000);
    ASSERT_FALSE(fit.problemsOf(source).isEmpty());

    const auto fitted = run(fitPhoto(camera, source.mimeType, fit, PhotoFitMode::pad));
    ASSERT_TRUE(fitted);
    MediaAttachment copy = source;
    copy.id = QStringLiteral("fitted");
    copy.extras.edit().generated = true;
    copy.extras.edit().derivedFrom = source.id;
    copy.sizeBytes = fitted->bytes.size();
    copy.width = fitted->width;
    copy.height = fitted->height;
    (*files)[copy.id] = fitted->bytes;

    // The small one needs no fitting: it goes as it is, but without its tags.
    const QByteArray small = testing::withExif(testing::jpegPhoto(320, 240), 1, true);
    MediaAttachment snapshot;
    snapshot.id = QStringLiteral("snapshot");
    snapshot.mimeType = QStringLiteral("image/jpeg");
    snapshot.sizeBytes = small.size();
    snapshot.width = 320;
    snapshot.height = 240;
    ASSERT_TRUE(fit.problemsOf(snapshot).isEmpty());
    (*files)[snapshot.id] = small;

    variant.media = { copy, snapshot };
    auto context = makeContext();
    const PublishResult result = run(adapter.publishSettled(variant, connected.account, connected.secrets, *context));
    ASSERT_TRUE(result.success) << result.toString().toStdString();

    const Json stored = pds->command({ { "cmd", "listRecords" }, { "did", pds->account(0).did } });
    ASSERT_EQ(stored.size(), 1u);
    const Json& images = stored[0]["value"]["embed"]["images"];
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0]["alt"], "The harbour at noon");
    const QByteArray upload = blob(images[0]["image"]["ref"]["$link"].get<QString>());
    EXPECT_LE(upload.size(), 1'000'000);
    EXPECT_EQ(upload.size(), fitted->bytes.size());
    const auto seen = testing::identify(upload);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->format, QStringLiteral("JPEG"));
    EXPECT_NEAR(static_cast<double>(seen->width) / seen->height, 1.5, 0.005);
    EXPECT_EQ(images[0]["aspectRatio"]["width"].get<int>() * seen->height,
        images[0]["aspectRatio"]["height"].get<int>() * seen->width);
    EXPECT_TRUE(seen->exif.isEmpty()) << seen->exif.toStdString();

    const QByteArray second = blob(images[1]["image"]["ref"]["$link"].get<QString>());
    const auto secondSeen = testing::identify(second);
    ASSERT_TRUE(secondSeen);
    EXPECT_EQ(secondSeen->width, 320);
    EXPECT_FALSE(secondSeen->exif.contains(QStringLiteral("GPS"))) << secondSeen->exif.toStdString();
    EXPECT_FALSE(second.contains("PhoneCo"));
}

} // namespace
} // namespace pelmora
