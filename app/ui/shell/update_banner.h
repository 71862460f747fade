#pragma once

#include "settings/app_settings.h"
#include "state/app_state.h"
#include "state/workspace_watch.h"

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

    Q_PROPERTY(pelmora::AppState* state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool critical READ critical NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString notes READ notes NOTIFY changed)
    Q_PROPERTY(QString closeTooltip READ closeTooltip NOTIFY changed)
    Q_PROPERTY(QString notesTitle READ notesTitle NOTIFY changed)

public:
    explicit UpdateBannerState(QObject* parent = nullptr);

    AppState* state() const { return m_state; }
    void setState(AppState* state);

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
    void stateChanged();
    void changed();

private:
    void follow();
    UpdateBannerView view() const;

    QPointer<AppState> m_state;
    WorkspaceWatch m_watches;
};

} // namespace pelmora
