/*
 * Runs the track details sheet and its row over a real composer notifier and checks both what they
 * show and what a save leaves behind. The fixture wires the sheet model to a composer, to settings
 * whose saves are counted and to a media folder whose cover storing a test can script. The usual
 * path is to attach a sound, open the sheet by media id, change fields, cover or template, save,
 * and read the stored edit back from the composer. An edit records only differences from the file,
 * so values that come down to the file's own store nothing. Two tests load the QML in a window
 * instead and share one list of Qt warnings, which each of them clears before it starts.
 */
#include "ui/compose/emoji_targets.h"
#include "ui/compose/track_details_sheet.h"

#include "state/composer/composer_files.h"
#include "state/composer/composer_notifier.h"
#include "state/settings_notifier.h"

#include "composer_test_support.h"
#include "wait_for.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace pelmora {
namespace track_details_sheet_test {

/// A tagged song with an embedded cover, as the tag reader leaves it on the attachment.
AudioTags songTags()
{
    // Genre and album artist stay unset, so tests have details the file lacks: a genre with an
    // empty help line, and a template of just these two that yields no text.
    AudioTags tags;
    tags.title = QStringLiteral("Harbour Lights");
    tags.artist = QStringLiteral("The Quay");
    tags.album = QStringLiteral("Low Tide");
    tags.year = 1999;
    // The date agrees with the year. Once 2004 is typed as the year, a kept 1999-05-01 would
    // contradict it, so the year case expects the date to go.
    tags.date = QStringLiteral("1999-05-01");
    tags.trackNumber = 3;
    tags.coverPath = QStringLiteral("covers/low-tide.jpg");
    tags.coverMimeType = QStringLiteral("image/jpeg");
    return tags;
}

// Builds a sound whose tags sit in its extras; std::nullopt gives a file without tags. The type is
// audio/mpeg whatever the file name says, so b-side.flac counts as an MPEG sound here too.
MediaAttachment sound(const QString& id, std::optional<AudioTags> tags, const QString& fileName)
{
    MediaAttachment m = testing::composerMedia(id, QStringLiteral("audio/mpeg"));
    m.extras.edit().audioTags = std::move(tags);
    m.fileName = fileName;
    return m;
}

/// A media folder that keeps covers as the test says.
class CoverFolder final : public ComposerFiles {
public:
    // Runs in the middle of pickCoverFile when set, so a test can record the type, fail, or
    // dismiss the sheet before the path comes back.
    std::function<QCoro::Task<QString>(QByteArray bytes, QString mimeType)> keep;

    QCoro::Task<QString> saveCover(QByteArray bytes, QString mimeType) override
    {
        // Calling an empty std::function throws, so without a script the base class does the
        // storing.
        if (!keep)
            return ComposerFiles::saveCover(std::move(bytes), std::move(mimeType));
        return keep(std::move(bytes), std::move(mimeType));
    }
};

// The order of the members matters: the composer is built from the world's sources, and the sheet
// comes last so that it is destroyed before the composer, settings and folder it was given
// pointers to.
struct TrackDetailsSheetTest : ::testing::Test {
    testing::ComposerWorld world;
    ComposerNotifier composer { world.sources() };
    int settingsSaves = 0;
    // The callback counts and finishes without writing anywhere, so a save shows only in
    // settingsSaves and in the notifier's own settings.
    SettingsNotifier settings { AppSettings {}, [this](AppSettings) -> QCoro::Task<void> {
                                   ++settingsSaves;
                                   co_return;
                               } };
    CoverFolder files;
    TrackDetailsSheetModel sheet;

