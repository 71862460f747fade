/*
 * Checks how a hand-off plan turns its optional fields into the text, clipboard content, share
 * content, link and steps it hands over. The tests start from plan(), which sets just a platform
 * id and instructions, and then fill in the fields whose order of preference they examine. Unset
 * and empty are kept apart: an empty copy text still counts as set, empty HTML counts as missing,
 * and an empty link blocks the fallback to the other address. Where a case table is used, each row
 * gets a fresh plan, so no row depends on the one before it.
 */
#include "handoff/handoff_plan.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// The path is built from the id, so file("m1") has the path media/m1.jpg. Nothing is created on
// disk; the plan is only given the description.
MediaAttachment file(const char* id)
{
    MediaAttachment m;
    m.id = QString::fromUtf8(id);
    m.path = QStringLiteral("media/") + m.id + QStringLiteral(".jpg");
    m.mimeType = QStringLiteral("image/jpeg");
    return m;
}

// Leaves media, texts, links and note untouched, so a result in a test comes from the fields that
// test set itself.
HandoffPlan plan()
{
    HandoffPlan p;
    p.platformId = QStringLiteral("snapchat");
    p.instructions = QStringLiteral("1. Open **Snapchat**\n2. Press **Post**");
    return p;
}

// Passed in as the fallback text. It differs from the copy and share texts used below, so getting
// it back proves that the plan's own texts were passed over.
const QString variantText = QStringLiteral("The variant's text");

TEST(HandoffPlan, HasMediaAndCopyWithKeepTheRest)
{
    HandoffPlan p = plan();
    EXPECT_FALSE(p.hasMedia());
    p.media = { file("m1") };
    EXPECT_TRUE(p.hasMedia());

    // These fields are filled so that a copy which lost one of them would differ in the
    // comparisons below.
    p.snippets = { { QStringLiteral("Tags"), QStringLiteral("#a #b") } };
    p.composeUri = QUrl(QStringLiteral("https://x.example/intent?text=hi"));
    p.appUrl = QStringLiteral("snapchat://");
    p.webUrl = QStringLiteral("https://web.snapchat.com/");
    p.method = HandoffMethod::shareSheet;
    p.note = QStringLiteral("Snapchat ignores shared text.");
    // copyWith takes the complete new instructions and adds nothing itself, so a caller that wants
    // a line in front has to join the old text on, as here.
    const HandoffPlan c = p.copyWith(QStringLiteral("The API is down.\n\n") + p.instructions);
    EXPECT_EQ(c.instructions, QStringLiteral("The API is down.\n\n1. Open **Snapchat**\n2. Press **Post**"));
    // An assertion that ends the test, because the next line indexes the list and must not run on
    // an empty one.
    ASSERT_EQ(c.media.size(), 1);
    EXPECT_EQ(c.media[0].id, QStringLiteral("m1"));
    EXPECT_EQ(c.snippets, p.snippets);
    EXPECT_EQ(c.composeUri, p.composeUri);
    EXPECT_EQ(c.appUrl, p.appUrl);
    EXPECT_EQ(c.webUrl, p.webUrl);
    EXPECT_EQ(c.method, HandoffMethod::shareSheet);
    EXPECT_EQ(c.note, p.note);
    EXPECT_EQ(c.platformId, p.platformId);
}

TEST(HandoffPlan, TextAndClipboardPrecedence)
{
    // The first four members are the input; text and clipboardHtml are what must come out.
    struct Case {
        std::optional<QString> copyText, shareText, html;
        bool takesHtml;
        QString text;
        std::optional<QString> clipboardHtml;
    };
    const QString copy = QStringLiteral("copy"), share = QStringLiteral("share"), html = QStringLiteral("<p>a</p>");
    // The copy text wins over the share text, and that over the variant's text. In the fourth row
    // the copy text is an empty string inside a set optional, so the result is empty and not
    // "share".
    const Case cases[] = {
        { copy, share, std::nullopt, true, copy, std::nullopt },
        { std::nullopt, share, std::nullopt, true, share, std::nullopt },
        { std::nullopt, std::nullopt, std::nullopt, true, variantText, std::nullopt },
        { QString(), share, std::nullopt, true, QString(), std::nullopt }, // an empty copy text is still set
        { copy, std::nullopt, html, true, copy, html },
        { copy, std::nullopt, html, false, copy, std::nullopt }, // the clipboard takes no HTML
        { copy, std::nullopt, QString(), true, copy, std::nullopt }, // empty HTML is left out
    };
    for (const auto& c : cases) {
        HandoffPlan p = plan();
        p.copyText = c.copyText;
        p.shareText = c.shareText;
        p.clipboardHtml = c.html;
        EXPECT_EQ(p.textFor(variantText), c.text);
        // The clipboard must carry the same text as textFor gives, with or without HTML beside it.
        const auto clip = p.clipboardFor(variantText, c.takesHtml);
        EXPECT_EQ(clip.text, c.text);
        EXPECT_EQ(clip.html, c.clipboardHtml);
    }
}

