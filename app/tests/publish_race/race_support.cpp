/*
 * Runs child processes that publish from one shared data folder, kills some of them midway and
 * compares what the fake networks then hold with what the post store says. Children come from
 * makeChild(); drive() starts, kills and collects them, and finish() sorts each ending into a
 * kill, a whole run or an unclean exit. The run times gathered there feed killPoint(), which
 * places later kills. tidyAndTopUp() moves finished posts out of the store into memory, and
 * tally() joins them with the stored ones before expectEachOnce() turns the result into test
 * failures. openServices() has to run before whatever reads or writes posts here.
 */
#include "race_support.h"

#include "platform/app_storage.h"
#include "platform/notification_service.h"
#include "publish/publish_engine.h"
#include "publish/publish_journal.h"
#include "state/post_store.h"
#include "util/enum_names.h"

#include "wait_for.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace pelmora {

using testing::waitForTask;

// The first variable that is set decides, even when its value is not a number: that reads as 0,
// and SetUp() skips the test on 0. A negative value also becomes 0. The fallback counts only when
// neither variable is set.
int killsWanted(int fallback)
{
    for (const char* name : { "PELMORA_RACE_KILLS", "PELMORA_RACE_DEFAULT_KILLS" }) {
        if (qEnvironmentVariableIsSet(name))
            return std::max(0, qEnvironmentVariableIntValue(name));
    }
    return fallback;
}

// ---- the node fakes ----

NodeServers::NodeServers(const QString& script, const QStringList& arguments)
{
    // The script gets the whole environment of the test, with only NODE_PATH replaced so that its
    // modules are found.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(PELMORA_NODE_MODULES));
    m_node.setProcessEnvironment(env);
    m_node.start(
        QStringLiteral(PELMORA_NODE), QStringList { QStringLiteral(PELMORA_RACE_TEST_DIR "/") + script } + arguments);
    // A constructor cannot return an error, so a failed start is kept in m_failure and m_servers
    // stays empty.
    if (!m_node.waitForStarted(testing::processHangLimitMs)) {
        m_failure = "node did not start";
        return;
    }
    const auto ready = readLine();
    // The first line the script prints has to be its ready message, which also carries the
    // servers. No line in time, an early exit or unreadable JSON all end here, with the script's
    // error output as the explanation.
    if (!ready || !ready->value("ready", false)) {
        m_failure = script.toStdString() + " did not start: " + m_node.readAllStandardError().toStdString();
        return;
    }
    // Each server needs a url and a token; userId may be left out and is then a null string.
    for (const auto& [name, server] : (*ready)["servers"].items())
        m_servers[QString::fromStdString(name)] = { server["url"].get<QString>(), server["token"].get<QString>(),
            server.contains("userId") ? server["userId"].get<QString>() : QString() };
}

// Closing the input is the request to end. A script that has not ended 10 seconds later is killed,
// and the second wait collects it before the QProcess member is destroyed.
NodeServers::~NodeServers()
{
    m_node.closeWriteChannel();
    if (!m_node.waitForFinished(10000)) {
        m_node.kill();
        m_node.waitForFinished(10000);
    }
}

// Sends one command as a line of JSON and waits for the one line that answers it. Requests and
// answers are matched by order alone, so a second command must not be written before the first is
// answered. A failure is recorded in the test and gives an empty array, so the caller carries on
// as if the server held nothing.
Json NodeServers::list(const char* command, const QString& name)
{
    m_node.write(
        QByteArray::fromStdString(Json { { "cmd", command }, { "server", name.toStdString() } }.dump() + "\n"));
    const auto answer = readLine();
    if (!answer || !answer->value("ok", false)) {
        ADD_FAILURE() << "the fake server " << name.toStdString() << " did not answer " << command;
        return Json::array();
    }
    return (*answer)["result"];
}

