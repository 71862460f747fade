#pragma once

#include "adapters/adapter_registry.h"
#include "model/connected_account.h"
#include "platform/app_storage.h"
#include "settings/app_settings.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"
#include "util/completion.h"

#include "test_adapter.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <stdexcept>

namespace pelmora::testing {

/// An adapter with stories on or off.
class StoryAdapter : public TestAdapter {
public:
    using TestAdapter::TestAdapter;
    bool stories = false;
    /// Replaces the network's own check when set.
    std::function<ValidationIssues(const PostVariant&)> onValidate;
    bool supportsStories(const ConnectedAccount&) const override { return stories; }
    ValidationIssues validate(const PostVariant& variant, const ConnectedAccount& account) const override
    {
        return onValidate ? onValidate(variant) : TestAdapter::validate(variant, account);
    }
};

/// A network descriptor's media rules and categories, by the few facts the composer reads.
struct NetworkShape {
    QString id;
    int maxImages = 4;
    int maxVideos = 1;
    int maxAudios = 0;
    bool requiresMedia = false;
    bool audioAsVideo = false;
    bool art = false;
    bool video = false;
    bool stories = false;
    bool jpeg = true;
};

inline std::shared_ptr<StoryAdapter> makeNetwork(const NetworkShape& shape)
{
    auto adapter = std::make_shared<StoryAdapter>(shape.id, shape.id.toUpper());
    adapter->desc.media.maxImages = shape.maxImages;
    adapter->desc.media.maxVideos = shape.maxVideos;
    adapter->desc.media.maxAudios = shape.maxAudios;
    adapter->desc.media.requiresMedia = shape.requiresMedia;
    adapter->desc.media.audioAsVideo = shape.audioAsVideo;
    if (shape.jpeg)
        adapter->desc.media.imageTypes = { QStringLiteral("image/jpeg"), QStringLiteral("image/png") };
    if (shape.art)
        adapter->desc.categories.insert(PlatformCategory::art);
    if (shape.video)
        adapter->desc.categories.insert(PlatformCategory::video);
    adapter->stories = shape.stories;
    return adapter;
}

/// The networks of the composer tests: a text network, a photo-only network that requires media, an
/// art site, a video site and a network with stories.
inline std::shared_ptr<AdapterRegistry> composerRegistry()
{
    auto registry = std::make_shared<AdapterRegistry>();
    registry->register_(makeNetwork({ .id = QStringLiteral("text") }));
    registry->register_(makeNetwork({ .id = QStringLiteral("photo"), .maxVideos = 0, .requiresMedia = true }));
    registry->register_(makeNetwork({ .id = QStringLiteral("art"), .requiresMedia = true, .art = true }));
    registry->register_(
        makeNetwork({ .id = QStringLiteral("tube"), .maxImages = 0, .requiresMedia = true, .video = true }));
    registry->register_(makeNetwork({ .id = QStringLiteral("story"), .stories = true }));
    return registry;
}

inline ConnectedAccount composerAccount(
    const QString& id, const QString& network, bool enabled = true, PlatformTier tier = PlatformTier::openApi)
{
    ConnectedAccount account;
    account.id = id;
    account.platformId = network;
    account.displayName = id;
    account.tier = tier;
    account.enabled = enabled;
    account.createdAt = DateTime::utc(2026, 1, 1, 12);
    return account;
}

inline MediaAttachment composerMedia(
    const QString& id, const QString& mime = QStringLiteral("image/jpeg"), bool generated = false)
{
    MediaAttachment m;
    m.id = id;
    m.path = QStringLiteral("/media/") + id;
    m.mimeType = mime;
    m.extras.edit().generated = generated;
    return m;
}

/// A photo of `width` × `height` pixels in one colour, saved as "harbour.png" in `folder`, as the composer
/// holds it once attached: its file, name and size known.
inline MediaAttachment savedComposerPhoto(const QString& folder, const QString& id, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x2a6f97));
    MediaAttachment photo = composerMedia(id, QStringLiteral("image/png"));
    const QString name = QStringLiteral("harbour.png");
    photo.fileName = name;
    photo.path = QDir(folder).filePath(name);
    photo.width = width;
    photo.height = height;
    if (!image.save(photo.path))
        throw std::runtime_error("the test photo could not be saved in " + folder.toStdString());
    return photo;
}