    void SetUp() override
    {
        // All three are set before a test opens the sheet: the attachment and its stored edit come
        // from the composer, the template from the settings, and a picked cover goes through the
        // folder.
        sheet.setComposer(&composer);
        sheet.setSettings(&settings);
        sheet.setFiles(&files);
    }
    // Adds one sound with the id "song", then opens the sheet on it. The sound has to be in the
    // composer first, because the sheet is given nothing but the id.
    void openSong(std::optional<AudioTags> tags = songTags())
    {
        composer.addMedia({ sound(QStringLiteral("song"), std::move(tags), QStringLiteral("song.mp3")) });
        sheet.open(QStringLiteral("song"));
    }
    // Reads one entry of the fields map with its text, help, edited and undoTooltip values. An
    // unknown name gives an empty map, whose values read as an empty string or false, so a check
    // for emptiness depends on the right name.
    QVariantMap field(const char* name) const { return sheet.fields().value(QString::fromLatin1(name)).toMap(); }
    std::optional<AudioTags> stored() const
    {
        // No stored edit and an edit that holds empty values are different results, and the
        // optional keeps them apart. The edit is copied, so the result does not depend on later
        // changes to the composer's state.
        const AudioTags* edits = composer.state().audioDetails.find(QStringLiteral("song"));
        return edits ? std::optional<AudioTags>(*edits) : std::nullopt;
    }
};

// With no tags behind it, the sheet has nothing to compare with: no field gets a "From the file"
// line, there is nothing to reset, and neither cover action is offered.
TEST_F(TrackDetailsSheetTest, AFileWithoutTagsOpensEmptyWithNothingToResetAndNoCover)
{
    openSong(std::nullopt);
    EXPECT_EQ(sheet.intro(),
        u"This file has no tags. What you fill in goes to every network and into the copies PELMORA makes.");
    EXPECT_FALSE(sheet.canReset());
    // Going through allTrackDetails takes in a detail added later without a change here; the
    // streamed name tells which one failed.
    for (TrackDetail detail : allTrackDetails) {
        const QVariantMap f = sheet.fields().value(trackDetailName(detail)).toMap();
        EXPECT_EQ(f.value(QStringLiteral("text")).toString(), QString()) << trackDetailName(detail).toStdString();
        EXPECT_EQ(f.value(QStringLiteral("help")).toString(), QString()) << trackDetailName(detail).toStdString();
    }
    EXPECT_EQ(sheet.coverStatus(), u"The file has no cover");
    EXPECT_FALSE(sheet.canRemoveCover());
    EXPECT_FALSE(sheet.canUseFileCover());
    EXPECT_EQ(sheet.fileLabel(), QString()) << "one sound file needs no name";
}

TEST_F(TrackDetailsSheetTest, ATaggedFileOpensWithItsValuesStoredEditsAndTheSettingsTemplate)
{
    // The edit holds the genre alone, which the file lacks. Title and track number still show the
    // file's values, so a stored edit is laid over the tags and does not replace them.
    AudioTags edit;
    edit.genre = QStringLiteral("Folk");
    composer.addMedia({ sound(QStringLiteral("song"), songTags(), QStringLiteral("song.mp3")) });
    composer.setAudioDetails(QStringLiteral("song"), edit);
    settings.adopt([] {
        AppSettings s;
        s.audioTextTemplate = QStringLiteral("{title}");
        return s;
    }());
    // Edit and template are both in place by now, so this one call has to bring together the
    // file's tags, the composer's edit and the stored template.
    sheet.open(QStringLiteral("song"));
    EXPECT_TRUE(sheet.intro().startsWith(QStringLiteral("Read from the file's tags.")));
    EXPECT_TRUE(sheet.canReset());
    EXPECT_EQ(field("title").value(QStringLiteral("text")).toString(), u"Harbour Lights");
    EXPECT_EQ(field("title").value(QStringLiteral("help")).toString(), u"From the file");
    EXPECT_EQ(field("trackNumber").value(QStringLiteral("text")).toString(), u"3");
    EXPECT_EQ(field("genre").value(QStringLiteral("text")).toString(), u"Folk") << "the stored edit shows";
    EXPECT_EQ(field("genre").value(QStringLiteral("help")).toString(), QString()) << "the file has no genre";
    EXPECT_EQ(sheet.templateText(), u"{title}");
    // Edited means different from the standard template, not typed in this session, so a stored
    // {title} counts although nobody has touched the field.
    EXPECT_TRUE(sheet.templateEdited());
    EXPECT_EQ(sheet.coverStatus(), u"From the file");
    EXPECT_EQ(sheet.coverPath(), u"covers/low-tide.jpg");
    EXPECT_EQ(sheet.edits(), edit) << "opening and saving unchanged keeps the stored edit";
}

// One row of the typing table: the text typed into one detail, the help line it gives at once, and
// what the save makes of it.
struct FieldCase {
    const char* name;
    const char* detail;
    const char* typed;
    /// The help line after typing.
    const char* help;
    /// What goes out after a save.
    std::function<bool(const AudioTags& effective)> judge;
    // Whether the composer holds an edit after the save. It is false where the typed text comes
    // down to the file's own value.
    bool editStored;
};

// The help line follows what stands in the field, while the save follows what it means. "0" as the
// track number reads as edited because it is not "3", yet it is no usable number, so 3 still goes
// out and no edit is stored. A blank " " does clear the number and is stored. "  Harbour Lights "
// loses its outer spaces, equals the file's title and is no edit in either sense.
const FieldCase fieldCases[] = {
    { "OwnValueWithSpacesIsNoEdit", "title", "  Harbour Lights ", "From the file",
        [](const AudioTags& t) { return t.title == QStringLiteral("Harbour Lights"); }, false },
    { "EmptiedArtistClearsIt", "artist", "", "Edited \u00b7 the file says \"The Quay\"",
        [](const AudioTags& t) { return !t.artist || t.artist->isEmpty(); }, true },
    { "ZeroTrackKeepsTheFiles", "trackNumber", "0", "Edited \u00b7 the file says \"3\"",
        [](const AudioTags& t) { return t.trackNumber == 3; }, false },
    { "LettersInTrackKeepTheFiles", "trackNumber", "x", "Edited \u00b7 the file says \"3\"",
        [](const AudioTags& t) { return t.trackNumber == 3; }, false },
    { "EmptiedTrackClearsIt", "trackNumber", " ", "Edited \u00b7 the file says \"3\"",
        [](const AudioTags& t) { return !t.trackNumber || *t.trackNumber < 1; }, true },
    { "NewYearDropsTheDate", "year", "2004", "Edited \u00b7 the file says \"1999\"",
        [](const AudioTags& t) { return t.year == 2004 && !t.date; }, true },
};

struct TrackDetailsFieldTest : TrackDetailsSheetTest, ::testing::WithParamInterface<FieldCase> { };

// Judges each case twice with the same function, on the sheet's effective tags before the save and
// on the composer's tags after it, so the two cannot drift apart unnoticed.
TEST_P(TrackDetailsFieldTest, TypingDecidesTheHelpLineAndWhatIsSaved)
{
    const FieldCase& c = GetParam();
    openSong();
    sheet.setFieldText(QString::fromLatin1(c.detail), QString::fromUtf8(c.typed));
    // The help line can hold a middle dot, which takes two bytes in UTF-8; reading it as Latin-1
    // would give two characters and never match.
    EXPECT_EQ(field(c.detail).value(QStringLiteral("help")).toString(), QString::fromUtf8(c.help));
    EXPECT_TRUE(c.judge(sheet.effective()));
    sheet.save();
    // A stored edit and outgoing tags are separate questions: letters in the track field leave no
    // edit, yet the file's tags still go out.
    EXPECT_EQ(stored().has_value(), c.editStored);
    const auto out = composer.state().effectiveAudioTagsOf(QStringLiteral("song"));
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(c.judge(*out));
}

// GoogleTest puts this name into the test's name, so it has to be unique in its table and made of
// ASCII letters, digits and underscores.
std::string fieldCaseName(const ::testing::TestParamInfo<FieldCase>& param)
{
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Fields, TrackDetailsFieldTest, ::testing::ValuesIn(fieldCases), fieldCaseName);

// An emptied field is an edit of its own, not a missing one: it drops the artist from the preview,
// marks the field edited and offers the way back to the file's value.
TEST_F(TrackDetailsSheetTest, EmptyingTheArtistDropsItAndTheDashFromThePreview)
{
    openSong();
    EXPECT_EQ(sheet.preview(), u"The Quay \u2013 Harbour Lights (Low Tide, 1999)");
    sheet.setFieldText(QStringLiteral("artist"), QString());
    EXPECT_EQ(sheet.preview(), u"Harbour Lights (Low Tide, 1999)");
    EXPECT_TRUE(field("artist").value(QStringLiteral("edited")).toBool());
    EXPECT_EQ(field("artist").value(QStringLiteral("undoTooltip")).toString(), u"Back to the file's artist");
    // The spy starts after the typing, so the one signal counted comes from restoreField.
    QSignalSpy reset(&sheet, &TrackDetailsSheetModel::textsReset);
    sheet.restoreField(QStringLiteral("artist"));
    EXPECT_EQ(reset.count(), 1) << "the field takes the file's value back";
    EXPECT_EQ(sheet.fieldText(TrackDetail::artist), u"The Quay");
    // With the artist back, no difference from the file is left, and edits() gives std::nullopt,
    // not a set of empty tags.
    EXPECT_EQ(sheet.edits(), std::nullopt);
}

// A removed cover has to be stored as such. If the edit merely left the cover out, reopening the
// sheet would bring the file's cover back.
TEST_F(TrackDetailsSheetTest, RemovingTheCoverIsStoredAndShownOnReopening)
{
    openSong();
    sheet.removeCover();
    EXPECT_EQ(sheet.coverPath(), QString());
    EXPECT_EQ(sheet.coverStatus(), u"No cover");
    sheet.save();
    ASSERT_TRUE(stored().has_value());
    // An optional without a value does not equal QString(), so this passes only if the path is
    // present and empty.
    EXPECT_EQ(stored()->coverPath, QString());
    sheet.open(QStringLiteral("song"));
    EXPECT_EQ(sheet.coverChoice(), TrackCoverChoice::removed);
    EXPECT_EQ(sheet.coverStatus(), u"No cover");
    EXPECT_TRUE(sheet.canUseFileCover());
    EXPECT_FALSE(sheet.canRemoveCover());
}

TEST_F(TrackDetailsSheetTest, APickedPictureIsStoredAndGoingBackToTheFilesCoverStoresNoEdit)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QStringList savedTypes;
    // A coroutine lambda reads its captures through the closure. Keeping it in files.keep holds
    // the closure alive until the storing has finished.
    files.keep = [&savedTypes](QByteArray, QString type) -> QCoro::Task<QString> {
        savedTypes.append(type);
        co_return QStringLiteral("covers/picked.png");
    };
    const QString png = folder.filePath(QStringLiteral("cover.png"));
    {
        // The scope closes the file and so flushes it before the sheet reads it.
        QFile f(png);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"));
    }
    openSong();
    // Picking is asynchronous; waiting for the task makes sure the checks below see its result.
    testing::waitForTask(sheet.pickCoverFile(png));
    // Comparing the whole list also shows that the picture was stored exactly once.
    EXPECT_EQ(savedTypes, QStringList { QStringLiteral("image/png") });
    EXPECT_EQ(sheet.coverStatus(), u"Your picture");
    EXPECT_EQ(sheet.coverPath(), u"covers/picked.png");
    EXPECT_TRUE(sheet.canUseFileCover());
    ASSERT_TRUE(sheet.edits().has_value());
    // The type travels with the new path; the file's image/jpeg would be wrong for the picked
    // picture.
    EXPECT_EQ(sheet.edits()->coverMimeType, QStringLiteral("image/png"));

