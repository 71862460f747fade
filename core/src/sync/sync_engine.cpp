#include "sync/sync_engine.h"

#include "auth/oauth2.h"
#include "backup/backup_cipher.h"
#include "model/connected_account.h"
#include "model/post.h"
#include "model/publish_result.h"
#include "storage/secret_store.h"
#include "util/crypto.h"

#include <QSet>

#include <algorithm>
#include <map>

namespace pelmora {

namespace {

using namespace std::chrono_literals;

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

Json learnedJson(const QSet<QString>& learned)
{
    QList<QString> ids(learned.begin(), learned.end());
    std::sort(ids.begin(), ids.end());
    Json list = Json::array();
    for (const QString& id : ids)
        list.push_back(toStd(id));
    return list;
}

struct KeyParts {
    QString prefix;
    QString id;
    bool valid = false;
};

KeyParts splitKey(const QString& key)
{
    const qsizetype colon = key.indexOf(u':');
    if (colon <= 0)
        return {};
    return { key.left(colon), key.mid(colon + 1), true };
}

int applyRank(const QString& key)
{
    if (key.startsWith(u"account:"))
        return 0;
    if (key.startsWith(u"secrets:"))
        return 1;
    if (key.startsWith(u"post:"))
        return 2;
    return 3;
}

const Json* engMember(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

QString engTextMember(const Json& object, const char* key)
{
    const Json* v = engMember(object, key);
    return v && v->is_string() ? toQString(v->get_ref<const std::string&>()) : QString();
}

int statusRank(const Json& post)
{
    const QString status = engTextMember(post, "status");
    if (status == u"published")
        return 3;
    if (status == u"partial" || status == u"failed" || status == u"cancelled")
        return 2;
    if (status == u"publishing")
        return 1;
    return 0;
}

std::optional<DateTime> expiryOf(const Json& keys)
{
    const Json* v = engMember(keys, "expires_at");
    return v ? syncTimeOf(*v) : std::nullopt;
}

const Json& liveObject(const SyncRecordPtr& record)
{
    static const Json none;
    return isLive(record) && record->v.is_object() ? record->v : none;
}

// The content of a document for telling whether a pass changed it: who wrote it and when do not count.
// Record values count through their hashes, which stand for them.
QString contentHash(const SyncDocument& doc)
{
    std::string text;
    text.reserve(static_cast<std::size_t>(doc.records.size()) * 128 + 256);
    const auto sortedKeys = [](const QList<QString>& keys) {
        QList<QString> sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    };
    const auto add = [&](const QString& piece) {
        text += toStd(piece);
        text.push_back('\x1f');
    };
    text += "devices\x1e";
    for (const QString& id : sortedKeys(doc.devices.keys())) {
        const SyncDeviceInfo d = *doc.devices.value(id);
        add(id);
        add(d.label);
        add(d.platform);
        add(d.appVersion);
        add(syncTimeText(d.seenAt));
    }
    text += "records\x1e";
    for (const QString& key : sortedKeys(doc.records.keys())) {
        const SyncRecordPtr r = doc.record(key);
        add(key);
        add(r->deleted ? QStringLiteral("-") : r->hash);
        add(syncTimeText(r->at));
        add(r->by);
        add(r->mergedInto.value_or(QString()));
    }
    text += "leases\x1e";
    for (const QString& id : sortedKeys(doc.leases.keys())) {
        const SyncLease l = *doc.leases.value(id);
        add(id);
        add(l.by);
        add(syncTimeText(l.until));
    }
    text += "claims\x1e";
    for (const QString& id : sortedKeys(doc.claims.keys())) {
        const SyncClaim c = *doc.claims.value(id);
        add(id);
        add(c.by);
        add(syncTimeText(c.at));
        add(c.publishing ? QStringLiteral("1") : QStringLiteral("0"));
    }
    const QByteArray digest = crypto::sha256(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())));
    return QString::fromLatin1(digest.toHex());
}

// Which of the document (as it was before a conflict copy) and the copy holds the newer sign-in of an
// account: true for the copy, false for the document, none when neither does.
std::optional<bool> preferCopy(const SyncDocument& before, const SyncDocument& copy, const QString& id)
{
    const QString accountKey = QStringLiteral("account:") + id;
    const Json& docAccount = liveObject(before.record(accountKey));
    const Json& copyAccount = liveObject(copy.record(accountKey));
    if (docAccount.is_null() || copyAccount.is_null())
        return std::nullopt;
    const QString secretsKey = QStringLiteral("secrets:") + id;
    const Json& docKeys = liveObject(before.record(secretsKey));
    const Json& copyKeys = liveObject(copy.record(secretsKey));
    if (holdsNewerSignIn(copyAccount, copyKeys, docAccount, docKeys))
        return true;
    if (holdsNewerSignIn(docAccount, docKeys, copyAccount, copyKeys))
        return false;
    return std::nullopt;
}

const char* const preferenceFields[] = { "enabled", "displayName", "quotaOverrides" };

// Account edits that met in a conflict copy: the sign-in follows the newer sign-in, the person's own
// preferences follow the later edit.
void mergeAccountEdits(SyncDocument& doc, const SyncDocument& before, const SyncDocument& copy)
{
    for (const QString& key : copy.records.keys()) {
        if (!key.startsWith(u"account:"))
            continue;
        const SyncRecordPtr mine = before.record(key);
        const SyncRecordPtr theirs = copy.record(key);
        if (!isLive(mine) || !isLive(theirs) || !mine->v.is_object() || !theirs->v.is_object()
            || mine->hash == theirs->hash)
            continue;
        const auto prefer = preferCopy(before, copy, key.mid(8));
        if (!prefer)
            continue;
        const SyncRecordPtr& preferred = *prefer ? theirs : mine;
        const SyncRecordPtr& later = theirs->at.isAfter(mine->at) ? theirs : mine;
        Json merged = preferred->v;
        for (const char* field : preferenceFields) {
            if (const Json* v = engMember(later->v, field))
                merged[field] = *v;
        }
        doc.records.insert(key, SyncRecord::of(std::move(merged), later->at, preferred->by));
    }
}

bool sameKeys(const SecretMap& a, const SecretMap& b)
{
    return a == b;
}

bool expiredKeys(const SecretMap& keys, DateTime now)
{
    const auto tokens = OAuthTokens::fromSecrets(keys);
    return tokens && tokens->isExpired(now);
}

QString networkName(const QString& platformId)
{
    static const QHash<QString, QString> names {
        { QStringLiteral("x"), QStringLiteral("X") },
        { QStringLiteral("tumblr"), QStringLiteral("Tumblr") },
        { QStringLiteral("tiktok"), QStringLiteral("TikTok") },
        { QStringLiteral("deviantart"), QStringLiteral("DeviantArt") },
        { QStringLiteral("pixelfed"), QStringLiteral("Pixelfed") },
    };
    return names.value(platformId, platformId);
}

QString engErrorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SyncBackendException& e) {
        return e.message();
    } catch (const SyncConflict& e) {
        return e.toString();
    } catch (const BackupException& e) {
        return e.message();
    } catch (const PelmoraException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

struct SyncEngine::Remote {
    SyncDocument doc;
    std::optional<QString> version;
    bool existed = false;
    QList<SyncSideCopy> copies;
    QSet<QString> copyOnlyAccounts;
};

struct SyncEngine::Plan {
    DateTime now;
    LocalState old;
    Remote remote;
    QString pulledHash;
    SyncDocument pulled; ///< the records as pulled, before any decision
    bool firstJoin = false;
    bool staleFile = false; ///< the file is older than this device's last write
    std::optional<SyncSeed> seed;
    SyncSideSummary deviceSummary;
    SyncSideSummary fileSummary;
    OrderedMap<Alias> aliases;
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

QCoro::Task<std::optional<Json>> DocumentSyncStateStore::read()
{
    co_return co_await m_access.read();
}

QCoro::Task<void> DocumentSyncStateStore::write(Json state)
{
    co_await m_access.write(state);
}

SyncEngine::SyncEngine(std::shared_ptr<SyncBackend> backend, std::shared_ptr<BackupCipher> cipher,
    SyncDeviceInfo device, QString deviceId, QList<SyncSourcePtr> sources, std::shared_ptr<SyncStateStore> state,
    SyncEngineOptions options)
    : m_backend(std::move(backend))
    , m_cipher(std::move(cipher))
    , m_device(std::move(device))
    , m_deviceId(std::move(deviceId))
    , m_sources(std::move(sources))
    , m_state(std::move(state))
    , m_clock(options.clock ? std::move(options.clock) : Clock(systemClock))
    , m_log(options.log.value_or(Logger(QStringLiteral("sync"))))
    , m_secrets(std::move(options.secrets))
    , m_delay(options.delay ? std::move(options.delay) : defaultDelay())
{
    for (const SyncSourcePtr& source : m_sources)
        m_byPrefix.insert(source->prefix(), source);
    // Whoever can write the storage chooses a file's key costs before anything is authenticated: open
    // only what this version writes, and derive at most one new key a pass.
    if (m_cipher)
        m_cipher->restrict(BackupKdfParams {}, 1);
}

SyncEngine::~SyncEngine() = default;

DateTime SyncEngine::now() const
{
    return m_clock().toUtc();
}

OrderedMap<SyncDeviceInfo> SyncEngine::devices() const
{
    return m_lastDocument ? m_lastDocument->devices : OrderedMap<SyncDeviceInfo> {};
}

void SyncEngine::onPass(std::function<void()> listener)
{
    if (!m_disposed)
        m_listeners.push_back(std::move(listener));
}

void SyncEngine::dispose()
{
    m_disposed = true;
    m_listeners.clear();
}

void SyncEngine::notifyPass()
{
    if (m_disposed)
        return;
    const auto listeners = m_listeners;
    for (const auto& listener : listeners)
        listener();
}

Json SyncEngine::joinState(std::optional<SyncSeed> seed)
{
    Json state = Json::object();
    if (seed == SyncSeed::thisDevice)
        state["preferLocal"] = true;
    else if (seed == SyncSeed::file)
        state["preferFile"] = true;
    return state;
}

QCoro::Task<SyncReport> SyncEngine::sync()
{
    auto self = shared_from_this();
    std::exception_ptr failure;
    std::optional<SyncReport> report;
    try {
        PassResult result = co_await lockedPass();
        report = result.report;
    } catch (...) {
        failure = std::current_exception();
    }
    notifyPass();
    if (failure)
        std::rethrow_exception(failure);
    co_return *report;
}

QCoro::Task<SyncEngine::PassResult> SyncEngine::syncLoop()
{
    m_cipher->newRound();
    for (int attempt = 1;; ++attempt) {
        try {
            Plan p = co_await plan();
            PassResult result = co_await execute(std::move(p));
            co_return result;
        } catch (const SyncConflict&) {
            if (attempt >= 5)
                throw;
            m_lastVersion.reset();
        }
        const std::chrono::milliseconds wait(200 * attempt);
        co_await m_delay(wait);
    }
}

QCoro::Task<SyncEngine::Remote> SyncEngine::pull()
{
    Remote remote;
    const std::optional<SyncBlob> blob = co_await m_backend->read();
    if (blob) {
        remote.existed = true;
        remote.version = blob->version;
        if (blob->version && blob->version == m_lastVersion && m_lastDocument) {
            remote.doc = m_lastDocument->copy();
        } else {
            const Json opened = co_await m_cipher->open(blob->bytes);
            remote.doc = SyncDocument::parse(opened);
        }
    }
    const QList<SyncSideCopy> copies = co_await m_backend->conflictCopies();
    for (const SyncSideCopy& copy : copies) {
        SyncDocument other;
        try {
            const Json opened = co_await m_cipher->open(copy.bytes);
            other = SyncDocument::parse(opened);
        } catch (const BackupException& e) {
            m_log.warn(QStringLiteral("Not merging %1: %2").arg(copy.name, e.message()));
            continue;
        }
        for (const QString& key : other.records.keys()) {
            if (key.startsWith(u"account:") && !remote.doc.records.contains(key))
                remote.copyOnlyAccounts.insert(key.mid(8));
        }
        const SyncDocument before = remote.doc.copy();
        remote.doc.absorb(
            other, [&](const QString& key, const SyncRecordPtr&, const SyncRecordPtr&) -> std::optional<bool> {
                if (key.startsWith(u"secrets:"))
                    return preferCopy(before, other, key.mid(8));
                return std::nullopt;
            });
        mergeAccountEdits(remote.doc, before, other);
        remote.copies.push_back(copy);
    }
    co_return remote;
}

namespace {

// Follows links from `from`, at most 16 steps, stopping at a missing link or back at the start.
bool linkReaches(const QHash<QString, QString>& links, const QString& from, const QString& target)
{
    QString at = from;
    for (int step = 0; step < 16; ++step) {
        const auto it = links.constFind(at);
        if (it == links.cend())
            return false;
        at = *it;
        if (at == from)
            return false;
        if (at == target)
            return true;
    }
    return false;
}

struct TwinRules {
    bool firstJoin = false;
    std::function<bool(const QString&)> inFileBefore;
    std::function<bool(const QString&)> isNew;
    QSet<QString> localIds;
};

OrderedMap<QString> pairTwins(
    const std::map<QString, Json>& accounts, const QHash<QString, QString>& links, const TwinRules& rules)
{
    OrderedMap<QString> pairs;
    QList<QString> ids;
    for (const auto& [id, _] : accounts)
        ids.push_back(id);
    for (qsizetype i = 0; i < ids.size(); ++i) {
        for (qsizetype j = i + 1; j < ids.size(); ++j) {
            const QString& a = ids[i];
            const QString& b = ids[j];
            if (pairs.contains(a) || pairs.contains(b))
                continue;
            const Json& accountA = accounts.at(a);
            const Json& accountB = accounts.at(b);
            if (!isSameConnectedAccount(accountA, accountB))
                continue;
            QString kept;
            if (linkReaches(links, a, b)) {
                kept = b;
            } else if (linkReaches(links, b, a)) {
                kept = a;
            } else if (engTextMember(accountA, "tier") == u"handoff") {
                const auto localOnly
                    = [&](const QString& id) { return !rules.inFileBefore(id) && rules.localIds.contains(id); };
                std::optional<QString> candidate;
                if (localOnly(a))
                    candidate = a;
                else if (localOnly(b))
                    candidate = b;
                if (!rules.firstJoin || !candidate)
                    continue;
                const QString other = *candidate == a ? b : a;
                if (!rules.inFileBefore(other) || rules.localIds.contains(other))
                    continue;
                kept = other;
            } else {
                if ((!naturalAccountKey(accountA) || !naturalAccountKey(accountB)) && !rules.isNew(a)
                    && !rules.isNew(b))
                    continue;
                const bool fileA = rules.inFileBefore(a);
                const bool fileB = rules.inFileBefore(b);
                if (fileA == fileB) {
                    const bool madeA = isDeviceMadeAccountId(a);
                    const bool madeB = isDeviceMadeAccountId(b);
                    kept = (madeA && !madeB) ? b : a;
                } else {
                    kept = fileA ? a : b;
                }
            }
            pairs.insert(kept == a ? b : a, kept);
        }
    }
    return pairs;
}

std::map<QString, Json> fileAccounts(const SyncDocument& doc)
{
    std::map<QString, Json> accounts;
    for (const QString& key : doc.records.keys()) {
        if (!key.startsWith(u"account:"))
            continue;
        const SyncRecordPtr r = doc.record(key);
        if (isLive(r) && r->v.is_object())
            accounts.emplace(key.mid(8), r->v);
    }
    return accounts;
}

// Links recorded in a document: alias records and merged tombstones, with their times.
QList<std::tuple<QString, QString, DateTime>> recordedLinks(const SyncDocument& doc)
{
    QList<std::tuple<QString, QString, DateTime>> links;
    for (const QString& key : doc.records.keys()) {
        const SyncRecordPtr r = doc.record(key);
        if (key.startsWith(u"alias:") && isLive(r)) {
            const Json* into = engMember(r->v, "into");
            if (into && into->is_string())
                links.push_back({ key.mid(6), toQString(into->get_ref<const std::string&>()), r->at });
        } else if (key.startsWith(u"account:") && r->deleted && r->mergedInto) {
            links.push_back({ key.mid(8), *r->mergedInto, r->at });
        }
    }
    return links;
}

} // namespace

QCoro::Task<SyncEngine::Plan> SyncEngine::plan()
{
    Plan p;
    p.now = now();
    const std::optional<Json> stateJson = co_await m_state->read();
    p.old = LocalState::read(stateJson);
    p.remote = co_await pull();
    SyncDocument& doc = p.remote.doc;
    p.pulledHash = contentHash(doc);
    p.firstJoin = !p.old.joined;
    p.pulled = doc.copy();
    // A mirroring program may put back an older copy of the file. This device's own seen time then lies
    // before the one it wrote last; every value of such a file that differs from what both sides agreed
    // on is older than that agreement and must not undo it.
    if (!p.firstJoin && p.remote.existed) {
        const std::optional<DateTime> wrote = p.old.seen.value(m_deviceId);
        const std::optional<SyncDeviceInfo> inFile = doc.devices.value(m_deviceId);
        p.staleFile = wrote && (!inFile || inFile->seenAt.isBefore(*wrote));
        if (p.staleFile)
            m_log.warn(
                QStringLiteral("The sync file is older than this device's last write; keeping what this device has"));
        // A storage may serve an older copy of a file another device wrote last: that device's seen time
        // then lies before the one this device read, and the file's older values must not undo newer ones.
        for (const QString& id : p.old.seen.keys()) {
            const std::optional<SyncDeviceInfo> there = doc.devices.value(id);
            if (p.staleFile || id == m_deviceId || !there || !there->seenAt.isBefore(*p.old.seen.value(id)))
                continue;
            p.staleFile = true;
            m_log.warn(QStringLiteral(
                "The sync file is older than the one this device read last; keeping what this device has"));
        }
    }

    for (const SyncSourcePtr& source : m_sources) {
        const SyncItems items = co_await source->snapshot();
        const QString prefix = source->prefix() + u':';
        for (const QString& id : items.keys()) {
            const QString key = prefix + id;
            SyncItem item = *items.value(id);
            p.localHash.insert(key, syncHash(item.value));
            p.local.insert(key, std::move(item));
        }
    }

    QList<Json> localAccounts;
    for (const QString& key : p.local.keys()) {
        if (key.startsWith(u"account:"))
            localAccounts.push_back(p.local.value(key)->value);
    }
    p.deviceSummary = SyncSideSummary::ofAccounts(localAccounts);

    for (const QString& id : p.old.aliases.keys()) {
        const Alias alias = *p.old.aliases.value(id);
        if (!(p.now - alias.at > std::chrono::duration_cast<std::chrono::microseconds>(keepLinks)))
            p.aliases.insert(id, alias);
    }

    QHash<QString, QString> links;
    for (const QString& id : p.aliases.keys())
        links.insert(id, p.aliases.value(id)->into);
    for (const auto& [from, into, at] : recordedLinks(doc)) {
        if (!links.contains(from))
            links.insert(from, into);
    }

    {
        const std::map<QString, Json> accounts = fileAccounts(doc);
        TwinRules fileOnly;
        fileOnly.inFileBefore = [](const QString&) { return true; };
        const QSet<QString> copyOnly = p.remote.copyOnlyAccounts;
        fileOnly.isNew = [copyOnly](const QString& id) { return copyOnly.contains(id); };
        const OrderedMap<QString> twins = pairTwins(accounts, links, fileOnly);
        p.fileSummary.count = int(accounts.size()) - int(twins.size());
        QList<Json> values;
        for (const auto& [id, value] : accounts)
            values.push_back(value);
        p.fileSummary.oldest = SyncSideSummary::ofAccounts(values).oldest;
    }

    if (p.firstJoin)
        p.seed = p.old.seed() ? p.old.seed() : chooseSyncSeed(p.fileSummary, p.deviceSummary);

    bool newDevices = false;
    if (!p.firstJoin) {
        for (const QString& id : doc.devices.keys()) {
            if (id != m_deviceId && !p.old.seen.contains(id))
                newDevices = true;
        }
    }

    // Every key once: the local keys, the file's keys, the keys of the last base.
    QSet<QString> visited;
    QList<QString> order;
    const auto visit = [&](const QString& key) {
        if (!visited.contains(key)) {
            visited.insert(key);
            order.push_back(key);
        }
    };
    for (const QString& key : p.local.keys())
        visit(key);
    for (const QString& key : doc.records.keys())
        visit(key);
    QList<QString> baseKeys = p.old.base.keys();
    std::sort(baseKeys.begin(), baseKeys.end());
    for (const QString& key : baseKeys)
        visit(key);

    const QString me = m_deviceId;
    for (const QString& key : order) {
        const KeyParts parts = splitKey(key);
        if (!parts.valid)
            continue;
        const SyncSourcePtr source = m_byPrefix.value(parts.prefix);
        if (!source || !source->handles(parts.id))
            continue;
        const std::optional<SyncItem> local = p.local.value(key);
        const std::optional<QString> localHash = local ? std::optional<QString>(p.localHash.value(key)) : std::nullopt;
        const SyncRecordPtr record = doc.record(key);
        const std::optional<QString> fileHash = isLive(record) ? std::optional<QString>(record->hash) : std::nullopt;
        const auto baseIt = p.old.base.constFind(key);
        const std::optional<QString> baseHash
            = baseIt == p.old.base.cend() ? std::nullopt : std::optional<QString>(*baseIt);

        const auto writeLocal = [&] {
            p.written.insert(key);
            if (local) {
                // A value this device took from the file and left alone keeps the time of that change, so
                // that writing it back never makes it newer than edits made elsewhere meanwhile.
                DateTime at = p.now;
                if (local->changedAt)
                    at = *local->changedAt;
                else if (localHash == baseHash && p.old.baseAt.contains(key))
                    at = p.old.baseAt.value(key);
                doc.records.insert(key, SyncRecord::of(local->value, at, me));
                p.newBaseAt.insert(key, at);
            } else {
                doc.records.insert(key, SyncRecord::tombstone(p.now, me));
            }
            if (localHash)
                p.newBase.insert(key, *localHash);
            else
                p.newBase.remove(key);
        };
        const auto takeFile = [&] {
            p.localChanges.insert(key, isLive(record) ? std::optional<Json>(record->v) : std::nullopt);
            if (isLive(record))
                p.newBaseAt.insert(key, record->at);
            if (fileHash)
                p.newBase.insert(key, *fileHash);
            else
                p.newBase.remove(key);
        };

        // An older file that lacks what this device deleted since: the deletion still has to travel.
        if (p.staleFile && !local && !record && baseHash) {
            writeLocal();
            continue;
        }
        if (localHash == fileHash) {
            if (localHash) {
                p.newBase.insert(key, *localHash);
                p.newBaseAt.insert(key, record->at);
            }
            continue;
        }
        // In an older file, a record older than the value both sides agreed on is a leftover of that older
        // file, not a change made elsewhere.
        if (p.staleFile && record && baseHash && fileHash != baseHash && p.old.baseAt.contains(key)
            && record->at.isBefore(p.old.baseAt.value(key))) {
            writeLocal();
            continue;
        }
        if (record && record->deleted && !source->appliesDeletions()) {
            if (localHash == baseHash && !newDevices) {
                p.newBase.insert(key, *localHash);
                if (p.old.baseAt.contains(key))
                    p.newBaseAt.insert(key, p.old.baseAt.value(key));
                continue;
            }
            if (localHash != baseHash && p.firstJoin && !p.hereWins()) {
                p.newBase.insert(key, *localHash);
                continue;
            }
            if (localHash == baseHash && newDevices) {
                writeLocal();
                continue;
            }
        }

        bool fileWins;
        if (!record) {
            fileWins = false;
        } else if (localHash == baseHash) {
            fileWins = true;
        } else if (fileHash == baseHash) {
            fileWins = false;
        } else {
            ++p.both;
            // The conflict rule.
            if (record->deleted) {
                fileWins = !local;
            } else if (!local) {
                fileWins = true;
            } else {
                std::optional<bool> decided;
                if (parts.prefix == u"post") {
                    const int mine = statusRank(local->value);
                    const int theirs = statusRank(record->v);
                    if (mine != theirs)
                        decided = theirs > mine;
                    else
                        decided = !local->changedAt || record->at.isAfter(*local->changedAt);
                } else if (parts.prefix == u"secrets") {
                    const std::optional<SyncItem> localAccountItem
                        = p.local.value(QStringLiteral("account:") + parts.id);
                    const Json none;
                    const Json& localAccount = localAccountItem ? localAccountItem->value : none;
                    const Json& fileAccount = liveObject(p.pulled.record(QStringLiteral("account:") + parts.id));
                    const Json& localKeys = local->value.is_object() ? local->value : none;
                    const Json& fileKeys = record->v.is_object() ? record->v : none;
                    if (localAccount.is_object() && fileAccount.is_object()) {
                        if (holdsNewerSignIn(fileAccount, fileKeys, localAccount, localKeys))
                            decided = true;
                        else if (holdsNewerSignIn(localAccount, localKeys, fileAccount, fileKeys))
                            decided = false;
                    } else {
                        const auto mine = expiryOf(localKeys);
                        const auto theirs = expiryOf(fileKeys);
                        if (mine && theirs && *mine != *theirs)
                            decided = theirs->isAfter(*mine);
                    }
                }
                if (!decided) {
                    if (p.firstJoin)
                        decided = !p.hereWins();
                    else
                        decided = record->at.isAfter(local->changedAt.value_or(p.now));
                }
                fileWins = *decided;
            }

            if (local && isLive(record)) {
                std::optional<Json> merged;
                if (p.firstJoin)
                    merged = source->joinMerge(parts.id, local->value, record->v, p.hereWins());
                if (!merged && parts.prefix == u"account" && local->value.is_object() && record->v.is_object()) {
                    const QString secretsKey = QStringLiteral("secrets:") + parts.id;
                    const std::optional<SyncItem> localKeysItem = p.local.value(secretsKey);
                    const Json none;
                    const Json& localKeys
                        = localKeysItem && localKeysItem->value.is_object() ? localKeysItem->value : none;
                    const Json& fileKeys = liveObject(p.pulled.record(secretsKey));
                    const Json* base = nullptr;
                    if (holdsNewerSignIn(local->value, localKeys, record->v, fileKeys))
                        base = &local->value;
                    else if (holdsNewerSignIn(record->v, fileKeys, local->value, localKeys))
                        base = &record->v;
                    if (base) {
                        const Json& winner = fileWins ? record->v : local->value;
                        Json value = *base;
                        for (const char* field : preferenceFields) {
                            if (const Json* v = engMember(winner, field))
                                value[field] = *v;
                        }
                        merged = std::move(value);
                    }
                }
                if (merged) {
                    const QString mergedHash = syncHash(*merged);
                    if (mergedHash != fileHash) {
                        doc.records.insert(key, SyncRecord::of(*merged, p.now, me));
                        p.written.insert(key);
                        p.newBaseAt.insert(key, p.now);
                    } else {
                        p.newBaseAt.insert(key, record->at);
                    }
                    if (mergedHash != localHash)
                        p.localChanges.insert(key, *merged);
                    p.newBase.insert(key, mergedHash);
                    continue;
                }
            }
        }
        if (fileWins)
            takeFile();
        else
            writeLocal();
    }

    // Duplicate accounts.
    {
        const auto inFileBefore
            = [&p](const QString& id) { return isLive(p.pulled.record(QStringLiteral("account:") + id)); };
        TwinRules rules;
        rules.firstJoin = p.firstJoin;
        rules.inFileBefore = inFileBefore;
        const QSet<QString> copyOnly = p.remote.copyOnlyAccounts;
        rules.isNew
            = [inFileBefore, copyOnly](const QString& id) { return !inFileBefore(id) || copyOnly.contains(id); };
        for (const QString& key : p.local.keys()) {
            if (key.startsWith(u"account:"))
                rules.localIds.insert(key.mid(8));
        }
        std::map<QString, Json> accounts = fileAccounts(doc);
        QHash<QString, QString> docLinks = links;
        const OrderedMap<QString> pairs = pairTwins(accounts, docLinks, rules);

        const auto put = [&](const QString& key, const Json& value, std::optional<DateTime> at) {
            const SyncRecordPtr r = doc.record(key);
            const QString hash = syncHash(value);
            if (!(isLive(r) && r->hash == hash)) {
                doc.records.insert(key, SyncRecord::of(value, at.value_or(p.now), me));
                p.written.insert(key);
            }
            p.newBaseAt.insert(key, doc.record(key)->at);
            p.mergeChanges.insert(key, value);
        };
        const auto drop = [&](const QString& key, std::optional<QString> mergedInto) {
            const SyncRecordPtr pulledRecord = p.pulled.record(key);
            if (!isLive(pulledRecord)) {
                if (pulledRecord)
                    doc.records.insert(key, pulledRecord);
                else
                    doc.records.take(key);
                p.written.remove(key);
            } else {
                doc.records.insert(key, SyncRecord::tombstone(p.now, me, mergedInto));
                p.written.insert(key);
                if (mergedInto) {
                    Json alias = Json::object();
                    alias["into"] = *mergedInto;
                    const QString aliasKey = QStringLiteral("alias:") + splitKey(key).id;
                    doc.records.insert(aliasKey, SyncRecord::of(std::move(alias), p.now, me));
                    p.written.insert(aliasKey);
                }
            }
            p.mergeChanges.insert(key, std::nullopt);
        };
        const auto finalKept = [&pairs](QString id) {
            for (int step = 0; step < 16 && pairs.contains(id); ++step)
                id = *pairs.value(id);
            return id;
        };

        for (const QString& dropped : pairs.keys()) {
            const QString kept = finalKept(dropped);
            if (!accounts.count(dropped) || !accounts.count(kept))
                continue;
            const Json accountD = accounts.at(dropped);
            const Json accountK = accounts.at(kept);
            const Json keysD = liveObject(doc.record(QStringLiteral("secrets:") + dropped));
            const Json keysK = liveObject(doc.record(QStringLiteral("secrets:") + kept));
            const bool droppedNewer = holdsNewerSignIn(accountD, keysD, accountK, keysK);
            Json merged = droppedNewer ? accountD : accountK;
            merged["id"] = kept;
            accounts[kept] = merged;
            Json mergedKeys = droppedNewer ? keysD : keysK;
            if (mergedKeys.is_null())
                mergedKeys = droppedNewer ? keysK : keysD;
            put(QStringLiteral("account:") + kept, merged, std::nullopt);
            if (!mergedKeys.is_null())
                put(QStringLiteral("secrets:") + kept, mergedKeys, std::nullopt);
            if (!isLive(p.pulled.record(QStringLiteral("account:") + dropped)))
                p.aliases.insert(dropped, Alias { kept, p.now });
            drop(QStringLiteral("account:") + dropped, kept);
            const QString secretsD = QStringLiteral("secrets:") + dropped;
            if (doc.records.contains(secretsD) || p.pulled.records.contains(secretsD))
                drop(secretsD, std::nullopt);
            p.pairs.insert(dropped, kept);
            if (!rules.localIds.contains(dropped) && !rules.localIds.contains(kept))
                p.fileOnlyPairs.insert(dropped);
        }

        // All links: remembered aliases, the pairs, then what the document records now.
        QHash<QString, QString> allLinks;
        for (const QString& id : p.aliases.keys())
            allLinks.insert(id, p.aliases.value(id)->into);
        for (const QString& id : pairs.keys())
            allLinks.insert(id, *pairs.value(id));
        for (const auto& [from, into, at] : recordedLinks(doc)) {
            allLinks.insert(from, into);
            if (!(p.now - at > std::chrono::duration_cast<std::chrono::microseconds>(keepLinks))
                && !p.aliases.contains(from))
                p.aliases.insert(from, Alias { into, at });
        }
        const auto liveAccount
            = [&doc](const QString& id) { return isLive(doc.record(QStringLiteral("account:") + id)); };
        SyncIdMap remap;
        for (auto it = allLinks.cbegin(); it != allLinks.cend(); ++it) {
            if (liveAccount(it.key()))
                continue;
            QString at = it.key();
            for (int step = 0; step < 16 && allLinks.contains(at); ++step) {
                at = allLinks.value(at);
                if (at == it.key())
                    break;
            }
            if (at != it.key() && liveAccount(at))
                remap.insert(it.key(), at);
        }
        if (!remap.isEmpty()) {
            const QList<QString> keys = doc.records.keys();
            for (const QString& key : keys) {
                if (key.startsWith(u"account:") || key.startsWith(u"secrets:"))
                    continue;
                const SyncRecordPtr r = doc.record(key);
                const KeyParts parts = splitKey(key);
                if (!isLive(r) || !parts.valid)
                    continue;
                const SyncSourcePtr source = m_byPrefix.value(parts.prefix);
                if (!source || !source->handles(parts.id))
                    continue;
                if (const std::optional<Json> value = source->remapAccountIds(parts.id, r->v, remap))
                    put(key, *value, r->at);
            }
        }

        for (const QString& key : p.mergeChanges.keys()) {
            p.localChanges.take(key);
            const std::optional<Json> value = *p.mergeChanges.value(key);
            if (value)
                p.newBase.insert(key, syncHash(*value));
            else
                p.newBase.remove(key);
        }
    }

    // Purge tombstones and alias records older than 90 days.
    {
        const auto limit = std::chrono::duration_cast<std::chrono::microseconds>(keepLinks);
        const QList<QString> keys = doc.records.keys();
        for (const QString& key : keys) {
            const SyncRecordPtr r = doc.record(key);
            if ((r->deleted || key.startsWith(u"alias:")) && p.now - r->at > limit) {
                doc.records.take(key);
                p.written.remove(key);
            }
        }
        for (auto it = p.newBase.begin(); it != p.newBase.end();) {
            if (!doc.records.contains(it.key()) && !p.local.contains(it.key()))
                it = p.newBase.erase(it);
            else
                ++it;
        }
    }

    // Leases and claims.
    {
        const QList<QString> leaseIds = doc.leases.keys();
        for (const QString& id : leaseIds) {
            const SyncLease lease = *doc.leases.value(id);
            if (!lease.liveAt(p.now) || (lease.by == me && !m_renewing.contains(id)))
                doc.leases.take(id);
        }
        const QList<QString> claimIds = doc.claims.keys();
        for (const QString& id : claimIds) {
            const SyncRecordPtr post = doc.record(QStringLiteral("post:") + id);
            if (!isLive(post) || engTextMember(post->v, "status") != u"scheduled")
                doc.claims.take(id);
        }
        for (const QString& key : doc.records.keys()) {
            if (!key.startsWith(u"post:"))
                continue;
            const SyncRecordPtr post = doc.record(key);
            const QString id = key.mid(5);
            if (isLive(post) && engTextMember(post->v, "status") == u"scheduled" && !doc.claims.contains(id))
                doc.claims.insert(id, SyncClaim { post->by, p.now, false });
        }
    }

    p.in = int(p.localChanges.size() + p.mergeChanges.size());
    p.out = int(p.written.size());
    co_return p;
}

QCoro::Task<SyncEngine::PassResult> SyncEngine::execute(Plan p)
{
    SyncDocument& doc = p.remote.doc;
    struct Change {
        QString key;
        std::optional<Json> value;
        bool fromMerge;
    };
    QList<Change> changes;
    for (const QString& key : p.localChanges.keys())
        changes.push_back({ key, *p.localChanges.value(key), false });
    for (const QString& key : p.mergeChanges.keys()) {
        std::optional<Json> value = *p.mergeChanges.value(key);
        if (value)
            changes.push_back({ key, std::move(value), true });
    }
    std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
        if (a.value.has_value() != b.value.has_value())
            return a.value.has_value();
        return applyRank(a.key) < applyRank(b.key);
    });
    const auto restoreBase = [&](const QString& key) {
        const auto it = p.old.base.constFind(key);
        if (it == p.old.base.cend())
            p.newBase.remove(key);
        else
            p.newBase.insert(key, *it);
        if (p.old.baseAt.contains(key))
            p.newBaseAt.insert(key, p.old.baseAt.value(key));
        else
            p.newBaseAt.remove(key);
    };
    bool skipMergedDeletions = false;
    QHash<QString, QStringList> applied;
    QList<QString> appliedPrefixes;
    for (const Change& change : changes) {
        const KeyParts parts = splitKey(change.key);
        const SyncSourcePtr source = m_byPrefix.value(parts.prefix);
        if (!source)
            continue;
        try {
            co_await source->apply(parts.id, change.value);
            if (change.value) {
                if (!applied.contains(parts.prefix))
                    appliedPrefixes.push_back(parts.prefix);
                applied[parts.prefix].push_back(parts.id);
            }
        } catch (...) {
            m_log.warn(QStringLiteral("Could not store %1 from the sync file: %2")
                           .arg(change.key, engErrorText(std::current_exception())),
                std::current_exception());
            restoreBase(change.key);
            if (change.fromMerge)
                skipMergedDeletions = true;
        }
    }
    for (const QString& prefix : appliedPrefixes) {
        const SyncSourcePtr source = m_byPrefix.value(prefix);
        const SyncItems landed = co_await source->snapshot();
        for (const QString& id : applied.value(prefix)) {
            const QString key = prefix + u':' + id;
            const std::optional<SyncItem> item = landed.value(id);
            if (!item) {
                m_log.warn(QStringLiteral("%1 from the sync file did not land here; trying again next time").arg(key));
                restoreBase(key);
            } else {
                p.newBase.insert(key, syncHash(item->value));
            }
        }
    }

    // The write below may fail: what came in from the file stays here all the same, so it is remembered
    // now that the file held it, or a later answer from an old view would take it for a post of this
    // device's own that no other device knows.
    QSet<QString> learned = p.old.learned;
    bool learnedMore = false;
    for (const QString& id : applied.value(QStringLiteral("post"))) {
        if (!p.old.fileKnew(id) && !learned.contains(id)) {
            learned.insert(id);
            learnedMore = true;
        }
    }
    if (learnedMore) {
        Json kept = (co_await m_state->read()).value_or(Json::object());
        if (!kept.is_object())
            kept = Json::object();
        kept["learned"] = learnedJson(learned);
        co_await m_state->write(kept);
    }

    const std::optional<SyncDeviceInfo> mine = doc.devices.value(m_deviceId);
    const bool shouldWrite = contentHash(doc) != p.pulledHash || !p.remote.copies.isEmpty()
        || (!p.remote.existed && !doc.records.isEmpty()) || !mine
        || p.now - mine->seenAt >= std::chrono::duration_cast<std::chrono::microseconds>(seenRefresh);
    std::optional<QString> version = p.remote.version;
    if (shouldWrite) {
        version = co_await write(p.remote, doc);
    } else {
        m_lastDocument = doc.copy();
        m_lastVersion = p.remote.version;
    }

    for (const QString& dropped : p.pairs.keys())
        m_log.info(
            QStringLiteral("Account %1 is %2 in the sync file: merged into one").arg(dropped, *p.pairs.value(dropped)));

    if (!skipMergedDeletions) {
        QList<QString> deletions;
        for (const QString& key : p.mergeChanges.keys()) {
            if (!p.mergeChanges.value(key)->has_value())
                deletions.push_back(key);
        }
        std::stable_sort(deletions.begin(), deletions.end(),
            [](const QString& a, const QString& b) { return applyRank(a) > applyRank(b); });
        for (const QString& key : deletions) {
            const KeyParts parts = splitKey(key);
            const SyncSourcePtr source = m_byPrefix.value(parts.prefix);
            if (!source)
                continue;
            try {
                co_await source->apply(parts.id, std::nullopt);
            } catch (...) {
                m_log.warn(QStringLiteral("Could not remove the merged copy %1 here yet: %2")
                               .arg(key, engErrorText(std::current_exception())),
                    std::current_exception());
            }
        }
    }

    Json state = Json::object();
    Json base = Json::object();
    QList<QString> baseKeys = p.newBase.keys();
    std::sort(baseKeys.begin(), baseKeys.end());
    for (const QString& key : baseKeys)
        base[toStd(key)] = p.newBase.value(key);
    state["base"] = std::move(base);
    Json baseAt = Json::object();
    for (const QString& key : baseKeys) {
        if (const auto it = p.newBaseAt.constFind(key); it != p.newBaseAt.cend())
            baseAt[toStd(key)] = syncTimeText(*it);
    }
    state["joined"] = true;
    state["lastSyncAt"] = syncTimeText(p.now);
    if (!doc.claims.isEmpty()) {
        Json claims = Json::object();
        for (const QString& id : doc.claims.keys())
            claims[toStd(id)] = doc.claims.value(id)->by;
        state["claims"] = std::move(claims);
    }
    if (!doc.devices.isEmpty()) {
        Json seen = Json::object();
        for (const QString& id : doc.devices.keys())
            seen[toStd(id)] = syncTimeText(doc.devices.value(id)->seenAt);
        state["seen"] = std::move(seen);
    }
    if (!baseAt.empty())
        state["baseAt"] = std::move(baseAt);
    // Agreed posts are in the base now.
    for (auto it = learned.begin(); it != learned.end();) {
        if (p.newBase.contains(QStringLiteral("post:") + *it))
            it = learned.erase(it);
        else
            ++it;
    }
    if (!learned.isEmpty())
        state["learned"] = learnedJson(learned);
    if (!p.aliases.isEmpty()) {
        Json aliases = Json::object();
        for (const QString& id : p.aliases.keys()) {
            const Alias alias = *p.aliases.value(id);
            Json entry = Json::object();
            entry["into"] = alias.into;
            entry["at"] = syncTimeText(alias.at);
            aliases[toStd(id)] = std::move(entry);
        }
        state["aliases"] = std::move(aliases);
    }
    co_await m_state->write(state);

    if (p.in > 0 || p.out > 0) {
        QString line = QStringLiteral("Synced: %1 in, %2 out").arg(p.in).arg(p.out);
        if (p.both > 0)
            line += QStringLiteral(", %1 on both sides").arg(p.both);
        m_log.info(line);
    }

    PassResult result;
    result.report = SyncReport { p.now };
    result.remote.doc = std::move(doc);
    result.remote.version = version;
    result.remote.existed = p.remote.existed || shouldWrite;
    co_return result;
}

