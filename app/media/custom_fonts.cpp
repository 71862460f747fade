#include "media/custom_fonts.h"

#include "media/font_storage.h"
#include "media/layout_snapshot.h"
#include "platform/debug_console.h"
#include "util/completion.h"
#include "util/race.h"
#include "util/uuid.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace pelmora {

namespace {

// One load of a font under way; whoever asks for the same load meanwhile waits for its result.
struct PendingLoad {
    Completion done;
    bool result = false;
};

struct Registrations {
    QSet<QString> registered;
    QHash<QString, QStringList> subsetAliases; // engine family to its subsets' engine families
    int revision = 0;
    std::map<int, std::function<void(int)>> listeners;
    int nextListener = 0;
    QHash<QString, std::shared_ptr<PendingLoad>> loading; // load key to the load under way
    QSet<QString> reportedMissing; // "<family in lower case>|<usage>"
    std::map<int, std::function<void(const MissingCaptionFont&)>> missingListeners;
    int nextMissingListener = 0;
};

Registrations& registrations()
{
    static Registrations state;
    return state;
}

// One face of one file, a candidate for registration.
struct FontSource {
    QString path;
    FontFace face;
};

// The regular and (when another) the bold face of the family among the files' faces.
std::vector<FontSource> chosenSources(const QString& family, const QStringList& paths)
{
    std::vector<FontSource> all;
    std::vector<FontSource> matching;
    for (const auto& path : paths) {
        for (const auto& face : readFontFacesOfFile(path)) {
            all.push_back({ path, face });
            if (face.family.compare(family, Qt::CaseInsensitive) == 0)
                matching.push_back({ path, face });
        }
    }
    const std::vector<FontSource>& candidates = matching.empty() ? all : matching;
    QList<FontFace> faces;
    for (const auto& source : candidates)
        faces.append(source.face);
    const auto indexOf = [&](const std::optional<FontFace>& face) -> std::optional<std::size_t> {
        if (!face)
            return std::nullopt;
        return std::size_t(faces.indexOf(*face));
    };
    std::vector<FontSource> chosen;
    const auto regular = indexOf(regularFaceOf(faces));
    if (!regular)
        return chosen;
    chosen.push_back(candidates[*regular]);
    const auto bold = indexOf(boldFaceOf(faces));
    if (bold && *bold != *regular)
        chosen.push_back(candidates[*bold]);
    return chosen;
}

// Each source's face as a standalone font; the ones that cannot be read or cut are left out.
QList<QByteArray> cutFaces(const std::vector<FontSource>& sources)
{
    QList<QByteArray> buffers;
    for (const auto& source : sources) {
        const auto read = readFontFile(source.path);
        if (!read.bytes)
            continue;
        if (auto face = extractFontFace(*read.bytes, source.face.index))
            buffers.append(std::move(*face));
    }
    return buffers;
}

} // namespace

QString captionFontEngineFamily(const QString& family)
{
    return QStringLiteral("PELMORA font: ") + family;
}

QString captionFontSubsetFamily(const QString& family, const QString& subset)
{
    return captionFontEngineFamily(family) + u'/' + subset;
}

void requireFontFileName(const QString& fileName)
{
    if (!isFontFilePath(fileName))
        throw FontImportException(QStringLiteral("Choose a TrueType or OpenType font file (.ttf or .otf)"));
}

FontFace checkImportedFont(const QString& fileName, const QByteArray& bytes)
{
    requireFontFileName(fileName);
    const auto regular = regularFaceOf(readFontFacesFromBytes(bytes));
    if (!regular)
        throw FontImportException(QStringLiteral("That file has no font PELMORA can read"));
    return *regular;
}

QString importedFontFileName(const QString& fileName)
{
    return uuidV7() + u'.' + fileName.mid(fileName.lastIndexOf(u'.') + 1).toLower();
}

QCoro::Task<bool> CustomFontRegistry::registerFaces(QString engineFamily, QList<QByteArray> buffers)
{
    QFuture<QList<QByteArray>> work = QtConcurrent::run([engineFamily, buffers] {
        QList<QByteArray> renamed;
        for (const auto& buffer : buffers) {
            const auto faces = readFontFacesFromBytes(buffer);
            if (faces.isEmpty())
                continue;
            if (auto bytes = renameFontFamily(buffer, engineFamily, faces[0].subfamily))
                renamed.append(std::move(*bytes));
        }
        return renamed;
    });
    const QList<QByteArray> renamed = co_await work;
    // Without a window system there is no text engine to hand faces to.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        co_return false;
    bool any = false;
    for (const auto& bytes : renamed)
        any = QFontDatabase::addApplicationFontFromData(bytes) >= 0 || any;
    if (!any)
        co_return false;
    registrations().registered.insert(engineFamily);
    raiseRevision();
    co_return true;
}

