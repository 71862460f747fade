#include "state/transfer/device_transfer.h"

#include "backup/backup_cipher.h"
#include "backup/worker_crypto.h"
#include "state/app_services.h"
#include "state/media_host_config.h"
#include "state/synced_settings.h"

#include <QCoro/QCoroFuture>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace pelmora {

namespace {

constexpr std::pair<MediaHostSlot, const char*> slots[]
    = { { MediaHostSlot::main, "main" }, { MediaHostSlot::fallback, "fallback" } };

const Json* slotValue(const Json& hosts, const char* name)
{
    if (!hosts.is_object())
        return nullptr;
    const auto it = hosts.find(name);
    return it == hosts.end() || !it->is_object() ? nullptr : &*it;
}

// Two slot objects are one host when kind, configuration and keys agree, whatever their key order.
bool sameHost(const Json* a, const Json* b)
{
    return a && b && nlohmann::json(*a) == nlohmann::json(*b);
}

QString hostId(const Json& slot)
{
    const auto it = slot.find("id");
    if (it == slot.end())
        return QStringLiteral("null");
    return it->is_string() ? it->get<QString>() : toQString(it->dump());
}

QString textOf(const Json& value)
{
    return value.is_string() ? value.get<QString>() : toQString(value.dump());
}

Json textMapJson(const SettingsTextMap& map)
{
    Json out = Json::object();
    for (const QString& key : map.keys())
        out[toStd(key)] = map.value(key).value_or(QString());
    return out;
}

// Runs a CPU-heavy job (key derivation, sealing, opening) on the shared pool and gives back its value or its
// exception as thrown: a QFuture would turn anything but a QException into QUnhandledException.
template<typename T> struct WorkerOutcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template<typename T> QCoro::Task<T> awaitWorker(QFuture<void> done, std::shared_ptr<WorkerOutcome<T>> outcome)
{
    co_await done;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return std::move(*outcome->value);
}

// Not a coroutine itself: GCC 12 mishandles lambda captures made inside a co_await expression.
template<typename T, typename Job> QCoro::Task<T> onWorker(Job job)
{
    auto outcome = std::make_shared<WorkerOutcome<T>>();
    QFuture<void> done = QtConcurrent::run([job = std::move(job), outcome]() mutable {
        try {
            outcome->value.emplace(job());
        } catch (...) {
            outcome->error = std::current_exception();
        }
        releaseThreadCryptoState();
    });
    return awaitWorker<T>(std::move(done), std::move(outcome));
}

} // namespace

QString platformDisplayName()
{
    return QStringLiteral("Linux");
}

QString applicationVersionText()
{
    return QStringLiteral("1.4.4");
}

QCoro::Task<QByteArray> buildDeviceBackup(
    std::shared_ptr<AppServices> services, AppSettings settings, ExportOptions options, QString passphrase)
{
    co_return co_await buildDeviceBackup(services->accounts(), services->posts(), services->secrets(),
        std::move(settings), options, std::move(passphrase), services->clock()().toLocal());
}

QCoro::Task<QByteArray> buildDeviceBackup(std::shared_ptr<AccountRepository> accounts,
    std::shared_ptr<PostRepository> posts, std::shared_ptr<SecretStore> secrets, AppSettings settings,
    ExportOptions options, QString passphrase, DateTime now)
{
    CollectBackupInput in;
    if (!options.accounts)
        in.accountFilter = QSet<QString>();
    in.accounts = std::move(accounts);
    in.device = { platformDisplayName(), applicationVersionText(), platformDisplayName() };
    in.drafts = options.drafts;
    in.history = options.history;
    if (options.mediaHosts)
        in.mediaHosts = co_await collectMediaHosts(settings, secrets);
    in.mode = options.mode;
    in.now = now;
    in.posts = std::move(posts);
    in.secrets = std::move(secrets);
    if (options.settings)
        in.settings = exportableSettings(settings);
    Json payload = co_await collectBackup(std::move(in));
    auto seal = [payload = std::move(payload), passphrase = std::move(passphrase)] {
        return encryptBackup(payload, passphrase);
    };
    QCoro::Task<QByteArray> sealing = onWorker<QByteArray>(std::move(seal));
    co_return co_await std::move(sealing);
}

QString backupFileName(const DateTime& time, const QString& platform)
{
    static const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
    const QString name = platform.toLower().replace(others, QStringLiteral("-"));
    return QStringLiteral("pelmora-") + name + QStringLiteral("-") + QString::number(time.year()) + QStringLiteral("-")
        + QStringLiteral("%1").arg(time.month(), 2, 10, QLatin1Char('0')) + QStringLiteral("-")
        + QStringLiteral("%1").arg(time.day(), 2, 10, QLatin1Char('0')) + QStringLiteral(".pelmorabackup");
}

