// Three or four devices race for scheduled posts over one sync folder, each through a storage of its own
// that fails its own way: gone, busy, slow, serving the file as it was one write ago, dropping writes it
// acknowledged (and then going away before they can be read back), serving another device an older copy
// of the file, a sign-in that expired for days; devices restart at any moment, with or without a pass
// every five minutes. Nothing assumes that a device shares what it did within any time. Once the storage
// heals, every post is on every network exactly once, or waits for the person with a reason.
//
// PELMORA_SYNC_RACE_ROUNDS sets the number of rounds (the long form runs 500 or more before landing),
// PELMORA_SYNC_RACE_SEED the first round's seed; PELMORA_SYNC_RACE_TRACE=1 prints every yes (=log with the
// device's log, =sync every pass with the posts' status before and after).

#include "sync_devices.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>
#include <vector>

using namespace pelmora;
using namespace pelmora::testing;
using namespace Qt::StringLiterals;

namespace {

enum class Fault { ok, down, busy, slow, staleReads, lostWrites, lostThenDown, olderCopy, signedOut };
// The faults a round draws from for a while (a sign-in that expired is drawn on its own, for days).
constexpr quint32 passingFaults = 8;

/// One device's way to the shared folder, failing as the round says.
class FaultyStorage final : public SyncBackend {
public:
    FaultyStorage(std::shared_ptr<SyncBackend> target, Delay delay)
        : m_target(std::move(target))
        , m_delay(std::move(delay))
    { }
    Fault fault = Fault::ok;
    /// When the fault ends (none: at the heal).
    std::optional<DateTime> until;
    /// What an `olderCopy` storage serves: an authentic file of some writes ago.
    std::optional<SyncBlob> older;
    int lost = 0;

    QCoro::Task<std::optional<SyncBlob>> read() override
    {
        co_await failOrWait();
        if (fault == Fault::staleReads && m_previous)
            co_return m_previous;
        if (fault == Fault::olderCopy && older)
            co_return older;
        const auto target = m_target;
        co_return co_await target->read();
    }
    QCoro::Task<std::optional<QString>> write(QByteArray bytes, std::optional<QString> expected) override
    {
        co_await failOrWait();
        if (fault == Fault::lostWrites || fault == Fault::lostThenDown) {
            // Acknowledged and dropped (a mirror that loses it, a server that overwrites it); the second
            // kind goes away at once, so that nothing reads it back.
            if (fault == Fault::lostThenDown)
                fault = Fault::down;
            co_return u"lost-%1"_s.arg(++lost);
        }
        const auto target = m_target;
        m_previous = co_await target->read();
        co_return co_await target->write(bytes, expected);
    }
    QCoro::Task<QList<SyncSideCopy>> conflictCopies() override
    {
        co_await failOrWait();
        const auto target = m_target;
        co_return co_await target->conflictCopies();
    }
    QCoro::Task<void> removeConflictCopy(SyncSideCopy copy) override
    {
        return m_target->removeConflictCopy(std::move(copy));
    }
    QCoro::Task<void> check() override { return m_target->check(); }

private:
    QCoro::Task<void> failOrWait()
    {
        switch (fault) {
        case Fault::down:
            throw SyncBackendException(u"The storage cannot be reached."_s, true);
        case Fault::busy:
            throw SyncBackendException(u"The storage answered 503 (busy)."_s, true);
        case Fault::signedOut:
            throw SyncBackendException(u"The storage refused the saved sign-in; sign in again."_s, false);
        case Fault::slow: {
            const Delay delay = m_delay;
            co_await delay(std::chrono::minutes(2));
            break;
        }
        default:
            break;
        }
    }
    std::shared_ptr<SyncBackend> m_target;
    Delay m_delay;
    std::optional<SyncBlob> m_previous;
};

/// A network as the race sees it: how many copies of each post it shows, and whether the account's own
/// posts can be looked through for one (else the person checks).
struct Network {
    QString name;
    bool lookable = true;
    std::map<QString, int> copies;
};

struct RaceDevice {
    std::unique_ptr<TestDevice> device;
    std::shared_ptr<FaultyStorage> storage;
    DateTime lastPeriodic;
};

struct Figures {
    int rounds = 0;
    int posts = 0;
    int asks = 0;
    int together = 0;
    int yes = 0;
    int yesWhileFailing = 0;
    int takeOvers = 0;
    int found = 0;
    int restarts = 0;
    int duplicates = 0;
    int lost = 0;
    int waiting = 0;
};

class Race {
public:
    Race(quint32 seed, Figures& figures)
        : m_random(seed)
        , m_figures(figures)
        , m_seed(seed)
    {
        time.endWaitsUpTo(std::chrono::minutes(5));
        const int count = int(3 + m_random.bounded(2));
        const bool atomic = seed % 2 == 0;
        m_periodic = m_random.bounded(2) == 0;
        const QStringList names { u"laptop"_s, u"phone"_s, u"tablet"_s, u"desktop"_s };
        for (int i = 0; i < count; ++i) {
            RaceDevice d;
            d.device = std::make_unique<TestDevice>(names[i], shared.path(), time);
            d.storage
                = std::make_shared<FaultyStorage>(std::make_shared<FolderSyncBackend>(shared.path()), time.delay());
            d.device->backend->setTarget(d.storage);
            d.device->backend->atomic = atomic;
            d.device->backend->yields = true;
            d.lastPeriodic = time.now();
            devices.push_back(std::move(d));
        }
        networks
            = { Network { u"alpha"_s, true, {} }, Network { u"beta"_s, true, {} }, Network { u"gamma"_s, false, {} } };
    }

