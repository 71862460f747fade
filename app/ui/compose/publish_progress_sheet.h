#pragma once

#include "model/connected_account.h"
#include "model/post.h"
#include "platform/url_opener.h"
#include "publish/publish_progress.h"
#include "state/keyed_list_model.h"
#include "state/results/publishing_sequence.h"
#include "state/run/publish_run_state.h"
#include "util/delay.h"
#include "util/periodic.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

Q_MOC_INCLUDE("state/account_store.h")
Q_MOC_INCLUDE("state/post_store.h")
Q_MOC_INCLUDE("state/run/publish_surface_notifier.h")
Q_MOC_INCLUDE("state/settings_notifier.h")
Q_MOC_INCLUDE("state/composer/post_writing.h")

namespace pelmora {

class AccountStore;
class PostStore;
class PublishSurfaceNotifier;
class PostWriting;
class SettingsNotifier;

// What the publish progress sheet shows of the foreground run, decided from its rows, the live progress
// and the stored post.

/// The run's counts: rows published or handed off, failed, cancelled, waiting for a hand-off, and (once
/// the run is done) back in the queue after a failed attempt, tried again on their own; the total is the
/// live progress's when it knows one, else the number of rows.
struct SheetCounts {
    /// Published or handed off.
    int posted = 0;
    /// Of posted, those handed off: the person said they posted them; PELMORA published nothing there itself.
    int handedOff = 0;
    int failed = 0;
    int cancelled = 0;
    int waiting = 0;
    int retrying = 0;
    int total = 0;
    friend bool operator==(const SheetCounts&, const SheetCounts&) = default;
};
SheetCounts sheetCounts(const PublishRun& run, const std::optional<PostProgress>& progress);

struct SheetHeadline {
    QString headline;
    QString detail;
    /// The detail is an error.
    bool danger = false;
};
SheetHeadline sheetHeadline(const PublishRun& run, const SheetCounts& counts);

/// The badge that replaces the busy mark once the run is done: "danger", "warning", "block", "waiting" (nothing
/// posted, hand-offs still to finish) or "success"; "busy" while it runs.
QString sheetBadge(const PublishRun& run, const SheetCounts& counts);

/// How a target status reads: its label, pill tone and icon.
struct StatusLook {
    QString label;
    QString tone;
    QString icon;
    friend bool operator==(const StatusLook&, const StatusLook&) = default;
};
StatusLook statusLook(TargetStatus status);

/// The status a row shows: its run row's (pending without one) until the target has an outcome, then the
/// outcome's, read against the stored target.
TargetStatus sheetRowStatus(
    const std::optional<TargetOutcome>& outcome, const PublishRunRow* runRow, const PostTarget* target);

/// One row of the sheet, keyed by account id.
struct SheetRow {
    Q_GADGET
    Q_PROPERTY(QString accountId MEMBER accountId CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(bool removed MEMBER removed CONSTANT)
    Q_PROPERTY(QString platformId MEMBER platformId CONSTANT)
    Q_PROPERTY(QString displayName MEMBER displayName CONSTANT)
    Q_PROPERTY(QString avatarUrl MEMBER avatarUrl CONSTANT)
    Q_PROPERTY(bool live MEMBER live CONSTANT)
    Q_PROPERTY(QString progressText MEMBER progressText CONSTANT)
    Q_PROPERTY(QString progressPercent MEMBER progressPercent CONSTANT)
    Q_PROPERTY(double progressFraction MEMBER progressFraction CONSTANT)
    Q_PROPERTY(bool progressBusy MEMBER progressBusy CONSTANT)
    Q_PROPERTY(bool waiting MEMBER waiting CONSTANT)
    Q_PROPERTY(bool spinner MEMBER spinner CONSTANT)
    Q_PROPERTY(QString line MEMBER line CONSTANT)
    Q_PROPERTY(bool lineDanger MEMBER lineDanger CONSTANT)
    Q_PROPERTY(QString openUrl MEMBER openUrl CONSTANT)
    Q_PROPERTY(QString statusLabel READ statusLabel CONSTANT)
    Q_PROPERTY(QString statusTone READ statusTone CONSTANT)
    Q_PROPERTY(QString statusIcon READ statusIcon CONSTANT)

public:
    QString accountId;
    /// The network's name, or "Removed account".
    QString name;
    bool removed = false;
    QString platformId;
    QString displayName;
    QString avatarUrl;
    /// Posting now: the progress line shows instead of text and trailing element.
    bool live = false;
    QString progressText;
    QString progressPercent;
    double progressFraction = -1;
    bool progressBusy = false;
    /// Live, and its line changes with the clock alone (see targetRowTicks): the sheet builds it again
    /// every second.
    bool ticking = false;
    /// Not done, no live progress, and queued or posting.
    bool waiting = false;
    bool spinner = false;
    QString line;
    bool lineDanger = false;
    /// The address "Open" opens; only http and https addresses of the network's answer.
    QString openUrl;
    StatusLook look;

    QString statusLabel() const { return look.label; }
    QString statusTone() const { return look.tone; }
    QString statusIcon() const { return look.icon; }
    friend bool operator==(const SheetRow&, const SheetRow&) = default;
};

/// What a row is built from.
struct SheetRowInput {
    QString accountId;
    std::optional<ConnectedAccount> account;
    QString networkName;
    const PublishRunRow* runRow = nullptr;
    const TargetProgress* live = nullptr;
    std::optional<DateTime> snapshotAt;
    const PostTarget* target = nullptr;
    bool done = false;
    DateTime now;
    bool use24Hour = true;
};
SheetRow sheetRow(const SheetRowInput& input);

/// The rows' account ids: the live progress's order while it is known, else the run's rows in the
/// person's publishing order.
QStringList sheetRowOrder(
    const PublishRun& run, const std::optional<PostProgress>& progress, const PublishingSequence& sequence);

/// The targets of the finished post that a retry runs again.
QStringList sheetRetrySet(const PostPtr& result);

/// The button bar.
struct SheetButtons {
    bool retry = false;
    QString retryLabel;
    bool handoffs = false;
    QString handoffLabel;
    /// "Done", "Close", or empty while the run goes on.
    QString closeLabel;
    bool cancel = false;
    QString cancelLabel;
    bool cancelEnabled = false;
};
SheetButtons sheetButtons(const PublishRun& run, const SheetCounts& counts);

class SheetRowModel : public KeyedRows<SheetRow> {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using KeyedRows::KeyedRows;
    using KeyedRows::setRows;

protected:
    QString keyOf(const SheetRow& row) const override { return row.accountId; }
    bool sameRow(const SheetRow& a, const SheetRow& b) const override { return a == b; }
};

/// What the sheet reads and calls.
struct PublishSheetSeams {
    std::function<PublishRunNotifier*()> run;
    std::function<std::optional<PostProgress>(const QString& postId)> progressOf;
    std::function<PostPtr(const QString& postId)> storedPost;
    std::function<QList<ConnectedAccount>()> accounts;
    std::function<QStringList()> publishingOrder;
    /// The run surface's line for the run's post: {text, stopped}; none when it shows nothing.
    std::function<std::optional<std::pair<QString, bool>>(const QString& postId)> surfaceLine;
    std::function<void(const QString& postId)> continueRun;
    std::function<void(const QUrl& address)> openUrl;
    Clock clock = systemClock;
    Delay delay;
};

/// What the application's seams read: one workspace's run, progress, posts, accounts and settings.
struct PublishSheetSources {
    PublishRunNotifier* run = nullptr;
    PublishProgressNotifier* progress = nullptr;
    PublishSurfaceNotifier* surface = nullptr;
    PostStore* posts = nullptr;
    AccountStore* accounts = nullptr;
    SettingsNotifier* settings = nullptr;
};

/// The seams over one workspace's sources.
PublishSheetSeams applicationPublishSheetSeams(const PublishSheetSources& sources);

/// The publish progress sheet's state, rebuilt from the foreground run, its live progress and the stored
/// post whenever one of them changes. While a row's network works on its target the rows are built again
/// every second from the clock, so that its elapsed time moves between the run's reports.
class PublishProgressSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The foreground run the sheet shows, what it is built from and followed by, and the workspace's
    /// networks, stored posts and post actions (`writing`).
    Q_PROPERTY(pelmora::PublishRunNotifier* run READ run WRITE setRun NOTIFY sourcesChanged REQUIRED)
    Q_PROPERTY(pelmora::PublishProgressNotifier* progress READ progress WRITE setProgress NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::ActivePublishingNotifier* active READ active WRITE setActive NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::PublishSurfaceNotifier* surface READ surface WRITE setSurface NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::PostStore* posts READ posts WRITE setPosts NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::PostWriting* writing READ writing WRITE setWriting NOTIFY sourcesChanged)
    Q_PROPERTY(bool hasRun READ hasRun NOTIFY changed)
    Q_PROPERTY(bool done READ done NOTIFY changed)
    /// Escape closes the sheet while nothing goes on: no run, or one that has ended. A run still going
    /// keeps it open until it ends or is cancelled.
    Q_PROPERTY(bool escapeCloses READ escapeCloses NOTIFY changed)
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    Q_PROPERTY(bool detailDanger READ detailDanger NOTIFY changed)
    Q_PROPERTY(QString badge READ badge NOTIFY changed)
    Q_PROPERTY(bool progressKnown READ progressKnown NOTIFY changed)
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
    Q_PROPERTY(QString postedText READ postedText NOTIFY changed)
    Q_PROPERTY(int permille READ permille NOTIFY changed)
    Q_PROPERTY(QString surfaceText READ surfaceText NOTIFY changed)
    Q_PROPERTY(bool surfaceStopped READ surfaceStopped NOTIFY changed)
    Q_PROPERTY(QVariantMap buttons READ buttons NOTIFY changed)
    Q_PROPERTY(pelmora::SheetRowModel* rows READ rows CONSTANT)

public:
    /// Shows no run until its sources are set.
    explicit PublishProgressSheetState(QObject* parent = nullptr);
    PublishProgressSheetState(PublishSheetSeams seams, QObject* parent = nullptr);