    // Going back takes the picked path and type out of the edit again. Nothing else was changed,
    // so the save has no difference left to store, although the folder did keep the picture.
    sheet.useFileCover();
    sheet.save();
    EXPECT_FALSE(stored().has_value());
}

// One row of the failure table: a file to pick, and the toast that has to follow.
struct PictureCase {
    const char* name;
    const char* fileName;
    QByteArray bytes;
    // False leaves the path without a file, so opening it fails.
    bool write;
    // Compared as a prefix, which leaves open what follows the colon when a file cannot be read.
    const char* toastStart;
    // Sets a refused picture, "info", apart from one that could not be read, "error".
    const char* icon;
};

const PictureCase pictureCases[] = {
    { "TextIsNoPicture", "notes.txt", "just words\n", true, "Choose a JPEG or PNG picture", "info" },
    { "GifIsRefused", "cover.gif", "GIF89a\x01\x00\x01\x00", true, "Choose a JPEG or PNG picture", "info" },
    { "MissingFileCannotBeRead", "gone.png", {}, false, "Could not open the picture: ", "error" },
};

struct TrackDetailsPictureTest : TrackDetailsSheetTest, ::testing::WithParamInterface<PictureCase> { };

TEST_P(TrackDetailsPictureTest, AFailedPictureToastsAndKeepsTheChoice)
{
    const PictureCase& c = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QString::fromLatin1(c.fileName));
    if (c.write) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
    }
    // Raised by the scripted folder. It has to stay false, because a picture is judged before it
    // is handed over for storing.
    bool saved = false;
    files.keep = [&saved](QByteArray, QString) -> QCoro::Task<QString> {
        saved = true;
        co_return QStringLiteral("covers/x.png");
    };
    openSong();
    // Created after opening, so the count covers the pick alone.
    QSignalSpy toasts(&sheet, &TrackDetailsSheetModel::toastRequested);
    testing::waitForTask(sheet.pickCoverFile(path));
    // Stops here when no toast came, since the lines below read the first one.
    ASSERT_EQ(toasts.count(), 1);
    EXPECT_TRUE(toasts.at(0).at(0).toString().startsWith(QString::fromLatin1(c.toastStart)))
        << toasts.at(0).at(0).toString().toStdString();
    EXPECT_EQ(toasts.at(0).at(1).toString(), QString::fromLatin1(c.icon));
    EXPECT_FALSE(saved) << "nothing is stored";
    EXPECT_EQ(sheet.coverChoice(), TrackCoverChoice::file);
}

