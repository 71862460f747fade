// The text cards in a real offscreen window: a text-only post to Instagram and Mastodon shows the panel of
// every network with what differs, each network's card draws its picture through the card pictures, and a
// pill pressed under a card changes the post. QML says nothing amiss.
#include "ui/compose/text_card_panels.h"

#include "adapters/builtin_adapters.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/settings_notifier.h"
#include "ui/compose/font_picker_sheet.h"

#include "composer_test_support.h"
#include "quick_items.h"
#include "wait_for.h"

#include <QDir>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace pelmora {
namespace text_card_qml_test {

// The list lives in a function-local static because a Qt message handler is a plain function
// pointer and can capture nothing: `collect` and the tests meet here. It outlasts a single test,
// so a test that installs `collect` clears it first; otherwise messages from an earlier test in
// the same process would count against it.
QStringList& warnings()
{
    static QStringList list;
    return list;
}
// Stands in as the process-wide message handler while a test runs. QML reports a failed binding or
// a type error as a warning through this channel, so an empty list at the end means the bindings
// held. Debug and info messages are dropped, and nothing is passed on to the previous handler,
// which is why failing checks print the list themselves.
void collect(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
        warnings().append(message);
}

/// The window the component makes over the card composer's stores, handed in as `c`, `p` and `s`.
std::unique_ptr<QQuickWindow> windowOver(QQmlComponent& component, testing::CardComposer& card)
{
    // Initial properties are set before the component completes, so the bindings on `root.c`,
    // `root.p` and `root.s` start with the stores in place, not with null. The window holds plain
    // pointers to them: `card` and the engine have to outlive it, and the tests declare both
    // first. If the QML does not load, or its root is no window, the cast gives null and the
    // caller's assertion prints the component's error.
    return std::unique_ptr<QQuickWindow>(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({ { QStringLiteral("c"), QVariant::fromValue(&card.composer) },
            { QStringLiteral("p"), QVariant::fromValue(card.previews.get()) },
            { QStringLiteral("s"), QVariant::fromValue(&card.settings) } })));
}

