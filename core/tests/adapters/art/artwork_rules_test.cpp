#include "adapters/art/artwork_rules.h"

#include "art_test_data.h"
#include "text/rules_validator.h"
#include "utf16_text.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;
using testing::artImage;
using testing::artMedia;
using testing::artPost;
using testing::artVideo;

TEST(ArtworkTitle, ComesFromTheTitleElseTheFirstLineAndIsCutWithAnEllipsis)
{
    const QString pair = testing::u(u"\U0001F3A8");
    struct Case {
        const char* what;
        std::optional<QString> title;
        QString text;
        std::optional<qsizetype> max;
        QString expected;
    };
    const Case cases[] = {
        { "title trimmed", u"  Harbour \n"_s, u"body"_s, std::nullopt, u"Harbour"_s },
        { "no title: first line", std::nullopt, u"\n  First line  \nsecond line"_s, std::nullopt, u"First line"_s },
        { "blank title: first line", u" \t "_s, u"Only line\r\nmore"_s, std::nullopt, u"Only line"_s },
        { "no line feed: whole text", std::nullopt, u"  one line of text  "_s, std::nullopt, u"one line of text"_s },
        { "nothing at all", std::nullopt, u"   "_s, 50, u""_s },
        { "60 over 50: 49 and the ellipsis", QString(60, u'x'), u""_s, 50, QString(49, u'x') + QChar(0x2026) },
        { "cut before spaces", QString(47, u'a') + u"  "_s + QString(11, u'b'), u""_s, 50,
            QString(47, u'a') + QChar(0x2026) },
        { "exactly 50: whole", QString(50, u'x'), u""_s, 50, QString(50, u'x') },
        { "trimmed 50 fits", u"  "_s + QString(50, u'x') + u"  "_s, u""_s, 50, QString(50, u'x') },
        { "the derived title is cut too", std::nullopt, QString(51, u'y') + u"\nrest"_s, 50,
            QString(49, u'y') + QChar(0x2026) },
        { "no max: long titles stay", QString(300, u'z'), u""_s, std::nullopt, QString(300, u'z') },
        { "a pair is not split", u"abc"_s + pair + u"def"_s, u""_s, 5, u"abc"_s + QChar(0x2026) },
        { "a pair before the cut stays", u"ab"_s + pair + u"def"_s, u""_s, 5, u"ab"_s + pair + QChar(0x2026) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PostVariant v = artPost(c.text);
        v.title = c.title;
        EXPECT_EQ(artworkTitle(v, c.max), c.expected);
    }
}

TEST(ArtworkDescription, JoinsThreadPartsWithBlankLines)
{
    PostVariant single = artPost(u"\n  A quiet harbour.\n\n#ink  "_s);
    EXPECT_EQ(artworkDescription(single), u"A quiet harbour.\n\n#ink"_s);

    PostVariant onePart = artPost(u" Only part "_s);
    onePart.threadParts = { u"Only part"_s };
    EXPECT_EQ(artworkDescription(onePart), u"Only part"_s);

    PostVariant thread = artPost(u"  One"_s);
    thread.threadParts = { u"  One"_s, u"Two"_s, u"Three\n"_s };
    EXPECT_EQ(artworkDescription(thread), u"One\n\nTwo\n\nThree"_s);
}

TEST(ArtworkFiles, LeaveOutOnlyImagesMadeFromTheText)
{
    const PostVariant v = artPost(u"x"_s,
        { artMedia(u"card"_s, u"image/png"_s, true), artImage(u"photo"_s),
            artMedia(u"photo-fit"_s, u"image/jpeg"_s, true, u"photo"_s), artVideo(u"clip"_s),
            artMedia(u"card-2"_s, u"image/png"_s, true) });
    EXPECT_EQ(testing::idsOf(artworkFiles(v)), (QStringList { u"photo"_s, u"photo-fit"_s, u"clip"_s }));
}

enum class Takes { images, imagesAndVideo, videoOnly };

PlatformDescriptor gallery(Takes takes)
{
    PlatformDescriptor d;
    d.id = u"gallery"_s;
    d.name = u"Gallery"_s;
    d.tiers = { PlatformTier::openApi, PlatformTier::handoff };
    d.media.maxImages = takes == Takes::videoOnly ? 0 : 10;
    d.media.maxVideos = takes == Takes::images ? 0 : 1;
    d.media.mixesImagesAndVideos = true;
    d.media.imageTypes = { u"image/png"_s, u"image/jpeg"_s, u"image/gif"_s };
    d.media.videoTypes = { u"video/mp4"_s };
    d.text.limit = 1000;
    return d;
}

TEST(ArtworkIssues, AskForArtworkAndForAFileTheSiteTakes)
{
    const QString notArtwork = u"Gallery only receives artwork. Turn on Artwork for this post, or leave Gallery out."_s;
    const QString needsImage = u"Gallery needs at least one image."_s;
    const QString needsImageOrVideo = u"Gallery needs at least one image or video."_s;
    struct Case {
        const char* what;
        bool artwork;
        MediaList media;
        Takes takes;
        QStringList messages;
    };
    const Case cases[] = {
        { "artwork with an image", true, { artImage(u"a"_s) }, Takes::images, {} },
        { "not artwork", false, { artImage(u"a"_s) }, Takes::images, { notArtwork } },
        { "no media", true, {}, Takes::images, { needsImage } },
        { "no media, video site", true, {}, Takes::imagesAndVideo, { needsImageOrVideo } },
        { "only a video where video is not taken", true, { artVideo(u"v"_s) }, Takes::images, { needsImage } },
        { "only a video where video is taken", true, { artVideo(u"v"_s) }, Takes::imagesAndVideo, {} },
        { "an image where only video is taken", true, { artImage(u"a"_s) }, Takes::videoOnly, { needsImageOrVideo } },
        { "a gif counts as an image", true, { artMedia(u"g"_s, u"image/gif"_s) }, Takes::images, {} },
        { "a text card is no artwork", true, { artMedia(u"card"_s, u"image/png"_s, true) }, Takes::images,
            { needsImage } },
        { "a derived copy is", true, { artMedia(u"fit"_s, u"image/png"_s, true, u"a"_s) }, Takes::images, {} },
        { "both", false, {}, Takes::images, { notArtwork, needsImage } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PostVariant v = artPost(u"A harbour"_s, c.media);
        if (!c.artwork)
            v.artwork.reset();
        const ValidationIssues issues = artworkIssues(v, gallery(c.takes));
        QStringList messages;
        for (const ValidationIssue& issue : issues) {
            messages.append(issue.message);
            EXPECT_EQ(issue.severity, IssueSeverity::error);
            if (issue.message == notArtwork) {
                EXPECT_EQ(issue.code, u"art.not_artwork"_s);
                EXPECT_EQ(issue.field, u"account"_s);
            } else {
                EXPECT_EQ(issue.code, u"art.media_required"_s);
                EXPECT_EQ(issue.field, u"media"_s);
            }
        }
        EXPECT_EQ(messages, c.messages);
    }
}

QStringList codesOf(const ValidationIssues& issues)
{
    QStringList codes;
    for (const ValidationIssue& issue : issues)
        codes.append(issue.code);
    return codes;
}

TEST(ValidateArtwork, KeepsTheGenericRulesButWordsTheMissingMediaForArt)
{
    PlatformDescriptor d = gallery(Takes::images);
    d.media.requiresMedia = true;
    d.media.supportsAltText = true;
    d.text.limit = 10;

    // The generic check's own "media.required" gives way to the artwork wording.
    const PostVariant empty = artPost(u"Far too long for ten"_s);
    ASSERT_TRUE(codesOf(RulesValidator::validate(empty, d, PlatformTier::openApi)).contains(u"media.required"_s));
    EXPECT_EQ(codesOf(validateArtwork(empty, d, PlatformTier::openApi)),
        (QStringList { u"text.too_long"_s, u"art.media_required"_s }));

    // Every other finding stays, in order, before the artwork issues.
    PostVariant notArt = artPost(u"Short"_s, { artImage(u"a"_s) });
    notArt.artwork.reset();
    EXPECT_EQ(codesOf(validateArtwork(notArt, d, PlatformTier::openApi)),
        (QStringList { u"media.no_alt"_s, u"art.not_artwork"_s }));

    PostVariant fine = artPost(u"Short"_s, { artImage(u"a"_s) });
    fine.media.first().altText = u"Lanterns"_s;
    EXPECT_TRUE(validateArtwork(fine, d, PlatformTier::openApi).isEmpty());
}

TEST(ArtworkRejection, JoinsTheErrorsOnly)
{
    const auto issue = [](IssueSeverity severity, const char* message) {
        return ValidationIssue { severity, u"x.y"_s, QString::fromUtf8(message), u"text"_s };
    };
    EXPECT_EQ(artworkRejection({}), std::nullopt);
    EXPECT_EQ(artworkRejection(
                  { issue(IssueSeverity::warning, "Too many tags."), issue(IssueSeverity::info, "Add alt text.") }),
        std::nullopt);

    const auto error = artworkRejection({ issue(IssueSeverity::info, "Add alt text."),
        issue(IssueSeverity::error, "Gallery only receives artwork."), issue(IssueSeverity::warning, "Too many tags."),
        issue(IssueSeverity::error, "Gallery needs at least one image.") });
    ASSERT_NE(error, std::nullopt);
    EXPECT_EQ(*error,
        PublishError::of(
            PublishErrorKind::validation, u"Gallery only receives artwork.; Gallery needs at least one image."_s));
    EXPECT_FALSE(error->retryable);
}

} // namespace
} // namespace pelmora
