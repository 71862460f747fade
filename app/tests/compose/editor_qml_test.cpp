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

void qml_register_types_Pelmora_FrameEffects();
void qml_register_types_Pelmora_Shell();
void qml_register_types_Pelmora_Widgets();
void qml_register_types_Pelmora_Theme();
void qml_register_types_Pelmora_State();
void qml_register_types_Pelmora_Compose();

namespace pelmora {
namespace editor_qml_test {

using namespace Qt::Literals::StringLiterals;

// QML's warnings (binding errors, type errors) of the running test.
QStringList& qmlWarnings()
{
    static QStringList warnings;
    return warnings;
}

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
        previousHandler = qInstallMessageHandler(collectQmlWarnings);
        qml_register_types_Pelmora_FrameEffects();
        qml_register_types_Pelmora_Shell();
        qml_register_types_Pelmora_Widgets();
        qml_register_types_Pelmora_Theme();
        qml_register_types_Pelmora_State();
        qml_register_types_Pelmora_Compose();
        engine.addImportPath(u"qrc:/qt/qml"_s);
    }
    void TearDown() override
    {
        window.reset();
        testing::drainEvents();
        qInstallMessageHandler(previousHandler);
        EXPECT_TRUE(qmlWarnings().isEmpty()) << qmlWarnings().join(u'\n').toStdString();
    }

    void load(const QByteArray& body, QObject* card = nullptr)
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Pelmora.Compose\nWindow {\n id: root\n width: 900\n height: 700\n"
                          " visible: true\n property var card: null\n"
                + body + "\n}",
            QUrl(u"qrc:/editor_qml_test.qml"_s));
        QVariantMap initial;
        if (card)
            initial.insert(u"card"_s, QVariant::fromValue(card));
        window.reset(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(initial)));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    /// Searched through the visual tree, popups included: they stand in the window's overlay.
    QQuickItem* find(const QString& name) const { return testing::findQuickItem(window->contentItem(), name); }
    QObject* object(const QString& name) const { return window->findChild<QObject*>(name); }
    bool shown(const QString& name) const
    {
        const QQuickItem* item = find(name);
        return item && item->isVisible();
    }
    QString textOf(const QString& name) const
    {
        const QQuickItem* item = find(name);
        return item ? item->property("text").toString() : u"<missing "_s + name + u">"_s;
    }
    bool anyText(const QString& text) const { return hasText(window->contentItem(), text); }
    static bool hasText(QQuickItem* item, const QString& text)
    {
        if (item->isVisible() && item->property("text").toString() == text)
            return true;
        const auto children = item->childItems();
        return std::any_of(children.cbegin(), children.cend(), [&](QQuickItem* c) { return hasText(c, text); });
    }
    void open(QObject* dialog)
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(dialog, "open"));
        ASSERT_TRUE(testing::waitUntil([dialog] { return dialog->property("opened").toBool(); }));
    }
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
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    void press(const QString& name)
    {
        QQuickItem* item = find(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        ASSERT_TRUE(QMetaObject::invokeMethod(item, "tapped"));
    }

    QtMessageHandler previousHandler = nullptr;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
};