std::string pictureCaseName(const ::testing::TestParamInfo<PictureCase>& param)
{
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Pictures, TrackDetailsPictureTest, ::testing::ValuesIn(pictureCases), pictureCaseName);

// Here the picture itself is accepted and the storing fails. The error ends as a toast, and the
// cover choice stays as it was.
TEST_F(TrackDetailsSheetTest, TheSavingFailureOfAPictureToastsTheError)
{
    QTemporaryDir folder;
    const QString jpeg = folder.filePath(QStringLiteral("c.jpg"));
    {
        QFile f(jpeg);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromHex("ffd8ffe000104a464946000101000001"));
    }
    files.keep = [](QByteArray, QString) -> QCoro::Task<QString> {
        throw std::runtime_error("disk full");
        // Never reached, but a co_return is what makes the lambda a coroutine. The exception is
        // therefore kept in the task and surfaces where the task is awaited, not at the call.
        co_return QString();
    };
    openSong();
    QSignalSpy toasts(&sheet, &TrackDetailsSheetModel::toastRequested);
    testing::waitForTask(sheet.pickCoverFile(jpeg));
    ASSERT_EQ(toasts.count(), 1);
    // The exception's own text follows the fixed start of the message.
    EXPECT_EQ(toasts.at(0).at(0).toString(), u"Could not open the picture: disk full");
    EXPECT_EQ(sheet.coverChoice(), TrackCoverChoice::file);
}

