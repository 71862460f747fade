#include "io_browser_bridge.h"

#include "model/post_variant.h"
#include "platform/debug_console.h"
#include "util/completion.h"
#include "util/crypto.h"
#include "util/enum_names.h"
#include "util/exceptions.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHostAddress>
#include <QLockFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

#include <utility>

namespace pelmora {

namespace {

constexpr auto bridgeVersion = "1.4.4";
constexpr std::chrono::seconds jobLife { 600 };

QString wholeSecondsUtc(const DateTime& time)
{
    // The format leaves the fraction of a second out.
    return time.toQDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

nlohmann::ordered_json textList(const QStringList& list)
{
    auto json = nlohmann::ordered_json::array();
    for (const QString& item : list)
        json.push_back(item.toStdString());
    return json;
}

QByteArray statusLine(int status)
{
    switch (status) {
    case 200:
        return "200 OK";
    case 204:
        return "204 No Content";
    case 400:
        return "400 Bad Request";
    case 401:
        return "401 Unauthorized";
    case 403:
        return "403 Forbidden";
    case 404:
        return "404 Not Found";
    case 405:
        return "405 Method Not Allowed";
    case 408:
        return "408 Request Timeout";
    case 409:
        return "409 Conflict";
    case 410:
        return "410 Gone";
    case 413:
        return "413 Content Too Large";
    case 431:
        return "431 Request Header Fields Too Large";
    case 503:
        return "503 Service Unavailable";
    default:
        return QByteArray::number(status) + " Error";
    }
}

QString randomCode()
{
    // Rejection keeps every six-digit code equally likely.
    for (;;) {
        const QByteArray bytes = crypto::randomBytes(4);
        quint32 value = 0;
        for (const char b : bytes)
            value = (value << 8) | static_cast<unsigned char>(b);
        if (value < 4294000000U)
            return QStringLiteral("%1").arg(value % 1000000U, 6, 10, QLatin1Char('0'));
    }
}

/// The job's id from a path "/v1/job/<id>/media/<index>", and the index.
std::optional<std::pair<QByteArray, qsizetype>> mediaPath(const QByteArray& path)
{
    const QList<QByteArray> parts = path.split('/');
    if (parts.size() != 6 || !parts[0].isEmpty() || parts[1] != "v1" || parts[2] != "job" || parts[4] != "media")
        return std::nullopt;
    bool ok = false;
    const int index = parts[5].toInt(&ok);
    if (!ok || index < 0 || parts[5].size() > 4)
        return std::nullopt;
    return std::pair { parts[3], static_cast<qsizetype>(index) };
}

/// The host of a Host header, without the port.
QByteArray hostName(const QByteArray& host)
{
    const qsizetype colon = host.lastIndexOf(':');
    return (colon < 0 ? host : host.first(colon)).toLower();
}

} // namespace

nlohmann::ordered_json PairedBrowser::toJson() const
{
    nlohmann::ordered_json json;
    json["label"] = label.toStdString();
    json["token"] = token.toStdString();
    json["origin"] = origin.toStdString();
    json["createdAt"] = createdAt.toTimestamp().toStdString();
    json["lastSeen"] = lastSeen.toTimestamp().toStdString();
    if (app) {
        json["app"] = app->toStdString();
        if (appName)
            json["appName"] = appName->toStdString();
    }
    return json;
}

PairedBrowser PairedBrowser::fromJson(const nlohmann::json& json)
{
    const auto text = [&json](const char* key) -> std::optional<QString> {
        const auto found = json.find(key);
        if (found == json.end() || !found->is_string())
            return std::nullopt;
        return QString::fromStdString(found->get<std::string>());
    };
    const auto time = [&text](const char* key) -> std::optional<DateTime> {
        const auto value = text(key);
        return value ? DateTime::tryParse(*value) : std::nullopt;
    };
    PairedBrowser browser;
    browser.label = text("label").value_or(QStringLiteral("Browser"));
    browser.token = text("token").value_or(QString());
    browser.origin = text("origin").value_or(QString());
    browser.createdAt = time("createdAt").value_or(DateTime::utc(1970));
    browser.lastSeen = time("lastSeen").value_or(browser.createdAt);
    browser.app = text("app");
    if (browser.app && browser.app->isEmpty())
        browser.app.reset();
    if (browser.app)
        browser.appName = text("appName");
    return browser;
}

nlohmann::ordered_json BrowserJob::toJson() const
{
    nlohmann::ordered_json json;
    json["id"] = id.toStdString();
    json["platformId"] = platformId.toStdString();
    json["platformName"] = platformName.toStdString();
    json["url"] = url.toStdString();
    json["hosts"] = textList(hosts);
    json["text"] = text.toStdString();
    json["title"] = title ? nlohmann::ordered_json(title->toStdString()) : nlohmann::ordered_json(nullptr);
    auto snippetList = nlohmann::ordered_json::array();
    for (const BrowserJobSnippet& snippet : snippets)
        snippetList.push_back({ { "label", snippet.label.toStdString() }, { "text", snippet.text.toStdString() } });
    json["snippets"] = std::move(snippetList);
    auto mediaList = nlohmann::ordered_json::array();
    for (qsizetype i = 0; i < media.size(); ++i) {
        const BrowserJobMedia& file = media[i];
        mediaList.push_back(
            { { "index", i }, { "name", file.name.toStdString() }, { "mimeType", file.mimeType.toStdString() },
                { "size", file.size }, { "kind", file.isVideo ? "video" : "image" } });
    }
    json["media"] = std::move(mediaList);
    json["steps"] = steps ? nlohmann::ordered_json(steps->toStdString()) : nlohmann::ordered_json(nullptr);
    json["quickPost"] = quickPost;
    json["autoPost"] = autoPost;
    details.addTo(json);
    json["createdAt"] = wholeSecondsUtc(createdAt).toStdString();
    json["expiresAt"] = wholeSecondsUtc(expiresAt).toStdString();
    return json;
}

BrowserJobDetails BrowserJobDetails::fromVariant(const PostVariant& variant)
{
    BrowserJobDetails details;
    if (variant.threadParts.size() >= 2)
        details.parts = variant.threadParts;
    if (!variant.text.trimmed().isEmpty())
        details.description = variant.text;
    details.tags = variant.tags;
    details.poll = variant.poll;
    details.artwork = variant.artwork;
    return details;
}

void BrowserJobDetails::addTo(nlohmann::ordered_json& json) const
{
    if (parts.size() >= 2)
        json["parts"] = textList(parts);
    if (description && !description->trimmed().isEmpty())
        json["description"] = description->toStdString();
    if (!tags.isEmpty())
        json["tags"] = textList(tags);
    if (poll) {
        const QStringList options = poll->cleanOptions();
        if (!options.isEmpty()) {
            nlohmann::ordered_json pollJson;
            pollJson["kind"] = enumName(poll->kind).toStdString();
            pollJson["imageOptions"] = poll->imageOptions;
            pollJson["options"] = textList(options);
            if (poll->kind == PollKind::quiz) {
                // The correct answer's place among the cleaned options, when it names a non-empty one.
                const auto index = poll->correctIndex;
                if (index && *index >= 0 && *index < poll->options.size()
                    && !poll->options[static_cast<qsizetype>(*index)].trimmed().isEmpty()) {
                    qsizetype before = 0;
                    for (qsizetype i = 0; i < *index; ++i)
                        before += poll->options[i].trimmed().isEmpty() ? 0 : 1;
                    pollJson["correctIndex"] = before;
                }
                const QString explanation = poll->explanation.value_or(QString()).trimmed();
                if (!explanation.isEmpty())
                    pollJson["explanation"] = explanation.toStdString();
            }
            json["poll"] = std::move(pollJson);
        }
    }
    if (artwork)
        json["artwork"] = artwork->toJson();
}

QString browserJobFileName(const MediaAttachment& attachment)
{
    if (attachment.fileName && !attachment.fileName->isEmpty())
        return *attachment.fileName;
    const QString base = attachment.extras->generated ? QStringLiteral("PELMORA card") : attachment.id;
    const QString fileName = attachment.path.section(QLatin1Char('/'), -1);
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && dot + 1 < fileName.size())
        return base + fileName.sliced(dot);
    return base + (attachment.isVideo() ? QStringLiteral(".mp4") : QStringLiteral(".jpg"));
}

QList<BrowserJobMedia> browserJobMedia(
    const QList<MediaAttachment>& media, std::function<QCoro::Task<QByteArray>(MediaAttachment)> read)
{
    QList<BrowserJobMedia> files;
    for (const MediaAttachment& attachment : media) {
        files.append({ browserJobFileName(attachment), attachment.mimeType, attachment.sizeBytes, attachment.isVideo(),
            [read, attachment]() { return read(attachment); } });
    }
    return files;
}

QByteArray browserBridgeError(const QString& sentence)
{
    return QByteArray::fromStdString(nlohmann::ordered_json { { "error", sentence.toStdString() } }.dump());
}

IoBrowserBridge::IoBrowserBridge(std::shared_ptr<SecretStore> secrets, Clock clock, BrowserBridgeLimits limits)
    : m_secrets(std::move(secrets))
    , m_clock(std::move(clock))
    , m_limits(std::move(limits))
{ }

IoBrowserBridge::~IoBrowserBridge() = default;

quint16 IoBrowserBridge::port() const
{
    return m_server && m_server->isListening() ? m_server->serverPort() : 0;
}

QCoro::Task<bool> IoBrowserBridge::start()
{
    const QPointer<IoBrowserBridge> self(this);
    co_await load();
    if (!self)
        co_return false;
    if (m_server)
        co_return true;
    if (!m_limits.instanceLock.isEmpty()) {
        auto lock = std::make_unique<QLockFile>(m_limits.instanceLock);
        // Only a holder that has ended gives its lock up, however old its file.
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0)) {
            debugPrint(QStringLiteral("Browser bridge: another copy of PELMORA is running and answers the browser "
                                      "extension; the bridge is off."));
            setState(BrowserBridgeState::otherInstance);
            co_return false;
        }
        m_instanceLock = std::move(lock);
    }
    auto* server = new QTcpServer(this);
    server->setMaxPendingConnections(m_limits.maxConnections);
    for (const quint16 candidate : std::as_const(m_limits.ports)) {
        if (server->listen(QHostAddress::LocalHost, candidate))
            break;
    }
    if (!server->isListening()) {
        delete server;
        m_instanceLock.reset();
        debugPrint(QStringLiteral("Browser bridge: every port from %1 on is taken; the bridge is off.")
                       .arg(m_limits.ports.isEmpty() ? 0 : m_limits.ports.front()));
        setState(BrowserBridgeState::portsTaken);
        co_return false;
    }
    m_server = server;
    connect(server, &QTcpServer::newConnection, this, &IoBrowserBridge::accept);
    setState(BrowserBridgeState::listening);
    co_return true;
}

