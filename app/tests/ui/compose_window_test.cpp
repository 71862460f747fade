#include "main_window_fixture.h"

#include "state/composer/composer_notifier.h"

#include <QQuickTextDocument>
#include <QTextCursor>

namespace pelmora {
namespace compose_window_test {

using testing::MainWindowTest;

class ComposeWindowTest : public MainWindowTest {
protected:
    QObject* screenState() const
    {
        QQuickItem* screen = find(u"composeScreen"_s);
        return screen ? screen->property("screenState").value<QObject*>() : nullptr;
    }
    void type(const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(window.get(), c.toLatin1());
    }
    void openCompose(int width)
    {
        open(width, 800);
        ASSERT_TRUE(testing::waitUntil([this] { return shown(u"editor-text"_s); })) << "the app opens on the compose screen";
        EXPECT_EQ(location(), u"/compose"_s);
    }
};

TEST_F(ComposeWindowTest, TheLayoutSwitchesAtTheWidthClassBoundaries)
{
    struct Case {
        int width;
        bool bothPanes;
        QString arrangement;
    };
    // The shell's navigation takes part of the width; the action bar's own width picks its row.
    for (const Case& c : {Case {719, false, u"compact"_s}, Case {720, false, u"full"_s}, Case {1179, false, u"full"_s},
             Case {1180, true, u"full"_s}}) {
        SCOPED_TRACE(c.width);
        openCompose(c.width);
        ASSERT_TRUE(testing::waitUntil([&] { return screenState()->property("bothPanes").toBool() == c.bothPanes; }));
        // The panes cross-fade when the layout changes.
        ASSERT_TRUE(testing::waitUntil([&] {
            return shown(u"compose-pane-switch"_s) == !c.bothPanes && shown(u"compose-write-column"_s)
                && shown(u"compose-preview-pane"_s) == c.bothPanes;
        }));
        EXPECT_EQ(find(u"compose-action-bar"_s)->property("arrangement").toString(), c.arrangement);
        window.reset();
        testing::drainEvents();
    }
}

TEST_F(ComposeWindowTest, TypingKeepsTheCursorAndARevisionReloadPutsItAtTheEnd)
{
    openCompose(1280);
    QQuickItem* editor = find(u"editor-text"_s);
    editor->forceActiveFocus();
    type(u"hello #world"_s);
    ComposerNotifier* composer = AppState::instance()->composer();
    ASSERT_TRUE(testing::waitUntil([&] { return composer->text() == u"hello #world"_s; }));
    editor->setProperty("cursorPosition", 5);
    type(u","_s);
    EXPECT_EQ(composer->text(), u"hello, #world"_s);
    EXPECT_EQ(editor->property("cursorPosition").toInt(), 6) << "typing never moves the cursor";

    composer->prefill(u"Worth a read: "_s);
    ASSERT_TRUE(testing::waitUntil([&] { return editor->property("text").toString() == u"Worth a read: "_s; }));
    EXPECT_EQ(editor->property("cursorPosition").toInt(), 14);
}

TEST_F(ComposeWindowTest, ControlEnterInTheEditorAsksBeforePostingAndShiftMakesItNoShortcut)
{
    setSetting(u"confirmBeforePosting"_s, true);
    openCompose(1280);
    QQuickItem* editor = find(u"editor-text"_s);
    editor->forceActiveFocus();
    type(u"Hello"_s);
    ASSERT_TRUE(testing::waitUntil([&] { return screenState()->property("canPost").toBool(); }))
        << screenState()->property("disabledReason").toString().toStdString();
    QTest::keyClick(window.get(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    testing::drainEvents();
    EXPECT_FALSE(shown(u"composeConfirmOk"_s));
    QTest::keyClick(window.get(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(testing::waitUntil([&] { return shown(u"composeConfirmOk"_s); }));
    EXPECT_EQ(AppState::instance()->composer()->text(), u"Hello"_s) << "the shortcut wrote no line break";
}

TEST_F(ComposeWindowTest, PostingOpensTheProgressSheetAndCountsItOpen)
{
    openCompose(1280);
    QQuickItem* editor = find(u"editor-text"_s);
    editor->forceActiveFocus();
    type(u"Hello"_s);
    ASSERT_TRUE(testing::waitUntil([&] { return screenState()->property("canPost").toBool(); }));
    QTest::keyClick(window.get(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(testing::waitUntil([&] { return shown(u"publish-progress-headline"_s); }));
    EXPECT_EQ(AppState::instance()->publishSheetOpen()->value(), 1);
    EXPECT_TRUE(AppState::instance()->composer()->text().isEmpty()) << "the composer is ready for the next post";
}

} // namespace compose_window_test
} // namespace pelmora
