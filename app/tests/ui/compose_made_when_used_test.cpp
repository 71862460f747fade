// What the compose page leaves out until it is used: the article editor with its panels and menus, the switch between
// a post and an article, the content warning's row, the sound's rows, a photo's menu of thread parts, the panel of
// emoji and symbols, the networks' own versions and the line that links paragraphs to photos. None of them is made
// with the page; each appears when it is asked for and works as the page's own parts do.
#include "main_window_fixture.h"

#include "state/composer/composer_notifier.h"
#include "ui/compose/editor_rules.h"

#include "composer_test_support.h"

#include <QPointer>
#include <QTemporaryDir>

namespace pelmora {
namespace compose_made_when_used_test {

using testing::MainWindowTest;

QString q(const char* text)
{
    return QString::fromUtf8(text);
}

// The menus made under `item`, through its objects' children as a popup keeps them before it opens.
int menusUnder(const QObject* item)
{
    int count = 0;
    for (const QObject* child : item->findChildren<QObject*>())
        count += child->inherits("QQuickMenu") ? 1 : 0;
    return count;
}

class ComposeMadeWhenUsedTest : public MainWindowTest { };

TEST_F(ComposeMadeWhenUsedTest, TheArticleEditorIsMadeWhenTheComposerFirstWritesAnArticleAndKept)
{
    open(1280, 800);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("editor-text")); }));
    EXPECT_EQ(find(QStringLiteral("article-editor")), nullptr) << "a post has no article editor";
    EXPECT_EQ(find(QStringLiteral("article-fields-panel")), nullptr);

    ComposerNotifier* composer = testing::openedWorkspace().composer;
    composer->enterArticleMode();
    ArticleDocument article;
    article.blocks = { ArticleParagraph::plain(q("p0"), q("The boats come in early")) };
    composer->setArticle(article);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("article-field-p0")); }));
    EXPECT_TRUE(shown(QStringLiteral("article-editor")));
    EXPECT_TRUE(shown(QStringLiteral("article-fields-panel"))) << "the fields panel heads the editor";
    EXPECT_TRUE(shown(QStringLiteral("article-mode-switch"))) << "the switch shows in article mode";
    EXPECT_FALSE(shown(QStringLiteral("editor-text"))) << "the article stands in place of the post's editor";

    // The editor made works: "Add block", "Divider" adds the block to the composer's article.
    scrollToShow(QStringLiteral("article-add-block"));
    clickShown(QStringLiteral("article-add-block"));
    clickShown(QStringLiteral("article-add-end-divider"));
    ASSERT_TRUE(testing::waitUntil([composer] { return composer->state().article->blocks.size() == 2; }));

    // Back to a post and to an article again: the same editor, not one made anew.
    const QPointer<QQuickItem> editor = find(QStringLiteral("article-editor"));
    composer->leaveArticleMode();
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("editor-text")); }));
    EXPECT_FALSE(shown(QStringLiteral("article-editor")));
    composer->enterArticleMode();
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("article-editor")); }));
    EXPECT_EQ(find(QStringLiteral("article-editor")), editor.data());
}

TEST_F(ComposeMadeWhenUsedTest, APhotosMenuOfThreadPartsIsMadeWhenItsChipIsFirstTapped)
{
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const MediaAttachment photo = testing::savedComposerPhoto(files.path(), q("p1"), 120, 90);

    open(1280, 800);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("editor-text")); }));
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    composer->setText(q("First part"));
    const int part = composer->addPart();
    composer->setPart(part, q("Second part"));
    composer->addMedia({ photo });
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("media-part-chip")); }));
    QQuickItem* chip = shownNamed(QStringLiteral("media-part-chip"));
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(menusUnder(chip), 0) << "the chip's menu is made when it is first tapped";

    // Pressed as its accessible press action does.
    ASSERT_TRUE(QMetaObject::invokeMethod(chip, "tapped"));
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("media-part-1")); }));
    EXPECT_EQ(menusUnder(chip), 1);
    EXPECT_TRUE(shown(QStringLiteral("media-part-0")));
    clickShown(QStringLiteral("media-part-1"));
    EXPECT_TRUE(testing::waitUntil([composer] { return composer->state().partOfMedia(q("p1")) == 1; }))
        << "the part chosen in the menu takes the photo";
}