TEST_F(TrackDetailsSheetTest, APictureStoredAfterTheSheetWentAwayIsNotTakenUp)
{
    QTemporaryDir folder;
    const QString jpeg = folder.filePath(QStringLiteral("c.jpg"));
    {
        QFile f(jpeg);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromHex("ffd8ffe000104a464946000101000001"));
    }
    // Dismisses the sheet at the critical moment, when the picture has been accepted but its path
    // is not back yet. The late path must not become the cover choice.
    files.keep = [this](QByteArray, QString) -> QCoro::Task<QString> {
        sheet.dismiss();
        co_return QStringLiteral("covers/late.jpg");
    };
    openSong();
    testing::waitForTask(sheet.pickCoverFile(jpeg));
    EXPECT_EQ(sheet.coverChoice(), TrackCoverChoice::file);
}

TEST_F(TrackDetailsSheetTest, TheTemplateReachesTheSettingsOnlyWhenItDiffers)
{
    openSong();
    sheet.save();
    EXPECT_EQ(settingsSaves, 0) << "the stored template is not written again";

    // Each step opens the sheet afresh, so the template field starts from what the step before has
    // stored.
    sheet.open(QStringLiteral("song"));
    sheet.setTemplateText(QStringLiteral("{title}!"));
    EXPECT_EQ(sheet.preview(), u"Harbour Lights!");
    sheet.save();
    EXPECT_EQ(settings.settings().audioTextTemplate, u"{title}!");
    EXPECT_EQ(settingsSaves, 1);

    sheet.open(QStringLiteral("song"));
    // Blanks stand for the standard template: it is in use at once for the preview, and the save
    // writes it out instead of the blanks.
    sheet.setTemplateText(QStringLiteral("  "));
    EXPECT_EQ(sheet.templateInUse(), standardAudioTextTemplate());
    sheet.save();
    EXPECT_EQ(settings.settings().audioTextTemplate, standardAudioTextTemplate())
        << "a blank field stores the standard";
    sheet.open(QStringLiteral("song"));
    // The standard template is stored now, so reopening shows it as not edited.
    EXPECT_FALSE(sheet.templateEdited());
}

TEST_F(TrackDetailsSheetTest, SaveAndUseAsTextIsOfferedOnlyForABlankPostWithSomethingToSay)
{
    openSong();
    EXPECT_TRUE(sheet.canSaveAsText());
    // Neither token has a value in songTags(), and the space and brackets around them go too. The
    // preview is really empty, and there is nothing to offer as text.
    sheet.setTemplateText(QStringLiteral("{genre} ({albumArtist})"));
    EXPECT_EQ(sheet.preview(), QString()) << "no token has a value";
    EXPECT_FALSE(sheet.canSaveAsText());
    sheet.setTemplateText(QStringLiteral("Listen"));
    EXPECT_EQ(sheet.preview(), u"Listen") << "a template without tokens shows itself";
    sheet.setTemplateText(QStringLiteral("{title}"));
    sheet.setFieldText(QStringLiteral("title"), QStringLiteral("Harbour Lights (live)"));
    // The argument also puts the preview into the post. Brackets that belong to the title stay,
    // unlike those of a template around a missing detail.
    sheet.save(true);
    EXPECT_EQ(composer.state().text, u"Harbour Lights (live)");
    sheet.open(QStringLiteral("song"));
    EXPECT_FALSE(sheet.canSaveAsText()) << "the post has text now";
}

// Changes a field, the cover and the template together, so dismissing is checked against both
// places a save could write to: the composer and the settings.
TEST_F(TrackDetailsSheetTest, DismissingWritesNothingAndResetGoesBackToTheFile)
{
    openSong();
    sheet.setFieldText(QStringLiteral("album"), QStringLiteral("High Tide"));
    sheet.removeCover();
    sheet.setTemplateText(QStringLiteral("{album}"));
    sheet.dismiss();
    EXPECT_FALSE(stored().has_value());
    EXPECT_EQ(settingsSaves, 0);

    // One call takes fields and cover back to the file, after which edits() has nothing to report.
    sheet.resetAll();
    EXPECT_EQ(sheet.fieldText(TrackDetail::album), u"Low Tide");
    EXPECT_EQ(sheet.coverChoice(), TrackCoverChoice::file);
    EXPECT_EQ(sheet.edits(), std::nullopt);
}

