// The child of the publish crash test, killed at random points:
//   publish_crash_helper <data folder> <network log> <start number> <keep|discard> [<before|after|removed>:<n>]
// "discard" publishes as retention "discardOnCompletion" does: a run whose post ends complete removes the
// post as its final save; "keep" saves every outcome.
// With the fifth argument the child kills itself (SIGKILL, as kill -9 would) at a chosen point: at its
// n-th create (from 1), "before" once the run has journalled the create and before the network receives
// it, "after" once the network's answer is in and before the run saves the target's outcome; or, for
// "removed", once its n-th post is removed from the posts and before the run releases the journal.
// It opens the data folder's real stores, settles what the journal says earlier children left behind,
// prints "ready", and publishes every post that still has targets to do through scripted networks.
// Each create a network receives is appended to the network log ("<postId> <accountId> <start>", with
// O_APPEND and fsync) before the network answers. Exit status 0 when all is done, 1 on a failure.

#include "data_folder/json_file_store.h"
#include "data_folder/post_retention.h"
#include "publish/publish_engine.h"
#include "util/completion.h"
#include "util/exceptions.h"
#include "util/race.h"

#include "publish_crash_world.h"
#include "test_adapter.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <optional>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace pelmora;
using namespace pelmora::testing::crash;

namespace {

bool stillToDo(TargetStatus status)
{
    return status == TargetStatus::pending || status == TargetStatus::publishing;
}

// Appends one line and makes it durable before the network "answers": a line in the log is a post the
// network shows.
void appendDurably(const QString& path, const QString& line)
{
    const QByteArray bytes = (line + u'\n').toUtf8();
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        throw PelmoraException(QStringLiteral("Could not open the network log."));
    const bool written = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!written || !synced)
        throw PelmoraException(QStringLiteral("Could not write the network log."));
}

// Where a child kills itself, shared by its networks and its posts: around its n-th create, or after
// its n-th removal of a post.
struct KillPoint {
    enum Where { beforeTheNetwork, afterTheNetwork, afterTheRemoval };
    Where where = beforeTheNetwork;
    int n = 0;
    int sent = 0;
    int removed = 0;

    /// "before:<n>", "after:<n>" or "removed:<n>"; none for anything else.
    static std::optional<KillPoint> parse(const QString& text)
    {
        const QStringList parts = text.split(u':');
        bool ok = false;
        const int n = parts.value(1).toInt(&ok);
        if (parts.size() != 2 || !ok || n < 1)
            return std::nullopt;
        if (parts[0] == u"before")
            return KillPoint { beforeTheNetwork, n };
        if (parts[0] == u"after")
            return KillPoint { afterTheNetwork, n };
        if (parts[0] == u"removed")
            return KillPoint { afterTheRemoval, n };
        return std::nullopt;
    }

    /// Whether the create now starting is the one to die at.
    bool diesAtCreate() { return where != afterTheRemoval && ++sent == n; }
};

void dieNow()
{
    std::fflush(stdout);
    ::raise(SIGKILL);
}

// A network that creates a post by writing its line to the log, through the context's `creating` as
// every real adapter does.
class LoggingNetwork final : public testing::TestAdapter {
public:
    LoggingNetwork(QString id, QString name, QString log, int start, std::shared_ptr<KillPoint> kill)
        : TestAdapter(std::move(id), std::move(name))
        , m_log(std::move(log))
        , m_start(start)
        , m_kill(std::move(kill))
    {
        desc.text.limit = 500;
    }

    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap, AdapterContext& context) override
    {
        const NetworkLine line { variant.postId, account.id, m_start };
        const QString log = m_log;
        const std::shared_ptr<KillPoint> kill = m_kill;
        const bool dies = kill && kill->diesAtCreate();
        auto create = [line, log, dies, kill]() -> QCoro::Task<QString> {
            if (dies && kill->where == KillPoint::beforeTheNetwork)
                dieNow();
            appendDurably(log, line.postId + u' ' + line.accountId + u' ' + QString::number(line.start));
            co_return line.remoteId();
        };
        const QString remoteId = co_await context.creating(QStringLiteral("Posting"), std::move(create));
        // The answer is in and the context has ended the journalled create; the outcome is not saved yet.
        if (dies)
            dieNow();
        co_return PublishResult::ok(context.clock()(), remoteId);
    }

private:
    QString m_log;
    int m_start;
    std::shared_ptr<KillPoint> m_kill;
};

