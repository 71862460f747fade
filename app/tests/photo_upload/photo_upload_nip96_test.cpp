// A tagged phone photo on its way to Nostr: published through the Nostr adapter, with the reader every
// upload uses, to a real relay and the NIP-96 media server on this machine, and the bytes the media server
// kept read back by ImageMagick and libvips: no GPS, no camera, no comment, the same pixels.
#include "adapters/nostr/nostr_adapter.h"
#include "media/photo_metadata.h"

#include "nip96_harness.h"
#include "relay_harness.h"
#include "test_photos.h"
#include "wait_for.h"

#include <QImage>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace pelmora {
namespace {

using namespace std::chrono_literals;

// Both halves of the account come from this one key: the public key in the config is derived from
// it, and the adapter receives it as the private key, so the two cannot drift apart.
const QString nostrSecret = QStringLiteral("b7e200be023d6c97e7e8f602a621915d455948d5b475ab4191cd9ebb7bc7374a");

TEST(PhotoUploadNip96, ATaggedPhotoReachesTheMediaServerWithoutItsLocation)
{
    testing::Nip96Server media;
    testing::RelayHarness relays({ QStringLiteral("relay=accept") });
    NostrAdapterOptions options;
    options.timings.acceptGrace = 300ms;
    options.timings.connectGrace = 2s;
    NostrAdapter adapter(options);
    ConnectedAccount account;
    account.id = QStringLiteral("nostr-1");
    account.platformId = QStringLiteral("nostr");
    account.config = { { "pubkey", NostrKeys::parse(nostrSecret).publicKeyHex() },
        { "relays", Json::array({ relays.url(QStringLiteral("relay")) }) },
        { "nip96Server", media.base(QStringLiteral("ok")).toStdString() } };
    const SecretMap secrets { { QStringLiteral("privateKey"), nostrSecret } };

    // The picture is stored 1200 by 900 with Exif orientation 6, a quarter turn, so it is seen
    // upright as 900 by 1200. That is why the attachment below gives its width and height swapped.
    const QByteArray camera = testing::withExif(testing::jpegPhoto(1200, 900, 90), 6, true);
    const auto tagged = testing::identify(camera);
    // Proves the tags are there to begin with; on an untagged photo the checks for missing traces
    // would pass without showing anything.
    ASSERT_TRUE(tagged && tagged->exif.contains(QStringLiteral("GPSLatitude")));
    MediaAttachment photo;
    photo.id = QStringLiteral("camera");
    photo.path = QStringLiteral("/media/camera.jpg");
    photo.fileName = QStringLiteral("IMG_0001.jpg");
    photo.mimeType = QStringLiteral("image/jpeg");
    photo.sizeBytes = camera.size();
    photo.width = 900;
    photo.height = 1200;
    photo.altText = QStringLiteral("The harbour at noon");
    PostVariant variant;
    variant.text = QStringLiteral("A photo straight from the phone");
    variant.media = { photo };

    const std::map<QString, QByteArray> files { { photo.id, camera } };
    // The bytes come from the map by attachment id, not from the path above. An unknown id makes
    // at() throw, which fails the upload instead of sending an empty file.
    UploadReader stored = [files](const MediaAttachment& m) -> QCoro::Task<QByteArray> { co_return files.at(m.id); };
    // The wrapper goes around the plain reader, so the adapter only gets bytes that have already
    // been through it.
    AdapterContext context(nullptr, std::make_shared<PelmoraHttp>(), nullptr, {},
        withoutPrivateMetadataOnRead(std::move(stored)), AdapterContextOptions {});
    const PublishResult result = testing::waitForTask(adapter.publish(variant, account, secrets, context));
    ASSERT_TRUE(result.success) << (result.error ? result.error->message.toStdString() : "");

    // Only a POST with a "stored" number led to a kept file. Should there be several, the last one
    // is examined.
    std::optional<int> upload;
    for (const Json& request : media.requests()) {
        if (request["method"] == "POST" && request.contains("stored"))
            upload = request["stored"].get<int>();
    }
    ASSERT_TRUE(upload) << "the media server kept no file";
    const QByteArray kept = media.stored(*upload);
    ASSERT_FALSE(kept.isEmpty());

    // The suffix [0] asks ImageMagick for the first image only. A failed tool run becomes an empty
    // string, which the next assertion stops, since an empty reading would hold no trace either.
    const QString imageMagick = testing::toolOutput(QStringLiteral("identify"),
        { QStringLiteral("-verbose"), QStringLiteral("{file}[0]") }, kept, QStringLiteral(".jpg"))
                                    .value_or(QString());
    ASSERT_FALSE(imageMagick.isEmpty());
    const QString vips = testing::toolOutput(
        QStringLiteral("vipsheader"), { QStringLiteral("-a"), QStringLiteral("{file}") }, kept, QStringLiteral(".jpg"))
                             .value_or(QString());
    ASSERT_FALSE(vips.isEmpty());
    for (const QString& reading : { imageMagick, vips }) {
        for (const char* trace : { "GPS", "PhoneCo", "taken at home" })
            EXPECT_FALSE(reading.contains(QLatin1String(trace))) << trace << '\n' << reading.toStdString();
    }
    // The turn the camera asked for stays, and so does every pixel.
    EXPECT_TRUE(imageMagick.contains(QStringLiteral("Orientation: RightTop"))) << imageMagick.toStdString();
    // Decoded pictures are compared, not files: the bytes must differ once the tags are gone,
    // while a second JPEG encoding would show up as changed pixels.
    EXPECT_EQ(QImage::fromData(kept), QImage::fromData(camera));
    testing::drainEvents();
}

} // namespace
} // namespace pelmora
