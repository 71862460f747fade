#include "main_window_fixture.h"
#include "state_fakes.h"

#include "state/composer/article_markup.h"
#include "state/composer/composer_notifier.h"
#include "state/run/publish_run_state.h"
#include "ui/compose/schedule_sheet_state.h"

#include <QAccessible>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPointer>
#include <QProcess>
#include <QSet>

namespace pelmora {
namespace keyboard_window_test {

using testing::MainWindowTest;

/// The window driven by the keyboard alone, as a person without a mouse drives it.
class KeyboardWindowTest : public MainWindowTest {
protected:
    void openCompose()
    {
        // As with a screen reader on: the controls give their words to assistive technology only then.
        QAccessible::setActive(true);
        open(1280, 800);
        ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("editor-text")); }));
    }
    /// A photo of the post, its file in the test's folder.
    MediaAttachment savedPhoto(const QString& id)
    {
        MediaAttachment photo;
        photo.id = id;
        photo.mimeType = QStringLiteral("image/png");
        photo.path = folder.filePath(id + QStringLiteral(".png"));
        photo.fileName = id + QStringLiteral(".png");
        photo.width = 160;
        photo.height = 100;
        QImage image(160, 100, QImage::Format_RGB32);
        image.fill(QColor(0x2a6f97));
        EXPECT_TRUE(image.save(photo.path));
        return photo;
    }
    QQuickItem* focused() const { return window->activeFocusItem(); }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window.get(), Qt::Key(key), modifiers);
        testing::drainEvents();
    }
    /// The item of that name that holds the focus, or lies around the one that does.
    static bool within(const QQuickItem* item, const QString& name)
    {
        for (; item; item = item->parentItem()) {
            if (item->objectName() == name)
                return true;
        }
        return false;
    }
    /// What assistive technology is told of the item: its role and its name.
    static std::pair<QAccessible::Role, QString> spoken(QQuickItem* item)
    {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
        if (!face)
            return { QAccessible::NoRole, {} };
        return { face->role(), face->text(QAccessible::Name) };
    }
    /// The focus ring an item of the design system or of the style draws around itself, if any.
    static QQuickItem* ringOf(QQuickItem* item)
    {
        // Its own ring: a child, or a child of its background or indicator; for the text of a control, the
        // control's.
        const auto ownRing = [](QQuickItem* at) -> QQuickItem* {
            for (QQuickItem* child : at->childItems()) {
                if (child->objectName() == QStringLiteral("focus-ring"))
                    return child;
                for (QQuickItem* grandchild : child->childItems()) {
                    if (grandchild->objectName() == QStringLiteral("focus-ring"))
                        return grandchild;
                }
            }
            return nullptr;
        };
        for (QQuickItem* at = item; at; at = at->parentItem()) {
            if (QQuickItem* ring = ownRing(at))
                return ring;
            if (at->inherits("QQuickControl") || at != item)
                break;
        }
        // A row of a post list: the list draws the ring round the row's card.
        for (QQuickItem* at = item->parentItem(); at; at = at->parentItem()) {
            if (at->inherits("QQuickListView"))
                return testing::findQuickItem(at, QStringLiteral("list-focus-ring"));
        }
        return nullptr;
    }
    /// Whether any of the item lies in sight: inside the window and every view around it that clips.
    static bool inSight(QQuickItem* item)
    {
        QRectF shown = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        for (QQuickItem* at = item->parentItem(); at; at = at->parentItem()) {
            if (at->clip())
                shown &= at->mapRectToScene(QRectF(0, 0, at->width(), at->height()));
        }
        shown &= QRectF(QPointF(0, 0), QSizeF(item->window()->size()));
        return shown.width() > 0 && shown.height() > 0;
    }
    /// Has python3-pyatspi read the window's accessibility tree over AT-SPI, while this loop answers it,
    /// and checks what it read: every focusable object has a role and a name, every control in sight that
    /// Tab reaches is there, and the focus is where it is.
    void readTreeAndCompare(const QString& reader)
    {
        QProcess python;
        python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString interpreter = qEnvironmentVariable("PELMORA_ATSPI_PYTHON", QStringLiteral("python3"));
        python.start(interpreter, { reader, QCoreApplication::applicationName(), QStringLiteral("60") });
        ASSERT_TRUE(python.waitForStarted(30000));
        ASSERT_TRUE(testing::waitUntil([&] { return python.state() == QProcess::NotRunning; }, std::chrono::minutes(3)))
            << "the reader did not finish";
        const QByteArray out = python.readAllStandardOutput();
        ASSERT_EQ(python.exitCode(), 0) << out.toStdString();
        const QJsonObject tree = QJsonDocument::fromJson(out).object();
        ASSERT_TRUE(tree.value(QStringLiteral("complete")).toBool()) << out.toStdString();

        QStringList focusable;
        QString focusedName;
        for (const QJsonValue& value : tree.value(QStringLiteral("objects")).toArray()) {
            const QJsonObject o = value.toObject();
            const QString role = o.value(QStringLiteral("role")).toString();
            const QString name = o.value(QStringLiteral("name")).toString();
            EXPECT_FALSE(o.value(QStringLiteral("error")).toBool()) << name.toStdString();
            EXPECT_NE(role, QStringLiteral("unknown")) << name.toStdString();
            EXPECT_NE(role, QStringLiteral("filler")) << name.toStdString() << " says nothing of what it is";
            // A label is no control: the reader reads the control it lies in (a post card holds one that
            // Qt marks focusable).
            if (role != QStringLiteral("label")) {
                EXPECT_FALSE(name.trimmed().isEmpty()) << "a focusable " << role.toStdString() << " without a name, in "
                                                       << o.value(QStringLiteral("within")).toString().toStdString();
            }
            focusable.append(name);
            if (o.value(QStringLiteral("focused")).toBool())
                focusedName = name;
        }
        // What Tab can reach in sight: every shown, enabled item that takes the focus from Tab. A view
        // hands the reader only what lies in it.
        QStringList reachable;
        const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
            if (!item->isVisible() || !item->isEnabled())
                return;
            if (item->activeFocusOnTab() && inSight(item))
                reachable.append(spoken(item).second);
            for (QQuickItem* child : item->childItems())
                collect(child);
        };
        collect(window->contentItem());
        EXPECT_GT(reachable.size(), 3);
        for (const QString& name : std::as_const(reachable))
            EXPECT_TRUE(focusable.contains(name))
                << name.toStdString() << " is reached by Tab but not read as focusable";
        EXPECT_EQ(focusedName, spoken(focused()).second) << "the reader knows where the focus is";
    }
    /// Presses Tab until the focus comes back to where it started (at most `limit` times) and gives every
    /// item it stopped on, in order, with whether its focus ring showed while it had the focus.
    /// The stops the focus visits; a list's delegate scrolled out of view meanwhile is destroyed, and its
    /// entry then holds none.
    QList<QPair<QPointer<QQuickItem>, bool>> tabRound(int limit)
    {
        QList<QPair<QPointer<QQuickItem>, bool>> stops;
        QQuickItem* start = focused();
        for (int i = 0; i < limit; ++i) {
            press(Qt::Key_Tab);
            QQuickItem* now = focused();
            if (!now || now == start
                || std::any_of(stops.cbegin(), stops.cend(), [now](const auto& s) { return s.first == now; }))
                break;
            QQuickItem* ring = ringOf(now);
            stops.append({ now, ring && ring->isVisible() });
        }
        return stops;
    }
};

