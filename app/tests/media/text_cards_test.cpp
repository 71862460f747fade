/*
 * Runs the text card pass against a real data folder and checks the post it returns, the stored
 * files and the warnings. Choices are written into a post by withTextCardChoices, attachTextCards
 * draws a JPEG for the targets that qualify and points their own media list at it, and
 * withoutTextCards undoes that. Each step returns a new post, and the tests feed one pass's result
 * into the next, because the cards in it carry the parameters that decide whether anything is
 * drawn again. Cards that a pass replaces are gathered in the fixture's unused renditions, and
 * their files stay until discard is called.
 */
#include "media/text_cards.h"

#include "media/card_design.h"

#include "adapters/builtin_adapters.h"
#include "media/pending_renditions.h"
#include "media/text_card_choices.h"
#include "media/text_card_selection.h"
#include "platform/app_storage.h"
#include "platform/media_library.h"
#include "util/completion.h"

#include "data_folder.h"
#include "test_photos.h"
#include "wait_for.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

namespace pelmora {
namespace text_cards_tests {

using testing::waitForTask;

/// A text-only post to an Instagram and a Mastodon account, over a data folder of the test's own.
class TextCardsTest : public ::testing::Test {
protected:
    // The storage has to be open before the media library is built on it. The two accounts differ
    // in what their network demands: Instagram needs a picture, Mastodon takes plain text. Targets
    // and lookups go by the account ids "gram" and "toot", not by the network ids.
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
        // The tag stands in a paragraph of its own, so a test can see that it stays out of the
        // card's alternative text.
        post.text = QStringLiteral("Words for everyone\n\n#tag");
        settings.textCards = true;
    }

    // Waits for a whole pass without render choices or pass options. It reads the fixture's
    // settings at the time of the call, so a test changes them first and then attaches.
    Post attach(const Post& p) { return waitForTask(attachTextCards(mediaFolder, networks, p, settings)); }

    NetworkOfAccount networkIdOf() const
    {
        // Captures a copy of the map, so the returned function does not depend on the fixture. An
        // unknown account gives an empty optional.
        return [networks = networks](const QString& accountId) -> std::optional<QString> {
            const auto it = networks.constFind(accountId);
            return it == networks.constEnd() ? std::nullopt : std::optional<QString>(it->account.platformId);
        };
    }

    // Takes the target's own media list as the sign of a card: it must exist and hold exactly one
    // id, otherwise the result is null. A list with a single photo of the person's would pass too,
    // so tests that mix photos and cards compare ids. The pointer is borrowed; keep the post in a
    // variable while using it, or copy the attachment.
    const MediaAttachment* cardOf(const Post& p, const QString& accountId) const
    {
        const auto target = p.targetFor(accountId);
        if (!target || !target->overrides->mediaIds || target->overrides->mediaIds->size() != 1)
            return nullptr;
        return mediaById(p, target->overrides->mediaIds->first());
    }

    // Looks at the disk and not at the post, so it can tell a card that was merely dropped from a
    // post from one whose file is deleted.
    bool stored(const MediaAttachment& m) const { return QFileInfo::exists(m.path); }

    // Members are destroyed in reverse order, so standing first the folder outlives the fixture's
    // hold on the storage inside it.
    testing::DataFolder folder;
    std::shared_ptr<AppStorage> storage;
    MediaFolder mediaFolder;
    TargetNetworks networks;
    Post post;
    AppSettings settings;
};

TEST_F(TextCardsTest, OnlyNetworksThatNeedAPictureGetACardUnlessThePostAsksForEveryNetwork)
{
    const Post out = attach(post);
    const MediaAttachment* card = cardOf(out, QStringLiteral("gram"));
    ASSERT_TRUE(card);
    EXPECT_FALSE(cardOf(out, QStringLiteral("toot")));
    EXPECT_EQ(card->width, 1080);
    EXPECT_EQ(card->height, 1350);
    EXPECT_EQ(card->altText, QStringLiteral("Words for everyone"));
    EXPECT_TRUE(card->extras->generated);
    // The card is made from words, so it is marked as generated but names no source media.
    EXPECT_FALSE(card->extras->derivedFrom);
    EXPECT_EQ(textCardParametersOf(*card)->value("platform", ""), "instagram");
    EXPECT_EQ(textCardParametersOf(*card)->value("font", ""), "original");
    // Reads the stored bytes back, since the width and height in the attachment are only what the
    // pass recorded.
    const auto info = testing::identify(waitForTask(storage->readMedia(card->path)));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->format, QStringLiteral("JPEG"));
    EXPECT_EQ(info->height, 1350);

