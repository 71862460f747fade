#include "state/post_store.h"

#include "model/target_retry.h"
#include "storage/post_repository.h"
#include "util/enum_names.h"
#include "util/work_counts.h"

#include <algorithm>
#include <functional>

namespace pelmora {

bool needsRetry(const PostTarget& target)
{
    if (target.status != TargetStatus::failed && target.status != TargetStatus::cancelled)
        return false;
    return !target.isPartlyLive() || target.canResume();
}

PostPtr postById(const QList<PostPtr>& posts, const QString& id)
{
    for (const auto& post : posts) {
        if (post->id == id)
            return post;
    }
    return nullptr;
}

namespace {

template<typename Keep> QList<PostPtr> filtered(const QList<PostPtr>& posts, Keep keep)
{
    QList<PostPtr> out;
    for (const auto& post : posts) {
        if (keep(*post))
            out.append(post);
    }
    return out;
}

} // namespace

QList<PostPtr> draftPosts(const QList<PostPtr>& posts)
{
    return filtered(posts, [](const Post& p) { return p.status == PostStatus::draft; });
}

QList<PostPtr> scheduledPosts(const QList<PostPtr>& posts)
{
    auto out = filtered(posts, [](const Post& p) { return p.status == PostStatus::scheduled && p.scheduledAt; });
    std::stable_sort(
        out.begin(), out.end(), [](const PostPtr& a, const PostPtr& b) { return *a->scheduledAt < *b->scheduledAt; });
    return out;
}

bool isPartlyOut(const Post& post)
{
    return post.status == PostStatus::scheduled
        && std::any_of(post.targets.begin(), post.targets.end(), [](const PostTarget& t) {
               return t.status == TargetStatus::published || t.status == TargetStatus::handedOff;
           });
}

bool isHistoryPost(const Post& p)
{
    if (p.status == PostStatus::draft)
        return false;
    // A post still scheduled for the rest of its networks belongs here once one has it or a network
    // failed it and waits to try again.
    return p.status != PostStatus::scheduled || isPartlyOut(p) || waitsForRetry(p);
}

QList<PostPtr> historyPosts(const QList<PostPtr>& posts)
{
    return filtered(posts, isHistoryPost);
}

QList<PostPtr> failedPosts(const QList<PostPtr>& posts)
{
    return filtered(
        historyPosts(posts), [](const Post& p) { return std::any_of(p.targets.begin(), p.targets.end(), needsRetry); });
}

QList<PostPtr> needsAttentionPosts(const QList<PostPtr>& posts)
{
    return filtered(posts, [](const Post& p) {
        return p.status == PostStatus::partial || p.status == PostStatus::failed || p.status == PostStatus::cancelled;
    });
}

QList<PostPtr> postsInView(const QList<PostPtr>& posts, PostView view)
{
    if (view != PostView::all)
        counting::rowsWalked(posts.size());
    switch (view) {
    case PostView::all:
        return posts;
    case PostView::drafts:
        return draftPosts(posts);
    case PostView::scheduled:
        return scheduledPosts(posts);
    case PostView::history:
        return historyPosts(posts);
    case PostView::failed:
        return failedPosts(posts);
    case PostView::needsAttention:
        return needsAttentionPosts(posts);
    }
    return posts;
}

namespace {

// A plain function, so that what it needs lives in the coroutine's frame.
QCoro::Task<LiveListDriver::Deliver> loadListing(
    std::shared_ptr<PostRepository> repository, std::optional<quint64> since, std::function<void(PostListing)> take)
{
    auto loading = repository->listing(since);
    PostListing listed = co_await std::move(loading);
    LiveListDriver::Deliver deliver
        = [take = std::move(take), listed = std::move(listed)]() mutable { take(std::move(listed)); };
    co_return deliver;
}

} // namespace

PostStore::PostStore(std::shared_ptr<PostRepository> repository, Delay delay, ChangeStream* changes, QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository))
{
    ChangeStream& stream = changes ? *changes : m_repository->changes();
    // Each load asks for the steps since the list last taken; the store lives as long as the driver, which
    // delivers nothing after it is gone.
    LiveListDriver::Attempt attempt = [this] {
        return loadListing(m_repository, m_revision, [this](PostListing listed) { take(std::move(listed)); });
    };
    m_live = std::make_unique<LiveListDriver>(std::move(attempt), stream, std::move(delay), std::function<void()> {});
}

