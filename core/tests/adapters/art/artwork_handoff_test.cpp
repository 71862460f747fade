/*
 * Pins down the plan made for handing an artwork post over to a site: numbered steps, note,
 * method, snippets, copied text and the browser extension's data. One table sends a full post
 * through the arguments of four real sites, with callOf supplying the arguments, fullPost the
 * content and planOf joining them. The other tests use an invented site, Gallery, and vary inputs
 * such as media, device or tag limit. Expected texts are written out, so a change in wording,
 * numbering or step order shows up here.
 */
#include "adapters/art/artwork_handoff.h"

#include "art_test_data.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::artImage;
using testing::artMedia;
using testing::artPost;
using testing::artVideo;

/// One art site's call, as the sites with a posting interface make it for their hand-off tier.
struct UploadPageCall {
    // callOf fills this struct by position, and the first three members share a type, so
    // reordering them would still compile and silently swap the texts.
    QString publishStep;
    QString name;
    QString id;
    QStringList extraSteps;
    QString uploadAddress;
    ArtworkHandoffOptions options;
};

// A new site needs a case in callOf and a row in the table of expected plans; without the row
// nothing tests it.
enum class Site { deviantArt, dribbble, flickr, inkbunny };

// Options not named here keep their defaults. The named ones must follow the order in which
// ArtworkHandoffOptions declares them, or the code doesn't compile.
UploadPageCall callOf(Site site)
{
    switch (site) {
    case Site::deviantArt:
        // The only site here with a title limit, and it has an app but no extension support.
        return { QStringLiteral("Press **Submit**."), QStringLiteral("DeviantArt"), QStringLiteral("deviantart"),
            { QStringLiteral("Leave **Mature content** off.") },
            QStringLiteral("https://www.deviantart.com/studio?new=1"),
            { .androidPackage = QStringLiteral("com.deviantart.android.damobile"), .hasApp = true, .titleMax = 50 } };
    case Site::dribbble:
        // openStep and descriptionStep replace the usual wording of their steps, while
        // continueStep adds a step between the description and the tags. hasApp is left out, which
        // makes the method manual.
        return { QStringLiteral("Press **Publish**."), QStringLiteral("Dribbble"), QStringLiteral("dribbble"),
            { QStringLiteral("Say in the description how AI helped.") },
            QStringLiteral("https://dribbble.com/uploads/new"),
            { .browserExtensionFills = true,
                .continueStep
                = QStringLiteral("Click **Continue** to open **Final Touches** and choose the thumbnail."),
                .descriptionStep
                = QStringLiteral("Add a **Text** block with the + button and paste the description (it is on "
                                 "the clipboard)."),
                .maxTags = 12,
                .openStep
                = QStringLiteral("Dribbble's uploader opens (sign in if asked). Under **Publish as**, choose yourself "
                                 "or your team.") } };
    case Site::flickr:
        // Has both an app and extension support, and joins its tags with a blank instead of the
        // usual comma and blank.
        return { QStringLiteral("Click **Upload**."), QStringLiteral("Flickr"), QStringLiteral("flickr"),
            { QStringLiteral("Set the safety level to **Safe**.") },
            QStringLiteral("https://www.flickr.com/photos/upload/"),
            { .androidPackage = QStringLiteral("com.yahoo.mobile.client.android.flickr"),
                .browserExtensionFills = true,
                .hasApp = true,
                .tagSeparator = QStringLiteral(" ") } };
    case Site::inkbunny:
        // Without extra steps, the publish step follows the tags directly.
        return { QStringLiteral("Submit on Inkbunny."), QStringLiteral("Inkbunny"), QStringLiteral("inkbunny"), {},
            QStringLiteral("https://inkbunny.net/"),
            { .openStep = QStringLiteral(
                  "inkbunny.net opens (sign in if asked). Start a new submission with the upload wizard.") } };
    }
    // Reached only by a value outside the enum, since the switch covers all four sites; it gives
    // every path a return value.
    return {};
}

