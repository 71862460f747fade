#pragma once

#include <QObject>

#include <memory>

namespace pelmora {

class AccountStore;
class AdapterRegistry;
class ComposerNotifier;
class PostStore;
class SettingsNotifier;

/// A composer over the stores of one service container, following their changes: new accounts, new
/// settings and the saved posts.
ComposerNotifier* makeComposerNotifier(SettingsNotifier* settings, AccountStore* accounts, PostStore* posts,
                                       std::shared_ptr<AdapterRegistry> registry, QObject* parent);

} // namespace pelmora
