#include "storage/json_file.h"
#include "storage/post_repository.h"
#include "storage/record_list.h"

#include "faulty_file_system.h"
#include "recording_delay.h"
#include "virtual_time.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <random>
#include <string>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::FaultyFileSystem;
using testing::waitForTask;
using Op = FaultyFileSystem::Op;

PostPtr post(
    const char* id, int minute, PostStatus status = PostStatus::draft, std::optional<DateTime> at = std::nullopt)
{
    Post p;
    p.id = QString::fromLatin1(id);
    p.text = QStringLiteral("Text of ") + p.id;
    p.createdAt = DateTime::utc(2026, 12, 1).toLocal();
    p.updatedAt = DateTime::utc(2026, 12, 1, 10, minute).toLocal();
    p.status = status;
    p.scheduledAt = at;
    return std::make_shared<const Post>(p);
}

QStringList idsOf(const QList<PostPtr>& posts)
{
    QStringList out;
    for (const auto& p : posts)
        out.push_back(p->id);
    return out;
}

struct PostRepositoryTest : ::testing::Test {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("data/posts.json"));
    std::shared_ptr<FaultyFileSystem> fs = std::make_shared<FaultyFileSystem>();
    testing::RecordingDelay delay;
    JsonPostRepository repo { std::make_shared<JsonFile>(path, 20, JsonFileOptions { fs, delay.delay() }) };
    int events = 0;

    PostRepositoryTest()
    {
        QObject::connect(&repo.changes(), &ChangeStream::changed, [this] { ++events; });
    }
    int drainedEvents()
    {
        testing::drainEvents();
        return events;
    }
    void writeElsewhere(const QList<PostPtr>& posts)
    {
        // Another writer of the folder (the background task) with its own store.
        JsonPostRepository other(std::make_shared<JsonFile>(path, 20));
        for (const auto& p : posts)
            waitForTask(other.upsert(p));
    }
    Json stored() { return waitForTask(JsonFile(path, 20).read()).value_or(Json()); }
};

TEST_F(PostRepositoryTest, MissingFileIsEmptyAndTheFirstUpsertWritesOneElement)
{
    EXPECT_TRUE(waitForTask(repo.all()).isEmpty());
    const PostPtr p = post("p1", 1);
    waitForTask(repo.upsert(p));
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_EQ(waitForTask(repo.get(QStringLiteral("p1"))), p); // the very object stored
    EXPECT_EQ(drainedEvents(), 1);
}

TEST_F(PostRepositoryTest, OrderAndDuePosts)
{
    const DateTime now = DateTime::utc(2026, 12, 2, 12);
    waitForTask(repo.upsert(post("old", 1, PostStatus::scheduled, now - 1h)));
    waitForTask(repo.upsert(post("new", 9, PostStatus::scheduled, now - 2h)));
    waitForTask(repo.upsert(post("later", 5, PostStatus::scheduled, now + 1h)));
    waitForTask(repo.upsert(post("untimed", 6, PostStatus::scheduled)));
    waitForTask(repo.upsert(post("draft", 7, PostStatus::draft, now - 3h)));
    EXPECT_EQ(idsOf(waitForTask(repo.all())).first(), QStringLiteral("new"));
    EXPECT_EQ(idsOf(waitForTask(repo.due(now))), (QStringList { QStringLiteral("new"), QStringLiteral("old") }));
    EXPECT_EQ(idsOf(waitForTask(repo.due(now - 1h))), (QStringList { QStringLiteral("new"), QStringLiteral("old") }));
    // The joined encodings of the posts are exactly the stored form of the whole list, in map order.
    waitForTask(repo.upsert(post("old", 2, PostStatus::draft)));
    waitForTask(repo.delete_(QStringLiteral("later")));
    Json expected = Json::array();
    for (const char* id : { "old", "new", "untimed", "draft" })
        expected.push_back(waitForTask(repo.get(QString::fromLatin1(id)))->toJson());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), encodeJsonBytes(expected));
    waitForTask(repo.delete_(QStringLiteral("old")));
    waitForTask(repo.delete_(QStringLiteral("new")));
    waitForTask(repo.delete_(QStringLiteral("untimed")));
    waitForTask(repo.delete_(QStringLiteral("draft")));
    QFile empty(path);
    ASSERT_TRUE(empty.open(QIODevice::ReadOnly));
    EXPECT_EQ(empty.readAll(), QByteArray("[]"));
}

