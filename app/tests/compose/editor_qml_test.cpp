/*
 * Loads the editor's dialogs, toolbar, budget indicator and chip from QML into a real window and
 * operates them by property, signal, mouse and key. Each test passes a snippet to load, which
 * wraps it in a Window, and then finds controls by object name. The second fixture adds a
 * composer, previews and settings, and puts an EditorCardModel over them as the card. Checks then
 * run both ways: a click must reach the composer, and a change in the composer must reach the
 * screen. Bindings, popups and delegates may settle later, so many checks wait for a condition. A
 * message handler gathers warnings until the window is gone, and one left over fails the test.
 */
#include "quick_items.h"
#include "ui/compose/editor_card_model.h"

#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/settings_notifier.h"

#include "composer_test_support.h"
#include "wait_for.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace pelmora {
namespace editor_qml_test {

// QML's warnings (binding errors, type errors) of the running test.
QStringList& qmlWarnings()
{
    // Qt's message handler is a plain function without a context argument, so the list has to be
    // reachable from outside the fixture. It outlives a single test, which is why SetUp clears it.
    static QStringList warnings;
    return warnings;
}

// While installed, this takes the place of normal message output: warnings and critical messages
// are gathered, other types are dropped. Any Qt warning counts, not just those from QML.
void collectQmlWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
        qmlWarnings().append(message);
}

