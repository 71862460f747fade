#pragma once

// Renditions: media a saved post derives from the person's own, marked `generated` with the id they
// stand for (`derivedFrom`) and a key of what they were made for (`fitKey`). This file holds what every
// family shares: how each family's copies are told apart, and the plain inputs a step works from. The
// steps take no service container, so each runs (and is tested) on any thread with an event loop.

#include "adapters/platform_adapter.h"
#include "model/connected_account.h"
#include "model/media_attachment.h"
#include "model/post.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace pelmora {

class AppStorage;
class MediaLibrary;

/// The text under "kind" of a rendition's parameters, or none.
std::optional<QString> renderKindOf(const MediaAttachment& media);
/// A copy with the caption written on it ("caption|" keys).
bool isCaptionedCopy(const MediaAttachment& media);
/// A smaller copy of a video ("shrunk|" keys).
bool isShrunkCopy(const MediaAttachment& media);
/// An audio copy or audio video of a sound file.
bool isAudioRendition(const MediaAttachment& media);

/// Where renditions are read from and stored: the data folder and its media library.
struct MediaFolder {
    std::shared_ptr<AppStorage> storage;
    std::shared_ptr<MediaLibrary> library;
};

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
};

} // namespace pelmora