// The file's name is shown only when there are several sounds to tell apart. The row does not
// follow the sheet: it stays with the first sound while the second one is open.
TEST_F(TrackDetailsSheetTest, WithTwoSoundFilesTheSheetNamesTheFileAndTheRowFollowsTheFirst)
{
    AudioTags second;
    second.title = QStringLiteral("B-side");
    composer.addMedia({ sound(QStringLiteral("song"), songTags(), QStringLiteral("song.mp3")),
        sound(QStringLiteral("other"), second, QStringLiteral("b-side.flac")) });
    sheet.open(QStringLiteral("other"));
    EXPECT_EQ(sheet.fileLabel(), u"b-side.flac");
    EXPECT_EQ(sheet.fieldText(TrackDetail::title), u"B-side");

    TrackDetailsRowModel row;
    row.setComposer(&composer);
    row.setSettings(&settings);
    EXPECT_EQ(row.mediaId(), u"song");
    // The row's summary is shorter than the sheet's preview: artist and title, without album and
    // year.
    EXPECT_EQ(row.summary(), u"The Quay \u2013 Harbour Lights");
}

TEST_F(TrackDetailsSheetTest, TheRowShowsOnlyWithASoundAndOffersTheTextWhileThePostIsBlank)
{
    TrackDetailsRowModel row;
    row.setComposer(&composer);
    row.setSettings(&settings);
    EXPECT_FALSE(row.shown());
    composer.addMedia({ testing::composerMedia(QStringLiteral("pic")) });
    EXPECT_FALSE(row.shown()) << "a photo is no sound";
    composer.addMedia({ sound(QStringLiteral("song"), std::nullopt, QStringLiteral("song.mp3")) });
    ASSERT_TRUE(row.shown());
    EXPECT_EQ(row.summary(), u"No track details");
    // summary() still returns a line for an empty track, so hasSummary() is what tells real
    // details from that placeholder.
    EXPECT_FALSE(row.hasSummary());
    EXPECT_EQ(row.buttonLabel(), u"Add track details");
    EXPECT_FALSE(row.canUseAsText()) << "nothing to say";
    EXPECT_FALSE(row.edited());

    AudioTags edit;
    edit.artist = QStringLiteral("The Quay");
    QSignalSpy changed(&row, &TrackDetailsRowModel::changed);
    // The edit goes straight to the composer with no sheet involved, so the row has to notice the
    // change by itself.
    composer.setAudioDetails(QStringLiteral("song"), edit);
    // At least one signal is asked for, because the number of signals per change is not part of
    // the rule.
    EXPECT_GE(changed.count(), 1);
    EXPECT_TRUE(row.edited());
    EXPECT_EQ(row.summary(), u"The Quay");
    EXPECT_EQ(row.buttonLabel(), u"Track details");
    ASSERT_TRUE(row.canUseAsText());
    row.useAsText();
    EXPECT_EQ(composer.state().text, u"The Quay");
    EXPECT_FALSE(row.canUseAsText()) << "the text is no longer blank";
}

// A Qt message handler is a plain function without captures, so the list it fills has to be
// reachable from outside a test. It lasts for the whole run.
QStringList& qmlWarnings()
{
    static QStringList list;
    return list;
}

void collectQmlWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Debug and info messages are dropped. Nothing is passed on to the previous handler, so
    // messages do not reach the usual output while this one is installed.
    if (type == QtWarningMsg || type == QtCriticalMsg)
        qmlWarnings().append(message);
}

// Searches the visual tree depth first, the root included, and returns the first match or null. It
// ignores visibility, so callers check isVisible() themselves.
QQuickItem* itemNamed(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = itemNamed(child, name))
            return found;
    }
    return nullptr;
}

