#pragma once

// On a phone the sync file lives wherever the platform's Files application reaches. The application
// never opens such a place by path: the host turns the picked place into a bookmark (an opaque text)
// that the application keeps in its sync settings and hands back with every call, and the host does
// every read and write over the channel "pelmora/syncfolder".

#include "sync/sync_backend.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace pelmora {

class HostChannel;

/// What the person is asked to pick.
enum class PickMode { folder, file, create };
/// The name the host receives ("folder", "file", "create").
QString pickModeName(PickMode mode);

struct PickedPlace {
    QString bookmark;
    bool isFile = false; ///< the place is one file, not a folder
    QString name; ///< the place's display name
};

struct OpenedSyncFile {
    std::optional<QString> bookmark; ///< none when the host could keep no access to the file
    QString name;
};

/// Asks the host to let the person pick a place, and takes a sync file opened from the Files app.
class FilesAppFolder {
public:
    /// Shows the host's picker; none when the person cancelled. Every failure reaches the caller.
    static QCoro::Task<std::optional<PickedPlace>> pick(HostChannel* channel, PickMode mode);
    /// The sync file opened from the Files app since the last call, or none (also without the channel).
    static QCoro::Task<std::optional<OpenedSyncFile>> takeOpened(HostChannel* channel);
    /// Runs `onOpened` whenever the host says a sync file was opened; other host calls are ignored.
    static void listenForOpened(HostChannel* channel, std::function<void()> onOpened);
};

/// The sync file at a Files-app place, read and written by the host.
class FilesAppSyncBackend final : public SyncBackend {
public:
    /// `isFile`: the bookmark is the sync file itself rather than a folder that holds it. A null
    /// channel is a host without the channel: every call fails as retryable.
    FilesAppSyncBackend(QString bookmark, QString label, bool isFile, HostChannel* channel,
        QString fileName = FolderSyncBackend::syncFileName());

    QCoro::Task<std::optional<SyncBlob>> read() override;
    QCoro::Task<std::optional<QString>> write(QByteArray bytes, std::optional<QString> expected) override;
    QCoro::Task<QList<SyncSideCopy>> conflictCopies() override;
    QCoro::Task<void> removeConflictCopy(SyncSideCopy copy) override;
    QCoro::Task<void> check() override;

    const QString& bookmark() const { return m_bookmark; }
    const QString& label() const { return m_label; }
    bool isFile() const { return m_isFile; }

private:
    QCoro::Task<QVariant> call(QString method, QVariantMap arguments = {});
    QCoro::Task<std::optional<SyncBlob>> readNamed(QString name, bool sideCopy);

    QString m_bookmark;
    QString m_label;
    bool m_isFile;
    QString m_fileName;
    HostChannel* m_channel;
};

} // namespace pelmora
