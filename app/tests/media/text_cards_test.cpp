#include "media/text_cards.h"

#include "adapters/builtin_adapters.h"
#include "media/text_card_selection.h"
#include "platform/app_storage.h"
#include "platform/media_library.h"

#include "data_folder.h"
#include "test_photos.h"
#include "wait_for.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace pelmora {
namespace text_cards_tests {

using testing::waitForTask;

/// A text-only post to an Instagram and a Mastodon account, over a data folder of the test's own.
class TextCardsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        storage = waitForTask(openAppStorage(folder.path()));
        mediaFolder
            = MediaFolder { storage, std::make_shared<MediaLibrary>(storage), std::make_shared<UnusedRenditions>() };
        for (const auto& [id, network] : { std::pair { "gram", "instagram" }, std::pair { "toot", "mastodon" } }) {
            ConnectedAccount account;
            account.id = QString::fromLatin1(id);
            account.platformId = QString::fromLatin1(network);
            account.tier = PlatformTier::openApi;
            account.displayName = QStringLiteral("Ada");
            account.handle = QStringLiteral("@ada");
            account.createdAt = DateTime::utc(2026, 12, 1);
            networks.insert(account.id, TargetNetwork { account, builtinRegistry()->byId(account.platformId) });
            PostTarget target;
            target.accountId = account.id;
            post.targets.append(target);
        }
        post.id = QStringLiteral("post-1");
        post.text = QStringLiteral("Words for everyone\n\n#tag");
        settings.textCards = true;
    }

    Post attach(const Post& p) { return waitForTask(attachTextCards(mediaFolder, networks, p, settings)); }

    const MediaAttachment* cardOf(const Post& p, const QString& accountId) const
    {
        const auto target = p.targetFor(accountId);
        if (!target || !target->overrides.mediaIds || target->overrides.mediaIds->size() != 1)
            return nullptr;
        return mediaById(p, target->overrides.mediaIds->first());
    }

    bool stored(const MediaAttachment& m) const { return QFileInfo::exists(m.path); }

    testing::DataFolder folder;
    std::shared_ptr<AppStorage> storage;
    MediaFolder mediaFolder;
    TargetNetworks networks;
    Post post;
    AppSettings settings;
};

TEST_F(TextCardsTest, OnlyNetworksThatNeedAPictureGetACardUnlessEveryNetworkIsOn)
{
    const Post out = attach(post);
    const MediaAttachment* card = cardOf(out, QStringLiteral("gram"));
    ASSERT_TRUE(card);
    EXPECT_FALSE(cardOf(out, QStringLiteral("toot")));
    EXPECT_EQ(card->width, 1080);
    EXPECT_EQ(card->height, 1350);
    EXPECT_EQ(card->altText, QStringLiteral("Words for everyone"));
    EXPECT_TRUE(card->generated);
    EXPECT_FALSE(card->derivedFrom);
    EXPECT_EQ(textCardParametersOf(*card)->value("platform", ""), "instagram");
    EXPECT_EQ(textCardParametersOf(*card)->value("font", ""), "original");
    const auto info = testing::identify(waitForTask(storage->readMedia(card->path)));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->format, QStringLiteral("JPEG"));
    EXPECT_EQ(info->height, 1350);

    settings.textCardEveryNetwork = true;
    const Post both = attach(post);
    ASSERT_TRUE(cardOf(both, QStringLiteral("gram")));
    const MediaAttachment* toot = cardOf(both, QStringLiteral("toot"));
    ASSERT_TRUE(toot);
    EXPECT_EQ(toot->width, 1080);
    EXPECT_EQ(toot->height, 1080);
}

TEST_F(TextCardsTest, ThePostsOwnChoiceOfEveryNetworkReachesTheCardsItsSaveMakes)
{
    const auto networkIdOf = [this](const QString& accountId) -> std::optional<QString> {
        return networks.contains(accountId) ? std::optional<QString>(networks[accountId].account.platformId)
                                            : std::nullopt;
    };
    // Off: the post is stored as it was.
    const Post plain = withTextCardChoices(post, false, networkIdOf, {}, {});
    EXPECT_EQ(plain.toJson(), post.toJson());
    const Post everywhere = withTextCardChoices(post, true, networkIdOf, {}, {});
    for (const auto& target : everywhere.targets)
        EXPECT_EQ(target.overrides.extra.value("textCardEveryNetwork", Json()), Json(true));
    const Post out = attach(everywhere);
    EXPECT_TRUE(cardOf(out, QStringLiteral("gram")));
    EXPECT_TRUE(cardOf(out, QStringLiteral("toot"))) << "the post asked for a card on every network";
}

TEST_F(TextCardsTest, ASecondPassRendersNothingAndOldCardsGoOnlyAfterTheSave)
{
    const Post first = attach(post);
    const MediaAttachment card = *cardOf(first, QStringLiteral("gram"));
    const Post again = attach(first);
    ASSERT_TRUE(cardOf(again, QStringLiteral("gram")));
    EXPECT_EQ(cardOf(again, QStringLiteral("gram"))->id, card.id);
    EXPECT_EQ(again.media.size(), 1);
    EXPECT_TRUE(mediaFolder.unused->media().isEmpty());

    Post changed = again;
    changed.text = QStringLiteral("Other words");
    const Post redone = attach(changed);
    const MediaAttachment* fresh = cardOf(redone, QStringLiteral("gram"));
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->id, card.id);
    EXPECT_EQ(redone.media.size(), 1);
    ASSERT_EQ(mediaFolder.unused->media().size(), 1);
    EXPECT_EQ(mediaFolder.unused->media().first().id, card.id);
    EXPECT_TRUE(stored(card)) << "the old card's file stays until the post that drops it is saved";
    waitForTask(mediaFolder.unused->discard(storage));
    EXPECT_FALSE(stored(card));
}

