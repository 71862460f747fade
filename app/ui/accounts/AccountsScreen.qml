import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// Stands until the screen is built.
Item {
    id: page
    property string location
    property var parameters: ({})
    property string title
    property bool nested: false
    readonly property real gutter: PmThemeX.gutter(Window.width > 0 ? Window.width : width)

    objectName: "AccountsScreen"

    Column {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        anchors.leftMargin: page.gutter
        anchors.rightMargin: page.gutter
        anchors.topMargin: PmLayout.topPadding(Window.width > 0 ? Window.width : page.width, PmThemeX.denseLayout)
        spacing: 12

        PageHeader {
            width: parent.width
            title: page.title
        }
        PmText {
            width: parent.width
            visible: page.nested
            text: page.location
            color: PmColors.inkMuted
            elide: Text.ElideRight
        }
    }
}
