/*
 * Opens web addresses outside the application through a replaceable opener kept in one
 * process-wide slot. openOrCopy() answers at once from whatever urlOpener() gives it and falls
 * back to the clipboard and a message, while openUrlChecked() is a coroutine that on a Linux
 * desktop runs a program and judges how it ends. An installed opener takes over both paths.
 * openableAddress() is a separate filter that neither of them calls.
 */
#include "url_opener.h"

#include "util/completion.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace pelmora {

namespace {

// An empty function here means that nothing is installed. The slot has no lock, so replacing it
// must not overlap a use on another thread.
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

QCoro::Task<bool> openWithProgram(QString program, QStringList arguments, QUrl address, std::chrono::milliseconds wait)
{
    // Owned by the application: a program still running when the wait ends finishes on its own.
    const QPointer<QProcess> process = new QProcess(QCoreApplication::instance());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // Shared by the three handlers below, so that it outlives whichever of them fires last.
    const auto settled = std::make_shared<Completion>();
    QObject::connect(process, &QProcess::finished, process, [settled] { settled->complete(); });
    QObject::connect(process, &QProcess::errorOccurred, process, [settled](QProcess::ProcessError error) {
        // A program that never started emits no finished(), so this is its only early way out. A
        // crash is left to finished(), which follows it.
        if (error == QProcess::FailedToStart)
            settled->complete();
    });
    // With the process as context, the timer is dropped if the process is deleted first.
    QTimer::singleShot(wait, process, [settled] { settled->complete(); });
    arguments.append(QString::fromUtf8(address.toEncoded()));
    process->start(program, arguments);
    co_await settled->wait();
    // The application may have deleted its child process while the coroutine was suspended.
    if (!process)
        co_return false;
    if (process->state() != QProcess::NotRunning) {
        // The wait ran out first, so the object must free itself once the program ends.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        co_return true;
    }
    const bool opened = process->error() != QProcess::FailedToStart && process->exitStatus() == QProcess::NormalExit
        && process->exitCode() == 0;
    process->deleteLater();
    co_return opened;
}

namespace {

// Qt reaches the browser through the desktop portal inside Flatpak and Snap; xdg-open is its way elsewhere.
bool openerSandboxed()
{
    return QFileInfo::exists(QStringLiteral("/.flatpak-info")) || !qEnvironmentVariableIsEmpty("SNAP");
}

} // namespace

QCoro::Task<bool> openUrlChecked(QUrl address)
{
    if (const UrlOpener installed = installedOpener())
        co_return installed(address);
#if defined(Q_OS_LINUX) && !defined(Q_OS_ANDROID)
    if (!openerSandboxed()) {
        // The path is empty when xdg-open is not installed, and QDesktopServices then takes the
        // address.
        const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (!program.isEmpty())
            co_return co_await openWithProgram(program, {}, std::move(address));
    }
#endif
    co_return QDesktopServices::openUrl(address);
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
    // The clipboard belongs to QGuiApplication, so a plain QCoreApplication skips the copy.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(address.toString());
    }
    if (tell)
        tell(noBrowserMessage(address));
    return false;
}

} // namespace pelmora
