#pragma once

#include "state/built_features.h"
#include "state/delete_everything.h"
#include "util/date_time.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace pelmora {

class AdapterRegistry;
class AppScheduler;
class AppServices;
class IoBrowserBridge;

/// The window size as "window.json" of the data folder keeps it: each side none when missing or not a whole
/// number.
struct StoredWindowSize {
    QVariant width;
    QVariant height;
};

/// What the settings screen, its rows and the window ask of one workspace: whether it is the demo, where its
/// data folder is, which features its adapters offer, the media size, the posts export, "Delete everything",
/// applying a new keeping time and the window's size. One per workspace, made with it; every answer is none
/// (or nothing happens) once the workspace is gone. The tasks hold the workspace they began on.
class SettingsOperations : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with each workspace")

public:
    explicit SettingsOperations(std::weak_ptr<AppServices> workspace, QObject* parent = nullptr);
    ~SettingsOperations() override;

    /// Whether it is the demo workspace.
    virtual bool demo() const;
    /// The data folder's path; empty once the workspace is gone.
    virtual QString dataFolder() const;
    /// The workspace's adapters; none once it is gone.
    virtual std::shared_ptr<AdapterRegistry> registry() const;
    /// What this build and the workspace's adapters offer.
    virtual BuiltFeatures builtFeatures(bool videoCopies) const;
    /// The workspace's time.
    virtual DateTime now() const;
    /// Removes the published posts the keeping time no longer keeps, at once.
    virtual QCoro::Task<void> applyRetention();
    /// The bytes of a picture the person picked. Throws when it cannot be read.
    virtual QCoro::Task<QByteArray> readPickedPicture(QString path);
    /// The bytes the attached photos and videos take; none without a media library.
    virtual QCoro::Task<std::optional<std::int64_t>> mediaBytes();
    /// The hosts the font downloads contact: the public font list's and the font file store's.
    virtual QStringList fontHosts() const;
    /// The sizes in bytes of the downloaded fonts, one each; empty without a workspace.
    virtual QCoro::Task<QList<std::int64_t>> downloadedFontSizes();
    /// Writes the readable export of the posts and accounts to `path`, whole or not at all. Throws on failure.
    virtual QCoro::Task<void> exportPosts(QString path);
    /// "Delete everything" over the workspace; how many held copies stayed with their networks. Throws when
    /// the workspace is gone or a step fails.
    virtual QCoro::Task<int> deleteEverything(DeleteEverythingScope scope);
    /// The keeper of the composer's draft; none in the demo workspace and before the state made it.
    virtual ComposerDraftKeeper* draftKeeper() const;
    /// The browser bridge the person pairs browsers with; none in the demo workspace and once it is gone.
    virtual IoBrowserBridge* browserBridge() const;
    /// The window size kept in the data folder; none when none is kept. Throws when it cannot be read.
    virtual QCoro::Task<std::optional<StoredWindowSize>> storedWindowSize();
    /// Keeps the window size in the data folder. Throws when it cannot be written.
    virtual QCoro::Task<void> keepWindowSize(QSize size);

    /// Made by the application's state with the workspace's stores.
    void setScheduling(AppScheduler* scheduler, ComposerDraftKeeper* draftKeeper);

    /// What this build offers without a workspace's adapters.
    static BuiltFeatures withoutAdapters(bool videoCopies);
    /// "12.3 MB".
    static QString formatBytes(std::int64_t bytes);
    /// The name of the document the window size is kept in.
    static QString windowDocumentName();

private:
    std::weak_ptr<AppServices> m_workspace;
    QPointer<AppScheduler> m_scheduler;
    QPointer<ComposerDraftKeeper> m_draftKeeper;
};

} // namespace pelmora
