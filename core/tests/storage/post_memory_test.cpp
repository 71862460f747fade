#include "storage/json_file.h"
#include "storage/post_repository.h"
#include "storage/storage_worker.h"

#include "wait_for.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstddef>
#include <malloc.h>
#include <string>

// AddressSanitizer's count of the bytes the process holds, when the process runs under it (the test's own
// code is built without it, so it cannot tell at compile time).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace pelmora {
namespace {

// The bytes the process's allocator hands out now, over every thread.
std::size_t heldBytes()
{
    if (__sanitizer_get_current_allocated_bytes)
        return __sanitizer_get_current_allocated_bytes();
    return mallinfo2().uordblks;
}

// Whether a thread of the storage pools is still in the process. A pool's threads carry its name.
bool aStorageThreadRemains()
{
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue; // the thread has just gone
        const QByteArray name = comm.readAll().trimmed();
        if (name == "storage" || name == "storage-release")
            return true;
    }
    return false;
}

// What the storage threads were given is done and let go of. Waiting for the pools ends their threads;
// a thread that ends hands its count of bytes to AddressSanitizer's count of ended threads as it leaves,
// after the pool has let go of it, and a reading taken meanwhile counts its bytes twice. So the threads
// are waited for until they have left the process.
void settle()
{
    storageThreadPool()->waitForDone();
    storageReleasePool()->waitForDone();
    while (aStorageThreadRemains())
        QThread::msleep(1);
}

// A post as a person's library holds them after some weeks of use: its own words, two photos with their
// descriptions, three networks that have it.
Post libraryPost(int i)
{
    Post p;
    p.id = QStringLiteral("0190f1c2-7a3b-7c4d-8e9f-%1").arg(i, 12, 10, QLatin1Char('0'));
    p.text = QStringLiteral("Morning light over the harbour, post %1: ferries leaving one by one.\n\n"
                            "Café au lait, a croissant, and the first draft of the week's thread. #harbour #morning")
                 .arg(i);
    p.createdAt = DateTime::utc(2026, 12, 16, 8, 15, 30, 123).toLocal();
    p.updatedAt = DateTime::utc(2026, 12, 16, 8, 17, 2, 456).toLocal() - std::chrono::minutes(10 * i);
    for (int n = 0; n < 2; ++n) {
        MediaAttachment m;
        m.id = QStringLiteral("0193a1b2-7c3d-7e4f-8a9b-%1").arg(i * 10 + n, 12, 10, QLatin1Char('0'));
        m.path = QStringLiteral("media/") + m.id + QStringLiteral(".jpg");
        m.mimeType = QStringLiteral("image/jpeg");
        m.sizeBytes = 2483917 + n;
        m.width = 4032;
        m.height = 3024;
        m.altText = QStringLiteral("Photo %1 of post %2: ferries crossing the harbour at sunrise.").arg(n).arg(i);
        m.fileName = QStringLiteral("IMG_%1.jpg").arg(i * 10 + n);
        p.media.append(m);
    }
    p.language = QStringLiteral("en");
    p.tags = { QStringLiteral("harbour"), QStringLiteral("morning") };
    p.status = PostStatus::published;
    for (const char* network : { "mastodon", "bluesky", "threads" }) {
        PostTarget t;
        t.accountId = QString::fromLatin1(network) + QStringLiteral("-acct-1");
        t.status = TargetStatus::published;
        t.attempts = 1;
        t.lastAttemptAt = DateTime::utc(2026, 12, 16, 8, 20).toLocal();
        PublishOkDetails details;
        details.remoteUrl = QStringLiteral("https://%1.example/p/%2").arg(QString::fromLatin1(network)).arg(i);
        t.result = PublishResult::ok(DateTime::utc(2026, 12, 16, 8, 20), QString::number(1000000 + i), details);
        p.targets.append(t);
    }
    return p;
}

// "posts.json" with `count` library posts, as the store writes it.
std::string libraryDocument(int count)
{
    std::string out;
    StoredText text(out);
    text.put('[');
    for (int i = 0; i < count; ++i) {
        text.put(i == 0 ? std::string_view() : std::string_view(","));
        text.breakLine(1);
        appendStoredRecord(text, libraryPost(i), 1);
    }
    text.put(std::string_view("\n]"));
    return out;
}

void writeFile(const QString& path, const std::string& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
}

std::string readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

QList<Json> jsonOf(const QList<PostPtr>& posts)
{
    QList<Json> out;
    for (const PostPtr& post : posts)
        out.push_back(post->toJson());
    return out;
}

// What a library's posts hold once loaded, and what the store holds beside them, in bytes a post. The
// allocator's own count of the bytes handed out (with AddressSanitizer, each block's guard bytes
// included), after the storage threads are done: no clock is read.
struct Holding {
    std::size_t posts = 0;
    std::size_t beside = 0;
};