TEST_F(KeyboardWindowTest, TabLeavesTheEditorWithoutATabAndShiftTabComesBack)
{
    openCompose();
    QQuickItem* editor = find(QStringLiteral("editor-text"));
    editor->forceActiveFocus();
    typeText(QStringLiteral("Hi"));
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    ASSERT_TRUE(testing::waitUntil([&] { return composer->text() == QStringLiteral("Hi"); }));

    press(Qt::Key_Tab);
    EXPECT_FALSE(editor->hasActiveFocus()) << "Tab moved the focus on";
    EXPECT_EQ(composer->text(), QStringLiteral("Hi")) << "and typed no tab character";
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(editor->hasActiveFocus()) << "Shift+Tab came back";
    press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_FALSE(editor->hasActiveFocus());
    EXPECT_EQ(composer->text(), QStringLiteral("Hi"));
}

TEST_F(KeyboardWindowTest, TabGoesRoundTheComposeScreenAndEveryStopHasARoleANameAndARing)
{
    openCompose();
    QQuickItem* editor = find(QStringLiteral("editor-text"));
    editor->forceActiveFocus();
    typeText(QStringLiteral("Hello everyone"));
    leaveOutNetworksThatNeedMedia();
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    ASSERT_TRUE(testing::waitUntil([&] { return composer->text() == QStringLiteral("Hello everyone"); }));

    const QList<QPair<QPointer<QQuickItem>, bool>> stops = tabRound(400);
    ASSERT_LT(stops.size(), 399) << "the focus came round again";
    QSet<QString> names;
    for (const auto& [stop, ringShown] : stops) {
        if (!stop)
            continue; // a preview card scrolled out of view
        const auto [role, name] = spoken(stop);
        const std::string what = stop->metaObject()->className() + std::string(" ") + stop->objectName().toStdString();
        EXPECT_NE(role, QAccessible::NoRole) << what;
        EXPECT_NE(role, QAccessible::Client) << what << " says nothing of what it is";
        EXPECT_FALSE(name.trimmed().isEmpty()) << what << " has no name";
        names.insert(name);
        // Text fields show the focus by their own outline or card; every other stop by its ring.
        if (!stop->inherits("QQuickTextEdit") && !stop->inherits("QQuickTextInput")) {
            EXPECT_TRUE(ringShown) << what << " draws no focus ring";
        }
    }
    EXPECT_TRUE(names.contains(QStringLiteral("Schedule"))) << "the schedule button is reached";
    EXPECT_TRUE(std::any_of(stops.cbegin(), stops.cend(), [](const auto& s) {
        return s.first->objectName() == QStringLiteral("compose-post");
    })) << "and so is the post button";
    EXPECT_EQ(composer->text(), QStringLiteral("Hello everyone"));
    // Shift+Tab walks the same round backwards.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), stops.isEmpty() ? nullptr : stops.last().first);
    snapshot(QStringLiteral("keyboard-compose-focus"));
}