// Waits for a whole line, up to the hang limit. The buffer is looked at before the process state,
// so a line written just before the script ended is still read.
std::optional<Json> NodeServers::readLine()
{
    QDeadlineTimer deadline(testing::processHangLimitMs);
    while (!m_node.canReadLine()) {
        if (deadline.hasExpired() || m_node.state() == QProcess::NotRunning)
            return std::nullopt;
        // The wait is at least 1 ms, so that a deadline about to expire does not turn this into a
        // call that returns at once.
        m_node.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    }
    // Parsing is told not to throw; a broken line comes back as discarded and is reported as no
    // answer.
    const Json line = Json::parse(m_node.readLine().toStdString(), nullptr, false);
    if (line.is_discarded())
        return std::nullopt;
    return line;
}

// ---- marks and targets ----

QString partMark(int post, int part)
{
    // The post number is padded to four digits: post 7, part 2 gives "rp0007x2". markIn() reads
    // exactly four digits and one digit, so post numbers have to stay below 10000 and parts below
    // 10.
    return QStringLiteral("rp%1x%2").arg(post, 4, 10, QLatin1Char('0')).arg(part);
}

// The reverse of partMark(): text holding "rp0007x2" gives the post id "race-0007" and part 2. The
// post ids must have this form for tally() to find the post of a copy. Only the first mark in the
// text counts.
std::optional<std::pair<QString, int>> markIn(const QString& text)
{
    static const QRegularExpression mark(QStringLiteral("rp(\\d{4})x(\\d)"));
    const auto found = mark.match(text);
    if (!found.hasMatch())
        return std::nullopt;
    return std::make_pair(QStringLiteral("race-") + found.captured(1), found.captured(2).toInt());
}

bool unfinished(const PostTarget& target)
{
    return target.status == TargetStatus::pending || target.status == TargetStatus::publishing;
}

// A failed or cancelled target can be tried again, but one that is already partly live only if it
// can resume; starting it from the beginning would post its first parts twice.
bool retryable(const PostTarget& target)
{
    if (target.status != TargetStatus::failed && target.status != TargetStatus::cancelled)
        return false;
    return !target.isPartlyLive() || target.canResume();
}

const char* kindName(Child::Kind kind)
{
    switch (kind) {
    case Child::Kind::sweep:
        return "application sweep";
    case Child::Kind::publishDue:
        return "pelmora --publish-due";
    case Child::Kind::retry:
        return "Retry";
    }
    return "?";
}

// ---- the fixture ----

