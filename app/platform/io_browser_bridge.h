#pragma once

// The desktop's local server of the browser bridge: a paired browser extension fetches the current
// hand-off job from it over HTTP on 127.0.0.1 and reports how filling the network's page went.

#include "model/media_attachment.h"
#include "model/poll.h"
#include "platform/browser_bridge_protocol.h"
#include "platform/browser_programs.h"
#include "storage/secret_store.h"
#include "util/clock.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QLockFile;
class QTcpServer;
class QTcpSocket;

namespace pelmora {

class Completion;
struct PostVariant;

/// A paired browser extension.
struct PairedBrowser {
    QString label = QStringLiteral("Browser");
    QString token;
    /// The extension's Origin at pairing; every request with its token must come from it.
    QString origin;
    DateTime createdAt;
    DateTime lastSeen;
    std::optional<QString> app;
    std::optional<QString> appName;

    nlohmann::ordered_json toJson() const;
    static PairedBrowser fromJson(const nlohmann::json& json);
};

struct BrowserJobSnippet {
    QString label;
    QString text;
};

struct BrowserJobMedia {
    QString name;
    QString mimeType;
    qint64 size = 0;
    bool isVideo = false;
    /// Reads the file's bytes from the media library.
    std::function<QCoro::Task<QByteArray>()> read;
};

struct BrowserJobDetails {
    /// The thread's parts, kept only when there are at least two.
    QStringList parts {};
    std::optional<QString> description {};
    QStringList tags {};
    std::optional<PostPoll> poll {};
    std::optional<ArtworkDetails> artwork {};

    /// The details of a post variant: its thread parts, text, tags, poll and artwork details.
    static BrowserJobDetails fromVariant(const PostVariant& variant);
    /// The keys each only where it applies: "parts", "description", "tags", "poll", "artwork".
    void addTo(nlohmann::ordered_json& json) const;
};

/// What a hand-off gives the extension: nothing else of the post goes into a job.
struct BrowserJobInput {
    QString platformId;
    QString platformName;
    QString url;
    QStringList hosts;
    QString text;
    QString title;
    QList<BrowserJobSnippet> snippets;
    QList<BrowserJobMedia> media;
    std::optional<QString> steps;
    bool quickPost = false;
    bool autoPost = false;
    BrowserJobDetails details;
    /// The browser program chosen for the page; never sent to the extension.
    std::optional<QString> program;
};

struct BrowserJob {
    QString id;
    QString platformId;
    QString platformName;
    QString url;
    QStringList hosts;
    QString text;
    std::optional<QString> title;
    QList<BrowserJobSnippet> snippets;
    QList<BrowserJobMedia> media;
    std::optional<QString> steps;
    bool quickPost = false;
    bool autoPost = false;
    BrowserJobDetails details;
    std::optional<QString> program;
    DateTime createdAt;
    DateTime expiresAt;

    bool isExpiredAt(const DateTime& time) const { return !(time < expiresAt); }
    /// What the extension receives ("program" stays here).
    nlohmann::ordered_json toJson() const;
};

enum class BrowserBridgeState {
    off,
    listening,
    /// Every candidate port was taken by another program.
    portsTaken,
    /// Another running copy of the application holds the bridge: one server answers the extension.
    otherInstance,
};

struct BrowserBridgeLimits {
    /// The candidate ports, tried in order.
    QList<quint16> ports { 52772, 52773, 52774, 52775, 52776, 52777, 52778, 52779, 41772, 41773, 41774, 41775, 41776,
        41777, 41778, 41779 };
    /// How long one request may take to arrive whole.
    std::chrono::milliseconds requestWait { 10000 };
    int maxConnections = 16;
    /// How far a paired browser's stored "last seen" may fall behind before a request saves it again.
    std::chrono::seconds lastSeenStep { 60 };
    /// How long a pairing code holds, and how many wrong codes end it.
    std::chrono::seconds pairingLife { 120 };
    int pairingTries = 5;
    /// The lock file held while listening, so that a second running copy of the application over the same
    /// data stays off instead of answering the extension on another port; empty for none.
    QString instanceLock {};
};

/// The id of the paired browsers in the secret store: {"browsers": the JSON list of their objects}.
inline const QString pairedBrowsersSecretId = QStringLiteral("pelmora.browser");

class IoBrowserBridge : public QObject {
    Q_OBJECT

public:
    IoBrowserBridge(std::shared_ptr<SecretStore> secrets, Clock clock = systemClock, BrowserBridgeLimits limits = {});
    ~IoBrowserBridge() override;

    /// Loads the paired browsers and listens on 127.0.0.1 on the first free candidate port. False (the state
    /// `portsTaken`) when every one is taken, or (`otherInstance`) when another copy of the application holds
    /// the instance lock.
    QCoro::Task<bool> start();
    /// Stops listening, drops the current job and ends pairing.
    void stop();
    /// Stops, then waits for the saves of the paired browsers still under way.
    QCoro::Task<void> dispose();

