/*
 * Runs one headless Chromium and steers it by answering its HTTP requests. Tests put steps in a
 * queue; the driver asks for the next one at /driver/next and reports in the same request where it
 * is, and the waiting calls look at that report. What the composer and the extension post back is
 * kept until forgetPosts clears it. Requests for the network's host arrive over a TLS relay that
 * passes their bytes to the same site, so one function answers for both. When a step of the start
 * fails, its reason is kept and the browser counts as not started.
 */
#include "test_browser.h"

#include "pages.h"
#include "wait_for.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <unistd.h>

namespace pelmora::testing {

TlsFront::TlsFront(const QSslConfiguration& configuration, quint16 upstream)
    : m_upstream(upstream)
{
    m_server.setSslConfiguration(configuration);
    QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] { accept(); });
    // Port 0 lets the system choose a free port. If listening fails, port() gives 0, which the
    // Browser constructor checks.
    m_server.listen(QHostAddress::LocalHost, 0);
}

void TlsFront::accept()
{
    // One signal may stand for several waiting connections, so the loop takes them until none is
    // left.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // A child of the client socket, so the deleteLater on the client's disconnect frees both.
        auto* upstream = new QTcpSocket(socket);
        // Holds, in order, the bytes that come in before the upstream connection stands. The
        // reading and the connected handler share it, and it lives as long as either of them.
        auto waiting = std::make_shared<QByteArray>();
        const auto pass = [socket, upstream, waiting] {
            const QByteArray bytes = socket->readAll();
            if (upstream->state() == QAbstractSocket::ConnectedState)
                upstream->write(bytes);
            else
                waiting->append(bytes);
        };
        QObject::connect(socket, &QIODevice::readyRead, upstream, pass);
        QObject::connect(upstream, &QAbstractSocket::connected, upstream, [upstream, waiting] {
            upstream->write(*waiting);
            waiting->clear();
        });
        QObject::connect(
            upstream, &QIODevice::readyRead, socket, [socket, upstream] { socket->write(upstream->readAll()); });
        // What the site sent last is passed on before the close; disconnectFromHost still sends
        // what is buffered.
        QObject::connect(upstream, &QAbstractSocket::disconnected, socket, [socket, upstream] {
            socket->write(upstream->readAll());
            socket->disconnectFromHost();
        });
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        upstream->connectToHost(QHostAddress::LocalHost, m_upstream);
        // Bytes may have been readable before readyRead was connected, and no new signal would
        // come for them, so they are read once by hand.
        pass();
    }
}

Browser& Browser::instance()
{
    // The first call starts Chromium and blocks until it has reported or failed. Later calls
    // return the same object in either case, so callers have to look at started().
    static Browser* browser = new Browser();
    return *browser;
}

// Leaves the queued steps, the pairing step and the last page alone; only what was received is
// dropped.
void Browser::forgetPosts()
{
    m_posted.clear();
    m_files.clear();
    m_pairingAnswers.clear();
    m_networkRequests.clear();
}

bool Browser::home()
{
    const QUrl driver = m_site.url(QStringLiteral("/driver"));
    const QString host = QStringLiteral("%1:%2").arg(driver.host()).arg(driver.port());
    if (m_lastPage.host == host && m_lastPage.page == driver.path())
        return true;
    // This only queues the step: steps already waiting are handed out first, and the wait ends
    // when a report with this host and page comes in.
    open(driver);
    return waitUntil([&] { return m_lastPage.host == host && m_lastPage.page == driver.path(); }, browserLimit);
}

void Browser::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        // Asked to end first, so that it takes its helper processes with it; killed if it will not.
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    // The browser outlives the tests (it is never destroyed), so its folders go here; a helper process still
    // ending may write into the profile for a moment.
    for (int attempt = 0; attempt < 50 && m_profile.isValid() && QDir(m_profile.path()).exists(); ++attempt) {
        // Tried up to 50 times with 100 ms between, so about five seconds at most.
        if (m_profile.remove())
            break;
        QThread::msleep(100);
    }
    m_certificate.remove();
}

