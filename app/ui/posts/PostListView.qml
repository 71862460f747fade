import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets

// The scrolling body of a page that is mostly one long list: the gutters and the centred width of a
// `PageBody`, but the rows are made only while they are in sight (and a little around it), so that a
// history of thousands of posts opens as fast as a short one. What stands above the rows goes in
// `header`; the keyed models insert, remove and move rows, so the rows on screen stay where they are.
// The keyboard moves through the rows as the model's `keyStep` says: a row's delegate offers
// `activate(column)` (Return opens the card) and `ringOf(column)` (the card the focus ring goes round).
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
    // Rows out of sight are made ahead only once the window has shown its first frame with the list: the
    // list opens with the rows in sight alone.
    property bool shownOnce: false
    cacheBuffer: shownOnce ? 320 : 0
    Connections {
        target: list.Window.window
        enabled: !list.shownOnce
        function onFrameSwapped() { list.shownOnce = true }
    }
    // No row is current until one takes the keyboard focus or the keyboard moves into the list.
    currentIndex: -1
    keyNavigationEnabled: false
    activeFocusOnTab: true
    /// What assistive technology calls the list.
    property string accessibleName: "Posts"
    Accessible.role: Accessible.List
    Accessible.name: accessibleName
    // The card of the current row the keyboard is on, in a row of cards side by side.
    property int currentColumn: 0
    // Rows wholly or partly in sight, a page for Page Up and Page Down.
    function rowsInSight() {
        const top = indexAt(columnX + 1, contentY + 1)
        const bottom = indexAt(columnX + 1, contentY + height - 1)
        return top >= 0 && bottom >= top ? bottom - top : 1
    }
    Keys.onPressed: event => {
        if (!model || !model.keyStep)
            return
        const spot = model.keyStep(event.key, currentIndex, currentColumn, rowsInSight())
        if (!spot.handled)
            return
        event.accepted = true
        if (spot.open) {
            if (currentItem && currentItem.activate)
                currentItem.activate(currentColumn)
            return
        }
        currentColumn = spot.column
        if (spot.row !== currentIndex)
            currentIndex = spot.row
        if (spot.row >= 0)
            positionViewAtIndex(spot.row, ListView.Contain)
        showsTop = false
    }
    // The focus ring round the keyboard's card, over the rows: an item of the content of its own, not the
    // view's highlight, which the view would move and follow itself.
    Rectangle {
        readonly property Item row: list.currentItem
        readonly property Item ring: row && row.ringOf ? row.ringOf(list.currentColumn) : row
        // Where the card sits in its row; read again whenever the row lays its cards out anew.
        readonly property point at: {
            if (!ring || !row)
                return Qt.point(0, 0)
            ring.x; ring.y; ring.width; row.width; row.height
            return ring.mapToItem(row, 0, 0)
        }
        objectName: "list-focus-ring"
        parent: list.contentItem
        visible: list.activeFocus && ring !== null
        z: 3
        x: row ? row.x + at.x - 4 : 0
        y: row ? row.y + at.y - 4 : 0
        width: ring ? ring.width + 8 : 0
        height: ring ? ring.height + 8 : 0
        radius: PmThemeX.squareCorners ? 0 : 24
        color: "transparent"
        border.width: 2
        border.color: PmColors.accent
    }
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
