/*
 * Builds the plan of one sync pass by a three-way merge of this device's values, the pulled file
 * and the values both last agreed on. SyncEngine::plan reads the state and the file, then
 * summarise, KeyMerge, AccountPairing, purgeExpired and settleLeasesAndClaims work in that order
 * on one shared Plan, each relying on what the step before left there. The file side is edited in
 * place in remote.doc, while the copy in pulled still tells what the file held before. Changes for
 * this device are only collected, in localChanges and mergeChanges; nothing here applies them to a
 * source.
 */
#include "sync/sync_engine.h"

#include "sync/sync_identity.h"
#include "sync/sync_pass.h"

#include <algorithm>
#include <map>

namespace pelmora {

using namespace syncpass;

namespace {

// Orders post states by how far publishing got, so that the conflict rule prefers the copy that
// got further: published against scheduled is 3 against 0, whatever the times say.
int statusRank(const Json& post)
{
    const QString status = engTextMember(post, "status");
    if (status == u"published")
        return 3;
    if (status == u"partial" || status == u"failed" || status == u"cancelled")
        return 2;
    if (status == u"publishing")
        return 1;
    // A scheduled post, an unknown status and a missing one all rank 0, as engTextMember gives an
    // empty string for a field that is absent or not a text.
    return 0;
}

// Gives nothing when the keys are not an object, the field is missing or its value does not read
// as a time, so callers compare expiries only when both are known.
std::optional<DateTime> expiryOf(const Json& keys)
{
    const Json* v = engMember(keys, "expires_at");
    return v ? syncTimeOf(*v) : std::nullopt;
}
// Follows links from `from`, at most 16 steps, stopping at a missing link or back at the start.
bool linkReaches(const QHash<QString, QString>& links, const QString& from, const QString& target)
{
    QString at = from;
    // The step limit ends a walk caught in a loop that leaves out the start, such as a to b to c
    // to b, which the test against the start would not notice.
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

// What pairTwins has to know about where an id comes from, which differs between counting the
// file's accounts and merging them. Both functions must be set, since calling an empty
// std::function throws.
struct TwinRules {
    bool firstJoin = false;
    std::function<bool(const QString&)> inFileBefore;
    std::function<bool(const QString&)> isNew;
    QSet<QString> localIds;
};

// Compares every two accounts and maps the id to drop to the id to keep. Remembered links decide
// first, then the handoff rule, then natural keys and which id the file already had.
OrderedMap<QString> pairTwins(
    const std::map<QString, Json>& accounts, const QHash<QString, QString>& links, const TwinRules& rules)
{
    OrderedMap<QString> pairs;
    QList<QString> ids;
    // Each account meets every other: what the comparison reads of it is read once.
    QList<AccountIdentity> identities;
    // The map walks ids in sorted order, so the pairs are met in the same order for the same
    // accounts, and a below always sorts before b.
    for (const auto& [id, account] : accounts) {
        ids.push_back(id);
        identities.push_back(AccountIdentity::of(account));
    }
    for (qsizetype i = 0; i < ids.size(); ++i) {
        for (qsizetype j = i + 1; j < ids.size(); ++j) {
            const QString& a = ids[i];
            const QString& b = ids[j];
            // Only ids already dropped are skipped. A kept id may take in further twins or be
            // dropped later itself, so the result can hold a chain such as a to b and b to c,
            // which finalKept follows.
            if (pairs.contains(a) || pairs.contains(b))
                continue;
            if (!isSameConnectedAccount(identities[i], identities[j]))
                continue;
            const Json& accountA = accounts.at(a);
            QString kept;
            // A link from an earlier merge settles the direction, so accounts merged once are
            // merged the same way again instead of swapping the kept id.
            if (linkReaches(links, a, b)) {
                kept = b;
            } else if (linkReaches(links, b, a)) {
                kept = a;
            } else if (engTextMember(accountA, "tier") == u"handoff") {
                const auto localOnly
                    = [&](const QString& id) { return !rules.inFileBefore(id) && rules.localIds.contains(id); };
                // Without a link, handoff accounts pair only at a first join, and only when one id
                // is known to this device alone and the other to the file alone. The file's id is
                // then kept. Two handoff accounts that sit on the same side stay separate.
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
                // When either account lacks a natural key, the match counts only if at least one
                // id is new. Two ids that are both long known stay two accounts.
                if ((!identities[i].naturalKey || !identities[j].naturalKey) && !rules.isNew(a) && !rules.isNew(b))
                    continue;
                const bool fileA = rules.inFileBefore(a);
                const bool fileB = rules.inFileBefore(b);
                // With both ids or neither in the file, an id supplied by a network is preferred
                // to one a device made up. If that does not tell them apart, a stays, which is the
                // id that sorts first.
                if (fileA == fileB) {
                    const bool madeA = isDeviceMadeAccountId(a);
                    const bool madeB = isDeviceMadeAccountId(b);
                    kept = (madeA && !madeB) ? b : a;
                } else {
                    // The id the file already had is kept, because other devices may hold records
                    // that name it.
                    kept = fileA ? a : b;
                }
            }
            pairs.insert(kept == a ? b : a, kept);
        }
    }
    return pairs;
}

// Collects the live accounts by id, with the 8 characters of "account:" cut off the key.
// Tombstones and values that are not objects are left out, so a lookup here also tells whether an
// account can still be merged.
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
    // One id can appear twice, since drop writes both a tombstone and an alias record for an
    // account merged away. Callers decide which entry counts.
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

// Every key once: the local keys, the file's keys, the keys of the last base.
QList<QString> keyOrder(const SyncEngine::Plan& p)
{
    // The base keys matter for values gone from both sides: in an older file, a deletion made here
    // shows only as a key that the base still has.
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
    for (const QString& key : p.remote.doc.records.keys())
        visit(key);
    // QHash gives its keys in no fixed order, so they are sorted to make the order of the pass
    // repeatable.
    QList<QString> baseKeys = p.old.base.keys();
    std::sort(baseKeys.begin(), baseKeys.end());
    for (const QString& key : baseKeys)
        visit(key);
    return order;
}

// The two sides before any decision: the device's and the file's accounts, the links still remembered,
// and the seed of a first join. Gives the links between account ids.
QHash<QString, QString> summarise(SyncEngine::Plan& p)
{
    const SyncDocument& doc = p.remote.doc;
    QList<Json> localAccounts;
    for (const QString& key : p.local.keys()) {
        if (key.startsWith(u"account:"))
            localAccounts.push_back(p.local.value(key)->value);
    }
    p.deviceSummary = SyncSideSummary::ofAccounts(localAccounts);

    // Links that are too old are dropped simply by not being copied into the new plan. One exactly
    // at the limit is still kept.
    for (const QString& id : p.old.aliases.keys()) {
        const Alias alias = *p.old.aliases.value(id);
        if (!(p.now - alias.at > std::chrono::duration_cast<std::chrono::microseconds>(SyncEngine::keepLinks)))
            p.aliases.insert(id, alias);
    }

    QHash<QString, QString> links;
    for (const QString& id : p.aliases.keys())
        links.insert(id, p.aliases.value(id)->into);
    // This device's own aliases go in first and win over the file's; among the file's links for
    // one id, the first one met wins.
    for (const auto& [from, into, at] : recordedLinks(doc)) {
        if (!links.contains(from))
            links.insert(from, into);
    }

    const std::map<QString, Json> accounts = fileAccounts(doc);
    // For counting, each account is treated as already in the file and only those found in side
    // copies as new. As firstJoin stays false, handoff accounts are paired here by links alone.
    TwinRules fileOnly;
    fileOnly.inFileBefore = [](const QString&) { return true; };
    const QSet<QString> copyOnly = p.remote.copyOnlyAccounts;
    fileOnly.isNew = [copyOnly](const QString& id) { return copyOnly.contains(id); };
    const OrderedMap<QString> twins = pairTwins(accounts, links, fileOnly);
    // Twins count once, so that duplicates do not help the file win the seed: 5 accounts with 1
    // twin pair count as 4. The oldest time is still taken over all 5.
    p.fileSummary.count = int(accounts.size()) - int(twins.size());
    QList<Json> values;
    for (const auto& [id, value] : accounts)
        values.push_back(value);
    p.fileSummary.oldest = SyncSideSummary::ofAccounts(values).oldest;

    // A preference stored in the state comes before the comparison of the two sides. On later
    // passes the seed stays empty, so hereWins is false.
    if (p.firstJoin)
        p.seed = p.old.seed() ? p.old.seed() : chooseSyncSeed(p.fileSummary, p.deviceSummary);
    return links;
}

// One key of the pass: this device's value, the file's record and the value both last agreed on, and
// which of them goes where.
class KeyMerge {
public:
    // Several members are references to the caller's variables, so the object must not outlive the
    // loop step that makes it. The hashes are worked out once here, with no value standing for a
    // key that is absent or deleted.
    KeyMerge(SyncEngine::Plan& p, const QString& key, const KeyParts& parts, const SyncSourcePtr& source,
        const QString& me, bool newDevices)
        : m_p(p)
        , m_doc(p.remote.doc)
        , m_key(key)
        , m_parts(parts)
        , m_source(source)
        , m_me(me)
        , m_newDevices(newDevices)
        , m_local(p.local.value(key))
        , m_localHash(m_local ? std::optional<QString>(p.localHash.value(key)) : std::nullopt)
        , m_record(m_doc.record(key))
        , m_fileHash(isLive(m_record) ? std::optional<QString>(m_record->hash) : std::nullopt)
    {
        const auto baseIt = p.old.base.constFind(key);
        m_baseHash = baseIt == p.old.base.cend() ? std::nullopt : std::optional<QString>(*baseIt);
    }

    // Compares three hashes: the side that differs from the base is the one that changed. With
    // base x, device x and file y the file's value is taken; with device y and file x the device's
    // is written; with device y and file z it is a conflict.
    void run()
    {
        if (settledBeforeComparing())
            return;
        bool fileWins;
        // No record at all differs from a tombstone: nobody recorded a deletion, so the device's
        // value goes back into the file even if it has not changed.
        if (!m_record) {
            fileWins = false;
        } else if (m_localHash == m_baseHash) {
            fileWins = true;
        } else if (m_fileHash == m_baseHash) {
            fileWins = false;
        } else {
            ++m_p.both;
            fileWins = conflictWinner();
            // Only two live values can be merged. If the merge declines, the winner already chosen
            // still applies.
            if (m_local && isLive(m_record) && mergedBoth(fileWins))
                return;
        }
        if (fileWins)
            takeFile();
        else
            writeLocal();
    }

private:
    // The cases an older file, an agreement or a deletion the source does not apply settle on their own.
    bool settledBeforeComparing()
    {
        const SyncEngine::Plan& p = m_p;
        // An older file that lacks what this device deleted since: the deletion still has to travel.
        if (p.staleFile && !m_local && !m_record && m_baseHash) {
            writeLocal();
            return true;
        }
        // Both sides already agree. If both lack the value, nothing enters newBase, which starts
        // empty in each pass, and so the key is forgotten.
        if (m_localHash == m_fileHash) {
            if (m_localHash) {
                m_p.newBase.insert(m_key, *m_localHash);
                m_p.newBaseAt.insert(m_key, m_record->at);
            }
            return true;
        }
        // In an older file, a record older than the value both sides agreed on is a leftover of that older
        // file, not a change made elsewhere.
        if (p.staleFile && m_record && m_baseHash && m_fileHash != m_baseHash && p.old.baseAt.contains(m_key)
            && m_record->at.isBefore(p.old.baseAt.value(m_key))) {
            // For example, if the value was agreed at 10:00 and the file's differing record dates
            // from 09:00, the device's state is written back over it.
            writeLocal();
            return true;
        }
        // From here on the device has a value: the record is a tombstone, so the file hash is
        // empty, and equal hashes have already returned. That is why m_localHash can be read
        // directly below.
        if (m_record && m_record->deleted && !m_source->appliesDeletions()) {
            // The device keeps its value and the file keeps its tombstone. Carrying the old base
            // forward makes the next pass see the value as unchanged again instead of as a new
            // edit.
            if (m_localHash == m_baseHash && !m_newDevices) {
                m_p.newBase.insert(m_key, *m_localHash);
                if (p.old.baseAt.contains(m_key))
                    m_p.newBaseAt.insert(m_key, p.old.baseAt.value(m_key));
                return true;
            }
            // When the file seeds a first join, the device's value is recorded as agreed without
            // being written, so joining does not bring back what the file has as deleted.
            if (m_localHash != m_baseHash && p.firstJoin && !p.hereWins()) {
                m_p.newBase.insert(m_key, *m_localHash);
                return true;
            }
            // Once a device not seen before has joined, the unchanged value is written over the
            // tombstone so that the file carries it again.
            if (m_localHash == m_baseHash && m_newDevices) {
                writeLocal();
                return true;
            }
        }
        return false;
    }

    // The conflict rule: both sides changed the value since they last agreed.
    bool conflictWinner() const
    {
        // An edit beats a deletion in both directions: a tombstone loses to a value held here, and
        // a value deleted here comes back if the file's copy was changed.
        if (m_record->deleted)
            return !m_local;
        if (!m_local)
            return true;
        std::optional<bool> decided;
        if (m_parts.prefix == u"post") {
            const int mine = statusRank(m_local->value);
            const int theirs = statusRank(m_record->v);
            // Equal ranks fall back to time. The file wins if its record is strictly later, or if
            // the device does not know when its own copy changed.
            if (mine != theirs)
                decided = theirs > mine;
            else
                decided = !m_local->changedAt || m_record->at.isAfter(*m_local->changedAt);
        } else if (m_parts.prefix == u"secrets") {
            decided = newerKeysInFile();
        }
        if (!decided) {
            // At a first join the seed decides. Later, a local value without a change time counts
            // as changed now, so the file wins only with a record dated after now.
            if (m_p.firstJoin)
                decided = !m_p.hereWins();
            else
                decided = m_record->at.isAfter(m_local->changedAt.value_or(m_p.now));
        }
        return *decided;
    }

    // For an account's keys: true when the file holds the newer sign-in, false when this device does.
    std::optional<bool> newerKeysInFile() const
    {
        const std::optional<SyncItem> localAccountItem = m_p.local.value(QStringLiteral("account:") + m_parts.id);
        const Json none;
        const Json& localAccount = localAccountItem ? localAccountItem->value : none;
        // Read from the pulled copy, because this pass may already have rewritten the account's
        // record in the working document, and then the file's keys would be judged against the
        // wrong account.
        const Json& fileAccount = liveObject(m_p.pulled.record(QStringLiteral("account:") + m_parts.id));
        const Json& localKeys = m_local->value.is_object() ? m_local->value : none;
        const Json& fileKeys = m_record->v.is_object() ? m_record->v : none;
        if (localAccount.is_object() && fileAccount.is_object()) {
            if (holdsNewerSignIn(fileAccount, fileKeys, localAccount, localKeys))
                return true;
            if (holdsNewerSignIn(localAccount, localKeys, fileAccount, fileKeys))
                return false;
            // Neither sign-in is newer, so the general rule decides; the expiry times below serve
            // only when an account record is missing on one side.
            return std::nullopt;
        }
        const auto mine = expiryOf(localKeys);
        const auto theirs = expiryOf(fileKeys);
        if (mine && theirs && *mine != *theirs)
            return theirs->isAfter(*mine);
        return std::nullopt;
    }

    // A value made of both sides, written to both; false when the two do not merge.
    bool mergedBoth(bool fileWins)
    {
        std::optional<Json> merged;
        // At a first join the source may supply its own merge. Otherwise only account objects can
        // be combined.
        if (m_p.firstJoin)
            merged = m_source->joinMerge(m_parts.id, m_local->value, m_record->v, m_p.hereWins());
        if (!merged && m_parts.prefix == u"account" && m_local->value.is_object() && m_record->v.is_object())
            merged = mergedAccount(fileWins);
        if (!merged)
            return false;
        const QString mergedHash = syncHash(*merged);
        // If the merged value equals what the file holds, the record and its time stay as they are
        // and nothing counts as written. Otherwise it becomes a new record by this device, dated
        // now.
        if (mergedHash != m_fileHash) {
            m_doc.records.insert(m_key, SyncRecord::of(*merged, m_p.now, m_me));
            m_p.written.insert(m_key);
            m_p.newBaseAt.insert(m_key, m_p.now);
        } else {
            m_p.newBaseAt.insert(m_key, m_record->at);
        }
        // The device gets the value only if its own copy differs. The new base is the merged value
        // in either case, so the next pass finds both sides in agreement.
        if (mergedHash != m_localHash)
            m_p.localChanges.insert(m_key, *merged);
        m_p.newBase.insert(m_key, mergedHash);
        return true;
    }

    // An account edited on both sides: the side with the newer sign-in, with the winner's preferences.
    std::optional<Json> mergedAccount(bool fileWins) const
    {
        const QString secretsKey = QStringLiteral("secrets:") + m_parts.id;
        const std::optional<SyncItem> localKeysItem = m_p.local.value(secretsKey);
        const Json none;
        const Json& localKeys = localKeysItem && localKeysItem->value.is_object() ? localKeysItem->value : none;
        const Json& fileKeys = liveObject(m_p.pulled.record(secretsKey));
        const Json* base = nullptr;
        if (holdsNewerSignIn(m_local->value, localKeys, m_record->v, fileKeys))
            base = &m_local->value;
        else if (holdsNewerSignIn(m_record->v, fileKeys, m_local->value, localKeys))
            base = &m_record->v;
        // With no newer sign-in on either side there is nothing to combine, and run goes on with
        // the plain winner.
        if (!base)
            return std::nullopt;
        const Json& winner = fileWins ? m_record->v : m_local->value;
        // The whole account comes from the newer sign-in, and only the preference fields from the
        // conflict winner. A field the winner lacks keeps the value of the sign-in side.
        Json value = *base;
        for (const char* field : preferenceFields) {
            if (const Json* v = engMember(winner, field))
                value[field] = *v;
        }
        return value;
    }

    // Puts the device's state into the file, as a tombstone if the value is gone here, and makes
    // it the new base.
    void writeLocal()
    {
        m_p.written.insert(m_key);
        if (m_local) {
            // A value this device took from the file and left alone keeps the time of that change, so
            // that writing it back never makes it newer than edits made elsewhere meanwhile.
            DateTime at = m_p.now;
            if (m_local->changedAt)
                at = *m_local->changedAt;
            else if (m_localHash == m_baseHash && m_p.old.baseAt.contains(m_key))
                at = m_p.old.baseAt.value(m_key);
            m_doc.records.insert(m_key, SyncRecord::of(m_local->value, at, m_me));
            m_p.newBaseAt.insert(m_key, at);
        } else {
            m_doc.records.insert(m_key, SyncRecord::tombstone(m_p.now, m_me));
        }
        if (m_localHash)
            m_p.newBase.insert(m_key, *m_localHash);
        else
            m_p.newBase.remove(m_key);
    }

    void takeFile()
    {
        // An empty value tells the device to delete its copy, while a missing entry in
        // localChanges means no change.
        m_p.localChanges.insert(m_key, isLive(m_record) ? std::optional<Json>(m_record->v) : std::nullopt);
        if (isLive(m_record))
            m_p.newBaseAt.insert(m_key, m_record->at);
        if (m_fileHash)
            m_p.newBase.insert(m_key, *m_fileHash);
        else
            m_p.newBase.remove(m_key);
    }

    SyncEngine::Plan& m_p;
    SyncDocument& m_doc;
    const QString& m_key;
    const KeyParts& m_parts;
    const SyncSourcePtr& m_source;
    const QString& m_me;
    const bool m_newDevices;
    const std::optional<SyncItem> m_local;
    const std::optional<QString> m_localHash;
    const SyncRecordPtr m_record;
    const std::optional<QString> m_fileHash;
    std::optional<QString> m_baseHash;
};

// Duplicate accounts: twins merged into the one kept, their ids followed through every record.
class AccountPairing {
public:
    // Must be made after all keys are merged: the accounts come from the merged document, whereas
    // the question of which ids the file had before is answered from the pulled copy.
    AccountPairing(SyncEngine::Plan& p, const QHash<QString, QString>& links, const QString& me,
        const QHash<QString, SyncSourcePtr>& byPrefix)
        : m_p(p)
        , m_doc(p.remote.doc)
        , m_me(me)
        , m_byPrefix(byPrefix)
    {
        const auto inFileBefore
            = [&p](const QString& id) { return isLive(p.pulled.record(QStringLiteral("account:") + id)); };
        m_rules.firstJoin = p.firstJoin;
        m_rules.inFileBefore = inFileBefore;
        const QSet<QString> copyOnly = p.remote.copyOnlyAccounts;
        m_rules.isNew
            = [inFileBefore, copyOnly](const QString& id) { return !inFileBefore(id) || copyOnly.contains(id); };
        for (const QString& key : p.local.keys()) {
            if (key.startsWith(u"account:"))
                m_rules.localIds.insert(key.mid(8));
        }
        m_accounts = fileAccounts(m_doc);
        QHash<QString, QString> docLinks = links;
        m_pairs = pairTwins(m_accounts, docLinks, m_rules);
    }

    void run()
    {
        // Each dropped id merges straight into the end of its chain. With a to b and b to c, both
        // a and b go into c.
        for (const QString& dropped : m_pairs.keys())
            mergePair(dropped, finalKept(dropped));
        remapLinkedIds();
        for (const QString& key : m_p.mergeChanges.keys()) {
            // The merge result replaces a change planned for the same key earlier, so no key sits
            // in both maps and the count of incoming changes does not include it twice.
            m_p.localChanges.take(key);
            const std::optional<Json> value = *m_p.mergeChanges.value(key);
            if (value)
                m_p.newBase.insert(key, syncHash(*value));
            else
                m_p.newBase.remove(key);
        }
    }

private:
    QString finalKept(QString id) const
    {
        for (int step = 0; step < 16 && m_pairs.contains(id); ++step)
            id = *m_pairs.value(id);
        return id;
    }

    void mergePair(const QString& dropped, const QString& kept)
    {
        if (!m_accounts.count(dropped) || !m_accounts.count(kept))
            return;
        // These are copies because put and drop replace the records they come from.
        const Json accountD = m_accounts.at(dropped);
        const Json accountK = m_accounts.at(kept);
        const Json keysD = liveObject(m_doc.record(QStringLiteral("secrets:") + dropped));
        const Json keysK = liveObject(m_doc.record(QStringLiteral("secrets:") + kept));
        const bool droppedNewer = holdsNewerSignIn(accountD, keysD, accountK, keysK);
        Json merged = droppedNewer ? accountD : accountK;
        // The content may come from the dropped account, so it must be given the kept id. Storing
        // it back in m_accounts lets the next twin of the same account compare against the merged
        // result.
        merged["id"] = kept;
        m_accounts[kept] = merged;
        Json mergedKeys = droppedNewer ? keysD : keysK;
        // If the side with the newer sign-in has no keys in the document, the other side's keys
        // are used rather than leaving the kept account without any.
        if (mergedKeys.is_null())
            mergedKeys = droppedNewer ? keysK : keysD;
        put(QStringLiteral("account:") + kept, merged, std::nullopt);
        if (!mergedKeys.is_null())
            put(QStringLiteral("secrets:") + kept, mergedKeys, std::nullopt);
        // An id the file never held live gets no alias record there, so this device must remember
        // the link itself. For the other ids, drop writes a record that remapLinkedIds then picks
        // up.
        if (!isLive(m_p.pulled.record(QStringLiteral("account:") + dropped)))
            m_p.aliases.insert(dropped, Alias { kept, m_p.now });
        drop(QStringLiteral("account:") + dropped, kept);
        const QString secretsD = QStringLiteral("secrets:") + dropped;
        if (m_doc.records.contains(secretsD) || m_p.pulled.records.contains(secretsD))
            drop(secretsD, std::nullopt);
        m_p.pairs.insert(dropped, kept);
        if (!m_rules.localIds.contains(dropped) && !m_rules.localIds.contains(kept))
            m_p.fileOnlyPairs.insert(dropped);
    }

    // All links: remembered aliases, the pairs, then what the document records now. Records of the
    // sources that name an account merged away name the account it went into.
    void remapLinkedIds()
    {
        // Later inserts replace earlier ones, so what the document records wins over this pass's
        // pairs, and those win over remembered aliases.
        QHash<QString, QString> allLinks;
        for (const QString& id : m_p.aliases.keys())
            allLinks.insert(id, m_p.aliases.value(id)->into);
        for (const QString& id : m_pairs.keys())
            allLinks.insert(id, *m_pairs.value(id));
        for (const auto& [from, into, at] : recordedLinks(m_doc)) {
            allLinks.insert(from, into);
            if (!(m_p.now - at > std::chrono::duration_cast<std::chrono::microseconds>(SyncEngine::keepLinks))
                && !m_p.aliases.contains(from))
                m_p.aliases.insert(from, Alias { into, at });
        }
        const SyncDocument& doc = m_doc;
        const auto liveAccount
            = [&doc](const QString& id) { return isLive(doc.record(QStringLiteral("account:") + id)); };
        SyncIdMap remap;
        for (auto it = allLinks.cbegin(); it != allLinks.cend(); ++it) {
            // An id whose account is live again is not redirected, even if an old link still names
            // it.
            if (liveAccount(it.key()))
                continue;
            QString at = it.key();
            for (int step = 0; step < 16 && allLinks.contains(at); ++step) {
                at = allLinks.value(at);
                if (at == it.key())
                    break;
            }
            // Only a chain that ends at a live account is used. With x to y to z and z live, both
            // x and y map to z; if z is gone, neither is remapped.
            if (at != it.key() && liveAccount(at))
                remap.insert(it.key(), at);
        }
        if (remap.isEmpty())
            return;
        const QList<QString> keys = m_doc.records.keys();
        for (const QString& key : keys) {
            if (key.startsWith(u"account:") || key.startsWith(u"secrets:"))
                continue;
            const SyncRecordPtr r = m_doc.record(key);
            const KeyParts parts = splitKey(key);
            if (!isLive(r) || !parts.valid)
                continue;
            const SyncSourcePtr source = m_byPrefix.value(parts.prefix);
            if (!source || !source->handles(parts.id))
                continue;
            // The record keeps its own time, since following a merged id is no edit and must not
            // make it look newer than changes made on other devices.
            if (const std::optional<Json> value = source->remapAccountIds(parts.id, r->v, remap))
                put(key, *value, r->at);
        }
    }

    void put(const QString& key, const Json& value, std::optional<DateTime> at)
    {
        const SyncRecordPtr r = m_doc.record(key);
        const QString hash = syncHash(value);
        // A record that already has this content is left alone and not counted as written, but the
        // value is still handed to the device, whose copy may differ.
        if (!(isLive(r) && r->hash == hash)) {
            m_doc.records.insert(key, SyncRecord::of(value, at.value_or(m_p.now), m_me));
            m_p.written.insert(key);
        }
        m_p.newBaseAt.insert(key, m_doc.record(key)->at);
        m_p.mergeChanges.insert(key, value);
    }

    void drop(const QString& key, std::optional<QString> mergedInto)
    {
        const SyncRecordPtr pulledRecord = m_p.pulled.record(key);
        // The file did not hold this key live, so its earlier state is put back, either the old
        // tombstone or nothing. This also undoes a write from KeyMerge, and an account known only
        // here leaves no trace in the file.
        if (!isLive(pulledRecord)) {
            if (pulledRecord)
                m_doc.records.insert(key, pulledRecord);
            else
                m_doc.records.take(key);
            m_p.written.remove(key);
        } else {
            // The file held this key live, so other devices may have it too and need a tombstone.
            // For an account, both that and the alias record carry the id it went into.
            m_doc.records.insert(key, SyncRecord::tombstone(m_p.now, m_me, mergedInto));
            m_p.written.insert(key);
            if (mergedInto) {
                Json alias = Json::object();
                alias["into"] = *mergedInto;
                const QString aliasKey = QStringLiteral("alias:") + splitKey(key).id;
                m_doc.records.insert(aliasKey, SyncRecord::of(std::move(alias), m_p.now, m_me));
                m_p.written.insert(aliasKey);
            }
        }
        m_p.mergeChanges.insert(key, std::nullopt);
    }

    SyncEngine::Plan& m_p;
    SyncDocument& m_doc;
    const QString& m_me;
    const QHash<QString, SyncSourcePtr>& m_byPrefix;
    TwinRules m_rules;
    std::map<QString, Json> m_accounts;
    OrderedMap<QString> m_pairs;
};

// Purge tombstones and alias records older than 90 days.
void purgeExpired(SyncEngine::Plan& p)
{
    SyncDocument& doc = p.remote.doc;
    const auto limit = std::chrono::duration_cast<std::chrono::microseconds>(SyncEngine::keepLinks);
    const QList<QString> keys = doc.records.keys();
    for (const QString& key : keys) {
        // An expired entry also leaves written, so it is not counted as outgoing.
        const SyncRecordPtr r = doc.record(key);
        if ((r->deleted || key.startsWith(u"alias:")) && p.now - r->at > limit) {
            doc.records.take(key);
            p.written.remove(key);
        }
    }
    // A base entry is of no use once neither the file nor the device has the key, and would
    // otherwise stay in the state forever.
    for (auto it = p.newBase.begin(); it != p.newBase.end();) {
        if (!doc.records.contains(it.key()) && !p.local.contains(it.key()))
            it = p.newBase.erase(it);
        else
            ++it;
    }
}

// Leases and claims: ended leases and this device's own (unless it is renewing) go; every scheduled post
// holds a claim, and nothing else does.
void settleLeasesAndClaims(SyncEngine::Plan& p, const QString& me, const QSet<QString>& renewing)
{
    SyncDocument& doc = p.remote.doc;
    const QList<QString> leaseIds = doc.leases.keys();
    for (const QString& id : leaseIds) {
        // A live lease of another device is always kept; one of this device stays only while its
        // post is in the renewing set.
        const SyncLease lease = *doc.leases.value(id);
        if (!lease.liveAt(p.now) || (lease.by == me && !renewing.contains(id)))
            doc.leases.take(id);
    }
    const QList<QString> claimIds = doc.claims.keys();
    for (const QString& id : claimIds) {
        // Stale claims go first, so that the loop below only has to fill gaps. A claim on a post
        // that is still scheduled is left with its holder.
        const SyncRecordPtr post = doc.record(QStringLiteral("post:") + id);
        if (!isLive(post) || engTextMember(post->v, "status") != u"scheduled")
            doc.claims.take(id);
    }
    for (const QString& key : doc.records.keys()) {
        if (!key.startsWith(u"post:"))
            continue;
        const SyncRecordPtr post = doc.record(key);
        const QString id = key.mid(5);
        // A scheduled post without a claim is claimed for the device that wrote its record, which
        // need not be this one.
        if (isLive(post) && engTextMember(post->v, "status") == u"scheduled" && !doc.claims.contains(id))
            doc.claims.insert(id, SyncClaim { post->by, p.now, false });
    }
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
    // The hash and the copy are both taken before any step changes the document, since later steps
    // measure against the file as it was pulled.
    p.pulledHash = contentHash(doc);
    p.firstJoin = !p.old.joined;
    p.pulled = doc.copy();
    // A mirroring program may put back an older copy of the file. This device's own seen time then lies
    // before the one it wrote last; every value of such a file that differs from what both sides agreed
    // on is older than that agreement and must not undo it.
    if (!p.firstJoin && p.remote.existed) {
        // If this device last wrote at 12:00 but the file shows it as seen at 11:00, or does not
        // list it at all, the file is an older copy.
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
            // A device missing from the file proves nothing here, unlike this device's own entry
            // above. One older time is enough, and the remaining ids are then skipped.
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
            // Hashed before the item is moved into the plan, as it may not be read afterwards.
            p.localHash.insert(key, syncHash(item.value));
            p.local.insert(key, std::move(item));
        }
    }

    // Runs before the keys are merged, because KeyMerge needs the seed, and because the file's
    // accounts must be counted while still untouched.
    const QHash<QString, QString> links = summarise(p);
    bool newDevices = false;
    if (!p.firstJoin) {
        for (const QString& id : doc.devices.keys()) {
            // Devices the state has never recorded count as new, which makes KeyMerge restore
            // values that their source does not delete. A first join skips this.
            if (id != m_deviceId && !p.old.seen.contains(id))
                newDevices = true;
        }
    }

    const QString me = m_deviceId;
    // The order is a finished list, so the merge can add records to the document while the loop
    // runs.
    for (const QString& key : keyOrder(p)) {
        const KeyParts parts = splitKey(key);
        if (!parts.valid)
            continue;
        const SyncSourcePtr source = m_byPrefix.value(parts.prefix);
        if (!source || !source->handles(parts.id))
            continue;
        KeyMerge(p, key, parts, source, me, newDevices).run();
    }

    // The order matters: pairing needs merged accounts, purging must see the tombstones that
    // pairing left, and claims depend on the posts that remain.
    AccountPairing(p, links, me, m_byPrefix).run();
    purgeExpired(p);
    settleLeasesAndClaims(p, me, m_renewing);

    p.in = int(p.localChanges.size() + p.mergeChanges.size());
    p.out = int(p.written.size());
    co_return p;
}

} // namespace pelmora
