#include "signin/sign_in_status.h"

#include "util/completion.h"
#include "util/serial_queue.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <exception>

namespace pelmora {

SignInStatus SignInStatus::fromLifetime(
    const QString& accountId, const SignInLifetime& l, bool hasConnection, const Observed& observed)
{
    SignInStatus s;
    s.accountId = accountId;
    s.expiresAt = l.end;
    s.source = l.source;
    s.limit = l.limit;
    s.renewsItself = l.renewsItself;
    s.state = l.state;
    s.about = l.about;
    s.earlyRevocationPossible = l.earlyRevocationPossible;
    s.unverified = l.unverified;
    s.isHardDeadline = l.isHardDeadline;
    s.usesCredential = l.usesCredential;
    s.note = l.note;
    s.hasConnection = hasConnection;
    s.lastAuthFailure = observed.lastAuthFailure;
    s.lastConfirmedAt = observed.lastConfirmedAt;
    s.lastRenewedAt = observed.lastRenewedAt;
    s.serverRead = observed.serverRead;
    s.serverReadAt = observed.serverReadAt;
    return s;
}

SignInStatus SignInStatus::copyWith(const Changes& c) const
{
    SignInStatus s = *this;
    if (c.lastConfirmedAt)
        s.lastConfirmedAt = c.lastConfirmedAt;
    if (c.clearLastAuthFailure)
        s.lastAuthFailure.reset();
    else if (c.lastAuthFailure)
        s.lastAuthFailure = c.lastAuthFailure;
    if (c.serverReadAt)
        s.serverReadAt = c.serverReadAt;
    return s;
}

bool SignInStatus::hasEnded(DateTime now) const
{
    return expiresAt && now >= *expiresAt;
}

bool SignInStatus::endsSoon(DateTime now) const
{
    return expiresAt && now < *expiresAt && (*expiresAt - now) < signInEndsSoonWindow;
}

Json SignInStatus::toJson() const
{
    JsonObjectWriter w;
    w.set("limit", limit).set("source", source).set("renewsItself", Json(renewsItself)).set("state", state);
    w.setIf("expiresAt", expiresAt).setIf("lastConfirmedAt", lastConfirmedAt);
    w.setIf("lastAuthFailure", lastAuthFailure).setIf("lastRenewedAt", lastRenewedAt);
    w.setIfTrue("about", about).setIfTrue("earlyRevocationPossible", earlyRevocationPossible);
    w.setIfTrue("unverified", unverified).setIfTrue("isHardDeadline", isHardDeadline);
    w.setIfTrue("usesCredential", usesCredential);
    if (!hasConnection)
        w.set("hasConnection", Json(false));
    if (serverRead)
        w.set("serverRead", serverRead->toJson());
    w.setIf("serverReadAt", serverReadAt);
    w.setIf("note", note);
    return w.take();
}

SignInStatus SignInStatus::fromJson(const QString& accountId, const Json& json)
{
    JsonObjectReader r(json, QStringLiteral("the sign-in status of \"%1\"").arg(accountId));
    SignInStatus s;
    s.accountId = accountId;
    const auto limit = r.optionalString("limit").value_or(QString());
    s.limit = limit == QStringLiteral("none")    ? SignInLimit::none
        : limit == QStringLiteral("date")        ? SignInLimit::date
        : limit == QStringLiteral("idleUnknown") ? SignInLimit::idleUnknown
                                                 : SignInLimit::undocumented;
    const auto source = r.optionalString("source").value_or(QString());
    s.source = source == QStringLiteral("userEntered") ? SignInDateSource::userEntered
        : source == QStringLiteral("computed")         ? SignInDateSource::computed
        : source == QStringLiteral("serverReported")   ? SignInDateSource::serverReported
                                                       : SignInDateSource::unknown;
    s.state = r.fallbackEnum<SignInState>("state", SignInState::noDate);
    s.renewsItself = r.boolean("renewsItself");
    s.about = r.boolean("about");
    s.earlyRevocationPossible = r.boolean("earlyRevocationPossible");
    s.unverified = r.boolean("unverified");
    s.isHardDeadline = r.boolean("isHardDeadline");
    s.usesCredential = r.boolean("usesCredential");
    s.hasConnection = r.boolean("hasConnection", true);
    s.expiresAt = tolerantTime(r.find("expiresAt"));
    s.lastConfirmedAt = tolerantTime(r.find("lastConfirmedAt"));
    s.lastAuthFailure = tolerantTime(r.find("lastAuthFailure"));
    s.lastRenewedAt = tolerantTime(r.find("lastRenewedAt"));
    s.serverReadAt = tolerantTime(r.find("serverReadAt"));
    if (const Json* read = r.find("serverRead"); read && read->is_object())
        s.serverRead = SignInServerRead::fromJson(*read);
    s.note = r.optionalString("note");
    return s;
}

namespace {

/// Changes asked for while none of them has begun: they are written together, each caller hearing how
/// its own change went.
struct ChangeBatch {
    struct Asked {
        SignInStatusStore::Mutation mutation;
        std::exception_ptr error;
    };
    QList<std::shared_ptr<Asked>> asked;
    std::exception_ptr writeError;
    Completion done;
};

} // namespace

struct SignInStatusStore::State {
    JsonDocumentAccess document;
    ChangeStream stream;
    SerialQueue changes;
    /// The batch waiting for its turn, which a change asked for now joins.
    std::shared_ptr<ChangeBatch> open;
};

namespace {

SignInStatusMap statusesOf(const std::optional<Json>& doc)
{
    SignInStatusMap map;
    if (!doc || !doc->is_object())
        return map;
    for (auto it = doc->begin(); it != doc->end(); ++it) {
        if (!it.value().is_object())
            continue;
        const QString id = toQString(it.key());
        try {
            const Json copy = it.value();
            map.insert(id, std::make_shared<const SignInStatus>(SignInStatus::fromJson(id, copy)));
        } catch (const JsonReadException&) {
            // Skipped; the next written change drops it from the file.
        }
    }
    return map;
}

Json documentOf(const SignInStatusMap& map)
{
    Json doc = Json::object();
    for (const QString& id : map.keys())
        doc[toStd(id)] = (*map.value(id))->toJson();
    return doc;
}

QCoro::Task<std::optional<SignInStatusMap>> readAll(std::shared_ptr<SignInStatusStore::State> state)
{
    try {
        const std::optional<Json> doc = co_await state->document.read();
        co_return statusesOf(doc);
    } catch (...) {
        co_return std::nullopt;
    }
}

/// Resumes the caller from the event loop, once the work of this turn has run.
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept { }
};

QCoro::Task<void> writeBatch(std::shared_ptr<SignInStatusStore::State> state, std::shared_ptr<ChangeBatch> batch)
{
    // The changes asked for in the same turn as the first (the engine notes a whole run's sign-ins at
    // once) join it before it closes.
    co_await NextTurn {};
    if (state->open == batch)
        state->open.reset();
    // A damaged document counts as empty, and the changes write what they produced. A change that throws
    // fails its own caller only and leaves the map as it found it. The change is a named local: GCC 12
    // destroys a temporary inside a co_await expression twice.
    JsonDocumentAccess::Change change = [batch](const std::optional<Json>& doc) -> std::optional<Json> {
        SignInStatusMap map = statusesOf(doc);
        bool changed = false;
        for (const auto& asked : batch->asked) {
            asked->error = nullptr;
            SignInStatusMap tried = map;
            try {
                if (asked->mutation(tried)) {
                    map = std::move(tried);
                    changed = true;
                }
            } catch (...) {
                asked->error = std::current_exception();
            }
        }
        if (!changed)
            return std::nullopt;
        return documentOf(map);
    };
    const bool written = co_await state->document.update(std::move(change));
    if (written)
        state->stream.notify();
}

QCoro::Task<void> runBatch(std::shared_ptr<SignInStatusStore::State> state, std::shared_ptr<ChangeBatch> batch)
{
    try {
        co_await writeBatch(state, batch);
    } catch (...) {
        batch->writeError = std::current_exception();
    }
    batch->done.complete();
}

} // namespace

