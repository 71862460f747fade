#include "state/post_store.h"

#include "model/target_retry.h"
#include "storage/post_repository.h"
#include "util/enum_names.h"
#include "util/work_counts.h"

#include <algorithm>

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

QList<PostPtr> historyPosts(const QList<PostPtr>& posts)
{
    return filtered(posts, [](const Post& p) {
        if (p.status == PostStatus::draft)
            return false;
        // A post still scheduled for the rest of its networks belongs here once one has it or a network
        // failed it and waits to try again.
        return p.status != PostStatus::scheduled || isPartlyOut(p) || waitsForRetry(p);
    });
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

PostStore::PostStore(std::shared_ptr<PostRepository> repository, Delay delay, ChangeStream* changes, QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository))
{
    auto loader = [repository = m_repository] { return repository->all(); };
    ChangeStream& stream = changes ? *changes : m_repository->changes();
    m_live = std::make_unique<LiveList<PostPtr>>(
        std::move(loader), stream, [this](QList<PostPtr> posts) { take(std::move(posts)); }, std::move(delay));
}

PostStore::~PostStore() = default;

void PostStore::take(QList<PostPtr> posts)
{
    // A store never hands out nulls; one would only break every view.
    counting::rowsWalked(posts.size());
    posts.removeAll(nullptr);
    m_posts = std::move(posts);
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
    setRows(m_store->view(m_view));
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
