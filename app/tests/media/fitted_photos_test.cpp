/*
 * Checks that photos a network would not take get a fitted copy, and that the copies are shared,
 * found again, replaced and removed as the post changes. The fixture imports one JPEG over a
 * million bytes and a post aimed at two Bluesky accounts and one Mastodon account. Fitting returns
 * a new post: copies follow the own photos in its media, and a target that needs one names it in
 * its overrides. Several tests feed a fitted post back in with another mode or other networks, and
 * count the files in the media folder to see that no stale copy stays behind.
 */
#include "media/fitted_photos.h"

#include "adapters/builtin_adapters.h"
#include "adapters/mastodon/mastodon_instance.h"
#include "platform/app_storage.h"
#include "platform/media_library.h"

#include "data_folder.h"
#include "wait_for.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QSize>

#include "noisy_photo.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::waitForTask;

using testing::noisyJpegOverBlueskyLimit;

// Encodes in memory, so the tests can import a small JPEG without a file on disk.
QByteArray jpegOf(const QImage& image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(image);
    return out;
}

// The id doubles as the display name, and no config is set. A test that needs server rules fills
// in config itself before it registers the account.
ConnectedAccount accountOn(const QString& id, const QString& network)
{
    ConnectedAccount account;
    account.id = id;
    account.platformId = network;
    account.tier = PlatformTier::openApi;
    account.displayName = id;
    account.createdAt = DateTime::utc(2026, 12, 1);
    return account;
}

/// The step's own inputs over a temporary data folder: no service container.
class FittedPhotosTest : public ::testing::Test {
protected:
    // Storage has to be open before the media library is built on it, and the library before the
    // photo is imported. A fatal failure in here makes GoogleTest skip the test body, so the tests
    // can rely on everything below.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        storage = waitForTask(openAppStorage(folder.path()));
        media = MediaFolder { storage, std::make_shared<MediaLibrary>(storage) };
        // Two accounts on one network and one on another: the first pair shows that a copy is
        // shared, the third that a network which takes the photo gets none.
        for (const auto& [id, network] :
            { std::pair { "sky-1", "bluesky" }, std::pair { "sky-2", "bluesky" }, std::pair { "toot", "mastodon" } })
            addNetwork(accountOn(QString::fromLatin1(id), QString::fromLatin1(network)));
        photo = waitForTask(media.library->importBytes(noisyJpegOverBlueskyLimit(), QStringLiteral("beach.jpg")));
        photo.altText = QStringLiteral("Waves at dusk");
        // The tests expect a Bluesky copy of at most 1,000,000 bytes. A smaller source could pass
        // as it is, and then they would have no copy to look at.
        ASSERT_GT(photo.sizeBytes, 1'000'000);
    }

    // Builds a fresh post on each call, with the targets in the order sky-1, sky-2, toot. Tests
    // that index targets rely on that order. No target has overrides yet, so they all start out
    // with the post's own photo.
    Post post() const
    {
        Post p;
        p.id = QStringLiteral("post-1");
        p.text = QStringLiteral("At the beach");
        p.media = { photo };
        for (const char* id : { "sky-1", "sky-2", "toot" }) {
            PostTarget target;
            target.accountId = QString::fromLatin1(id);
            p.targets.append(target);
        }
        return p;
    }

    // The key is the account id, not the network, so the two Bluesky accounts have an entry each.
    // Looks up the adapter in the registry, which is set where it is declared and so is ready
    // before SetUp runs.
    void addNetwork(const ConnectedAccount& account)
    {
        networks.insert(account.id, TargetNetwork { account, registry->byId(account.platformId) });
    }

    static AppSettings settingsWith(PhotoFitMode mode)
    {
        AppSettings settings;
        settings.photoFit = mode;
        return settings;
    }

    // Runs the step with the networks as they stand at the call, so a test can change them between
    // two calls. The mode is the one setting that differs from the defaults.
    QCoro::Task<Post> fittedPost(Post post, PhotoFitMode mode) const
    {
        return attachFittedPhotos(media, networks, std::move(post), settingsWith(mode));
    }

    // Counts originals and copies alike: after SetUp there is one file, with one fitted copy there
    // are two.
    QStringList mediaFiles() const { return QDir(storage->root() + QStringLiteral("/media")).entryList(QDir::Files); }

    // Declared before the storage, so it is destroyed after it: members go in reverse order.
    testing::DataFolder folder;
    std::shared_ptr<AppStorage> storage;
    MediaFolder media;
    std::shared_ptr<AdapterRegistry> registry = builtinRegistry();
    TargetNetworks networks;
    MediaAttachment photo;
};

