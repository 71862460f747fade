#include "adapters/handoff_networks/handoff_network_pieces.h"
#include "adapters/handoff_networks/handoff_networks.h"

#include "adapters/handoff_recipe.h"

namespace pelmora {

namespace {

using namespace handoff_networks;

const QString whatsAppWeb = QStringLiteral("https://web.whatsapp.com/");

PlatformDescriptor whatsAppDescription()
{
    PlatformDescriptor d = handoffNetwork("whatsapp", "WhatsApp", "https://www.whatsapp.com/");
    d.accountHelp = QStringLiteral("Any WhatsApp account with the WhatsApp app on your phone, or WhatsApp Web / "
                                   "WhatsApp Desktop on a computer. PELMORA never signs in to WhatsApp.");
    d.costNote = QStringLiteral("Free. WhatsApp has no API for Status or Channels, and its paid Business Platform only "
                                "sends messages to customers, so PELMORA opens WhatsApp for you and you tap Send.");
    d.text.notes = QStringLiteral("WhatsApp publishes no text limit for messages. PELMORA prefills a message; you "
                                  "choose a chat, My status or a Channel inside WhatsApp.");
    d.media.maxImages = 100;
    d.media.maxVideos = 100;
    d.media.acceptsGif = true;
    d.media.mixesImagesAndVideos = true;
    d.media.imageTypes = types({ "image/jpeg", "image/png", "image/webp", "image/gif" });
    d.media.videoTypes = types({ "video/mp4", "video/quicktime", "video/3gpp" });
    d.media.notes = QStringLiteral("Shared through the share sheet; WhatsApp compresses photos and videos. Status "
                                   "shows one photo or video per update.");
    return d;
}

} // namespace

const PlatformDescriptor& WhatsAppAdapter::descriptor() const
{
    static const PlatformDescriptor d = whatsAppDescription();
    return d;
}

std::optional<QString> WhatsAppAdapter::connectIntro() const
{
    return QStringLiteral("**WhatsApp works by hand-off only.** There is nothing to create or sign in to.\n\n"
                          "WhatsApp has no public API for posting to **Status** or **Channels**. The WhatsApp Business "
                          "Platform (Cloud "
                          "API) is a paid\nservice for businesses to message their customers; it needs a Meta business "
                          "portfolio and a "
                          "dedicated ")
        + handoffWording(QStringLiteral("phone number"), QStringLiteral("business number"))
        + QStringLiteral(", and it\ncannot post Status or Channel updates either.\n\n")
        + handoffWording(
            QStringLiteral("When you publish, PELMORA opens WhatsApp with your text already filled in (or "
                           "shares your photos and videos to the\nWhatsApp app). You then pick a chat, **My "
                           "status** or one of your **Channels**, and tap **Send**."),
            QStringLiteral("When you publish, PELMORA opens WhatsApp with your text already filled in (your photos and "
                           "videos are saved to\nDownloads to attach). You then pick a chat, **My status** or one of "
                           "your **Channels**, and select **Send**."));
}

QUrl WhatsAppAdapter::webIntentFor(const QString& text)
{
    // As a URI component: letters, digits and - _ . ! ~ * ' ( ) stay, everything else is UTF-8 escaped.
    const QByteArray encoded = text.toUtf8().toPercentEncoding(QByteArrayLiteral("!*'()"));
    return QUrl(QStringLiteral("https://wa.me/?text=") + QString::fromLatin1(encoded), QUrl::StrictMode);
}

ValidationIssues WhatsAppAdapter::validate(const PostVariant& variant, const ConnectedAccount& account) const
{
    ValidationIssues issues = HandoffOnlyAdapter::validate(variant, account);
    if (std::any_of(variant.media.begin(), variant.media.end(),
            [](const MediaAttachment& m) { return m.isVideo() && m.durationMs.value_or(0) > 60000; }))
        issues.append(networkIssue(IssueSeverity::info, "whatsapp.status_video_length",
            QStringLiteral(
                "WhatsApp Status may cut videos longer than about 60 seconds; chats and Channels take longer "
                "ones"),
            "media"));
    if (variant.media.size() >= 2)
        issues.append(networkIssue(IssueSeverity::info, "whatsapp.status_multiple",
            QStringLiteral("On Status every photo or video becomes its own update"), "media"));
    return issues;
}

std::optional<HandoffPlan> WhatsAppAdapter::buildHandoff(const PostVariant& variant, const ConnectedAccount&) const
{
    const std::optional<QString> text = copiedText(variant);
    const bool media = !variant.media.isEmpty();
    HandoffPlan plan;
    plan.platformId = descriptor().id;
    const bool phone = currentHandoffDevice() == HandoffDevice::phone;
    if (!phone)
        plan.instructions = media
            ? QStringLiteral("1. Open WhatsApp Web or Desktop and attach the files (click **Save media to Downloads** "
                             "here first).\n"
                             "2. Choose **My status**, one of your **Channels**, or a chat.\n"
                             "3. Your text is on the clipboard; paste it as the caption if it is not there already.\n"
                             "4. Select **Send**.")
            : QStringLiteral(
                "1. WhatsApp opens with your text filled in.\n"
                "2. Choose a chat or one of your **Channels** and select **Send**.\n"
                "3. For a text **Status**: open **Updates**, click the pencil, paste the text (it is on the "
                "clipboard) and send.");
    else
        plan.instructions = media
            ? QStringLiteral("1. Pick **WhatsApp** in the share sheet (on a computer, open WhatsApp Web or Desktop and "
                             "attach the files).\n"
                             "2. Choose **My status**, one of your **Channels**, or a chat.\n"
                             "3. Your text is on the clipboard; paste it as the caption if it is not there already.\n"
                             "4. Tap **Send**.")
            : QStringLiteral("1. WhatsApp opens with your text filled in.\n"
                             "2. Choose a chat or one of your **Channels** and tap **Send**.\n"
                             "3. For a text **Status**: open **Updates**, tap the pencil, paste the text (it is on the "
                             "clipboard) and send.");
    const QString what = !media ? QStringLiteral("your text")
        : text                  ? QStringLiteral("your text and files")
                                : QStringLiteral("your files");
    plan.extensionInstructions
        = QStringLiteral("1. WhatsApp Web opens (if WhatsApp offers its desktop app, choose **use WhatsApp Web**; ")
        + handoffWording(QStringLiteral("link your phone if asked"), QStringLiteral("link your account if asked"))
        + QStringLiteral(").\n"
                         "2. Choose a chat or one of your **Channels**.\n"
                         "3. The PELMORA browser extension adds ")
        + what
        + QStringLiteral(". If it did so before the chat was open, click **Fill in again** in its panel.\n"
                         "4. Check it and select **Send**.");
    if (text)
        plan.composeUri = webIntentFor(*text);
    plan.copyText = text;
    plan.shareText = text;
    plan.media = variant.media;
    plan.androidPackage = QStringLiteral("com.whatsapp");
    plan.appUrl = QStringLiteral("whatsapp://");
    plan.webUrl = whatsAppWeb;
    plan.method = media ? HandoffMethod::shareSheet : HandoffMethod::webIntent;
    plan.note = QStringLiteral("WhatsApp decides where the post goes: PELMORA cannot preselect Status or a Channel. "
                               "Your text is also on the clipboard in case WhatsApp drops it.");
    plan.extensionUri = text ? webIntentFor(*text) : QUrl(whatsAppWeb);
    return plan;
}

} // namespace pelmora
