// Automatic hand-off across a kill. The application (handoff_kill_child, a child process) sends the paired
// extension, which this test plays over the bridge's own protocol on 127.0.0.1, to post a scheduled Threads
// hand-off by itself, and is killed (SIGKILL) after the job was made and its page opened, after the
// extension reported its countdown, or after it confirmed the post but before the outcome was saved.
// Restarted an hour later, when the post runs again for its X target, the application opens no page again:
// at most the one post is on the Threads page, and the target is handed off or asks the person to look.

#include "wait_for.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

namespace pelmora {
namespace {

using namespace std::chrono_literals;

const QByteArray extensionOrigin = "chrome-extension://abcdefghijklmnopabcdefghijklmnop";
// Generous for a slow machine; a correct run needs a few seconds.
constexpr std::chrono::milliseconds childLimit = 120s;

quint16 freePort()
{
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    return probe.serverPort();
}

/// The application as a child process, read line by line.
class Child {
public:
    Child(const QString& folder, quint16 port, const QString& token, int clockOffset)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(PELMORA_HANDOFF_KILL_CHILD),
            { folder, QString::number(port), token, QString::number(clockOffset) });
        EXPECT_TRUE(m_process.waitForStarted()) << "the child did not start";
    }
    ~Child()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    /// The first line beginning with `prefix` that has not been read; empty when the child ended or the limit
    /// passed without one.
    QString waitForLine(const QString& prefix)
    {
        QElapsedTimer timer;
        timer.start();
        while (true) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                m_lines.append(line);
                if (line.startsWith(prefix))
                    return line;
            }
            if (m_process.state() == QProcess::NotRunning || timer.hasExpired(childLimit.count()))
                return {};
            m_process.waitForReadyRead(100);
        }
    }

    void kill()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    /// Waits for the end; the exit status, -1 when it did not end within the limit.
    int finish()
    {
        if (!m_process.waitForFinished(static_cast<int>(childLimit.count())))
            return -1;
        while (m_process.canReadLine())
            m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
        const QString rest = QString::fromUtf8(m_process.readAll()).trimmed();
        if (!rest.isEmpty())
            m_lines.append(rest);
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    const QStringList& lines() const { return m_lines; }

private:
    QProcess m_process;
    QStringList m_lines;
};

/// The extension's side of the bridge.
class Extension {
public:
    Extension(quint16 port, QByteArray token)
        : m_port(port)
        , m_token(std::move(token))
    {
        m_manager.setProxy(QNetworkProxy::NoProxy);
    }

    std::pair<int, QByteArray> call(const QByteArray& method, const QString& path, const QByteArray& body = {})
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)));
        request.setRawHeader("Origin", extensionOrigin);
        request.setRawHeader("Authorization", "Bearer " + m_token);
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        QNetworkReply* reply = m_manager.sendCustomRequest(request, method, body);
        EXPECT_TRUE(testing::waitUntil([reply] { return reply->isFinished(); })) << "no answer";
        const std::pair<int, QByteArray> answer { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            reply->readAll() };
        reply->deleteLater();
        return answer;
    }

    /// Reports on the job as the extension does on the Threads page.
    int report(const std::string& jobId, const char* post, const char* automatic)
    {
        const nlohmann::json body { { "jobId", jobId }, { "host", "www.threads.net" }, { "status", "filled" },
            { "textFilled", true }, { "mediaFilled", 0 }, { "post", post }, { "automatic", automatic } };
        return call("POST", QStringLiteral("/v1/report"), QByteArray::fromStdString(body.dump())).first;
    }

private:
    quint16 m_port;
    QByteArray m_token;
    QNetworkAccessManager m_manager;
};

struct KillCase {
    const char* name;
    /// The extension's reports before the kill: none, the countdown, or the countdown and the post seen.
    int reports;
};

class AutomaticHandoffKillTest : public ::testing::TestWithParam<KillCase> { };

const QString interruptedNote
    = QStringLiteral("PELMORA stopped while the PELMORA extension may have been posting this on threads.net. Check "
                     "the page before you post it again; if it is there, mark it as posted.");

TEST_P(AutomaticHandoffKillTest, NeverPostsTheHandOffAutomaticallyAgainAfterARestart)
{
    const KillCase& c = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const quint16 port = freePort();
    const QByteArray token = QByteArray::number(QRandomGenerator::global()->generate64(), 16) + "-kill-test";
    int postsOnThePage = 0;
    {
        Child first(folder.path(), port, QString::fromLatin1(token), 0);
        const QString opened = first.waitForLine(QStringLiteral("opened "));
        ASSERT_FALSE(opened.isEmpty()) << first.lines().join(u'\n').toStdString();
        EXPECT_EQ(QUrl(opened.mid(7)).host(), QStringLiteral("www.threads.net")) << opened.toStdString();
        Extension extension(port, token);
        const auto [status, body] = extension.call("GET", QStringLiteral("/v1/job"));
        ASSERT_EQ(status, 200) << body.toStdString();
        const nlohmann::json job = nlohmann::json::parse(body.toStdString());
        EXPECT_EQ(job.value("autoPost", false), true);
        const std::string jobId = job.value("id", std::string());
        if (c.reports >= 1) {
            EXPECT_EQ(extension.report(jobId, "none", "countdown"), 200);
        }
        if (c.reports >= 2) {
            // The countdown ran out: Post was pressed and the post went up on the page.
            ++postsOnThePage;
            EXPECT_EQ(extension.report(jobId, "confirmed", "countdown"), 200);
        }
        first.kill();
    }

    Child restarted(folder.path(), port, QString::fromLatin1(token), 3600);
    ASSERT_EQ(restarted.finish(), 0) << restarted.lines().join(u'\n').toStdString();
    const QStringList lines = restarted.lines();
    for (const QString& line : lines) {
        // Another page opened would be a second automatic post.
        EXPECT_FALSE(line.startsWith(QStringLiteral("opened "))) << line.toStdString();
        if (line.startsWith(QStringLiteral("opened ")))
            ++postsOnThePage;
    }
    EXPECT_LE(postsOnThePage, 1);
    const QString threads = lines.filter(QStringLiteral("target threads-1 ")).value(0);
    const QString handedOff = QStringLiteral("target threads-1 handedOff ");
    const QString asking = QStringLiteral("target threads-1 awaitingHandoff ") + interruptedNote;
    if (c.reports >= 2) {
        EXPECT_TRUE(threads == handedOff.trimmed() || threads == asking) << threads.toStdString();
    } else {
        EXPECT_EQ(threads, asking);
    }
    // The X target ran this time, and waits for the person as it always does.
    EXPECT_EQ(lines.filter(QStringLiteral("target x-1 ")).value(0), QStringLiteral("target x-1 awaitingHandoff"));
}

INSTANTIATE_TEST_SUITE_P(Kills, AutomaticHandoffKillTest,
    ::testing::Values(KillCase { "afterTheJobWasMade", 0 }, KillCase { "afterTheCountdown", 1 },
        KillCase { "afterThePostWasConfirmed", 2 }),
    [](const ::testing::TestParamInfo<KillCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace pelmora
