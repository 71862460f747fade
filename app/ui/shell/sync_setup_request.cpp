#include "sync_setup_request.h"

#include <QCoro/QCoroSignal>
#include <QQmlEngine>

#include <memory>

namespace pelmora {

bool syncKindReachable(SyncBackendKind kind)
{
    // Google Drive needs its own backend and browser sign-in, which this build does not have yet.
    return kind != SyncBackendKind::googleDrive;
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
    if (!hosted())
        co_return;
    // Listening before asking: a host may answer at once.
    auto done = std::make_shared<bool>(false);
    const QMetaObject::Connection early = connect(this, &SyncSetupRequest::finished, this, [done] { *done = true; });
    Q_EMIT openRequested(kind);
    disconnect(early);
    if (!*done)
        co_await qCoro(this, &SyncSetupRequest::finished);
}

} // namespace pelmora