// The first pass makes one copy for two accounts, and the second pass, given the first one's
// result, must find that copy again instead of making another.
TEST_F(FittedPhotosTest, NetworksWithTheSameFitShareOneCopyThatIsFoundAgain)
{
    const Post fitted = waitForTask(fittedPost(post(), PhotoFitMode::pad));
    ASSERT_EQ(fitted.media.size(), 2);
    const MediaAttachment& copy = fitted.media[1];
    EXPECT_TRUE(copy.extras->generated);
    EXPECT_EQ(copy.extras->derivedFrom, photo.id);
    // The key comes from the network's media rules and the mode, not from the account. Both
    // Bluesky targets therefore ask for the same key and can share a copy.
    EXPECT_EQ(copy.extras->fitKey,
        PhotoFit::fromRules(registry->byId(QStringLiteral("bluesky"))->descriptor().media).keyFor(PhotoFitMode::pad));
    EXPECT_EQ(copy.fileName, QStringLiteral("beach (fitted).jpg"));
    EXPECT_EQ(copy.altText, photo.altText);
    EXPECT_LE(copy.sizeBytes, 1'000'000);
    EXPECT_EQ(QFile(copy.path).size(), copy.sizeBytes);
    ASSERT_TRUE(copy.width && copy.height);
    // The source's 4:3 shape is kept, about 1.333, even in pad mode: here the copy only has to
    // lose bytes, not change shape.
    EXPECT_NEAR(static_cast<double>(*copy.width) / *copy.height, 2000.0 / 1500.0, 0.01);
    // Both Bluesky accounts get the one copy; Mastodon takes the photo as it is.
    EXPECT_EQ(fitted.targetFor(QStringLiteral("sky-1"))->overrides->mediaIds, QStringList { copy.id });
    EXPECT_EQ(fitted.targetFor(QStringLiteral("sky-2"))->overrides->mediaIds, QStringList { copy.id });
    // No list at all, as opposed to an empty one, means the target uses the post's own media.
    EXPECT_FALSE(fitted.targetFor(QStringLiteral("toot"))->overrides->mediaIds);
    EXPECT_EQ(mediaFiles().size(), 2);

    // Saved again unchanged: found under its key, nothing made or deleted.
    Post edited = fitted;
    // The alt text is no part of the key. The same copy must come back under its old id, yet carry
    // the new words.
    edited.media[0].altText = QStringLiteral("Waves at night");
    const Post again = waitForTask(fittedPost(edited, PhotoFitMode::pad));
    ASSERT_EQ(again.media.size(), 2);
    EXPECT_EQ(again.media[1].id, copy.id);
    EXPECT_EQ(again.media[1].altText, QStringLiteral("Waves at night"));
    EXPECT_EQ(mediaFiles().size(), 2);
}

// Each step starts from the post the previous one returned, because the old copies are known from
// that post's media list.
TEST_F(FittedPhotosTest, AnotherModeMakesNewCopiesAndOffTakesThemAway)
{
    const Post padded = waitForTask(fittedPost(post(), PhotoFitMode::pad));
    ASSERT_EQ(padded.media.size(), 2);
    // Kept apart because the cropped post no longer names this file, and its removal is checked
    // below.
    const QString padCopy = padded.media[1].path;

    const Post cropped = waitForTask(fittedPost(padded, PhotoFitMode::crop));
    ASSERT_EQ(cropped.media.size(), 2);
    EXPECT_NE(cropped.media[1].id, padded.media[1].id);
    EXPECT_FALSE(QFile::exists(padCopy));
    // The key begins with the mode, which is why a pad copy is never taken for a crop copy.
    EXPECT_TRUE(cropped.media[1].extras->fitKey->startsWith(QStringLiteral("crop|")));

    const Post off = waitForTask(fittedPost(cropped, PhotoFitMode::off));
    ASSERT_EQ(off.media.size(), 1);
    EXPECT_EQ(off.media[0].id, photo.id);
    for (const auto& target : off.targets)
        EXPECT_FALSE(target.overrides->mediaIds) << target.accountId.toStdString();
    // The one file left is the imported photo: turning fitting off deletes copies, never sources.
    EXPECT_EQ(mediaFiles().size(), 1);
}

