#include "sync_folder_channel.h"

#include "util/crypto.h"
#include "util/lock_file.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVariantList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora::host {

namespace {

const QString syncSuffix = QStringLiteral(".pelmorasync");
// The application refuses larger sync files itself; nothing larger is read into memory here.
constexpr qint64 maxReadBytes = qint64(64) << 20;
// A writer holds the lock only while it compares and renames: moments.
constexpr std::chrono::milliseconds lockWait { 10000 };

[[noreturn]] void fail(const QString& code, const QString& message)
{
    throw HostChannelError(code, message);
}

QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The place a call names: the folder that holds the file and the file's path.
struct Place {
    QString folder;
    QString file;
};

QString plainName(const QVariant& value)
{
    const QString name = value.toString();
    if (value.typeId() != QMetaType::QString || name.isEmpty() || name == u"." || name == u".." || name.contains(u'/')
        || name.contains(QChar(0)))
        fail(QStringLiteral("name"), QStringLiteral("Not a plain file name: \"%1\"").arg(name));
    return name;
}

// The bookmark of a desktop place is its absolute path. A folder place must be a folder that is there; a
// file place a file (there or still to be made) in a folder that is there.
QString bookmarkOf(const QVariantMap& arguments)
{
    const QVariant value = arguments.value(QStringLiteral("bookmark"));
    const QString path = value.toString();
    if (value.typeId() != QMetaType::QString || path.isEmpty() || !QDir::isAbsolutePath(path)
        || path.contains(QChar(0)))
        fail(QStringLiteral("bookmark"), QStringLiteral("Choose the location again in Settings > Sync."));
    return QDir::cleanPath(path);
}

bool isFilePlace(const QVariantMap& arguments)
{
    const QVariant file = arguments.value(QStringLiteral("file"));
    return file.typeId() == QMetaType::Bool && file.toBool();
}

QString folderOf(const QVariantMap& arguments)
{
    const QString bookmark = bookmarkOf(arguments);
    const QString folder = isFilePlace(arguments) ? QFileInfo(bookmark).absolutePath() : bookmark;
    if (!QFileInfo(folder).isDir())
        fail(QStringLiteral("bookmark"),
            QStringLiteral("The folder %1 is not there. Is the drive connected? Otherwise choose the location again "
                           "in Settings > Sync.")
                .arg(folder));
    if (isFilePlace(arguments) && QFileInfo(bookmark).isDir())
        fail(QStringLiteral("bookmark"), QStringLiteral("Choose the location again in Settings > Sync."));
    return folder;
}

// The file of a "read", "write" or "delete": the bookmark itself for a file place, else the named file of
// the folder.
Place placeOf(const QVariantMap& arguments)
{
    const QString folder = folderOf(arguments);
    const QString file = isFilePlace(arguments)
        ? bookmarkOf(arguments)
        : QDir(folder).filePath(plainName(arguments.value(QStringLiteral("name"))));
    // A sync file that is a link to one elsewhere (a cloud app's folder): the file it points at is read and
    // replaced, and the link stays.
    const QFileInfo info(file);
    if (info.isSymLink() && !info.canonicalFilePath().isEmpty()) {
        const QFileInfo target(info.canonicalFilePath());
        return { target.absolutePath(), target.absoluteFilePath() };
    }
    return { folder, file };
}

struct Content {
    QByteArray bytes;
    QString version;
};

// The file's bytes and the version of exactly those bytes (size and time from the same open file), or
// none when there is no such file.
std::optional<Content> contentOf(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("read"), QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    struct stat st { };
    if (::fstat(file.handle(), &st) != 0)
        fail(QStringLiteral("read"), QStringLiteral("Could not read %1: %2").arg(path, systemReason()));
    if (!S_ISREG(st.st_mode))
        fail(QStringLiteral("read"), QStringLiteral("%1 is not a file.").arg(path));
    if (st.st_size > maxReadBytes)
        fail(QStringLiteral("tooLarge"), QStringLiteral("%1 is too large to be a sync file.").arg(path));
    QByteArray bytes = file.read(maxReadBytes + 1);
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("read"), QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    if (bytes.size() > maxReadBytes)
        fail(QStringLiteral("tooLarge"), QStringLiteral("%1 is too large to be a sync file.").arg(path));
    const qint64 mtime = qint64(st.st_mtim.tv_sec) * 1000000 + st.st_mtim.tv_nsec / 1000;
    Content content { std::move(bytes), {} };
    content.version = SyncFolderChannel::versionOf(content.bytes.size(), mtime, content.bytes);
    return content;
}

void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Writes the bytes beside the file, flushes them to the disk and renames them over it: a reader sees the
// old content or the new, never a part.
void replaceAtomically(const Place& place, const QByteArray& bytes)
{
    const QString name = QFileInfo(place.file).fileName();
    const QString temp
        = QDir(place.folder)
              .filePath(QStringLiteral(".%1.%2.tmp").arg(name, QString::fromLatin1(crypto::randomBytes(6).toHex())));
    const auto failWith = [&](const QString& reason) {
        QFile::remove(temp);
        fail(QStringLiteral("write"), QStringLiteral("Could not write %1: %2").arg(place.file, reason));
    };
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        failWith(file.errorString());
    if (file.write(bytes) != bytes.size() || !file.flush())
        failWith(file.errorString());
    if (::fsync(file.handle()) != 0)
        failWith(systemReason());
    file.close();
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(place.file).constData()) != 0)
        failWith(systemReason());
    syncFolder(place.folder);
}

