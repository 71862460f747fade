#pragma once

#include "platform/host_channels.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace pelmora::host {

/// The host's side of "pelmora/syncfolder" on Linux. A desktop opens its files by path, so the bookmark of a
/// picked place is its absolute path. Every path the application hands over is checked before use: the
/// bookmark must be an absolute path of a folder (or of a file in a folder) that is there, and a name must
/// be a plain file name. Errors carry the codes the application knows: "conflict" (the file is not at the
/// version in "ifMatch") and "bookmark" (the place is gone); any other code is a failure of the place.
class SyncFolderChannel final : public HostChannel {
public:
    /// What the person picked: its absolute path, or none when they cancelled.
    using Picker = std::function<QCoro::Task<std::optional<QString>>(QString mode)>;

    /// `picker` shows the desktop's chooser for "folder", "file" or "create"; empty: the desktop's file
    /// dialog (the portal's chooser where the desktop routes dialogs through it). `lockFolder` holds the
    /// locks that keep two processes from writing one sync file at once; empty: the user's runtime folder.
    explicit SyncFolderChannel(Picker picker = {}, QString lockFolder = {});

    QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments) override;
    /// The handler hears "openedAvailable", at once when a file was offered before it was set.
    void setMethodCallHandler(Handler handler) override;

    /// A sync file the application was opened with; "takeOpened" hands it over once.
    void offerOpened(const QString& path);

    /// The version text of a file's content: its size, modification time and content hash.
    static QString versionOf(qint64 size, qint64 mtimeMicros, const QByteArray& bytes);

    // The calls without the channel's task, for tests and the desktop's own callers. They throw
    // HostChannelError.
    static bool probe(const QVariantMap& arguments);
    static QVariant read(const QVariantMap& arguments);
    QString write(const QVariantMap& arguments) const;
    static void remove(const QVariantMap& arguments);
    static QStringList list(const QVariantMap& arguments);

private:
    QCoro::Task<QVariant> pick(QVariantMap arguments);
    QVariant takeOpened();
    void announceOpened();

    Picker m_picker;
    QString m_lockFolder;
    Handler m_handler;
    std::optional<QString> m_opened;
};

/// A command-line argument that names a sync file (a path or a file:// address of an existing
/// "*.pelmorasync" file), as the desktop hands over a file opened with PELMORA; none otherwise.
std::optional<QString> openedSyncFileArgument(const QStringList& arguments);

} // namespace pelmora::host