/// The editor card's controls in a real (offscreen) window; a QML warning fails the test.
class EditorQml : public ::testing::Test {
protected:
    void SetUp() override
    {
        qmlWarnings().clear();
        // The former handler is kept, because it has to be put back for the tests that follow.
        previousHandler = qInstallMessageHandler(collectQmlWarnings);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    void TearDown() override
    {
        // The window is destroyed while the handler is still collecting, so warnings raised during
        // teardown count as well. It also goes before the members of a derived fixture, which its
        // bindings may still refer to.
        window.reset();
        // Lets deletions and events that are still queued run before the handler is given back.
        testing::drainEvents();
        qInstallMessageHandler(previousHandler);
        EXPECT_TRUE(qmlWarnings().isEmpty()) << qmlWarnings().join(u'\n').toStdString();
    }

    // The body becomes the content of the Window, whose id is root, so a snippet can bind to
    // root.card. The assertions inside end this helper but not the calling test, which goes on to
    // the next line.
    void load(const QByteArray& body, QObject* card = nullptr)
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Pelmora.Compose\nWindow {\n id: root\n width: 900\n height: 700\n"
                          " visible: true\n property var card: null\n"
                + body + "\n}",
            QUrl(QStringLiteral("qrc:/editor_qml_test.qml")));
        // The card goes in as an initial property, so it is already set when the bindings are
        // first evaluated. Set afterwards, a binding such as root.card would first read null and
        // could raise a warning.
        QVariantMap initial;
        if (card)
            initial.insert(QStringLiteral("card"), QVariant::fromValue(card));
        // The cast gives null both when creation fails and when the root is no window; the
        // assertion then prints the component's errors.
        window.reset(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(initial)));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        // Mouse and key events as well as popups need a window that is actually on show.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    /// Searched through the visual tree, popups included: they stand in the window's overlay.
    QQuickItem* find(const QString& name) const { return testing::findQuickItem(window->contentItem(), name); }
    // Looks through the object tree and not the visual one. A dialog is a popup and no visual
    // item, so find would miss it while this reaches it.
    QObject* object(const QString& name) const { return window->findChild<QObject*>(name); }
    // A missing item and a hidden one both give false. Where the difference matters, the tests
    // compare the result of find with null.
    bool shown(const QString& name) const
    {
        const QQuickItem* item = find(name);
        return item && item->isVisible();
    }
    // For a missing item the answer is a marker with its name, so a failed comparison tells which
    // control was not there.
    QString textOf(const QString& name) const
    {
        const QQuickItem* item = find(name);
        return item ? item->property("text").toString() : QStringLiteral("<missing ") + name + QStringLiteral(">");
    }
    bool anyText(const QString& text) const { return hasText(window->contentItem(), text); }
    // Goes depth first through the items and wants the exact text on a visible one. A hidden
    // parent needs no special case, since Qt Quick reports its children as not visible too.
    static bool hasText(QQuickItem* item, const QString& text)
    {
        if (item->isVisible() && item->property("text").toString() == text)
            return true;
        const auto children = item->childItems();
        return std::any_of(children.cbegin(), children.cend(), [&](QQuickItem* c) { return hasText(c, text); });
    }
    // Waits for opened, not just visible, so that a test does not act on a dialog that is still
    // coming in.
    void open(QObject* dialog)
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(dialog, "open"));
        ASSERT_TRUE(testing::waitUntil([dialog] { return dialog->property("opened").toBool(); }));
    }
    // Sets the property directly. The control's handlers for a changed text still run, but no key
    // events are sent, so key handling is not covered by this.
    void setText(const QString& field, const QString& text)
    {
        QQuickItem* item = find(field);
        ASSERT_NE(item, nullptr) << field.toStdString();
        item->setProperty("text", text);
    }
    void click(const QString& name)
    {
        // A frame drawn now lays out what changed since the last one, so the tap lands where the item is.
        (void)window->grabWindow();
        QQuickItem* item = find(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        // The centre is turned from the item's own coordinates into those of the scene, which is
        // what the mouse event is given.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    // Emits the control's tapped signal itself, without a mouse. It works wherever the control
    // lies, so it proves what a tap leads to but not that a pointer can reach it; click is there
    // for that.
    void press(const QString& name)
    {
        QQuickItem* item = find(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        ASSERT_TRUE(QMetaObject::invokeMethod(item, "tapped"));
    }

    QtMessageHandler previousHandler = nullptr;
    // Declared before the window, so that the engine outlives it if the window is still there when
    // the fixture is destroyed.
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
};

TEST_F(EditorQml, TheLinkDialogChecksAsThePersonTypes)
{
    load("LinkDialog { objectName: \"dialog\"; link: \"\" }");
    QObject* dialog = object(QStringLiteral("dialog"));
    ASSERT_NE(dialog, nullptr);
    // The signal is declared in QML and has no C++ member to point at, so the spy needs the
    // signature as a string.
    QSignalSpy answered(dialog, SIGNAL(answered(QString)));
    QSignalSpy dismissed(dialog, SIGNAL(dismissed()));
    open(dialog);
    EXPECT_TRUE(anyText(QStringLiteral("Add a link")));
    EXPECT_TRUE(anyText(QStringLiteral("Lemmy, Facebook and LinkedIn use it as the post's link. Everywhere else it is "
                                       "added to the text if it is not there yet.")));
    EXPECT_FALSE(shown(QStringLiteral("link-dialog-remove"))) << "no link to remove";
    // The save button starts usable with an empty field, as saving it is how a person states that
    // there is no link.
    EXPECT_TRUE(find(QStringLiteral("link-dialog-save"))->property("actionable").toBool())
        << "the empty text means no link";

    // Three ways to be refused: a bare word, a word with a path but no domain, and a full address
    // with a scheme other than the web's.
    for (const QString& bad :
        { QStringLiteral("word"), QStringLiteral("word/with/path"), QStringLiteral("ftp://files.example.com") }) {
        setText(QStringLiteral("link-dialog-field"), bad);
        EXPECT_FALSE(find(QStringLiteral("link-dialog-save"))->property("actionable").toBool()) << bad.toStdString();
        EXPECT_TRUE(shown(QStringLiteral("link-dialog-error")));
        EXPECT_EQ(textOf(QStringLiteral("link-dialog-error")), QStringLiteral("That does not look like a web address"));
    }
    // Typed without a scheme and with a capital. The error gives way to the host in lower case,
    // and the answer further down carries the completed address.
    setText(QStringLiteral("link-dialog-field"), QStringLiteral("Example.com/story"));
    EXPECT_TRUE(find(QStringLiteral("link-dialog-save"))->property("actionable").toBool());
    EXPECT_FALSE(shown(QStringLiteral("link-dialog-error")));
    EXPECT_TRUE(shown(QStringLiteral("link-dialog-host")));
    EXPECT_EQ(textOf(QStringLiteral("link-dialog-host-text")), QStringLiteral("example.com"));
    press(QStringLiteral("link-dialog-save"));
    ASSERT_EQ(answered.count(), 1);
    EXPECT_EQ(answered.at(0).at(0).toString(), QStringLiteral("https://example.com/story"));
    // Closing takes a moment and could itself raise dismissed. Waiting until the dialog is gone
    // makes the count of 0 mean that a saved answer is not reported as a dismissal too.
    ASSERT_TRUE(testing::waitUntil([dialog] { return !dialog->property("visible").toBool(); }));
    EXPECT_EQ(dismissed.count(), 0);
}

TEST_F(EditorQml, TheLinkDialogRemovesOrIsDismissed)
{
    load("LinkDialog { objectName: \"dialog\"; link: \"https://example.com/a\"; compact: true }");
    QObject* dialog = object(QStringLiteral("dialog"));
    QSignalSpy answered(dialog, SIGNAL(answered(QString)));
    QSignalSpy dismissed(dialog, SIGNAL(dismissed()));
    open(dialog);
    EXPECT_TRUE(dialog->property("sheet").toBool()) << "a bottom sheet on compact windows";
    EXPECT_EQ(find(QStringLiteral("link-dialog-field"))->property("text").toString(),
        QStringLiteral("https://example.com/a"));
    ASSERT_TRUE(shown(QStringLiteral("link-dialog-remove")));
    EXPECT_EQ(textOf(QStringLiteral("link-dialog-remove")), QStringLiteral("Remove"));
    press(QStringLiteral("link-dialog-cancel"));
    // Cancelling gives dismissed and no answer, so the caller can tell it apart from a link that
    // was removed.
    ASSERT_TRUE(testing::waitUntil([&] { return dismissed.count() == 1; }));
    EXPECT_EQ(answered.count(), 0);

    // The same dialog is opened a second time, so it must also work after having been closed once.
    open(dialog);
    press(QStringLiteral("link-dialog-remove"));
    ASSERT_EQ(answered.count(), 1);
    // Removing is answered with an empty string, the same form an empty field has when it is
    // saved.
    EXPECT_EQ(answered.at(0).at(0).toString(), QString());
}

TEST_F(EditorQml, EscapeClosesADialogOnlyWhileNothingTypedWouldBeLost)
{
    load("LinkDialog { objectName: \"dialog\"; link: \"https://example.com/a\" }\n"
         "TagsDialog { objectName: \"tags\"; tags: [\"kept\"] }");
    QObject* dialog = object(QStringLiteral("dialog"));
    QSignalSpy dismissed(dialog, SIGNAL(dismissed()));
    open(dialog);
    // The field still holds the link the dialog was opened with, so nothing would be lost.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(testing::waitUntil([&] { return dismissed.count() == 1; })) << "nothing typed: Escape closes it";

    open(dialog);
    setText(QStringLiteral("link-dialog-field"), QStringLiteral("https://example.com/typed"));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    // Gives a close that was wrongly begun the time to take effect; checking at once could pass
    // too early.
    testing::drainEvents();
    EXPECT_TRUE(dialog->property("opened").toBool()) << "Escape keeps what was typed";
    EXPECT_EQ(textOf(QStringLiteral("link-dialog-field")), QStringLiteral("https://example.com/typed"));
    press(QStringLiteral("link-dialog-cancel"));
    ASSERT_TRUE(testing::waitUntil([&] { return dismissed.count() == 2; })) << "its own Cancel still closes it";

    QObject* tags = object(QStringLiteral("tags"));
    QSignalSpy tagsDismissed(tags, SIGNAL(dismissed()));
    open(tags);
    // Text in the field that is not yet a tag counts as a change, although the list of tags is
    // still as it was.
    setText(QStringLiteral("tags-dialog-field"), QStringLiteral("half"));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    testing::drainEvents();
    EXPECT_TRUE(tags->property("opened").toBool()) << "a tag being typed";
    // Emptying the field first leaves the removed chip as the single difference, so the next
    // Escape tests that case by itself.
    setText(QStringLiteral("tags-dialog-field"), QString());
    press(QStringLiteral("tags-dialog-chip-remove-0"));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    testing::drainEvents();
    EXPECT_TRUE(tags->property("opened").toBool()) << "a removed tag";
    press(QStringLiteral("tags-dialog-cancel"));
    ASSERT_TRUE(testing::waitUntil([&] { return tagsDismissed.count() == 1; }));
}

TEST_F(EditorQml, TheTagsDialogCommitsAndSaves)
{
    load("TagsDialog { objectName: \"dialog\"; tags: [\"kept\"] }");
    QObject* dialog = object(QStringLiteral("dialog"));
    // The answer is a QML value and arrives as a QVariant, which is turned into a string list when
    // read.
    QSignalSpy answered(dialog, SIGNAL(answered(QVariant)));
    QSignalSpy dismissed(dialog, SIGNAL(dismissed()));
    open(dialog);
    EXPECT_TRUE(anyText(QStringLiteral("Hashtags")));
    EXPECT_TRUE(
        anyText(QStringLiteral("Added to the end of the post, or sent as tags where the platform has a tags field.")));
    EXPECT_EQ(find(QStringLiteral("tags-dialog-field"))->property("placeholderText").toString(),
        QStringLiteral("Type a tag and press Enter"));

    // The trailing space ends the tag: all three leading hashes are stripped, the chip reads #word
    // and the field is empty for the next one.
    setText(QStringLiteral("tags-dialog-field"), QStringLiteral("###word "));
    EXPECT_EQ(find(QStringLiteral("tags-dialog-field"))->property("text").toString(), QString())
        << "a space commits at once";
    EXPECT_TRUE(anyText(QStringLiteral("#word")));
    // Saving commits what is still in the field. Word and WORD equal the present word when case is
    // ignored, so its first spelling stays and just other is added, after kept.
    setText(QStringLiteral("tags-dialog-field"), QStringLiteral("#Word, WORD, other"));
    press(QStringLiteral("tags-dialog-save"));
    ASSERT_EQ(answered.count(), 1);
    EXPECT_EQ(answered.at(0).at(0).toStringList(),
        (QStringList { QStringLiteral("kept"), QStringLiteral("word"), QStringLiteral("other") }));

    // Removing a chip and cancelling changes nothing.
    open(dialog);
    // Reopening starts again from the tags property, which still holds the one tag kept although
    // three were answered. That is why removing a single chip shows the empty text.
    press(QStringLiteral("tags-dialog-chip-remove-0"));
    EXPECT_TRUE(shown(QStringLiteral("tags-dialog-empty")));
    EXPECT_EQ(textOf(QStringLiteral("tags-dialog-empty")), QStringLiteral("No hashtags yet"));
    press(QStringLiteral("tags-dialog-cancel"));
    ASSERT_TRUE(testing::waitUntil([&] { return dismissed.count() == 1; }));
    // The count is still the one from the save above, so cancelling sent no second answer.
    EXPECT_EQ(answered.count(), 1);
}

// Puts a real model behind the QML. The base TearDown closes the window before these members are
// destroyed, so no binding is left reading a card that has gone.
class EditorQmlWithComposer : public EditorQml {
protected:
    void SetUp() override
    {
        // Comes first, so that the message handler already listens while the notifiers and the
        // model are built.
        EditorQml::SetUp();
        auto micro = std::make_shared<testing::TestAdapter>(QStringLiteral("text"), QStringLiteral("Micro"));
        // The limit of 20 is the one rule set on this network. With no title, content warning or
        // polls, those buttons are absent unless a test opens their row.
        micro->desc.text.limit = 20;
        world.registry = std::make_shared<AdapterRegistry>();
        world.registry->register_(micro);
        world.accounts = { testing::composerAccount(QStringLiteral("t"), QStringLiteral("text")) };
        // The toolbar's card button shows with text cards switched on (they are off by default).
        AppSettings start;
        start.textCards = true;
        settings = std::make_unique<SettingsNotifier>(start, [](AppSettings) -> QCoro::Task<void> { co_return; });
        world.settings = settings->settings();
        composer = std::make_unique<ComposerNotifier>(world.sources());
        // The network is registered but not chosen; the budget tests choose it when they need a
        // limit.
        composer->selectAccounts({});
        previews = std::make_unique<ComposerPreviewsNotifier>(
            composer.get(), testing::previewSourcesOver(world, settings.get()));
        card = std::make_unique<EditorCardModel>(composer.get(), previews.get(), settings.get());
        // The setting above is not enough: the button also needs a build that can make text cards.
        card->setBuiltFeatures(BuiltFeatures::everything());
    }
    testing::ComposerWorld world;
    std::unique_ptr<SettingsNotifier> settings;
    std::unique_ptr<ComposerNotifier> composer;
    std::unique_ptr<ComposerPreviewsNotifier> previews;
    std::unique_ptr<EditorCardModel> card;
};

TEST_F(EditorQmlWithComposer, TheToolbarShowsTheModelsButtonsAndActs)
{
    load("EditorToolbar { objectName: \"toolbar\"; width: 900; card: root.card }", card.get());
    QObject* toolbar = object(QStringLiteral("toolbar"));
    ASSERT_NE(toolbar, nullptr);
    QSignalSpy link(card.get(), &EditorCardModel::linkRequested);
    // No network is chosen, so these seven are the buttons that need no support from one.
    for (const QString& key : { QStringLiteral("editor-toolbar-media"), QStringLiteral("editor-toolbar-characters"),
             QStringLiteral("editor-toolbar-document"), QStringLiteral("editor-toolbar-link"),
             QStringLiteral("editor-toolbar-tags"), QStringLiteral("text-card-every-network"),
             QStringLiteral("editor-toolbar-visibility") })
        EXPECT_TRUE(shown(key)) << key.toStdString();
    EXPECT_EQ(find(QStringLiteral("editor-toolbar-media"))->property("size").toReal(), 38.0);
    EXPECT_EQ(find(QStringLiteral("text-card-every-network"))->property("tooltip").toString(),
        QStringLiteral("Use the text card on every network"));
    // A real click, so the button must lie where it is drawn and take the pointer. The choice is
    // read back from the composer first, then the button and its tooltip are followed on the
    // screen.
    click(QStringLiteral("text-card-every-network"));
    EXPECT_EQ(composer->state().textCardEveryNetwork, std::optional<bool>(true));
    ASSERT_TRUE(testing::waitUntil(
        [this] { return find(QStringLiteral("text-card-every-network"))->property("active").toBool(); }));
    EXPECT_EQ(find(QStringLiteral("text-card-every-network"))->property("tooltip").toString(),
        QStringLiteral(
            "The text card goes to every network that takes images: click to use it only where an image is needed"));

    // The open warning row keeps its button; pressing it closes the row and the button goes with it.
    EXPECT_EQ(find(QStringLiteral("editor-toolbar-content-warning")), nullptr) << "no network takes a content warning";
    // Opened from C++, not by a button, since without a network that takes warnings the button is
    // not there until the row is open.
    card->setWarningOpen(true);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("editor-toolbar-content-warning")); }));
    EXPECT_TRUE(find(QStringLiteral("editor-toolbar-content-warning"))->property("active").toBool());
    QSignalSpy warning(card.get(), &EditorCardModel::contentWarningToggled);
    click(QStringLiteral("editor-toolbar-content-warning"));
    EXPECT_EQ(warning.count(), 1);
    EXPECT_FALSE(card->warningOpen());
    // Waits for the item to be gone and not just hidden: the model takes out the row, and the view
    // removes its delegate later.
    ASSERT_TRUE(
        testing::waitUntil([this] { return find(QStringLiteral("editor-toolbar-content-warning")) == nullptr; }));
    click(QStringLiteral("editor-toolbar-link"));
    EXPECT_EQ(link.count(), 1);
    EXPECT_EQ(find(QStringLiteral("editor-toolbar-visibility"))->property("tooltip").toString(),
        QStringLiteral("Visibility: Public"));
    EXPECT_TRUE(shown(QStringLiteral("visibility-label")));
    EXPECT_FALSE(shown(QStringLiteral("budget-indicator"))) << "no limited network";

    click(QStringLiteral("editor-toolbar-visibility"));
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("visibility-unlisted")); }));
    EXPECT_TRUE(anyText(QStringLiteral("Public, but kept out of feeds and search where supported")));
    EXPECT_TRUE(anyText(QStringLiteral("Only you / mentioned people, where supported")));
    EXPECT_EQ(find(QStringLiteral("visibility-unlisted"))->height(), 48.0);
    click(QStringLiteral("visibility-followers"));
    EXPECT_EQ(composer->state().visibility, Visibility::followers);
    // The menu has to be gone entirely before the next click on the button; a popup that is still
    // open could take that click for itself.
    ASSERT_TRUE(testing::waitUntil(
        [this] { return !shown(QStringLiteral("visibility-menu")) && !shown(QStringLiteral("visibility-unlisted")); }));
    ASSERT_TRUE(testing::waitUntil([this] {
        // The tooltip is looked up anew on each try, so a delegate that was replaced in the
        // meantime does no harm.
        return find(QStringLiteral("editor-toolbar-visibility"))->property("tooltip").toString()
            == QStringLiteral("Visibility: Followers only");
    }));

    // The keyboard starts on the current value: one step down from "followers" is "private".
    click(QStringLiteral("editor-toolbar-visibility"));
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("visibility-private")); }));
    // Private is reached in one step because it comes right after followers. Had the keyboard
    // started at the top of the list, the same keys would have chosen unlisted.
    QTest::keyClick(window.get(), Qt::Key_Down);
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_EQ(composer->state().visibility, Visibility::private_);

    composer->addMedia({ testing::composerMedia(QStringLiteral("photo")) });
    // The composer changes at once but the delegate leaves later, so the check waits.
    ASSERT_TRUE(testing::waitUntil([this] { return !shown(QStringLiteral("text-card-every-network")); }));
    EXPECT_EQ(find(QStringLiteral("editor-toolbar-media"))->property("badge").toString(), QStringLiteral("1"));

    window->setProperty("width", 500);
    // Compact is set on the toolbar by the test; narrowing the window alone is not relied on to do
    // it.
    toolbar->setProperty("compact", true);
    EXPECT_EQ(find(QStringLiteral("editor-toolbar-media"))->property("size").toReal(), 34.0);
    EXPECT_FALSE(shown(QStringLiteral("visibility-label"))) << "compact windows show the icon and chevron only";
    EXPECT_TRUE(shown(QStringLiteral("visibility-chevron")));
}