// A self-signed certificate for the network's host, made under the run's own folder, and the SHA-256 of its
// public key as Chromium's list of keys whose certificate errors it ignores wants it (base64).
bool Browser::makeCertificate(QSslConfiguration& configuration, QByteArray& spkiHash)
{
    if (!m_certificate.isValid()) {
        m_failure = QStringLiteral("no temporary folder for the certificate");
        return false;
    }
    const QString key = m_certificate.filePath(QStringLiteral("key.pem"));
    const QString cert = m_certificate.filePath(QStringLiteral("cert.pem"));
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // With -nodes the key file has no passphrase, so QSslKey can read it as it is. The key type
    // has to agree with QSsl::Ec below.
    openssl.start(QStringLiteral("openssl"),
        { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
            QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=") + networkHost,
            QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:") + networkHost, QStringLiteral("-keyout"),
            key, QStringLiteral("-out"), cert });
    // waitForFinished is also false when openssl could not be started at all.
    if (!openssl.waitForFinished(processHangLimitMs) || openssl.exitCode() != 0) {
        m_failure = QStringLiteral("openssl could not make the certificate: ") + QString::fromUtf8(openssl.readAll());
        return false;
    }
    QFile keyFile(key), certFile(cert);
    if (!keyFile.open(QIODevice::ReadOnly) || !certFile.open(QIODevice::ReadOnly)) {
        m_failure = QStringLiteral("openssl left no certificate");
        return false;
    }
    const QSslCertificate certificate(certFile.readAll());
    const QSslKey privateKey(keyFile.readAll(), QSsl::Ec);
    if (certificate.isNull() || privateKey.isNull()) {
        m_failure = QStringLiteral("the certificate does not read");
        return false;
    }
    configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(privateKey);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    // The public key's DER form is its SubjectPublicKeyInfo, which is what the hash covers.
    spkiHash = QCryptographicHash::hash(certificate.publicKey().toDer(), QCryptographicHash::Sha256).toBase64();
    return true;
}

Browser::Browser()
{
    m_site.handlerOfWholeRequests([this](const ReceivedRequest& request) { return answer(request); });
    const QString program = QStringLiteral(PELMORA_CHROMIUM);
    if (!QFileInfo(program).isExecutable()) {
        m_failure = QStringLiteral("Chromium is not installed at %1 (tools/setup installs it).").arg(program);
        return;
    }
    QSslConfiguration tls;
    QByteArray spkiHash;
    // The order matters from here on: the hash of the certificate and the port of the relay both
    // go into the command line, so both must exist before it is built.
    if (!makeCertificate(tls, spkiHash))
        return;
    m_networkSite.emplace(tls, m_site.port());
    if (m_networkSite->port() == 0) {
        m_failure = QStringLiteral("the TLS site does not listen");
        return;
    }
    QStringList arguments { QStringLiteral("--headless=new"), QStringLiteral("--disable-gpu"),
        QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check"),
        QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
        QStringLiteral("--disable-sync"), QStringLiteral("--no-proxy-server"), QStringLiteral("--password-store=basic"),
        QStringLiteral("--renderer-process-limit=2"), QStringLiteral("--user-data-dir=") + m_profile.path(),
        // The network's host is this loopback site for this browser only, and only the run's certificate is
        // taken there; every other host and certificate is judged as ever.
        QStringLiteral("--host-resolver-rules=MAP %1 127.0.0.1:%2").arg(networkHost).arg(m_networkSite->port()),
        QStringLiteral("--ignore-certificate-errors-spki-list=") + QString::fromLatin1(spkiHash),
        QStringLiteral("--disable-extensions-except=") + QStringLiteral(PELMORA_TEST_EXTENSION),
        QStringLiteral("--load-extension=") + QStringLiteral(PELMORA_TEST_EXTENSION) };
    // Chromium's sandbox refuses to run as root (containers); the pages are the test's own.
    if (::geteuid() == 0)
        arguments.append(QStringLiteral("--no-sandbox"));
    arguments.append(m_site.url(QStringLiteral("/driver")).toString());
    m_process.setProgram(program);
    m_process.setArguments(arguments);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&m_process, &QProcess::readyRead, [this] { m_output.append(m_process.readAll().right(20000)); });
    m_process.start();
    if (!m_process.waitForStarted(30000)) {
        m_failure = QStringLiteral("Chromium did not start: ") + m_process.errorString();
        return;
    }
    // The wait also ends when the process does, so an early exit does not use up the whole limit.
    // The second check tells such an exit from a report; a report without the extension does not
    // count as a start.
    m_started
        = waitUntil([this] { return m_lastPage.extension || m_process.state() == QProcess::NotRunning; }, browserLimit)
        && m_lastPage.extension;
    if (!m_started)
        m_failure = QStringLiteral("Chromium never showed the driver page: ") + QString::fromUtf8(m_output.right(3000));
}

