#pragma once

#include "post_models.h"
#include "post_screen_seams.h"
#include "post_screen_state.h"

#include "util/periodic.h"

#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

class PostMenuController;

/// The detail of one stored post: its status, content, one row per network with that target's actions,
/// and the post's own actions. It follows the stored post; a post that goes turns it into "not found".
/// While a network works on one of its targets the network rows are built again every second from the
/// clock, so that the live line's elapsed time moves between the run's reports.
class PostDetailController : public PostScreenController {
    Q_OBJECT
    QML_NAMED_ELEMENT(PostDetailState)
    Q_PROPERTY(QString postId READ postId WRITE setPostId NOTIFY postIdChanged)
    /// The posts are still loading and the post is not found yet.
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool found READ found NOTIFY changed)
    Q_PROPERTY(pelmora::StatusStyle status READ status NOTIFY changed)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    Q_PROPERTY(pelmora::RunStatusView run READ run NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString contentWarning READ contentWarning NOTIFY changed)
    /// "(no text)" when empty.
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool textEmpty READ textEmpty NOTIFY changed)
    /// [{view: MediaThumbView, aspect, altText}].
    Q_PROPERTY(QVariantList media READ media NOTIFY changed)
    Q_PROPERTY(QUrl mediaFolder READ mediaFolder NOTIFY changed)
    Q_PROPERTY(QString link READ link NOTIFY changed)
    Q_PROPERTY(QStringList tags READ tags NOTIFY changed)
    Q_PROPERTY(QString destinations READ destinations NOTIFY changed)
    Q_PROPERTY(pelmora::NetworkRowsModel* networks READ networks CONSTANT)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(bool cancelling READ cancelling NOTIFY changed)
    /// The post menu's entries that are not destructive, as `PostMenuAction`s.
    Q_PROPERTY(QVariantList menuActions READ menuActions NOTIFY changed)

public:
    explicit PostDetailController(QObject* parent = nullptr);
    explicit PostDetailController(PostScreenSeams seams, QObject* parent = nullptr);
    ~PostDetailController() override;

    const QString& postId() const { return m_postId; }
    void setPostId(const QString& id);
    bool loading() const { return m_loading; }
    bool found() const { return m_post != nullptr; }
    StatusStyle status() const;
    QString statusLine() const { return m_statusLine; }
    RunStatusView run() const { return m_run; }
    QString title() const;
    QString contentWarning() const;
    QString text() const;
    bool textEmpty() const;
    QVariantList media() const;
    QUrl mediaFolder() const;
    QString link() const;
    QStringList tags() const;
    QString destinations() const;
    NetworkRowsModel* networks() { return &m_rows; }
    bool running() const { return m_running; }
    bool cancelling() const { return m_cancelling; }
    QVariantList menuActions() const;
    void setReconnectStep(ReconnectStep step) { m_reconnect = std::move(step); }
    /// Whether the network rows are built again every second: a row's live line is ticking.
    bool ticking() const { return m_ticker.running(); }

    Q_INVOKABLE void refresh();
    /// The back button: one step back when the list is the previous entry, else straight to it.
    Q_INVOKABLE void back();
    Q_INVOKABLE void cancelPublishing();
    Q_INVOKABLE void runMenuAction(const QString& actionId);
    Q_INVOKABLE QCoro::QmlTask deletePost();
    QCoro::Task<void> deletePostTask();

    // The actions of one network's row.
    Q_INVOKABLE void openTarget(const QString& accountId);
    Q_INVOKABLE QCoro::QmlTask handOff(const QString& accountId);
    Q_INVOKABLE QCoro::QmlTask markPosted(const QString& accountId, bool done);
    /// "It's there": the person found the post on the network.
    Q_INVOKABLE QCoro::QmlTask confirmPosted(const QString& accountId);
    Q_INVOKABLE QCoro::QmlTask retryTarget(const QString& accountId);
    Q_INVOKABLE void copyDetails(const QString& accountId);
    QCoro::Task<void> handOffTask(QString accountId);
    QCoro::Task<void> markPostedTask(QString accountId, bool done);
    QCoro::Task<void> confirmPostedTask(QString accountId);
    QCoro::Task<void> retryTargetTask(QString accountId);

Q_SIGNALS:
    void postIdChanged();
    void changed();

protected:
    void followStores() override;

private:
    /// The run step of a row: busy while the action runs; a failure shows the held-copies notice or a toast.
    QCoro::Task<void> runRowStep(QString accountId, std::function<QCoro::Task<Post>()> action);
    void setBusy(const QString& accountId, bool busy);
    /// Builds the network rows from the post and the context of the last refresh at the clock's present
    /// moment, and ticks while a row needs it.
    void rebuildRows();

    QString m_postId;
    PostPtr m_post;
    bool m_loading = false;
    QString m_statusLine;
    RunStatusView m_run;
    bool m_running = false;
    bool m_cancelling = false;
    QSet<QString> m_busy;
    NetworkRowsModel m_rows;
    PostMenuController* m_menu = nullptr;
    ReconnectStep m_reconnect;
    StoreWatch m_watch;
    PostViewContext m_context;
    Periodic m_ticker;
};

} // namespace pelmora
