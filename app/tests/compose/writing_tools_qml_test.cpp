// The poll editor, the customize sheet's option rows and the versions panel in a real (offscreen)
// window: they load, bind their models and show what the models decide; a QML warning fails the test.
#include "quick_items.h"
#include "ui/compose/customize_sheet.h"
#include "ui/compose/emoji_targets.h"
#include "ui/compose/poll_editor.h"
#include "ui/compose/versions_panel.h"

#include "adapters/wordpress/wordpress_adapter.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/settings_notifier.h"

#include "composer_test_support.h"
#include "wait_for.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace pelmora {
namespace writing_tools_qml_test {

using namespace Qt::StringLiterals;

// The list is a function-local static because a Qt message handler is a plain function pointer and
// cannot reach the fixture. All tests in the process share it, so `SetUp` has to empty it.
QStringList& qmlWarnings()
{
    static QStringList warnings;
    return warnings;
}

// Keeps warnings and criticals of whatever origin, from QML or from C++; debug and info messages
// are dropped. Nothing is passed on to the previous handler, so a collected message is seen only
// when `TearDown` prints the list.
void collectQmlWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
        qmlWarnings().append(message);
}

// Holds one composer over two accounts, "p" and "wp", and a window that `load` fills with the tool
// under test. Any warning between `SetUp` and the end of `TearDown` fails the test, even when its
// own expectations hold.
class WritingToolsQml : public ::testing::Test {
protected:
    void SetUp() override
    {
        qmlWarnings().clear();
        previousHandler = qInstallMessageHandler(collectQmlWarnings);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));

        auto registry = std::make_shared<AdapterRegistry>();
        auto posts = std::make_shared<testing::TestAdapter>(u"posts"_s, u"Posts"_s);
        posts->desc.pollRules = PollRules {};
        posts->desc.text.limit = 30;
        registry->register_(posts);
        registry->register_(std::make_shared<WordPressAdapter>());
        world.registry = registry;
        world.accounts
            = { testing::composerAccount(u"p"_s, u"posts"_s), testing::composerAccount(u"wp"_s, u"wordpress"_s) };
        // The save callback is a coroutine that finishes at once, so changed settings live in
        // memory and are written nowhere.
        settings
            = std::make_unique<SettingsNotifier>(AppSettings {}, [](AppSettings) -> QCoro::Task<void> { co_return; });
        world.settings = settings->settings();
        composer = std::make_unique<ComposerNotifier>(world.sources());
        composer->selectAccounts({ u"p"_s, u"wp"_s });
        composer->setText(u"Tea or coffee?"_s);
        // The previews get plain pointers to the composer and the settings, so both must exist
        // before this line and outlive the previews.
        previews = std::make_unique<ComposerPreviewsNotifier>(
            composer.get(), testing::previewSourcesOver(world, settings.get()));
    }
    void TearDown() override
    {
        // The window goes while the collector is still installed, and the drained events let
        // deferred deletions run, so a binding that complains during teardown counts too. The
        // handler is restored before the check, so later messages no longer land in the list.
        window.reset();
        testing::drainEvents();
        qInstallMessageHandler(previousHandler);
        EXPECT_TRUE(qmlWarnings().isEmpty()) << qmlWarnings().join(u'\n').toStdString();
    }

    /// Loads `body` in a window; the item with id `tool` gets the test's composer and previews.
    QObject* load(const QByteArray& body)
    {
        QQmlComponent component(&engine);
        // The alias ties the window to the item with id `tool`: a `body` without that id makes
        // creation fail. `body` may hold further items beside it.
        component.setData(
            "import QtQuick\nimport Pelmora.Compose\nWindow {\n width: 900\n height: 800\n visible: true\n"
            " property alias tool: tool\n"
                + body + "\n}",
            QUrl(QStringLiteral("qrc:/writing_tools_qml_test.qml")));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        // This is an EXPECT because gtest's ASSERT macros need a function returning void. Callers
        // get null instead and must stop on it themselves.
        EXPECT_TRUE(window) << component.errorString().toStdString();
        if (!window)
            return nullptr;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The tool is reached through the window's alias and its model through the tool's `model`
        // property, so a tool without one cannot be loaded here.
        QObject* model = window->property("tool").value<QObject*>()->property("model").value<QObject*>();
        // The composer and previews arrive after the window is exposed, so the tool's bindings
        // have already run once without them. A warning from that first pass fails the test as
        // well.
        model->setProperty("composer", QVariant::fromValue(composer.get()));
        model->setProperty("previews", QVariant::fromValue(previews.get()));
        return model;
    }
    // Returns null when there is no such item and also finds hidden ones, so check the result or
    // wait on `shown` before dereferencing it.
    QQuickItem* find(const QString& name) const { return testing::findQuickItem(window->contentItem(), name); }
    // `isVisible` is the effective visibility: an item under a hidden parent counts as not shown.
    // Opacity and being scrolled out of view make no difference.
    bool shown(const QString& name) const
    {
        const QQuickItem* item = find(name);
        return item && item->isVisible();
    }

    // Members are destroyed in reverse order: window, engine, previews, composer, settings, world.
    // Moving one up can leave a pointer to something already gone.
    testing::ComposerWorld world;
    std::unique_ptr<SettingsNotifier> settings;
    std::unique_ptr<ComposerNotifier> composer;
    std::unique_ptr<ComposerPreviewsNotifier> previews;
    QtMessageHandler previousHandler = nullptr;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
};

