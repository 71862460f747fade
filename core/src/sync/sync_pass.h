#pragma once

// What one pass of the sync engine works on, shared by the files that make the pass: the engine's local
// state, the pulled file and the plan of what goes where.

#include "sync/sync_document.h"
#include "sync/sync_engine.h"
#include "util/json.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace pelmora {

namespace syncpass {

struct Alias {
    QString into;
    DateTime at;
};

// The engine's local state as read from its store: lenient, as it is only ever written by the engine.
struct LocalState {
    QHash<QString, QString> base;
    QHash<QString, DateTime> baseAt; ///< when each agreed value last changed, where known
    bool joined = false;
    std::optional<DateTime> lastSyncAt;
    OrderedMap<QString> claims;
    OrderedMap<DateTime> seen;
    bool preferLocal = false;
    bool preferFile = false;
    OrderedMap<Alias> aliases;
    /// Posts a pass took from the sync file before it failed: the file knew them, though no pass agreed.
    QSet<QString> learned;

    /// Whether the sync file is known to have held the post, whatever this device last read of it.
    bool fileKnew(const QString& postId) const
    {
        return base.contains(QStringLiteral("post:") + postId) || learned.contains(postId);
    }

    std::optional<SyncSeed> seed() const
    {
        if (preferLocal)
            return SyncSeed::thisDevice;
        if (preferFile)
            return SyncSeed::file;
        return std::nullopt;
    }

    static LocalState read(const std::optional<Json>& json)
    {
        LocalState s;
        if (!json || !json->is_object())
            return s;
        const auto textPairs = [&](const char* key, auto&& put) {
            const auto it = json->find(key);
            if (it == json->end() || !it->is_object())
                return;
            for (auto e = it->begin(); e != it->end(); ++e) {
                if (e.value().is_string())
                    put(toQString(e.key()), toQString(e.value().get_ref<const std::string&>()));
            }
        };
        const auto flag = [&](const char* key) {
            const auto it = json->find(key);
            return it != json->end() && it->is_boolean() && it->get<bool>();
        };
        textPairs("base", [&](const QString& k, const QString& v) { s.base.insert(k, v); });
        textPairs("claims", [&](const QString& k, const QString& v) { s.claims.insert(k, v); });
        textPairs("baseAt", [&](const QString& k, const QString& v) {
            if (const auto t = DateTime::tryParse(v))
                s.baseAt.insert(k, *t);
        });
        s.joined = flag("joined");
        s.preferLocal = flag("preferLocal");
        s.preferFile = flag("preferFile");
        if (const auto it = json->find("lastSyncAt"); it != json->end())
            s.lastSyncAt = syncTimeOf(*it);
        if (const auto it = json->find("seen"); it != json->end() && it->is_object()) {
            for (auto e = it->begin(); e != it->end(); ++e) {
                if (const auto t = syncTimeOf(e.value()))
                    s.seen.insert(toQString(e.key()), *t);
            }
        }
        if (const auto it = json->find("learned"); it != json->end() && it->is_array()) {
            for (const Json& id : *it) {
                if (id.is_string())
                    s.learned.insert(toQString(id.get_ref<const std::string&>()));
            }
        }
        if (const auto it = json->find("aliases"); it != json->end() && it->is_object()) {
            for (auto e = it->begin(); e != it->end(); ++e) {
                if (!e.value().is_object())
                    continue;
                const auto into = e.value().find("into");
                const auto at = e.value().find("at");
                if (into == e.value().end() || !into->is_string() || at == e.value().end())
                    continue;
                if (const auto t = syncTimeOf(*at))
                    s.aliases.insert(toQString(e.key()), Alias { toQString(into->get_ref<const std::string&>()), *t });
            }
        }
        return s;
    }
};

struct KeyParts {
    QString prefix;
    QString id;
    bool valid = false;
};

inline KeyParts splitKey(const QString& key)
{
    const qsizetype colon = key.indexOf(u':');
    if (colon <= 0)
        return {};
    return { key.left(colon), key.mid(colon + 1), true };
}

inline const Json* engMember(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

inline QString engTextMember(const Json& object, const char* key)
{
    const Json* v = engMember(object, key);
    return v && v->is_string() ? toQString(v->get_ref<const std::string&>()) : QString();
}

inline const Json& liveObject(const SyncRecordPtr& record)
{
    static const Json none;
    return isLive(record) && record->v.is_object() ? record->v : none;
}

// The account fields a person edits, which a merge takes from the newer side.
inline constexpr const char* preferenceFields[] = { "enabled", "displayName", "quotaOverrides" };

// The content of a document for telling whether a pass changed it: who wrote it and when do not count.
QString contentHash(const SyncDocument& doc);

} // namespace syncpass

struct SyncEngine::Remote {
    SyncDocument doc;
    std::optional<QString> version;
    bool existed = false;
    QList<SyncSideCopy> copies;
    QSet<QString> copyOnlyAccounts;
};

struct SyncEngine::Plan {
    DateTime now;
    syncpass::LocalState old;
    Remote remote;
    QString pulledHash;
    SyncDocument pulled; ///< the records as pulled, before any decision
    bool firstJoin = false;
    bool staleFile = false; ///< the file is older than this device's last write
    std::optional<SyncSeed> seed;
    SyncSideSummary deviceSummary;
    SyncSideSummary fileSummary;
    OrderedMap<syncpass::Alias> aliases;
    SyncItems local;
    QHash<QString, QString> localHash;
    OrderedMap<std::optional<Json>> localChanges;
    OrderedMap<std::optional<Json>> mergeChanges;
    QHash<QString, QString> newBase;
    QHash<QString, DateTime> newBaseAt;
    QSet<QString> written;
    OrderedMap<QString> pairs;
    QSet<QString> fileOnlyPairs;
    int in = 0;
    int out = 0;
    int both = 0;

    bool hereWins() const { return seed == SyncSeed::thisDevice; }
};

struct SyncEngine::PassResult {
    SyncReport report;
    Remote remote;
};

} // namespace pelmora
