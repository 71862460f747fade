// The article editor's media in the whole window: a photo block made through the add menu and the media
// chooser shows its body, the caption typed into that body reaches the composer, and the article goes to the
// renderers with the photo in it, as WordPress's own block parser and html5lib read it back.
#include "main_window_fixture.h"

#include "article/article_renderer.h"
#include "state/composer/composer_notifier.h"

#include "composer_test_support.h"
#include "node_script.h"

#include <QProcess>
#include <QTemporaryDir>

namespace pelmora {
namespace article_media_window_test {

using testing::MainWindowTest;

QString q(const char* text)
{
    return QString::fromUtf8(text);
}

// html5lib in strict mode over the fragment: what it reads of each text block, with its parse errors.
Json readWithHtml5lib(const QString& html)
{
    QProcess python;
    python.start(
        QStringLiteral("/usr/bin/python3"), { QStringLiteral(PELMORA_STATE_TEST_DIR "/article_judges/html_runs.py") });
    if (!python.waitForStarted(testing::processHangLimitMs)) {
        ADD_FAILURE() << "python3 did not start";
        return Json();
    }
    python.write(QByteArray::fromStdString(Json { { "documents", Json::array({ html.toStdString() }) } }.dump()));
    python.closeWriteChannel();
    python.waitForFinished(testing::processHangLimitMs);
    const QByteArray out = python.readAllStandardOutput();
    if (python.exitCode() != 0 || out.isEmpty()) {
        ADD_FAILURE() << "html_runs.py failed: " << python.readAllStandardError().toStdString();
        return Json();
    }
    return Json::parse(out.toStdString()).at(0);
}

class ArticleMediaWindowTest : public MainWindowTest { };

TEST_F(ArticleMediaWindowTest, APhotoChosenThroughTheChooserShowsItsBodyAndReachesTheRenderers)
{
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const MediaAttachment photo = testing::savedComposerPhoto(files.path(), q("p1"), 320, 200);

    open(1280, 800);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("editor-text")); }));
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    composer->addMedia({ photo });
    composer->enterArticleMode();
    ArticleDocument article;
    article.blocks = { ArticleParagraph::plain(q("p0"), q("The boats come in early")) };
    composer->setArticle(article);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("article-field-p0")); }));
    EXPECT_TRUE(shown(QStringLiteral("article-fields-panel"))) << "the fields panel heads the editor";
    EXPECT_TRUE(shown(QStringLiteral("article-files"))) << "the post's files follow the blocks";

    // "Add block", "Photo": the chooser offers the post's photo, and choosing it makes the block.
    scrollToShow(QStringLiteral("article-add-block"));
    clickShown(QStringLiteral("article-add-block"));
    clickShown(QStringLiteral("article-add-end-image"));
    clickShown(QStringLiteral("article-media-tile-p1"));
    ASSERT_TRUE(testing::waitUntil([composer] { return composer->state().article->blocks.size() == 2; }));
    const ArticleBlock& added = composer->state().article->blocks[1];
    ASSERT_NE(added.as<ArticleImage>(), nullptr);
    EXPECT_EQ(added.as<ArticleImage>()->media.mediaId, q("p1"));
    EXPECT_TRUE(testing::waitUntil([this] {
        return find(QStringLiteral("article-media-chooser")) == nullptr
            || !shown(QStringLiteral("article-media-chooser"));
    })) << "the chooser closes with its answer";

    // The block's body: the photo's tile and its caption field, which writes to the article.
    const QString bodyName = QStringLiteral("article-media-body-") + added.id();
    ASSERT_TRUE(testing::waitUntil([&] { return shown(bodyName); }));
    QQuickItem* body = find(bodyName);
    EXPECT_NE(testing::findQuickItem(body, QStringLiteral("article-media-change")), nullptr);
    EXPECT_EQ(testing::findQuickItem(body, QStringLiteral("article-file-removed"))->isVisible(), false);
    scrollToShow(QStringLiteral("article-media-caption"));
    typeInto(QStringLiteral("article-media-caption"), q("Nets drying"));
    const auto image1 = [composer] { return composer->state().article->blocks.at(1).as<ArticleImage>(); };
    ASSERT_TRUE(testing::waitUntil([&] { return image1() && image1()->media.caption == q("Nets drying"); }));
    snapshot(QStringLiteral("article-photo-block"));

    // What WordPress gets: a paragraph and a core image block naming the uploaded file, with its caption.
    ArticleAssets assets;
    assets.assets.append({ photo, QStringLiteral("https://media.example.com/harbour.png"), Json(101), Json::object() });
    const ArticleBody rendered = ArticleRenderer::render(
        *composer->state().article, ArticleFormat::gutenberg, assets, std::nullopt, QStringLiteral("WordPress"))
                                     .body;
    ASSERT_TRUE(std::holds_alternative<QString>(rendered));
    const QString markup = std::get<QString>(rendered);
    const Json parsed = testing::runNodeScript(QStringLiteral(PELMORA_ARTICLE_ORACLES "/wp_parse.js"),
        Json { { "documents", Json::array({ markup.toStdString() }) } });
    ASSERT_EQ(parsed.at(0).size(), 2u) << parsed.dump();
    EXPECT_EQ(parsed[0][0]["name"], "core/paragraph");
    EXPECT_EQ(parsed[0][1]["name"], "core/image");
    EXPECT_EQ(parsed[0][1]["attrs"].value("id", Json()), Json(101)) << parsed.dump();
    EXPECT_TRUE(markup.contains(QStringLiteral("src=\"https://media.example.com/harbour.png\"")))
        << markup.toStdString();

    const Json read = readWithHtml5lib(markup);
    EXPECT_TRUE(read["errors"].empty()) << read["errors"].dump();
    std::vector<std::pair<std::string, std::string>> blocks;
    for (const Json& b : read["blocks"]) {
        std::string text;
        for (const Json& r : b["runs"])
            text += r[0].get<std::string>();
        blocks.emplace_back(b["tag"].get<std::string>(), text);
    }
    const std::vector<std::pair<std::string, std::string>> expected
        = { { "p", "The boats come in early" }, { "figcaption", "Nets drying" } };
    EXPECT_EQ(blocks, expected);
}

