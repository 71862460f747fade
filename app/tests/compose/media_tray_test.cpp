/*
 * Drives the media tray controller on top of a composer and checks the rows it shows. Edits made
 * in the composer come back as new rows, and tray actions such as moving, removing or describing
 * an item are checked in the composer's state, which holds the post. The tray can show the whole
 * post or one thread part, and it flags attachments whose files are gone. The file tests work in
 * temporary folders on disk and wait for change notices, so they poll for a result where the
 * others check at once.
 */
#include "ui/compose/alt_text_dialog.h"
#include "ui/compose/media_tray.h"

#include "state/composer/composer_notifier.h"

#include "composer_test_support.h"
#include "wait_for.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace pelmora {
namespace media_tray_test {

// The path is relative and built from the id, so "gone" means "gone.bin" below whatever media
// folder the tray is given. Without the last argument the attachment has no description at all,
// which is not the same as an empty one.
MediaAttachment attachment(const QString& id, const QString& mime, std::optional<QString> alt = std::nullopt)
{
    MediaAttachment m;
    m.id = id;
    m.path = id + QStringLiteral(".bin");
    m.mimeType = mime;
    m.fileName = id + QStringLiteral(".bin");
    m.altText = std::move(alt);
    return m;
}

const QString jpeg = QStringLiteral("image/jpeg");
const QString gif = QStringLiteral("image/gif");
const QString mp4 = QStringLiteral("video/mp4");
const QString mp3 = QStringLiteral("audio/mpeg");

class MediaTray : public ::testing::Test {
protected:
    void SetUp() override
    {
        composer = std::make_unique<ComposerNotifier>(world.sources());
        tray.setComposer(composer.get());
    }
    QStringList shownIds() const
    {
        QStringList ids;
        for (const MediaTrayRow& row : tray.items()->rows())
            ids.append(row.attachment.id);
        return ids;
    }
    // Adds to the main text, which is itself the first part: addParts(3) leaves four parts. The
    // index that addPart returns is the one setPart then fills.
    void addParts(int count)
    {
        for (int i = 1; i <= count; ++i)
            composer->setPart(composer->addPart(), QStringLiteral("part ") + QString::number(i));
    }
    // The id must be one the tray shows now, because its index goes into at() unchecked. Tests
    // call this again after an edit instead of holding the reference, since an edit may rebuild
    // the rows.
    const MediaTrayRow& row(const QString& id) const { return tray.items()->rows().at(tray.indexOf(id)); }

