import QtQuick
import Pelmora.Theme
import Pelmora.FrameEffects

// The interface zoom around the routed content, with the percentage shown for a moment after a change.
//   UiZoom { givenZoom: settings.uiZoom; zoomEnabled: desktop; onZoomRequested: z => store(z); ... }
UiZoomBase {
    id: root

    default property alias content: holder.data

    Item {
        id: holder
        anchors.fill: parent
    }

    Rectangle {
        id: label
        objectName: "zoomLabel"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 16
        width: labelText.implicitWidth + 28
        height: labelText.implicitHeight + 14
        radius: PmThemeX.radius(height / 2)
        color: PmColors.ink
        opacity: root.labelShown && root.zoomEnabled ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 160 } }

        Text {
            textFormat: Text.PlainText
            id: labelText
            anchors.centerIn: parent
            text: root.labelText
            color: PmColors.page
            font.family: PmThemeX.text.labelLarge.family
            font.weight: 600
            font.pixelSize: 14
        }
    }
}
