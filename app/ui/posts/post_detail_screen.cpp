#include "post_detail_screen.h"

#include "post_detail_rules.h"
#include "post_menu.h"
#include "state/actions/post_actions.h"
#include "state/post_store.h"
#include "state/posts/post_reading.h"
#include "state/results/progress_view.h"
#include "widgets/badges.h"

#include <algorithm>

namespace pelmora {

namespace {

constexpr double detailThumbHeight = 120;

} // namespace

PostDetailController::PostDetailController(QObject* parent)
    : PostDetailController(applicationPostScreenSeams(), parent)
{ }

void PostDetailController::followStores()
{
    // The menu reads the same workspace.
    m_menu->setStores(stores());
    watchApplicationPosts(stores(), m_watch, this, [this] { refresh(); });
    refresh();
}

PostDetailController::PostDetailController(PostScreenSeams seams, QObject* parent)
    : PostScreenController(seams, parent)
    , m_rows(this)
    , m_menu(new PostMenuController(std::move(seams), this))
    // Without an injected delay the ticks come from a timer of its own, which leaves nothing waiting.
    , m_ticker(
          targetRowTickInterval, [this] { rebuildRows(); }, PostScreenController::seams().delay)
{
    // The menu's questions and toasts are this screen's.
    connect(m_menu, &PostScreenController::promptRequested, this, &PostScreenController::promptRequested);
    connect(this, &PostScreenController::contextChanged, m_menu, [this] { m_menu->setContext(context()); });
    connect(m_menu, &PostMenuController::deleted, this, [this] { back(); });
}

PostDetailController::~PostDetailController() = default;

void PostDetailController::setPostId(const QString& id)
{
    if (id == m_postId)
        return;
    m_postId = id;
    m_busy.clear();
    Q_EMIT postIdChanged();
    refresh();
}

void PostDetailController::refresh()
{
    const std::optional<QList<PostPtr>> posts = loadedPosts();
    m_post = !m_postId.isEmpty() ? postById(m_postId) : nullptr;
    m_loading = !posts && !m_post;
    m_context = postViewContext(*this);
    const PostViewContext& context = m_context;
    if (m_post) {
        const AccountNameOf networkOf = [this](const QString& accountId) { return networkNameOf(accountId); };
        m_statusLine = postStatusLine(*m_post, context.formatting, networkOf, context.now);
        m_run = runStatusView(*m_post, context);
        const auto run = context.activeRuns.constFind(m_post->id);
        m_running = run != context.activeRuns.constEnd();
        m_cancelling = m_running && *run && (*run)->isCancelled();
    } else {
        m_statusLine.clear();
        m_run = {};
        m_running = false;
        m_cancelling = false;
    }
    rebuildRows();
    Q_EMIT changed();
}

void PostDetailController::rebuildRows()
{
    // Between refreshes only the moment moves; the live progress is read afresh with it.
    m_context.now = now();
    m_rows.setPost(m_post, m_context, m_busy);
    const QList<NetworkRowView>& rows = m_rows.rows();
    const bool ticking
        = std::any_of(rows.cbegin(), rows.cend(), [](const NetworkRowView& row) { return row.liveTicking; });
    if (ticking)
        m_ticker.start();
    else
        m_ticker.stop();
}

StatusStyle PostDetailController::status() const
{
    return m_post ? postStatusStyleOf(*m_post) : StatusStyle {};
}

QString PostDetailController::title() const
{
    return m_post ? m_post->title.value_or(QString()) : QString();
}

QString PostDetailController::contentWarning() const
{
    return m_post ? m_post->contentWarning.value_or(QString()) : QString();
}

bool PostDetailController::textEmpty() const
{
    return !m_post || m_post->text.isEmpty();
}

QString PostDetailController::text() const
{
    return textEmpty() ? QStringLiteral("(no text)") : m_post->text;
}

QVariantList PostDetailController::media() const
{
    QVariantList list;
    if (!m_post)
        return list;
    for (const MediaAttachment& attachment : m_post->media) {
        const double aspect = attachment.width && attachment.height && *attachment.height >= 1
            ? double(*attachment.width) / double(*attachment.height)
            : 1.0;
        list.append(QVariantMap {
            { QStringLiteral("view"), QVariant::fromValue(mediaThumbView(attachment, detailThumbHeight, true)) },
            { QStringLiteral("aspect"), aspect },
            { QStringLiteral("altText"), attachment.altText.value_or(QString()) },
        });
    }
    return list;
}

QUrl PostDetailController::mediaFolder() const
{
    return reading() ? reading()->mediaFolder() : QUrl();
}

QString PostDetailController::link() const
{
    return m_post ? m_post->link.value_or(QString()) : QString();
}

QStringList PostDetailController::tags() const
{
    return m_post ? m_post->tags : QStringList();
}

QString PostDetailController::destinations() const
{
    return destinationsLabel(m_post ? m_post->targets.size() : 0);
}

QVariantList PostDetailController::menuActions() const
{
    QVariantList list;
    if (!m_post)
        return list;
    for (const PostMenuAction& entry : postMenuActions(*m_post)) {
        if (!entry.destructive)
            list.append(QVariant::fromValue(entry));
    }
    return list;
}

void PostDetailController::back()
{
    stepBackTo(QStringLiteral("/activity"));
}

void PostDetailController::cancelPublishing()
{
    if (const std::shared_ptr<PostActions> actions = postActions())
        actions->cancelPublishing(m_postId);
}

void PostDetailController::runMenuAction(const QString& actionId)
{
    m_menu->run(m_postId, actionId);
}

QCoro::QmlTask PostDetailController::deletePost()
{
    return deletePostTask();
}

QCoro::Task<void> PostDetailController::deletePostTask()
{
    QPointer<PostDetailController> self(this);
    if (!m_post)
        co_return;
    auto deleting = confirmDeletePost(this, *m_post);
    const bool deleted = co_await std::move(deleting);
    if (self && deleted)
        self->stepBackTo(QStringLiteral("/activity"));
}

void PostDetailController::openTarget(const QString& accountId)
{
    const std::optional<PostTarget> target = m_post ? m_post->targetFor(accountId) : std::nullopt;
    if (target && target->result)
        openOutside(target->result->remoteUrl);
}

void PostDetailController::copyDetails(const QString& accountId)
{
    const std::optional<NetworkRowView> row = m_rows.rowFor(accountId);
    if (row && row->hasError)
        copyToClipboard(row->copyText);
}

void PostDetailController::setBusy(const QString& accountId, bool busy)
{
    if (busy)
        m_busy.insert(accountId);
    else
        m_busy.remove(accountId);
    refresh();
}

QCoro::Task<void> PostDetailController::runRowStep(QString accountId, std::function<QCoro::Task<Post>()> action)
{
    QPointer<PostDetailController> self(this);
    if (m_busy.contains(accountId))
        co_return;
    setBusy(accountId, true);
    QString failure;
    try {
        auto guarded = guardHeldCopies<Post>(this, std::move(action));
        co_await std::move(guarded);
    } catch (const std::exception&) {
        failure = exceptionMessage(std::current_exception());
    }
    if (!self)
        co_return;
    if (!failure.isEmpty())
        self->toast(couldNotDoThat(failure), QStringLiteral("error"));
    self->setBusy(accountId, false);
}

QCoro::QmlTask PostDetailController::handOff(const QString& accountId)
{
    return handOffTask(accountId);
}

QCoro::Task<void> PostDetailController::handOffTask(QString accountId)
{
    const std::shared_ptr<PostActions> actions = postActions();
    if (!actions)
        co_return;
    const QString postId = m_postId;
    std::function<QCoro::Task<Post>()> action
        = [actions, postId, accountId] { return actions->runHandoff(postId, accountId); };
    // Named, not a temporary in the awaited call: GCC 12 destroys those twice.
    auto step = runRowStep(accountId, std::move(action));
    co_await std::move(step);
}

QCoro::QmlTask PostDetailController::markPosted(const QString& accountId, bool done)
{
    return markPostedTask(accountId, done);
}

QCoro::Task<void> PostDetailController::markPostedTask(QString accountId, bool done)
{
    const std::shared_ptr<PostActions> actions = postActions();
    if (!actions)
        co_return;
    const QString postId = m_postId;
    std::function<QCoro::Task<Post>()> action
        = [actions, postId, accountId, done] { return actions->markHandedOff(postId, accountId, done); };
    auto step = runRowStep(accountId, std::move(action));
    co_await std::move(step);
}

QCoro::QmlTask PostDetailController::confirmPosted(const QString& accountId)
{
    return confirmPostedTask(accountId);
}

QCoro::Task<void> PostDetailController::confirmPostedTask(QString accountId)
{
    const std::shared_ptr<PostActions> actions = postActions();
    const std::optional<NetworkRowView> row = m_rows.rowFor(accountId);
    if (!actions || !row || !row->itsThereShown)
        co_return;
    const QString postId = m_postId;
    std::function<QCoro::Task<Post>()> action
        = [actions, postId, accountId] { return actions->confirmPosted(postId, accountId); };
    auto step = runRowStep(accountId, std::move(action));
    co_await std::move(step);
}

QCoro::QmlTask PostDetailController::retryTarget(const QString& accountId)
{
    return retryTargetTask(accountId);
}

QCoro::Task<void> PostDetailController::retryTargetTask(QString accountId)
{
    const std::shared_ptr<PostActions> actions = postActions();
    if (!actions)
        co_return;
    const QString postId = m_postId;
    std::function<QCoro::Task<Post>()> action = [actions, postId, accountId] {
        PublishExistingOptions options;
        options.accountIds = QSet<QString> { accountId };
        return actions->publishExisting(postId, options);
    };
    auto step = runRowStep(accountId, std::move(action));
    co_await std::move(step);
}

} // namespace pelmora

#include "moc_post_detail_screen.cpp"