// The row and the sheet in a real offscreen window bind to their models and say nothing amiss.
TEST_F(TrackDetailsSheetTest, TheRowAndTheSheetLayOutTheirModelsInAWindow)
{
    qmlWarnings().clear();
    // Installed before the engine exists, so warnings from loading the QML are caught as well.
    const QtMessageHandler previous = qInstallMessageHandler(collectQmlWarnings);
    {
        // The scope ends the window and then the engine while the handler still listens, so
        // warnings from taking them down count too.
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Pelmora.Compose\n"
                          "Window { id: root; width: 900; height: 900; visible: true\n"
                          " property var composer\n property var settings\n"
                          " property alias sheet: details\n"
                          " Column { width: parent.width\n"
                          "  TrackDetailsRow { objectName: \"row\"; composer: root.composer; settings: root.settings\n"
                          "   onDetailsRequested: (mediaId) => details.openFor(mediaId) } }\n"
                          " TrackDetailsSheet { id: details; composer: root.composer; settings: root.settings } }",
            QUrl(QStringLiteral("qrc:/track_details_sheet_test.qml")));
        // Creation is split in two so that composer and settings are set before the bindings are
        // completed; otherwise they would first meet unset properties.
        std::unique_ptr<QObject> made(component.beginCreate(engine.rootContext()));
        ASSERT_TRUE(made) << component.errorString().toStdString();
        made->setProperty("composer", QVariant::fromValue(static_cast<QObject*>(&composer)));
        made->setProperty("settings", QVariant::fromValue(static_cast<QObject*>(&settings)));
        component.completeCreate();
        auto* window = qobject_cast<QQuickWindow*>(made.get());
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

        QQuickItem* row = itemNamed(window->contentItem(), QStringLiteral("row"));
        ASSERT_NE(row, nullptr);
        EXPECT_FALSE(row->isVisible()) << "no sound, no row";
        // The cover is taken out of the tags, so the window has no picture to load.
        composer.addMedia({ sound(
            QStringLiteral("song"), songTags().withCover(std::nullopt, std::nullopt), QStringLiteral("song.mp3")) });
        ASSERT_TRUE(testing::waitUntil([&] { return row->isVisible(); }));

        QQuickItem* button = itemNamed(row, QStringLiteral("track-details-button"));
        ASSERT_NE(button, nullptr);
        // Sends the button's signal directly, without a mouse event. The row then asks for the
        // details, and the window's handler opens the sheet with the media id.
        QMetaObject::invokeMethod(button, "pressed");
        auto* sheetObject = made->property("sheet").value<QObject*>();
        ASSERT_NE(sheetObject, nullptr);
        ASSERT_TRUE(testing::waitUntil([&] { return sheetObject->property("opened").toBool(); }));
        // Looked up again on each turn of the wait, as the field may not exist until the sheet is
        // open.
        QQuickItem* title = nullptr;
        ASSERT_TRUE(testing::waitUntil([&] {
            title = itemNamed(window->contentItem(), QStringLiteral("track-title"));
            return title && title->isVisible();
        }));
        EXPECT_EQ(title->property("text").toString(), u"Harbour Lights");
        // This is the model of the sheet in the window, not the fixture's own. Both work on the
        // same composer, so stored() still sees the save.
        auto* model = sheetObject->property("model").value<TrackDetailsSheetModel*>();
        ASSERT_NE(model, nullptr);
        model->setFieldText(QStringLiteral("title"), QStringLiteral("Night Ferry"));
        // Types and undoes through the model, so the field can show the old title again only if
        // the model's reset reaches it.
        model->restoreField(QStringLiteral("title"));
        EXPECT_EQ(title->property("text").toString(), u"Harbour Lights") << "the undo reaches the field";
        model->setFieldText(QStringLiteral("title"), QStringLiteral("Night Ferry"));
        QQuickItem* save = itemNamed(window->contentItem(), QStringLiteral("track-save"));
        ASSERT_NE(save, nullptr);
        QMetaObject::invokeMethod(save, "tapped");
        ASSERT_TRUE(testing::waitUntil([&] { return !sheetObject->property("opened").toBool(); }));
        ASSERT_TRUE(stored().has_value());
        EXPECT_EQ(stored()->title, QStringLiteral("Night Ferry"));
        // Lets queued events run while window and engine are still there.
        testing::drainEvents();
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(qmlWarnings().isEmpty()) << qmlWarnings().join(u'\n').toStdString();
}

// Fields are addressed by name, as in setFieldText("title"), so each name has to lead back to its
// detail.
TEST(TrackDetailNames, EveryDetailHasANameThatReadsBack)
{
    for (TrackDetail detail : allTrackDetails)
        EXPECT_EQ(trackDetailNamed(trackDetailName(detail)), detail);
    EXPECT_EQ(trackDetailNamed(QStringLiteral("date")), std::nullopt) << "the date is not edited here";
    EXPECT_EQ(audioTemplateHelp(),
        u"Tokens: {title} {artist} {album} {albumArtist} {year} {genre} {track}. Missing details drop out.");
}

