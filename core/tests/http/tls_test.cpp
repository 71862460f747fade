// Real TLS on loopback: a server with a certificate made for the test, first untrusted, then trusted.

#include "http_fixture.h"

#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace pelmora;
using namespace pelmora::testing;

namespace {

// Answers every request with the same head (after reading the request head), then closes.
class TinyServer : public QObject {
public:
    explicit TinyServer(QTcpServer* server, QByteArray answer)
        : m_server(server)
        , m_answer(std::move(answer))
    {
        m_server->listen(QHostAddress::LocalHost, 0);
        QObject::connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = m_server->nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    if (buffer->contains("\r\n\r\n")) {
                        ++requests;
                        socket->write(m_answer);
                        socket->disconnectFromHost();
                    }
                });
                QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return m_server->serverPort(); }
    int requests = 0;

private:
    QTcpServer* m_server;
    QByteArray m_answer;
};

class Tls : public HttpTest {
protected:
    void SetUp() override
    {
        HttpTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        const QString key = dir.filePath(QStringLiteral("key.pem"));
        const QString cert = dir.filePath(QStringLiteral("cert.pem"));
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"),
            { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
                key, QStringLiteral("-out"), cert });
        ASSERT_TRUE(openssl.waitForFinished(processHangLimitMs));
        ASSERT_EQ(openssl.exitCode(), 0) << "openssl could not make the test certificate: "
                                         << openssl.readAll().toStdString();
        QFile keyFile(key), certFile(cert);
        ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly) && certFile.open(QIODevice::ReadOnly));
        certificate = QSslCertificate(certFile.readAll());
        QSslConfiguration serverSide = QSslConfiguration::defaultConfiguration();
        serverSide.setLocalCertificate(certificate);
        serverSide.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
        serverSide.setPeerVerifyMode(QSslSocket::VerifyNone);
        sslServer.setSslConfiguration(serverSide);
        previousDefault = QSslConfiguration::defaultConfiguration();
    }

    void TearDown() override
    {
        QSslConfiguration::setDefaultConfiguration(previousDefault);
        HttpTest::TearDown();
    }

    // Makes the test certificate trusted by every new connection of the process.
    void trustTheCertificate()
    {
        QSslConfiguration trusting = previousDefault;
        trusting.addCaCertificate(certificate);
        QSslConfiguration::setDefaultConfiguration(trusting);
        http = makeClient();
    }

    QTemporaryDir dir;
    QSslCertificate certificate;
    QSslServer sslServer;
    QSslConfiguration previousDefault;
};

TEST_F(Tls, AnUntrustedCertificateIsRefusedAsATlsFailure)
{
    TinyServer server(&sslServer, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    const QUrl url(QStringLiteral("https://127.0.0.1:%1/").arg(server.port()));
    const auto e = failure<ConnectionFailed>(http->get(url));
    EXPECT_EQ(e.message(), u"No secure connection to 127.0.0.1 could be set up.");
    EXPECT_TRUE(e.details().startsWith(u"SSL handshake failed")) << e.details().toStdString();
    EXPECT_EQ(server.requests, 0); // nothing was sent over the unverified connection
}

TEST_F(Tls, ATrustedCertificateCarriesTheRequest)
{
    trustTheCertificate();
    TinyServer server(&sslServer, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    const auto response = run(http->get(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(server.port()))));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.bodyBytes, QByteArray("ok"));
    EXPECT_EQ(server.requests, 1);
}

TEST_F(Tls, ARedirectFromHttpsToHttpIsNeverFollowed)
{
    trustTheCertificate();
    QTcpServer plainServer;
    TinyServer plain(&plainServer, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nno");
    const QByteArray redirect = "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + QByteArray::number(plain.port())
        + "/\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    TinyServer secure(&sslServer, redirect);
    const auto e
        = failure<ConnectionFailed>(http->get(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(secure.port()))));
    EXPECT_TRUE(e.details().contains(u"Insecure redirect from https to http")) << e.details().toStdString();
    EXPECT_EQ(e.message(), QStringLiteral("Insecure redirect from https to http."));
    EXPECT_GE(secure.requests, 1);
    EXPECT_EQ(plain.requests, 0);
}

} // namespace