/// A follower of the list as a screen's store follows it: brought forward by the steps when they are
/// given, else taking it whole.
struct ListFollower {
    QList<PostPtr> posts;
    std::optional<quint64> revision;
    int wholeLists = 0;

    void follow(PostRepository& repo)
    {
        PostListing listed = waitForTask(repo.listing(revision));
        if (listed.steps) {
            EXPECT_TRUE(listed.posts.isEmpty());
            for (const PostListStep& step : *listed.steps) {
                if (step.removedAt >= 0) {
                    ASSERT_LT(step.removedAt, posts.size());
                    posts.remove(step.removedAt);
                }
                if (step.placed) {
                    ASSERT_GE(step.placedAt, 0);
                    ASSERT_LE(step.placedAt, posts.size());
                    posts.insert(step.placedAt, step.placed);
                }
            }
        } else {
            posts = listed.posts;
            ++wholeLists;
        }
        revision = listed.revision;
    }
};

TEST_F(PostRepositoryTest, TheListFollowsEveryChangeAsASortOfTheWholeMapWould)
{
    // Two followers besides: one told of every change, one of every fourth; both must hold the very list
    // answered, whether stepped forward or taken whole.
    ListFollower everyChange;
    ListFollower someChanges;
    int steppedRounds = 0;
    // What the store must answer: the posts in the order they were first stored (a removed one that comes
    // back goes last), newest change first, equals in that order.
    QList<PostPtr> inOrder;
    const auto expected = [&inOrder] { return idsOf(sortedByUpdate(inOrder)); };
    const auto place = [&inOrder](const PostPtr& p) {
        for (PostPtr& kept : inOrder) {
            if (kept->id == p->id) {
                kept = p;
                return;
            }
        }
        inOrder.append(p);
    };
    const auto remove
        = [&inOrder](const QString& id) { inOrder.removeIf([&](const PostPtr& p) { return p->id == id; }); };
    EXPECT_TRUE(waitForTask(repo.all()).isEmpty());
    std::mt19937 random(11);
    const char* const ids[] = { "a", "b", "c", "d", "e", "f" };
    for (int round = 0; round < 120; ++round) {
        const char* id = ids[random() % 6];
        // Few minutes, so that many posts share their time.
        const int minute = static_cast<int>(random() % 4);
        switch (random() % 8) {
        case 0:
            waitForTask(repo.delete_(QString::fromLatin1(id)));
            remove(QString::fromLatin1(id));
            break;
        case 1: {
            // A failed save leaves the list as it was.
            fs->failFrom(Op::write, fs->calls(Op::write) + 1, FileSystemErrorKind::generic);
            EXPECT_THROW(waitForTask(repo.upsert(post(id, minute))), FileSystemException);
            fs->heal();
            break;
        }
        case 2: {
            // Another writer's change: the whole file is read again, in its order.
            const PostPtr theirs = post(id, minute);
            writeElsewhere({ theirs });
            place(theirs);
            break;
        }
        default: {
            const PostPtr mine = post(id, minute);
            waitForTask(repo.upsert(mine));
            place(mine);
        }
        }
        const QList<PostPtr> listed = waitForTask(repo.all());
        ASSERT_EQ(idsOf(listed), expected()) << "round " << round;
        for (const PostPtr& p : listed)
            EXPECT_EQ(waitForTask(repo.get(p->id)), p);
        const int wholeBefore = everyChange.wholeLists;
        everyChange.follow(repo);
        ASSERT_EQ(everyChange.posts, listed) << "round " << round;
        steppedRounds += everyChange.wholeLists == wholeBefore ? 1 : 0;
        if (round % 4 == 3) {
            someChanges.follow(repo);
            ASSERT_EQ(someChanges.posts, listed) << "round " << round;
        }
    }
    // Most changes are the store's own and are given as steps; a change read from elsewhere is not.
    EXPECT_GT(steppedRounds, 60);
    EXPECT_LT(someChanges.wholeLists, 30);
}