    // With every network asked for, Mastodon gets a card as well, in its own size: 1080 by 1080
    // beside Instagram's 1080 by 1350.
    const Post both = attach(withTextCardChoices(post, true, networkIdOf(), {}, {}));
    ASSERT_TRUE(cardOf(both, QStringLiteral("gram")));
    const MediaAttachment* toot = cardOf(both, QStringLiteral("toot"));
    ASSERT_TRUE(toot);
    EXPECT_EQ(toot->width, 1080);
    EXPECT_EQ(toot->height, 1080);
}

// Every network is the post's own choice: the save writes the composer's choice (else the setting), and a
// post saved with it off stays off even while the setting is on.
struct EveryNetworkCase {
    const char* name;
    bool setting;
    std::optional<bool> composer; ///< none: the post was stored as it is, without a save from the composer
    bool mastodonCard;
};

// Instagram has no column because it gets a card in every row. The last row differs from the one
// above it in that nothing was ever saved; a missing choice counts as off, even with the setting
// on.
const EveryNetworkCase everyNetworkCases[] = {
    { "setting off, composer follows it", false, false, false },
    { "setting off, composer on", false, true, true },
    { "setting on, composer on", true, true, true },
    { "setting on, composer turned it off", true, false, false },
    { "setting on, post stored without the choice", true, std::nullopt, false },
};

TEST_F(TextCardsTest, ThePostsOwnChoiceOfEveryNetworkDecidesWhichNetworksGetACard)
{
    for (const EveryNetworkCase& c : everyNetworkCases) {
        settings.textCardEveryNetwork = c.setting;
        const Post saved = c.composer ? withTextCardChoices(post, *c.composer, networkIdOf(), {}, {}) : post;
        const Post out = attach(saved);
        EXPECT_TRUE(cardOf(out, QStringLiteral("gram"))) << c.name;
        EXPECT_EQ(cardOf(out, QStringLiteral("toot")) != nullptr, c.mastodonCard) << c.name;
        // Opened and saved again unchanged, it keeps what it had.
        const Post again = attach(
            withTextCardChoices(withoutTextCards(out), textCardEveryNetworkOfPost(out), networkIdOf(), {}, {}));
        // The choice was read from the post with cards and written to the post without them, so
        // this also fails if a pass loses the choice on the way.
        EXPECT_EQ(cardOf(again, QStringLiteral("toot")) != nullptr, c.mastodonCard) << c.name << ", saved again";
    }
}