// A block picked up by its handle lands in the gap the pointer is over on release: the first of three
// dragged below the third, then the (new) last one dragged back to the top; a press let go where it started
// moves nothing. The block menu's entries carry their icons.
TEST_F(ArticleMediaWindowTest, ABlockDraggedByItsHandleLandsWhereItIsDropped)
{
    open(1280, 800);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("editor-text")); }));
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    composer->enterArticleMode();
    ArticleDocument article;
    article.blocks = { ArticleParagraph::plain(q("a"), q("First")), ArticleHeading { q("b"), {}, 2 },
        ArticleParagraph::plain(q("c"), q("Third")) };
    composer->setArticle(article);
    const auto ids = [composer] {
        QStringList out;
        for (const ArticleBlock& block : composer->state().article->blocks)
            out.append(block.id());
        return out;
    };
    const auto dragTo = [this](const QString& handleName, const QString& overName, qreal fraction) {
        scrollToShow(q("article-blocks"));
        ASSERT_TRUE(testing::waitUntil([&] { return shown(handleName) && shown(overName); }));
        QQuickItem* handle = shownNamed(handleName);
        QQuickItem* over = shownNamed(overName);
        const QPoint from = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
        const QPoint to = over->mapToScene(QPointF(12, over->height() * fraction)).toPoint();
        QTest::mousePress(window.get(), Qt::LeftButton, {}, from);
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(window.get(), from + (to - from) * step / 4);
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, to);
        testing::drainEvents();
    };
    ASSERT_TRUE(testing::waitUntil([this] { return shown(q("article-drag-a")); }));
    dragTo(q("article-drag-a"), q("article-block-c"), 0.9);
    ASSERT_TRUE(testing::waitUntil([&] {
        return ids() == QStringList { q("b"), q("c"), q("a") };
    })) << ids().join(u' ').toStdString();
    dragTo(q("article-drag-a"), q("article-block-b"), 0.1);
    ASSERT_TRUE(testing::waitUntil([&] {
        return ids() == QStringList { q("a"), q("b"), q("c") };
    })) << ids().join(u' ').toStdString();
    dragTo(q("article-drag-b"), q("article-block-b"), 0.5);
    EXPECT_EQ(ids(), (QStringList { q("a"), q("b"), q("c") }));

    clickShown(q("article-block-menu-b"));
    ASSERT_TRUE(testing::waitUntil([this] { return shown(q("article-menu-remove")); }));
    EXPECT_EQ(shownNamed(q("article-menu-remove"))->property("iconName").toString(), q("delete"));
    EXPECT_EQ(shownNamed(q("article-menu-add:image"))->property("iconName").toString(), q("image"));
    snapshot(q("article-block-menu"));
}