Holding holdingOf(const QString& path, int count)
{
    settle();
    const std::size_t before = heldBytes();
    std::size_t withStore = 0;
    QList<PostPtr> posts;
    {
        JsonPostRepository repo(std::make_shared<JsonFile>(path, 20));
        posts = testing::waitForTask(repo.all());
        EXPECT_EQ(posts.size(), count);
        settle();
        withStore = heldBytes() - before;
    }
    settle();
    const std::size_t alone = heldBytes() - before;
    return { alone / std::size_t(count), (withStore - alone) / std::size_t(count) };
}

// A large library is read into what its lists and screens need: the posts, and beside them the store's
// order and a few words of bookkeeping a post, not a second copy of each post's stored text (about
// 2.5 KB a post here). The posts themselves hold their photos' and networks' fields without room for
// what most posts lack (a made copy's or a sound file's own fields, an article, a poll, a network's error, a
// result's thread, series and further ids, a target's own edits), and share the texts a library repeats
// (account ids, file types, language, tags). The bound is close above what a post takes: holding either a
// result's or an attachment's rare fields inline again takes a post past it.
TEST(PostMemory, ALoadedLibraryHoldsItsPostsOnce)
{
    constexpr int count = 2000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("posts.json"));
    const std::string document = libraryDocument(count);
    writeFile(path, document);
    ASSERT_GT(qint64(document.size()), PostLogPolicy {}.appendFrom);

    const Holding held = holdingOf(path, count);
    std::printf("a post %zu bytes, beside it %zu; its stored text %zu\n", held.posts, held.beside,
        document.size() / std::size_t(count));
    EXPECT_LT(held.beside, 256u);
    EXPECT_LT(held.posts, 3400u);
}

// Without the stored forms the store writes the very same files: a batch rewrites the whole document, a
// single change goes to the log and the fold that follows writes the document whole again, each read back
// as the posts that were stored.
TEST(PostMemory, ALargeLibraryWritesWhatItDidWithItsStoredForms)
{
    constexpr int count = 400;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("posts.json"));
    writeFile(path, libraryDocument(count));
    QList<Post> expected;
    for (int i = 0; i < count; ++i)
        expected.push_back(libraryPost(i));
    const auto documentOf = [](const QList<Post>& posts) {
        std::string out;
        StoredText text(out);
        text.put('[');
        for (qsizetype i = 0; i < posts.size(); ++i) {
            text.put(i == 0 ? std::string_view() : std::string_view(","));
            text.breakLine(1);
            appendStoredRecord(text, posts.at(i), 1);
        }
        text.put(std::string_view("\n]"));
        return out;
    };
    const auto edited = [](Post post, const QString& words) {
        post.text = words;
        return post;
    };

    {
        // Every file counts as large, and logs up to twice its size: a single change goes to the log.
        JsonPostRepository repo(std::make_shared<JsonFile>(path, 20), PostLogPolicy { 1, 2.0 });
        ASSERT_EQ(testing::waitForTask(repo.all()).size(), count);
        expected[7] = edited(expected[7], QStringLiteral("Edited in a batch."));
        expected[300] = edited(expected[300], QStringLiteral("Edited in the same batch."));
        const QList<PostChange> batch = {
            { expected[7].id, std::make_shared<const Post>(expected[7]) },
            { expected[300].id, std::make_shared<const Post>(expected[300]) },
        };
        testing::waitForTask(repo.changeMany([batch](const PostLookup&) { return batch; }));
        settle();
        EXPECT_EQ(readFile(path), documentOf(expected));

        expected[12] = edited(expected[12], QStringLiteral("Edited alone."));
        testing::waitForTask(repo.upsert(std::make_shared<const Post>(expected[12])));
        EXPECT_TRUE(QFile::exists(path + QStringLiteral(".log")));
        EXPECT_EQ(jsonOf(testing::waitForTask(repo.all())), jsonOf([&] {
            QList<PostPtr> out;
            for (const Post& p : expected)
                out.push_back(std::make_shared<const Post>(p));
            return sortedByUpdate(out);
        }()));
    }
    {
        // Read again with the log; with no room left in the log, the next change folds it into the file.
        JsonPostRepository repo(std::make_shared<JsonFile>(path, 20), PostLogPolicy { 1, 0.0 });
        ASSERT_EQ(testing::waitForTask(repo.all()).size(), count);
        expected[0] = edited(expected[0], QStringLiteral("Edited after the read."));
        testing::waitForTask(repo.upsert(std::make_shared<const Post>(expected[0])));
        settle();
        EXPECT_FALSE(QFile::exists(path + QStringLiteral(".log")));
        EXPECT_EQ(readFile(path), documentOf(expected));
    }
}

} // namespace
} // namespace pelmora
