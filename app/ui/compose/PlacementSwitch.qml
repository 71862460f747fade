import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// Feed, story or both for one account on a network with stories: a three-way switch with exactly one
// segment chosen, and a line under it naming the placement. It shows the placement it is given; a new
// choice goes to the composer, and the card hands the stored placement back.
Column {
    id: placementSwitch
    property var composer
    property string accountId
    property string networkName
    /// "feed", "story" or "feedAndStory".
    property string placement: "feed"
    readonly property alias model: switchModel
    signal chosen(string placement)

    objectName: switchModel.switchKey
    spacing: 4

    PlacementSwitchModel {
        id: switchModel
        composer: placementSwitch.composer
        accountId: placementSwitch.accountId
        networkName: placementSwitch.networkName
        placement: placementSwitch.placement
        onChosen: (value) => placementSwitch.chosen(value)
    }

    Rectangle {
        width: parent.width
        height: 32
        radius: PmThemeX.radius(16)
        color: "transparent"
        border.width: 1
        border.color: PmColors.border
        clip: true

        Row {
            anchors.fill: parent
            Repeater {
                model: switchModel.segments
                delegate: Rectangle {
                    id: segment
                    required property var modelData
                    required property int index
                    objectName: switchModel.switchKey + "-" + modelData.value
                    width: parent.width / 3
                    height: parent.height
                    color: modelData.chosen ? PmColors.accentSoft : (mouse.containsMouse ? PmColors.hover : "transparent")
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: modelData.label
                    Accessible.description: modelData.tooltip
                    Accessible.checkable: true
                    Accessible.checked: modelData.chosen
                    Accessible.onPressAction: switchModel.choose(modelData.value)
                    Rectangle {
                        visible: segment.index > 0
                        width: 1
                        height: parent.height
                        color: PmColors.border
                    }
                    Row {
                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, segment.width - 16)
                        spacing: 4
                        PmIcon {
                            id: tick
                            visible: segment.modelData.chosen
                            anchors.verticalCenter: parent.verticalCenter
                            name: "check"
                            size: 16
                            color: PmColors.accent
                        }
                        PmText {
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, segment.width - 16 - (tick.visible ? 20 : 0))
                            text: segment.modelData.label
                            textStyle: PmThemeX.text.labelMedium
                            weight: segment.modelData.chosen ? 700 : 500
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                    }
                    MouseArea {
                        id: mouse
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: switchModel.choose(segment.modelData.value)
                    }
                    ToolTipArea { text: segment.modelData.tooltip }
                }
            }
        }
    }

    PmText {
        objectName: switchModel.summaryKey
        width: parent.width
        text: switchModel.summary
        textStyle: PmThemeX.text.bodySmall
        color: PmColors.inkMuted
        maximumLineCount: 1
    }
}