// A target whose account was removed, or whose network has no adapter, is missing from the networks the
// caller gathers: it goes back to its sources, and its old copy's file goes when no one else uses it.
TEST_F(FittedPhotosTest, ATargetMissingFromTheNetworksKeepsItsSources)
{
    const Post fitted = waitForTask(fittedPost(post(), PhotoFitMode::pad));
    ASSERT_EQ(fitted.media.size(), 2);
    // Both ways to lose a network are covered: sky-2 has no entry at all, while sky-1 keeps its
    // entry with a null adapter. With neither left to use the copy, it leaves the post and its
    // file is deleted.
    networks.remove(QStringLiteral("sky-2"));
    networks[QStringLiteral("sky-1")].adapter.reset();
    const Post again = waitForTask(fittedPost(fitted, PhotoFitMode::pad));
    ASSERT_EQ(again.media.size(), 1);
    for (const auto& target : again.targets)
        EXPECT_FALSE(target.overrides->mediaIds) << target.accountId.toStdString();
    EXPECT_EQ(mediaFiles().size(), 1);
}

// Works on hand-made attachments that all point at the one imported file, since only ids and
// extras matter here. Copies made for fitting go, including videos made from a GIF and shrunk
// videos, while a generated audio file stays.
TEST_F(FittedPhotosTest, RemovingCopiesGivesTargetsTheirSources)
{
    Post p = post();
    MediaAttachment second = photo;
    second.id = QStringLiteral("own-2");
    MediaAttachment fittedCopy = photo;
    fittedCopy.id = QStringLiteral("fit-1");
    fittedCopy.extras.edit().generated = true;
    fittedCopy.extras.edit().derivedFrom = photo.id;
    fittedCopy.extras.edit().fitKey = QStringLiteral("pad|||||");
    // The variants start from an earlier attachment, so they inherit its generated flag and keep
    // its source unless that is set again. The audio one therefore still derives from the photo.
    MediaAttachment gifVideo = fittedCopy;
    gifVideo.id = QStringLiteral("gifv");
    gifVideo.extras.edit().derivedFrom = QStringLiteral("own-2");
    gifVideo.extras.edit().fitKey = QStringLiteral("gifVideo|pad|||||v1");
    // A copy of a copy: it was rendered from gifv, but derivedFrom names own-2, so a target that
    // used it goes back to own-2 and not to another copy.
    MediaAttachment shrunk = fittedCopy;
    shrunk.id = QStringLiteral("shrunk-1");
    shrunk.extras.edit().derivedFrom = QStringLiteral("own-2");
    shrunk.extras.edit().fitKey = QStringLiteral("shrunk|gifv|100");
    shrunk.extras.edit().renderParameters = Json { { "kind", "shrunkVideo" }, { "source", "gifv" } };
    MediaAttachment audio = fittedCopy;
    audio.id = QStringLiteral("audio-1");
    audio.extras.edit().fitKey = QStringLiteral("audio|x");
    audio.extras.edit().renderParameters = Json { { "kind", "audioTranscode" } };
    p.media = { photo, second, fittedCopy, gifVideo, shrunk, audio };
    // Three outcomes. The first list maps to the photo and own-2, which is all the own media in
    // order, so it is dropped. The second maps to the photo alone and must stay, or own-2 would
    // appear on that target. The story list is mapped the same way and stays.
    p.targets[0].overrides.edit().mediaIds = QStringList { QStringLiteral("fit-1"), QStringLiteral("shrunk-1") };
    p.targets[1].overrides.edit().mediaIds = QStringList { QStringLiteral("fit-1") };
    p.targets[2].overrides.edit().storyMediaIds = QStringList { QStringLiteral("gifv") };

    const Post back = withoutFittedPhotos(p);
    QStringList ids;
    for (const auto& m : back.media)
        ids << m.id;
    EXPECT_EQ(ids, (QStringList { photo.id, QStringLiteral("own-2"), QStringLiteral("audio-1") }));
    // Back to the own media in order: the override goes; a list that left one out stays.
    EXPECT_FALSE(back.targets[0].overrides->mediaIds);
    EXPECT_EQ(back.targets[1].overrides->mediaIds, QStringList { photo.id });
    EXPECT_EQ(back.targets[2].overrides->storyMediaIds, QStringList { QStringLiteral("own-2") });
    // Nothing to remove: the very same post.
    const Post plain = post();
    EXPECT_EQ(withoutFittedPhotos(plain).media.size(), 1);
}

