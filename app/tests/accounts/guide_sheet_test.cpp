// The guide sheet: its header facts, the body's panels and reveals, and the sheets in a real window.
#include "ui/accounts/guide_sheet.h"

#include "adapters/builtin_adapters.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/settings_notifier.h"
#include "ui/accounts/guide_links.h"

#include "composer_test_support.h"
#include "model_roles.h"
#include "open_workspace.h"
#include "quick_items.h"
#include "services_fixture.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// Tests the guide sheet from its plain data up to real windows. The first tests need no window:
// they check the facts worked out for a guide and the state object that holds its sections and
// open panels. The window tests load a GuideSheetHost, ask the shared Guides object to show a
// guide, wait until the top sheet reports itself opened, and then compare what is drawn with the
// GuideBodyState behind it. The fixture also records Qt warnings during each window test and fails
// the test if there were any.
TEST(GuideSheetFacts, NetworkAndTopicGuides)
{
    const auto registry = builtinRegistry();
    struct Case {
        QString platformId;
        QString asset;
        GuideSheetFacts facts;
    };
    // An empty file name with an id the registry knows makes a network guide, whose file is the id
    // plus ".md". "sync" is no network, so its name falls back to the id and it becomes a topic
    // guide with the plain title "Guide" and no title line to drop.
    const Case cases[] = {
        { QStringLiteral("mastodon"), {},
            { QStringLiteral("Mastodon"), QStringLiteral("mastodon.md"), true, QStringLiteral("Mastodon setup guide"),
                QStringLiteral("Mastodon setup guide"),
                QStringLiteral(
                    "The setup guide for Mastodon is in docs/platforms/mastodon.md in the PELMORA repository.") } },
        { QStringLiteral("sync"), QStringLiteral("sync.md"),
            { QStringLiteral("sync"), QStringLiteral("sync.md"), false, QStringLiteral("Guide"), std::nullopt,
                QStringLiteral("This guide is sync.md in the docs folder of the PELMORA repository.") } },
        { QStringLiteral("sync"), {},
            { QStringLiteral("sync"), QStringLiteral("sync.md"), false, QStringLiteral("Guide"), std::nullopt,
                QStringLiteral("This guide is sync.md in the docs folder of the PELMORA repository.") } },
        // Naming the file makes even a network's guide a topic guide.
        { QStringLiteral("bluesky"), QStringLiteral("bluesky.md"),
            { QStringLiteral("Bluesky"), QStringLiteral("bluesky.md"), false, QStringLiteral("Guide"), std::nullopt,
                QStringLiteral("This guide is bluesky.md in the docs folder of the PELMORA repository.") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString(c.platformId + u'/' + c.asset).toStdString());
        EXPECT_EQ(guideSheetFacts(c.platformId, c.asset, registry.get()), c.facts);
    }
    // Without a registry no id can be recognised as a network, so even "mastodon" is treated as a
    // topic.
    EXPECT_FALSE(guideSheetFacts(QStringLiteral("mastodon"), {}, nullptr).networkGuide);
}

// Cuts into four sections: introduction 0, Steps 1, Limits 2 and Troubleshooting 3. The first two
// are open, so only 2 and 3 are panels; the tests below rely on these indexes.
const QString guideText
    = QStringLiteral("# Demo setup guide\nIntro with [a link](#limits).\n## Steps\nDo it.\n## Limits\nText.\n"
                     "### Deep part\nMore.\n## Troubleshooting\nFix.");

TEST(GuideBodyState, PanelsOpenAllAtOnceAndOneByOne)
{
    GuideBodyState body;
    // Watches every change to the model and aborts on a broken model contract, such as wrong row
    // signals. It is declared after the state, so it is destroyed before the model it watches.
    QAbstractItemModelTester tester(body.sections(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Matches the first line of the text, which is why that line is missing from the introduction
    // read below.
    body.setTitle(QStringLiteral("Demo setup guide"));
    body.setMarkdown(guideText);
    ASSERT_EQ(body.sections()->rowCount(), 4);
    const QAbstractItemModel* model = body.sections();
    EXPECT_EQ(model->data(model->index(0, 0), testing::roleOf<GuideSectionModel>("markdown")).toString(),
        QStringLiteral("Intro with [a link](#limits)."));
    // An open section has no panel header, so its text starts with its own heading line.
    EXPECT_EQ(model->data(model->index(1, 0), testing::roleOf<GuideSectionModel>("markdown")).toString(),
        QStringLiteral("## Steps\n\nDo it."));
    // A panel shows its body alone: the title is on its header.
    EXPECT_EQ(model->data(model->index(2, 0), testing::roleOf<GuideSectionModel>("markdown")).toString(),
        QStringLiteral("Text.\n### Deep part\nMore."));
    // Marks the first folded section, not the first row: index 2 here.
    EXPECT_TRUE(model->data(model->index(2, 0), testing::roleOf<GuideSectionModel>("firstPanel")).toBool());
    EXPECT_FALSE(model->data(model->index(3, 0), testing::roleOf<GuideSectionModel>("firstPanel")).toBool());
    EXPECT_TRUE(body.hasPanels());
    EXPECT_EQ(body.toggleAllLabel(), QStringLiteral("Show all details"));

    // Opens all panels unless all are open already, in which case it closes them. The steps below
    // go from {2, 3} to {2} by one toggle, back to {2, 3}, and then to none.
    body.toggleAll();
    EXPECT_EQ(body.expanded(), (QSet<int> { 2, 3 }));
    EXPECT_EQ(body.toggleAllLabel(), QStringLiteral("Hide all details"));
    body.toggle(3);
    EXPECT_EQ(body.toggleAllLabel(), QStringLiteral("Show all details"));
    body.toggleAll();
    EXPECT_EQ(body.toggleAllLabel(), QStringLiteral("Hide all details"));
    body.toggleAll();
    EXPECT_TRUE(body.expanded().isEmpty());
    // Open sections are no panels and do not toggle.
    body.toggle(1);
    // An index past the last row is ignored too.
    body.toggle(7);
    EXPECT_TRUE(body.expanded().isEmpty());

    body.toggle(2);
    EXPECT_TRUE(model->data(model->index(2, 0), testing::roleOf<GuideSectionModel>("expanded")).toBool());
    // A new text closes every panel.
    body.setMarkdown(guideText + QStringLiteral("\n## More\nx"));
    EXPECT_TRUE(body.expanded().isEmpty());
    EXPECT_EQ(body.sections()->rowCount(), 5);
}

TEST(GuideBodyState, RevealOpensThePanelThatHoldsTheAnchor)
{
    GuideBodyState body;
    QAbstractItemModelTester tester(body.sections(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    body.setTitle(QStringLiteral("Demo setup guide"));
    body.setMarkdown(guideText);
    // Created after the text is set, so it counts only what reveal() sends.
    QSignalSpy revealed(&body, &GuideBodyState::revealed);
    struct Case {
        QString anchor;
        int section;
        QSet<int> expanded;
    };
    // The rows build on each other: reveal() opens a panel and closes none, so {2} grows to {2, 3}
    // and stays there through the failed lookups. "deep-part" is a sub-heading, so its panel,
    // Limits, opens. The match is exact, which is why "Troubleshooting" in capitals gives -1;
    // following a link puts the anchor into lower case first.
    const Case cases[] = {
        { QStringLiteral("demo-setup-guide"), 0, {} }, // the dropped title line's anchor stays with the introduction
        { QStringLiteral("steps"), 1, {} },
        { QStringLiteral("deep-part"), 2, { 2 } },
        { QStringLiteral("troubleshooting"), 3, { 2, 3 } },
        { QStringLiteral("Troubleshooting"), -1, { 2, 3 } },
        { QStringLiteral("nowhere"), -1, { 2, 3 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anchor.toStdString());
        revealed.clear();
        EXPECT_EQ(body.reveal(c.anchor), c.section);
        EXPECT_EQ(body.expanded(), c.expanded);
        // The signal is also sent for a section that is open anyway, since the view still has to
        // scroll to it.
        EXPECT_EQ(revealed.size(), c.section >= 0 ? 1 : 0);
    }
}

TEST(GuideBodyState, AGuideWithoutSectionsHasNoDetails)
{
    GuideBodyState body;
    // A "###" heading does not start a section, so everything is one open part and there is
    // nothing to fold.
    body.setMarkdown(QStringLiteral("# Notes\n\nJust one part.\n### Small heading\n"));
    EXPECT_EQ(body.sections()->rowCount(), 1);
    EXPECT_FALSE(body.hasPanels());
}

// ---- in a window ----

QStringList& guideQmlWarnings()
{
    // Lives in a function because a Qt message handler is a plain function pointer and cannot
    // carry an object with it.
    static QStringList warnings;
    return warnings;
}

// Takes the place of the previous handler while installed: warnings and critical messages are
// kept, and others are dropped rather than passed on.
void collectGuideQmlWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
        guideQmlWarnings().append(message);
}

// Holds the engine, the window and the hooks into global state for the tests that draw. A test
// calls load() or builds its own window, sets host, and then reads sheets through the helpers.
class GuideSheetWindow : public testing::ServicesTest {
protected:
    void SetUp() override
    {
        ServicesTest::SetUp();
        // The list outlives a single test, so it is emptied before the handler starts to fill it.
        guideQmlWarnings().clear();
        previousHandler = qInstallMessageHandler(collectGuideQmlWarnings);
        testing::openWorkspace(build(false));
        // Lets the inline QML find the Pelmora modules, which are built into the resources.
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Captures the fixture, so TearDown has to remove it before the fixture goes away.
        setMarkdownUrlOpener([this](const QUrl& url) { opened.append(url); });
    }
    void TearDown() override
    {
        // The window goes first, while engine, services and message handler are still there, so
        // that warnings raised as it is taken down are also counted.
        window.reset();
        testing::drainEvents();
        // Objects given to deleteLater() are otherwise deleted only when control returns to an
        // event loop; this deletes them now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setMarkdownUrlOpener({});
        qInstallMessageHandler(previousHandler);
        ServicesTest::TearDown();
        // Comes last, after the clean-up, so a failure here leaves nothing installed.
        EXPECT_TRUE(guideQmlWarnings().isEmpty()) << guideQmlWarnings().join(u'\n').toStdString();
    }

    // Its ASSERTs end only this function. Callers wrap it in ASSERT_NO_FATAL_FAILURE so that a
    // test does not go on without a window.
    void load(int width, int height)
    {
        QQmlComponent component(&engine);
        component.setData(
            QStringLiteral("import QtQuick\nimport Pelmora.Accounts\nWindow {\n width: %1\n height: %2\n"
                           " visible: true\n GuideSheetHost { objectName: \"host\"; anchors.fill: parent }\n}")
                .arg(width)
                .arg(height)
                .toUtf8(),
            QUrl(QStringLiteral("qrc:/guide_sheet_test.qml")));
        // create() hands the object to the caller, and the unique_ptr takes it. The cast gives
        // null when the QML fails to load, and the next line then prints the reason.
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Not owned: the item belongs to the window and is gone once the window is reset.
        host = testing::findQuickItem(window->contentItem(), QStringLiteral("host"));
        ASSERT_NE(host, nullptr);
    }
    // The host keeps its sheets in a QML list, bottom first, so the last entry is the one on top.
    QList<QObject*> sheetList() const
    {
        QList<QObject*> out;
        for (const QVariant& v : qvariant_cast<QVariantList>(host->property("sheets")))
            out.append(qvariant_cast<QObject*>(v));
        return out;
    }
    QObject* topSheet() const
    {
        const QList<QObject*> all = sheetList();
        return all.isEmpty() ? nullptr : all.last();
    }
    // A sheet is handled as a plain object and not as an item, so a search for items inside it
    // starts from its content item.
    static QQuickItem* contentOf(QObject* sheet) { return qvariant_cast<QQuickItem*>(sheet->property("contentItem")); }
    static QQuickItem* in(QObject* sheet, const QString& name)
    {
        return testing::findQuickItem(contentOf(sheet), name);
    }
    // Walks the item tree depth first, a parent before its children, and collects every match. A
    // null item gives an empty list.
    static QList<QQuickItem*> allIn(QQuickItem* item, const QString& name)
    {
        QList<QQuickItem*> out;
        if (!item)
            return out;
        if (item->objectName() == name)
            out.append(item);
        for (QQuickItem* child : item->childItems())
            out.append(allIn(child, name));
        return out;
    }
    void click(QQuickItem* item)
    {
        ASSERT_NE(item, nullptr);
        (void)window->grabWindow();
        // The click goes to the centre of the item in window coordinates; an item of 100 by 40 is
        // hit at its own point (50, 20). The frame drawn just before brings the layout up to date,
        // without which the point could be stale.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    void grab(const QString& file)
    {
        // Pictures are saved only when this variable names a folder; otherwise the call does
        // nothing.
        const QByteArray folder = qgetenv("PELMORA_SCREENSHOTS");
        if (!folder.isEmpty())
            window->grabWindow().save(QString::fromLocal8Bit(folder) + u'/' + file);
    }

    QtMessageHandler previousHandler = nullptr;
    // Declared before the window, so it is destroyed after it: QML objects must not outlive their
    // engine.
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* host = nullptr;
    QList<QUrl> opened;
};

TEST_F(GuideSheetWindow, ANetworkGuideOpensWithItsTileAndFoldsItsDetails)
{
    ASSERT_NO_FATAL_FAILURE(load(1100, 800));
    Guides::instance()->show(QStringLiteral("mastodon"));
    // The sheet is checked for null first, since it may not be in the list yet, and then for
    // having finished opening.
    ASSERT_TRUE(testing::waitUntil([this] { return topSheet() && topSheet()->property("opened").toBool(); }));
    QObject* sheet = topSheet();
    EXPECT_EQ(in(sheet, QStringLiteral("guideSheetTitle"))->property("text").toString(),
        QStringLiteral("Mastodon setup guide"));
    EXPECT_TRUE(in(sheet, QStringLiteral("guideSheetTile"))->isVisible());
    // The sheet is capped at 780 by 860, so a window 1100 wide leaves room beside it.
    EXPECT_LE(sheet->property("width").toReal(), 780);
    EXPECT_LE(sheet->property("height").toReal(), 860);
    QQuickItem* body = in(sheet, QStringLiteral("guideBody"));
    ASSERT_NE(body, nullptr);
    auto* state = qvariant_cast<GuideBodyState*>(body->property("guide"));
    ASSERT_NE(state, nullptr);
    // The steps below need at least one panel in the real Mastodon guide.
    ASSERT_TRUE(state->hasPanels());
    grab(QStringLiteral("guide-mastodon.png"));

    QQuickItem* label = in(sheet, QStringLiteral("guideToggleAllLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->property("text").toString(), QStringLiteral("Show all details"));
    click(in(sheet, QStringLiteral("guideToggleAll")));
    // The label follows the state object, so it has changed by the time the click returns.
    EXPECT_EQ(label->property("text").toString(), QStringLiteral("Hide all details"));
    EXPECT_TRUE(state->allExpanded());
    // Closing one panel by its header turns the button back.
    click(in(sheet, QStringLiteral("guidePanelHeader")));
    EXPECT_EQ(label->property("text").toString(), QStringLiteral("Show all details"));
    grab(QStringLiteral("guide-mastodon-details.png"));

    // The sheet leaves the list some time after the click, so the result is waited for rather than
    // read at once.
    click(in(sheet, QStringLiteral("guideSheetClose")));
    EXPECT_TRUE(testing::waitUntil([this] { return sheetList().isEmpty(); }));
}

TEST_F(GuideSheetWindow, ASectionAskedForIsOpenedAndScrolledTo)
{
    // A low window, so that the guide is taller than its view and has to scroll.
    ASSERT_NO_FATAL_FAILURE(load(1100, 560));
    // Naming the file makes this a topic guide, with the title "Guide" and no tile; the third
    // argument is the anchor to reveal.
    Guides::instance()->show(
        QStringLiteral("media-hosts"), QStringLiteral("media-hosts.md"), QStringLiteral("privacy"));
    ASSERT_TRUE(testing::waitUntil([this] { return topSheet() && topSheet()->property("opened").toBool(); }));
    QObject* sheet = topSheet();
    EXPECT_EQ(in(sheet, QStringLiteral("guideSheetTitle"))->property("text").toString(), QStringLiteral("Guide"));
    EXPECT_FALSE(in(sheet, QStringLiteral("guideSheetTile"))->isVisible());
    QQuickItem* body = in(sheet, QStringLiteral("guideBody"));
    auto* state = qvariant_cast<GuideBodyState*>(body->property("guide"));
    ASSERT_NE(state, nullptr);
    // Looked up instead of written as a number, so new sections in the guide do not break the
    // test. Above 0 means that it was found and is not the introduction.
    const int privacy = guideSectionOfAnchor(state->parsedSections(), QStringLiteral("privacy"));
    ASSERT_GT(privacy, 0);
    // The anchor is not sure to be applied by the time the sheet reports opened, so the panel is
    // waited for.
    ASSERT_TRUE(testing::waitUntil([&] { return state->expanded().contains(privacy); }));
    EXPECT_EQ(state->expanded().size(), 1);
    // The last panel sits at the bottom: the view scrolls as far as it can.
    ASSERT_TRUE(testing::waitUntil([&] {
        // The furthest scroll position is content height minus view height: 1400 of content in a
        // view of 500 ends at 900. Asking for more than 0 rules out a guide that fits without
        // scrolling, and the last pixel is allowed for rounding.
        const qreal end = body->property("contentHeight").toReal() - body->height();
        return end > 0 && qAbs(body->property("contentY").toReal() - end) < 1;
    }));
    grab(QStringLiteral("guide-media-hosts-privacy.png"));
}

TEST_F(GuideSheetWindow, LinksJumpWithinTheGuideOrOpenAnotherOnTop)
{
    ASSERT_NO_FATAL_FAILURE(load(600, 800)); // compact: a bottom sheet
    Guides::instance()->show(QStringLiteral("mastodon"));
    ASSERT_TRUE(testing::waitUntil([this] { return topSheet() && topSheet()->property("opened").toBool(); }));
    QObject* first = topSheet();
    EXPECT_EQ(first->property("width").toReal(), 600);
    // A compact window gives the sheet its full width and 92 percent of its height, 736 of 800
    // here.
    EXPECT_EQ(first->property("height").toReal(), qRound(800 * 0.92));
    QQuickItem* body = in(first, QStringLiteral("guideBody"));
    auto* state = qvariant_cast<GuideBodyState*>(body->property("guide"));
    ASSERT_NE(state, nullptr);
    const QList<QQuickItem*> open = allIn(contentOf(first), QStringLiteral("guideOpenSection"));
    ASSERT_FALSE(open.isEmpty());
    // The first item in the open section has the follow() function that a tapped link runs.
    // value(0) gives null instead of failing when there is no child.
    QQuickItem* intro = open.first()->childItems().value(0);
    ASSERT_NE(intro, nullptr);

    // An anchor in capitals reveals the panel of that slug.
    const int lifetime = guideSectionOfAnchor(state->parsedSections(), QStringLiteral("how-long-the-sign-in-lasts"));
    ASSERT_GT(lifetime, 0);
    // Called by name because the function is written in QML, where arguments are passed as
    // QVariant.
    QMetaObject::invokeMethod(intro, "follow", Q_ARG(QVariant, QStringLiteral("#How-Long-The-Sign-In-Lasts")));
    EXPECT_EQ(state->expanded(), QSet<int> { lifetime });
    // A bare "#" names no anchor, so it must neither open a sheet nor count as a guide.
    QMetaObject::invokeMethod(intro, "follow", Q_ARG(QVariant, QStringLiteral("#")));
    EXPECT_EQ(sheetList().size(), 1);

    // A web address goes to the opener with its fragment; a guide file opens a sheet on top.
    QMetaObject::invokeMethod(intro, "follow", Q_ARG(QVariant, QStringLiteral("https://example.org/docs#limits")));
    EXPECT_EQ(opened, QList<QUrl> { QUrl(QStringLiteral("https://example.org/docs#limits")) });
    // The capitals keep this from being a guide file name, so no second sheet appears.
    QMetaObject::invokeMethod(intro, "follow", Q_ARG(QVariant, QStringLiteral("Sync.MD")));
    EXPECT_EQ(sheetList().size(), 1);
    // The folder is dropped and the anchor put into lower case, so this shows bluesky.md with its
    // "troubleshooting" section.
    QMetaObject::invokeMethod(
        intro, "follow", Q_ARG(QVariant, QStringLiteral("docs/platforms/bluesky.md#Troubleshooting")));
    ASSERT_TRUE(testing::waitUntil([&] { return sheetList().size() == 2 && topSheet()->property("opened").toBool(); }));
    QObject* second = topSheet();
    EXPECT_EQ(in(second, QStringLiteral("guideSheetTitle"))->property("text").toString(),
        QStringLiteral("Bluesky setup guide"));
    EXPECT_TRUE(in(second, QStringLiteral("guideSheetTile"))->isVisible());
    auto* secondState = qvariant_cast<GuideBodyState*>(in(second, QStringLiteral("guideBody"))->property("guide"));
    ASSERT_NE(secondState, nullptr);
    const int troubleshooting = guideSectionOfAnchor(secondState->parsedSections(), QStringLiteral("troubleshooting"));
    ASSERT_GT(troubleshooting, 0);
    // Compares the whole set: only the panel that was asked for may be open.
    ASSERT_TRUE(testing::waitUntil([&] { return secondState->expanded() == QSet<int> { troubleshooting }; }));
    // The guide below keeps its own state.
    EXPECT_EQ(state->expanded(), QSet<int> { lifetime });
    grab(QStringLiteral("guide-stacked.png"));

    // Closing the top sheet returns to the one below.
    QMetaObject::invokeMethod(second, "close");
    ASSERT_TRUE(testing::waitUntil([&] { return sheetList().size() == 1; }));
    // The same object as before, so the lower sheet was kept alive under the other one and not
    // built again.
    EXPECT_EQ(topSheet(), first);
    EXPECT_TRUE(first->property("visible").toBool());
}

TEST_F(GuideSheetWindow, AMissingGuideShowsWhereItLives)
{
    ASSERT_NO_FATAL_FAILURE(load(1100, 800));
    // No guide has this id, so loading finds no text and the sheet says where the file would be.
    Guides::instance()->show(QStringLiteral("nowhere"));
    ASSERT_TRUE(testing::waitUntil([this] { return topSheet() && topSheet()->property("opened").toBool(); }));
    QQuickItem* fallback = in(topSheet(), QStringLiteral("guideFallback"));
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->property("text").toString(),
        QStringLiteral("This guide is nowhere.md in the docs folder of the PELMORA repository."));
    // The body is not created at all in this case, rather than left empty.
    EXPECT_EQ(in(topSheet(), QStringLiteral("guideBody")), nullptr);
}

// The card style sheet of the compose screen opens its guide through the window's one guide host.
TEST_F(GuideSheetWindow, TheCardStyleSheetsHowItWorksOpensTheTextCardsGuide)
{
    AppSettings start;
    start.textCards = true;
    // A local object whose stores the window points to, so the window has to be gone before this
    // test returns.
    testing::CardComposer card(
        builtinRegistry(), { testing::composerAccount(QStringLiteral("ig"), QStringLiteral("instagram")) }, start);
    card.write({ QStringLiteral("ig") }, QStringLiteral("Harbour at dawn, the first boats going out."));
    ComposerNotifier& composer = card.composer;
    SettingsNotifier& settings = card.settings;
    ComposerPreviewsNotifier& previews = card.showPreviews();

    QQmlComponent component(&engine);
    component.setData(QStringLiteral("import QtQuick\nimport Pelmora.Accounts\nimport Pelmora.Compose\n"
                                     "Window { id: root; width: 1280; height: 800; visible: true\n"
                                     " property var c: null; property var p: null; property var s: null\n"
                                     " TextCardPreview { x: 8; width: 374; accountId: \"ig\"; composerStore: root.c;\n"
                                     "  previewsStore: root.p; settingsStore: root.s; filesStore: null }\n"
                                     " GuideSheetHost { objectName: \"host\"; anchors.fill: parent } }")
                          .toUtf8(),
        QUrl(QStringLiteral("qrc:/text_card_guide_test.qml")));
    // The stores are passed in while the root object is being created, so the preview's bindings
    // find them at once instead of starting from null.
    window.reset(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({ { QStringLiteral("c"), QVariant::fromValue(&composer) },
            { QStringLiteral("p"), QVariant::fromValue(&previews) },
            { QStringLiteral("s"), QVariant::fromValue(&settings) } })));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QQuickItem* root = window->contentItem();
    host = testing::findQuickItem(root, QStringLiteral("host"));
    ASSERT_NE(host, nullptr);
    QQuickItem* pill = nullptr;
    // The preview may take a few turns of the event loop to build its pill, so the lookup is
    // repeated until it succeeds.
    ASSERT_TRUE(testing::waitUntil([&] {
        pill = testing::findQuickItem(root, QStringLiteral("text-card-text-style"));
        return pill != nullptr;
    }));
    // Sends the pill's signal directly; the real mouse click is kept for the guide button, which
    // is the subject of this test.
    ASSERT_TRUE(QMetaObject::invokeMethod(pill, "tapped"));
    // Searched by object parent, because the style sheet is not itself a visual item in the
    // window's item tree.
    QObject* styleSheet = window->findChild<QObject*>(QStringLiteral("text-card-style-sheet"));
    ASSERT_NE(styleSheet, nullptr);
    ASSERT_TRUE(testing::waitUntil([&] { return styleSheet->property("opened").toBool(); }));

    QQuickItem* button = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
        button = testing::findQuickItem(root, QStringLiteral("text-card-style-guide"));
        return button != nullptr;
    }));
    QQuickItem* label = testing::findQuickItem(button, QStringLiteral("pill-button-label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->property("status").toString(), QStringLiteral("How it works"));
    // Reads the muted ink from the theme itself, so the comparison holds whichever colour the
    // theme gives it.
    QQmlComponent muted(&engine);
    muted.setData("import QtQuick\nimport Pelmora.Theme\nQtObject { property color c: PmColors.inkMuted }",
        QUrl(QStringLiteral("qrc:/muted_ink.qml")));
    std::unique_ptr<QObject> mutedInk(muted.create());
    ASSERT_TRUE(mutedInk) << muted.errorString().toStdString();
    EXPECT_EQ(label->property("ink").value<QColor>(), mutedInk->property("c").value<QColor>());
    EXPECT_EQ(button->property("iconSize").toReal(), 18);
    // Pressed where the person would: scrolled into sight, then clicked.
    auto* bodyView = qvariant_cast<QQuickItem*>(styleSheet->property("bodyView"));
    ASSERT_NE(bodyView, nullptr);
    // The sheet settles its size as its columns lay out, a frame after it opens.
    ASSERT_TRUE(testing::waitUntil([&] {
        (void)window->grabWindow();
        // Repeated on every attempt, because a position scrolled to before the layout settled can
        // be wrong afterwards.
        QMetaObject::invokeMethod(styleSheet, "showItem", Q_ARG(QVariant, QVariant::fromValue(button)));
        (void)window->grabWindow();
        // The button's top edge in the coordinates of the view. Both edges have to lie inside: in
        // a view of 400, a button 40 high may start anywhere from 0 to 360.
        const QPointF top = button->mapToItem(bodyView, QPointF(0, 0));
        return top.y() >= 0 && top.y() + button->height() <= bodyView->height();
    })) << bodyView->property("contentY").toReal()
        << " of " << bodyView->property("contentHeight").toReal();
    // No guide may be open yet, so the sheet found after the click is known to come from it.
    EXPECT_TRUE(sheetList().isEmpty());
    grab(QStringLiteral("text-card-style-guide-button.png"));
    click(button);
    ASSERT_TRUE(testing::waitUntil([this] { return topSheet() && topSheet()->property("opened").toBool(); }));
    QObject* guide = topSheet();
    EXPECT_EQ(guide->property("platformId").toString(), QStringLiteral("text-cards"));
    EXPECT_EQ(guide->property("asset").toString(), QStringLiteral("text-cards.md"));
    QQuickItem* body = in(guide, QStringLiteral("guideBody"));
    ASSERT_NE(body, nullptr);
    auto* state = qvariant_cast<GuideBodyState*>(body->property("guide"));
    ASSERT_NE(state, nullptr);
    // The same guide text, loaded directly, gives the heading to compare with.
    const std::optional<QString> asset = loadGuideAsset(QStringLiteral("text-cards.md"));
    ASSERT_TRUE(asset.has_value());
    // Takes the first line and cuts the two characters "# " off it.
    const QString heading = asset->section(u'\n', 0, 0).mid(2);
    EXPECT_EQ(heading, QStringLiteral("Text cards"));
    // A topic guide passes no title to drop, so its title line has to be still there.
    EXPECT_TRUE(state->markdown().startsWith(QStringLiteral("# ") + heading))
        << state->markdown().left(80).toStdString();
    // The guide's first heading is the first heading drawn in the sheet.
    auto firstHeading = [&]() -> QString {
        const QList<QQuickItem*> headings = allIn(contentOf(guide), QStringLiteral("markdown-heading"));
        for (QQuickItem* item : headings) {
            if (!item->isVisible())
                continue;
            // The heading's text sits in a child item, recognised by its "html" property.
            for (QQuickItem* child : item->childItems()) {
                if (child->property("html").isValid())
                    return child->property("html").toString();
            }
        }
        return {};
    };
    ASSERT_TRUE(testing::waitUntil([&] { return firstHeading() == heading; })) << firstHeading().toStdString();
    grab(QStringLiteral("text-card-guide.png"));
    QMetaObject::invokeMethod(guide, "close");
    QMetaObject::invokeMethod(styleSheet, "close");
    EXPECT_TRUE(testing::waitUntil([this] { return sheetList().isEmpty(); }));
    // Done here and not left to TearDown, because the stores that the QML uses are locals and are
    // destroyed as soon as this function ends.
    window.reset();
    testing::drainEvents();
}

} // namespace
} // namespace pelmora
