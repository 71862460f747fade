/*
 * Keeps downloaded font families, imported fonts and preview files under the application's data
 * folder. A new family is built in a staging folder inside the catalog and renamed into place as a
 * whole, and the next store clears or puts back what an interrupted one left. Folders whose names
 * begin with a dot hold such unfinished work and are passed over when manifests are read. File and
 * family names must pass isPlainFontName before they are joined into a path; the functions that
 * fill the catalog throw on a bad name, while the reading ones give nothing.
 */
#include "media/font_storage.h"

#include "media/font_catalog.h"
#include "storage/file_system.h"
#include "util/crypto.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <stdexcept>

namespace pelmora {

namespace {

const QString stagingPrefix = QStringLiteral(".staging-");
// A family set aside while its replacement moves in: ".replaced-" + its folder name.
const QString asidePrefix = QStringLiteral(".replaced-");
constexpr std::int64_t stagingLifeMicros = 3600LL * 1000000;

QString joinPath(const QString& folder, const QString& name)
{
    return folder + QDir::separator() + name;
}

FileSystem& files()
{
    static const std::shared_ptr<FileSystem> fs = localFileSystem(FileModes::ownerOnly);
    return *fs;
}

void removeTree(const QString& path)
{
    QDir(path).removeRecursively();
}

// Hidden entries are asked for because the staging and set-aside folders begin with a dot, which
// hides them on Unix. Links are left out, so no caller walks through one.
QFileInfoList entriesOf(const QString& folder)
{
    return QDir(folder).entryInfoList(
        QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
}

// Staging folders older than an hour are what a stopped store left; a family set aside by a store that
// stopped between its two renames goes back when nothing took its place, else it is the old copy.
void healCatalogFolder(const QString& catalog)
{
    // Ages are measured on the file system's own clock, whatever clock names the folders.
    const std::int64_t now = QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() * 1000;
    for (const QFileInfo& entry : entriesOf(catalog)) {
        if (!entry.isDir() || entry.isSymLink())
            continue;
        const QString name = entry.fileName();
        try {
            if (name.startsWith(stagingPrefix)) {
                // A younger folder may belong to a store that is still running: one last changed
                // 59 minutes ago stays, one of 61 minutes goes.
                const std::int64_t modified = entry.lastModified().toMSecsSinceEpoch() * 1000;
                if (now - modified > stagingLifeMicros)
                    removeTree(entry.absoluteFilePath());
            } else if (name.startsWith(asidePrefix)) {
                const QString family = joinPath(catalog, name.mid(asidePrefix.size()));
                if (isPlainFontName(name.mid(asidePrefix.size())) && !QFileInfo::exists(family))
                    files().rename(entry.absoluteFilePath(), family);
                else
                    removeTree(entry.absoluteFilePath());
            }
        } catch (const FileSystemException&) {
            // Tried again by the next store.
        }
    }
}

void requirePlainFolder(const QString& name)
{
    if (!isPlainFontName(name))
        throw std::invalid_argument(QString(u"No place for the font " + name).toStdString());
}

void requirePlainFile(const QString& name)
{
    if (!isPlainFontName(name))
        throw std::invalid_argument(QString(u"Not a file name: " + name).toStdString());
}

} // namespace

bool isPlainFontName(const QString& name)
{
    return !name.isEmpty() && !name.startsWith(u'.') && !name.contains(u'/') && !name.contains(u'\\')
        && !name.contains(QChar(0)) && QFileInfo(name).fileName() == name;
}

QString catalogFontsDirectory(const QString& dataDir)
{
    return joinPath(importedFontsDirectory(dataDir), QStringLiteral("catalog"));
}

QString importedFontsDirectory(const QString& dataDir)
{
    return joinPath(dataDir, QStringLiteral("fonts"));
}

QString fontPreviewsDirectory(const QString& dataDir)
{
    return joinPath(dataDir, QStringLiteral("font-previews"));
}

FontStaging FontStaging::begin(const QString& dataDir, const DateTime& now)
{
    const QString catalog = catalogFontsDirectory(dataDir);
    files().createFolders(catalog);
    healCatalogFolder(catalog);
    // Each try adds one microsecond to the name: if .staging-1000 exists, .staging-1001 is next.
    // The folder lies in the catalog itself, so commit only has to rename it within the same
    // parent.
    for (int attempt = 0;; ++attempt) {
        const QString path = joinPath(catalog, stagingPrefix + QString::number(now.microsecondsSinceEpoch() + attempt));
        if (QFileInfo::exists(path))
            continue;
        files().createFolders(path);
        return FontStaging(dataDir, path);
    }
}

FontStaging::FontStaging(QString dataDir, QString path)
    : m_dataDir(std::move(dataDir))
    , m_path(std::move(path))
{ }

FontStaging::FontStaging(FontStaging&& other) noexcept
    : m_dataDir(std::move(other.m_dataDir))
    , m_path(std::move(other.m_path))
    , m_done(other.m_done)
{
    // The moved-from object must not remove the folder when it is destroyed, as the new owner
    // still needs it.
    other.m_done = true;
}

// Clears the folder of a store that never reached the end of its commit. The empty path is tested
// because QDir takes it for the current folder, and removeTree would then delete that.
FontStaging::~FontStaging()
{
    if (!m_done && !m_path.isEmpty())
        removeTree(m_path);
}

QString FontStaging::filePath(const QString& name) const
{
    requirePlainFile(name);
    return joinPath(m_path, name);
}

void FontStaging::writeFile(const QString& name, const QByteArray& bytes)
{
    files().writeDurably(filePath(name), bytes);
}

// Sets an old folder of the same name aside, renames the staging folder into its place, then
// deletes the old copy. Between the two renames the family is found only under its set-aside name,
// which healCatalogFolder puts back if the process stops there.
void FontStaging::commit(const QString& finalName, const QStringList& replaced)
{
    requirePlainFolder(finalName);
    const QString catalog = catalogFontsDirectory(m_dataDir);
    const QString target = joinPath(catalog, finalName);
    const QString aside = joinPath(catalog, asidePrefix + finalName);
    const bool hadOld = QFileInfo(target).isDir();
    if (hadOld) {
        if (QFileInfo::exists(aside))
            removeTree(aside);
        files().rename(target, aside);
    }
    // On failure the old family goes back and m_done stays false, so the destructor still removes
    // the staging folder.
    try {
        files().rename(m_path, target);
    } catch (...) {
        if (hadOld)
            files().rename(aside, target);
        throw;
    }
    m_done = true;
    if (hadOld)
        removeTree(aside);
    // Other versions go last, when the new one is in place, so a failed rename above does not cost
    // the person the version they had.
    for (const QString& name : replaced) {
        if (name != finalName)
            deleteCatalogFont(m_dataDir, name);
    }
}

// Font files are moved before the manifest changes. If the process stops in between, the old
// manifest still stands and the files moved so far are simply not listed in it.
void addCatalogFontFiles(const QString& dataDir, const QString& directoryName, const FontStaging& staging,
    const QStringList& fileNames, const QByteArray& manifest)
{
    requirePlainFolder(directoryName);
    const QString family = joinPath(catalogFontsDirectory(dataDir), directoryName);
    for (const QString& name : fileNames) {
        requirePlainFile(name);
        files().rename(staging.filePath(name), joinPath(family, name));
    }
    const QString next = joinPath(family, QStringLiteral(".manifest-next"));
    files().writeDurably(next, manifest);
    files().rename(next, joinPath(family, QStringLiteral("manifest.json")));
}

QList<Json> readCatalogManifests(const QString& dataDir)
{
    QList<Json> out;
    const QString catalog = catalogFontsDirectory(dataDir);
    for (const QFileInfo& entry : entriesOf(catalog)) {
        if (!entry.isDir() || entry.isSymLink() || entry.fileName().startsWith(u'.'))
            continue;
        QFile file(joinPath(entry.absoluteFilePath(), QStringLiteral("manifest.json")));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.read(1048576);
        if (auto json = parseJson(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))))
            out.push_back(std::move(*json));
    }
    return out;
}