Behaviour Browser::answer(const ReceivedRequest& request)
{
    const QByteArray host = request.header("host");
    if (host == networkHost.toLatin1() || host.startsWith(QByteArray(networkHost.toLatin1()).append(':')))
        m_networkRequests.append(request);
    const QUrl target(QString::fromLatin1(request.target));
    const QString path = target.path();
    const auto html = [](const QByteArray& page) {
        return Behaviour::reply(200, page, { { "Content-Type", "text/html; charset=utf-8" } });
    };
    if (path == u"/driver")
        return html(driverPage());
    // The loopback composer, and the network's own composer page (Threads' post intent).
    if (path == u"/composer" || path == u"/intent/post")
        return html(composerPage());
    if (path == u"/driver/next") {
        const QUrlQuery query(target);
        // Each request both reports and fetches. A queued step is handed out once, while a pairing
        // step is repeated and holds the queue back for as long as it is set. With neither, the
        // answer is an empty object.
        m_lastPage = { query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded),
            query.queryItemValue(QStringLiteral("page"), QUrl::FullyDecoded),
            query.queryItemValue(QStringLiteral("extension")) == u"1",
            query.queryItemValue(QStringLiteral("fill"), QUrl::FullyDecoded),
            query.queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded) };
        // Pairing is asked for on every visit until the test has its paired browser.
        const nlohmann::json step = m_pairing ? *m_pairing
            : m_steps.isEmpty()               ? nlohmann::json::object()
                                              : m_steps.takeFirst();
        return Behaviour::reply(
            200, QByteArray::fromStdString(step.dump()), { { "Content-Type", "application/json" } });
    }
    if (path == u"/driver/paired") {
        // Parsed without exceptions: a body that is not JSON is stored as a discarded value, so
        // the answer is still counted.
        m_pairingAnswers.append(nlohmann::json::parse(request.body.toStdString(), nullptr, false));
        return Behaviour::reply(204);
    }
    if (path == u"/composer/posted") {
        m_posted.append(nlohmann::json::parse(request.body.toStdString(), nullptr, false));
        return Behaviour::reply(204);
    }
    if (path.startsWith(u"/composer/file/")) {
        // 15 is the length of "/composer/file/", so "/composer/file/2" is stored under 2. A second
        // file with the same number replaces the first, and a rest that is no number becomes 0.
        m_files.insert(path.sliced(15).toInt(), request.body);
        return Behaviour::reply(204);
    }
    return Behaviour::reply(404);
}

bool pairTheExtension(const QString& code, quint16 port, const std::function<bool()>& paired)
{
    Browser& browser = Browser::instance();
    // The step reads {"pair": {"code": ..., "ports": [port]}}, with the one port as a list.
    browser.askToPair(nlohmann::json { { "pair", { { "code", code.toStdString() }, { "ports", { port } } } } });
    const bool done = waitUntil(paired, browserLimit);
    // Taken back after a timeout too, because the queued steps are not handed out while it is set.
    browser.askToPair(std::nullopt);
    return done;
}

namespace {

class StopBrowser : public ::testing::Environment {
public:
    void TearDown() override { Browser::instance().stop(); }
};

// Registered while the globals are set up, before the tests run. GoogleTest owns the environment
// and deletes it, and the pointer is there only to have something to initialise.
[[maybe_unused]] const auto* const stopBrowser = ::testing::AddGlobalTestEnvironment(new StopBrowser);

} // namespace

} // namespace pelmora::testing