void IoBrowserBridge::stop()
{
    if (m_server) {
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
    m_instanceLock.reset();
    m_job.reset();
    cancelPairing();
    setState(BrowserBridgeState::off);
}

void IoBrowserBridge::setState(BrowserBridgeState state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

QString IoBrowserBridge::startPairing()
{
    m_pairing = Pairing { randomCode(), m_clock().add(m_limits.pairingLife), m_limits.pairingTries };
    Q_EMIT pairingCodeChanged();
    return m_pairing->code;
}

void IoBrowserBridge::cancelPairing()
{
    if (!m_pairing)
        return;
    m_pairing.reset();
    Q_EMIT pairingCodeChanged();
}

std::optional<QString> IoBrowserBridge::pairingCode() const
{
    if (!m_pairing || !(m_clock() < m_pairing->expiresAt))
        return std::nullopt;
    return m_pairing->code;
}

QCoro::Task<void> IoBrowserBridge::forgetAll()
{
    const QPointer<IoBrowserBridge> self(this);
    co_await load();
    if (!self)
        co_return;
    m_browsers.clear();
    Q_EMIT pairedBrowsersChanged();
    co_await persist();
}

const BrowserJob& IoBrowserBridge::createJob(BrowserJobInput input)
{
    BrowserJob job;
    job.id = QStringLiteral("j_") + QString::fromLatin1(crypto::randomBytes(16).toHex());
    job.platformId = std::move(input.platformId);
    job.platformName = input.platformName.isEmpty() ? job.platformId : std::move(input.platformName);
    job.url = std::move(input.url);
    job.hosts = std::move(input.hosts);
    job.text = std::move(input.text);
    if (!input.title.trimmed().isEmpty())
        job.title = std::move(input.title);
    job.snippets = std::move(input.snippets);
    job.media = std::move(input.media);
    job.steps = std::move(input.steps);
    job.quickPost = input.quickPost;
    job.autoPost = input.autoPost;
    job.details = std::move(input.details);
    if (job.details.description && job.details.description->trimmed().isEmpty())
        job.details.description.reset();
    job.program = std::move(input.program);
    job.createdAt = m_clock();
    job.expiresAt = job.createdAt.add(jobLife);
    m_job = std::move(job);
    return *m_job;
}

void IoBrowserBridge::clearJob(const QString& id)
{
    if (m_job && m_job->id == id)
        m_job.reset();
}

void IoBrowserBridge::endAutomaticPosting(const QString& id)
{
    if (m_job && m_job->id == id)
        m_job->autoPost = false;
}

QCoro::Task<void> IoBrowserBridge::load()
{
    if (m_loaded)
        co_return;
    m_loaded = true;
    const QPointer<IoBrowserBridge> self(this);
    const auto secrets = m_secrets;
    QList<PairedBrowser> browsers;
    try {
        const auto stored = co_await secrets->read(pairedBrowsersSecretId);
        if (stored && stored->contains(QStringLiteral("browsers"))) {
            const std::string text = stored->value(QStringLiteral("browsers")).toStdString();
            const auto list = nlohmann::json::parse(text);
            if (!list.is_array())
                throw PelmoraException(QStringLiteral("the entry is not a list"));
            for (const auto& entry : list) {
                if (!entry.is_object())
                    continue;
                PairedBrowser browser = PairedBrowser::fromJson(entry);
                if (!browser.token.isEmpty())
                    browsers.append(std::move(browser));
            }
        }
    } catch (...) {
        debugPrint(QStringLiteral("Browser bridge: could not read the paired browsers: ")
            + exceptionMessage(std::current_exception()));
        browsers.clear();
    }
    if (!self)
        co_return;
    m_browsers = std::move(browsers);
    for (const PairedBrowser& browser : std::as_const(m_browsers))
        m_storedSeen.insert(browser.token, browser.lastSeen);
    Q_EMIT pairedBrowsersChanged();
    co_await guessPrograms();
}

QCoro::Task<void> IoBrowserBridge::guessPrograms()
{
    if (std::all_of(m_browsers.begin(), m_browsers.end(), [](const PairedBrowser& b) { return b.app.has_value(); }))
        co_return;
    QList<InstalledBrowser> installed;
    try {
        installed = m_installed();
    } catch (...) {
        co_return;
    }
    bool changed = false;
    for (PairedBrowser& browser : m_browsers) {
        if (browser.app)
            continue;
        if (const auto guess = guessInstalledBrowser(browser.label, installed)) {
            browser.app = guess->id;
            browser.appName = guess->name;
            changed = true;
        }
    }
    if (!changed)
        co_return;
    Q_EMIT pairedBrowsersChanged();
    co_await persist();
}

QCoro::Task<void> IoBrowserBridge::setProgram(const QString& token, const InstalledBrowser& program)
{
    const QPointer<IoBrowserBridge> self(this);
    co_await load();
    if (!self)
        co_return;
    bool found = false;
    for (PairedBrowser& browser : m_browsers) {
        if (browser.token != token)
            continue;
        browser.app = program.id;
        browser.appName = program.name;
        found = true;
    }
    if (!found)
        co_return;
    Q_EMIT pairedBrowsersChanged();
    co_await persist();
}

QCoro::Task<std::optional<std::pair<PairedBrowser, InstalledBrowser>>> IoBrowserBridge::firstChoice()
{
    const QPointer<IoBrowserBridge> self(this);
    co_await load();
    if (!self)
        co_return std::nullopt;
    QList<InstalledBrowser> installed;
    try {
        installed = m_installed();
    } catch (...) {
        installed.clear();
    }
    const QList<PairedBrowser> browsers = m_browsers;
    for (const PairedBrowser& browser : browsers) {
        const auto program = programFor(browser, installed);
        if (!program || !browserAvailable(program->id, installed))
            continue;
        if (!browser.app)
            co_await setProgram(browser.token, *program);
        co_return std::pair { browser, *program };
    }
    co_return std::nullopt;
}

QCoro::Task<void> IoBrowserBridge::persist()
{
    // Saves reach the keychain in the order they were made, each with the list as it was then, so that the
    // last one written is the newest list ("Forget all browsers" right after a pairing deletes the entry).
    const QPointer<IoBrowserBridge> self(this);
    const auto previous = m_lastSave;
    const auto mine = std::make_shared<Completion>();
    m_lastSave = mine;
    const auto secrets = m_secrets;
    const QList<PairedBrowser> browsers = m_browsers;
    m_storedSeen.clear();
    for (const PairedBrowser& browser : browsers)
        m_storedSeen.insert(browser.token, browser.lastSeen);
    if (previous)
        co_await previous->wait();
    try {
        if (browsers.isEmpty()) {
            co_await secrets->delete_(pairedBrowsersSecretId);
        } else {
            auto list = nlohmann::ordered_json::array();
            for (const PairedBrowser& browser : browsers)
                list.push_back(browser.toJson());
            SecretMap map;
            map.insert(QStringLiteral("browsers"), QString::fromStdString(list.dump()));
            co_await secrets->write(pairedBrowsersSecretId, map);
        }
        if (self)
            self->m_saveFailed = false;
    } catch (...) {
        if (self)
            self->m_saveFailed = true;
        debugPrint(QStringLiteral("Browser bridge: could not save the paired browsers: ")
            + exceptionMessage(std::current_exception()));
    }
    mine->complete();
}

QCoro::Task<void> IoBrowserBridge::dispose()
{
    stop();
    const auto last = m_lastSave;
    if (last)
        co_await last->wait();
}

void IoBrowserBridge::accept()
{
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        if (m_connections >= m_limits.maxConnections) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            send(socket, { 503, browserBridgeError(QStringLiteral("Too many requests at once.")) });
            continue;
        }
        ++m_connections;
        connect(socket, &QObject::destroyed, this, [this] { --m_connections; });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [socket] {
            if (socket->property("pelmoraAnswering").toBool())
                return;
            send(socket, { 408, browserBridgeError(QStringLiteral("The request did not arrive in time.")) });
        });
        timer->start(m_limits.requestWait);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        readFrom(socket);
    }
}

