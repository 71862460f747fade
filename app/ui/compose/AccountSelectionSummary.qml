import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// The folded grid: the count and the tier counts, which accounts are in or out, and a tap unfolds it.
Item {
    id: summary
    required property var section
    signal open()

    implicitHeight: body.implicitHeight
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: section.summaryLabel
    Accessible.onPressAction: summary.open()
    Keys.onSpacePressed: summary.open()
    Keys.onReturnPressed: summary.open()

    Column {
        id: body
        width: parent.width
        spacing: 0

        Item {
            width: parent.width
            height: Math.max(48, Math.max(countLabel.implicitHeight, picked.implicitHeight))
            AccountCountLabel {
                id: countLabel
                anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                scale: Math.min(1, (parent.width - picked.width * picked.scale) / Math.max(1, implicitWidth))
                transformOrigin: Item.Left
                title: true
                count: summary.section.summaryCount
                folded: true
                chevronSize: 20
            }
            AccountTierCounts {
                id: picked
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                scale: Math.min(1, parent.width / 2 / Math.max(1, implicitWidth))
                transformOrigin: Item.Right
                model: summary.section.summaryPicked
            }
        }
        PmText {
            Accessible.ignored: true
            visible: summary.section.summaryNotice !== ""
            width: parent.width
            bottomPadding: 4
            text: summary.section.summaryNotice
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.inkMuted
            wrapMode: Text.Wrap
        }
        Flow {
            objectName: "target-picker-summary-line"
            visible: summary.section.summaryLineShown
            width: parent.width
            spacing: summary.section.summarySmall ? 4 : 8
            Repeater {
                model: summary.section.summaryLine
                delegate: Item {
                    id: part
                    required property var model
                    readonly property bool isLabel: model.kind === "label"
                    width: isLabel ? groupLabel.implicitWidth + (summary.section.summarySmall ? 4 : 0) : Math.min(item.implicitWidth, summary.width)
                    height: Math.max(groupLabel.implicitHeight, item.implicitHeight, 18)
                    PmText {
                        Accessible.ignored: true
                        id: groupLabel
                        visible: part.isLabel
                        anchors.verticalCenter: parent.verticalCenter
                        text: part.isLabel ? part.model.text : ""
                        textStyle: PmThemeX.text.bodySmall
                        weight: 600
                        color: PmColors.inkMuted
                    }
                    Row {
                        id: item
                        visible: !part.isLabel
                        anchors.verticalCenter: parent.verticalCenter
                        width: part.isLabel ? 0 : Math.min(implicitWidth, summary.width)
                        spacing: 0
                        AccountFace {
                            anchors.verticalCenter: parent.verticalCenter
                            platformId: part.model.platformId
                            displayName: part.model.displayName
                            avatarUrl: part.model.avatarUrl
                            accountPicture: part.model.accountPicture
                            size: part.model.faceSize
                            dimmed: part.model.dimmed
                        }
                        Item { visible: part.model.text !== ""; width: 4; height: 1 }
                        PmText {
                            Accessible.ignored: true
                            visible: part.model.text !== ""
                            anchors.verticalCenter: parent.verticalCenter
                            text: part.isLabel ? "" : part.model.text
                            textStyle: PmThemeX.text.bodySmall
                            weight: 500
                            color: PmColors.ink
                            elide: Text.ElideRight
                        }
                        Item { width: 2; height: 1 }
                        PmIcon { anchors.verticalCenter: parent.verticalCenter; name: part.model.tierIcon; size: 12; color: PmColors.inkMuted }
                        Item { visible: part.model.blockSign; width: 2; height: 1 }
                        PmIcon { visible: part.model.blockSign; anchors.verticalCenter: parent.verticalCenter; name: "block"; size: 12; color: PmColors.inkMuted }
                    }
                }
            }
            AccountTierCounts {
                visible: summary.section.summaryLeftOut.count > 0
                height: Math.max(18, implicitHeight)
                model: summary.section.summaryLeftOut
            }
        }
    }

    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: summary.open() }
}