TEST(TextCardQml, ThePanelAndTheCardsBindTheirStatesAndAPillChangesThePost)
{
    warnings().clear();
    // The previous handler is kept so that it can be put back once the window is gone.
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    AppSettings start;
    start.textCards = true;
    start.textCardEveryNetwork = true;
    // Mastodon starts as a plain platform in the defaults while Instagram does not. That is the
    // one difference the panel's line is expected to spell out below, and the default that must
    // still stand at the end.
    start.textCardPlainPlatforms = { QStringLiteral("mastodon") };
    testing::CardComposer card(builtinRegistry(),
        { testing::composerAccount(QStringLiteral("ig"), QStringLiteral("instagram")),
            testing::composerAccount(QStringLiteral("pin"), QStringLiteral("mastodon")) },
        start);
    // Posts and cards go by account id, `ig` and `pin`, whereas the settings and the post's handle
    // choices go by platform, `instagram` and `mastodon`. The two must not be mixed up when a
    // lookup is added.
    card.write(
        { QStringLiteral("ig"), QStringLiteral("pin") }, QStringLiteral("Harbour at dawn, the first boats going out."));
    ComposerNotifier& composer = card.composer;
    SettingsNotifier& settings = card.settings;
    ComposerPreviewsNotifier& previews = card.showPreviews();

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    // The column is 728 wide: the 760 of the window less a margin of 16 on both sides. The window
    // is tall so that the panel and the card under it both fit, since the click further down is
    // sent to a real position in the window.
    component.setData(
        "import QtQuick\nimport Pelmora.Theme\nimport Pelmora.Compose\n"
        "Window { id: root; width: 760; height: 1900; visible: true; color: PmColors.surface\n"
        " property var c: null; property var p: null; property var s: null\n"
        " Column { x: 16; y: 16; width: 728; spacing: 12\n"
        "  TextCardMasterPanel { width: parent.width; composerStore: root.c; previewsStore: root.p;\n"
        "   settingsStore: root.s; filesStore: null }\n"
        "  TextCardPreview { width: 400; accountId: \"ig\"; composerStore: root.c; previewsStore: root.p;\n"
        "   settingsStore: root.s; filesStore: null } } }",
        QUrl(QStringLiteral("qrc:/text_card_qml_test.qml")));
    std::unique_ptr<QQuickWindow> window = windowOver(component, card);
    ASSERT_TRUE(window) << component.errorString().toStdString();
    // Positions, sizes and mouse events mean little until the window is shown, so the test goes no
    // further if exposure times out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QQuickItem* root = window->contentItem();

    QQuickItem* differences = testing::findQuickItem(root, QStringLiteral("text-card-master-differences"));
    ASSERT_NE(differences, nullptr);
    EXPECT_EQ(
        differences->property("text").toString(), QStringLiteral("Not the same everywhere: no signature on Mastodon."));
    QQuickItem* picture = testing::findQuickItem(root, QStringLiteral("text-card-preview-instagram"));
    ASSERT_NE(picture, nullptr);
    EXPECT_NEAR(picture->width(), 248, 0.5) << "a portrait card in a 400-wide column";
    QQuickItem* image = testing::findQuickItem(picture, QStringLiteral("text-card-image"));
    // The wait below looks for status 1, which is `Image.Ready`. A picture that stays in the error
    // state, 3, runs into the time limit, and the collected warnings are then printed with the
    // failure.
    ASSERT_NE(image, nullptr);
    // The picture is drawn after the change, then read through the image provider.
    ASSERT_TRUE(testing::waitUntil([&] { return image->property("status").toInt() == 1; }, std::chrono::seconds(60)))
        << warnings().join(u'\n').toStdString();
    EXPECT_TRUE(image->property("source").toUrl().toString().startsWith(QStringLiteral("image://textcard/")));

    // The panel's style editor, folded for a plain style, unfolds on its header.
    QQuickItem* fold = testing::findQuickItem(root, QStringLiteral("text-card-master-style-more"));
    ASSERT_NE(fold, nullptr);
    // While the editor is folded its text size control cannot be found at all, so the lookup after
    // the tap shows that the header did the unfolding.
    EXPECT_EQ(testing::findQuickItem(root, QStringLiteral("text-card-master-style-text-size")), nullptr);
    // Emits the item's signal directly, without a pointer, so neither position nor overlap
    // matters. `invokeMethod` returns false if the item has no such signal, and the assertion then
    // catches a renamed or replaced control.
    ASSERT_TRUE(QMetaObject::invokeMethod(fold, "tapped"));
    QQuickItem* size = nullptr;
    // The lookup is repeated on every pass because the control turns up only after the unfolding;
    // `size` is captured by reference and keeps the last result.
    ASSERT_TRUE(testing::waitUntil([&] {
        size = testing::findQuickItem(root, QStringLiteral("text-card-master-style-text-size"));
        return size != nullptr;
    }));
    QQuickItem* margins = testing::findQuickItem(root, QStringLiteral("text-card-master-style-shape-square"));
    ASSERT_NE(margins, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(margins, "tapped"));
    // Both are read straight after the signal, with no wait, so the handler has to write them
    // synchronously. A shape picked in the panel goes into the post's style and into the settings
    // as well, unlike the handle pill under a card, which leaves the settings alone.
    EXPECT_EQ(composer.state().textCardStyle.shape, TextCardShape::square);
    EXPECT_EQ(settings.settings().textCardShape, TextCardShape::square);
    // The square shape changes the cards, so the previews are brought up to date before the
    // screenshot and before the handle's position is measured.
    previews.refresh();
    previews.finishPending();

    const QString folder = qEnvironmentVariable("PELMORA_SCREENSHOTS");
    // An unset variable reads as an empty string and skips the picture. The folder has to exist
    // already: `save` does not create directories, and its false result fails the test.
    if (!folder.isEmpty()) {
        QTest::qWait(100);
        EXPECT_TRUE(window->grabWindow().save(QDir(folder).filePath(QStringLiteral("text-cards.png"))));
    }

    QQuickItem* handle = testing::findQuickItem(root, QStringLiteral("text-card-handle"));
    ASSERT_NE(handle, nullptr);
    // This press is a real click, so it also proves that nothing lies over the pill. The point is
    // the pill's centre in scene coordinates: a pill 100 by 30 with its corner at (20, 400) is
    // clicked at (70, 415).
    QTest::mouseClick(window.get(), Qt::LeftButton, {},
        handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint());
    ASSERT_TRUE(
        testing::waitUntil([&] { return composer.state().textCardHandle.contains(QStringLiteral("instagram")); }));
    // The pointer leaves for an empty corner: the panel's editor unfolds under where it was, and a tooltip
    // that opens there as the window goes has no window to open in.
    QTest::mouseMove(window.get(), QPoint(window->width() - 4, window->height() - 4));
    // The wait above has made sure that the key is there, without which dereferencing the result
    // of `find` would be undefined. The stored value is false: the press turned the handle off for
    // Instagram.
    EXPECT_FALSE(*composer.state().textCardHandle.find(QStringLiteral("instagram")));
    EXPECT_TRUE(settings.settings().textCardHandleHiddenPlatforms.isEmpty()) << "this post's choice alone";

    QQuickItem* match = testing::findQuickItem(root, QStringLiteral("text-card-match"));
    ASSERT_NE(match, nullptr);
    // This control answers to `pressed`, not to `tapped` as the pills and chips do.
    ASSERT_TRUE(QMetaObject::invokeMethod(match, "pressed"));
    previews.refresh();
    previews.finishPending();
    // Hiding the line and emptying its text both count as "no differences left". `differences` is
    // the pointer found at the start, so the panel has to keep that item alive through all the
    // changes above.
    ASSERT_TRUE(testing::waitUntil(
        [&] { return !differences->isVisible() || differences->property("text").toString().isEmpty(); }));
    EXPECT_EQ(settings.settings().textCardPlainPlatforms, QStringList { QStringLiteral("mastodon") })
        << "matching this post's cards leaves the defaults";

    // The order matters. The window goes first, while the engine and the stores it is bound to
    // still exist; the events this leaves behind are drained next; only then is the handler
    // restored and the list checked, so that a warning given during teardown still fails the test.
    window.reset();
    testing::drainEvents();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

// "More fonts…" under a card on a phone-sized window opens the font picker as a bottom sheet 0.88 of the
// window's height, over the card's own choice and titled for cards. The picker exists only while it is
// asked for: none before the tap, none once closed, a new one at the next tap.
TEST(TextCardQml, MoreFontsOpensThePickerAsABottomSheetOnANarrowWindow)
{
    warnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    AppSettings start;
    start.textCards = true;
    start.fontDownloads = FontDownloadMode::off;
    testing::CardComposer card(
        builtinRegistry(), { testing::composerAccount(QStringLiteral("ig"), QStringLiteral("instagram")) }, start);
    card.write({ QStringLiteral("ig") }, QStringLiteral("Harbour at dawn, the first boats going out."));
    card.showPreviews();

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Pelmora.Theme\nimport Pelmora.Compose\n"
                      "Window { id: root; width: 390; height: 800; visible: true; color: PmColors.surface\n"
                      " property var c: null; property var p: null; property var s: null\n"
                      " TextCardPreview { x: 8; width: 374; accountId: \"ig\"; composerStore: root.c;\n"
                      "  previewsStore: root.p; settingsStore: root.s; filesStore: null } }",
        QUrl(QStringLiteral("qrc:/text_card_more_fonts_test.qml")));
    std::unique_ptr<QQuickWindow> window = windowOver(component, card);
    ASSERT_TRUE(window) << component.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QQuickItem* root = window->contentItem();
    QQuickItem* more = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
        more = testing::findQuickItem(root, QStringLiteral("text-card-font-more"));
        return more != nullptr;
    }));
    EXPECT_EQ(more->property("label").toString(), QStringLiteral("More fonts…"));
    // The picker is looked for with `findChild` because a popup is a `QObject` and not an item in
    // the scene. What it shows does consist of items, so its list is found from `root` further
    // down.
    EXPECT_EQ(window->findChild<QObject*>(QStringLiteral("font-picker-sheet")), nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(more, "tapped"));
    // A `QPointer` turns null when its object is destroyed, which is how the test later sees that
    // the closed picker is really gone. There is no wait here: the tap has to create the picker
    // before it returns.
    QPointer<QObject> picker = window->findChild<QObject*>(QStringLiteral("font-picker-sheet"));
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(testing::waitUntil([&] { return picker->property("opened").toBool(); }));
    EXPECT_TRUE(picker->property("compact").toBool());
    // 0.88 of the window's height of 800 is 704, and the sheet spans the full 390 of the width.
    EXPECT_NEAR(picker->property("height").toReal(), 704, 0.5);
    EXPECT_NEAR(picker->property("width").toReal(), 390, 0.5);
    auto* model = picker->property("model").value<QObject*>();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->property("title").toString(), QStringLiteral("Text card font"));
    QQuickItem* list = testing::findQuickItem(root, QStringLiteral("font-picker-list"));
    ASSERT_NE(list, nullptr);
    EXPECT_GT(list->height(), 300) << "the list takes the room the sheet has";
    QTest::qWait(100);
    const QString folder = qEnvironmentVariable("PELMORA_SCREENSHOTS");
    if (!folder.isEmpty()) {
        EXPECT_TRUE(window->grabWindow().save(QDir(folder).filePath(QStringLiteral("card-more-fonts.png"))));
    }

    // Closing only starts the end of the picker. The test does not sit in a running `exec()` loop,
    // so the wait below delivers deferred deletions by hand, for all objects; without that, an
    // object released with `deleteLater()` could linger until the time limit.
    ASSERT_TRUE(QMetaObject::invokeMethod(picker, "close"));
    ASSERT_TRUE(testing::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return picker.isNull();
    })) << "a closed picker is let go of";
    EXPECT_EQ(window->findChild<QObject*>(QStringLiteral("font-picker-sheet")), nullptr);
    // The same pill is tapped again, so it has to survive the first picker, and `picker` now
    // follows the newly made one.
    ASSERT_TRUE(QMetaObject::invokeMethod(more, "tapped"));
    picker = window->findChild<QObject*>(QStringLiteral("font-picker-sheet"));
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(testing::waitUntil([&] { return picker->property("opened").toBool(); }));
    EXPECT_EQ(
        picker->property("model").value<QObject*>()->property("title").toString(), QStringLiteral("Text card font"));
    // What the picker hands back becomes the card's font.
    const CaptionFont mine { QStringLiteral("Mine"), std::nullopt, QStringLiteral("0190.ttf") };
    // The signal's parameter reaches QML as a variant, so the choice is first turned into a map
    // and then wrapped in a `QVariant` to match the `Q_ARG` type. The label "Mine" on the pill
    // then shows that the font's name made the whole way round through the card's state.
    const QVariant choice(fontChoiceMap(FontChoice { TextCardFont::arial, mine }));
    ASSERT_TRUE(QMetaObject::invokeMethod(picker, "picked", Q_ARG(QVariant, choice)));
    EXPECT_TRUE(testing::waitUntil([&] {
        // The pill is looked up anew on each pass, because a font change may rebuild the row it
        // sits in; a pass that finds none simply counts as not yet.
        QQuickItem* pill = testing::findQuickItem(root, QStringLiteral("text-card-font-more"));
        return pill && pill->property("label").toString() == QStringLiteral("Mine");
    }));

    window.reset();
    testing::drainEvents();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