TEST_F(WritingToolsQml, ThePollEditorShowsTheQuizAndStoresIt)
{
    // A failed load and a model of another type both give null here, so the next line covers both.
    auto* editor = qobject_cast<PollEditorModel*>(load("PollEditorSheet { id: tool }"));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(window->property("tool").value<QObject*>(), "openEditor"));
    ASSERT_TRUE(testing::waitUntil([&] { return shown(u"poll-answer-1"_s); }));
    // No answer has been written yet, so Done is not ready, and the composer holds no poll that
    // could be removed.
    EXPECT_FALSE(find(u"poll-editor-done"_s)->property("actionable").toBool());
    EXPECT_FALSE(shown(u"poll-editor-remove"_s));
    editor->setKind(int(PollEditorKind::quiz));
    editor->setAnswer(0, u"Tea"_s);
    editor->setAnswer(1, u"Coffee"_s);
    // Answers count from zero, so 1 marks "Coffee", the same index expected in the composer's poll
    // at the end.
    editor->setCorrect(1);
    ASSERT_TRUE(testing::waitUntil([&] { return shown(u"poll-correct-1"_s); }));
    EXPECT_EQ(find(u"poll-answer-0"_s)->property("text").toString(), u"Tea"_s);
    EXPECT_TRUE(find(u"poll-correct-1"_s)->property("checked").toBool());
    EXPECT_TRUE(find(u"poll-editor-done"_s)->property("actionable").toBool());
    EXPECT_TRUE(shown(u"poll-explanation"_s));
    // Emits the button's signal by name, without a pointer. The handlers run within the call, so
    // the composer's state can be read on the next line without waiting.
    ASSERT_TRUE(QMetaObject::invokeMethod(find(u"poll-editor-done"_s), "tapped"));
    ASSERT_TRUE(composer->state().poll);
    EXPECT_EQ(composer->state().poll->correctIndex, 1);
}