QCoro::Task<BackupPayload> openDeviceBackup(QByteArray bytes, QString passphrase)
{
    auto open
        = [bytes = std::move(bytes), passphrase = std::move(passphrase)] { return decryptBackup(bytes, passphrase); };
    QCoro::Task<Json> opening = onWorker<Json>(std::move(open));
    const Json object = co_await std::move(opening);
    co_return BackupPayload::parse(object);
}

QCoro::Task<Json> collectMediaHosts(AppSettings settings, std::shared_ptr<SecretStore> secrets)
{
    Json out = Json::object();
    for (const auto& [slot, name] : slots) {
        const std::optional<QString>& id
            = slot == MediaHostSlot::main ? settings.mediaHostId : settings.fallbackMediaHostId;
        if (!id) {
            out[name] = nullptr;
            continue;
        }
        Json entry = Json::object();
        entry["id"] = *id;
        entry["config"]
            = textMapJson(slot == MediaHostSlot::main ? settings.mediaHostConfig : settings.fallbackMediaHostConfig);
        Json keys = Json::object();
        if (const std::optional<SecretMap> stored = co_await secrets->read(secretId(slot)))
            for (auto it = stored->begin(); it != stored->end(); ++it)
                keys[toStd(it.key())] = it.value();
        entry["secrets"] = std::move(keys);
        out[name] = std::move(entry);
    }
    co_return out;
}

QList<std::pair<MediaHostSlot, QString>> mediaHostsIn(const std::optional<Json>& hosts)
{
    QList<std::pair<MediaHostSlot, QString>> out;
    if (!hosts)
        return out;
    for (const auto& [slot, name] : slots) {
        const Json* value = slotValue(*hosts, name);
        if (!value)
            continue;
        const auto id = value->find("id");
        if (id == value->end() || !id->is_string())
            continue;
        const QString kind = id->get<QString>();
        if (mediaHostRegistry().contains(kind))
            out.append({ slot, kind });
    }
    return out;
}

QCoro::Task<AppSettings> withImportedMediaHosts(AppSettings settings, std::shared_ptr<SecretStore> secrets, Json hosts)
{
    for (const auto& [slot, kind] : mediaHostsIn(hosts)) {
        const Json& value = *slotValue(hosts, slot == MediaHostSlot::main ? "main" : "fallback");
        MediaHostConfig config;
        for (const char* part : { "config", "secrets" }) {
            const auto it = value.find(part);
            if (it == value.end() || !it->is_object())
                continue;
            for (auto entry = it->begin(); entry != it->end(); ++entry)
                config.insert(toQString(entry.key()), textOf(entry.value()));
        }
        settings = co_await storeMediaHost(settings, secrets, kind, config, slot);
    }
    co_return settings;
}

Json mergeMediaHostsOnJoin(const Json& here, const Json& there, bool hereWins)
{
    const Json& winner = hereWins ? here : there;
    const Json& loser = hereWins ? there : here;
    std::optional<Json> placed[2];
    for (int i = 0; i < 2; ++i)
        if (const Json* host = slotValue(winner, slots[i].second))
            placed[i] = *host;
    auto alreadyPlaced = [&](const Json* host) {
        for (const auto& p : placed)
            if (p && sameHost(&*p, host))
                return true;
        return false;
    };
    for (int i = 0; i < 2; ++i) {
        const Json* host = slotValue(loser, slots[i].second);
        if (host && !placed[i] && !alreadyPlaced(host))
            placed[i] = *host;
    }
    for (int i = 0; i < 2; ++i) {
        const Json* host = slotValue(loser, slots[i].second);
        if (!host || alreadyPlaced(host))
            continue;
        for (auto& p : placed) {
            if (!p) {
                p = *host;
                break;
            }
        }
    }
    Json out = Json::object();
    for (int i = 0; i < 2; ++i)
        out[slots[i].second] = placed[i] ? *placed[i] : Json(nullptr);
    return out;
}

MediaHostChanges mediaHostChanges(const Json& before, const Json& after)
{
    MediaHostChanges out;
    auto slotOf = [](const Json& map, const Json* host) -> std::optional<MediaHostSlot> {
        for (const auto& [slot, name] : slots)
            if (sameHost(slotValue(map, name), host))
                return slot;
        return std::nullopt;
    };
    for (const auto& [slot, name] : slots) {
        const Json* now = slotValue(after, name);
        if (now && !slotOf(before, now))
            out.added.append({ hostId(*now), slot });
        const Json* was = slotValue(before, name);
        if (!was)
            continue;
        const std::optional<MediaHostSlot> found = slotOf(after, was);
        if (!found)
            out.dropped.append({ { hostId(*was), slot }, now ? std::optional<QString>(hostId(*now)) : std::nullopt });
        else if (*found != slot)
            out.moved.append({ { hostId(*was), slot }, *found });
    }
    return out;
}

} // namespace pelmora