QString defaultLockFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

QCoro::Task<std::optional<QString>> pickWithDialog(QString mode)
{
    // A run without a window (the background task) has no dialog to show.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        fail(QStringLiteral("unavailable"), QStringLiteral("PELMORA cannot show a file picker here."));
    const QString filter = QStringLiteral("PELMORA sync file (*.pelmorasync)");
    QString path;
    if (mode == u"folder")
        path = QFileDialog::getExistingDirectory(nullptr, QStringLiteral("Choose the folder for the sync file"));
    else if (mode == u"file")
        path = QFileDialog::getOpenFileName(nullptr, QStringLiteral("Choose the sync file"), QString(), filter);
    else if (mode == u"create")
        path = QFileDialog::getSaveFileName(
            nullptr, QStringLiteral("Create the sync file"), QStringLiteral("PELMORA.pelmorasync"), filter);
    else
        fail(QStringLiteral("mode"), QStringLiteral("Unknown picker mode \"%1\".").arg(mode));
    if (path.isEmpty())
        co_return std::nullopt;
    co_return path;
}

} // namespace

SyncFolderChannel::SyncFolderChannel(Picker picker, QString lockFolder)
    : m_picker(picker ? std::move(picker) : Picker(pickWithDialog))
    , m_lockFolder(lockFolder.isEmpty() ? defaultLockFolder() : std::move(lockFolder))
{ }

QString SyncFolderChannel::versionOf(qint64 size, qint64 mtimeMicros, const QByteArray& bytes)
{
    return QStringLiteral("%1:%2:%3")
        .arg(size)
        .arg(mtimeMicros)
        .arg(QString::fromLatin1(crypto::sha256(bytes).toHex()));
}

bool SyncFolderChannel::probe(const QVariantMap& arguments)
{
    const QString folder = folderOf(arguments);
    if (isFilePlace(arguments)) {
        const QFileInfo file(bookmarkOf(arguments));
        if (file.exists() && !file.isWritable())
            return false;
    }
    // A rename over the file needs the folder's write right too.
    return QFileInfo(folder).isWritable();
}

QVariant SyncFolderChannel::read(const QVariantMap& arguments)
{
    const std::optional<Content> content = contentOf(placeOf(arguments).file);
    if (!content)
        return {};
    return QVariantMap { { QStringLiteral("bytes"), content->bytes }, { QStringLiteral("version"), content->version } };
}

QString SyncFolderChannel::write(const QVariantMap& arguments) const
{
    const Place place = placeOf(arguments);
    const QVariant bytes = arguments.value(QStringLiteral("bytes"));
    if (bytes.typeId() != QMetaType::QByteArray)
        fail(QStringLiteral("arguments"), QStringLiteral("No bytes to write."));
    const QVariant force = arguments.value(QStringLiteral("force"));
    const bool forced = force.typeId() == QMetaType::Bool && force.toBool();
    if (!forced && !arguments.contains(QStringLiteral("ifMatch")))
        fail(QStringLiteral("arguments"), QStringLiteral("A write names the version it replaces."));

    // One lock per file for every process of this user: the comparison and the rename happen as one step.
    QDir().mkpath(m_lockFolder);
    const QString key = QString::fromLatin1(crypto::sha256(QFile::encodeName(place.file)).toHex().left(32));
    QLockFile lock(QDir(m_lockFolder).filePath(QStringLiteral("pelmora-sync-%1.lock").arg(key)));
    LockTaker taker(lock, lockWait);
    if (!taker.take(lockWait))
        fail(QStringLiteral("busy"), QStringLiteral("Another PELMORA is writing %1.").arg(place.file));

    if (!forced) {
        const QVariant ifMatch = arguments.value(QStringLiteral("ifMatch"));
        const std::optional<QString> expected
            = ifMatch.isNull() || !ifMatch.isValid() ? std::nullopt : std::optional<QString>(ifMatch.toString());
        const std::optional<Content> current = contentOf(place.file);
        // An empty file is no sync file yet, as the application reads it.
        const std::optional<QString> currentVersion
            = current && !current->bytes.isEmpty() ? std::optional<QString>(current->version) : std::nullopt;
        if (currentVersion != expected)
            fail(QStringLiteral("conflict"), QStringLiteral("%1 changed since it was read.").arg(place.file));
    }
    replaceAtomically(place, bytes.toByteArray());
    const std::optional<Content> written = contentOf(place.file);
    if (!written)
        fail(QStringLiteral("write"), QStringLiteral("%1 is gone after writing it.").arg(place.file));
    return written->version;
}