QCoro::Task<bool> CustomFontRegistry::registerFontFiles(QString family, QStringList paths)
{
    QFuture<QList<QByteArray>> work
        = QtConcurrent::run([family, paths] { return cutFaces(chosenSources(family, paths)); });
    QList<QByteArray> buffers = co_await work;
    if (buffers.isEmpty())
        co_return false;
    co_return co_await registerFaces(captionFontEngineFamily(family), std::move(buffers));
}

bool CustomFontRegistry::isRegistered(const QString& engineFamily)
{
    return registrations().registered.contains(engineFamily);
}

std::optional<QString> CustomFontRegistry::registeredAlias(const QString& family)
{
    // A layout on a worker reads the copy its job took on the main thread.
    if (const LayoutSnapshot* snapshot = LayoutSnapshotScope::current()) {
        const auto it = snapshot->fontAliases.constFind(family);
        return it == snapshot->fontAliases.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    const QString engineFamily = captionFontEngineFamily(family);
    if (!isRegistered(engineFamily))
        return std::nullopt;
    return engineFamily;
}

QStringList CustomFontRegistry::subsetAliases(const QString& family)
{
    if (const LayoutSnapshot* snapshot = LayoutSnapshotScope::current())
        return snapshot->fontSubsets.value(family);
    QStringList registered;
    for (const auto& subset : registrations().subsetAliases.value(captionFontEngineFamily(family))) {
        if (isRegistered(subset))
            registered.append(subset);
    }
    return registered;
}

void CustomFontRegistry::setSubsetAliases(const QString& family, const QStringList& subsetFamilies)
{
    registrations().subsetAliases.insert(captionFontEngineFamily(family), subsetFamilies);
}

void CustomFontRegistry::forget(const QString& family)
{
    auto& state = registrations();
    const QString engineFamily = captionFontEngineFamily(family);
    state.registered.remove(engineFamily);
    for (const auto& subset : state.subsetAliases.take(engineFamily))
        state.registered.remove(subset);
    // A font that comes back is reported again when a render still cannot have it.
    const QString prefix = family.toLower() + u'|';
    state.reportedMissing.removeIf([&prefix](const QString& reported) { return reported.startsWith(prefix); });
    raiseRevision();
}

int CustomFontRegistry::revision()
{
    return registrations().revision;
}

int CustomFontRegistry::onRevision(std::function<void(int)> listener)
{
    auto& state = registrations();
    state.listeners.emplace(state.nextListener, std::move(listener));
    return state.nextListener++;
}

void CustomFontRegistry::removeRevisionListener(int id)
{
    registrations().listeners.erase(id);
}

void CustomFontRegistry::raiseRevision()
{
    auto& state = registrations();
    ++state.revision;
    // A listener may remove itself (or another) while called: call the ones present now, by copy.
    const auto listeners = state.listeners;
    for (const auto& [id, listener] : listeners)
        listener(state.revision);
}

CaptionFont captionFontOf(const DownloadedFont& font)
{
    return CaptionFont { font.family, std::nullopt, std::nullopt, font.source() };
}

void forgetDownloadedFont(const QString& family)
{
    CustomFontRegistry::forget(family);
}

void forgetAndDeleteDownloadedFonts(const QString& dataDir)
{
    for (const DownloadedFont& font : listDownloadedFonts(dataDir))
        forgetDownloadedFont(font.family);
    deleteFontDownloadData(dataDir);
}

QList<InstalledFontFace> InstalledFontCatalog::facesOf(const QString& family) const
{
    if (const auto it = faces.constFind(family); it != faces.cend())
        return *it;
    const QString lower = family.toLower();
    for (auto it = faces.cbegin(); it != faces.cend(); ++it) {
        if (it.key().toLower() == lower)
            return it.value();
    }
    return {};
}

namespace {

QString loadKeyOf(const CaptionFont& font)
{
    const auto part = [](const std::optional<QString>& value) { return value ? *value : QStringLiteral("null"); };
    return captionFontEngineFamily(font.family) + u'|' + part(font.path) + u'|' + part(font.fileId) + u'|'
        + (font.source ? font.source->id : QStringLiteral("null"));
}

QCoro::Task<bool> hasFaces(QString path)
{
    QFuture<bool> work = QtConcurrent::run([path] { return !readFontFacesOfFile(path).isEmpty(); });
    co_return co_await work;
}

// The subsets of a downloaded font under their engine families: the further subsets first, then the
// first subset under the font's own. Whether the font's own family was registered.
QCoro::Task<bool> registerSubsets(QString family, QStringList subsets, QMap<QString, QList<QByteArray>> bySubset)
{
    if (subsets.isEmpty())
        co_return false;
    QStringList further;
    for (qsizetype i = 1; i < subsets.size(); ++i)
        further.append(captionFontSubsetFamily(family, subsets[i]));
    CustomFontRegistry::setSubsetAliases(family, further);
    for (qsizetype i = 1; i < subsets.size(); ++i) {
        if (bySubset.contains(subsets[i])) {
            auto registering = CustomFontRegistry::registerFaces(further[i - 1], bySubset.value(subsets[i]));
            co_await std::move(registering);
        }
    }
    if (!bySubset.contains(subsets.first()))
        co_return false;
    auto registering
        = CustomFontRegistry::registerFaces(captionFontEngineFamily(family), bySubset.value(subsets.first()));
    co_return co_await std::move(registering);
}

// The stored files of a downloaded font whose bytes still match its manifest, by subset.
QCoro::Task<QMap<QString, QList<QByteArray>>> readDownloadedFiles(
    QString dataDir, QString directoryName, QList<DownloadedFontFile> files)
{
    QMap<QString, QList<QByteArray>> bySubset;
    for (const auto& file : files) {
        auto reading = readCatalogFontFile(dataDir, directoryName, file.file, file.sha256);
        if (auto bytes = co_await std::move(reading))
            bySubset[file.subset].append(std::move(*bytes));
    }
    co_return bySubset;
}

// The downloaded font of the source's id, or (for a font without a source) of the same family.
QCoro::Task<bool> loadDownloaded(QString dataDir, CaptionFont font)
{
    std::optional<DownloadedFont> found;
    for (const DownloadedFont& downloaded : listDownloadedFonts(dataDir)) {
        const bool same = font.source ? downloaded.id == font.source->id
                                      : downloaded.family.compare(font.family, Qt::CaseInsensitive) == 0;
        if (same) {
            found = downloaded;
            break;
        }
    }
    if (!found)
        co_return false;
    auto reading = readDownloadedFiles(dataDir, found->directoryName(), found->files);
    auto bySubset = co_await std::move(reading);
    if (found->subsets.isEmpty() || !bySubset.contains(found->subsets.first()))
        co_return false;
    auto registering = registerSubsets(font.family, found->subsets, std::move(bySubset));
    co_return co_await std::move(registering);
}

QCoro::Task<bool> loadFont(QString dataDir, CaptionFont font)
{
    if (font.source) {
        auto downloading = loadDownloaded(dataDir, font);
        if (co_await std::move(downloading))
            co_return true;
    }
    QStringList paths;
    if (font.path && fontFileExists(*font.path)) {
        auto checking = hasFaces(*font.path);
        if (co_await std::move(checking))
            paths.append(*font.path);
    }
    if (paths.isEmpty() && font.fileId) {
        if (const auto imported = importedFontPath(dataDir, *font.fileId); imported && fontFileExists(*imported)) {
            auto checking = hasFaces(*imported);
            if (co_await std::move(checking))
                paths.append(*imported);
        }
    }
    auto listing = loadInstalledFonts(dataDir);
    const InstalledFontCatalog installed = co_await std::move(listing);
    for (const auto& face : installed.facesOf(font.family)) {
        if (!paths.contains(face.path) && (paths.isEmpty() || face.path != font.path))
            paths.append(face.path);
    }
    if (paths.isEmpty()) {
        if (font.source)
            co_return false;
        auto downloading = loadDownloaded(dataDir, font);
        co_return co_await std::move(downloading);
    }
    auto registering = CustomFontRegistry::registerFontFiles(font.family, paths);
    co_return co_await std::move(registering);
}

void announceMissing(const MissingCaptionFont& missing)
{
    // In a later turn of the event loop: the render that found the font missing goes on first.
    auto* application = QCoreApplication::instance();
    if (!application)
        return;
    QMetaObject::invokeMethod(
        application,
        [missing] {
            const auto listeners = registrations().missingListeners;
            for (const auto& [id, listener] : listeners)
                listener(missing);
        },
        Qt::QueuedConnection);
}

} // namespace

QCoro::Task<bool> prepareCaptionFont(QString dataDir, CaptionFont font)
{
    auto& state = registrations();
    if (state.registered.contains(captionFontEngineFamily(font.family)))
        co_return true;
    const QString key = loadKeyOf(font);
    if (const auto pending = state.loading.value(key)) {
        co_await pending->done.wait();
        co_return pending->result;
    }
    const auto pending = std::make_shared<PendingLoad>();
    state.loading.insert(key, pending);
    bool result = false;
    try {
        auto loading = loadFont(dataDir, font);
        result = co_await std::move(loading);
    } catch (...) {
        debugPrint(QStringLiteral("Could not load the font %1: %2")
                       .arg(font.family, exceptionMessage(std::current_exception())));
    }
    if (registrations().loading.value(key) == pending)
        registrations().loading.remove(key);
    pending->result = result;
    pending->done.complete();
    co_return result;
}

QCoro::Task<bool> prepareCaptionFontForRender(
    QString dataDir, CaptionFont font, QString usage, CaptionFontRenderWait wait)
{
    auto preparing = prepareCaptionFont(dataDir, font);
    const std::optional<RaceTimeout> limit = RaceTimeout { wait.delay, wait.limit };
    auto racing = race<bool>(std::move(preparing), nullptr, limit);
    const RaceOutcome<bool> outcome = co_await std::move(racing);
    const bool ready = outcome.end == RaceEnd::finished && outcome.value && *outcome.value;
    if (ready)
        co_return true;
    const QString reported = font.family.toLower() + u'|' + usage;
    auto& state = registrations();
    if (state.reportedMissing.contains(reported))
        co_return false;
    state.reportedMissing.insert(reported);
    const QString missing
        = QStringLiteral("The font %1 is not on this device, so %2 uses the default font.").arg(font.family, usage);
    if (!font.source) {
        const QString warning = missing + QStringLiteral(" Install or import %1 here to use it.").arg(font.family);
        if (wait.renderWarning)
            wait.renderWarning(warning);
        else
            debugPrint(warning);
    } else {
        debugPrint(missing);
        announceMissing(MissingCaptionFont { font, usage });
    }
    co_return false;
}

int onMissingCaptionFont(std::function<void(const MissingCaptionFont&)> listener)
{
    auto& state = registrations();
    state.missingListeners.emplace(state.nextMissingListener, std::move(listener));
    return state.nextMissingListener++;
}

void removeMissingCaptionFontListener(int id)
{
    registrations().missingListeners.erase(id);
}

QCoro::Task<void> registerAddedFontWeights(QString dataDir, DownloadedFont font, QList<DownloadedFontFile> added)
{
    if (!CustomFontRegistry::isRegistered(captionFontEngineFamily(font.family)))
        co_return;
    auto reading = readDownloadedFiles(dataDir, font.directoryName(), added);
    auto bySubset = co_await std::move(reading);
    if (bySubset.isEmpty())
        co_return;
    auto registering = registerSubsets(font.family, font.subsets, std::move(bySubset));
    co_await std::move(registering);
}

QCoro::Task<CaptionFont> importCaptionFont(QString dataDir, QString fileName, QByteArray bytes)
{
    // The refusal travels back as its sentence: a worker hands on only its own exception type.
    QFuture<std::pair<std::optional<FontFace>, QString>> checking = QtConcurrent::run([fileName, bytes] {
        try {
            return std::pair<std::optional<FontFace>, QString>(checkImportedFont(fileName, bytes), QString());
        } catch (const FontImportException& e) {
            return std::pair<std::optional<FontFace>, QString>(std::nullopt, e.message());
        }
    });
    const auto [face, refusal] = co_await checking;
    if (!face)
        throw FontImportException(refusal);
    const QString family = face->family.trimmed();
    if (family.isEmpty())
        throw FontImportException(QStringLiteral("That file has no font PELMORA can read"));
    const QString stored = importedFontFileName(fileName);
    if (!saveImportedFont(dataDir, stored, bytes))
        throw FontImportException(QStringLiteral("Fonts cannot be imported here"));
    co_return CaptionFont { family, std::nullopt, stored, std::nullopt };
}

QCoro::Task<QList<ImportedFont>> loadImportedFonts(QString dataDir)
{
    QFuture<QList<ImportedFont>> reading = QtConcurrent::run([dataDir] {
        QList<ImportedFont> fonts;
        for (const auto& [name, path] : listImportedFonts(dataDir)) {
            const auto regular = regularFaceOf(readFontFacesOfFile(path));
            if (!regular || regular->family.trimmed().isEmpty())
                continue;
            fonts.append(ImportedFont { CaptionFont { regular->family.trimmed(), std::nullopt, name, std::nullopt } });
        }
        std::stable_sort(fonts.begin(), fonts.end(), [](const ImportedFont& a, const ImportedFont& b) {
            return a.font.family.toLower() < b.font.family.toLower();
        });
        return fonts;
    });
    co_return co_await reading;
}

QCoro::Task<InstalledFontCatalog> loadInstalledFonts(QString)
{
    co_return InstalledFontCatalog {};
}

} // namespace pelmora
