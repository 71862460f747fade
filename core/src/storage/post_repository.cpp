#include "storage/post_repository.h"

#include "storage/json_document.h"
#include "storage/json_file.h"
#include "storage/record_list.h"
#include "storage/storage_worker.h"
#include "storage/stored_frame.h"
#include "util/crypto.h"
#include "util/serial_queue.h"
#include "util/work_counts.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pelmora {

using PostMap = OrderedMap<PostPtr>;

namespace {

// Stored forms by the very post they were made from, which the entry keeps alive: a look-up hashes a
// pointer, not an id, so a pass over thousands of posts costs little beyond the pass itself.
using StoredForms = std::unordered_map<const Post*, std::pair<PostPtr, QByteArray>>;

} // namespace

QList<PostPtr> sortedByUpdate(QList<PostPtr> posts)
{
    counting::rowsWalked(posts.size());
    std::stable_sort(
        posts.begin(), posts.end(), [](const PostPtr& a, const PostPtr& b) { return a->updatedAt > b->updatedAt; });
    return posts;
}

QList<PostPtr> duePosts(const QList<PostPtr>& posts, DateTime now)
{
    QList<PostPtr> out;
    for (const auto& p : posts) {
        if (p->status == PostStatus::scheduled && p->scheduledAt && *p->scheduledAt <= now)
            out.push_back(p);
    }
    std::stable_sort(
        out.begin(), out.end(), [](const PostPtr& a, const PostPtr& b) { return *a->scheduledAt < *b->scheduledAt; });
    return out;
}

namespace {

// What tells the content of "posts.json" apart: a log applies only to the very bytes it names.
struct Content {
    qint64 size = -1; // none: no file, or not known
    // Empty while it is still being made: only a log's first line needs it.
    QByteArray sha256;

    bool known() const { return size >= 0; }
    friend bool operator==(const Content&, const Content&) = default;
};

struct Stamps {
    std::optional<FileStamp> posts;
    std::optional<FileStamp> log;

    friend bool operator==(const Stamps&, const Stamps&) = default;
};

// The log beside the file as last read or written.
struct LogState {
    // A log that applies to the file exists.
    bool present = false;
    // Bytes of its whole lines.
    qint64 size = 0;
    // The file ends where its last whole line does, so that an append starts a line of its own.
    bool clean = true;
};

} // namespace

struct JsonPostRepository::State {
    std::shared_ptr<JsonFile> file;
    std::shared_ptr<JsonFile> log;
    PostLogPolicy policy;
    std::optional<PostMap> cache;
    // Counts the changes of `cache`, so that a list made from one state of it is known for that state.
    quint64 revision = 0;
    // `all()`'s answer for the cache as it is, kept in step with each change so that neither a look at
    // the posts nor a change sorts the whole library again; none until asked for after a load.
    std::optional<QList<PostPtr>> newestFirst;
    // The steps `reorder` took on `newestFirst`, each with the revision it led to, after the revision
    // `stepsFrom` (none while there is no list to step from), so that a follower of the list is brought
    // forward by them instead of by the whole list.
    std::deque<std::pair<quint64, PostListStep>> steps;
    std::optional<quint64> stepsFrom;
    Stamps stamps;
    Content content;
    // The SHA-256 of `content`, when it is made apart: hashing a large file costs about what writing
    // it does, and only a new log needs it.
    std::optional<StorageJob<QByteArray>> hashing;
    LogState logState;
    bool saving = false;
    // The stored form of each post as last read or written, by the very post it was made from: a save
    // encodes only the posts that changed and joins the rest.
    StoredForms encoded;
    // The stored forms of cached posts that had none, begun when a change was asked for so that they are
    // made while the lock is being taken (after a load that is every post).
    struct Warm {
        PostPtr post;
        QByteArray bytes;
    };
    std::vector<StorageJob<std::vector<Warm>>> warming;
    SerialQueue queue;
    ChangeStream stream;
};

