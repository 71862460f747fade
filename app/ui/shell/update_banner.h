#pragma once

#include "settings/app_settings.h"
#include "state/settings_notifier.h"
#include "state/update_check_notifier.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

struct UpdateCheckStatus;

/// What the update banner at the top of the shell shows.
struct UpdateBannerView {
    bool shown = false;
    /// The release fixes a serious problem: warning colours, and it comes back at the next start.
    bool critical = false;
    QString title;
    /// The release's notes; empty: no notes line and no "Notes".
    QString notes;
    QString closeTooltip;
    /// The title of the notes dialog.
    QString notesTitle;
};

/// The banner for the check's status: shown only for a newer release that was not hidden (for this run,
/// or for good for its version), and never in the demo workspace.
UpdateBannerView updateBannerView(const UpdateCheckStatus& status, const AppSettings& settings, bool demo);

/// The three paragraphs of the first-start question "Check for updates?", naming the feed's host.
QStringList updateQuestionParagraphs(const QString& feedHost);

/// The update banner of the shell over the workspace's update check.
class UpdateBannerState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    /// The workspace's update check and settings (a new pair with each workspace), and whether it is the demo.
    Q_PROPERTY(pelmora::UpdateCheckNotifier* updateCheck READ updateCheck WRITE setUpdateCheck NOTIFY storesChanged)
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY storesChanged)
    Q_PROPERTY(bool demo READ demo WRITE setDemo NOTIFY storesChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool critical READ critical NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString notes READ notes NOTIFY changed)
    Q_PROPERTY(QString closeTooltip READ closeTooltip NOTIFY changed)
    Q_PROPERTY(QString notesTitle READ notesTitle NOTIFY changed)

public:
    explicit UpdateBannerState(QObject* parent = nullptr);

    UpdateCheckNotifier* updateCheck() const { return m_updateCheck; }
    void setUpdateCheck(UpdateCheckNotifier* check);
    SettingsNotifier* settings() const { return m_settings; }
    void setSettings(SettingsNotifier* settings);
    bool demo() const { return m_demo; }
    void setDemo(bool demo);

    bool shown() const { return view().shown; }
    bool critical() const { return view().critical; }
    QString title() const { return view().title; }
    QString notes() const { return view().notes; }
    QString closeTooltip() const { return view().closeTooltip; }
    QString notesTitle() const { return view().notesTitle; }

    /// "Download": the product's download page on the feed's site, in the browser.
    Q_INVOKABLE void download() const;
    /// The close button: hides the banner for this run, and for good for a release that is not critical.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void storesChanged();
    void changed();

private:
    UpdateBannerView view() const;

    QPointer<UpdateCheckNotifier> m_updateCheck;
    QMetaObject::Connection m_checkChanged;
    QPointer<SettingsNotifier> m_settings;
    QMetaObject::Connection m_settingsChanged;
    bool m_demo = false;
};

} // namespace pelmora
