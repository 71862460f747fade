#include "adapters/art/artwork_handoff.h"

#include "art_test_data.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;
using testing::artImage;
using testing::artMedia;
using testing::artPost;
using testing::artVideo;

/// One art site's call, as the sites with a posting interface make it for their hand-off tier.
struct UploadPageCall {
    QString publishStep;
    QString name;
    QString id;
    QStringList extraSteps;
    QString uploadAddress;
    ArtworkHandoffOptions options;
};

enum class Site { deviantArt, dribbble, flickr, inkbunny };

UploadPageCall callOf(Site site)
{
    switch (site) {
    case Site::deviantArt:
        return { u"Press **Submit**."_s, u"DeviantArt"_s, u"deviantart"_s, { u"Leave **Mature content** off."_s },
            u"https://www.deviantart.com/studio?new=1"_s,
            { .androidPackage = u"com.deviantart.android.damobile"_s, .hasApp = true, .titleMax = 50 } };
    case Site::dribbble:
        return { u"Press **Publish**."_s, u"Dribbble"_s, u"dribbble"_s, { u"Say in the description how AI helped."_s },
            u"https://dribbble.com/uploads/new"_s,
            { .browserExtensionFills = true,
                .continueStep = u"Click **Continue** to open **Final Touches** and choose the thumbnail."_s,
                .descriptionStep = u"Add a **Text** block with the + button and paste the description (it is on "
                                   "the clipboard)."_s,
                .maxTags = 12,
                .openStep = u"Dribbble's uploader opens (sign in if asked). Under **Publish as**, choose yourself "
                            "or your team."_s } };
    case Site::flickr:
        return { u"Click **Upload**."_s, u"Flickr"_s, u"flickr"_s, { u"Set the safety level to **Safe**."_s },
            u"https://www.flickr.com/photos/upload/"_s,
            { .androidPackage = u"com.yahoo.mobile.client.android.flickr"_s,
                .browserExtensionFills = true,
                .hasApp = true,
                .tagSeparator = u" "_s } };
    case Site::inkbunny:
        return { u"Submit on Inkbunny."_s, u"Inkbunny"_s, u"inkbunny"_s, {}, u"https://inkbunny.net/"_s,
            { .openStep
                = u"inkbunny.net opens (sign in if asked). Start a new submission with the upload wizard."_s } };
    }
    return {};
}

HandoffPlan planOf(const PostVariant& variant, const UploadPageCall& call)
{
    return artworkHandoff(
        variant, call.publishStep, call.name, call.id, call.extraSteps, call.uploadAddress, call.options);
}

QStringList fifteenTags()
{
    QStringList tags;
    for (int i = 1; i <= 15; ++i)
        tags.append(u"tag"_s + QString::number(i));
    return tags;
}

/// A three-part post with a 60-character title, two images and 15 tags.
PostVariant fullPost()
{
    PostVariant v = artPost(u"Lanterns at dusk."_s, { artImage(u"one"_s), artImage(u"two"_s) });
    v.threadParts = { u"Lanterns at dusk."_s, u"Painted on the quay."_s, u"Prints soon."_s };
    v.title = u"Lanterns over the harbour at dusk, painted in an old gouache"_s;
    v.tags = fifteenTags();
    return v;
}

