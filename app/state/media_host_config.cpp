/*
 * Turns the two media host slots of the settings, together with their secrets in the secret store,
 * into usable hosts, and writes the slots back. Storing splits a configuration into a plain part,
 * returned in the settings, and a secret part, written under the slot's entry; reading lays the
 * two together again. The settings are passed and returned by value, so nothing here saves them.
 * The free functions share one registry and keep no other state.
 */
#include "state/media_host_config.h"

#include "media_hosts/fallback_media_host.h"

namespace pelmora {

namespace {

SecretMap toSecretMap(const MediaHostConfig& config)
{
    SecretMap out;
    for (const auto& key : config.keys())
        out.insert(key, *config.value(key));
    return out;
}

// Without a stored entry the plain fields come back alone.
MediaHostConfig withSecrets(MediaHostConfig plain, const std::optional<SecretMap>& secrets)
{
    if (secrets)
        for (auto it = secrets->cbegin(); it != secrets->cend(); ++it)
            plain.insert(it.key(), it.value());
    return plain;
}

const std::optional<QString>& slotId(const AppSettings& s, MediaHostSlot slot)
{
    return slot == MediaHostSlot::main ? s.mediaHostId : s.fallbackMediaHostId;
}

const MediaHostConfig& slotConfig(const AppSettings& s, MediaHostSlot slot)
{
    return slot == MediaHostSlot::main ? s.mediaHostConfig : s.fallbackMediaHostConfig;
}

// An incomplete or invalid slot is dropped: the other slot, if any, serves alone.
QCoro::Task<MediaHostPtr> build(
    MediaHostSlot slot, AppSettings settings, std::shared_ptr<SecretStore> store, std::shared_ptr<PelmoraHttp> http)
{
    const auto id = slotId(settings, slot);
    // An unset or unregistered kind ends here, before the secret store is read.
    if (!id || !mediaHostRegistry().contains(*id))
        co_return MediaHostPtr {};
    const QString entry = secretId(slot);
    const auto secrets = co_await store->read(entry);
    const MediaHostConfig config = withSecrets(slotConfig(settings, slot), secrets);
    // Only MediaHostException drops the slot. The store is read outside the try, so an exception
    // from it goes to the caller instead of looking like an unconfigured slot.
    try {
        co_return mediaHostRegistry().create(*id, config, http);
    } catch (const MediaHostException&) {
        co_return MediaHostPtr {};
    }
}

} // namespace

const MediaHostRegistry& mediaHostRegistry()
{
    // Built on the first call and kept for the process, so the returned reference stays valid.
    static const MediaHostRegistry registry = MediaHostRegistry::builtIn();
    return registry;
}

QCoro::Task<AppSettings> storeMediaHost(
    AppSettings settings, std::shared_ptr<SecretStore> store, QString id, MediaHostConfig config, MediaHostSlot slot)
{
    auto [plain, secrets] = mediaHostRegistry().split(id, config);
    const QString entry = secretId(slot);
    const SecretMap secretMap = toSecretMap(secrets);
    // Secrets go first: if the write throws, the caller gets no settings that name the new host.
    co_await store->write(entry, secretMap);
    if (slot == MediaHostSlot::main) {
        settings.mediaHostId = id;
        settings.mediaHostConfig = plain;
    } else {
        settings.fallbackMediaHostId = id;
        settings.fallbackMediaHostConfig = plain;
    }
    co_return settings;
}

QCoro::Task<AppSettings> clearMediaHost(AppSettings settings, std::shared_ptr<SecretStore> store, MediaHostSlot slot)
{
    const QString mainEntry = secretId(MediaHostSlot::main);
    const QString fallbackEntry = secretId(MediaHostSlot::fallback);
    AppSettingsChanges changes;
    if (slot == MediaHostSlot::fallback) {
        co_await store->delete_(fallbackEntry);
        changes.clearFallbackMediaHost = true;
        co_return settings.copyWith(changes);
    }
    // With no fallback to move up, the main slot is simply emptied along with its secrets.
    if (!settings.fallbackMediaHostId) {
        co_await store->delete_(mainEntry);
        changes.clearMediaHost = true;
        co_return settings.copyWith(changes);
    }
    // The fallback becomes the main host.
    const auto fallbackSecrets = co_await store->read(fallbackEntry);
    // A fallback without stored secrets counts as an empty map. It is still written, so that the
    // old main host's secrets do not end up laid over the promoted host's fields.
    const SecretMap moved = fallbackSecrets.value_or(SecretMap {});
    co_await store->write(mainEntry, moved);
    // Deleted only after the copy was written; if that write throws, the fallback's secrets are
    // still under their own entry.
    co_await store->delete_(fallbackEntry);
    AppSettings out = settings;
    // With main A and fallback B, `out` holds B in both slots until the change below clears the
    // fallback, leaving B as main alone.
    out.mediaHostId = settings.fallbackMediaHostId;
    out.mediaHostConfig = settings.fallbackMediaHostConfig;
    changes.clearFallbackMediaHost = true;
    co_return out.copyWith(changes);
}

QCoro::Task<MediaHostConfig> mediaHostValues(
    AppSettings settings, std::shared_ptr<SecretStore> store, MediaHostSlot slot)
{
    const QString entry = secretId(slot);
    const auto secrets = co_await store->read(entry);
    co_return withSecrets(slotConfig(settings, slot), secrets);
}

QCoro::Task<MediaHostPtr> buildMediaHost(AppSettings settings, std::shared_ptr<SecretStore> store,
    std::shared_ptr<PelmoraHttp> http, std::function<void(QString)> report)
{
    MediaHostPtr main = co_await build(MediaHostSlot::main, settings, store, http);
    MediaHostPtr fallback = co_await build(MediaHostSlot::fallback, settings, store, http);
    // One missing host gives the other by itself, without the pair and without use of `report`;
    // two missing give a null pointer, which the caller must expect.
    if (!main || !fallback)
        co_return main ? main : fallback;
    co_return std::make_shared<FallbackMediaHost>(std::move(main), std::move(fallback), std::move(report));
}

MediaHostPtr createMediaHostFrom(const QString& id, const MediaHostConfig& config, std::shared_ptr<PelmoraHttp> http)
{
    // Nothing is caught here, unlike in `build`: a form's values that make no host must reach the
    // user as an error.
    return mediaHostRegistry().create(id, config, std::move(http));
}

QList<MediaHostDescriptor> mediaHostOptions()
{
    return mediaHostRegistry().descriptors();
}

QList<MediaHostDescriptor> fallbackOptions(const QString& mainId)
{
    QList<MediaHostDescriptor> out;
    // With main kind X, X is listed again only if it needs an account; every other kind is listed
    // regardless.
    for (const auto& d : mediaHostRegistry().descriptors())
        if (d.id != mainId || d.needsAccount)
            out.push_back(d);
    return out;
}

} // namespace pelmora
