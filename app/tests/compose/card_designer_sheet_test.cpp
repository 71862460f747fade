#include "media/card_templates.h"
#include "state/composer/composer_notifier.h"
#include "state/settings_notifier.h"
#include "ui/compose/card_designer_sheet.h"
#include "ui/compose/emoji_targets.h"
#include "util/exceptions.h"

#include "composer_test_support.h"
#include "wait_for.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace pelmora {
namespace card_designer_sheet_test {

QStringList& designerQmlWarnings()
{
    static QStringList warnings;
    return warnings;
}

void collectDesignerQmlWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
        designerQmlWarnings().append(message);
}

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

struct CardDesignerSheetTest : ::testing::Test {
    testing::ComposerWorld world;
    ComposerNotifier composer { world.sources() };
    bool settingsFail = false;
    int settingsSaves = 0;
    SettingsNotifier settings { AppSettings {}, [this](AppSettings) -> QCoro::Task<void> {
                                   ++settingsSaves;
                                   if (settingsFail)
                                       throw PelmoraException(QStringLiteral("the settings file is read-only"));
                                   co_return;
                               } };
    CardDesignerSheetModel sheet;

    void SetUp() override
    {
        sheet.setComposer(&composer);
        sheet.setSettings(&settings);
    }
};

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
        testing::drainEvents();
        const CardKind kind = QString::fromLatin1(row.kind) == u"audio" ? CardKind::audio : CardKind::text;
        const AppSettings& s = settings.settings();
        const std::optional<Json> stored = row.defaults
            ? std::optional<Json>(kind == CardKind::text ? s.textCardDesign : s.audioCardDesign)
            : (kind == CardKind::text ? composer.state().textCardDesign : composer.state().audioCardDesign);
        ASSERT_TRUE(stored) << row.kind << row.defaults;
        const std::optional<CardDesign> read = CardDesign::tryParse(*stored);
        ASSERT_TRUE(read) << row.kind << row.defaults;
        EXPECT_EQ(read->kind, kind);
        EXPECT_EQ(read->margin, 41);
        EXPECT_EQ(read->templateId, QStringLiteral("neon"));

        // Undo to the opening: the classic card is stored as an empty map.
        designer->undo();
        testing::drainEvents();
        const AppSettings& after = settings.settings();
        const std::optional<Json> classic = row.defaults
            ? std::optional<Json>(kind == CardKind::text ? after.textCardDesign : after.audioCardDesign)
            : (kind == CardKind::text ? composer.state().textCardDesign : composer.state().audioCardDesign);
        EXPECT_EQ(classic, Json::object()) << row.kind << row.defaults;

        // Reopening reads what was stored.
        designer->redo();
        testing::drainEvents();
        sheet.open(QString::fromLatin1(row.kind), row.defaults);
        ASSERT_FALSE(sheet.designer()->classic());
        EXPECT_EQ(sheet.designer()->design()->margin, 41);
        sheet.designer()->useClassic();
        testing::drainEvents();
    }
}

TEST_F(CardDesignerSheetTest, AFailedDefaultsSaveKeepsTheDesignerOpen)
{
    sheet.open(QStringLiteral("text"), true);
    CardDesigner* designer = sheet.designer();
    int closes = 0;
    QObject::connect(designer, &CardDesigner::closeAccepted, [&] { ++closes; });
    settingsFail = true;
    designer->useTemplate(QStringLiteral("neon"));
    ASSERT_TRUE(testing::waitUntil([&] { return !designer->saveProblem().isEmpty(); }));
    EXPECT_TRUE(designer->saveProblem().contains(QStringLiteral("read-only")));
    EXPECT_FALSE(designer->classic());
    designer->close();
    testing::drainEvents();
    EXPECT_EQ(closes, 0);
    settingsFail = false;
    designer->close();
    ASSERT_TRUE(testing::waitUntil([&] { return closes == 1; }));
    EXPECT_EQ(CardDesign::tryParse(settings.settings().textCardDesign)->templateId, QStringLiteral("neon"));
}

TEST_F(CardDesignerSheetTest, PresetsAreStoredInTheSettings)
{
    sheet.open(QStringLiteral("audio"), false);
    CardDesigner* designer = sheet.designer();
    designer->useTemplate(QStringLiteral("neon"));
    ASSERT_TRUE(designer->savePreset(QStringLiteral(" Loud ")));
    ASSERT_TRUE(testing::waitUntil([&] { return settings.settings().cardPresets.size() == 1; }));
    EXPECT_EQ(CardPreset::tryParse(settings.settings().cardPresets.first())->name, QStringLiteral(" Loud "));
    designer->deletePreset(QStringLiteral(" Loud "));
    ASSERT_TRUE(testing::waitUntil([&] { return settings.settings().cardPresets.isEmpty(); }));
}

