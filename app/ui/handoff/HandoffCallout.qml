import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// A box tinted with a status colour: an icon, the text and an optional button.
Rectangle {
    id: callout
    property string text
    property string icon: "info"
    property color tone: PmColors.info
    property color tint: PmColors.infoSoft
    property string buttonLabel
    signal buttonTapped()

    width: parent ? parent.width : 300
    implicitHeight: column.implicitHeight + 24
    radius: PmThemeX.squareCorners ? 0 : 12
    color: tint
    border.width: 1
    border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.35)

    PmIcon {
        id: glyph
        x: 12
        y: 13
        name: callout.icon
        size: 18
        color: callout.tone
    }
    Column {
        id: column
        anchors { left: glyph.right; leftMargin: 10; right: parent.right; rightMargin: 12; top: parent.top; topMargin: 12 }
        spacing: 8
        PmText {
            objectName: callout.objectName + "Text"
            width: parent.width
            text: callout.text
            wrapMode: Text.WordWrap
        }
        HandoffButton {
            objectName: callout.objectName + "Button"
            visible: callout.buttonLabel !== ""
            label: callout.buttonLabel
            icon: "paste"
            filled: false
            onTapped: callout.buttonTapped()
        }
    }
}