TEST_F(KeyboardWindowTest, TheScheduleSheetKeepsTheFocusAndEscapeClosesIt)
{
    openCompose();
    find(QStringLiteral("editor-text"))->forceActiveFocus();
    typeText(QStringLiteral("Hello"));
    QQuickItem* schedule = shownNamed(QStringLiteral("compose-schedule"));
    ASSERT_NE(schedule, nullptr);
    schedule->forceActiveFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("schedule-calendar")); }))
        << "Space pressed the schedule button";
    press(Qt::Key_Tab);
    const QList<QPair<QPointer<QQuickItem>, bool>> stops = tabRound(200);
    ASSERT_GT(stops.size(), 5);
    ASSERT_LT(stops.size(), 199) << "the focus came round again";
    QStringList names;
    for (const auto& [stop, ringShown] : stops) {
        if (!stop)
            continue;
        const auto [role, name] = spoken(stop);
        const std::string what = stop->metaObject()->className() + std::string(" ") + stop->objectName().toStdString();
        EXPECT_TRUE(within(stop, QStringLiteral("schedule-content"))) << what << ": Tab stays inside the sheet";
        EXPECT_NE(role, QAccessible::NoRole) << what;
        EXPECT_NE(role, QAccessible::Client) << what << " says nothing of what it is";
        EXPECT_FALSE(name.trimmed().isEmpty()) << what << " has no name";
        EXPECT_TRUE(ringShown) << what << " draws no focus ring";
        names.append(name);
    }
    EXPECT_TRUE(names.contains(QStringLiteral("Cancel"))) << names.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(std::any_of(names.cbegin(), names.cend(), [](const QString& n) {
        return n.startsWith(QStringLiteral("Set time: "));
    })) << names.join(QStringLiteral(", ")).toStdString();
    press(Qt::Key_Escape);
    EXPECT_TRUE(testing::waitUntil([&] { return !shown(QStringLiteral("schedule-calendar")); }))
        << "Escape closed the sheet";
    EXPECT_FALSE(testing::openedWorkspace().composer->state().scheduledAt.has_value()) << "and changed nothing";
}