// Reads and hashes on a worker thread, with the path and the hash copied into the lambda. toHex
// gives lower-case digits, so sha256Hex must be lower case to match; a mismatch gives nothing,
// just as a missing file does.
QCoro::Task<std::optional<QByteArray>> readCatalogFontFile(
    QString dataDir, QString directoryName, QString fileName, QString sha256Hex)
{
    if (!isPlainFontName(directoryName) || !isPlainFontName(fileName))
        co_return std::nullopt;
    const QString path = joinPath(joinPath(catalogFontsDirectory(dataDir), directoryName), fileName);
    QFuture<std::optional<QByteArray>> work = QtConcurrent::run([path, sha256Hex]() -> std::optional<QByteArray> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError || QString::fromLatin1(crypto::sha256(bytes).toHex()) != sha256Hex)
            return std::nullopt;
        return bytes;
    });
    co_return co_await work;
}

std::optional<QString> readCatalogFontLicense(const QString& dataDir, const QString& directoryName)
{
    if (!isPlainFontName(directoryName))
        return std::nullopt;
    QFile file(joinPath(joinPath(catalogFontsDirectory(dataDir), directoryName), QStringLiteral("LICENSE")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

void deleteCatalogFont(const QString& dataDir, const QString& directoryName)
{
    if (!isPlainFontName(directoryName))
        return;
    const QString path = joinPath(catalogFontsDirectory(dataDir), directoryName);
    // isDir is true for a link to a folder as well, so the second test is what keeps a link from
    // being followed and its target emptied.
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
        removeTree(path);
}

// Imported fonts stay: they lie directly in the fonts folder, of which only the catalog subfolder
// is removed.
void deleteFontDownloadData(const QString& dataDir)
{
    removeTree(catalogFontsDirectory(dataDir));
    removeTree(fontPreviewsDirectory(dataDir));
    QFile::remove(joinPath(dataDir, fontCatalogDocument));
}

// A read error on the worker becomes an empty result, which the installer's download turns into
// its own sentence for the person.
QCoro::Task<std::optional<QString>> sha256OfFontFile(QString path)
{
    QFuture<std::optional<QString>> work = QtConcurrent::run([path]() -> std::optional<QString> {
        try {
            return QString::fromLatin1(crypto::fileSha256(path).toHex());
        } catch (const std::runtime_error&) {
            return std::nullopt;
        }
    });
    co_return co_await work;
}

std::optional<QString> importedFontPath(const QString& dataDir, const QString& name)
{
    if (!isPlainFontName(name))
        return std::nullopt;
    return joinPath(importedFontsDirectory(dataDir), name);
}

std::optional<QString> saveImportedFont(const QString& dataDir, const QString& name, const QByteArray& bytes)
{
    const auto path = importedFontPath(dataDir, name);
    if (!path)
        return std::nullopt;
    files().createFolders(importedFontsDirectory(dataDir));
    files().writeDurably(*path, bytes);
    return path;
}

QList<std::pair<QString, QString>> listImportedFonts(const QString& dataDir)
{
    static const QStringList extensions { QStringLiteral("ttf"), QStringLiteral("otf"), QStringLiteral("ttc"),
        QStringLiteral("otc") };
    QList<std::pair<QString, QString>> out;
    for (const QFileInfo& entry : entriesOf(importedFontsDirectory(dataDir))) {
        const QString name = entry.fileName();
        const qsizetype dot = name.lastIndexOf(u'.');
        // isFile leaves out the catalog folder, which lies in this same folder. The extension is
        // compared in lower case, so "Sample.TTF" is listed.
        if (entry.isFile() && dot >= 0 && extensions.contains(name.mid(dot + 1).toLower()))
            out.push_back({ name, entry.absoluteFilePath() });
    }
    return out;
}

bool fontFileExists(const QString& path)
{
    return QFileInfo(path).isFile();
}

void saveFontPreview(const QString& dataDir, const QString& key, const QByteArray& bytes)
{
    const QString name = key + u".ttf";
    if (!isPlainFontName(name))
        return;
    const QString folder = fontPreviewsDirectory(dataDir);
    files().createFolders(folder);
    files().writeDurably(joinPath(folder, name), bytes);
    QFileInfoList previews = QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    std::sort(previews.begin(), previews.end(),
        [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() < b.lastModified(); });
    qint64 total = 0;
    for (const QFileInfo& f : previews)
        total += f.size();
    // Removes the previews with the oldest modification time until the total fits. With a budget
    // of 100 and files of 40, 50 and 30, the oldest being 40, the sum goes from 120 to 80 and the
    // loop stops.
    for (const QFileInfo& f : previews) {
        if (total <= fontPreviewBudget)
            break;
        // The preview just written is kept even when it alone is over the budget.
        if (f.fileName() == name)
            continue;
        if (QFile::remove(f.absoluteFilePath()))
            total -= f.size();
    }
}

std::optional<QByteArray> readFontPreview(const QString& dataDir, const QString& key)
{
    const QString name = key + u".ttf";
    if (!isPlainFontName(name))
        return std::nullopt;
    QFile file(joinPath(fontPreviewsDirectory(dataDir), name));
    if (!file.open(QIODevice::ReadWrite))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // Marks the preview as used just now, since saveFontPreview deletes by modification time,
    // oldest first.
    if (!file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime))
        return std::nullopt;
    return bytes;
}

} // namespace pelmora
