import QtQuick
import QtQuick.Controls as C

// A tooltip over whatever it covers, shown while the pointer rests on it; it takes no clicks.
MouseArea {
    id: area
    property string text
    anchors.fill: parent
    hoverEnabled: true
    acceptedButtons: Qt.NoButton
    C.ToolTip.visible: containsMouse && text !== ""
    C.ToolTip.text: text
    C.ToolTip.delay: 500
}
