// The description written in the alt-text dialog, read back from the AT Protocol reference PDS: the
// record's image embed carries it as "alt".
#include "adapters/bluesky/bluesky_adapter.h"

#include "described_media.h"
#include "http_fixture.h"
#include "pds_harness.h"
#include "test_photos.h"

#include <gtest/gtest.h>

#include <map>

namespace pelmora {
namespace {

class BlueskyAltText : public testing::HttpTest {
protected:
    void SetUp() override
    {
        HttpTest::SetUp();
        pds = std::make_unique<testing::PdsHarness>(QStringList { QStringLiteral("alice") });
        ASSERT_TRUE(pds->failure().empty()) << pds->failure();
    }
    void TearDown() override
    {
        pds.reset();
        HttpTest::TearDown();
    }
    std::shared_ptr<AdapterContext> makeContext()
    {
        AdapterContextOptions options;
        options.clock = time.clock();
        const auto files = this->files;
        return std::make_shared<AdapterContext>(
            nullptr, http, nullptr, StatusCallback {},
            [files](const MediaAttachment& m) -> QCoro::Task<QByteArray> { co_return files->at(m.id); },
            std::move(options));
    }

    BlueskyAdapter adapter { BlueskyAdapterOptions {
        QUrl(QStringLiteral("https://bsky.invalid")), QUrl(QStringLiteral("https://video.invalid")), {} } };
    std::shared_ptr<std::map<QString, QByteArray>> files = std::make_shared<std::map<QString, QByteArray>>();
    std::unique_ptr<testing::PdsHarness> pds;
};

TEST_F(BlueskyAltText, TheRecordCarriesTheDescriptionAsAlt)
{
    auto context = makeContext();
    const ConnectInput input = { { QStringLiteral("identifier"), pds->account(0).handle },
        { QStringLiteral("app_password"), pds->account(0).appPassword },
        { QStringLiteral("service"), pds->url().toString() } };
    const ConnectResult connected = run(adapter.connect(PlatformTier::openApi, input, *context));

    const QByteArray bytes = testing::jpegPhoto(320, 240);
    MediaAttachment photo;
    photo.id = QStringLiteral("heron");
    photo.mimeType = QStringLiteral("image/jpeg");
    photo.sizeBytes = bytes.size();
    photo.width = 320;
    photo.height = 240;
    (*files)[photo.id] = bytes;
    PostVariant variant;
    variant.text = QStringLiteral("At the pond");
    variant.media = { testing::describedThroughTray(photo) };

    const PublishResult result = run(adapter.publishSettled(variant, connected.account, connected.secrets, *context));
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    const Json stored = pds->command({ { "cmd", "listRecords" }, { "did", pds->account(0).did } });
    ASSERT_EQ(stored.size(), 1u);
    const Json& images = stored[0]["value"]["embed"]["images"];
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0]["alt"], testing::savedDescription.toStdString());
}

} // namespace
} // namespace pelmora