TEST(HandoffPlan, SharePrecedence)
{
    HandoffPlan p = plan();
    p.copyText = QStringLiteral("copy");
    // Without media: the share text, else the hand-off's text (which is the copy text here).
    EXPECT_EQ(p.shareFor(variantText).text, QStringLiteral("copy"));
    EXPECT_TRUE(p.shareFor(variantText).media.isEmpty());
    p.shareText = QStringLiteral("share");
    EXPECT_EQ(p.shareFor(variantText).text, QStringLiteral("share"));
    // With both texts unset, the variant's text is the only one left to share.
    p.copyText.reset();
    p.shareText.reset();
    EXPECT_EQ(p.shareFor(variantText).text, variantText);

    // With media: every file, and only the share text, which may be none.
    p.media = { file("m1"), file("m2") };
    // Set again on purpose: with media the copy text must not stand in for a missing share text,
    // although it did without media above.
    p.copyText = QStringLiteral("copy");
    const auto withMedia = p.shareFor(variantText);
    EXPECT_EQ(withMedia.media.size(), 2);
    // No text at all is expected here, not an empty one.
    EXPECT_FALSE(withMedia.text.has_value());
    p.shareText = QStringLiteral("share");
    EXPECT_EQ(p.shareFor(variantText).text, QStringLiteral("share"));
}

TEST(HandoffPlan, OpenLinkPrefersTheAppAndRefusesWhatDoesNotParse)
{
    struct Case {
        std::optional<QString> appUrl, webUrl;
        std::optional<QString> link;
    };
    const Case cases[] = {
        { QStringLiteral("snapchat://"), QStringLiteral("https://web.snapchat.com/"), QStringLiteral("snapchat://") },
        { std::nullopt, QStringLiteral("https://web.snapchat.com/upload"),
            QStringLiteral("https://web.snapchat.com/upload") },
        { std::nullopt, std::nullopt, std::nullopt },
        { QStringLiteral("http://[::1"), QStringLiteral("https://web.snapchat.com/"), std::nullopt },
        { QString(), QStringLiteral("https://web.snapchat.com/"), std::nullopt },
    };
    for (const auto& c : cases) {
        HandoffPlan p = plan();
        p.appUrl = c.appUrl;
        p.webUrl = c.webUrl;
        const auto link = p.openLink(HandoffDevice::phone);
        // Ends the test on a mismatch, so that *c.link below is read only when it holds a value.
        // The message shows the app address of the failing row, or "-" when it is unset.
        ASSERT_EQ(link.has_value(), c.link.has_value()) << c.appUrl.value_or(QStringLiteral("-")).toStdString();
        if (link) {
            EXPECT_EQ(link->toString(), *c.link);
        }
    }
}

// A computer has no handler for a network app's scheme, so the web address comes first there.
TEST(HandoffPlan, OpenLinkOnAComputerPrefersTheWebAddress)
{
    struct Case {
        std::optional<QString> appUrl, webUrl;
        std::optional<QString> link;
    };
    // The phone's rules with the two addresses swapped: the app address is used only when the web
    // address is unset, and a web address that is broken or empty gives no link.
    const Case cases[] = {
        { QStringLiteral("snapchat://"), QStringLiteral("https://web.snapchat.com/"),
            QStringLiteral("https://web.snapchat.com/") },
        { QStringLiteral("snapchat://"), std::nullopt, QStringLiteral("snapchat://") },
        { std::nullopt, QStringLiteral("https://web.snapchat.com/upload"),
            QStringLiteral("https://web.snapchat.com/upload") },
        { std::nullopt, std::nullopt, std::nullopt },
        { QStringLiteral("snapchat://"), QStringLiteral("http://[::1"), std::nullopt },
        { QStringLiteral("snapchat://"), QString(), std::nullopt },
    };
    for (const auto& c : cases) {
        HandoffPlan p = plan();
        p.appUrl = c.appUrl;
        p.webUrl = c.webUrl;
        const auto link = p.openLink(HandoffDevice::desktop);
        ASSERT_EQ(link.has_value(), c.link.has_value()) << c.webUrl.value_or(QStringLiteral("-")).toStdString();
        if (link) {
            EXPECT_EQ(link->toString(), *c.link);
        }
    }
    HandoffPlan p = plan();
    p.appUrl = QStringLiteral("fb://");
    p.webUrl = QStringLiteral("https://www.facebook.com/");
    // openLink() without an argument follows the device the test runs on, so this expectation
    // holds on a computer only and is skipped elsewhere.
    if (currentHandoffDevice() == HandoffDevice::desktop) {
        EXPECT_EQ(p.openLink(), QUrl(QStringLiteral("https://www.facebook.com/")));
    }
}

TEST(HandoffPlan, StepsFollowTheExtension)
{
    HandoffPlan p = plan();
    p.note = QStringLiteral("Add the photo by hand.");
    p.extensionInstructions = QStringLiteral("1. Check the filled page\n2. Press **Post**");

    // No extension page: the plain steps and the note, even when the extension is paired.
    for (bool fills : { false, true }) {
        const auto s = p.stepsFor(fills);
        EXPECT_EQ(s.steps, p.instructions);
        EXPECT_EQ(s.note, p.note);
    }
    // Instructions for the extension are not enough; it takes a page address before the extension
    // can fill anything.
    EXPECT_FALSE(p.extensionCanFill());

    p.extensionUri = QUrl(QStringLiteral("https://web.snapchat.com/compose"));
    EXPECT_TRUE(p.extensionCanFill());
    const auto filled = p.stepsFor(true);
    EXPECT_EQ(filled.steps, *p.extensionInstructions);
    // The note goes with the manual steps, so it is dropped once the extension fills the page.
    EXPECT_FALSE(filled.note.has_value());
    EXPECT_EQ(p.stepsFor(false).steps, p.instructions);
    EXPECT_EQ(p.stepsFor(false).note, p.note);

    // Without instructions of its own the filled page falls back to the plain steps, but the note
    // stays away: it depends on the filling, not on which steps are shown.
    p.extensionInstructions.reset();
    EXPECT_EQ(p.stepsFor(true).steps, p.instructions);
    EXPECT_FALSE(p.stepsFor(true).note.has_value());
}

} // namespace
} // namespace pelmora
