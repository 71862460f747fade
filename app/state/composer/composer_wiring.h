#pragma once

#include <QObject>

#include <memory>

namespace pelmora {

class AccountStore;
class AdapterRegistry;
class AppServices;
class ComposerNotifier;
class ComposerPreviewsNotifier;
class PostStore;
class SettingsNotifier;

/// A composer over the stores of one service container, following their changes: new accounts, new
/// settings and the saved posts.
ComposerNotifier* makeComposerNotifier(SettingsNotifier* settings, AccountStore* accounts, PostStore* posts,
    std::shared_ptr<AdapterRegistry> registry, QObject* parent);

/// The previews of that composer over the container's registry, media host and clock, recomputed when the
/// composer, the accounts or the settings change.
ComposerPreviewsNotifier* makeComposerPreviews(ComposerNotifier* composer, SettingsNotifier* settings,
    AccountStore* accounts, const std::shared_ptr<AppServices>& services, QObject* parent);

} // namespace pelmora