SignInStatusStore::SignInStatusStore(JsonDocumentAccess document)
    : m_state(std::make_shared<State>())
{
    m_state->document = std::move(document);
}

std::shared_ptr<SignInStatusStore> SignInStatusStore::inMemory()
{
    return std::make_shared<SignInStatusStore>(JsonDocumentAccess::inMemory());
}

QCoro::Task<std::optional<SignInStatusMap>> SignInStatusStore::allIfReadable()
{
    return readAll(m_state);
}

QCoro::Task<SignInStatusMap> SignInStatusStore::all()
{
    auto state = m_state;
    std::optional<SignInStatusMap> map = co_await readAll(state);
    co_return map ? std::move(*map) : SignInStatusMap();
}

QCoro::Task<SignInStatusPtr> SignInStatusStore::get(const QString& accountId)
{
    auto state = m_state;
    const QString id = accountId;
    const SignInStatusMap map = co_await all();
    co_return map.value(id).value_or(nullptr);
}

QCoro::Task<void> SignInStatusStore::serial(Mutation mutation)
{
    auto state = m_state;
    auto asked = std::make_shared<ChangeBatch::Asked>();
    asked->mutation = std::move(mutation);
    std::shared_ptr<ChangeBatch> batch = state->open;
    if (batch) {
        batch->asked.append(asked);
    } else {
        batch = std::make_shared<ChangeBatch>();
        batch->asked.append(asked);
        state->open = batch;
        // Not awaited here: the batch runs in its turn whoever of its callers waits for it.
        auto running = state->changes.run([state, batch]() { return runBatch(state, batch); });
        Q_UNUSED(running);
    }
    co_await batch->done.wait();
    if (asked->error)
        std::rethrow_exception(asked->error);
    if (batch->writeError)
        std::rethrow_exception(batch->writeError);
}

QCoro::Task<SignInStatusPtr> SignInStatusStore::change(const QString& accountId, Update update)
{
    auto result = std::make_shared<SignInStatusPtr>();
    const QString id = accountId;
    Mutation mutation = [id, update = std::move(update), result](SignInStatusMap& map) {
        const SignInStatusPtr current = map.value(id).value_or(nullptr);
        SignInStatusPtr next = update(current);
        *result = next;
        if (!next) {
            return map.take(id).has_value();
        }
        if (next == current)
            return false;
        map.insert(id, next);
        return true;
    };
    co_await serial(std::move(mutation));
    co_return SignInStatusPtr(*result);
}

QCoro::Task<void> SignInStatusStore::remove(const QString& accountId)
{
    return serial([accountId](SignInStatusMap& map) { return map.take(accountId).has_value(); });
}

QCoro::Task<void> SignInStatusStore::clear()
{
    return serial([](SignInStatusMap& map) {
        if (map.isEmpty())
            return false;
        map.clear();
        return true;
    });
}

ChangeStream& SignInStatusStore::changes()
{
    return m_state->stream;
}

} // namespace pelmora