HandoffPlan planOf(const PostVariant& variant, const UploadPageCall& call)
{
    // The device is fixed because the note depends on it. Left to the default, the expected notes
    // could differ with the machine that runs the tests.
    return artworkHandoff(variant, call.publishStep, call.name, call.id, call.extraSteps, call.uploadAddress,
        call.options, HandoffDevice::phone);
}

QStringList fifteenTags()
{
    // Gives tag1 to tag15, more than Dribbble's limit of 12, so that the cut after tag12 can be
    // seen.
    QStringList tags;
    for (int i = 1; i <= 15; ++i)
        tags.append(QStringLiteral("tag") + QString::number(i));
    return tags;
}

/// A three-part post with a 60-character title, two images and 15 tags.
PostVariant fullPost()
{
    // The text repeats the first thread part. The expected description joins the three parts with
    // blank lines and has the opening sentence only once, so text and parts must not simply be
    // added together.
    PostVariant v = artPost(
        QStringLiteral("Lanterns at dusk."), { artImage(QStringLiteral("one")), artImage(QStringLiteral("two")) });
    v.threadParts = { QStringLiteral("Lanterns at dusk."), QStringLiteral("Painted on the quay."),
        QStringLiteral("Prints soon.") };
    // At 60 characters this is over DeviantArt's limit of 50. The expected title there keeps 48
    // characters, up to "an", and adds an ellipsis, 49 in all; the next character would be a
    // blank, which is not left hanging before the ellipsis. The other three sites get the title
    // whole.
    v.title = QStringLiteral("Lanterns over the harbour at dusk, painted in an old gouache");
    v.tags = fifteenTags();
    return v;
}