    VirtualTime time;
    QTemporaryDir shared;
    std::vector<RaceDevice> devices;
    std::vector<Network> networks;
    std::vector<PostPtr> posts;
    /// Post id and network name of every target left to the person, with the reason given.
    std::map<std::pair<QString, QString>, QString> waiting;

    void run()
    {
        const int postCount = int(1 + m_random.bounded(3));
        for (int i = 0; i < postCount; ++i) {
            const DateTime due = time.now().add(std::chrono::minutes(int(m_random.bounded(40))));
            const PostPtr post = testPost(
                u"post-%1-%2"_s.arg(m_seed).arg(i), u"hello %1"_s.arg(i), time.now(), {}, PostStatus::scheduled, due);
            waitForTask(devices[m_random.bounded(quint32(devices.size()))].device->posts->upsert(post));
            posts.push_back(post);
        }
        for (int pass = 0; pass < 2; ++pass) {
            for (auto& d : devices) {
                if (m_random.bounded(4) != 0)
                    trySync(d);
            }
        }
        // Now and then one device's storage sign-in expires, for up to four days.
        std::optional<std::size_t> signedOut;
        if (m_random.bounded(5) == 0)
            signedOut = m_random.bounded(quint32(devices.size()));

        for (int step = 0; step < 60; ++step) {
            advance(std::chrono::seconds(m_random.bounded(6 * 60)));
            keepHistory();
            heal(false);
            if (signedOut && step == 5) {
                devices[*signedOut].storage->fault = Fault::signedOut;
                devices[*signedOut].storage->until = time.now().add(std::chrono::hours(int(1 + m_random.bounded(96))));
            }
            if (m_random.bounded(3) == 0) {
                const Fault fault = Fault(m_random.bounded(passingFaults));
                const DateTime until = time.now().add(std::chrono::minutes(int(m_random.bounded(91))));
                const bool everyone = m_random.bounded(4) == 0;
                const std::size_t one = m_random.bounded(quint32(devices.size()));
                for (std::size_t i = 0; i < devices.size(); ++i) {
                    if (!everyone && i != one)
                        continue;
                    if (devices[i].storage->fault == Fault::signedOut)
                        continue;
                    devices[i].storage->fault = fault;
                    devices[i].storage->until = until;
                    if (fault == Fault::olderCopy)
                        devices[i].storage->older = olderFile();
                }
            }
            const quint32 action = m_random.bounded(10);
            if (action < 2) {
                trySync(devices[m_random.bounded(quint32(devices.size()))]);
            } else if (action < 3) {
                // A restart: the engine forgets its last document, its refusals and its take-overs.
                devices[m_random.bounded(quint32(devices.size()))].device->build(time);
                ++m_figures.restarts;
            } else if (action < 7) {
                ask({ std::size_t(m_random.bounded(quint32(devices.size()))) });
            } else {
                ask(everyone());
            }
        }
        // A sign-in that expired stays so for its days while the others go on.
        while (signedOut && devices[*signedOut].storage->until
            && devices[*signedOut].storage->until->isAfter(time.now())) {
            advance(std::chrono::hours(6));
            heal(false);
            for (auto& d : devices)
                trySync(d);
            ask(everyone());
        }
        // The storage heals for good: everything goes out, once.
        heal(true);
        for (int lap = 0; lap < 3; ++lap) {
            advance(std::chrono::minutes(31));
            for (auto& d : devices)
                trySync(d);
            ask(everyone());
        }
        tally();
    }

private:
    QRandomGenerator m_random;
    Figures& m_figures;
    quint32 m_seed;
    bool m_periodic = false;
    std::vector<SyncBlob> m_history;

