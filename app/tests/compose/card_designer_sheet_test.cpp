/*
 * Drives the card designer sheet, first through its model alone and then through its QML in real
 * windows, and checks what reaches the settings or the composer. A choice or edit goes from a
 * control to the designer, which saves it as JSON; the tests parse that JSON back instead of
 * relying on the designer's memory. Saving and the making of items finish later, so the tests
 * drain events or poll before they look. Windowed tests open the sheet before they use its items
 * and close it before the engine goes. The collector of Qt warnings is shared by the whole
 * process, so tests that use it clear it first and put the previous handler back afterwards.
 */
#include "media/card_templates.h"
#include "state/card_designer_rules.h"
#include "state/composer/composer_notifier.h"
#include "state/fonts/font_library.h"
#include "state/settings_notifier.h"
#include "ui/compose/card_designer_sheet.h"
#include "ui/compose/emoji_targets.h"
#include "ui/compose/text_card_panels.h"
#include "util/exceptions.h"

#include "composer_test_support.h"
#include "folder_fonts.h"
#include "wait_for.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace pelmora {
namespace card_designer_sheet_test {

// A Qt message handler is a plain function that cannot capture anything, so the list lives in a
// static. It keeps its content between tests until somebody clears it.
QStringList& designerQmlWarnings()
{
    static QStringList warnings;
    return warnings;
}

// Keeps warnings and critical messages and drops the rest. It takes them from the whole process,
// not just from QML, and does not pass them on to the previous handler.
void collectDesignerQmlWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
        designerQmlWarnings().append(message);
}

// Searches depth first through the visual children, which also reaches items whose QObject parent
// is elsewhere. The first match wins, and a missing name or a null root gives null. Hidden items
// are found too, so callers check visibility themselves.
QQuickItem* itemNamed(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = itemNamed(child, name))
            return found;
    }
    return nullptr;
}

// The order of the members matters: the composer is built from the world's sources, and the sheet
// points to the composer and the settings. Destruction runs in reverse, so the sheet goes before
// what it points to.
struct CardDesignerSheetTest : ::testing::Test {
    testing::ComposerWorld world;
    ComposerNotifier composer { world.sources() };
    // Read at the moment of each save, so a test can turn failure on and off between two edits.
    bool settingsFail = false;
    int settingsSaves = 0;
    // Stands in for writing the settings file. The exception leaves through the coroutine, so the
    // failure reaches whoever awaits the save.
    SettingsNotifier settings { AppSettings {}, [this](AppSettings) -> QCoro::Task<void> {
                                   ++settingsSaves;
                                   if (settingsFail)
                                       throw PelmoraException(QStringLiteral("the settings file is read-only"));
                                   co_return;
                               } };
    // For the tests that need no window. A sheet made in QML brings a model of its own, reached
    // through its "opener" property.
    CardDesignerSheetModel sheet;

    void SetUp() override
    {
        sheet.setComposer(&composer);
        sheet.setSettings(&settings);
    }
};

// Runs both kinds of card in both scopes: the defaults belong in the settings, and the design of
// the current post belongs in the composer's state. Each of the four rows has a slot of its own.
TEST_F(CardDesignerSheetTest, EachPlaceSavesWhereItsScopeSays)
{
    struct Row {
        const char* kind;
        bool defaults;
    };
    for (const Row row :
        { Row { "text", false }, Row { "audio", false }, Row { "text", true }, Row { "audio", true } }) {
        sheet.open(QString::fromLatin1(row.kind), row.defaults);
        CardDesigner* designer = sheet.designer();
        ASSERT_NE(designer, nullptr);
        EXPECT_TRUE(designer->classic()) << "nothing stored opens the classic card";
        designer->useTemplate(QStringLiteral("neon"));
        designer->setNumber(QStringLiteral("margin"), 41.4);
        // The save is a coroutine, so pending events are run before the stored value is read.
        testing::drainEvents();
        const CardKind kind = QString::fromLatin1(row.kind) == u"audio" ? CardKind::audio : CardKind::text;
        const AppSettings& s = settings.settings();
        // The value from the settings is wrapped in an optional so that both branches have the
        // type that the composer's state uses for a design that may be absent.
        const std::optional<Json> stored = row.defaults
            ? std::optional<Json>(kind == CardKind::text ? s.textCardDesign : s.audioCardDesign)
            : (kind == CardKind::text ? composer.state().textCardDesign : composer.state().audioCardDesign);
        ASSERT_TRUE(stored) << row.kind << row.defaults;
        // Parsing the stored JSON shows that the saved form itself can be read back, not just that
        // the designer holds the right values.
        const std::optional<CardDesign> read = CardDesign::tryParse(*stored);
        ASSERT_TRUE(read) << row.kind << row.defaults;
        EXPECT_EQ(read->kind, kind);
        // The margin is kept in whole units, so 41.4 is stored as 41. The edit does not cut the
        // tie to the template either: its id stays "neon".
        EXPECT_EQ(read->margin, 41);
        EXPECT_EQ(read->templateId, QStringLiteral("neon"));

        // Undo to the opening: the classic card is stored as an empty map.
        designer->undo();
        // One undo is enough for two changes. They were made with no time between them, so they
        // share one history entry, unlike the edits in the render test, which are a second apart.
        testing::drainEvents();
        const AppSettings& after = settings.settings();
        const std::optional<Json> classic = row.defaults
            ? std::optional<Json>(kind == CardKind::text ? after.textCardDesign : after.audioCardDesign)
            : (kind == CardKind::text ? composer.state().textCardDesign : composer.state().audioCardDesign);
        // An optional without a value is not equal to the empty object, so this also fails when
        // nothing at all is stored.
        EXPECT_EQ(classic, Json::object()) << row.kind << row.defaults;

        // Reopening reads what was stored.
        designer->redo();
        testing::drainEvents();
        // After reopening, the designer is asked from the sheet again; the pointer taken before is
        // not used past this call.
        sheet.open(QString::fromLatin1(row.kind), row.defaults);
        ASSERT_FALSE(sheet.designer()->classic());
        EXPECT_EQ(sheet.designer()->design()->margin, 41);
        sheet.designer()->useClassic();
        testing::drainEvents();
    }
}