/// What a composer reads, held by the test and changed by it.
struct ComposerWorld {
    AppSettings settings;
    QList<ConnectedAccount> accounts;
    std::shared_ptr<AdapterRegistry> registry = composerRegistry();
    std::optional<QList<PostPtr>> posts;
    int settingsUpdates = 0;

    ComposerSources sources()
    {
        ComposerSources s;
        s.settings = [this] { return settings; };
        s.accounts = [this] { return accounts; };
        s.registry = registry;
        s.posts = [this] { return posts; };
        s.updateSettings = [this](SettingsNotifier::Change change) {
            settings = change(settings);
            ++settingsUpdates;
        };
        return s;
    }
};

/// The previews' sources over the world's accounts and networks, with the settings of the test's notifier
/// and no media host.
inline ComposerPreviewSources previewSourcesOver(ComposerWorld& world, SettingsNotifier* settings)
{
    ComposerPreviewSources sources;
    sources.accounts = [&world] { return world.accounts; };
    sources.registry = world.registry;
    sources.settings = [settings] { return settings->settings(); };
    sources.mediaHost = [] { return false; };
    return sources;
}

/// A composer over the given accounts and networks with its words written to the chosen accounts and its
/// previews drawn, as the text-card panels and sheets open over it. A test may change the composer before
/// it asks for the previews.
struct CardComposer {
    ComposerWorld world;
    SettingsNotifier settings;
    ComposerNotifier composer;
    std::unique_ptr<ComposerPreviewsNotifier> previews;

    CardComposer(std::shared_ptr<AdapterRegistry> registry, QList<ConnectedAccount> accounts, AppSettings start)
        : world(worldOf(std::move(registry), std::move(accounts), start))
        , settings(start, [](AppSettings) -> QCoro::Task<void> { co_return; })
        , composer(world.sources())
    { }
    void write(const QStringList& accounts, const QString& text)
    {
        composer.selectAccounts(accounts);
        composer.setText(text);
    }
    static ComposerWorld worldOf(
        std::shared_ptr<AdapterRegistry> registry, QList<ConnectedAccount> accounts, const AppSettings& start)
    {
        ComposerWorld made;
        made.settings = start;
        made.accounts = std::move(accounts);
        made.registry = std::move(registry);
        return made;
    }
    ComposerPreviewsNotifier& showPreviews()
    {
        previews = std::make_unique<ComposerPreviewsNotifier>(&composer, previewSourcesOver(world, &settings));
        previews->refresh();
        previews->finishPending();
        return *previews;
    }
};

/// Documents in memory; reads may wait for a gate and writes may fail.
class MemoryStorage final : public AppStorage {
public:
    std::map<QString, Json> documents;
    QList<std::pair<QString, Json>> writes;
    std::shared_ptr<Completion> readGate;
    /// Holds every write until completed.
    std::shared_ptr<Completion> writeGate;
    bool failWrites = false;
    bool failReads = false;

    QString root() const override { return QStringLiteral("/memory"); }
    QCoro::Task<std::optional<Json>> readJson(QString name) override
    {
        if (auto gate = readGate) {
            auto waiting = gate->wait();
            co_await std::move(waiting);
        }
        if (failReads)
            throw std::runtime_error("The disk cannot be read");
        const auto it = documents.find(name);
        if (it == documents.end())
            co_return std::nullopt;
        std::optional<Json> out = it->second;
        co_return out;
    }
    QCoro::Task<void> writeJson(QString name, Json document) override
    {
        if (auto gate = writeGate) {
            auto waiting = gate->wait();
            co_await std::move(waiting);
        }
        if (failWrites)
            throw std::runtime_error("The disk is full");
        writes.append({ name, document });
        documents[name] = std::move(document);
        co_return;
    }
    QCoro::Task<QString> saveMedia(QString id, QString, QByteArray) override { co_return id; }
    QCoro::Task<QByteArray> readMedia(QString) override { co_return QByteArray(); }
    QCoro::Task<void> deleteMedia(QString) override { co_return; }
    QCoro::Task<std::int64_t> mediaBytes() override { co_return 0; }
};

} // namespace pelmora::testing
