#include "url_opener.h"

#include <QDesktopServices>

namespace pelmora {

namespace {

UrlOpener& installedOpener()
{
    static UrlOpener opener;
    return opener;
}

} // namespace

QString openableAddress(const std::optional<QString>& remoteUrl)
{
    if (!remoteUrl)
        return {};
    const QUrl url(*remoteUrl, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
        return {};
    return url.toString();
}

UrlOpener urlOpener()
{
    if (installedOpener())
        return installedOpener();
    return [](const QUrl& address) { return QDesktopServices::openUrl(address); };
}

void setUrlOpener(UrlOpener opener)
{
    installedOpener() = std::move(opener);
}

bool openNetworkAddress(const std::optional<QString>& remoteUrl)
{
    const QString address = openableAddress(remoteUrl);
    return !address.isEmpty() && urlOpener()(QUrl(address));
}

} // namespace pelmora