// A failed save must lose nothing: the design stays in the designer, the reason is shown, and
// closing is refused until a save succeeds.
TEST_F(CardDesignerSheetTest, AFailedDefaultsSaveKeepsTheDesignerOpen)
{
    sheet.open(QStringLiteral("text"), true);
    CardDesigner* designer = sheet.designer();
    int closes = 0;
    QObject::connect(designer, &CardDesigner::closeAccepted, [&] { ++closes; });
    settingsFail = true;
    designer->useTemplate(QStringLiteral("neon"));
    // The edit returns before its save has failed, so the message is waited for.
    ASSERT_TRUE(testing::waitUntil([&] { return !designer->saveProblem().isEmpty(); }));
    EXPECT_TRUE(designer->saveProblem().contains(QStringLiteral("read-only")));
    // The template stays chosen although it could not be stored.
    EXPECT_FALSE(designer->classic());
    designer->close();
    // A wrongly accepted close could still be on its way, so events are run before the count is
    // compared with zero.
    testing::drainEvents();
    EXPECT_EQ(closes, 0);
    settingsFail = false;
    designer->close();
    // With saving possible again, the same call is accepted, and accepted once.
    ASSERT_TRUE(testing::waitUntil([&] { return closes == 1; }));
    EXPECT_EQ(CardDesign::tryParse(settings.settings().textCardDesign)->templateId, QStringLiteral("neon"));
}

// The sheet is opened for the current post here, yet presets go to the settings: they belong to no
// single post.
TEST_F(CardDesignerSheetTest, PresetsAreStoredInTheSettings)
{
    sheet.open(QStringLiteral("audio"), false);
    CardDesigner* designer = sheet.designer();
    designer->useTemplate(QStringLiteral("neon"));
    // The spaces around the name are part of it. They are stored as given, and deleting has to
    // name the preset with them.
    ASSERT_TRUE(designer->savePreset(QStringLiteral(" Loud ")));
    ASSERT_TRUE(testing::waitUntil([&] { return settings.settings().cardPresets.size() == 1; }));
    EXPECT_EQ(CardPreset::tryParse(settings.settings().cardPresets.first())->name, QStringLiteral(" Loud "));
    designer->deletePreset(QStringLiteral(" Loud "));
    ASSERT_TRUE(testing::waitUntil([&] { return settings.settings().cardPresets.isEmpty(); }));
}