QCoro::Task<std::optional<QString>> SyncEngine::write(Remote& remote, SyncDocument& doc)
{
    const DateTime at = now();
    doc.devices.insert(m_deviceId, m_device.seen(at));
    const Json json = doc.toJson(m_deviceId, at);
    const QByteArray bytes = co_await m_cipher->seal(json);
    const std::optional<QString> expected = remote.existed ? remote.version : std::nullopt;
    const std::optional<QString> version = co_await m_backend->write(bytes, expected);
    m_lastDocument = doc.copy();
    m_lastVersion = version;
    for (const SyncSideCopy& copy : remote.copies)
        co_await m_backend->removeConflictCopy(copy);
    co_return version;
}

namespace {

enum class Verdict { mine, others, take };

Verdict claimVerdict(const SyncDocument& doc, const Post& post, bool mediaHere, const QString& me, DateTime now)
{
    const auto silent = std::chrono::duration_cast<std::chrono::microseconds>(SyncEngine::activeFor);
    const SyncRecordPtr record = doc.record(QStringLiteral("post:") + post.id);
    if (!record)
        return Verdict::mine;
    if (record->deleted || engTextMember(record->v, "status") != u"scheduled")
        return Verdict::others;
    const std::optional<SyncClaim> claim = doc.claims.value(post.id);
    if (claim && claim->by != me) {
        const std::optional<SyncDeviceInfo> holder = doc.devices.value(claim->by);
        const bool holderSilent = !holder || now - holder->seenAt > silent;
        const bool overdue = post.scheduledAt && now - *post.scheduledAt > silent;
        const bool freshlyPublishing = claim->publishing && !(now - claim->at >= silent);
        return holderSilent && overdue && mediaHere && !freshlyPublishing ? Verdict::take : Verdict::others;
    }
    if (!claim || !claim->publishing)
        return Verdict::take;
    return Verdict::mine;
}

} // namespace

