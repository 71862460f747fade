// The central promise of the journal: however a publishing process dies, the next start settles what it
// left and no target is ever published twice. A child process publishes over the data folder's real
// stores and scripted networks that log every create they receive; it is killed with SIGKILL at random
// points, restarted, killed again, and finally let finish.
//
// PELMORA_CRASH_RUNS sets the number of kills (200 by default); PELMORA_CRASH_SEED replays a run (the
// seed is printed at the start). The kill points depend on the machine's speed, the invariants do not.
// Beside the random kills, a child is killed at chosen points around each create of a post: once the
// create is journalled and before the network receives it, and once the network's answer is in and
// before the outcome is saved.
// Each runs with retention keeping every post and with retention discarding a post once complete, where
// a run's final save removes the post; then a kill, or a power cut that takes back the journal's
// release, between that removal and the release leaves an entry for a post that is gone.

#include "data_folder/json_file_store.h"

#include "helper/publish_crash_world.h"
#include "wait_for.h"

#include <QDir>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

namespace pelmora {
namespace {

using namespace testing::crash;
using testing::waitForTask;

int numberFromEnvironment(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

bool stillToDo(const PostTarget& t)
{
    return t.status == TargetStatus::pending || t.status == TargetStatus::publishing;
}

bool isSettled(const Post& post)
{
    return post.status != PostStatus::draft && post.status != PostStatus::publishing && !post.targets.isEmpty()
        && std::none_of(post.targets.begin(), post.targets.end(), stillToDo);
}

class PublishCrashWorld : public ::testing::Test {
protected:
    PublishedPostRetention retention = PublishedPostRetention::retainIndefinitely;
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("data"));
    QString log = dir.filePath(networkLogName());
    std::mt19937_64 random;
    int postCount = 0;
    /// Settled posts taken out of the data folder, so that the child's documents stay small.
    QMap<QString, Post> putAside;
    /// Every post given to the children, as it was given.
    QMap<QString, Post> created;
    /// Journal entries found between two children for a post no longer stored.
    int entriesOfRemovedPosts = 0;

    bool discards() const { return retention == PublishedPostRetention::discardOnCompletion; }

    int pick(int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); }

    JsonFileStore store() { return JsonFileStore(folder, QString::number(QCoreApplication::applicationPid())); }

    void addAccounts()
    {
        const JsonFileStore s = store();
        int n = 0;
        for (const WorldAccount& a : worldAccounts) {
            ConnectedAccount account;
            account.id = QString::fromUtf16(a.id);
            account.platformId = QString::fromUtf16(a.network);
            account.tier = PlatformTier::openApi;
            account.displayName = QStringLiteral("Account ") + account.id;
            account.createdAt = DateTime::utc(2026, 1, 1).add(std::chrono::seconds(n++));
            waitForTask(s.accounts->upsert(account));
        }
    }

    /// A due post to some of the accounts, as the scheduler finds it.
    Post newPost()
    {
        Post post;
        post.id = QStringLiteral("post-%1").arg(++postCount, 4, 10, QLatin1Char('0'));
        post.text = QStringLiteral("Crash test post %1").arg(postCount);
        post.createdAt = systemClock();
        post.updatedAt = post.createdAt;
        post.status = PostStatus::scheduled;
        post.scheduledAt = post.createdAt;
        QStringList accounts = worldAccountIds();
        std::shuffle(accounts.begin(), accounts.end(), random);
        for (const QString& id : accounts.mid(0, pick(1, 4))) {
            PostTarget target;
            target.accountId = id;
            post.targets.push_back(target);
        }
        created.insert(post.id, post);
        return post;
    }

    /// A case of its own in `caseDir`: its data folder with the accounts, and (over a large library) 120 drafts,
    /// enough that the saves go to the change log; the networks' log beside it.
    void startCase(const QTemporaryDir& caseDir, bool largeLibrary)
    {
        folder = QDir(caseDir.path()).filePath(QStringLiteral("data"));
        log = QDir(caseDir.path()).filePath(networkLogName());
        addAccounts();
        if (largeLibrary)
            addDrafts(120);
    }