TEST(ArtworkHandoff, TheFourSitesWithAnApiGetTheirOwnPlans)
{
    const QString description = u"Lanterns at dusk.\n\nPainted on the quay.\n\nPrints soon."_s;
    const QString fullTitle = u"Lanterns over the harbour at dusk, painted in an old gouache"_s;
    const QString allTags = fifteenTags().join(u", "_s);
    struct Expected {
        Site site;
        QString instructions;
        HandoffMethod method;
        QString note;
        QList<HandoffSnippet> snippets;
        std::optional<QString> extensionInstructions;
    };
    const Expected cases[] = {
        { Site::deviantArt,
            u"1. DeviantArt's upload page opens (sign in if asked).\n"
            "2. Add your 2 files: click **Save media to Downloads** here, then pick them in DeviantArt's file picker "
            "(or drag them in).\n"
            "3. Copy the **Title** into the title field.\n"
            "4. Paste the description (it is on the clipboard).\n"
            "5. Copy the **Tags** into the tags field.\n"
            "6. Leave **Mature content** off.\n"
            "7. Press **Submit**."_s,
            HandoffMethod::shareSheet,
            u"On a phone, share the images to the DeviantArt app. On a computer, upload them on DeviantArt's website: "
            "PELMORA prepares the title, description and tags."_s,
            { { u"Title"_s, u"Lanterns over the harbour at dusk, painted in an\u2026"_s }, { u"Tags"_s, allTags } },
            std::nullopt },
        { Site::dribbble,
            u"1. Dribbble's uploader opens (sign in if asked). Under **Publish as**, choose yourself or your team.\n"
            "2. Add your 2 files: click **Save media to Downloads** here, then pick them in Dribbble's file picker "
            "(or drag them in).\n"
            "3. Copy the **Title** into the title field.\n"
            "4. Add a **Text** block with the + button and paste the description (it is on the clipboard).\n"
            "5. Click **Continue** to open **Final Touches** and choose the thumbnail.\n"
            "6. Copy the **Tags** into the tags field.\n"
            "7. Say in the description how AI helped.\n"
            "8. Press **Publish**."_s,
            HandoffMethod::manual,
            u"Dribbble has no app to share to, so you upload the images on its website; PELMORA prepares the title, "
            "description and tags."_s,
            { { u"Title"_s, fullTitle }, { u"Tags"_s, fifteenTags().first(12).join(u", "_s) } },
            u"1. Dribbble's upload page opens in your browser and the PELMORA extension fills in the images, title, "
            "description and tags.\n"
            "2. Say in the description how AI helped.\n"
            "3. Check everything, then publish on Dribbble."_s },
        { Site::flickr,
            u"1. Flickr's upload page opens (sign in if asked).\n"
            "2. Add your 2 files: click **Save media to Downloads** here, then pick them in Flickr's file picker "
            "(or drag them in).\n"
            "3. Copy the **Title** into the title field.\n"
            "4. Paste the description (it is on the clipboard).\n"
            "5. Copy the **Tags** into the tags field.\n"
            "6. Set the safety level to **Safe**.\n"
            "7. Click **Upload**."_s,
            HandoffMethod::shareSheet,
            u"On a phone, share the images to the Flickr app. On a computer, upload them on Flickr's website: "
            "PELMORA prepares the title, description and tags."_s,
            { { u"Title"_s, fullTitle }, { u"Tags"_s, fifteenTags().join(u' ') } },
            u"1. Flickr's upload page opens in your browser and the PELMORA extension fills in the images, title, "
            "description and tags.\n"
            "2. Set the safety level to **Safe**.\n"
            "3. Check everything, then publish on Flickr."_s },
        { Site::inkbunny,
            u"1. inkbunny.net opens (sign in if asked). Start a new submission with the upload wizard.\n"
            "2. Add your 2 files: click **Save media to Downloads** here, then pick them in Inkbunny's file picker "
            "(or drag them in).\n"
            "3. Copy the **Title** into the title field.\n"
            "4. Paste the description (it is on the clipboard).\n"
            "5. Copy the **Tags** into the tags field.\n"
            "6. Submit on Inkbunny."_s,
            HandoffMethod::manual,
            u"Inkbunny has no app to share to, so you upload the images on its website; PELMORA prepares the title, "
            "description and tags."_s,
            { { u"Title"_s, fullTitle }, { u"Tags"_s, allTags } }, std::nullopt },
    };
    const PostVariant post = fullPost();
    for (const Expected& c : cases) {
        const UploadPageCall call = callOf(c.site);
        SCOPED_TRACE(call.name.toStdString());
        const HandoffPlan plan = planOf(post, call);
        EXPECT_EQ(plan.platformId, call.id);
        EXPECT_EQ(plan.instructions, c.instructions);
        EXPECT_EQ(plan.method, c.method);
        EXPECT_EQ(plan.note, c.note);
        EXPECT_EQ(plan.snippets, c.snippets);
        EXPECT_EQ(plan.copyText, description);
        EXPECT_EQ(plan.shareText, description);
        EXPECT_EQ(testing::idsOf(plan.media), (QStringList { u"one"_s, u"two"_s }));
        EXPECT_EQ(plan.androidPackage, call.options.androidPackage);
        EXPECT_EQ(plan.webUrl, call.uploadAddress);
        EXPECT_EQ(plan.extensionInstructions, c.extensionInstructions);
        EXPECT_EQ(plan.extensionUri, c.extensionInstructions ? std::optional(QUrl(call.uploadAddress)) : std::nullopt);
        EXPECT_EQ(plan.composeUri, std::nullopt);
        EXPECT_EQ(plan.clipboardHtml, std::nullopt);
        EXPECT_EQ(plan.appUrl, std::nullopt);
    }
}

