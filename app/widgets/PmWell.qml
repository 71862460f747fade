import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// A sunken well; a dashed one has a dashed outline in place of its border.
Rectangle {
    id: well
    default property alias content: inner.data
    property real padding: 16
    // Negative: the standard radius.
    property real cornerRadius: -1
    property bool dashed: false

    implicitWidth: inner.childrenRect.width + 2 * padding
    implicitHeight: inner.childrenRect.height + 2 * padding
    color: PmColors.well
    radius: cornerRadius >= 0 ? (PmThemeX.squareCorners ? 0 : cornerRadius) : (PmThemeX.squareCorners ? 0 : 14)
    border.width: dashed ? 0 : 1
    border.color: PmColors.border

    Behavior on color {
        ColorAnimation { duration: (PmThemeX.reduceMotion ? 0 : 140) }
    }

    PmDashedOutline {
        objectName: "well-dashes"
        visible: well.dashed
        anchors.fill: parent
        color: PmColors.borderStrong
        radius: well.radius
    }

    Item {
        id: inner
        anchors.fill: parent
        anchors.margins: well.padding
    }
}