TEST_F(KeyboardWindowTest, TheTimePickerTurnsByArrowsAndTakesTypedDigits)
{
    openCompose();
    find(QStringLiteral("editor-text"))->forceActiveFocus();
    typeText(QStringLiteral("Hello"));
    clickShown(QStringLiteral("compose-schedule"));
    ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("schedule-time")); }));
    QQuickItem* timeButton = shownNamed(QStringLiteral("schedule-time"));
    timeButton->forceActiveFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    QQuickItem* hours = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
        hours = shownNamed(QStringLiteral("schedule-hour-wheel"));
        return hours && hours->hasActiveFocus();
    })) << "the picker opens with the keyboard on the hour";
    QQuickItem* minutes = shownNamed(QStringLiteral("schedule-minute-wheel"));
    ASSERT_NE(minutes, nullptr);
    const bool use24Hour = !shownNamed(QStringLiteral("schedule-period-wheel"));

    // Half past two in the afternoon, typed.
    if (use24Hour) {
        typeText(QStringLiteral("14"));
    } else {
        typeText(QStringLiteral("2"));
    }
    EXPECT_TRUE(minutes->hasActiveFocus()) << "a complete hour moves on to the minutes";
    typeText(QStringLiteral("31"));
    press(Qt::Key_Up);
    EXPECT_EQ(minutes->property("currentIndex").toInt(), 30) << "Up turns the minutes back one";
    if (!use24Hour) {
        QQuickItem* period = shownNamed(QStringLiteral("schedule-period-wheel"));
        EXPECT_TRUE(period->hasActiveFocus());
        typeText(QStringLiteral("p"));
    }
    press(Qt::Key_Return);
    ASSERT_TRUE(testing::waitUntil([&] { return !shown(QStringLiteral("schedule-hour-wheel")); })) << "Return answered";
    QQuickItem* sheetContent = find(QStringLiteral("schedule-content"));
    ASSERT_NE(sheetContent, nullptr);
    auto* st = qobject_cast<ScheduleSheetState*>(sheetContent->property("sheetState").value<QObject*>());
    ASSERT_NE(st, nullptr);
    const DateTime::Fields f = DateTime::fromMillisecondsSinceEpoch(st->pickedMs()).toLocal().fields();
    EXPECT_EQ(f.hour, 14);
    EXPECT_EQ(f.minute, 30);
    EXPECT_TRUE(shown(QStringLiteral("schedule-calendar"))) << "the sheet stays open under the picker";
}

// Every section by the keyboard alone: each stop of the Tab round has a role, a name and its ring.
TEST_F(KeyboardWindowTest, EverySectionsTabStopsHaveARoleANameAndARing)
{
    openCompose();
    for (const QString& location : { QStringLiteral("/queue"), QStringLiteral("/activity"), QStringLiteral("/accounts"),
             QStringLiteral("/settings") }) {
        SCOPED_TRACE(location.toStdString());
        testing::openedWorkspace().router->go(location);
        ASSERT_TRUE(testing::waitUntil([&] { return !sliding(window->contentItem()); }));
        testing::drainEvents();
        window->contentItem()->forceActiveFocus();
        const QList<QPair<QPointer<QQuickItem>, bool>> stops = tabRound(600);
        EXPECT_GT(stops.size(), 5);
        EXPECT_LT(stops.size(), 599) << "the focus came round again";
        for (const auto& [stop, ringShown] : stops) {
            if (!stop)
                continue;
            const auto [role, name] = spoken(stop);
            const std::string what
                = stop->metaObject()->className() + std::string(" ") + stop->objectName().toStdString();
            EXPECT_NE(role, QAccessible::NoRole) << what;
            EXPECT_NE(role, QAccessible::Client) << what << " says nothing of what it is";
            EXPECT_FALSE(name.trimmed().isEmpty()) << what << " has no name";
            // Text fields show the focus by their outline, lists by their current row.
            if (!stop->inherits("QQuickTextEdit") && !stop->inherits("QQuickTextInput")
                && !stop->inherits("QQuickListView")) {
                EXPECT_TRUE(ringShown) << what << " (" << name.toStdString() << ") draws no focus ring";
            }
        }
    }
}

