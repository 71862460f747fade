// The text cards of the compose screen, without a display: the request of a card's picture and its size on
// screen, the kept pictures and the order they are drawn in, which accounts get a card and one card per
// network, what differs between the networks' cards and how they are made to match, the pills under a
// card, and the words-fit measurement with its cache. The cards come from the real adapters' previews.
#include "ui/compose/text_card_panels.h"

#include "ui/compose/font_picker_sheet.h"

#include "adapters/builtin_adapters.h"
#include "media/card_templates.h"
#include "media/text_card_selection.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/settings_notifier.h"
#include "theme/pm_fonts.h"
#include "ui/compose/preview_card.h"
#include "util/exceptions.h"
#include "widgets/card_background_images.h"
#include "widgets/text_card_images.h"

#include "composer_test_support.h"
#include "wait_for.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QHash>
#include <QImage>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>

namespace pelmora {
namespace text_card_panels_test {

using testing::composerAccount;
using testing::composerMedia;

// The common starting request. Fields not set here keep their defaults, and each call builds a new
// value, so two calls can be compared to show equality by content.
CardPreviewRequest requestOf(QSizeF size)
{
    CardPreviewRequest r;
    r.text = QStringLiteral("One app, one message, every platform.");
    r.platformId = QStringLiteral("instagram");
    r.size = size;
    r.handle = QStringLiteral("@ana");
    return r;
}

// The factor is 720 divided by the longer side, applied to both sides: 1080 x 1920 gives 0.375 and
// so 405 x 720. A size already within 720 stays as it is, so 500 x 300 is not enlarged.
TEST(CardPreviewRequests, ScaledToFitKeepsTheLongestSideAt720)
{
    struct Case {
        QSizeF from;
        QSizeF to;
    };
    const Case cases[] = {
        { { 1080, 1920 }, { 405, 720 } },
        { { 1080, 1350 }, { 576, 720 } },
        { { 1000, 1500 }, { 480, 720 } },
        { { 1920, 1080 }, { 720, 405 } },
        { { 720, 720 }, { 720, 720 } },
        { { 500, 300 }, { 500, 300 } },
    };
    for (const auto& c : cases) {
        const CardPreviewRequest r = requestOf(c.from);
        const CardPreviewRequest scaled = r.scaledToFit();
        // QSizeF compares approximately, so a rounding error from a factor such as 720 / 1350 does
        // not fail the check.
        EXPECT_EQ(scaled.size, c.to) << c.from.width() << "x" << c.from.height();
        EXPECT_EQ(scaled.text, r.text);
        EXPECT_EQ(scaled.handle, r.handle);
    }
    // Small enough: the same request.
    const CardPreviewRequest small = requestOf({ 720, 720 });
    EXPECT_EQ(small.scaledToFit().identity(), small.identity());
}

// Each change touches one field of a copy of the base, so a failure points to a field that
// equality leaves out. The index goes into the message because the lambdas have no names.
TEST(CardPreviewRequests, EqualByWhatChangesThePicture)
{
    const CardPreviewRequest base = requestOf({ 1080, 1350 });
    EXPECT_EQ(base, requestOf({ 1080, 1350 }));
    // Equal requests must hash equally, or a hash container would not find a request by an equal
    // one.
    EXPECT_EQ(qHash(base), qHash(requestOf({ 1080, 1350 })));
    TextCardBackground photo;
    photo.photoId = QStringLiteral("p1");
    photo.photo = composerMedia(QStringLiteral("p1"));
    const std::function<void(CardPreviewRequest&)> changes[] = {
        [](CardPreviewRequest& r) { r.handle = QStringLiteral("@bo"); },
        [](CardPreviewRequest& r) { r.handle.reset(); },
        [](CardPreviewRequest& r) { r.insets.top = 240; },
        [](CardPreviewRequest& r) { r.branded = false; },
        [photo](CardPreviewRequest& r) { r.background = photo; },
        [](CardPreviewRequest& r) { r.text += u'!'; },
        [](CardPreviewRequest& r) { r.theme = TextCardTheme::light; },
        [](CardPreviewRequest& r) { r.alignment = TextCardAlignment::center; },
        [](CardPreviewRequest& r) { r.style.textSize = 1.2; },
        [](CardPreviewRequest& r) { r.size = QSizeF(1080, 1080); },
    };
    int i = 0;
    for (const auto& change : changes) {
        CardPreviewRequest other = base;
        change(other);
        EXPECT_NE(other, base) << "change " << i;
        ++i;
    }
    // Both requests carry the photo id p1 and differ only in the path of the photo itself, so
    // comparing ids alone would wrongly call them equal.
    CardPreviewRequest otherPhoto = base;
    otherPhoto.background = photo;
    otherPhoto.background->photo->path = QStringLiteral("/media/other");
    CardPreviewRequest samePhoto = base;
    samePhoto.background = photo;
    EXPECT_NE(otherPhoto, samePhoto) << "another background photo";
}

TEST(CardPreviewRequests, TheScreenPictureIsTheCardTheNetworkGetsAtItsSize)
{
    // The storage is null because this card has no background photo. 1080 x 1350 scales by 720 /
    // 1350 to 576 x 720, and the decoded JPEG must have exactly those pixels.
    CardPreviewRequest r = requestOf({ 1080, 1350 }).scaledToFit();
    const QByteArray jpeg = testing::waitForTask(renderCardPreview(nullptr, r));
    const QImage image = QImage::fromData(jpeg, "JPEG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(576, 720));
}

// A real, decodable JPEG of 8 x 8 pixels. The image provider has to decode what the cache holds,
// and the small size is what the test later reads back. The buffer writes straight into the
// returned array.
QByteArray pictureBytes()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// The limit is sixteen and the order is that of last use. After 1 to 16 are put in, using 1 moves
// it to the new end, so 17 pushes out 2 and 18 pushes out 3.
TEST(CardPictureCaches, TheSeventeenthKeyPushesOutTheOldest)
{
    CardPictureCache cache;
    for (int i = 1; i <= 16; ++i)
        cache.put(QString::number(i), QByteArray("x"));
    ASSERT_TRUE(cache.contains(QStringLiteral("1")));
    // Used again, "1" is the newest: the next key pushes out "2".
    EXPECT_TRUE(cache.use(QStringLiteral("1")));
    cache.put(QStringLiteral("17"), QByteArray("x"));
    EXPECT_TRUE(cache.contains(QStringLiteral("1")));
    EXPECT_FALSE(cache.contains(QStringLiteral("2")));
    cache.put(QStringLiteral("18"), QByteArray("x"));
    EXPECT_FALSE(cache.contains(QStringLiteral("3")));
    EXPECT_EQ(cache.keys().size(), 16);
    // The keys run from the oldest to the newest, so the one put in last stands at the end.
    EXPECT_EQ(cache.keys().last(), QStringLiteral("18"));
    EXPECT_FALSE(cache.peek(QStringLiteral("2")));
}

// The drawing is handed over as a plain function, which can capture nothing, so it records its
// calls in this static list. The list outlives a test, and a test that counts drawings must clear
// it first.
QStringList& drawnTexts()
{
    static QStringList texts;
    return texts;
}

// The request is taken by value because a coroutine's parameters are copied into its frame, while
// a reference could dangle if the body ever ran on after the call.
QCoro::Task<QByteArray> drawForTest(std::shared_ptr<AppStorage>, CardPreviewRequest r, std::optional<TextCardBackdrop>)
{
    drawnTexts().append(r.text);
    co_return pictureBytes();
}

// The co_return is not reached but has to stay: it makes this function a coroutine. Without it the
// exception would leave the call itself instead of being kept in the task and met by whoever
// awaits it.
QCoro::Task<QByteArray> failForTest(std::shared_ptr<AppStorage>, CardPreviewRequest, std::optional<TextCardBackdrop>)
{
    throw std::runtime_error("no paint");
    co_return QByteArray();
}

// Draws in the event loop, never inside the call that asks, and only the newest wanted for each place.
TEST(CardPictureDrawing, AskingNeverDrawsAndTheNewestOfAPlaceWins)
{
    QStringList& drawn = drawnTexts();
    drawn.clear();
    TextCardPictures pictures(&drawForTest);
    CardPreviewRequest a = requestOf({ 720, 720 });
    CardPreviewRequest b = a;
    b.text = QStringLiteral("second");
    CardPreviewRequest c = a;
    c.text = QStringLiteral("third");
    // Three requests for one place before the event loop turns. Each later one replaces the one
    // waiting, so the first two are never drawn.
    EXPECT_TRUE(pictures.want(QStringLiteral("card-1"), a, nullptr).isEmpty());
    EXPECT_TRUE(pictures.want(QStringLiteral("card-1"), b, nullptr).isEmpty());
    EXPECT_TRUE(pictures.want(QStringLiteral("card-1"), c, nullptr).isEmpty());
    EXPECT_TRUE(drawn.isEmpty()) << "the call that asks does not draw";
    // At most five rounds: a drawing that does not start then fails the check below instead of
    // hanging the test.
    for (int i = 0; i < 5 && drawn.isEmpty(); ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(drawn, QStringList { QStringLiteral("third") });
    const QUrl url = pictures.want(QStringLiteral("card-1"), c, nullptr);
    EXPECT_EQ(url.scheme(), QStringLiteral("image"));
    EXPECT_EQ(url.host(), QStringLiteral("textcard"));
    EXPECT_EQ(url.path().mid(1), cardPictureKey(c));

    // A new request shows the last picture of the place until it is drawn.
    EXPECT_EQ(pictures.want(QStringLiteral("card-1"), a, nullptr), url);
    // The list already holds "third", so the wait is for a second entry, the drawing of request a.
    for (int i = 0; i < 5 && drawn.size() < 2; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(drawn.size(), 2);
    // The place has moved on to a's own picture, so the address is no longer the one of request c.
    EXPECT_NE(pictures.want(QStringLiteral("card-1"), a, nullptr), url);

    // The provider reads the same cache the pictures are drawn into. The key is all that links an
    // address to its bytes, and a key the cache does not hold gives a null image.
    CardPictureImages provider(pictures.cache());
    QSize size;
    const QImage image = provider.requestImage(cardPictureKey(a), &size, {});
    EXPECT_EQ(size, QSize(8, 8));
    EXPECT_TRUE(provider.requestImage(QStringLiteral("nothing"), &size, {}).isNull());
}

// A picture is known by its key: equal requests share one, and a request that differs in its words (at their
// end, in one unit, by words moved into the handle) or in any other field has its own.
TEST(CardPictureKeys, EqualRequestsShareAKeyAndEveryDifferenceHasItsOwn)
{
    // The text has 20,012 units, so a key that took in only the start of the words would miss the
    // changes at the end. The equal request is built anew instead of copied, so that the keys
    // match by content and not by a shared buffer.
    CardPreviewRequest base = requestOf({ 720, 720 });
    base.text = QString(20'000, u'w') + QStringLiteral(" and the end");
    base.handle = QStringLiteral("@ana");
    CardPreviewRequest same = requestOf({ 720, 720 });
    same.text = QString(20'000, u'w') + QStringLiteral(" and the end");
    same.handle = QStringLiteral("@ana");
    EXPECT_EQ(cardPictureKey(base), cardPictureKey(same));
    const std::function<void(CardPreviewRequest&)> changes[] = {
        [](CardPreviewRequest& r) { r.text += u'.'; },
        [](CardPreviewRequest& r) { r.text[r.text.size() - 1] = u'E'; },
        [](CardPreviewRequest& r) { r.text[0] = u'W'; },
        [](CardPreviewRequest& r) {
            // Moves " end" from the words to the front of the handle. Joined together, text and
            // handle read the same as before, so the key must also mark where one field stops and
            // the next begins.
            r.text.chop(4);
            r.handle = QStringLiteral(" end@ana");
        },
        [](CardPreviewRequest& r) { r.handle.reset(); },
        [](CardPreviewRequest& r) { r.branded = !r.branded; },
        [](CardPreviewRequest& r) { r.size = QSizeF(720, 900); },
        [](CardPreviewRequest& r) { r.platformId = QStringLiteral("other"); },
        [](CardPreviewRequest& r) {
            // Switches to the other theme from whichever one is the default, so this remains a
            // real change if the default moves. The branded change above works the same way.
            r.theme = r.theme == TextCardTheme::dark ? TextCardTheme::light : TextCardTheme::dark;
        },
    };
    // Starts with the base's key and gathers each new one, so a changed request is compared with
    // the base and with the changes before it. Two changes that shared a key would be found as
    // well.
    QSet<QString> keys { cardPictureKey(base) };
    for (const auto& change : changes) {
        CardPreviewRequest changed = base;
        change(changed);
        EXPECT_TRUE(!keys.contains(cardPictureKey(changed))) << keys.size();
        keys.insert(cardPictureKey(changed));
    }
}

// A drawing that throws must not escape into the event loop. Its message is kept for the place,
// and asking again for the same request still gives an empty address.
TEST(CardPictureDrawing, AFailedDrawingIsNamedAndLeavesThePlaceEmpty)
{
    TextCardPictures pictures(&failForTest);
    EXPECT_TRUE(pictures.want(QStringLiteral("p"), requestOf({ 720, 720 }), nullptr).isEmpty());
    // Waits for the count of drawings to move, five rounds at most. The further round after it
    // leaves time for a result that is recorded only after the count.
    for (int i = 0; i < 5 && pictures.drawings() == 0; ++i)
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(pictures.failureOf(QStringLiteral("p")), QStringLiteral("no paint"));
    EXPECT_TRUE(pictures.want(QStringLiteral("p"), requestOf({ 720, 720 }), nullptr).isEmpty());
}

// PNG is lossless, so a white image is still pure white after decoding and its luminance can be
// checked against a high bound. JPEG would not promise exact colours.
QByteArray photoBytes(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

/// Stored photos by path; a path it does not hold cannot be read.
struct PhotoShelf {
    QHash<QString, QByteArray> files;
    // The paths asked for, in order, including those that fail. The tests use its length to count
    // how often a photo was read.
    QStringList read;
    CardBackgroundReader reader()
    {
        // The closure keeps a pointer to the shelf, so the shelf must outlive whatever holds the
        // reader. The closure itself must live while a read runs, because a coroutine lambda finds
        // its captures there and not in its own frame.
        return [this](std::shared_ptr<AppStorage>, QString path) -> QCoro::Task<QByteArray> {
            // Recorded before the lookup, so a read that throws is counted too.
            read.append(path);
            if (!files.contains(path))
                throw PelmoraException(QStringLiteral("no such file: ") + path);
            co_return files.value(path);
        };
    }
};

// The photo id is "bg" for each path, so two backgrounds made here differ by path alone. The photo
// and photoId are set together and name the same picture.
TextCardBackground backgroundAt(const QString& path)
{
    MediaAttachment photo = composerMedia(QStringLiteral("bg"), QStringLiteral("image/png"));
    photo.path = path;
    TextCardBackground b;
    b.photo = photo;
    b.photoId = photo.id;
    return b;
}

// A photo is read and decoded once, however many watch it, at the screen's size with its luminance, and let go
// of with its last watcher; what is no picture, cannot be read or is still loading gives no backdrop.
TEST(CardBackgroundImages, OneDecodingIsSharedAndGoesWithItsLastWatcher)
{
    // Declared before the images that read from it, and so destroyed after them.
    PhotoShelf shelf;
    shelf.files.insert(QStringLiteral("/media/wide.png"), photoBytes({ 1600, 800 }, Qt::white));
    // Starts like a PNG but holds no picture. The read therefore succeeds and only the decoding
    // fails, unlike a path missing from the shelf, where the read itself throws.
    shelf.files.insert(QStringLiteral("/media/broken.png"), QByteArray("\x89PNG not really", 15));
    CardBackgroundImages images(shelf.reader());
    const std::optional<TextCardBackground> wide = backgroundAt(QStringLiteral("/media/wide.png"));
    // Each watcher has its own handle, filled in by previewBackdrop. Holding it keeps the photo,
    // and asking again through the same handle does not add a watcher.
    std::shared_ptr<CardBackgroundImages::Watch> first;
    std::shared_ptr<CardBackgroundImages::Watch> second;
    EXPECT_FALSE(previewBackdrop(images, wide, nullptr, first)) << "none while it loads";
    EXPECT_FALSE(previewBackdrop(images, wide, nullptr, second));
    ASSERT_TRUE(testing::waitUntil(
        [&] { return images.stateOf(QStringLiteral("/media/wide.png")) != CardBackgroundImageState::loading; }));
    const std::optional<TextCardBackdrop> backdrop = previewBackdrop(images, wide, nullptr, first);
    ASSERT_TRUE(backdrop);
    // The source is 1600 x 800, so the longer side comes down to cardBackgroundImageSide and the
    // other to half of it: the 2:1 shape is kept.
    EXPECT_EQ(backdrop->pixels.width, cardBackgroundImageSide);
    EXPECT_EQ(backdrop->pixels.height, cardBackgroundImageSide / 2);
    EXPECT_GT(backdrop->pixels.luminance, 0.95);
    EXPECT_EQ(backdrop->background.photo->path, QStringLiteral("/media/wide.png"));
    EXPECT_EQ(shelf.read, QStringList { QStringLiteral("/media/wide.png") }) << "one read for both watchers";

    first.reset();
    EXPECT_EQ(images.held(), 1) << "the second still shows it";
    second.reset();
    EXPECT_EQ(images.held(), 0) << "let go of with the last watcher";
    std::shared_ptr<CardBackgroundImages::Watch> again;
    // The second read is already counted straight after this call, without a turn of the event
    // loop. The read begins within the asking, and only its result comes later.
    EXPECT_FALSE(previewBackdrop(images, wide, nullptr, again)) << "read anew once let go of";
    EXPECT_EQ(shelf.read.size(), 2);

    // The two states tell apart bytes that arrived but are no picture, undecodable, and bytes that
    // could not be read, failed. Both must end the loading state, or a card waiting for its photo
    // would never be drawn.
    struct Case {
        const char* path;
        CardBackgroundImageState state;
    };
    for (const Case c : { Case { "/media/broken.png", CardBackgroundImageState::undecodable },
             Case { "/media/gone.png", CardBackgroundImageState::failed } }) {
        const QString path = QString::fromLatin1(c.path);
        std::shared_ptr<CardBackgroundImages::Watch> watch;
        EXPECT_FALSE(previewBackdrop(images, backgroundAt(path), nullptr, watch));
        ASSERT_TRUE(testing::waitUntil([&] { return images.stateOf(path) != CardBackgroundImageState::loading; }))
            << c.path;
        EXPECT_EQ(images.stateOf(path), c.state) << c.path;
        EXPECT_FALSE(previewBackdrop(images, backgroundAt(path), nullptr, watch)) << c.path;
    }
    // Starts as a copy of a live handle, so the check shows that asking without a background
    // clears it. A handle left in place would go on holding a photo that the card no longer uses.
    std::shared_ptr<CardBackgroundImages::Watch> none = again;
    EXPECT_FALSE(previewBackdrop(images, std::nullopt, nullptr, none));
    EXPECT_FALSE(none) << "no background holds no photo";
}

// What one drawing was given. The flag tells whether the request still named a background, and the
// width is unset when no decoded picture came with it; the two are kept apart to catch one without
// the other.
struct DrawnOver {
    QString text;
    bool background = false;
    std::optional<int> backdropWidth;
};

// Static for the same reason as the list of drawn texts, and cleared by the test before each part
// that counts.
QList<DrawnOver>& drawnOver()
{
    static QList<DrawnOver> list;
    return list;
}

QCoro::Task<QByteArray> drawOverForTest(
    std::shared_ptr<AppStorage>, CardPreviewRequest r, std::optional<TextCardBackdrop> backdrop)
{
    // The optional is spelled out because both branches of a conditional need a common type, and a
    // plain int and nullopt have none.
    drawnOver().append(
        { r.text, r.background.has_value(), backdrop ? std::optional<int>(backdrop->pixels.width) : std::nullopt });
    co_return pictureBytes();
}

// Two places showing cards over one photo: nothing is drawn until the photo is decoded, its arrival moves the
// revision, and both are then drawn over the one decoding; a photo that cannot be read leaves the card
// without it.
TEST(CardPictureDrawing, CardsOverAPhotoAreDrawnOverItsOneDecoding)
{
    PhotoShelf shelf;
    shelf.files.insert(QStringLiteral("/media/wide.png"), photoBytes({ 1600, 800 }, Qt::darkCyan));
    // Shared between the pictures and the test, which keeps its own pointer to ask how many photos
    // are held.
    auto images = std::make_shared<CardBackgroundImages>(shelf.reader());
    TextCardPictures pictures(&drawOverForTest, images);
    drawnOver().clear();
    CardPreviewRequest a = requestOf({ 720, 720 });
    a.text = QStringLiteral("first");
    a.background = backgroundAt(QStringLiteral("/media/wide.png"));
    CardPreviewRequest b = a;
    b.text = QStringLiteral("second");
    // Taken before the first request, so the photo's arrival can be seen as any higher number.
    const int revision = pictures.revision();
    EXPECT_TRUE(pictures.want(QStringLiteral("one"), a, nullptr).isEmpty());
    EXPECT_TRUE(pictures.want(QStringLiteral("two"), b, nullptr).isEmpty());
    ASSERT_TRUE(testing::waitUntil([&] { return pictures.revision() > revision; })) << "the photo's arrival";
    EXPECT_TRUE(drawnOver().isEmpty()) << "nothing drawn while the photo loads";
    // The photo's arrival starts no drawing by itself. It only moves the revision, and whoever
    // shows a card has to ask again, which is what puts the drawing in line now that the backdrop
    // is there.
    EXPECT_TRUE(pictures.want(QStringLiteral("one"), a, nullptr).isEmpty());
    EXPECT_TRUE(pictures.want(QStringLiteral("two"), b, nullptr).isEmpty());
    ASSERT_TRUE(testing::waitUntil([&] { return drawnOver().size() == 2; }));
    for (const DrawnOver& d : drawnOver()) {
        EXPECT_TRUE(d.background) << d.text.toStdString();
        EXPECT_EQ(d.backdropWidth, cardBackgroundImageSide) << d.text.toStdString();
    }
    EXPECT_EQ(shelf.read.size(), 1);
    EXPECT_FALSE(pictures.want(QStringLiteral("one"), a, nullptr).isEmpty());
    // A place holds its photo until it is forgotten. With two places over one photo, the first
    // call leaves one photo held and the second lets it go.
    pictures.forget(QStringLiteral("one"));
    EXPECT_EQ(images->held(), 1);
    pictures.forget(QStringLiteral("two"));
    EXPECT_EQ(images->held(), 0);

    drawnOver().clear();
    // Copied from the first request with a path the shelf does not hold. The first asking only
    // starts the read; once it has failed, the second asking draws the card with the background
    // taken out of the request.
    CardPreviewRequest gone = a;
    gone.text = QStringLiteral("gone");
    gone.background = backgroundAt(QStringLiteral("/media/gone.png"));
    EXPECT_TRUE(pictures.want(QStringLiteral("three"), gone, nullptr).isEmpty());
    ASSERT_TRUE(testing::waitUntil(
        [&] { return images->stateOf(QStringLiteral("/media/gone.png")) == CardBackgroundImageState::failed; }));
    EXPECT_TRUE(pictures.want(QStringLiteral("three"), gone, nullptr).isEmpty());
    ASSERT_TRUE(testing::waitUntil([&] { return drawnOver().size() == 1; }));
    EXPECT_FALSE(drawnOver().first().background) << "drawn without the photo";
    EXPECT_FALSE(drawnOver().first().backdropWidth);
}

// mostOf answers with the value for at least half: one true of two gives true, one true of three
// gives false, and an empty list counts as true. together gives a value only when the list is not
// empty and its entries agree.
TEST(CardMajorities, HalfOrMoreIsTrueAndMixedIsNone)
{
    struct Case {
        QList<bool> values;
        bool most;
        std::optional<bool> together;
    };
    const Case cases[] = {
        { { true, false }, true, std::nullopt },
        { { false, false, true }, false, std::nullopt },
        { { true, true }, true, true },
        { { false }, false, false },
        { {}, true, std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mostOf(c.values), c.most);
        EXPECT_EQ(together(c.values), c.together);
    }
}

TEST(CardFrameNotes, OnlyAShapeOfAnotherAspect)
{
    // 1080 x 1350 reduces to 4:5, which a 1:1 card cannot fill, so the note says what the network
    // gets. The automatic shape has no aspect to miss, and 1080 x 1080 already is 1:1, so neither
    // of those has a note.
    EXPECT_EQ(textCardFrameNote(QStringLiteral("Instagram"), TextCardShape::square, { 1080, 1350 }),
        QStringLiteral("Instagram gets a 4:5 picture with your 1:1 card whole inside it"));
    EXPECT_FALSE(textCardFrameNote(QStringLiteral("Instagram"), TextCardShape::automatic, { 1080, 1350 }));
    EXPECT_FALSE(textCardFrameNote(QStringLiteral("X"), TextCardShape::square, { 1080, 1080 }));
}

TEST(CardImages, TheSavedFileIsNamedAfterTheNetworkAndTheMinute)
{
    const QDateTime at(QDate(2025, 3, 5), QTime(14, 7, 31));
    // The time 14:07:31 becomes 1407, without the seconds and without a colon, which Windows does
    // not allow in file names. Two saves of one network's card within the same minute get the same
    // name from this function.
    EXPECT_EQ(cardImageFileName(QStringLiteral("X"), at), QStringLiteral("PELMORA card - X - 2025-03-05 1407.jpg"));
}

TEST(CardWordsFit, TheWorstCardIsRankedByWhatItLost)
{
    // The asked size is fixed at 1, so drawn reads as the share of the wanted text size that was
    // left.
    const auto fit = [](bool dropped, bool handle, bool cut, double drawn, const char* network) {
        CardWordsFit f;
        f.dropped = dropped;
        f.handleDropped = handle;
        f.cut = cut;
        f.asked = 1;
        f.drawn = drawn;
        f.network = QString::fromLatin1(network);
        return f;
    };
    struct Case {
        CardWordsFit candidate;
        CardWordsFit worst;
        bool worse;
    };
    // The losses rank in this order: words dropped, handle dropped, words cut, then smaller text.
    // In the first row a lost handle outweighs a cut at half size, and in the third dropped words
    // outweigh a lost handle, a cut and a size of 0.2 together. Equal cards are not worse, so the
    // earlier one stays the worst.
    const Case cases[] = {
        { fit(false, true, false, 1, "a"), fit(false, false, true, 0.5, "b"), true },
        { fit(false, false, true, 1, "a"), fit(false, true, false, 1, "b"), false },
        { fit(true, false, false, 1, "a"), fit(false, true, true, 0.2, "b"), true },
        { fit(false, false, false, 0.6, "a"), fit(false, false, false, 0.8, "b"), true },
        { fit(false, false, false, 0.8, "a"), fit(false, false, false, 0.8, "b"), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(faresWorse(c.candidate, c.worst), c.worse) << c.candidate.network.toStdString();
}

// Looking up gives an optional around an optional: the outer one tells whether the key is kept,
// the inner one whether there is a measurement. A kept "nothing to report" is therefore not
// measured again.
TEST(CardWordsFit, TheCacheKeepsSixteenAndAUsedOneOutlivesNewerOnes)
{
    WordsFitCache cache;
    for (int i = 1; i <= 16; ++i)
        cache.put(QString::number(i), std::nullopt);
    EXPECT_TRUE(cache.use(QStringLiteral("1")).has_value()) << "a kept none is still kept";
    // Using 1 just before made 2 the oldest, so this seventeenth key pushes out 2.
    cache.put(QStringLiteral("17"), CardWordsFit {});
    EXPECT_TRUE(cache.use(QStringLiteral("1")).has_value());
    EXPECT_FALSE(cache.use(QStringLiteral("2")).has_value());
    EXPECT_EQ(cache.keys().size(), 16);
}

// A text-only post to photo networks through their real adapters.
class TextCardPanels : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registry, accounts and settings are in place before the composer is built from the
        // world's sources, and the previews come last because they take the composer and the
        // settings.
        world.registry = builtinRegistry();
        // The ids are only labels: pin is a Mastodon account and tt a Bluesky one. Two Instagram
        // accounts are there so that one network can have more than one preview.
        world.accounts = { named(composerAccount(QStringLiteral("ig1"), QStringLiteral("instagram")), "@ana"),
            named(composerAccount(QStringLiteral("ig2"), QStringLiteral("instagram")), "@bo"),
            named(composerAccount(QStringLiteral("pin"), QStringLiteral("mastodon")), "@ana_pins"),
            named(composerAccount(QStringLiteral("tt"), QStringLiteral("bluesky")), "@ana_tt") };
        // Cards on every network that takes images, so that more than one network gets one.
        AppSettings start;
        start.textCards = true;
        start.textCardEveryNetwork = true;
        // The saving function does nothing, so changed settings live only in memory and no test
        // leaves any behind for the next.
        settings = std::make_unique<SettingsNotifier>(start, [](AppSettings) -> QCoro::Task<void> { co_return; });
        world.settings = start;
        composer = std::make_unique<ComposerNotifier>(world.sources());
        previews = std::make_unique<ComposerPreviewsNotifier>(
            composer.get(), testing::previewSourcesOver(world, settings.get()));
    }
    static ConnectedAccount named(ConnectedAccount a, const char* handle)
    {
        a.handle = QString::fromLatin1(handle);
        return a;
    }
    // Makes a post and brings the previews up to date. A test that adds media or changes a choice
    // afterwards has to call settle itself before it looks at the cards.
    void write(const QString& text, const QStringList& accounts)
    {
        composer->selectAccounts(accounts);
        composer->setText(text);
        settle();
    }
    // Asks for new previews and carries out the pending work at once, so that the next lines can
    // read the result without waiting. Cards read before this still show the earlier state.
    void settle()
    {
        previews->refresh();
        previews->finishPending();
    }
    // Worked out anew from the current previews on each call and returned by value, so a list kept
    // from before a change does not follow it.
    QList<CardPair> cards() const { return cardsByNetwork(previews->previews()); }
    // The settings stand in two places, the world that feeds the composer and the notifier that
    // the previews and panels read. Both must get the same value, or a card would be built from
    // one and its pills from the other.
    void changeSettings(const std::function<void(AppSettings&)>& change)
    {
        AppSettings next = settings->settings();
        change(next);
        world.settings = next;
        settings->adopt(next);
        settle();
    }
    // The state of the panel under one account's card; an empty id gives the master panel for all
    // networks. It gets plain pointers to the fixture's objects and so must not outlive the test.
    std::unique_ptr<TextCardPreviewState> stateFor(const QString& accountId)
    {
        auto state = std::make_unique<TextCardPreviewState>();
        state->setComposer(composer.get());
        state->setPreviews(previews.get());
        state->setSettings(settings.get());
        state->setAccountId(accountId);
        return state;
    }

    // Members are destroyed in reverse order, so the previews go before the composer and the
    // settings they point to.
    testing::ComposerWorld world;
    std::unique_ptr<SettingsNotifier> settings;
    std::unique_ptr<ComposerNotifier> composer;
    std::unique_ptr<ComposerPreviewsNotifier> previews;
};

// Three accounts have a preview with a card, but ig1 and ig2 are on one network, so two pairs
// remain. The pair carries the first account in selection order, which is why the handle drawn is
// @ana and not @bo.
TEST_F(TextCardPanels, OneCardPerNetworkFromItsFirstAccount)
{
    write(
        QStringLiteral("Words for the feed"), { QStringLiteral("ig1"), QStringLiteral("ig2"), QStringLiteral("pin") });
    EXPECT_EQ(previewsWithCards(previews->previews()).size(), 3);
    const QList<CardPair> pairs = cards();
    ASSERT_EQ(pairs.size(), 2);
    EXPECT_EQ(pairs[0].preview.account.id, QStringLiteral("ig1"));
    EXPECT_EQ(pairs[1].preview.account.id, QStringLiteral("pin"));
    EXPECT_FALSE(textCardOf({}));

    // The post gets a fixed time, so the request does not depend on when the test runs. Its size
    // is the network's full 1080 x 1350; scaling for the screen is a separate step.
    const CardPreviewRequest r = cardPreviewRequestOf(
        pairs[0], previewPostOf(composer->state(), DateTime::utc(2026, 3, 1)), composer->state());
    EXPECT_EQ(r.text, QStringLiteral("Words for the feed"));
    EXPECT_EQ(r.size, QSizeF(1080, 1350));
    EXPECT_EQ(r.handle, QStringLiteral("@ana"));
    EXPECT_TRUE(r.branded);
}

TEST_F(TextCardPanels, TheMasterPanelShowsFromTwoNetworksAndNamesWhatDiffers)
{
    write(QStringLiteral("Words"), { QStringLiteral("ig1") });
    EXPECT_FALSE(masterPanelOf(cards(), composer->state()).shown) << "one network: no panel";

    write(QStringLiteral("Words"), { QStringLiteral("ig1"), QStringLiteral("pin") });
    MasterPanelView view = masterPanelOf(cards(), composer->state());
    EXPECT_TRUE(view.shown);
    EXPECT_TRUE(view.differences.isEmpty());
    EXPECT_EQ(view.subtitle, QStringLiteral("The same card on all 2 networks, each at its own shape"));

    // Only Mastodon's choice is set, so Instagram keeps its signature and the two cards now differ
    // in one point. The view must name that point, and its common value for the signature becomes
    // empty because the networks disagree.
    composer->setTextCardBranded(QStringLiteral("mastodon"), false);
    settle();
    view = masterPanelOf(cards(), composer->state());
    EXPECT_EQ(view.differences, QStringList { QStringLiteral("no signature on Mastodon") });
    EXPECT_FALSE(view.branded.has_value());
    auto master = stateFor({});
    EXPECT_TRUE(master->shown());
    EXPECT_EQ(master->differences(), QStringLiteral("Not the same everywhere: no signature on Mastodon."));
    const QVariantList pills = master->pills();
    // The pills come out as a list of maps, so they are searched by id and not by a place that
    // could shift.
    const auto signature = std::find_if(pills.begin(), pills.end(),
        [](const QVariant& p) { return p.toMap().value(QStringLiteral("id")) == QStringLiteral("signature"); });
    ASSERT_NE(signature, pills.end());
    EXPECT_TRUE(signature->toMap().value(QStringLiteral("mixed")).toBool());
    EXPECT_EQ(signature->toMap().value(QStringLiteral("tooltip")).toString(),
        QStringLiteral("On some networks only: click to put the PELMORA signature on every network"));

    // Makes the default for Mastodon plain as well, so clearing the post's own choice would not be
    // enough to match. The signature is on one card of two, the tie counts as on, and match has to
    // write an explicit true for Mastodon on the post.
    changeSettings([](AppSettings& s) { s.textCardPlainPlatforms = { QStringLiteral("mastodon") }; });
    master->match();
    settle();
    EXPECT_TRUE(masterPanelOf(cards(), composer->state()).differences.isEmpty());
    EXPECT_TRUE(*composer->state().textCardBranded.find(QStringLiteral("mastodon")));
    EXPECT_EQ(settings->settings().textCardPlainPlatforms, QStringList { QStringLiteral("mastodon") })
        << "matching this post's cards leaves the defaults";
}

// With the platform font chosen, each card is set in its own network's font and the two differ.
// When no font has the majority, matching takes that of the first card, here Instagram's.
TEST_F(TextCardPanels, EachNetworksOwnFontTiesToTheFirstCard)
{
    changeSettings([](AppSettings& s) { s.textCardFont = TextCardFont::platform; });
    write(QStringLiteral("Words"), { QStringLiteral("ig1"), QStringLiteral("pin") });
    const MasterPanelView view = masterPanelOf(cards(), composer->state());
    EXPECT_EQ(view.differences, QStringList { QStringLiteral("each network's own font") });
    const CardMatch m = cardMatchOf(cards(), composer->state(), view.fontsDiffer);
    EXPECT_EQ(m.font, TextCardFont::instagramSans) << "one each: the first card's";
}

// Every choice under one post's preview stays on that post: the settings, where the next post starts from,
// keep theirs.
TEST_F(TextCardPanels, APillChangesThisPostAndLeavesTheDefaults)
{
    write(QStringLiteral("Words"), { QStringLiteral("ig1") });
    auto card = stateFor(QStringLiteral("ig1"));
    ASSERT_TRUE(card->shown());
    EXPECT_EQ(card->networkId(), QStringLiteral("instagram"));
    // A copy from before the first tap, compared whole at the end, so that a choice leaking into
    // any field of the settings is noticed.
    const AppSettings before = settings->settings();
    // Handle and signature are switches: both are on at the start, so one tap turns them off. The
    // theme and font pills name the value they set.
    card->tapPill(QStringLiteral("handle"));
    card->tapPill(QStringLiteral("signature"));
    card->tapPill(QStringLiteral("theme-light"));
    card->tapPill(QStringLiteral("font-arial"));
    card->chooseAlignment(QStringLiteral("center"));
    // The taps change the composer's state at once, but the cards come from the previews, which
    // have to be rebuilt before they show it.
    settle();
    EXPECT_FALSE(*composer->state().textCardHandle.find(QStringLiteral("instagram")));
    EXPECT_FALSE(*composer->state().textCardBranded.find(QStringLiteral("instagram")));
    EXPECT_FALSE(textCardShowsHandleOf(cards()[0].card));
    EXPECT_EQ(textCardThemeOf(cards()[0].card), TextCardTheme::light);
    EXPECT_EQ(textCardFontOf(cards()[0].card), TextCardFont::arial);
    EXPECT_EQ(textCardAlignmentOf(cards()[0].card), TextCardAlignment::center);
    EXPECT_EQ(settings->settings(), before);

    // The reset drops the choices made for the first post, so the next one is drawn from the
    // defaults again: dark theme, original font, handle shown.
    composer->reset();
    write(QStringLiteral("The next post"), { QStringLiteral("ig1") });
    EXPECT_EQ(textCardThemeOf(cards()[0].card), TextCardTheme::dark);
    EXPECT_EQ(textCardFontOf(cards()[0].card), TextCardFont::original);
    EXPECT_EQ(textCardAlignmentOf(cards()[0].card), before.textCardAlignment);
    EXPECT_TRUE(textCardShowsHandleOf(cards()[0].card));
}

// "More fonts…" opens the picker on the card's choice; what it chooses goes to the post alone.
TEST_F(TextCardPanels, MoreFontsTakesThePickersChoice)
{
    write(QStringLiteral("Words"), { QStringLiteral("ig1") });
    auto card = stateFor(QStringLiteral("ig1"));
    // Reads the pills anew on each call, so the same lambda shows the state after each change. An
    // empty map means there is no such pill.
    const auto pill = [&card]() -> QVariantMap {
        for (const QVariant& p : card->pills()) {
            if (p.toMap().value(QStringLiteral("id")) == QStringLiteral("more-fonts"))
                return p.toMap();
        }
        return {};
    };
    ASSERT_FALSE(pill().isEmpty());
    EXPECT_EQ(pill().value(QStringLiteral("label")).toString(), QStringLiteral("More fonts…"));
    EXPECT_EQ(pill().value(QStringLiteral("key")).toString(), QStringLiteral("text-card-font-more"));
    EXPECT_FALSE(pill().value(QStringLiteral("selected")).toBool());
    EXPECT_EQ(card->fontChoice(), fontChoiceMap(FontChoice { TextCardFont::original, std::nullopt }));

    const CaptionFont mine { QStringLiteral("Mine"), std::nullopt, QStringLiteral("0190.ttf") };
    const AppSettings before = settings->settings();
    // The map names both arial and a font of the user's own. The own font wins: the choice read
    // back below has the original built-in font beside it, not arial.
    card->applyFontChoice(fontChoiceMap(FontChoice { TextCardFont::arial, mine }));
    settle();
    // A card without an own font gives an empty object here, which is then parsed to nothing, so
    // the comparison fails instead of reading a missing value.
    EXPECT_EQ(CaptionFont::tryParse(textCardCustomFontOf(cards()[0].card).value_or(Json::object())), mine);
    EXPECT_EQ(pill().value(QStringLiteral("label")).toString(), QStringLiteral("Mine"));
    EXPECT_TRUE(pill().value(QStringLiteral("selected")).toBool());
    EXPECT_EQ(card->fontChoice(), fontChoiceMap(FontChoice { TextCardFont::original, mine }));

    // Choosing a built-in font also takes the own font off the card. If it stayed, it would go on
    // winning over the built-in one.
    card->applyFontChoice(fontChoiceMap(FontChoice { TextCardFont::timesNewRoman, std::nullopt }));
    settle();
    EXPECT_EQ(textCardFontOf(cards()[0].card), TextCardFont::timesNewRoman);
    EXPECT_FALSE(textCardCustomFontOf(cards()[0].card));
    EXPECT_EQ(settings->settings(), before);

    // A map that is no choice changes nothing.
    card->applyFontChoice(QVariantMap { { QStringLiteral("font"), QStringLiteral("comic") } });
    settle();
    EXPECT_EQ(textCardFontOf(cards()[0].card), TextCardFont::timesNewRoman);
}

// The background pill names what the card stands on, the plain colour or a photo, and opens the sheet for both.
TEST_F(TextCardPanels, TheBackgroundPillNamesTheColourOrThePhoto)
{
    write(QStringLiteral("Words"), { QStringLiteral("ig1") });
    auto card = stateFor(QStringLiteral("ig1"));
    const auto pill = [&card]() -> QVariantMap {
        for (const QVariant& p : card->pills()) {
            if (p.toMap().value(QStringLiteral("id")) == QStringLiteral("background"))
                return p.toMap();
        }
        return {};
    };
    ASSERT_FALSE(pill().isEmpty());
    EXPECT_EQ(pill().value(QStringLiteral("label")).toString(), QStringLiteral("Background: colour"));
    EXPECT_EQ(pill().value(QStringLiteral("icon")).toString(), QStringLiteral("format_color_fill"));
    EXPECT_FALSE(pill().value(QStringLiteral("selected")).toBool());
    EXPECT_EQ(pill().value(QStringLiteral("tooltip")).toString(),
        QStringLiteral("A plain colour, or your words over a photo"));

    // The photo joins the post's media first, because the background names it only by its id. The
    // pill follows from the post's state, so the path need not lead to a file.
    MediaAttachment photo;
    photo.id = QStringLiteral("pic");
    photo.path = QStringLiteral("/nowhere/pic.jpg");
    photo.mimeType = QStringLiteral("image/jpeg");
    photo.width = 1200;
    photo.height = 800;
    composer->addMedia({ photo });
    composer->setTextCardBackground(Json::object({ { "photoId", "pic" } }));
    settle();
    EXPECT_EQ(pill().value(QStringLiteral("label")).toString(), QStringLiteral("Background: photo"));
    EXPECT_EQ(pill().value(QStringLiteral("icon")).toString(), QStringLiteral("image"));
    EXPECT_TRUE(pill().value(QStringLiteral("selected")).toBool());
    EXPECT_EQ(pill().value(QStringLiteral("tooltip")).toString(),
        QStringLiteral("A plain colour, or your words over a photo"));
}

// Three spaces count as no words, so neither panel is shown and there are no pills. The calls a
// button could still make must then do nothing: no signature choice is written to the post, and
// with no cards there is nothing to measure.
TEST_F(TextCardPanels, APostWithoutWordsHasNoCardAndNothingToPress)
{
    write(QStringLiteral("   "), { QStringLiteral("ig1"), QStringLiteral("pin") });
    auto card = stateFor(QStringLiteral("ig1"));
    auto master = stateFor({});
    EXPECT_FALSE(card->shown());
    EXPECT_FALSE(master->shown());
    EXPECT_TRUE(card->pills().isEmpty());
    card->tapPill(QStringLiteral("signature"));
    card->saveImage();
    master->match();
    EXPECT_TRUE(composer->state().textCardBranded.isEmpty());
    EXPECT_FALSE(wordsFitOf(previewPostOf(composer->state(), DateTime::utc(2026, 3, 1)), cards(), {}));
}

// The font pills offer what this device draws, named after the face the words are set in.
TEST(CardFontPills, OnlyFontsThisDeviceDrawsUnderTheNameOfTheFaceUsed)
{
    // Which face stands in for each font on a device that lacks most of them. TikTok Sans falls
    // back to Inter and Instagram Sans to Liberation Sans, so neither is offered under its own
    // name unless the card already uses it.
    const std::map<TextCardFont, QString> debian { { TextCardFont::original, QStringLiteral("Inter") },
        { TextCardFont::tiktokSans, QStringLiteral("Inter") },
        { TextCardFont::instagramSans, QStringLiteral("Liberation Sans") },
        { TextCardFont::timesNewRoman, QStringLiteral("Liberation Serif") },
        { TextCardFont::arial, QStringLiteral("Liberation Sans") } };
    const std::map<TextCardFont, QString> everyFont { { TextCardFont::original, QStringLiteral("Inter") },
        { TextCardFont::tiktokSans, QStringLiteral("TikTok Sans") },
        { TextCardFont::instagramSans, QStringLiteral("Instagram Sans") },
        { TextCardFont::timesNewRoman, QStringLiteral("Times New Roman") },
        { TextCardFont::arial, QStringLiteral("Arial") } };
    struct Shown {
        const char* id;
        const char* label;
        const char* tooltip;
        const char* sample;
    };
    const struct {
        const char* name;
        std::map<TextCardFont, QString> faces;
        const char* network;
        // Unset for the panel of one network, whose id is given above it. A list stands for the
        // master panel over those networks, and the id is then left empty.
        std::optional<QStringList> networks;
        TextCardFont chosen;
        // The expected font pills in the order shown. The last text of each is the family that the
        // pill's own label is set in.
        std::vector<Shown> pills;
    } cases[] = {
        { "stand-ins by their own names, a missing font not at all", debian, "instagram", std::nullopt,
            TextCardFont::original,
            { { "font-original", "Inter", "PELMORA's original font (Inter)", "Inter" },
                { "font-timesNewRoman", "Liberation Serif", "Set the words in Liberation Serif", "Liberation Serif" },
                { "font-arial", "Liberation Sans", "Set the words in Liberation Sans", "Liberation Sans" } } },
        { "the card's own font stays, saying what it is set in", debian, "instagram", std::nullopt,
            TextCardFont::instagramSans,
            { { "font-original", "Inter", "PELMORA's original font (Inter)", "Inter" },
                { "font-instagramSans", "Liberation Sans",
                    "Instagram Sans is not on this device: the words are set in Liberation Sans", "Liberation Sans" },
                { "font-timesNewRoman", "Liberation Serif", "Set the words in Liberation Serif", "Liberation Serif" },
                { "font-arial", "Liberation Sans", "Set the words in Liberation Sans", "Liberation Sans" } } },
        { "a network without a font of its own keeps its pill", debian, "mastodon", std::nullopt,
            TextCardFont::original,
            { { "font-original", "Inter", "PELMORA's original font (Inter)", "Inter" },
                { "font-platform", "Mastodon's own", "Set the words in Mastodon's own", "Inter" },
                { "font-timesNewRoman", "Liberation Serif", "Set the words in Liberation Serif", "Liberation Serif" },
                { "font-arial", "Liberation Sans", "Set the words in Liberation Sans", "Liberation Sans" } } },
        { "every font installed", everyFont, "", QStringList { QStringLiteral("instagram"), QStringLiteral("tiktok") },
            TextCardFont::original,
            { { "font-original", "Inter", "PELMORA's original font (Inter)", "Inter" },
                { "font-platform", "Each network's own", "Set the words in Each network's own", "Inter" },
                { "font-tiktokSans", "TikTok Sans", "Set the words in TikTok Sans", "TikTok Sans" },
                { "font-instagramSans", "Instagram Sans", "Set the words in Instagram Sans", "Instagram Sans" },
                { "font-timesNewRoman", "Times New Roman", "Set the words in Times New Roman", "Times New Roman" },
                { "font-arial", "Arial", "Set the words in Arial", "Arial" } } },
        { "no network's own font where one is missing", debian, "",
            QStringList { QStringLiteral("instagram"), QStringLiteral("mastodon") }, TextCardFont::original,
            { { "font-original", "Inter", "PELMORA's original font (Inter)", "Inter" },
                { "font-timesNewRoman", "Liberation Serif", "Set the words in Liberation Serif", "Liberation Serif" },
                { "font-arial", "Liberation Sans", "Set the words in Liberation Sans", "Liberation Sans" } } },
    };
    for (const auto& c : cases) {
        CardPickerFacts f;
        f.descriptor.id = QString::fromLatin1(c.network);
        f.descriptor.name
            = f.descriptor.id == QStringLiteral("mastodon") ? QStringLiteral("Mastodon") : QStringLiteral("Instagram");
        f.networks = c.networks;
        f.font = c.chosen;
        f.faces = c.faces;
        std::vector<Shown> shown;
        QList<CardPill> fonts;
        for (const CardPill& p : cardPills(f)) {
            // Keeps the pills for the fonts themselves. The one that opens the picker has the id
            // more-fonts and does not pass this filter.
            if (p.id.startsWith(QStringLiteral("font-")))
                fonts.append(p);
        }
        // Stops this test on a differing count, because the loop below uses the same index for
        // both lists and could otherwise read past the shorter one.
        ASSERT_EQ(fonts.size(), static_cast<qsizetype>(c.pills.size())) << c.name;
        for (qsizetype i = 0; i < fonts.size(); ++i) {
            const Shown& want = c.pills[static_cast<std::size_t>(i)];
            EXPECT_EQ(fonts[i].id, QString::fromUtf8(want.id)) << c.name;
            EXPECT_EQ(fonts[i].label, QString::fromUtf8(want.label)) << c.name;
            EXPECT_EQ(fonts[i].tooltip, QString::fromUtf8(want.tooltip)) << c.name;
            EXPECT_EQ(fonts[i].fontFamily, QString::fromUtf8(want.sample)) << c.name;
            // Compared for each pill, so the chosen font must be marked and the others must not. A
            // pill with no selected value counts as not selected.
            EXPECT_EQ(fonts[i].selected.value_or(false), fonts[i].id == QStringLiteral("font-") + enumName(c.chosen))
                << c.name;
        }
    }
}

// What the device sets the built-in fonts in is read from its own font matching: the original font is the
// application's Inter, and a family the device lacks is never named as used.
TEST(CardFontPills, TheFacesAreThoseThisDeviceHas)
{
    PmFonts::ensureLoaded();
    const std::map<TextCardFont, QString> faces = cardFontFaces();
    EXPECT_EQ(faces.at(TextCardFont::original), QStringLiteral("Inter"));
    for (const auto& [font, face] : faces) {
        // An empty face means that no family could be named for the font, and that is allowed. A
        // name that is given must belong to a family the device really has.
        if (!face.isEmpty()) {
            EXPECT_TRUE(QFontDatabase::hasFamily(face)) << face.toStdString();
        }
    }
}

// The pills are worked out from plain facts, so this test fills them in by hand and changes one or
// two at a time. Saving needs words, a photo background takes the theme pills away, and a list of
// networks makes it the master panel, which has no save pill.
TEST_F(TextCardPanels, ThePillsFollowTheCard)
{
    CardPickerFacts f;
    f.descriptor.id = QStringLiteral("instagram");
    f.descriptor.name = QStringLiteral("Instagram");
    f.branded = true;
    f.showsHandle = true;
    f.handle = QStringLiteral("@ana");
    const auto ids = [](const QList<CardPill>& pills) {
        QStringList out;
        for (const auto& p : pills)
            out.append(p.id);
        return out;
    };
    QList<CardPill> pills = cardPills(f);
    EXPECT_TRUE(ids(pills).contains(QStringLiteral("theme-dark")));
    EXPECT_FALSE(pills.last().enabled) << "no words: nothing to save";
    EXPECT_EQ(pills.last().key, QStringLiteral("text-card-save"));
    f.words = QStringLiteral("Words");
    f.background = true;
    pills = cardPills(f);
    EXPECT_FALSE(ids(pills).contains(QStringLiteral("theme-dark"))) << "a photo card has no themes";
    EXPECT_TRUE(ids(pills).contains(QStringLiteral("background")));
    EXPECT_TRUE(pills.last().enabled);
    const auto platform = std::find_if(
        pills.begin(), pills.end(), [](const CardPill& p) { return p.id == QStringLiteral("font-platform"); });
    EXPECT_EQ(platform->label, QStringLiteral("Instagram's own"));
    f.networks = QStringList { QStringLiteral("instagram"), QStringLiteral("tiktok") };
    pills = cardPills(f);
    EXPECT_FALSE(ids(pills).contains(QStringLiteral("save")));
    // The first 16 characters are exactly the length of "text-card-master", the prefix that keeps
    // the master panel's keys apart from those of a single card.
    EXPECT_EQ(pills.first().key.left(16), QStringLiteral("text-card-master"));
}

TEST_F(TextCardPanels, ADesignedCardOffersOnlyItsPillsAndTheMenuChoosesTheDesign)
{
    const auto ids = [](const QList<CardPill>& pills) {
        QStringList out;
        for (const auto& p : pills)
            out.append(p.id);
        return out;
    };
    CardPickerFacts f;
    f.descriptor.id = QStringLiteral("instagram");
    f.descriptor.name = QStringLiteral("Instagram");
    f.branded = true;
    f.showsHandle = true;
    f.words = QStringLiteral("Words");
    f.styleSheetAccountId = QStringLiteral("ig1");
    QList<CardPill> pills = cardPills(f);
    ASSERT_FALSE(pills.isEmpty());
    EXPECT_EQ(pills.first().key, QStringLiteral("text-card-design"));
    EXPECT_EQ(pills.first().label, QStringLiteral("Design card\u2026"));
    EXPECT_EQ(pills.first().selected, false);
    // With a design on the card the template decides colours and fonts, so the theme, font and
    // background pills go. Left are the design itself, signature, handle, posting the text too,
    // the text style and saving.
    f.design = cardTemplateById(QStringLiteral("neon"))->design(CardKind::text);
    pills = cardPills(f);
    EXPECT_EQ(ids(pills),
        (QStringList { QStringLiteral("design"), QStringLiteral("signature"), QStringLiteral("handle"),
            QStringLiteral("with-text"), QStringLiteral("text-style"), QStringLiteral("save") }));
    EXPECT_EQ(pills.first().label, QStringLiteral("Design: ") + cardTemplateById(QStringLiteral("neon"))->name);
    EXPECT_EQ(pills.first().selected, true);
    // An empty value means that the networks disagree. The pill at index 3 is with-text, by the
    // order checked just above.
    f.withText = std::nullopt;
    pills = cardPills(f);
    EXPECT_TRUE(pills[3].mixed);
    EXPECT_EQ(pills[3].tooltip,
        QStringLiteral("Some networks get the card alone: click to post your text with the card everywhere"));

    // The menu puts a template's design on the post; the preview and the saved image draw it at the network's
    // card size; "Post text too" turns the words off beside the card; the classic card comes back.
    write(QStringLiteral("Words for the feed"), { QStringLiteral("ig1") });
    auto state = stateFor(QStringLiteral("ig1"));
    ASSERT_TRUE(state->shown());
    // One more than the templates, because the menu also offers the classic card without a design.
    EXPECT_EQ(state->designChoices().size(), cardTemplates().size() + 1);
    state->chooseDesign(QStringLiteral("neon"));
    settle();
    ASSERT_TRUE(cards().size() == 1);
    // Built the way the panel does it, from the pair, the post and the state. The design must come
    // through to the request while the size stays the network's 1080 x 1350.
    const CardPreviewRequest r = cardPreviewRequestOf(
        cards()[0], previewPostOf(composer->state(), DateTime::utc(2026, 3, 1)), composer->state());
    ASSERT_TRUE(r.design);
    EXPECT_EQ(r.design->templateId, QStringLiteral("neon"));
    EXPECT_EQ(r.size, QSizeF(1080, 1350));
    const QVariantList shown = state->pills();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.first().toMap().value(QStringLiteral("label")).toString(),
        QStringLiteral("Design: ") + cardTemplateById(QStringLiteral("neon"))->name);
    state->tapPill(QStringLiteral("with-text"));
    // Asks for two things at once: the choice must be written for Instagram, not merely missing,
    // and it must be off. This reads the composer's state and not the previews, so no settle is
    // needed first.
    EXPECT_EQ(composer->state().textCardWithText.find(QStringLiteral("instagram")) != nullptr
            && !*composer->state().textCardWithText.find(QStringLiteral("instagram")),
        true);
    // An empty id is the menu's entry for the classic card and takes the design off the post
    // again.
    state->chooseDesign(QString());
    settle();
    EXPECT_FALSE(
        cardPreviewRequestOf(cards()[0], previewPostOf(composer->state(), DateTime::utc(2026, 3, 1)), composer->state())
            .design);
}

// The starting post meets every condition: text cards on, words, and a single still photo. Each
// later case breaks one of them on a fresh copy, so a refusal can be traced to that condition.
TEST_F(TextCardPanels, TheTextCardPhotoPillNeedsOnePhotoWithWords)
{
    // Not done through write, because the photo has to be on the post before the previews are
    // settled.
    composer->selectAccounts({ QStringLiteral("ig1") });
    composer->setText(QStringLiteral("Words"));
    MediaAttachment photo = composerMedia(QStringLiteral("p1"));
    photo.width = 1080;
    photo.height = 1080;
    composer->addMedia({ photo });
    settle();
    ASSERT_EQ(previews->previews().size(), 1);
    // A copy, so that the variants below can be changed without touching the previews that the
    // notifier holds.
    const TargetPreview p = previews->previews().first();
    EXPECT_TRUE(textCardPhotoFor(p, &composer->state(), settings->settings()));
    AppSettings off = settings->settings();
    off.textCards = false;
    EXPECT_FALSE(textCardPhotoFor(p, &composer->state(), off));
    TargetPreview blank = p;
    blank.variant.text = QStringLiteral(" ");
    EXPECT_FALSE(textCardPhotoFor(blank, &composer->state(), settings->settings()));
    TargetPreview two = p;
    two.variant.media.append(composerMedia(QStringLiteral("p2")));
    EXPECT_FALSE(textCardPhotoFor(two, &composer->state(), settings->settings()));
    // Still one photo with words, but a GIF may be animated, and the pill is not offered for it.
    TargetPreview gif = p;
    gif.variant.media.first().mimeType = QStringLiteral("image/gif");
    EXPECT_FALSE(textCardPhotoFor(gif, &composer->state(), settings->settings()));
}

} // namespace text_card_panels_test
} // namespace pelmora