// The sheet in a real offscreen window: each group has its stable name and shows when its chip is chosen.
TEST_F(CardDesignerSheetTest, TheSheetShowsEveryGroupInAWindow)
{
    // Warnings left by an earlier test would otherwise be counted against this one.
    designerQmlWarnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectDesignerQmlWarnings);
    {
        // The engine, the component and the window live in this inner block, so warnings given
        // while they are torn down still reach the collector.
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        // The window holds the two objects as properties and passes them to the sheet by bindings.
        // The URL is the name under which QML errors in this text are reported.
        component.setData(
            "import QtQuick\nimport Pelmora.Compose\n"
            "Window { id: root; width: 1100; height: 950; visible: true\n"
            " property var composer\n property var settings\n"
            " property alias sheet: designerSheet\n"
            " CardDesignerSheet { id: designerSheet; composer: root.composer; settings: root.settings } }",
            QUrl(QStringLiteral("qrc:/card_designer_sheet_test.qml")));
        // Creation is split in two. beginCreate makes the objects, and completeCreate evaluates
        // the bindings and runs the completion handlers, so the composer and the settings set in
        // between are there from the first evaluation on.
        std::unique_ptr<QObject> made(component.beginCreate(engine.rootContext()));
        ASSERT_TRUE(made) << component.errorString().toStdString();
        // Cast to QObject because the QML property is a plain var and needs no knowledge of the
        // C++ type.
        made->setProperty("composer", QVariant::fromValue(static_cast<QObject*>(&composer)));
        made->setProperty("settings", QVariant::fromValue(static_cast<QObject*>(&settings)));
        component.completeCreate();
        auto* window = qobject_cast<QQuickWindow*>(made.get());
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        auto* sheetObject = made->property("sheet").value<QObject*>();
        ASSERT_NE(sheetObject, nullptr);
        // Untyped parameters of a QML function are QVariants, and the arguments must be passed as
        // that type for the call to be matched. A call that finds no match logs a warning, which
        // the collector would catch.
        QMetaObject::invokeMethod(
            sheetObject, "openFor", Q_ARG(QVariant, QStringLiteral("text")), Q_ARG(QVariant, true));
        ASSERT_TRUE(testing::waitUntil([&] { return sheetObject->property("opened").toBool(); }));
        // Items are searched from the window's content item, because the sheet is held as a plain
        // QObject here and its visual place in the window need not be known.
        QQuickItem* root = window->contentItem();

        // The classic card: a layer group shows the "Start from" panel.
        QQuickItem* start = nullptr;
        QQuickItem* chip = itemNamed(root, QStringLiteral("card-designer-group-background"));
        ASSERT_NE(chip, nullptr);
        // Emits the chip's signal directly, without a mouse event, so the result does not depend
        // on where the chip lies or whether it is scrolled into view.
        QMetaObject::invokeMethod(chip, "clicked");
        // The lookup is repeated on each poll, because the panel may not exist until the group has
        // been chosen.
        ASSERT_TRUE(testing::waitUntil([&] {
            start = itemNamed(root, QStringLiteral("card-designer-start"));
            return start && start->isVisible();
        }));
        QMetaObject::invokeMethod(start, "clicked");
        testing::drainEvents();

        // All six groups are visited although the sheet is open on a text card, so the cover and
        // waveform groups must open here as well.
        const char* groups[] = { "template", "background", "cover", "waveform", "text", "layout" };
        for (const char* group : groups) {
            const QString name = QString::fromLatin1(group);
            QQuickItem* groupChip = itemNamed(root, QStringLiteral("card-designer-group-") + name);
            ASSERT_NE(groupChip, nullptr) << group;
            QMetaObject::invokeMethod(groupChip, "clicked");
            QQuickItem* content = nullptr;
            EXPECT_TRUE(testing::waitUntil([&] {
                content = itemNamed(root, QStringLiteral("card-designer-%1-group").arg(name));
                return content && content->isVisible();
            })) << group;
            for (const char* other : groups) {
                if (QString::fromLatin1(other) == name)
                    continue;
                QQuickItem* hidden
                    = itemNamed(root, QStringLiteral("card-designer-%1-group").arg(QString::fromLatin1(other)));
                // A closed group is not made at all, or not shown.
                EXPECT_TRUE(!hidden || !hidden->isVisible()) << other << " while " << group;
            }
        }
        // The layout group came last in the list and is still open here. These names are asked for
        // existence only, not for visibility.
        for (const char* key : { "card-designer-undo", "card-designer-redo", "card-designer-done",
                 "card-designer-reset", "card-designer-preview", "card-margin", "card-designer-frame-story",
                 "card-anchor-center", "card-layout-element-0" })
            EXPECT_NE(itemNamed(root, QString::fromLatin1(key)), nullptr) << key;
        // The button is made in this scope too, but hidden; were it not made, the lookup would
        // give null.
        EXPECT_EQ(itemNamed(root, QStringLiteral("card-designer-default"))->isVisible(), false)
            << "no \"Use for new posts\" in the defaults";
        // "Start from" applied the first template, and walking through the groups must not have
        // changed the design since then.
        EXPECT_EQ(
            CardDesign::tryParse(settings.settings().textCardDesign), cardTemplates().first().design(CardKind::text));

        // Pictures are saved just when the variable names a folder; an ordinary run writes none.
        const QString folder = qEnvironmentVariable("PELMORA_SCREENSHOTS");
        if (!folder.isEmpty()) {
            EXPECT_TRUE(window->grabWindow().save(folder + QStringLiteral("/card-designer.png")));
        }
        QQuickItem* done = itemNamed(root, QStringLiteral("card-designer-done"));
        ASSERT_NE(done, nullptr);
        // The signal depends on the control: this button reports "tapped", while the chips report
        // "clicked".
        QMetaObject::invokeMethod(done, "tapped");
        ASSERT_TRUE(testing::waitUntil([&] { return !sheetObject->property("opened").toBool(); }));
        testing::drainEvents();
    }
    // Restored after the block has ended, so nothing that the teardown reports is missed.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(designerQmlWarnings().isEmpty()) << designerQmlWarnings().join(u'\n').toStdString();
}