// Every text detail takes what the sheet's character button inserts, and the model learns it; the title
// takes it before any field had focus; a number detail never does.
TEST_F(TrackDetailsSheetTest, EveryTextDetailTakesWhatTheCharacterPanelInserts)
{
    qmlWarnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectQmlWarnings);
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Pelmora.Compose\n"
                          "Window { id: root; width: 900; height: 900; visible: true\n"
                          " property var composer\n property var settings\n"
                          " property alias sheet: details\n"
                          " TrackDetailsSheet { id: details; composer: root.composer; settings: root.settings } }",
            QUrl(QStringLiteral("qrc:/track_details_emoji_test.qml")));
        std::unique_ptr<QObject> made(component.beginCreate(engine.rootContext()));
        ASSERT_TRUE(made) << component.errorString().toStdString();
        made->setProperty("composer", QVariant::fromValue(static_cast<QObject*>(&composer)));
        made->setProperty("settings", QVariant::fromValue(static_cast<QObject*>(&settings)));
        component.completeCreate();
        auto* window = qobject_cast<QQuickWindow*>(made.get());
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        composer.addMedia({ sound(
            QStringLiteral("song"), songTags().withCover(std::nullopt, std::nullopt), QStringLiteral("song.mp3")) });
        auto* sheetObject = made->property("sheet").value<QObject*>();
        // An untyped QML function takes its arguments as QVariant, so the id has to be passed as
        // one for the call to be found.
        ASSERT_TRUE(QMetaObject::invokeMethod(sheetObject, "openFor", Q_ARG(QVariant, QStringLiteral("song"))));
        QQuickItem* button = nullptr;
        ASSERT_TRUE(testing::waitUntil([&] {
            button = itemNamed(window->contentItem(), QStringLiteral("track-characters"));
            return button && button->isVisible();
        }));
        auto* model = sheetObject->property("model").value<TrackDetailsSheetModel*>();
        // Reads the text the model holds, which may differ from what the field displays; the
        // checks below compare both.
        const auto held = [model](const QString& detail) {
            return model->property("fields").toMap().value(detail).toMap().value(QStringLiteral("text")).toString();
        };
        // The shown field of a detail (a one-line detail has a hidden area of the same name, and the reverse).
        const std::function<QQuickItem*(QQuickItem*, const QString&)> shownField
            = [&shownField](QQuickItem* at, const QString& name) -> QQuickItem* {
            // A hidden item of the same name is passed over and the search goes on, where
            // itemNamed would stop at it.
            if (at->objectName() == name && at->isVisible())
                return at;
            for (QQuickItem* child : at->childItems()) {
                if (QQuickItem* found = shownField(child, name))
                    return found;
            }
            return nullptr;
        };
        // One UTF-16 unit long, so each insertion lengthens a QString by exactly one.
        const QString star = QStringLiteral("★");
        QQuickItem* title = shownField(window->contentItem(), QStringLiteral("track-title"));
        ASSERT_NE(title, nullptr);
        const QString harbour = held(QStringLiteral("title"));
        // With the cursor at the start, the star has to land in front of the title. This runs
        // before the loop below gives any field the focus.
        title->setProperty("cursorPosition", 0);
        ASSERT_TRUE(EmojiTargets::instance()->insert(button, star));
        EXPECT_EQ(held(QStringLiteral("title")), star + harbour) << "the title, before any field had focus";

        const QString details[] = { QStringLiteral("artist"), QStringLiteral("album"), QStringLiteral("albumArtist"),
            QStringLiteral("genre"), QStringLiteral("composer"), QStringLiteral("comment"), QStringLiteral("lyrics") };
        for (const QString& detail : details) {
            SCOPED_TRACE(detail.toStdString());
            QQuickItem* field = shownField(window->contentItem(), QStringLiteral("track-") + detail);
            ASSERT_NE(field, nullptr);
            field->forceActiveFocus();
            const QString before = field->property("text").toString();
            // With the cursor at the end, the expected text is simply the old one plus the star,
            // for empty fields too.
            field->setProperty("cursorPosition", int(before.size()));
            ASSERT_TRUE(EmojiTargets::instance()->insert(button, star));
            EXPECT_EQ(field->property("text").toString(), before + star);
            EXPECT_EQ(held(detail), before + star);
        }
        // A number detail is no target: what the panel inserts goes to the text field used last.
        const QString lyrics = held(QStringLiteral("lyrics"));
        // Lyrics came last in the loop, so it is the text field used last when the focus moves to
        // the year.
        shownField(window->contentItem(), QStringLiteral("track-year"))->forceActiveFocus();
        const QString year = held(QStringLiteral("year"));
        ASSERT_TRUE(EmojiTargets::instance()->insert(button, star));
        EXPECT_EQ(held(QStringLiteral("year")), year);
        // Only the length is compared, so the place of the star in the lyrics does not matter.
        EXPECT_EQ(held(QStringLiteral("lyrics")).size(), lyrics.size() + 1);
        // Destroys the window while its engine still lives, then lets the queued events run with
        // the handler still collecting.
        made.reset();
        testing::drainEvents();
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(qmlWarnings().isEmpty()) << qmlWarnings().join(u'\n').toStdString();
}

} // namespace track_details_sheet_test
} // namespace pelmora
