/*
 * Collects facts about the composer's media that take time to find out, asking once and
 * remembering the answer. factsFor starts the questions a media list still needs and returns what
 * is known now; when an answer arrives, the matching coroutine stores it in m_facts and emits
 * changed, so that a listener can ask again. Preview frames take another path: they are kept by
 * file content in m_frames and handed to callbacks. A failed question counts as answered, with an
 * empty or false result, and is not repeated.
 */
#include "state/composer/composer_media_facts.h"

#include "media/video_frames.h"
#include "util/crypto.h"

#include <QDateTime>
#include <QFileInfo>

#include <utility>

namespace pelmora {

namespace {

// What a preview frame stands for: the content of the file. The digest the media folder took while storing
// it, else the file as it stands (its size and times), so that a file written again, or another file where
// an earlier one lay, never shows the earlier one's frame.
QString contentKeyOf(const QString& path)
{
    if (const std::optional<QByteArray> digest = crypto::rememberedFileSha256(path))
        return QStringLiteral("sha256 ") + QString::fromLatin1(digest->toHex());
    const QFileInfo info(path);
    // Keyed apart, so that the frame is asked for again once a file appears at this path.
    if (!info.exists())
        return QStringLiteral("absent ") + path;
    // The path is filled in last, because a later arg would replace a marker such as %1 inside it.
    return QStringLiteral("file %1 %2 %3 %4")
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch())
        .arg(info.metadataChangeTime().toMSecsSinceEpoch())
        .arg(path);
}

} // namespace

/// One preview frame: its answer once it came, and who waits for it until then.
struct ComposerMediaProviders::FrameEntry {
    // Set with an empty frame means that there is none to be had, while unset means that the
    // answer is still on its way.
    bool known = false;
    std::optional<VideoFrame> frame;
    QList<std::function<void(std::optional<VideoFrame>)>> waiting;
};

ComposerMediaProviders::ComposerMediaProviders(VideoCompositor* compositor, MediaFileReader readMedia, QObject* parent)
    : QObject(parent)
    , m_compositor(compositor)
    , m_readMedia(std::move(readMedia))
{ }

ComposerMediaProviders::~ComposerMediaProviders()
{
    // Whoever still waits for a frame hears that none comes.
    const auto frames = std::exchange(m_frames, {});
    for (const auto& entry : frames) {
        const auto waiting = std::exchange(entry->waiting, {});
        for (const auto& done : waiting)
            done(std::nullopt);
    }
}

std::optional<bool> ComposerMediaProviders::videoShrinkingSupportedProvider()
{
    if (!m_askedSupported) {
        // Set before asking: without a compositor the coroutine finishes inside this call and
        // emits changed, and a listener that asks again must not start a second question.
        m_askedSupported = true;
        auto asking = askSupported();
        Q_UNUSED(asking);
    }
    return m_facts.videosSupported;
}

std::optional<bool> ComposerMediaProviders::videoCaptionsSupportedProvider()
{
    // Both are the compositor's one answer: it makes files or it does not.
    return videoShrinkingSupportedProvider();
}

bool ComposerMediaProviders::videoProbeProvider(const QString& path)
{
    if (m_facts.probes.contains(path))
        return true;
    if (!m_askedProbes.contains(path)) {
        m_askedProbes.insert(path, true);
        auto asking = askProbe(path);
        Q_UNUSED(asking);
    }
    // Looked up again, since the question may have been answered during the call, as it is without
    // a compositor. True means answered, even if the probe failed.
    return m_facts.probes.contains(path);
}

bool ComposerMediaProviders::gifAnimationProvider(const QString& path)
{
    if (m_facts.animations.contains(path))
        return true;
    if (!m_askedAnimations.contains(path)) {
        m_askedAnimations.insert(path, true);
        auto asking = askAnimation(path);
        Q_UNUSED(asking);
    }
    return m_facts.animations.contains(path);
}

void ComposerMediaProviders::videoPreviewFrameProvider(
    const QString& mediaId, const QString& path, std::function<void(std::optional<VideoFrame>)> done)
{
    Q_UNUSED(mediaId);
    const QString key = contentKeyOf(path);
    std::shared_ptr<FrameEntry>& entry = m_frames[key];
    if (entry && entry->known) {
        if (done)
            done(entry->frame);
        return;
    }
    // Only the first request for a content starts a reading; later ones join its waiting list.
    const bool ask = !entry;
    if (!entry)
        entry = std::make_shared<FrameEntry>();
    if (done)
        entry->waiting.append(std::move(done));
    if (ask) {
        // Started after the callback is queued, as the reading may end at once and would then miss
        // it.
        auto asking = askFrame(key, path);
        Q_UNUSED(asking);
    }
}

ComposerMediaFacts ComposerMediaProviders::factsFor(const MediaList& media)
{
    videoShrinkingSupportedProvider();
    for (const MediaAttachment& m : media) {
        if (m.path.isEmpty())
            continue;
        if (m.kind() == MediaKind::video && !m.durationMs)
            videoProbeProvider(m.path);
        else if (m.kind() == MediaKind::gif)
            gifAnimationProvider(m.path);
    }
    return m_facts;
}

QCoro::Task<void> ComposerMediaProviders::askSupported()
{
    // Taken before the first wait: this object can be destroyed meanwhile, and its members are
    // touched again only after the check.
    const QPointer<ComposerMediaProviders> self(this);
    bool supported = false;
    if (m_compositor) {
        try {
            supported = co_await m_compositor->isSupported();
        } catch (...) {
            supported = false;
        }
    }
    if (!self)
        co_return;
    m_facts.videosSupported = supported;
    Q_EMIT changed();
}

// The path is taken by value, as a reference could dangle once the coroutine is suspended.
QCoro::Task<void> ComposerMediaProviders::askProbe(QString path)
{
    const QPointer<ComposerMediaProviders> self(this);
    std::optional<VideoProbe> probe;
    if (m_compositor) {
        try {
            probe = co_await m_compositor->probe(path);
        } catch (...) {
            probe.reset();
        }
    }
    if (!self)
        co_return;
    m_facts.probes.insert(path, probe);
    Q_EMIT changed();
}

QCoro::Task<void> ComposerMediaProviders::askAnimation(QString path)
{
    const QPointer<ComposerMediaProviders> self(this);
    std::optional<GifAnimation> animation;
    if (m_readMedia) {
        try {
            const QByteArray bytes = co_await m_readMedia(path);
            animation = readGifAnimation(bytes);
        } catch (...) {
            animation.reset();
        }
    }
    if (!self)
        co_return;
    m_facts.animations.insert(path, animation);
    Q_EMIT changed();
}

QCoro::Task<void> ComposerMediaProviders::askFrame(QString key, QString path)
{
    const QPointer<ComposerMediaProviders> self(this);
    std::optional<VideoFrame> frame;
    if (m_compositor) {
        try {
            // Called outside the awaited expression: its default argument is a temporary.
            auto reading = readPreviewFrame(*m_compositor, path);
            frame = co_await std::move(reading);
        } catch (...) {
            frame.reset();
        }
    }
    if (!self)
        co_return;
    const std::shared_ptr<FrameEntry> entry = m_frames.value(key);
    if (!entry)
        co_return;
    // Marked known before the callbacks run, so that one asking for the same content again is
    // answered at once. The loop uses locals alone and does not need this object after a callback.
    entry->known = true;
    entry->frame = frame;
    const auto waiting = std::exchange(entry->waiting, {});
    for (const auto& done : waiting)
        done(frame);
}

} // namespace pelmora

#include "moc_composer_media_facts.cpp"
