// A card's target chips drawn as one row: it looks as the chip items it stands for, wraps as they wrapped,
// keeps each chip's press, hover and tooltip, and shows a screen reader one button or text per chip.
#include "theme/pm_fonts.h"
#include "ui/posts/post_views.h"
#include "ui/posts/target_chip_row.h"
#include "widgets/badges.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVariantList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace pelmora {
namespace {

// The chip items the row stands for, in a flow 6 apart as a card's footer laid them out, above the row
// as the footer sets it; and a mouse area under the row that counts the presses that reach the card.
const char* const kCompared = R"(
import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Posts
Column {
    id: root
    property var chips: []
    property real across: 320
    property int cardPresses: 0
    readonly property Item items: itemFlow
    readonly property Item row: chipRow
    spacing: 10
    Flow {
        id: itemFlow
        width: root.across
        spacing: 6
        Repeater {
            model: root.chips
            delegate: Rectangle {
                id: chip
                required property var modelData
                readonly property var view: modelData
                readonly property color ink: PmColors[PmBadges.toneInk(view.status.tone)]
                implicitWidth: label.x + label.implicitWidth + 10
                implicitHeight: 28
                radius: PmThemeX.squareCorners ? 0 : height / 2
                color: "transparent"
                border.width: 1
                border.color: view.failed ? Qt.rgba(PmColors.danger.r, PmColors.danger.g, PmColors.danger.b, 0.5)
                                          : PmColors.divider
                AccountAvatar {
                    x: 4
                    size: 20
                    platformId: chip.view.platformId
                    displayName: chip.view.displayName
                    pictureUrl: chip.view.pictureUrl
                    anchors.verticalCenter: parent.verticalCenter
                }
                PmChipLabel {
                    id: label
                    x: 30
                    anchors.verticalCenter: parent.verticalCenter
                    width: implicitWidth
                    height: implicitHeight
                    name: chip.view.networkName
                    nameFont.family: PmThemeX.text.labelMedium.family
                    nameFont.pixelSize: PmThemeX.text.labelMedium.size * PmThemeX.textFactor
                    nameFont.weight: PmThemeX.text.labelMedium.weight
                    nameFont.letterSpacing: PmThemeX.text.labelMedium.letterSpacing
                    nameLineHeight: PmThemeX.text.labelMedium.lineHeight > 0 ? PmThemeX.text.labelMedium.lineHeight : 1
                    nameColor: PmColors.ink
                    nameMaxWidth: 140
                    icon: PmIcons.glyph(chip.view.status.icon)
                    iconSize: 13
                    status: chip.view.status.label
                    statusFont.family: PmThemeX.text.bodySmall.family
                    statusFont.pixelSize: PmThemeX.text.bodySmall.size * PmThemeX.textFactor
                    statusFont.weight: PmThemeX.text.bodySmall.weight
                    statusFont.letterSpacing: PmThemeX.text.bodySmall.letterSpacing
                    statusLineHeight: PmThemeX.text.bodySmall.lineHeight > 0 ? PmThemeX.text.bodySmall.lineHeight : 1
                    ink: chip.ink
                    spacing: 6
                }
            }
        }
    }
    Item {
        width: root.across
        height: chipRow.height
        MouseArea {
            anchors.fill: parent
            onPressed: ++root.cardPresses
        }
        PmTargetChipRow {
            id: chipRow
            width: root.across
            height: implicitHeight
            chips: root.chips
            colors: PmColors
            squareCorners: PmThemeX.squareCorners
            nameFont.family: PmThemeX.text.labelMedium.family
            nameFont.pixelSize: PmThemeX.text.labelMedium.size * PmThemeX.textFactor
            nameFont.weight: PmThemeX.text.labelMedium.weight
            nameFont.letterSpacing: PmThemeX.text.labelMedium.letterSpacing
            nameLineHeight: PmThemeX.text.labelMedium.lineHeight > 0 ? PmThemeX.text.labelMedium.lineHeight : 1
            statusFont.family: PmThemeX.text.bodySmall.family
            statusFont.pixelSize: PmThemeX.text.bodySmall.size * PmThemeX.textFactor
            statusFont.weight: PmThemeX.text.bodySmall.weight
            statusFont.letterSpacing: PmThemeX.text.bodySmall.letterSpacing
            statusLineHeight: PmThemeX.text.bodySmall.lineHeight > 0 ? PmThemeX.text.bodySmall.lineHeight : 1
            Accessible.role: Accessible.List
            Loader {
                active: chipRow.avatarSpots.length > 0
                sourceComponent: Item {
                    Repeater {
                        model: chipRow.avatarSpots
                        delegate: AccountAvatar {
                            required property var modelData
                            x: modelData.x
                            y: modelData.y
                            size: 20
                            platformId: modelData.platformId
                            displayName: modelData.displayName
                            pictureUrl: modelData.pictureUrl
                        }
                    }
                }
            }
        }
    }
}
)";

