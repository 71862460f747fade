#pragma once

// TLS on loopback for tests that need an https peer: a certificate authority and a certificate for 127.0.0.1
// signed by it, made by openssl at test time, and a network access manager that trusts that authority for
// its own requests only (the process-wide TLS defaults are never touched).

#include "wait_for.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

namespace pelmora::testing {

/// A test authority and a server certificate for 127.0.0.1 that it signed; `failure` says why there is none.
struct TestTls {
    QSslCertificate authority;
    QSslCertificate certificate;
    QSslKey key;
    std::string failure;

    static TestTls make()
    {
        TestTls out;
        QTemporaryDir dir;
        if (!dir.isValid()) {
            out.failure = "no temporary folder";
            return out;
        }
        const auto path = [&dir](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
        const QStringList ec { QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes") };
        const QList<QStringList> steps = {
            QStringList { QStringLiteral("req"), QStringLiteral("-x509") } + ec
                + QStringList { QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=Pelmora test authority"), QStringLiteral("-addext"),
                    QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                    QStringLiteral("keyUsage=critical,keyCertSign,cRLSign"), QStringLiteral("-keyout"), path("ca.key"),
                    QStringLiteral("-out"), path("ca.pem") },
            QStringList { QStringLiteral("req") } + ec
                + QStringList { QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"),
                    path("server.key"), QStringLiteral("-out"), path("server.csr") },
            { QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), path("server.csr"),
                QStringLiteral("-CA"), path("ca.pem"), QStringLiteral("-CAkey"), path("ca.key"),
                QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                QStringLiteral("-extfile"), path("server.ext"), QStringLiteral("-out"), path("server.pem") },
        };
        {
            QFile ext(path("server.ext"));
            if (!ext.open(QIODevice::WriteOnly)
                || ext.write("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
                    < 0) {
                out.failure = "could not write the certificate's extensions";
                return out;
            }
        }
        for (const QStringList& arguments : steps) {
            QProcess openssl;
            openssl.setProcessChannelMode(QProcess::MergedChannels);
            openssl.start(QStringLiteral("openssl"), arguments);
            if (!openssl.waitForFinished(processHangLimitMs) || openssl.exitCode() != 0) {
                out.failure = "openssl could not make the test certificates: " + openssl.readAll().toStdString();
                return out;
            }
        }
        QFile ca(path("ca.pem")), cert(path("server.pem")), key(path("server.key"));
        if (!ca.open(QIODevice::ReadOnly) || !cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
            out.failure = "openssl left no certificates";
            return out;
        }
        out.authority = QSslCertificate(ca.readAll());
        out.certificate = QSslCertificate(cert.readAll());
        out.key = QSslKey(key.readAll(), QSsl::Ec);
        if (out.authority.isNull() || out.certificate.isNull() || out.key.isNull())
            out.failure = "the test certificates do not read";
        return out;
    }

    /// What a client that trusts the authority verifies with (the system's authorities too).
    QSslConfiguration clientSide() const
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificate(authority);
        return config;
    }

    /// What a server on 127.0.0.1 presents.
    QSslConfiguration serverSide() const
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(certificate);
        config.setPrivateKey(key);
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        return config;
    }
};

/// A manager whose requests also trust one more authority, with full peer verification as ever.
class TrustingNetworkAccessManager : public QNetworkAccessManager {
public:
    explicit TrustingNetworkAccessManager(QSslCertificate authority)
        : m_authority(std::move(authority))
    { }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& original, QIODevice* outgoing) override
    {
        QNetworkRequest request = original;
        QSslConfiguration config = request.sslConfiguration();
        config.addCaCertificate(m_authority);
        request.setSslConfiguration(config);
        return QNetworkAccessManager::createRequest(op, request, outgoing);
    }

private:
    QSslCertificate m_authority;
};

} // namespace pelmora::testing
