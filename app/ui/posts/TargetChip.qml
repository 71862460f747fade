import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Posts

// One network of a post card: the account's face, the network's name and the target's status, with a
// tooltip that explains it; tappable when there is something to do.
Rectangle {
    id: chip
    // A `NetworkChipView`.
    property var view
    readonly property color ink: PmColors[PmBadges.toneInk(view ? view.status.tone : "neutral")]
    signal tapped()

    objectName: "target-chip-" + (view ? view.accountId : "")
    implicitWidth: row.implicitWidth + 14
    implicitHeight: 28
    radius: PmThemeX.squareCorners ? 0 : height / 2
    color: mouse.containsMouse && view && view.tappable ? PmColors.hover : "transparent"
    border.width: 1
    border.color: view && view.failed ? Qt.rgba(PmColors.danger.r, PmColors.danger.g, PmColors.danger.b, 0.5)
                                      : PmColors.divider
    Accessible.role: view && view.tappable ? Accessible.Button : Accessible.StaticText
    Accessible.name: view ? view.networkName + ", " + view.status.label : ""
    Accessible.description: view ? view.tooltip : ""

    Row {
        id: row
        x: 4
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        AccountAvatar {
            size: 20
            platformId: chip.view ? chip.view.platformId : ""
            displayName: chip.view ? chip.view.displayName : ""
            pictureUrl: chip.view ? chip.view.pictureUrl : ""
            anchors.verticalCenter: parent.verticalCenter
        }
        PmText {
            width: Math.min(implicitWidth, 140)
            text: chip.view ? chip.view.networkName : ""
            textStyle: PmThemeX.text.labelMedium
            elide: Text.ElideRight
            maximumLineCount: 1
            anchors.verticalCenter: parent.verticalCenter
        }
        PmIcon {
            name: chip.view ? chip.view.status.icon : ""
            size: 13
            color: chip.ink
            anchors.verticalCenter: parent.verticalCenter
        }
        PmText {
            objectName: "target-chip-status"
            text: chip.view ? chip.view.status.label : ""
            textStyle: PmThemeX.text.bodySmall
            color: chip.ink
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: chip.view && chip.view.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: if (chip.view && chip.view.tappable) chip.tapped()
    }
    C.ToolTip.visible: mouse.containsMouse && view !== undefined && view.tooltip !== ""
    C.ToolTip.text: view ? view.tooltip : ""
    C.ToolTip.delay: 400
}
