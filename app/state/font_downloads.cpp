/*
 * Fetches catalogue fonts and previews and publishes the progress as one FontDownloadsState value.
 * Fetching needs the stored mode to be on: openCatalog() and requestPreview() return quietly
 * otherwise, while plan(), detail(), install() and addWeights() throw. Installs and added weights
 * pass through begin(), progress() and finished(), which keep m_running and the state's installs
 * in step. The coroutines copy what they need before a wait and check a QPointer before touching
 * the notifier afterwards. deleteAll() blocks new installs, stops and awaits the running ones,
 * deletes the fonts and sets the mode back to ask.
 */
#include "state/font_downloads.h"

#include "http/pelmora_http.h"
#include "media/custom_fonts.h"
#include "media/font_storage.h"
#include "platform/app_storage.h"
#include "platform/debug_console.h"
#include "state/settings_notifier.h"
#include "util/exceptions.h"

namespace pelmora {

// Both the window and the clock readings are in microseconds, so tryStart() can compare them
// directly.
FontPreviewLimiter::FontPreviewLimiter(Clock clock, int most, std::chrono::microseconds window)
    : m_clock(std::move(clock))
    , m_most(most)
    , m_window(window)
{ }

// Keeps the times of granted starts, oldest first, and allows at most m_most within the sliding
// window. With 3 per 10 seconds and starts at 0, 1 and 2, a try at 5 is refused; at 10 the first
// start has aged out and the try succeeds. Refused tries are not recorded, so asking often does
// not lengthen the wait.
bool FontPreviewLimiter::tryStart()
{
    const std::int64_t now = m_clock().microsecondsSinceEpoch();
    // A start a whole window ago or longer no longer counts; one the clock put in the future still does.
    while (!m_starts.empty() && now - m_starts.front() >= m_window.count())
        m_starts.pop_front();
    if (static_cast<int>(m_starts.size()) >= m_most)
        return false;
    m_starts.push_back(now);
    return true;
}

namespace {

// The QPointer is a parameter by value, so the coroutine's frame holds it. If the settings are
// gone, the new mode is dropped without an error.
QCoro::Task<void> storeFontDownloadMode(QPointer<SettingsNotifier> settings, FontDownloadMode mode)
{
    if (!settings)
        co_return;
    // Works on the settings it is handed and changes one field of a copy, so the other settings
    // keep the values they have at that moment.
    const auto withMode = [mode](const AppSettings& current) {
        AppSettings next = current;
        next.fontDownloads = mode;
        return next;
    };
    auto updating = settings->update(withMode);
    co_await std::move(updating);
}

// Wraps the settings in a read and a write function, so the notifier itself does not depend on
// SettingsNotifier. Once the settings are gone, reading gives off, which makes allowed() false.
FontDownloadsNotifier::ModeAccess fontDownloadModeOf(SettingsNotifier* notifier)
{
    const QPointer<SettingsNotifier> settings(notifier);
    return FontDownloadsNotifier::ModeAccess {
        [settings] { return settings ? settings->settings().fontDownloads : FontDownloadMode::off; },
        [settings](FontDownloadMode mode) { return storeFontDownloadMode(settings, mode); },
    };
}

} // namespace

FontDownloadsNotifier::FontDownloadsNotifier(Services services, SettingsNotifier* settings, QObject* parent)
    : FontDownloadsNotifier(std::move(services), fontDownloadModeOf(settings), parent)
{ }

FontDownloadsNotifier::FontDownloadsNotifier(Services services, ModeAccess mode, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_mode(std::move(mode))
{ }

// Cancels the running downloads without waiting for them. Their coroutines go on to their end with
// their own copies and skip the notifier, since their QPointer is null by then.
FontDownloadsNotifier::~FontDownloadsNotifier()
{
    for (auto& running : m_running)
        running.cancel->cancel();
}

// Both ask and off count as no, and so does a missing read function.
bool FontDownloadsNotifier::allowed() const
{
    return m_mode.read && m_mode.read() == FontDownloadMode::on;
}

QCoro::Task<void> FontDownloadsNotifier::setMode(FontDownloadMode mode)
{
    if (!m_mode.write)
        co_return;
    auto storing = m_mode.write(mode);
    co_await std::move(storing);
}

// Called first in coroutines, where the exception reaches the caller when it awaits the task.
void FontDownloadsNotifier::requireConsent() const
{
    if (!allowed())
        throw FontDownloadsNotAllowed();
}

QString FontDownloadsNotifier::dataDir() const
{
    return m_services.storage->root();
}

// Made anew for each operation. The caller keeps it in its coroutine's frame, so the awaited call
// does not run on a member of a notifier that may be destroyed meanwhile.
FontInstaller FontDownloadsNotifier::installer() const
{
    return FontInstaller { m_services.client, dataDir(), m_services.endpoints, m_services.clock,
        m_services.wholeFontCheck, m_services.drawCheck, m_services.waits };
}

// Replaces the whole state and tells it at once. Callers copy m_state, change the copy and hand it
// back; after a wait they have to copy m_state again, because another operation may have changed
// it, and an older copy would undo that.
void FontDownloadsNotifier::setState(FontDownloadsState state)
{
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

// The loading flag is set before the first wait, so a second call during a load returns at once. A
// FontDownloadException becomes the catalogue's problem text, and the catalogue shown so far
// stays.
QCoro::Task<void> FontDownloadsNotifier::openCatalog(bool refresh)
{
    if (!allowed() || m_state.loadingCatalog)
        co_return;
    FontDownloadsState loading = m_state;
    loading.loadingCatalog = true;
    setState(std::move(loading));
    QPointer<FontDownloadsNotifier> alive(this);
    Services services = m_services;
    std::optional<FontCatalogResult> result;
    std::optional<QString> problem;
    try {
        result = co_await loadFontCatalog(
            services.storage, services.client, services.clock, services.endpoints, refresh, services.waits);
    } catch (const FontDownloadException& e) {
        problem = e.message();
    } catch (...) {
        // The flag has to be cleared before the exception goes on; left set, it would make later
        // calls return at once.
        if (alive) {
            FontDownloadsState failed = m_state;
            failed.loadingCatalog = false;
            setState(std::move(failed));
        }
        throw;
    }
    if (!alive)
        co_return;
    FontDownloadsState next = m_state;
    next.loadingCatalog = false;
    if (result) {
        next.catalog = result->catalog;
        // A saved catalogue is shown together with a note that it is not fresh; a fresh one clears
        // an earlier problem.
        next.catalogProblem = result->stale
            ? std::optional<QString>(QStringLiteral("Could not read the font list again, so this is the saved one."))
            : std::nullopt;
    } else {
        next.catalogProblem = problem;
    }
    setState(std::move(next));
}

// Looks for a saved preview first and fetches one if there is none. The bytes have to pass
// wholeFontCheck before they are registered, whether they were saved or fetched.
QCoro::Task<void> FontDownloadsNotifier::requestPreview(FontCatalogEntry entry)
{
    if (!allowed() || m_state.previews.contains(entry.id) || m_askedPreviews.contains(entry.id))
        co_return;
    // Marked before any wait, so that repeated requests for the same font do not fetch it twice.
    // The mark stays after a failed fetch or check, so that font is not asked for again until
    // deleteAll() clears the marks.
    m_askedPreviews.insert(entry.id);
    QPointer<FontDownloadsNotifier> alive(this);
    const Services services = m_services;
    std::optional<QByteArray> bytes = readFontPreview(dataDir(), entry.id);
    if (!bytes) {
        if (!m_previewLimiter)
            m_previewLimiter = std::make_unique<FontPreviewLimiter>(m_services.clock);
        if (!m_previewLimiter->tryStart()) {
            // Too many starts is no fault of this font: the mark is taken back, so a later request
            // can try again.
            m_askedPreviews.remove(entry.id);
            co_return;
        }
        try {
            FontFetchOptions options;
            options.waits = services.waits;
            bytes = co_await fetchFontBytes(
                services.client, services.endpoints.preview(entry.id, entry.previewFile()), fontCaps::preview, options);
        } catch (const FontDownloadException&) {
            co_return;
        }
        if (!services.wholeFontCheck(*bytes))
            co_return;
        // Uses the copied services instead of dataDir(), because the notifier may be gone after
        // the fetch. The preview is saved even then.
        saveFontPreview(services.storage->root(), entry.id, *bytes);
    } else if (!services.wholeFontCheck(*bytes)) {
        co_return;
    }
    const QString family = u"PELMORA font preview: " + entry.id;
    // The registration function is optional; without it the family name is still entered in the
    // state.
    if (services.registerPreview)
        co_await services.registerPreview(*bytes, family);
    if (!alive)
        co_return;
    FontDownloadsState next = m_state;
    next.previews.insert(entry.id, family);
    setState(std::move(next));
}

QCoro::Task<FontInstallPlan> FontDownloadsNotifier::plan(QString id)
{
    requireConsent();
    QPointer<FontDownloadsNotifier> alive(this);
    // The installer has to stay in this frame until the awaited call, which runs on it, has ended.
    const FontInstaller i = installer();
    // Named, not a temporary in the awaited call: GCC 12 destroys those too early.
    FontProgressFunction report = [alive, id](const FontInstallProgress& p) {
        if (alive)
            alive->progress(id, p);
    };
    co_return co_await i.plan(std::move(id));
}

QCoro::Task<FontFamilyDetail> FontDownloadsNotifier::detail(QString id)
{
    requireConsent();
    QPointer<FontDownloadsNotifier> alive(this);
    const FontInstaller i = installer();
    // Named, not a temporary in the awaited call: GCC 12 destroys those too early.
    FontProgressFunction report = [alive, id](const FontInstallProgress& p) {
        if (alive)
            alive->progress(id, p);
    };
    co_return co_await i.detail(std::move(id));
}

// Claims the id, or gives nothing when the font is already being downloaded or deleteAll() is at
// work. The map's copy is the one through which cancelInstall() and deleteAll() reach the
// download; the returned copy stays with the coroutine.
std::optional<FontDownloadsNotifier::Running> FontDownloadsNotifier::begin(const QString& id, int files)
{
    if (m_deleting || m_state.installs.contains(id) || m_running.contains(id))
        return std::nullopt;
    Running running;
    m_running.insert(id, running);
    progress(id, FontInstallProgress { 0, files });
    return running;
}

// Adds or replaces the entry of this id. It must not be called after finished(): the id would be
// back in the installs, and begin() would refuse that font.
void FontDownloadsNotifier::progress(const QString& id, const FontInstallProgress& p)
{
    FontDownloadsState next = m_state;
    next.installs.insert(id, p);
    setState(std::move(next));
}

// install() and addWeights() have already completed the same completion when they come here, so
// complete() is called a second time on it.
void FontDownloadsNotifier::finished(const QString& id)
{
    if (const auto it = m_running.find(id); it != m_running.end()) {
        it->ended->complete();
        m_running.erase(it);
    }
    FontDownloadsState next = m_state;
    next.installs.remove(id);
    setState(std::move(next));
}

// Gives nothing, without an exception, when begin() refuses or the download is cancelled. Other
// failures of the installer are kept until the id is released and then thrown on.
QCoro::Task<std::optional<DownloadedFont>> FontDownloadsNotifier::install(FontInstallPlan plan)
{
    requireConsent();
    // The id and the file count are taken before the plan is moved away below.
    const QString id = plan.detail.id;
    const auto running = begin(id, static_cast<int>(plan.files.size()));
    if (!running)
        co_return std::nullopt;
    // The completion outlives this holder, so that whoever waits for the download is told it ended.
    const std::shared_ptr<Completion> ended = running->ended;
    QPointer<FontDownloadsNotifier> alive(this);
    const FontInstaller i = installer();
    // Copied because m_services may be gone with the notifier when the files have arrived.
    const auto arrived = m_services.fontArrived;
    // Named, not a temporary in the awaited call: GCC 12 destroys those too early.
    FontProgressFunction report = [alive, id](const FontInstallProgress& p) {
        if (alive)
            alive->progress(id, p);
    };
    std::optional<DownloadedFont> font;
    std::exception_ptr failure;
    try {
        font = co_await i.install(std::move(plan), running->cancel, report);
    } catch (const FontInstallCancelled&) {
    } catch (...) {
        failure = std::current_exception();
    }
    if (font) {
        // No older registration of the family stays: the new files are registered afresh.
        forgetDownloadedFont(font->family);
        auto preparing = prepareCaptionFont(i.directory, captionFontOf(*font));
        co_await std::move(preparing);
        // The id is still in the installs at this point; it leaves them in finished(), after the
        // pictures have been drawn again.
        if (alive)
            Q_EMIT fontsChanged();
        if (arrived) {
            // A failed redrawing is just logged, since the font itself is installed and the caller
            // still gets it.
            try {
                auto remaking = arrived(font->family);
                co_await std::move(remaking);
            } catch (...) {
                debugPrint(QStringLiteral("Could not draw the pictures again in %1: %2")
                               .arg(font->family, exceptionMessage(std::current_exception())));
            }
        }
    }
    ended->complete();
    // Comes before the rethrow, so a failed download does not leave its id claimed.
    if (alive)
        finished(id);
    if (failure)
        std::rethrow_exception(failure);
    co_return font;
}

// Works as install() does, for a family that is already there, and gives the updated font together
// with the files added, so that just those are registered.
QCoro::Task<std::optional<DownloadedFont>> FontDownloadsNotifier::addWeights(
    DownloadedFont font, FontFamilyDetail detail, QList<int> weights)
{
    requireConsent();
    const QString id = font.id;
    // The total starts at 0 files; the first report from the installer replaces this entry.
    const auto running = begin(id, 0);
    if (!running)
        co_return std::nullopt;
    const std::shared_ptr<Completion> ended = running->ended;
    QPointer<FontDownloadsNotifier> alive(this);
    const FontInstaller i = installer();
    // Named, not a temporary in the awaited call: GCC 12 destroys those too early.
    FontProgressFunction report = [alive, id](const FontInstallProgress& p) {
        if (alive)
            alive->progress(id, p);
    };
    std::optional<DownloadedFont> updated;
    QList<DownloadedFontFile> addedFiles;
    std::exception_ptr failure;
    try {
        auto added
            = co_await i.addWeights(std::move(font), std::move(detail), std::move(weights), running->cancel, report);
        updated = std::move(added.first);
        addedFiles = std::move(added.second);
    } catch (const FontInstallCancelled&) {
    } catch (...) {
        failure = std::current_exception();
    }
    if (updated) {
        // The new weights join the families already registered.
        auto registering = registerAddedFontWeights(i.directory, *updated, addedFiles);
        co_await std::move(registering);
    }
    ended->complete();
    if (alive) {
        // Released before fontsChanged(), so whoever listens no longer finds the id among the
        // installs.
        finished(id);
        if (updated)
            Q_EMIT fontsChanged();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return updated;
}

// Just asks the download to stop. Its own coroutine removes the entry through finished(), and an
// unknown id does nothing.
void FontDownloadsNotifier::cancelInstall(const QString& id)
{
    if (const auto it = m_running.find(id); it != m_running.end())
        it->cancel->cancel();
}

// Needs no consent, because it works on files already here. The registration is dropped along with
// the files, so the family does not stay in use without them.
void FontDownloadsNotifier::remove(const DownloadedFont& font)
{
    deleteCatalogFont(dataDir(), font.directoryName());
    forgetDownloadedFont(font.family);
    Q_EMIT fontsChanged();
}

std::optional<QString> FontDownloadsNotifier::licenseOf(const DownloadedFont& font) const
{
    return readCatalogFontLicense(dataDir(), font.directoryName());
}

QCoro::Task<void> FontDownloadsNotifier::deleteAll()
{
    QPointer<FontDownloadsNotifier> alive(this);
    // Makes begin() refuse new installs during the waits below.
    m_deleting = true;
    // Every download stops first and is waited for, so that none writes a family after the deletion.
    QList<std::shared_ptr<Completion>> running;
    // The completions are copied to a list first, because finished() erases entries from m_running
    // while the second loop waits.
    for (auto& r : m_running) {
        r.cancel->cancel();
        running.push_back(r.ended);
    }
    for (const auto& ended : running)
        co_await ended->wait();
    if (!alive)
        co_return;
    forgetAndDeleteDownloadedFonts(dataDir());
    // Lets previews be asked for again once downloads are allowed.
    m_askedPreviews.clear();
    std::exception_ptr failure;
    // A mode that cannot be stored must not leave m_deleting set or the old state on show, so the
    // exception waits until both are dealt with.
    try {
        co_await setMode(FontDownloadMode::ask);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    m_deleting = false;
    // An empty state drops the catalogue and the previews too, so openCatalog() has to load the
    // list again.
    setState(FontDownloadsState {});
    Q_EMIT fontsChanged();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace pelmora

#include "moc_font_downloads.cpp"
