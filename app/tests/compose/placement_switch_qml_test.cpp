/*
 * Loads the switch from inline QML into a window, clicks its story segment and reads back two
 * things: the composer's overrides and the summary text on screen. The click changes only the
 * composer; the test then plays the part of the card and sets the new placement itself. Warnings
 * that Qt reports meanwhile go through a message handler into one static list, which is judged
 * after the window is gone. The composer is declared before the engine and the window, so it
 * outlives the QML that points to it.
 */
#include "state/composer/composer_notifier.h"

#include "composer_test_support.h"
#include "quick_items.h"
#include "wait_for.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace pelmora {
namespace placement_switch_qml_test {

// A message handler is a plain function pointer and can capture nothing, so the list it fills has
// to be static. It outlives a test run and is therefore cleared at the start.
QStringList& warnings()
{
    static QStringList list;
    return list;
}
void collect(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Debug and info messages are dropped. What is kept here is not passed on to the earlier
    // handler, so the failure texts below print the list themselves.
    if (type == QtWarningMsg || type == QtCriticalMsg)
        warnings().append(message);
}

// The switch in a real offscreen window: a tap on another segment stores it through the composer, the
// switch keeps showing what it is given, and QML says nothing amiss.
TEST(PlacementSwitchQml, ATapStoresTheChoiceAndTheSwitchShowsWhatItIsGiven)
{
    warnings().clear();
    // Installed before the engine exists, so that warnings from imports and from creating the
    // objects count too.
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    testing::ComposerWorld world;
    ComposerNotifier composer(world.sources());
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Pelmora.Theme\nimport Pelmora.Compose\n"
                      "Window { id: root; width: 420; height: 120; visible: true; color: PmColors.surface\n"
                      " property var composer: null\n"
                      " PlacementSwitch { objectName: 'switch'; x: 16; y: 16; width: 388; composer: root.composer;\n"
                      "  accountId: 'ig-1'; networkName: 'Instagram'; placement: 'feed' } }",
        QUrl(QStringLiteral("qrc:/placement_switch_qml_test.qml")));
    // The composer is set as an initial property, before the bindings first run, so
    // `root.composer` is not null at the start. The caller owns the created window.
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({ { QStringLiteral("composer"), QVariant::fromValue(&composer) } })));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QQuickItem* root = window->contentItem();
    QQuickItem* story = testing::findQuickItem(root, QStringLiteral("placement-ig-1-story"));
    QQuickItem* summary = testing::findQuickItem(root, QStringLiteral("placement-summary-ig-1"));
    ASSERT_NE(story, nullptr);
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->property("text").toString(), QStringLiteral("A regular post with your caption."));
    const QString folder = qEnvironmentVariable("PELMORA_SCREENSHOTS");
    if (!folder.isEmpty()) {
        EXPECT_TRUE(window->grabWindow().save(QDir(folder).filePath(QStringLiteral("placement-switch-feed.png"))));
    }

    // mouseClick wants window coordinates, so the middle of the segment is mapped from the item to
    // the scene first.
    QTest::mouseClick(window.get(), Qt::LeftButton, {},
        story->mapToScene(QPointF(story->width() / 2, story->height() / 2)).toPoint());
    ASSERT_TRUE(testing::waitUntil([&] { return composer.state().overrides.contains(QStringLiteral("ig-1")); }))
        << warnings().join(u'\n').toStdString();
    EXPECT_EQ(summary->property("text").toString(), QStringLiteral("A regular post with your caption."))
        << "the old summary stays until the card hands over the stored placement";
    QQuickItem* placementSwitch = testing::findQuickItem(root, QStringLiteral("switch"));
    ASSERT_NE(placementSwitch, nullptr);
    placementSwitch->setProperty("placement", QStringLiteral("feedAndStory"));
    EXPECT_EQ(summary->property("text").toString(),
        QStringLiteral("The post with your caption, and the same photos or videos as a story."));
    if (!folder.isEmpty()) {
        EXPECT_TRUE(window->grabWindow().save(QDir(folder).filePath(QStringLiteral("placement-switch-both.png"))));
    }
    // The window goes while the handler is still in place, and the events it leaves behind are
    // run, so warnings from the teardown are counted as well.
    window.reset();
    testing::drainEvents();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

} // namespace placement_switch_qml_test
} // namespace pelmora
