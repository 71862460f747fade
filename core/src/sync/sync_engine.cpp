#include "sync/sync_engine.h"

#include "auth/oauth2.h"
#include "backup/backup_cipher.h"
#include "model/connected_account.h"
#include "model/post.h"
#include "model/publish_result.h"
#include "storage/secret_store.h"
#include "sync/sync_pass.h"
#include "util/crypto.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

namespace pelmora {

using namespace syncpass;

namespace {

using namespace std::chrono_literals;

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

namespace syncpass {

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

} // namespace syncpass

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
    PassResult result = co_await lockedPass();
    co_return result.report;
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

// A value the pass takes into this device: from the file, or made by merging accounts.
struct PendingChange {
    QString key;
    std::optional<Json> value;
    bool fromMerge;
};

// The changes to apply here, values before deletions, accounts before their keys before posts.
QList<PendingChange> changesOf(const SyncEngine::Plan& p)
{
    QList<PendingChange> changes;
    for (const QString& key : p.localChanges.keys())
        changes.push_back({ key, *p.localChanges.value(key), false });
    for (const QString& key : p.mergeChanges.keys()) {
        std::optional<Json> value = *p.mergeChanges.value(key);
        if (value)
            changes.push_back({ key, std::move(value), true });
    }
    std::stable_sort(changes.begin(), changes.end(), [](const PendingChange& a, const PendingChange& b) {
        if (a.value.has_value() != b.value.has_value())
            return a.value.has_value();
        return applyRank(a.key) < applyRank(b.key);
    });
    return changes;
}

// A change that did not land here: the key's agreed value stays the one before the pass, for the next
// pass to try again.
void restoreAgreedValue(SyncEngine::Plan& p, const QString& key)
{
    const auto it = p.old.base.constFind(key);
    if (it == p.old.base.cend())
        p.newBase.remove(key);
    else
        p.newBase.insert(key, *it);
    if (p.old.baseAt.contains(key))
        p.newBaseAt.insert(key, p.old.baseAt.value(key));
    else
        p.newBaseAt.remove(key);
}

// The copies merged into another account are removed here only once the merged one is written, keys
// and posts before accounts.
QCoro::Task<void> removeMergedCopies(
    QHash<QString, SyncSourcePtr> byPrefix, Logger log, OrderedMap<std::optional<Json>> mergeChanges)
{
    QList<QString> deletions;
    for (const QString& key : mergeChanges.keys()) {
        if (!mergeChanges.value(key)->has_value())
            deletions.push_back(key);
    }
    std::stable_sort(deletions.begin(), deletions.end(),
        [](const QString& a, const QString& b) { return applyRank(a) > applyRank(b); });
    for (const QString& key : deletions) {
        const KeyParts parts = splitKey(key);
        const SyncSourcePtr source = byPrefix.value(parts.prefix);
        if (!source)
            continue;
        try {
            co_await source->apply(parts.id, std::nullopt);
        } catch (...) {
            log.warn(QStringLiteral("Could not remove the merged copy %1 here yet: %2")
                         .arg(key, engErrorText(std::current_exception())),
                std::current_exception());
        }
    }
}

Json learnedJson(const QSet<QString>& learned)
{
    QList<QString> ids(learned.begin(), learned.end());
    std::sort(ids.begin(), ids.end());
    Json list = Json::array();
    for (const QString& id : ids)
        list.push_back(toStd(id));
    return list;
}

// The engine's local state after the pass, as its store keeps it.
Json stateOf(const SyncEngine::Plan& p)
{
    const SyncDocument& doc = p.remote.doc;
    Json state = Json::object();
    // The hash's keys, given once each.
    SyncObjectBuilder base;
    QList<QString> baseKeys = p.newBase.keys();
    std::sort(baseKeys.begin(), baseKeys.end());
    for (const QString& key : baseKeys)
        base.set(key, p.newBase.value(key));
    state["base"] = base.take();
    SyncObjectBuilder baseAt;
    for (const QString& key : baseKeys) {
        if (const auto it = p.newBaseAt.constFind(key); it != p.newBaseAt.cend())
            baseAt.set(key, syncTimeText(*it));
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
        state["baseAt"] = baseAt.take();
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
    return state;
}

} // namespace

namespace {

// What the sources took of a pass's changes.
struct AppliedChanges {
    /// By source prefix, the ids whose new value a source stored, and the prefixes in the order first met.
    QHash<QString, QStringList> ids;
    QList<QString> prefixes;
    /// A change from a merge failed: the merged copies stay until a later pass.
    bool skipMergedDeletions = false;
};

// The changes of one source that follow each other go to it together, so that a store writes them at
// once; the order between sources stays. A change a source could not store keeps its agreed value.
QCoro::Task<AppliedChanges> applyInRuns(
    QHash<QString, SyncSourcePtr> byPrefix, Logger log, SyncEngine::Plan& p, QList<PendingChange> changes)
{
    AppliedChanges applied;
    for (qsizetype from = 0; from < changes.size();) {
        const QString prefix = splitKey(changes[from].key).prefix;
        qsizetype to = from + 1;
        while (to < changes.size() && splitKey(changes[to].key).prefix == prefix)
            ++to;
        const SyncSourcePtr source = byPrefix.value(prefix);
        if (!source) {
            from = to;
            continue;
        }
        QList<SyncChange> run;
        run.reserve(to - from);
        for (qsizetype i = from; i < to; ++i)
            run.push_back({ splitKey(changes[i].key).id, changes[i].value });
        const QList<std::exception_ptr> failures = co_await source->applyAll(std::move(run));
        for (qsizetype i = from; i < to; ++i) {
            const PendingChange& change = changes[i];
            const std::exception_ptr failure = failures.value(i - from);
            if (!failure) {
                if (change.value) {
                    if (!applied.ids.contains(prefix))
                        applied.prefixes.push_back(prefix);
                    applied.ids[prefix].push_back(splitKey(change.key).id);
                }
                continue;
            }
            log.warn(QStringLiteral("Could not store %1 from the sync file: %2").arg(change.key, engErrorText(failure)),
                failure);
            restoreAgreedValue(p, change.key);
            if (change.fromMerge)
                applied.skipMergedDeletions = true;
        }
        from = to;
    }
    co_return applied;
}

// The same whole number, one read as signed and the other as unsigned (a file's 0 is read unsigned, a
// record's own field is written signed): both are written as the same digits.
bool sameWholeNumber(const Json& a, const Json& b)
{
    const Json& s = a.is_number_integer() ? a : b;
    const Json& u = a.is_number_integer() ? b : a;
    const auto value = s.get<std::int64_t>();
    return value >= 0 && static_cast<std::uint64_t>(value) == u.get<std::uint64_t>();
}

// Equal as the same JSON text: the same types (an integer is not the float of its value), objects'
// members in the same order.
bool identicalJson(const Json& a, const Json& b)
{
    if (a.type() != b.type()) {
        const bool mixedWhole
            = (a.is_number_integer() && b.is_number_unsigned()) || (a.is_number_unsigned() && b.is_number_integer());
        return mixedWhole && sameWholeNumber(a, b);
    }
    switch (a.type()) {
    case Json::value_t::object: {
        if (a.size() != b.size())
            return false;
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
            if (x.key() != y.key() || !identicalJson(x.value(), y.value()))
                return false;
        }
        return true;
    }
    case Json::value_t::array: {
        if (a.size() != b.size())
            return false;
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
            if (!identicalJson(*x, *y))
                return false;
        }
        return true;
    }
    case Json::value_t::number_float: {
        // Bit for bit: -0.0 equals 0.0 as a number but is written otherwise.
        const double x = a.get<double>();
        const double y = b.get<double>();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    default:
        return a == b;
    }
}

// What the sources hold after storing: an item that did not land keeps its agreed value, so the next
// pass tries again; one that did becomes the new agreement. An item stored just as the file holds it
// takes the record's digest; only one stored in another form is digested again.
QCoro::Task<void> agreeOnWhatLanded(
    QHash<QString, SyncSourcePtr> byPrefix, Logger log, SyncEngine::Plan& p, AppliedChanges applied)
{
    for (const QString& prefix : std::as_const(applied.prefixes)) {
        const SyncSourcePtr source = byPrefix.value(prefix);
        const QStringList ids = applied.ids.value(prefix);
        const SyncItems landed = co_await source->snapshotOf(ids);
        for (const QString& id : ids) {
            const QString key = prefix + u':' + id;
            const SyncItem* const item = landed.find(id);
            if (!item) {
                log.warn(QStringLiteral("%1 from the sync file did not land here; trying again next time").arg(key));
                restoreAgreedValue(p, key);
                continue;
            }
            const SyncRecordPtr record = p.remote.doc.record(key);
            const bool asInFile = record && !record->deleted && identicalJson(record->v, item->value);
            static int same = 0, other = 0;
            (asInFile ? same : other)++;
            p.newBase.insert(key, asInFile ? record->hash : syncHash(item->value));
        }
    }
}

} // namespace

QCoro::Task<SyncEngine::PassResult> SyncEngine::execute(Plan p)
{
    SyncDocument& doc = p.remote.doc;
    auto applying = applyInRuns(m_byPrefix, m_log, p, changesOf(p));
    const AppliedChanges applied = co_await std::move(applying);
    const bool skipMergedDeletions = applied.skipMergedDeletions;
    auto agreeing = agreeOnWhatLanded(m_byPrefix, m_log, p, applied);
    co_await std::move(agreeing);

    // The write below may fail: what came in from the file stays here all the same, so it is remembered
    // now that the file held it, or a later answer from an old view would take it for a post of this
    // device's own that no other device knows.
    QSet<QString> learned = p.old.learned;
    bool learnedMore = false;
    for (const QString& id : applied.ids.value(QStringLiteral("post"))) {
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
        const QHash<QString, SyncSourcePtr> byPrefix = m_byPrefix;
        co_await removeMergedCopies(byPrefix, m_log, p.mergeChanges);
    }

    Json state = stateOf(p);
    // Agreed posts are in the base now.
    for (auto it = learned.begin(); it != learned.end();) {
        if (p.newBase.contains(QStringLiteral("post:") + *it))
            it = learned.erase(it);
        else
            ++it;
    }
    if (!learned.isEmpty())
        state["learned"] = learnedJson(learned);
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

struct ClaimDecision {
    Verdict verdict = Verdict::others;
    /// The claim this device publishes under comes from another device's.
    bool takenOver = false;
};

ClaimDecision claimVerdict(const SyncDocument& doc, const Post& post, bool mediaHere, const QString& me, DateTime now)
{
    const auto silent = std::chrono::duration_cast<std::chrono::microseconds>(SyncEngine::activeFor);
    const SyncRecordPtr record = doc.record(QStringLiteral("post:") + post.id);
    if (!record)
        return { Verdict::mine };
    if (record->deleted || engTextMember(record->v, "status") != u"scheduled")
        return { Verdict::others };
    const std::optional<SyncClaim> claim = doc.claims.value(post.id);
    if (claim && claim->by != me) {
        const std::optional<SyncDeviceInfo> holder = doc.devices.value(claim->by);
        const bool holderSilent = !holder || now - holder->seenAt > silent;
        const bool overdue = post.scheduledAt && now - *post.scheduledAt > silent;
        const bool freshlyPublishing = claim->publishing && !(now - claim->at >= silent);
        if (holderSilent && overdue && mediaHere && !freshlyPublishing)
            return { Verdict::take, true };
        return { Verdict::others };
    }
    if (!claim || !claim->publishing)
        return { Verdict::take };
    // A decision as old as a take-over is renewed first: another device may take it over now, and only a
    // claim that reads back again keeps the post here.
    if (now - claim->at >= silent)
        return { Verdict::take, claim->takenOver };
    return { Verdict::mine, claim->takenOver };
}

} // namespace

QCoro::Task<bool> SyncEngine::claimUnderLock(std::shared_ptr<const Post> post, bool mediaHere)
{
    for (int attempt = 1;; ++attempt) {
        PassResult pass = co_await syncLoop();
        const DateTime at = now();
        const ClaimDecision decision = claimVerdict(pass.remote.doc, *post, mediaHere, m_deviceId, at);
        if (decision.verdict != Verdict::take) {
            noteTakeOver(post->id, decision.verdict == Verdict::mine && decision.takenOver);
            co_return decision.verdict == Verdict::mine;
        }
        pass.remote.doc.claims.insert(post->id, SyncClaim { m_deviceId, at, true, decision.takenOver });
        // The claim counts once it reads back: until then the last document stays the one read, so that
        // a state that cannot be checked later never holds a claim the storage may not have.
        const std::optional<SyncDocument> before = m_lastDocument;
        bool readBack = false;
        try {
            co_await write(pass.remote, pass.remote.doc);
            // A storage that cannot refuse a stale write may have taken another device's claim over this
            // one, and any storage may have lost it: rely only on what reads back, read from the storage.
            m_lastDocument = before;
            m_lastVersion.reset();
            Remote back = co_await pull();
            const std::optional<SyncClaim> claim = back.doc.claims.value(post->id);
            // This very claim: an older one of this device's that a lost renewal leaves in place is not it.
            readBack
                = claim && claim->by == m_deviceId && claim->publishing && claim->at > at - std::chrono::seconds(1);
            m_lastDocument = back.doc.copy();
            m_lastVersion = back.version;
        } catch (const SyncConflict&) {
            m_lastDocument = before;
            m_lastVersion.reset();
            if (attempt >= 4)
                throw;
            continue;
        } catch (...) {
            m_lastDocument = before;
            m_lastVersion.reset();
            throw;
        }
        if (readBack) {
            noteTakeOver(post->id, decision.takenOver);
            co_return true;
        }
        m_log.warn(
            QStringLiteral("The publishing claim on %1 did not read back; asking the sync file again").arg(post->id));
        m_lastVersion.reset();
        if (attempt >= 4)
            throw SyncConflict();
    }
}

void SyncEngine::noteTakeOver(const QString& postId, bool takenOver)
{
    if (takenOver)
        m_takenOver.insert(postId);
    else
        m_takenOver.remove(postId);
}

bool SyncEngine::tookOver(const QString& postId) const
{
    return m_takenOver.contains(postId);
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
    noteTakeOver(post->id, false);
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
    // half an hour old; the holder stops a quarter of an hour before (the run, clocks that differ). Only
    // what the storage gave back counts: this device's own seen time is what it wrote last, which the
    // storage may have lost, and a device served an older file sees neither it nor the claim.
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
        const std::optional<DateTime> publishing
            = claim->publishing ? std::optional<DateTime>(claim->at) : std::nullopt;
        if (holderInTime({ publishing })) {
            noteTakeOver(post.id, claim->takenOver);
            co_return StaleAnswer::publish;
        }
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
    if (holderInTime({})) {
        noteTakeOver(post.id, false);
        co_return StaleAnswer::publish;
    }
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

// The keys when they differ from the ones the renewal started with, else none.
std::optional<SecretMap> changedKeys(const std::optional<SecretMap>& other, const SecretMap& keys)
{
    if (other && !sameKeys(*other, keys))
        return other;
    return std::nullopt;
}

QString failureKind(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SyncBackendException&) {
        return QStringLiteral("SyncBackendException");
    } catch (const BackupException&) {
        return QStringLiteral("BackupException");
    } catch (...) {
        return QStringLiteral("error");
    }
}

} // namespace