// The words of a custom block take what the sheet's character button inserts, and the design keeps them.
TEST_F(CardDesignerSheetTest, TheWordsOfACustomBlockTakeWhatTheCharacterPanelInserts)
{
    // Follows a character from the panel's button into the text field and from there into the
    // design. The field and the design are checked separately, because the text could change
    // without the designer being told.
    designerQmlWarnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectDesignerQmlWarnings);
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(
            "import QtQuick\nimport Pelmora.Compose\n"
            "Window { id: root; width: 1100; height: 950; visible: true\n"
            " property var composer\n property var settings\n"
            " property alias sheet: designerSheet\n"
            " CardDesignerSheet { id: designerSheet; composer: root.composer; settings: root.settings } }",
            QUrl(QStringLiteral("qrc:/card_designer_words_test.qml")));
        std::unique_ptr<QObject> made(component.beginCreate(engine.rootContext()));
        ASSERT_TRUE(made) << component.errorString().toStdString();
        made->setProperty("composer", QVariant::fromValue(static_cast<QObject*>(&composer)));
        made->setProperty("settings", QVariant::fromValue(static_cast<QObject*>(&settings)));
        component.completeCreate();
        auto* window = qobject_cast<QQuickWindow*>(made.get());
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        auto* sheetObject = made->property("sheet").value<QObject*>();
        QMetaObject::invokeMethod(
            sheetObject, "openFor", Q_ARG(QVariant, QStringLiteral("text")), Q_ARG(QVariant, true));
        ASSERT_TRUE(testing::waitUntil([&] { return sheetObject->property("opened").toBool(); }));
        // The designer is used through its meta-object here, the way QML reaches it, so the
        // methods called below must stay invokable and the properties writable.
        QObject* designer = sheetObject->property("designer").value<QObject*>();
        ASSERT_NE(designer, nullptr);
        // The newspaper's masthead is a block of the person's own words.
        ASSERT_TRUE(QMetaObject::invokeMethod(designer, "useTemplate", Q_ARG(QString, QStringLiteral("newspaper"))));
        // The group and the block are picked before the search, because the field is shown in the
        // text group and carries the index of its block in its name.
        designer->setProperty("group", QStringLiteral("text"));
        designer->setProperty("block", 0);
        QQuickItem* root = window->contentItem();
        QQuickItem* words = nullptr;
        QQuickItem* button = nullptr;
        // Both are needed: the field that receives the character, and the button that the
        // insertion starts from.
        ASSERT_TRUE(testing::waitUntil([&] {
            words = itemNamed(root, QStringLiteral("card-block-text-0"));
            button = itemNamed(root, QStringLiteral("card-words-characters"));
            return words && words->isVisible() && button && button->isVisible();
        }));
        const QString before = words->property("text").toString();
        // Puts the cursor at the end, so the expected text is simply the old text followed by the
        // star. The cursor position and QString's size both count UTF-16 units.
        words->setProperty("cursorPosition", int(before.size()));
        const QString star = QStringLiteral("★");
        // The call gets the button and not the field. Finding the field that belongs to the button
        // is part of what is tested.
        ASSERT_TRUE(EmojiTargets::instance()->insert(button, star));
        EXPECT_EQ(words->property("text").toString(), before + star);
        QVariant held;
        // "block.text" is read for the picked block, which was set to 0 above.
        ASSERT_TRUE(QMetaObject::invokeMethod(
            designer, "value", Q_RETURN_ARG(QVariant, held), Q_ARG(QString, QStringLiteral("block.text"))));
        EXPECT_EQ(held.toString(), before + star);
        // The window goes while the engine is still alive, and the events that its removal leaves
        // behind are run before the engine is destroyed.
        made.reset();
        testing::drainEvents();
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(designerQmlWarnings().isEmpty()) << designerQmlWarnings().join(u'\n').toStdString();
}

} // namespace card_designer_sheet_test
} // namespace pelmora

namespace pelmora {
namespace card_designer_sheet_test {

// The label comes from the stored JSON alone. Anything that does not parse as a design counts as
// the classic card, a known template id gives that template's name, and a valid design with an
// unknown id is "Custom".
TEST(CardDesignLabel, NamesWhatNewPostsStartWith)
{
    // A complete, readable design whose template id is in no list, so it differs from the
    // unreadable rows below.
    CardDesign unknown = cardTemplates().first().design(CardKind::text);
    unknown.templateId = QStringLiteral("gone");
    struct Row {
        Json stored;
        const char* label;
    };
    // The second row is an object with a kind that is not known, and the third is not an object at
    // all; neither may fail. The neon row uses the audio design to show that the name does not
    // depend on the kind of card.
    const std::vector<Row> rows = {
        { Json::object(), "the classic card" },
        { Json::parse(R"({"kind": "picture"})"), "the classic card" },
        { Json::array(), "the classic card" },
        { cardTemplateById(QStringLiteral("neon"))->design(CardKind::audio).toJson(), "Neon" },
        { unknown.toJson(), "Custom" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(cardDesignLabelOf(row.stored), QString::fromUtf8(row.label)) << row.stored.dump();
}

} // namespace card_designer_sheet_test
} // namespace pelmora

namespace pelmora {
namespace card_designer_sheet_test {

/// The designer sheet in a real offscreen window of the given size, opened on the defaults of text cards.
struct DesignerWindow {
    // Declared before the objects made with it, so it is destroyed after them.
    QQmlEngine engine;
    std::unique_ptr<QObject> made;
    // The window and the sheet are not owned here. Both point into what "made" holds and are valid
    // for as long as it is.
    QQuickWindow* window = nullptr;
    QObject* sheet = nullptr;