QCoro::Task<bool> SyncEngine::claimUnderLock(std::shared_ptr<const Post> post, bool mediaHere)
{
    for (int attempt = 1;; ++attempt) {
        PassResult pass = co_await syncLoop();
        const DateTime at = now();
        const Verdict verdict = claimVerdict(pass.remote.doc, *post, mediaHere, m_deviceId, at);
        if (verdict == Verdict::mine)
            co_return true;
        if (verdict == Verdict::others)
            co_return false;
        pass.remote.doc.claims.insert(post->id, SyncClaim { m_deviceId, at, true });
        try {
            const std::optional<QString> written = co_await write(pass.remote, pass.remote.doc);
            // A storage that cannot refuse a stale write may have taken another device's claim over this
            // one, and any storage may have lost it: rely only on what reads back.
            m_lastVersion = written;
            Remote back = co_await pull();
            const std::optional<SyncClaim> claim = back.doc.claims.value(post->id);
            if (claim && claim->by == m_deviceId && claim->publishing)
                co_return true;
            m_log.warn(QStringLiteral("The publishing claim on %1 did not read back; asking the sync file again")
                           .arg(post->id));
            m_lastDocument = back.doc.copy();
            m_lastVersion.reset();
            if (attempt >= 4)
                throw SyncConflict();
        } catch (const SyncConflict&) {
            m_lastVersion.reset();
            if (attempt >= 4)
                throw;
        }
    }
}

