#include "widgets/post_card.h"
#include "widgets/video_frame_images.h"

#include "wait_for.h"

#include <QBuffer>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextureFactory>
#include <QScopeGuard>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace pelmora {
namespace video_frame_images_test {

QByteArray pngOf(const QColor& colour)
{
    QImage image(32, 18, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

TEST(VideoFrameAddress, NamesTheMediaIdAndPathWhateverTheyHold)
{
    const struct {
        const char* id;
        const char* path;
    } cases[] = {
        { "0190a1b2-c3d4", "/home/me/.local/share/PELMORA/media/clip.mp4" },
        { "id with space", "media/a clip #1?.mov" },
        { "a/b", "C:\\Videos\\100% real.mp4" },
        { "ünï", "/tmp/видео.mp4" },
    };
    for (const auto& c : cases) {
        const QUrl address = videoFrameAddress(QString::fromUtf8(c.id), QString::fromUtf8(c.path));
        ASSERT_TRUE(address.isValid()) << c.id;
        EXPECT_EQ(address.scheme(), QStringLiteral("image"));
        EXPECT_EQ(address.host(), QStringLiteral("videoframe"));
        // The engine hands the provider what follows "image://videoframe/", as Qt Quick writes it, or fully
        // encoded.
        const QStringList imageIds { address.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).mid(1),
            address.toString(QUrl::FullyEncoded).mid(QStringLiteral("image://videoframe/").size()) };
        for (const QString& imageId : imageIds) {
            const auto key = videoFrameKeyOf(imageId);
            ASSERT_TRUE(key) << c.id << " " << imageId.toStdString();
            EXPECT_EQ(key->mediaId, QString::fromUtf8(c.id));
            EXPECT_EQ(key->path, QString::fromUtf8(c.path));
        }
    }
    EXPECT_TRUE(videoFrameAddress(QString(), QStringLiteral("/a.mp4")).isEmpty());
    EXPECT_TRUE(videoFrameAddress(QStringLiteral("id"), QString()).isEmpty());
    for (const char* bad : { "", "id", "id/", "/path", "a/b/c" }) {
        EXPECT_FALSE(videoFrameKeyOf(QString::fromLatin1(bad))) << bad;
    }
}

TEST(VideoFrameAddress, OnlyAVideoThumbnailAsksForAFrame)
{
    MediaAttachment m;
    m.id = QStringLiteral("clip");
    m.path = QStringLiteral("/media/clip.mp4");
    m.mimeType = QStringLiteral("video/mp4");
    EXPECT_EQ(mediaThumbView(m, 56, false).frameSource, videoFrameAddress(m.id, m.path));
    for (const char* mime : { "image/jpeg", "image/gif", "audio/mpeg" }) {
        m.mimeType = QString::fromLatin1(mime);
        EXPECT_TRUE(mediaThumbView(m, 56, false).frameSource.isEmpty()) << mime;
    }
}

/// A lookup that holds each request until the test answers it.
struct HeldLookup {
    struct Request {
        QString mediaId;
        QString path;
        std::function<void(std::optional<VideoFrame>)> done;
    };
    std::shared_ptr<QList<Request>> requests = std::make_shared<QList<Request>>();
    VideoFrameLookup lookup()
    {
        return [requests = requests](
                   const QString& id, const QString& path, std::function<void(std::optional<VideoFrame>)> done) {
            requests->append({ id, path, done });
        };
    }
};

TEST(VideoFrameImagesTest, AFrameArrivesAsAPictureAndNoFrameAsAnError)
{
    HeldLookup held;
    VideoFrameImages images(held.lookup());
    const QString imageId = videoFrameAddress(QStringLiteral("clip"), QStringLiteral("/media/clip.mp4"))
                                .toString(QUrl::FullyEncoded)
                                .mid(QStringLiteral("image://videoframe/").size());
    std::unique_ptr<QQuickImageResponse> framed(images.requestImageResponse(imageId, {}));
    std::unique_ptr<QQuickImageResponse> empty(images.requestImageResponse(imageId, {}));
    QSignalSpy framedDone(framed.get(), &QQuickImageResponse::finished);
    QSignalSpy emptyDone(empty.get(), &QQuickImageResponse::finished);
    EXPECT_TRUE(framedDone.isEmpty()) << "the lookup runs from the event loop, after the engine holds the response";
    ASSERT_TRUE(testing::waitUntil([&held] { return held.requests->size() == 2; }));
    EXPECT_EQ(held.requests->at(0).mediaId, QStringLiteral("clip"));
    EXPECT_EQ(held.requests->at(0).path, QStringLiteral("/media/clip.mp4"));

    held.requests->at(0).done(VideoFrame { pngOf(Qt::red), 32, 18, 1000 });
    held.requests->at(1).done(std::nullopt);
    EXPECT_EQ(framedDone.count(), 1);
    EXPECT_EQ(emptyDone.count(), 1);
    EXPECT_TRUE(framed->errorString().isEmpty());
    std::unique_ptr<QQuickTextureFactory> texture(framed->textureFactory());
    ASSERT_TRUE(texture);
    const QImage picture = texture->image();
    EXPECT_EQ(picture.size(), QSize(32, 18));
    EXPECT_EQ(picture.pixelColor(5, 5), QColor(Qt::red));
    EXPECT_FALSE(empty->errorString().isEmpty());
    EXPECT_EQ(std::unique_ptr<QQuickTextureFactory>(empty->textureFactory()), nullptr);
}

TEST(VideoFrameImagesTest, ACancelledRequestFinishesOnceAndALateFrameIsDropped)
{
    HeldLookup held;
    VideoFrameImages images(held.lookup());
    std::unique_ptr<QQuickImageResponse> response(images.requestImageResponse(QStringLiteral("clip/%2Fa.mp4"), {}));
    QSignalSpy done(response.get(), &QQuickImageResponse::finished);
    ASSERT_TRUE(testing::waitUntil([&held] { return held.requests->size() == 1; }));
    response->cancel();
    EXPECT_EQ(done.count(), 1);
    held.requests->at(0).done(VideoFrame { pngOf(Qt::blue), 32, 18, 0 });
    EXPECT_EQ(done.count(), 1) << "finished once";
    EXPECT_EQ(std::unique_ptr<QQuickTextureFactory>(response->textureFactory()), nullptr);
}

TEST(VideoFrameImagesTest, AnAddressThatNamesNoVideoIsAnError)
{
    VideoFrameImages images(HeldLookup().lookup());
    std::unique_ptr<QQuickImageResponse> response(images.requestImageResponse(QStringLiteral("nothing"), {}));
    QSignalSpy done(response.get(), &QQuickImageResponse::finished);
    ASSERT_TRUE(testing::waitUntil([&done] { return done.count() == 1; }));
    EXPECT_FALSE(response->errorString().isEmpty());
}

TEST(VideoFramesTest, AThumbnailGetsTheAddressOnlyOnceTheFrameHasAPicture)
{
    HeldLookup held;
    VideoFrames::setLookup(held.lookup());
    const auto restore = qScopeGuard([] { VideoFrames::setLookup({}); });
    VideoFrames& frames = *VideoFrames::instance();
    QSignalSpy arrived(&frames, &VideoFrames::revisionChanged);
    const QUrl framed = videoFrameAddress(QStringLiteral("held-framed"), QStringLiteral("/media/a.mp4"));
    const QUrl none = videoFrameAddress(QStringLiteral("held-none"), QStringLiteral("/media/b.mp4"));
    EXPECT_TRUE(frames.addressOf(framed, frames.revision()).isEmpty()) << "awaited";
    EXPECT_TRUE(frames.addressOf(none, frames.revision()).isEmpty());
    EXPECT_TRUE(frames.addressOf(framed, frames.revision()).isEmpty());
    ASSERT_EQ(held.requests->size(), 2) << "each asked once";
    held.requests->at(0).done(VideoFrame { pngOf(Qt::green), 32, 18, 0 });
    held.requests->at(1).done(std::nullopt);
    EXPECT_EQ(arrived.count(), 1) << "only a picture is announced";
    EXPECT_EQ(frames.addressOf(framed, frames.revision()), framed);
    EXPECT_TRUE(frames.addressOf(none, frames.revision()).isEmpty()) << "a video without a frame keeps its placeholder";
    EXPECT_EQ(held.requests->size(), 2);
    EXPECT_TRUE(frames.addressOf(QUrl(), 0).isEmpty());
    EXPECT_TRUE(frames.addressOf(QUrl(QStringLiteral("file:///media/a.mp4")), 0).isEmpty());

    // A frame already known is handed out at once.
    VideoFrames::setLookup([](const QString&, const QString&, std::function<void(std::optional<VideoFrame>)> done) {
        done(VideoFrame { pngOf(Qt::blue), 32, 18, 0 });
    });
    const QUrl known = videoFrameAddress(QStringLiteral("known"), QStringLiteral("/media/c.mp4"));
    EXPECT_EQ(frames.addressOf(known, frames.revision()), known);
    EXPECT_EQ(arrived.count(), 1);
}

TEST(VideoFramesTest, AThumbnailGivenAnotherVideoNeverKeepsTheFirstVideosFrame)
{
    // Frames for "lit" videos only; the other has none (a video no frame can be read of).
    VideoFrames::setLookup([](const QString& id, const QString&, std::function<void(std::optional<VideoFrame>)> done) {
        if (id.startsWith(u"lit"))
            done(VideoFrame { pngOf(Qt::green), 32, 18, 0 });
        else
            done(std::nullopt);
    });
    const auto restore = qScopeGuard([] { VideoFrames::setLookup({}); });
    const auto videoNamed = [](const char* id) {
        MediaAttachment m;
        m.id = QString::fromLatin1(id);
        m.path = QStringLiteral("/media/") + m.id + QStringLiteral(".mp4");
        m.mimeType = QStringLiteral("video/mp4");
        return QVariant::fromValue(mediaThumbView(m, 56, false));
    };
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    VideoFrames::provideFor(&engine);
    QQmlComponent component(&engine);
    component.setData("import Pelmora.Widgets\nMediaThumb { size: 56 }", QUrl());
    std::unique_ptr<QObject> thumb(component.create());
    ASSERT_NE(thumb, nullptr) << component.errorString().toStdString();
    QQuickItem* face = nullptr;
    const auto framed = [&] {
        face = thumb->findChild<QQuickItem*>(QStringLiteral("media-thumb-video"));
        return face && face->property("framed").toBool();
    };
    thumb->setProperty("view", videoNamed("lit-first"));
    ASSERT_TRUE(testing::waitUntil(framed)) << "the first video shows its frame";

    thumb->setProperty("view", videoNamed("dark-second"));
    testing::drainEvents();
    EXPECT_FALSE(framed()) << "the second video has no frame: its placeholder shows, not the first's frame";

    thumb->setProperty("view", videoNamed("lit-third"));
    EXPECT_TRUE(testing::waitUntil(framed)) << "a video with a frame shows its own";
}

TEST(VideoFramesTest, WithoutALookupNoVideoHasAFrame)
{
    VideoFrames::setLookup({});
    EXPECT_TRUE(VideoFrames::instance()
                    ->addressOf(videoFrameAddress(QStringLiteral("lonely"), QStringLiteral("/media/d.mp4")), 0)
                    .isEmpty());
}

} // namespace video_frame_images_test
} // namespace pelmora
