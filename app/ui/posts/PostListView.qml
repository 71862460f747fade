import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets

// The scrolling body of a page that is mostly one long list: the gutters and the centred width of a
// `PageBody`, but the rows are made only while they are in sight (and a little around it), so that a
// history of thousands of posts opens as fast as a short one. What stands above the rows goes in
// `header`; the keyed models insert, remove and move rows, so the rows on screen stay where they are.
ListView {
    id: list
    property real maxContentWidth: 1040
    readonly property real windowWidth: Window.width > 0 ? Window.width : width
    readonly property real gutter: PmLayout.gutters(windowWidth)
    readonly property real topSpace: PmLayout.topPadding(windowWidth, PmThemeX.denseLayout)
    // The header's and the rows' width and place: the content column, centred.
    readonly property real columnWidth: Math.max(0, Math.min(maxContentWidth, width - 2 * gutter))
    readonly property real columnX: (width - columnWidth) / 2

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    // No row is current until one takes the keyboard focus; keys go to the rows' own controls.
    currentIndex: -1
    keyNavigationEnabled: false
    C.ScrollBar.vertical: C.ScrollBar {
        id: scrollBar
    }

    // The header lays itself out after the first rows are placed, and a view keeps its rows where they are,
    // so the header would grow upwards out of sight: until the person scrolls away from the top, the page
    // keeps showing its top.
    readonly property real headerHeight: headerItem ? headerItem.height : 0
    property bool showsTop: true
    function keepTop() {
        if (showsTop && headerItem)
            contentY = headerItem.y
    }
    function personScrolled() {
        showsTop = !headerItem || contentY - headerItem.y < 1
    }
    onContentYChanged: if (moving || scrollBar.pressed) personScrolled()
    onMovementEnded: personScrolled()
    // Once now and once the view has placed the header anew.
    onHeaderHeightChanged: {
        keepTop()
        Qt.callLater(keepTop)
    }

    // The row holding the keyboard focus becomes the current row, which the view keeps made (and in sight)
    // so that the focus is not lost when it scrolls away.
    readonly property Item focusedItem: Window.activeFocusItem
    onFocusedItemChanged: {
        let row = focusedItem
        while (row && row.parent !== contentItem)
            row = row.parent
        if (!row)
            return
        const index = indexAt(row.x + 1, row.y + 1)
        if (index >= 0 && itemAtIndex(index) === row)
            currentIndex = index
    }
}
