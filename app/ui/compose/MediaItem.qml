import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// One attachment in the strip under an editor: its thumbnail with its tooltip, the file name under a tile
// that draws no picture of it (videos, sound files), and, where the strip allows it, a remove button.
Column {
    id: item
    // A `MediaThumbView` of the attachment.
    property var view
    property string tooltip
    property string caption
    property string removeLabel
    property string removeKey
    property bool removable: false
    // Where relative media paths lie.
    property url mediaFolder
    property real size: 56
    signal removeRequested()

    width: size
    spacing: 2

    MediaThumb {
        size: item.size
        fit: Image.PreserveAspectCrop
        view: item.view
        mediaFolder: item.mediaFolder

        ToolTipArea { text: item.tooltip }

        Rectangle {
            objectName: item.removeKey
            visible: item.removable
            anchors { right: parent.right; top: parent.top; margins: 3 }
            width: 22
            height: 22
            radius: PmThemeX.squareCorners ? 0 : 11
            color: Qt.rgba(0, 0, 0, removeMouse.containsMouse ? 0.8 : 0.62)
            Accessible.role: Accessible.Button
            Accessible.name: item.removeLabel
            Accessible.description: item.tooltip
            Accessible.onPressAction: item.removeRequested()
            PmIcon { anchors.centerIn: parent; name: "close"; size: 14; color: "white" }
            MouseArea {
                id: removeMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: item.removeRequested()
            }
            ToolTipArea { text: item.removeLabel }
        }
    }

    PmText {
        objectName: "media-item-caption"
        visible: item.caption !== ""
        width: item.size
        text: item.caption
        color: PmColors.inkMuted
        textStyle: PmThemeX.text.labelSmall
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideMiddle
        maximumLineCount: 1
    }
}
