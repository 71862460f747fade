#include "storage/account_repository.h"

#include "storage/json_document.h"
#include "storage/json_file.h"
#include "storage/load_once.h"
#include "storage/record_list.h"
#include "util/serial_queue.h"

#include <algorithm>
#include <functional>

namespace pelmora {

using AccountMap = OrderedMap<std::shared_ptr<const ConnectedAccount>>;

// Keys set again keep their place, so an unchanged config compares equal to the old one, order and all.
Json mergedConfig(const Json& config, const Json& learned)
{
    Json merged = config.is_object() ? config : Json::object();
    if (!learned.is_object())
        return merged;
    for (auto it = learned.begin(); it != learned.end(); ++it) {
        if (it->is_null())
            merged.erase(it.key());
        else
            merged[it.key()] = *it;
    }
    return merged;
}

QCoro::Task<bool> AccountRepository::change(const QString& id, AccountEdit edit)
{
    const std::optional<ConnectedAccount> account = co_await get(id);
    if (!account)
        co_return false;
    const std::optional<ConnectedAccount> changed = edit(*account);
    if (!changed)
        co_return false;
    co_await upsert(*changed);
    co_return true;
}

QCoro::Task<bool> AccountRepository::updateConfig(const QString& id, Json learned)
{
    if (!learned.is_object())
        co_return false;
    AccountEdit edit = [learned](const ConnectedAccount& account) -> std::optional<ConnectedAccount> {
        const Json old = account.config.is_object() ? account.config : Json::object();
        Json config = mergedConfig(old, learned);
        if (config == old)
            return std::nullopt;
        ConnectedAccount changed = account;
        changed.config = std::move(config);
        return changed;
    };
    co_return co_await change(id, std::move(edit));
}

QList<ConnectedAccount> sortedByCreation(QList<ConnectedAccount> accounts)
{
    std::stable_sort(accounts.begin(), accounts.end(),
        [](const ConnectedAccount& a, const ConnectedAccount& b) { return a.createdAt < b.createdAt; });
    return accounts;
}

struct JsonAccountRepository::State {
    std::shared_ptr<JsonFile> file;
    std::optional<FileStamp> stamp;
    SerialQueue changes;
    ChangeStream stream;
    std::unique_ptr<LoadOnce<AccountMap>> loaded;
};

namespace {

using State = JsonAccountRepository::State;

QCoro::Task<AccountMap> readMap(std::shared_ptr<State> state)
{
    const std::optional<FileStamp> stamp = state->file->stamp();
    const std::optional<Json> doc = co_await state->file->read();
    AccountMap map
        = readRecordMap<ConnectedAccount>(doc, QStringLiteral("\"accounts.json\""), &ConnectedAccount::fromJson);
    state->stamp = stamp;
    co_return map;
}

QCoro::Task<void> rereadIfWritten(std::shared_ptr<State> state)
{
    if (state->file->stamp() != state->stamp) {
        AccountMap fresh = co_await readMap(state);
        state->loaded->hold(std::move(fresh));
    }
}

// The list as the file holds it: read again when another process wrote it since (its stamp changed), in turn
// with this store's changes, so that one in flight is neither lost nor read half done. Without it, an
// account read here would lack what the other process stored meanwhile (the session of an upload it began).
QCoro::Task<AccountMap> currentMap(std::shared_ptr<State> state)
{
    const AccountMap map = co_await (*state->loaded)();
    if (state->file->stamp() != state->stamp) {
        auto reread = [state]() { return rereadIfWritten(state); };
        co_await state->changes.run(std::move(reread));
    }
    // While a change runs the held map already has it; answer from what is held now.
    co_return state->loaded->held().value_or(map);
}

QList<ConnectedAccount> listOf(const AccountMap& map)
{
    QList<ConnectedAccount> out;
    for (const auto& a : map.values())
        out.push_back(*a);
    return out;
}

/// What a change puts in the place of the account's entry as the file holds it under the lock: the entry to
/// store, or none to remove it.
using Placing = std::function<std::shared_ptr<const ConnectedAccount>(
    const std::optional<std::shared_ptr<const ConnectedAccount>>& current)>;

// One change: placed in memory, saved under the lock, undone when the save fails. `place` gives the entry
// from the one the file holds then; `wrote` (when given) tells whether anything was written.
QCoro::Task<void> applyAccountChange(std::shared_ptr<State> state, QString id, Placing place, bool* wrote = nullptr)
{
    co_await (*state->loaded)();
    JsonDocumentAccess::Body body = [state, id, place, wrote]() -> QCoro::Task<void> {
        // Another process may have written the list since it was read: change that list, not ours.
        if (state->file->stamp() != state->stamp) {
            AccountMap fresh = co_await readMap(state);
            state->loaded->hold(std::move(fresh));
        }
        AccountMap& map = *state->loaded->heldPointer();
        const std::optional<std::shared_ptr<const ConnectedAccount>> previous = map.value(id);
        const std::shared_ptr<const ConnectedAccount> placed = place(previous);
        if (wrote) {
            *wrote = placed != previous.value_or(nullptr);
            if (!*wrote)
                co_return;
        }
        if (placed)
            map.insert(id, placed);
        else
            map.take(id);
        try {
            Json doc = writeRecordMap(map);
            co_await state->file->write(std::move(doc));
        } catch (...) {
            restoreEntry(*state->loaded->heldPointer(), id, previous, placed);
            throw;
        }
        state->stamp = state->file->stamp();
    };
    co_await state->file->exclusive(std::move(body));
    // Sent once the lock is released too, so that a listener finds the change wholly done.
    if (!wrote || *wrote)
        state->stream.notify();
}

} // namespace

JsonAccountRepository::JsonAccountRepository(std::shared_ptr<JsonFile> file)
    : m_state(std::make_shared<State>())
{
    m_state->file = std::move(file);
    std::weak_ptr<State> weak = m_state;
    m_state->loaded = std::make_unique<LoadOnce<AccountMap>>([weak]() -> QCoro::Task<AccountMap> {
        auto state = weak.lock();
        if (!state)
            throw std::logic_error("the account repository is gone");
        co_return co_await readMap(state);
    });
}

JsonAccountRepository::~JsonAccountRepository() = default;

QCoro::Task<QList<ConnectedAccount>> JsonAccountRepository::all()
{
    auto state = m_state;
    const AccountMap map = co_await currentMap(state);
    co_return sortedByCreation(listOf(map));
}

QCoro::Task<std::optional<ConnectedAccount>> JsonAccountRepository::get(const QString& id)
{
    auto state = m_state;
    const QString key = id;
    const AccountMap map = co_await currentMap(state);
    if (auto a = map.value(key))
        co_return **a;
    co_return std::nullopt;
}

QCoro::Task<void> JsonAccountRepository::upsert(const ConnectedAccount& account)
{
    auto state = m_state;
    auto placed = std::make_shared<const ConnectedAccount>(account);
    Placing place = [placed](const auto&) { return placed; };
    return state->changes.run([state, placed, place]() { return applyAccountChange(state, placed->id, place); });
}

QCoro::Task<void> JsonAccountRepository::delete_(const QString& id)
{
    auto state = m_state;
    Placing place = [](const auto&) { return std::shared_ptr<const ConnectedAccount>(); };
    return state->changes.run([state, id, place]() { return applyAccountChange(state, id, place); });
}

QCoro::Task<bool> JsonAccountRepository::change(const QString& id, AccountEdit edit)
{
    auto state = m_state;
    // The entry stays as it is when the account is gone or the edit leaves it.
    Placing place = [edit](const std::optional<std::shared_ptr<const ConnectedAccount>>& current)
        -> std::shared_ptr<const ConnectedAccount> {
        if (!current || !*current)
            return current.value_or(nullptr);
        std::optional<ConnectedAccount> changed = edit(**current);
        if (!changed)
            return *current;
        return std::make_shared<const ConnectedAccount>(std::move(*changed));
    };
    auto wrote = std::make_shared<bool>(false);
    auto run = [state, id, place, wrote]() { return applyAccountChange(state, id, place, wrote.get()); };
    co_await state->changes.run(std::move(run));
    co_return *wrote;
}

ChangeStream& JsonAccountRepository::changes()
{
    return m_state->stream;
}

QCoro::Task<QList<ConnectedAccount>> InMemoryAccountRepository::all()
{
    co_return sortedByCreation(m_accounts);
}

QCoro::Task<std::optional<ConnectedAccount>> InMemoryAccountRepository::get(const QString& id)
{
    for (const auto& a : m_accounts) {
        if (a.id == id)
            co_return a;
    }
    co_return std::nullopt;
}

QCoro::Task<void> InMemoryAccountRepository::upsert(const ConnectedAccount& account)
{
    auto it = std::find_if(m_accounts.begin(), m_accounts.end(), [&](const auto& a) { return a.id == account.id; });
    if (it != m_accounts.end())
        *it = account;
    else
        m_accounts.push_back(account);
    m_changes.notify();
    co_return;
}

QCoro::Task<void> InMemoryAccountRepository::delete_(const QString& id)
{
    m_accounts.removeIf([&](const ConnectedAccount& a) { return a.id == id; });
    m_changes.notify();
    co_return;
}

} // namespace pelmora