TEST(ArtworkHandoff, TheFourSitesWithAnApiGetTheirOwnPlans)
{
    const QString description = QStringLiteral("Lanterns at dusk.\n\nPainted on the quay.\n\nPrints soon.");
    const QString fullTitle = QStringLiteral("Lanterns over the harbour at dusk, painted in an old gouache");
    const QString allTags = fifteenTags().join(QStringLiteral(", "));
    // An empty extensionInstructions stands for a site the extension doesn't fill; the loop below
    // derives the expected extensionUri from it as well.
    struct Expected {
        Site site;
        QString instructions;
        HandoffMethod method;
        QString note;
        QList<HandoffSnippet> snippets;
        std::optional<QString> extensionInstructions;
    };
    // Numbers follow the steps that are really there. DeviantArt and Flickr have seven, Dribbble's
    // continue step comes fifth and pushes the tags to sixth and the total to eight, and Inkbunny,
    // with no extra step, ends at six. Extra steps stand after the tags and before publishing. In
    // the extension's version they come second, between the filling and the final check, while the
    // title, description and tag steps fall away because the extension does that work. Sites with
    // an app get the share sheet, the others the manual method.
    const Expected cases[] = {
        { Site::deviantArt,
            QStringLiteral("1. DeviantArt's upload page opens (sign in if asked).\n"
                           "2. Add your 2 files: click **Save media to Downloads** here, then pick them in "
                           "DeviantArt's file picker "
                           "(or drag them in).\n"
                           "3. Copy the **Title** into the title field.\n"
                           "4. Paste the description (it is on the clipboard).\n"
                           "5. Copy the **Tags** into the tags field.\n"
                           "6. Leave **Mature content** off.\n"
                           "7. Press **Submit**."),
            HandoffMethod::shareSheet,
            QStringLiteral("On a phone, share the images to the DeviantArt app. On a computer, upload them on "
                           "DeviantArt's website: "
                           "PELMORA prepares the title, description and tags."),
            { { QStringLiteral("Title"), QStringLiteral("Lanterns over the harbour at dusk, painted in an\u2026") },
                { QStringLiteral("Tags"), allTags } },
            std::nullopt },
        { Site::dribbble,
            QStringLiteral(
                "1. Dribbble's uploader opens (sign in if asked). Under **Publish as**, choose yourself or your team.\n"
                "2. Add your 2 files: click **Save media to Downloads** here, then pick them in Dribbble's file picker "
                "(or drag them in).\n"
                "3. Copy the **Title** into the title field.\n"
                "4. Add a **Text** block with the + button and paste the description (it is on the clipboard).\n"
                "5. Click **Continue** to open **Final Touches** and choose the thumbnail.\n"
                "6. Copy the **Tags** into the tags field.\n"
                "7. Say in the description how AI helped.\n"
                "8. Press **Publish**."),
            HandoffMethod::manual,
            QStringLiteral(
                "Dribbble has no app to share to, so you upload the images on its website; PELMORA prepares the title, "
                "description and tags."),
            { { QStringLiteral("Title"), fullTitle },
                { QStringLiteral("Tags"), fifteenTags().first(12).join(QStringLiteral(", ")) } },
            QStringLiteral(
                "1. Dribbble's upload page opens in your browser and the PELMORA extension fills in the images, title, "
                "description and tags.\n"
                "2. Say in the description how AI helped.\n"
                "3. Check everything, then publish on Dribbble.") },
        { Site::flickr,
            QStringLiteral(
                "1. Flickr's upload page opens (sign in if asked).\n"
                "2. Add your 2 files: click **Save media to Downloads** here, then pick them in Flickr's file picker "
                "(or drag them in).\n"
                "3. Copy the **Title** into the title field.\n"
                "4. Paste the description (it is on the clipboard).\n"
                "5. Copy the **Tags** into the tags field.\n"
                "6. Set the safety level to **Safe**.\n"
                "7. Click **Upload**."),
            HandoffMethod::shareSheet,
            QStringLiteral(
                "On a phone, share the images to the Flickr app. On a computer, upload them on Flickr's website: "
                "PELMORA prepares the title, description and tags."),
            { { QStringLiteral("Title"), fullTitle }, { QStringLiteral("Tags"), fifteenTags().join(u' ') } },
            QStringLiteral(
                "1. Flickr's upload page opens in your browser and the PELMORA extension fills in the images, title, "
                "description and tags.\n"
                "2. Set the safety level to **Safe**.\n"
                "3. Check everything, then publish on Flickr.") },
        { Site::inkbunny,
            QStringLiteral(
                "1. inkbunny.net opens (sign in if asked). Start a new submission with the upload wizard.\n"
                "2. Add your 2 files: click **Save media to Downloads** here, then pick them in Inkbunny's file picker "
                "(or drag them in).\n"
                "3. Copy the **Title** into the title field.\n"
                "4. Paste the description (it is on the clipboard).\n"
                "5. Copy the **Tags** into the tags field.\n"
                "6. Submit on Inkbunny."),
            HandoffMethod::manual,
            QStringLiteral(
                "Inkbunny has no app to share to, so you upload the images on its website; PELMORA prepares the title, "
                "description and tags."),
            { { QStringLiteral("Title"), fullTitle }, { QStringLiteral("Tags"), allTags } }, std::nullopt },
    };
    // All four sites get the same unchanged post, so differences between the plans come from the
    // call alone.
    const PostVariant post = fullPost();
    for (const Expected& c : cases) {
        const UploadPageCall call = callOf(c.site);
        SCOPED_TRACE(call.name.toStdString());
        const HandoffPlan plan = planOf(post, call);
        EXPECT_EQ(plan.platformId, call.id);
        EXPECT_EQ(plan.instructions, c.instructions);
        EXPECT_EQ(plan.method, c.method);
        EXPECT_EQ(plan.note, c.note);
        // Title comes before Tags. The description isn't a snippet, because it travels as
        // copyText, which the steps describe as already on the clipboard.
        EXPECT_EQ(plan.snippets, c.snippets);
        EXPECT_EQ(plan.copyText, description);
        EXPECT_EQ(plan.shareText, description);
        EXPECT_EQ(testing::idsOf(plan.media), (QStringList { QStringLiteral("one"), QStringLiteral("two") }));
        // Dribbble and Inkbunny set no package, and the plan has to pass that on as it is.
        EXPECT_EQ(plan.androidPackage, call.options.androidPackage);
        EXPECT_EQ(plan.webUrl, call.uploadAddress);
        EXPECT_EQ(plan.extensionInstructions, c.extensionInstructions);
        // The extension's address is the upload address, present exactly when there are
        // instructions for the extension. Setting one without the other fails here.
        EXPECT_EQ(plan.extensionUri, c.extensionInstructions ? std::optional(QUrl(call.uploadAddress)) : std::nullopt);
        // None of the four plans fills this field or the two below.
        EXPECT_EQ(plan.composeUri, std::nullopt);
        EXPECT_EQ(plan.clipboardHtml, std::nullopt);
        EXPECT_EQ(plan.appUrl, std::nullopt);
    }
}