namespace {

using PostState = JsonPostRepository::State;

const QString postsWhat = QStringLiteral("\"posts.json\"");
const QString logWhat = QStringLiteral("\"posts.json.log\"");

QByteArray sha256Of(const QByteArray& bytes)
{
    return crypto::sha256(bytes);
}

Content contentOf(const QByteArray& bytes)
{
    return { bytes.size(), sha256Of(bytes) };
}

QByteArray logHeader(const Content& content)
{
    Json header = Json::object();
    header["base"] = { { "size", content.size }, { "sha256", content.sha256.toHex().toStdString() } };
    return QByteArray::fromStdString(header.dump()) + '\n';
}

QByteArray logLine(const QString& id, const PostPtr& placed)
{
    Json line = Json::object();
    if (placed)
        line["put"] = placed->toJson();
    else
        line["delete"] = toStd(id);
    return QByteArray::fromStdString(line.dump(-1, ' ', false, Json::error_handler_t::replace)) + '\n';
}

bool isBlankText(const QByteArray& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
        [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
}

// The posts and what was read of the files, made on a storage thread.
struct Loaded {
    PostMap posts;
    // The bytes each post was read from, when the file is framed as the stored form frames it.
    StoredForms stored;
    Content content;
    // The file's bytes when no log needed their digest at once: it is made later, if at all.
    QByteArray unhashed;
    LogState log;
};

JsonReadException damagedLog(qsizetype line, const QString& why)
{
    return JsonReadException(QStringLiteral("Could not read %1: line %2 %3.").arg(logWhat).arg(line).arg(why));
}

// Applies the log's changes to the posts. A log for other content is none; the last line, when cut
// short, is dropped and the log marked so that nothing is appended after it. Any other line that is not
// a change is damage, as a malformed file is.
LogState applyLog(PostMap& posts, const QByteArray& log, const Content& content)
{
    LogState state;
    const qsizetype headerEnd = log.indexOf('\n');
    if (headerEnd < 0)
        return state; // a log is made whole by a rename: this one is no log of ours
    const std::optional<Json> header = parseJson(std::string_view(log.constData(), static_cast<size_t>(headerEnd)));
    if (!header || !header->is_object() || !header->contains("base") || !(*header)["base"].is_object())
        throw damagedLog(1, QStringLiteral("does not name the file it changes"));
    const Json& base = (*header)["base"];
    const auto size = base.find("size");
    const auto digest = base.find("sha256");
    if (size == base.end() || !size->is_number_integer() || digest == base.end() || !digest->is_string())
        throw damagedLog(1, QStringLiteral("does not name the file it changes"));
    const Content named { size->get<qint64>(),
        QByteArray::fromHex(QByteArray::fromStdString(digest->get<std::string>())) };
    if (!content.known() || named != content)
        return state; // written over by a writer that knows no log: its changes belong to another file
    state.present = true;
    state.size = headerEnd + 1;
    qsizetype at = headerEnd + 1;
    qsizetype number = 1;
    while (at < log.size()) {
        ++number;
        const qsizetype end = log.indexOf('\n', at);
        const bool last = end < 0 || end == log.size() - 1;
        std::optional<Json> line;
        if (end >= 0)
            line = parseJson(std::string_view(log.constData() + at, static_cast<size_t>(end - at)));
        if (!line) {
            if (!last)
                throw damagedLog(number, QStringLiteral("is not valid JSON"));
            state.clean = false; // cut short by a crash: that change never finished
            break;
        }
        if (const auto put = line->find("put"); put != line->end() && put->is_object()) {
            const auto id = put->find("id");
            if (id == put->end() || !id->is_string())
                throw damagedLog(number, QStringLiteral("stores a post without a text \"id\""));
            posts.insert(toQString(id->get<std::string>()), std::make_shared<const Post>(Post::fromJson(*put)));
        } else if (const auto gone = line->find("delete"); gone != line->end() && gone->is_string()) {
            posts.take(toQString(gone->get<std::string>()));
        } else {
            throw damagedLog(number, QStringLiteral("is not a change of a post"));
        }
        state.size = end + 1;
        at = end + 1;
    }
    return state;
}

// Reads the posts of a file in the stored form's frame element by element; with `keepForms`, keeping each
// post's bytes as its stored form, so that a rewrite after a load encodes only what changed. False, with
// nothing read, when the file is framed otherwise or any element is not a readable post: the whole
// document is then read as before, and fails with its own message.
// Reads one element of the stored form into `posts`: the post made, or null when the element is not a
// readable post. Throws what reading a post throws.
PostPtr readStoredElement(std::string_view element, PostMap& posts)
{
    const Json json = decodeJson(element, postsWhat);
    if (!json.is_object())
        return nullptr;
    const auto id = json.find("id");
    if (id == json.end() || !id->is_string())
        return nullptr;
    const QString key = toQString(id->get<std::string>());
    PostPtr post = std::make_shared<const Post>(Post::fromJson(json));
    // Keyed by the post's own id where it is the same text: an id handed back from the post is then the
    // map's very key, which a batch of removals finds without looking it up.
    const QString& own = post->id == key ? post->id : key;
    posts.insert(own, post);
    return post;
}

bool readStoredElements(const QByteArray& bytes, bool keepForms, Loaded& out)
{
    // The array is one level: each element may nest one level less than a document.
    StoredFrameReader frame(maxJsonNesting - 1);
    frame.feed(bytes);
    PostMap posts;
    StoredForms stored;
    try {
        for (;;) {
            std::string_view element;
            const auto found = frame.next(element, true);
            if (found == StoredFrameReader::Found::end)
                break;
            if (found != StoredFrameReader::Found::element)
                return false;
            PostPtr post = readStoredElement(element, posts);
            if (!post)
                return false;
            if (keepForms) {
                const Post* const made = post.get();
                stored.emplace(made,
                    std::pair<PostPtr, QByteArray>(
                        std::move(post), QByteArray(element.data(), static_cast<qsizetype>(element.size()))));
            }
        }
    } catch (const PelmoraException&) {
        return false;
    }
    out.posts = std::move(posts);
    out.stored = std::move(stored);
    return true;
}

// How much of a large file is read at a time.
constexpr qsizetype loadPieceBytes = 256 * 1024;

// Reads the posts of a large file in the stored form's frame as its pieces come, after the `first` bytes
// already read, taking its size and digest as they pass. Each piece is read into the frame's own room, and
// the first bytes are let go of once the frame has them: the read holds one piece and the element it cuts.
// False, with nothing read, when the file is framed otherwise or an element is not a readable post: the
// caller then reads it whole as before.
bool readStoredInPieces(FileReading& reading, QByteArray first, Loaded& out)
{
    StoredFrameReader frame(maxJsonNesting - 1);
    crypto::Sha256 digest;
    qint64 size = first.size();
    digest.update(first.constData(), static_cast<std::size_t>(first.size()));
    frame.feed(std::exchange(first, QByteArray()));
    PostMap posts;
    bool atEnd = false;
    try {
        for (;;) {
            std::string_view element;
            const auto found = frame.next(element, atEnd);
            if (found == StoredFrameReader::Found::otherFrame)
                return false;
            if (found == StoredFrameReader::Found::end)
                break;
            if (found == StoredFrameReader::Found::element) {
                if (!readStoredElement(element, posts))
                    return false;
                continue;
            }
            const std::string_view piece = frame.feedFrom(reading);
            atEnd = piece.empty();
            size += static_cast<qint64>(piece.size());
            digest.update(piece.data(), piece.size());
        }
    } catch (const PelmoraException&) {
        return false;
    }
    out.posts = std::move(posts);
    out.content = { size, digest.finish() };
    return true;
}

// On a storage thread: the file and its log, read together. The stored forms are kept of a file smaller
// than `formsBelow` bytes.
Loaded loadStore(FileSystem& fs, const QString& path, const QString& logPath, qint64 formsBelow)
{
    Loaded out;
    std::optional<QByteArray> bytes;
    bool read = false;
    // A file that keeps no stored forms is read a piece at a time, each post made as its text comes: the
    // process never holds a large library's whole text beside its posts.
    if (const std::unique_ptr<FileReading> reading = fs.readInPieces(path, loadPieceBytes)) {
        QByteArray first;
        bool whole = false;
        while (first.size() < formsBelow) {
            const QByteArray piece = reading->next();
            if (piece.isEmpty()) {
                whole = true;
                break;
            }
            first.append(piece);
        }
        if (whole)
            bytes = std::move(first);
        else
            read = readStoredInPieces(*reading, std::move(first), out);
        if (!whole && !read)
            bytes = fs.readAll(path); // another frame: read whole, as it always was
    }
    const std::optional<QByteArray> log = fs.readAll(logPath);
    if (bytes) {
        // Only a log needs the digest now; otherwise it is made later, off the way of a change.
        if (log) {
            out.content = contentOf(*bytes);
        } else {
            out.content = { bytes->size(), QByteArray() };
            out.unhashed = *bytes;
        }
        if (!isBlankText(*bytes) && !readStoredElements(*bytes, bytes->size() < formsBelow, out)) {
            Json doc = decodeJson(
                std::string_view(bytes->constData(), static_cast<size_t>(bytes->size())), QFileInfo(path).fileName());
            out.posts = readRecordMap<Post>(std::optional<Json>(std::move(doc)), postsWhat, &Post::fromJson);
        }
    }
    if (log)
        out.log = applyLog(out.posts, *log, out.content);
    // A large file leaves the pages of its many parsed elements free in this thread's heap: given back,
    // so that the process holds the posts read and not the trees they were read from.
    if (read || (bytes && bytes->size() >= formsBelow))
        returnFreedPages();
    return out;
}

QCoro::Task<Loaded> readStore(std::shared_ptr<PostState> state)
{
    const JsonFile::Options& options = state->file->options();
    const std::shared_ptr<FileSystem> fs = options.fileSystem;
    const Delay delay = options.delay;
    const QString path = state->file->path();
    const QString logPath = state->log->path();
    for (int attempt = 0;; ++attempt) {
        try {
            auto job = [fs, path, logPath, formsBelow = state->policy.appendFrom] {
                return loadStore(*fs, path, logPath, formsBelow);
            };
            Loaded loaded = co_await onStorageThread(std::move(job));
            co_return loaded;
        } catch (const FileSystemException&) {
            if (attempt >= JsonFile::readAttempts - 1)
                throw;
        }
        co_await delay(JsonFile::retryWait(attempt));
    }
}

bool appends(const PostState& state, qsizetype line);
void startWarming(PostState& state, bool whole = false);

// Whether the stored forms of a document of `size` bytes are worth holding: only while every change
// rewrites the file, which they make cheap. A larger file takes its changes as lines of the log, and its
// rare whole write (a fold, a batch) encodes the posts again (begun ahead by `startWarming`) rather than
// every post of a large library holding its own text beside itself for it.
bool keepsForms(const PostState& state, qint64 size)
{
    return size < state.policy.appendFrom;
}

// Starts making the digest of the content just read or written, when a log could ever name it.
void hashLater(PostState& state, QByteArray bytes)
{
    state.hashing.reset();
    if (state.content.size < state.policy.appendFrom)
        return;
    state.hashing.emplace([bytes = std::move(bytes)] { return sha256Of(bytes); });
}

// The content's digest, once the job making it is done.
QCoro::Task<void> knowDigest(std::shared_ptr<PostState> state)
{
    if (!state->hashing)
        co_return;
    const StorageJob<QByteArray> job = *std::exchange(state->hashing, std::nullopt);
    state->content.sha256 = co_await job.result();
}
// About what a line of the log takes for one post.
constexpr qsizetype typicalLine = 4096;

Stamps stampsOf(const PostState& state)
{
    return { state.file->stamp(), state.log->stamp() };
}

// The newest-first list is made again when next asked for, and followers take it whole.
void forgetOrder(PostState& state)
{
    state.newestFirst.reset();
    state.steps.clear();
    state.stepsFrom.reset();
}

// How many steps are kept for followers: a follower takes each change as it is told of it, so only one
// that fell far behind takes the whole list instead.
constexpr std::size_t keptSteps = 256;

void recordStep(PostState& state, PostListStep step)
{
    if (!state.stepsFrom)
        return;
    state.steps.emplace_back(state.revision, std::move(step));
    if (state.steps.size() > keptSteps) {
        state.stepsFrom = state.steps.front().first;
        state.steps.pop_front();
    }
}

const auto newerPost = [](const PostPtr& a, const PostPtr& b) { return a->updatedAt > b->updatedAt; };

// Where `post` is in the newest-first list, found among the posts changed at its time; -1 when it is not.
qsizetype placeOf(const QList<PostPtr>& list, const PostPtr& post)
{
    auto [first, last] = std::equal_range(list.cbegin(), list.cend(), post, newerPost);
    const auto it = std::find(first, last, post);
    return it == last ? -1 : it - list.cbegin();
}

// Moves the newest-first list along with one change of the cache: `previous` out, `placed` in, where a
// stable sort of the map's values would put it (newer first, equals in the map's order).
void reorder(PostState& state, const std::optional<PostPtr>& previous, const PostPtr& placed)
{
    ++state.revision;
    // The form of the post let go of is of no more use (and would keep it alive).
    if (previous && *previous != placed)
        state.encoded.erase(previous->get());
    if (!state.newestFirst || !state.cache)
        return;
    QList<PostPtr>& list = *state.newestFirst;
    PostListStep step;
    if (previous) {
        const qsizetype at = *previous ? placeOf(list, *previous) : -1;
        if (at < 0) {
            forgetOrder(state);
            return;
        }
        list.remove(at);
        step.removedAt = at;
    }
    if (!placed) {
        recordStep(state, std::move(step));
        return;
    }
    auto [first, last] = std::equal_range(list.cbegin(), list.cend(), placed, newerPost);
    qsizetype at = first - list.cbegin();
    if (first != last) {
        // Posts changed at the very same time: rare, so the map's order is looked up only then.
        const QList<QString>& keys = state.cache->keys();
        const qsizetype own = keys.indexOf(placed->id);
        while (at < last - list.cbegin() && keys.indexOf(list.at(at)->id) < own)
            ++at;
    }
    list.insert(at, placed);
    step.placed = placed;
    step.placedAt = at;
    recordStep(state, std::move(step));
}

// Makes the newest-first list of the cache as it is, the start of the steps followers are told.
void startOrder(PostState& state, const PostMap& posts)
{
    state.newestFirst = sortedByUpdate(posts.values());
    state.steps.clear();
    state.stepsFrom = state.revision;
}

// The posts as they are now: the cache while the files are unchanged (or the file missing), else read
// again.
QCoro::Task<PostMap> current(std::shared_ptr<PostState> state)
{
    const Stamps stamps = stampsOf(*state);
    const bool changed = stamps != state->stamps;
    if (state->cache && (!stamps.posts || !changed)) {
        if (!stamps.posts) {
            state->content = {}; // gone: the next save writes it back whole
            state->hashing.reset();
        }
        co_return PostMap(*state->cache);
    }
    std::optional<Loaded> loaded;
    try {
        loaded = co_await readStore(state);
    } catch (const FileSystemException&) {
        if (state->cache && !changed)
            co_return PostMap(*state->cache);
        throw;
    }
    const bool hadCache = state->cache.has_value();
    state->cache = loaded->posts;
    ++state->revision;
    forgetOrder(*state);
    state->stamps = stamps;
    state->content = loaded->content;
    state->logState = loaded->log;
    // Every cached post is new now: the forms worth keeping are those it was just read from.
    state->encoded = std::move(loaded->stored);
    state->hashing.reset();
    if (state->content.known() && state->content.sha256.isEmpty())
        hashLater(*state, std::move(loaded->unhashed));
    // The stored forms are begun at once when the next save writes the whole file: by the time a change
    // comes they are mostly made.
    state->warming.clear();
    if (!appends(*state, typicalLine))
        startWarming(*state);
    if (hadCache && changed)
        state->stream.notify();
    co_return std::move(loaded->posts);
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

QByteArray joinForms(const std::vector<const QByteArray*>& forms, qsizetype size);

// On a storage thread: the array of the stored form, "[\n  <post>,\n  <post>\n]", from each post's own
// form one level deep, written straight from the record for the posts that have none yet, and joined by
// `joinForms`. Posts are immutable values, so reading them here while the loop reads them too is safe.
EncodedPosts encodeElements(const std::vector<Element>& elements)
{
    EncodedPosts out;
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
    std::vector<const QByteArray*> forms;
    forms.reserve(elements.size());
    qsizetype size = 0;
    qsizetype fresh = 0;
    for (const Element& element : elements) {
        const QByteArray& form = element.known.isEmpty() ? out.fresh.at(fresh++) : element.known;
        forms.push_back(&form);
        size += form.size();
    }
    out.document = joinForms(forms, size);
    return out;
}

// Posts encoded in one part of a job split across storage threads.
constexpr std::size_t postsPerPart = 256;

// One post's stored form, one level deep in the array.
QByteArray storedFormOf(const Post& post)
{
    std::string text;
    {
        StoredText out(text);
        appendStoredRecord(out, post, 1);
    }
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Starts encoding the cached posts that have no stored form yet, in a few parts side by side. Whatever
// the lock then finds, each form is right for the very post it was made from, and a save only takes
// those. `whole`: the change to come rewrites the file whatever its size.
void startWarming(PostState& state, bool whole)
{
    if (!state.cache || !state.warming.empty() || (!whole && appends(state, typicalLine)))
        return;
    std::vector<PostState::Warm> cold;
    const QList<PostPtr> inOrder = state.cache->values();
    for (const PostPtr& post : inOrder) {
        if (!state.encoded.contains(post.get()))
            cold.push_back({ post, QByteArray() });
    }
    if (cold.size() < 2)
        return; // one post is encoded with the save as quickly
    const std::size_t parts = std::clamp<std::size_t>(cold.size() / postsPerPart, 1, 3);
    for (std::size_t part = 0; part < parts; ++part) {
        const auto from = cold.begin() + static_cast<std::ptrdiff_t>(cold.size() * part / parts);
        const auto to = cold.begin() + static_cast<std::ptrdiff_t>(cold.size() * (part + 1) / parts);
        std::vector<PostState::Warm> posts(std::make_move_iterator(from), std::make_move_iterator(to));
        state.warming.emplace_back([posts = std::move(posts)]() mutable {
            for (PostState::Warm& w : posts)
                w.bytes = storedFormOf(*w.post);
            return std::move(posts);
        });
    }
}

// Takes in the forms made ahead. Each is right for the very post it was made from; those no longer
// cached are left out by the rewrite that follows.
QCoro::Task<void> takeWarmed(std::shared_ptr<PostState> state)
{
    const std::vector<StorageJob<std::vector<PostState::Warm>>> warming = std::exchange(state->warming, {});
    for (const auto& part : warming) {
        std::vector<PostState::Warm> made = co_await part.result();
        for (PostState::Warm& w : made) {
            const Post* const key = w.post.get();
            state->encoded.insert_or_assign(key, std::pair<PostPtr, QByteArray>(std::move(w.post), std::move(w.bytes)));
        }
    }
}

// The stored forms worth keeping once the file is written: those the old ones hold of the posts written,
// and the ones just made. Made on a storage thread while the file is written, out of the old forms
// handed over whole, which go with the job.
StoredForms keptForms(
    StoredForms old, const QList<PostPtr>& written, const QList<PostPtr>& fresh, const QList<QByteArray>& made)
{
    StoredForms next;
    next.reserve(static_cast<std::size_t>(written.size()));
    for (const PostPtr& post : written) {
        const auto known = old.find(post.get());
        if (known != old.end())
            next.emplace(known->first, std::move(known->second));
    }
    for (qsizetype at = 0; at < fresh.size(); ++at)
        next.emplace(fresh.at(at).get(), std::pair<PostPtr, QByteArray>(fresh.at(at), made.value(at)));
    // The forms let go of (all of a sweep's posts) are freed apart: the job's end is what the save
    // waits for, and a job's captures are destroyed before it is reported done.
    freeOnStorageThread(std::move(old));
    return next;
}

StorageJob<StoredForms> keepForms(StoredForms old, QList<PostPtr> written, QList<PostPtr> fresh, QList<QByteArray> made)
{
    return StorageJob<StoredForms>(
        [old = std::move(old), written = std::move(written), fresh = std::move(fresh),
            made = std::move(made)]() mutable { return keptForms(std::move(old), written, fresh, made); });
}

// Copies the forms from `from` to `to` into the document where the first of them goes, each after the
// separator of the frame (but the very first of all).
void placeForms(char* at, const std::vector<const QByteArray*>& forms, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i) {
        if (i > 0) {
            std::memcpy(at, ",\n  ", 4);
            at += 4;
        }
        const QByteArray& form = *forms[i];
        std::memcpy(at, form.constData(), static_cast<std::size_t>(form.size()));
        at += form.size();
    }
}

// From how many bytes a document is joined in two halves side by side: a fresh buffer's pages are made
// as they are first written, which for a few megabytes costs more than the copy itself.
constexpr qsizetype joinedApartFrom = 1024 * 1024;

// On a storage thread: the document "[\n  <form>,\n  <form>\n]" of the stored forms, whose sizes add up
// to `size`, made in a text of the exact size. A large one is joined in two halves side by side.
QByteArray joinForms(const std::vector<const QByteArray*>& forms, qsizetype size)
{
    if (forms.empty())
        return QByteArrayLiteral("[]");
    const qsizetype total = size + 6 + static_cast<qsizetype>(forms.size() - 1) * 4;
    QByteArray document(total, Qt::Uninitialized);
    char* const text = document.data();
    std::memcpy(text, "[\n  ", 4);
    std::memcpy(text + total - 2, "\n]", 2);
    std::size_t half = forms.size();
    qsizetype second = 4;
    if (size >= joinedApartFrom) {
        for (half = 0; half < forms.size() && second - 4 < total / 2; ++half)
            second += (half > 0 ? 4 : 0) + forms[half]->size();
    }
    if (half == forms.size()) {
        placeForms(text + 4, forms, 0, forms.size());
        return document;
    }
    // The second half on another storage thread; waiting for it takes it over here if none has begun it.
    QFuture<void> apart = QtConcurrent::run(
        storageThreadPool(), [text, second, &forms, half] { placeForms(text + second, forms, half, forms.size()); });
    placeForms(text + 4, forms, 0, half);
    apart.waitForFinished();
    return document;
}

// From how many posts those left are found in two halves side by side: below it, handing half over to
// another thread costs about what it saves.
constexpr qsizetype gatheredApartFrom = 8192;
// From how many posts a sweep takes its posts out of the map, and sorts out the forms to keep, on other
// storage threads beside its own work: below it, a hand-over costs more than the work.
constexpr qsizetype takenApartFrom = 2048;

// The posts left of those from `from` to `to`, with where each one's stored form lies (made here for any
// that has none, and kept in `made`, which does not change after).
struct Gathered {
    QList<PostPtr> left;
    std::vector<const QByteArray*> forms;
    qsizetype size = 0; // of the forms together
    QList<PostPtr> fresh; // those whose forms were made here, with them
    QList<QByteArray> made;
};

void gatherLeft(const QList<PostPtr>& all, const std::vector<bool>& gone, const StoredForms& forms, qsizetype from,
    qsizetype to, Gathered& out)
{
    out.left.reserve(to - from);
    out.forms.reserve(static_cast<std::size_t>(to - from));
    std::vector<std::size_t> freshAt;
    for (qsizetype at = from; at < to; ++at) {
        if (gone[static_cast<std::size_t>(at)])
            continue;
        const PostPtr& post = all.at(at);
        out.left.push_back(post);
        const auto known = forms.find(post.get());
        if (known != forms.end()) {
            out.forms.push_back(&known->second.second);
            out.size += known->second.second.size();
        } else {
            out.fresh.push_back(post);
            out.made.push_back(storedFormOf(*post));
            out.size += out.made.back().size();
            freshAt.push_back(out.forms.size());
            out.forms.push_back(nullptr);
        }
    }
    // `made` no longer grows: its forms have their places now.
    for (std::size_t i = 0; i < freshAt.size(); ++i)
        out.forms[freshAt[i]] = &out.made.at(qsizetype(i));
}

// What a sweep leaves, made on storage threads: the posts left, the document of their stored forms, and
// what keeping their forms needs.
struct Swept {
    // Takes the posts out of the map, on another storage thread while the document is joined; none
    // reads the map it makes until the loop swaps it in.
    std::optional<StorageJob<PostMap>> taking;
    // Or the map as the batch leaves it, made in the job: a batch that stores posts too, or a small one,
    // where handing the work to another thread costs more than doing it.
    std::optional<PostMap> placed;
    // Sorts out the forms worth keeping, begun once the document is made; or, for a small batch, sorted
    // out then.
    std::optional<StorageJob<StoredForms>> keeping;
    std::optional<StoredForms> kept;
    QByteArray document;
    StoredForms forms; // as handed over
    QList<PostPtr> left;
    QList<PostPtr> fresh; // the posts left whose forms were made here, with them
    QList<QByteArray> made;
};

// The posts of `all` not flagged `gone`, with their forms (made for those that have none), found in
// `parts` ranges side by side, the first here; the document joined from those forms. The forms handed
// over are given back whole, to be kept.
void gatherInto(Swept& out, const QList<PostPtr>& all, const std::vector<bool>& gone, StoredForms forms, int parts)
{
    std::vector<Gathered> gathered(static_cast<std::size_t>(parts));
    std::vector<QFuture<void>> apart;
    const auto edge = [&all, parts](int part) { return all.size() * part / parts; };
    for (int part = 1; part < parts; ++part)
        apart.push_back(QtConcurrent::run(storageThreadPool(), [&all, &gone, &forms, &gathered, edge, part] {
            gatherLeft(all, gone, forms, edge(part), edge(part + 1), gathered[std::size_t(part)]);
        }));
    // Waiting for each takes it over here if no thread has begun it; each reads what is about to go.
    const auto waitApart = [&apart] {
        for (QFuture<void>& part : apart)
            part.waitForFinished();
    };
    try {
        gatherLeft(all, gone, forms, 0, edge(1), gathered.front());
    } catch (...) {
        waitApart();
        throw;
    }
    waitApart();
    std::vector<const QByteArray*> joined;
    qsizetype size = 0;
    for (const Gathered& part : gathered) {
        joined.insert(joined.end(), part.forms.cbegin(), part.forms.cend());
        size += part.size;
    }
    // The forms made point into each part's own `made`, which only moves once the document is joined.
    out.document = joinForms(joined, size);
    for (Gathered& part : gathered) {
        out.left += std::move(part.left);
        out.fresh += std::move(part.fresh);
        out.made += std::move(part.made);
    }
    out.forms = std::move(forms);
}

// On a storage thread: the posts the removals name are taken out of `posts` (an id not stored is passed
// over) on another storage thread, while the posts left are found with their stored forms (made here for
// any that has none), in two halves side by side, and the document is joined from those forms. The
// forms handed over are given back whole, to be kept.
Swept sweepStored(PostMap posts, QList<PostChange> changes, StoredForms forms)
{
    const std::vector<bool> gone
        = posts.flagsOf(changes, [](const PostChange& change) -> const QString& { return change.id; });
    Swept out;
    if (posts.size() >= takenApartFrom) {
        out.taking.emplace([posts, gone]() mutable {
            posts.takeFlagged(gone);
            return std::move(posts);
        });
    }
    // The posts left and their forms, found in two halves side by side.
    const QList<PostPtr> all = posts.values();
    gatherInto(out, all, gone, std::move(forms), all.size() >= gatheredApartFrom ? 2 : 1);
    if (!out.taking) {
        posts.takeFlagged(gone);
        out.placed.emplace(std::move(posts));
    }
    return out;
}

// The changes placed in the map in order, as one change at a time would place them: a post stored again
// after its removal goes last, as alone; an id not stored is passed over.
void placeChanges(PostMap& posts, const QList<PostChange>& changes)
{
    QSet<QString> removed;
    removed.reserve(changes.size());
    for (const PostChange& change : changes) {
        if (change.post) {
            if (removed.remove(change.id))
                posts.take(change.id);
            posts.insert(change.id, change.post);
        } else {
            removed.insert(change.id);
        }
    }
    posts.takeAll(removed);
}

// On a storage thread: a batch that stores posts (an import's, a join's): the changes placed in a copy of
// the map, and the document made from the forms of the posts it then holds, those that have none made
// here, in a few parts side by side when there are many.
Swept placeStored(PostMap posts, QList<PostChange> changes, StoredForms forms)
{
    placeChanges(posts, changes);
    Swept out;
    const QList<PostPtr> all = posts.values();
    qsizetype cold = 0;
    for (const PostPtr& post : all)
        cold += forms.contains(post.get()) ? 0 : 1;
    const int parts = int(std::clamp<qsizetype>(cold / qsizetype(postsPerPart), 1, 3));
    gatherInto(out, all, std::vector<bool>(static_cast<std::size_t>(all.size()), false), std::move(forms), parts);
    out.placed.emplace(std::move(posts));
    return out;
}

QCoro::Task<void> wroteWhole(std::shared_ptr<PostState> state, QByteArray document, bool logRemoved = false);

// The whole file written from the cache, the log folded in and removed.
QCoro::Task<void> rewrite(std::shared_ptr<PostState> state)
{
    co_await takeWarmed(state);
    // Only the posts that changed since they were last written are encoded, and that happens on a
    // storage thread together with joining the whole array.
    const PostMap& map = *state->cache;
    std::vector<Element> elements;
    elements.reserve(static_cast<std::size_t>(map.size()));
    QList<PostPtr> unknown;
    std::vector<std::size_t> unknownAt;
    QList<QByteArray> madeAhead;
    const QList<PostPtr> inOrder = map.values();
    for (const PostPtr& post : inOrder) {
        const auto known = state->encoded.find(post.get());
        if (known != state->encoded.end()) {
            elements.push_back({ post, known->second.second });
        } else {
            elements.push_back({ post, QByteArray() });
            unknownAt.push_back(elements.size() - 1);
            unknown.push_back(post);
        }
    }
    // Many posts without a form (read from a document of another layout) are encoded in a few parts side
    // by side before the join.
    if (unknown.size() >= 2 * qsizetype(postsPerPart)) {
        std::vector<StorageJob<QList<QByteArray>>> parts;
        const qsizetype count = std::min<qsizetype>(unknown.size() / qsizetype(postsPerPart), 3);
        for (qsizetype part = 0; part < count; ++part) {
            QList<PostPtr> posts = unknown.mid(
                unknown.size() * part / count, unknown.size() * (part + 1) / count - unknown.size() * part / count);
            parts.emplace_back([posts = std::move(posts)] {
                QList<QByteArray> made;
                made.reserve(posts.size());
                for (const PostPtr& post : posts)
                    made.push_back(storedFormOf(*post));
                return made;
            });
        }
        for (const auto& part : parts)
            madeAhead += co_await part.result();
        for (std::size_t at = 0; at < unknownAt.size(); ++at)
            elements[unknownAt[at]].known = madeAhead.at(qsizetype(at));
    }
    auto job = [elements = std::move(elements)] { return encodeElements(elements); };
    EncodedPosts encoded = co_await onStorageThread(std::move(job));
    // A post's stored form is the same whether or not this write succeeds: kept for the next save.
    QList<QByteArray> made = madeAhead.isEmpty() ? std::move(encoded.fresh) : std::move(madeAhead);
    std::optional<StorageJob<StoredForms>> keeping;
    if (keepsForms(*state, encoded.document.size())) {
        keeping.emplace(keepForms(std::exchange(state->encoded, {}), inOrder, std::move(unknown), std::move(made)));
    } else {
        freeOnStorageThread(std::exchange(state->encoded, {}));
        freeOnStorageThread(std::move(made));
    }
    const QByteArray document = std::move(encoded.document);
    std::exception_ptr failed;
    try {
        co_await state->file->writeEncoded(document);
    } catch (...) {
        failed = std::current_exception();
    }
    if (keeping)
        state->encoded = co_await keeping->result();
    if (failed)
        std::rethrow_exception(failed);
    auto finishing = wroteWhole(state, document);
    co_await std::move(finishing);
}

// What follows a whole document written: its content known, the log it folded in removed.
QCoro::Task<void> wroteWhole(std::shared_ptr<PostState> state, QByteArray document, bool logRemoved)
{
    state->content = { document.size(), QByteArray() };
    hashLater(*state, document);
    state->logState = {};
    if (state->stamps.log && !logRemoved) {
        // The file now holds every change of the log. A log left behind names the old content, so no
        // reader applies it again; the next append replaces it.
        auto remove = [fs = state->file->options().fileSystem, path = state->log->path()] {
            try {
                fs->remove(path);
            } catch (const FileSystemException&) { }
        };
        co_await onStorageThread(std::move(remove));
    }
}

// Whether the change goes to the log: the file is large and known as read, the log takes one more
// line, and its end is where its last line ends.
bool appends(const PostState& state, qsizetype line)
{
    if (!state.content.known() || state.content.size < state.policy.appendFrom || !state.logState.clean)
        return false;
    const double share = state.policy.foldAt * static_cast<double>(state.content.size);
    const qint64 room = std::max<qint64>(state.policy.appendFrom, static_cast<qint64>(share));
    // The digest's text is as long whether or not it is made yet.
    const qint64 header = state.logState.present ? 0 : logHeader({ state.content.size, QByteArray(32, '\0') }).size();
    return state.logState.size + header + line <= room;
}

// Stores the one change just placed in the cache: a line of the log, or the whole file. (A change of many
// posts is always stored whole, by `storeBatch`: one replace of the file is what keeps them together.)
QCoro::Task<void> save(std::shared_ptr<PostState> state, QString id, PostPtr placed)
{
    state->saving = true;
    try {
        const QByteArray line = logLine(id, placed);
        bool appended = false;
        if (appends(*state, line.size())) {
            try {
                if (state->logState.present) {
                    co_await state->log->append(line);
                    state->logState.size += line.size();
                } else {
                    co_await knowDigest(state);
                    if (state->content.sha256.isEmpty())
                        throw FileSystemException(FileSystemErrorKind::generic, state->log->path(),
                            QStringLiteral("The content of %1 is not known.").arg(postsWhat));
                    // Begun whole by a rename, replacing any log left for other content.
                    const QByteArray text = logHeader(state->content) + line;
                    co_await state->log->writeEncoded(text);
                    state->logState = { true, text.size(), true };
                }
                appended = true;
            } catch (const FileSystemException&) {
                // Where the log ends is not known now: the whole file is written instead.
                state->logState.clean = false;
            }
        }
        if (!appended)
            co_await rewrite(state);
    } catch (...) {
        state->saving = false;
        throw;
    }
    state->saving = false;
    state->stamps = stampsOf(*state);
}

// One change, under the lock: the posts as they are now, the change placed, saved, undone on failure.
QCoro::Task<void> applyPostChange(std::shared_ptr<PostState> state, QString id, PostPtr placed)
{
    startWarming(*state);
    JsonDocumentAccess::Body body = [state, id, placed]() -> QCoro::Task<void> {
        co_await current(state);
        const std::optional<PostPtr> previous = state->cache->value(id);
        if (placed)
            state->cache->insert(id, placed);
        else
            state->cache->take(id);
        reorder(*state, previous, placed);
        try {
            co_await save(state, id, placed);
        } catch (...) {
            if (state->cache)
                restoreEntry(*state->cache, id, previous, placed);
            ++state->revision;
            forgetOrder(*state);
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
        co_await current(state);
        const std::optional<PostPtr> previous = state->cache->value(id);
        const PostPtr stored = previous.value_or(nullptr);
        const PostPtr placed = co_await change(stored);
        outcome->first = placed ? placed : stored;
        if (!placed)
            co_return;
        if (!state->cache)
            throw PelmoraException(QStringLiteral("The posts changed while they were being updated."));
        state->cache->insert(id, placed);
        reorder(*state, previous, placed);
        try {
            co_await save(state, id, placed);
        } catch (...) {
            if (state->cache)
                restoreEntry(*state->cache, id, previous, placed);
            ++state->revision;
            forgetOrder(*state);
            throw;
        }
        outcome->second = true;
    };
    co_await state->file->exclusive(std::move(body));
    if (outcome->second)
        state->stream.notify();
    co_return outcome->first;
}

bool onlyRemovals(const QList<PostChange>& changes)
{
    return std::none_of(changes.cbegin(), changes.cend(), [](const PostChange& change) { return bool(change.post); });
}

// A batch of many changes under the lock (a sweep's removals, an import's or a join's posts): the posts
// it leaves and their document are made on a storage thread, out of the map as it was (`before`, shared,
// so handing it over copies nothing), the changes (shared too) and the forms handed over whole, and
// written in the same step, with no wait on the loop between the making and the writing. The loop only
// swaps in what they made. A failed write puts `before` back and rethrows.
// `atOnce`: decided on the posts as last read, before the lock, which the write's own job takes (see
// JsonFile::writeMadeAtOnce) when it is free and the files are still the ones read. Answers false, having
// changed nothing, when they are not: the batch is then for `exclusive`.
QCoro::Task<bool> storeBatch(std::shared_ptr<PostState> state, PostMap before, QList<PostChange> changes, bool atOnce)
{
    co_await takeWarmed(state);
    // Filled on the storage thread, read here once the write is done.
    const auto swept = std::make_shared<Swept>();
    // Handed to the job, and taken back when it makes nothing.
    const auto handed = std::make_shared<StoredForms>(std::exchange(state->encoded, {}));
    auto make = [swept, posts = before, changes, handed, removals = onlyRemovals(changes),
                    many = before.size() + changes.size() >= takenApartFrom]() mutable {
        *swept = removals ? sweepStored(std::move(posts), std::move(changes), std::move(*handed))
                          : placeStored(std::move(posts), std::move(changes), std::move(*handed));
        // The forms of the posts left are kept while the file is written (or at once, when they are few).
        if (many)
            swept->keeping.emplace(keepForms(std::move(swept->forms), std::exchange(swept->left, {}),
                std::exchange(swept->fresh, {}), std::exchange(swept->made, {})));
        else
            swept->kept.emplace(keptForms(std::move(swept->forms), std::exchange(swept->left, {}),
                std::exchange(swept->fresh, {}), std::exchange(swept->made, {})));
        return swept->document;
    };
    // The write is the lock's last file step: the log it folds in is removed, and the files' stamps taken,
    // in its job, before the lock is let go there; none is looked at after that.
    struct Finished {
        std::optional<Stamps> stamps;
    };
    const auto finished = std::make_shared<Finished>();
    auto then
        = [finished, removeLog = state->stamps.log.has_value(), postsFs = state->file->options().fileSystem,
              postsPath = state->file->path(), logFs = state->log->options().fileSystem, logPath = state->log->path()] {
              // The file now holds every change of the log. A log left behind names the old content, so no
              // reader applies it again; the next append replaces it.
              try {
                  if (removeLog)
                      logFs->remove(logPath);
              } catch (const FileSystemException&) { }
              // Stamps that cannot be taken are none: the files are then read again before the next change.
              try {
                  finished->stamps = Stamps { postsFs->stamp(postsPath), logFs->stamp(logPath) };
              } catch (const FileSystemException&) { }
          };
    std::exception_ptr failed;
    bool written = false;
    try {
        if (atOnce) {
            auto fresh = [expected = state->stamps, postsFs = state->file->options().fileSystem,
                             postsPath = state->file->path(), logFs = state->log->options().fileSystem,
                             logPath = state->log->path()] {
                try {
                    return Stamps { postsFs->stamp(postsPath), logFs->stamp(logPath) } == expected;
                } catch (const FileSystemException&) {
                    return false;
                }
            };
            auto writing = state->file->writeMadeAtOnce(std::move(fresh), std::move(make), std::move(then));
            if (!co_await std::move(writing)) {
                state->encoded = std::move(*handed);
                co_return false;
            }
        } else {
            auto writing = state->file->writeMadeLast(std::move(make), std::move(then));
            co_await std::move(writing);
        }
        written = true;
    } catch (...) {
        failed = std::current_exception();
    }
    bool swapped = false;
    if (swept->placed) {
        state->cache = std::move(*swept->placed);
        swapped = true;
    } else if (swept->taking) {
        try {
            auto taken = swept->taking->result();
            PostMap left = co_await std::move(taken);
            state->cache = std::move(left);
            swapped = true;
        } catch (...) {
            if (!failed)
                failed = std::current_exception();
        }
    }
    ++state->revision;
    forgetOrder(*state);
    if (written) {
        state->saving = swapped;
        // The posts are stored whatever follows: a log left behind names the old content and is never applied.
        try {
            auto finishing = wroteWhole(state, swept->document, true);
            co_await std::move(finishing);
        } catch (...) { }
        state->saving = false;
    }
    if (swept->keeping) {
        auto kept = swept->keeping->result();
        state->encoded = co_await std::move(kept);
    } else if (swept->kept) {
        state->encoded = std::move(*swept->kept);
    }
    if (!keepsForms(*state, swept->document.size()))
        freeOnStorageThread(std::exchange(state->encoded, {}));
    if (written && !swapped) {
        // Stored, but the posts left could not be made here: they are read from the file again.
        state->cache.reset();
        failed = nullptr;
    }
    if (failed) {
        state->cache = before;
        ++state->revision;
        forgetOrder(*state);
        std::rethrow_exception(failed);
    }
    if (swapped)
        state->stamps = finished->stamps.value_or(Stamps {});
    freeOnStorageThread(std::move(before));
    co_return true;
}

// A decision made on the posts as last read, before the lock; it stands for the batch while the files
// hold them still.
struct EarlyBatch {
    QList<PostChange> changes;
    quint64 revision = 0;
};

// Many changes decided on the posts as they stand under the lock, stored by one save. The posts are read
// first when they were not yet (as any look at them reads them, without the lock); while the files are still
// the ones read, the changes are decided on at once, and many of them are stored by one storage job that
// takes the lock and finds the files so still. `decide` is asked again only when another process changed
// them in between.
QCoro::Task<QList<PostChange>> applyPostBatch(std::shared_ptr<PostState> state, PostBatch decide)
{
    auto outcome = std::make_shared<QList<PostChange>>();
    auto early = std::make_shared<std::optional<EarlyBatch>>();
    if (!state->cache)
        co_await current(state);
    // Only while the files are the ones read: a change another process made since is decided on under
    // the lock alone. With no file, only while nothing is cached (a folder that never held posts): posts
    // cached over a removed file are for the locked way, which writes them back whole.
    const bool still
        = state->cache && (state->stamps.posts || state->cache->isEmpty()) && stampsOf(*state) == state->stamps;
    if (still) {
        const PostMap& cached = *state->cache;
        const PostLookup lookup = [&cached](const QString& id) { return cached.value(id).value_or(nullptr); };
        early->emplace(EarlyBatch { decide(lookup), state->revision });
        const QList<PostChange>& changes = (*early)->changes;
        if (changes.size() > 1) {
            auto storing = storeBatch(state, PostMap(cached), changes, true);
            if (co_await std::move(storing)) {
                state->stream.notify();
                co_return changes;
            }
        }
    }
    JsonDocumentAccess::Body body = [state, decide, outcome, early]() -> QCoro::Task<void> {
        co_await current(state);
        if (!state->cache)
            throw PelmoraException(QStringLiteral("The posts changed while they were being updated."));
        const PostMap& cached = *state->cache;
        const PostLookup lookup = [&cached](const QString& id) { return cached.value(id).value_or(nullptr); };
        // The posts decided on are the ones stored unless they were read again since.
        QList<PostChange> changes
            = *early && (*early)->revision == state->revision ? (*early)->changes : decide(lookup);
        if (changes.isEmpty())
            co_return;
        if (changes.size() == 1) {
            const PostChange only = changes.front();
            const std::optional<PostPtr> previous = state->cache->value(only.id);
            if (only.post)
                state->cache->insert(only.id, only.post);
            else
                state->cache->take(only.id);
            reorder(*state, previous, only.post);
            startWarming(*state, true);
            try {
                co_await save(state, only.id, only.post);
            } catch (...) {
                if (state->cache)
                    restoreEntry(*state->cache, only.id, previous, only.post);
                ++state->revision;
                forgetOrder(*state);
                throw;
            }
            *outcome = std::move(changes);
            co_return;
        }
        // The whole map as it was is handed over (its values are shared, so this copies no post): a failed
        // save puts it back, and nothing else changes the cache while this change runs. What the batch
        // removes is never encoded, and what it places is encoded in parts when there are many.
        auto storing = storeBatch(state, *state->cache, changes, false);
        co_await std::move(storing);
        *outcome = std::move(changes);
    };
    co_await state->file->exclusive(std::move(body));
    if (!outcome->isEmpty())
        state->stream.notify();
    co_return std::move(*outcome);
}

QCoro::Task<PostMap> serialCurrent(std::shared_ptr<PostState> state)
{
    return state->queue.run([state]() { return current(state); });
}

QCoro::Task<PostMap> load(std::shared_ptr<PostState> state)
{
    // While a save runs the cache already holds the change being saved: answer at once.
    if (state->cache && state->saving)
        co_return PostMap(*state->cache);
    co_return co_await serialCurrent(state);
}

// The posts as `load` gives them, with the revision of the cache they are a copy of (none when they
// are not).
struct Snapshot {
    PostMap posts;
    std::optional<quint64> revision;
};

// Inside the queue's turn, where nothing changes the cache between the load and the look at it.
QCoro::Task<Snapshot> snapshotNow(std::shared_ptr<PostState> state)
{
    PostMap posts = co_await current(state);
    std::optional<quint64> revision;
    if (state->cache)
        revision = state->revision;
    co_return Snapshot { std::move(posts), revision };
}

QCoro::Task<Snapshot> loadSnapshot(std::shared_ptr<PostState> state)
{
    if (state->cache && state->saving)
        co_return Snapshot { PostMap(*state->cache), state->revision };
    // Named locals: GCC 12 destroys a temporary inside a co_await expression twice.
    auto job = [state]() { return snapshotNow(state); };
    auto running = state->queue.run(std::move(job));
    co_return co_await std::move(running);
}

QCoro::Task<void> reloadNow(std::shared_ptr<PostState> state)
{
    // The stamps say whether the files are the ones last read or written; when they are, the cache and
    // the stored forms made for it stay.
    co_await current(state);
}

} // namespace

JsonPostRepository::JsonPostRepository(std::shared_ptr<JsonFile> file, PostLogPolicy policy)
    : m_state(std::make_shared<PostState>())
{
    // Tried once per change: a log that cannot be written falls back to the whole file, which retries.
    m_state->log = std::make_shared<JsonFile>(file->path() + QStringLiteral(".log"), 1, file->options());
    m_state->file = std::move(file);
    m_state->policy = policy;
}

JsonPostRepository::~JsonPostRepository() = default;

QCoro::Task<QList<PostPtr>> JsonPostRepository::all()
{
    auto state = m_state;
    const Snapshot loaded = co_await loadSnapshot(state);
    // The list kept for the cache answers only for the very state of it just loaded.
    if (!loaded.revision || *loaded.revision != state->revision)
        co_return sortedByUpdate(loaded.posts.values());
    if (!state->newestFirst)
        startOrder(*state, loaded.posts);
    // A copy of its own: QCoro's task moves from what `co_return` is given.
    QList<PostPtr> listed = *state->newestFirst;
    co_return listed;
}

QCoro::Task<PostListing> JsonPostRepository::listing(std::optional<quint64> since)
{
    auto state = m_state;
    const Snapshot loaded = co_await loadSnapshot(state);
    PostListing out;
    if (!loaded.revision || *loaded.revision != state->revision) {
        out.posts = sortedByUpdate(loaded.posts.values());
        co_return out;
    }
    out.revision = state->revision;
    if (since && state->newestFirst && state->stepsFrom && *since >= *state->stepsFrom && *since <= state->revision) {
        QList<PostListStep> steps;
        for (const auto& [revision, step] : state->steps) {
            if (revision > *since)
                steps.append(step);
        }
        out.steps = std::move(steps);
        co_return out;
    }
    if (!state->newestFirst)
        startOrder(*state, loaded.posts);
    out.posts = *state->newestFirst;
    co_return out;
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

QCoro::Task<QList<PostChange>> JsonPostRepository::changeMany(PostBatch decide)
{
    auto state = m_state;
    return state->queue.run([state, decide]() { return applyPostBatch(state, decide); });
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

QCoro::Task<PostListing> PostRepository::listing(std::optional<quint64>)
{
    PostListing out;
    auto loading = all();
    out.posts = co_await std::move(loading);
    co_return out;
}

QCoro::Task<QList<PostChange>> PostRepository::changeMany(PostBatch decide)
{
    const QList<PostPtr> posts = co_await all();
    QHash<QString, PostPtr> byId;
    byId.reserve(posts.size());
    for (const PostPtr& post : posts)
        byId.insert(post->id, post);
    const PostLookup lookup = [&byId](const QString& id) { return byId.value(id); };
    const QList<PostChange> changes = decide(lookup);
    for (const PostChange& change : changes) {
        if (change.post)
            co_await upsert(change.post);
        else
            co_await delete_(change.id);
    }
    co_return changes;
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

QCoro::Task<QList<PostChange>> InMemoryPostRepository::changeMany(PostBatch decide)
{
    QHash<QString, PostPtr> byId;
    for (const PostPtr& p : std::as_const(m_posts))
        byId.insert(p->id, p);
    const PostLookup lookup = [&byId](const QString& id) { return byId.value(id); };
    const QList<PostChange> changes = decide(lookup);
    for (const PostChange& change : changes) {
        auto it = std::find_if(m_posts.begin(), m_posts.end(), [&](const PostPtr& p) { return p->id == change.id; });
        if (!change.post) {
            if (it != m_posts.end())
                m_posts.erase(it);
        } else if (it != m_posts.end()) {
            *it = change.post;
        } else {
            m_posts.push_back(change.post);
        }
    }
    if (!changes.isEmpty())
        m_changes.notify();
    co_return changes;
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
