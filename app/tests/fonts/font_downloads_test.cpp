/*
 * Tests the preview limiter on its own and then the notifier that stands between the interface and
 * the font services. The fixture wires the notifier to the local server and the virtual clock, and
 * records saved modes, registered families and arrived families in lists. A test that needs the
 * network calls allow() first. To overlap two operations, a test starts the second from the
 * server's callback while the first waits for its answer.
 */
#include "font_service.h"

#include "state/font_downloads.h"
#include "state/settings_notifier.h"

using namespace pelmora;
using namespace pelmora::testing;
using namespace std::chrono_literals;

namespace {

TEST(FontPreviewLimiting, TwentyStartsInAnySixtySeconds)
{
    VirtualTime time;
    FontPreviewLimiter limiter(time.clock());
    // Starts fall at 0, 1, ... 19 s, and the loop leaves the clock at 20 s.
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(limiter.tryStart()) << i;
        time.advance(1s);
    }
    EXPECT_FALSE(limiter.tryStart()); // 20 starts within the last 20 s
    time.advance(40s); // the first start is now exactly 60 s ago and no longer counts
    EXPECT_TRUE(limiter.tryStart());
    // The window now holds the starts at 1 to 19 s and the one at 60 s, twenty again.
    EXPECT_FALSE(limiter.tryStart());
}

class FontDownloads : public FontServiceTest {
protected:
    void SetUp() override
    {
        FontServiceTest::SetUp();
        storage = std::make_shared<IoStorage>(dir.path());
        settings = std::make_unique<SettingsNotifier>(AppSettings {}, [this](AppSettings s) -> QCoro::Task<void> {
            saved.push_back(s.fontDownloads);
            co_return;
        });
        // The values are matched to the services by position, so the empty braces have to stay in
        // their place between the two recording callbacks.
        FontDownloadsNotifier::Services services { storage, http, endpoints, time.clock(), isWholeFontFile, drawsAlways,
            [this](QByteArray, QString family) -> QCoro::Task<void> {
                registered << family;
                co_return;
            },
            {},
            [this](QString family) -> QCoro::Task<void> {
                arrived << family;
                co_return;
            } };
        notifier = std::make_unique<FontDownloadsNotifier>(services, settings.get());
    }

    void allow() { run(notifier->setMode(FontDownloadMode::on)); }

    std::shared_ptr<AppStorage> storage;
    std::unique_ptr<SettingsNotifier> settings;
    // Declared after `settings`, whose raw pointer it is given, so it is destroyed before it.
    std::unique_ptr<FontDownloadsNotifier> notifier;
    QList<FontDownloadMode> saved;
    QStringList registered;
    QStringList arrived;
};

TEST_F(FontDownloads, NothingReachesTheNetworkUntilThePersonAllowsIt)
{
    // Asking and refusing behave alike here: plan() throws, because its caller needs a result,
    // while opening the catalogue or a preview returns quietly without a request.
    for (FontDownloadMode mode : { FontDownloadMode::ask, FontDownloadMode::off }) {
        run(notifier->setMode(mode));
        EXPECT_FALSE(notifier->allowed());
        const auto e = failure<FontDownloadsNotAllowed>(notifier->plan(QStringLiteral("bricolage-grotesque")));
        EXPECT_EQ(e.message(), u"Font downloads are not allowed on this device");
        run(notifier->openCatalog());
        run(notifier->requestPreview(FontCatalogEntry {}));
        EXPECT_TRUE(server.requests().isEmpty());
        EXPECT_FALSE(notifier->state().catalog);
    }
    allow();
    EXPECT_EQ(saved.back(), FontDownloadMode::on);
    run(notifier->openCatalog());
    ASSERT_TRUE(notifier->state().catalog);
    EXPECT_EQ(notifier->state().catalog->rows.size(), 3);
    EXPECT_FALSE(notifier->state().catalogProblem);

    // A failed refresh adds a note but keeps the rows already shown.
    answers[QStringLiteral("/v1/fonts")] = Behaviour::reply(500);
    run(notifier->openCatalog(true));
    EXPECT_EQ(notifier->state().catalogProblem, u"Could not read the font list again, so this is the saved one.");
    EXPECT_EQ(notifier->state().catalog->rows.size(), 3);
}

