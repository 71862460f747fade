import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// A check mark in the colour that reads on a swatch (the swatch made opaque).
PmIcon {
    property color swatch: "white"

    objectName: "swatch-check"
    name: "check"
    size: 14
    color: PmColors.readableOn(PmColorField.opaque(swatch))
}