// Builds one chip's view. The account's display name is the same for every chip, so a test tells
// chips apart by account id, network name and status. The network name with the status label makes
// the name a screen reader hears, and the tooltip its description.
NetworkChipView chipOf(const QString& account, const QString& platform, const QString& name, const StatusStyle& status,
    bool tappable, bool failed, const QString& tooltip)
{
    NetworkChipView view;
    view.accountId = account;
    view.platformId = platform;
    view.displayName = QStringLiteral("Sam Writer");
    view.networkName = name;
    view.status = status;
    view.tooltip = tooltip;
    view.tappable = tappable;
    view.failed = failed;
    return view;
}

// The tests address these chips by position, so their order is part of the fixture: 0 and 1 are
// tappable, 1 is also failed, 2 has an overlong name and a platform id that matches no network,
// and 3 is not tappable. Adding or moving a chip means changing the indices, counts and expected
// names in every test below.
QVariantList demoChips()
{
    return {
        QVariant::fromValue(chipOf(QStringLiteral("a-mastodon"), QStringLiteral("mastodon"), QStringLiteral("Mastodon"),
            { QStringLiteral("Live"), Tone::success, QStringLiteral("check") }, true, false,
            QStringLiteral("Open on Mastodon"))),
        QVariant::fromValue(chipOf(QStringLiteral("a-bluesky"), QStringLiteral("bluesky"), QStringLiteral("Bluesky"),
            { QStringLiteral("Failed"), Tone::danger, QStringLiteral("close") }, true, true,
            QStringLiteral("The network did not answer."))),
        QVariant::fromValue(chipOf(QStringLiteral("a-long"), QStringLiteral("no-such-network"),
            QStringLiteral("A network with a name far too long to show whole"),
            { QStringLiteral("Queued"), Tone::neutral, QStringLiteral("more_horiz") }, false, false,
            QStringLiteral("Queued"))),
        QVariant::fromValue(chipOf(QStringLiteral("a-nostr"), QStringLiteral("nostr"), QStringLiteral("Nostr"),
            { QStringLiteral("Skipped"), Tone::neutral, QStringLiteral("remove") }, false, false,
            QStringLiteral("Nostr: Skipped"))),
    };
}