void IoBrowserBridge::readFrom(QTcpSocket* socket)
{
    if (socket->property("pelmoraAnswering").toBool()) {
        socket->readAll();
        return;
    }
    QByteArray buffer = socket->property("pelmoraBuffer").toByteArray();
    const qsizetype room = browserRequestHeadLimit + 4 + browserRequestBodyLimit - buffer.size();
    buffer.append(socket->read(std::max<qsizetype>(room, 1)));
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0 || end + 2 > browserRequestHeadLimit) {
        if (end >= 0 || buffer.size() > browserRequestHeadLimit) {
            socket->setProperty("pelmoraAnswering", true);
            send(socket, { 431, browserBridgeError(QStringLiteral("The request head is too long.")) });
            return;
        }
        socket->setProperty("pelmoraBuffer", buffer);
        return;
    }
    auto head = readBrowserRequestHead(QByteArrayView(buffer).first(end + 2));
    if (!head.value) {
        socket->setProperty("pelmoraAnswering", true);
        send(socket, { 400, browserBridgeError(head.error) });
        return;
    }
    if (head.value->bodyLength > browserRequestBodyLimit) {
        socket->setProperty("pelmoraAnswering", true);
        send(socket, { 413, browserBridgeError(QStringLiteral("The request body is too long.")) });
        return;
    }
    const qsizetype bodyStart = end + 4;
    if (buffer.size() - bodyStart < head.value->bodyLength) {
        socket->setProperty("pelmoraBuffer", buffer);
        return;
    }
    socket->setProperty("pelmoraAnswering", true);
    socket->setProperty("pelmoraBuffer", QVariant());
    QByteArray body = buffer.sliced(bodyStart, head.value->bodyLength);
    // Not awaited: the answer holds the socket weakly and ends with it.
    answer(QPointer<QTcpSocket>(socket), std::move(*head.value), std::move(body));
}

