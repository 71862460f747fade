#pragma once

// Renditions: media a saved post derives from the person's own, marked `generated` with the id they
// stand for (`derivedFrom`) and a key of what they were made for (`fitKey`). This file holds what every
// family shares: how each family's copies are told apart, and the plain inputs a step works from. The
// steps take no service container, so each runs (and is tested) on any thread with an event loop.

#include "adapters/platform_adapter.h"
#include "model/connected_account.h"
#include "model/media_attachment.h"
#include "model/post.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

class AppStorage;
class MediaLibrary;
class VideoCompositor;

/// The text under "kind" of a rendition's parameters, or none.
std::optional<QString> renderKindOf(const MediaAttachment& media);
/// A copy with the caption written on it ("caption|" keys).
bool isCaptionedCopy(const MediaAttachment& media);
/// A smaller copy of a video ("shrunk|" keys).
bool isShrunkCopy(const MediaAttachment& media);
/// An audio copy, audio video or tagged copy of a sound file.
bool isAudioRendition(const MediaAttachment& media);

/// The stored files of renditions a pass stopped using. They are deleted only once the post that no longer
/// names them is saved: a save that fails leaves the stored post naming files that still exist.
class UnusedRenditions {
public:
    void add(const MediaAttachment& media) { m_media.append(media); }
    const MediaList& media() const { return m_media; }
    /// Deletes every file gathered so far and forgets them. A file that cannot be deleted gets a debug line
    /// and is left to the media sweep.
    QCoro::Task<void> discard(std::shared_ptr<AppStorage> storage);

private:
    MediaList m_media;
};

/// The media of the post with that id, or none.
const MediaAttachment* mediaById(const Post& post, const QString& id);
/// The ids of the person's own media (not generated), in post order: what a target without its own list
/// publishes.
QStringList ownMediaIdsOf(const Post& post);

/// Where renditions are read from and stored: the data folder and its media library.
struct MediaFolder {
    std::shared_ptr<AppStorage> storage;
    std::shared_ptr<MediaLibrary> library;
    /// Where a pass leaves the files it stopped using for the caller to delete after its save; none: they are
    /// deleted at the end of the pass.
    std::shared_ptr<UnusedRenditions> unused {};
};

/// Deletes the files of renditions a pass stopped using, or leaves them to `folder.unused`.
QCoro::Task<void> discardUnused(MediaFolder folder, MediaList media);

/// The account a target publishes to and its network's adapter.
struct TargetNetwork {
    ConnectedAccount account;
    std::shared_ptr<PlatformAdapter> adapter;
};

/// The targets' accounts and adapters by account id; a target missing here has no account or adapter.
using TargetNetworks = QHash<QString, TargetNetwork>;

/// What the rendition steps work from besides the post, its settings and the person's choices, gathered
/// by the caller from its stores.
struct RenditionInputs {
    MediaFolder folder;
    TargetNetworks networks;
    /// The platform's video compositor, through which every video is made; none: this device makes none.
    VideoCompositor* compositor = nullptr;
    /// Tells the person about a rendition that could not be made; none: the debug console only.
    std::function<void(const QString&)> renderWarning {};
};

} // namespace pelmora
