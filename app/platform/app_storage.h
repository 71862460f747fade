#pragma once

#include "platform/media_address.h"
#include "storage/json_file.h"
#include "util/json.h"

#include <QByteArray>
#include <QString>

class QUrl;

#include <QCoro/QCoroTask>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace pelmora {

/// The application's data folder: named JSON documents and the media files of posts. Secrets never go
/// here (they live in the keychain); the core's own documents sit in the same folder with their own writer.
class AppStorage {
public:
    virtual ~AppStorage() = default;

    /// The data folder's absolute path.
    virtual QString root() const = 0;

    /// The document "<root>/<name>" when it holds a JSON object; none when it is missing, is not JSON (or
    /// not UTF-8) or holds another kind of value. A file-system error while reading reaches the caller.
    /// Does not wait for queued writes of the name.
    virtual QCoro::Task<std::optional<Json>> readJson(QString name) = 0;
    /// Replaces "<root>/<name>" atomically with the object, behind every earlier write of that name. The
    /// object is taken as it is at the call. The caller sees its own write's outcome only; a failed write
    /// does not hold up the next one. Throws std::invalid_argument for a value that is not an object.
    virtual QCoro::Task<void> writeJson(QString name, Json document) = 0;

    /// Writes "<root>/media/<id>.<extension>" (a dot is added when the extension has none), replacing a
    /// file of that name, and gives its path.
    virtual QCoro::Task<QString> saveMedia(QString id, QString extension, QByteArray bytes) = 0;
    /// The bytes of the file at the path; a missing file is a file-system error.
    virtual QCoro::Task<QByteArray> readMedia(QString path) = 0;
    /// Deletes the file when it really lies inside "<root>/media" and exists; any other path (the media
    /// folder itself, a document, a path that leaves the folder through ".." or a link) is ignored.
    virtual QCoro::Task<void> deleteMedia(QString path) = 0;
    /// The total size of the plain files directly in "<root>/media" (0 when it does not exist).
    virtual QCoro::Task<std::int64_t> mediaBytes() = 0;
};

/// The data folder on the file system.
class IoStorage final : public AppStorage {
public:
    /// How many times one document write is tried before its file-system error is passed on.
    static constexpr int writeAttempts = 20;

    /// `options`: how the documents reach the disk and wait between attempts; tests inject both.
    explicit IoStorage(QString root, JsonFileOptions options = {});
    ~IoStorage() override;

    QString root() const override { return m_root; }
    QCoro::Task<std::optional<Json>> readJson(QString name) override;
    QCoro::Task<void> writeJson(QString name, Json document) override;
    QCoro::Task<QString> saveMedia(QString id, QString extension, QByteArray bytes) override;
    QCoro::Task<QByteArray> readMedia(QString path) override;
    QCoro::Task<void> deleteMedia(QString path) override;
    QCoro::Task<std::int64_t> mediaBytes() override;

    QString mediaFolder() const;

private:
    QString m_root;
    JsonFileOptions m_options;
    // One writer per document name, kept for the life of the storage: its queue is what puts the writes
    // of one name one after another. The names are the few documents of the application.
    std::map<QString, std::shared_ptr<JsonFile>> m_documents;
};

/// Opens the data folder and creates its "media" folder with any missing parents, then narrows the
/// folder and all it holds to its owner (FileSystem::restrictToOwner); a folder that cannot be narrowed is
/// said on the debug console and opened all the same. Without `root` the folder is the platform's
/// per-application data location (on Linux "$XDG_DATA_HOME/pelmora", the host naming the application
/// "pelmora" without an organisation); tests pass a folder of their own.
QCoro::Task<std::shared_ptr<AppStorage>> openAppStorage(std::optional<QString> root = {}, JsonFileOptions options = {});

/// "<dataFolder>/media/<id>.<extension>", a dot put in front of an extension that has none.
QString newMediaFilePath(const QString& dataFolder, const QString& id, const QString& extension);
/// The local address of "<root>/media/", where QML finds the media files of posts by their relative paths;
/// empty without a storage or when it has no root.
QUrl mediaFolderAddress(const AppStorage* storage);
/// Deletes the file; every file-system error, a missing file included, is ignored.
QCoro::Task<void> deleteMediaFile(QString path);
/// The file's length in bytes; 0 on any file-system error (a missing file included).
QCoro::Task<std::int64_t> mediaFileLength(QString path);
/// Creates the parent folder with any missing parents and writes the bytes, flushed, blocking the
/// calling thread: for code that already runs on a worker. Throws FileSystemException.
void writeMediaFileSync(const QString& path, const QByteArray& bytes);

} // namespace pelmora