void IoBrowserBridge::send(QTcpSocket* socket, const Answer& answer)
{
    QByteArray reply = "HTTP/1.1 " + statusLine(answer.status) + "\r\n";
    reply += "Cache-Control: no-store\r\nConnection: close\r\n";
    if (answer.status != 204) {
        reply += "Content-Type: " + answer.contentType + "\r\n";
        reply += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    }
    reply += "\r\n";
    if (answer.status != 204)
        reply += answer.body;
    socket->write(reply);
    socket->disconnectFromHost();
}

void IoBrowserBridge::refuse(QTcpSocket* socket, const QByteArray& method, const QByteArray& path,
    const QByteArray& origin, int status, const QString& reason)
{
    // The line names the request and its origin, never the token it carried.
    debugPrint(QStringLiteral("Browser bridge: refused %1 %2 from %3: %4")
                   .arg(QString::fromLatin1(method), QString::fromLatin1(path.left(200)),
                       origin.isEmpty() ? QStringLiteral("no origin") : QString::fromLatin1(origin.left(200)), reason));
    send(socket, { status, browserBridgeError(reason) });
}

std::optional<qsizetype> IoBrowserBridge::browserOf(const QByteArray& authorization) const
{
    if (!authorization.startsWith("Bearer "))
        return std::nullopt;
    const QByteArray token = authorization.sliced(7).trimmed();
    std::optional<qsizetype> found;
    // Every token is compared, so that the time taken tells nothing of which one came close.
    for (qsizetype i = 0; i < m_browsers.size(); ++i) {
        if (secretsEqual(token, m_browsers[i].token.toLatin1()) && !found)
            found = i;
    }
    return found;
}

