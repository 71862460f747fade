#include "storage/post_repository.h"

#include "storage/json_document.h"
#include "storage/json_file.h"
#include "storage/record_list.h"
#include "storage/storage_worker.h"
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
    // The stored forms of cached posts that had none, begun when a change was asked for so that they are
    // made while the lock is being taken (after a load that is every post).
    struct Warm {
        QString id;
        PostPtr post;
        QByteArray bytes;
    };
    std::vector<StorageJob<std::vector<Warm>>> warming;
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

// What a save needs of one post: the stored form it was last written in, or none yet.
struct Element {
    PostPtr post;
    QByteArray known;
};

struct EncodedPosts {
    QByteArray document;
    // The stored form of each element that had none, in order.
    QList<QByteArray> fresh;
};

// On a storage thread: the array of the stored form, "[\n  <post>,\n  <post>\n]", from each post's own
// form one level deep, written straight from the record for the posts that have none yet. Posts are
// immutable values, so reading them here while the loop reads them too is safe.
EncodedPosts encodeElements(const std::vector<Element>& elements)
{
    EncodedPosts out;
    if (elements.empty()) {
        out.document = QByteArrayLiteral("[]");
        return out;
    }
    std::string text;
    for (const Element& element : elements) {
        if (!element.known.isEmpty())
            continue;
        text.clear();
        {
            StoredText stored(text);
            appendStoredRecord(stored, *element.post, 1);
        }
        out.fresh.push_back(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    }
    // Joined in one pass into a document of the exact size.
    qsizetype size = 6 + static_cast<qsizetype>(elements.size() - 1) * 4;
    qsizetype fresh = 0;
    for (const Element& element : elements)
        size += element.known.isEmpty() ? out.fresh[fresh++].size() : element.known.size();
    out.document.reserve(size);
    out.document += "[\n  ";
    fresh = 0;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0)
            out.document += ",\n  ";
        out.document += elements[i].known.isEmpty() ? out.fresh[fresh++] : elements[i].known;
    }
    out.document += "\n]";
    return out;
}

// Starts encoding the cached posts that have no stored form yet, in a few parts side by side. Whatever
// the lock then finds, each form is right for the very post it was made from, and a save only takes
// those.
void startWarming(PostState& state)
{
    if (!state.cache || !state.warming.empty())
        return;
    std::vector<PostState::Warm> cold;
    for (const QString& id : state.cache->keys()) {
        PostPtr post = *state.cache->value(id);
        auto known = state.encoded.constFind(id);
        if (known == state.encoded.cend() || known->first != post)
            cold.push_back({ id, std::move(post), QByteArray() });
    }
    if (cold.size() < 2)
        return; // one post is encoded with the save as quickly
    constexpr std::size_t postsPerPart = 256;
    const std::size_t parts = std::clamp<std::size_t>(cold.size() / postsPerPart, 1, 3);
    for (std::size_t part = 0; part < parts; ++part) {
        const auto from = cold.begin() + static_cast<std::ptrdiff_t>(cold.size() * part / parts);
        const auto to = cold.begin() + static_cast<std::ptrdiff_t>(cold.size() * (part + 1) / parts);
        std::vector<PostState::Warm> posts(std::make_move_iterator(from), std::make_move_iterator(to));
        state.warming.emplace_back([posts = std::move(posts)]() mutable {
            std::string text;
            for (PostState::Warm& w : posts) {
                text.clear();
                {
                    StoredText out(text);
                    appendStoredRecord(out, *w.post, 1);
                }
                w.bytes = QByteArray(text.data(), static_cast<qsizetype>(text.size()));
            }
            return std::move(posts);
        });
    }
}

