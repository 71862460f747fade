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
    // The avatar at 4, 6 pixels, the line and 10 pixels to the edge.
    implicitWidth: label.x + label.implicitWidth + 10
    implicitHeight: 28
    radius: PmThemeX.squareCorners ? 0 : height / 2
    color: mouse.containsMouse && view && view.tappable ? PmColors.hover : "transparent"
    border.width: 1
    border.color: view && view.failed ? Qt.rgba(PmColors.danger.r, PmColors.danger.g, PmColors.danger.b, 0.5)
                                      : PmColors.divider
    Accessible.role: view && view.tappable ? Accessible.Button : Accessible.StaticText
    Accessible.name: view ? view.networkName + ", " + view.status.label : ""
    Accessible.description: view ? view.tooltip : ""

    AccountAvatar {
        x: 4
        size: 20
        platformId: chip.view ? chip.view.platformId : ""
        displayName: chip.view ? chip.view.displayName : ""
        pictureUrl: chip.view ? chip.view.pictureUrl : ""
        anchors.verticalCenter: parent.verticalCenter
    }
    // The network's name, the status icon and the status, drawn as one line.
    PmChipLabel {
        id: label
        objectName: "target-chip-label"
        x: 30
        anchors.verticalCenter: parent.verticalCenter
        width: implicitWidth
        height: implicitHeight
        name: chip.view ? chip.view.networkName : ""
        nameFont.family: PmThemeX.text.labelMedium.family
        // The text-size setting enlarges text only, as in every text of the design system.
        nameFont.pixelSize: PmThemeX.text.labelMedium.size * PmThemeX.textFactor
        nameFont.weight: PmThemeX.text.labelMedium.weight
        nameFont.letterSpacing: PmThemeX.text.labelMedium.letterSpacing
        nameLineHeight: PmThemeX.text.labelMedium.lineHeight > 0 ? PmThemeX.text.labelMedium.lineHeight : 1
        nameColor: PmColors.ink
        nameMaxWidth: 140
        icon: PmIcons.glyph(chip.view ? chip.view.status.icon : "")
        iconSize: 13
        status: chip.view ? chip.view.status.label : ""
        statusFont.family: PmThemeX.text.bodySmall.family
        statusFont.pixelSize: PmThemeX.text.bodySmall.size * PmThemeX.textFactor
        statusFont.weight: PmThemeX.text.bodySmall.weight
        statusFont.letterSpacing: PmThemeX.text.bodySmall.letterSpacing
        statusLineHeight: PmThemeX.text.bodySmall.lineHeight > 0 ? PmThemeX.text.bodySmall.lineHeight : 1
        ink: chip.ink
        spacing: 6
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
