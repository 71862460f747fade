// The browser bridge against a real browser: Debian's Chromium, headless, with the test extension under
// extension/ loaded. The extension pairs with the code the bridge shows, fetches the job, fills a composer
// page served here on loopback with the job's text, title, tags and media, presses Post when the job allows it
// and reports; the test checks what the page received (the text verbatim, every file byte for byte) and the
// reports the bridge took. Chromium starts once for the whole executable.

#include "loopback_server.h"
#include "pages.h"
#include "wait_for.h"

#include "platform/browser_bridge_protocol.h"
#include "platform/io_browser_bridge.h"
#include "storage/secret_store.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

using namespace pelmora;
using namespace pelmora::testing;

namespace {

// Far beyond what a slow but correct run needs: Chromium starting, or a page filled and posted.
constexpr std::chrono::seconds browserLimit { 90 };

struct PageState {
    QString page;
    bool extension = false;
    QString fill;
    QString textLength;
};

/// The loopback site and the one browser of the whole executable.
class Browser {
public:
    static Browser& instance()
    {
        static Browser* browser = new Browser();
        return *browser;
    }

    bool started() const { return m_started; }
    const QString& failure() const { return m_failure; }

    void queue(nlohmann::json step) { m_steps.append(std::move(step)); }
    void askToPair(std::optional<nlohmann::json> step) { m_pairing = std::move(step); }
    QUrl url(const QString& path) const { return m_site.url(path); }
    const PageState& lastPage() const { return m_lastPage; }
    QList<nlohmann::json> posted() const { return m_posted; }
    QMap<int, QByteArray> postedFiles() const { return m_files; }
    QList<nlohmann::json> pairingAnswers() const { return m_pairingAnswers; }
    void forgetPosts()
    {
        m_posted.clear();
        m_files.clear();
        m_pairingAnswers.clear();
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

private:
    Browser()
    {
        m_site.handlerOfWholeRequests([this](const ReceivedRequest& request) { return answer(request); });
        const QString program = QStringLiteral(PELMORA_CHROMIUM);
        if (!QFileInfo(program).isExecutable()) {
            m_failure = QStringLiteral("Chromium is not installed at %1 (tools/setup installs it).").arg(program);
            return;
        }
        QStringList arguments { QStringLiteral("--headless=new"), QStringLiteral("--disable-gpu"),
            QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check"),
            QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
            QStringLiteral("--disable-sync"), QStringLiteral("--no-proxy-server"),
            QStringLiteral("--password-store=basic"), QStringLiteral("--renderer-process-limit=2"),
            QStringLiteral("--user-data-dir=") + m_profile.path(),
            QStringLiteral("--disable-extensions-except=") + QStringLiteral(PELMORA_TEST_EXTENSION),
            QStringLiteral("--load-extension=") + QStringLiteral(PELMORA_TEST_EXTENSION) };
        // Chromium's sandbox refuses to run as root (containers); the pages are the test's own.
        if (::geteuid() == 0)
            arguments.append(QStringLiteral("--no-sandbox"));
        arguments.append(m_site.url(QStringLiteral("/driver")).toString());
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(
            &m_process, &QProcess::readyRead, [this] { m_output.append(m_process.readAll().right(20000)); });
        m_process.start();
        if (!m_process.waitForStarted(30000)) {
            m_failure = QStringLiteral("Chromium did not start: ") + m_process.errorString();
            return;
        }
        m_started = waitUntil([this] { return m_lastPage.extension || m_process.state() == QProcess::NotRunning; },
                        browserLimit)
            && m_lastPage.extension;
        if (!m_started)
            m_failure
                = QStringLiteral("Chromium never showed the driver page: ") + QString::fromUtf8(m_output.right(3000));
    }

    Behaviour answer(const ReceivedRequest& request)
    {
        const QUrl target(QString::fromLatin1(request.target));
        const QString path = target.path();
        const auto html = [](const QByteArray& page) {
            return Behaviour::reply(200, page, { { "Content-Type", "text/html; charset=utf-8" } });
        };
        if (path == u"/driver")
            return html(driverPage());
        if (path == u"/composer")
            return html(composerPage());
        if (path == u"/driver/next") {
            const QUrlQuery query(target);
            m_lastPage = { query.queryItemValue(QStringLiteral("page"), QUrl::FullyDecoded),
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
            m_pairingAnswers.append(nlohmann::json::parse(request.body.toStdString(), nullptr, false));
            return Behaviour::reply(204);
        }
        if (path == u"/composer/posted") {
            m_posted.append(nlohmann::json::parse(request.body.toStdString(), nullptr, false));
            return Behaviour::reply(204);
        }
        if (path.startsWith(u"/composer/file/")) {
            m_files.insert(path.sliced(15).toInt(), request.body);
            return Behaviour::reply(204);
        }
        return Behaviour::reply(404);
    }

    QTemporaryDir m_profile;
    LoopbackServer m_site;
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
};

class StopBrowser : public ::testing::Environment {
public:
    void TearDown() override { Browser::instance().stop(); }
};

[[maybe_unused]] const auto* const stopBrowser = ::testing::AddGlobalTestEnvironment(new StopBrowser);

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(static_cast<quint32>(size));
    for (char& byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

class BrowserExtensionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Browser& browser = Browser::instance();
        ASSERT_TRUE(browser.started()) << browser.failure().toStdString();
        browser.forgetPosts();
        m_bridge = std::make_unique<IoBrowserBridge>(m_secrets, systemClock, m_limits);
        ASSERT_TRUE(waitForTask(m_bridge->start()));
        QObject::connect(m_bridge.get(), &IoBrowserBridge::reported,
            [this](const BrowserFillResult& result) { m_reports.append(result); });
        QObject::connect(m_bridge.get(), &IoBrowserBridge::served, [this](const QString& id) { m_served.append(id); });
        // Each test's bridge is new: the extension pairs with it through the code it shows.
        const QString code = m_bridge->startPairing();
        browser.askToPair(
            nlohmann::json { { "pair", { { "code", code.toStdString() }, { "ports", { m_bridge->port() } } } } });
        const bool paired = waitUntil([this] { return !m_bridge->pairedBrowsers().isEmpty(); }, browserLimit);
        browser.askToPair(std::nullopt);
        ASSERT_TRUE(paired) << "the extension did not pair";
        EXPECT_TRUE(m_bridge->canFill());
        EXPECT_TRUE(m_bridge->pairedBrowsers().front().origin.startsWith(QStringLiteral("chrome-extension://")));
        EXPECT_FALSE(m_bridge->pairingCode()) << "a code is used once";
    }

    void TearDown() override
    {
        if (m_bridge)
            waitForTask(m_bridge->dispose());
    }

    BrowserJobInput composerJob(const QString& page)
    {
        BrowserJobInput input;
        input.platformId = QStringLiteral("tumblr");
        input.platformName = QStringLiteral("Tumblr");
        input.url = Browser::instance().url(page).toString();
        input.hosts = { QStringLiteral("127.0.0.1") };
        input.text = m_text;
        input.title = QStringLiteral("Über «title»");
        input.details.tags = { QStringLiteral("art"), QStringLiteral("ink & paper") };
        for (qsizetype i = 0; i < m_files.size(); ++i) {
            const QByteArray bytes = m_files[i].bytes;
            input.media.append({ m_files[i].name, m_files[i].type, bytes.size(), m_files[i].type.startsWith(u"video"),
                [bytes]() -> QCoro::Task<QByteArray> { co_return bytes; } });
        }
        return input;
    }

    void open(const QString& page)
    {
        Browser::instance().queue({ { "open", Browser::instance().url(page).toString().toStdString() } });
    }

    void expectThePageReceivedTheJob(const nlohmann::json& form)
    {
        EXPECT_EQ(QString::fromStdString(form.value("text", std::string())), m_text);
        EXPECT_EQ(QString::fromStdString(form.value("title", std::string())), QStringLiteral("Über «title»"));
        EXPECT_EQ(form.value("tags", std::string()), "art, ink & paper");
        ASSERT_EQ(form["files"].size(), static_cast<std::size_t>(m_files.size()));
        const auto received = Browser::instance().postedFiles();
        for (qsizetype i = 0; i < m_files.size(); ++i) {
            const auto& file = form["files"][static_cast<std::size_t>(i)];
            EXPECT_EQ(QString::fromStdString(file["name"].get<std::string>()), m_files[i].name);
            EXPECT_EQ(QString::fromStdString(file["type"].get<std::string>()), m_files[i].type);
            EXPECT_EQ(received.value(static_cast<int>(i)).size(), m_files[i].bytes.size()) << i;
            EXPECT_TRUE(received.value(static_cast<int>(i)) == m_files[i].bytes) << "file " << i << " differs";
        }
    }

    struct File {
        QString name;
        QString type;
        QByteArray bytes;
    };

    std::shared_ptr<InMemorySecretStore> m_secrets = std::make_shared<InMemorySecretStore>();
    BrowserBridgeLimits m_limits { .ports = { 0 } };
    std::unique_ptr<IoBrowserBridge> m_bridge;
    QList<BrowserFillResult> m_reports;
    QStringList m_served;
    const QString m_text
        = QStringLiteral("  Line one,  spaced\n\nLine «three» 🙂 — ok\t<b>not bold</b> & \"quoted\"  ");
    const QList<File> m_files { { QStringLiteral("card one.png"), QStringLiteral("image/png"),
                                    randomBytes(300 * 1024) },
        { QStringLiteral("clip.mp4"), QStringLiteral("video/mp4"), randomBytes(1500 * 1024 + 7) },
        { QStringLiteral("empty.jpg"), QStringLiteral("image/jpeg"), randomBytes(1) } };
};

} // namespace

TEST_F(BrowserExtensionTest, FillsTheComposerAndReportsWithoutPostingByItself)
{
    const BrowserJob& job = m_bridge->createJob(composerJob(QStringLiteral("/composer?fill=1")));
    const QString id = job.id;
    open(QStringLiteral("/composer?fill=1"));
    ASSERT_TRUE(waitUntil([this] { return !m_reports.isEmpty(); }, browserLimit)) << "no report";
    EXPECT_EQ(m_served, QStringList { id });
    const BrowserFillResult& report = m_reports.front();
    EXPECT_EQ(report.jobId, id);
    EXPECT_EQ(report.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(report.status, BrowserFillStatus::filled);
    EXPECT_TRUE(report.textFilled);
    EXPECT_EQ(report.mediaFilled, 3);
    EXPECT_EQ(report.post, BrowserPostState::none);
    EXPECT_EQ(report.automatic, BrowserAutomaticState::notSupported);
    EXPECT_TRUE(waitUntil([] { return Browser::instance().lastPage().fill == u"reported-200"; }, browserLimit));

    // Without automatic posting nothing went up until the person pressed Post.
    drainEvents();
    EXPECT_TRUE(Browser::instance().posted().isEmpty());
    Browser::instance().queue({ { "press", true } });
    ASSERT_TRUE(waitUntil([] { return !Browser::instance().posted().isEmpty(); }, browserLimit));
    expectThePageReceivedTheJob(Browser::instance().posted().front());
    EXPECT_EQ(m_reports.size(), 1);
}

TEST_F(BrowserExtensionTest, PostsByItselfWhenTheJobAllowsItAndReportsTheCountdownThenThePost)
{
    BrowserJobInput input = composerJob(QStringLiteral("/composer?auto=1"));
    input.autoPost = true;
    const QString id = m_bridge->createJob(std::move(input)).id;
    open(QStringLiteral("/composer?auto=1"));
    ASSERT_TRUE(waitUntil([this] { return m_reports.size() >= 2; }, browserLimit)) << "reports: " << m_reports.size();
    EXPECT_EQ(m_reports[0].jobId, id);
    EXPECT_EQ(m_reports[0].automatic, BrowserAutomaticState::countdown);
    EXPECT_EQ(m_reports[0].post, BrowserPostState::none);
    EXPECT_EQ(m_reports[1].jobId, id);
    EXPECT_EQ(m_reports[1].post, BrowserPostState::confirmed);
    EXPECT_EQ(m_reports[1].mediaFilled, 3);
    ASSERT_EQ(Browser::instance().posted().size(), 1);
    expectThePageReceivedTheJob(Browser::instance().posted().front());
}

TEST_F(BrowserExtensionTest, NeverFillsAPageOutsideTheJobsHosts)
{
    BrowserJobInput input = composerJob(QStringLiteral("/composer?other=1"));
    input.hosts = { QStringLiteral("www.tumblr.com"), QStringLiteral("tumblr.com") };
    input.autoPost = true;
    m_bridge->createJob(std::move(input));
    open(QStringLiteral("/composer?other=1"));
    ASSERT_TRUE(waitUntil([] { return Browser::instance().lastPage().fill == u"not-my-host"; }, browserLimit))
        << Browser::instance().lastPage().fill.toStdString();
    EXPECT_EQ(Browser::instance().lastPage().textLength, QStringLiteral("0"));
    EXPECT_TRUE(m_reports.isEmpty());
    EXPECT_TRUE(Browser::instance().posted().isEmpty());
}

TEST_F(BrowserExtensionTest, TheJobOfAClosedSheetIsNeitherFetchedNorFilled)
{
    const QString id = m_bridge->createJob(composerJob(QStringLiteral("/composer?closed=1"))).id;
    // The sheet closes before the page asks: the extension finds no job and fills nothing.
    m_bridge->clearJob(id);
    open(QStringLiteral("/composer?closed=1"));
    ASSERT_TRUE(waitUntil([] { return Browser::instance().lastPage().fill == u"no-job"; }, browserLimit))
        << Browser::instance().lastPage().fill.toStdString();
    EXPECT_TRUE(m_served.isEmpty());
    EXPECT_TRUE(m_reports.isEmpty());
    EXPECT_EQ(Browser::instance().lastPage().textLength, QStringLiteral("0"));
}