void SyncFolderChannel::remove(const QVariantMap& arguments)
{
    const Place place = placeOf(arguments);
    QFile file(place.file);
    if (file.exists() && !file.remove())
        fail(QStringLiteral("delete"), QStringLiteral("Could not remove %1: %2").arg(place.file, file.errorString()));
}

QStringList SyncFolderChannel::list(const QVariantMap& arguments)
{
    QVariantMap asFolder = arguments;
    asFolder.insert(QStringLiteral("file"), false);
    const QDir folder(folderOf(asFolder));
    return folder.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QCoro::Task<QVariant> SyncFolderChannel::pick(QVariantMap arguments)
{
    const QString mode = arguments.value(QStringLiteral("mode")).toString();
    if (mode != u"folder" && mode != u"file" && mode != u"create")
        fail(QStringLiteral("mode"), QStringLiteral("Unknown picker mode \"%1\".").arg(mode));
    const Picker picker = m_picker;
    const std::optional<QString> picked = co_await picker(mode);
    if (!picked || picked->isEmpty())
        co_return QVariant();
    QString path = QDir::cleanPath(*picked);
    const bool isFile = mode != u"folder";
    if (mode == u"create" && !path.endsWith(syncSuffix))
        path += syncSuffix;
    const QFileInfo info(path);
    const QString name = info.fileName().isEmpty() ? path : info.fileName();
    co_return QVariantMap { { QStringLiteral("bookmark"), path }, { QStringLiteral("name"), name },
        { QStringLiteral("file"), isFile } };
}

QVariant SyncFolderChannel::takeOpened()
{
    if (!m_opened)
        return {};
    const QString path = *std::exchange(m_opened, std::nullopt);
    return QVariantMap { { QStringLiteral("bookmark"), path }, { QStringLiteral("name"), QFileInfo(path).fileName() } };
}

QCoro::Task<QVariant> SyncFolderChannel::invokeMethod(QString method, QVariant arguments)
{
    const QVariantMap map = arguments.toMap();
    if (method == u"pick")
        co_return co_await pick(map);
    if (method == u"takeOpened")
        co_return takeOpened();
    if (method == u"probe")
        co_return probe(map);
    if (method == u"read")
        co_return read(map);
    if (method == u"write")
        co_return write(map);
    if (method == u"delete") {
        remove(map);
        co_return QVariant();
    }
    if (method == u"list") {
        // A list of texts, as a channel carries lists.
        QVariantList names;
        for (const QString& name : list(map))
            names.append(name);
        co_return names;
    }
    throw HostChannelMissing(QStringLiteral("The host has no method \"%1\" on the sync folder channel.").arg(method));
}

void SyncFolderChannel::setMethodCallHandler(Handler handler)
{
    m_handler = std::move(handler);
    if (m_opened)
        announceOpened();
}

void SyncFolderChannel::offerOpened(const QString& path)
{
    m_opened = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (m_handler)
        announceOpened();
}

void SyncFolderChannel::announceOpened()
{
    // From the event loop, so that the handler never runs inside the call that installed it.
    QTimer::singleShot(0, [handler = m_handler] {
        if (handler)
            [](Handler h) -> QCoro::Task<void> { co_await h(QStringLiteral("openedAvailable"), QVariant()); }(handler);
    });
}

std::optional<QString> openedSyncFileArgument(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const QUrl url(argument);
        const QString path = url.isLocalFile() ? url.toLocalFile() : argument;
        if (!path.endsWith(syncSuffix) || argument.startsWith(u'-'))
            continue;
        const QFileInfo info(path);
        if (info.isFile())
            return QDir::cleanPath(info.absoluteFilePath());
    }
    return std::nullopt;
}

} // namespace pelmora::host