// The page that scrolls the item up and down: the nearest flickable with room to scroll.
QQuickItem* pageOf(QQuickItem* item)
{
    for (QQuickItem* holder = item->parentItem(); holder; holder = holder->parentItem()) {
        if (holder->inherits("QQuickFlickable") && holder->property("contentHeight").toReal() > holder->height())
            return holder;
    }
    return nullptr;
}

// A block held by its handle near the page's bottom edge scrolls the page steadily to its end, where it stops,
// and lands past the rows that were below the fold when the drag began; held near the top edge, the page
// scrolls back to its start and the block lands first. Held in the middle the page stays put.
TEST_F(ArticleMediaWindowTest, ABlockHeldNearThePageEdgeScrollsThePageAndLandsPastRowsOffScreen)
{
    open(1280, 800);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("editor-text")); }));
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    composer->enterArticleMode();
    ArticleDocument article;
    constexpr int rows = 40;
    for (int i = 0; i < rows; ++i)
        article.blocks.append(
            ArticleParagraph::plain(q("b") + QString::number(i), q("Paragraph ") + QString::number(i)));
    composer->setArticle(article);
    const auto ids = [composer] {
        QStringList out;
        for (const ArticleBlock& block : composer->state().article->blocks)
            out.append(block.id());
        return out;
    };
    const QString lastId = q("b") + QString::number(rows - 1);
    ASSERT_TRUE(testing::waitUntil([&] { return find(q("article-block-") + lastId) != nullptr; }));
    scrollToShow(q("article-drag-b0"));
    QQuickItem* handle = shownNamed(q("article-drag-b0"));
    ASSERT_NE(handle, nullptr);
    QQuickItem* page = pageOf(handle);
    ASSERT_NE(page, nullptr);
    const qreal start = page->property("contentY").toReal();
    const qreal end = page->property("originY").toReal() + page->property("contentHeight").toReal() - page->height();
    // The rows whose top lies below the page's bottom edge now.
    QStringList belowTheFold;
    for (const QString& id : ids()) {
        QQuickItem* row = find(q("article-block-") + id);
        ASSERT_NE(row, nullptr) << id.toStdString();
        if (row->mapToItem(page, QPointF(0, 0)).y() >= page->height())
            belowTheFold.append(id);
    }
    ASSERT_GE(belowTheFold.size(), 10) << "the article is longer than the page";

    const QPoint from = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
    const QPointF pageTop = page->mapToScene(QPointF(0, 0));
    const auto contentY = [page] { return page->property("contentY").toReal(); };
    QTest::mousePress(window.get(), Qt::LeftButton, {}, from);
    // In the middle of the page: no scrolling.
    const QPoint middle(from.x(), static_cast<int>(pageTop.y() + page->height() / 2));
    QTest::mouseMove(window.get(), middle);
    QTest::qWait(200);
    EXPECT_EQ(contentY(), start) << "a drag away from the edges leaves the page where it is";
    // Near the bottom edge: the page scrolls to its end and stops there.
    const QPoint nearBottom(from.x(), static_cast<int>(pageTop.y() + page->height() - 12));
    QTest::mouseMove(window.get(), nearBottom);
    ASSERT_TRUE(testing::waitUntil([&] { return contentY() > start; })) << "the page scrolls";
    ASSERT_TRUE(testing::waitUntil([&] { return contentY() == end; })) << contentY() << " of " << end;
    QTest::qWait(200);
    EXPECT_EQ(contentY(), end) << "the page stops at its end";
    EXPECT_TRUE(shown(q("article-drop-line")));
    snapshot(q("article-drag-scrolled"));
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, nearBottom);
    testing::drainEvents();
    ASSERT_TRUE(testing::waitUntil([&] { return ids().last() == q("b0"); })) << ids().join(u' ').toStdString();
    EXPECT_TRUE(belowTheFold.contains(ids().at(rows - 2))) << "the block landed past rows that were off screen";

    // Back up: the last block held near the top edge scrolls the page to its start and lands first.
    scrollToShow(q("article-drag-b0"));
    QQuickItem* lastHandle = shownNamed(q("article-drag-b0"));
    ASSERT_NE(lastHandle, nullptr);
    const QPoint fromLast
        = lastHandle->mapToScene(QPointF(lastHandle->width() / 2, lastHandle->height() / 2)).toPoint();
    QTest::mousePress(window.get(), Qt::LeftButton, {}, fromLast);
    const QPoint nearTop(fromLast.x(), static_cast<int>(pageTop.y() + 6));
    QTest::mouseMove(window.get(), nearTop);
    const qreal first = page->property("originY").toReal();
    ASSERT_TRUE(testing::waitUntil([&] { return contentY() == first; })) << contentY();
    QTest::qWait(200);
    EXPECT_EQ(contentY(), first) << "the page stops at its start";
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, nearTop);
    testing::drainEvents();
    ASSERT_TRUE(testing::waitUntil([&] { return ids().first() == q("b0"); })) << ids().join(u' ').toStdString();
    EXPECT_EQ(ids().at(1), q("b1"));
}

