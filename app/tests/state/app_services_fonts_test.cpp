/*
 * Checks where a service container looks for fonts, how consent to font downloads is kept as a
 * setting, that a font file saved in the storage folder is registered once start-up work has
 * ended, and that a font a render lacks is offered on a banner. The container tests share a
 * fixture that opens storage on a temporary folder, and its build() creates a container over that
 * storage with in-memory secrets and silent notifications. Those tests let background work end
 * before they dispose a container. The banner test uses no container.
 */
#include "state/app_services.h"

#include "media/custom_fonts.h"
#include "media/font_storage.h"
#include "platform/app_storage.h"
#include "platform/notification_service.h"
#include "state/font_downloads.h"
#include "state/render_warning_banner.h"
#include "storage/secret_store.h"

#include "data_folder.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

class QuietNotifications final : public NotificationService {
public:
    QuietNotifications()
        : NotificationService(nullptr)
    { }
    QCoro::Task<void> cancelPostNotifications(QString, QStringList) override { co_return; }
    QCoro::Task<void> show(QString, QString, QString, QString, bool) override { co_return; }
};

class AppServicesFonts : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        storage = testing::waitForTask(openAppStorage(folder.path()));
    }

    // An empty optional leaves the endpoints to the container, which then takes
    // FontEndpoints::standard(). The secret store is new on every call while the storage is the
    // fixture's, so documents outlive a container and secrets do not.
    std::shared_ptr<AppServices> build(std::optional<FontEndpoints> endpoints)
    {
        AppServices::Options o;
        o.storage = storage;
        o.keychain = std::make_shared<InMemorySecretStore>();
        o.notifications = std::make_shared<QuietNotifications>();
        o.fontEndpoints = std::move(endpoints);
        return testing::waitForTask(AppServices::create(false, o));
    }

    testing::DataFolder folder;
    std::shared_ptr<AppStorage> storage;
};

TEST_F(AppServicesFonts, TheFontServiceIsWhereTheContainerIsToldAndConsentIsItsSetting)
{
    const auto local = FontEndpoints::onHosts(
        QUrl(QStringLiteral("http://127.0.0.1:9")), QUrl(QStringLiteral("http://127.0.0.1:9")));
    ASSERT_TRUE(local);
    const auto services = build(local);
    ASSERT_TRUE(services->fontDownloads());
    EXPECT_EQ(services->fontDownloads()->endpoints().catalog, local->catalog);
    EXPECT_EQ(services->fontDownloads()->endpoints().files, local->files);
    EXPECT_EQ(services->fontDownloads()->endpoints().packages, local->packages);

    EXPECT_FALSE(services->fontDownloads()->allowed()) << "ask until the person allows it";
    testing::waitForTask(services->fontDownloads()->setMode(FontDownloadMode::on));
    EXPECT_EQ(services->settings().fontDownloads, FontDownloadMode::on);
    EXPECT_TRUE(services->fontDownloads()->allowed());
    // Reading the document through the storage, not through the container, proves that the choice
    // was written out as the string "on" and is not just held in memory.
    const auto stored = testing::waitForTask(storage->readJson(AppServices::settingsDocument));
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["fontDownloads"], "on");
    testing::waitForTask(services->backgroundWorkEnded());
    services->dispose();

    const auto standard = build(std::nullopt);
    EXPECT_EQ(standard->fontDownloads()->endpoints().catalog, FontEndpoints::standard().catalog);
    testing::waitForTask(standard->backgroundWorkEnded());
    standard->dispose();
}

TEST_F(AppServicesFonts, ImportedFontsAreRegisteredAtStart)
{
    QFile file(QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file has to be in the storage root before build(), because registration belongs to the
    // start. The alias is looked up after the background work has ended.
    ASSERT_TRUE(saveImportedFont(storage->root(), QStringLiteral("0190-serif.ttf"), file.readAll()));
    const auto services = build(std::nullopt);
    testing::waitForTask(services->backgroundWorkEnded());
    EXPECT_EQ(CustomFontRegistry::registeredAlias(QStringLiteral("Liberation Serif")),
        QStringLiteral("PELMORA font: Liberation Serif"));
    services->dispose();
}

TEST(MissingFontBanner, ADownloadedFontARenderLacksIsOfferedOnTheBanner)
{
    QTemporaryDir data;
    RenderWarningBannerState banner;
    const CaptionFont font { QStringLiteral("Banner Sans"), std::nullopt, std::nullopt,
        CatalogFontSource { QStringLiteral("banner-sans"), QStringLiteral("1.0.0"), 4096 } };
    // The banner is not passed to this call, so it is constructed first, and pending events are
    // drained before its offers are read. The size travels from the font's catalog source to the
    // label: 4096 bytes become "4 KB".
    EXPECT_FALSE(testing::waitForTask(prepareCaptionFontForRender(data.path(), font, QStringLiteral("the text card"))));
    testing::drainEvents();
    ASSERT_EQ(banner.offers().size(), 1);
    EXPECT_EQ(banner.offers()[0].family, QStringLiteral("Banner Sans"));
    EXPECT_EQ(banner.offers()[0].usage, QStringLiteral("the text card"));
    EXPECT_EQ(banner.offers()[0].catalogSourceId, QStringLiteral("banner-sans"));
    EXPECT_EQ(banner.offers()[0].sizeBytes, 4096);
    EXPECT_EQ(banner.downloadLabels(), QStringList { QStringLiteral("Download Banner Sans (4 KB)") });
}

} // namespace
} // namespace pelmora