TEST_F(TextCardsTest, TheStoredStyleAndEmphasisReachACardDrawnWithoutTheComposer)
{
    TextCardStyle style;
    style.textSize = 1.4;
    style.attribution = QStringLiteral("Ada, 1843");
    Post saved = withTextCardChoices(post, false, networkIdOf(), style, {});
    // The text changes after the choices are written, so it is the pass that must notice the
    // emphasis and set the flag.
    saved.text = QStringLiteral("Words with **weight**");
    const Post out = attach(saved);
    const MediaAttachment* card = cardOf(out, QStringLiteral("gram"));
    ASSERT_TRUE(card);
    EXPECT_TRUE(textCardStyleOf(*card) == style);
    // The asterisks are gone from the alternative text and the attribution follows on a line of
    // its own.
    EXPECT_EQ(card->altText, QStringLiteral("Words with weight\nAda, 1843"));
    // The flag belongs to the words and not to the card: Mastodon has no card here and still gets
    // it.
    for (const auto& target : out.targets)
        EXPECT_EQ(target.overrides->extra.value("emphasisMarkup", Json()), Json(true))
            << target.accountId.toStdString();

    // Words without emphasis take the flag off again; the same card style is kept.
    Post plainWords = out;
    // Starts from the post that already has the flag, so the pass must remove it and not just
    // leave it unset.
    plainWords.text = QStringLiteral("Plain words");
    const Post plain = attach(plainWords);
    ASSERT_TRUE(cardOf(plain, QStringLiteral("gram")));
    EXPECT_TRUE(textCardStyleOf(*cardOf(plain, QStringLiteral("gram"))) == style);
    for (const auto& target : plain.targets)
        EXPECT_FALSE(target.overrides->extra.contains("emphasisMarkup")) << target.accountId.toStdString();
}

TEST_F(TextCardsTest, ACardThatTakesTooLongLeavesItsNetworkWithoutOneAndSaysSo)
{
    QStringList warnings;
    // The pass races each drawing against this delay. Replacing it makes the timeout happen
    // without waiting for real time.
    TextCardPassOptions pass;
    // The limit is measured on a delay that is over at once: every drawing takes longer than that.
    pass.delay = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
    pass.renderWarning = [&warnings](const QString& text) { warnings << text; };
    const Post everywhere = withTextCardChoices(post, true, networkIdOf(), {}, {});
    const Post out = waitForTask(attachTextCards(mediaFolder, networks, everywhere, settings, std::nullopt, pass));
    // A drawing that ran out of time leaves nothing behind: no media in the post and no list on
    // the target, not even an empty one.
    EXPECT_TRUE(out.media.isEmpty());
    for (const auto& target : out.targets)
        EXPECT_FALSE(target.overrides->mediaIds) << target.accountId.toStdString();
    // Compared as a whole list, so the wording, the order of the targets and one warning for each
    // network all count.
    EXPECT_EQ(warnings,
        (QStringList { QStringLiteral("The text card for Instagram took too long to make, so Instagram gets no card."),
            QStringLiteral("The text card for Mastodon took too long to make, so Mastodon gets no card.") }));

    // A later pass within the limit makes both.
    const Post later = attach(out);
    EXPECT_TRUE(cardOf(later, QStringLiteral("gram")));
    EXPECT_TRUE(cardOf(later, QStringLiteral("toot")));
}

/// A design with the post's words in the middle over a solid colour.
Json wordsDesign()
{
    CardDesign design;
    // The bytes are alpha, red, green and blue, so the picture should show red 0x12 and blue 0x56.
    design.background.color = 0xFF123456;
    CardTextBlock words;
    words.role = CardBlockRole::postText;
    words.size = 96;
    design.blocks = { words };
    return design.toJson();
}

TEST_F(TextCardsTest, ADesignedCardIsDrawnFromTheDesignAtTheNetworksCardSize)
{
    TextCardRenderChoices choices;
    choices.design = wordsDesign();
    const Post out = waitForTask(attachTextCards(mediaFolder, networks, post, settings, choices));
    const MediaAttachment* card = cardOf(out, QStringLiteral("gram"));
    ASSERT_TRUE(card);
    // The card records the design it was drawn from, which lets a later pass tell whether the card
    // still fits the choice.
    EXPECT_EQ(textCardParametersOf(*card)->value("design", Json()), wordsDesign());
    const QImage picture = QImage::fromData(waitForTask(storage->readMedia(card->path)));
    // An assertion, because the pixel read below needs a picture of this size.
    ASSERT_EQ(picture.size(), QSize(1080, 1350));
    // The design's colour fills the card's corner, where the classic dark card is black.
    const QRgb corner = picture.pixel(5, 5);
    // JPEG is lossy, so the colour is only near: red 18 may read as 12 to 24. The black of the
    // classic card, 0, still falls outside that.
    EXPECT_NEAR(qRed(corner), 0x12, 6);
    EXPECT_NEAR(qBlue(corner), 0x56, 6);

    // An empty map chooses the classic card.
    choices.design = Json::object();
    const Post classic = waitForTask(attachTextCards(mediaFolder, networks, post, settings, choices));
    ASSERT_TRUE(cardOf(classic, QStringLiteral("gram")));
    // The key must be absent for a classic card, not present with an empty value.
    EXPECT_FALSE(textCardParametersOf(*cardOf(classic, QStringLiteral("gram")))->contains("design"));
}

