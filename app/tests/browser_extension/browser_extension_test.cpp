// The browser bridge against a real browser: Debian's Chromium, headless, with the test extension under
// extension/ loaded. The extension pairs with the code the bridge shows, fetches the job, fills a composer
// page served here on loopback with the job's text, title, tags and media, presses Post when the job allows it
// and reports; the test checks what the page received (the text verbatim, every file byte for byte) and the
// reports the bridge took. Chromium starts once for the whole executable.

#include "test_browser.h"
#include "wait_for.h"

#include "platform/browser_bridge_protocol.h"
#include "platform/io_browser_bridge.h"
#include "storage/secret_store.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace pelmora;
using namespace pelmora::testing;

namespace {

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
        ASSERT_TRUE(pairTheExtension(m_bridge->startPairing(), m_bridge->port(), [this] {
            return !m_bridge->pairedBrowsers().isEmpty();
        })) << "the extension did not pair";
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
