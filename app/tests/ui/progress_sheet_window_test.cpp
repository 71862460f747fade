#include "main_window_fixture.h"

#include "state/composer/composer_notifier.h"

namespace pelmora {
namespace progress_sheet_window_test {

using testing::MainWindowTest;

// The publish progress sheet as a person meets it: a bottom sheet on a compact window, a bounded dialog on
// wider ones, and the busy mark or badge only where the window has the height for it.
class ProgressSheetWindowTest : public MainWindowTest {
protected:
    ProgressSheetWindowTest() { virtualPublishing = true; }

    /// The sheet's own box: the item the headline sits in, just under the window's popup layer.
    QQuickItem* sheet() const
    {
        QQuickItem* item = find(QStringLiteral("publish-progress-headline"));
        while (item && item->parentItem()
            && !QByteArray(item->parentItem()->metaObject()->className()).contains("Overlay"))
            item = item->parentItem();
        return item;
    }

    void postOnce(int width, int height)
    {
        open(width, height);
        ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("editor-text")); }));
        ComposerNotifier* composer = testing::openedWorkspace().composer;
        composer->setText(QStringLiteral("Hello from the sheet"));
        leaveOutNetworksThatNeedMedia();
        QQuickItem* screen = find(QStringLiteral("composeScreen"));
        QObject* state = screen->property("screenState").value<QObject*>();
        ASSERT_TRUE(testing::waitUntil([&] { return state->property("canPost").toBool(); }));
        find(QStringLiteral("editor-text"))->forceActiveFocus();
        QTest::keyClick(window.get(), Qt::Key_Return, Qt::ControlModifier);
        ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("publish-progress-headline")); }));
        ASSERT_NE(sheet(), nullptr);
    }
};

class ProgressSheetWidthTest : public ProgressSheetWindowTest, public ::testing::WithParamInterface<int> { };

TEST_P(ProgressSheetWidthTest, CompactWindowsGetABottomSheetAndWiderOnesABoundedDialog)
{
    const int width = GetParam();
    const bool bottomSheet = width < 720;
    postOnce(width, 900);
    const QRectF box(sheet()->position(), sheet()->size());
    if (bottomSheet) {
        EXPECT_EQ(box.width(), width) << "a bottom sheet takes the window's width";
        EXPECT_EQ(box.bottom(), 900) << "and stands on its bottom edge";
    } else {
        EXPECT_LT(box.bottom(), 900);
        EXPECT_LE(box.width(), 520);
        EXPECT_LE(box.height(), 760);
    }
    // Posting in the demo workspace ends once its networks' waits have passed; Done closes the sheet and
    // lowers the open count.
    ASSERT_TRUE(advanceUntil([this] { return shown(QStringLiteral("publish-progress-done")); }));
    QTest::mouseClick(window.get(), Qt::LeftButton, {},
        find(QStringLiteral("publish-progress-done"))->mapToScene(QPointF(10, 10)).toPoint());
    EXPECT_TRUE(testing::waitUntil([] { return testing::openedWorkspace().publishSheetOpen->value() == 0; }));
    // The closed sheet is let go: the page between runs holds none.
    EXPECT_TRUE(testing::waitUntil([this] {
        return !find(QStringLiteral("composeScreen"))->findChild<QObject*>(QStringLiteral("publish-progress-sheet"));
    }));
    // The finished run stays a moment for a sheet opened again at once, then goes.
    EXPECT_TRUE(testing::openedWorkspace().publishRun->hasRun());
    time.advance(std::chrono::milliseconds(420));
    EXPECT_TRUE(testing::waitUntil([] { return !testing::openedWorkspace().publishRun->hasRun(); }));
}

INSTANTIATE_TEST_SUITE_P(Widths, ProgressSheetWidthTest, ::testing::Values(719, 720, 1400));

class ProgressSheetHeightTest : public ProgressSheetWindowTest, public ::testing::WithParamInterface<int> { };

TEST_P(ProgressSheetHeightTest, TheMarkAndBadgeNeedAWindowAtLeast480High)
{
    const int height = GetParam();
    postOnce(900, height);
    QQuickItem* mark = find(QStringLiteral("publish-progress-mark"));
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->isVisible(), height >= 480);
}

INSTANTIATE_TEST_SUITE_P(Heights, ProgressSheetHeightTest, ::testing::Values(479, 480));

} // namespace progress_sheet_window_test
} // namespace pelmora