TEST_F(WritingToolsQml, TheCustomizeSheetShowsWordPressCategories)
{
    auto* sheet = qobject_cast<CustomizeSheetModel*>(load("CustomizeSheet { id: tool }"));
    ASSERT_NE(sheet, nullptr);
    // An untyped parameter of a QML function is a QVariant, so the account id is passed as one; a
    // plain QString argument would not match the method.
    ASSERT_TRUE(
        QMetaObject::invokeMethod(window->property("tool").value<QObject*>(), "openFor", Q_ARG(QVariant, u"wp"_s)));
    ASSERT_TRUE(testing::waitUntil([&] { return shown(u"customize-option-field-categories"_s); }));
    EXPECT_TRUE(shown(u"customize-options"_s));
    EXPECT_TRUE(shown(u"customize-remember"_s));
    EXPECT_FALSE(shown(u"customize-thumbnail"_s)) << "only YouTube has one";
    // The model names the option by its key, "categories", while the field carries the longer
    // object name.
    sheet->setOptionText(u"categories"_s, u"Travel"_s);
    EXPECT_EQ(find(u"customize-option-field-categories"_s)->property("text").toString(), u"Travel"_s);
}

TEST_F(WritingToolsQml, TheVersionsPanelOpensOneEditorPerNetwork)
{
    auto* panel = qobject_cast<VersionsPanelModel*>(
        load("DifferentiationPanel { id: tool; width: 700; model: VersionsPanelModel {} }"));
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(testing::waitUntil([&] { return shown(u"differentiation-closed"_s); }));
    // Uses `find`, not `shown`: the item must not exist at all, which is stricter than being
    // hidden.
    EXPECT_EQ(find(u"differentiation-close"_s), nullptr) << "the open panel's header is made when it opens";
    EXPECT_EQ(find(u"differentiation-reset-all"_s), nullptr);
    panel->differentiate();
    ASSERT_TRUE(testing::waitUntil([&] { return shown(u"version-field-p"_s) && shown(u"version-field-wp"_s); }));
    EXPECT_EQ(find(u"version-field-p"_s)->property("text").toString(), u"Tea or coffee?"_s);
    // Only "p" gets words of its own here. The field has no focus, so it must take over the
    // model's text.
    panel->setText(u"p"_s, u"Tea or coffee, Posts?"_s);
    ASSERT_TRUE(testing::waitUntil([&] {
        return find(u"version-field-p"_s)->property("text").toString() == u"Tea or coffee, Posts?"_s;
    })) << "an unfocused field follows its account's words";
    EXPECT_EQ(find(u"version-pill-p"_s)->property("label").toString(), u"Own version"_s);
    EXPECT_TRUE(shown(u"differentiation-reset-all"_s));

    // Closing with a version written asks first; "Discard versions" closes the panel.
    ASSERT_TRUE(QMetaObject::invokeMethod(find(u"differentiation-close"_s), "tapped"));
    QObject* question = nullptr;
    // `find` returns only items below the window's content item, so the dialog is looked up among
    // the window's child objects. `question` is assigned inside the wait and is not null once the
    // assertion holds.
    ASSERT_TRUE(testing::waitUntil([&] {
        question = window->findChild<QObject*>(u"confirm-dialog"_s);
        return question && question->property("opened").toBool();
    }));
    EXPECT_EQ(question->property("body").toString(), panel->discardText());
    ASSERT_TRUE(QMetaObject::invokeMethod(question, "answer", Q_ARG(QVariant, QVariant(true))));
    ASSERT_TRUE(testing::waitUntil([&] { return shown(u"differentiation-closed"_s); }));
    EXPECT_FALSE(panel->open());
    EXPECT_FALSE(shown(u"differentiation-reset-all"_s));
}

// The text of the row with `key` among the sheet's option rows.
QString optionText(const QObject* sheet, const QString& key)
{
    // A row may stand in either list; the main options are searched first and the first match
    // wins.
    for (const char* list : { "mainOptions", "moreOptions" }) {
        for (const QVariant& row : sheet->property(list).toList()) {
            if (row.toMap().value(u"key"_s).toString() == key)
                return row.toMap().value(u"text"_s).toString();
        }
    }
    // A missing row reads like an empty text. The caller expects at least the inserted character,
    // so a missing row still fails there.
    return {};
}