// "Posted everywhere" closes with Escape, as Done closes it; a run going on keeps its sheet.
TEST_F(KeyboardWindowTest, EscapeClosesThePublishSheetOnlyOnceItsRunHasEnded)
{
    openCompose();
    PublishRunNotifier* run = testing::openedWorkspace().publishRun;
    run->prepare();
    run->start(QStringLiteral("p-keys"), { QStringLiteral("demo-mastodon") });
    // The screen makes its sheet when a run asks for it.
    QObject* screenState = find(QStringLiteral("composeScreen"))->property("screenState").value<QObject*>();
    QMetaObject::invokeMethod(screenState, "publishProgressRequested");
    // Held weakly: the screen lets its sheet go once it is closed.
    QPointer<QObject> sheet
        = find(QStringLiteral("composeScreen"))->findChild<QObject*>(QStringLiteral("publish-progress-sheet"));
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(testing::waitUntil([&] { return sheet->property("opened").toBool(); }));
    EXPECT_EQ(testing::openedWorkspace().publishSheetOpen->value(), 1);

    press(Qt::Key_Escape);
    EXPECT_TRUE(sheet->property("visible").toBool()) << "a run going on keeps its sheet";

    run->finish(testing::makePost(QStringLiteral("p-keys"), PostStatus::published));
    testing::drainEvents();
    press(Qt::Key_Escape);
    EXPECT_TRUE(testing::waitUntil([&] { return !sheet || !sheet->property("visible").toBool(); }))
        << "Escape closed it";
    EXPECT_EQ(testing::openedWorkspace().publishSheetOpen->value(), 0);
    // As Done does, the ended run goes a moment later.
    time.advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(testing::waitUntil([&] { return !run->hasRun(); }));
}

TEST_F(KeyboardWindowTest, ControlNStartsANewPostWithTheCursorInIt)
{
    openCompose();
    find(QStringLiteral("editor-text"))->forceActiveFocus();
    typeText(QStringLiteral("An old thought"));
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    ASSERT_TRUE(testing::waitUntil([&] { return composer->text() == QStringLiteral("An old thought"); }));
    window->contentItem()->forceActiveFocus();
    press(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(testing::waitUntil([&] { return composer->text().isEmpty(); })) << "a new post";
    EXPECT_TRUE(testing::waitUntil([&] { return find(QStringLiteral("editor-text"))->hasActiveFocus(); }))
        << "with the cursor in its text";
    ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("toast-message")); }));
    EXPECT_EQ(find(QStringLiteral("toast-message"))->property("text").toString(),
        QStringLiteral("Cleared what you were writing"));
}

