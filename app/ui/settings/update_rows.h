#pragma once

#include "platform/update_check.h"
#include "settings/app_settings.h"
#include "state/store_watch.h"
#include "state/time_formatting.h"
#include "state/update_check_notifier.h"

#include <QCoro/QCoroTask>

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

class SettingsNotifier;
class SettingsOperations;

struct UpdateCheckStatus;

/// The automatic check's description, naming the feed's host.
QString updateSwitchDescription(const QString& feedHost);
/// The version row's title: "PELMORA <version> is available" or "Version <this build>".
QString updateVersionTitle(const UpdateCheckStatus& status);
/// "Never checked." or "Last checked <moment>.", and the note on installing when a release is available.
QString updateVersionDescription(
    const UpdateCheckStatus& status, const AppSettings& settings, const TimeFormatting& formatting, DateTime now);
/// The toast of "Check now" for the release it found.
QString updateCheckToast(const LatestRelease& release);

/// The Updates section's rows: the automatic check's switch and the version row with "Download" and
/// "Check now".
class UpdateRowsController : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_MOC_INCLUDE("state/settings_notifier.h")
    Q_MOC_INCLUDE("state/update_check_notifier.h")
    Q_MOC_INCLUDE("state/settings_operations/settings_operations.h")
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY storesChanged)
    Q_PROPERTY(pelmora::UpdateCheckNotifier* updateCheck READ updateCheck WRITE setUpdateCheck NOTIFY storesChanged)
    /// The workspace's clock dates the last check.
    Q_PROPERTY(pelmora::SettingsOperations* operations READ operations WRITE setOperations NOTIFY storesChanged)
    Q_PROPERTY(bool automatic READ automatic NOTIFY changed)
    Q_PROPERTY(QString switchDescription READ switchDescription NOTIFY changed)
    Q_PROPERTY(QString versionTitle READ versionTitle NOTIFY changed)
    Q_PROPERTY(QString versionDescription READ versionDescription NOTIFY changed)
    /// A newer release is available: "Download" is offered.
    Q_PROPERTY(bool downloadShown READ downloadShown NOTIFY changed)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)

public:
    explicit UpdateRowsController(QObject* parent = nullptr);

    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);
    UpdateCheckNotifier* updateCheck() const { return m_updateCheck; }
    void setUpdateCheck(UpdateCheckNotifier* updateCheck);
    SettingsOperations* operations() const;
    void setOperations(SettingsOperations* operations);

    bool automatic() const;
    QString switchDescription() const;
    QString versionTitle() const;
    QString versionDescription() const;
    bool downloadShown() const;
    bool checking() const;

    Q_INVOKABLE void setAutomatic(bool on);
    Q_INVOKABLE void checkNow();
    /// The product's download page, on the site of the update feed.
    Q_INVOKABLE QUrl downloadPage() const;
    /// "Download": opens the download page in the browser (the release's own files are not used).
    Q_INVOKABLE void download() const;

Q_SIGNALS:
    void storesChanged();
    void changed();
    void toast(const QString& message, const QString& icon);

private:
    void follow();
    QCoro::Task<void> runCheck();

    QPointer<SettingsNotifier> m_settings;
    QPointer<UpdateCheckNotifier> m_updateCheck;
    QPointer<SettingsOperations> m_operations;
    StoreWatch m_watches;
};

} // namespace pelmora
