#include "single_instance.h"

#include "platform/incoming_addresses.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QtGlobal>

namespace pelmora::host {

namespace {

const QByteArray openVerb = QByteArrayLiteral("open ");
const QByteArray raiseVerb = QByteArrayLiteral("raise");
const QByteArray okAnswer = QByteArrayLiteral("ok");
const QByteArray refusedAnswer = QByteArrayLiteral("refused");
// An address beyond this is no sign-in answer; the connection is dropped unread.
constexpr qsizetype longestRequest = 64 * 1024;
// Local connects either succeed at once or fail at once; this only bounds a wedged listener.
constexpr int connectTimeoutMs = 5000;

QByteArray requestFor(const std::optional<QString>& address)
{
    return (address ? openVerb + address->toUtf8() : raiseVerb) + '\n';
}

} // namespace

SingleInstance::SingleInstance(QString serverName, QObject* parent)
    : QObject(parent)
    , m_serverName(serverName.isEmpty() ? defaultServerName() : std::move(serverName))
{ }

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultServerName()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("pelmora-instance"));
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

SingleInstance::Claim SingleInstance::claim(const std::optional<QString>& address, int answerTimeoutMs)
{
    // Two launches at once: the second waits here until the first listens, then hands over to it.
    QLockFile lock(m_serverName + QStringLiteral(".lock"));
    const bool locked = lock.tryLock(connectTimeoutMs);

    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (socket.waitForConnected(connectTimeoutMs)) {
        socket.write(requestFor(address));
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
    qWarning("PELMORA ignored an unknown request on its instance socket.");
    return refusedAnswer;
}

} // namespace pelmora::host
