#include "platform/files_app_folder.h"

#include "platform/host_channels.h"

#include <QVariantList>

namespace pelmora {

namespace {

const QString unreachable
    = QStringLiteral("The sync location cannot be reached right now; PELMORA syncs when it is open.");

} // namespace

QString pickModeName(PickMode mode)
{
    switch (mode) {
    case PickMode::folder:
        return QStringLiteral("folder");
    case PickMode::file:
        return QStringLiteral("file");
    case PickMode::create:
        return QStringLiteral("create");
    }
    return QStringLiteral("folder");
}

QCoro::Task<std::optional<PickedPlace>> FilesAppFolder::pick(HostChannel* channel, PickMode mode)
{
    if (!channel)
        throw HostChannelMissing(unreachable);
    QVariantMap arguments { { QStringLiteral("mode"), pickModeName(mode) } };
    const QVariant answer = co_await channel->invokeMethod(QStringLiteral("pick"), arguments);
    if (answer.typeId() != QMetaType::QVariantMap)
        co_return std::nullopt;
    const QVariantMap map = answer.toMap();
    PickedPlace place;
    place.bookmark = map.value(QStringLiteral("bookmark")).toString();
    place.name = map.value(QStringLiteral("name")).toString();
    const QVariant file = map.value(QStringLiteral("file"));
    place.isFile = file.typeId() == QMetaType::Bool && file.toBool();
    co_return place;
}

QCoro::Task<std::optional<OpenedSyncFile>> FilesAppFolder::takeOpened(HostChannel* channel)
{
    if (!channel)
        co_return std::nullopt;
    QVariant answer;
    try {
        answer = co_await channel->invokeMethod(QStringLiteral("takeOpened"), QVariant());
    } catch (const HostChannelMissing&) {
        co_return std::nullopt;
    }
    if (answer.typeId() != QMetaType::QVariantMap)
        co_return std::nullopt;
    const QVariantMap map = answer.toMap();
    OpenedSyncFile opened;
    const QVariant bookmark = map.value(QStringLiteral("bookmark"));
    if (bookmark.typeId() == QMetaType::QString && !bookmark.toString().isEmpty())
        opened.bookmark = bookmark.toString();
    const QVariant name = map.value(QStringLiteral("name"));
    opened.name = name.typeId() == QMetaType::QString ? name.toString() : FolderSyncBackend::syncFileName();
    co_return opened;
}

void FilesAppFolder::listenForOpened(HostChannel* channel, std::function<void()> onOpened)
{
    if (!channel)
        return;
    channel->setMethodCallHandler(
        [onOpened = std::move(onOpened)](const QString& method, const QVariant&) -> QCoro::Task<QVariant> {
            if (method == QStringLiteral("openedAvailable") && onOpened)
                onOpened();
            co_return QVariant();
        });
}

FilesAppSyncBackend::FilesAppSyncBackend(
    QString bookmark, QString label, bool isFile, HostChannel* channel, QString fileName)
    : m_bookmark(std::move(bookmark))
    , m_label(std::move(label))
    , m_isFile(isFile)
    , m_fileName(std::move(fileName))
    , m_channel(channel)
{ }

QCoro::Task<QVariant> FilesAppSyncBackend::call(QString method, QVariantMap arguments)
{
    QVariantMap all { { QStringLiteral("bookmark"), m_bookmark }, { QStringLiteral("file"), m_isFile } };
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it)
        all.insert(it.key(), it.value());
    if (!m_channel)
        throw SyncBackendException(unreachable, true);
    HostChannel* channel = m_channel;
    try {
        const QVariant answer = co_await channel->invokeMethod(method, all);
        co_return answer;
    } catch (const HostChannelMissing&) {
        throw SyncBackendException(unreachable, true);
    } catch (const HostChannelError& e) {
        if (e.code() == QStringLiteral("conflict"))
            throw SyncConflict();
        if (e.code() == QStringLiteral("bookmark"))
            throw SyncBackendException(
                e.hostMessage().value_or(QStringLiteral("Choose the location again in Settings > Sync.")), false);
        throw SyncBackendException(
            QStringLiteral("Could not use \"%1\": %2").arg(m_label, e.hostMessage().value_or(e.code())), true);
    }
}