// The networks' own versions and the line that links paragraphs to photos are made while they show: an
// empty post has neither; words for several networks bring the versions' card, whose editors then work.
TEST_F(ComposeMadeWhenUsedTest, TheVersionsPanelIsMadeWhileItShowsAndItsEditorsWork)
{
    open(1280, 1000);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("editor-text")); }));
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    composer->clearPost();
    ASSERT_TRUE(testing::waitUntil([this] { return find(QStringLiteral("differentiation-panel")) == nullptr; }))
        << "an empty post offers no versions";
    EXPECT_EQ(find(QStringLiteral("paragraph-media-row")), nullptr) << "nor a line for paragraphs and photos";

    leaveOutNetworksThatNeedMedia();
    ASSERT_GE(composer->selectedIds().size(), 2);
    composer->setText(q("Tea or coffee?\n\nThe kettle is on."));
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("differentiation-closed")); }));
    EXPECT_EQ(find(QStringLiteral("paragraph-media-row")), nullptr) << "no photo, nothing to link";
    scrollToShow(QStringLiteral("differentiation-open"));
    clickShown(QStringLiteral("differentiation-open"));
    // One editor for each network of the post, each starting from the main post's words.
    const auto fields = [this] {
        QList<QQuickItem*> found;
        QList<QQuickItem*> left { window->contentItem() };
        while (!left.isEmpty()) {
            QQuickItem* item = left.takeLast();
            if (item->objectName().startsWith(QStringLiteral("version-field-")) && item->isVisible())
                found.append(item);
            left.append(item->childItems());
        }
        return found;
    };
    ASSERT_TRUE(testing::waitUntil([&] { return !fields().isEmpty(); }));
    for (QQuickItem* field : fields())
        EXPECT_EQ(field->property("text").toString(), q("Tea or coffee?\n\nThe kettle is on."))
            << field->objectName().toStdString();

    composer->clearPost();
    EXPECT_TRUE(testing::waitUntil([this] { return find(QStringLiteral("differentiation-panel")) == nullptr; }))
        << "the panel goes with the words";
}

TEST_F(ComposeMadeWhenUsedTest, TheSoundsRowsAreMadeWhenThePostCarriesASound)
{
    open(1280, 1000);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("editor-text")); }));
    EXPECT_EQ(find(QStringLiteral("track-summary")), nullptr) << "a post without a sound has no track line";
    EXPECT_EQ(find(QStringLiteral("audio-quality-choices")), nullptr) << "nor a choice of its quality";

    MediaAttachment take;
    take.id = q("take");
    take.path = q("take.wav");
    take.mimeType = q("audio/wav");
    take.extras.edit().audioCodec = q("pcm");
    take.fileName = q("Take 1.wav");
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    composer->addMedia({ take });
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("track-summary")); }));
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("audio-quality-lossless")); }));
    clickShown(QStringLiteral("audio-quality-lossless"));
    EXPECT_EQ(composer->state().audioQuality, AudioQuality::lossless) << "the choice made in the row is the post's";

    composer->removeMedia(q("take"));
    EXPECT_TRUE(testing::waitUntil([this] { return !shown(QStringLiteral("track-details")); }));
    EXPECT_TRUE(testing::waitUntil([this] { return !shown(QStringLiteral("audio-quality")); }));
}

