#pragma once

#include <QObject>

#include <memory>

namespace pelmora {

class AccountStore;
class AdapterRegistry;
class AppServices;
class ComposerMediaProviders;
class ComposerNotifier;
class ComposerPreviewsNotifier;
class PostStore;
class SettingsNotifier;
class VideoCompositor;

/// A composer over the stores of one service container, following their changes: new accounts, new
/// settings and the saved posts. `compositor`: the device's video compositor, asked once whether it makes
/// video copies (until it answers yes, or without one, the composer reads shrinking videos as off).
ComposerNotifier* makeComposerNotifier(SettingsNotifier* settings, AccountStore* accounts, PostStore* posts,
    std::shared_ptr<AdapterRegistry> registry, QObject* parent, VideoCompositor* compositor = nullptr);

/// The previews of that composer over the container's registry, media host and clock, recomputed when the
/// composer, the accounts or the settings change, and once more when `compositor` says it makes video copies.
/// With `media`, the previews read its facts about the post's videos and GIFs and follow their arrival.
ComposerPreviewsNotifier* makeComposerPreviews(ComposerNotifier* composer, SettingsNotifier* settings,
    AccountStore* accounts, const std::shared_ptr<AppServices>& services, QObject* parent,
    VideoCompositor* compositor = nullptr, ComposerMediaProviders* media = nullptr);

/// The providers of the composer's facts about its media over `compositor` and the container's storage.
ComposerMediaProviders* makeComposerMedia(
    const std::shared_ptr<AppServices>& services, QObject* parent, VideoCompositor* compositor);

} // namespace pelmora