    std::vector<std::size_t> everyone()
    {
        std::vector<std::size_t> all;
        for (std::size_t i = 0; i < devices.size(); ++i)
            all.push_back(i);
        std::shuffle(all.begin(), all.end(), std::mt19937(m_random.generate()));
        return all;
    }

    bool trySync(RaceDevice& d)
    {
        const bool trace = qEnvironmentVariable("PELMORA_SYNC_RACE_TRACE") == u"sync";
        const auto status = [&] {
            std::string out;
            for (const PostPtr& p : posts) {
                const PostPtr here = waitForTask(d.device->posts->get(p->id));
                out += here ? std::to_string(int(here->status)) : std::string("-");
            }
            return out;
        };
        const std::string before = trace ? status() : std::string();
        bool ok = true;
        try {
            d.device->sync();
        } catch (const std::exception&) {
            ok = false;
        }
        if (trace)
            std::cout << "  " << time.now().toTimestamp().toStdString() << " " << d.device->id.toStdString()
                      << " sync fault " << int(d.storage->fault) << (ok ? " ok " : " failed ") << before << " -> "
                      << status() << "\n";
        return ok;
    }

    /// Moves the clock on, with a pass on every device every five minutes when the round has them.
    void advance(std::chrono::seconds by)
    {
        const DateTime end = time.now().add(by);
        while (m_periodic) {
            DateTime next = end;
            for (const auto& d : devices) {
                const DateTime due = d.lastPeriodic.add(std::chrono::minutes(5));
                if (due.isBefore(next))
                    next = due;
            }
            if (!next.isBefore(end))
                break;
            if (next.isAfter(time.now()))
                time.advance(next - time.now());
            for (auto& d : devices) {
                if (!d.lastPeriodic.add(std::chrono::minutes(5)).isAfter(time.now())) {
                    d.lastPeriodic = time.now();
                    trySync(d);
                }
            }
        }
        if (end.isAfter(time.now()))
            time.advance(end - time.now());
    }

    void keepHistory()
    {
        FolderSyncBackend plain(shared.path());
        const std::optional<SyncBlob> blob = waitForTask(plain.read());
        if (blob && (m_history.empty() || m_history.back().bytes != blob->bytes))
            m_history.push_back(*blob);
    }

    std::optional<SyncBlob> olderFile()
    {
        if (m_history.size() < 2)
            return std::nullopt;
        const quint32 back = 2 + m_random.bounded(std::min<quint32>(8, quint32(m_history.size()) - 1));
        return m_history[m_history.size() - std::min<std::size_t>(back, m_history.size())];
    }

    void heal(bool all)
    {
        for (auto& d : devices) {
            if (all || (d.storage->until && !d.storage->until->isAfter(time.now()))) {
                d.storage->fault = Fault::ok;
                d.storage->until.reset();
                d.storage->older.reset();
            }
        }
    }

    bool scheduledHere(RaceDevice& d, const QString& postId)
    {
        const PostPtr p = waitForTask(d.device->posts->get(postId));
        return p && p->status == PostStatus::scheduled;
    }

    void ask(const std::vector<std::size_t>& which)
    {
        for (const PostPtr& post : posts) {
            if (time.now().isBefore(*post->scheduledAt))
                continue;
            std::vector<QCoro::Task<bool>> tasks;
            std::vector<std::size_t> asked;
            for (std::size_t i : which) {
                if (!scheduledHere(devices[i], post->id))
                    continue;
                tasks.push_back(devices[i].device->engine->mayPublish(post, true));
                asked.push_back(i);
            }
            m_figures.asks += int(asked.size());
            m_figures.together += asked.size() > 1 ? 1 : 0;
            const std::vector<bool> answers = runTogether(std::move(tasks));
            for (std::size_t k = 0; k < answers.size(); ++k) {
                if (answers[k])
                    publish(devices[asked[k]], post);
            }
        }
    }