// Draws the same chips twice in one window, as separate items and as the row, so that a test can
// hold one against the other without a stored reference picture. A failed assertion in SetUp keeps
// the test body from running, so bodies may use the row without a null check.
class TargetChipRowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // Comes before the component is made, because each chip is as wide as its text: another
        // font would change the widths and with them the chip at which the line wraps.
        PmFonts::ensureLoaded();
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // The chip items have a transparent fill, so the window's colour shows through and is part
        // of both crops in the pixel comparison.
        view.setColor(Qt::white);
        QQmlComponent component(view.engine());
        component.setData(kCompared, QUrl());
        // The chips are given as an initial property, so the flow's repeater and the row both find
        // them when their bindings are first evaluated, rather than starting from the empty
        // default list.
        root.reset(component.createWithInitialProperties({ { QStringLiteral("chips"), demoChips() } }));
        // A mistake in the QML text or a module that cannot be imported leaves root null, and the
        // component's error string then tells which it was.
        ASSERT_NE(root, nullptr) << component.errorString().toStdString();
        auto* column = qobject_cast<QQuickItem*>(root.get());
        // Sets the visual parent only, which is what gets the column drawn in this window.
        // Ownership stays with the unique_ptr.
        column->setParentItem(view.contentItem());
        // The cast drops any fraction and the 2 makes up for it: a column 62.6 high gives 62 + 2 =
        // 64. The window must hold the whole column, since a grab shows only what lies inside the
        // window.
        view.resize(int(column->width()) + 2, int(column->height()) + 2);
        view.show();
        // Mouse events and the window grab need a window that is really on screen, and show()
        // alone does not wait for that.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        items = root->property("items").value<QQuickItem*>();
        // The QML property is declared as a plain Item, so it is read as a QQuickItem and then
        // cast. The cast gives null if the property holds another type.
        row = qobject_cast<PmTargetChipRow*>(root->property("row").value<QQuickItem*>());
        ASSERT_NE(row, nullptr);
    }

    QVariantMap chipAt(int index) const { return row->chipAt(index); }
    // The middle of a chip in window coordinates, as QTest's mouse functions take them. The 14 is
    // half the chip height of 28: a chip at x 100, y 34 and 80 wide has its middle at (140, 48) in
    // the row, which is then mapped to the scene.
    QPoint centreOf(int index) const
    {
        const QVariantMap chip = chipAt(index);
        const QPointF local(
            chip.value(QStringLiteral("x")).toDouble() + chip.value(QStringLiteral("width")).toDouble() / 2,
            chip.value(QStringLiteral("y")).toDouble() + 14);
        return row->mapToScene(local).toPoint();
    }

    // Declared before root so that it is destroyed after it: the QML objects must go while the
    // view's engine still lives.
    QQuickView view;
    std::unique_ptr<QObject> root;
    // This and the row below are borrowed from root's object tree and are valid only as long as
    // root is.
    QQuickItem* items = nullptr;
    PmTargetChipRow* row = nullptr;
};

// Geometry is compared first and pixels after, so that a chip in the wrong place is reported by
// its index and coordinate rather than just as a large share of differing pixels.
TEST_F(TargetChipRowTest, LooksAndWrapsAsTheChipItemsItStandsFor)
{
    ASSERT_EQ(row->count(), 4);
    // Each chip where the flow placed its item, wrapped at the same chip, as wide and as high.
    const auto children = items->childItems();
    ASSERT_EQ(children.size(), 5); // the chips and their repeater
    // The index serves both sides because a Repeater places its items ahead of itself among its
    // parent's children: children 0 to 3 are the chips in model order and child 4 is the repeater.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const QQuickItem* item = children[i];
        const QVariantMap chip = chipAt(i);
        // There is no pixel tolerance here, only that of floating-point rounding. The row
        // therefore has to reach the same width as the item, 30 before the label and 10 after it:
        // a label 70 wide makes a chip of 110.
        EXPECT_DOUBLE_EQ(chip.value(QStringLiteral("x")).toDouble(), item->x());
        EXPECT_DOUBLE_EQ(chip.value(QStringLiteral("y")).toDouble(), item->y());
        EXPECT_DOUBLE_EQ(chip.value(QStringLiteral("width")).toDouble(), item->width());
        EXPECT_DOUBLE_EQ(chip.value(QStringLiteral("height")).toDouble(), item->height());
    }
    // Makes sure that the demo chips do wrap at a width of 320. If they all fitted on one line,
    // the comparison above would pass without having tested wrapping.
    EXPECT_GT(chipAt(3).value(QStringLiteral("y")).toDouble(), 0) << "the last chip wraps onto a second line";
    // Two lines of chips come to 28 + 6 + 28 = 62.
    EXPECT_DOUBLE_EQ(row->height(), items->height());
    // The cut applies to the name as drawn. The screen reader test expects the same chip's name in
    // full.
    EXPECT_TRUE(chipAt(2).value(QStringLiteral("name")).toString().endsWith(QChar(0x2026))) << "a long name is cut";
    EXPECT_EQ(row->avatarSpots().size(), 1) << "the network without an icon shows an initials face of its own";

    // The pixels: the same but for a shade at the edges of round borders.
    const QImage shot = view.grabWindow();
    // Both crops come from a single grab, each found by mapping its item's bounds to the scene, so
    // they show the same moment under the same renderer.
    const QImage before = shot.copy(items->mapRectToScene(items->boundingRect()).toRect());
    const QImage after = shot.copy(row->mapRectToScene(row->boundingRect()).toRect());
    // The loop below reads both images at the coordinates of the first, so equal sizes are a
    // precondition for it and not just one more check.
    ASSERT_EQ(before.size(), after.size());
    // Counts the pixels where the largest difference in red, green or blue is above 24. A channel
    // of 200 against 224 still passes, and 200 against 225 counts.
    int off = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x) {
            const QColor p = before.pixelColor(x, y);
            const QColor q = after.pixelColor(x, y);
            if (std::max(
                    { std::abs(p.red() - q.red()), std::abs(p.green() - q.green()), std::abs(p.blue() - q.blue()) })
                > 24)
                ++off;
        }
    // The share is taken over the whole crop, blank ground included. For a crop of 320 by 62,
    // which is 19840 pixels, 198 differing pixels pass and 199 fail.
    const double share = double(off) / (before.width() * before.height());
    EXPECT_LT(share, 0.01);
    // Reached even after a failure, because EXPECT_LT does not end the test. The two crops are
    // then left in the working directory to be compared by eye.
    if (share >= 0.01) {
        before.save(QDir::current().filePath(QStringLiteral("chips-before.png")));
        after.save(QDir::current().filePath(QStringLiteral("chips-after.png")));
    }
}