TEST_F(EditorQml, TheLinkDialogChecksAsThePersonTypes)
{
    load("LinkDialog { objectName: \"dialog\"; link: \"\" }");
    QObject* dialog = object(u"dialog"_s);
    ASSERT_NE(dialog, nullptr);
    QSignalSpy answered(dialog, SIGNAL(answered(QString)));
    QSignalSpy dismissed(dialog, SIGNAL(dismissed()));
    open(dialog);
    EXPECT_TRUE(anyText(u"Add a link"_s));
    EXPECT_TRUE(anyText(
        u"Reddit, Pinterest, Lemmy and blogs use it as the post's link. Everywhere else it is added to the text if it is not there yet."_s));
    EXPECT_FALSE(shown(u"link-dialog-remove"_s)) << "no link to remove";
    EXPECT_TRUE(find(u"link-dialog-save"_s)->property("actionable").toBool()) << "the empty text means no link";

    for (const QString& bad : { u"word"_s, u"word/with/path"_s, u"ftp://files.example.com"_s }) {
        setText(u"link-dialog-field"_s, bad);
        EXPECT_FALSE(find(u"link-dialog-save"_s)->property("actionable").toBool()) << bad.toStdString();
        EXPECT_TRUE(shown(u"link-dialog-error"_s));
        EXPECT_EQ(textOf(u"link-dialog-error"_s), u"That does not look like a web address"_s);
    }
    setText(u"link-dialog-field"_s, u"Example.com/story"_s);
    EXPECT_TRUE(find(u"link-dialog-save"_s)->property("actionable").toBool());
    EXPECT_FALSE(shown(u"link-dialog-error"_s));
    EXPECT_TRUE(shown(u"link-dialog-host"_s));
    EXPECT_EQ(textOf(u"link-dialog-host-text"_s), u"example.com"_s);
    press(u"link-dialog-save"_s);
    ASSERT_EQ(answered.count(), 1);
    EXPECT_EQ(answered.at(0).at(0).toString(), u"https://example.com/story"_s);
    ASSERT_TRUE(testing::waitUntil([dialog] { return !dialog->property("visible").toBool(); }));
    EXPECT_EQ(dismissed.count(), 0);
}

TEST_F(EditorQml, TheLinkDialogRemovesOrIsDismissed)
{
    load("LinkDialog { objectName: \"dialog\"; link: \"https://example.com/a\"; compact: true }");
    QObject* dialog = object(u"dialog"_s);
    QSignalSpy answered(dialog, SIGNAL(answered(QString)));
    QSignalSpy dismissed(dialog, SIGNAL(dismissed()));
    open(dialog);
    EXPECT_TRUE(dialog->property("sheet").toBool()) << "a bottom sheet on compact windows";
    EXPECT_EQ(find(u"link-dialog-field"_s)->property("text").toString(), u"https://example.com/a"_s);
    ASSERT_TRUE(shown(u"link-dialog-remove"_s));
    EXPECT_EQ(textOf(u"link-dialog-remove"_s), u"Remove"_s);
    press(u"link-dialog-cancel"_s);
    ASSERT_TRUE(testing::waitUntil([&] { return dismissed.count() == 1; }));
    EXPECT_EQ(answered.count(), 0);

    open(dialog);
    press(u"link-dialog-remove"_s);
    ASSERT_EQ(answered.count(), 1);
    EXPECT_EQ(answered.at(0).at(0).toString(), QString());
}

TEST_F(EditorQml, TheTagsDialogCommitsAndSaves)
{
    load("TagsDialog { objectName: \"dialog\"; tags: [\"kept\"] }");
    QObject* dialog = object(u"dialog"_s);
    QSignalSpy answered(dialog, SIGNAL(answered(QVariant)));
    QSignalSpy dismissed(dialog, SIGNAL(dismissed()));
    open(dialog);
    EXPECT_TRUE(anyText(u"Hashtags"_s));
    EXPECT_TRUE(anyText(
        u"Added to the end of the post, or sent as tags where the platform has a tags field (YouTube, Tumblr, blogs)."_s));
    EXPECT_EQ(find(u"tags-dialog-field"_s)->property("placeholderText").toString(), u"Type a tag and press Enter"_s);

    setText(u"tags-dialog-field"_s, u"###word "_s);
    EXPECT_EQ(find(u"tags-dialog-field"_s)->property("text").toString(), QString()) << "a space commits at once";
    EXPECT_TRUE(anyText(u"#word"_s));
    setText(u"tags-dialog-field"_s, u"#Word, WORD, other"_s);
    press(u"tags-dialog-save"_s);
    ASSERT_EQ(answered.count(), 1);
    EXPECT_EQ(answered.at(0).at(0).toStringList(), (QStringList { u"kept"_s, u"word"_s, u"other"_s }));

    // Removing a chip and cancelling changes nothing.
    open(dialog);
    press(u"tags-dialog-chip-remove-0"_s);
    EXPECT_TRUE(shown(u"tags-dialog-empty"_s));
    EXPECT_EQ(textOf(u"tags-dialog-empty"_s), u"No hashtags yet"_s);
    press(u"tags-dialog-cancel"_s);
    ASSERT_TRUE(testing::waitUntil([&] { return dismissed.count() == 1; }));
    EXPECT_EQ(answered.count(), 1);
}

