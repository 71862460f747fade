/*
 * Checks the alt text dialog at two levels: the free functions that pick a title, size the
 * preview, count characters and clip text, and the AltTextDialogModel behind the field. In the
 * model, open() loads an attachment's description, setText() clips what is typed and signals, and
 * answer() gives the trimmed result. Lengths are counted in characters as a reader sees them, not
 * in UTF-16 units, so the limit of 1500 and the warning above 1350 hold for joined emoji too. No
 * model is shared between tests.
 */
#include "ui/compose/alt_text_dialog.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pelmora {
namespace alt_text_dialog_test {

// The description stays unset, so a test that needs one sets altText on the result. Passing {} for
// a dimension means its size is unknown.
MediaAttachment media(const QString& mime, std::optional<std::int64_t> width, std::optional<std::int64_t> height)
{
    MediaAttachment m;
    m.id = QStringLiteral("m");
    m.mimeType = mime;
    m.width = width;
    m.height = height;
    return m;
}

TEST(AltTextDialog, TheTitleNamesVideosAndCallsEverythingElseAnImage)
{
    EXPECT_EQ(altTextDialogTitle(media(QStringLiteral("video/mp4"), {}, {})), QStringLiteral("Describe this video"));
    EXPECT_EQ(altTextDialogTitle(media(QStringLiteral("image/gif"), {}, {})), QStringLiteral("Describe this image"));
    EXPECT_EQ(altTextDialogTitle(media(QStringLiteral("image/png"), {}, {})), QStringLiteral("Describe this image"));
}

TEST(AltTextDialog, ThePreviewKeepsTheAspectWithinLimits)
{
    struct Case {
        std::optional<std::int64_t> width, height;
        bool compact;
        QSizeF expected;
    };
    // The full preview is 260 high and the compact one 200, with the width following the aspect
    // within limits. At 260 high, 4000x1000 would be 1040 wide and stops at 468, while 1000x4000
    // would be 65 wide and is raised to 156. 1200x1000 fits as it is: 1.2 * 200 = 240. A missing
    // or zero dimension gives no aspect, so the preview falls back to a square.
    const Case cases[] = {
        { 4000, 1000, false, { 468, 260 } },
        { 1000, 4000, false, { 156, 260 } },
        { 1200, 1000, true, { 240, 200 } },
        { std::nullopt, 1000, false, { 260, 260 } },
        { 1000, std::nullopt, true, { 200, 200 } },
        { 1000, 0, false, { 260, 260 } },
    };
    for (const Case& c : cases) {
        const QSizeF size = altTextPreviewSize(media(QStringLiteral("image/jpeg"), c.width, c.height), c.compact);
        EXPECT_NEAR(size.width(), c.expected.width(), 1e-9) << c.width.value_or(-1) << "x" << c.height.value_or(-1);
        EXPECT_NEAR(size.height(), c.expected.height(), 1e-9);
    }
}

TEST(AltTextDialog, TheCounterCountsCharactersAndWarnsAbove1350)
{
    // A family emoji of seven code points is one character.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    EXPECT_EQ(altTextCounter(family + QStringLiteral("ab")), QStringLiteral("3 / 1500"));
    EXPECT_FALSE(altTextCounterWarns(QString(1350, u'a')));
    EXPECT_TRUE(altTextCounterWarns(QString(1351, u'a')));
    // The family takes 11 UTF-16 units, so this text is 1360 units long. A check based on
    // QString::size() would warn here too early.
    EXPECT_FALSE(altTextCounterWarns(QString(1349, u'a') + family)) << "1350 characters, more code units";
}

TEST(AltTextDialog, TheFieldStopsAt1500CharactersWithoutCuttingOneInTwo)
{
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    EXPECT_EQ(clipAltText(QString(1500, u'a')), QString(1500, u'a'));
    EXPECT_EQ(clipAltText(QString(1501, u'a')), QString(1500, u'a'));
    // The family fills the 1500th place whole, although the kept text is then 1499 + 8 = 1507
    // units long. Only the "b", character 1501, is dropped.
    EXPECT_EQ(clipAltText(QString(1499, u'a') + family + QStringLiteral("b")), QString(1499, u'a') + family);

    AltTextDialogModel dialog;
    dialog.setText(QString(1500, u'a'));
    // The spy is attached after the first setText, so it counts only the second. The stored text
    // is the same 1500 letters before and after that call, so a setter that signals only on a
    // difference would fail here.
    QSignalSpy changed(&dialog, &AltTextDialogModel::textChanged);
    dialog.setText(QString(1501, u'a'));
    EXPECT_EQ(dialog.text().size(), 1500);
    EXPECT_EQ(changed.size(), 1) << "the refused keystroke tells the field to take the kept text back";
    EXPECT_EQ(dialog.counter(), QStringLiteral("1500 / 1500"));
    EXPECT_TRUE(dialog.counterWarns());
}

TEST(AltTextDialog, SaveAnswersTheWordsWithoutTheSpaceAroundThem)
{
    // Only the outer whitespace goes: the spaces around the inner line break stay. Text of nothing
    // but spaces answers the same as an untouched field.
    const std::pair<QString, QString> cases[] = {
        { QStringLiteral("   "), QString() },
        { QStringLiteral("\n  A heron \n on one leg\t\n"), QStringLiteral("A heron \n on one leg") },
        { QString(), QString() },
    };
    for (const auto& [typed, answer] : cases) {
        AltTextDialogModel dialog;
        dialog.setText(typed);
        EXPECT_EQ(dialog.answer(), answer) << typed.toStdString();
    }
}

TEST(AltTextDialog, OpeningForAnAttachmentFillsTheFieldAndTheTexts)
{
    AltTextDialogModel dialog;
    MediaAttachment described = media(QStringLiteral("image/png"), 800, 600);
    described.altText = QStringLiteral("Two boats");
    QSignalSpy changed(&dialog, &AltTextDialogModel::textChanged);
    dialog.open(described);
    EXPECT_EQ(dialog.text(), QStringLiteral("Two boats"));
    EXPECT_GE(changed.size(), 1);
    EXPECT_EQ(dialog.mediaId(), QStringLiteral("m"));
    EXPECT_TRUE(dialog.view().altTag) << "the preview shows its ALT badge";
    EXPECT_EQ(dialog.hint(), QStringLiteral("e.g. A wooden workbench with a vintage lathe under warm light"));
    EXPECT_EQ(dialog.explanation(),
        QStringLiteral("Alt text helps people who use screen readers. Say what matters: who or what is shown, any "
                       "text in it, and why it is there."));
    // The same model is opened again, so "Two boats" must not carry over to the next attachment.
    dialog.open(media(QStringLiteral("video/mp4"), {}, {}));
    EXPECT_TRUE(dialog.text().isEmpty()) << "an attachment without a description opens an empty field";
}

TEST(AltTextDialog, AChangedDescriptionIsSomethingToLose)
{
    AltTextDialogModel dialog;
    MediaAttachment described = media(QStringLiteral("image/png"), 800, 600);
    described.altText = QStringLiteral("Two boats");
    dialog.open(described);
    EXPECT_FALSE(dialog.holdsTyping());
    QSignalSpy changed(&dialog, &AltTextDialogModel::textChanged);
    // The comparison is with the description the dialog was opened with, and outer whitespace does
    // not count as a change.
    dialog.setText(QStringLiteral("Two boats "));
    EXPECT_FALSE(dialog.holdsTyping()) << "a space after it";
    dialog.setText(QStringLiteral("Two boats at dawn"));
    EXPECT_TRUE(dialog.holdsTyping());
    EXPECT_GE(changed.size(), 1) << "QML hears of it";
    // Opening also resets what typing is compared with: from here the starting text is empty, so
    // "typed" counts as a change.
    dialog.open(media(QStringLiteral("image/png"), 800, 600));
    EXPECT_FALSE(dialog.holdsTyping()) << "another attachment starts afresh";
    dialog.setText(QStringLiteral("typed"));
    EXPECT_TRUE(dialog.holdsTyping());
}

} // namespace alt_text_dialog_test
} // namespace pelmora