PostStore::~PostStore() = default;

bool PostStore::takeSteps(const QList<PostListStep>& steps)
{
    // Checked whole first: a step that does not fit the list (never from a repository that keeps its
    // promise) leaves the list as it was, to be taken whole.
    qsizetype size = m_posts.size();
    for (const PostListStep& step : steps) {
        if (step.removedAt >= size || (step.removedAt >= 0 && m_posts.isEmpty()))
            return false;
        if (step.removedAt >= 0)
            --size;
        if (step.placed && (step.placedAt < 0 || step.placedAt > size))
            return false;
        if (step.placed)
            ++size;
    }
    counting::rowsWalked(steps.size());
    for (const PostListStep& step : steps) {
        if (step.removedAt >= 0)
            m_posts.remove(step.removedAt);
        if (step.placed)
            m_posts.insert(step.placedAt, step.placed);
    }
    return true;
}

void PostStore::take(PostListing listing)
{
    m_lastSteps.reset();
    m_steppedFrom.reset();
    if (listing.steps && m_revision && m_loaded) {
        const quint64 from = *m_revision;
        if (takeSteps(*listing.steps)) {
            m_revision = listing.revision;
            m_lastSteps = std::move(listing.steps);
            m_steppedFrom = from;
            Q_EMIT postsChanged();
            return;
        }
        // Taken whole at the next load.
        m_revision.reset();
        return;
    }
    // A store never hands out nulls; one would only break every view.
    QList<PostPtr> posts = std::move(listing.posts);
    counting::rowsWalked(posts.size());
    posts.removeAll(nullptr);
    m_posts = std::move(posts);
    m_revision = listing.steps ? std::nullopt : listing.revision;
    const bool first = !m_loaded;
    m_loaded = true;
    Q_EMIT postsChanged();
    if (first)
        Q_EMIT loadedChanged();
}

PostListModel::PostListModel(PostStore* store, PostView view, QObject* parent)
    : KeyedRows(parent)
    , m_store(store)
    , m_view(view)
{
    connect(store, &PostStore::postsChanged, this, &PostListModel::refresh);
    refresh();
}

void PostListModel::refresh()
{
    if (!m_store)
        return;
    const auto& steps = m_store->lastSteps();
    if (m_view == PostView::all && steps && m_mirrored && m_store->steppedFrom() == m_mirrored) {
        for (const PostListStep& step : *steps)
            takeStep(step.removedAt, step.placed ? &step.placed : nullptr, step.placedAt);
    } else {
        setRows(m_store->view(m_view));
    }
    m_mirrored = m_view == PostView::all ? m_store->revision() : std::nullopt;
    setLoaded(m_store->loaded());
}

QVariant PostListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Post& p = *rows()[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case TextRole:
        return p.text;
    case IdRole:
        return p.id;
    case TitleRole:
        return p.title ? QVariant(*p.title) : QVariant();
    case StatusRole:
        return enumName(p.status);
    case ScheduledAtRole:
        return p.scheduledAt ? QVariant(p.scheduledAt->toQDateTime()) : QVariant();
    case UpdatedAtRole:
        return p.updatedAt.toQDateTime();
    case TargetCountRole:
        return static_cast<int>(p.targets.size());
    case NeedsRetryRole:
        return std::any_of(p.targets.begin(), p.targets.end(), needsRetry);
    default:
        return {};
    }
}

QHash<int, QByteArray> PostListModel::roleNames() const
{
    return {
        { IdRole, "postId" },
        { TextRole, "text" },
        { TitleRole, "title" },
        { StatusRole, "status" },
        { ScheduledAtRole, "scheduledAt" },
        { UpdatedAtRole, "updatedAt" },
        { TargetCountRole, "targetCount" },
        { NeedsRetryRole, "needsRetry" },
    };
}

} // namespace pelmora

#include "moc_post_store.cpp"
