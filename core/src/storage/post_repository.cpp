#include "storage/post_repository.h"

#include "storage/json_document.h"
#include "storage/json_file.h"
#include "storage/record_list.h"
#include "util/serial_queue.h"

#include <algorithm>

namespace pelmora {

using PostMap = OrderedMap<PostPtr>;

QList<PostPtr> sortedByUpdate(QList<PostPtr> posts)
{
    std::stable_sort(posts.begin(), posts.end(), [](const PostPtr& a, const PostPtr& b) { return a->updatedAt > b->updatedAt; });
    return posts;
}

QList<PostPtr> duePosts(const QList<PostPtr>& posts, DateTime now)
{
    QList<PostPtr> out;
    for (const auto& p : posts) {
        if (p->status == PostStatus::scheduled && p->scheduledAt && *p->scheduledAt <= now)
            out.push_back(p);
    }
    std::stable_sort(out.begin(), out.end(), [](const PostPtr& a, const PostPtr& b) { return *a->scheduledAt < *b->scheduledAt; });
    return out;
}

struct JsonPostRepository::State {
    std::shared_ptr<JsonFile> file;
    std::optional<PostMap> cache;
    std::optional<FileStamp> stamp;
    bool saving = false;
    // The stored form of each post as last written, by id, with the very post it was made from: a save
    // encodes only the posts that changed and joins the rest.
    QHash<QString, std::pair<PostPtr, QByteArray>> encoded;
    qsizetype encodedSize = 0;
    SerialQueue queue;
    ChangeStream stream;
};

namespace {

using PostState = JsonPostRepository::State;

// The posts as they are now: the cache while the file is unchanged (or missing), else read again.
QCoro::Task<PostMap> current(std::shared_ptr<PostState> state, bool reread)
{
    const std::optional<FileStamp> stamp = state->file->stamp();
    const bool changed = stamp != state->stamp;
    if (state->cache && (!stamp || (!reread && !changed)))
        co_return PostMap(*state->cache);
    std::optional<Json> doc;
    try {
        doc = co_await state->file->read();
    } catch (const FileSystemException&) {
        if (state->cache && !changed)
            co_return PostMap(*state->cache);
        throw;
    }
    PostMap map = readRecordMap<Post>(doc, QStringLiteral("\"posts.json\""), &Post::fromJson);
    const bool hadCache = state->cache.has_value();
    state->cache = map;
    state->stamp = stamp;
    if (hadCache && changed)
        state->stream.notify();
    co_return map;
}

// The array of the stored form, "[\n  <post>,\n  <post>\n]", from each post's own encoding indented one
// level: a line break never occurs inside an encoded string, so indenting after each one is exact.
QByteArray encodePosts(PostState& state)
{
    const PostMap& map = *state.cache;
    if (map.isEmpty())
        return QByteArrayLiteral("[]");
    QHash<QString, std::pair<PostPtr, QByteArray>> next;
    next.reserve(map.size());
    QByteArray out;
    out.reserve(state.encodedSize + state.encodedSize / 8 + 64);
    out += "[\n";
    bool first = true;
    for (const QString& id : map.keys()) {
        const PostPtr post = *map.value(id);
        auto known = state.encoded.constFind(id);
        QByteArray element;
        if (known != state.encoded.cend() && known->first == post) {
            element = known->second;
        } else {
            element = encodeJsonBytes(post->toJson());
            element.replace('\n', QByteArrayLiteral("\n  "));
        }
        if (!first)
            out += ",\n";
        first = false;
        out += "  ";
        out += element;
        next.insert(id, {post, element});
    }
    out += "\n]";
    state.encoded = std::move(next);
    state.encodedSize = out.size();
    return out;
}

QCoro::Task<void> save(std::shared_ptr<PostState> state)
{
    state->saving = true;
    try {
        QByteArray text = encodePosts(*state);
        co_await state->file->writeEncoded(std::move(text));
    } catch (...) {
        state->saving = false;
        throw;
    }
    state->saving = false;
    state->stamp = state->file->stamp();
    state->stream.notify();
}

// One change, under the lock: the posts as they are now, the change placed, saved, undone on failure.
QCoro::Task<void> applyPostChange(std::shared_ptr<PostState> state, QString id, PostPtr placed)
{
    JsonDocumentAccess::Body body = [state, id, placed]() -> QCoro::Task<void> {
        co_await current(state, false);
        const std::optional<PostPtr> previous = state->cache->value(id);
        if (placed)
            state->cache->insert(id, placed);
        else
            state->cache->take(id);
        try {
            co_await save(state);
        } catch (...) {
            if (state->cache)
                restoreEntry(*state->cache, id, previous, placed);
            throw;
        }
    };
    co_await state->file->exclusive(std::move(body));
}

QCoro::Task<PostMap> serialCurrent(std::shared_ptr<PostState> state, bool reread)
{
    return state->queue.run([state, reread]() { return current(state, reread); });
}

QCoro::Task<PostMap> load(std::shared_ptr<PostState> state)
{
    // While a save runs the cache already holds the change being saved: answer at once.
    if (state->cache && state->saving)
        co_return PostMap(*state->cache);
    co_return co_await serialCurrent(state, false);
}

QCoro::Task<void> reloadNow(std::shared_ptr<PostState> state)
{
    co_await current(state, true);
}

} // namespace

JsonPostRepository::JsonPostRepository(std::shared_ptr<JsonFile> file)
    : m_state(std::make_shared<PostState>())
{
    m_state->file = std::move(file);
}

JsonPostRepository::~JsonPostRepository() = default;

QCoro::Task<QList<PostPtr>> JsonPostRepository::all()
{
    auto state = m_state;
    const PostMap map = co_await load(state);
    co_return sortedByUpdate(map.values());
}

QCoro::Task<PostPtr> JsonPostRepository::get(const QString& id)
{
    auto state = m_state;
    const QString key = id;
    const PostMap map = co_await load(state);
    co_return map.value(key).value_or(nullptr);
}

QCoro::Task<QList<PostPtr>> JsonPostRepository::due(DateTime now)
{
    auto state = m_state;
    const PostMap map = co_await load(state);
    co_return duePosts(map.values(), now);
}

QCoro::Task<void> JsonPostRepository::upsert(PostPtr post)
{
    auto state = m_state;
    return state->queue.run([state, post]() { return applyPostChange(state, post->id, post); });
}

QCoro::Task<void> JsonPostRepository::delete_(const QString& id)
{
    auto state = m_state;
    return state->queue.run([state, id]() { return applyPostChange(state, id, nullptr); });
}

QCoro::Task<void> JsonPostRepository::reload()
{
    auto state = m_state;
    return state->queue.run([state]() { return reloadNow(state); });
}

ChangeStream& JsonPostRepository::changes()
{
    return m_state->stream;
}

QCoro::Task<QList<PostPtr>> InMemoryPostRepository::all()
{
    co_return sortedByUpdate(m_posts);
}

QCoro::Task<PostPtr> InMemoryPostRepository::get(const QString& id)
{
    for (const auto& p : m_posts) {
        if (p->id == id)
            co_return PostPtr(p);
    }
    co_return PostPtr();
}

QCoro::Task<void> InMemoryPostRepository::upsert(PostPtr post)
{
    auto it = std::find_if(m_posts.begin(), m_posts.end(), [&](const PostPtr& p) { return p->id == post->id; });
    if (it != m_posts.end())
        *it = post;
    else
        m_posts.push_back(post);
    m_changes.notify();
    co_return;
}

QCoro::Task<void> InMemoryPostRepository::delete_(const QString& id)
{
    m_posts.removeIf([&](const PostPtr& p) { return p->id == id; });
    m_changes.notify();
    co_return;
}

QCoro::Task<QList<PostPtr>> InMemoryPostRepository::due(DateTime now)
{
    co_return duePosts(m_posts, now);
}

QCoro::Task<void> InMemoryPostRepository::reload()
{
    co_return;
}

} // namespace pelmora
