import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme
import Pelmora.Widgets

// A sheet over the window: across its width on the bottom edge of a compact window, else a dialog in its
// middle. It draws the scrim and the raised surface, lays out a header, a body that scrolls when it does
// not fit and a footer pinned under it, and tells the router while it is open, so that Back closes it.
T.Dialog {
    id: sheet
    /// The compact size class: the screen's state decides it where it knows it, else the theme by the
    /// width of the window's popup layer.
    property bool compact: parent ? PmThemeBase.isCompact(parent.width) : false
    property var router: null
    property real maximumWidth: 480
    /// The tallest the dialog form grows; the bottom sheet takes what the window has.
    property real maximumHeight: Infinity
    /// The room kept free above a bottom sheet.
    property real compactGap: 24
    property bool dismissibleOutside: true
    /// Only the sheet's own buttons close it while this holds: what the person typed would be lost
    /// (SheetRules.holdsTyping), or a task runs.
    property bool keepsOpen: false
    /// Destroys the sheet once it is closed: for sheets made each time they are shown.
    property bool destroyOnClose: false
    /// Stands in front of every other sheet while open, whichever opened first: a sheet whose answer a
    /// running task waits for. The sheets beneath it stop taking the pointer, the wheel and the keyboard
    /// meanwhile, and nothing but their own buttons closes them.
    property bool inFront: false
    readonly property bool covered: !inFront && SheetStack.frontOpen
    property real pinnedSpacing: 0
    default property alias content: column.data
    /// Stays at the bottom, in sight, while the body above it scrolls.
    property alias pinned: pinnedArea.data
    /// The body's view, for a sheet that scrolls it itself.
    readonly property alias bodyView: flick
    readonly property real pinnedHeight: pinnedArea.children.length > 0 ? pinnedArea.implicitHeight + spacing : 0
    /// Draws a bar along the body's edge while it scrolls.
    property bool scrollBar: false
    readonly property real scrollBarWidth: 4
    /// The width kept free along the body's right edge for the bar: content `availableWidth - scrollBarRoom`
    /// wide stays clear of it, whether or not the body scrolls at the moment.
    readonly property real scrollBarRoom: scrollBar ? scrollBarWidth + 8 : 0

    /// Scrolls the body so that `item`, one of its items, is in sight: an error or a progress line that
    /// appears below what the body shows.
    function showItem(item) {
        if (!item)
            return
        // Positions of items that have just appeared are laid out at the next frame; lay them out now.
        column.forceLayout()
        const top = item.mapToItem(column, 0, 0).y
        const bottom = top + item.height
        const deepest = Math.max(0, flick.contentHeight - flick.height)
        if (bottom > flick.contentY + flick.height)
            flick.contentY = Math.min(deepest, bottom - flick.height)
        else if (top < flick.contentY)
            flick.contentY = Math.max(0, top)
    }

    // The header: a leading item, the title and a close button, each there only when given.
    property var titleStyle: PmThemeX.text.titleLarge
    /// The header's height; its content's when zero.
    property real headerHeight: 0
    property real headerLeftInset: 0
    property real headerRightInset: 0
    property bool closeButton: false
    property bool headerDivider: false
    property alias headerLeading: leading.data
    readonly property alias titleItem: titleText
    readonly property alias closeItem: closer
    readonly property bool hasHeader: title !== "" || closeButton || leading.children.length > 0
    readonly property real headerSpace: hasHeader ? header.height + (headerDivider ? 1 : spacing) : 0

    /// The content item's name and the state behind the sheet, for those who see only items (a popup is
    /// not one).
    property string contentName
    property QtObject sheetState: null

    modal: !covered
    z: inFront ? 1 : 0
    // Takes the keyboard while open: Tab goes round its own controls and Escape reaches it.
    focus: true
    dim: true
    closePolicy: keepsOpen || covered ? T.Popup.NoAutoClose
                           : (dismissibleOutside ? (T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside) : T.Popup.CloseOnEscape)
    parent: T.Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? (compact ? parent.height - height : Math.round((parent.height - height) / 2)) : 0
    width: parent ? (compact ? parent.width : Math.min(maximumWidth, parent.width - 32)) : maximumWidth
    height: parent ? Math.min(implicitHeight, compact ? parent.height - compactGap : Math.min(maximumHeight, parent.height - 48))
                   : implicitHeight
    padding: 24
    // Between the header, the body, the footer and the body's own items.
    spacing: 14
    implicitHeight: headerSpace + column.implicitHeight + pinnedHeight + topPadding + bottomPadding

    // The columns lay out once a frame; the sheet takes its size and place from them before it is first
    // drawn, so that nothing moves under a pointer as it opens.
    onAboutToShow: {
        column.forceLayout()
        pinnedArea.forceLayout()
    }
    onOpened: {
        if (inFront)
            SheetStack.frontOpened(sheet)
        else if (covered && SheetStack.front)
            SheetStack.front.forceActiveFocus()
        if (router)
            router.popupOpened(sheet, compact ? "bottomSheet" : "dialog", dismissibleOutside && !keepsOpen)
    }
    onKeepsOpenChanged: if (opened && router) router.popupDismissible(sheet, dismissibleOutside && !keepsOpen)
    onClosed: {
        if (inFront)
            SheetStack.frontClosed(sheet)
        if (router)
            router.popupClosed(sheet)
        if (destroyOnClose)
            sheet.destroy()
    }

    T.Overlay.modal: Rectangle { color: PmColors.scrim }

    background: Rectangle {
        color: PmColors.surfaceRaised
        radius: PmThemeX.radius(20)
        border.width: 1
        border.color: PmColors.border
    }

    contentItem: Item {
        objectName: sheet.contentName
        readonly property QtObject sheetState: sheet.sheetState

        Item {
            id: header
            visible: sheet.hasHeader
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: visible ? (sheet.headerHeight > 0 ? sheet.headerHeight : Math.max(titleText.implicitHeight, leading.height, closer.visible ? closer.height : 0)) : 0
            Item {
                id: leading
                anchors { left: parent.left; leftMargin: sheet.headerLeftInset; verticalCenter: parent.verticalCenter }
                width: childrenRect.width
                height: childrenRect.height
            }
            PmText {
                id: titleText
                anchors {
                    left: leading.right; leftMargin: leading.width > 0 ? 12 : sheet.headerLeftInset
                    right: closer.visible ? closer.left : parent.right; rightMargin: closer.visible ? 8 : sheet.headerRightInset
                    verticalCenter: parent.verticalCenter
                }
                text: sheet.title
                textStyle: sheet.titleStyle
            }
            ToolButton {
                id: closer
                visible: sheet.closeButton
                anchors { right: parent.right; rightMargin: sheet.headerRightInset; verticalCenter: parent.verticalCenter }
                icon: "close"
                tooltip: "Close"
                onTapped: sheet.close()
            }
        }
        Rectangle {
            visible: sheet.hasHeader && sheet.headerDivider
            anchors { left: parent.left; right: parent.right; top: header.bottom }
            height: 1
            color: PmColors.border
        }

        Flickable {
            id: flick
            anchors {
                left: parent.left; right: parent.right; top: parent.top; topMargin: sheet.headerSpace
                bottom: parent.bottom; bottomMargin: sheet.pinnedHeight
            }
            contentHeight: column.implicitHeight
            interactive: contentHeight > height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: column
                // While the bar shows, the body stays clear of it along its right edge. (A narrower body is
                // never shorter, so the bar cannot come and go with the width it leaves.)
                width: parent.width - (bodyBar.visible ? sheet.scrollBarRoom : 0)
                spacing: sheet.spacing
            }
            // A body taller than its room scrolls; the bar shows that there is more below.
            Rectangle {
                id: bodyBar
                objectName: "sheet-scroll-bar"
                parent: flick
                visible: sheet.scrollBar && flick.contentHeight > flick.height
                anchors.right: parent.right
                width: sheet.scrollBarWidth
                radius: PmThemeX.radius(2)
                color: PmColors.border
                y: flick.visibleArea.yPosition * flick.height
                height: flick.visibleArea.heightRatio * flick.height
            }
        }
        Column {
            id: pinnedArea
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            spacing: sheet.pinnedSpacing
        }
    }
}
