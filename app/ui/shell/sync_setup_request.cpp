#include "sync_setup_request.h"

#include "http/pelmora_http.h"
#include "state/cloud_sync.h"
#include "sync/sync_providers.h"

#include <QCoro/QCoroSignal>
#include <QQmlEngine>

#include <array>
#include <memory>
#include <optional>

namespace pelmora {

namespace {

// A complete configuration of the kind: the backend of a kind this build reaches is made from it.
AppSettings sampleOf(SyncBackendKind kind, SecretMap& secrets, std::optional<SecretMap>& tokens)
{
    AppSettings settings;
    for (const SyncProvider& row : syncProviders()) {
        if (row.kind == kind) {
            settings.syncProviderId = row.id;
            break;
        }
    }
    const auto put = [&settings](const char* key, const char* value) {
        settings.syncConfig.insert(QString::fromLatin1(key), QString::fromLatin1(value));
    };
    secrets.insert(QStringLiteral("passphrase"), QStringLiteral("a passphrase of some length"));
    switch (kind) {
    case SyncBackendKind::folder:
        put("folder", "/");
        break;
    case SyncBackendKind::googleDrive:
        put("clientId", "0-sample.apps.googleusercontent.com");
        secrets.insert(QStringLiteral("clientSecret"), QStringLiteral("secret"));
        tokens = SecretMap { { QStringLiteral("access_token"), QStringLiteral("a") },
            { QStringLiteral("refresh_token"), QStringLiteral("r") },
            { QStringLiteral("expires_at"), QStringLiteral("2026-01-01T00:00:00.000Z") },
            { QStringLiteral("token_type"), QStringLiteral("Bearer") } };
        break;
    case SyncBackendKind::webdav:
        put("url", "https://dav.example.invalid/PELMORA");
        put("username", "someone");
        secrets.insert(QStringLiteral("password"), QStringLiteral("password"));
        break;
    case SyncBackendKind::s3:
        put("endpoint", "https://s3.example.invalid");
        put("bucket", "bucket");
        put("accessKeyId", "key");
        secrets.insert(QStringLiteral("secretAccessKey"), QStringLiteral("secret"));
        break;
    }
    return settings;
}

} // namespace

bool syncKindReachable(SyncBackendKind kind)
{
    // Fixed for the build: worked out once per kind.
    static std::array<std::optional<bool>, 4> known;
    std::optional<bool>& answer = known.at(static_cast<size_t>(kind));
    if (answer)
        return *answer;
    SecretMap secrets;
    std::optional<SecretMap> tokens;
    const AppSettings settings = sampleOf(kind, secrets, tokens);
    SyncTokenSave ignore = [](SecretMap) -> QCoro::Task<void> { co_return; };
    // Nothing is reached while building: the backend only keeps what it was given.
    answer = buildSyncBackend(settings, secrets, std::make_shared<PelmoraHttp>(), tokens, ignore) != nullptr;
    return *answer;
}

bool SyncSetupRequest::offers(const QString& choice) const
{
    if (choice == QLatin1String("transferFile"))
        return true;
    if (choice == QLatin1String("folder"))
        return syncKindReachable(SyncBackendKind::folder);
    if (choice == QLatin1String("googleDrive"))
        return syncKindReachable(SyncBackendKind::googleDrive);
    if (choice == QLatin1String("webdav"))
        return syncKindReachable(SyncBackendKind::webdav);
    if (choice == QLatin1String("s3"))
        return syncKindReachable(SyncBackendKind::s3);
    return false;
}

SyncSetupRequest* SyncSetupRequest::instance()
{
    static SyncSetupRequest* one = new SyncSetupRequest();
    return one;
}

SyncSetupRequest* SyncSetupRequest::create(QQmlEngine*, QJSEngine*)
{
    SyncSetupRequest* one = instance();
    QQmlEngine::setObjectOwnership(one, QQmlEngine::CppOwnership);
    return one;
}

QCoro::Task<void> SyncSetupRequest::open(QString kind)
{
    std::function<void()> request = [this, kind] { Q_EMIT openRequested(kind); };
    co_await openWith(std::move(request));
}

QCoro::Task<void> SyncSetupRequest::openPlace(PickedPlace place)
{
    const QVariantMap map { { QStringLiteral("bookmark"), place.bookmark }, { QStringLiteral("isFile"), place.isFile },
        { QStringLiteral("name"), place.name } };
    std::function<void()> request = [this, map] { Q_EMIT placeRequested(map); };
    co_await openWith(std::move(request));
}

QCoro::Task<void> SyncSetupRequest::openWith(std::function<void()> request)
{
    if (!hosted())
        co_return;
    // Listening before asking: a host may answer at once.
    auto done = std::make_shared<bool>(false);
    const QMetaObject::Connection early = connect(this, &SyncSetupRequest::finished, this, [done] { *done = true; });
    request();
    disconnect(early);
    if (!*done)
        co_await qCoro(this, &SyncSetupRequest::finished);
}

} // namespace pelmora

#include "moc_sync_setup_request.cpp"
