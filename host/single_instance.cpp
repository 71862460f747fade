#include "single_instance.h"

#include "platform/incoming_addresses.h"
#include "util/lock_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QtGlobal>

#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora::host {

namespace {

const QByteArray openVerb = QByteArrayLiteral("open ");
const QByteArray syncVerb = QByteArrayLiteral("sync ");
const QByteArray raiseVerb = QByteArrayLiteral("raise");
const QByteArray okAnswer = QByteArrayLiteral("ok");
const QByteArray refusedAnswer = QByteArrayLiteral("refused");
// An address beyond this is no sign-in answer; the connection is dropped unread.
constexpr qsizetype longestRequest = 64 * 1024;
// Local connects either succeed at once or fail at once; this only bounds a wedged listener.
constexpr int connectTimeoutMs = 5000;

// The socket's folder is this machine's (the runtime folder, or a name with the host name in it): a lock
// file of another machine is not expected there, and is taken over after this long unchanged.
constexpr std::chrono::milliseconds otherMachineLockWait { 60000 };
// A socket's whole path must fit in 108 bytes: a long host name is cut.
constexpr qsizetype longestHostTag = 32;

QByteArray requestFor(const std::optional<QString>& address)
{
    return (address ? openVerb + address->toUtf8() : raiseVerb) + '\n';
}

/// The host name as a file name may carry it: letters, digits, '-', '_' and '.' of ASCII only.
QString hostTag()
{
    QString tag;
    for (const QChar c : QSysInfo::machineHostName()) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-' || u == u'_'
            || u == u'.')
            tag += c;
    }
    tag = tag.left(longestHostTag);
    return tag.isEmpty() || tag.startsWith(u'.') ? QStringLiteral("local") : tag;
}

/// Makes `path` a folder of this user's alone: made with no access for group and others, or, when this
/// user's folder is there already, narrowed to that. A link, another user's folder or anything else
/// there is refused.
bool makePrivateFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    // Checked and narrowed through one descriptor, so that nothing can be swapped in between.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status { };
    bool ok = ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
    if (ok && (status.st_mode & 077) != 0)
        ok = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
}

} // namespace

SingleInstance::SingleInstance(QString serverName, QObject* parent)
    : QObject(parent)
    , m_serverName(serverName.isEmpty() ? defaultServerName() : std::move(serverName))
    , m_user(::geteuid())
{ }

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultServerName()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime, ::geteuid()))
        return QDir(runtime).filePath(QStringLiteral("pelmora-instance"));
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!QDir::isAbsolutePath(cache) || !QDir().mkpath(cache))
        return {};
    const QString folder = QDir(cache).filePath(QStringLiteral("pelmora"));
    if (!makePrivateFolder(folder))
        return {};
    return QDir(folder).filePath(QStringLiteral("instance-") + hostTag());
}

bool SingleInstance::isPrivateFolder(const QString& path, uid_t user)
{
    struct stat status { };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    return S_ISDIR(status.st_mode) && status.st_uid == user && (status.st_mode & 077) == 0;
}

std::optional<uid_t> SingleInstance::peerUser(qintptr descriptor)
{
    if (descriptor < 0)
        return std::nullopt;
    struct ucred credentials { };
    socklen_t length = sizeof(credentials);
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof(credentials))
        return std::nullopt;
    // A socket that is not connected reports no process.
    if (credentials.pid == 0 || credentials.uid == static_cast<uid_t>(-1))
        return std::nullopt;
    return credentials.uid;
}

bool SingleInstance::peerIsUser(qintptr descriptor, uid_t user)
{
    const std::optional<uid_t> peer = peerUser(descriptor);
    return peer && *peer == user;
}

std::optional<QString> SingleInstance::addressArgument(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (!arguments[i].startsWith(QLatin1Char('-')) && !arguments[i].isEmpty())
            return arguments[i];
    }
    return std::nullopt;
}

std::optional<QUrl> SingleInstance::acceptedAddress(const QString& text)
{
    const QUrl address(text, QUrl::StrictMode);
    if (!isApplicationAddress(address))
        return std::nullopt;
    return address;
}

bool SingleInstance::listening() const
{
    return m_server && m_server->isListening();
}

