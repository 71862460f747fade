#include "platform/secure_secret_store.h"

#include "util/completion.h"
#include "util/json.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>

#include <qt6keychain/keychain.h>

namespace pelmora {

namespace {

const QString unreachableReason
    = QStringLiteral("PELMORA cannot reach the system keychain (Secret Service), so it cannot keep your sign-ins. "
                     "Start a keyring such as GNOME Keyring, then press Check again.");
const QString unusableReason
    = QStringLiteral("PELMORA cannot use the system keychain, so it cannot keep your sign-ins. "
                     "Unlock your keyring, then press Check again.");

// Nothing is stored under this key: a read of it only shows whether the keychain answers.
const QString probeKey = QStringLiteral("pelmora.probe");

// The names a keychain service of a Linux desktop takes on the session bus.
const QStringList keychainBusNames = {
    QStringLiteral("org.freedesktop.secrets"),
    QStringLiteral("org.kde.kwalletd6"),
    QStringLiteral("org.kde.kwalletd5"),
    QStringLiteral("org.kde.kwalletd"),
};

QString sentence(const QString& step, QString detail)
{
    detail = detail.trimmed();
    while (detail.endsWith(QLatin1Char('.')))
        detail.chop(1);
    if (detail.isEmpty())
        detail = QStringLiteral("it gave no reason");
    return QStringLiteral("PELMORA could not %1 the system keychain: %2.").arg(step, detail);
}

QCoro::Task<QStringList> busNames(const QDBusConnection& bus, const QString& method)
{
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), method);
    auto done = std::make_shared<Completion>();
    auto names = std::make_shared<QStringList>();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, watcher, [done, names](QDBusPendingCallWatcher* finished) {
            const QDBusPendingReply<QStringList> reply = *finished;
            if (!reply.isError())
                *names = reply.value();
            finished->deleteLater();
            done->complete();
        });
    co_await done->wait();
    co_return *names;
}

// Whether some keychain service runs on the session bus or would be started by it. The keychain
// library reports a missing service only as "other error", so the bus itself is asked.
QCoro::Task<bool> keychainServiceOnBus()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    const QString listNames = QStringLiteral("ListNames");
    const QString listActivatable = QStringLiteral("ListActivatableNames");
    const QStringList running = co_await busNames(bus, listNames);
    const QStringList startable = co_await busNames(bus, listActivatable);
    for (const auto& name : keychainBusNames) {
        if (running.contains(name) || startable.contains(name))
            co_return true;
    }
    co_return false;
}

struct JobOutcome {
    Completion finished;
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString text;
};

// Runs one job. The job deletes itself once it has finished, so it outlives a caller that went away.
QCoro::Task<std::shared_ptr<JobOutcome>> runJob(QKeychain::Job* job, const QString& key)
{
    auto outcome = std::make_shared<JobOutcome>();
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, job, [outcome](QKeychain::Job* done) {
        outcome->error = done->error();
        outcome->errorString = done->errorString();
        if (auto* reading = qobject_cast<QKeychain::ReadPasswordJob*>(done))
            outcome->text = reading->textData();
        outcome->finished.complete();
    });
    job->start();
    co_await outcome->finished.wait();
    co_return outcome;
}

QCoro::Task<void> fail(const QString& step, const JobOutcome& outcome)
{
    bool unreachable = outcome.error == QKeychain::NoBackendAvailable;
    if (!unreachable && outcome.error == QKeychain::OtherError)
        unreachable = !co_await keychainServiceOnBus();
    throw KeychainException(sentence(step, outcome.errorString), unreachable);
}

class QtKeychainBackend final : public KeychainBackend {
public:
    explicit QtKeychainBackend(QString service)
        : m_service(std::move(service))
    { }

    QCoro::Task<std::optional<QString>> read(const QString& key) override
    {
        auto* job = new QKeychain::ReadPasswordJob(m_service);
        const auto outcome = co_await runJob(job, key);
        if (outcome->error == QKeychain::EntryNotFound)
            co_return std::nullopt;
        if (outcome->error != QKeychain::NoError) {
            const QString step = QStringLiteral("read from");
            co_await fail(step, *outcome);
        }
        co_return outcome->text;
    }

    QCoro::Task<void> write(const QString& key, const QString& text) override
    {
        auto* job = new QKeychain::WritePasswordJob(m_service);
        job->setTextData(text);
        const auto outcome = co_await runJob(job, key);
        if (outcome->error != QKeychain::NoError) {
            const QString step = QStringLiteral("save to");
            co_await fail(step, *outcome);
        }
    }