    /// Drafts without targets, of about 3 KB each, that no child publishes.
    void addDrafts(int count)
    {
        const JsonFileStore s = store();
        for (int i = 0; i < count; ++i) {
            Post draft;
            draft.id = QStringLiteral("draft-%1").arg(i, 4, 10, QLatin1Char('0'));
            draft.text = QStringLiteral("Draft %1 ").arg(i).repeated(300);
            draft.createdAt = DateTime::utc(2026, 1, 1);
            draft.updatedAt = draft.createdAt;
            draft.status = PostStatus::draft;
            waitForTask(s.posts->upsert(std::make_shared<const Post>(draft)));
        }
    }

    /// Between two children: settled posts that the journal no longer names are put aside, and new ones
    /// keep a few posts to do.
    void tidyAndTopUp()
    {
        const JsonFileStore s = store();
        const QMap<QString, PublishJournalEntry> running = waitForTask(s.journal->entries());
        const QList<PostPtr> stored = waitForTask(s.posts->all());
        for (const QString& id : running.keys()) {
            if (std::none_of(stored.begin(), stored.end(), [&](const PostPtr& p) { return p->id == id; }))
                ++entriesOfRemovedPosts;
        }
        int toDo = 0;
        for (const PostPtr& post : stored) {
            if (isSettled(*post) && !running.contains(post->id)) {
                putAside.insert(post->id, *post);
                waitForTask(s.posts->delete_(post->id));
            } else {
                ++toDo;
            }
        }
        for (; toDo < 3; ++toDo)
            waitForTask(s.posts->upsert(std::make_shared<const Post>(newPost())));
    }

    /// A child killed between creating a document's lock file and writing its name into it leaves an
    /// empty lock file, which a writer takes over only once it is 60 s old. No child runs now, so it is
    /// plainly stale: removed, so that the run does not wait a minute for each. (A lock file that names
    /// its dead holder is left for the next child to take over.)
    void removeEmptyLocks()
    {
        for (const QFileInfo& lock : QDir(folder).entryInfoList({ QStringLiteral("*.lock") }, QDir::Files)) {
            if (lock.size() == 0)
                QFile::remove(lock.filePath());
        }
    }

    std::unique_ptr<QProcess> startChild(int start, const QString& killPoint = {})
    {
        auto child = std::make_unique<QProcess>();
        child->setProcessChannelMode(QProcess::SeparateChannels);
        QStringList arguments { folder, log, QString::number(start),
            discards() ? QStringLiteral("discard") : QStringLiteral("keep") };
        if (!killPoint.isEmpty())
            arguments << killPoint;
        child->start(QStringLiteral(PELMORA_PUBLISH_CRASH_HELPER), arguments);
        EXPECT_TRUE(child->waitForStarted(testing::processHangLimitMs));
        return child;
    }

    /// Waits for the child's "ready" (its settling done); false when it ended first.
    static bool waitForReady(QProcess& child)
    {
        while (!child.canReadLine()) {
            if (child.state() != QProcess::Running || !child.waitForReadyRead(testing::processHangLimitMs))
                return child.canReadLine();
        }
        return true;
    }

    static void expectCleanExit(QProcess& child, int start)
    {
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "child " << start;
        EXPECT_EQ(child.exitCode(), 0) << "child " << start << ": " << child.readAllStandardError().toStdString();
    }