// Blocks added by keys after the last block of a long article, from the format bar's add button at the top:
// each takes the keyboard focus (a heading its field, an embed its address, a divider and a photo, which have
// no field, their menu button) and the page scrolls to it, though it lands far below what was on screen.
TEST_F(ArticleMediaWindowTest, ABlockAddedByKeysBelowTheFoldTakesTheFocusInSight)
{
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const MediaAttachment photo = testing::savedComposerPhoto(files.path(), q("p1"), 64, 40);

    open(1280, 800);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("editor-text")); }));
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    composer->addMedia({ photo });
    composer->enterArticleMode();
    ArticleDocument article;
    for (int i = 0; i < 30; ++i)
        article.blocks.append(
            ArticleParagraph::plain(q("b") + QString::number(i), q("Paragraph ") + QString::number(i)));
    composer->setArticle(article);
    ASSERT_TRUE(testing::waitUntil([this] { return find(q("article-block-b29")) != nullptr; }));
    QObject* state = find(q("article-editor"))->property("editorState").value<QObject*>();
    ASSERT_NE(state, nullptr);

    const struct {
        const char* kind;
        int downs; // the kind's place in the add menu
        const char* focused; // what takes the focus
        bool named; // whether the block's id ends that name
    } cases[] = {
        { "heading", 2, "article-field-", true },
        { "embed", 7, "article-embed-url", false },
        { "divider", 12, "article-block-menu-", true },
        { "image", 0, "article-block-menu-", true },
    };
    for (const auto& t : cases) {
        const qsizetype before = composer->state().article->blocks.size();
        const QString last = composer->state().article->blocks.last().id();
        QMetaObject::invokeMethod(state, "activated", Q_ARG(QString, last));
        scrollToShow(q("article-add-after"));
        QQuickItem* add = shownNamed(q("article-add-after"));
        ASSERT_NE(add, nullptr);
        QQuickItem* page = pageOf(add);
        ASSERT_NE(page, nullptr);
        if (t.downs > 0) {
            add->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(window.get(), Qt::Key_Space);
            ASSERT_TRUE(testing::waitUntil([this] { return shown(q("article-add-after-paragraph")); })) << t.kind;
            for (int i = 0; i < t.downs; ++i)
                QTest::keyClick(window.get(), Qt::Key_Down);
            QTest::keyClick(window.get(), Qt::Key_Return);
        } else {
            // What the media chooser does with the photo chosen in it.
            QMetaObject::invokeMethod(state, "addMediaBlock", Q_ARG(QString, q(t.kind)), Q_ARG(QString, last),
                Q_ARG(QStringList, QStringList { q("p1") }));
        }
        ASSERT_TRUE(testing::waitUntil([&] { return composer->state().article->blocks.size() == before + 1; }))
            << t.kind;
        const QString id = composer->state().article->blocks.last().id();
        const QString focusName = q(t.focused) + (t.named ? id : QString());
        const auto focusedItem = [&]() -> QQuickItem* {
            for (QQuickItem* item = window->activeFocusItem(); item; item = item->parentItem())
                if (item->objectName() == focusName)
                    return item;
            return nullptr;
        };
        EXPECT_TRUE(testing::waitUntil([&] { return focusedItem() != nullptr; }))
            << t.kind << ": the focus is on "
            << (window->activeFocusItem() ? window->activeFocusItem()->objectName().toStdString() : "nothing");
        const auto inSight = [&] {
            QQuickItem* row = find(q("article-block-") + id);
            if (!row)
                return false;
            const QPointF top = row->mapToItem(page, QPointF(0, 0));
            return top.y() >= 0 && top.y() + row->height() <= page->height();
        };
        EXPECT_TRUE(testing::waitUntil(inSight)) << t.kind << " is scrolled into sight";
    }
    snapshot(q("article-added-by-keys"));
}