// A picture the uploads cannot clean of its location (here a TIFF) goes out as a fitted JPEG, even to a
// server that lists its type and sets no limit it breaks; a cleanable photo within the limits stays.
TEST_F(FittedPhotosTest, APictureThatCannotBeCleanedGoesAsAFittedJpeg)
{
    MastodonInstanceProfile profile;
    profile.instance = QStringLiteral("https://social.example");
    profile.domain = QStringLiteral("social.example");
    profile.software = QStringLiteral("mastodon");
    profile.supportedMimeTypes = { QStringLiteral("image/jpeg"), QStringLiteral("image/tiff") };
    ConnectedAccount tiffServer = accountOn(QStringLiteral("tiff-toot"), QStringLiteral("mastodon"));
    // The config has to be in place before the account is registered, as the fitting step reads
    // the account from the networks.
    tiffServer.config = profile.toConfig();
    addNetwork(tiffServer);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(200, 120, 40));
    QByteArray tiff;
    QBuffer buffer(&tiff);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(QImageWriter(&buffer, "tiff").write(picture));
    MediaAttachment scan = waitForTask(media.library->importBytes(tiff, QStringLiteral("scan.tiff")));
    ASSERT_EQ(scan.mimeType, QStringLiteral("image/tiff"));
    scan.altText = QStringLiteral("A scanned letter");
    MediaAttachment small = waitForTask(media.library->importBytes(jpegOf(picture), QStringLiteral("small.jpg")));

    Post p;
    p.id = QStringLiteral("post-tiff");
    p.text = QStringLiteral("A letter");
    p.media = { scan, small };
    PostTarget target;
    target.accountId = tiffServer.id;
    p.targets = { target };
    const auto adapter = registry->byId(QStringLiteral("mastodon"));
    const PhotoFit fit = adapter->photoFit(tiffServer, PostVariant {});
    // Proves that the server's own rules find nothing wrong with the TIFF. The copy expected below
    // can then only come from the need to remove the location.
    ASSERT_TRUE(fit.problemsOf(scan).isEmpty());

    const Post fitted = waitForTask(fittedPost(p, PhotoFitMode::pad));
    // The two sources keep their places and the copy is appended, so it is at index 2. The small
    // JPEG gets none.
    ASSERT_EQ(fitted.media.size(), 3);
    const MediaAttachment& copy = fitted.media[2];
    EXPECT_EQ(copy.extras->derivedFrom, scan.id);
    EXPECT_EQ(copy.mimeType, QStringLiteral("image/jpeg"));
    EXPECT_EQ(copy.fileName, QStringLiteral("scan (fitted).jpg"));
    EXPECT_EQ(copy.altText, scan.altText);
    // Only the format changes: a picture within the limits keeps its pixel size.
    EXPECT_EQ(QImage(copy.path).size(), QSize(64, 48));
    // Once one item is replaced, the target's list has to name them all. The copy takes the scan's
    // place, so the order of the pictures is kept.
    EXPECT_EQ(fitted.targets[0].overrides->mediaIds, (QStringList { copy.id, small.id }));
}

// The aspects are width over height: 0.5625 is 9:16 and 0.8 is 4:5. Instagram's depends on the
// placement in the variant's extra data, and a network without a full frame gives no value.
TEST(FullFrame, AspectsAndNames)
{
    PostVariant feed;
    PostVariant story;
    story.extra = Json { { "placement", "story" } };
    EXPECT_EQ(fullFrameAspect(QStringLiteral("tiktok"), feed), 0.5625);
    EXPECT_EQ(fullFrameAspect(QStringLiteral("instagram"), feed), 0.8);
    EXPECT_EQ(fullFrameAspect(QStringLiteral("instagram"), story), 0.5625);
    EXPECT_FALSE(fullFrameAspect(QStringLiteral("bluesky"), feed));

    MediaAttachment source;
    source.id = QStringLiteral("id-1");
    source.fileName = QStringLiteral("beach.heic");
    // The extension follows the type of the copy, not that of the source.
    EXPECT_EQ(fittedName(source, QStringLiteral("image/jpeg")), QStringLiteral("beach (fitted).jpg"));
    // A leading dot does not start an extension here. Cutting at it would leave an empty name
    // before the suffix.
    source.fileName = QStringLiteral(".hidden");
    EXPECT_EQ(fittedName(source, QStringLiteral("image/png")), QStringLiteral(".hidden (fitted).png"));
    // Without a file name the attachment's id stands in, so the copy still gets a usable name.
    source.fileName.reset();
    EXPECT_EQ(fittedName(source, QStringLiteral("image/png")), QStringLiteral("id-1 (fitted).png"));
}

} // namespace
} // namespace pelmora
