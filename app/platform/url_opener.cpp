#include "url_opener.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>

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

QString noBrowserMessage(const QUrl& address)
{
    return QStringLiteral("No web browser could be opened. The address is copied, paste it into a browser: ")
        + address.toString();
}

bool openOrCopy(const QUrl& address, const std::function<void(const QString& message)>& tell)
{
    if (urlOpener()(address))
        return true;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(address.toString());
    }
    if (tell)
        tell(noBrowserMessage(address));
    return false;
}

} // namespace pelmora
