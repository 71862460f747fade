#pragma once

// The one Chromium of the whole executable, headless, with the test extension loaded, and the pages it visits:
// a loopback site for the driver and a composer, and the same site over TLS under a network's own host
// (www.threads.net), which this browser alone resolves to loopback and whose certificate, made for the run,
// it alone trusts.

#include "loopback_server.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QSslServer>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

namespace pelmora::testing {

// Far beyond what a slow but correct run needs: Chromium starting, or a page filled and posted.
inline constexpr std::chrono::seconds browserLimit { 90 };

/// The network host the TLS site stands in for.
inline const QString networkHost = QStringLiteral("www.threads.net");

struct PageState {
    /// Host and port, path and query of the page the driver script runs on.
    QString host;
    QString page;
    bool extension = false;
    QString fill;
    QString textLength;
};

/// Takes TLS connections on 127.0.0.1 and passes each one's bytes on to a plain loopback port and back.
class TlsFront : public QObject {
public:
    TlsFront(const QSslConfiguration& configuration, quint16 upstream);
    quint16 port() const { return m_server.serverPort(); }

private:
    void accept();

    QSslServer m_server;
    quint16 m_upstream;
};

class Browser {
public:
    static Browser& instance();

    bool started() const { return m_started; }
    const QString& failure() const { return m_failure; }

    void queue(nlohmann::json step) { m_steps.append(std::move(step)); }
    /// The driver goes to the address (the person opening a page, or the system's opener handing it on).
    void open(const QUrl& address) { queue({ { "open", address.toString(QUrl::FullyEncoded).toStdString() } }); }
    void askToPair(std::optional<nlohmann::json> step) { m_pairing = std::move(step); }
    QUrl url(const QString& path) const { return m_site.url(path); }
    const PageState& lastPage() const { return m_lastPage; }
    QList<nlohmann::json> posted() const { return m_posted; }
    QMap<int, QByteArray> postedFiles() const { return m_files; }
    QList<nlohmann::json> pairingAnswers() const { return m_pairingAnswers; }
    /// The requests that came in over TLS (each with its Host header).
    const QList<ReceivedRequest>& networkRequests() const { return m_networkRequests; }
    void forgetPosts();
    /// Sends the driver back to its page on the loopback site; false when it did not get there.
    bool home();
    void stop();

private:
    Browser();
    Behaviour answer(const ReceivedRequest& request);
    bool makeCertificate(QSslConfiguration& configuration, QByteArray& spkiHash);

    QTemporaryDir m_profile;
    QTemporaryDir m_certificate;
    LoopbackServer m_site;
    std::optional<TlsFront> m_networkSite;
    QProcess m_process;
    QByteArray m_output;
    bool m_started = false;
    QString m_failure;
    QList<nlohmann::json> m_steps;
    std::optional<nlohmann::json> m_pairing;
    PageState m_lastPage;
    QList<nlohmann::json> m_posted;
    QMap<int, QByteArray> m_files;
    QList<nlohmann::json> m_pairingAnswers;
    QList<ReceivedRequest> m_networkRequests;
};

/// Waits until the extension on the driver page paired with the bridge through `code` on `port`.
bool pairTheExtension(const QString& code, quint16 port, const std::function<bool()>& paired);

} // namespace pelmora::testing