QCoro::Task<bool> SyncEngine::leaseUnderLock(QString accountId)
{
    m_cipher->newRound();
    for (int attempt = 0; attempt < 4; ++attempt) {
        Remote remote = co_await pull();
        const DateTime at = now();
        const std::optional<SyncLease> lease = remote.doc.leases.value(accountId);
        if (lease && lease->by != m_deviceId && lease->liveAt(at))
            co_return false;
        remote.doc.leases.insert(
            accountId, SyncLease { m_deviceId, at + std::chrono::duration_cast<std::chrono::microseconds>(leaseLife) });
        try {
            co_await write(remote, remote.doc);
            co_return true;
        } catch (const SyncConflict&) {
            m_lastVersion.reset();
        }
    }
    co_return false;
}

QCoro::Task<SyncEngine::PassResult> SyncEngine::lockedPass()
{
    auto self = shared_from_this();
    auto job = [self] { return self->syncLoop(); };
    co_return co_await locked(std::move(job));
}

QCoro::Task<SyncEngine::DryPass> SyncEngine::planAndExecuteOnce()
{
    m_cipher->newRound();
    Plan p = co_await plan();
    DryPass dry;
    dry.seed = p.seed;
    dry.deviceSummary = p.deviceSummary;
    dry.fileSummary = p.fileSummary;
    dry.pairs = p.pairs;
    dry.fileOnlyPairs = p.fileOnlyPairs;
    dry.pulled = p.pulled.copy();
    co_await execute(std::move(p));
    co_return dry;
}

