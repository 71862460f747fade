/*
 * Everything the queue page shows comes from one path: refresh() gathers posts, accounts, sign-in
 * state, the clock and the timer's last answer into a fresh QueueInputs and moves it into the
 * board. Store signals, the risk watch and the timer watch are connected to it, so a change
 * rebuilds the board whole instead of patching it. The constructor makes the board first, and
 * followStores() then attaches the watches. The taps fill the composer before they navigate, and
 * turning on the timer runs as a coroutine that refreshes before and after its wait.
 */
#include "queue_screen.h"

#include "model/target_retry.h"
#include "platform/publish_timer.h"
#include "state/app_router.h"
#include "state/post_store.h"
#include "ui/compose/sign_in_risk_views.h"

#include <QPointer>

namespace pelmora {

void registerQueueScreen()
{
    AppRouter::registerScreen(
        QStringLiteral("/queue"), QUrl(QStringLiteral("qrc:/qt/qml/Pelmora/Posts/QueueScreen.qml")));
}

QueueScreenController::QueueScreenController(QObject* parent)
    : QueueScreenController(applicationPostScreenSeams(), parent)
{ }

void QueueScreenController::followStores()
{
    // The first call makes the risk watch and connects it; later calls point the same object at
    // the current stores, so its signal stays connected once.
    if (!m_risks) {
        m_risks = new SignInRiskWatch(signIn(), accounts(), settings(), this);
        connect(m_risks, &SignInRiskWatch::changed, this, &QueueScreenController::refresh);
        watchTimer();
    } else {
        m_risks->watch(signIn(), accounts(), settings());
    }
    watchWorkspace();
    refresh();
}

// The seams are moved into the base, so the first day is read through now() and not from the
// emptied parameter.
QueueScreenController::QueueScreenController(PostScreenSeams seams, QObject* parent)
    : PostScreenController(std::move(seams), parent)
    , m_board(new QueueBoard(calendarDayOf(now()), this))
{
    m_board->setCompact(m_windowWidth < 720);
    watchTimer();
    refresh();
}

// QObject breaks connections in its own destructor, after this class's members are gone; dropping
// these here keeps a late store or timer signal from reaching refresh() in between.
QueueScreenController::~QueueScreenController()
{
    m_watches.drop();
    disconnect(m_timerWatch);
}

void QueueScreenController::watchTimer()
{
    disconnect(m_timerWatch);
    PublishTimerWatch* timer = publishTimer();
    if (!timer)
        return;
    m_timerWatch = connect(timer, &PublishTimerWatch::changed, this, &QueueScreenController::refresh);
    // Asked each time the queue opens: the person may have turned it on or off outside PELMORA.
    auto asking = timer->refresh();
    Q_UNUSED(asking);
}

void QueueScreenController::watchWorkspace()
{
    // Dropped first, so that a repeated call neither doubles the connections nor keeps listening
    // to an earlier store.
    m_watches.drop();
    // The accounts, settings and minute tick come through the sign-in risk watch.
    if (PostStore* store = postStore()) {
        m_watches.add(connect(store, &PostStore::postsChanged, this, &QueueScreenController::refresh));
        m_watches.add(connect(store, &PostStore::loadedChanged, this, &QueueScreenController::refresh));
    }
}

void QueueScreenController::setWindowWidth(double width)
{
    if (width == m_windowWidth)
        return;
    m_windowWidth = width;
    // The same limit as in the constructor: 719.5 is compact, 720 is not.
    m_board->setCompact(width < 720);
    Q_EMIT windowWidthChanged();
}

void QueueScreenController::refresh()
{
    QueueInputs inputs;
    inputs.posts = loadedPosts();
    if (inputs.posts && postStore())
        inputs.gathered = QueueDigest::of(postStore());
    const QList<ConnectedAccount> accounts = accountList();
    for (const ConnectedAccount& account : accounts)
        inputs.networks.insert(account.id, account.platformId);
    inputs.formatting = formatting();
    inputs.now = now();
    SignInRiskSources sources;
    sources.accounts = accounts;
    sources.registry = registry();
    sources.statuses = signInStatuses();
    sources.now = signInNow();
    // The function owns the moved sources, so the board can call it after refresh() has returned;
    // it judges with the accounts and time of this refresh.
    inputs.risksOf = [sources = std::move(sources)](const Post& post) { return watchPostSignInRisks(post, sources); };
    inputs.background.keepsRunningInTray = keepsRunningInTray();
    const PublishTimerWatch* timer = publishTimer();
    // Until the timer has answered, both flags stay false. The offer also goes away while turning
    // on is under way.
    if (timer && timer->last()) {
        inputs.background.timerPublishes = timer->last()->publishes();
        inputs.background.timerCanTurnOn = timer->last()->canEnable() && !m_turningOn;
    }
    m_board->update(std::move(inputs));
}

void QueueScreenController::newPost()
{
    blankComposer();
    goTo(QStringLiteral("/compose"));
}

void QueueScreenController::editPost(const QString& postId)
{
    PostPtr post = postById(postId);
    if (!post)
        post = m_board->postById(postId);
    if (!post)
        return;
    // Out on some networks or waiting for a retry: its page tells where it stands; the composer would
    // offer it again as a post to schedule.
    if (isPartlyOut(*post) || waitsForRetry(*post)) {
        goTo(QStringLiteral("/activity/post/") + postId);
        return;
    }
    loadIntoComposer(*post);
    goTo(QStringLiteral("/compose"));
}

void QueueScreenController::turnOnTimer()
{
    if (m_turningOn)
        return;
    auto turning = turnOnTimerNow();
    // QCoro runs the coroutine up to its first suspension within the call, and letting go of the
    // task does not cancel the rest.
    Q_UNUSED(turning);
}

QCoro::Task<void> QueueScreenController::turnOnTimerNow()
{
    // The controller may be destroyed during the wait, so self is tested before a member is
    // touched again.
    QPointer<QueueScreenController> self(this);
    PublishTimerWatch* timer = publishTimer();
    if (!timer)
        co_return;
    QPointer<PublishTimerWatch> watch(timer);
    m_turningOn = true;
    refresh();
    const std::optional<QString> failure = co_await watch->enable();
    if (!self)
        co_return;
    // Cleared before the refresh, so that after a failure the board can offer the timer again.
    m_turningOn = false;
    refresh();
    if (failure)
        toast(queueTimerNotTurnedOn(*failure), QStringLiteral("error"));
    else
        toast(queueTimerTurnedOn(), QStringLiteral("check_circle"));
}

} // namespace pelmora

#include "moc_queue_screen.cpp"
