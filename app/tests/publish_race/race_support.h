#pragma once

// What the publish races share: the fake servers run by node and read through their command loop, the race
// marks in the posts' words, the child processes of a round (the application's sweep and Retry in
// race_app_child, the periodic task `pelmora --publish-due`), started at offsets and killed (SIGKILL) at
// random points, and the fixture that keeps the data folder, the seeded choices and the counts.
//
// PELMORA_RACE_KILLS: the number of kills (at least that many children are killed); unset, the CTest default
// (PELMORA_RACE_DEFAULT_KILLS) applies, and 0 skips the test. PELMORA_RACE_SEED replays a run's choices (the
// seed is printed first); PELMORA_RACE_KEEP=1 keeps the data folder and the children's output.

#include "model/post.h"
#include "state/app_services.h"
#include "util/json.h"

#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace pelmora {

/// The kills a race makes: PELMORA_RACE_KILLS, else PELMORA_RACE_DEFAULT_KILLS, else `fallback`.
int killsWanted(int fallback = 200);

/// Fake servers run by node (a script of the race's folder), started once for the whole test. The script
/// prints {"ready": true, "servers": {name: {"url", "token", "userId"?}}} first, then answers each command line.
class NodeServers {
public:
    struct Server {
        QString url;
        QString token;
        QString userId;
    };

    NodeServers(const QString& script, const QStringList& arguments);
    ~NodeServers();
    NodeServers(const NodeServers&) = delete;
    NodeServers& operator=(const NodeServers&) = delete;

    const std::string& failure() const { return m_failure; }
    Server server(const QString& name) const { return m_servers.value(name); }

    /// The answer of the server `name` to the command (what it holds, how often it was asked something);
    /// an empty array, and a failure of the test, when it gave none.
    Json list(const char* command, const QString& name);

private:
    std::optional<Json> readLine();

    QProcess m_node;
    std::string m_failure;
    QMap<QString, Server> m_servers;
};

/// A copy a network holds: which part of which post, and its id there.
struct Copy {
    QString postId;
    int part = 0;
    QString remoteId;
};

/// The part's mark in its text: "rp0007x2" is part 2 of race-0007.
QString partMark(int post, int part);
/// The post and part of the first mark in `text`.
std::optional<std::pair<QString, int>> markIn(const QString& text);

bool unfinished(const PostTarget& target);
/// What the person's Retry offers: a failed or cancelled target that is not partly live, or one that can resume.
bool retryable(const PostTarget& target);

/// One child process of a round, with where it should be killed.
struct Child {
    enum class Kind { sweep, publishDue, retry };
    Kind kind;
    int number = 0;
    qint64 startAt = 0;
    std::optional<qint64> killAt;
    std::unique_ptr<QProcess> process;
    QElapsedTimer clock;
    bool killed = false;
    bool done = false;
    QString log;
};

const char* kindName(Child::Kind kind);

/// What the networks hold against what the data folder says, at the end of a race.
struct Tally {
    /// Every post, as stored at the end or put aside finished on the way, by id.
    QMap<QString, PostPtr> posts;
    /// The copies each account's network holds, by account id.
    std::map<QString, QList<Copy>> held;
    /// The account labels of the report, by account id.
    QMap<QString, QString> labels;
    int targets = 0;
    int published = 0;
    QStringList duplicates;
    QStringList missing;
    QStringList strays;
    QStringList notPublished;
    QStringList wrongIds;
    /// How the targets of the accounts whose cut-off creates the person checks ended: "<label> <ending>"
    /// ("published", "outcome unknown", "failed") to how many, and of the unpublished ones how many the
    /// network holds once.
    std::map<QString, int> endings;
};

/// The data folder, the seeded choices, the children and what became of them.
class RaceFixture : public ::testing::Test {
protected:
    /// Skips without the test keyring or with no kills asked; makes the data and log folders.
    void SetUp() override;
    /// Ends every child still running, then the container.
    void TearDown() override;

    /// The container over the data folder, as the parent reads it (finished posts stay).
    void openServices();

    int pick(int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); }
    bool chance(int percent) { return pick(1, 100) <= percent; }

    QList<PostPtr> storedPosts();
    /// A child killed between creating a lock file and writing its name into it leaves an empty one, which
    /// the next writer takes over only once it is 60 s old; no child runs now, so it is plainly stale.
    void removeEmptyLocks();

    std::unique_ptr<Child> makeChild(Child::Kind kind, qint64 startAt, std::optional<qint64> killAt);
    void start(Child& child);
    /// Where a hung child's threads wait, when a debugger is at hand; empty otherwise.
    static QString stacksOf(const Child& child);
    QString logTail(const Child& child) const;
    /// Runs the children of one step together: each starts at its offset and is killed at its point (when it
    /// has one and is still running then); returns when all have ended. Every wait has a hard limit.
    void drive(const std::vector<Child*>& children);
    void finish(Child& child);
    /// A point somewhere in a whole run of that kind, as long as those runs took so far.
    qint64 killPoint(Child::Kind kind);
    /// Whether a post not being published has a target the person's Retry offers.
    bool anyToRetry();
    /// How long each kind of child took when it ran whole, printed under `label`.
    void printDurations(const char* label);

    /// A new due post of the race, its number taken from `postCount`.
    virtual Post newPost() = 0;
    /// What each network holds, by account id: every copy whose text carries a race mark.
    virtual std::map<QString, QList<Copy>> readNetworks() = 0;

    /// Between rounds, with no child alive: posts that are done leave the data folder (kept in `finished`
    /// for the count), and new due posts keep a few to do.
    void tidyAndTopUp();
    /// The person with the facts: a target whose network could not tell whether the cut-off attempt is there
    /// (the race posts more in minutes than a lookup reads) is looked at on the network, and marked as posted
    /// ("It's there") when the network holds it; otherwise the next Retry posts it.
    void acceptWhatIsThere();
    /// Each post's parts on each of its accounts' networks against what is stored; `labels` names the accounts.
    /// A target of an account of `checkedByThePerson` may end failed or outcome-unknown (a create cut off in
    /// flight is never sent again on its own); it is then neither missing nor left unpublished, but still
    /// never held twice, and one the network does not hold is never stored as published.
    Tally tally(const QMap<QString, QString>& labels, const QSet<QString>& checkedByThePerson = {});
    /// A target the person's Retry is not offered for in the race: the person would check the network first.
    virtual bool leftToThePerson(const PostTarget&) const { return false; }
    /// Prints each account's copies under `label` and demands every part exactly once, every target published
    /// with the id its network shows, no unclean exit and no run left in the journal.
    void expectEachOnce(const Tally& seen, const char* label);

    QTemporaryDir home;
    QString dataFolder;
    QString logFolder;
    /// Given to every race_app_child after the data folder (the test's hosts of networks, for instance).
    QStringList childArguments;
    quint64 seed = qEnvironmentVariableIsSet("PELMORA_RACE_SEED")
        ? qEnvironmentVariable("PELMORA_RACE_SEED").toULongLong()
        : (quint64(std::random_device {}()) << 32) ^ std::random_device {}();
    std::mt19937_64 random { seed };
    int kills = 0;
    /// The default number of kills when neither variable names one.
    int defaultKills = 200;
    std::shared_ptr<AppServices> services;
    QList<Child*> running;
    std::map<Child::Kind, std::vector<qint64>> durations;
    int childCount = 0;
    int killed = 0;
    int rounds = 0;
    int uncleanExits = 0;
    QMap<QString, PostPtr> finished;
    int postCount = 0;
};

} // namespace pelmora
