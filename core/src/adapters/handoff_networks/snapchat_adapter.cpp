/*
 * Hands one photo or video to Snapchat, with the caption on the clipboard for the user to paste.
 * Unlike a plain copy-and-open hand-off, the plan depends on the device: on a phone the media goes
 * through the share sheet, and on a computer it is added by hand in Snapchat's web app.
 * buildHandoff() makes that choice when it is called and fills in the targets common to all cases
 * afterwards. validate() adds a hint about wide pictures to the issues the base class finds.
 */
#include "adapters/handoff_networks/handoff_network_pieces.h"
#include "adapters/handoff_networks/handoff_networks.h"

#include "adapters/handoff_recipe.h"

namespace pelmora {

namespace {

using namespace handoff_networks;

PlatformDescriptor snapchatDescription()
{
    PlatformDescriptor d = handoffNetwork("snapchat", "Snapchat", "https://www.snapchat.com/");
    d.accountHelp = QStringLiteral("Any Snapchat account and the Snapchat app on your phone. PELMORA never signs in to "
                                   "Snapchat; you post from the Snapchat app.");
    d.costNote = QStringLiteral("Free. Snapchat's posting API is only for approved partners posting for brands and "
                                "creators, so PELMORA hands your photo or video to the Snapchat app and you tap Send.");
    // The limit applies to the caption, which travels by clipboard; the notes below give its
    // origin.
    d.text.limit = 250;
    d.text.hashtagsInText = true;
    d.text.notes = QStringLiteral("The caption is pasted by you inside Snapchat (Snapchat ignores shared text). 250 "
                                  "characters is the Creative Kit caption limit; Snapchat does not say how it counts.");
    d.media.maxImages = 1;
    d.media.maxVideos = 1;
    // A Snap cannot be text alone. buildHandoff() still copes with a post without media, by asking
    // for a photo or video in its first step.
    d.media.requiresMedia = true;
    // 300 * 1024 * 1024 bytes, the same for photos and videos; the 300 seconds below are the 5
    // minutes in the notes.
    d.media.imageMaxBytes = 314572800;
    d.media.videoMaxBytes = 314572800;
    d.media.videoMaxSeconds = 300;
    d.media.imageTypes = types({ "image/jpeg", "image/png" });
    d.media.videoTypes = types({ "video/mp4", "video/quicktime" });
    d.media.notes = QStringLiteral("One photo or video per Snap. PNG/JPEG or MP4/MOV, up to 300 MB; videos up to 5 "
                                   "minutes are split into 10-second Snaps. Use 9:16 (vertical) for best results.");
    return d;
}

} // namespace

const PlatformDescriptor& SnapchatAdapter::descriptor() const
{
    static const PlatformDescriptor d = snapchatDescription();
    return d;
}

std::optional<QString> SnapchatAdapter::connectIntro() const
{
    // The part up to the blank line is common to all devices. handoffWording() then supplies one
    // of two texts, the first about sharing from a phone and the second about Snapchat on the web,
    // so a change to the procedure has to be made in both.
    return QStringLiteral(
               "**Snapchat works by hand-off only.** There is nothing to create or sign in to.\n\n"
               "Snapchat's posting API (the *Public Profile API*, part of the Snap Marketing API) is only for approved "
               "partners that\npost on behalf of brands and creators. It is not open to personal accounts. Snap's "
               "*Creative "
               "Kit* only opens\nSnapchat's own editor and needs an app registered and reviewed by Snap.\n\n"
               "")
        + handoffWording(
            QStringLiteral("When you publish on your phone, PELMORA shares your **photo or video** to the "
                           "Snapchat app and copies your caption to\nthe clipboard (Snapchat ignores shared "
                           "text). You add the caption, choose **My Story**, **Spotlight** or friends, and "
                           "tap\n**Send**. Snapchat posts always need a photo or video."),
            QStringLiteral(
                "When you publish, PELMORA copies your caption to the clipboard, saves your **photo or video** "
                "to Downloads and opens\nSnapchat on the web. You add them, choose **My Story**, "
                "**Spotlight** or friends, and click **Send**. Snapchat\nposts always need a photo or "
                "video."));
}

ValidationIssues SnapchatAdapter::validate(const PostVariant& variant, const ConnectedAccount& account) const
{
    ValidationIssues issues = HandoffOnlyAdapter::validate(variant, account);
    // Flags media wider than 3:4. 1080x1920 gives 0.5625 and passes, 1080x1440 gives exactly 0.75
    // and also passes, and a square gives 1 and is flagged. Media with an unknown width or height
    // is skipped, and the height test prevents a division by zero. Without the casts, integer
    // division would turn 0.8 into 0 and miss it.
    const bool wide = std::any_of(variant.media.begin(), variant.media.end(), [](const MediaAttachment& m) {
        return m.width && m.height && *m.height >= 1
            && static_cast<double>(*m.width) / static_cast<double>(*m.height) > 0.75;
    });
    // One notice covers the whole post however many items are wide, and it is informational
    // because Snapchat still takes such media.
    if (wide)
        issues.append(networkIssue(IssueSeverity::info, "snapchat.aspect_ratio",
            QStringLiteral("Snapchat is made for vertical 9:16 photos and videos; wider ones are cropped or shown with "
                           "bars"),
            "media"));
    return issues;
}

// Works out three cases: a computer, a phone without media and a phone with media. Only the last
// uses the share sheet; the others are manual. The account is not used, so the plan is the same
// for every Snapchat account.
std::optional<HandoffPlan> SnapchatAdapter::buildHandoff(const PostVariant& variant, const ConnectedAccount&) const
{
    HandoffPlan plan;
    plan.platformId = descriptor().id;
    // Read once per plan, so the steps and the method below always describe the same device.
    const bool phone = currentHandoffDevice() == HandoffDevice::phone;
    if (!phone) {
        // A computer has no Snapchat app to share to: Snapchat's web app takes what was saved to Downloads.
        plan.method = HandoffMethod::manual;
        // Only the first step depends on the media. The parentheses around the choice are needed:
        // the conditional operator binds more weakly than +, so without them steps 2 and 3 would
        // be joined to the second text alone.
        plan.instructions
            = (variant.media.isEmpty()
                      ? QStringLiteral("1. Snapchat posts need a photo or video: add one in PELMORA first.\n")
                      : QStringLiteral("1. Snapchat opens on the web (sign in if asked): click **Save media "
                                       "to Downloads** here and add your photo or video.\n"))
            + QStringLiteral("2. Your text is on the clipboard: paste it with the caption tool (**T**).\n"
                             "3. Click **Send To**, choose **My Story**, **Spotlight** or friends, and send.");
    } else if (variant.media.isEmpty()) {
        // With no file there is nothing to give the share sheet, so the user is sent to add or
        // take a photo first.
        plan.method = HandoffMethod::manual;
        plan.instructions
            = QStringLiteral("1. Snapchat posts need a photo or video: add one in PELMORA, or take one in Snapchat.\n"
                             "2. Your text is on the clipboard: paste it with the caption tool (**T**).\n"
                             "3. Tap **Send To** and choose **My Story**, **Spotlight** or friends.");
    } else {
        // The one case in which the media itself can be passed on, so the steps start in the share
        // sheet and not in Snapchat.
        plan.method = HandoffMethod::shareSheet;
        plan.instructions
            = QStringLiteral("1. Pick **Snapchat** in the share sheet; your photo or video opens in Snapchat.\n"
                             "2. Tap the caption tool (**T**) and paste: your text is on the clipboard.\n"
                             "3. Tap **Send To**, choose **My Story**, **Spotlight** or friends, and send.");
    }
    // Set after the branches because it applies to all three. No shareText is set: Snapchat
    // ignores shared text, so the caption can travel only by clipboard.
    plan.copyText = copiedText(variant);
    plan.media = variant.media;
    plan.androidPackage = QStringLiteral("com.snapchat.android");
    // The app link, the Android package and the web address are filled in on every device,
    // whichever method was chosen above.
    plan.appUrl = QStringLiteral("snapchat://");
    plan.webUrl = QStringLiteral("https://www.snapchat.com/web/");
    plan.note = handoffWording(QStringLiteral("Only the photo or video can be handed to Snapchat; it ignores shared "
                                              "text, so your caption is on the clipboard. Posting a Story from a "
                                              "computer is limited; use the phone app."),
        QStringLiteral("Snapchat takes no text from PELMORA, so your caption is on the clipboard. Posting a Story from "
                       "a computer is limited; the Snapchat app does more."));
    return plan;
}

} // namespace pelmora