TEST_F(EditorQmlWithComposer, TheBudgetIndicatorAndTheChip)
{
    load("Column { BudgetIndicator { objectName: \"budget\"; card: root.card }\n"
         " MetaChip { objectName: \"chip\"; icon: \"link\"; label: \"example.com/a\" } }",
        card.get());
    // No network is chosen yet, so there is no limit and no indicator to show.
    EXPECT_FALSE(shown(QStringLiteral("budget")));
    composer->selectAccounts({ QStringLiteral("t") });
    // 12 of 20 characters are used, which gives the 8 left in the label and in the tooltip.
    composer->setText(QStringLiteral("twelve chars"));
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("budget")); }));
    EXPECT_EQ(textOf(QStringLiteral("budget-label")), QStringLiteral("Micro · 8 left"));
    EXPECT_EQ(find(QStringLiteral("budget-ring"))->property("limit").toInt(), 20);
    EXPECT_EQ(card->budgetTooltip(), QStringLiteral("Micro: 8 of 20 left"));
    // The label goes in compact form, yet the figures stay available through the tooltip.
    find(QStringLiteral("budget"))->setProperty("compact", true);
    EXPECT_FALSE(shown(QStringLiteral("budget-label"))) << "compact windows show the ring alone";
    EXPECT_EQ(textOf(QStringLiteral("meta-chip-label")), QStringLiteral("example.com/a"));
    QObject* chip = object(QStringLiteral("chip"));
    QSignalSpy removed(chip, SIGNAL(removed()));
    // The chip reports the press and does no removing itself; whoever places it must act on the
    // signal.
    press(QStringLiteral("meta-chip-remove"));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(find(QStringLiteral("meta-chip-remove"))->property("tooltip").toString(), QStringLiteral("Remove"));
}