TEST_F(TextCardsTest, ADesignedCardThatTakesTooLongGivesWayToTheClassicCardAndSaysSo)
{
    TextCardRenderChoices choices;
    choices.design = wordsDesign();
    // Every designed drawing's wait is over at once; every classic drawing's lasts until the test ends.
    const auto gate = std::make_shared<Completion>();
    auto waits = std::make_shared<int>(0);
    QStringList warnings;
    TextCardPassOptions pass;
    pass.delay = [gate, waits](std::chrono::milliseconds) -> QCoro::Task<void> {
        // Even counts return at once and odd ones wait at the gate. Four waits are expected: 0 is
        // Instagram's design, 1 its classic card, 2 Mastodon's design, 3 its classic card. This
        // relies on the drawings following one another, a design directly before its replacement.
        if ((*waits)++ % 2 == 1)
            co_await gate->wait();
    };
    pass.renderWarning = [&warnings](const QString& text) { warnings << text; };
    const Post everywhere = withTextCardChoices(post, true, networkIdOf(), {}, {});
    const Post out = waitForTask(attachTextCards(mediaFolder, networks, everywhere, settings, choices, pass));
    // Releases the waits still held, and must come after the pass: opened earlier, the gate would
    // end the classic drawings' waits too.
    gate->complete();
    EXPECT_EQ(warnings,
        (QStringList {
            QStringLiteral(
                "The designed text card for Instagram took too long to make, so Instagram gets the classic card."),
            QStringLiteral(
                "The designed text card for Mastodon took too long to make, so Mastodon gets the classic card.") }));
    for (const auto* id : { "gram", "toot" }) {
        const MediaAttachment* card = cardOf(out, QString::fromLatin1(id));
        ASSERT_TRUE(card) << id;
        EXPECT_FALSE(textCardParametersOf(*card)->contains("design")) << "a whole classic card, " << id;
        EXPECT_TRUE(stored(*card));
    }
    // One card for each network; the designed drawings that lost the race leave no media in the
    // post.
    EXPECT_EQ(out.media.size(), 2);

    // The next pass within the limit draws the design in place of the classic cards.
    const Post later = waitForTask(attachTextCards(mediaFolder, networks, out, settings, choices));
    ASSERT_TRUE(cardOf(later, QStringLiteral("gram")));
    EXPECT_TRUE(textCardParametersOf(*cardOf(later, QStringLiteral("gram")))->contains("design"));
}