QCoro::Task<std::optional<SecretMap>> SyncEngine::renew(
    ConnectedAccount account, SecretMap keys, Renewal renewal, DueTest due)
{
    auto self = shared_from_this();
    const QString id = account.id;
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
    const std::function<QCoro::Task<bool>()> share
        = [self, id, name = account.displayName, &shared]() -> QCoro::Task<bool> {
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

    std::exception_ptr failure;
    std::optional<SecretMap> answer;
    try {
        std::optional<TurnOutcome> turn;
        std::exception_ptr turnError;
        try {
            turn = co_await waitForRenewalTurn(account, keys, due);
        } catch (...) {
            turnError = std::current_exception();
        }
        if (turnError) {
            answer = co_await renewWithoutSyncFile(account, keys, renewal, turnError);
        } else if (turn->turn == RenewalTurn::renewed) {
            answer = changedKeys(turn->keys, keys);
        } else if (turn->turn == RenewalTurn::held) {
            m_log.warn(QStringLiteral("Not renewing %1 early while another device holds the renewal")
                           .arg(account.displayName));
            answer = changedKeys(turn->keys, keys);
        } else {
            answer = co_await renewInTurn(account, keys, turn->keys, renewal, due, share);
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

// Waits for this device's turn: another device's live lease is waited out (up to the turn wait), else
// this device takes the lease. Keys that another device renewed meanwhile end the wait.
QCoro::Task<SyncEngine::TurnOutcome> SyncEngine::waitForRenewalTurn(
    const ConnectedAccount& account, SecretMap keys, const DueTest& due)
{
    const QString id = account.id;
    TurnOutcome outcome { RenewalTurn::held, keys };
    const DateTime deadline = now() + std::chrono::duration_cast<std::chrono::microseconds>(turnWait);
    for (;;) {
        PassResult pass = co_await lockedPass();
        const std::optional<SecretMap> stored = co_await readKeys(id);
        outcome.keys = stored.value_or(keys);
        if (!(expiredKeys(outcome.keys, now()) || due(outcome.keys))) {
            outcome.turn = RenewalTurn::renewed;
            co_return outcome;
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
            outcome.turn = RenewalTurn::taken;
            co_return outcome;
        }
        if (now().isAfter(deadline)) {
            outcome.turn = expiredKeys(outcome.keys, now()) ? RenewalTurn::expiredAnyway : RenewalTurn::held;
            co_return outcome;
        }
    }
}

// The sync file could not be reached: expired keys are renewed all the same, keys still good are kept.
QCoro::Task<std::optional<SecretMap>> SyncEngine::renewWithoutSyncFile(
    const ConnectedAccount& account, SecretMap keys, const Renewal& renewal, std::exception_ptr turnError)
{
    if (expiredKeys(keys, now())) {
        m_log.warn(
            QStringLiteral("Renewing %1 without the sync file: %2").arg(account.displayName, engErrorText(turnError)),
            turnError);
        co_return co_await renewal(keys);
    }
    m_log.warn(QStringLiteral("Not renewing %1 early without the sync file (%2)")
                   .arg(account.displayName, failureKind(turnError)),
        turnError);
    co_return std::nullopt;
}

// This device's turn: renews, tries once more with keys another device renewed when the network refused
// the stored ones, keeps what is newest and shares it.
QCoro::Task<std::optional<SecretMap>> SyncEngine::renewInTurn(const ConnectedAccount& account, SecretMap original,
    SecretMap turnKeys, const Renewal& renewal, const DueTest& due, const std::function<QCoro::Task<bool>()>& share)
{
    const QString id = account.id;
    SecretMap used = turnKeys;
    std::optional<SecretMap> result;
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
        const SecretMap arrived = co_await keysAfterRefusal(account, used, refusal, *refusedError);
        if (!(expiredKeys(arrived, now()) || due(arrived)))
            co_return changedKeys(arrived, original);
        used = arrived;
        result = co_await renewal(used);
    }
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
    co_return changedKeys(finalKeys, original);
}

// After the network refused the stored keys: the keys another device may have renewed meanwhile, read
// again from the sync file. Unchanged keys rethrow the refusal, or a passing error while the file may
// still be on its way.
QCoro::Task<SecretMap> SyncEngine::keysAfterRefusal(
    const ConnectedAccount& account, SecretMap used, std::exception_ptr refusal, PublishError refusedError)
{
    std::optional<SecretMap> stored;
    bool reread = true;
    std::exception_ptr rereadError;
    try {
        co_await lockedPass();
        stored = co_await readKeys(account.id);
    } catch (...) {
        reread = false;
        rereadError = std::current_exception();
    }
    if (!reread)
        m_log.warn(QStringLiteral("Could not re-read the sync file after the refused renewal: %1")
                       .arg(engErrorText(rereadError)),
            rereadError);
    const SecretMap arrived = stored.value_or(used);
    if (reread && !sameKeys(arrived, used))
        co_return arrived;
    if (fileMayBeBehind()) {
        PublishError e = PublishError::of(PublishErrorKind::network,
            QStringLiteral("%1 refused the saved sign-in, probably because another device renewed it moments ago "
                           "and "
                           "the sync file has not arrived here yet. PELMORA tries again shortly; if this keeps "
                           "happening, reconnect the account.")
                .arg(networkName(account.platformId)),
            true, refusedError.raw);
        e.statusCode = refusedError.statusCode;
        throw AdapterException(e);
    }
    std::rethrow_exception(refusal);
}

} // namespace pelmora
