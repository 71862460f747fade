import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets

// The scrolling body of a page: responsive gutters, the content limited to a width and centred.
Flickable {
    id: body
    default property alias content: column.data
    property real maxContentWidth: 1040
    property real bottomPadding: 48
    // Scrolls even when the content fits.
    property bool alwaysScrolls: false
    readonly property real windowWidth: Window.width > 0 ? Window.width : width
    readonly property real gutter: PmLayout.gutters(windowWidth)
    readonly property real topSpace: PmLayout.topPadding(windowWidth, PmThemeX.denseLayout)

    contentWidth: width
    contentHeight: column.implicitHeight + topSpace + bottomPadding
    boundsBehavior: alwaysScrolls ? Flickable.DragAndOvershootBounds : Flickable.StopAtBounds
    clip: true
    C.ScrollBar.vertical: C.ScrollBar {}

    Column {
        id: column
        objectName: "page-body-column"
        y: body.topSpace
        width: Math.min(body.maxContentWidth, body.width - 2 * body.gutter)
        x: (body.width - width) / 2
        spacing: 0
        onChildrenChanged: {
            for (let i = 0; i < children.length; ++i)
                children[i].width = Qt.binding(() => column.width)
        }
    }
}
