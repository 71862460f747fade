/*
 * Checks what renditionInputsOf gathers for a post: the folder to work in and one network entry
 * per usable account. The fixture stores two accounts and one large photo in the service
 * container, and post() builds posts in memory around that photo. waitForTask runs each
 * asynchronous call to its end, so the next step can rely on its result.
 */
#include "state/actions/derived_media.h"

#include "platform/media_library.h"
#include "services_fixture.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>

#include "noisy_photo.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::waitForTask;

using testing::noisyJpegOverBlueskyLimit;

/// The container's side of the renditions: what it gathers for the pipeline and the saved-post pass.
class DerivedMediaTest : public testing::ServicesTest {
protected:
    void SetUp() override
    {
        ServicesTest::SetUp();
        services = build(false);
        for (const auto& [id, network] : { std::pair { "sky-1", "bluesky" }, std::pair { "toot", "mastodon" } }) {
            ConnectedAccount account;
            account.id = QString::fromLatin1(id);
            account.platformId = QString::fromLatin1(network);
            account.tier = PlatformTier::openApi;
            account.displayName = account.id;
            account.createdAt = DateTime::utc(2026, 12, 1);
            waitForTask(services->accounts()->upsert(account));
        }
        photo = waitForTask(
            services->mediaLibrary()->importBytes(noisyJpegOverBlueskyLimit(), QStringLiteral("beach.jpg")));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so nothing runs against a
        // photo of a million bytes or less.
        ASSERT_GT(photo.sizeBytes, 1'000'000);
    }

    // Adds one target per id, in order, without dropping repeats or looking the account up, so a
    // test can ask for unknown and doubled targets.
    Post post(const QStringList& accountIds) const
    {
        Post p;
        p.id = QStringLiteral("post-1");
        p.text = QStringLiteral("At the beach");
        p.media = { photo };
        for (const QString& id : accountIds) {
            PostTarget target;
            target.accountId = id;
            p.targets.append(target);
        }
        return p;
    }

    std::shared_ptr<AppServices> services;
    MediaAttachment photo;
};

TEST_F(DerivedMediaTest, TheInputsHoldEveryTargetWithAnAccountAndAnAdapter)
{
    // Four targets go in and two entries come out: "gone" has no stored account and is left out,
    // and the second "sky-1" shares the entry of the first because entries are keyed by account
    // id.
    const RenditionInputs inputs = waitForTask(renditionInputsOf(services,
        post({ QStringLiteral("sky-1"), QStringLiteral("toot"), QStringLiteral("gone"), QStringLiteral("sky-1") })));
    EXPECT_EQ(inputs.folder.storage, services->storage());
    EXPECT_EQ(inputs.folder.library, services->mediaLibrary());
    ASSERT_EQ(inputs.networks.size(), 2);
    EXPECT_EQ(
        inputs.networks.value(QStringLiteral("sky-1")).adapter, services->registry()->byId(QStringLiteral("bluesky")));
    EXPECT_EQ(inputs.networks.value(QStringLiteral("toot")).account.platformId, QStringLiteral("mastodon"));
    EXPECT_FALSE(inputs.networks.contains(QStringLiteral("gone")));
}

} // namespace
} // namespace pelmora
