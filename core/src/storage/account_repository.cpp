#include "storage/account_repository.h"

#include "storage/json_document.h"
#include "storage/json_file.h"
#include "storage/load_once.h"
#include "storage/record_list.h"
#include "util/serial_queue.h"

#include <algorithm>

namespace pelmora {

using AccountMap = OrderedMap<std::shared_ptr<const ConnectedAccount>>;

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

QList<ConnectedAccount> listOf(const AccountMap& map)
{
    QList<ConnectedAccount> out;
    for (const auto& a : map.values())
        out.push_back(*a);
    return out;
}

// One change: placed in memory, saved under the lock, undone when the save fails.
QCoro::Task<void> applyAccountChange(
    std::shared_ptr<State> state, QString id, std::shared_ptr<const ConnectedAccount> placed)
{
    co_await (*state->loaded)();
    JsonDocumentAccess::Body body = [state, id, placed]() -> QCoro::Task<void> {
        // Another process may have written the list since it was read: change that list, not ours.
        if (state->file->stamp() != state->stamp) {
            AccountMap fresh = co_await readMap(state);
            state->loaded->hold(std::move(fresh));
        }
        AccountMap& map = *state->loaded->heldPointer();
        const std::optional<std::shared_ptr<const ConnectedAccount>> previous = map.value(id);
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
    const AccountMap map = co_await (*state->loaded)();
    // While a change runs the held map already has it; answer from what is held now.
    co_return sortedByCreation(listOf(state->loaded->held().value_or(map)));
}

QCoro::Task<std::optional<ConnectedAccount>> JsonAccountRepository::get(const QString& id)
{
    auto state = m_state;
    const QString key = id;
    const AccountMap map = co_await (*state->loaded)();
    if (auto a = state->loaded->held().value_or(map).value(key))
        co_return **a;
    co_return std::nullopt;
}

QCoro::Task<void> JsonAccountRepository::upsert(const ConnectedAccount& account)
{
    auto state = m_state;
    auto placed = std::make_shared<const ConnectedAccount>(account);
    return state->changes.run([state, placed]() { return applyAccountChange(state, placed->id, placed); });
}

QCoro::Task<void> JsonAccountRepository::delete_(const QString& id)
{
    auto state = m_state;
    return state->changes.run([state, id]() { return applyAccountChange(state, id, nullptr); });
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