TEST_F(PostRepositoryTest, AListIsGivenWholeWhenItsStepsAreNotAllKnown)
{
    waitForTask(repo.upsert(post("a", 1)));
    waitForTask(repo.upsert(post("b", 2)));
    const PostListing first = waitForTask(repo.listing(std::nullopt));
    ASSERT_TRUE(first.revision);
    EXPECT_FALSE(first.steps);
    EXPECT_EQ(idsOf(first.posts), (QStringList { QStringLiteral("b"), QStringLiteral("a") }));
    // Nothing changed: no steps at all.
    const PostListing same = waitForTask(repo.listing(first.revision));
    ASSERT_TRUE(same.steps);
    EXPECT_TRUE(same.steps->isEmpty());
    EXPECT_EQ(same.revision, first.revision);
    // A batch stores many posts at once: its list is given whole.
    const PostBatch both = [](const PostLookup&) {
        return QList<PostChange> { { QStringLiteral("c"), post("c", 3) }, { QStringLiteral("a"), nullptr } };
    };
    waitForTask(repo.changeMany(both));
    const PostListing afterBatch = waitForTask(repo.listing(first.revision));
    EXPECT_FALSE(afterBatch.steps);
    EXPECT_EQ(idsOf(afterBatch.posts), (QStringList { QStringLiteral("c"), QStringLiteral("b") }));
    // A revision never answered, or one from before more changes than are kept, is given whole too.
    const PostListing unknown = waitForTask(repo.listing(*afterBatch.revision + 5));
    EXPECT_FALSE(unknown.steps);
    for (int minute = 0; minute < 300; ++minute)
        waitForTask(repo.upsert(post("d", minute % 60)));
    const PostListing farBehind = waitForTask(repo.listing(afterBatch.revision));
    EXPECT_FALSE(farBehind.steps);
    EXPECT_EQ(idsOf(farBehind.posts).size(), 3);
}

TEST_F(PostRepositoryTest, AReplacementByAnotherWriterIsReadAndAnnouncedOnce)
{
    waitForTask(repo.upsert(post("p1", 1)));
    ASSERT_EQ(drainedEvents(), 1);
    writeElsewhere({ post("p2", 2) });
    EXPECT_EQ(idsOf(waitForTask(repo.all())), (QStringList { QStringLiteral("p2"), QStringLiteral("p1") }));
    EXPECT_EQ(drainedEvents(), 2);
    waitForTask(repo.all());
    EXPECT_EQ(drainedEvents(), 2);
    // Only the modification time changes: read again and announced again.
    std::filesystem::last_write_time(path.toStdString(), std::filesystem::last_write_time(path.toStdString()) + 5s);
    waitForTask(repo.all());
    EXPECT_EQ(drainedEvents(), 3);
}

TEST_F(PostRepositoryTest, AChangeKeepsWhatAnotherWriterSavedJustBefore)
{
    waitForTask(repo.all());
    // The other writer saves between our last look and our change; the stamp under the lock shows it.
    writeElsewhere({ post("theirs", 2) });
    waitForTask(repo.upsert(post("mine", 3)));
    EXPECT_EQ(stored().size(), 2u);
}

TEST_F(PostRepositoryTest, AFileDeletedElsewhereIsWrittenBackWhole)
{
    waitForTask(repo.upsert(post("p1", 1)));
    waitForTask(repo.upsert(post("p2", 2)));
    QFile::remove(path);
    EXPECT_EQ(waitForTask(repo.all()).size(), 2);
    waitForTask(repo.upsert(post("p3", 3)));
    EXPECT_EQ(stored().size(), 3u);
}

