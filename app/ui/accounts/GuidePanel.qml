import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Accounts

// A folded section of a guide: a header that opens and closes it, and its text below.
Rectangle {
    id: panel
    property string title
    property bool expanded: false
    property string markdown
    // The height once any running open or close has finished.
    readonly property real settledHeight: header.height + (expanded ? body.implicitHeight + 16 : 0)
    signal toggle()
    signal anchor(string anchor)

    implicitHeight: header.height + fold.height
    color: PmColors.surface
    radius: PmThemeX.radius(14)
    border.width: 1
    border.color: PmColors.border
    clip: true

    Item {
        id: header
        objectName: "guidePanelHeader"
        width: parent.width
        height: Math.max(48, titleText.implicitHeight + 24)
        Accessible.role: Accessible.Button
        Accessible.name: panel.title
        Accessible.description: panel.expanded ? "Expanded" : "Collapsed"
        Accessible.onPressAction: panel.toggle()

        PmText {
            id: titleText
            anchors { left: parent.left; leftMargin: 16; right: chevron.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
            text: panel.title
            textStyle: PmThemeX.text.titleSmall
            wrapMode: Text.WordWrap
        }
        PmIcon {
            id: chevron
            anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
            name: "expand_more"
            size: 20
            color: PmColors.inkMuted
            rotation: panel.expanded ? 180 : 0
            Behavior on rotation {
                NumberAnimation { duration: PmThemeX.motion(240); easing.type: Easing.OutCubic }
            }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: panel.toggle()
        }
    }

    Item {
        id: fold
        anchors.top: header.bottom
        width: parent.width
        height: panel.expanded ? body.implicitHeight + 16 : 0
        clip: true
        visible: height > 0
        Behavior on height {
            NumberAnimation { duration: PmThemeX.motion(240); easing.type: Easing.OutCubic }
        }
        PmMarkdown {
            id: body
            x: 16
            width: parent.width - 32
            data: panel.markdown
            handlesAnchors: true
            onAnchor: a => panel.anchor(a)
        }
    }
}