QCoro::Task<void> IoBrowserBridge::answer(QPointer<QTcpSocket> socket, BrowserRequestHead head, QByteArray body)
{
    const QByteArray origin = head.header("origin");
    const QByteArray host = hostName(head.header("host"));
    if (host != "127.0.0.1" && host != "localhost") {
        refuse(socket, head.method, head.path, origin, 403,
            QStringLiteral("The request is not addressed to this computer."));
        co_return;
    }
    // Chromium sends no Origin on an extension's GET to a host it holds permission for; such a request still
    // needs the token of a paired browser. A web page cannot send one without Origin: a request carrying the
    // token is one a page must make in CORS mode, which always names its Origin.
    const bool originless = origin.isEmpty() && head.method == "GET";
    if (!originless && !isBrowserExtensionOrigin(origin)) {
        refuse(socket, head.method, head.path, origin, 403,
            QStringLiteral("Only a browser extension may call the bridge."));
        co_return;
    }
    if (head.path == "/v1/pair") {
        if (head.method != "POST") {
            send(socket, { 405, browserBridgeError(QStringLiteral("Pairing takes POST.")) });
            co_return;
        }
        const Answer answered = pair(origin, body);
        if (answered.status != 200) {
            refuse(socket, head.method, head.path, origin, answered.status, answered.reason);
            co_return;
        }
        send(socket, answered);
        co_await persist();
        co_return;
    }
    const auto index = browserOf(head.header("authorization"));
    if (!index) {
        refuse(socket, head.method, head.path, origin, 401,
            QStringLiteral("The request carries no token of a paired browser."));
        co_return;
    }
    if (!originless && m_browsers[*index].origin != QString::fromLatin1(origin)) {
        refuse(socket, head.method, head.path, origin, 403, QStringLiteral("The token belongs to another extension."));
        co_return;
    }
    // Heard from: saved when the stored time fell a step behind, not on every poll.
    const DateTime now = m_clock();
    const auto stored = m_storedSeen.constFind(m_browsers[*index].token);
    const bool saveSeen = stored == m_storedSeen.cend() || !(now < stored->add(m_limits.lastSeenStep));
    m_browsers[*index].lastSeen = now;
    if (saveSeen)
        persist();
    const PairedBrowser browser = m_browsers[*index];
    if (head.path == "/v1/job") {
        if (head.method != "GET") {
            send(socket, { 405, browserBridgeError(QStringLiteral("The job is fetched with GET.")) });
            co_return;
        }
        if (!m_job || m_job->isExpiredAt(m_clock())) {
            send(socket, { 204, {} });
            co_return;
        }
        const QString id = m_job->id;
        send(socket, { 200, QByteArray::fromStdString(m_job->toJson().dump()) });
        Q_EMIT served(id);
        co_return;
    }
    if (head.path == "/v1/report") {
        if (head.method != "POST") {
            send(socket, { 405, browserBridgeError(QStringLiteral("Reports take POST.")) });
            co_return;
        }
        send(socket, report(browser, body));
        co_return;
    }
    if (const auto media = mediaPath(head.path)) {
        if (head.method != "GET") {
            send(socket, { 405, browserBridgeError(QStringLiteral("Media are fetched with GET.")) });
            co_return;
        }
        if (!m_job || m_job->id.toLatin1() != media->first || media->second >= m_job->media.size()) {
            send(socket, { 404, browserBridgeError(QStringLiteral("The open hand-off has no such file.")) });
            co_return;
        }
        const BrowserJobMedia file = m_job->media[media->second];
        QByteArray bytes;
        try {
            bytes = co_await file.read();
        } catch (...) {
            if (socket)
                send(socket, { 404, browserBridgeError(QStringLiteral("The file could not be read.")) });
            co_return;
        }
        if (socket)
            send(socket, { 200, bytes, file.mimeType.toLatin1() });
        co_return;
    }
    send(socket, { 404, browserBridgeError(QStringLiteral("The bridge has no such address.")) });
}

