/*
 * Checks the step between audio tags and the texts a person edits. Tags are read out as text with
 * labels, edited texts and a cover choice are turned back into the smallest set of changes against
 * the file, and a help line tells whether a text still matches the file. The tests share one set
 * of file tags, in which some fields are left unset on purpose.
 */
#include "audio/track_details.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// Album, disc number and track total stay unset, so the tests can use them as values the file
// lacks. The date begins with the year, which the test of a changed year relies on.
AudioTags fileTags()
{
    AudioTags tags;
    tags.title = QStringLiteral("Nightcall");
    tags.artist = QStringLiteral("Kavinsky");
    tags.year = 2010;
    tags.date = QStringLiteral("2010-11-01");
    tags.trackNumber = 3;
    tags.coverPath = QStringLiteral("/media/cover.jpg");
    tags.coverMimeType = QStringLiteral("image/jpeg");
    return tags;
}

TEST(TrackDetails, EachFieldReadsAsTextWithItsLabel)
{
    const AudioTags tags = fileTags();
    EXPECT_EQ(trackDetailOf(tags, TrackDetail::title), u"Nightcall");
    EXPECT_EQ(trackDetailOf(tags, TrackDetail::year), u"2010");
    EXPECT_EQ(trackDetailOf(tags, TrackDetail::album), u"");
    EXPECT_EQ(trackDetailOf(tags, TrackDetail::trackTotal), u"");
    EXPECT_EQ(trackDetailLabel(TrackDetail::albumArtist), u"Album artist");
    EXPECT_EQ(trackDetailLabel(TrackDetail::trackTotal), u"Total tracks");
    EXPECT_EQ(trackDetailUndoTooltip(TrackDetail::trackTotal), u"Back to the file's total tracks");
    EXPECT_TRUE(isNumberDetail(TrackDetail::discNumber));
    EXPECT_FALSE(isNumberDetail(TrackDetail::lyrics));
}

TEST(TrackDetails, TheEditsAreOnlyWhatDiffersFromTheFile)
{
    const AudioTags file = fileTags();
    struct Case {
        const char* name;
        // Holds just the fields that were touched. A field missing from the hash is no edit, while
        // one present with an empty text clears the value.
        QHash<TrackDetail, QString> texts;
        TrackCoverChoice cover;
        std::optional<AudioTags> edits;
    };
    // Starts from blank tags, so an expected edit has nothing set but what the lambda changes.
    const auto with = [](auto change) {
        AudioTags t;
        change(t);
        return std::optional(t);
    };
    // Texts are trimmed before they are compared, so "  Nightcall " equals the file's title. For
    // numbers, an empty text stores 0 as the mark for cleared, but a typed "0" or "x" is not taken
    // as a number and leaves the file's value alone.
    const Case cases[] = {
        { "TheFilesOwnValueWithSpacesIsNoEdit",
            { { TrackDetail::title, QStringLiteral("  Nightcall ") }, { TrackDetail::year, QStringLiteral(" 2010") } },
            TrackCoverChoice::file, std::nullopt },
        { "AnEmptiedArtistClearsIt", { { TrackDetail::artist, QString() } }, TrackCoverChoice::file,
            with([](AudioTags& t) { t.artist = QString(); }) },
        { "ZeroOrLettersInTrackKeepTheFilesNumber",
            { { TrackDetail::trackNumber, QStringLiteral("0") }, { TrackDetail::discNumber, QStringLiteral("x") } },
            TrackCoverChoice::file, std::nullopt },
        { "AnEmptiedTrackClearsIt", { { TrackDetail::trackNumber, QString() } }, TrackCoverChoice::file,
            with([](AudioTags& t) { t.trackNumber = 0; }) },
        { "ANewYearAndAlbum",
            { { TrackDetail::year, QStringLiteral("2011") }, { TrackDetail::album, QStringLiteral(" OutRun ") } },
            TrackCoverChoice::file, with([](AudioTags& t) {
                t.year = 2011;
                t.album = QStringLiteral("OutRun");
            }) },
        { "RemovingTheFilesCoverStoresAnEmptyPath", {}, TrackCoverChoice::removed,
            with([](AudioTags& t) { t.coverPath = QString(); }) },
        { "APickedCoverGoesWithItsType", {}, TrackCoverChoice::picked, with([](AudioTags& t) {
             t.coverPath = QStringLiteral("/media/picked.png");
             t.coverMimeType = QStringLiteral("image/png");
         }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The picked path and type are passed in every case, so the choices file and removed also
        // have to ignore them.
        EXPECT_EQ(
            trackDetailsEdits(file, c.texts, c.cover, QStringLiteral("/media/picked.png"), QStringLiteral("image/png")),
            c.edits);
    }
    // A file without a cover has none to remove.
    EXPECT_EQ(trackDetailsEdits(AudioTags {}, {}, TrackCoverChoice::removed), std::nullopt);
    // A new year drops the date it no longer begins.
    const auto edits
        = trackDetailsEdits(file, { { TrackDetail::year, QStringLiteral("2011") } }, TrackCoverChoice::file);
    ASSERT_TRUE(edits);
    // The edits themselves hold no date, as the case ANewYearAndAlbum shows; 2010-11-01 goes when
    // they are laid over the file's tags.
    EXPECT_EQ(file.overriddenBy(edits).date, std::nullopt);
}

TEST(TrackDetails, TheHelpLineSaysWhetherTheFieldIsTheFiles)
{
    const AudioTags file = fileTags();
    EXPECT_EQ(trackDetailHelp(file, TrackDetail::artist, QStringLiteral(" Kavinsky ")), u"From the file");
    EXPECT_EQ(trackDetailHelp(file, TrackDetail::artist, QStringLiteral("Kavinsky & Lovefoxxx")),
        u"Edited \u00b7 the file says \"Kavinsky\"");
    // The file has no album to compare with, so there is no help line at all, whatever was typed.
    EXPECT_EQ(trackDetailHelp(file, TrackDetail::album, QStringLiteral("OutRun")), std::nullopt);
}

} // namespace
} // namespace pelmora