TEST_F(TextCardsTest, ABackgroundPhotoThatTakesTooLongToReadLeavesTheCardsPlain)
{
    const MediaAttachment photo
        = waitForTask(mediaFolder.library->importBytes(testing::jpegPhoto(640, 480), QStringLiteral("bay.jpg")));
    Post withPhoto = post;
    // The photo is in the post's media and is also named as the background. The second part
    // matters: a post with a photo that is not named so gets no card at all.
    withPhoto.media = { photo };
    TextCardRenderChoices choices;
    choices.background = Json { { "photoId", photo.id.toStdString() } };

    // Within the limit the card is drawn over the photo.
    const Post over = waitForTask(attachTextCards(mediaFolder, networks, withPhoto, settings, choices));
    ASSERT_TRUE(cardOf(over, QStringLiteral("gram")));
    EXPECT_TRUE(textCardParametersOf(*cardOf(over, QStringLiteral("gram")))->contains("background"));

    // The first wait (reading the photo) is over at once; the drawing's wait lasts until the test ends.
    const auto gate = std::make_shared<Completion>();
    auto waits = std::make_shared<int>(0);
    QStringList warnings;
    TextCardPassOptions pass;
    pass.delay = [gate, waits](std::chrono::milliseconds) -> QCoro::Task<void> {
        // Count 0 is the reading of the photo and returns at once, so it runs out of time. Later
        // counts wait at the gate, so the drawing itself has all the time it needs.
        if ((*waits)++ > 0)
            co_await gate->wait();
    };
    pass.renderWarning = [&warnings](const QString& text) { warnings << text; };
    const Post plain = waitForTask(attachTextCards(mediaFolder, networks, withPhoto, settings, choices, pass));
    gate->complete();
    const MediaAttachment* card = cardOf(plain, QStringLiteral("gram"));
    ASSERT_TRUE(card);
    // The record must describe what was really drawn. A card that still named the background would
    // look finished to the next pass.
    EXPECT_FALSE(textCardParametersOf(*card)->contains("background"));
    // One warning for the whole pass, since the photo is read for all cards together.
    EXPECT_EQ(warnings,
        QStringList {
            QStringLiteral("Reading the background photo of the text cards took too long, so the cards are plain.") });
}

TEST_F(TextCardsTest, ACustomFontIsDrawnWhenItCanBeHadAndRecordedAsMissingWhenNot)
{
    const QString dejaVu = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf");
    // The test needs a real font file that is not built in, and skips itself on a machine without
    // this one.
    if (!QFileInfo::exists(dejaVu))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    // The reference for the comparison of bytes below, which works only as long as the same words
    // and settings give the same JPEG each time.
    const QByteArray builtIn = waitForTask(storage->readMedia(cardOf(attach(post), QStringLiteral("gram"))->path));

    struct FontCase {
        const char* name;
        CaptionFont font;
        bool missing;
    };
    // The second path lies in the test's own folder, where no such file is ever made, so the font
    // is sure to be missing.
    const FontCase cases[] = {
        { "a font file on the device", CaptionFont { QStringLiteral("DejaVu Serif"), dejaVu }, false },
        { "a file that is gone",
            CaptionFont { QStringLiteral("Gone Sans"), QDir(folder.path()).filePath(QStringLiteral("gone.ttf")) },
            true },
    };
    for (const FontCase& c : cases) {
        TextCardRenderChoices choices;
        choices.customFont = c.font.toJson();
        const Post out = waitForTask(attachTextCards(mediaFolder, networks, post, settings, choices));
        const MediaAttachment* card = cardOf(out, QStringLiteral("gram"));
        ASSERT_TRUE(card) << c.name;
        const Json params = *textCardParametersOf(*card);
        // The chosen font is recorded even when it could not be loaded, and the separate fallback
        // flag tells the two cases apart.
        EXPECT_EQ(params.value("customFont", Json()), c.font.toJson()) << c.name;
        EXPECT_EQ(params.value("customFontFallback", false), c.missing) << c.name;
        const QByteArray jpeg = waitForTask(storage->readMedia(card->path));
        ASSERT_TRUE(testing::identify(jpeg)) << c.name;
        // Without the font the card is the built-in one, to the byte; with it, other letters.
        EXPECT_EQ(jpeg == builtIn, c.missing) << c.name;
        // The next pass finds the choice in the card and draws nothing new.
        const Post again = attach(out);
        ASSERT_TRUE(cardOf(again, QStringLiteral("gram"))) << c.name;
        EXPECT_EQ(cardOf(again, QStringLiteral("gram"))->id, card->id) << c.name;
    }
}

