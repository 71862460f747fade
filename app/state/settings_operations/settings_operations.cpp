/*
 * Answers the settings screen's questions by locking a weak reference to the workspace for each
 * call and passing the work to the workspace's services. Plain queries fall back to an empty or
 * default answer when the lock fails, while the export and "Delete everything" throw, so that the
 * person is not told of a success that did not happen. A task keeps its locked pointer across its
 * awaits, which holds the workspace until the task ends. The scheduler and the draft keeper are
 * not taken from the workspace but handed in through `setScheduling`.
 */
#include "state/settings_operations/settings_operations.h"

#include "adapters/adapter_registry.h"
#include "media/font_catalog.h"
#include "media/font_installer.h"
#include "platform/app_storage.h"
#include "platform/media_library.h"
#include "state/app_services.h"
#include "state/composer/composer_draft.h"
#include "state/font_downloads.h"
#include "state/scheduler/app_scheduler.h"
#include "state/settings_operations/posts_export.h"
#include "util/exceptions.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>

namespace pelmora {

// Held weakly, so this object never keeps a workspace alive by itself.
SettingsOperations::SettingsOperations(std::weak_ptr<AppServices> workspace, QObject* parent)
    : QObject(parent)
    , m_workspace(std::move(workspace))
{ }

SettingsOperations::~SettingsOperations() = default;

bool SettingsOperations::demo() const
{
    const auto workspace = m_workspace.lock();
    // False also once the workspace is gone, so false alone does not prove that a real workspace
    // is there.
    return workspace && workspace->demo();
}

IoBrowserBridge* SettingsOperations::browserBridge() const
{
    const auto workspace = m_workspace.lock();
    // A plain pointer without ownership: the lock ends with this call, so the caller must not
    // count on the bridge outliving the workspace.
    return workspace && !workspace->demo() ? workspace->browserBridge().get() : nullptr;
}

QString SettingsOperations::dataFolder() const
{
    const auto workspace = m_workspace.lock();
    return workspace && workspace->storage() ? workspace->storage()->root() : QString();
}

std::shared_ptr<AdapterRegistry> SettingsOperations::registry() const
{
    const auto workspace = m_workspace.lock();
    return workspace ? workspace->registry() : nullptr;
}

BuiltFeatures SettingsOperations::builtFeatures(bool videoCopies) const
{
    const std::shared_ptr<AdapterRegistry> adapters = registry();
    // Without a workspace an empty registry stands in, which gives the same answer as
    // `withoutAdapters`.
    return BuiltFeatures::of(adapters ? *adapters : AdapterRegistry(), videoCopies);
}

DateTime SettingsOperations::now() const
{
    const auto workspace = m_workspace.lock();
    // Falls back to the system clock, so callers always get a usable time.
    return workspace ? workspace->clock()() : systemClock();
}

QCoro::Task<void> SettingsOperations::applyRetention()
{
    // Null before `setScheduling` and after the scheduler is destroyed; the task then finishes
    // without removing anything.
    const QPointer<AppScheduler> scheduler = m_scheduler;
    if (scheduler)
        co_await scheduler->applyRetention();
}

QCoro::Task<QByteArray> SettingsOperations::readPickedPicture(QString path)
{
    QFile picked(path);
    if (!picked.open(QIODevice::ReadOnly))
        throw std::runtime_error(picked.errorString().toStdString());
    co_return picked.readAll();
}

QCoro::Task<std::optional<std::int64_t>> SettingsOperations::mediaBytes()
{
    const auto workspace = m_workspace.lock();
    const std::shared_ptr<MediaLibrary> library = workspace ? workspace->mediaLibrary() : nullptr;
    // None means that there is no library to measure, which a caller can tell apart from a
    // measured 0.
    if (!library)
        co_return std::nullopt;
    QCoro::Task<std::int64_t> measuring = library->totalBytes();
    const std::int64_t bytes = co_await measuring;
    co_return bytes;
}

QStringList SettingsOperations::fontHosts() const
{
    const auto workspace = m_workspace.lock();
    const std::shared_ptr<FontDownloadsNotifier> downloads = workspace ? workspace->fontDownloads() : nullptr;
    const FontEndpoints endpoints = downloads ? downloads->endpoints() : FontEndpoints::standard();
    QStringList hosts = { endpoints.catalog.host(), endpoints.files.host() };
    // When the catalog and the files share one host, the list has one entry, not two. The
    // catalog's host stays first.
    hosts.removeDuplicates();
    return hosts;
}

// The manifests are read on a pool thread, with the folder captured by value so that the worker
// touches neither this object nor the workspace. The sizes are then collected after the await.
QCoro::Task<QList<std::int64_t>> SettingsOperations::downloadedFontSizes()
{
    const QString folder = dataFolder();
    if (folder.isEmpty())
        co_return {};
    // Reads each font's small manifest: off the loop.
    auto listing = QtConcurrent::run([folder] { return listDownloadedFonts(folder); });
    const QList<DownloadedFont> fonts = co_await std::move(listing);
    QList<std::int64_t> sizes;
    for (const DownloadedFont& font : fonts)
        sizes.append(font.totalBytes());
    co_return sizes;
}

QCoro::Task<void> SettingsOperations::exportPosts(QString path)
{
    const auto workspace = m_workspace.lock();
    if (!workspace || !workspace->accounts() || !workspace->posts())
        throw PelmoraException(QStringLiteral("The workspace went away."));
    // The stores and the clock are taken from the workspace locked above, so the export stays on
    // that workspace even if another one replaces it meanwhile.
    QCoro::Task<Json> building = postsExport(workspace->accounts(), workspace->posts(), workspace->clock());
    const Json document = co_await building;
    const QByteArray bytes = encodeJsonBytes(document);
    // A small file in a place the person chose: replaced whole, or left as it was.
    QSaveFile out(path);
    // The order matters: `commit` is reached only after a full write. If opening or writing fails,
    // the QSaveFile goes away uncommitted and an existing file at `path` keeps its content.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw std::runtime_error(out.errorString().toStdString());
}

QCoro::Task<int> SettingsOperations::deleteEverything(DeleteEverythingScope scope)
{
    std::shared_ptr<AppServices> workspace = m_workspace.lock();
    if (!workspace)
        throw PelmoraException(QStringLiteral("The workspace went away."));
    // The qualified name picks the free function; unqualified, it would find this method itself.
    // The workspace pointer is moved in, so the running task owns it.
    QCoro::Task<int> deleting = pelmora::deleteEverything(std::move(workspace), scope);
    const int copiesLeft = co_await deleting;
    co_return copiesLeft;
}

ComposerDraftKeeper* SettingsOperations::draftKeeper() const
{
    // The QPointer gives null before `setScheduling` and once the keeper is destroyed.
    return demo() ? nullptr : m_draftKeeper.data();
}

QCoro::Task<std::optional<StoredWindowSize>> SettingsOperations::storedWindowSize()
{
    const auto workspace = m_workspace.lock();
    const std::shared_ptr<AppStorage> storage = workspace ? workspace->storage() : nullptr;
    if (!storage)
        co_return std::nullopt;
    QCoro::Task<std::optional<Json>> reading = storage->readJson(windowDocumentName());
    const std::optional<Json> document = co_await reading;
    // A missing document and one that is not a JSON object both count as no stored size.
    if (!document || !document->is_object())
        co_return std::nullopt;
    // Each side is read on its own: a width of 800 beside a height of "tall" gives 800 and an
    // invalid QVariant. A fraction such as 800.5 is no integer and gives an invalid one too.
    const auto number = [&](const char* key) -> QVariant {
        const auto it = document->find(key);
        return it != document->end() && it->is_number_integer() ? QVariant(it->get<int>()) : QVariant();
    };
    co_return StoredWindowSize { number("width"), number("height") };
}

QCoro::Task<void> SettingsOperations::keepWindowSize(QSize size)
{
    const auto workspace = m_workspace.lock();
    const std::shared_ptr<AppStorage> storage = workspace ? workspace->storage() : nullptr;
    if (!storage)
        co_return;
    // The keys and the whole numbers must match what `storedWindowSize` reads back. Without
    // storage the size is dropped silently.
    Json document = { { "width", size.width() }, { "height", size.height() } };
    QCoro::Task<void> writing = storage->writeJson(windowDocumentName(), std::move(document));
    co_await writing;
}

void SettingsOperations::setScheduling(AppScheduler* scheduler, ComposerDraftKeeper* draftKeeper)
{
    // Both are kept as QPointers and not owned, so either may be destroyed before this object.
    m_scheduler = scheduler;
    m_draftKeeper = draftKeeper;
}

BuiltFeatures SettingsOperations::withoutAdapters(bool videoCopies)
{
    return BuiltFeatures::of(AdapterRegistry(), videoCopies);
}

QString SettingsOperations::formatBytes(std::int64_t bytes)
{
    return MediaLibrary::formatBytes(bytes);
}

QString SettingsOperations::windowDocumentName()
{
    return QStringLiteral("window.json");
}

} // namespace pelmora

#include "moc_settings_operations.cpp"