// The data folder's posts, with a death right after the chosen removal of a post has reached the file.
class DyingPosts final : public PostRepository {
public:
    DyingPosts(std::shared_ptr<PostRepository> posts, std::shared_ptr<KillPoint> kill)
        : m_posts(std::move(posts))
        , m_kill(std::move(kill))
    { }

    QCoro::Task<QList<PostPtr>> all() override { return m_posts->all(); }
    QCoro::Task<PostPtr> get(const QString& id) override { return m_posts->get(id); }
    QCoro::Task<void> upsert(PostPtr post) override { return m_posts->upsert(std::move(post)); }
    QCoro::Task<void> delete_(const QString& id) override
    {
        const QString postId = id;
        co_await m_posts->delete_(postId);
        if (m_kill && m_kill->where == KillPoint::afterTheRemoval && ++m_kill->removed == m_kill->n)
            dieNow();
    }
    QCoro::Task<PostPtr> update(QString id, PostUpdate change) override
    {
        return m_posts->update(std::move(id), std::move(change));
    }
    QCoro::Task<QList<PostPtr>> due(DateTime now) override { return m_posts->due(now); }
    QCoro::Task<void> reload() override { return m_posts->reload(); }
    ChangeStream& changes() override { return m_posts->changes(); }

private:
    std::shared_ptr<PostRepository> m_posts;
    std::shared_ptr<KillPoint> m_kill;
};

class NoHandoffs final : public HandoffLauncher {
public:
    QCoro::Task<HandoffResult> launch(HandoffPlan, ConnectedAccount, Post, PostVariant) override
    {
        co_return HandoffResult {};
    }
};

void printLog(const LogRecord& r)
{
    if (r.level == LogLevel::warn || r.level == LogLevel::error)
        std::fprintf(
            stderr, "%s: %s %s\n", qUtf8Printable(r.name), qUtf8Printable(r.message), qUtf8Printable(r.errorText()));
}

// Stands in for the application's recovery of interrupted runs, which is not built yet. For every
// journal entry whose run is abandoned, a post still marked publishing has the targets the entry lists
// as possibly created failed with the unconfirmed message (never retried by themselves); its other
// unfinished targets stay to be worked again. Then those entries leave the journal.
QCoro::Task<void> recoverInterruptedPublishingStandIn(
    const JsonFileStore& store, std::shared_ptr<PublishEngine> service)
{
    const QMap<QString, PublishJournalEntry> entries = co_await store.journal->entries();
    QStringList settled;
    for (const PublishJournalEntry& entry : entries) {
        if (!store.journal->isAbandoned(entry))
            continue;
        settled << entry.postId;
        const PostPtr stored = co_await store.posts->get(entry.postId);
        if (!stored || stored->status != PostStatus::publishing)
            continue;
        const QStringList unknown = entry.outcomeUnknownAccounts();
        Post post = *stored;
        for (const PostTarget& target : stored->targets) {
            if (!unknown.contains(target.accountId) || !stillToDo(target.status))
                continue;
            PublishError error;
            error.kind = PublishErrorKind::network;
            error.message = PublishError::unconfirmedMessage(networkName(networkOf(target.accountId)));
            error.retryable = false;
            error.outcomeUnknown = true;
            PostTargetChanges changes;
            changes.status = TargetStatus::failed;
            changes.result = PublishResult::failure(error);
            post = post.withTarget(target.copyWith(changes));
        }
        co_await store.posts->upsert(std::make_shared<const Post>(service->rollup(post)));
    }
    co_await store.journal->remove(settled);
}

// A timed wait on a platform timer that also ends when the child is done. The run's heartbeat leaves
// its 60 s wait running after the run ends; this lets it end with the child instead of outliving it.
QCoro::Task<void> waitUntilDone(std::shared_ptr<Completion> done, std::chrono::milliseconds duration)
{
    co_await race(done->wait(), nullptr, RaceTimeout { Delay(), duration });
}

