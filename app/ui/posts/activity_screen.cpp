/*
 * Holds what the activity view shows and runs the actions taken on its posts. refresh() rebuilds
 * the lists, tiles, segments and banners together from the store's digest and then emits
 * changed(); a new filter and the store watch both lead there, and the getters turn the kept
 * values into types QML can read. For the longer actions, a thin QmlTask method starts a coroutine
 * that does the work. Actions offered by a post's footer work that footer out again first, so a
 * tap on an outdated view is checked against the post as it is now.
 */
#include "activity_screen.h"

#include "activity_digest.h"
#include "post_menu.h"
#include "state/accounts/account_operations.h"
#include "state/accounts/reconnecting_notifier.h"
#include "state/actions/post_actions.h"
#include "state/app_router.h"
#include "state/post_store.h"
#include "state/run/publish_surface.h"
#include "target_chip_rules.h"
#include "ui/accounts/reconnect_action.h"
#include "util/work_counts.h"
#include "widgets/badges.h"

#include <QLoggingCategory>

#include <chrono>

namespace pelmora {

namespace {

Q_LOGGING_CATEGORY(activityLog, "pelmora.activity")

} // namespace

// Uses the application's own seams; the constructor it delegates to accepts others and makes the
// first refresh().
ActivityScreenController::ActivityScreenController(QObject* parent)
    : ActivityScreenController(applicationPostScreenSeams(), parent)
{ }

ReconnectingNotifier* ActivityScreenController::reconnecting() const
{
    return m_reconnecting;
}

void ActivityScreenController::setReconnecting(ReconnectingNotifier* reconnecting)
{
    if (holdStore(m_reconnecting, reconnecting))
        Q_EMIT storesChanged();
}

AccountOperations* ActivityScreenController::accountOperations() const
{
    return m_accountOperations;
}

void ActivityScreenController::setAccountOperations(AccountOperations* operations)
{
    if (holdStore(m_accountOperations, operations))
        Q_EMIT storesChanged();
}

// Refreshes at once as well as on later changes, so the view does not keep the previous stores'
// posts until something happens in the new ones.
void ActivityScreenController::followStores()
{
    watchApplicationPosts(stores(), m_watch, this, [this] { refresh(); });
    refresh();
}

ActivityScreenController::ActivityScreenController(PostScreenSeams seams, QObject* parent)
    : PostScreenController(std::move(seams), parent)
    , m_posts(this)
{
    refresh();
}

void ActivityScreenController::setFilter(ActivityFilter filter)
{
    // Choosing the current filter again does no work and emits no changed().
    if (filter == m_filter)
        return;
    m_filter = filter;
    refresh();
}

void ActivityScreenController::setFilterName(const QString& name)
{
    // A name that matches no filter selects all rather than leaving the old filter in place.
    setFilter(enumFromName<ActivityFilter>(name).value_or(ActivityFilter::all));
}

// Everything is cleared first, so while the posts are not loaded the screen has empty lists and
// zero counts, yet still its four tiles and four segments. changed() goes out once, at the very
// end, when all the parts agree with each other.
void ActivityScreenController::refresh()
{
    const std::optional<QList<PostPtr>> all = loadedPosts();
    m_loaded = all.has_value();
    const PostViewContext context = postViewContext(*this);
    m_history.clear();
    m_failed.clear();
    m_banners.clear();
    QList<PostPtr> shown;
    // The tiles count the last seven local days: no post changed before eight days ago falls on one.
    QList<PostPtr> recent;
    int waiting = 0;
    int failed = 0;
    if (all) {
        // The list in `all` serves here just to tell that the posts are loaded; the contents come
        // from the digest, which does not work out unchanged posts again.
        const ActivityLists& lists = ActivityDigest::listsOf(postStore());
        // Copied, as the digest drops its own lists when the store changes, while
        // clearFailedTask() reads m_failed at any later time.
        m_history = lists.history;
        m_failed = lists.failed;
        waiting = lists.waiting;
        failed = lists.needingRetry;
        // The store's list is newest change first: the posts of the last eight days lead the history.
        const DateTime recentFrom = context.now - std::chrono::hours(24 * 8);
        for (const PostPtr& post : lists.history) {
            if (post->updatedAt.isBefore(recentFrom))
                break;
            recent.append(post);
        }
        counting::rowsWalked(recent.size());
        for (const PostPtr& post : lists.closedRuns) {
            // The digest's flag only preselects posts; closedRunView() has the last word and may
            // return no banner for one of them.
            if (auto banner = closedRunView(*post, context))
                m_banners.append({ post->id, *banner });
        }
        switch (m_filter) {
        case ActivityFilter::all:
            shown = lists.history;
            break;
        case ActivityFilter::attention:
            shown = lists.attention;
            break;
        case ActivityFilter::failed:
            shown = lists.failed;
            break;
        case ActivityFilter::published:
            shown = lists.published;
            break;
        }
    }
    m_tiles = activityTiles(recent, context.now, waiting, failed);
    m_segments = activitySegments(waiting, failed);
    // Kept for emptyBody(), which therefore tells the setting as it was at the last refresh.
    m_retention = currentSettings().publishedPostRetention;
    m_posts.setPosts(shown, context);
    Q_EMIT changed();
}

QString ActivityScreenController::emptyBody() const
{
    return noPostsBody(m_retention);
}

QVariantList ActivityScreenController::tiles() const
{
    QVariantList list;
    for (const ActivityTile& tile : m_tiles) {
        ActivityTileView view;
        view.label = tile.label;
        view.value = tile.value;
        view.icon = tile.icon;
        view.tone = enumName(tile.tone);
        view.hasSparkline = tile.sparkline.has_value();
        // The optional is split into a flag and a plain list, so a tile without a sparkline gives
        // an empty list.
        view.sparkline = tile.sparkline.value_or(QList<double>());
        view.tappable = tile.tap.has_value();
        list.append(QVariant::fromValue(view));
    }
    return list;
}

QVariantList ActivityScreenController::segments() const
{
    QVariantList list;
    for (const ActivitySegment& segment : m_segments) {
        list.append(QVariantMap {
            { QStringLiteral("filter"), enumName(segment.filter) }, { QStringLiteral("label"), segment.label } });
    }
    return list;
}

QVariantList ActivityScreenController::banners() const
{
    QVariantList list;
    for (const auto& [postId, banner] : m_banners)
        list.append(QVariantMap { { QStringLiteral("postId"), postId }, { QStringLiteral("notice"), banner.notice } });
    return list;
}

void ActivityScreenController::openPost(const QString& postId)
{
    goTo(QStringLiteral("/activity/post/") + postId);
}

void ActivityScreenController::startNewPost()
{
    blankComposer();
    goTo(QStringLiteral("/compose"));
}

void ActivityScreenController::openRetentionSetting()
{
    goTo(settingsSectionLocation(QStringLiteral("Activity and history")));
}

void ActivityScreenController::tapTile(int index)
{
    // The index comes from the view, so it is checked against the tiles as they are now. With
    // nothing waiting, tile 2 carries no filter and the tap does nothing.
    if (index < 0 || index >= m_tiles.size() || !m_tiles[index].tap)
        return;
    setFilter(*m_tiles[index].tap);
}

QCoro::QmlTask ActivityScreenController::clearFailed()
{
    return clearFailedTask();
}

QCoro::Task<void> ActivityScreenController::clearFailedTask()
{
    // The controller can be destroyed while this coroutine is suspended. The pointer then turns
    // null, so it must be tested after each co_await before any member is used.
    QPointer<ActivityScreenController> self(this);
    const QHash<QString, CancellationSignalPtr> running = activeRuns();
    QList<PostPtr> clearing;
    for (const PostPtr& post : m_failed) {
        // A failed post that is being published again right now is left out, both of the clearing
        // and of the number in the question.
        if (!running.contains(post->id))
            clearing.append(post);
    }
    if (clearing.isEmpty())
        co_return;
    // The question counts the local list, which is also what gets cleared: a refresh() while the
    // dialog is open replaces m_failed but not the posts the person agreed to.
    const int count = static_cast<int>(clearing.size());
    auto asking = confirm(clearFailedTitle(count), clearFailedMessage(), QStringLiteral("Clear failed"), true);
    const bool confirmed = co_await std::move(asking);
    if (!self || !confirmed)
        co_return;
    // Fetched after the answer, and held as a shared pointer so that the actions stay alive until
    // the clearing ends.
    const std::shared_ptr<PostActions> actions = postActions();
    if (!actions)
        co_return;
    auto clearingTask = actions->clearFailed(clearing);
    const ClearFailedCount cleared = co_await std::move(clearingTask);
    if (!self)
        co_return;
    // The toast adds the deleted posts and those kept with their failed networks skipped, so it
    // reports what was done and can differ from the number asked about.
    self->toast(clearedFailedToast(cleared.deleted + cleared.kept), QStringLiteral("sweep"));
}

// Worked out from the stored post at each call, with no copy kept, so callers can use it to test
// whether an action still applies. An unknown id gives none.
std::optional<ActivityFooterView> ActivityScreenController::footerOf(const QString& postId) const
{
    const PostPtr post = postById(postId);
    if (!post)
        return std::nullopt;
    return activityFooterView(*post, postViewContext(*this));
}

void ActivityScreenController::cancel(const QString& postId)
{
    if (const std::shared_ptr<PostActions> actions = postActions())
        actions->cancelPublishing(postId);
}

QCoro::QmlTask ActivityScreenController::finishHandoffs(const QString& postId)
{
    return finishHandoffsTask(postId);
}

// The id is taken by value, here and in the other tasks with ids: a reference could point to a
// string that is gone when the coroutine resumes, whereas a value is kept in its frame.
QCoro::Task<void> ActivityScreenController::finishHandoffsTask(QString postId)
{
    QPointer<ActivityScreenController> self(this);
    const std::optional<ActivityFooterView> footer = footerOf(postId);
    const std::shared_ptr<PostActions> actions = postActions();
    if (!footer || footer->running || !actions)
        co_return;
    // The callback captures the actions and the id by copy and does not touch the controller, so a
    // later hand-off can still start after the screen is gone.
    auto running = runHandoffsInOrder(footer->handoffAccountIds,
        [actions, postId](QString accountId) { return actions->runHandoff(postId, accountId); });
    const std::optional<QString> failure = co_await std::move(running);
    // Success shows no toast; a failure is told only if the controller still exists.
    if (self && failure)
        self->toast(couldNotDoThat(*failure), QStringLiteral("error"));
}

QCoro::QmlTask ActivityScreenController::retry(const QString& postId)
{
    return retryTask(postId);
}

QCoro::Task<void> ActivityScreenController::retryTask(QString postId)
{
    QPointer<ActivityScreenController> self(this);
    const std::optional<ActivityFooterView> footer = footerOf(postId);
    const std::shared_ptr<PostActions> actions = postActions();
    // Without accounts to retry there is nothing to publish, so publishExisting() does not get an
    // empty set from here.
    if (!footer || footer->running || footer->retryAccountIds.isEmpty() || !actions)
        co_return;
    PublishExistingOptions options;
    options.accountIds = QSet<QString>(footer->retryAccountIds.cbegin(), footer->retryAccountIds.cend());
    // Taken before the run starts, because the toast compares the post as it was with the result.
    const PostPtr before = postById(postId);
    std::optional<Post> done;
    QString failure;
    try {
        auto publishing = guardHeldCopies<Post>(
            this, [actions, postId, options] { return actions->publishExisting(postId, options); });
        done = co_await std::move(publishing);
    } catch (const std::exception&) {
        // The message must be read inside the handler, as std::current_exception() is null outside
        // it. It is stored rather than shown here, so that the test of self below covers both
        // outcomes.
        failure = exceptionMessage(std::current_exception());
    }
    if (!self)
        co_return;
    // The failure is checked first. An exception with an empty message also leaves `done` unset,
    // so neither branch runs and no toast appears.
    if (!failure.isEmpty()) {
        const PostToast toast = couldNotPublishToast(failure);
        self->toast(toast.text, toast.icon);
    } else if (done) {
        const PublishedToast toast = before ? publishedToast(*before, *done) : publishedToast(*done);
        self->toast(toast.text, toast.icon);
    }
}

QCoro::QmlTask ActivityScreenController::continueRun(const QString& postId)
{
    return continueRunTask(postId);
}

// Takes its accounts from closedRunAccounts(), the same function that sets the digest's closedRun
// flag, and not from the footer. Nothing after the co_await uses the controller, so no QPointer is
// needed.
QCoro::Task<void> ActivityScreenController::continueRunTask(QString postId)
{
    const PostPtr post = postById(postId);
    const std::shared_ptr<PostActions> actions = postActions();
    if (!post || !actions)
        co_return;
    const QStringList accounts = closedRunAccounts(*post);
    // The banner may be older than the post: once no account is left from the closed run, the tap
    // does nothing.
    if (accounts.isEmpty())
        co_return;
    PublishExistingOptions options;
    options.accountIds = QSet<QString>(accounts.cbegin(), accounts.cend());
    try {
        auto publishing = actions->publishExisting(postId, options);
        co_await std::move(publishing);
    } catch (const std::exception&) {
        // The run's own progress and notices tell the outcome.
        qCInfo(activityLog) << "A continued run ended with an error";
    }
}

// Gives none when the post is gone or the account is no longer among the unknown targets, for
// instance after its outcome was settled elsewhere. The result is a copy, as the footer it is
// found in ends with this call.
std::optional<UnknownOutcomeView> ActivityScreenController::unknownOf(
    const QString& postId, const QString& accountId) const
{
    const std::optional<ActivityFooterView> footer = footerOf(postId);
    if (!footer)
        return std::nullopt;
    for (const UnknownOutcomeView& unknown : footer->unknownTargets) {
        if (unknown.accountId == accountId)
            return unknown;
    }
    return std::nullopt;
}

QCoro::QmlTask ActivityScreenController::confirmPosted(const QString& postId, const QString& accountId)
{
    return confirmPostedTask(postId, accountId);
}

QCoro::Task<void> ActivityScreenController::confirmPostedTask(QString postId, QString accountId)
{
    const std::optional<UnknownOutcomeView> unknown = unknownOf(postId, accountId);
    // The flag that shows the button is tested again here, so a late tap cannot confirm a target
    // for which the choice is no longer offered.
    if (!unknown || !unknown->itsThereShown)
        co_return;
    auto confirming = confirmPostedFrom(this, postId, accountId, unknown->networkName);
    co_await std::move(confirming);
}

QCoro::QmlTask ActivityScreenController::retryTarget(const QString& postId, const QString& accountId)
{
    return retryTargetTask(postId, accountId);
}

QCoro::Task<void> ActivityScreenController::retryTargetTask(QString postId, QString accountId)
{
    const std::optional<UnknownOutcomeView> unknown = unknownOf(postId, accountId);
    // Has its own flag, separate from the one for confirming: a target may offer one of the two
    // choices and not the other.
    if (!unknown || !unknown->retryShown)
        co_return;
    auto retrying = retryTargetFrom(this, postId, accountId, unknown->networkName);
    co_await std::move(retrying);
}

QCoro::QmlTask ActivityScreenController::tapChip(const QString& postId, const QString& accountId)
{
    return tapChipTask(postId, accountId);
}

QCoro::Task<void> ActivityScreenController::tapChipTask(QString postId, QString accountId)
{
    // A reconnect step that was set on the controller takes precedence. Otherwise one is built at
    // each tap from the current account operations, notifier and router, so stores replaced since
    // the last tap are the ones used.
    auto tapping = tapTargetChip(this,
        m_reconnect ? m_reconnect
                    : applicationReconnectStep(ReconnectSources { m_accountOperations, m_reconnecting, router() }),
        postId, accountId);
    co_await std::move(tapping);
}

} // namespace pelmora

#include "moc_activity_screen.cpp"
