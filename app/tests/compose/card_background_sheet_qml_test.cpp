// The card background sheet in a real offscreen window over a card composer: opened from the "Background…"
// pill under a card, its controls carry their stable names in each group, a chip, the keyboard, a slider
// and Done act on the post, and QML says nothing amiss.
#include "ui/compose/card_background_sheet.h"

#include "adapters/builtin_adapters.h"
#include "media/card_templates.h"
#include "state/card_designer.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/settings_notifier.h"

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
namespace card_background_sheet_qml_test {

using namespace Qt::StringLiterals;

// One list shared by the message handler and the tests. The handler is a plain function pointer
// and can capture nothing, so the list has to be reachable without an argument. It lives as long
// as the program, so a test that checks it clears it first.
QStringList& warnings()
{
    static QStringList list;
    return list;
}
// Keeps warnings and critical messages and drops debug and info ones. Nothing is passed on to the
// previous handler, so while this one is installed a warning shows up only in the text of the
// final expectation.
void collect(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
        warnings().append(message);
}

TEST(CardBackgroundSheetQml, EachGroupShowsItsNamedControlsAndTheyActOnThePost)
{
    warnings().clear();
    // The handler that was there before is kept so that it can be put back once the window is
    // gone.
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    AppSettings start;
    start.textCards = true;
    start.textCardEveryNetwork = true;
    testing::CardComposer card(builtinRegistry(), { testing::composerAccount(u"ig"_s, u"instagram"_s) }, start);
    card.write({ u"ig"_s }, u"Harbour at dawn, the first boats going out."_s);
    ComposerNotifier& composer = card.composer;
    card.showPreviews();

    // Declared after the card, so it is destroyed before it: the QML objects never outlive the
    // composer, previews and settings they point at.
    QQmlEngine engine;
    engine.addImportPath(u"qrc:/qt/qml"_s);
    QQmlComponent component(&engine);
    // The root's c, p and s start as null and the sheet's stores are bound to them, which is how
    // the C++ objects reach the sheet. filesStore stays null because this test picks nothing from
    // disk. The URL names the inline document in QML's messages.
    component.setData("import QtQuick\nimport Pelmora.Theme\nimport Pelmora.Compose\n"
                      "Window { id: root; width: 900; height: 1000; visible: true; color: PmColors.surface\n"
                      " property var c: null; property var p: null; property var s: null\n"
                      " CardBackgroundSheet { id: sheet; objectName: \"sheet\"; composerStore: root.c;\n"
                      "  previewsStore: root.p; settingsStore: root.s; filesStore: null } }",
        QUrl(u"qrc:/card_background_sheet_qml_test.qml"_s));
    // Initial properties are set before creation completes, so the sheet comes up with real stores
    // instead of passing through null ones, which could log warnings of their own. A document that
    // fails to load, or whose root is no window, leaves the pointer null, and the assertion below
    // then prints the component's errors.
    std::unique_ptr<QQuickWindow> window(
        qobject_cast<QQuickWindow*>(component.createWithInitialProperties({ { u"c"_s, QVariant::fromValue(&composer) },
            { u"p"_s, QVariant::fromValue(card.previews.get()) }, { u"s"_s, QVariant::fromValue(&card.settings) } })));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QQuickItem* root = window->contentItem();
    QObject* sheet = window->findChild<QObject*>(u"sheet"_s);
    ASSERT_NE(sheet, nullptr);
    // Untyped parameters of a QML function are QVariants to C++, so the account id is wrapped as
    // one. invokeMethod returns false when no method of that name and signature exists, so a
    // renamed openFor fails here and not later as a timeout.
    ASSERT_TRUE(QMetaObject::invokeMethod(sheet, "openFor", Q_ARG(QVariant, QVariant(u"ig"_s))));
    // Looks the item up again on every call, so a wait that starts before the item exists still
    // finds it once it does.
    const auto find = [&](const QString& name) { return testing::findQuickItem(root, name); };
    // isVisible is the effective visibility: an item with a hidden parent counts as hidden. A
    // missing item and a hidden one therefore both read as not shown.
    const auto shown = [&](const QString& name) {
        QQuickItem* item = find(name);
        return item && item->isVisible();
    };
    ASSERT_TRUE(testing::waitUntil([&] { return shown(u"card-background-plain-note"_s); }));
    EXPECT_EQ(find(u"card-background-plain-note"_s)->property("text").toString(),
        u"The card is white on black. Choose Photo to set your words over a photo."_s);
    // The group chips belong to a photo background, and the post has none yet.
    EXPECT_FALSE(shown(u"card-background-groups"_s));

    // "Photo" by the keyboard: the post's photo goes behind the words.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The id p1 returns below in the thumbnail's name, card-background-thumb-p1. The path is
    // pointed at a picture really written to disk.
    MediaAttachment harbour = testing::composerMedia(u"p1"_s, u"image/png"_s);
    harbour.path = dir.filePath(u"harbour.png"_s);
    harbour.fileName = u"harbour.png"_s;
    QImage picture(60, 40, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(harbour.path));
    composer.addMedia({ harbour });
    QQuickItem* photo = find(u"card-background-photo"_s);
    ASSERT_NE(photo, nullptr);
    // A key sent to the window goes to the item with active focus, so the Photo chip must hold it
    // before Space is pressed.
    photo->forceActiveFocus();
    QTest::keyClick(window.get(), Qt::Key_Space);
    // Two waits in the order things happen: first the composer gets the background, then the sheet
    // reacts by showing the groups. The one that times out tells which half failed.
    ASSERT_TRUE(testing::waitUntil([&] { return composer.state().textCardBackground.has_value(); }));
    ASSERT_TRUE(testing::waitUntil([&] { return shown(u"card-background-groups"_s); }));

    // The name is the end of the chip's object name, as in card-background-group-photo. The
    // controls are full object names that must be visible while that group is open.
    struct Group {
        const char* name;
        QStringList controls;
    };
    const Group groups[] = {
        { "photo",
            { u"card-background-thumb-p1"_s, u"card-background-pick"_s, u"card-background-fit-cover"_s,
                u"card-background-fit-contain"_s, u"card-background-zoom"_s, u"card-background-offset-x"_s,
                u"card-background-offset-y"_s, u"card-background-rotate"_s, u"card-background-flip"_s } },
        { "adjust",
            { u"card-background-blur"_s, u"card-background-dimming"_s, u"card-background-brightness"_s,
                u"card-background-contrast"_s, u"card-background-saturation"_s,
                u"card-background-black-and-white"_s } },
        { "overlay",
            { u"card-background-tint"_s, u"card-background-gradient-angle"_s, u"card-background-gradient"_s,
                u"card-background-vignette"_s } },
        { "words",
            { u"card-background-position-top"_s, u"card-background-position-center"_s,
                u"card-background-position-bottom"_s, u"card-background-text-automatic"_s,
                u"card-background-text-white"_s, u"card-background-text-black"_s, u"card-background-text-own"_s,
                u"card-background-text-box"_s } },
    };
    for (const Group& g : groups) {
        QQuickItem* chip = find(u"card-background-group-"_s + QString::fromLatin1(g.name));
        ASSERT_NE(chip, nullptr) << g.name;
        // Invoking tapped by name acts on the chip without mouse coordinates, so the test does not
        // depend on the layout.
        ASSERT_TRUE(QMetaObject::invokeMethod(chip, "tapped"));
        // Each control has up to five seconds to appear. A missing one is reported with its group
        // and name, and the loop goes on, so one run lists them all.
        for (const QString& control : g.controls)
            EXPECT_TRUE(testing::waitUntil([&] { return shown(control); }, std::chrono::seconds(5)))
                << g.name << ": " << control.toStdString();
        // Checked inside the loop because Reset has to be there in every group.
        EXPECT_TRUE(shown(u"card-background-reset"_s));
    }

    // A chip of the words and a slider of the overlay write the post at once.
    ASSERT_TRUE(QMetaObject::invokeMethod(find(u"card-background-position-top"_s), "tapped"));
    // Read with no wait in between: the tap must have changed the composer by the time
    // invokeMethod returns. The chip is at hand because words was the last group the loop opened.
    EXPECT_EQ(composer.state().textCardStyle.textPosition, TextCardTextPosition::top);
    ASSERT_TRUE(QMetaObject::invokeMethod(find(u"card-background-group-overlay"_s), "tapped"));
    // Filled by the wait below through the reference capture, so after it the pointer is the
    // visible slider. The overlay group had to be opened again since the loop ended on words.
    QQuickItem* vignette = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
        vignette = find(u"card-background-vignette"_s);
        return vignette && vignette->isVisible();
    }));
    // The value goes in first and moved comes second, so what the sheet writes to the post is 0.5
    // and not the slider's earlier value.
    vignette->setProperty("value", 0.5);
    ASSERT_TRUE(QMetaObject::invokeMethod(vignette, "moved"));
    // The composer holds the background as JSON, so it is parsed before a field can be compared.
    const auto stored = TextCardBackground::tryParse(*composer.state().textCardBackground);
    ASSERT_TRUE(stored);
    EXPECT_DOUBLE_EQ(stored->vignette, 0.5);

    // A picture of the sheet is saved only when this variable names a folder. The folder must
    // exist already: saving an image does not create it, and the expectation then fails. The short
    // wait gives the window time to draw its latest state.
    const QString folder = qEnvironmentVariable("PELMORA_SCREENSHOTS");
    if (!folder.isEmpty()) {
        QTest::qWait(200);
        EXPECT_TRUE(window->grabWindow().save(QDir(folder).filePath(u"card-background-sheet.png"_s)));
    }

    // Colour drops the photo; Done closes and the post keeps what was set.
    ASSERT_TRUE(QMetaObject::invokeMethod(find(u"card-background-colour"_s), "tapped"));
    // The whole background goes, not only its photo, and it does so before invokeMethod returns.
    EXPECT_FALSE(composer.state().textCardBackground);
    ASSERT_TRUE(QMetaObject::invokeMethod(find(u"card-background-done"_s), "tapped"));
    // Polled, as closing may take some turns of the event loop.
    EXPECT_TRUE(testing::waitUntil([&] { return !sheet->property("visible").toBool(); }));
    // The words' position lives in textCardStyle, apart from the background, so it outlasts the
    // switch to Colour.
    EXPECT_EQ(composer.state().textCardStyle.textPosition, TextCardTextPosition::top);

    // The window is destroyed and pending events are run while the collecting handler is still
    // installed, so warnings raised during teardown count too. Putting the handler back earlier
    // would let them pass unseen.
    window.reset();
    testing::drainEvents();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