// The steps build on each other: the spy and the card's counter are never reset, so each later
// expectation is a running total and shows that the step before it added nothing, or exactly one.
TEST_F(TargetChipRowTest, PressesHoversAndTooltipsArePerChip)
{
    QSignalSpy tapped(row, &PmTargetChipRow::tapped);
    QTest::mouseClick(&view, Qt::LeftButton, {}, centreOf(1));
    // An assertion rather than an expectation, because the next line reads the first recorded
    // signal and there must be one.
    ASSERT_EQ(tapped.size(), 1);
    EXPECT_EQ(tapped.at(0).at(0).toString(), QStringLiteral("a-bluesky"));

    // A chip with nothing to do takes the press and does nothing; a press between chips reaches the card.
    QTest::mouseClick(&view, Qt::LeftButton, {}, centreOf(3));
    EXPECT_EQ(tapped.size(), 1);
    // The mouse area lies beneath the row and would have counted this press if the row had let it
    // through.
    EXPECT_EQ(root->property("cardPresses").toInt(), 0);
    const QVariantMap last = chipAt(3);
    // A point 20 beyond the right edge of the last chip, halfway down its line. No chip follows
    // the last one, so the space there is free: a chip at x 0 and 110 wide gives x 130.
    const QPointF beside(
        last.value(QStringLiteral("x")).toDouble() + last.value(QStringLiteral("width")).toDouble() + 20,
        last.value(QStringLiteral("y")).toDouble() + 14);
    // Checks the point itself before it is used. If other chip widths put it on a chip, the test
    // stops here instead of failing later for a reason hard to read.
    ASSERT_EQ(row->chipIndexAt(beside.x(), beside.y()), -1);
    QTest::mouseClick(&view, Qt::LeftButton, {}, row->mapToScene(beside).toPoint());
    EXPECT_EQ(root->property("cardPresses").toInt(), 1);
    EXPECT_EQ(tapped.size(), 1);

    // The pointer over a chip: its tooltip and box, and the hover fill on a tappable chip only.
    QTest::mouseMove(&view, centreOf(0));
    // Waits by running the event loop, as the hover need not have reached the row when mouseMove
    // returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->hoveredIndex() == 0; }));
    EXPECT_EQ(row->hoveredTooltip(), QStringLiteral("Open on Mastodon"));
    EXPECT_EQ(row->hoveredBox().width(), chipAt(0).value(QStringLiteral("width")).toDouble());
    QTest::mouseMove(&view, row->mapToScene(beside).toPoint());
    // An index of -1 means that no chip is hovered. The picture below is taken only after this,
    // since otherwise it could still hold the hover fill of chip 0 and be useless as the plain
    // state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->hoveredIndex() == -1; }));
    const QImage plain = row->drawing();
    QTest::mouseMove(&view, centreOf(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->hoveredIndex() == 0; }));
    EXPECT_NE(row->drawing(), plain) << "the hovered chip takes the hover fill";
    QTest::mouseMove(&view, centreOf(3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->hoveredIndex() == 3; }));
    // The hovered index is 3 while the picture equals the plain one, so hovering is tracked for
    // every chip, as the tooltip needs, and only the fill depends on whether the chip is tappable.
    EXPECT_EQ(row->drawing(), plain) << "a chip with nothing to do shows no hover";
    EXPECT_EQ(row->hoveredTooltip(), QStringLiteral("Nostr: Skipped"));
}