// Takes in the forms made ahead, for the posts still cached as they were.
QCoro::Task<void> takeWarmed(std::shared_ptr<PostState> state)
{
    const std::vector<StorageJob<std::vector<PostState::Warm>>> warming = std::exchange(state->warming, {});
    for (const auto& part : warming) {
        const std::vector<PostState::Warm> made = co_await part.result();
        for (const PostState::Warm& w : made) {
            if (state->cache && state->cache->value(w.id) == w.post)
                state->encoded.insert(w.id, { w.post, w.bytes });
        }
    }
}

QCoro::Task<void> save(std::shared_ptr<PostState> state)
{
    state->saving = true;
    try {
        co_await takeWarmed(state);
        // Only the posts that changed since they were last written are encoded, and that happens on a
        // storage thread together with joining the whole array.
        const PostMap& map = *state->cache;
        std::vector<Element> elements;
        elements.reserve(static_cast<std::size_t>(map.size()));
        QList<std::pair<QString, PostPtr>> order;
        order.reserve(map.size());
        for (const QString& id : map.keys()) {
            const PostPtr post = *map.value(id);
            order.push_back({ id, post });
            auto known = state->encoded.constFind(id);
            const bool same = known != state->encoded.cend() && known->first == post;
            elements.push_back({ post, same ? known->second : QByteArray() });
        }
        auto job = [elements = std::move(elements)] { return encodeElements(elements); };
        EncodedPosts encoded = co_await onStorageThread(std::move(job));
        // A post's stored form is the same whether or not this write succeeds: keep it for the next save.
        QHash<QString, std::pair<PostPtr, QByteArray>> next;
        next.reserve(order.size());
        qsizetype fresh = 0;
        for (const auto& [id, post] : order) {
            auto known = state->encoded.constFind(id);
            if (known != state->encoded.cend() && known->first == post)
                next.insert(id, *known);
            else
                next.insert(id, { post, encoded.fresh.value(fresh++) });
        }
        state->encoded = std::move(next);
        co_await state->file->writeEncoded(std::move(encoded.document));
    } catch (...) {
        state->saving = false;
        throw;
    }
    state->saving = false;
    state->stamp = state->file->stamp();
}

// One change, under the lock: the posts as they are now, the change placed, saved, undone on failure.
QCoro::Task<void> applyPostChange(std::shared_ptr<PostState> state, QString id, PostPtr placed)
{
    startWarming(*state);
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
    // Sent once the lock is released too, so that a listener finds the change wholly done.
    state->stream.notify();
}

// A change decided on the post as it stands under the lock.
QCoro::Task<PostPtr> applyPostUpdate(std::shared_ptr<PostState> state, QString id, PostUpdate change)
{
    startWarming(*state);
    auto outcome = std::make_shared<std::pair<PostPtr, bool>>();
    JsonDocumentAccess::Body body = [state, id, change, outcome]() -> QCoro::Task<void> {
        co_await current(state, false);
        const std::optional<PostPtr> previous = state->cache->value(id);
        const PostPtr stored = previous.value_or(nullptr);
        const PostPtr placed = co_await change(stored);
        outcome->first = placed ? placed : stored;
        if (!placed)
            co_return;
        if (!state->cache)
            throw PelmoraException(QStringLiteral("The posts changed while they were being updated."));
        state->cache->insert(id, placed);
        try {
            co_await save(state);
        } catch (...) {
            if (state->cache)
                restoreEntry(*state->cache, id, previous, placed);
            throw;
        }
        outcome->second = true;
    };
    co_await state->file->exclusive(std::move(body));
    if (outcome->second)
        state->stream.notify();
    co_return outcome->first;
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

QCoro::Task<PostPtr> JsonPostRepository::update(QString id, PostUpdate change)
{
    auto state = m_state;
    return state->queue.run([state, id, change]() { return applyPostUpdate(state, id, change); });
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

QCoro::Task<PostPtr> PostRepository::update(QString id, PostUpdate change)
{
    const PostPtr stored = co_await get(id);
    const PostPtr placed = co_await change(stored);
    if (!placed)
        co_return stored;
    co_await upsert(placed);
    co_return placed;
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