TEST_F(WritingToolsQml, EveryTextFieldTakesWhatTheCharacterPanelInserts)
{
    const QString wave = u"\U0001F44B"_s;
    const struct {
        const char* what;
        QByteArray qml;
        const char* open; ///< the tool's method that shows it, with the account where one is needed
        QString account;
        QString field;
        QString button; ///< the character button beside the fields; empty: the page's own
        // Reads the model or the composer, never the field, so a field that changes without
        // telling its model is caught.
        std::function<QString(QObject* model)> held; ///< what the model holds after the insertion
    } cases[] = {
        { "a poll answer", "PollEditorSheet { id: tool }", "openEditor", {}, u"poll-answer-1"_s, u"poll-characters"_s,
            [](QObject* m) { return m->property("answers").toList().value(1).toMap().value(u"text"_s).toString(); } },
        { "the quiz's explanation", "PollEditorSheet { id: tool }", "openEditor", {}, u"poll-explanation"_s,
            u"poll-characters"_s, [](QObject* m) { return m->property("explanation").toString(); } },
        { "the customize sheet's title", "CustomizeSheet { id: tool }", "openFor", u"wp"_s, u"customize-title"_s,
            u"customize-characters"_s, [](QObject* m) { return m->property("postTitle").toString(); } },
        { "the customize sheet's text", "CustomizeSheet { id: tool }", "openFor", u"wp"_s, u"customize-text"_s,
            u"customize-characters"_s, [](QObject* m) { return m->property("text").toString(); } },
        { "a text option of the customize sheet", "CustomizeSheet { id: tool }", "openFor", u"wp"_s,
            u"customize-option-field-categories"_s, u"customize-characters"_s,
            [](QObject* m) { return optionText(m, u"categories"_s); } },
        { "a network's own version",
            "DifferentiationPanel { id: tool; width: 700; model: VersionsPanelModel {} }\n Item { objectName: "
            "\"page-button\" }",
            nullptr, {}, u"version-field-p"_s, u"page-button"_s,
            [this](QObject*) {
                // No version, or one without a text, becomes an empty string, which cannot equal
                // the expected words.
                const PostOverrides* own = composer->state().overrides.find(u"p"_s);
                return own ? own->text.value_or(QString()) : QString();
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QObject* model = load(c.qml);
        ASSERT_NE(model, nullptr);
        QObject* tool = window->property("tool").value<QObject*>();
        // Three ways to open: a method without arguments, one that takes the account, or none for
        // the panel, whose `open` is null.
        if (c.open && c.account.isEmpty()) {
            ASSERT_TRUE(QMetaObject::invokeMethod(tool, c.open));
        } else if (c.open) {
            ASSERT_TRUE(QMetaObject::invokeMethod(tool, c.open, Q_ARG(QVariant, c.account)));
        }
        // The explanation field appears only for a quiz, and the version fields only after
        // `differentiate`, so the wait below would time out without these steps.
        if (c.field.startsWith(u"poll-explanation"))
            QMetaObject::invokeMethod(model, "setKind", Q_ARG(int, int(PollEditorKind::quiz)));
        if (c.field.startsWith(u"version-"))
            qobject_cast<VersionsPanelModel*>(model)->differentiate();
        ASSERT_TRUE(testing::waitUntil([&] { return shown(c.field) && find(c.button); }));
        QQuickItem* field = find(c.field);
        // `insert` is given the button and not the field, so focus and cursor position tell which
        // field is meant and where.
        field->forceActiveFocus();
        // The composer is shared by all cases, so the starting text is read, not assumed. With
        // "Tea or coffee?" the cursor goes to 14 and the result is 16 UTF-16 units long, as the
        // emoji takes two.
        const QString before = field->property("text").toString();
        field->setProperty("cursorPosition", int(before.size()));
        ASSERT_TRUE(EmojiTargets::instance()->insert(find(c.button), wave));
        EXPECT_EQ(field->property("text").toString(), before + wave);
        EXPECT_EQ(c.held(model), before + wave) << "the model learns the new text";
        // The old window and its deferred deletions are finished before the next case builds its
        // own.
        window.reset();
        testing::drainEvents();
    }
}

} // namespace writing_tools_qml_test
} // namespace pelmora
