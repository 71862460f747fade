#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace pelmora {

/// An address from a network's answer (a published post's link) that may be opened outside the
/// application: an http or https address with a host, else empty.
QString openableAddress(const std::optional<QString>& remoteUrl);

/// Hands an address to the platform, which opens it in the browser or the app that claims it. Answers
/// whether the platform took it.
using UrlOpener = std::function<bool(const QUrl& address)>;

/// The desktop's opener (QDesktopServices), unless tests put another in its place.
UrlOpener urlOpener();
/// Puts an opener in place of the desktop's; an empty one restores the desktop's.
void setUrlOpener(UrlOpener opener);

/// How long the desktop's opener program (xdg-open) is given to fail: one that ends with an error within
/// it opened nothing; one still running then is taken to have handed the address on.
inline constexpr std::chrono::milliseconds openerProgramWait { 4000 };

/// Opens an address with a program given the address as its last argument, without blocking: false when
/// it cannot start or ends other than with 0 within `wait`; true when it ends with 0 or still runs then
/// (it is left to finish, owned by the application).
QCoro::Task<bool> openWithProgram(
    QString program, QStringList arguments, QUrl address, std::chrono::milliseconds wait = openerProgramWait);

/// Opens an address and answers whether it did, without blocking: the installed opener when tests put
/// one in place; on a Linux desktop outside a sandbox, xdg-open run and watched (QDesktopServices only
/// reports that it started); elsewhere QDesktopServices, with the portal and the other ways Qt has.
QCoro::Task<bool> openUrlChecked(QUrl address);

/// What the person reads when no browser took an address.
QString noBrowserMessage(const QUrl& address);
/// Opens an address in the browser through urlOpener(). When nothing takes it, the address goes on the
/// clipboard and `tell` receives noBrowserMessage(), so that the person is never left without an answer.
/// Answers whether it opened.
bool openOrCopy(const QUrl& address, const std::function<void(const QString& message)>& tell);

} // namespace pelmora