TEST(ArtworkHandoff, APostWithNothingButTheArtworkFlagStillGetsAPlan)
{
    // A text of two blanks counts as no text: the plan has no description step and nothing to copy
    // or share. The tag limit adds no step either, as there are no tags to apply it to.
    const HandoffPlan plan = artworkHandoff(artPost(QStringLiteral("  ")), QStringLiteral(""),
        QStringLiteral("Gallery"), QStringLiteral("gallery"), {}, QStringLiteral("https://gallery.example/upload"),
        { .hasApp = true, .maxTags = 12 });
    // Without media, the second step asks for an image instead of naming files to pick.
    EXPECT_EQ(plan.instructions,
        QStringLiteral("1. Gallery's upload page opens (sign in if asked).\n"
                       "2. Gallery needs an image: add one in PELMORA first, or pick it on Gallery.\n"
                       "3. Publish on Gallery."));
    // Manual in spite of hasApp, because without media there is nothing to send to the share
    // sheet. The note is missing for the same reason.
    EXPECT_EQ(plan.method, HandoffMethod::manual);
    EXPECT_EQ(plan.note, std::nullopt);
    EXPECT_TRUE(plan.snippets.isEmpty());
    EXPECT_EQ(plan.copyText, std::nullopt);
    EXPECT_EQ(plan.shareText, std::nullopt);
    EXPECT_FALSE(plan.hasMedia());
    EXPECT_EQ(plan.extensionUri, std::nullopt);
    EXPECT_EQ(plan.extensionInstructions, std::nullopt);
}

