import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// The page of a place whose screen is not there yet: the section's title.
Item {
    id: page
    property string location
    property var parameters: ({})
    property string title
    property string note
    property bool nested: false
    readonly property real gutter: PmThemeX.gutter(Window.width > 0 ? Window.width : width)

    objectName: "placeholder-" + location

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
        PmText {
            objectName: "placeholder-note"
            width: parent.width
            text: page.note
            color: PmColors.inkMuted
            wrapMode: Text.WordWrap
        }
    }
}