IoBrowserBridge::Answer IoBrowserBridge::refusal(int status, const QString& reason)
{
    return { status, browserBridgeError(reason), "application/json", reason };
}

IoBrowserBridge::Answer IoBrowserBridge::pair(const QByteArray& origin, const QByteArray& body)
{
    const auto request = readBrowserPairingRequest(body);
    if (!request.value)
        return refusal(400, request.error);
    const DateTime now = m_clock();
    if (!m_pairing || !(now < m_pairing->expiresAt)) {
        cancelPairing();
        return refusal(410, QStringLiteral("No pairing code is shown in the app; start pairing again."));
    }
    if (!secretsEqual(request.value->code.toUtf8(), m_pairing->code.toUtf8())) {
        if (--m_pairing->triesLeft <= 0)
            cancelPairing();
        return refusal(403, QStringLiteral("The pairing code is wrong."));
    }
    cancelPairing();
    PairedBrowser browser;
    browser.label = request.value->label;
    browser.token = QString::fromLatin1(
        crypto::randomBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    browser.origin = QString::fromLatin1(origin);
    browser.createdAt = now;
    browser.lastSeen = now;
    // An extension that pairs again (after a reinstall, or in a new profile of the same id) gets a new token,
    // and its old one stops working.
    m_browsers.removeIf([&browser](const PairedBrowser& paired) { return paired.origin == browser.origin; });
    m_browsers.append(browser);
    Q_EMIT pairedBrowsersChanged();
    nlohmann::ordered_json json { { "token", browser.token.toStdString() }, { "version", bridgeVersion } };
    return { 200, QByteArray::fromStdString(json.dump()) };
}

IoBrowserBridge::Answer IoBrowserBridge::report(const PairedBrowser&, const QByteArray& body)
{
    const auto result = readBrowserFillReport(body);
    if (!result.value)
        return { 400, browserBridgeError(result.error) };
    if (!m_job)
        return { 409, browserBridgeError(QStringLiteral("No hand-off is open any more; the report was not taken.")) };
    if (result.value->jobId != m_job->id)
        return { 409, browserBridgeError(QStringLiteral("The report is for another job than the open hand-off.")) };
    bool hostOfJob = false;
    for (const QString& allowed : std::as_const(m_job->hosts))
        hostOfJob = hostOfJob || allowed.compare(result.value->host, Qt::CaseInsensitive) == 0;
    if (!hostOfJob)
        return { 400, browserBridgeError(QStringLiteral("The report names a page host outside the job's list.")) };
    Q_EMIT reported(*result.value);
    return { 200, QByteArrayLiteral("{\"ok\":true}") };
}

} // namespace pelmora

#include "moc_io_browser_bridge.cpp"