    /// A post to the given accounts, stored.
    Post storePostTo(const QStringList& accounts)
    {
        Post post = newPost();
        post.targets.clear();
        for (const QString& id : accounts) {
            PostTarget target;
            target.accountId = id;
            post.targets.push_back(target);
        }
        created.insert(post.id, post);
        waitForTask(store().posts->upsert(std::make_shared<const Post>(post)));
        return post;
    }
};

class PublishCrash : public PublishCrashWorld, public ::testing::WithParamInterface<PublishedPostRetention> {
protected:
    void SetUp() override { retention = GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Retention, PublishCrash,
    ::testing::Values(PublishedPostRetention::retainIndefinitely, PublishedPostRetention::discardOnCompletion),
    [](const ::testing::TestParamInfo<PublishedPostRetention>& param) { return enumName(param.param).toStdString(); });

TEST_P(PublishCrash, NoTargetIsPublishedTwiceWhereverTheProcessIsKilled)
{
    const int kills = numberFromEnvironment("PELMORA_CRASH_RUNS", 200);
    const quint64 seed = qEnvironmentVariableIsSet("PELMORA_CRASH_SEED")
        ? qEnvironmentVariable("PELMORA_CRASH_SEED").toULongLong()
        : (quint64(std::random_device {}()) << 32) ^ std::random_device {}();
    std::printf("publish crash test (%s): seed %llu (PELMORA_CRASH_SEED=%llu replays it), %d kills\n",
        qUtf8Printable(enumName(retention)), static_cast<unsigned long long>(seed),
        static_cast<unsigned long long>(seed), kills);
    std::fflush(stdout);
    SCOPED_TRACE("seed " + std::to_string(seed));
    random.seed(seed);
    addAccounts();

    int killed = 0;
    int start = 0;
    QSet<int> killedChildren;
    while (killed < kills) {
        // A child that keeps finishing before its kill point would make the loop endless.
        ASSERT_LT(start, kills * 4) << "the children finished before they could be killed";
        removeEmptyLocks();
        tidyAndTopUp();
        const auto child = startChild(++start);
        // Mostly while it publishes; sometimes while it starts or settles what the last one left.
        const bool whilePublishing = pick(0, 3) != 0;
        if (whilePublishing && !waitForReady(*child)) {
            ASSERT_TRUE(child->waitForFinished(testing::processHangLimitMs));
            expectCleanExit(*child, start);
            continue;
        }
        if (child->waitForFinished(pick(0, whilePublishing ? 80 : 40))) {
            expectCleanExit(*child, start);
            continue;
        }
        child->kill();
        ASSERT_TRUE(child->waitForFinished(testing::processHangLimitMs));
        if (child->exitStatus() == QProcess::CrashExit) {
            ++killed;
            killedChildren.insert(start);
        } else
            expectCleanExit(*child, start); // it ended just before the kill
    }

    // The last child is let finish: it settles what the last kill left and publishes the rest.
    const auto last = startChild(++start);
    ASSERT_TRUE(last->waitForFinished(testing::processHangLimitMs));
    expectCleanExit(*last, start);

    const JsonFileStore s = store();
    EXPECT_TRUE(waitForTask(s.journal->entries()).isEmpty());
    QMap<QString, Post> posts = putAside;
    for (const PostPtr& post : waitForTask(s.posts->all()))
        posts.insert(post->id, *post);

    // What the networks received: every (post, account) at most once.
    QMap<std::pair<QString, QString>, NetworkLine> received;
    for (const NetworkLine& line : readNetworkLog(log)) {
        ASSERT_FALSE(line.postId.isEmpty()) << "a line of the network log is not whole";
        const auto key = std::make_pair(line.postId, line.accountId);
        EXPECT_FALSE(received.contains(key))
            << line.postId.toStdString() << " was published twice to " << line.accountId.toStdString() << " (children "
            << received.value(key).start << " and " << line.start << ")";
        received.insert(key, line);
        EXPECT_TRUE(created.contains(line.postId) && created[line.postId].targetFor(line.accountId))
            << "a create for no target: " << line.postId.toStdString() << " " << line.accountId.toStdString();
    }

    // A post no longer stored was removed by the run that completed it: every target reached its network.
    int discarded = 0;
    for (const Post& post : created) {
        if (posts.contains(post.id))
            continue;
        SCOPED_TRACE(post.id.toStdString());
        EXPECT_TRUE(discards()) << "a post was lost";
        ++discarded;
        for (const PostTarget& target : post.targets)
            EXPECT_TRUE(received.contains({ post.id, target.accountId })) << "lost: " << target.accountId.toStdString();
    }
    if (discards()) {
        EXPECT_GT(discarded, 0) << "no run removed its post";
    }

    // Every target published (exactly the create the network logged) or failed as not confirmed.
    int published = 0;
    int unconfirmed = 0;
    int unconfirmedButSent = 0;
    QSet<int> leftUnconfirmed;
    for (const Post& post : posts) {
        SCOPED_TRACE(post.id.toStdString());
        EXPECT_TRUE(isSettled(post)) << "status " << enumName(post.status).toStdString();
        EXPECT_NE(post.status, PostStatus::scheduled);
        for (const PostTarget& target : post.targets) {
            SCOPED_TRACE(target.accountId.toStdString());
            const auto line = received.constFind({ post.id, target.accountId });
            if (target.status == TargetStatus::published) {
                ++published;
                ASSERT_NE(line, received.cend()) << "published without reaching the network";
                ASSERT_TRUE(target.result && target.result->remoteId);
                EXPECT_EQ(*target.result->remoteId, line->remoteId());
            } else {
                ASSERT_EQ(target.status, TargetStatus::failed) << enumName(target.status).toStdString();
                ASSERT_TRUE(target.result && target.result->error);
                const PublishError& error = *target.result->error;
                EXPECT_EQ(error.outcomeUnknown, true);
                EXPECT_FALSE(error.retryable);
                EXPECT_EQ(error.message, PublishError::unconfirmedMessage(networkName(networkOf(target.accountId))));
                ++unconfirmed;
                if (line != received.cend()) {
                    // Sent by a child that was killed before it could save the result, and the only one
                    // that child left unconfirmed.
                    ++unconfirmedButSent;
                    EXPECT_TRUE(killedChildren.contains(line->start)) << "child " << line->start;
                    EXPECT_FALSE(leftUnconfirmed.contains(line->start)) << "child " << line->start;
                    leftUnconfirmed.insert(line->start);
                }
            }
        }
    }
    // One child has at most one create open at a time, so each kill leaves at most one target unconfirmed.
    EXPECT_LE(unconfirmed, killed);
    std::printf("publish crash test: %d children, %d killed, %d posts kept and %d removed once complete, %d "
                "targets of kept posts published, %d not confirmed (%d of them did reach the network), %d journal "
                "entries left for a removed post\n",
        start, killed, int(posts.size()), discarded, published, unconfirmed, unconfirmedButSent, entriesOfRemovedPosts);
}

// The journal's text ends in a line of its own for the last change: the document is not written whole.
bool endsWithAChangeLine(const QByteArray& text, const QString& postId)
{
    QList<QByteArray> lines = text.split('\n');
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    if (lines.size() < 2)
        return false;
    const std::optional<Json> last = parseJson(std::string_view(lines.last().constData(), size_t(lines.last().size())));
    return last && last->is_object() && last->contains(postId.toStdString());
}

TEST_P(PublishCrash, AKillAroundACreateLeavesItsAccountOnDiskAndTheNextStartNeverSendsItAgain)
{
    // Each create of a three-target post, killed on either side of the network.
    struct Case {
        const char* point;
        int create;
    };
    const Case cases[]
        = { { "before", 1 }, { "after", 1 }, { "before", 2 }, { "after", 2 }, { "before", 3 }, { "after", 3 } };
    const QStringList accounts { QStringLiteral("a1"), QStringLiteral("a3"), QStringLiteral("a4") };
    // Over an empty library, where every save of the post replaces "posts.json", and over one large
    // enough that the saves go to its change log.
    for (const bool largeLibrary : { false, true })
        for (const Case& c : cases) {
            const QString point = QStringLiteral("%1:%2").arg(QLatin1StringView(c.point)).arg(c.create);
            SCOPED_TRACE(point.toStdString() + (largeLibrary ? " over a large library" : ""));
            const bool before = QLatin1StringView(c.point) == u"before";
            QTemporaryDir caseDir;
            startCase(caseDir, largeLibrary);
            const Post post = storePostTo(accounts);

            const auto killed = startChild(1, point);
            ASSERT_TRUE(killed->waitForFinished(testing::processHangLimitMs));
            ASSERT_EQ(killed->exitStatus(), QProcess::CrashExit) << killed->readAllStandardError().toStdString();

            // The disk names the account of the create that was cut off, and only that one.
            const QList<NetworkLine> sent = readNetworkLog(log);
            ASSERT_EQ(sent.size(), before ? c.create - 1 : c.create);
            QFile journalFile(QDir(folder).filePath(QStringLiteral("publish-journal.json")));
            ASSERT_TRUE(journalFile.open(QIODevice::ReadOnly));
            EXPECT_TRUE(endsWithAChangeLine(journalFile.readAll(), post.id));
            const QMap<QString, PublishJournalEntry> left = waitForTask(store().journal->entries());
            ASSERT_TRUE(left.contains(post.id));
            const QStringList unknown = left.value(post.id).outcomeUnknownAccounts();
            ASSERT_EQ(unknown.size(), 1) << unknown.join(u',').toStdString();
            const QString cutOff = unknown.first();
            const bool cutOffWasSent
                = std::any_of(sent.begin(), sent.end(), [&](const NetworkLine& l) { return l.accountId == cutOff; });
            EXPECT_EQ(cutOffWasSent, !before);
            if (!before) {
                EXPECT_EQ(sent.last().accountId, cutOff);
            }
            // Every earlier create's outcome was saved before the next create went out.
            const PostPtr saved = waitForTask(store().posts->get(post.id));
            ASSERT_TRUE(saved);
            EXPECT_EQ(QFile::exists(QDir(folder).filePath(QStringLiteral("posts.json.log"))), largeLibrary);
            for (const NetworkLine& line : sent) {
                if (line.accountId == cutOff)
                    continue;
                const std::optional<PostTarget> target = saved->targetFor(line.accountId);
                ASSERT_TRUE(target);
                EXPECT_EQ(target->status, TargetStatus::published) << line.accountId.toStdString();
            }

            removeEmptyLocks();
            const auto next = startChild(2);
            ASSERT_TRUE(next->waitForFinished(testing::processHangLimitMs));
            expectCleanExit(*next, 2);

            EXPECT_TRUE(waitForTask(store().journal->entries()).isEmpty());
            const PostPtr settled = waitForTask(store().posts->get(post.id));
            ASSERT_TRUE(settled && isSettled(*settled));
            QMap<QString, int> creates;
            for (const NetworkLine& line : readNetworkLog(log))
                ++creates[line.accountId];
            for (const PostTarget& target : settled->targets) {
                SCOPED_TRACE(target.accountId.toStdString());
                if (target.accountId == cutOff) {
                    // Never sent again: failed as not confirmed, for the person to look.
                    EXPECT_EQ(creates.value(target.accountId), before ? 0 : 1);
                    ASSERT_EQ(target.status, TargetStatus::failed);
                    ASSERT_TRUE(target.result && target.result->error);
                    EXPECT_TRUE(target.result->error->outcomeUnknown);
                    EXPECT_FALSE(target.result->error->retryable);
                } else {
                    EXPECT_EQ(creates.value(target.accountId), 1);
                    EXPECT_EQ(target.status, TargetStatus::published);
                }
            }
        }
}

class PublishCrashRemoval : public PublishCrashWorld {
protected:
    PublishCrashRemoval() { retention = PublishedPostRetention::discardOnCompletion; }