    // Returns an empty string on success and otherwise what went wrong, because the ASSERT macros
    // cannot be used in a function that returns a value. The other methods use the window and the
    // sheet without a check, so a test goes on only after an empty answer.
    QString open(
        int width, int height, ComposerNotifier* composer, SettingsNotifier* settings, FontLibrary* fonts = nullptr)
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(QStringLiteral("import QtQuick\nimport Pelmora.Compose\n"
                                         "Window { id: root; width: %1; height: %2; visible: true\n"
                                         " property var composer\n property var settings\n"
                                         " property alias sheet: designerSheet\n"
                                         " CardDesignerSheet { id: designerSheet; composer: root.composer; "
                                         "settings: root.settings } }")
                              .arg(width)
                              .arg(height)
                              .toUtf8(),
            QUrl(QStringLiteral("qrc:/card_designer_sheet_window_test.qml")));
        // The component is local to this method; the objects it made live on with the engine.
        made.reset(component.beginCreate(engine.rootContext()));
        if (!made)
            return component.errorString();
        made->setProperty("composer", QVariant::fromValue(static_cast<QObject*>(composer)));
        made->setProperty("settings", QVariant::fromValue(static_cast<QObject*>(settings)));
        component.completeCreate();
        window = qobject_cast<QQuickWindow*>(made.get());
        if (!window || !QTest::qWaitForWindowExposed(window))
            return QStringLiteral("no window");
        sheet = made->property("sheet").value<QObject*>();
        // The font library is handed over before the sheet opens, so the sheet has it from the
        // start.
        if (fonts)
            sheet->setProperty("fonts", QVariant::fromValue(fonts));
        QMetaObject::invokeMethod(sheet, "openFor", Q_ARG(QVariant, QStringLiteral("text")), Q_ARG(QVariant, true));
        if (!testing::waitUntil([&] { return sheet->property("opened").toBool(); }))
            return QStringLiteral("the sheet did not open");
        return QString();
    }
    /// Closes the sheet and lets the pictures' settle delays (180 ms) run out, so that no waiting drawing
    /// outlives the engine.
    void close() const
    {
        QMetaObject::invokeMethod(sheet, "close");
        // 400 ms covers two settle delays in a row (360 ms), in case one drawing is followed by
        // another.
        QTest::qWait(400);
        testing::drainEvents();
    }
    // Searches anew on each call, and gives null for a name that is not there. Calling it again is
    // better than keeping a pointer across a change of group, as a closed group may not be made at
    // all.
    QQuickItem* item(const QString& name) const { return itemNamed(window->contentItem(), name); }
    /// Clicks the item by its name once it is made and shown.
    bool click(const QString& name, const char* method = "clicked") const
    {
        // True means that the item was found and shown within the wait. Whether it is enabled is
        // not looked at, so tests check that themselves. Controls with another signal pass its
        // name, such as "triggered" for a menu entry.
        QQuickItem* found = nullptr;
        if (!testing::waitUntil([&] {
                found = item(name);
                return found && found->isVisible();
            }))
            return false;
        QMetaObject::invokeMethod(found, method);
        testing::drainEvents();
        return true;
    }
    CardDesigner* designer() const
    {
        return qobject_cast<CardDesigner*>(sheet->property("designer").value<QObject*>());
    }
};

// Gives the item's rectangle in window coordinates, so items with different parents can be
// compared with each other.
QRectF sceneRectOf(QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// A wide window shows the preview in a column of its own beside the group chips and the open group, each
// scrolling by itself while the sheet's body stays; a narrow one stacks them in one column that scrolls.
TEST_F(CardDesignerSheetTest, TheSheetTakesTwoColumnsOnAWideWindowAndOneOnANarrowOne)
{
    // The widths 840 and 839 lie on either side of the switch between the layouts, so a shift of
    // one pixel is noticed.
    struct Row {
        const char* what;
        int width;
        bool twoColumns;
    };
    for (const Row& row : { Row { "wide", 1100, true }, Row { "just wide enough", 840, true },
             Row { "just too narrow", 839, false }, Row { "narrow", 700, false } }) {
        designerQmlWarnings().clear();
        const QtMessageHandler previous = qInstallMessageHandler(collectDesignerQmlWarnings);
        {
            DesignerWindow w;
            const QString problem = w.open(row.width, 900, &composer, &settings);
            ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
            EXPECT_EQ(w.sheet->property("wide").toBool(), row.twoColumns) << row.what;
            // A template is chosen first, because on the classic card a layer group shows the
            // "Start from" panel in place of its own controls.
            ASSERT_TRUE(w.click(QStringLiteral("card-template-neon"))) << row.what;
            ASSERT_TRUE(w.click(QStringLiteral("card-designer-group-text"))) << row.what;
            ASSERT_TRUE(testing::waitUntil([&] {
                QQuickItem* group = w.item(QStringLiteral("card-designer-text-group"));
                return group && group->isVisible();
            }));
            testing::drainEvents();
            const QString folder = qEnvironmentVariable("PELMORA_SCREENSHOTS");
            if (!folder.isEmpty()) {
                EXPECT_TRUE(
                    w.window->grabWindow().save(folder + QStringLiteral("/card-designer-%1.png").arg(row.width)));
            }
            const QRectF preview = sceneRectOf(w.item(QStringLiteral("card-designer-preview-area")));
            const QRectF chips = sceneRectOf(w.item(QStringLiteral("card-designer-groups")));
            const QRectF group = sceneRectOf(w.item(QStringLiteral("card-designer-text-group")));
            QObject* groupView = w.item(QStringLiteral("card-designer-group-view"));
            auto* body = w.sheet->property("bodyView").value<QObject*>();
            ASSERT_TRUE(groupView && body);
            // Reads a property by name, as the views are known here just as QObjects.
            const auto number = [](QObject* o, const char* name) { return o->property(name).toDouble(); };
            if (row.twoColumns) {
                EXPECT_EQ(preview.width(), 340) << row.what;
                EXPECT_LE(preview.right(), chips.left()) << row.what << ": the chips are right of the preview";
                EXPECT_LE(preview.right(), group.left()) << row.what;
                // The top of the chips lies above the bottom of the preview, so the two overlap in
                // height. Together with the checks on left and right, this means columns.
                EXPECT_LT(chips.top(), preview.bottom()) << row.what << ": side by side, not stacked";
                // Content no taller than the view leaves the body nothing to scroll.
                EXPECT_LE(number(body, "contentHeight"), number(body, "height"))
                    << row.what << ": the sheet's body stays";
                EXPECT_TRUE(groupView->property("interactive").toBool())
                    << row.what << ": the long text group scrolls by itself";
                // Scrolling the group keeps the chips and the preview where they are.
                groupView->setProperty("contentY", 200);
                // If the chips or the preview were inside the scrolled view, they would have moved
                // up by 200 with it.
                testing::drainEvents();
                EXPECT_EQ(sceneRectOf(w.item(QStringLiteral("card-designer-groups"))), chips) << row.what;
                EXPECT_EQ(sceneRectOf(w.item(QStringLiteral("card-designer-preview-area"))), preview) << row.what;
                // Another group opens at its top.
                ASSERT_TRUE(w.click(QStringLiteral("card-designer-group-layout"))) << row.what;
                // The same view serves the next group, so without a reset the layout group would
                // open 200 pixels down.
                EXPECT_EQ(groupView->property("contentY").toDouble(), 0) << row.what;
            } else {
                // Stacked, the chips start at least 12 pixels below the preview.
                EXPECT_GE(chips.top(), preview.bottom() + 12) << row.what << ": the chips are under the preview";
                EXPECT_GE(group.top(), chips.bottom()) << row.what;
                EXPECT_NEAR(preview.width(), chips.width(), 1) << row.what << ": one column";
                EXPECT_FALSE(groupView->property("interactive").toBool())
                    << row.what << ": the column scrolls with the sheet";
                // In one column the content is taller than the body at this window height, so
                // there is something to scroll.
                EXPECT_GT(number(body, "contentHeight"), number(body, "height")) << row.what;
            }
            w.close();
        }
        qInstallMessageHandler(previous);
        EXPECT_TRUE(designerQmlWarnings().isEmpty()) << row.what << designerQmlWarnings().join(u'\n').toStdString();
    }
}

// "Save as preset…" asks the name in a dialog that proposes the template's name; a blank name cannot be
// saved, and the name is stored as typed.
TEST_F(CardDesignerSheetTest, ThePresetNameDialogProposesTheTemplateAndKeepsTheNameAsTyped)
{
    // The blank check and the stored name treat spaces differently: a name of spaces alone is
    // refused, while spaces around a real name are kept.
    DesignerWindow w;
    const QString problem = w.open(1100, 900, &composer, &settings);
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    // The button is made on the classic card too, just disabled, so this pointer is used again
    // after the template is chosen.
    auto* save = w.item(QStringLiteral("card-preset-save"));
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->isEnabled()) << "nothing to save on the classic card";
    ASSERT_TRUE(w.click(QStringLiteral("card-template-neon")));
    EXPECT_TRUE(save->isEnabled());
    ASSERT_TRUE(w.click(QStringLiteral("card-preset-save")));
    QQuickItem* field = nullptr;
    // Visible is not enough here: the person must be able to type without clicking into the field
    // first.
    ASSERT_TRUE(testing::waitUntil([&] {
        field = w.item(QStringLiteral("card-preset-name"));
        return field && field->isVisible() && field->hasActiveFocus();
    })) << "the dialog's name field is focused at once";
    // The proposal is the template's shown name "Neon", not its id "neon".
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Neon"));
    QQuickItem* confirm = w.item(QStringLiteral("card-preset-confirm"));
    ASSERT_NE(confirm, nullptr);

    field->setProperty("text", QStringLiteral("   "));
    EXPECT_FALSE(confirm->property("actionable").toBool());
    // "accepted" is what a text field emits on Enter. It is a second way to confirm beside the
    // button, so it needs the blank check as well.
    QMetaObject::invokeMethod(field, "accepted");
    testing::drainEvents();
    EXPECT_TRUE(field->isVisible()) << "Enter on a blank name saves nothing and keeps the dialog";
    EXPECT_TRUE(settings.settings().cardPresets.isEmpty());

    field->setProperty("text", QStringLiteral(" Night "));
    EXPECT_TRUE(confirm->property("actionable").toBool());
    QMetaObject::invokeMethod(confirm, "tapped");
    ASSERT_TRUE(testing::waitUntil([&] { return settings.settings().cardPresets.size() == 1; }));
    EXPECT_EQ(CardPreset::tryParse(settings.settings().cardPresets.first())->name, QStringLiteral(" Night "));
    // The list names its items after the presets, spaces included, so the new preset is found
    // under its exact name.
    ASSERT_TRUE(testing::waitUntil([&] { return w.item(QStringLiteral("card-preset- Night ")) != nullptr; }));

    // Cancel saves nothing.
    ASSERT_TRUE(w.click(QStringLiteral("card-preset-save")));
    // The field is looked up again, since opening the dialog a second time may make a new one.
    ASSERT_TRUE(testing::waitUntil([&] {
        field = w.item(QStringLiteral("card-preset-name"));
        return field && field->isVisible();
    }));
    field->setProperty("text", QStringLiteral("Other"));
    ASSERT_TRUE(w.click(QStringLiteral("card-preset-cancel"), "pressed"));
    ASSERT_TRUE(testing::waitUntil([&] { return !field->isVisible(); }));
    // The count is still the one from " Night ": the typed "Other" was dropped.
    EXPECT_EQ(settings.settings().cardPresets.size(), 1);
    w.close();
}

// The text group's buttons act on the design and save it at once: "Add" with a role, "Later", "Earlier",
// "Remove", and the font button names the picked block's font.
TEST_F(CardDesignerSheetTest, TheTextGroupAddsMovesAndRemovesBlocks)
{
    DesignerWindow w;
    const QString problem = w.open(1100, 900, &composer, &settings);
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    ASSERT_TRUE(w.click(QStringLiteral("card-template-neon")));
    ASSERT_TRUE(w.click(QStringLiteral("card-designer-group-text")));
    // Reads the blocks from the settings each time, so the checks below see what was saved and not
    // what the designer holds. A design that does not parse gives an empty list, and polling
    // simply goes on.
    const auto stored = [&] {
        const std::optional<CardDesign> design = CardDesign::tryParse(settings.settings().textCardDesign);
        return design ? design->blocks : QList<CardTextBlock>();
    };
    // At least one block must be there already, so that the added one has a neighbour to change
    // places with and before - 1 is a valid index.
    const qsizetype before = w.designer()->design()->blocks.size();
    ASSERT_GE(before, 1);

    // Adding takes two steps: the button offers the roles, and the chosen entry reports
    // "triggered".
    ASSERT_TRUE(w.click(QStringLiteral("card-block-add")));
    ASSERT_TRUE(w.click(QStringLiteral("card-block-add-custom"), "triggered"));
    ASSERT_TRUE(testing::waitUntil([&] { return stored().size() == before + 1; }));
    EXPECT_EQ(stored().last().text, QStringLiteral("Your words"));
    // The new block goes to the end and is picked. With two blocks before, it gets index 2,
    // "Earlier" moves it to 1, "Later" back to 2, and after "Remove" two blocks are left with
    // index 1 picked.
    EXPECT_EQ(w.designer()->pickedBlock(), before);
    auto* words = w.item(QStringLiteral("card-block-text-%1").arg(before));
    ASSERT_NE(words, nullptr);
    EXPECT_TRUE(words->isVisible());
    EXPECT_EQ(
        w.item(QStringLiteral("card-block-font"))->property("text").toString(), QStringLiteral("PELMORA (Inter)"));
    EXPECT_FALSE(w.item(QStringLiteral("card-block-later"))->isEnabled()) << "the last block";

    ASSERT_TRUE(w.click(QStringLiteral("card-block-earlier")));
    ASSERT_TRUE(testing::waitUntil([&] { return stored().at(before - 1).text == QStringLiteral("Your words"); }));
    EXPECT_EQ(w.designer()->pickedBlock(), before - 1);
    // The pick moves along with the block, so the block is no longer last and "Later" is possible
    // again.
    EXPECT_TRUE(w.item(QStringLiteral("card-block-later"))->isEnabled());
    ASSERT_TRUE(w.click(QStringLiteral("card-block-later")));
    ASSERT_TRUE(testing::waitUntil([&] { return stored().last().text == QStringLiteral("Your words"); }));

    ASSERT_TRUE(w.click(QStringLiteral("card-block-remove")));
    ASSERT_TRUE(testing::waitUntil([&] { return stored().size() == before; }));
    // The removed block was the last one, so the pick falls back to the block that is last now.
    EXPECT_EQ(w.designer()->pickedBlock(), before - 1);
    // (Undo bringing it back is the designer's own test, on a clock of its own: here the edits merge.)

    // A font chosen in the font sheet goes to the picked block.
    qobject_cast<CardDesignerSheetModel*>(w.sheet->property("opener").value<QObject*>())
        ->applyBlockFont(QVariantMap { { QStringLiteral("font"), QStringLiteral("arial") } });
    // value() gives a default block for an index outside the list where at() would fail, so the
    // check can be repeated while the save is under way.
    ASSERT_TRUE(
        testing::waitUntil([&] { return stored().value(w.designer()->pickedBlock()).font == TextCardFont::arial; }));
    // The expected words are worked out with the same function and the fonts of this device,
    // because a fixed name would fail on machines without Arial.
    EXPECT_TRUE(testing::waitUntil([&] {
        // Under the name the font picker lists it by: this device's stand-in where Arial is not here.
        return w.item(QStringLiteral("card-block-font"))->property("text").toString()
            == cardFontShownName(TextCardFont::arial, cardFontFaces());
    }));
    w.close();
}

// Each template tile holds its picture and words inside its own frame, whatever padding the style gives
// buttons (they spilled over the right edge into the next tile).
TEST_F(CardDesignerSheetTest, EachTemplateTileHoldsItsPictureInsideItsFrame)
{
    DesignerWindow w;
    const QString problem = w.open(1100, 900, &composer, &settings);
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    // The classic tile is not among the designer's templates, so it is named by hand. The other
    // names come from the list, and a template added later is checked without a change here.
    QStringList names { QStringLiteral("card-template-classic") };
    for (const QVariant& t : w.designer()->templates())
        names << QStringLiteral("card-template-") + t.toMap().value(QStringLiteral("id")).toString();
    // Without this, an empty list of templates would pass with the classic tile alone.
    ASSERT_GT(names.size(), 1);
    for (const QString& name : names) {
        QQuickItem* tile = nullptr;
        ASSERT_TRUE(testing::waitUntil([&] {
            tile = w.item(name);
            return tile && tile->isVisible();
        })) << name.toStdString();
        // A button's content item is placed inside its padding, so its children are measured
        // against the outer frame of the tile.
        auto* content = tile->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(content, nullptr) << name.toStdString();
        const QRectF frame = sceneRectOf(tile);
        // With no children the loop below would check nothing and pass.
        ASSERT_FALSE(content->childItems().isEmpty()) << name.toStdString();
        for (QQuickItem* part : content->childItems()) {
            const QRectF held = sceneRectOf(part);
            EXPECT_GE(held.left(), frame.left()) << name.toStdString();
            EXPECT_LE(held.right(), frame.right()) << name.toStdString();
            EXPECT_LE(held.bottom(), frame.bottom()) << name.toStdString();
        }
    }
    w.close();
}

// A block whose custom font this device lacks (a design made on another device) says so under its font
// button, naming the font and what is drawn in its place; a built-in font chosen over it takes the note away.
TEST_F(CardDesignerSheetTest, ABlockWhoseFontTheDeviceLacksSaysWhatIsDrawnInstead)
{
    // The order of these locals matters: the window is destroyed before the font library it uses,
    // and the library before its folder.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    testing::FolderFonts fonts(folder.path());
    DesignerWindow w;
    const QString problem = w.open(1100, 900, &composer, &settings, &fonts);
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    ASSERT_TRUE(w.click(QStringLiteral("card-template-neon")));
    ASSERT_TRUE(w.click(QStringLiteral("card-designer-group-text")));
    auto* opener = qobject_cast<CardDesignerSheetModel*>(w.sheet->property("opener").value<QObject*>());
    ASSERT_NE(opener, nullptr);
    const auto note = [&] { return w.item(QStringLiteral("card-block-missing-font")); };
    // The note is always made for the text group and merely hidden, so a null here would mean a
    // changed name and not a font that is present.
    ASSERT_NE(note(), nullptr);
    EXPECT_FALSE(note()->isVisible()) << "a built-in font is always drawn";

    // The map names a built-in font beside the custom family. The family is on no list of this
    // empty folder, and the expected note says which font stands in for it.
    opener->applyBlockFont(QVariantMap {
        { QStringLiteral("font"), QStringLiteral("original") },
        { QStringLiteral("customFont"), QVariantMap { { QStringLiteral("family"), QStringLiteral("Nowhere Sans") } } },
    });
    // Whether the device has the font is not known at once, so the note is waited for.
    ASSERT_TRUE(testing::waitUntil([&] { return note()->isVisible(); })) << "the check said the device lacks it";
    EXPECT_EQ(note()->property("text").toString(),
        QStringLiteral("Nowhere Sans is not on this device, so PELMORA (Inter) is drawn instead."));
    const std::optional<CardDesign> stored = CardDesign::tryParse(settings.settings().textCardDesign);
    ASSERT_TRUE(stored.has_value());
    // Refers into the parsed design above, which therefore stays in scope until the last check.
    const CardTextBlock& block = stored->blocks.at(w.designer()->pickedBlock());
    ASSERT_TRUE(block.customFont.has_value()) << "the design keeps the font it cannot draw";
    EXPECT_EQ(block.customFont->family, QStringLiteral("Nowhere Sans"));

    // A map without a custom font clears the one that was set, and the note goes with it.
    opener->applyBlockFont(QVariantMap { { QStringLiteral("font"), QStringLiteral("arial") } });
    EXPECT_TRUE(testing::waitUntil([&] { return !note()->isVisible(); }));
    w.close();
}
} // namespace card_designer_sheet_test
} // namespace pelmora

namespace pelmora {
namespace card_designer_sheet_test {

// A picture made before it is in a window (a tile of a sheet not open yet) draws nothing until a frame of
// the window it is put in is on screen: its words are laid out on this thread, and the sheet would
// otherwise open only after every tile was laid out.
TEST(CardDesignPicture, DrawsOnlyAfterAFrameOfItsWindowIsOnScreen)
{
    // Counts the requests for a drawing. It is shared with the render function, which may still be
    // held by the designer's operations.
    auto asked = std::make_shared<int>(0);
    CardDesignerOperations ops;
    ops.write = [](std::optional<CardDesign>) -> QCoro::Task<void> { co_return; };
    // An empty answer is enough, because the test asks when a drawing is requested and not what it
    // looks like.
    ops.render = [asked](CardPreviewRequest) -> QCoro::Task<QByteArray> {
        ++*asked;
        co_return QByteArray();
    };
    CardDesigner designer(
        CardKind::text, CardDesignerScope::defaults, cardTemplates().first().design(CardKind::text), ops);
    // Declared after the designer, so it is destroyed first and does not outlive the object it
    // points to.
    CardDesignPicture tile;
    // As the QML engine makes it.
    static_cast<QQmlParserStatus*>(&tile)->classBegin();
    // The properties are set between the two parser calls, as for an item written in QML, so
    // nothing is drawn from a half-set tile.
    tile.setDesigner(&designer);
    tile.setTemplateId(cardTemplates().first().id);
    // Without a settle delay, a count of zero below cannot be explained by a drawing that is still
    // waiting for its time.
    tile.setSettleMs(0);
    tile.componentComplete();
    testing::drainEvents();
    EXPECT_EQ(*asked, 0) << "no window yet";

    QQuickWindow window;
    window.resize(200, 200);
    // The tile gets an area before it enters the window, so an empty size is not what holds the
    // drawing back.
    tile.setSize(QSizeF(100, 125));
    tile.setParentItem(window.contentItem());
    testing::drainEvents();
    // Being in a window is not enough: this one has not been shown yet.
    EXPECT_EQ(*asked, 0) << "in a window that has shown no frame";
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Exactly one request, although the size, the parent and the window have all changed before
    // it.
    ASSERT_TRUE(testing::waitUntil([&] { return *asked == 1; })) << "drawn once its window showed a frame";
    EXPECT_EQ(tile.renders(), 1);
    // The window is destroyed before the tile, as it was declared later. A visual parent does not
    // own its children, so the tile is taken out first.
    tile.setParentItem(nullptr);
}

} // namespace card_designer_sheet_test
} // namespace pelmora
