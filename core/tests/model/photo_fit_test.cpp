#include "model/photo_fit.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// A negative side means the size is unknown and leaves the field unset. Zero is stored as a real
// value, so the tables can tell a missing side from an empty one.
MediaAttachment photo(std::int64_t w, std::int64_t h, const char* mime = "image/jpeg", std::int64_t bytes = 1000)
{
    MediaAttachment m;
    m.id = QStringLiteral("m1");
    m.path = QStringLiteral("media/m1.jpg");
    m.mimeType = QString::fromUtf8(mime);
    m.sizeBytes = bytes;
    if (w >= 0)
        m.width = w;
    if (h >= 0)
        m.height = h;
    return m;
}

// Keeps the order of the list, so the expected texts also pin the order in which problems are
// reported.
std::string problemsText(const QList<FitProblem>& problems)
{
    QStringList names;
    for (auto p : problems)
        names << enumName(p);
    return names.join(u',').toStdString();
}

TEST(PhotoFit, ProblemsOfFollowTheLimitsWithSlack)
{
    PhotoFit portrait;
    portrait.minAspect = 0.8;
    portrait.maxAspect = 1.91;
    PhotoFit typed;
    typed.mimeTypes = QSet<QString> { QStringLiteral("image/jpeg"), QStringLiteral("image/png") };
    typed.maxBytes = 5000;
    PhotoFit pixels;
    pixels.maxPixels = 1'000'000;
    PhotoFit sideSum;
    sideSum.maxSideSum = 10000;
    PhotoFit exact;
    exact.exactSizes = QList<PixelSize> { { 1080, 1920 }, { 1080, 1080 } };
    // Sets a limit of each sort so low that one photo breaks them all: 100 x 1000 has a ratio of
    // 0.1 and 100,000 pixels, and its 20 bytes are over 10.
    PhotoFit all = portrait;
    all.mimeTypes = typed.mimeTypes;
    all.maxBytes = 10;
    all.maxPixels = 100;

    struct Case {
        // Points at the objects above, which have to outlive the table.
        const PhotoFit* fit;
        MediaAttachment media;
        const char* problems;
    };
    PhotoFit gifs = typed;
    gifs.includesGifs = true;
    // The edges differ from limit to limit. The pixel count must stay under its limit, so 1000 x
    // 1000 fails at 1,000,000, while a side sum of exactly 10000 and a file of exactly 5000 bytes
    // pass. Ratios get a little slack: 1.914 passes for 1.91 and 1.916 doesn't. A size that isn't
    // in the exact list is reported as pixels. In the last two rows a plain 64-bit product or sum
    // would pass the largest value, and a result wrapped to a negative number would look small
    // enough.
    const Case cases[] = {
        { &portrait, photo(1080, 1350), "" }, // 0.8 exactly
        { &portrait, photo(1080, 1352), "" }, // 0.7988, within the slack
        { &portrait, photo(1000, 1300), "tooTall" }, // 0.769
        { &portrait, photo(4000, 1000), "tooWide" },
        { &portrait, photo(1914, 1000), "" }, // 1.914 is within the slack
        { &portrait, photo(1916, 1000), "tooWide" },
        { &portrait, photo(1000, 0), "" }, // no ratio without a height
        { &portrait, photo(-1, -1), "" }, // unknown size
        { &typed, photo(10, 10, "image/webp", 6000), "fileType,fileSize" },
        { &typed, photo(10, 10, "image/png", 5000), "" },
        { &typed, photo(10, 10, "image/gif", 6000), "" }, // a GIF is not fitted by default
        { &gifs, photo(10, 10, "image/gif", 6000), "fileType,fileSize" },
        { &typed, photo(10, 10, "video/mp4", 6000), "" }, // never a video
        { &gifs, photo(10, 10, "audio/mpeg", 6000), "" },
        { &pixels, photo(1000, 1000), "pixels" },
        { &pixels, photo(999, 1000), "" },
        { &sideSum, photo(8000, 4000), "pixels" },
        { &sideSum, photo(6000, 4000), "" },
        { &exact, photo(1080, 1080), "" },
        { &exact, photo(3000, 2000), "pixels" },
        { &all, photo(100, 1000, "image/heic", 20), "tooTall,fileType,fileSize,pixels" },
        // Sizes from a damaged record must not overflow.
        { &pixels, photo(INT64_MAX / 2, 4), "pixels" },
        { &sideSum, photo(INT64_MAX, INT64_MAX), "pixels" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(problemsText(c.fit->problemsOf(c.media)), c.problems)
            << c.media.mimeType.toStdString() << " " << c.media.width.value_or(-1) << "x"
            << c.media.height.value_or(-1);
    }
}

TEST(PhotoFit, FittedSizeFromTheExamples)
{
    PhotoFit wide;
    wide.maxAspect = 1.91;
    PhotoFit tall;
    tall.minAspect = 0.8;
    PhotoFit pixels;
    pixels.maxPixels = 1'000'000;
    PhotoFit sideSum;
    sideSum.maxSideSum = 10000;
    PhotoFit exact;
    exact.exactSizes = QList<PixelSize> { { 1080, 1920 }, { 1080, 1080 } };
    // Keeps the upper bound of 1.91 and adds a lower one above it, which no ratio can meet.
    PhotoFit both = wide;
    both.minAspect = 3.0; // contradictory bounds: the upper one wins
    PhotoFit ratioAndPixels = wide;
    ratioAndPixels.maxPixels = 1'000'000;

    struct Case {
        const PhotoFit* fit;
        std::int64_t w, h;
        PhotoFitMode mode;
        std::optional<PixelSize> size;
    };
    // Crop cuts the long side and pad extends the short one: for 1.91, 4000 x 1000 becomes 1000 *
    // 1.91 = 1910 wide or 4000 / 1.91 = 2094 high. Off leaves the ratio alone but still scales
    // down. Results are rounded down so they stay within the limit: 4000 x 3000 scaled by the root
    // of 1/12 gives 1154 x 866. The ratio comes before the pixels, so 4000 x 2094 is what shrinks
    // to 1382 x 723. With exact sizes the first listed is taken, although the square is closer to
    // 3000 x 2000.
    const Case cases[] = {
        { &wide, 4000, 1000, PhotoFitMode::crop, PixelSize { 1910, 1000 } },
        { &wide, 4000, 1000, PhotoFitMode::pad, PixelSize { 4000, 2094 } },
        { &wide, 4000, 1000, PhotoFitMode::color, PixelSize { 4000, 2094 } },
        { &wide, 4000, 1000, PhotoFitMode::off, PixelSize { 4000, 1000 } },
        { &tall, 1000, 2000, PhotoFitMode::crop, PixelSize { 1000, 1250 } },
        { &tall, 1000, 2000, PhotoFitMode::pad, PixelSize { 1600, 2000 } },
        { &tall, 1080, 1352, PhotoFitMode::crop, PixelSize { 1080, 1352 } }, // within the slack: untouched
        { &pixels, 1000, 1000, PhotoFitMode::crop, PixelSize { 999, 999 } },
        { &pixels, 999, 1000, PhotoFitMode::crop, PixelSize { 999, 1000 } },
        { &pixels, 4000, 3000, PhotoFitMode::off, PixelSize { 1154, 866 } },
        { &sideSum, 8000, 4000, PhotoFitMode::off, PixelSize { 6666, 3333 } },
        { &exact, 1080, 1080, PhotoFitMode::crop, PixelSize { 1080, 1080 } },
        { &exact, 3000, 2000, PhotoFitMode::crop, PixelSize { 1080, 1920 } },
        { &both, 4000, 1000, PhotoFitMode::crop, PixelSize { 1910, 1000 } },
        { &ratioAndPixels, 4000, 1000, PhotoFitMode::pad, PixelSize { 1382, 723 } },
        { &wide, 0, 1000, PhotoFitMode::crop, std::nullopt }, { &wide, 1000, -1, PhotoFitMode::crop, std::nullopt },
        { &sideSum, 100000, 1, PhotoFitMode::off, PixelSize { 9999, 1 } }, // never below one pixel
    };
    for (const auto& c : cases) {
        const auto got = c.fit->fittedSize(photo(c.w, c.h), c.mode);
        const std::string where
            = std::to_string(c.w) + "x" + std::to_string(c.h) + " " + enumName(c.mode).toStdString();
        // Stops on a mismatch; after it, a value in got means there is one in c.size too, so both
        // can be read below.
        ASSERT_EQ(got.has_value(), c.size.has_value()) << where;
        if (got) {
            EXPECT_EQ(got->width, c.size->width) << where;
            EXPECT_EQ(got->height, c.size->height) << where;
        }
    }
}

TEST(PhotoFit, KeyForNamesModeAndLimitsOnly)
{
    PhotoFit fit;
    // Unset limits keep their separators, so each value has a fixed place and two different limits
    // can't produce the same key by sliding together.
    EXPECT_EQ(fit.keyFor(PhotoFitMode::pad), QStringLiteral("pad||||||"));
    fit.minAspect = 0.8;
    fit.maxAspect = 1.0;
    // A QSet has no fixed order, so the key has to sort the types to be the same each time; here
    // image/avif comes first although it was put in last.
    fit.mimeTypes
        = QSet<QString> { QStringLiteral("image/png"), QStringLiteral("image/jpeg"), QStringLiteral("image/avif") };
    fit.maxBytes = 8'000'000;
    fit.maxSideSum = 10000;
    fit.label = QStringLiteral("Instagram");
    fit.includesGifs = true;
    EXPECT_EQ(
        fit.keyFor(PhotoFitMode::crop), QStringLiteral("crop|0.8|1.0|image/avif,image/jpeg,image/png|8000000||10000"));
    // Unlike the types, the sizes stay in the order given, since the first one is the size
    // fittedSize picks.
    fit.exactSizes = QList<PixelSize> { { 1080, 1920 }, { 1080, 1080 } };
    fit.maxPixels = 36'000'000;
    EXPECT_EQ(fit.keyFor(PhotoFitMode::color),
        QStringLiteral("color|0.8|1.0|image/avif,image/jpeg,image/png|8000000|36000000|10000|1080x1920,1080x1080"));
    // The label and includesGifs don't change what a fitted photo looks like, so they must not
    // change the key.
    PhotoFit otherLabel = fit;
    otherLabel.label = QStringLiteral("Threads");
    otherLabel.includesGifs = false;
    EXPECT_EQ(otherLabel.keyFor(PhotoFitMode::off), fit.keyFor(PhotoFitMode::off));
    PhotoFit noSizes;
    // An empty list isn't the same as no list: it adds the separator of the eighth part, which is
    // left out entirely when no sizes are set.
    noSizes.exactSizes = QList<PixelSize> {};
    EXPECT_EQ(noSizes.keyFor(PhotoFitMode::off), QStringLiteral("off|||||||"));
}

TEST(PhotoFit, DescribeSaysWhatFittingDoes)
{
    PhotoFit portrait;
    portrait.minAspect = 0.8;
    portrait.maxAspect = 1.91;
    portrait.mimeTypes = QSet<QString> { QStringLiteral("image/jpeg") };
    PhotoFit exact;
    exact.exactSizes = QList<PixelSize> { { 1080, 1920 } };
    exact.maxBytes = 100;
    PhotoFit pixels;
    pixels.maxPixels = 100;
    PhotoFit gifs = portrait;
    gifs.includesGifs = true;

    struct Case {
        const PhotoFit* fit;
        MediaAttachment media;
        PhotoFitMode mode;
        const char* words;
    };
    // The words follow the problems found, so a photo within the limits gets none. The ratio named
    // is the bound that was broken: 500 x 1000 is 0.5, under 0.8, hence 4:5. Off words a ratio
    // problem the same way as pad. With exact sizes the text says "resized", and a photo that
    // already has the size but too many bytes is only "made smaller". A GIF turns into a "still"
    // JPEG, because its motion is lost.
    const Case cases[] = {
        { &portrait, photo(500, 1000, "image/png"), PhotoFitMode::crop, "cropped to 4:5, made a JPEG" },
        { &portrait, photo(500, 1000), PhotoFitMode::color, "given a colour fill to 4:5" },
        { &portrait, photo(4000, 1000), PhotoFitMode::pad, "given borders to 1.91:1" },
        { &portrait, photo(4000, 1000), PhotoFitMode::off, "given borders to 1.91:1" },
        { &gifs, photo(100, 100, "image/gif"), PhotoFitMode::crop, "made a still JPEG" },
        { &exact, photo(3000, 2000, "image/jpeg", 200), PhotoFitMode::crop, "resized to 1080 x 1920, made smaller" },
        { &exact, photo(1080, 1920, "image/jpeg", 200), PhotoFitMode::crop, "made smaller" },
        { &pixels, photo(100, 100), PhotoFitMode::pad, "scaled down" },
        { &portrait, photo(1080, 1080), PhotoFitMode::crop, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.fit->describe(c.media, c.mode).toStdString(), c.words) << c.words;
}

TEST(PhotoFit, RatioLabels)
{
    struct Case {
        double ratio;
        const char* label;
    };
    // A ratio close to a familiar one takes its name, so 0.803 is 4:5, but 0.79 is too far off.
    // Otherwise the smaller side is written as 1 and the other with at most two decimals: 1 / 0.79
    // is 1.27, which gives 1:1.27. Zeros at the end are dropped, as in 3:1.
    const Case cases[] = {
        { 1.0, "1:1" },
        { 0.8, "4:5" },
        { 1.25, "5:4" },
        { 0.75, "3:4" },
        { 4.0 / 3, "4:3" },
        { 2.0 / 3, "2:3" },
        { 1.5, "3:2" },
        { 0.5625, "9:16" },
        { 16.0 / 9, "16:9" },
        { 0.5, "1:2" },
        { 2.0, "2:1" },
        { 1.91, "1.91:1" },
        { 0.4, "1:2.5" },
        { 1.7, "1.7:1" },
        { 3.0, "3:1" },
        { 0.803, "4:5" },
        { 0.79, "1:1.27" },
        { 1.0 / 3, "1:3" },
        { 10.0, "10:1" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PhotoFit::ratioLabel(c.ratio).toStdString(), c.label) << c.ratio;
}

TEST(PhotoFit, FromRulesCopyWithAndStandIn)
{
    MediaRules rules;
    rules.imageMaxBytes = 5000;
    const PhotoFit none = PhotoFit::fromRules(rules);
    EXPECT_FALSE(none.mimeTypes.has_value()); // an empty set of types accepts any
    EXPECT_EQ(none.maxBytes, 5000);
    EXPECT_TRUE(none.label.isEmpty());
    EXPECT_FALSE(none.includesGifs);
    rules.imageTypes = { QStringLiteral("image/jpeg") };
    const PhotoFit fit = PhotoFit::fromRules(rules).copyWith({ .maxAspect = 1.91, .label = QStringLiteral("X") });
    EXPECT_EQ(fit.mimeTypes, QSet<QString> { QStringLiteral("image/jpeg") });
    EXPECT_EQ(fit.maxAspect, 1.91);
    EXPECT_EQ(fit.label, QStringLiteral("X"));
    EXPECT_EQ(fit.copyWith({}).maxAspect, 1.91); // absent keeps the limit

    MediaAttachment m = photo(4000, 1000, "image/png", 9000);
    m.altText = QStringLiteral("Harbour");
    m.fileName = QStringLiteral("harbour.png");
    m.durationMs = 5;
    m.extras.edit().fitKey = QStringLiteral("old");
    m.extras.edit().audioCodec = QStringLiteral("aac");
    const MediaAttachment s = fit.standIn(m, PhotoFitMode::crop);
    EXPECT_EQ(s.id, m.id);
    EXPECT_EQ(s.path, m.path);
    EXPECT_EQ(s.altText, m.altText);
    EXPECT_EQ(s.fileName, m.fileName);
    EXPECT_EQ(s.mimeType, QStringLiteral("image/jpeg"));
    // The real size isn't known before fitting, so the 9000 bytes are capped at the limit of 5000.
    EXPECT_EQ(s.sizeBytes, 5000);
    EXPECT_EQ(s.width, 1910);
    EXPECT_EQ(s.height, 1000);
    EXPECT_EQ(s.extras->derivedFrom, m.id);
    EXPECT_FALSE(
        s.durationMs || s.extras->fitKey || s.extras->audioCodec || s.extras->renderParameters || s.extras->audioTags);

    // Without a known size there is nothing to compute, so width stays unset. The 10 bytes are
    // under the limit and stay as they are, since the limit is a cap and not a fill-in value.
    const MediaAttachment unsized = fit.standIn(photo(-1, -1, "image/jpeg", 10), PhotoFitMode::crop);
    EXPECT_EQ(unsized.sizeBytes, 10);
    EXPECT_FALSE(unsized.width.has_value());
    EXPECT_EQ(unsized.mimeType, QStringLiteral("image/jpeg"));
}

} // namespace
} // namespace pelmora