// The engine over the data folder's stores and the two scripted networks. Built outside any coroutine:
// GCC 12 cannot keep an initializer list in a coroutine frame.
PublishServiceSetup setupOver(const JsonFileStore& store, std::shared_ptr<SecretStore> secrets, const QString& log,
    int start, std::shared_ptr<Completion> done, std::shared_ptr<KillPoint> kill)
{
    PublishServiceSetup s;
    QList<std::shared_ptr<PlatformAdapter>> networks;
    for (const QString& network : { QStringLiteral("alpha"), QStringLiteral("beta") })
        networks.push_back(std::make_shared<LoggingNetwork>(network, networkName(network), log, start, kill));
    s.registry = std::make_shared<AdapterRegistry>(networks);
    s.accounts = store.accounts;
    s.posts = std::make_shared<DyingPosts>(store.posts, kill);
    s.secrets = secrets;
    s.quota = std::make_shared<QuotaTracker>(store.quota);
    s.mediaHost = [] { return MediaHostPtr(); };
    s.browserFills = [] { return false; };
    s.handoffLauncher = std::make_shared<NoHandoffs>();
    s.resolver = std::make_shared<VariantResolver>(ResolverOptions {});
    s.journal = store.journal;
    s.signInNoter = [](ConnectedAccount, AdapterContextPtr, bool, bool) -> QCoro::Task<void> { co_return; };
    s.publishingOrder = [] { return QStringList(); };
    s.readMedia = [](const MediaAttachment&) -> QCoro::Task<QByteArray> { co_return QByteArray(); };
    s.logger = Logger(QStringLiteral("publish"), printLog);
    s.delay = [done](std::chrono::milliseconds duration) { return waitUntilDone(done, duration); };
    return s;
}

SecretMap keysOfEveryAccount()
{
    return SecretMap { { QStringLiteral("access_token"), QStringLiteral("token") } };
}

bool hasWork(const Post& post)
{
    return std::any_of(
        post.targets.begin(), post.targets.end(), [](const PostTarget& t) { return stillToDo(t.status); });
}

QCoro::Task<void> nextTurn()
{
    auto turn = std::make_shared<Completion>();
    QTimer::singleShot(0, [turn] { turn->complete(); });
    co_await turn->wait();
}

QCoro::Task<void> run(int* status)
{
    const QStringList args = QCoreApplication::arguments();
    const auto done = std::make_shared<Completion>();
    try {
        const JsonFileStore store(args.value(1), QString::number(QCoreApplication::applicationPid()));
        auto secrets = std::make_shared<InMemorySecretStore>();
        for (const QString& id : worldAccountIds())
            co_await secrets->write(id, keysOfEveryAccount());
        const bool discards = args.value(4) == u"discard";
        std::shared_ptr<KillPoint> kill;
        if (const std::optional<KillPoint> point = KillPoint::parse(args.value(5)))
            kill = std::make_shared<KillPoint>(*point);
        const PublishServiceSetup setup
            = setupOver(store, secrets, args.value(2), args.value(3).toInt(), done, std::move(kill));
        co_await recoverInterruptedPublishingStandIn(store, std::make_shared<PublishEngine>(setup));
        std::printf("ready\n");
        std::fflush(stdout);

        QList<PostPtr> posts = co_await store.posts->all();
        std::sort(posts.begin(), posts.end(), [](const PostPtr& a, const PostPtr& b) { return a->id < b->id; });
        const QMap<QString, PublishJournalEntry> running = co_await store.journal->entries();
        for (const PostPtr& post : posts) {
            // A run that is still alive elsewhere is its owner's.
            if (running.contains(post->id) && !store.journal->isAbandoned(running.value(post->id)))
                continue;
            if (!hasWork(*post))
                continue;
            PublishRunOptions options;
            if (discards)
                options.removesOutcome = [](const Post& outcome) { return isPostComplete(outcome, systemClock()); };
            co_await std::make_shared<PublishEngine>(setup)->publish(post->id, false, false, false, std::move(options));
        }
        *status = 0;
    } catch (...) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(exceptionMessage(std::current_exception())));
        *status = 1;
    }
    // The waits that end now resume on the loop, each step of the way a turn later: a few turns let them
    // all finish before it stops.
    done->complete();
    for (int turn = 0; turn < 8; ++turn)
        co_await nextTurn();
    QCoreApplication::exit(*status);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto retention = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
    if ((retention != u"keep" && retention != u"discard")
        || (argc != 5 && (argc != 6 || !KillPoint::parse(QString::fromLocal8Bit(argv[5])))))
        return 2;
    int status = 4;
    // The task is kept until the loop ends: the coroutine frames live in it.
    std::optional<QCoro::Task<void>> task;
    QTimer::singleShot(0, [&status, &task] { task.emplace(run(&status)); });
    app.exec();
    return status;
}