    QString journalPath() const { return QDir(folder).filePath(QStringLiteral("publish-journal.json")); }
};

TEST_F(PublishCrashRemoval, AnEntryLeftForARemovedPostIsClearedAndNothingIsPostedAgain)
{
    // The run's final save removed the first post; then the process was killed before the release, or it
    // released and a power cut took back the release, which was never synced. A second post waits.
    enum class Loss { killBeforeTheRelease, powerCutTakesTheReleaseBack };
    const QStringList accounts { QStringLiteral("a1"), QStringLiteral("a3"), QStringLiteral("a4") };
    for (const Loss loss : { Loss::killBeforeTheRelease, Loss::powerCutTakesTheReleaseBack })
        for (const bool largeLibrary : { false, true }) {
            SCOPED_TRACE(std::string(loss == Loss::killBeforeTheRelease ? "killed" : "power cut")
                + (largeLibrary ? " over a large library" : ""));
            QTemporaryDir caseDir;
            startCase(caseDir, largeLibrary);
            const Post first = storePostTo(accounts);
            const Post second = storePostTo({ QStringLiteral("a2"), QStringLiteral("a5") });

            if (loss == Loss::killBeforeTheRelease) {
                const auto killed = startChild(1, QStringLiteral("removed:1"));
                ASSERT_TRUE(killed->waitForFinished(testing::processHangLimitMs));
                ASSERT_EQ(killed->exitStatus(), QProcess::CrashExit) << killed->readAllStandardError().toStdString();
                EXPECT_EQ(readNetworkLog(log).size(), accounts.size());
            } else {
                // The first post alone, published to the end; its release is the journal's last line.
                waitForTask(store().posts->delete_(second.id));
                const auto finished = startChild(1);
                ASSERT_TRUE(finished->waitForFinished(testing::processHangLimitMs));
                expectCleanExit(*finished, 1);
                EXPECT_TRUE(waitForTask(store().journal->entries()).isEmpty());
                QFile journal(journalPath());
                ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
                QList<QByteArray> lines = journal.readAll().split('\n');
                journal.close();
                while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
                    lines.removeLast();
                ASSERT_TRUE(endsWithAChangeLine(lines.join('\n'), first.id)) << "the release is not a line of its own";
                lines.removeLast();
                ASSERT_TRUE(journal.open(QIODevice::WriteOnly | QIODevice::Truncate));
                journal.write(lines.join('\n') + '\n');
                journal.close();
                waitForTask(store().posts->upsert(std::make_shared<const Post>(second)));
            }

            // What the disk holds: the first post gone, its run still named by the journal.
            EXPECT_FALSE(waitForTask(store().posts->get(first.id)));
            ASSERT_TRUE(waitForTask(store().journal->entries()).contains(first.id));

            removeEmptyLocks();
            const auto next = startChild(2);
            ASSERT_TRUE(next->waitForFinished(testing::processHangLimitMs));
            expectCleanExit(*next, 2);

            EXPECT_TRUE(waitForTask(store().journal->entries()).isEmpty());
            EXPECT_FALSE(waitForTask(store().posts->get(first.id)));
            EXPECT_FALSE(waitForTask(store().posts->get(second.id))) << "the second post was not published";
            QMap<std::pair<QString, QString>, QList<int>> creates;
            for (const NetworkLine& line : readNetworkLog(log))
                creates[{ line.postId, line.accountId }] << line.start;
            for (const Post& post : { first, second })
                for (const PostTarget& target : post.targets) {
                    SCOPED_TRACE(post.id.toStdString() + " " + target.accountId.toStdString());
                    EXPECT_EQ(creates.value({ post.id, target.accountId }), QList<int> { post.id == first.id ? 1 : 2 });
                }
            EXPECT_EQ(creates.size(), accounts.size() + 2);
        }
}

} // namespace
} // namespace pelmora
