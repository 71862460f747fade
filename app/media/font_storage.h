#pragma once

#include "util/date_time.h"
#include "util/json.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <utility>

namespace pelmora {

/// A name that is not empty, holds no separator, and does not begin with "." (reserved for the hidden
/// folders and files of the font storage).
bool isPlainFontName(const QString& name);

QString catalogFontsDirectory(const QString& dataDir);
QString importedFontsDirectory(const QString& dataDir);
QString fontPreviewsDirectory(const QString& dataDir);

/// A hidden folder in "fonts/catalog" into which one family is written (font files streamed straight into
/// it) before it becomes visible whole by a rename. Removed with everything in it unless committed.
class FontStaging {
public:
    /// Heals and clears what earlier stores left (staging folders older than an hour, families set aside by
    /// a store that stopped half-way), then creates a fresh staging folder. Throws FileSystemException.
    static FontStaging begin(const QString& dataDir, const DateTime& now);

    FontStaging(FontStaging&& other) noexcept;
    FontStaging& operator=(FontStaging&&) = delete;
    FontStaging(const FontStaging&) = delete;
    ~FontStaging();

    const QString& path() const { return m_path; }
    /// The path of a plain file name in the folder; throws std::invalid_argument "Not a file name: <name>".
    QString filePath(const QString& name) const;
    /// Writes and flushes a file of the folder.
    void writeFile(const QString& name, const QByteArray& bytes);
    /// Moves the folder into place under `finalName`. A family already there is set aside first and only
    /// deleted once the new one is in place; when the move fails the old family is put back, so it is
    /// never lost. Then the other `replaced` folders are deleted.
    void commit(const QString& finalName, const QStringList& replaced);

private:
    FontStaging(QString dataDir, QString path);
    QString m_dataDir;
    QString m_path;
    bool m_done = false;
};

/// Moves the named files out of `staging` into the family's folder, then replaces its "manifest.json"
/// through ".manifest-next", so a reader sees the old manifest (listing only complete files) or the new one.
void addCatalogFontFiles(const QString& dataDir, const QString& directoryName, const FontStaging& staging,
    const QStringList& fileNames, const QByteArray& manifest);

/// The decoded "manifest.json" of every family folder, in listing order; hidden folders and unreadable
/// manifests are skipped.
QList<Json> readCatalogManifests(const QString& dataDir);
/// The bytes of a stored font file when its SHA-256 is the expected one (read and hashed on a worker).
QCoro::Task<std::optional<QByteArray>> readCatalogFontFile(
    QString dataDir, QString directoryName, QString fileName, QString sha256Hex);
std::optional<QString> readCatalogFontLicense(const QString& dataDir, const QString& directoryName);
void deleteCatalogFont(const QString& dataDir, const QString& directoryName);
/// Deletes the downloaded families, the previews and the saved font list; imported fonts stay.
void deleteFontDownloadData(const QString& dataDir);

/// Lower-case hexadecimal SHA-256 of a file, read in pieces on a worker; none when it cannot be read.
QCoro::Task<std::optional<QString>> sha256OfFontFile(QString path);

/// The path of a plain name in "fonts"; none for a name that is not plain.
std::optional<QString> importedFontPath(const QString& dataDir, const QString& name);
/// Writes an imported font file under its name in "fonts" (replacing one of that name) and gives its path;
/// none, writing nothing, for a name that is not plain. Throws FileSystemException when it cannot be written.
std::optional<QString> saveImportedFont(const QString& dataDir, const QString& name, const QByteArray& bytes);
/// (file name, full path) of every ".ttf", ".otf", ".ttc" or ".otc" file (any case) directly in "fonts", in
/// listing order; folders ("catalog" among them) are never entered. Empty on any failure.
QList<std::pair<QString, QString>> listImportedFonts(const QString& dataDir);
bool fontFileExists(const QString& path);

/// The previews folder is held at this many bytes, the newest preview always kept.
inline constexpr qint64 fontPreviewBudget = 20971520;
void saveFontPreview(const QString& dataDir, const QString& key, const QByteArray& bytes);
/// The preview's bytes (its time set to now, so the trimming keeps what is used); none when absent.
std::optional<QByteArray> readFontPreview(const QString& dataDir, const QString& key);

} // namespace pelmora
