import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets

// One account of the compact grid, placed where the section's state put it.
Item {
    id: cell
    required property var model
    required property var section
    readonly property bool hovered: mouse.containsMouse
    property bool tipDismissed: false

    objectName: "account-cell-box-" + model.accountId
    x: model.cellX
    y: model.cellY
    width: model.cellWidth
    height: model.cellHeight
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: model.semanticLabel
    Accessible.checkable: true
    Accessible.checked: model.posting
    Accessible.selected: model.posting
    Accessible.onPressAction: cell.section.tap(cell.model.accountId)
    Keys.onSpacePressed: cell.section.tap(cell.model.accountId)
    Keys.onReturnPressed: cell.section.tap(cell.model.accountId)

    C.ToolTip.visible: hovered && !tipDismissed && model.tooltip !== ""
    C.ToolTip.text: model.tooltip
    C.ToolTip.delay: 500
    onHoveredChanged: if (!hovered) tipDismissed = false

    Rectangle {
        id: fill
        anchors.fill: parent
        radius: PmThemeX.squareCorners ? 0 : 6
        color: PmColors[cell.section.cellFill(cell.model.tappable, cell.model.posting, cell.hovered)]
        Behavior on color { ColorAnimation { duration: PmThemeX.motion(140); easing.type: Easing.OutCubic } }
    }
    Rectangle {
        anchors.fill: parent
        radius: fill.radius
        color: "transparent"
        border.width: 1
        border.color: PmColors[cell.section.cellBorder(cell.model.tappable, cell.model.posting, cell.hovered, PmColors.seamless)]
        opacity: cell.section.cellBorderOpacity(cell.model.tappable, cell.model.posting, cell.hovered, PmColors.seamless)
        Behavior on border.color { ColorAnimation { duration: PmThemeX.motion(140); easing.type: Easing.OutCubic } }
    }
    Rectangle {
        objectName: "account-cell-ring-" + cell.model.accountId
        anchors.fill: parent
        radius: fill.radius
        color: "transparent"
        border.width: 2
        border.color: PmColors.accent
        opacity: cell.activeFocus ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: PmThemeX.motion(140); easing.type: Easing.OutCubic } }
    }

    component StateIcon: Item {
        width: 15
        height: 15
        PmIcon {
            visible: cell.model.stateIcon !== ""
            anchors.centerIn: parent
            name: cell.model.stateIcon
            size: 15
            color: PmColors[cell.model.stateInk]
        }
        // Not picked: an open circle.
        Rectangle {
            visible: cell.model.stateIcon === ""
            anchors.centerIn: parent
            width: 12
            height: 12
            radius: 6
            color: "transparent"
            border.width: 1.5
            border.color: PmColors[cell.model.stateInk]
        }
    }
    component TierIcon: PmIcon {
        name: cell.model.tierIcon
        size: 13
        color: PmColors[cell.model.tierInk]
    }

    // A tile without a handle: everything centred.
    Column {
        visible: cell.model.centred
        anchors.centerIn: parent
        spacing: 2
        AccountFace {
            anchors.horizontalCenter: parent.horizontalCenter
            platformId: cell.model.platformId
            displayName: cell.model.displayName
            avatarUrl: cell.model.avatarUrl
            accountPicture: cell.model.accountPicture
            size: 20
            dimmed: cell.model.dimmed
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 2
            TierIcon {}
            StateIcon {}
        }
    }

    Column {
        visible: !cell.model.centred
        anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 4; rightMargin: 4; topMargin: 2 }
        spacing: 0
        Item {
            width: parent.width
            height: 18
            AccountFace {
                anchors.verticalCenter: parent.verticalCenter
                platformId: cell.model.platformId
                displayName: cell.model.displayName
                avatarUrl: cell.model.avatarUrl
                accountPicture: cell.model.accountPicture
                size: 18
                dimmed: cell.model.dimmed
            }
            Row {
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                spacing: 2
                TierIcon { anchors.verticalCenter: parent.verticalCenter }
                StateIcon { anchors.verticalCenter: parent.verticalCenter }
            }
        }
        Item { width: 1; height: 2 }
        PmText {
            Accessible.ignored: true
            visible: cell.model.nameShown
            width: parent.width - 2
            text: cell.model.label
            textStyle: PmThemeX.text.labelMedium
            size: 12
            weight: 600
            lineHeight: 1.2
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: PmColors[cell.model.nameInk]
            font.strikeout: cell.model.struck
        }
        PmText {
            Accessible.ignored: true
            visible: cell.model.handle !== ""
            width: parent.width - 2
            text: cell.model.handle
            textStyle: PmThemeX.text.bodySmall
            size: 10.5
            lineHeight: 1.2
            maximumLineCount: 1
            elide: Text.ElideRight
            color: PmColors[cell.model.handleInk]
        }
        PmText {
            Accessible.ignored: true
            objectName: "account-cell-reason-" + cell.model.accountId
            visible: cell.model.reasonShown
            width: parent.width - 2
            text: cell.model.skipReason
            textStyle: PmThemeX.text.bodySmall
            size: 10.5
            lineHeight: 1.2
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: PmColors.inkMuted
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: cell.model.tappable ? Qt.PointingHandCursor : Qt.ForbiddenCursor
        onClicked: {
            cell.tipDismissed = true
            cell.section.tap(cell.model.accountId)
        }
    }
}
