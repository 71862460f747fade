// A preview card in a real offscreen window: the card of a network with stories carries the placement
// switch, a tap on a segment stores the placement through the pane, and the card handed the stored row
// shows it; a card of a network without stories has no switch. QML says nothing amiss.
#include "ui/compose/preview_pane.h"

#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/composer/post_writing.h"

#include "composer_test_support.h"
#include "quick_items.h"
#include "wait_for.h"

#include <QDir>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace pelmora {
namespace preview_card_qml_test {

/// The world's networks, whose adapters say which accounts take stories.
class WorldNetworks final : public PostWriting {
public:
    // The registry is shared with the world, so the pane and the composer look up the same
    // adapters.
    explicit WorldNetworks(std::shared_ptr<AdapterRegistry> registry)
        : m_registry(std::move(registry))
    { }

    std::shared_ptr<AdapterRegistry> registry() const override { return m_registry; }

private:
    std::shared_ptr<AdapterRegistry> m_registry;
};

// Static because the handler below is a plain function and cannot carry a list with it; the test
// empties it before use.
QStringList& warnings()
{
    static QStringList list;
    return list;
}
// Keeps warnings and critical messages for the check at the end of the test and lets the others
// go.
void collect(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
        warnings().append(message);
}

// A card's row as the list model hands its roles to the delegate.
QVariantMap rowMap(const PreviewCardRow& row)
{
    // The properties are read through the meta-object and filed under their own names, so a
    // property added to PreviewCardRow reaches the card here without a change to this function.
    // The row is a value and no QObject, hence readOnGadget.
    QVariantMap out;
    const QMetaObject& meta = PreviewCardRow::staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
        out.insert(QString::fromLatin1(meta.property(i).name()), meta.property(i).readOnGadget(&row));
    return out;
}

TEST(PreviewCardQml, TheSwitchSitsOnCardsOfNetworksWithStoriesAndATapStoresThePlacement)
{
    warnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    testing::ComposerWorld world;
    // Two accounts that differ in their network, so one run shows a card with the switch and a
    // card without it.
    world.accounts = { testing::composerAccount(QStringLiteral("story-1"), QStringLiteral("story")),
        testing::composerAccount(QStringLiteral("text-1"), QStringLiteral("text")) };
    // The world, the composer, the previews and the pane are declared in the order in which each
    // needs the one before. The lambdas below hold references to them, and destruction in reverse
    // order keeps these valid.
    ComposerNotifier composer(world.sources());
    composer.setText(QStringLiteral("Harbour at dawn"));
    composer.selectAccounts({ QStringLiteral("story-1"), QStringLiteral("text-1") });
    ComposerPreviewSources sources;
    sources.accounts = [&world] { return world.accounts; };
    sources.registry = world.registry;
    sources.settings = [&world] { return world.settings; };
    ComposerPreviewsNotifier previews(&composer, sources);
    // The pane reaches its partners through these functions only, so the test can put it together
    // without the rest of the application.
    PreviewPaneSeams seams;
    seams.composer = [&composer] { return &composer; };
    seams.previews = [&previews] { return &previews; };
    seams.settings = [&world] { return world.settings; };
    seams.anyAccount = [] { return true; };
    WorldNetworks networks(world.registry);
    PreviewPaneState pane(seams);
    // Set before any row is read, since the registry behind it tells which cards get a switch.
    pane.setWriting(&networks);
    // Looks the row up anew on each call and returns a copy. An account without a card gives an
    // empty map, so a missing row shows as a failed text comparison further down.
    const auto rowOf = [&pane](const QString& id) {
        for (const PreviewCardRow& row : pane.cards()->rows()) {
            if (row.accountId == id)
                return rowMap(row);
        }
        return QVariantMap();
    };

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    // Both rows are plain properties of the window, copies that do not follow the pane. Only the
    // first card passes its choice on; `row.accountId` tells the pane whose placement it is.
    component.setData("import QtQuick\nimport Pelmora.Theme\nimport Pelmora.Compose\n"
                      "Window { id: root; width: 460; height: 760; visible: true; color: PmColors.surface\n"
                      " property var paneState: null\n"
                      " property var storyRow: ({})\n"
                      " property var textRow: ({})\n"
                      " Column { x: 16; y: 16; width: 428; spacing: 12\n"
                      "  PreviewCard { width: parent.width; row: root.storyRow\n"
                      "   onPlacementChosen: (value) => root.paneState.choosePlacement(row.accountId, value) }\n"
                      "  PreviewCard { width: parent.width; row: root.textRow } } }",
        QUrl(QStringLiteral("qrc:/preview_card_qml_test.qml")));
    // The rows are set before the bindings first run, so neither card is first built from the
    // empty defaults.
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({ { QStringLiteral("paneState"), QVariant::fromValue(&pane) },
            { QStringLiteral("storyRow"), rowOf(QStringLiteral("story-1")) },
            { QStringLiteral("textRow"), rowOf(QStringLiteral("text-1")) } })));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QQuickItem* root = window->contentItem();
    // The switch's object name contains the account id, so the search cannot find the other card's
    // switch by mistake.
    EXPECT_EQ(testing::findQuickItem(root, QStringLiteral("placement-text-1")), nullptr)
        << "a network without stories has no switch";
    QQuickItem* story = testing::findQuickItem(root, QStringLiteral("placement-story-1-story"));
    QQuickItem* summary = testing::findQuickItem(root, QStringLiteral("placement-summary-story-1"));
    ASSERT_NE(story, nullptr);
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->property("text").toString(), QStringLiteral("A regular post with your caption."));
    const QString folder = qEnvironmentVariable("PELMORA_SCREENSHOTS");
    if (!folder.isEmpty()) {
        EXPECT_TRUE(window->grabWindow().save(QDir(folder).filePath(QStringLiteral("preview-card-feed.png"))));
    }

    // The click goes to the middle of the segment, given in window coordinates.
    QTest::mouseClick(window.get(), Qt::LeftButton, {},
        story->mapToScene(QPointF(story->width() / 2, story->height() / 2)).toPoint());
    // If the wait runs out, the collected warnings are printed, since an error in a QML handler
    // may be what stopped the choice.
    ASSERT_TRUE(testing::waitUntil([&] { return composer.state().overrides.contains(QStringLiteral("story-1")); }))
        << warnings().join(u'\n').toStdString();
    // Completes the outstanding preview work now, so that the row read next already carries the
    // stored placement.
    previews.finishPending();
    EXPECT_EQ(rowOf(QStringLiteral("story-1"))[QStringLiteral("placement")].toString(), QStringLiteral("story"));
    // The choice belongs to one account; the other card's account must not get an override.
    EXPECT_FALSE(composer.state().overrides.contains(QStringLiteral("text-1")));
    // The list hands the card its new row; the card now shows the story, without the words.
    window->setProperty("storyRow", rowOf(QStringLiteral("story-1")));
    // The summary is a binding on the row and is up to date as soon as the property is set, so no
    // wait is needed.
    EXPECT_EQ(summary->property("text").toString(), QStringLiteral("A story only: 9:16, without a caption."));
    if (!folder.isEmpty()) {
        EXPECT_TRUE(window->grabWindow().save(QDir(folder).filePath(QStringLiteral("preview-card-story.png"))));
    }
    // The cards are destroyed and their last events run while warnings are still collected; only
    // then does the earlier handler come back.
    window.reset();
    testing::drainEvents();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

} // namespace preview_card_qml_test
} // namespace pelmora
