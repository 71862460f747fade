/*
 * Passes a request for the sync set-up to the attached window host and suspends the caller until
 * the host reports it closed. open and openPlace each wrap their own signal in a function for
 * openWith, which returns at once without a host, and otherwise emits and waits for finished.
 * Callers share the one instance, so a single finished resumes every request still waiting.
 */
#include "sync_setup_request.h"

#include <QCoro/QCoroSignal>
#include <QQmlEngine>

namespace pelmora {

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
    // An engine takes ownership of a singleton that its factory returns unless told otherwise; it
    // would delete the object while instance still hands out the pointer.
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
    // The flag catches a finish during request(), the co_await a later one. Nothing slips between
    // them, as control does not return to the event loop here.
    disconnect(early);
    if (!*done)
        co_await qCoro(this, &SyncSetupRequest::finished);
}

} // namespace pelmora

#include "moc_sync_setup_request.cpp"