    PublishRunNotifier* run() const;
    void setRun(PublishRunNotifier* run);
    PublishProgressNotifier* progress() const;
    void setProgress(PublishProgressNotifier* progress);
    ActivePublishingNotifier* active() const;
    void setActive(ActivePublishingNotifier* active);
    PublishSurfaceNotifier* surface() const;
    void setSurface(PublishSurfaceNotifier* surface);
    PostStore* posts() const;
    void setPosts(PostStore* posts);
    AccountStore* accounts() const;
    void setAccounts(AccountStore* accounts);
    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);
    PostWriting* writing() const;
    void setWriting(PostWriting* writing);

    bool hasRun() const { return m_run.has_value(); }
    bool done() const { return m_run && m_run->done; }
    bool escapeCloses() const { return !m_run || m_run->done; }
    const QString& headline() const { return m_headline.headline; }
    const QString& detail() const { return m_headline.detail; }
    bool detailDanger() const { return m_headline.danger; }
    const QString& badge() const { return m_badge; }
    bool progressKnown() const { return m_progress && m_progress->total != 0; }
    QString percentText() const;
    QString postedText() const;
    int permille() const { return m_progress ? m_progress->permille : 0; }
    const QString& surfaceText() const { return m_surfaceText; }
    bool surfaceStopped() const { return m_surfaceStopped; }
    QVariantMap buttons() const;
    SheetRowModel* rows() { return &m_rows; }
    const SheetCounts& counts() const { return m_counts; }
    /// Whether the rows are built again every second: some row is ticking.
    bool ticking() const { return m_ticker.running(); }