    // Members are destroyed in reverse order: the tray goes first, while the composer it was given
    // still exists, and the world behind the composer's sources goes last.
    testing::ComposerWorld world;
    std::unique_ptr<ComposerNotifier> composer;
    MediaTrayController tray;
};

TEST_F(MediaTray, EachKindGetsItsOwnControls)
{
    MediaAttachment generatedSound = attachment(QStringLiteral("card"), mp3);
    generatedSound.extras.edit().generated = true;
    MediaAttachment taggedSound = attachment(QStringLiteral("tagged"), mp3);
    // Tags with nothing filled in are enough for hasTags to be true: the "tagged" row depends on
    // the tags being present, not on their contents.
    taggedSound.extras.edit().audioTags = AudioTags {};
    composer->addMedia({ attachment(QStringLiteral("photo"), jpeg, QStringLiteral("A heron")),
        attachment(QStringLiteral("gif"), gif), attachment(QStringLiteral("clip"), mp4),
        attachment(QStringLiteral("song"), mp3), taggedSound, generatedSound });

    struct Case {
        const char* id;
        bool altButton;
        bool hasAlt;
        bool tagChip;
        bool hasTags;
    };
    // Pictures and videos get the description button, sounds get the tag chip. The generated sound
    // "card" is still shown but gets neither.
    const Case cases[] = {
        { "photo", true, true, false, false },
        { "gif", true, false, false, false },
        { "clip", true, false, false, false },
        { "song", false, false, true, false },
        { "tagged", false, false, true, true },
        { "card", false, false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const MediaTrayRow& r = row(QString::fromLatin1(c.id));
        EXPECT_EQ(r.altButton, c.altButton);
        EXPECT_EQ(r.hasAlt, c.hasAlt);
        EXPECT_EQ(r.tagChip, c.tagChip);
        EXPECT_EQ(r.hasTags, c.hasTags);
        // -1 stands for no chip, because 0 is a real value, the first part.
        EXPECT_EQ(r.partChip, -1) << "no part chip without thread parts";
        EXPECT_FALSE(r.missing);
    }
    EXPECT_EQ(row(QStringLiteral("photo")).altTooltip(), QStringLiteral("Edit description"));
    EXPECT_EQ(
        row(QStringLiteral("gif")).altTooltip(), QStringLiteral("Add a description for people using screen readers"));
    EXPECT_EQ(row(QStringLiteral("tagged")).tagTooltip(), QStringLiteral("Edit the track details"));
    EXPECT_EQ(
        row(QStringLiteral("song")).tagTooltip(), QStringLiteral("Add track details: title, artist, album, cover"));
    // With no part chosen the tray key ends in "post" while the add key ends in 0. After
    // setPart(1) both end in 1.
    EXPECT_EQ(tray.trayKey(), QStringLiteral("media-tray-post"));
    EXPECT_EQ(tray.addKey(), QStringLiteral("media-tray-add-0"));
}

// A post opened again holds the text cards and renditions made for it: they are not the person's.
TEST_F(MediaTray, MadeCopiesAreNoAttachmentsButAMadeSoundStays)
{
    MediaAttachment card = attachment(QStringLiteral("card"), jpeg);
    card.extras.edit().generated = true;
    MediaAttachment rendition = attachment(QStringLiteral("smaller"), mp4);
    rendition.extras.edit().generated = true;
    rendition.extras.edit().derivedFrom = QStringLiteral("clip");
    MediaAttachment sound = attachment(QStringLiteral("sound"), mp3);
    sound.extras.edit().generated = true;
    composer->addMedia(
        { attachment(QStringLiteral("photo"), jpeg), card, attachment(QStringLiteral("clip"), mp4), rendition, sound });
    // The generated flag alone hides the picture "card", and the flagged rendition of "clip" is
    // hidden too, yet the sound with the same flag stays. The three that remain keep their order
    // in the post.
    EXPECT_EQ(shownIds(), (QStringList { QStringLiteral("photo"), QStringLiteral("clip"), QStringLiteral("sound") }));
}

TEST_F(MediaTray, ThreadPartsGiveEveryItemAPartChipAndNoParagraphChip)
{
    // The blank line makes two paragraphs. Paragraphs are counted from 0 in calls and from 1 on
    // screen, so linking index 1 shows "¶ 2".
    composer->setText(QStringLiteral("one\n\ntwo"));
    composer->addMedia({ attachment(QStringLiteral("a"), jpeg), attachment(QStringLiteral("b"), jpeg) });
    composer->toggleParagraphMedia(1, QStringLiteral("a"));
    EXPECT_EQ(row(QStringLiteral("a")).paragraphChip(), QStringLiteral("\u00b6 2"));
    EXPECT_EQ(row(QStringLiteral("a")).paragraphTooltip(), QStringLiteral("Linked to paragraph 2: click to change"));
    EXPECT_EQ(row(QStringLiteral("a")).paragraphKey(), QStringLiteral("paragraph-chip-a"));
    EXPECT_TRUE(row(QStringLiteral("b")).paragraphChip().isEmpty());

    // The link of "a" to paragraph 2 was made before the parts exist, so the loop below shows that
    // adding parts hides a chip that was there.
    composer->addMedia({ attachment(QStringLiteral("song"), mp3) });
    addParts(3);
    // Part indexes also start at 0: index 2 is labelled "Part 3". The song is never assigned, and
    // so counts as part 0.
    composer->setMediaPart(QStringLiteral("b"), 2);
    for (const QString& id : shownIds()) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_TRUE(row(id).paragraphChip().isEmpty());
        EXPECT_EQ(row(id).partCount, 4);
    }
    EXPECT_EQ(row(QStringLiteral("a")).partLabel(), QStringLiteral("Part 1"));
    EXPECT_EQ(row(QStringLiteral("b")).partLabel(), QStringLiteral("Part 3"));
    EXPECT_EQ(row(QStringLiteral("song")).partChip, 0);
    EXPECT_EQ(partChipEntries(4),
        (QStringList {
            QStringLiteral("Part 1"), QStringLiteral("Part 2"), QStringLiteral("Part 3"), QStringLiteral("Part 4") }));

    // An assignment beyond the parts there are shows the last part.
    ComposerState state = composer->state();
    // Only a copy of the state is changed, so the composer is untouched. Index 5 would read "Part
    // 6", but with four parts it is held to index 3, "Part 4".
    state.mediaParts.insert(QStringLiteral("a"), 5);
    const QList<MediaTrayRow> rows = mediaTrayRows(state, std::nullopt);
    EXPECT_EQ(rows.at(0).partLabel(), QStringLiteral("Part 4"));

    // Choosing the first part puts it back with the main text.
    tray.choosePart(QStringLiteral("b"), 0);
    EXPECT_EQ(composer->state().partOfMedia(QStringLiteral("b")), 0);
}

TEST_F(MediaTray, DropsAndKeyboardMovesReorderThePost)
{
    // Checks the model's signals and indexes during every change made while it is in scope, so it
    // is created before the first item is added. In Fatal mode an inconsistency ends the whole
    // test program, not just this test.
    QAbstractItemModelTester tester(tray.items(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    composer->addMedia({ attachment(QStringLiteral("a"), jpeg), attachment(QStringLiteral("b"), mp4),
        attachment(QStringLiteral("c"), mp3) });
    // The second number is the place the item ends up in, not a gap to insert before: moving 0 to
    // 2 turns a, b, c into b, c, a.
    tray.move(0, 2);
    EXPECT_EQ(shownIds(), (QStringList { QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a") }));

    EXPECT_TRUE(tray.moveBy(QStringLiteral("a"), -1));
    EXPECT_EQ(shownIds(), (QStringList { QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c") }));
    EXPECT_FALSE(tray.moveBy(QStringLiteral("b"), -1)) << "the first item goes no earlier";
    EXPECT_FALSE(tray.moveBy(QStringLiteral("c"), 1)) << "the last item goes no later";
    EXPECT_FALSE(tray.moveBy(QStringLiteral("gone"), 1));
    EXPECT_EQ(shownIds(), (QStringList { QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c") }));

    // Each input is the item's index, the step and the number of items. From 0 by +1 of 3 gives 1;
    // from 2 by +1 would give 3, past the last index, so there is no move. An index already out of
    // range, such as 5 of 3, gives none either.
    const std::pair<std::array<int, 3>, std::optional<int>> moves[] = {
        { { 0, 1, 3 }, 1 },
        { { 2, 1, 3 }, std::nullopt },
        { { 0, -1, 3 }, std::nullopt },
        { { 1, -1, 3 }, 0 },
        { { 5, -1, 3 }, std::nullopt },
    };
    for (const auto& [input, expected] : moves)
        EXPECT_EQ(trayKeyboardMove(input[0], input[1], input[2]), expected) << input[0] << " by " << input[1];
}

TEST_F(MediaTray, APartTrayMovesWithinItsPart)
{
    addParts(1);
    // Two items in the main part come before those of part 1, so the part tray's rows 0 and 1 are
    // positions 2 and 3 in the post. A row number used directly as a post position would swap "a"
    // and "x" instead.
    composer->addMedia({ attachment(QStringLiteral("a"), jpeg), attachment(QStringLiteral("x"), jpeg) });
    composer->addMedia({ attachment(QStringLiteral("b"), jpeg), attachment(QStringLiteral("c"), jpeg) }, 1);
    tray.setPart(1);
    EXPECT_EQ(tray.trayKey(), QStringLiteral("media-tray-1"));
    EXPECT_EQ(tray.addKey(), QStringLiteral("media-tray-add-1"));
    EXPECT_EQ(shownIds(), (QStringList { QStringLiteral("b"), QStringLiteral("c") }));
    // Row 1 moves to row 0, which in the post is position 3 to 2.
    EXPECT_TRUE(tray.moveBy(QStringLiteral("c"), -1));
    EXPECT_EQ(shownIds(), (QStringList { QStringLiteral("c"), QStringLiteral("b") }));
    QStringList post;
    // The whole post is read from the composer, because the tray shows only its own part and could
    // not reveal a change to "a" or "x".
    for (const MediaAttachment& m : composer->state().media)
        post.append(m.id);
    EXPECT_EQ(
        post, (QStringList { QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("c"), QStringLiteral("b") }));
}

TEST_F(MediaTray, RemovingAnItemTakesItsLinksAndTheOtherChipsFollow)
{
    composer->setText(QStringLiteral("one\n\ntwo\n\nthree"));
    composer->addMedia({ attachment(QStringLiteral("a"), jpeg), attachment(QStringLiteral("b"), jpeg) });
    composer->toggleParagraphMedia(0, QStringLiteral("a"));
    composer->toggleParagraphMedia(2, QStringLiteral("b"));
    tray.remove(QStringLiteral("a"));
    EXPECT_EQ(shownIds(), QStringList { QStringLiteral("b") });
    // The paragraph's entry itself is gone, not left behind with an empty list, so code that
    // counts entries does not see paragraph 1 as linked.
    EXPECT_EQ(composer->state().postParagraphMedia().count(0), 0u);
    // The chip number comes from the paragraph, not from the item's place in the tray: "b" is now
    // the first item but still belongs to paragraph 3.
    EXPECT_EQ(row(QStringLiteral("b")).paragraphChip(), QStringLiteral("\u00b6 3"));
}

TEST_F(MediaTray, AltTextFromTheDialogIsStoredTrimmedAndAnEmptyAnswerClearsIt)
{
    composer->addMedia({ attachment(QStringLiteral("photo"), jpeg, QStringLiteral("old words")) });
    AltTextDialogModel dialog;
    // Loads the item's id and present description into the dialog. It returns false when the post
    // has no such item, as the last line of this test checks.
    ASSERT_TRUE(tray.prepareAltText(&dialog, QStringLiteral("photo")));
    EXPECT_EQ(dialog.text(), QStringLiteral("old words")) << "the field opens with the current description";
    dialog.setText(QStringLiteral("\n  A heron standing on one leg \t\n"));
    tray.saveAltText(dialog.mediaId(), dialog.answer());
    EXPECT_EQ(composer->state().media.at(0).altText, QStringLiteral("A heron standing on one leg"));
    EXPECT_TRUE(row(QStringLiteral("photo")).hasAlt);
    EXPECT_EQ(row(QStringLiteral("photo")).tooltip, QStringLiteral("A heron standing on one leg"));

    // Blank text goes straight to saveAltText here, past the dialog, so the save itself has to
    // treat white space as empty. The description becomes unset instead of an empty string.
    tray.saveAltText(QStringLiteral("photo"), QStringLiteral("   "));
    EXPECT_FALSE(composer->state().media.at(0).altText.has_value());
    EXPECT_FALSE(row(QStringLiteral("photo")).hasAlt);

    // Removed while the dialog was open: the answer finds nothing to change.
    ASSERT_TRUE(tray.prepareAltText(&dialog, QStringLiteral("photo")));
    tray.remove(QStringLiteral("photo"));
    // Taken after the removal, which may change the revision itself, so that the comparison below
    // covers the late save alone.
    const std::int64_t before = composer->state().revision;
    tray.saveAltText(dialog.mediaId(), QStringLiteral("late"));
    EXPECT_TRUE(composer->state().media.isEmpty());
    EXPECT_EQ(composer->state().revision, before);
    EXPECT_FALSE(tray.prepareAltText(&dialog, QStringLiteral("photo")));
}

TEST_F(MediaTray, AFileGoneFromDiskShowsAPlaceholderAndStaysInThePost)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Opening for writing creates the file, and the QFile closes it at the end of each turn, so
    // both files are complete before the tray looks.
    for (const char* name : { "kept.bin", "gone.bin" }) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    // The folder is passed as a URL ending in a slash, and relative attachment paths such as
    // "kept.bin" are looked up below it.
    tray.setMediaFolder(QUrl::fromLocalFile(folder.path() + QLatin1Char('/')));
    composer->addMedia({ attachment(QStringLiteral("kept"), jpeg), attachment(QStringLiteral("gone"), mp4) });
    EXPECT_FALSE(row(QStringLiteral("gone")).missing);

    ASSERT_TRUE(QFile::remove(folder.filePath(QStringLiteral("gone.bin"))));
    // The text has nothing to do with the files; changing it is just the cheapest edit that makes
    // the tray look at the disk again.
    composer->setText(QStringLiteral("any edit looks again"));
    EXPECT_FALSE(row(QStringLiteral("kept")).missing);
    const MediaTrayRow& gone = row(QStringLiteral("gone"));
    EXPECT_TRUE(gone.missing);
    // Only the start of the tooltip is fixed here, so the wording after it can change without
    // breaking the test.
    EXPECT_TRUE(gone.tooltip.startsWith(QStringLiteral("gone.bin: the file is missing"))) << gone.tooltip.toStdString();
    EXPECT_EQ(gone.accessibleName(), QStringLiteral("gone.bin, file missing"));
    EXPECT_TRUE(gone.altButton) << "its description can still be written";
    EXPECT_EQ(composer->state().media.size(), 2) << "nothing is taken out of the post";

    // An absolute path is looked for where it points.
    MediaAttachment elsewhere = attachment(QStringLiteral("abs"), jpeg);
    // Reuses the file that still exists, this time by its full path, so the row must not be
    // treated as relative to the media folder.
    elsewhere.path = folder.filePath(QStringLiteral("kept.bin"));
    composer->addMedia({ elsewhere });
    EXPECT_FALSE(row(QStringLiteral("abs")).missing);
}

// The folders of the attached files are watched: a file deleted, put back, or taken away with its folder
// shows as missing or present without any edit of the post.
TEST_F(MediaTray, AFileThatVanishesOrReturnsShowsSoAtOnce)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QDir root(home.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("media")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("camera")));
    // ASSERT_TRUE needs a function returning void, which this lambda is. A failure leaves only the
    // lambda, so the test goes on and fails at a later check.
    const auto write = [](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    };
    const QString photoFile = root.filePath(QStringLiteral("media/photo.bin"));
    const QString clipFile = root.filePath(QStringLiteral("camera/clip.bin"));
    write(photoFile);
    write(clipFile);
    tray.setMediaFolder(QUrl::fromLocalFile(root.filePath(QStringLiteral("media")) + QLatin1Char('/')));
    MediaAttachment clip = attachment(QStringLiteral("clip"), mp4);
    // The clip lies outside the media folder and is given by full path, so the folders to watch
    // must come from the attachments and not from the media folder setting alone.
    clip.path = clipFile;
    composer->addMedia({ attachment(QStringLiteral("photo"), jpeg), clip });
    QStringList watched = tray.watchedFolders();
    // The order of the watched folders is not part of the contract, so they are sorted before the
    // comparison.
    watched.sort();
    EXPECT_EQ(
        watched, (QStringList { root.filePath(QStringLiteral("camera")), root.filePath(QStringLiteral("media")) }));

    // A look on demand sees a change at once, before any notice of it.
    ASSERT_TRUE(QFile::remove(photoFile));
    tray.recheckFiles();
    EXPECT_TRUE(row(QStringLiteral("photo")).missing);
    write(photoFile);
    // The condition looks the row up anew on each try, because a notice can replace the rows while
    // the test waits. It is an ASSERT because the next step needs the file to be seen as present
    // first.
    ASSERT_TRUE(testing::waitUntil([&] { return !row(QStringLiteral("photo")).missing; }))
        << "a file put back is found again";

    ASSERT_TRUE(QFile::remove(photoFile));
    ASSERT_TRUE(testing::waitUntil([&] { return row(QStringLiteral("photo")).missing; }));
    // A change in one watched folder must not mark files in another.
    EXPECT_FALSE(row(QStringLiteral("clip")).missing);

    // A folder deleted takes its files with it; made again with the file, it brings it back.
    ASSERT_TRUE(QDir(root.filePath(QStringLiteral("camera"))).removeRecursively());
    ASSERT_TRUE(testing::waitUntil([&] { return row(QStringLiteral("clip")).missing; }));
    EXPECT_TRUE(tray.watchedFolders().contains(root.path())) << "the parent tells when the folder comes back";
    // The folder has to come first, as QFile does not create missing folders and the write would
    // fail.
    ASSERT_TRUE(root.mkpath(QStringLiteral("camera")));
    write(clipFile);
    ASSERT_TRUE(testing::waitUntil([&] { return !row(QStringLiteral("clip")).missing; }));
    EXPECT_EQ(composer->state().media.size(), 2) << "nothing is taken out of the post";

    // Without attachments nothing is watched.
    composer->removeMedia(QStringLiteral("photo"));
    composer->removeMedia(QStringLiteral("clip"));
    // Both attachments have to go before this holds; it also covers the parent folder, which was
    // watched while "camera" was away.
    EXPECT_TRUE(tray.watchedFolders().isEmpty());
}

} // namespace media_tray_test
} // namespace pelmora