// The article editor by keys alone: its mode switch, toolbar, every block's field and menu and the add
// button are Tab stops with a role, a name and a ring; the shortcuts mark, move and level the blocks.
TEST_F(KeyboardWindowTest, TheArticleEditorIsWrittenByKeys)
{
    openCompose();
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    composer->addMedia({ savedPhoto(QStringLiteral("k1")) });
    composer->enterArticleMode();
    ArticleDocument article;
    article.blocks = { ArticleParagraph { QStringLiteral("p0") }, ArticleHeading { QStringLiteral("h1"), {}, 2 },
        ArticleQuote { QStringLiteral("q2") }, ArticleList { QStringLiteral("l3"), { {} } },
        ArticleCode { QStringLiteral("c4") }, ArticleDivider { QStringLiteral("d5") },
        ArticleImage { QStringLiteral("i6"), { QStringLiteral("k1") } } };
    composer->setArticle(article);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("article-field-p0")); }));
    EXPECT_FALSE(find(QStringLiteral("editor-text"))->isVisible())
        << "the article editor stands in for the post editor";

    find(QStringLiteral("article-field-p0"))->forceActiveFocus();
    const QList<QPair<QPointer<QQuickItem>, bool>> stops = tabRound(400);
    ASSERT_LT(stops.size(), 399) << "the focus came round again";
    QSet<QString> reached;
    for (const auto& [stop, ringShown] : stops) {
        if (!stop)
            continue;
        reached.insert(stop->objectName());
        const auto [role, name] = spoken(stop);
        const std::string what = stop->metaObject()->className() + std::string(" ") + stop->objectName().toStdString();
        EXPECT_NE(role, QAccessible::NoRole) << what;
        EXPECT_NE(role, QAccessible::Client) << what << " says nothing of what it is";
        EXPECT_FALSE(name.trimmed().isEmpty()) << what << " has no name";
        if (!stop->inherits("QQuickTextEdit") && !stop->inherits("QQuickTextInput")) {
            EXPECT_TRUE(ringShown) << what << " draws no focus ring";
        }
    }
    for (const char* name : { "article-mode-post", "article-mode-article", "article-mode-guide", "article-bold",
             "article-italic", "article-code", "article-link", "article-add-after", "article-level-h1",
             "article-field-h1", "article-field-q2", "article-citation-q2", "article-list-kind-l3", "article-field-l3",
             "article-field-c4", "article-language-c4", "article-block-menu-p0", "article-block-menu-d5",
             "article-add-block", "article-title", "article-details-header", "article-media-change",
             "article-media-caption", "article-media-credit", "article-block-menu-i6", "article-files-add" })
        EXPECT_TRUE(reached.contains(QString::fromUtf8(name))) << name << " is not reached by Tab";

    // Words, a bold word by Ctrl+B, a new paragraph by a blank line, moved up by Alt+Shift+Up and made a
    // heading of level 3 by Ctrl+Alt+3.
    find(QStringLiteral("article-field-p0"))->forceActiveFocus();
    typeText(QStringLiteral("Hello world"));
    for (int i = 0; i < 5; ++i)
        press(Qt::Key_Left, Qt::ShiftModifier);
    press(Qt::Key_B, Qt::ControlModifier);
    const auto first = [composer] { return composer->state().article->blocks.front(); };
    ASSERT_TRUE(testing::waitUntil(
        [&] { return first().as<ArticleParagraph>() && first().as<ArticleParagraph>()->spans.size() == 2; }));
    EXPECT_EQ(
        first().as<ArticleParagraph>()->spans.back(), (ArticleSpan { QStringLiteral("world"), { ArticleMark::bold } }));
    press(Qt::Key_End);
    press(Qt::Key_Return);
    press(Qt::Key_Return);
    typeText(QStringLiteral("Second"));
    ASSERT_TRUE(testing::waitUntil([&] { return composer->state().article->blocks.size() == 8; }));
    const QString second = composer->state().article->blocks[1].id();
    EXPECT_EQ(
        composer->state().article->blocks[1], ArticleBlock(ArticleParagraph::plain(second, QStringLiteral("Second"))));
    press(Qt::Key_Up, Qt::AltModifier | Qt::ShiftModifier);
    ASSERT_TRUE(testing::waitUntil([&] { return first().id() == second; }));
    press(Qt::Key_3, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(testing::waitUntil([&] { return first().as<ArticleHeading>() != nullptr; }));
    EXPECT_EQ(first().as<ArticleHeading>()->level, 3);
    EXPECT_EQ(first().as<ArticleHeading>()->spans, (ArticleSpans { ArticleSpan { QStringLiteral("Second") } }));
    snapshot(QStringLiteral("keyboard-article-editor"));
}

// Return in a heading opens the paragraph after it, and Ctrl+B with nothing selected leaves the caret
// between the markers, so that what is typed next is bold.
TEST_F(KeyboardWindowTest, ReturnAfterAHeadingAndBoldByCtrlBWhereTheCaretIs)
{
    openCompose();
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    composer->enterArticleMode();
    ArticleDocument article;
    article.blocks = { ArticleHeading { QStringLiteral("h0"), {}, 2 },
        ArticleParagraph::plain(QStringLiteral("p1"), QStringLiteral("Last")) };
    composer->setArticle(article);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("article-field-h0")); }));
    find(QStringLiteral("article-field-h0"))->forceActiveFocus();
    typeText(QStringLiteral("Harbour"));
    press(Qt::Key_Return);
    ASSERT_TRUE(testing::waitUntil([&] { return composer->state().article->blocks.size() == 3; }));
    typeText(QStringLiteral("Boats "));
    press(Qt::Key_B, Qt::ControlModifier);
    typeText(QStringLiteral("early"));
    const auto blocks = [composer] { return composer->state().article->blocks; };
    ASSERT_TRUE(testing::waitUntil([&] {
        const auto* p = blocks()[1].as<ArticleParagraph>();
        return p && p->spans.size() == 2;
    })) << articleBlockMarkup(blocks()[1]).value_or(QString()).toStdString();
    EXPECT_EQ(blocks()[0],
        ArticleBlock(ArticleHeading { QStringLiteral("h0"), { ArticleSpan { QStringLiteral("Harbour") } }, 2 }));
    EXPECT_EQ(blocks()[1].as<ArticleParagraph>()->spans,
        (ArticleSpans { ArticleSpan { QStringLiteral("Boats ") },
            ArticleSpan { QStringLiteral("early"), { ArticleMark::bold } } }));
    EXPECT_EQ(blocks()[2].id(), QStringLiteral("p1"));
}

