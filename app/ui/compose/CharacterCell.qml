import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// One symbol (a 44-point cell) or kaomoji (a framed text) of the character panel. A tap picks it; a long
// press or a right click toggles the favourite, as a screen reader's favourite action does; pointing at it
// shows it in the details bar.
FavouriteCell {
    id: cell
    property bool kaomoji: false
    property string text
    property string tooltip
    property bool drawn: true
    signal pointed()

    width: kaomoji ? Math.min(label.implicitWidth + 20, 300) : 44
    height: kaomoji ? 36 : 44
    activeFocusOnTab: true
    onActiveFocusChanged: if (activeFocus) cell.pointed()
    Accessible.role: Accessible.Button
    Keys.onPressed: (event) => { if (PmKeys.activates(event.key, event.modifiers)) { cell.picked(); event.accepted = true } }
    Rectangle {
        anchors.fill: parent
        anchors.margins: cell.kaomoji ? 0 : 1
        radius: PmThemeX.squareCorners ? 0 : (cell.kaomoji ? 10 : 8)
        color: mouse.containsMouse ? PmColors.hover : (cell.kaomoji ? PmColors.well : "transparent")
        border.width: cell.kaomoji ? 1 : 0
        border.color: cell.favourite ? PmColors.accent : PmColors.border
    }
    Text {
        id: label
        visible: cell.drawn
        anchors.centerIn: parent
        text: cell.text
        color: PmColors.ink
        font.pixelSize: cell.kaomoji ? 16 : 22
        textFormat: Text.PlainText
        elide: Text.ElideRight
        width: cell.kaomoji ? Math.min(implicitWidth, 280) : implicitWidth
    }
    PmIcon { visible: !cell.drawn; anchors.centerIn: parent; name: "block"; size: cell.kaomoji ? 18 : 20; color: PmColors.inkFaint }
    PmIcon { visible: cell.favourite && !cell.kaomoji; anchors { top: parent.top; right: parent.right; margins: 2 } name: "star"; size: 10; color: PmColors.accent }
    PmFocusRing { shown: cell.activeFocus; inside: true }
    C.ToolTip.visible: mouse.containsMouse && cell.tooltip !== ""
    C.ToolTip.delay: cell.kaomoji ? 800 : 600
    C.ToolTip.text: cell.tooltip
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onContainsMouseChanged: if (containsMouse) cell.pointed()
        onClicked: (event) => { if (event.button === Qt.RightButton) cell.toggled(); else cell.picked() }
        onPressAndHold: cell.toggled()
    }
}
