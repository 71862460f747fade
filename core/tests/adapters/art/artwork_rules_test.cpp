/*
 * Runs the shared artwork rules over small posts and compares what comes back: the title, the
 * description, the files, the issues and the final rejection. Posts come from the artPost,
 * artImage, artMedia and artVideo helpers, and the site is the local gallery() descriptor, which
 * tests adjust before use. The issue rules are checked first alone through artworkIssues, then
 * merged with the generic RulesValidator findings through validateArtwork. The last step,
 * artworkRejection, is fed hand-made issue lists, so it does not depend on the rules before it.
 * Table rows are named through SCOPED_TRACE, so a failure says which row it came from.
 */
#include "adapters/art/artwork_rules.h"

#include "art_test_data.h"
#include "text/rules_validator.h"
#include "utf16_text.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::artImage;
using testing::artMedia;
using testing::artPost;
using testing::artVideo;

TEST(ArtworkTitle, ComesFromTheTitleElseTheFirstLineAndIsCutWithAnEllipsis)
{
    // This character lies outside the 16-bit range, so a QString stores it as two code units, a
    // surrogate pair. It adds 2 to the length, and a cut by length can land in its middle.
    const QString pair = testing::u(u"\U0001F3A8");
    struct Case {
        const char* what;
        std::optional<QString> title;
        QString text;
        // The longest result in UTF-16 code units, with the ellipsis counted in. Without a value
        // nothing is cut.
        std::optional<qsizetype> max;
        QString expected;
    };
    // A cut keeps max - 1 units and adds the ellipsis. The 47 a's, two spaces and 11 b's are 60
    // units: cutting to 49 leaves both spaces at the end, which are dropped, so the result has 48
    // units. With a max of 5, "abc" plus the pair would be cut after 4 units, inside the pair, so
    // the whole pair goes; after "ab" the pair fills units 3 and 4 and stays.
    const Case cases[] = {
        { "title trimmed", QStringLiteral("  Harbour \n"), QStringLiteral("body"), std::nullopt,
            QStringLiteral("Harbour") },
        { "no title: first line", std::nullopt, QStringLiteral("\n  First line  \nsecond line"), std::nullopt,
            QStringLiteral("First line") },
        { "blank title: first line", QStringLiteral(" \t "), QStringLiteral("Only line\r\nmore"), std::nullopt,
            QStringLiteral("Only line") },
        { "no line feed: whole text", std::nullopt, QStringLiteral("  one line of text  "), std::nullopt,
            QStringLiteral("one line of text") },
        { "nothing at all", std::nullopt, QStringLiteral("   "), 50, QStringLiteral("") },
        { "60 over 50: 49 and the ellipsis", QString(60, u'x'), QStringLiteral(""), 50,
            QString(49, u'x') + QChar(0x2026) },
        { "cut before spaces", QString(47, u'a') + QStringLiteral("  ") + QString(11, u'b'), QStringLiteral(""), 50,
            QString(47, u'a') + QChar(0x2026) },
        { "exactly 50: whole", QString(50, u'x'), QStringLiteral(""), 50, QString(50, u'x') },
        { "trimmed 50 fits", QStringLiteral("  ") + QString(50, u'x') + QStringLiteral("  "), QStringLiteral(""), 50,
            QString(50, u'x') },
        { "the derived title is cut too", std::nullopt, QString(51, u'y') + QStringLiteral("\nrest"), 50,
            QString(49, u'y') + QChar(0x2026) },
        { "no max: long titles stay", QString(300, u'z'), QStringLiteral(""), std::nullopt, QString(300, u'z') },
        { "a pair is not split", QStringLiteral("abc") + pair + QStringLiteral("def"), QStringLiteral(""), 5,
            QStringLiteral("abc") + QChar(0x2026) },
        { "a pair before the cut stays", QStringLiteral("ab") + pair + QStringLiteral("def"), QStringLiteral(""), 5,
            QStringLiteral("ab") + pair + QChar(0x2026) },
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
    // Only the outer whitespace goes. The blank line inside the text and the hashtag stay as
    // written.
    PostVariant single = artPost(QStringLiteral("\n  A quiet harbour.\n\n#ink  "));
    EXPECT_EQ(artworkDescription(single), QStringLiteral("A quiet harbour.\n\n#ink"));

    // A single part must not appear twice, once from the text and once from the parts. Both trim
    // to the same words here, so the test does not tell which of them is used.
    PostVariant onePart = artPost(QStringLiteral(" Only part "));
    onePart.threadParts = { QStringLiteral("Only part") };
    EXPECT_EQ(artworkDescription(onePart), QStringLiteral("Only part"));

    // The post's text holds just the first part, so the other two can only come from threadParts.
    // The blanks sit at the outer ends of the joined text.
    PostVariant thread = artPost(QStringLiteral("  One"));
    thread.threadParts = { QStringLiteral("  One"), QStringLiteral("Two"), QStringLiteral("Three\n") };
    EXPECT_EQ(artworkDescription(thread), QStringLiteral("One\n\nTwo\n\nThree"));
}

TEST(ArtworkFiles, LeaveOutOnlyImagesMadeFromTheText)
{
    // The two cards are marked true and name no source, so they are dropped. The fitted copy is
    // marked true as well but names "photo" as its source, so it counts as the person's work. The
    // kept files stay in their order, and the original and its copy are both listed.
    const PostVariant v = artPost(QStringLiteral("x"),
        { artMedia(QStringLiteral("card"), QStringLiteral("image/png"), true), artImage(QStringLiteral("photo")),
            artMedia(QStringLiteral("photo-fit"), QStringLiteral("image/jpeg"), true, QStringLiteral("photo")),
            artVideo(QStringLiteral("clip")), artMedia(QStringLiteral("card-2"), QStringLiteral("image/png"), true) });
    EXPECT_EQ(testing::idsOf(artworkFiles(v)),
        (QStringList { QStringLiteral("photo"), QStringLiteral("photo-fit"), QStringLiteral("clip") }));
}

enum class Takes { images, imagesAndVideo, videoOnly };

// A maximum of 0 is what says that a kind of media is not taken. The type lists are the same for
// each value of Takes, so "video/mp4" is listed even where maxVideos is 0, and a rule that read
// only the types would accept a video there.
PlatformDescriptor gallery(Takes takes)
{
    PlatformDescriptor d;
    d.id = QStringLiteral("gallery");
    d.name = QStringLiteral("Gallery");
    d.tiers = { PlatformTier::openApi, PlatformTier::handoff };
    d.media.maxImages = takes == Takes::videoOnly ? 0 : 10;
    d.media.maxVideos = takes == Takes::images ? 0 : 1;
    d.media.mixesImagesAndVideos = true;
    d.media.imageTypes = { QStringLiteral("image/png"), QStringLiteral("image/jpeg"), QStringLiteral("image/gif") };
    d.media.videoTypes = { QStringLiteral("video/mp4") };
    d.text.limit = 1000;
    return d;
}

TEST(ArtworkIssues, AskForArtworkAndForAFileTheSiteTakes)
{
    // The wording depends on whether videos are taken, not on whether images are: the videoOnly
    // site, with maxImages 0, also asks for "at least one image or video".
    const QString notArtwork
        = QStringLiteral("Gallery only receives artwork. Turn on Artwork for this post, or leave Gallery out.");
    const QString needsImage = QStringLiteral("Gallery needs at least one image.");
    const QString needsImageOrVideo = QStringLiteral("Gallery needs at least one image or video.");
    struct Case {
        const char* what;
        bool artwork;
        MediaList media;
        Takes takes;
        QStringList messages;
    };
    const Case cases[] = {
        { "artwork with an image", true, { artImage(QStringLiteral("a")) }, Takes::images, {} },
        { "not artwork", false, { artImage(QStringLiteral("a")) }, Takes::images, { notArtwork } },
        { "no media", true, {}, Takes::images, { needsImage } },
        { "no media, video site", true, {}, Takes::imagesAndVideo, { needsImageOrVideo } },
        { "only a video where video is not taken", true, { artVideo(QStringLiteral("v")) }, Takes::images,
            { needsImage } },
        { "only a video where video is taken", true, { artVideo(QStringLiteral("v")) }, Takes::imagesAndVideo, {} },
        { "an image where only video is taken", true, { artImage(QStringLiteral("a")) }, Takes::videoOnly,
            { needsImageOrVideo } },
        { "a gif counts as an image", true, { artMedia(QStringLiteral("g"), QStringLiteral("image/gif")) },
            Takes::images, {} },
        { "a text card is no artwork", true, { artMedia(QStringLiteral("card"), QStringLiteral("image/png"), true) },
            Takes::images, { needsImage } },
        { "a derived copy is", true,
            { artMedia(QStringLiteral("fit"), QStringLiteral("image/png"), true, QStringLiteral("a")) }, Takes::images,
            {} },
        { "both", false, {}, Takes::images, { notArtwork, needsImage } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PostVariant v = artPost(QStringLiteral("A harbour"), c.media);
        // These posts carry artwork details from the start, and removing them is what makes a post
        // not artwork.
        if (!c.artwork)
            v.artwork.reset();
        const ValidationIssues issues = artworkIssues(v, gallery(c.takes));
        QStringList messages;
        for (const ValidationIssue& issue : issues) {
            messages.append(issue.message);
            EXPECT_EQ(issue.severity, IssueSeverity::error);
            // The two issues point to different places: the account, since leaving the site out
            // solves it, and the media, since adding a file does.
            if (issue.message == notArtwork) {
                EXPECT_EQ(issue.code, QStringLiteral("art.not_artwork"));
                EXPECT_EQ(issue.field, QStringLiteral("account"));
            } else {
                EXPECT_EQ(issue.code, QStringLiteral("art.media_required"));
                EXPECT_EQ(issue.field, QStringLiteral("media"));
            }
        }
        // The whole list is compared, so an extra issue or a changed order fails too. In the row
        // "both", the artwork issue comes before the media one.
        EXPECT_EQ(messages, c.messages);
    }
}

// Keeps order and duplicates, so comparing the result checks the sequence of findings and not just
// their presence.
QStringList codesOf(const ValidationIssues& issues)
{
    QStringList codes;
    for (const ValidationIssue& issue : issues)
        codes.append(issue.code);
    return codes;
}

TEST(ValidateArtwork, KeepsTheGenericRulesButWordsTheMissingMediaForArt)
{
    // Each changed setting provokes one generic finding: media is demanded, alt text is expected,
    // and the limit of 10 is below the 20 characters of the first post's text.
    PlatformDescriptor d = gallery(Takes::images);
    d.media.requiresMedia = true;
    d.media.supportsAltText = true;
    d.text.limit = 10;

    // The generic check's own "media.required" gives way to the artwork wording.
    const PostVariant empty = artPost(QStringLiteral("Far too long for ten"));
    // Guards the next check: unless the generic validator reports this code for the same input,
    // its absence from validateArtwork would prove nothing.
    ASSERT_TRUE(
        codesOf(RulesValidator::validate(empty, d, PlatformTier::openApi)).contains(QStringLiteral("media.required")));
    EXPECT_EQ(codesOf(validateArtwork(empty, d, PlatformTier::openApi)),
        (QStringList { QStringLiteral("text.too_long"), QStringLiteral("art.media_required") }));

    // Every other finding stays, in order, before the artwork issues.
    PostVariant notArt = artPost(QStringLiteral("Short"), { artImage(QStringLiteral("a")) });
    notArt.artwork.reset();
    EXPECT_EQ(codesOf(validateArtwork(notArt, d, PlatformTier::openApi)),
        (QStringList { QStringLiteral("media.no_alt"), QStringLiteral("art.not_artwork") }));

    PostVariant fine = artPost(QStringLiteral("Short"), { artImage(QStringLiteral("a")) });
    // With alt text added and the artwork details left in place, both findings of the post above
    // are gone, so the list is empty.
    fine.media.first().altText = QStringLiteral("Lanterns");
    EXPECT_TRUE(validateArtwork(fine, d, PlatformTier::openApi).isEmpty());
}

TEST(ArtworkRejection, JoinsTheErrorsOnly)
{
    // Code and field are the same for each issue, so only the severity and the message can affect
    // the result.
    const auto issue = [](IssueSeverity severity, const char* message) {
        return ValidationIssue { severity, QStringLiteral("x.y"), QString::fromUtf8(message), QStringLiteral("text") };
    };
    // No value means that nothing stops the post. Warnings and hints alone do not stop it either.
    EXPECT_EQ(artworkRejection({}), std::nullopt);
    EXPECT_EQ(artworkRejection(
                  { issue(IssueSeverity::warning, "Too many tags."), issue(IssueSeverity::info, "Add alt text.") }),
        std::nullopt);

    // The errors are mixed with lesser issues to show that those are skipped and that the errors
    // keep their order. Messages are joined with "; " and keep their own full stops, hence the
    // ".;" in the expected text.
    const auto error = artworkRejection({ issue(IssueSeverity::info, "Add alt text."),
        issue(IssueSeverity::error, "Gallery only receives artwork."), issue(IssueSeverity::warning, "Too many tags."),
        issue(IssueSeverity::error, "Gallery needs at least one image.") });
    ASSERT_NE(error, std::nullopt);
    EXPECT_EQ(*error,
        PublishError::of(PublishErrorKind::validation,
            QStringLiteral("Gallery only receives artwork.; Gallery needs at least one image.")));
    // Sending the same post again would break the same rules, so a retry has no use.
    EXPECT_FALSE(error->retryable);
}

} // namespace
} // namespace pelmora