TEST_F(TargetChipRowTest, AScreenReaderSeesEachChipAsAButtonOrAText)
{
    // Qt keeps the interface and hands out the same one on later queries, so the test must not
    // delete it.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(row);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), 4);
    struct Expected {
        QString name;
        QString description;
        QAccessible::Role role;
    };
    // In chip order. The name is the network and the status joined by a comma, the description is
    // the tooltip, and the role follows from whether the chip is tappable. The long name stands
    // uncut.
    const Expected expected[] = {
        { QStringLiteral("Mastodon, Live"), QStringLiteral("Open on Mastodon"), QAccessible::Button },
        { QStringLiteral("Bluesky, Failed"), QStringLiteral("The network did not answer."), QAccessible::Button },
        { QStringLiteral("A network with a name far too long to show whole, Queued"), QStringLiteral("Queued"),
            QAccessible::StaticText },
        { QStringLiteral("Nostr, Skipped"), QStringLiteral("Nostr: Skipped"), QAccessible::StaticText },
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        QAccessibleInterface* chip = list->child(i);
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(chip->text(QAccessible::Name), expected[i].name);
        EXPECT_EQ(chip->text(QAccessible::Description), expected[i].description);
        EXPECT_EQ(chip->role(), expected[i].role);
        // This and the next two checks walk the tree in each direction: child to index, child to
        // parent, and screen position to child. They compare pointers, so the row has to return
        // the same interface for a chip each time it is asked.
        EXPECT_EQ(list->indexOfChild(chip), i);
        EXPECT_EQ(chip->parent(), list);
        EXPECT_EQ(list->childAt(chip->rect().center().x(), chip->rect().center().y()), chip);
        QAccessibleActionInterface* actions = chip->actionInterface();
        // Text chips must have an action interface too. What sets them apart is that it offers no
        // press action.
        ASSERT_NE(actions, nullptr);
        EXPECT_EQ(actions->actionNames().contains(QAccessibleActionInterface::pressAction()),
            expected[i].role == QAccessible::Button);
    }
    QSignalSpy tapped(row, &PmTargetChipRow::tapped);
    // A press by a screen reader has to end in the same signal, with the same account id, as a
    // click of the mouse.
    list->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(tapped.size(), 1);
    EXPECT_EQ(tapped.at(0).at(0).toString(), QStringLiteral("a-mastodon"));

    // New chips: the reader asks anew and hears the new ones.
    row->setChips({ demoChips().at(3) });
    ASSERT_EQ(list->childCount(), 1);
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), QStringLiteral("Nostr, Skipped"));
}