// The window as a screen reader reads it: over AT-SPI, on an accessibility bus of the test's own
// (run_with_atspi.sh, under Xvfb, through its own CTest entry), by python3-pyatspi. Every control that Tab
// reaches is there, focusable, with a role and a name.
TEST_F(KeyboardWindowTest, ScreenReadersFindEveryTabStopWithARoleAndAName)
{
    const QString reader = qEnvironmentVariable("PELMORA_ATSPI_READER");
    if (reader.isEmpty())
        GTEST_SKIP() << "runs under its own CTest entry, with an accessibility bus and a display";
    openCompose();
    find(QStringLiteral("editor-text"))->forceActiveFocus();
    typeText(QStringLiteral("Hello everyone"));
    for (const QString& location : { QStringLiteral("/compose"), QStringLiteral("/settings"),
             QStringLiteral("/accounts"), QStringLiteral("/queue") }) {
        SCOPED_TRACE(location.toStdString());
        if (location != QStringLiteral("/compose")) {
            testing::openedWorkspace().router->go(location);
            ASSERT_TRUE(testing::waitUntil([&] { return !sliding(window->contentItem()); }));
            window->contentItem()->forceActiveFocus();
        }
        ASSERT_GT(tabRound(600).size(), 5);
        readTreeAndCompare(reader);
    }
    // And the article editor, with a block of each kind a person types in and a photo.
    testing::openedWorkspace().router->go(QStringLiteral("/compose"));
    ASSERT_TRUE(testing::waitUntil([&] { return !sliding(window->contentItem()); }));
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    composer->addMedia({ savedPhoto(QStringLiteral("k1")) });
    composer->enterArticleMode();
    ArticleDocument article;
    article.blocks = { ArticleParagraph::plain(QStringLiteral("p0"), QStringLiteral("Hello")),
        ArticleHeading { QStringLiteral("h1"), {}, 3 }, ArticleQuote { QStringLiteral("q2") },
        ArticleList { QStringLiteral("l3"), { {} }, true }, ArticleCode { QStringLiteral("c4") },
        ArticleImage { QStringLiteral("i5"), { QStringLiteral("k1") } } };
    composer->setArticle(article);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("article-field-p0")); }));
    find(QStringLiteral("article-field-p0"))->forceActiveFocus();
    ASSERT_GT(tabRound(600).size(), 5);
    readTreeAndCompare(reader);

    // The card designer, opened from the Text cards settings: every control it shows is named.
    testing::openedWorkspace().router->go(QStringLiteral("/settings"));
    ASSERT_TRUE(testing::waitUntil([&] { return !sliding(window->contentItem()); }));
    QQuickItem* designText = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] { return (designText = find(QStringLiteral("settings-design-text-cards"))); }));
    QMetaObject::invokeMethod(designText, "pressed");
    ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("card-designer-done")); }));
    QQuickItem* layout = find(QStringLiteral("card-designer-group-layout"));
    ASSERT_NE(layout, nullptr);
    QMetaObject::invokeMethod(layout, "clicked");
    ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("card-designer-start")); }));
    QMetaObject::invokeMethod(find(QStringLiteral("card-designer-start")), "clicked");
    ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("card-grain")); }));
    find(QStringLiteral("card-designer-group-background"))->forceActiveFocus();
    ASSERT_GT(tabRound(600).size(), 5);
    readTreeAndCompare(reader);
}

} // namespace keyboard_window_test
} // namespace pelmora
