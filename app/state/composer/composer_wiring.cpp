/*
 * Builds the composer, its previews and its media providers, and ties them to the stores they
 * follow. Each maker collects callbacks that read the stores on demand, hands them to the new
 * object, and then, where there is something to follow, connects change signals with that object
 * as the receiver, so the connections end with it. What the video compositor can do is learnt
 * asynchronously: the answer is written into a shared record that the callbacks already hold, and
 * the object is then told to look again. Stores and the service container are held by guarded or
 * weak pointers, so a callback that outlives them falls back to an empty answer.
 */
#include "state/composer/composer_wiring.h"

#include "platform/app_storage.h"
#include "platform/video_compositor.h"
#include "state/account_store.h"
#include "state/app_services.h"
#include "state/built_features.h"
#include "state/composer/composer_media_facts.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/post_store.h"
#include "state/settings_notifier.h"

#include <QCoroTask>

#include <QPointer>
#include <QThreadPool>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

namespace pelmora {

namespace {

/// What this build makes, for a composer's lifetime: the compositor's answer arrives after the start.
using SharedFeatures = std::shared_ptr<BuiltFeatures>;

// A null registry is a valid input: the features are then worked out from the video answer alone.
BuiltFeatures builtFor(const std::shared_ptr<AdapterRegistry>& registry, bool videoCopies)
{
    return registry ? BuiltFeatures::of(*registry, videoCopies) : BuiltFeatures::featuresOnly(videoCopies);
}

/// Asks `compositor` once whether it makes video copies; on yes, widens `built` and runs `changed`
/// while `guard` lives. The question never fails.
QCoro::Task<void> askVideoCopies(VideoCompositor* compositor, std::shared_ptr<AdapterRegistry> registry,
    SharedFeatures built, QPointer<QObject> guard, std::function<void()> changed)
{
    const bool supported = co_await compositor->isSupported();
    // The guarded object may have been destroyed while the question was pending, so the guard is
    // tested after the await. A "no" leaves the record as it was first built and triggers nothing.
    if (!supported || !guard)
        co_return;
    *built = builtFor(registry, true);
    // The record has to be written first, because the callback reads the settings back through it.
    changed();
}

/// Asks `compositor` once whether it makes videos and which sound formats it writes, keeps the answer in
/// `abilities` and runs `changed` while `guard` lives. The questions never fail.
QCoro::Task<void> askAudioAbilities(VideoCompositor* compositor, std::shared_ptr<ComposerAudioAbilities> abilities,
    QPointer<QObject> guard, std::function<void()> changed)
{
    const bool supported = co_await compositor->isSupported();
    // Stays empty when videos are unsupported, so a "no" is stored as false with no formats.
    // Unlike the question about video copies, a "no" is reported here too.
    QStringList formats;
    if (supported)
        formats = co_await compositor->audioOutputFormats();
    if (!guard)
        co_return;
    *abilities = ComposerAudioAbilities { supported, formats };
    changed();
}

// The storage and path are taken by value because a coroutine keeps its parameters across
// suspension, while references could dangle.
QCoro::Task<QByteArray> readStoredMedia(std::weak_ptr<AppStorage> storage, QString path)
{
    // The strong reference lives in the coroutine until the read has finished, so closing the
    // workspace midway does not destroy the storage under it. Once the storage is gone, the
    // exception surfaces where the task is awaited.
    const std::shared_ptr<AppStorage> open = storage.lock();
    if (!open)
        throw std::runtime_error("the workspace's storage is closed");
    co_return co_await open->readMedia(path);
}

} // namespace

ComposerNotifier* makeComposerNotifier(SettingsNotifier* settings, AccountStore* accounts, PostStore* posts,
    std::shared_ptr<AdapterRegistry> registry, QObject* parent, VideoCompositor* compositor)
{
    const QPointer<SettingsNotifier> settingsRef(settings);
    const QPointer<AccountStore> accountsRef(accounts);
    const QPointer<PostStore> postsRef(posts);
    // The composer decides by what this build makes: a switch of an unmade feature selects no network.
    const auto built = std::make_shared<BuiltFeatures>(builtFor(registry, false));
    // Copied before the parameter is moved into the sources below; the compositor's question still
    // needs the registry afterwards.
    const std::shared_ptr<AdapterRegistry> registryRef = registry;
    ComposerSources sources;
    // Evaluated afresh on each call, so a changed setting or a widened feature record takes effect
    // without replacing this callback.
    sources.settings = [settingsRef, built] {
        return actedOnSettings(settingsRef ? settingsRef->settings() : AppSettings {}, *built);
    };
    sources.accounts = [accountsRef] { return accountsRef ? accountsRef->accounts() : QList<ConnectedAccount> {}; };
    sources.registry = std::move(registry);
    // No value means the posts are not known yet, which differs from a loaded store that holds an
    // empty list.
    sources.posts = [postsRef]() -> std::optional<QList<PostPtr>> {
        if (!postsRef || !postsRef->loaded())
            return std::nullopt;
        return postsRef->posts();
    };
    sources.updateSettings = [settingsRef](SettingsNotifier::Change change) {
        if (!settingsRef)
            return;
        // Dropping the task does not cancel it: a QCoro task starts at once and runs on by itself.
        auto updating = settingsRef->update(std::move(change));
        Q_UNUSED(updating);
    };
    auto* composer = new ComposerNotifier(std::move(sources), parent);

    // The settings as last reported to the composer, shared by both triggers so that each change
    // is handed over as a before and after pair. It must be filled before either trigger can fire.
    auto read = std::make_shared<AppSettings>(composer->settings());
    // The settings as the composer reads them changed: by the person, or by the compositor's answer.
    const auto reread = [composer, read](bool always) {
        const AppSettings next = composer->settings();
        const AppSettings before = std::exchange(*read, next);
        // The store's signal is passed on even when both values are equal; the compositor's answer
        // only when it alters what the composer reads. If the switch for video copies makes no
        // difference to the settings, a "yes" ends here.
        if (always || !(before == next))
            composer->settingsChanged(before, next);
    };
    if (settings)
        QObject::connect(settings, &SettingsNotifier::settingsChanged, composer, [reread] { reread(true); });
    if (compositor) {
        auto asking
            = askVideoCopies(compositor, registryRef, built, QPointer<QObject>(composer), [reread] { reread(false); });
        Q_UNUSED(asking);
    }
    if (accounts) {
        // None until the store has loaded once.
        auto previous = std::make_shared<std::optional<QList<ConnectedAccount>>>();
        // With an unloaded store, a first signal bringing A and B gives the composer no earlier
        // list and [A, B]; adding C then gives [A, B] and [A, B, C].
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
    AccountStore* accounts, const std::shared_ptr<AppServices>& services, QObject* parent, VideoCompositor* compositor,
    ComposerMediaProviders* media)
{
    const QPointer<SettingsNotifier> settingsRef(settings);
    const QPointer<AccountStore> accountsRef(accounts);
    // The callbacks must not keep the container alive, hence the weak reference. The container
    // itself is required here: its registry, demo value and clock are read straight away, without
    // a null test.
    const std::weak_ptr<AppServices> weak = services;
    ComposerPreviewSources sources;
    sources.accounts = [accountsRef] { return accountsRef ? accountsRef->accounts() : QList<ConnectedAccount> {}; };
    sources.registry = services->registry();
    // The previews keep a feature record of their own, separate from the composer's, which is why
    // they put the question to the compositor themselves below.
    const auto built = std::make_shared<BuiltFeatures>(builtFor(services->registry(), false));
    sources.settings = [settingsRef, built] {
        return actedOnSettings(settingsRef ? settingsRef->settings() : AppSettings {}, *built);
    };
    sources.demo = services->demo();
    // Asked on each call, since the host can appear later; a container that is gone counts as
    // having none.
    sources.mediaHost = [weak] {
        const auto container = weak.lock();
        return container && container->mediaHost() != nullptr;
    };
    sources.clock = services->clock();
    // Starts with default abilities and is overwritten in place when the compositor answers, so
    // the callback needs no replacing.
    const auto audio = std::make_shared<ComposerAudioAbilities>();
    sources.audio = [audio] { return *audio; };
    if (media) {
        const QPointer<ComposerMediaProviders> mediaRef(media);
        sources.mediaFacts
            = [mediaRef](const MediaList& list) { return mediaRef ? mediaRef->factsFor(list) : ComposerMediaFacts {}; };
    }
    // The previews out of sight are made on the application's thread pool, off the keystroke's frame.
    sources.worker = [](std::function<void()> work) { QThreadPool::globalInstance()->start(std::move(work)); };
    auto* previews = new ComposerPreviewsNotifier(composer, std::move(sources), parent);
    if (media)
        QObject::connect(media, &ComposerMediaProviders::changed, previews, &ComposerPreviewsNotifier::refreshSoon);
    if (settings)
        QObject::connect(settings, &SettingsNotifier::settingsChanged, previews, &ComposerPreviewsNotifier::refresh);
    if (accounts)
        QObject::connect(accounts, &AccountStore::accountsChanged, previews, &ComposerPreviewsNotifier::refresh);
    // A media host is set up only after the settings that name it are saved: the previews that said none
    // was set up look again once it is.
    QObject::connect(services.get(), &AppServices::mediaHostChanged, previews, &ComposerPreviewsNotifier::refresh);
    if (compositor) {
        const QPointer<ComposerPreviewsNotifier> previewsRef(previews);
        auto asking
            = askVideoCopies(compositor, services->registry(), built, QPointer<QObject>(previews), [previewsRef] {
                  if (previewsRef)
                      previewsRef->refresh();
              });
        Q_UNUSED(asking);
        // Runs independently of the question above. Either may finish first, and each refreshes
        // the previews for itself.
        auto askingAudio = askAudioAbilities(compositor, audio, QPointer<QObject>(previews), [previewsRef] {
            if (previewsRef)
                previewsRef->refresh();
        });
        Q_UNUSED(askingAudio);
    }
    return previews;
}

ComposerMediaProviders* makeComposerMedia(
    const std::shared_ptr<AppServices>& services, QObject* parent, VideoCompositor* compositor)
{
    // Without services the weak reference is empty, so the providers are still made but every
    // stored media read throws.
    const std::weak_ptr<AppStorage> storage = services ? services->storage() : nullptr;
    return new ComposerMediaProviders(
        compositor, [storage](QString path) { return readStoredMedia(storage, std::move(path)); }, parent);
}

} // namespace pelmora