// The sheet in a real offscreen window: each group has its stable name and shows when its chip is chosen.
TEST_F(CardDesignerSheetTest, TheSheetShowsEveryGroupInAWindow)
{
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
            QUrl(QStringLiteral("qrc:/card_designer_sheet_test.qml")));
        std::unique_ptr<QObject> made(component.beginCreate(engine.rootContext()));
        ASSERT_TRUE(made) << component.errorString().toStdString();
        made->setProperty("composer", QVariant::fromValue(static_cast<QObject*>(&composer)));
        made->setProperty("settings", QVariant::fromValue(static_cast<QObject*>(&settings)));
        component.completeCreate();
        auto* window = qobject_cast<QQuickWindow*>(made.get());
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        auto* sheetObject = made->property("sheet").value<QObject*>();
        ASSERT_NE(sheetObject, nullptr);
        QMetaObject::invokeMethod(
            sheetObject, "openFor", Q_ARG(QVariant, QStringLiteral("text")), Q_ARG(QVariant, true));
        ASSERT_TRUE(testing::waitUntil([&] { return sheetObject->property("opened").toBool(); }));
        QQuickItem* root = window->contentItem();

        // The classic card: a layer group shows the "Start from" panel.
        QQuickItem* start = nullptr;
        QQuickItem* chip = itemNamed(root, QStringLiteral("card-designer-group-background"));
        ASSERT_NE(chip, nullptr);
        QMetaObject::invokeMethod(chip, "clicked");
        ASSERT_TRUE(testing::waitUntil([&] {
            start = itemNamed(root, QStringLiteral("card-designer-start"));
            return start && start->isVisible();
        }));
        QMetaObject::invokeMethod(start, "clicked");
        testing::drainEvents();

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
        for (const char* key : { "card-designer-undo", "card-designer-redo", "card-designer-done",
                 "card-designer-reset", "card-designer-preview", "card-margin", "card-designer-frame-story",
                 "card-anchor-center", "card-layout-element-0" })
            EXPECT_NE(itemNamed(root, QString::fromLatin1(key)), nullptr) << key;
        EXPECT_EQ(itemNamed(root, QStringLiteral("card-designer-default"))->isVisible(), false)
            << "no \"Use for new posts\" in the defaults";
        EXPECT_EQ(
            CardDesign::tryParse(settings.settings().textCardDesign), cardTemplates().first().design(CardKind::text));

        const QString folder = qEnvironmentVariable("PELMORA_SCREENSHOTS");
        if (!folder.isEmpty()) {
            EXPECT_TRUE(window->grabWindow().save(folder + QStringLiteral("/card-designer.png")));
        }
        QQuickItem* done = itemNamed(root, QStringLiteral("card-designer-done"));
        ASSERT_NE(done, nullptr);
        QMetaObject::invokeMethod(done, "tapped");
        ASSERT_TRUE(testing::waitUntil([&] { return !sheetObject->property("opened").toBool(); }));
        testing::drainEvents();
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(designerQmlWarnings().isEmpty()) << designerQmlWarnings().join(u'\n').toStdString();
}

// The words of a custom block take what the sheet's character button inserts, and the design keeps them.
TEST_F(CardDesignerSheetTest, TheWordsOfACustomBlockTakeWhatTheCharacterPanelInserts)
{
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
        QObject* designer = sheetObject->property("designer").value<QObject*>();
        ASSERT_NE(designer, nullptr);
        // The newspaper's masthead is a block of the person's own words.
        ASSERT_TRUE(QMetaObject::invokeMethod(designer, "useTemplate", Q_ARG(QString, QStringLiteral("newspaper"))));
        designer->setProperty("group", QStringLiteral("text"));
        designer->setProperty("block", 0);
        QQuickItem* root = window->contentItem();
        QQuickItem* words = nullptr;
        QQuickItem* button = nullptr;
        ASSERT_TRUE(testing::waitUntil([&] {
            words = itemNamed(root, QStringLiteral("card-block-text-0"));
            button = itemNamed(root, QStringLiteral("card-words-characters"));
            return words && words->isVisible() && button && button->isVisible();
        }));
        const QString before = words->property("text").toString();
        words->setProperty("cursorPosition", int(before.size()));
        const QString star = QStringLiteral("★");
        ASSERT_TRUE(EmojiTargets::instance()->insert(button, star));
        EXPECT_EQ(words->property("text").toString(), before + star);
        QVariant held;
        ASSERT_TRUE(QMetaObject::invokeMethod(
            designer, "value", Q_RETURN_ARG(QVariant, held), Q_ARG(QString, QStringLiteral("block.text"))));
        EXPECT_EQ(held.toString(), before + star);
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

TEST(CardDesignLabel, NamesWhatNewPostsStartWith)
{
    CardDesign unknown = cardTemplates().first().design(CardKind::text);
    unknown.templateId = QStringLiteral("gone");
    struct Row {
        Json stored;
        const char* label;
    };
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