class EditorQmlWithComposer : public EditorQml {
protected:
    void SetUp() override
    {
        EditorQml::SetUp();
        auto micro = std::make_shared<testing::TestAdapter>(u"text"_s, u"Micro"_s);
        micro->desc.text.limit = 20;
        world.registry = std::make_shared<AdapterRegistry>();
        world.registry->register_(micro);
        world.accounts = { testing::composerAccount(u"t"_s, u"text"_s) };
        settings
            = std::make_unique<SettingsNotifier>(AppSettings {}, [](AppSettings) -> QCoro::Task<void> { co_return; });
        world.settings = settings->settings();
        composer = std::make_unique<ComposerNotifier>(world.sources());
        composer->selectAccounts({});
        previews = std::make_unique<ComposerPreviewsNotifier>(
            composer.get(), testing::previewSourcesOver(world, settings.get()));
        card = std::make_unique<EditorCardModel>(composer.get(), previews.get(), settings.get());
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
    QObject* toolbar = object(u"toolbar"_s);
    ASSERT_NE(toolbar, nullptr);
    QSignalSpy link(toolbar, SIGNAL(linkRequested()));
    for (const QString& key : { u"editor-toolbar-media"_s, u"editor-toolbar-characters"_s, u"editor-toolbar-document"_s,
             u"editor-toolbar-link"_s, u"editor-toolbar-tags"_s, u"text-card-every-network"_s,
             u"editor-toolbar-visibility"_s })
        EXPECT_TRUE(shown(key)) << key.toStdString();
    EXPECT_EQ(find(u"editor-toolbar-media"_s)->property("size").toReal(), 38.0);
    EXPECT_EQ(
        find(u"text-card-every-network"_s)->property("tooltip").toString(), u"Use the text card on every network"_s);
    click(u"text-card-every-network"_s);
    EXPECT_EQ(composer->state().textCardEveryNetwork, std::optional<bool>(true));
    ASSERT_TRUE(testing::waitUntil([this] { return find(u"text-card-every-network"_s)->property("active").toBool(); }));
    EXPECT_EQ(find(u"text-card-every-network"_s)->property("tooltip").toString(),
        u"The text card goes to every network that takes images: tap to use it only where an image is needed"_s);

    // The open warning row keeps its button; pressing it closes the row and the button goes with it.
    EXPECT_EQ(find(u"editor-toolbar-content-warning"_s), nullptr) << "no network takes a content warning";
    card->setWarningOpen(true);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(u"editor-toolbar-content-warning"_s); }));
    EXPECT_TRUE(find(u"editor-toolbar-content-warning"_s)->property("active").toBool());
    QSignalSpy warning(toolbar, SIGNAL(contentWarningToggled()));
    click(u"editor-toolbar-content-warning"_s);
    EXPECT_EQ(warning.count(), 1);
    EXPECT_FALSE(card->warningOpen());
    ASSERT_TRUE(testing::waitUntil([this] { return find(u"editor-toolbar-content-warning"_s) == nullptr; }));
    click(u"editor-toolbar-link"_s);
    EXPECT_EQ(link.count(), 1);
    EXPECT_EQ(find(u"editor-toolbar-visibility"_s)->property("tooltip").toString(), u"Visibility: Public"_s);
    EXPECT_TRUE(shown(u"visibility-label"_s));
    EXPECT_FALSE(shown(u"budget-indicator"_s)) << "no limited network";

    click(u"editor-toolbar-visibility"_s);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(u"visibility-unlisted"_s); }));
    EXPECT_TRUE(anyText(u"Public, but kept out of feeds and search where supported"_s));
    EXPECT_TRUE(anyText(u"Only you / mentioned people, where supported"_s));
    EXPECT_EQ(find(u"visibility-unlisted"_s)->height(), 48.0);
    click(u"visibility-followers"_s);
    EXPECT_EQ(composer->state().visibility, Visibility::followers);
    ASSERT_TRUE(
        testing::waitUntil([this] { return !shown(u"visibility-menu"_s) && !shown(u"visibility-unlisted"_s); }));
    ASSERT_TRUE(testing::waitUntil([this] {
        return find(u"editor-toolbar-visibility"_s)->property("tooltip").toString() == u"Visibility: Followers only"_s;
    }));

    // The keyboard starts on the current value: one step down from "followers" is "private".
    click(u"editor-toolbar-visibility"_s);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(u"visibility-private"_s); }));
    QTest::keyClick(window.get(), Qt::Key_Down);
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_EQ(composer->state().visibility, Visibility::private_);

    composer->addMedia({ testing::composerMedia(u"photo"_s) });
    ASSERT_TRUE(testing::waitUntil([this] { return !shown(u"text-card-every-network"_s); }));
    EXPECT_EQ(find(u"editor-toolbar-media"_s)->property("badge").toString(), u"1"_s);

    window->setProperty("width", 500);
    toolbar->setProperty("compact", true);
    EXPECT_EQ(find(u"editor-toolbar-media"_s)->property("size").toReal(), 34.0);
    EXPECT_FALSE(shown(u"visibility-label"_s)) << "compact windows show the icon and chevron only";
    EXPECT_TRUE(shown(u"visibility-chevron"_s));
}