// Taking the cards out gives every target its own media list back: the one saved when a card replaced
// it, else none; story lists and generated media go, the person's own media stay.
TEST_F(TextCardsTest, TakingTheCardsOutGivesEveryTargetItsOwnMedia)
{
    const MediaAttachment photo
        = waitForTask(mediaFolder.library->importBytes(testing::jpegPhoto(64, 48), QStringLiteral("a.jpg")));
    Post carded = attach(post);
    const QString cardId = cardOf(carded, QStringLiteral("gram"))->id;
    // Added after the pass, because a photo present before it would have kept the card from being
    // made.
    carded.media.prepend(photo);
    // targetFor hands out a copy here, so the edited target has to be put back with withTarget.
    // The story list names the card too, to show that it is cleared along with the card.
    PostTarget gram = *carded.targetFor(QStringLiteral("gram"));
    gram.overrides.edit().storyMediaIds = QStringList { cardId };
    carded = carded.withTarget(gram);

    struct TakeOutCase {
        const char* name;
        std::optional<QStringList> replaced;
        std::optional<QStringList> expected;
    };
    // No saved list and an empty saved list are different things: the first leaves the target
    // without a list, the second gives it a list with nothing in it.
    const TakeOutCase cases[] = {
        { "no saved list", std::nullopt, std::nullopt },
        { "its own list saved", QStringList { photo.id }, QStringList { photo.id } },
        { "an empty list saved", QStringList {}, QStringList {} },
    };
    for (const TakeOutCase& c : cases) {
        Post p = carded;
        PostTarget t = *p.targetFor(QStringLiteral("gram"));
        // Clears what the pass wrote, so that the row alone decides whether a saved list is there.
        t.overrides.edit().extra = Json::object();
        if (c.replaced) {
            Json list = Json::array();
            for (const auto& id : *c.replaced)
                list.push_back(id.toStdString());
            t.overrides.edit().extra["textCardReplacedMediaIds"] = list;
        }
        p = p.withTarget(t);
        const Post out = withoutTextCards(p);
        // The card goes and the photo stays, whichever list the target gets back.
        ASSERT_EQ(out.media.size(), 1) << c.name;
        EXPECT_EQ(out.media.first().id, photo.id) << c.name;
        const auto restored = out.targetFor(QStringLiteral("gram"));
        EXPECT_EQ(restored->overrides->mediaIds, c.expected) << c.name;
        EXPECT_FALSE(restored->overrides->storyMediaIds) << c.name;
        EXPECT_FALSE(restored->overrides->extra.contains("textCardReplacedMediaIds")) << c.name;
        EXPECT_EQ(out.targetFor(QStringLiteral("toot"))->overrides->mediaIds, std::nullopt) << c.name;
    }
    // A post without cards comes back as it was.
    EXPECT_EQ(withoutTextCards(post).toJson(), post.toJson());
}

TEST_F(TextCardsTest, ASecondPassRendersNothingAndOldCardsGoOnlyAfterTheSave)
{
    const Post first = attach(post);
    // Copied and not pointed to, since the card is looked for again after later posts have dropped
    // it.
    const MediaAttachment card = *cardOf(first, QStringLiteral("gram"));
    const Post again = attach(first);
    ASSERT_TRUE(cardOf(again, QStringLiteral("gram")));
    // The same id means the card was reused. A new drawing would show as a new id here and as an
    // unused card below.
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
    // The replaced card has moved from the post to the unused list. Its file must outlast the
    // pass, because the post saved earlier still refers to it.
    ASSERT_EQ(mediaFolder.unused->media().size(), 1);
    EXPECT_EQ(mediaFolder.unused->media().first().id, card.id);
    EXPECT_TRUE(stored(card)) << "the old card's file stays until the post that drops it is saved";
    // Stands for the step after a successful save, the point from which no stored post needs the
    // old file.
    waitForTask(mediaFolder.unused->discard(storage));
    EXPECT_FALSE(stored(card));
}