    BrowserBridgeState state() const { return m_state; }
    const BrowserBridgeLimits& limits() const { return m_limits; }
    /// The port listened on; 0 while not listening.
    quint16 port() const;
    /// Listening, with at least one paired browser.
    bool canFill() const { return m_state == BrowserBridgeState::listening && !m_browsers.isEmpty(); }

    const QList<PairedBrowser>& pairedBrowsers() const { return m_browsers; }
    /// Starts pairing a new browser: a six-digit code the person types into the extension, valid once.
    QString startPairing();
    void cancelPairing();
    std::optional<QString> pairingCode() const;
    /// Forgets every paired browser, deleting the keychain entry.
    QCoro::Task<void> forgetAll();
    /// The latest save of the paired browsers to the keychain failed (it printed why).
    bool saveFailed() const { return m_saveFailed; }
    /// Sets the program of every paired browser with this token.
    QCoro::Task<void> setProgram(const QString& token, const InstalledBrowser& program);
    /// The first paired browser, in stored order, whose program can be started, with that program (saved as
    /// its own when it had none). None when no paired browser's program can be started.
    QCoro::Task<std::optional<std::pair<PairedBrowser, InstalledBrowser>>> firstChoice();
    /// Where the installed browser programs come from (the system's list by default).
    void setInstalledBrowsers(std::function<QList<InstalledBrowser>()> installed)
    {
        m_installed = std::move(installed);
    }

    /// Makes the job current (dropping any other).
    const BrowserJob& createJob(BrowserJobInput input);
    /// Drops the current job when its id matches (the hand-off sheet closed).
    void clearJob(const QString& id);
    /// The current job, when its id matches, no longer lets the extension press Post by itself.
    void endAutomaticPosting(const QString& id);
    const std::optional<BrowserJob>& currentJob() const { return m_job; }

Q_SIGNALS:
    void stateChanged();
    void pairedBrowsersChanged();
    void pairingCodeChanged();
    /// A paired extension fetched the job.
    void served(const QString& jobId);
    /// A paired extension reported on the current job.
    void reported(const pelmora::BrowserFillResult& result);

private:
    struct Answer {
        Answer(int code, QByteArray data = {}, QByteArray type = "application/json", QString why = {})
            : status(code)
            , body(std::move(data))
            , contentType(std::move(type))
            , reason(std::move(why))
        { }
        int status;
        QByteArray body;
        QByteArray contentType;
        /// Why a request was refused, for the debug console.
        QString reason;
    };
    struct Pairing {
        QString code;
        DateTime expiresAt;
        int triesLeft = 0;
    };

    void accept();
    void readFrom(QTcpSocket* socket);
    QCoro::Task<void> answer(QPointer<QTcpSocket> socket, BrowserRequestHead head, QByteArray body);
    static Answer refusal(int status, const QString& reason);
    Answer pair(const QByteArray& origin, const QByteArray& body);
    Answer report(const PairedBrowser& browser, const QByteArray& body);
    /// The paired browser whose token the request carries, comparing every token in constant time.
    std::optional<qsizetype> browserOf(const QByteArray& authorization) const;
    void refuse(QTcpSocket* socket, const QByteArray& method, const QByteArray& path, const QByteArray& origin,
        int status, const QString& reason);
    static void send(QTcpSocket* socket, const Answer& answer);
    QCoro::Task<void> load();
    /// Gives each paired browser without a program the installed one of its family.
    QCoro::Task<void> guessPrograms();
    QCoro::Task<void> persist();
    void setState(BrowserBridgeState state);

    std::shared_ptr<SecretStore> m_secrets;
    Clock m_clock;
    BrowserBridgeLimits m_limits;
    QTcpServer* m_server = nullptr;
    std::unique_ptr<QLockFile> m_instanceLock;
    BrowserBridgeState m_state = BrowserBridgeState::off;
    QList<PairedBrowser> m_browsers;
    bool m_loaded = false;
    std::optional<Pairing> m_pairing;
    std::optional<BrowserJob> m_job;
    int m_connections = 0;
    /// When each paired browser (by token) was last seen in the latest save.
    QHash<QString, DateTime> m_storedSeen;
    std::function<QList<InstalledBrowser>()> m_installed = [] { return installedBrowsers(); };
    /// Completes when the latest save of the paired browsers ended.
    std::shared_ptr<Completion> m_lastSave;
    bool m_saveFailed = false;
};

/// The file name a medium is offered to the page under: its own, else "PELMORA card" for a generated one or
/// its id, with its stored path's extension (".mp4" for a video, ".jpg" for anything else without one).
QString browserJobFileName(const MediaAttachment& attachment);
/// One entry per attachment, in order, each reading its bytes through `read`.
QList<BrowserJobMedia> browserJobMedia(
    const QList<MediaAttachment>& media, std::function<QCoro::Task<QByteArray>(MediaAttachment)> read);

/// The answer's JSON {"error": sentence}.
QByteArray browserBridgeError(const QString& sentence);

} // namespace pelmora
