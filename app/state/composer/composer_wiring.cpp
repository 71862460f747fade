#include "state/composer/composer_wiring.h"

#include "state/account_store.h"
#include "state/app_services.h"
#include "state/built_features.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/post_store.h"
#include "state/settings_notifier.h"

#include <QPointer>

#include <optional>
#include <utility>

namespace pelmora {

ComposerNotifier* makeComposerNotifier(SettingsNotifier* settings, AccountStore* accounts, PostStore* posts,
    std::shared_ptr<AdapterRegistry> registry, QObject* parent)
{
    const QPointer<SettingsNotifier> settingsRef(settings);
    const QPointer<AccountStore> accountsRef(accounts);
    const QPointer<PostStore> postsRef(posts);
    // The composer decides by what this build makes: a switch of an unmade feature selects no network.
    const BuiltFeatures built = registry ? BuiltFeatures::of(*registry) : BuiltFeatures::featuresOnly();
    ComposerSources sources;
    sources.settings = [settingsRef, built] {
        return actedOnSettings(settingsRef ? settingsRef->settings() : AppSettings {}, built);
    };
    sources.accounts = [accountsRef] { return accountsRef ? accountsRef->accounts() : QList<ConnectedAccount> {}; };
    sources.registry = std::move(registry);
    sources.posts = [postsRef]() -> std::optional<QList<PostPtr>> {
        if (!postsRef || !postsRef->loaded())
            return std::nullopt;
        return postsRef->posts();
    };
    sources.updateSettings = [settingsRef](SettingsNotifier::Change change) {
        if (!settingsRef)
            return;
        auto updating = settingsRef->update(std::move(change));
        Q_UNUSED(updating);
    };
    auto* composer = new ComposerNotifier(std::move(sources), parent);

    if (settings) {
        auto previous = std::make_shared<AppSettings>(actedOnSettings(settings->settings(), built));
        QObject::connect(
            settings, &SettingsNotifier::settingsChanged, composer, [composer, settingsRef, previous, built] {
                if (!settingsRef)
                    return;
                const AppSettings next = actedOnSettings(settingsRef->settings(), built);
                const AppSettings before = std::exchange(*previous, next);
                composer->settingsChanged(before, next);
            });
    }
    if (accounts) {
        // None until the store has loaded once.
        auto previous = std::make_shared<std::optional<QList<ConnectedAccount>>>();
        if (accounts->loaded())
            *previous = accounts->accounts();
        QObject::connect(accounts, &AccountStore::accountsChanged, composer, [composer, accountsRef, previous] {
            if (!accountsRef)
                return;
            const auto next = accountsRef->accounts();
            const auto before = std::exchange(*previous, next);
            composer->accountsChanged(before, next);
        });
    }
    if (posts) {
        QObject::connect(posts, &PostStore::postsChanged, composer, [composer, postsRef] {
            if (postsRef && postsRef->loaded())
                composer->postsChanged(postsRef->posts());
        });
    }
    return composer;
}

ComposerPreviewsNotifier* makeComposerPreviews(ComposerNotifier* composer, SettingsNotifier* settings,
    AccountStore* accounts, const std::shared_ptr<AppServices>& services, QObject* parent)
{
    const QPointer<SettingsNotifier> settingsRef(settings);
    const QPointer<AccountStore> accountsRef(accounts);
    const std::weak_ptr<AppServices> weak = services;
    ComposerPreviewSources sources;
    sources.accounts = [accountsRef] { return accountsRef ? accountsRef->accounts() : QList<ConnectedAccount> {}; };
    sources.registry = services->registry();
    const BuiltFeatures built
        = services->registry() ? BuiltFeatures::of(*services->registry()) : BuiltFeatures::featuresOnly();
    sources.settings = [settingsRef, built] {
        return actedOnSettings(settingsRef ? settingsRef->settings() : AppSettings {}, built);
    };
    sources.demo = services->demo();
    sources.mediaHost = [weak] {
        const auto container = weak.lock();
        return container && container->mediaHost() != nullptr;
    };
    sources.clock = services->clock();
    auto* previews = new ComposerPreviewsNotifier(composer, std::move(sources), parent);
    if (settings)
        QObject::connect(settings, &SettingsNotifier::settingsChanged, previews, &ComposerPreviewsNotifier::refresh);
    if (accounts)
        QObject::connect(accounts, &AccountStore::accountsChanged, previews, &ComposerPreviewsNotifier::refresh);
    return previews;
}

} // namespace pelmora
