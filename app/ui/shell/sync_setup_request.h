#pragma once

// The shell asks for the sync set-up (or the import of a transfer file) after the first-start question;
// the settings screens, which the shell does not know, open it in the window and say when it closed.

#include "platform/files_app_folder.h"
#include "state/sync_setup/sync_setup_form.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QJSEngine;
class QQmlEngine;

namespace pelmora {

class SyncSetupRequest : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static SyncSetupRequest* instance();
    static SyncSetupRequest* create(QQmlEngine*, QJSEngine*);

    /// Whether the first-start question offers a choice: "folder", "googleDrive", "webdav", "s3" when this
    /// build reaches that storage, and "transferFile".
    Q_INVOKABLE bool offers(const QString& choice) const;
    /// A window can open the set-up: its host is there.
    bool hosted() const { return m_hosts > 0; }

    /// Opens the set-up preset to `kind` ("folder", "webdav", ...) or, for "transferFile", the import of a
    /// transfer file, and waits until it is closed. Without a host nothing opens.
    QCoro::Task<void> open(QString kind);
    /// Opens the set-up of a folder storage with `place` (a sync file the host handed over) already chosen,
    /// and waits until it is closed. Without a host nothing opens.
    QCoro::Task<void> openPlace(PickedPlace place);

    /// The window's host is there (or went away).
    Q_INVOKABLE void attach() { ++m_hosts; }
    Q_INVOKABLE void detach() { --m_hosts; }
    /// What the host opened has closed.
    Q_INVOKABLE void finish() { Q_EMIT finished(); }

Q_SIGNALS:
    void openRequested(const QString& kind);
    /// {bookmark, isFile, name}.
    void placeRequested(const QVariantMap& place);
    void finished();

private:
    SyncSetupRequest() = default;
    QCoro::Task<void> openWith(std::function<void()> request);
    int m_hosts = 0;
};

} // namespace pelmora
