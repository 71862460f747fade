#include "video_frame_images.h"

#include <QCoreApplication>
#include <QImage>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickTextureFactory>

#include <memory>

namespace pelmora {

namespace {

/// One picture being asked for. The engine deletes it only after `finished`, which is emitted exactly
/// once: by the arriving frame, or by a cancel that came first.
class FrameResponse final : public QQuickImageResponse {
public:
    struct Shared {
        QMutex lock;
        FrameResponse* response = nullptr;
        bool finished = false;
    };

    FrameResponse()
        : m_shared(std::make_shared<Shared>())
    {
        m_shared->response = this;
    }

    std::shared_ptr<Shared> shared() const { return m_shared; }

    /// Ends the request with `image`, or with an error when it is null; nothing after a cancel.
    static void finish(const std::shared_ptr<Shared>& shared, const QImage& image, const QString& error)
    {
        FrameResponse* response = nullptr;
        {
            const QMutexLocker locked(&shared->lock);
            if (shared->finished)
                return;
            shared->finished = true;
            response = shared->response;
            response->m_image = image;
            response->m_error = error;
        }
        Q_EMIT response->finished();
    }

    QQuickTextureFactory* textureFactory() const override
    {
        return m_image.isNull() ? nullptr : QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    QString errorString() const override { return m_error; }
    void cancel() override { finish(m_shared, {}, QStringLiteral("cancelled")); }

private:
    std::shared_ptr<Shared> m_shared;
    QImage m_image;
    QString m_error;
};

} // namespace

QUrl videoFrameAddress(const QString& mediaId, const QString& path)
{
    if (mediaId.isEmpty() || path.isEmpty())
        return {};
    const auto encoded = [](const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    return QUrl(QStringLiteral("image://") + QLatin1String(VideoFrameImages::providerName) + u'/' + encoded(mediaId)
        + u'/' + encoded(path));
}

std::optional<VideoFrameKey> videoFrameKeyOf(const QString& imageId)
{
    const qsizetype slash = imageId.indexOf(u'/');
    if (slash <= 0 || slash == imageId.size() - 1 || imageId.indexOf(u'/', slash + 1) >= 0)
        return std::nullopt;
    // The engine may hand the id over partly decoded (spaces, letters beyond ASCII); a "/" or "%" of a part
    // stays encoded either way.
    VideoFrameKey key { QUrl::fromPercentEncoding(imageId.left(slash).toUtf8()),
        QUrl::fromPercentEncoding(imageId.mid(slash + 1).toUtf8()) };
    if (key.mediaId.isEmpty() || key.path.isEmpty())
        return std::nullopt;
    return key;
}

VideoFrameLookup& VideoFrames::lookup()
{
    static VideoFrameLookup current;
    return current;
}

void VideoFrames::setLookup(VideoFrameLookup lookup)
{
    VideoFrames::lookup() = std::move(lookup);
}

VideoFrames* VideoFrames::instance()
{
    static VideoFrames* one = new VideoFrames();
    return one;
}

void VideoFrames::provideFor(QQmlEngine* engine)
{
    const QString name = QLatin1String(VideoFrameImages::providerName);
    if (!engine || engine->imageProvider(name))
        return;
    engine->addImageProvider(name,
        new VideoFrameImages(
            [](const QString& mediaId, const QString& path, std::function<void(std::optional<VideoFrame>)> done) {
                const VideoFrameLookup& current = VideoFrames::lookup();
                if (!current) {
                    done(std::nullopt);
                    return;
                }
                current(mediaId, path, std::move(done));
            }));
}

VideoFrames* VideoFrames::create(QQmlEngine* engine, QJSEngine*)
{
    VideoFrames* one = instance();
    QQmlEngine::setObjectOwnership(one, QQmlEngine::CppOwnership);
    provideFor(engine);
    return one;
}

QUrl VideoFrames::addressOf(const QUrl& frameSource, int revision)
{
    Q_UNUSED(revision);
    const QString key = frameSource.toString(QUrl::FullyEncoded);
    if (key.isEmpty())
        return {};
    if (m_framed.contains(key))
        return frameSource;
    const VideoFrameLookup& current = lookup();
    if (!current || m_asked.contains(key))
        return {};
    const std::optional<VideoFrameKey> named = videoFrameKeyOf(key.mid(QStringLiteral("image://videoframe/").size()));
    if (!named || frameSource.scheme() != u"image"
        || frameSource.host() != QLatin1String(VideoFrameImages::providerName))
        return {};
    m_asked.insert(key);
    // An answer at hand comes before the call returns; a later one is announced.
    const auto answering = std::make_shared<bool>(true);
    const QPointer<VideoFrames> self(this);
    current(named->mediaId, named->path, [self, key, answering](std::optional<VideoFrame> frame) {
        if (!self || !frame || QImage::fromData(frame->png, "PNG").isNull())
            return;
        self->m_framed.insert(key);
        if (*answering)
            return;
        ++self->m_revision;
        Q_EMIT self->revisionChanged();
    });
    *answering = false;
    return m_framed.contains(key) ? frameSource : QUrl();
}

VideoFrameImages::VideoFrameImages(VideoFrameLookup lookup)
    : m_lookup(std::move(lookup))
{ }

QQuickImageResponse* VideoFrameImages::requestImageResponse(const QString& id, const QSize& requestedSize)
{
    Q_UNUSED(requestedSize);
    auto* response = new FrameResponse();
    const std::shared_ptr<FrameResponse::Shared> shared = response->shared();
    const std::optional<VideoFrameKey> key = videoFrameKeyOf(id);
    if (!QCoreApplication::instance()) {
        FrameResponse::finish(shared, {}, QStringLiteral("No such video frame"));
        return response;
    }
    // The lookup belongs to the main thread, whichever thread the engine asks from; the answer never comes
    // before the engine has the response in hand.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [lookup = m_lookup, key, shared] {
            if (!key || !lookup) {
                FrameResponse::finish(shared, {}, QStringLiteral("No such video frame"));
                return;
            }
            lookup(key->mediaId, key->path, [shared](std::optional<VideoFrame> frame) {
                QImage image;
                if (frame)
                    image = QImage::fromData(frame->png, "PNG");
                FrameResponse::finish(
                    shared, image, image.isNull() ? QStringLiteral("The video has no preview frame") : QString());
            });
        },
        Qt::QueuedConnection);
    return response;
}

} // namespace pelmora

#include "moc_video_frame_images.cpp"
