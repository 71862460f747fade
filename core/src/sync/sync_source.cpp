/*
 * Turns the device's accounts, key maps and posts into JSON items for sync, and stores or deletes
 * them when a change comes back. A snapshot reads the repository or secret store afresh, so no
 * source keeps a copy of the data between calls. Changes go the other way through apply, which
 * takes a missing value as a deletion and throws when the value is not a JSON object; applyAll
 * collects such failures by position instead of throwing them. When accounts have been merged, the
 * post source rewrites the account ids in a post's targets and joins targets that now share an
 * account. The free helpers at the top read JSON without throwing on a missing or oddly typed
 * member.
 */
#include "sync/sync_source.h"

#include "auth/secret_map.h"
#include "model/connected_account.h"
#include "model/post.h"
#include "storage/account_repository.h"
#include "storage/post_repository.h"
#include "storage/secret_store.h"
#include "sync/sync_document.h"

#include <QSet>

namespace pelmora {

namespace {

// The pointer leads into the given object and is valid only while that object lives unchanged. A
// value that is not an object answers null just like a missing key, so callers can chain lookups
// without testing types first.
const Json* srcMember(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

QString srcTextOrEmpty(const Json* value)
{
    return value && value->is_string() ? toQString(value->get_ref<const std::string&>()) : QString();
}

// Ranks how far a target has got, so that mergeTargets can pick the further one. A missing or
// unlisted status ranks below "pending": 1 when result.resumable is true, else 0.
int targetProgress(const Json& target)
{
    const QString status = srcTextOrEmpty(srcMember(target, "status"));
    if (status == u"published")
        return 6;
    if (status == u"heldByPlatform" || status == u"handedOff")
        return 5;
    if (status == u"publishing")
        return 4;
    if (status == u"awaitingHandoff")
        return 3;
    if (status == u"pending")
        return 2;
    const Json* result = srcMember(target, "result");
    const Json* resumable = result ? srcMember(*result, "resumable") : nullptr;
    return resumable && resumable->is_boolean() && resumable->get<bool>() ? 1 : 0;
}

// Collects the ids in a fixed order, "remoteId" first and then the three lists, skipping entries
// that are not strings. An id named in two places appears twice, so callers remove duplicates
// themselves.
QStringList liveIds(const Json* result)
{
    QStringList ids;
    if (!result || !result->is_object())
        return ids;
    if (const Json* remote = srcMember(*result, "remoteId"); remote && remote->is_string())
        ids.push_back(toQString(remote->get_ref<const std::string&>()));
    for (const char* key : { "threadRemoteIds", "additionalRemoteIds", "seriesRemoteIds" }) {
        const Json* list = srcMember(*result, key);
        if (!list || !list->is_array())
            continue;
        for (const Json& id : *list) {
            if (id.is_string())
                ids.push_back(toQString(id.get_ref<const std::string&>()));
        }
    }
    return ids;
}

} // namespace

QCoro::Task<QList<std::exception_ptr>> SyncSource::applyAll(QList<SyncChange> changes)
{
    // One null entry for each change; the index ties a failure to its change, so entries must
    // never be skipped or reordered.
    QList<std::exception_ptr> failures(changes.size());
    for (qsizetype i = 0; i < changes.size(); ++i) {
        // Catching inside the loop lets the later changes be stored after one has failed.
        try {
            co_await apply(changes[i].id, changes[i].value);
        } catch (...) {
            failures[i] = std::current_exception();
        }
    }
    co_return failures;
}

QCoro::Task<SyncItems> SyncSource::snapshotOf(QStringList ids)
{
    // Builds the full snapshot and then picks from it, so asking for one id costs as much as
    // asking for all of them.
    const SyncItems all = co_await snapshot();
    SyncItems items;
    for (const QString& id : std::as_const(ids)) {
        if (std::optional<SyncItem> item = all.value(id))
            items.insert(id, std::move(*item));
    }
    co_return items;
}

// The snapshot and apply functions are required, because they are called without a test and an
// empty std::function throws std::bad_function_call. The last three may be empty: without handles
// each id is accepted, and without the other two the answer is none.
CallbackSyncSource::CallbackSyncSource(QString prefix, bool appliesDeletions, Snapshot snapshot, Apply apply,
    Handles handles, JoinMerge joinMerge, Remap remap)
    : m_prefix(std::move(prefix))
    , m_appliesDeletions(appliesDeletions)
    , m_snapshot(std::move(snapshot))
    , m_apply(std::move(apply))
    , m_handles(std::move(handles))
    , m_joinMerge(std::move(joinMerge))
    , m_remap(std::move(remap))
{ }

std::optional<Json> CallbackSyncSource::joinMerge(
    const QString& id, const Json& here, const Json& there, bool hereWins) const
{
    if (!m_joinMerge)
        return std::nullopt;
    return m_joinMerge(id, here, there, hereWins);
}

std::optional<Json> CallbackSyncSource::remapAccountIds(
    const QString& id, const Json& value, const SyncIdMap& ids) const
{
    if (!m_remap)
        return std::nullopt;
    return m_remap(id, value, ids);
}

Json sharedAccountJson(const Json& account)
{
    Json shared = account;
    // Erasing by key throws on a JSON value that is not an object, hence the test; such a value is
    // passed on as it is.
    if (shared.is_object())
        shared.erase("lastError");
    return shared;
}

AccountsSyncSource::AccountsSyncSource(std::shared_ptr<AccountRepository> accounts)
    : m_accounts(std::move(accounts))
{ }

QCoro::Task<SyncItems> AccountsSyncSource::snapshot()
{
    SyncItems items;
    const QList<ConnectedAccount> all = co_await m_accounts->all();
    // Accounts offer no change time of their own, so the second field stays empty.
    for (const ConnectedAccount& account : all)
        items.insert(account.id, SyncItem { sharedAccountJson(account.toJson()), std::nullopt });
    co_return items;
}

QCoro::Task<void> AccountsSyncSource::apply(QString id, std::optional<Json> value)
{
    if (!value) {
        co_await m_accounts->delete_(id);
        co_return;
    }
    if (!value->is_object())
        throw JsonReadException(QStringLiteral("The account \"%1\" in the sync file is not an object.").arg(id));
    ConnectedAccount incoming = ConnectedAccount::fromJson(*value);
    // "lastError" is stripped before an account is shared, so the incoming value normally has
    // none. The local one is read before the upsert and carried over; otherwise each incoming
    // account would wipe or replace this device's own error.
    const std::optional<ConnectedAccount> existing = co_await m_accounts->get(id);
    incoming.lastError = existing ? existing->lastError : std::nullopt;
    co_await m_accounts->upsert(incoming);
}

// Without a raw store, reads fall back to the sign-in store. The fallback must name the member,
// which is declared earlier and already set, because the parameter has been moved from by then.
SecretsSyncSource::SecretsSyncSource(std::shared_ptr<AccountRepository> accounts,
    std::shared_ptr<SecretStore> signInSecrets, std::shared_ptr<SecretStore> rawSecrets)
    : m_accounts(std::move(accounts))
    , m_signInSecrets(std::move(signInSecrets))
    , m_rawSecrets(rawSecrets ? std::move(rawSecrets) : m_signInSecrets)
{ }

QCoro::Task<SyncItems> SecretsSyncSource::snapshot()
{
    SyncItems items;
    // The walk starts from the accounts, so keys stored under an id that has no account are not
    // offered.
    const QList<ConnectedAccount> all = co_await m_accounts->all();
    for (const ConnectedAccount& account : all) {
        const std::optional<SecretMap> keys = co_await m_rawSecrets->read(account.id);
        // An account without keys is left out rather than offered as an empty object.
        if (!keys || keys->isEmpty())
            continue;
        Json map = Json::object();
        for (auto it = keys->cbegin(); it != keys->cend(); ++it)
            map[toStd(it.key())] = toStd(it.value());
        items.insert(account.id, SyncItem { std::move(map), std::nullopt });
    }
    co_return items;
}

QCoro::Task<void> SecretsSyncSource::apply(QString id, std::optional<Json> value)
{
    if (!value) {
        co_await m_signInSecrets->delete_(id);
        co_return;
    }
    if (!value->is_object())
        throw JsonReadException(QStringLiteral("The keys of \"%1\" in the sync file are not an object.").arg(id));
    SecretMap keys;
    // Key values are kept as text, so other JSON types are converted: 42 becomes "42" and true
    // becomes "true", while floating-point numbers go through doubleText. The map is complete
    // before the single write below.
    for (auto it = value->begin(); it != value->end(); ++it) {
        const Json& v = it.value();
        keys.insert(toQString(it.key()),
            v.is_string() ? toQString(v.get_ref<const std::string&>())
                          : (v.is_number_float() ? doubleText(v.get<double>()) : toQString(v.dump())));
    }
    co_await m_signInSecrets->write(id, keys);
}

PostsSyncSource::PostsSyncSource(std::shared_ptr<PostRepository> posts)
    : m_posts(std::move(posts))
{ }

QCoro::Task<SyncItems> PostsSyncSource::snapshot()
{
    SyncItems items;
    const QList<PostPtr> all = co_await m_posts->all();
    for (const PostPtr& post : all)
        items.insert(post->id, SyncItem { post->toJson(), post->updatedAt });
    co_return items;
}

QCoro::Task<SyncItems> PostsSyncSource::snapshotOf(QStringList ids)
{
    // The repository is still read in full; the saving is that toJson runs only for the wanted
    // posts.
    const QSet<QString> wanted(ids.cbegin(), ids.cend());
    SyncItems items;
    const QList<PostPtr> all = co_await m_posts->all();
    for (const PostPtr& post : all) {
        if (wanted.contains(post->id))
            items.insert(post->id, SyncItem { post->toJson(), post->updatedAt });
    }
    co_return items;
}

QCoro::Task<void> PostsSyncSource::apply(QString id, std::optional<Json> value)
{
    if (!value) {
        co_await m_posts->delete_(id);
        co_return;
    }
    if (!value->is_object())
        throw JsonReadException(QStringLiteral("The post \"%1\" in the sync file is not an object.").arg(id));
    auto post = std::make_shared<const Post>(Post::fromJson(*value));
    co_await m_posts->upsert(post);
}

// Works in two stages: each change is parsed on its own, then those that parsed go to the store in
// one write. With three changes of which the second is not an object, inBatch is 0 and 2; if the
// write then fails, those two get the store's exception and entry 1 keeps its own.
QCoro::Task<QList<std::exception_ptr>> PostsSyncSource::applyAll(QList<SyncChange> changes)
{
    QList<std::exception_ptr> failures(changes.size());
    QList<PostChange> batch;
    QList<qsizetype> inBatch;
    for (qsizetype i = 0; i < changes.size(); ++i) {
        const SyncChange& change = changes[i];
        try {
            if (change.value && !change.value->is_object())
                throw JsonReadException(
                    QStringLiteral("The post \"%1\" in the sync file is not an object.").arg(change.id));
            // A deletion goes into the batch as a null post. Parsing may throw, so it comes before
            // both push_back calls, which keeps batch and inBatch the same length.
            PostPtr post = change.value ? std::make_shared<const Post>(Post::fromJson(*change.value)) : nullptr;
            batch.push_back({ change.id, std::move(post) });
            inBatch.push_back(i);
        } catch (...) {
            failures[i] = std::current_exception();
        }
    }
    // With nothing left to store, the repository is not called at all.
    if (batch.isEmpty())
        co_return failures;
    // This copy keeps the repository alive while the coroutine is suspended, even if the source
    // itself goes away.
    const auto posts = m_posts;
    try {
        // The batch is already decided, so the lookup is ignored; returning a copy gives the same
        // answer however often the function is called.
        PostBatch decide = [batch](const PostLookup&) { return batch; };
        co_await posts->changeMany(std::move(decide));
    } catch (...) {
        const std::exception_ptr failed = std::current_exception();
        for (const qsizetype i : std::as_const(inBatch))
            failures[i] = failed;
    }
    co_return failures;
}

// A tie goes to the first target. For example, "pending" (2) against "published" (6) makes the
// second the winner, whose fields are then kept except for the result handling below.
Json PostsSyncSource::mergeTargets(const Json& first, const Json& second)
{
    const bool firstWins = targetProgress(first) >= targetProgress(second);
    const Json& winner = firstWins ? first : second;
    const Json& loser = firstWins ? second : first;
    const Json* loserResult = srcMember(loser, "result");
    const Json* winnerResult = srcMember(winner, "result");
    // A winner without a result object takes over the loser's whole result, so its ids are not
    // lost.
    if (loserResult && loserResult->is_object() && !(winnerResult && winnerResult->is_object())) {
        Json merged = winner;
        merged["result"] = *loserResult;
        return merged;
    }
    const QStringList loserIds = liveIds(loserResult);
    if (loserIds.isEmpty())
        return winner;
    const QStringList winnerIds = liveIds(winnerResult);
    QStringList missing;
    // Winner ids a and loser ids a, b, b leave just b as missing.
    for (const QString& id : loserIds) {
        if (!winnerIds.contains(id) && !missing.contains(id))
            missing.push_back(id);
    }
    if (missing.isEmpty())
        return winner;
    Json merged = winner;
    // The dereference holds because loserIds is not empty, so the loser has a result object, and
    // the branch above has already returned if the winner had none.
    Json result = *winnerResult;
    Json additional = Json::array();
    // The winner's own additional ids stay in front; a value there that is not an array is
    // replaced by a new list.
    if (const Json* old = srcMember(result, "additionalRemoteIds"); old && old->is_array())
        additional = *old;
    for (const QString& id : missing)
        additional.push_back(toStd(id));
    result["additionalRemoteIds"] = std::move(additional);
    merged["result"] = std::move(result);
    return merged;
}

std::optional<Json> PostsSyncSource::remapAccountIds(const QString&, const Json& value, const SyncIdMap& ids) const
{
    const Json* targets = srcMember(value, "targets");
    if (!targets || !targets->is_array())
        return std::nullopt;
    bool touched = false;
    for (const Json& target : *targets) {
        const Json* account = srcMember(target, "accountId");
        if (account && account->is_string() && ids.contains(toQString(account->get_ref<const std::string&>())))
            touched = true;
    }
    // Answering none here also means that targets already sharing an account are left alone unless
    // some id in the post was dropped.
    if (!touched)
        return std::nullopt;
    Json out = Json::array();
    QHash<QString, std::size_t> positions;
    for (const Json& target : *targets) {
        if (!target.is_object()) {
            out.push_back(target);
            continue;
        }
        const Json* account = srcMember(target, "accountId");
        const QString old = srcTextOrEmpty(account);
        // The map is looked up once and chains are not followed: with a to b and b to c, a target
        // of a becomes b.
        const QString now = account && account->is_string() ? ids.value(old, old) : old;
        Json copy = target;
        if (account && account->is_string())
            copy["accountId"] = toStd(now);
        // Positions are indexes into out, which only grows, so they stay right. With b mapped to
        // a, targets a and b end as one entry at index 0, and the earlier target wins a tie.
        if (const auto it = positions.constFind(now); it != positions.cend() && account && account->is_string()) {
            out[*it] = mergeTargets(out[*it], copy);
            continue;
        }
        // The size is read before the push below, so it is the index this target is about to get.
        if (account && account->is_string())
            positions.insert(now, out.size());
        out.push_back(std::move(copy));
    }
    Json post = value;
    post["targets"] = std::move(out);
    return post;
}

} // namespace pelmora