TEST_F(TextCardsTest, TurningCardsOffGivesEveryTargetItsOwnListBack)
{
    Post withList = post;
    PostTarget gram = *withList.targetFor(QStringLiteral("gram"));
    gram.overrides.mediaIds = QStringList {};
    withList = withList.withTarget(gram);
    const Post carded = attach(withList);
    const auto cardTarget = carded.targetFor(QStringLiteral("gram"));
    ASSERT_TRUE(cardTarget->overrides.mediaIds);
    ASSERT_EQ(cardTarget->overrides.mediaIds->size(), 1);
    EXPECT_TRUE(cardTarget->overrides.extra.contains("textCardReplacedMediaIds"));

    settings.textCards = false;
    const Post plain = attach(carded);
    EXPECT_TRUE(plain.media.isEmpty());
    const auto restored = plain.targetFor(QStringLiteral("gram"));
    EXPECT_EQ(restored->overrides.mediaIds, QStringList {});
    EXPECT_FALSE(restored->overrides.extra.contains("textCardReplacedMediaIds"));
    EXPECT_EQ(mediaFolder.unused->media().size(), 1);
}

TEST_F(TextCardsTest, APostWithItsOwnPhotoGetsNoCard)
{
    Post withPhoto = post;
    withPhoto.media
        = { waitForTask(mediaFolder.library->importBytes(testing::jpegPhoto(64, 48), QStringLiteral("a.jpg"))) };
    const Post out = attach(withPhoto);
    EXPECT_EQ(out.media.size(), 1);
    EXPECT_FALSE(out.targetFor(QStringLiteral("gram"))->overrides.mediaIds);
}

// Which targets of a pass may get a new card: only those still to be published, and of them only the
// accounts the run names.
struct PassCase {
    const char* name;
    TargetStatus status;
    std::optional<QSet<QString>> onlyAccountIds;
    bool card;
};

const PassCase passCases[] = {
    { "pending, every account", TargetStatus::pending, std::nullopt, true },
    { "pending, named in the run", TargetStatus::pending, QSet<QString> { QStringLiteral("gram") }, true },
    { "pending, left out of the run", TargetStatus::pending, QSet<QString> { QStringLiteral("toot") }, false },
    { "failed, to be tried again", TargetStatus::failed, std::nullopt, true },
    { "published already", TargetStatus::published, std::nullopt, false },
    { "handed off already", TargetStatus::handedOff, std::nullopt, false },
    { "skipped", TargetStatus::skipped, std::nullopt, false },
};

TEST_F(TextCardsTest, OnlyTargetsStillToPublishAndNamedByTheRunGetNewCards)
{
    for (const PassCase& c : passCases) {
        Post p = post;
        PostTarget gram = *p.targetFor(QStringLiteral("gram"));
        gram.status = c.status;
        p = p.withTarget(gram);
        TextCardPassOptions pass;
        pass.onlyAccountIds = c.onlyAccountIds;
        const Post out = waitForTask(attachTextCards(mediaFolder, networks, p, settings, std::nullopt, pass));
        EXPECT_EQ(cardOf(out, QStringLiteral("gram")) != nullptr, c.card) << c.name;
        EXPECT_EQ(out.media.size(), c.card ? 1 : 0) << c.name;
    }
}

TEST_F(TextCardsTest, ATargetThatWentOutKeepsTheCardItWentOutWith)
{
    Post first = attach(post);
    const MediaAttachment card = *cardOf(first, QStringLiteral("gram"));
    PostTarget gram = *first.targetFor(QStringLiteral("gram"));
    gram.status = TargetStatus::published;
    first = first.withTarget(gram);
    first.text = QStringLiteral("Words changed after it went out");
    const Post again = attach(first);
    ASSERT_TRUE(cardOf(again, QStringLiteral("gram")));
    EXPECT_EQ(cardOf(again, QStringLiteral("gram"))->id, card.id);
    EXPECT_EQ(again.media.size(), 1);
    EXPECT_TRUE(mediaFolder.unused->media().isEmpty());
    EXPECT_TRUE(stored(card));
}

TEST_F(TextCardsTest, ACancelledPassStopsAndLeavesTheStoredCardsAlone)
{
    const Post first = attach(post);
    const MediaAttachment card = *cardOf(first, QStringLiteral("gram"));
    const auto filesNow = [&card] { return QDir(QFileInfo(card.path).absolutePath()).entryList(QDir::Files).size(); };
    const auto before = filesNow();
    Post changed = first;
    changed.text = QStringLiteral("Other words");
    const auto signal = std::make_shared<CancellationSignal>();
    signal->cancel();
    TextCardPassOptions pass;
    pass.cancellation = signal;
    EXPECT_THROW(waitForTask(attachTextCards(mediaFolder, networks, changed, settings, std::nullopt, pass)),
        OperationCancelledException);
    EXPECT_EQ(filesNow(), before);
    EXPECT_TRUE(stored(card));
    EXPECT_TRUE(mediaFolder.unused->media().isEmpty());
}

} // namespace text_cards_tests
} // namespace pelmora