bool SyncEngine::fileMayBeBehind() const
{
    if (m_backend->atomicWrites() || !m_lastDocument)
        return false;
    const DateTime at = now();
    for (const QString& id : m_lastDocument->devices.keys()) {
        if (id == m_deviceId)
            continue;
        if (at - m_lastDocument->devices.value(id)->seenAt
            < std::chrono::duration_cast<std::chrono::microseconds>(activeFor))
            return true;
    }
    return false;
}

QCoro::Task<bool> SyncEngine::mayPublish(std::shared_ptr<const Post> post, bool mediaHere)
{
    const DateTime asked = now();
    if (const auto it = m_refusals.constFind(post->id); it != m_refusals.cend() && it->isAfter(asked))
        co_return false;
    auto self = shared_from_this();
    std::optional<bool> answer;
    try {
        auto job = [self, post, mediaHere] { return self->claimUnderLock(post, mediaHere); };
        answer = co_await locked(std::move(job));
    } catch (...) {
        const auto error = std::current_exception();
        m_log.warn(QStringLiteral("Could not check the sync file before publishing (%1); using the last known state")
                       .arg(engErrorText(error)),
            error);
    }
    if (answer) {
        m_waiting.remove(post->id);
        if (!*answer)
            m_refusals.insert(post->id, now() + std::chrono::duration_cast<std::chrono::microseconds>(refusalLife));
        co_return *answer;
    }
    // The state at hand may be old: another device may have taken the claim since. Only the recorded
    // holder goes on, and only while no other device could take the claim over yet; a take-over waits
    // for a claim written to the file.
    const DateTime at = now();
    const std::optional<StaleAnswer> stale = co_await staleAnswer(*post, mediaHere, at);
    if (stale) {
        m_waiting.remove(post->id);
        co_return *stale == StaleAnswer::publish;
    }
    m_log.warn(QStringLiteral("Not publishing %1 yet: the sync file cannot be reached and another device may "
                              "publish it. It goes out here once this device has claimed it in the sync file.")
                   .arg(post->id));
    m_waiting.insert(post->id);
    co_return false;
}