    QCoro::Task<void> remove(const QString& key) override
    {
        auto* job = new QKeychain::DeletePasswordJob(m_service);
        const auto outcome = co_await runJob(job, key);
        if (outcome->error != QKeychain::NoError && outcome->error != QKeychain::EntryNotFound) {
            const QString step = QStringLiteral("remove an entry from");
            co_await fail(step, *outcome);
        }
    }

private:
    QString m_service;
};

std::optional<SecretMap> decodeSecrets(const QString& text)
{
    const std::optional<Json> value = parseJson(toStd(text));
    if (!value || !value->is_object())
        return std::nullopt;
    SecretMap secrets;
    for (const auto& [name, entry] : value->items()) {
        if (!entry.is_string())
            return std::nullopt;
        secrets.insert(toQString(name), toQString(entry.get_ref<const std::string&>()));
    }
    return secrets;
}

QString encodeSecrets(const SecretMap& secrets)
{
    Json value = Json::object();
    for (auto it = secrets.cbegin(); it != secrets.cend(); ++it)
        value[toStd(it.key())] = toStd(it.value());
    return toQString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A keychain that answered proves it reachable; one that no service answered is not.
void noteAnswered()
{
    SecureSecretStore::availability().setUnavailableReason({});
}

void noteFailure(const KeychainException& error)
{
    if (error.unreachable())
        SecureSecretStore::availability().setUnavailableReason(unreachableReason);
}

} // namespace

KeychainException::KeychainException(QString message, bool unreachable)
    : PelmoraException(std::move(message))
    , m_unreachable(unreachable)
{ }

QString keychainServiceName()
{
    return QStringLiteral("PELMORA");
}

std::shared_ptr<KeychainBackend> makeSystemKeychain()
{
    return std::make_shared<QtKeychainBackend>(keychainServiceName());
}

void KeychainAvailability::setUnavailableReason(const QString& reason)
{
    if (reason == m_reason)
        return;
    m_reason = reason;
    Q_EMIT unavailableReasonChanged();
}

SecureSecretStore::SecureSecretStore(std::shared_ptr<KeychainBackend> keychain)
    : m_keychain(std::move(keychain))
{ }

QString SecureSecretStore::key(const QString& id)
{
    return QStringLiteral("pelmora.acct.") + id;
}

KeychainAvailability& SecureSecretStore::availability()
{
    // Never destroyed: bindings may still read it while the application goes down.
    static auto* const instance = new KeychainAvailability;
    return *instance;
}

QCoro::Task<std::optional<SecretMap>> SecureSecretStore::read(const QString& id)
{
    const auto cached = m_cache.constFind(id);
    if (cached != m_cache.cend())
        co_return *cached;
    const quint64 changesBefore = m_changes.value(id);
    const QString entryKey = key(id);
    std::optional<QString> text;
    try {
        text = co_await m_keychain->read(entryKey);
    } catch (const KeychainException& error) {
        noteFailure(error);
        throw;
    }
    noteAnswered();
    if (!text)
        co_return std::nullopt;
    auto secrets = decodeSecrets(*text);
    if (m_changes.value(id) != changesBefore) {
        // A write or delete started meanwhile: its map is the newer one, and the entry read here is not cached.
        const auto newer = m_cache.constFind(id);
        if (newer != m_cache.cend())
            co_return *newer;
        co_return secrets;
    }
    if (secrets)
        m_cache.insert(id, *secrets);
    co_return secrets;
}

QCoro::Task<void> SecureSecretStore::write(const QString& id, const SecretMap& secrets)
{
    m_cache.insert(id, secrets);
    ++m_changes[id];
    const QString entryKey = key(id);
    const QString text = encodeSecrets(secrets);
    try {
        co_await m_keychain->write(entryKey, text);
    } catch (const KeychainException& error) {
        m_cache.remove(id);
        noteFailure(error);
        throw;
    } catch (...) {
        m_cache.remove(id);
        throw;
    }
    noteAnswered();
}

QCoro::Task<void> SecureSecretStore::delete_(const QString& id)
{
    m_cache.remove(id);
    ++m_changes[id];
    const QString entryKey = key(id);
    try {
        co_await m_keychain->remove(entryKey);
    } catch (const KeychainException& error) {
        noteFailure(error);
        throw;
    }
    noteAnswered();
}

QCoro::Task<bool> SecureSecretStore::verifyAvailable(std::shared_ptr<KeychainBackend> storage)
{
    if (!storage)
        storage = makeSystemKeychain();
    try {
        co_await storage->read(probeKey);
    } catch (const KeychainException& error) {
        availability().setUnavailableReason(error.unreachable() ? unreachableReason : unusableReason);
        co_return false;
    }
    availability().setUnavailableReason({});
    co_return true;
}

} // namespace pelmora

#include "moc_secure_secret_store.cpp"