// The sheet opened from the card designer names no card: its preview still draws the post's words over the
// photo, for a post on one network or on two, with a designed card or the classic one.
TEST(CardBackgroundSheetQml, ThePreviewDrawsWhenOpenedForNoCard)
{
    // The folder and the photo are made once, outside the loop, so the file is there for the whole
    // life of each case's window.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MediaAttachment harbour = testing::composerMedia(u"p1"_s, u"image/png"_s);
    harbour.path = dir.filePath(u"harbour.png"_s);
    harbour.fileName = u"harbour.png"_s;
    QImage photo(60, 40, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    ASSERT_TRUE(photo.save(harbour.path));
    // accounts are the ones selected for the post, and designed says whether the post gets a card
    // design of its own.
    struct Case {
        const char* name;
        QStringList accounts;
        bool designed;
    };
    const Case cases[] = {
        { "one network, designed", { u"ig"_s }, true },
        { "one network, classic", { u"ig"_s }, false },
        { "two networks, designed", { u"ig"_s, u"pin"_s }, true },
    };
    // Each case builds its own composer, engine and window, so no background or design carries
    // over from the case before. At the end of a round they go in reverse order, the window first
    // and the card last.
    for (const Case& c : cases) {
        AppSettings start;
        start.textCards = true;
        start.textCardEveryNetwork = true;
        // Both accounts are connected in every case. Only the selection passed to write differs.
        testing::CardComposer card(builtinRegistry(),
            { testing::composerAccount(u"ig"_s, u"instagram"_s), testing::composerAccount(u"pin"_s, u"pinterest"_s) },
            start);
        card.write(c.accounts, u"Harbour at dawn, the first boats going out."_s);
        ComposerNotifier& composer = card.composer;
        if (c.designed)
            composer.setTextCardDesign(cardTemplateById(u"neon"_s)->design(CardKind::text).toJson());
        // The photo is in the post before the sheet opens, so the first tap on Photo has one to
        // use and no picker is needed.
        composer.addMedia({ harbour });
        card.showPreviews();

        QQmlEngine engine;
        engine.addImportPath(u"qrc:/qt/qml"_s);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Pelmora.Theme\nimport Pelmora.Compose\n"
                          "Window { id: root; width: 900; height: 1000; visible: true; color: PmColors.surface\n"
                          " property var c: null; property var p: null; property var s: null\n"
                          " CardBackgroundSheet { id: sheet; objectName: \"sheet\"; composerStore: root.c;\n"
                          "  previewsStore: root.p; settingsStore: root.s; filesStore: null } }",
            QUrl(u"qrc:/card_background_sheet_qml_test_none.qml"_s));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
            { { u"c"_s, QVariant::fromValue(&composer) }, { u"p"_s, QVariant::fromValue(card.previews.get()) },
                { u"s"_s, QVariant::fromValue(&card.settings) } })));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QObject* sheet = window->findChild<QObject*>(u"sheet"_s);
        ASSERT_NE(sheet, nullptr);
        // An empty account id stands for no particular card, so the sheet has to settle by itself
        // which network the preview shows.
        ASSERT_TRUE(QMetaObject::invokeMethod(sheet, "openFor", Q_ARG(QVariant, QVariant(QString()))));
        QQuickItem* root = window->contentItem();
        QQuickItem* choose = testing::findQuickItem(root, u"card-background-photo"_s);
        ASSERT_NE(choose, nullptr) << c.name;
        ASSERT_TRUE(QMetaObject::invokeMethod(choose, "tapped"));
        ASSERT_TRUE(composer.state().textCardBackground) << c.name;
        QQuickItem* preview = testing::findQuickItem(root, u"card-background-preview"_s);
        ASSERT_NE(preview, nullptr) << c.name;
        // The search starts at the preview, so an item of the same name elsewhere in the window
        // cannot satisfy it. Status 1 is Image.Ready in Qt Quick. A null, loading or failed image
        // has another value, and the wait goes on until ten seconds are over.
        EXPECT_TRUE(testing::waitUntil(
            [&] {
                QQuickItem* image = testing::findQuickItem(preview, u"text-card-image"_s);
                return image && image->property("status").toInt() == 1;
            },
            std::chrono::seconds(10)))
            << c.name << ": the preview never drew";
    }
}

