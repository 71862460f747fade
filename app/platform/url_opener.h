#pragma once

#include <QString>
#include <QUrl>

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

/// What the person reads when no browser took an address.
QString noBrowserMessage(const QUrl& address);
/// Opens an address in the browser through urlOpener(). When nothing takes it, the address goes on the
/// clipboard and `tell` receives noBrowserMessage(), so that the person is never left without an answer.
/// Answers whether it opened.
bool openOrCopy(const QUrl& address, const std::function<void(const QString& message)>& tell);

} // namespace pelmora