TEST_F(EditorQmlWithComposer, TheModelIsMadeInQmlFromTheApplicationsNotifiers)
{
    QQmlComponent component(&engine);
    // The sources are untyped properties that the model's typed ones bind to, as a page of the
    // application would do it. The alias makes the inner model readable from C++.
    component.setData("import QtQuick\nimport Pelmora.State\nimport Pelmora.Compose\nItem {\n"
                      " property var composerSource\n property var previewsSource\n property var settingsSource\n"
                      " property alias model: model\n EditorCardModel { id: model; files: AppState.composerFiles;"
                      " composer: composerSource; previews: previewsSource; settings: settingsSource } }",
        QUrl(QStringLiteral("qrc:/editor_qml_model_test.qml")));
    // The root is local to the test, so it and the model inside are destroyed before the fixture's
    // notifiers that they point to.
    std::unique_ptr<QObject> root(component.createWithInitialProperties(
        { { QStringLiteral("composerSource"), QVariant::fromValue(composer.get()) },
            { QStringLiteral("previewsSource"), QVariant::fromValue(previews.get()) },
            { QStringLiteral("settingsSource"), QVariant::fromValue(settings.get()) } }));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    // A wrong type gives null here, which the next line catches before the pointer is used.
    auto* model = qvariant_cast<EditorCardModel*>(root->property("model"));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->composer(), composer.get());
    EXPECT_EQ(model->previews(), previews.get());
    EXPECT_EQ(model->settings(), settings.get());
    // The composer is changed from C++ after the model was made, so the label can be right only if
    // the model followed its notifiers. The text has 5 characters, leaving 15 of 20.
    composer->selectAccounts({ QStringLiteral("t") });
    composer->setText(QStringLiteral("five!"));
    // Read by name through the meta-object, the way QML reads it, which also proves that the
    // property is exposed there.
    EXPECT_EQ(root->property("model").value<QObject*>()->property("budgetLabel").toString(),
        QStringLiteral("Micro · 15 left"));
}

} // namespace editor_qml_test
} // namespace pelmora