// The footer of a card: a press on a chip reaches the screen with the post and the account, and the pointer
// over a chip shows that chip's tooltip.
TEST(ActivityFooterChips, APressReachesTheScreenAndTheTooltipFollowsThePointer)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    PmFonts::ensureLoaded();
    ActivityFooterView footer;
    // The footer's view holds a typed list, so each chip is taken out of the QVariant that the QML
    // tests need.
    for (const QVariant& chip : demoChips())
        footer.chips.append(chip.value<NetworkChipView>());
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(view.engine());
    // A small object stands in for the screen and offers only tapChip, which records the post and
    // account ids with a space between. It assigns a new array through concat, because pushing
    // into the old one would not signal a change of the property.
    component.setData(R"(
import QtQuick
import Pelmora.Posts
Item {
    id: root
    property var footerView
    property var taps: []
    width: 320
    height: 200
    QtObject {
        id: screen
        function tapChip(postId, accountId) { root.taps = root.taps.concat([postId + " " + accountId]) }
    }
    ActivityFooter {
        y: 40
        width: 320
        postId: "p"
        view: root.footerView
        screen: screen
    }
}
)",
        QUrl());
    // Declared after the view, so it is destroyed first, while the engine is still there.
    std::unique_ptr<QObject> root(
        component.createWithInitialProperties({ { QStringLiteral("footerView"), QVariant::fromValue(footer) } }));
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    auto* item = qobject_cast<QQuickItem*>(root.get());
    item->setParentItem(view.contentItem());
    view.resize(320, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The row is created inside the footer's own QML and is found by its object name, so renaming
    // it there breaks this test.
    auto* row = root->findChild<PmTargetChipRow*>(QStringLiteral("activity-chips"));
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->count(), 4);
    const auto centre = [row](int index) {
        const QRectF box = row->chipBox(index);
        return row->mapToScene(box.center()).toPoint();
    };

    QTest::mouseClick(&view, Qt::LeftButton, {}, centre(1));
    QTest::mouseClick(&view, Qt::LeftButton, {}, centre(3));
    // One comparison covers both clicks: chip 1 gives "p a-bluesky" and chip 3, which has nothing
    // to do, must add no second entry.
    EXPECT_EQ(root->property("taps").toStringList(), QStringList { QStringLiteral("p a-bluesky") });

    auto* tip = root->findChild<QQuickItem*>(QStringLiteral("activity-chip-tooltip"));
    ASSERT_NE(tip, nullptr);
    // The tooltip's words as the window shows them: a shown text in the window's popup layer.
    std::function<QString(QQuickItem*)> shownTip = [&](QQuickItem* under) -> QString {
        // Leaves out a hidden item or the row together with all that is beneath it, so the words
        // of a closed popup are not taken for a shown tooltip.
        if (!under->isVisible() || under == row)
            return {};
        // A text counts only if one of its ancestors is a popup item, which the climb through the
        // parents finds out. The classes are named by string because they are internal to Qt
        // Quick.
        if (under->inherits("QQuickText") && under->property("text").toString() != QString()
            && under->metaObject()->className() != QByteArray("QQuickText_QML_0"))
            for (QQuickItem* up = under; up; up = up->parentItem())
                if (up->inherits("QQuickPopupItem"))
                    return under->property("text").toString();
        // Depth first, and the first text found wins. An empty result means that this branch shows
        // none, so the search goes on with the next child.
        for (QQuickItem* child : under->childItems())
            if (const QString found = shownTip(child); !found.isEmpty())
                return found;
        return {};
    };
    // Searches anew on each call, since the popup's items come and go while the test waits. It
    // starts at the window's content item because an open popup is placed in the window's overlay
    // and not beneath the footer.
    const auto tooltipText = [&] { return shownTip(view.contentItem()); };
    QTest::mouseMove(&view, centre(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tooltipText() == QStringLiteral("Open on Mastodon"); }));
    // The tooltip item's x counts from its own parent and the chip's from the row, and neither is
    // mapped, so this holds only while both have the same left edge. Half a pixel is allowed for
    // rounding.
    EXPECT_NEAR(tip->x(), row->chipBox(0).x(), 0.5);
    // Goes straight from one chip to the next without leaving the row, so both the words and the
    // position have to change while a tooltip is already open.
    QTest::mouseMove(&view, centre(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tooltipText() == QStringLiteral("The network did not answer."); }));
    EXPECT_NEAR(tip->x(), row->chipBox(1).x(), 0.5) << "the tooltip stands at the chip under the pointer";
    // A point near the bottom of the 320 by 200 window: inside it, so that the move is delivered,
    // and well below the chips. The search then has to come back empty, which shows that the
    // tooltip has closed.
    QTest::mouseMove(&view, QPoint(300, 190));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tooltipText().isEmpty(); }));
}

} // namespace
} // namespace pelmora