bool SyncEngine::waitsForSyncFile(const QString& postId) const
{
    return m_waiting.contains(postId);
}

QCoro::Task<std::optional<SyncEngine::StaleAnswer>> SyncEngine::staleAnswer(
    const Post& post, bool mediaHere, DateTime at)
{
    const auto silent = std::chrono::duration_cast<std::chrono::microseconds>(activeFor);
    const auto lead = std::chrono::duration_cast<std::chrono::microseconds>(staleLead);
    // Another device takes a claim over once its holder, the post's time and a publishing mark are all
    // half an hour old; the holder stops a quarter of an hour before (the run, clocks that differ).
    const auto holderInTime = [&](std::initializer_list<std::optional<DateTime>> marks) {
        if (!post.scheduledAt)
            return true;
        DateTime latest = *post.scheduledAt;
        for (const std::optional<DateTime>& mark : marks) {
            if (mark && mark->isAfter(latest))
                latest = *mark;
        }
        return at.isBefore(latest + silent - lead);
    };
    const std::optional<Json> stateJson = co_await m_state->read();
    const LocalState state = LocalState::read(stateJson);
    if (m_lastDocument) {
        const SyncRecordPtr record = m_lastDocument->record(QStringLiteral("post:") + post.id);
        // Missing from the last file read, though the file held it: that read was of an old file.
        if (!record && state.fileKnew(post.id))
            co_return std::nullopt;
        if (!record)
            co_return StaleAnswer::publish; // the file did not know the post
        if (record->deleted || engTextMember(record->v, "status") != u"scheduled")
            co_return StaleAnswer::refuse;
        const std::optional<SyncClaim> claim = m_lastDocument->claims.value(post.id);
        if (!claim || claim->by != m_deviceId || !mediaHere)
            co_return std::nullopt;
        const std::optional<SyncDeviceInfo> me = m_lastDocument->devices.value(m_deviceId);
        const std::optional<DateTime> seen = me ? std::optional<DateTime>(me->seenAt) : std::nullopt;
        const std::optional<DateTime> publishing
            = claim->publishing ? std::optional<DateTime>(claim->at) : std::nullopt;
        if (holderInTime({ seen, publishing }))
            co_return StaleAnswer::publish;
        co_return std::nullopt;
    }
    if (!state.lastSyncAt)
        co_return std::nullopt; // never synced: what other devices hold is unknown
    const std::optional<QString> holder = state.claims.value(post.id);
    if (!holder && state.fileKnew(post.id))
        co_return std::nullopt;
    if (!holder)
        co_return StaleAnswer::publish;
    if (*holder != m_deviceId || !mediaHere)
        co_return std::nullopt;
    if (holderInTime({ state.seen.value(m_deviceId) }))
        co_return StaleAnswer::publish;
    co_return std::nullopt;
}