TEST_F(TextCardsTest, TurningCardsOffGivesEveryTargetItsOwnListBack)
{
    Post withList = post;
    PostTarget gram = *withList.targetFor(QStringLiteral("gram"));
    // An empty list is a choice of the target's own, unlike no list at all. The pass has to save
    // it before it puts the card in, and give it back as empty.
    gram.overrides.edit().mediaIds = QStringList {};
    withList = withList.withTarget(gram);
    const Post carded = attach(withList);
    const auto cardTarget = carded.targetFor(QStringLiteral("gram"));
    ASSERT_TRUE(cardTarget->overrides->mediaIds);
    ASSERT_EQ(cardTarget->overrides->mediaIds->size(), 1);
    EXPECT_TRUE(cardTarget->overrides->extra.contains("textCardReplacedMediaIds"));

    // The pass also removes cards: with the setting off, attaching to a post with cards takes them
    // out.
    settings.textCards = false;
    const Post plain = attach(carded);
    EXPECT_TRUE(plain.media.isEmpty());
    const auto restored = plain.targetFor(QStringLiteral("gram"));
    EXPECT_EQ(restored->overrides->mediaIds, QStringList {});
    EXPECT_FALSE(restored->overrides->extra.contains("textCardReplacedMediaIds"));
    // The card is only put aside for a later discard, as when one card replaces another.
    EXPECT_EQ(mediaFolder.unused->media().size(), 1);
}

TEST_F(TextCardsTest, APostWithItsOwnPhotoGetsNoCard)
{
    Post withPhoto = post;
    withPhoto.media
        = { waitForTask(mediaFolder.library->importBytes(testing::jpegPhoto(64, 48), QStringLiteral("a.jpg"))) };
    const Post out = attach(withPhoto);
    EXPECT_EQ(out.media.size(), 1);
    // The target has no list of its own, so it goes on using the post's media.
    EXPECT_FALSE(out.targetFor(QStringLiteral("gram"))->overrides->mediaIds);
}

// Which targets of a pass may get a new card: only those still to be published, and of them only the
// accounts the run names.
struct PassCase {
    // An empty onlyAccountIds stands for every account, while a set limits the pass to the
    // accounts in it.
    const char* name;
    TargetStatus status;
    std::optional<QSet<QString>> onlyAccountIds;
    bool card;
};

// The third row names only the Mastodon account, so Instagram is left out although it is still
// pending. Failed counts as still to be published, because it will be tried again.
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
        // Only Instagram's status varies. Mastodon gets no card in any row, since the post does
        // not ask for every network, so the media count below is 1 or 0 by Instagram alone.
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
    // Set after the first pass, because a target already published would not have been given a
    // card to keep.
    gram.status = TargetStatus::published;
    first = first.withTarget(gram);
    // Changed words would normally mean a new card. The picture that went out must stay the one on
    // record, so the pass leaves it.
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
    // Counts the files in the card's folder, which also catches a new card that was written to
    // disk but never reached a post.
    const auto filesNow = [&card] { return QDir(QFileInfo(card.path).absolutePath()).entryList(QDir::Files).size(); };
    const auto before = filesNow();
    Post changed = first;
    // Without new words the old card would be reused and there would be no drawing for the
    // cancellation to stop.
    changed.text = QStringLiteral("Other words");
    const auto signal = std::make_shared<CancellationSignal>();
    // Cancelled before the pass starts, so the outcome does not depend on timing.
    signal->cancel();
    TextCardPassOptions pass;
    pass.cancellation = signal;
    EXPECT_THROW(waitForTask(attachTextCards(mediaFolder, networks, changed, settings, std::nullopt, pass)),
        OperationCancelledException);
    EXPECT_EQ(filesNow(), before);
    EXPECT_TRUE(stored(card));
    // The pass threw and returned no post, so the one with the old card is still in force. Putting
    // that card aside as unused would let a later discard delete a file in use.
    EXPECT_TRUE(mediaFolder.unused->media().isEmpty());
}

} // namespace text_cards_tests
} // namespace pelmora