bool SingleInstance::isSyncFilePath(const QString& path)
{
    if (!QDir::isAbsolutePath(path) || !path.endsWith(QLatin1String(".pelmorasync")))
        return false;
    struct stat status { };
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

SingleInstance::Claim SingleInstance::claim(const std::optional<QString>& address, int answerTimeoutMs, int lockWaitMs)
{
    return claimWith(requestFor(address), answerTimeoutMs, lockWaitMs);
}

SingleInstance::Claim SingleInstance::claimOpening(const QString& syncFile, int answerTimeoutMs, int lockWaitMs)
{
    // Percent-encoded, so that a name with a line break (or bytes that are no UTF-8) stays one line, whole.
    return claimWith(syncVerb
            + QFile::encodeName(QDir::cleanPath(QFileInfo(syncFile).absoluteFilePath())).toPercentEncoding("/") + '\n',
        answerTimeoutMs, lockWaitMs);
}

SingleInstance::Claim SingleInstance::claimWith(const QByteArray& request, int answerTimeoutMs, int lockWaitMs)
{
    if (m_serverName.isEmpty()) {
        qWarning("PELMORA has no folder of this user's alone for its instance socket; it runs without handing "
                 "addresses on.");
        return Claim::Alone;
    }
    // Two launches at once: the second waits here until the first listens, then hands over to it.
    QLockFile lock(m_serverName + QStringLiteral(".lock"));
    LockTaker taker(lock, otherMachineLockWait);
    const bool locked = taker.take(std::chrono::milliseconds(lockWaitMs));

    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (socket.waitForConnected(connectTimeoutMs)) {
        if (!peerIsUser(socket.socketDescriptor(), m_user)) {
            // Never hand a sign-in's answer to another user's process, and leave its socket alone.
            qWarning("PELMORA found a process of another user on %s; it runs without handing addresses on.",
                qPrintable(m_serverName));
            socket.abort();
            return Claim::Alone;
        }
        socket.write(request);
        if (!socket.waitForBytesWritten(answerTimeoutMs))
            return Claim::Unanswered;
        QByteArray answer;
        while (!answer.contains('\n')) {
            if (!socket.waitForReadyRead(answerTimeoutMs))
                return Claim::Unanswered;
            answer += socket.readAll();
        }
        return answer.trimmed() == okAnswer ? Claim::HandedOver : Claim::Refused;
    }

    // Nobody answers on the socket: what is there was left by a process that ended without closing it.
    if (!locked) {
        qWarning("PELMORA could not lock %s; it runs without handing addresses on.", qPrintable(lock.fileName()));
        return Claim::Alone;
    }
    QLocalServer::removeServer(m_serverName);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverName)) {
        qWarning("PELMORA could not listen on %s (%s); it runs without handing addresses on.", qPrintable(m_serverName),
            qPrintable(m_server->errorString()));
        delete m_server;
        m_server = nullptr;
        return Claim::Alone;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return Claim::Primary;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!peerIsUser(socket->socketDescriptor(), m_user)) {
            qWarning("PELMORA dropped a connection of another user on its instance socket.");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void SingleInstance::onReadyRead(QLocalSocket* socket)
{
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    const qsizetype end = request.indexOf('\n');
    if (end < 0) {
        if (request.size() > longestRequest) {
            qWarning("PELMORA dropped an overlong request on its instance socket.");
            socket->abort();
            return;
        }
        socket->setProperty("request", request);
        return;
    }
    socket->setProperty("request", QVariant());
    socket->write(answer(request.left(end)) + '\n');
    socket->flush();
    socket->disconnectFromServer();
}

QByteArray SingleInstance::answer(const QByteArray& request)
{
    if (request == raiseVerb) {
        Q_EMIT raiseRequested();
        return okAnswer;
    }
    if (request.startsWith(openVerb)) {
        const QString text = QString::fromUtf8(request.mid(openVerb.size()));
        if (const auto address = acceptedAddress(text)) {
            Q_EMIT addressReceived(*address);
            Q_EMIT raiseRequested();
            return okAnswer;
        }
        qWarning(
            "PELMORA ignored an address that is not a pelmora:// address: %s", qPrintable(loggableAddress(QUrl(text))));
        return refusedAnswer;
    }
    if (request.startsWith(syncVerb)) {
        const QString path = QFile::decodeName(QByteArray::fromPercentEncoding(request.mid(syncVerb.size())));
        if (isSyncFilePath(path)) {
            Q_EMIT syncFileReceived(QDir::cleanPath(path));
            Q_EMIT raiseRequested();
            return okAnswer;
        }
        qWarning("PELMORA ignored an opened file that is not a sync file: %s", qPrintable(QFileInfo(path).fileName()));
        return refusedAnswer;
    }
    qWarning("PELMORA ignored an unknown request on its instance socket.");
    return refusedAnswer;
}

} // namespace pelmora::host

#include "moc_single_instance.cpp"
