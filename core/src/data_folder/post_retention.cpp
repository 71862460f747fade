/*
 * Decides when a post may be deleted and which media file names it still refers to. The status
 * checks build on each other, from a released target through a reached network to a complete post,
 * and `expiredPosts` applies them to the retention setting. The name gatherers all reduce paths
 * with `mediaFileName`, so their results can be compared. Nothing is kept between calls, and the
 * time comes in as `now`.
 */
#include "data_folder/post_retention.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

namespace {

using namespace std::chrono_literals;

void collectFileNames(const Json& value, QSet<QString>& names)
{
    // Any text with a dot counts, even a sentence: a surplus name can only spare a file, while a
    // missed one could let a file in use be deleted.
    if (value.is_string()) {
        const QString text = toQString(value.get<std::string>());
        if (text.contains(u'.'))
            names.insert(mediaFileName(text));
    } else if (value.is_object() || value.is_array()) {
        for (const Json& item : value)
            collectFileNames(item, names);
    }
}

// The text of the JSON string that begins at `at` (its opening quote) in the stored form, and where it
// ends (after its closing quote).
std::string_view storedStringAt(std::string_view text, std::size_t at, std::size_t& end, bool& escaped)
{
    escaped = false;
    std::size_t i = at + 1;
    while (i < text.size() && text[i] != '"') {
        // The character after a backslash is stepped over, so the `\"` inside `"a\"b"` does not
        // end the string.
        if (text[i] == '\\') {
            escaped = true;
            ++i;
        }
        ++i;
    }
    // Without a closing quote `i` stops at or just past the end of the text, so the end is clamped
    // to its size.
    end = std::min(i + 1, text.size());
    return text.substr(at, end - at);
}

} // namespace

bool isPostSettled(const Post& post)
{
    return post.status != PostStatus::draft && post.status != PostStatus::publishing && !post.targets.isEmpty();
}

bool isReleasedByPlatform(const PostTarget& target, DateTime now)
{
    // A held target needs a result to count. With no scheduled time it counts as released at once,
    // and a time equal to `now` has already come.
    return target.status == TargetStatus::heldByPlatform && target.result
        && (!target.result->extras->scheduledFor || !target.result->extras->scheduledFor->isAfter(now));
}

bool reachedNetwork(const PostTarget& target, DateTime now)
{
    return target.status == TargetStatus::published || target.status == TargetStatus::handedOff
        || isReleasedByPlatform(target, now);
}

bool isPostComplete(const Post& post, DateTime now)
{
    if (!isPostSettled(post))
        return false;
    // Skipped targets pass the loop but do not set this: published plus skipped is complete, while
    // a post with only skipped targets is not.
    bool reached = false;
    for (const PostTarget& target : post.targets) {
        if (!reachedNetwork(target, now) && target.status != TargetStatus::skipped)
            return false;
        reached = reached || reachedNetwork(target, now);
    }
    return reached;
}

QList<PostPtr> expiredPosts(const QList<PostPtr>& posts, PublishedPostRetention retention, DateTime now)
{
    // Stays empty for `discardOnCompletion`, which selects the branch without a waiting time
    // below.
    std::optional<std::chrono::seconds> period;
    switch (retention) {
    case PublishedPostRetention::discardOnCompletion:
        break;
    case PublishedPostRetention::retainSevenDays:
        period = 604800s;
        break;
    case PublishedPostRetention::retainThirtyDays:
        period = 2592000s;
        break;
    case PublishedPostRetention::retainIndefinitely:
        return {};
    }
    QList<PostPtr> expired;
    for (const PostPtr& post : posts) {
        if (!post)
            continue;
        if (!period) {
            // Here a skipped target keeps the post, whereas the branch with a period accepts it
            // through `isPostComplete`. `all_of` is true for an empty list, so `isPostSettled` is
            // also needed to keep posts without targets.
            const bool allReached = std::all_of(post->targets.cbegin(), post->targets.cend(),
                [&](const PostTarget& t) { return reachedNetwork(t, now); });
            if (isPostSettled(*post) && allReached)
                expired.append(post);
        } else if (isPostComplete(*post, now) && now - post->updatedAt >= *period) {
            // The age runs from the last update, not from publishing, and the limit is inclusive:
            // with seven days, a post updated exactly 604800 seconds ago goes.
            expired.append(post);
        }
    }
    return expired;
}

