// Random edit sequences on two devices against a model of the merge rules: for every value the last
// edit wins; an edit beats a deletion the editing device had not seen; a deletion removes what the
// deleting device had seen.

#include "sync_devices.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace pelmora;
using namespace pelmora::testing;
using namespace Qt::StringLiterals;

namespace {

struct NoteDevice {
    QString id;
    std::shared_ptr<QMap<QString, SyncItem>> notes = std::make_shared<QMap<QString, SyncItem>>();
    std::shared_ptr<SyncEngine> engine;
};

std::shared_ptr<SyncEngine> noteEngine(
    NoteDevice& d, const QString& folder, VirtualTime& time, std::shared_ptr<BackupCipher> cipher)
{
    auto notes = d.notes;
    auto source = std::make_shared<CallbackSyncSource>(
        u"note"_s, true,
        [notes]() -> QCoro::Task<SyncItems> {
            SyncItems items;
            for (auto it = notes->cbegin(); it != notes->cend(); ++it)
                items.insert(it.key(), it.value());
            co_return items;
        },
        [notes, clock = time.clock()](QString id, std::optional<Json> value) -> QCoro::Task<void> {
            if (value)
                notes->insert(id, SyncItem { *value, std::nullopt });
            else
                notes->remove(id);
            co_return;
        });
    SyncEngineOptions options;
    options.clock = time.clock();
    options.delay = time.delay();
    return std::make_shared<SyncEngine>(std::make_shared<FolderSyncBackend>(folder), std::move(cipher),
        SyncDeviceInfo { d.id, u"linux"_s, u"1.0"_s, {} }, d.id, QList<SyncSourcePtr> { source },
        std::make_shared<MemorySyncStateStore>(), options);
}

// One edit in the model: its value (none for a deletion), its time, and the edits of the same key the
// editing device had seen, which it replaces.
struct Edit {
    std::optional<int> value;
    int time;
    std::set<int> replaces;
};

struct Model {
    std::vector<Edit> edits;
    std::map<QString, std::set<int>> seenByDevice[2]; // key → edit ids
    std::map<QString, std::set<int>> seenByFile;

    void edit(int device, const QString& key, std::optional<int> value, int time)
    {
        const int id = int(edits.size());
        edits.push_back({ value, time, seenByDevice[device][key] });
        seenByDevice[device][key].insert(id);
    }
    // The edits of a set that no other edit of the set replaces.
    std::vector<int> heads(const std::set<int>& ids) const
    {
        std::set<int> replaced;
        for (int id : ids)
            replaced.insert(edits[std::size_t(id)].replaces.begin(), edits[std::size_t(id)].replaces.end());
        std::vector<int> out;
        for (int id : ids) {
            if (!replaced.count(id))
                out.push_back(id);
        }
        return out;
    }
    // Of edits no device had seen together: an edit beats a deletion, the later edit beats the earlier.
    int winner(const std::vector<int>& heads) const
    {
        int best = heads.front();
        for (int id : heads) {
            const Edit& e = edits[std::size_t(id)];
            const Edit& b = edits[std::size_t(best)];
            if ((e.value && !b.value) || (e.value.has_value() == b.value.has_value() && e.time > b.time))
                best = id;
        }
        return best;
    }
    // After a pass device and file agree on every key, so each has seen what the other had; where both
    // held edits the other had not seen, the pass settled them, and the winner now stands for the losers.
    void sync(int device)
    {
        std::set<QString> keys;
        for (const auto& [k, _] : seenByDevice[device])
            keys.insert(k);
        for (const auto& [k, _] : seenByFile)
            keys.insert(k);
        for (const QString& k : keys) {
            std::set<int> both = seenByDevice[device][k];
            both.insert(seenByFile[k].begin(), seenByFile[k].end());
            seenByDevice[device][k] = both;
            seenByFile[k] = both;
            const std::vector<int> open = heads(both);
            if (open.size() > 1) {
                const int won = winner(open);
                for (int id : open) {
                    if (id != won) {
                        edits[std::size_t(won)].replaces.insert(id);
                        const std::set<int> theirs = edits[std::size_t(id)].replaces;
                        edits[std::size_t(won)].replaces.insert(theirs.begin(), theirs.end());
                    }
                }
            }
        }
    }
    // What every device holds once all have seen everything.
    std::map<QString, int> expected(const std::map<QString, std::vector<int>>& editsByKey) const
    {
        std::map<QString, int> out;
        for (const auto& [key, ids] : editsByKey) {
            const std::vector<int> open = heads(std::set<int>(ids.begin(), ids.end()));
            const Edit& won = edits[std::size_t(winner(open))];
            if (won.value)
                out[key] = *won.value;
        }
        return out;
    }
};

} // namespace

TEST(SyncMergeModel, randomEditsOnTwoDevicesEndAsTheModelSays)
{
    VirtualTime time;
    time.endWaitsUpTo(std::chrono::minutes(5));
    for (quint32 seed = 1; seed <= 40; ++seed) {
        QTemporaryDir shared;
        QRandomGenerator random(seed);
        NoteDevice devices[2];
        devices[0].id = u"device-a"_s;
        devices[1].id = u"device-b"_s;
        for (NoteDevice& d : devices) {
            d.engine = noteEngine(d, shared.path(), time, std::make_shared<BackupCipher>(testPassphrase));
            waitForTask(d.engine->sync());
        }
        Model model;
        std::map<QString, std::vector<int>> editsByKey;
        int clock = 0;
        int nextValue = 1;
        const QStringList keys { u"k1"_s, u"k2"_s, u"k3"_s, u"k4"_s };
        QStringList trace;
        for (int step = 0; step < 40; ++step) {
            time.advance(std::chrono::seconds(1));
            ++clock;
            const int device = int(random.bounded(2));
            NoteDevice& d = devices[device];
            const int op = int(random.bounded(10));
            if (op < 4) {
                waitForTask(d.engine->sync());
                model.sync(device);
                trace.push_back(u"sync %1"_s.arg(device));
                continue;
            }
            const QString key = keys[int(random.bounded(keys.size()))];
            if (op < 8 || !d.notes->contains(key)) {
                const int value = nextValue++;
                d.notes->insert(key, SyncItem { Json(value), time.now() });
                editsByKey[key].push_back(int(model.edits.size()));
                model.edit(device, key, value, clock);
                trace.push_back(u"%1 sets %2=%3"_s.arg(device).arg(key).arg(value));
            } else {
                d.notes->remove(key);
                editsByKey[key].push_back(int(model.edits.size()));
                model.edit(device, key, std::nullopt, clock);
                trace.push_back(u"%1 deletes %2"_s.arg(device).arg(key));
            }
        }
        for (int round = 0; round < 2; ++round) {
            for (int device = 0; device < 2; ++device) {
                time.advance(std::chrono::seconds(1));
                waitForTask(devices[device].engine->sync());
                model.sync(device);
            }
        }
        const std::map<QString, int> expected = model.expected(editsByKey);
        for (NoteDevice& d : devices) {
            std::map<QString, int> held;
            for (auto it = d.notes->cbegin(); it != d.notes->cend(); ++it)
                held[it.key()] = it.value().value.get<int>();
            EXPECT_EQ(held, expected) << "seed " << seed << ", " << d.id.toStdString() << ":\n"
                                      << trace.join(u'\n').toStdString();
        }
        if (HasFailure())
            break;
    }
}