QCoro::Task<std::optional<SecretMap>> SyncEngine::readKeys(QString accountId)
{
    co_return co_await m_secrets->read(accountId);
}

QCoro::Task<bool> SyncEngine::takeLease(QString accountId)
{
    auto self = shared_from_this();
    auto job = [self, accountId] { return self->leaseUnderLock(accountId); };
    co_return co_await locked(std::move(job));
}

namespace {

enum class Turn { renewed, held, taken, expiredAnyway };

} // namespace

QCoro::Task<std::optional<SecretMap>> SyncEngine::renew(
    ConnectedAccount account, SecretMap keys, Renewal renewal, DueTest due)
{
    auto self = shared_from_this();
    const QString id = account.id;
    const auto differs = [&keys](const std::optional<SecretMap>& other) -> std::optional<SecretMap> {
        if (other && !sameKeys(*other, keys))
            return other;
        return std::nullopt;
    };
    const auto shareLater = [self]() {
        [](std::shared_ptr<SyncEngine> engine) -> QCoro::Task<void> {
            try {
                co_await engine->sync();
            } catch (...) {
                engine->m_log.warn(QStringLiteral("Could not share the renewed sign-in yet: %1")
                                       .arg(engErrorText(std::current_exception())),
                    std::current_exception());
            }
        }(self);
    };

    if (!m_secrets || (!expiredKeys(keys, now()) && !due(keys))) {
        std::optional<SecretMap> renewed = co_await renewal(keys);
        if (renewed)
            shareLater();
        co_return renewed;
    }

    m_renewing.insert(id);
    bool shared = false;
    const auto share = [self, id, name = account.displayName, &shared]() -> QCoro::Task<bool> {
        self->m_renewing.remove(id);
        shared = true;
        try {
            co_await self->sync();
            co_return true;
        } catch (...) {
            self->m_log.warn(QStringLiteral("Could not share the renewed %1 sign-in yet: %2")
                                 .arg(name, engErrorText(std::current_exception())),
                std::current_exception());
            co_return false;
        }
    };
    const auto wideDue = [&](const SecretMap& k) { return expiredKeys(k, now()) || due(k); };

    std::exception_ptr failure;
    std::optional<SecretMap> answer;
    try {
        // Wait for this device's turn.
        SecretMap turnKeys = keys;
        Turn turn = Turn::held;
        bool turnFailed = false;
        std::exception_ptr turnError;
        try {
            const DateTime deadline = now() + std::chrono::duration_cast<std::chrono::microseconds>(turnWait);
            for (;;) {
                PassResult pass = co_await lockedPass();
                const std::optional<SecretMap> stored = co_await readKeys(id);
                turnKeys = stored.value_or(keys);
                if (!wideDue(turnKeys)) {
                    turn = Turn::renewed;
                    break;
                }
                const std::optional<SyncLease> lease = pass.remote.doc.leases.value(id);
                if (lease && lease->by != m_deviceId && lease->liveAt(now()) && !now().isAfter(deadline)) {
                    m_log.info(QStringLiteral("%1: another device is renewing the sign-in; waiting for its keys")
                                   .arg(account.displayName));
                    const std::chrono::milliseconds poll = turnPoll;
                    co_await m_delay(poll);
                    continue;
                }
                const bool taken = co_await takeLease(id);
                if (taken) {
                    turn = Turn::taken;
                    break;
                }
                if (now().isAfter(deadline)) {
                    turn = expiredKeys(turnKeys, now()) ? Turn::expiredAnyway : Turn::held;
                    break;
                }
            }
        } catch (...) {
            turnFailed = true;
            turnError = std::current_exception();
        }

        if (turnFailed) {
            if (expiredKeys(keys, now())) {
                m_log.warn(QStringLiteral("Renewing %1 without the sync file: %2")
                               .arg(account.displayName, engErrorText(turnError)),
                    turnError);
                answer = co_await renewal(keys);
            } else {
                m_log.warn(QStringLiteral("Not renewing %1 early without the sync file (%2)")
                               .arg(account.displayName,
                                   [&] {
                                       try {
                                           std::rethrow_exception(turnError);
                                       } catch (const SyncBackendException&) {
                                           return QStringLiteral("SyncBackendException");
                                       } catch (const BackupException&) {
                                           return QStringLiteral("BackupException");
                                       } catch (...) {
                                           return QStringLiteral("error");
                                       }
                                   }()),
                    turnError);
            }
        } else if (turn == Turn::renewed) {
            answer = differs(turnKeys);
        } else if (turn == Turn::held) {
            m_log.warn(QStringLiteral("Not renewing %1 early while another device holds the renewal")
                           .arg(account.displayName));
            answer = differs(turnKeys);
        } else {
            SecretMap used = turnKeys;
            std::optional<SecretMap> result;
            bool done = false;
            std::exception_ptr refusal;
            std::optional<PublishError> refusedError;
            try {
                result = co_await renewal(used);
            } catch (const AdapterException& refused) {
                if (refused.error().kind != PublishErrorKind::auth)
                    throw;
                refusal = std::current_exception();
                refusedError = refused.error();
            }
            if (refusal) {
                std::optional<SecretMap> stored;
                bool reread = true;
                std::exception_ptr rereadError;
                try {
                    co_await lockedPass();
                    stored = co_await readKeys(id);
                } catch (...) {
                    reread = false;
                    rereadError = std::current_exception();
                }
                if (!reread)
                    m_log.warn(QStringLiteral("Could not re-read the sync file after the refused renewal: %1")
                                   .arg(engErrorText(rereadError)),
                        rereadError);
                const SecretMap arrived = stored.value_or(used);
                if (!reread || sameKeys(arrived, used)) {
                    if (fileMayBeBehind()) {
                        PublishError e = PublishError::of(PublishErrorKind::network,
                            QStringLiteral(
                                "%1 refused the saved sign-in, probably because another device renewed it moments ago "
                                "and "
                                "the sync file has not arrived here yet. PELMORA tries again shortly; if this keeps "
                                "happening, reconnect the account.")
                                .arg(networkName(account.platformId)),
                            true, refusedError->raw);
                        e.statusCode = refusedError->statusCode;
                        throw AdapterException(e);
                    }
                    std::rethrow_exception(refusal);
                }
                if (!wideDue(arrived)) {
                    answer = differs(arrived);
                    done = true;
                } else {
                    used = arrived;
                    result = co_await renewal(used);
                }
            }
            if (!done) {
                SecretMap finalKeys = result.value_or(used);
                std::optional<SecretMap> stored;
                bool readOk = true;
                try {
                    stored = co_await readKeys(id);
                } catch (...) {
                    readOk = false;
                    m_log.warn(QStringLiteral("Could not read the %1 keys while renewing: %2")
                                   .arg(account.displayName, engErrorText(std::current_exception())),
                        std::current_exception());
                }
                if (readOk && !sameKeys(stored.value_or(SecretMap {}), used)) {
                    finalKeys = stored.value_or(SecretMap {});
                } else {
                    co_await m_secrets->write(id, finalKeys);
                }
                const bool passed = co_await share();
                if (passed) {
                    const std::optional<SecretMap> after = co_await readKeys(id);
                    if (after && !after->isEmpty())
                        finalKeys = *after;
                }
                answer = differs(finalKeys);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    m_renewing.remove(id);
    if (!shared)
        co_await share();
    if (failure)
        std::rethrow_exception(failure);
    co_return answer;
}
} // namespace pelmora