// A photo picked in the media chooser by keys keeps the keyboard focus, so that Tab goes on from it to
// "Add from this device" and "Use", and a second Space takes it back out.
TEST_F(ArticleMediaWindowTest, ATilePickedByKeysKeepsTheFocus)
{
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const MediaAttachment photo = testing::savedComposerPhoto(files.path(), q("p1"), 64, 40);

    open(1280, 800);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("editor-text")); }));
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    composer->addMedia({ photo });
    composer->enterArticleMode();
    ArticleDocument article;
    article.blocks = { ArticleParagraph::plain(q("p0"), q("Nets")) };
    composer->setArticle(article);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(q("article-field-p0")); }));
    QObject* state = find(q("article-editor"))->property("editorState").value<QObject*>();
    QMetaObject::invokeMethod(state, "addBlock", Q_ARG(QString, q("gallery")), Q_ARG(QString, q("end")));
    ASSERT_TRUE(testing::waitUntil([this] { return shown(q("article-media-tile-p1")); }));
    const auto tileHasFocus = [this] {
        QQuickItem* focused = window->activeFocusItem();
        return focused && focused->objectName() == q("article-media-tile-p1");
    };
    shownNamed(q("article-media-tile-p1"))->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(testing::waitUntil(tileHasFocus));
    for (const bool picked : { true, false }) {
        QTest::keyClick(window.get(), Qt::Key_Space);
        const QString use = picked ? q("Use 1") : q("Use");
        EXPECT_TRUE(testing::waitUntil([&] {
            return shownNamed(q("article-media-chooser-use"))->property("label").toString() == use;
        })) << use.toStdString();
        EXPECT_TRUE(testing::waitUntil(tileHasFocus))
            << (picked ? "picked" : "put back") << ": the focus is on "
            << (window->activeFocusItem() ? window->activeFocusItem()->objectName().toStdString() : "nothing");
    }
}

} // namespace article_media_window_test
} // namespace pelmora
