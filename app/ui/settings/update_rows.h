#pragma once

#include "platform/update_check.h"
#include "settings/app_settings.h"
#include "state/app_state.h"
#include "state/time_formatting.h"
#include "state/workspace_watch.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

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

    Q_PROPERTY(pelmora::AppState* state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(bool automatic READ automatic NOTIFY changed)
    Q_PROPERTY(QString switchDescription READ switchDescription NOTIFY changed)
    Q_PROPERTY(QString versionTitle READ versionTitle NOTIFY changed)
    Q_PROPERTY(QString versionDescription READ versionDescription NOTIFY changed)
    /// A newer release is available: "Download" is offered.
    Q_PROPERTY(bool downloadShown READ downloadShown NOTIFY changed)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)

public:
    explicit UpdateRowsController(QObject* parent = nullptr);

    AppState* state() const { return m_state; }
    void setState(AppState* state);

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
    void stateChanged();
    void changed();
    void toast(const QString& message, const QString& icon);

private:
    void follow();
    QCoro::Task<void> runCheck();

    QPointer<AppState> m_state;
    WorkspaceWatch m_watches;
};

} // namespace pelmora