TEST_F(PostRepositoryTest, AWriteFailingEveryAttemptUndoesTheChange)
{
    const PostPtr before = post("p1", 1);
    waitForTask(repo.upsert(before));
    ASSERT_EQ(drainedEvents(), 1);
    fs->failFrom(Op::write, fs->calls(Op::write) + 1, FileSystemErrorKind::generic);
    EXPECT_THROW(waitForTask(repo.upsert(post("p1", 5))), FileSystemException);
    EXPECT_THROW(waitForTask(repo.delete_(QStringLiteral("p1"))), FileSystemException);
    EXPECT_THROW(waitForTask(repo.upsert(post("p2", 5))), FileSystemException);
    std::vector<std::chrono::milliseconds> expected;
    for (int n = 1; n <= 19; ++n)
        expected.push_back(std::chrono::milliseconds(100 * n));
    EXPECT_EQ(std::vector(delay.waits().begin(), delay.waits().begin() + 19), expected);
    EXPECT_EQ(delay.waits().size(), 3u * 19u);
    EXPECT_EQ(waitForTask(repo.get(QStringLiteral("p1"))), before);
    EXPECT_EQ(waitForTask(repo.get(QStringLiteral("p2"))), nullptr);
    EXPECT_EQ(drainedEvents(), 1);
}

TEST_F(PostRepositoryTest, ReadsDuringASaveAnswerAtOnceWithThePostBeingSaved)
{
    waitForTask(repo.all());
    // The save's first attempt fails and its retry waits on virtual time, so the save is still running until
    // the test lets the wait end.
    fs->failNth(Op::rename, 1);
    testing::VirtualTime time;
    JsonPostRepository slow(std::make_shared<JsonFile>(path, 20, JsonFileOptions { fs, time.delay() }));
    waitForTask(slow.all());
    auto saving = slow.upsert(post("p1", 1));
    // The lock and the encoding come first, on the storage threads: the save is running once its first
    // rename has been tried (its failure comes back to the loop as an event).
    ASSERT_TRUE(testing::waitUntil([&] { return fs->calls(Op::rename) >= 1; }));
    const auto during = waitForTask(slow.all());
    EXPECT_EQ(idsOf(during), QStringList { QStringLiteral("p1") });
    ASSERT_TRUE(testing::waitUntil([&] { return time.pendingWaits() == 1; }));
    EXPECT_EQ(time.waits(), std::vector<std::chrono::milliseconds> { JsonFile::retryWait(0) });
    time.advanceToNextWait();
    waitForTask(std::move(saving));
    EXPECT_EQ(idsOf(waitForTask(slow.all())), QStringList { QStringLiteral("p1") });
}

TEST_F(PostRepositoryTest, AMalformedFileIsNeverOverwritten)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[{\"id\": \"p1\", \"text\": 5}]");
    }
    EXPECT_THROW(waitForTask(repo.all()), JsonReadException);
    EXPECT_THROW(waitForTask(repo.upsert(post("p2", 1))), JsonReadException);
    EXPECT_THROW(waitForTask(repo.delete_(QStringLiteral("p1"))), JsonReadException);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[{\"id\": \"p1\", \"text\": 5}]"));
}

