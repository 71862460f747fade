// A Mastodon server's own photo limits, as its instance document gives them, decide how a phone photo is
// fitted: the fake server says a small server's byte and pixel limits, the adapter's fit carries them, and
// the upload the server receives keeps under both, read back by ImageMagick.
#include "adapters/mastodon/mastodon_api.h"
#include "media/photo_fitting.h"

#include "mastodon_fixture.h"
#include "test_photos.h"

#include <QFile>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::FakeMastodonServer;

/// The file of a multipart upload, byte for byte.
QByteArray uploadedFile(const testing::ReceivedRequest& request)
{
    // Looks for the part named "file", then the blank line that ends its headers, then the next
    // boundary. A step that finds nothing hands on -1, so the result is empty. With the blank line
    // at 200 and the boundary at 1210, the file starts at 204 and is 1006 bytes long.
    const qsizetype part = request.body.indexOf("name=\"file\"");
    const qsizetype start = part < 0 ? -1 : request.body.indexOf("\r\n\r\n", part);
    const qsizetype end = start < 0 ? -1 : request.body.indexOf("\r\n--", start + 4);
    return end < 0 ? QByteArray() : request.body.mid(start + 4, end - start - 4);
}

// Adds nothing to the shared fixture and only gives these tests a suite name of their own.
class MastodonPhotoFitTest : public testing::MastodonTest { };

TEST_F(MastodonPhotoFitTest, APhotoIsFittedToTheServersOwnLimits)
{
    QFile recorded(QStringLiteral(PELMORA_MASTODON_FIXTURES "/instance_v2.json"));
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    Json document = Json::parse(recorded.readAll().toStdString());
    // Only these two limits are replaced; the rest of the recorded document stays as it was. The
    // answers have to be registered before fetchInstance asks for them.
    document["configuration"]["media_attachments"]["image_size_limit"] = 1'500'000;
    document["configuration"]["media_attachments"]["image_matrix_limit"] = 6'000'000;
    fake.on("GET", "/api/v2/instance", { FakeMastodonServer::json(200, QByteArray::fromStdString(document.dump())) });
    fake.on("POST", "/api/v2/media",
        { FakeMastodonServer::json(200, R"({"id":"md1","type":"image","url":"https://files.example/md1"})") });
    fake.on("POST", "/api/v1/statuses",
        { FakeMastodonServer::json(
            200, R"({"id":"s1","url":"https://social.example/@me/s1","visibility":"public"})") });

    // The server's profile as connecting reads it.
    auto context = makeContext();
    MastodonApi api(*context, QUrl(fake.base()));
    const std::optional<MastodonInstanceProfile> profile = run(api.fetchInstance());
    ASSERT_TRUE(profile);
    ConnectedAccount connected = account();
    // The limits travel in the account's config, from which both photoFit and validate work below.
    connected.config = profile->toConfig();
    const PhotoFit fit = adapter->photoFit(connected, PostVariant {});
    EXPECT_EQ(fit.maxBytes, 1'500'000);
    // The fit carries one more than the server's number; the upload itself is held to 6,000,000
    // further down.
    EXPECT_EQ(fit.maxPixels, 6'000'001);

    // 4000 by 3000 is 12 million pixels, twice the limit. The EXIF data is put in so that its
    // absence at the end means something.
    const QByteArray camera = testing::withExif(testing::jpegPhoto(4000, 3000, 92), 1, true);
    MediaAttachment source = photo(QStringLiteral("camera"), camera.size(), QStringLiteral("A field of poppies"));
    source.width = 4000;
    source.height = 3000;
    PostVariant variant = post(QStringLiteral("Poppies"));
    variant.media = { source };
    // Gathers the codes alone, so the test can look for one refusal whatever others are reported.
    const auto refusals = [&](const PostVariant& v) {
        QStringList codes;
        for (const auto& issue : adapter->validate(v, connected))
            codes << issue.code;
        return codes;
    };
    // The original must be refused first, or the missing refusal of the copy would prove nothing.
    ASSERT_TRUE(refusals(variant).contains(QStringLiteral("media.too_many_pixels")));
    ASSERT_FALSE(fit.problemsOf(source).isEmpty());

    const auto fitted = run(fitPhoto(camera, source.mimeType, fit, PhotoFitMode::pad));
    ASSERT_TRUE(fitted);
    MediaAttachment copy = photo(QStringLiteral("fitted"), fitted->bytes.size(), source.altText);
    copy.width = fitted->width;
    copy.height = fitted->height;
    copy.extras.edit().generated = true;
    copy.extras.edit().derivedFrom = source.id;
    // The fitted bytes are stored under the copy's path before publishing, which is given only the
    // attachment.
    files[copy.path] = fitted->bytes;
    variant.media = { copy };
    EXPECT_TRUE(fit.problemsOf(copy).isEmpty());
    EXPECT_FALSE(refusals(variant).contains(QStringLiteral("media.too_many_pixels")));
    const PublishResult result = publish(variant, connected);
    ASSERT_TRUE(result.success) << result.toString().toStdString();

    const auto uploads = fake.requestsTo("POST", "/api/v2/media");
    ASSERT_EQ(uploads.size(), 1);
    const QByteArray sent = uploadedFile(uploads[0]);
    EXPECT_LE(sent.size(), 1'500'000);
    // Measured from the bytes the server received, not from the sizes fitPhoto reported.
    const auto seen = testing::identify(sent);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->format, QStringLiteral("JPEG"));
    EXPECT_LE(static_cast<std::int64_t>(seen->width) * seen->height, 6'000'000);
    // At 4:3 the limit allows about 2828 by 2121, or 5,998,188 pixels, so a result under half the
    // limit was shrunk too far.
    EXPECT_GT(static_cast<std::int64_t>(seen->width) * seen->height, 3'000'000) << "scaled no more than needed";
    // The shape must stay that of the camera photo, so padding may not add visible borders.
    EXPECT_NEAR(static_cast<double>(seen->width) / seen->height, 4.0 / 3.0, 0.005);
    EXPECT_TRUE(seen->exif.isEmpty()) << seen->exif.toStdString();
}

} // namespace
} // namespace pelmora