namespace {

/// A line of the children's timeline beside their output: when each started, was killed or ended.
void note(const QString& logFolder, const Child& child, const char* what)
{
    // Opened and closed for each line, so what was noted is in the file even if the test itself
    // dies. A timeline that cannot be opened is left out without failing the test.
    QFile timeline(QDir(logFolder).filePath(QStringLiteral("timeline.log")));
    if (!timeline.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QString line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + u' '
        + QString::number(child.number) + u' ' + QString::fromLatin1(kindName(child.kind)) + u' '
        + QString::fromLatin1(what) + u'\n';
    timeline.write(line.toUtf8());
}

} // namespace

// A skip leaves this method at once, with the folders not yet made and no services. TearDown()
// still runs after that.
void RaceFixture::SetUp()
{
    if (qEnvironmentVariable("PELMORA_KEYCHAIN_TEST_BUS") != u"keyring")
        GTEST_SKIP() << "needs the test keyring (run_with_keyring.sh keyring)";
    kills = killsWanted(defaultKills);
    if (kills == 0)
        GTEST_SKIP() << "PELMORA_RACE_KILLS=0: the publish race is switched off";
    ASSERT_TRUE(home.isValid());
    // PELMORA_RACE_KEEP=1 keeps the data folder and every child's output for a look afterwards.
    if (qEnvironmentVariableIntValue("PELMORA_RACE_KEEP") == 1) {
        home.setAutoRemove(false);
        std::printf(
            "publish race: the data folder and the children's output stay in %s\n", qUtf8Printable(home.path()));
    }
    // The --publish-due child gets no folder argument, only XDG_DATA_HOME set to home in start().
    // This folder therefore has to be the one that the program itself picks below it.
    dataFolder = QDir(home.path()).filePath(QStringLiteral("pelmora"));
    logFolder = QDir(home.path()).filePath(QStringLiteral("logs"));
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    ASSERT_TRUE(QDir().mkpath(logFolder));
}

// Children are still in running when a test ends early, before drive() has collected them. They
// are stopped first, so that they no longer work in the data folder while the services are
// disposed. After a skipped SetUp() there are no services.
void RaceFixture::TearDown()
{
    for (Child* child : running) {
        if (child->process && child->process->state() != QProcess::NotRunning) {
            child->process->kill();
            child->process->waitForFinished(testing::processHangLimitMs);
        }
    }
    if (services)
        services->dispose();
}

// Opens the test's own services on the folder the children use. The folder must exist, so SetUp()
// comes first.
void RaceFixture::openServices()
{
    AppServices::Options options;
    options.storage = waitForTask(openAppStorage(dataFolder));
    options.notifications = std::make_shared<NoNotificationService>();
    services = waitForTask(AppServices::create(false, options));
    // Finished posts stay, so that the test can read them back.
    AppSettings keep = services->settings();
    keep.publishedPostRetention = PublishedPostRetention::retainIndefinitely;
    waitForTask(services->saveSettings(keep));
}

QList<PostPtr> RaceFixture::storedPosts()
{
    const auto posts = services->posts();
    // Other processes write the same store, so what this one has loaded may be old; without the
    // reload the test would judge posts by a past state.
    waitForTask(posts->reload());
    return waitForTask(posts->all());
}

// Looks only in the data folder itself, not below it, and keeps a lock file that has any content.
void RaceFixture::removeEmptyLocks()
{
    for (const QFileInfo& lock : QDir(dataFolder).entryInfoList({ QStringLiteral("*.lock") }, QDir::Files)) {
        if (lock.size() == 0)
            QFile::remove(lock.filePath());
    }
}

// The two times run on different clocks: startAt counts from the beginning of drive(), killAt from
// the start of this child. With startAt 300 and killAt 500 the kill falls about 800 ms into the
// step. Without killAt the child runs to its end.
std::unique_ptr<Child> RaceFixture::makeChild(Child::Kind kind, qint64 startAt, std::optional<qint64> killAt)
{
    auto child = std::make_unique<Child>();
    child->kind = kind;
    child->number = ++childCount;
    child->startAt = startAt;
    child->killAt = killAt;
    // The number is padded to five digits, so child 12 writes 00012.log and the files sort in the
    // order the children were made.
    child->log = QDir(logFolder).filePath(QStringLiteral("%1.log").arg(child->number, 5, 10, QLatin1Char('0')));
    return child;
}

void RaceFixture::start(Child& child)
{
    child.process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    // Without a display variable the children cannot open a window on the desktop of whoever runs
    // the test.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The children run under the leak checker like every other test: a child that ends by itself with
    // something left on the heap ends with the checker's exit code, an unclean exit with its report.
    child.process->setProcessEnvironment(environment);
    child.process->setProcessChannelMode(QProcess::MergedChannels);
    child.process->setStandardOutputFile(child.log);
    switch (child.kind) {
    case Child::Kind::sweep:
        child.process->start(
            QStringLiteral(PELMORA_RACE_CHILD), QStringList { QStringLiteral("sweep"), dataFolder } + childArguments);
        break;
    case Child::Kind::retry:
        child.process->start(
            QStringLiteral(PELMORA_RACE_CHILD), QStringList { QStringLiteral("retry"), dataFolder } + childArguments);
        break;
    case Child::Kind::publishDue:
        child.process->start(QStringLiteral(PELMORA_HOST_EXECUTABLE), { QStringLiteral("--publish-due") });
        break;
    }
    // Started before the wait below, so the time to launch the process counts towards killAt and
    // the measured durations alike.
    child.clock.start();
    EXPECT_TRUE(child.process->waitForStarted(testing::processHangLimitMs)) << kindName(child.kind);
    note(logFolder, child, "started");
    // The list holds a plain pointer, so the Child must stay alive at the same address until
    // finish() takes it out.
    running.append(&child);
}

// Attaches gdb to a child that hangs and returns the end of its output. It has to be called before
// the child is killed; without gdb, or once the process has ended, the result is empty.
QString RaceFixture::stacksOf(const Child& child)
{
    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
    if (gdb.isEmpty() || !child.process || child.process->state() == QProcess::NotRunning)
        return {};
    QProcess debugger;
    debugger.setProcessChannelMode(QProcess::MergedChannels);
    debugger.start(gdb,
        { QStringLiteral("-p"), QString::number(child.process->processId()), QStringLiteral("-batch"),
            QStringLiteral("-ex"), QStringLiteral("thread apply all bt 40") });
    if (!debugger.waitForFinished(testing::processHangLimitMs)) {
        debugger.kill();
        debugger.waitForFinished(testing::processHangLimitMs);
    }
    return QStringLiteral("\nits threads:\n") + QString::fromUtf8(debugger.readAll().right(20000));
}

QString RaceFixture::logTail(const Child& child) const
{
    QFile file(child.log);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = file.readAll();
    return QString::fromUtf8(all.right(3000));
}

// Looks after the children in one loop on this thread until each is done. A child passes through
// three states here: no process yet, running, and done. An empty list returns at once.
void RaceFixture::drive(const std::vector<Child*>& children)
{
    QElapsedTimer step;
    step.start();
    while (true) {
        bool all = true;
        for (Child* child : children) {
            if (child->done)
                continue;
            all = false;
            if (!child->process) {
                if (step.elapsed() >= child->startAt)
                    start(*child);
                continue;
            }
            // killed is set at the first kill, so the signal is sent once. The process may have
            // ended by itself at that very moment; finish() tells the two apart by the exit
            // status.
            if (child->killAt && !child->killed && child->clock.elapsed() >= *child->killAt
                && child->process->state() != QProcess::NotRunning) {
                child->process->kill();
                child->killed = true;
                note(logFolder, *child, "killed");
            }
            // The short wait also lets QProcess notice that the child has ended, as no event loop
            // runs here. Each running child can take 2 ms of a pass, so with ten of them a kill
            // may come some 20 ms late.
            if (child->process->state() == QProcess::NotRunning || child->process->waitForFinished(2)) {
                finish(*child);
                continue;
            }
            // A child past the limit is reported with its log and stacks before it is killed.
            // killed is not set here, so finish() counts the ending as unclean and not as a
            // planned kill.
            if (child->clock.elapsed() > testing::processHangLimitMs) {
                ADD_FAILURE() << kindName(child->kind) << " (child " << child->number << ") never ended:\n"
                              << logTail(*child).toStdString() << stacksOf(*child).toStdString();
                child->process->kill();
                child->process->waitForFinished(testing::processHangLimitMs);
                finish(*child);
            }
        }
        if (all)
            return;
        // Only children that are still to start: nothing to wait on yet.
        QThread::msleep(1);
    }
}

// Called once per child, when its process has ended; done keeps drive() from looking at it again.
void RaceFixture::finish(Child& child)
{
    child.done = true;
    running.removeAll(&child);
    note(logFolder, child, "ended");
    const bool crashed = child.process->exitStatus() == QProcess::CrashExit;
    // Both are needed: a planned kill that came too late finds a normal exit, and that run is
    // judged by its exit code like any other.
    if (child.killed && crashed) {
        ++killed;
        return;
    }
    // Ended by itself (maybe just before its kill): how long a whole run takes places later kills.
    durations[child.kind].push_back(child.clock.elapsed());
    if (crashed || child.process->exitCode() != 0) {
        // Only the first three are reported in full, to keep the output readable. The count goes
        // on, and expectEachOnce() requires it to be 0.
        ++uncleanExits;
        if (uncleanExits <= 3)
            ADD_FAILURE() << kindName(child.kind) << " (child " << child.number << ") ended with "
                          << (crashed ? "a crash" : "exit code " + std::to_string(child.process->exitCode())) << ":\n"
                          << logTail(child).toStdString();
    }
}

// Picks a random time for a kill, from 0 to a fifth beyond the median run of this kind. Runs of
// 900, 400, 1500 and 1000 ms have 1000 at index 2, so the range ends at 1200. Before any run is
// known 2500 stands in, giving 3000. Reaching past the median lets some children finish, which
// brings new durations.
qint64 RaceFixture::killPoint(Child::Kind kind)
{
    // A copy, because nth_element reorders what it works on.
    std::vector<qint64> seen = durations[kind];
    qint64 typical = 2500;
    if (!seen.empty()) {
        std::nth_element(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(seen.size() / 2), seen.end());
        typical = seen[seen.size() / 2];
    }
    // Very short runs still get a range of 200 ms: a median of 100 would otherwise give only 120.
    return pick(0, static_cast<int>(std::max<qint64>(200, typical * 6 / 5)));
}

// One target that may be retried is enough. Posts still marked publishing do not count, nor do
// targets for which leftToThePerson() holds.
bool RaceFixture::anyToRetry()
{
    for (const PostPtr& post : storedPosts()) {
        if (post->status != PostStatus::publishing
            && std::any_of(post->targets.begin(), post->targets.end(),
                [this](const PostTarget& t) { return retryable(t) && !leftToThePerson(t); }))
            return true;
    }
    return false;
}

void RaceFixture::printDurations(const char* label)
{
    for (const Child::Kind kind : { Child::Kind::sweep, Child::Kind::publishDue, Child::Kind::retry }) {
        std::vector<qint64> seen = durations[kind];
        if (seen.empty() && kind == Child::Kind::publishDue)
            continue;
        std::sort(seen.begin(), seen.end());
        std::printf("%s: %s ran whole %d times, median %lld ms\n", label, kindName(kind), static_cast<int>(seen.size()),
            seen.empty() ? 0LL : static_cast<long long>(seen[seen.size() / 2]));
    }
}

// Takes finished posts out of the store and adds new ones. Up to four are added, and none once 16
// are open: with 15 open and 3 picked, only one is added.
void RaceFixture::tidyAndTopUp()
{
    const QMap<QString, PublishJournalEntry> journal = waitForTask(services->journal()->entries());
    int open = 0;
    for (const PostPtr& post : storedPosts()) {
        // A post is put aside only when nothing can still happen to it: it and each of its targets
        // are published and the journal has no entry for it.
        const bool done = post->status == PostStatus::published && !journal.contains(post->id)
            && std::all_of(post->targets.begin(), post->targets.end(),
                [](const PostTarget& t) { return t.status == TargetStatus::published; });
        if (done) {
            // Kept in memory before the delete, because tally() still has to compare it with the
            // networks; without it, its copies there would be counted as strays.
            finished.insert(post->id, post);
            waitForTask(services->posts()->delete_(post->id));
        } else if (post->status == PostStatus::scheduled
            || std::any_of(post->targets.begin(), post->targets.end(),
                [this](const PostTarget& t) { return retryable(t) && !leftToThePerson(t); })) {
            ++open;
        }
    }
    // A few new ones every round; a post stuck where no process takes it up again does not hold them back.
    for (int add = pick(2, 4); add > 0 && open < 16; --add, ++open)
        waitForTask(services->posts()->upsert(std::make_shared<const Post>(newPost())));
    // The race posts more in minutes than a person does in days: the local record of each account's
    // posting limits would soon hand its posts off. The limits are not what is tested here.
    QFile::remove(QDir(dataFolder).filePath(QStringLiteral("quota.json")));
}

// Plays the person who looks at the network after an unknown outcome and confirms a post that is
// there. Targets whose post is not found are left as they are.
void RaceFixture::acceptWhatIsThere()
{
    std::optional<std::map<QString, QList<Copy>>> held;
    for (const PostPtr& post : storedPosts()) {
        for (const PostTarget& target : post->targets) {
            // The conditional makes a copy of the error, or an empty one without a result, and the
            // reference keeps that copy alive to the end of the loop body.
            const auto& error = target.result ? target.result->error : std::nullopt;
            if (!target.isOutcomeUnknown() || !error || !error->attempt || !error->attempt->lookedFor)
                continue;
            // The networks are read at most once, and only if some target needs it. A copy of part
            // 1 is what counts as being there; later parts are not looked at.
            if (!held)
                held = readNetworks();
            const QList<Copy>& copies = (*held)[target.accountId];
            const bool there = std::any_of(
                copies.begin(), copies.end(), [&](const Copy& c) { return c.postId == post->id && c.part == 1; });
            if (there)
                waitForTask(services->publisher()->confirmPosted(post->id, target.accountId));
        }
    }
}

// Compares posts and networks in both directions: first each copy must belong to a target, then
// each target must have its copies. Store and networks are read one after the other, so no child
// may be running. Only accounts that readNetworks() returns are checked, so an account without
// copies must still have an entry for its missing posts to show.
Tally RaceFixture::tally(const QMap<QString, QString>& labels, const QSet<QString>& checkedByThePerson)
{
    Tally t;
    t.labels = labels;
    // The posts as stored at the end, with those put aside on the way.
    t.posts = finished;
    for (const PostPtr& post : storedPosts())
        t.posts.insert(post->id, post);
    t.held = readNetworks();
    for (const auto& [accountId, copies] : t.held) {
        const QString label = labels.value(accountId, accountId);
        // Copies by post and part.
        std::map<std::pair<QString, int>, QStringList> byPart;
        for (const Copy& copy : copies)
            byPart[{ copy.postId, copy.part }].append(copy.remoteId);
        for (const auto& [key, ids] : byPart) {
            const PostPtr post = t.posts.value(key.first);
            // A post with two additional parts has parts 1 to 3, so a copy marked part 4 is a
            // stray. A stray held twice is listed once as a stray and not as a duplicate.
            if (!post || !post->targetFor(accountId) || key.second > 1 + post->additionalParts.size())
                t.strays << QStringLiteral("%1 part %2 on %3").arg(key.first).arg(key.second).arg(label);
            else if (ids.size() > 1)
                t.duplicates << QStringLiteral("%1 part %2 is on %3 %4 times (%5)")
                                    .arg(key.first)
                                    .arg(key.second)
                                    .arg(label)
                                    .arg(ids.size())
                                    .arg(ids.join(u", "));
        }
        for (const PostPtr& post : t.posts) {
            const auto target = post->targetFor(accountId);
            if (!target)
                continue;
            ++t.targets;
            const int parts = 1 + static_cast<int>(post->additionalParts.size());
            // A cut-off create the person checks may have ended without a post, or with one not recorded.
            const bool personChecks = checkedByThePerson.contains(accountId)
                && (target->status == TargetStatus::failed || target->status == TargetStatus::cancelled);
            if (checkedByThePerson.contains(accountId)) {
                const QString ending = target->status == TargetStatus::published ? QStringLiteral("published")
                    : target->isOutcomeUnknown()                                 ? QStringLiteral("outcome unknown")
                                                                                 : enumName(target->status);
                ++t.endings[label + u' ' + ending];
                // Tells an attempt that left nothing behind from one whose post is online although
                // the target failed or was cancelled.
                if (personChecks && !byPart[{ post->id, 1 }].isEmpty())
                    ++t.endings[label + u' ' + ending + QStringLiteral(", held by the network")];
            }
            QStringList shown;
            for (int part = 1; part <= parts; ++part) {
                const QStringList ids = byPart[{ post->id, part }];
                if (ids.isEmpty() && !personChecks)
                    t.missing << QStringLiteral("%1 part %2 is not on %3 (target %4)")
                                     .arg(post->id)
                                     .arg(part)
                                     .arg(label, enumName(target->status));
                // A missing part adds an empty string, so that entry 0 is always part 1 and the
                // comparison with the stored ids stays in step.
                shown << ids.value(0);
            }
            // Such a target is neither expected to be published nor compared by id. One on the
            // same account that did reach published goes through the checks below.
            if (personChecks)
                continue;
            if (target->status != TargetStatus::published) {
                t.notPublished << QStringLiteral("%1 (%2) on %3: %4 (%5)")
                                      .arg(post->id, enumName(post->status), label, enumName(target->status),
                                          target->result && target->result->error ? target->result->error->message
                                                                                  : QString());
                continue;
            }
            ++t.published;
            const QString stored = target->result && target->result->remoteId ? *target->result->remoteId : QString();
            const QStringList storedParts = target->result ? target->result->extras->threadRemoteIds : QStringList();
            // For a single part the remote id alone is compared. A thread must also have stored
            // the ids of its parts in order, the first included: parts a and b need remoteId a and
            // the list a, b.
            const bool same = stored == shown.first() && (parts == 1 || storedParts == shown);
            // Only where the network holds one copy of each part does "the id it shows" mean one thing.
            bool single = true;
            for (int part = 1; part <= parts; ++part)
                single = single && byPart[{ post->id, part }].size() == 1;
            // Missing or doubled parts are already in their own lists, so the same trouble is not
            // reported again as a wrong id.
            if (single && !same)
                t.wrongIds << QStringLiteral("%1 on %2 is stored as %3 [%4], the network shows %5")
                                  .arg(post->id, label, stored, storedParts.join(u", "), shown.join(u", "));
        }
    }
    return t;
}

// Prints the counts per account, then checks each list of findings. The checks are EXPECTs, so one
// that fails does not hide the others.
void RaceFixture::expectEachOnce(const Tally& seen, const char* label)
{
    for (const auto& [accountId, copies] : seen.held) {
        std::map<std::pair<QString, int>, int> parts;
        int extra = 0;
        for (const Copy& copy : copies) {
            // Each copy after the first is extra: a part held three times adds 2.
            if (++parts[{ copy.postId, copy.part }] > 1)
                ++extra;
        }
        std::printf("%s: %s holds %d copies of %d parts, %d of them extra\n", label,
            qUtf8Printable(seen.labels.value(accountId, accountId)), static_cast<int>(copies.size()),
            static_cast<int>(parts.size()), extra);
    }
    std::fflush(stdout);

    // By post, so that the first named are spread over the accounts.
    QStringList duplicates = seen.duplicates;
    duplicates.sort();
    // Shows at most twelve entries, so that a bad run does not flood the output.
    const auto firstOf = [](const QStringList& list) { return list.mid(0, 12).join(u'\n').toStdString(); };
    EXPECT_TRUE(duplicates.isEmpty()) << duplicates.size() << " parts are held more than once, the first:\n"
                                      << firstOf(duplicates);
    EXPECT_TRUE(seen.strays.isEmpty()) << "copies of no target:\n" << firstOf(seen.strays);
    EXPECT_TRUE(seen.missing.isEmpty()) << seen.missing.size() << " parts are on no network, the first:\n"
                                        << firstOf(seen.missing);
    EXPECT_TRUE(seen.notPublished.isEmpty())
        << seen.notPublished.size() << " targets are not published after every retry:\n"
        << firstOf(seen.notPublished);
    EXPECT_TRUE(seen.wrongIds.isEmpty()) << firstOf(seen.wrongIds);
    EXPECT_EQ(uncleanExits, 0);
    // An entry left in the journal would mean a publish that was begun and never settled, even if
    // the posts themselves look right.
    EXPECT_TRUE(waitForTask(services->journal()->entries()).isEmpty());
}

} // namespace pelmora