// Texts that hold what frames the elements of the file, so that only a reader that skips strings as JSON
// writes them finds each post's bytes.
TEST_F(PostRepositoryTest, AFileReadBackIsRewrittenInTheStoredFormWithItsTextsWhole)
{
    const QStringList texts { QStringLiteral("plain"), QStringLiteral("}\n]"), QStringLiteral("\"},\n  {\"id\": \"x\""),
        QStringLiteral("back\\slash\\"), QStringLiteral("\\\"}"), QStringLiteral("[[{{"), QStringLiteral("é ✓ 😀"),
        QStringLiteral("tab\tand\u0001") };
    QList<PostPtr> written;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        Post p = *post("p", static_cast<int>(i));
        p.id = QStringLiteral("p%1").arg(i);
        p.text = texts[i];
        written.push_back(std::make_shared<const Post>(p));
        waitForTask(repo.upsert(written.back()));
    }
    JsonPostRepository reader(std::make_shared<JsonFile>(path, 20));
    for (const PostPtr& p : written) {
        SCOPED_TRACE(p->text.toStdString());
        const PostPtr read = waitForTask(reader.get(p->id));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->toJson(), p->toJson());
    }
    // A change after the load joins the bytes read for the others: the same file as a whole encoding.
    waitForTask(reader.upsert(post("p3", 30)));
    Json expected = Json::array();
    for (const PostPtr& p : written)
        expected.push_back(p->id == QStringLiteral("p3") ? post("p3", 30)->toJson() : p->toJson());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), encodeJsonBytes(expected));
}

// A library holding every kind of medium reads into posts that write it back as it was stored, in the whole
// file and in the JSON the log, transfer, sync and backup files hold, whatever each medium holds apart.
TEST_F(PostRepositoryTest, EveryKindOfMediumIsWrittenBackAsItWasStored)
{
    Json library = Json::parse(R"([{
        "id": "p1", "text": "Harbour", "createdAt": "2026-12-01T00:00:00.000Z",
        "updatedAt": "2026-12-01T10:00:00.000Z",
        "media": [
            {"id": "photo", "path": "media/photo.jpg", "mimeType": "image/jpeg", "sizeBytes": 2483917,
             "width": 4032, "height": 3024, "altText": "Ferries at sunrise", "fileName": "IMG_1.jpg"},
            {"id": "card-0", "path": "textcard:0", "mimeType": "image/png", "sizeBytes": 0, "width": 1080,
             "height": 1350, "generated": true,
             "renderParameters": {"kind": "textCard", "style": {"font": "Inter", "colours": ["#fff", null]},
                                  "zoom": 1.0}},
            {"id": "photo-fit", "path": "media/photo-fit.jpg", "mimeType": "image/jpeg", "sizeBytes": 812000,
             "width": 1080, "height": 1350, "generated": true, "derivedFrom": "photo",
             "fitKey": "crop|0.8|1.91|image/jpeg,image/png|8000000||", "renderParameters": {"focus": [0.5, 0.25]}},
            {"id": "track", "path": "media/track.m4a", "mimeType": "audio/mp4", "sizeBytes": 48213,
             "durationMs": 215000, "fileName": "track.m4a", "audioCodec": "alac",
             "audioTags": {"title": "Night Drive", "artist": "The Examples", "year": 2024, "trackNumber": 3,
                           "coverPath": "media/track.cover.jpg", "coverMimeType": "image/jpeg"}},
            {"id": "clip", "path": "media/clip.mp4", "mimeType": "video/mp4", "sizeBytes": 1024, "width": 1920,
             "height": 1080, "durationMs": 61500}
        ],
        "sensitive": false, "visibility": "public", "targets": [], "status": "draft", "tags": []
    }])");
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(encodeJsonBytes(library));
    }
    JsonPostRepository reader(std::make_shared<JsonFile>(path, 20));
    const PostPtr read = waitForTask(reader.get(QStringLiteral("p1")));
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->media.size(), 5);
    EXPECT_EQ(encodeJson(read->toJson()), encodeJson(library[0]));

    // A change to the post writes it again, media and all, from what was read.
    waitForTask(reader.upsert(std::make_shared<const Post>(read->copyWith({ .text = QStringLiteral("Pier") }))));
    library[0]["text"] = "Pier";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), encodeJsonBytes(library));
}