QString mediaFileName(const QString& path)
{
    // After the last separator of either kind (the whole path without one).
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    // `lastIndexOf` gives -1 when nothing is found, so the cut then starts at 0.
    // `C:\Media/Cat.PNG` becomes `cat.png`; a name looked up in these sets must be lowered the
    // same way.
    return path.mid(slash + 1).toLower();
}

// Looks in the same three places, under the same conditions, as `audioCoverPaths`; a change to one
// must be made in the other or their answers part.
bool hasAudioCoverPath(const Post& post)
{
    for (const MediaAttachment& media : post.media) {
        if (media.extras->audioTags && media.extras->audioTags->coverPath
            && !media.extras->audioTags->coverPath->isEmpty())
            return true;
    }
    for (const auto& entry : post.audioDetails) {
        if (entry.second.coverPath && !entry.second.coverPath->isEmpty())
            return true;
    }
    for (const PostTarget& target : post.targets) {
        const Json& extra = target.overrides->extra;
        if (!extra.is_object())
            continue;
        const auto thumbnail = extra.find("thumbnail");
        if (thumbnail == extra.end() || !thumbnail->is_object())
            continue;
        // The type is checked before `get_ref`, which throws on a value that is not a string.
        const auto path = thumbnail->find("path");
        if (path != thumbnail->end() && path->is_string() && !path->get_ref<const std::string&>().empty())
            return true;
    }
    return false;
}

// A cover named in several places is listed each time.
QStringList audioCoverPaths(const Post& post)
{
    QStringList paths;
    for (const MediaAttachment& media : post.media) {
        if (media.extras->audioTags && media.extras->audioTags->coverPath
            && !media.extras->audioTags->coverPath->isEmpty())
            paths.append(*media.extras->audioTags->coverPath);
    }
    for (const auto& entry : post.audioDetails) {
        const AudioTags& tags = entry.second;
        if (tags.coverPath && !tags.coverPath->isEmpty())
            paths.append(*tags.coverPath);
    }
    for (const PostTarget& target : post.targets) {
        const Json& extra = target.overrides->extra;
        if (!extra.is_object())
            continue;
        const auto thumbnail = extra.find("thumbnail");
        if (thumbnail == extra.end() || !thumbnail->is_object())
            continue;
        const auto path = thumbnail->find("path");
        if (path != thumbnail->end() && path->is_string() && !path->get<std::string>().empty())
            paths.append(toQString(path->get<std::string>()));
    }
    return paths;
}

QSet<QString> referencedFileNamesOf(const Post& post)
{
    std::string stored;
    {
        // The block destroys `out` before `text` views `stored`, since a later write could move
        // the string's buffer and leave the view dangling.
        StoredText out(stored);
        appendStoredRecord(out, post, 0);
    }
    const std::string_view text(stored);
    QSet<QString> names;
    for (std::size_t at = text.find('"'); at != std::string_view::npos; at = text.find('"', at)) {
        std::size_t end = 0;
        bool escaped = false;
        const std::string_view token = storedStringAt(text, at, end, escaped);
        // Moves past the closing quote, so the next search finds an opening one. In `"path":
        // "a/B.png"` the first token is dropped for its colon and the second gives `b.png`.
        at = end;
        // A key is followed by ": "; only values are looked at, as in the document. The stored form never
        // escapes a ".".
        if (end < text.size() && text[end] == ':')
            continue;
        const std::string_view value = token.substr(1, token.size() >= 2 ? token.size() - 2 : 0);
        if (value.find('.') == std::string_view::npos)
            continue;
        const QString decoded = escaped ? toQString(Json::parse(token).get<std::string>())
                                        : QString::fromUtf8(value.data(), qsizetype(value.size()));
        names.insert(mediaFileName(decoded));
    }
    return names;
}

QSet<QString> referencedFileNames(const QList<Json>& values)
{
    QSet<QString> names;
    for (const Json& value : values)
        collectFileNames(value, names);
    return names;
}

} // namespace pelmora