TEST_F(FontDownloads, APreviewIsFetchedOnceAndKeptForNextTime)
{
    allow();
    answers[QStringLiteral("/fontsource/fonts/bricolage-grotesque@latest/latin-400-normal.ttf")]
        = Behaviour::reply(200, fontFixture(QStringLiteral("latin-400-normal.ttf")));
    run(notifier->openCatalog());
    // Copied out of the state, so the entry does not depend on a catalogue that later state
    // changes may replace.
    const FontCatalogEntry entry = notifier->state().catalog->rows.front();
    run(notifier->requestPreview(entry));
    run(notifier->requestPreview(entry));
    // The second request for the same entry is served without the network, and the family is
    // registered a single time as well.
    EXPECT_EQ(requestsTo(QStringLiteral("/fontsource/fonts/bricolage-grotesque@latest/latin-400-normal.ttf")), 1);
    // The name differs from the family's own, so a preview cannot be taken for the installed font.
    EXPECT_EQ(notifier->state().previews.value(entry.id), u"PELMORA font preview: bricolage-grotesque");
    EXPECT_EQ(readFontPreview(dir.path(), entry.id), fontFixture(QStringLiteral("latin-400-normal.ttf")));
    EXPECT_EQ(registered, QStringList({ QStringLiteral("PELMORA font preview: bricolage-grotesque") }));
}

TEST_F(FontDownloads, AnInstallShowsItsProgressAndRunsOncePerFamily)
{
    allow();
    const FontInstallPlan plan = run(notifier->plan(QStringLiteral("bricolage-grotesque")));
    // One copy of the running installs for each state change, because the map is empty again by
    // the end.
    QList<QMap<QString, FontInstallProgress>> seen;
    QObject::connect(notifier.get(), &FontDownloadsNotifier::stateChanged, [&] { seen << notifier->state().installs; });
    bool secondDone = false;
    std::optional<DownloadedFont> second;
    // The second install of the same family starts while the first runs and is refused at once.
    server.whenReceived([&](const ReceivedRequest& r) {
        if (r.target.endsWith("latin-400-normal.ttf") && !secondDone) {
            // Set before the nested install, so a repeated request cannot start another one.
            secondDone = true;
            second = waitForTask(notifier->install(plan));
        }
    });
    const auto font = run(notifier->install(plan));
    ASSERT_TRUE(font);
    EXPECT_TRUE(secondDone);
    // The refusal is an empty result, not an exception, and it leaves the first install running.
    EXPECT_FALSE(second);
    EXPECT_TRUE(notifier->state().installs.isEmpty());
    ASSERT_GE(seen.size(), 3);
    // Progress is shown from the start, with 0 of 2 files, before one has arrived.
    EXPECT_EQ(seen.front().value(QStringLiteral("bricolage-grotesque")), (FontInstallProgress { 0, 2 }));
    EXPECT_EQ(listDownloadedFonts(dir.path()).size(), 1);
    EXPECT_TRUE(notifier->licenseOf(*font)->startsWith(u"Copyright"_qs));
    // The pictures drawn without the family are drawn again once, before the install ends.
    EXPECT_EQ(arrived, QStringList { font->family });
}

// Deleting everything while a download runs: the download is stopped and waited for, so nothing it would
// have stored appears after the deletion, and the family stored before is gone with the rest.
TEST_F(FontDownloads, DeletingEverythingWaitsForTheRunningDownload)
{
    allow();
    const FontInstallPlan plan = run(notifier->plan(QStringLiteral("bricolage-grotesque")));
    ASSERT_TRUE(run(notifier->install(plan)));
    // A file the person imported, placed beside the catalogue, which the deletion must not touch.
    QDir().mkpath(importedFontsDirectory(dir.path()));
    QFile mine(importedFontsDirectory(dir.path()) + u"/Mine.ttf");
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.close();

    // The bold file never arrives, so the second install is certain to be running when the
    // deletion starts.
    answers[u"/fontsource/fonts/bricolage-grotesque@5.3.0/latin-700-normal.ttf"_qs]
        = Behaviour::of(Behaviour::Mode::neverAnswer);
    // Holds the deletion started in the callback. It cannot be waited for there, since it waits
    // for the very install that is being run below.
    std::optional<QCoro::Task<void>> deleting;
    server.whenReceived([&](const ReceivedRequest& r) {
        if (r.target.endsWith("latin-700-normal.ttf") && !deleting)
            deleting.emplace(notifier->deleteAll());
    });
    EXPECT_EQ(run(notifier->install(plan)), std::nullopt); // cancelled: a quiet stop
    ASSERT_TRUE(deleting);
    run(std::move(*deleting));
    EXPECT_TRUE(listDownloadedFonts(dir.path()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(catalogFontsDirectory(dir.path())));
    EXPECT_TRUE(QFileInfo::exists(importedFontsDirectory(dir.path()) + u"/Mine.ttf"));
    // The permission is withdrawn too, and the saved mode goes back to asking.
    EXPECT_FALSE(notifier->allowed());
    EXPECT_EQ(saved.back(), FontDownloadMode::ask);
    EXPECT_TRUE(notifier->state().installs.isEmpty());
}

} // namespace