// A file framed as the store frames it keeps each unchanged element as it was read; a file framed
// otherwise is written again in the stored form. Either way it reads back as the same posts.
TEST_F(PostRepositoryTest, AnUnchangedPostKeepsTheBytesItWasReadFrom)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const PostPtr a = post("a", 1);
    const PostPtr b = post("b", 2);
    const QByteArray compactA = QByteArray::fromStdString(a->toJson().dump());
    const QByteArray compactB = QByteArray::fromStdString(b->toJson().dump());
    struct Case {
        const char* name;
        QByteArray file;
        QByteArray afterward;
    };
    const QByteArray storedB = encodeJsonBytes(Json::array({ b->toJson() })).mid(4).chopped(2);
    const QByteArray storedChanged = encodeJsonBytes(Json::array({ post("b", 9)->toJson() })).mid(4).chopped(2);
    const Case cases[] = {
        { "framed", "[\n  " + compactA + ",\n  " + storedB + "\n]",
            "[\n  " + compactA + ",\n  " + storedChanged + "\n]" },
        { "compact", "[" + compactA + "," + compactB + "]",
            encodeJsonBytes(Json::array({ a->toJson(), post("b", 9)->toJson() })) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.file);
        }
        JsonPostRepository reader(std::make_shared<JsonFile>(path, 20));
        EXPECT_EQ(waitForTask(reader.get(QStringLiteral("a")))->toJson(), a->toJson());
        waitForTask(reader.upsert(post("b", 9)));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.afterward);
        JsonPostRepository again(std::make_shared<JsonFile>(path, 20));
        EXPECT_EQ(waitForTask(again.get(QStringLiteral("a")))->toJson(), a->toJson());
        EXPECT_EQ(waitForTask(again.get(QStringLiteral("b")))->toJson(), post("b", 9)->toJson());
    }
}

// A library whose targets hold every kind of result (a plain success, a thread with more items and a remark,
// one the network holds, a hand-off, a part-published series, a failure, an empty remark) is written back
// byte for byte once every post is stored again from what was read.
TEST_F(PostRepositoryTest, ALibraryWithEveryKindOfResultIsWrittenBackByteForByte)
{
    const char* const results[] = {
        R"({"success": true, "remoteId": "109876", "remoteUrl": "https://social.example/@me/109876",
            "handedOff": false, "publishedAt": "2026-03-05T09:30:00.000Z"})",
        R"({"success": true, "remoteId": "t1", "threadRemoteIds": ["t1", "t2", "t3"], "handedOff": false,
            "publishedAt": "2026-03-05T09:30:00.123456Z", "additionalRemoteIds": ["story-1"],
            "notice": "The post is live, but its pinned comment could not be added."})",
        R"({"success": true, "remoteId": "held-7", "remoteUrl": "https://social.example/held-7",
            "handedOff": false, "scheduledFor": "2026-12-24T18:00:00.000Z", "notice": "Held by the network."})",
        R"({"success": true, "remoteUrl": "https://share.example/1", "handedOff": true})",
        R"({"success": false, "remoteId": "s1", "error": {"kind": "quota", "message": "Post 2 of 3 failed: Too many.",
            "retryable": false, "statusCode": 429, "retryAfterSeconds": 31, "outcomeUnknown": true},
            "handedOff": false, "publishedAt": "2026-03-05T09:30:00.000Z", "seriesRemoteIds": ["s1"],
            "resumable": true})",
        R"({"success": false, "error": {"kind": "network", "message": "The server went away.", "retryable": true},
            "handedOff": false})",
        R"({"success": true, "remoteId": "9", "handedOff": false, "publishedAt": "2026-03-05T09:30:00.000Z",
            "notice": ""})",
    };
    Json document = Json::array();
    for (std::size_t i = 0; i < std::size(results); ++i) {
        Json target = Json::object();
        target["accountId"] = "acct-" + std::to_string(i);
        target["overrides"] = Json::object();
        target["status"] = "published";
        target["result"] = Json::parse(results[i]);
        target["attempts"] = 1;
        Json element = post(("p" + std::to_string(i)).c_str(), static_cast<int>(i))->toJson();
        element["targets"] = Json::array({ target });
        document.push_back(element);
    }
    const QByteArray stored = encodeJsonBytes(document);
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(stored);
    }

    JsonPostRepository reader(std::make_shared<JsonFile>(path, 20));
    const QList<PostPtr> read = waitForTask(reader.all());
    ASSERT_EQ(read.size(), qsizetype(std::size(results)));
    // Every post stored again as a new value, so that none keeps the bytes it was read from.
    waitForTask(reader.changeMany([read](const PostLookup&) {
        QList<PostChange> again;
        for (const PostPtr& p : read)
            again.push_back({ p->id, std::make_shared<const Post>(*p) });
        return again;
    }));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), stored);
}