TEST_F(EditorQmlWithComposer, TheBudgetIndicatorAndTheChip)
{
    load("Column { BudgetIndicator { objectName: \"budget\"; card: root.card }\n"
         " MetaChip { objectName: \"chip\"; icon: \"link\"; label: \"example.com/a\" } }",
        card.get());
    EXPECT_FALSE(shown(u"budget"_s));
    composer->selectAccounts({ u"t"_s });
    composer->setText(u"twelve chars"_s);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(u"budget"_s); }));
    EXPECT_EQ(textOf(u"budget-label"_s), u"Micro · 8 left"_s);
    EXPECT_EQ(find(u"budget-ring"_s)->property("limit").toInt(), 20);
    EXPECT_EQ(card->budgetTooltip(), u"Micro: 8 of 20 left"_s);
    find(u"budget"_s)->setProperty("compact", true);
    EXPECT_FALSE(shown(u"budget-label"_s)) << "compact windows show the ring alone";
    EXPECT_EQ(textOf(u"meta-chip-label"_s), u"example.com/a"_s);
    QObject* chip = object(u"chip"_s);
    QSignalSpy removed(chip, SIGNAL(removed()));
    press(u"meta-chip-remove"_s);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(find(u"meta-chip-remove"_s)->property("tooltip").toString(), u"Remove"_s);
}

TEST_F(EditorQmlWithComposer, TheModelIsMadeInQmlFromTheApplicationsNotifiers)
{
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Pelmora.State\nimport Pelmora.Compose\nItem {\n"
                      " property var composerSource\n property var previewsSource\n property var settingsSource\n"
                      " property alias model: model\n EditorCardModel { id: model; state: AppState;"
                      " composer: composerSource; previews: previewsSource; settings: settingsSource } }",
        QUrl(u"qrc:/editor_qml_model_test.qml"_s));
    std::unique_ptr<QObject> root(
        component.createWithInitialProperties({ { u"composerSource"_s, QVariant::fromValue(composer.get()) },
            { u"previewsSource"_s, QVariant::fromValue(previews.get()) },
            { u"settingsSource"_s, QVariant::fromValue(settings.get()) } }));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* model = qvariant_cast<EditorCardModel*>(root->property("model"));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->composer(), composer.get());
    EXPECT_EQ(model->previews(), previews.get());
    EXPECT_EQ(model->settings(), settings.get());
    composer->selectAccounts({ u"t"_s });
    composer->setText(u"five!"_s);
    EXPECT_EQ(root->property("model").value<QObject*>()->property("budgetLabel").toString(), u"Micro · 15 left"_s);
}

} // namespace editor_qml_test
} // namespace pelmora