    /// What the scheduler's run does with a yes: every network gets the post, unless the claim was taken
    /// over from another device, which may have published it already: then each network is looked at
    /// first, and where it cannot be, the person is asked.
    void publish(RaceDevice& d, const PostPtr& post)
    {
        ++m_figures.yes;
        if (d.storage->fault != Fault::ok)
            ++m_figures.yesWhileFailing;
        const bool looksFirst = d.device->engine->tookOver(post->id);
        if (qEnvironmentVariableIsSet("PELMORA_SYNC_RACE_TRACE"))
            std::cout << "seed " << m_seed << " " << time.now().toTimestamp().toStdString() << " "
                      << d.device->id.toStdString() << " yes " << post->id.toStdString() << " fault "
                      << int(d.storage->fault) << (looksFirst ? " looks first" : "") << "\n";
        if (qEnvironmentVariable("PELMORA_SYNC_RACE_TRACE") == u"log") {
            for (const QString& line : d.device->log.lines)
                std::cout << "    " << line.toStdString() << "\n";
        }
        if (looksFirst)
            ++m_figures.takeOvers;
        bool leftToThePerson = false;
        for (Network& n : networks) {
            if (looksFirst && !n.lookable) {
                waiting[{ post->id, n.name }] = u"taken over from another device; check %1"_s.arg(n.name);
                leftToThePerson = true;
                continue;
            }
            if (looksFirst && n.copies[post->id] > 0) {
                ++m_figures.found;
                continue;
            }
            ++n.copies[post->id];
        }
        // The run takes its time.
        time.advance(std::chrono::seconds(20));
        Post done = *post;
        done.status = leftToThePerson ? PostStatus::failed : PostStatus::published;
        done.updatedAt = time.now().toLocal();
        waitForTask(d.device->posts->upsert(std::make_shared<const Post>(std::move(done))));
        trySync(d);
    }

    void tally()
    {
        ++m_figures.rounds;
        for (const PostPtr& post : posts) {
            ++m_figures.posts;
            for (const Network& n : networks) {
                const auto copies = n.copies.find(post->id);
                const int count = copies == n.copies.end() ? 0 : copies->second;
                const bool waits = waiting.contains({ post->id, n.name });
                if (count > 1) {
                    m_figures.duplicates += count - 1;
                    ADD_FAILURE() << "seed " << m_seed << ": " << post->id.toStdString() << " is on "
                                  << n.name.toStdString() << " " << count << " times";
                } else if (count == 0 && !waits) {
                    ++m_figures.lost;
                    ADD_FAILURE() << "seed " << m_seed << ": " << post->id.toStdString() << " never reached "
                                  << n.name.toStdString();
                }
                if (waits)
                    ++m_figures.waiting;
            }
        }
    }
};

quint32 envNumber(const char* name, quint32 fallback)
{
    bool ok = false;
    const quint32 value = qEnvironmentVariable(name).toUInt(&ok);
    return ok && value > 0 ? value : fallback;
}

} // namespace

TEST(SyncClaimsRace, everyPostOnceOnEveryNetworkWhateverEachStorageDoes)
{
    const quint32 rounds = envNumber("PELMORA_SYNC_RACE_ROUNDS", 12);
    const quint32 first = envNumber("PELMORA_SYNC_RACE_SEED", 1);
    Figures figures;
    for (quint32 seed = first; seed < first + rounds; ++seed) {
        Race race(seed, figures);
        race.run();
    }
    std::cout << "rounds " << figures.rounds << ", posts " << figures.posts << ", asks " << figures.asks << " ("
              << figures.together << " at once), yes " << figures.yes << " (" << figures.yesWhileFailing
              << " with the storage failing), take-overs " << figures.takeOvers << " (" << figures.found
              << " found on a network), restarts " << figures.restarts << "; duplicates " << figures.duplicates
              << ", lost " << figures.lost << ", waiting for the person " << figures.waiting << "\n";
    EXPECT_EQ(figures.duplicates, 0);
    EXPECT_EQ(figures.lost, 0);
}