// A post's designed card with a photo fill: the designer's "Choose and adjust the photo…" opens the card
// background sheet over the designer, on the post's composer, and its preview draws.
TEST(CardBackgroundSheetQml, TheDesignersPhotoButtonOpensTheSheetOverThePost)
{
    warnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    {
        // The inner block ends before the handler is put back, so messages logged while the engine
        // and the card are destroyed are collected as well.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        MediaAttachment harbour = testing::composerMedia(u"p1"_s, u"image/png"_s);
        harbour.path = dir.filePath(u"harbour.png"_s);
        harbour.fileName = u"harbour.png"_s;
        QImage photo(60, 40, QImage::Format_RGB32);
        photo.fill(Qt::darkCyan);
        ASSERT_TRUE(photo.save(harbour.path));
        AppSettings start;
        start.textCards = true;
        testing::CardComposer card(builtinRegistry(), { testing::composerAccount(u"ig"_s, u"instagram"_s) }, start);
        card.write({ u"ig"_s }, u"Harbour at dawn, the first boats going out."_s);
        card.composer.addMedia({ harbour });

        QQmlEngine engine;
        engine.addImportPath(u"qrc:/qt/qml"_s);
        QQmlComponent component(&engine);
        // The designer takes the composer and the settings only. No previews store is handed in,
        // so the background sheet it opens must manage with what the designer gives it.
        component.setData("import QtQuick\nimport Pelmora.Compose\n"
                          "Window { id: root; width: 1100; height: 950; visible: true\n"
                          " property var c: null; property var s: null\n"
                          " CardDesignerSheet { objectName: \"designer\"; composer: root.c; settings: root.s } }",
            QUrl(u"qrc:/card_background_sheet_qml_test_designer.qml"_s));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
            { { u"c"_s, QVariant::fromValue(&card.composer) }, { u"s"_s, QVariant::fromValue(&card.settings) } })));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QObject* designerSheet = window->findChild<QObject*>(u"designer"_s);
        ASSERT_NE(designerSheet, nullptr);
        ASSERT_TRUE(QMetaObject::invokeMethod(
            designerSheet, "openFor", Q_ARG(QVariant, QVariant(u"text"_s)), Q_ARG(QVariant, QVariant(false))));
        // The designer object is read from the sheet only after it reports itself open.
        ASSERT_TRUE(testing::waitUntil([&] { return designerSheet->property("opened").toBool(); }));
        // value gives null when the property holds another type, which the assertion below
        // catches.
        auto* designer = designerSheet->property("designer").value<CardDesigner*>();
        ASSERT_NE(designer, nullptr);
        // The template comes first and the single choice after it, so the design under test is
        // neon with its background turned into an image. Opening the background group then brings
        // up the controls among which the photo button is awaited.
        designer->useTemplate(u"neon"_s);
        designer->setChoice(u"background.kind"_s, u"image"_s);
        designer->setGroup(u"background"_s);
        QQuickItem* root = window->contentItem();
        QQuickItem* button = nullptr;
        ASSERT_TRUE(testing::waitUntil([&] {
            button = testing::findQuickItem(root, u"card-designer-photo"_s);
            return button && button->isVisible();
        })) << "the photo button shows for a post's text card";
        // This button is driven through pressed, while the chips of the background sheet answer to
        // tapped.
        ASSERT_TRUE(QMetaObject::invokeMethod(button, "pressed"));

        // The sheet's own Photo chip serves as the sign that the sheet has opened. It is searched
        // from the same window's content, so the sheet must open inside this window.
        QQuickItem* choose = nullptr;
        ASSERT_TRUE(testing::waitUntil([&] {
            choose = testing::findQuickItem(root, u"card-background-photo"_s);
            return choose && choose->isVisible();
        })) << "the background sheet opens";
        ASSERT_TRUE(QMetaObject::invokeMethod(choose, "tapped"));
        // The background must land in the composer the designer was given, at once and without the
        // designer being closed or saved.
        ASSERT_TRUE(card.composer.state().textCardBackground);
        EXPECT_TRUE(testing::waitUntil(
            [&] {
                // Both items are looked up afresh at each poll, and a preview that does not exist
                // yet simply counts as not drawn.
                QQuickItem* preview = testing::findQuickItem(root, u"card-background-preview"_s);
                QQuickItem* image = preview ? testing::findQuickItem(preview, u"text-card-image"_s) : nullptr;
                return image && image->property("status").toInt() == 1;
            },
            std::chrono::seconds(10)))
            << "the preview draws over the post's design";
        EXPECT_TRUE(designerSheet->property("opened").toBool()) << "the designer stays open under it";
        // Done inside the block, while the composer and the settings the window refers to are
        // still alive.
        window.reset();
        testing::drainEvents();
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

} // namespace card_background_sheet_qml_test
} // namespace pelmora