TEST(ArtworkHandoff, APostWithNothingButTheArtworkFlagStillGetsAPlan)
{
    const HandoffPlan plan = artworkHandoff(artPost(u"  "_s), u""_s, u"Gallery"_s, u"gallery"_s, {},
        u"https://gallery.example/upload"_s, { .hasApp = true, .maxTags = 12 });
    EXPECT_EQ(plan.instructions,
        u"1. Gallery's upload page opens (sign in if asked).\n"
        "2. Gallery needs an image: add one in PELMORA first, or pick it on Gallery.\n"
        "3. Publish on Gallery."_s);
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
    struct Case {
        const char* what;
        MediaList media;
        bool hasApp;
        QString mediaStep;
        HandoffMethod method;
        QString note;
    };
    const QString appNote = u"On a phone, share the %1 to the Gallery app. On a computer, upload them on Gallery's "
                            "website: PELMORA prepares the title, description and tags."_s;
    const QString webNote = u"Gallery has no app to share to, so you upload the %1 on its website; PELMORA prepares "
                            "the title, description and tags."_s;
    const Case cases[] = {
        { "one image", { artImage(u"a"_s) }, true,
            u"Add your image: click **Save media to Downloads** here, then pick it in Gallery's file picker (or drag "
            u"it "
            "in)."_s,
            HandoffMethod::shareSheet, appNote.arg(u"images"_s) },
        { "one video", { artVideo(u"v"_s) }, false,
            u"Add your video: click **Save media to Downloads** here, then pick it in Gallery's file picker (or drag "
            u"it "
            "in)."_s,
            HandoffMethod::manual, webNote.arg(u"files"_s) },
        { "a gif is an image", { artMedia(u"g"_s, u"image/gif"_s) }, false,
            u"Add your image: click **Save media to Downloads** here, then pick it in Gallery's file picker (or drag "
            u"it "
            "in)."_s,
            HandoffMethod::manual, webNote.arg(u"images"_s) },
        { "an image and a video", { artImage(u"a"_s), artVideo(u"v"_s) }, true,
            u"Add your 2 files: click **Save media to Downloads** here, then pick them in Gallery's file picker (or "
            u"drag "
            "them in)."_s,
            HandoffMethod::shareSheet, appNote.arg(u"files"_s) },
        { "a text card is handed over too",
            { artImage(u"a"_s), artMedia(u"card"_s, u"image/png"_s, true), artImage(u"b"_s) }, false,
            u"Add your 3 files: click **Save media to Downloads** here, then pick them in Gallery's file picker (or "
            u"drag "
            "them in)."_s,
            HandoffMethod::manual, webNote.arg(u"images"_s) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PostVariant post = artPost(u""_s, c.media);
        const HandoffPlan plan = artworkHandoff(post, u"Press **Send**."_s, u"Gallery"_s, u"gallery"_s, {},
            u"https://gallery.example/upload"_s, { .hasApp = c.hasApp });
        EXPECT_EQ(plan.instructions,
            u"1. Gallery's upload page opens (sign in if asked).\n2. "_s + c.mediaStep + u"\n3. Press **Send**."_s);
        EXPECT_EQ(plan.method, c.method);
        EXPECT_EQ(plan.note, c.note);
        EXPECT_EQ(testing::idsOf(plan.media), testing::idsOf(c.media));
    }
}

TEST(ArtworkHandoff, TagsFollowTheLimitAndSeparator)
{
    PostVariant post = artPost(u"Harbour"_s, { artImage(u"a"_s) });
    post.tags = fifteenTags();
    const auto tagSnippet = [](const HandoffPlan& plan) -> std::optional<QString> {
        for (const HandoffSnippet& s : plan.snippets)
            if (s.label == u"Tags")
                return s.text;
        return std::nullopt;
    };
    const auto plan = [&](ArtworkHandoffOptions options) {
        return artworkHandoff(post, {}, u"Gallery"_s, u"gallery"_s, {}, u"https://gallery.example/"_s, options);
    };
    const QString tagsStep = u"Copy the **Tags** into the tags field."_s;

    const HandoffPlan twelve = plan({ .maxTags = 12 });
    EXPECT_EQ(tagSnippet(twelve), fifteenTags().first(12).join(u", "_s));
    EXPECT_TRUE(twelve.instructions.contains(u"5. "_s + tagsStep)) << twelve.instructions.toStdString();

    EXPECT_EQ(tagSnippet(plan({ .maxTags = 40, .tagSeparator = u" "_s })), fifteenTags().join(u' '));

    const HandoffPlan none = plan({ .maxTags = 0 });
    EXPECT_EQ(tagSnippet(none), std::nullopt);
    EXPECT_FALSE(none.instructions.contains(tagsStep));
    EXPECT_TRUE(
        none.instructions.endsWith(u"\n4. Paste the description (it is on the clipboard).\n5. Publish on Gallery."_s))
        << none.instructions.toStdString();
}

TEST(ArtworkHandoff, TheExtensionStepsWithoutExtraSteps)
{
    const HandoffPlan plan = artworkHandoff(artPost(u"Harbour"_s, { artImage(u"a"_s) }), {}, u"Gallery"_s, u"gallery"_s,
        {}, u"https://gallery.example/upload?new=1"_s, { .browserExtensionFills = true });
    EXPECT_EQ(plan.extensionUri, QUrl(u"https://gallery.example/upload?new=1"_s));
    EXPECT_EQ(plan.extensionInstructions,
        u"1. Gallery's upload page opens in your browser and the PELMORA extension fills in the images, title, "
        "description and tags.\n2. Check everything, then publish on Gallery."_s);
    // With the extension filling, the sheet shows its steps and no note; otherwise the plain ones.
    EXPECT_EQ(plan.stepsFor(true).steps, *plan.extensionInstructions);
    EXPECT_EQ(plan.stepsFor(false).steps, plan.instructions);
}

} // namespace
} // namespace pelmora
