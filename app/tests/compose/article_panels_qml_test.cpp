/*
 * Runs the article editing and preview QML in real windows and checks both what the items show and
 * what the composer holds. The tests share one pattern: empty the warning list, install the
 * collecting message handler, fill a composer, load a Window from inline QML, find items by object
 * name, act on them and compare. At the end the window goes first, then the earlier handler comes
 * back, and the collected list must be empty. The list is static and shared, so a test that did
 * not empty it first would answer for messages of the one before.
 */
#include "state/composer/composer_notifier.h"
#include "ui/compose/article_preview_section.h"
#include "ui/compose/emoji_targets.h"

#include "composer_test_support.h"
#include "quick_items.h"
#include "wait_for.h"

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace pelmora {
namespace article_panels_qml_test {

// A Qt message handler is a plain function pointer and can carry no state, so the list lives in a
// function-local static that both the handler and the tests can reach.
QStringList& warnings()
{
    static QStringList list;
    return list;
}
// Keeps warnings and criticals. Nothing is passed on to the earlier handler, so debug and info
// output is silent while this one is installed.
void collect(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
        warnings().append(message);
}

// Decodes as UTF-8, which the star and the middle dot in the expected texts need; a Latin-1
// conversion would turn them into several wrong characters.
QString q(const char* text)
{
    return QString::fromUtf8(text);
}

// Sends one press and release per byte to the window, which hands it to the item with active
// focus, so the caller must focus a field first. Plain ASCII only: a multi-byte character would
// arrive as several separate keys.
void typeInto(QWindow* window, const char* text)
{
    for (const char* c = text; *c; ++c)
        QTest::keyClick(window, *c);
}

// The fields panel, a gallery body with a file taken out of the post, an embed body and the files panel in
// a real offscreen window: they show what the composer holds, a refused address keeps its words beside the
// error, and QML says nothing amiss.
TEST(ArticlePanelsQml, ThePanelsShowTheArticleAndRefuseAddressesThatAreNoWebPages)
{
    warnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    testing::ComposerWorld world;
    ComposerNotifier composer(world.sources());
    QTemporaryDir media;
    ASSERT_TRUE(media.isValid());
    // Writes a real 320 by 200 PNG and returns an attachment whose path and size match it, so p1
    // becomes p1.png in the temporary folder. An Image element that cannot open its file logs a
    // warning, and the last check of the test counts warnings.
    const auto photo = [&media](const char* id, QColor colour) {
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(colour);
        MediaAttachment made = testing::composerMedia(q(id), q("image/png"));
        made.path = media.filePath(q(id) + q(".png"));
        made.width = 320;
        made.height = 200;
        EXPECT_TRUE(image.save(made.path));
        return made;
    };
    MediaAttachment dawn = photo("p1", QColor(0x2a6f97));
    // Changes the name alone; the path still leads to p1.png, written above.
    dawn.fileName = q("dawn.jpg");
    composer.addMedia({ dawn, photo("p2", QColor(0xe07a5f)) });
    composer.enterArticleMode();
    ArticleDocument article;
    // The gallery refers to its files by attachment id, so p1 and p2 must match the media added
    // above. The block ids g and e are what the QML bodies and the later state check look up.
    article.blocks = { ArticleGallery { q("g"), { { q("p1") }, { q("p2") } }, q("Two views") },
        ArticleEmbed { q("e"), q("https://video.example/v/1") } };
    composer.setArticle(article);
    composer.setTitle(q("Harbour at dawn"));

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    // One media body gets its block as a bare id and the other as an object with an id, so both
    // ways of naming a block are covered. The ops object is a binding and is made again when the
    // composer or the media folder changes.
    component.setData(
        "import QtQuick\nimport Pelmora.Theme\nimport Pelmora.Compose\n"
        "Window { id: root; width: 720; height: 1100; visible: true; color: PmColors.surface\n"
        " property var composer: null\n"
        " property url mediaFolder\n"
        " readonly property var ops: ({ composer: root.composer, mediaFolder: root.mediaFolder, compact: false })\n"
        " Column { x: 16; y: 16; width: 688; spacing: 16\n"
        "  ArticleFieldsPanel { ops: root.ops }\n"
        "  ArticleMediaBody { objectName: 'gallery'; block: 'g'; ops: root.ops }\n"
        "  ArticleMediaBody { objectName: 'embed'; block: ({ id: 'e' }); ops: root.ops }\n"
        "  ArticleFilesPanel { ops: root.ops } } }",
        QUrl(QStringLiteral("qrc:/article_panels_qml_test.qml")));
    // The initial properties are set before creation completes, so the panels don't finish against
    // a null composer. The cast gives null both when creation fails and when the root is not a
    // window, and the next check then prints the component's errors. QML gets a bare pointer to
    // the composer, which is declared before the engine and the window and so outlives them.
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({ { QStringLiteral("composer"), QVariant::fromValue(&composer) },
            { QStringLiteral("mediaFolder"), QUrl::fromLocalFile(media.path()) } })));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QQuickItem* root = window->contentItem();

    QQuickItem* title = testing::findQuickItem(root, q("article-title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), q("Harbour at dawn"));
    QQuickItem* slugHelp = testing::findQuickItem(root, q("article-slug-help"));
    ASSERT_NE(slugHelp, nullptr);
    // No slug was set, so the help line shows the one made from the title: lower case, with
    // hyphens for spaces.
    EXPECT_EQ(slugHelp->property("text").toString(), q("Empty: made from the title (harbour-at-dawn)"));

    // A file taken out of the post leaves the gallery with the one still there.
    composer.removeMedia(q("p2"));
    QQuickItem* files = testing::findQuickItem(root, q("article-files-line"));
    ASSERT_NE(files, nullptr);
    // With p2 gone, p1 is the one file left and the gallery uses it, hence "every file". The text
    // is read straight after the removal, without waiting, so the line has to follow the composer
    // at once.
    EXPECT_EQ(files->property("text").toString(),
        q("Every file is in the article. The social networks get them with the short version."));

    QQuickItem* canonical = testing::findQuickItem(root, q("article-canonical-url"));
    ASSERT_NE(canonical, nullptr);
    canonical->forceActiveFocus();
    typeInto(window.get(), "ftp://old.example");
    // Checked after the last key, so no part of the address typed on the way, such as "ftp:", may
    // remain in the state either.
    EXPECT_EQ(composer.state().article->canonicalUrl, std::nullopt);
    EXPECT_EQ(canonical->property("text").toString(), q("ftp://old.example"));
    QQuickItem* error = testing::findQuickItem(root, q("article-canonical-url-error"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());

    QQuickItem* embedBody = testing::findQuickItem(root, q("embed"));
    ASSERT_NE(embedBody, nullptr);
    // Searched under the embed body and not from the window's root, so the field and the error
    // found belong to this block.
    QQuickItem* embedUrl = testing::findQuickItem(embedBody, q("article-embed-url"));
    ASSERT_NE(embedUrl, nullptr);
    embedUrl->forceActiveFocus();
    QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
    typeInto(window.get(), "javascript:alert(1)");
    // The refused entry empties the address and does not bring back the old one. Here that is an
    // empty string, while the canonical address above is an unset optional.
    EXPECT_EQ(composer.state().article->blockById(q("e"))->as<ArticleEmbed>()->url, q(""));
    EXPECT_EQ(embedUrl->property("text").toString(), q("javascript:alert(1)"));
    QQuickItem* embedError = testing::findQuickItem(embedBody, q("article-embed-url-error"));
    ASSERT_NE(embedError, nullptr);
    EXPECT_TRUE(embedError->isVisible());

    // Screenshots are opt-in: with the variable unset or empty no file is written. The grab has to
    // come while the window still exists.
    const QString folder = qEnvironmentVariable("PELMORA_SCREENSHOTS");
    if (!folder.isEmpty()) {
        EXPECT_TRUE(window->grabWindow().save(QDir(folder).filePath(QStringLiteral("article-panels.png"))));
    }
    // The pictures' textures go with the window's scene graph, before the engine.
    window.reset();
    // Carries out pending deleteLater calls of all objects now, while the engine is alive and the
    // collector is still installed, so that a warning given during this cleanup counts too.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

// The article part of a blog's preview card over real previews: it counts what goes, shows the text the
// renderer sends, and leaving a block out reaches the composer and the count.
TEST(ArticlePanelsQml, ThePreviewSectionShowsWhatTheBlogGets)
{
    warnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    auto registry = std::make_shared<AdapterRegistry>();
    auto blog = testing::makeNetwork({ .id = q("blog") });
    blog->desc.articleFormat = ArticleFormat::gutenberg;
    registry->register_(blog);
    // Account b1 belongs to the network registered as blog. The same id is the section's accountId
    // in the QML and the key of the overrides read further down.
    testing::CardComposer world(registry, { testing::composerAccount(q("b1"), q("blog")) }, AppSettings {});
    world.composer.selectAccounts({ q("b1") });
    world.composer.enterArticleMode();
    ArticleDocument article;
    // Two blocks and no cover, which gives the "2 of 2 blocks" expected below. The second block's
    // id happens to be q, like the helper's name.
    article.blocks = { ArticleParagraph::plain(q("p"), q("The boats come in early")),
        ArticleParagraph::plain(q("q"), q("Only for some")) };
    world.composer.setArticle(article);
    ComposerPreviewsNotifier& previews = world.showPreviews();
    // Guards the indexing into the previews here and in the content check.
    ASSERT_EQ(previews.previews().size(), 1);
    ASSERT_TRUE(previews.previews()[0].variant.article);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    // Content and chooser start open, so the test can read the text and toggle a block without
    // clicking anything open.
    component.setData("import QtQuick\nimport Pelmora.Theme\nimport Pelmora.Compose\n"
                      "Window { id: root; width: 480; height: 640; visible: true; color: PmColors.surface\n"
                      " property var composer: null\n property var previews: null\n"
                      " ArticlePreviewSection { objectName: 'section'; x: 12; y: 12; width: 456;\n"
                      "  composer: root.composer; previews: root.previews; accountId: 'b1';\n"
                      "  contentShown: true; chooserOpen: true } }",
        QUrl(QStringLiteral("qrc:/article_preview_qml_test.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({ { QStringLiteral("composer"), QVariant::fromValue(&world.composer) },
            { QStringLiteral("previews"), QVariant::fromValue(&previews) } })));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QQuickItem* root = window->contentItem();
    QQuickItem* header = testing::findQuickItem(root, q("article-preview-header"));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->property("text").toString(), q("Article \u00b7 2 of 2 blocks"));
    QQuickItem* content = testing::findQuickItem(root, q("article-preview-content"));
    ASSERT_NE(content, nullptr);
    // Compares the item with the function that makes the text, for the same preview. An absent
    // text becomes "none", so it shows up as a mismatch and is not dereferenced; the next check
    // proves that real words came through.
    EXPECT_EQ(content->property("text").toString(), articlePreviewContent(previews.previews()[0]).value_or(q("none")));
    EXPECT_TRUE(content->property("text").toString().contains(q("The boats come in early")));

    QQuickItem* section = testing::findQuickItem(root, q("section"));
    ASSERT_NE(section, nullptr);
    // Taken from the section's own property, so the toggle acts on the model the shown item is
    // bound to and not on a separate one.
    auto* model = section->property("model").value<ArticlePreviewSectionModel*>();
    ASSERT_NE(model, nullptr);
    model->toggle(q("q"));
    const PostOverrides* own = world.composer.state().overrides.find(q("b1"));
    ASSERT_NE(own, nullptr);
    // Leaving a block out stores its id in this account's overrides. The article keeps both
    // blocks, which is why the total stays 2 when the header goes to "1 of 2 blocks".
    EXPECT_EQ(own->excludedBlockIds, QStringList { q("q") });
    // The previews are worked out again and finished here, because the header and the content are
    // read right after without waiting.
    previews.refresh();
    previews.finishPending();
    EXPECT_EQ(header->property("text").toString(), q("Article \u00b7 1 of 2 blocks"));
    EXPECT_FALSE(content->property("text").toString().contains(q("Only for some")));

    const QString folder = qEnvironmentVariable("PELMORA_SCREENSHOTS");
    if (!folder.isEmpty()) {
        EXPECT_TRUE(window->grabWindow().save(QDir(folder).filePath(QStringLiteral("article-preview.png"))));
    }
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

// The article's title, subtitle, excerpt and a paragraph take what the editor's character button inserts,
// and the composer holds the new words.
TEST(ArticlePanelsQml, TheFieldsAndBlocksTakeWhatTheCharacterPanelInserts)
{
    warnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    testing::ComposerWorld world;
    ComposerNotifier composer(world.sources());
    composer.enterArticleMode();
    ArticleDocument article;
    // The block id ends up in the object name of its field: p is found as article-field-p below.
    article.blocks = { ArticleParagraph::plain(q("p"), q("Morning")) };
    composer.setArticle(article);
    composer.setTitle(q("Harbour"));
    {
        // The inner scope destroys the component and the engine before the earlier handler is put
        // back, so messages from their teardown are collected as well.
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Pelmora.Compose\n"
                          "Window { id: root; width: 760; height: 1100; visible: true\n"
                          " property var composer: null\n"
                          " readonly property var ops: ({ composer: root.composer, compact: false })\n"
                          " ArticleEditorState { id: articleState; composer: root.composer }\n"
                          " ArticleEditor { width: 720; editorState: articleState; panelOps: root.ops } }",
            QUrl(QStringLiteral("qrc:/article_emoji_test.qml")));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
            component.createWithInitialProperties({ { QStringLiteral("composer"), QVariant::fromValue(&composer) } })));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QQuickItem* root = window->contentItem();
        QQuickItem* button = testing::findQuickItem(root, q("article-characters"));
        ASSERT_NE(button, nullptr);
        const QString star = q("★");
        // Pairs a field's object name with a function that reads the matching value from the
        // composer. It is called after the insertion, so it sees the new state; an unset title,
        // subtitle or excerpt reads as an empty string.
        const struct {
            const char* field;
            std::function<QString()> held;
        } cases[] = {
            { "article-title", [&composer] { return composer.state().title.value_or(QString()); } },
            { "article-subtitle", [&composer] { return composer.state().article->subtitle.value_or(QString()); } },
            { "article-excerpt", [&composer] { return composer.state().article->excerpt.value_or(QString()); } },
            { "article-field-p",
                [&composer] {
                    const auto& blocks = composer.state().article->blocks;
                    // Null for an empty article or a first block of another kind. The empty string
                    // returned then fails the comparison and avoids a crash.
                    const ArticleParagraph* paragraph
                        = blocks.isEmpty() ? nullptr : blocks.front().as<ArticleParagraph>();
                    return paragraph ? paragraph->text() : QString();
                } },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.field);
            QQuickItem* field = nullptr;
            // The field is looked up again on each try, because it may not exist or be visible
            // yet. The pointer is captured by reference and holds the last result.
            ASSERT_TRUE(testing::waitUntil([&] {
                field = testing::findQuickItem(root, q(c.field));
                return field && field->isVisible();
            }));
            // The insertion below is given the button and not the field, so focus is what tells it
            // where the text goes.
            field->forceActiveFocus();
            const QString before = field->property("text").toString();
            // Puts the cursor after the last character, so the star lands at the end: "Harbour"
            // becomes "Harbour★" and "Morning" becomes "Morning★".
            field->setProperty("cursorPosition", int(before.size()));
            ASSERT_TRUE(EmojiTargets::instance()->insert(button, star));
            EXPECT_EQ(field->property("text").toString(), before + star);
            EXPECT_EQ(c.held(), before + star);
        }
        window.reset();
        // Handles what the closed window left in the event queue while the engine still exists.
        testing::drainEvents();
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

} // namespace article_panels_qml_test
} // namespace pelmora