// "Text & @handle…" under the only network's card opens its sheet, a dialog on a wide window: its editor
// takes a typed handle, a chip and a step, and a colour from the card colour dialog, all into the post's
// style. On a phone-sized window the same sheet is a bottom sheet across the window.
TEST(TextCardQml, TheTextAndHandleSheetOpensFromThePillAndItsControlsChangeTheStyle)
{
    warnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    AppSettings start;
    start.textCards = true;
    testing::CardComposer card(
        builtinRegistry(), { testing::composerAccount(QStringLiteral("ig"), QStringLiteral("instagram")) }, start);
    card.write({ QStringLiteral("ig") }, QStringLiteral("Harbour at dawn, the first boats going out."));
    ComposerNotifier& composer = card.composer;
    card.showPreviews();

    // Both widths run over the same composer and previews, with a fresh engine and window for
    // each. Whatever one pass writes into the style therefore has to be undone before the next.
    for (const int width : { 1000, 390 }) {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        // `%1` is the window's width and the only placeholder; another percent sign followed by a
        // digit in this text would be taken for one too.
        component.setData(
            QStringLiteral("import QtQuick\nimport Pelmora.Theme\nimport Pelmora.Compose\n"
                           "Window { id: root; width: %1; height: 900; visible: true; color: PmColors.surface\n"
                           " property var c: null; property var p: null; property var s: null\n"
                           " TextCardPreview { x: 8; width: 374; accountId: \"ig\"; composerStore: root.c;\n"
                           "  previewsStore: root.p; settingsStore: root.s; filesStore: null } }")
                .arg(width)
                .toUtf8(),
            QUrl(QStringLiteral("qrc:/text_card_style_sheet_test.qml")));
        std::unique_ptr<QQuickWindow> window = windowOver(component, card);
        ASSERT_TRUE(window) << component.errorString().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QQuickItem* root = window->contentItem();
        QQuickItem* pill = nullptr;
        ASSERT_TRUE(testing::waitUntil([&] {
            pill = testing::findQuickItem(root, QStringLiteral("text-card-text-style"));
            return pill != nullptr;
        }));
        EXPECT_EQ(pill->property("label").toString(), QStringLiteral("Text & @handle…"));
        ASSERT_TRUE(QMetaObject::invokeMethod(pill, "tapped"));
        QObject* sheet = window->findChild<QObject*>(QStringLiteral("text-card-style-sheet"));
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(testing::waitUntil([&] { return sheet->property("opened").toBool(); }));
        EXPECT_EQ(sheet->property("title").toString(), QStringLiteral("Text & @handle"));
        // The narrow window gets the compact sheet at its full 390, the wide one a dialog of 680
        // in its 1000.
        if (width == 390) {
            EXPECT_TRUE(sheet->property("compact").toBool());
            EXPECT_NEAR(sheet->property("width").toReal(), 390, 0.5);
        } else {
            EXPECT_FALSE(sheet->property("compact").toBool());
            EXPECT_NEAR(sheet->property("width").toReal(), 680, 0.5);
        }
        QQuickItem* picture = testing::findQuickItem(root, QStringLiteral("text-card-picture-instagram"));
        ASSERT_NE(picture, nullptr);
        // An upper bound, not an exact size: 260 times 0.8 is 208, with half a pixel allowed for
        // rounding.
        EXPECT_LE(picture->width(), 260 * 0.8 + 0.5) << "a 4:5 card narrows with its aspect";
        QQuickItem* subtitle = testing::findQuickItem(root, QStringLiteral("text-card-style-sheet-subtitle"));
        ASSERT_NE(subtitle, nullptr);
        EXPECT_EQ(subtitle->property("text").toString(), QStringLiteral("For the Instagram card"));

        // The handle typed into its field.
        QQuickItem* handle = testing::findQuickItem(root, QStringLiteral("text-card-style-handle"));
        ASSERT_NE(handle, nullptr);
        // Key events are sent to the window, which hands them to the item with active focus.
        // Without this call the letters would not reach the field.
        handle->forceActiveFocus();
        for (const char c : { '@', 'd', 'a', 'w', 'n' })
            QTest::keyClick(window.get(), c);
        ASSERT_TRUE(testing::waitUntil([&] { return composer.state().textCardStyle.handle.has_value(); }));
        EXPECT_EQ(composer.state().textCardStyle.handle, QStringLiteral("@dawn"));

        // The sheet starts unfolded: a chip, the words' "Larger" step and a colour.
        QQuickItem* corner = nullptr;
        ASSERT_TRUE(testing::waitUntil([&] {
            corner = testing::findQuickItem(root, QStringLiteral("text-card-style-handle-corner-topRight"));
            return corner != nullptr;
        }));
        ASSERT_TRUE(QMetaObject::invokeMethod(corner, "tapped"));
        EXPECT_EQ(composer.state().textCardStyle.handlePosition, TextCardHandlePosition::topRight);
        QQuickItem* larger = testing::findQuickItem(root, QStringLiteral("text-card-style-text-size-larger"));
        ASSERT_NE(larger, nullptr);
        // The step is checked against the size read just before, so the test does not depend on
        // the default: from 1.0 it has to reach 1.1. The tiny tolerance covers 0.1 having no exact
        // binary form.
        const double before = composer.state().textCardStyle.textSize;
        ASSERT_TRUE(QMetaObject::invokeMethod(larger, "tapped"));
        EXPECT_NEAR(composer.state().textCardStyle.textSize, before + 0.1, 1e-9);
        // Typing into the attribution keeps the same field (and its focus) while the style changes.
        QQuickItem* attribution = testing::findQuickItem(root, QStringLiteral("text-card-style-attribution"));
        ASSERT_NE(attribution, nullptr);
        // The margin slider is not moved. Its pointer is taken before the typing so that it can be
        // compared afterwards.
        QQuickItem* slider = testing::findQuickItem(root, QStringLiteral("text-card-style-margin"));
        ASSERT_NE(slider, nullptr);
        attribution->forceActiveFocus();
        for (const char c : { '-', ' ', 'A', 'n', 'a' })
            QTest::keyClick(window.get(), c);
        EXPECT_EQ(composer.state().textCardStyle.attribution, QStringLiteral("- Ana"));
        // Comparing pointers shows that the editor updates its controls in place. Were they
        // rebuilt whenever the style changes, the first typed character would replace the field,
        // focus would be lost and the rest of "- Ana" would go nowhere.
        EXPECT_EQ(testing::findQuickItem(root, QStringLiteral("text-card-style-attribution")), attribution);
        EXPECT_TRUE(attribution->hasActiveFocus());
        EXPECT_EQ(attribution->property("text").toString(), QStringLiteral("- Ana"));
        EXPECT_EQ(testing::findQuickItem(root, QStringLiteral("text-card-style-margin")), slider);

        QQuickItem* words = testing::findQuickItem(root, QStringLiteral("text-card-style-text-colour"));
        ASSERT_NE(words, nullptr);
        ASSERT_TRUE(QMetaObject::invokeMethod(words, "tapped"));
        QObject* dialog = window->findChild<QObject*>(QStringLiteral("card-colour-dialog"));
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(testing::waitUntil([&] { return dialog->property("opened").toBool(); }));
        EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Colour of the words"));
        QQuickItem* yellow = testing::findQuickItem(root, QStringLiteral("card-colour-swatch-FFFF00"));
        ASSERT_NE(yellow, nullptr) << warnings().join(u'\n').toStdString();
        ASSERT_TRUE(QMetaObject::invokeMethod(yellow, "tapped"));
        QQuickItem* use = testing::findQuickItem(root, QStringLiteral("card-colour-use"));
        ASSERT_NE(use, nullptr);
        QQuickItem* hex = testing::findQuickItem(root, QStringLiteral("card-colour-hex"));
        ASSERT_NE(hex, nullptr);
        // The swatch fills the hex field; the style's colour is looked at only after the dialog's
        // use button has been clicked.
        EXPECT_EQ(hex->property("text").toString(), QStringLiteral("#FFFF00"));
        ASSERT_TRUE(QMetaObject::invokeMethod(use, "clicked"));
        ASSERT_TRUE(testing::waitUntil([&] { return composer.state().textCardStyle.textColor.has_value(); }));
        // The colour is stored as ARGB: alpha FF, red FF, green FF, blue 00, which is the opaque
        // form of the `#FFFF00` in the field.
        EXPECT_EQ(composer.state().textCardStyle.textColor, 0xFFFFFF00u);

        const QString folder = qEnvironmentVariable("PELMORA_SCREENSHOTS");
        if (!folder.isEmpty()) {
            QTest::qWait(100);
            EXPECT_TRUE(window->grabWindow().save(
                QDir(folder).filePath(QStringLiteral("text-card-style-sheet-%1.png").arg(width))));
        }
        QMetaObject::invokeMethod(sheet, "close");
        // Puts the style back to its defaults for the next width. With a handle or a colour left
        // over, the waits on `has_value()` would succeed at once and prove nothing, and the typed
        // text could join what was already there.
        composer.setTextCardStyle({});
        window.reset();
        testing::drainEvents();
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

// On a wide window the sheet's body scrolls with a bar along its right edge; no control or text of the two
// columns reaches under it.
TEST(TextCardQml, TheStyleSheetsColumnsStayClearOfItsScrollBarOnAWideWindow)
{
    AppSettings start;
    start.textCards = true;
    testing::CardComposer card(
        builtinRegistry(), { testing::composerAccount(QStringLiteral("ig"), QStringLiteral("instagram")) }, start);
    card.write({ QStringLiteral("ig") }, QStringLiteral("Harbour at dawn, the first boats going out."));
    ComposerNotifier& composer = card.composer;
    // A customised style: the controls start unfolded, with an attribution and its clear button.
    TextCardStyle style;
    style.textSize = 1.4;
    style.handle = QStringLiteral("@dawn");
    style.attribution = QStringLiteral("- Ana");
    // Set before the window exists, so the sheet's editor finds the customised style when it is
    // first built.
    composer.setTextCardStyle(style);
    card.showPreviews();

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(
        QByteArrayLiteral("import QtQuick\nimport Pelmora.Theme\nimport Pelmora.Compose\n"
                          "Window { id: root; width: 1280; height: 800; visible: true\n"
                          " property var c: null; property var p: null; property var s: null\n"
                          " TextCardPreview { x: 8; width: 374; accountId: \"ig\"; composerStore: root.c;\n"
                          "  previewsStore: root.p; settingsStore: root.s; filesStore: null } }"),
        QUrl(QStringLiteral("qrc:/text_card_style_sheet_wide_test.qml")));
    std::unique_ptr<QQuickWindow> window = windowOver(component, card);
    ASSERT_TRUE(window) << component.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QQuickItem* root = window->contentItem();
    QQuickItem* pill = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
        pill = testing::findQuickItem(root, QStringLiteral("text-card-text-style"));
        return pill != nullptr;
    }));
    ASSERT_TRUE(QMetaObject::invokeMethod(pill, "tapped"));
    QObject* sheet = window->findChild<QObject*>(QStringLiteral("text-card-style-sheet"));
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(testing::waitUntil([&] { return sheet->property("opened").toBool(); }));
    // An assertion and not an expectation, because the measurements below only make sense for the
    // wide layout.
    ASSERT_TRUE(sheet->property("wide").toBool());
    // The scrolling body is the frame of reference: the right edges measured below are all mapped
    // into its coordinates.
    auto* body = qvariant_cast<QQuickItem*>(sheet->property("bodyView"));
    ASSERT_NE(body, nullptr);
    QQuickItem* bar = testing::findQuickItem(body, QStringLiteral("sheet-scroll-bar"));
    ASSERT_NE(bar, nullptr);
    QQuickItem* editor = nullptr;
    // Finding the editor is not enough. The margin slider inside it shows that the controls are
    // unfolded, so the walk below meets them.
    ASSERT_TRUE(testing::waitUntil([&] {
        editor = testing::findQuickItem(root, QStringLiteral("text-card-style-editor"));
        return editor && testing::findQuickItem(editor, QStringLiteral("text-card-style-margin"));
    }));
    // The sheet settles its size as its columns lay out, a frame after it opens.
    ASSERT_TRUE(testing::waitUntil([&] {
        (void)window->grabWindow();
        // The grab above is made for its side effect and its picture thrown away: rendering a
        // frame makes the items finish their pending layout, so the bar's visibility is read from
        // a settled sheet.
        return bar->isVisible();
    })) << "the body scrolls at this size";
    const qreal barWidth = sheet->property("scrollBarWidth").toReal();
    EXPECT_NEAR(bar->width(), barWidth, 0.01);
    EXPECT_NEAR(bar->x() + bar->width(), body->width(), 0.5) << "the bar runs along the body's right edge";

    // Every drawn item of the editor's column, right edge plus the bar inside the body's width.
    QStringList over;
    // A `std::function` because the lambda calls itself by name. An item that is hidden or fully
    // transparent ends the walk for its whole subtree, as its children are not drawn either. An
    // item without a size is not measured, but its children are still visited, since they can have
    // sizes of their own.
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        if (!item->isVisible() || item->opacity() == 0)
            return;
        if (item->width() > 0 && item->height() > 0) {
            const qreal right = item->mapToItem(body, QPointF(item->width(), 0)).x();
            // The bar's width is kept free at the right edge. With a body 640 wide and a bar of
            // 12, an item ending at 628 passes and one ending at 630 is listed. The 0.01 absorbs
            // rounding from the mapping.
            if (right + barWidth > body->width() + 0.01)
                over.append(QStringLiteral("%1 (%2) ends at %3")
                                .arg(item->objectName(), QString::fromLatin1(item->metaObject()->className()))
                                .arg(right));
        }
        for (QQuickItem* child : item->childItems())
            visit(child);
    };
    visit(editor);
    // Offenders are gathered and reported together, with name, class and right edge, so that one
    // run shows every control that reaches too far.
    EXPECT_TRUE(over.isEmpty()) << "body " << body->width() << ": " << over.join(u'\n').toStdString();
    QQuickItem* reset = testing::findQuickItem(editor, QStringLiteral("text-card-style-reset"));
    ASSERT_NE(reset, nullptr);
    // The walk passes over hidden items, so an empty list alone would say little about the reset
    // button. This makes sure that it was on show and thus measured.
    EXPECT_TRUE(reset->isVisible());

    QMetaObject::invokeMethod(sheet, "close");
    // As in the other tests, the window is destroyed before the engine and the stores go out of
    // scope, and what it leaves in the event queue is handled while they still exist.
    window.reset();
    testing::drainEvents();
}

} // namespace text_card_qml_test
} // namespace pelmora
