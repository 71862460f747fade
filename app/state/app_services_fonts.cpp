// The container's side of the custom fonts: the font downloads over its data folder, HTTP client, clock and
// settings, and the imported and installed fonts registered at start.

#include "state/app_services.h"

#include "media/custom_fonts.h"
#include "platform/app_storage.h"
#include "platform/debug_console.h"
#include "state/font_downloads.h"
#include "state/font_remake.h"
#include "util/exceptions.h"

namespace pelmora {

namespace {

// Passes the chosen mode on as a whole-settings save: a copy of the current settings with one
// field changed. If the container has gone by then, the choice is dropped without an error.
QCoro::Task<void> storeFontMode(std::weak_ptr<AppServices> weak, FontDownloadMode mode)
{
    const auto self = weak.lock();
    if (!self)
        co_return;
    AppSettings next = self->settings();
    next.fontDownloads = mode;
    co_await self->saveSettings(std::move(next));
}

QCoro::Task<void> remakeAfterFont(std::weak_ptr<AppServices> weak, QString family)
{
    // The locked pointer lives in the coroutine's frame, so the container cannot be destroyed
    // while the pictures are being remade.
    const auto self = weak.lock();
    if (!self)
        co_return;
    auto remaking = remakePicturesDrawnWithout(self, family);
    co_await std::move(remaking);
}

// Bytes and family are taken by value, since references to the caller's arguments could dangle
// once the coroutine suspends.
QCoro::Task<void> registerPreviewFont(QByteArray bytes, QString family)
{
    auto registering = CustomFontRegistry::registerFaces(std::move(family), { std::move(bytes) });
    co_await std::move(registering);
}

// The fonts are read on workers; each is registered on this thread.
QCoro::Task<void> registerCustomFonts(QString dataDir)
{
    // Imported fonts are listed before installed ones, and the list is complete before the first
    // font is prepared. An exception from either loading step therefore means that none is
    // registered.
    QList<CaptionFont> fonts;
    auto importing = loadImportedFonts(dataDir);
    const QList<ImportedFont> imported = co_await std::move(importing);
    for (const ImportedFont& one : imported)
        fonts.append(one.font);
    auto installing = loadInstalledFonts(dataDir);
    const InstalledFontCatalog installed = co_await std::move(installing);
    // Each key gives at most one entry, with the path of its first face: a key with three faces
    // adds one font, not three. A key without faces is passed over, because first() must not be
    // called on an empty list.
    for (auto it = installed.faces.cbegin(); it != installed.faces.cend(); ++it) {
        if (!it.value().isEmpty())
            fonts.append(CaptionFont { it.key(), it.value().first().path });
    }
    // Prepared one after another, so an exception from one font ends the loop and leaves the later
    // ones unregistered.
    for (const CaptionFont& font : fonts) {
        auto preparing = prepareCaptionFont(dataDir, font);
        co_await std::move(preparing);
    }
}

} // namespace

// Needs a container already owned by a shared_ptr: before that, weak_from_this() yields an empty
// pointer and the callbacks below would do nothing.
void AppServices::wireFontDownloads()
{
    // The container owns the notifier, and the notifier owns these callbacks. A strong pointer
    // captured in them would close a cycle and keep both alive for good.
    const std::weak_ptr<AppServices> weak = weak_from_this();
    FontDownloadsNotifier::Services fonts;
    fonts.storage = m_storage;
    fonts.client = m_http;
    fonts.endpoints = m_options.fontEndpoints.value_or(FontEndpoints::standard());
    fonts.clock = m_clock;
    fonts.registerPreview = [](QByteArray bytes, QString family) { return registerPreviewFont(bytes, family); };
    fonts.fontArrived = [weak](QString family) { return remakeAfterFont(weak, family); };
    FontDownloadsNotifier::ModeAccess mode {
        [weak] {
            const auto self = weak.lock();
            return self ? self->m_settings.fontDownloads : FontDownloadMode::off;
        },
        [weak](FontDownloadMode chosen) { return storeFontMode(weak, chosen); },
    };
    m_fontDownloads = std::make_shared<FontDownloadsNotifier>(std::move(fonts), std::move(mode));

    // Counted like the maintenance that runs alongside start-up, so that the process lets it end first.
    const auto background = m_backgroundSteps;
    // Raised before the coroutine is called, because a QCoro task runs at once up to its first
    // suspension and might otherwise lower the count first.
    ++background->running;
    // The lambda captures nothing and gets its values as parameters, which are copied into the
    // coroutine's frame. The closure is a temporary that is gone at the end of this statement, so
    // captures would dangle after the first wait.
    auto registering = [](std::shared_ptr<BackgroundSteps> counted, QString dataDir) -> QCoro::Task<void> {
        try {
            co_await registerCustomFonts(dataDir);
        } catch (...) {
            debugPrint(QStringLiteral("Could not register the custom fonts: %1")
                           .arg(exceptionMessage(std::current_exception())));
        }
        // Whichever step brings the count to zero completes the waiting end: with two running, the
        // first leaves 1 and does nothing, the second reaches 0. The completion is moved out
        // before it is called, so it cannot be completed twice.
        if (--counted->running == 0 && counted->ended) {
            const std::shared_ptr<Completion> ended = std::move(counted->ended);
            counted->ended.reset();
            ended->complete();
        }
    }(background, m_storage->root());
    // Dropping a QCoro task does not cancel it; the registration runs on by itself.
    Q_UNUSED(registering);
}

} // namespace pelmora
