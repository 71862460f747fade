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
    // The first shown item of that name: the action bar keeps one button per width class.
    static QQuickItem* shownItem(QQuickItem* item, const QString& name)
    {
        if (!item || !item->isVisible())
            return nullptr;
        if (item->objectName() == name && item->width() > 0)
            return item;
        const auto children = item->childItems();
        for (QQuickItem* child : children) {
            if (QQuickItem* found = shownItem(child, name))
                return found;
        }
        return nullptr;
    }
    void click(const QString& name)
    {
        QQuickItem* item = shownItem(window->contentItem(), name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    void openCompose(int width)
    {
        open(width, 800);
        ASSERT_TRUE(testing::waitUntil([this] { return shown(u"editor-text"_s); }))
            << "the app opens on the compose screen";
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
    for (const Case& c : { Case { 719, false, u"compact"_s }, Case { 720, false, u"full"_s },
             Case { 1179, false, u"full"_s }, Case { 1180, true, u"full"_s } }) {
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

TEST_F(ComposeWindowTest, TheScheduleSheetOpensFromTheScheduleButtonAndAQuickPickSetsTheTime)
{
    openCompose(1280);
    QQuickItem* editor = find(u"editor-text"_s);
    editor->forceActiveFocus();
    type(u"Hello"_s);
    ComposerNotifier* composer = AppState::instance()->composer();
    ASSERT_TRUE(testing::waitUntil([&] { return composer->text() == u"Hello"_s; }));
    click(u"compose-schedule"_s);
    ASSERT_TRUE(testing::waitUntil([&] { return shownItem(window->contentItem(), u"quick-pick-Tomorrow morning"_s); }));
    EXPECT_TRUE(shown(u"schedule-calendar"_s));
    EXPECT_FALSE(shown(u"scheduleRemove"_s)) << "the post had no time";
    EXPECT_EQ(find(u"schedule-title"_s)->property("text").toString(), u"Schedule post"_s);

    QQuickItem* card = find(u"quick-pick-Tomorrow morning"_s);
    EXPECT_FALSE(card->property("selected").toBool());
    click(u"quick-pick-Tomorrow morning"_s);
    ASSERT_TRUE(testing::waitUntil([&] { return card->property("selected").toBool(); }));
    const QString label = find(u"scheduleSetLabel"_s)->property("text").toString();
    EXPECT_TRUE(label.startsWith(u"Schedule for "_s)) << label.toStdString();
    EXPECT_TRUE(label.endsWith(u"9:00\u202fAM"_s)) << label.toStdString();

    click(u"scheduleSet"_s);
    ASSERT_TRUE(testing::waitUntil([&] { return composer->state().scheduledAt.has_value(); }));
    const DateTime at = *composer->state().scheduledAt;
    const DateTime::Fields f = at.toLocal().fields();
    EXPECT_EQ(f.hour, 9);
    EXPECT_EQ(f.minute, 0);
    EXPECT_TRUE(testing::waitUntil([&] { return !shown(u"schedule-calendar"_s); })) << "the sheet closed";
}

} // namespace compose_window_test
} // namespace pelmora
