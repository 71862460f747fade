#pragma once

#include "activity_rules.h"
#include "post_models.h"
#include "post_screen_seams.h"
#include "post_screen_state.h"

#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

Q_MOC_INCLUDE("state/accounts/account_operations.h")
Q_MOC_INCLUDE("state/accounts/reconnecting_notifier.h")

namespace pelmora {

class AccountOperations;
class ReconnectingNotifier;

/// One statistic tile as QML reads it.
struct ActivityTileView {
    Q_GADGET
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    Q_PROPERTY(int value MEMBER value CONSTANT)
    Q_PROPERTY(QString icon MEMBER icon CONSTANT)
    Q_PROPERTY(QString tone MEMBER tone CONSTANT)
    Q_PROPERTY(bool hasSparkline MEMBER hasSparkline CONSTANT)
    Q_PROPERTY(QList<double> sparkline MEMBER sparkline CONSTANT)
    Q_PROPERTY(bool tappable MEMBER tappable CONSTANT)

public:
    QString label;
    int value = 0;
    QString icon;
    QString tone;
    bool hasSparkline = false;
    QList<double> sparkline;
    bool tappable = false;
};

/// The activity list: the tiles, the filter bar, the closed-run banners and the posts with their footers,
/// and every action they offer. Actions that wait check that the screen is still there before they ask,
/// toast or change anything of it.
class ActivityScreenController : public PostScreenController {
    Q_OBJECT
    QML_NAMED_ELEMENT(ActivityScreenState)
    Q_PROPERTY(QString filter READ filterName WRITE setFilterName NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool hasHistory READ hasHistory NOTIFY changed)
    /// Some failed post: the header's "Clear failed" menu.
    Q_PROPERTY(bool hasFailed READ hasFailed NOTIFY changed)
    /// The "Clear failed" button over the list of failed posts.
    Q_PROPERTY(bool clearButtonShown READ clearButtonShown NOTIFY changed)
    Q_PROPERTY(QString emptyBody READ emptyBody NOTIFY changed)
    /// The empty page's button to the retention choice: while published posts are deleted at once.
    Q_PROPERTY(bool retentionSettingShown READ retentionSettingShown NOTIFY changed)
    /// `ActivityTileView`s.
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
    /// [{filter, label}].
    Q_PROPERTY(QVariantList segments READ segments NOTIFY changed)
    /// [{postId, notice}].
    Q_PROPERTY(QVariantList banners READ banners NOTIFY changed)
    Q_PROPERTY(pelmora::ActivityPostsModel* posts READ posts CONSTANT)
    /// The accounts being reconnected, for reconnecting one from the error dialog.
    Q_PROPERTY(pelmora::ReconnectingNotifier* reconnecting READ reconnecting WRITE setReconnecting NOTIFY storesChanged)
    /// The workspace's reconnector, for reconnecting an account from the error dialog.
    Q_PROPERTY(pelmora::AccountOperations* accountOperations READ accountOperations WRITE setAccountOperations NOTIFY
            storesChanged)

public:
    /// Shows nothing until its state is set; then follows its changes.
    explicit ActivityScreenController(QObject* parent = nullptr);
    explicit ActivityScreenController(PostScreenSeams seams, QObject* parent = nullptr);

    ActivityFilter filter() const { return m_filter; }
    void setFilter(ActivityFilter filter);
    QString filterName() const { return enumName(m_filter); }
    void setFilterName(const QString& name);
    bool loaded() const { return m_loaded; }
    bool hasHistory() const { return !m_history.isEmpty(); }
    bool hasFailed() const { return !m_failed.isEmpty(); }
    bool clearButtonShown() const { return m_filter == ActivityFilter::failed && hasFailed(); }
    QString emptyBody() const;
    bool retentionSettingShown() const { return m_retention == PublishedPostRetention::discardOnCompletion; }
    QVariantList tiles() const;
    QVariantList segments() const;
    QVariantList banners() const;
    ActivityPostsModel* posts() { return &m_posts; }
    const QList<ActivityTile>& tileValues() const { return m_tiles; }
    /// The reconnect of the error dialog; the application's by default.
    void setReconnectStep(ReconnectStep step) { m_reconnect = std::move(step); }
    ReconnectingNotifier* reconnecting() const;
    void setReconnecting(ReconnectingNotifier* reconnecting);
    AccountOperations* accountOperations() const;
    void setAccountOperations(AccountOperations* operations);

    /// Reads the posts, accounts and runs again.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void openPost(const QString& postId);
    /// "Write your first post".
    Q_INVOKABLE void startNewPost();
    /// "Change in Settings": the settings page at the retention choice.
    Q_INVOKABLE void openRetentionSetting();
    /// A tile's tap: selects its filter when it has one.
    Q_INVOKABLE void tapTile(int index);
    Q_INVOKABLE QCoro::QmlTask clearFailed();
    QCoro::Task<void> clearFailedTask();
    Q_INVOKABLE void cancel(const QString& postId);
    Q_INVOKABLE QCoro::QmlTask finishHandoffs(const QString& postId);
    QCoro::Task<void> finishHandoffsTask(QString postId);
    Q_INVOKABLE QCoro::QmlTask retry(const QString& postId);
    QCoro::Task<void> retryTask(QString postId);
    /// The closed-run banner's "Continue".
    Q_INVOKABLE QCoro::QmlTask continueRun(const QString& postId);
    QCoro::Task<void> continueRunTask(QString postId);
    /// The actions of a target whose outcome is unknown: "It's there" and its own Retry.
    Q_INVOKABLE QCoro::QmlTask confirmPosted(const QString& postId, const QString& accountId);
    QCoro::Task<void> confirmPostedTask(QString postId, QString accountId);
    Q_INVOKABLE QCoro::QmlTask retryTarget(const QString& postId, const QString& accountId);
    QCoro::Task<void> retryTargetTask(QString postId, QString accountId);
    Q_INVOKABLE QCoro::QmlTask tapChip(const QString& postId, const QString& accountId);
    QCoro::Task<void> tapChipTask(QString postId, QString accountId);

Q_SIGNALS:
    void changed();

protected:
    void followStores() override;

private:
    std::optional<ActivityFooterView> footerOf(const QString& postId) const;
    /// The card's row of a target whose outcome is unknown; none when the card shows none.
    std::optional<UnknownOutcomeView> unknownOf(const QString& postId, const QString& accountId) const;

    ActivityFilter m_filter = ActivityFilter::all;
    bool m_loaded = false;
    QList<PostPtr> m_history;
    QList<PostPtr> m_failed;
    QList<ActivityTile> m_tiles;
    QList<ActivitySegment> m_segments = activitySegments(0, 0);
    QList<std::pair<QString, ClosedRunView>> m_banners;
    PublishedPostRetention m_retention = PublishedPostRetention::discardOnCompletion;
    ActivityPostsModel m_posts;
    ReconnectStep m_reconnect;
    QPointer<ReconnectingNotifier> m_reconnecting;
    QPointer<AccountOperations> m_accountOperations;
    StoreWatch m_watch;
};

} // namespace pelmora