QCoro::Task<std::optional<SyncBlob>> FilesAppSyncBackend::readNamed(QString name, bool sideCopy)
{
    QVariantMap arguments { { QStringLiteral("name"), name } };
    if (sideCopy)
        arguments.insert(QStringLiteral("file"), false);
    const QVariant answer = co_await call(QStringLiteral("read"), arguments);
    if (answer.typeId() != QMetaType::QVariantMap)
        co_return std::nullopt;
    const QVariantMap map = answer.toMap();
    const QVariant bytes = map.value(QStringLiteral("bytes"));
    if (bytes.typeId() != QMetaType::QByteArray || bytes.toByteArray().isEmpty())
        co_return std::nullopt;
    const QVariant version = map.value(QStringLiteral("version"));
    co_return SyncBlob { bytes.toByteArray(), version.typeId() == QMetaType::QString ? version.toString() : QString() };
}

QCoro::Task<std::optional<SyncBlob>> FilesAppSyncBackend::read()
{
    const QString name = m_fileName;
    co_return co_await readNamed(name, false);
}

QCoro::Task<std::optional<QString>> FilesAppSyncBackend::write(QByteArray bytes, std::optional<QString> expected)
{
    QVariantMap arguments { { QStringLiteral("name"), m_fileName }, { QStringLiteral("bytes"), bytes },
        { QStringLiteral("ifMatch"), expected ? QVariant(*expected) : QVariant() } };
    const QVariant answer = co_await call(QStringLiteral("write"), arguments);
    if (answer.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return answer.toString();
}

QCoro::Task<QList<SyncSideCopy>> FilesAppSyncBackend::conflictCopies()
{
    QList<SyncSideCopy> copies;
    if (m_isFile)
        co_return copies;
    const QVariant answer = co_await call(QStringLiteral("list"));
    const QVariantList names = answer.typeId() == QMetaType::QVariantList ? answer.toList() : QVariantList();
    for (const QVariant& entry : names) {
        if (entry.typeId() != QMetaType::QString || !isSyncConflictCopyName(entry.toString()))
            continue;
        const QString name = entry.toString();
        std::optional<SyncBlob> blob;
        try {
            blob = co_await readNamed(name, true);
        } catch (const SyncBackendException&) {
            continue;
        }
        if (blob)
            copies.push_back(SyncSideCopy { name, blob->bytes });
    }
    co_return copies;
}

QCoro::Task<void> FilesAppSyncBackend::removeConflictCopy(SyncSideCopy copy)
{
    if (m_isFile || !isSyncConflictCopyName(copy.name))
        co_return;
    try {
        QVariantMap arguments { { QStringLiteral("name"), copy.name } };
        co_await call(QStringLiteral("delete"), arguments);
    } catch (const SyncBackendException&) {
        // A copy that stays is offered again at the next pass.
    }
}

QCoro::Task<void> FilesAppSyncBackend::check()
{
    const QVariant writable = co_await call(QStringLiteral("probe"));
    if (writable.typeId() != QMetaType::Bool || !writable.toBool())
        throw SyncBackendException(QStringLiteral("PELMORA may not change files there: \"%1\" is read-only for other "
                                                  "apps. Check that your account may edit it, or choose another "
                                                  "location.")
                                       .arg(m_label),
            false);
    if (m_isFile)
        co_return;
    const QString probeName = u'.' + m_fileName + QStringLiteral(".check");
    QVariantMap written { { QStringLiteral("name"), probeName }, { QStringLiteral("bytes"), QByteArray(1, 'N') },
        { QStringLiteral("force"), true } };
    co_await call(QStringLiteral("write"), written);
    QVariantMap removed { { QStringLiteral("name"), probeName } };
    co_await call(QStringLiteral("delete"), removed);
}

} // namespace pelmora