    /// Rebuilds from the sources; the application wiring calls it on every change of one of them.
    Q_INVOKABLE void refresh();

    Q_INVOKABLE void retry();
    Q_INVOKABLE void finishHandoffs();
    QCoro::Task<void> finishHandoffsTask();
    Q_INVOKABLE void cancel();
    /// Done or Close: the foreground run is cleared a moment after the sheet went.
    Q_INVOKABLE void close();
    Q_INVOKABLE void continueRun();
    Q_INVOKABLE void cancelRest();
    Q_INVOKABLE void open(const QString& address);

Q_SIGNALS:
    void sourcesChanged();
    void changed();

private:
    /// What a row is built from besides the run, the live progress and the clock; read at each refresh.
    struct RowSource {
        QString accountId;
        std::optional<ConnectedAccount> account;
        QString networkName;
        std::optional<PostTarget> target;
    };

    /// Builds the rows from what the last refresh read and the clock's present moment, and ticks while a
    /// row needs it.
    void rebuildRows();

    /// The seams and watches over the sources given now.
    void follow();

    QPointer<PublishRunNotifier> m_runNotifier;
    QPointer<PublishProgressNotifier> m_progressNotifier;
    QPointer<ActivePublishingNotifier> m_active;
    QPointer<PublishSurfaceNotifier> m_surface;
    QPointer<PostStore> m_posts;
    QPointer<AccountStore> m_accounts;
    QPointer<SettingsNotifier> m_settings;
    QPointer<PostWriting> m_writing;
    QList<QMetaObject::Connection> m_sourceWatches;
    PublishSheetSeams m_seams;
    std::optional<PublishRun> m_run;
    std::optional<PostProgress> m_progress;
    SheetCounts m_counts;
    SheetHeadline m_headline;
    QString m_badge;
    QString m_surfaceText;
    bool m_surfaceStopped = false;
    SheetButtons m_buttons;
    SheetRowModel m_rows;
    QList<RowSource> m_sources;
    Periodic m_ticker;
};

} // namespace pelmora