TEST(ArtworkHandoff, TheMediaStepAndNoteNameWhatIsHandedOver)
{
    // mediaStep and note follow different rules: the number of attachments shapes the step, the
    // kinds of media shape the note.
    struct Case {
        const char* what;
        MediaList media;
        bool hasApp;
        QString mediaStep;
        HandoffMethod method;
        QString note;
    };
    // %1 becomes "images" or "files", and the rest of the sentence stays the same.
    const QString appNote
        = QStringLiteral("On a phone, share the %1 to the Gallery app. On a computer, upload them on Gallery's "
                         "website: PELMORA prepares the title, description and tags.");
    const QString webNote
        = QStringLiteral("Gallery has no app to share to, so you upload the %1 on its website; PELMORA prepares "
                         "the title, description and tags.");
    // A single attachment is named by its kind and called "it"; two or more become "2 files" and
    // "them", even when all are images. The note is plural even for one image, and one video is
    // enough to turn "images" into "files". In the last row the generated card counts like the
    // others: three files, all images.
    const Case cases[] = {
        { "one image", { artImage(QStringLiteral("a")) }, true,
            QStringLiteral("Add your image: click **Save media to Downloads** here, then pick it in Gallery's file "
                           "picker (or drag "
                           "it "
                           "in)."),
            HandoffMethod::shareSheet, appNote.arg(QStringLiteral("images")) },
        { "one video", { artVideo(QStringLiteral("v")) }, false,
            QStringLiteral("Add your video: click **Save media to Downloads** here, then pick it in Gallery's file "
                           "picker (or drag "
                           "it "
                           "in)."),
            HandoffMethod::manual, webNote.arg(QStringLiteral("files")) },
        { "a gif is an image", { artMedia(QStringLiteral("g"), QStringLiteral("image/gif")) }, false,
            QStringLiteral("Add your image: click **Save media to Downloads** here, then pick it in Gallery's file "
                           "picker (or drag "
                           "it "
                           "in)."),
            HandoffMethod::manual, webNote.arg(QStringLiteral("images")) },
        { "an image and a video", { artImage(QStringLiteral("a")), artVideo(QStringLiteral("v")) }, true,
            QStringLiteral(
                "Add your 2 files: click **Save media to Downloads** here, then pick them in Gallery's file picker (or "
                "drag "
                "them in)."),
            HandoffMethod::shareSheet, appNote.arg(QStringLiteral("files")) },
        { "a text card is handed over too",
            { artImage(QStringLiteral("a")), artMedia(QStringLiteral("card"), QStringLiteral("image/png"), true),
                artImage(QStringLiteral("b")) },
            false,
            QStringLiteral(
                "Add your 3 files: click **Save media to Downloads** here, then pick them in Gallery's file picker (or "
                "drag "
                "them in)."),
            HandoffMethod::manual, webNote.arg(QStringLiteral("images")) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PostVariant post = artPost(QStringLiteral(""), c.media);
        const HandoffPlan plan = artworkHandoff(post, QStringLiteral("Press **Send**."), QStringLiteral("Gallery"),
            QStringLiteral("gallery"), {}, QStringLiteral("https://gallery.example/upload"), { .hasApp = c.hasApp },
            HandoffDevice::phone);
        // The steps around the media step are the same for all rows, so the table holds only the
        // middle one.
        EXPECT_EQ(plan.instructions,
            QStringLiteral("1. Gallery's upload page opens (sign in if asked).\n2. ") + c.mediaStep
                + QStringLiteral("\n3. Press **Send**."));
        EXPECT_EQ(plan.method, c.method);
        EXPECT_EQ(plan.note, c.note);
        // Nothing is filtered or reordered, and the generated card stays in the plan.
        EXPECT_EQ(testing::idsOf(plan.media), testing::idsOf(c.media));
    }
}

// A computer has no app to share to: its note speaks of the website only.
TEST(ArtworkHandoff, OnAComputerTheNoteNamesTheWebsiteOnly)
{
    struct Case {
        const char* what;
        MediaList media;
        bool hasApp;
        std::optional<QString> note;
    };
    // With an app, the desktop note drops the sentence about the phone. Without one, the wording
    // is the same as on a phone. Without media there is no note, even though the site has an app.
    const Case cases[] = {
        { "one image", { artImage(QStringLiteral("a")) }, true,
            QStringLiteral(
                "Upload the images on Gallery's website: PELMORA prepares the title, description and tags.") },
        { "an image and a video", { artImage(QStringLiteral("a")), artVideo(QStringLiteral("v")) }, true,
            QStringLiteral(
                "Upload the files on Gallery's website: PELMORA prepares the title, description and tags.") },
        { "no app", { artImage(QStringLiteral("a")) }, false,
            QStringLiteral("Gallery has no app to share to, so you upload the images on its website; PELMORA "
                           "prepares the title, description and tags.") },
        { "no media", {}, true, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The parameter pack lets one lambda call artworkHandoff with a device or with none; an
        // empty pack leaves the argument out, so the function's own default applies.
        const auto plan = [&](auto... device) {
            return artworkHandoff(artPost(QStringLiteral("Harbour"), c.media), {}, QStringLiteral("Gallery"),
                QStringLiteral("gallery"), {}, QStringLiteral("https://gallery.example/upload"), { .hasApp = c.hasApp },
                device...);
        };
        EXPECT_EQ(plan(HandoffDevice::desktop).note, c.note);
        // The default is compared only where the current device is a desktop, as the expected
        // notes hold for no other device.
        if (currentHandoffDevice() == HandoffDevice::desktop) {
            EXPECT_EQ(plan().note, c.note);
        }
    }
}

TEST(ArtworkHandoff, TagsFollowTheLimitAndSeparator)
{
    PostVariant post = artPost(QStringLiteral("Harbour"), { artImage(QStringLiteral("a")) });
    post.tags = fifteenTags();
    // An empty optional means there is no Tags snippet at all, which differs from a snippet with
    // empty text.
    const auto tagSnippet = [](const HandoffPlan& plan) -> std::optional<QString> {
        for (const HandoffSnippet& s : plan.snippets)
            if (s.label == u"Tags")
                return s.text;
        return std::nullopt;
    };
    // Holds the post by reference and leaves the publish step out, which the plan then words as
    // "Publish on Gallery."
    const auto plan = [&](ArtworkHandoffOptions options) {
        return artworkHandoff(post, {}, QStringLiteral("Gallery"), QStringLiteral("gallery"), {},
            QStringLiteral("https://gallery.example/"), options);
    };
    const QString tagsStep = QStringLiteral("Copy the **Tags** into the tags field.");

    const HandoffPlan twelve = plan({ .maxTags = 12 });
    EXPECT_EQ(tagSnippet(twelve), fifteenTags().first(12).join(QStringLiteral(", ")));
    // Opening the page and adding media are steps 1 and 2, and the description is step 4, so
    // another step stands at 3 although this post sets no title. That puts the tags at 5.
    EXPECT_TRUE(twelve.instructions.contains(QStringLiteral("5. ") + tagsStep)) << twelve.instructions.toStdString();

    // A limit above the number of tags cuts nothing: all 15 come out, joined by blanks.
    EXPECT_EQ(tagSnippet(plan({ .maxTags = 40, .tagSeparator = QStringLiteral(" ") })), fifteenTags().join(u' '));

    // Zero means no tags, not no limit. Both the snippet and its step disappear, and publishing
    // moves up to step 5, right after the description.
    const HandoffPlan none = plan({ .maxTags = 0 });
    EXPECT_EQ(tagSnippet(none), std::nullopt);
    EXPECT_FALSE(none.instructions.contains(tagsStep));
    EXPECT_TRUE(none.instructions.endsWith(
        QStringLiteral("\n4. Paste the description (it is on the clipboard).\n5. Publish on Gallery.")))
        << none.instructions.toStdString();
}

TEST(ArtworkHandoff, TheExtensionStepsWithoutExtraSteps)
{
    // No extra steps are given, so the extension's version shrinks to two: filling, then checking
    // and publishing.
    const HandoffPlan plan = artworkHandoff(artPost(QStringLiteral("Harbour"), { artImage(QStringLiteral("a")) }), {},
        QStringLiteral("Gallery"), QStringLiteral("gallery"), {},
        QStringLiteral("https://gallery.example/upload?new=1"), { .browserExtensionFills = true });
    // The query part of the upload address has to survive the conversion to a QUrl.
    EXPECT_EQ(plan.extensionUri, QUrl(QStringLiteral("https://gallery.example/upload?new=1")));
    EXPECT_EQ(plan.extensionInstructions,
        QStringLiteral(
            "1. Gallery's upload page opens in your browser and the PELMORA extension fills in the images, title, "
            "description and tags.\n2. Check everything, then publish on Gallery."));
    // With the extension filling, the sheet shows its steps and no note; otherwise the plain ones.
    EXPECT_EQ(plan.stepsFor(true).steps, *plan.extensionInstructions);
    // The plain steps remain available even when the plan also carries steps for the extension.
    EXPECT_EQ(plan.stepsFor(false).steps, plan.instructions);
}

} // namespace
} // namespace pelmora