// A file that looks framed as the store frames it but is malformed or framed a little otherwise reads as a
// reading of the whole document does: the same posts, or the same sentence.
TEST_F(PostRepositoryTest, AFileNearlyInTheStoredFrameReadsAsTheWholeDocumentDoes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray good = QByteArray::fromStdString(post("p1", 1)->toJson().dump());
    const QByteArray files[] = {
        "[\n  {\"id\": 5}\n]",
        "[\n  " + good + ",\n  {\"text\": \"no id\"}\n]",
        "[\n  {\"id\": \"p1\", \"text\": 5}\n]",
        "[\n  {\"id\": \"p1\", }\n]",
        "[\n  {\"id\": \"p1\"},\n  {\"id\": tru}\n]",
        "[\n  {\"id\": \"p1\"}\n]]",
        "[\n  {\"id\": \"p1\"},\n  {\"id\": \"p2\"} \n]",
        "[\n  {\"id\": \"p1\"}\n,\n  {\"id\": \"p2\"}\n]",
        "[\n  {\"id\": \"p1\", \"text\": \"}\n]",
        "[\n  {\"id\": \"p1\", \"a\": " + QByteArray(130, '[') + QByteArray(130, ']') + "}\n]",
        "[\n  {\"id\": \"p1\", \"n\": 1e400}\n]",
    };
    for (const QByteArray& file : files) {
        SCOPED_TRACE(file.left(80).toStdString());
        QFile::remove(path);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(file);
        }
        // What reading the whole document gives: its posts, or what it says.
        QString expected;
        qsizetype expectedPosts = -1;
        try {
            const Json doc = decodeJson(
                std::string_view(file.constData(), static_cast<size_t>(file.size())), QStringLiteral("posts.json"));
            expectedPosts
                = readRecordMap<Post>(std::optional<Json>(doc), QStringLiteral("\"posts.json\""), &Post::fromJson)
                      .size();
        } catch (const JsonReadException& e) {
            expected = e.message();
        }
        JsonPostRepository reader(std::make_shared<JsonFile>(path, 20));
        QString actual;
        qsizetype actualPosts = -1;
        try {
            actualPosts = waitForTask(reader.all()).size();
        } catch (const JsonReadException& e) {
            actual = e.message();
        }
        EXPECT_EQ(actual, expected);
        EXPECT_EQ(actualPosts, expectedPosts);
    }
}

TEST(InMemoryPostRepository, KeepsTheGivenObjectsAndSendsEvents)
{
    InMemoryPostRepository repo;
    int events = 0;
    QObject::connect(&repo.changes(), &ChangeStream::changed, [&] { ++events; });
    const PostPtr p = post("p1", 1, PostStatus::scheduled, DateTime::utc(2026, 1, 1));
    waitForTask(repo.upsert(p));
    waitForTask(repo.delete_(QStringLiteral("none")));
    testing::drainEvents();
    EXPECT_EQ(events, 2);
    EXPECT_EQ(waitForTask(repo.get(QStringLiteral("p1"))), p);
    EXPECT_EQ(waitForTask(repo.due(DateTime::utc(2026, 1, 1))).size(), 1);
}

} // namespace
} // namespace pelmora