TEST_F(ComposeMadeWhenUsedTest, TheContentWarningsRowIsMadeWhenItOpens)
{
    open(1280, 800);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("editor-text")); }));
    EXPECT_EQ(find(QStringLiteral("editor-warning")), nullptr) << "a post without a warning has no warning field";

    // Opened by the person: the field takes the cursor, and what is typed is the post's warning.
    QObject* card = find(QStringLiteral("editor-card"))->findChild<QObject*>(QStringLiteral("editor-card-model"));
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(
        card, "trigger", Q_ARG(pelmora::ToolbarActions::Action, ToolbarActions::Action::ContentWarning)));
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("editor-warning")); }));
    EXPECT_TRUE(testing::waitUntil([this] { return find(QStringLiteral("editor-warning"))->hasActiveFocus(); }));
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    typeInto(QStringLiteral("editor-warning"), q("Spoilers"));
    ASSERT_TRUE(testing::waitUntil([composer] { return composer->state().contentWarning == q("Spoilers"); }));

    // Closed and opened again: the row made anew shows the post's warning.
    ASSERT_TRUE(QMetaObject::invokeMethod(card, "toggleWarning"));
    ASSERT_TRUE(testing::waitUntil([this] { return !shown(QStringLiteral("editor-warning")); }));
    ASSERT_TRUE(QMetaObject::invokeMethod(
        card, "trigger", Q_ARG(pelmora::ToolbarActions::Action, ToolbarActions::Action::ContentWarning)));
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("editor-warning")); }));
    EXPECT_EQ(find(QStringLiteral("editor-warning"))->property("text").toString(), q("Spoilers"));

    // Removed: the row goes, and the post has no warning.
    ASSERT_TRUE(QMetaObject::invokeMethod(card, "removeContentWarning"));
    EXPECT_TRUE(testing::waitUntil([this] { return !shown(QStringLiteral("editor-warning")); }));
    EXPECT_FALSE(composer->state().contentWarning.has_value());
}

TEST_F(ComposeMadeWhenUsedTest, TheArticleSwitchIsMadeWhenItFirstShowsAndKept)
{
    open(1280, 800);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("editor-text")); }));
    EXPECT_EQ(find(QStringLiteral("article-mode-switch")), nullptr)
        << "no chosen network takes articles: the switch shows nothing and is not made";

    ComposerNotifier* composer = testing::openedWorkspace().composer;
    composer->enterArticleMode();
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("article-mode-switch")); }));
    const QPointer<QQuickItem> made = find(QStringLiteral("article-mode-switch"));

    // The switch made works: "Post" takes the composer back to a post, and the switch, with nothing to offer
    // then, hides but stays.
    clickShown(QStringLiteral("article-mode-post"));
    ASSERT_TRUE(testing::waitUntil([composer] { return !composer->articleMode(); }));
    EXPECT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("editor-text")); }));
    EXPECT_TRUE(testing::waitUntil([this] { return !shown(QStringLiteral("article-mode-switch")); }));
    composer->enterArticleMode();
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("article-mode-switch")); }));
    EXPECT_EQ(find(QStringLiteral("article-mode-switch")), made.data()) << "the same switch, not one made anew";
}

TEST_F(ComposeMadeWhenUsedTest, TheCharacterPanelIsMadeWhenItOpensAndInsertsIntoThePost)
{
    open(1280, 800);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("editor-text")); }));
    EXPECT_EQ(find(QStringLiteral("character-panel")), nullptr) << "the panel is made when it opens";
    QQuickItem* button = find(QStringLiteral("editor-toolbar-characters"));
    ASSERT_NE(button, nullptr);

    ASSERT_TRUE(QMetaObject::invokeMethod(button, "openPanel"));
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("character-panel")); }));
    QQuickItem* panel = find(QStringLiteral("character-panel"));
    EXPECT_EQ(panel->property("button").value<QQuickItem*>(), button);
    EXPECT_TRUE(panel->property("showBudget").toBool()) << "the composer's own panel shows each network's room";

    // What it picks goes into the post.
    QVariant picked;
    ASSERT_TRUE(QMetaObject::invokeMethod(
        panel, "pick", Q_RETURN_ARG(QVariant, picked), Q_ARG(QVariant, QStringLiteral("\U0001F44B"))));
    EXPECT_TRUE(picked.toBool());
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    EXPECT_TRUE(testing::waitUntil([composer] { return composer->text().contains(QStringLiteral("\U0001F44B")); }));

    // Its close button closes it, and the panel goes until it opens again.
    ASSERT_TRUE(QMetaObject::invokeMethod(panel, "closeRequested"));
    ASSERT_TRUE(testing::waitUntil([button] { return !button->property("panelShown").toBool(); }));
    EXPECT_TRUE(testing::waitUntil([this] { return find(QStringLiteral("character-panel")) == nullptr; }));
    ASSERT_TRUE(QMetaObject::invokeMethod(button, "openPanel"));
    EXPECT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("character-panel")); }));
}

} // namespace compose_made_when_used_test
} // namespace pelmora
