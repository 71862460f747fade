#include "adapters/handoff_recipe.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// A recipe that reads "media" and "thread" off the post and fills in the post's text.
HandoffRecipe sampleRecipe()
{
    return HandoffRecipe {
        .facts =
            [](const PostVariant& variant, const ConnectedAccount&) {
                HandoffFacts facts;
                if (!variant.media.isEmpty())
                    facts.marks << QStringLiteral("media");
                if (variant.isThread())
                    facts.marks << QStringLiteral("thread");
                facts.values = { { QStringLiteral("text"), variant.text } };
                facts.copyText = variant.text;
                facts.composeUri = QUrl(QStringLiteral("https://example.com/share"));
                return facts;
            },
        .steps = {
            { .text = QStringLiteral("Open it with \"{text}\".") },
            { .when = { onPhone, QStringLiteral("media") }, .text = QStringLiteral("Pick it in the share sheet.") },
            { .when = { onDesktop, QStringLiteral("media") }, .text = QStringLiteral("Attach the files.") },
            { .when = { QStringLiteral("thread") }, .unless = { QStringLiteral("media") },
                .text = QStringLiteral("Reply with the rest.") },
            { .text = QStringLiteral("Press **Post**.") },
        },
        .extensionSteps = { { .when = { QStringLiteral("thread") }, .text = QStringLiteral("The extension adds it.") } },
        .note = {
            { .when = { QStringLiteral("media") }, .text = QStringLiteral("Files go by hand.") },
            { .when = { QStringLiteral("thread") }, .text = QStringLiteral("Parts go by hand.") },
        },
        .method = { { .when = { QStringLiteral("media") }, .method = HandoffMethod::shareSheet },
            { .method = HandoffMethod::webIntent } },
        .androidPackage = QStringLiteral("com.example"),
    };
}

TEST(HandoffRecipe, TheRowsThatApplyBecomeTheNumberedStepsNoteAndMethod)
{
    PostVariant plain;
    plain.text = QStringLiteral("Hi {text}");
    PostVariant media = plain;
    MediaAttachment file;
    file.id = QStringLiteral("p1");
    file.mimeType = QStringLiteral("image/jpeg");
    media.media = { file };
    PostVariant thread = plain;
    thread.threadParts = { QStringLiteral("One"), QStringLiteral("Two") };
    PostVariant both = media;
    both.threadParts = thread.threadParts;

    struct Case {
        const char* name;
        PostVariant post;
        HandoffDevice device;
        QString steps;
        std::optional<QString> note;
        HandoffMethod method;
        std::optional<QString> extension;
    };
    const QString open = QStringLiteral("1. Open it with \"Hi {text}\".\n");
    const QList<Case> cases = {
        { "plain", plain, HandoffDevice::desktop, open + QStringLiteral("2. Press **Post**."), std::nullopt,
            HandoffMethod::webIntent, std::nullopt },
        { "media on a phone", media, HandoffDevice::phone,
            open + QStringLiteral("2. Pick it in the share sheet.\n3. Press **Post**."),
            QStringLiteral("Files go by hand."), HandoffMethod::shareSheet, std::nullopt },
        { "media on the desktop", media, HandoffDevice::desktop,
            open + QStringLiteral("2. Attach the files.\n3. Press **Post**."), QStringLiteral("Files go by hand."),
            HandoffMethod::shareSheet, std::nullopt },
        { "thread", thread, HandoffDevice::desktop,
            open + QStringLiteral("2. Reply with the rest.\n3. Press **Post**."), QStringLiteral("Parts go by hand."),
            HandoffMethod::webIntent, QStringLiteral("1. The extension adds it.") },
        { "thread with media", both, HandoffDevice::desktop,
            open + QStringLiteral("2. Attach the files.\n3. Press **Post**."),
            QStringLiteral("Files go by hand. Parts go by hand."), HandoffMethod::shareSheet,
            QStringLiteral("1. The extension adds it.") },
    };
    for (const Case& c : cases) {
        const HandoffPlan plan
            = handoffPlan(sampleRecipe(), QStringLiteral("example"), c.post, ConnectedAccount {}, c.device);
        EXPECT_EQ(plan.platformId, QStringLiteral("example")) << c.name;
        EXPECT_EQ(plan.instructions, c.steps) << c.name;
        EXPECT_EQ(plan.note, c.note) << c.name;
        EXPECT_EQ(plan.method, c.method) << c.name;
        EXPECT_EQ(plan.extensionInstructions, c.extension) << c.name;
        EXPECT_EQ(plan.copyText, c.post.text) << c.name;
        EXPECT_EQ(plan.media.size(), c.post.media.size()) << c.name;
        EXPECT_EQ(plan.androidPackage, QStringLiteral("com.example")) << c.name;
        EXPECT_FALSE(plan.appUrl) << c.name;
        EXPECT_EQ(plan.composeUri, QUrl(QStringLiteral("https://example.com/share"))) << c.name;
    }
}

TEST(HandoffRecipe, AFormsTextPicksTheDevicesWording)
{
    const QString phone = QStringLiteral("Tap Share");
    const QString desktop = QStringLiteral("Click Share");
    EXPECT_EQ(handoffWording(phone, desktop), currentHandoffDevice() == HandoffDevice::phone ? phone : desktop);
}

} // namespace
} // namespace pelmora
