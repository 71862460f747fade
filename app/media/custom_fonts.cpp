#include "media/custom_fonts.h"

#include "media/font_storage.h"
#include "util/uuid.h"

#include <QFontDatabase>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <map>
#include <utility>
#include <vector>

namespace pelmora {

namespace {

struct Registrations {
    QSet<QString> registered;
    QHash<QString, QStringList> subsetAliases; // engine family to its subsets' engine families
    int revision = 0;
    std::map<int, std::function<void(int)>> listeners;
    int nextListener = 0;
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

FontFace checkImportedFont(const QString& fileName, const QByteArray& bytes)
{
    if (!isFontFilePath(fileName))
        throw FontImportException(QStringLiteral("Choose a TrueType or OpenType font file (.ttf or .otf)"));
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
    const QString engineFamily = captionFontEngineFamily(family);
    if (!isRegistered(engineFamily))
        return std::nullopt;
    return engineFamily;
}

QStringList CustomFontRegistry::subsetAliases(const QString& family)
{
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

} // namespace pelmora
