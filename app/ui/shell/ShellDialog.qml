import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme
import Pelmora.Widgets

// A dialog of the shell that answers one prompt; closing it any other way dismisses the prompt. It tells
// the router while it is open, so that Back closes it (when it may be closed) and Forward waits.
T.Dialog {
    id: dialog
    property var prompt: null
    property var router: null
    property real maximumWidth: 480
    property bool sheet: false
    property bool dismissibleOutside: true
    default property alias content: column.data
    /// Stays at the bottom, in sight, while the content above it scrolls.
    property alias pinned: pinnedArea.data

    function respond(value) {
        const asked = prompt
        prompt = null
        if (asked)
            asked.respond(value)
        close()
    }

    modal: true
    dim: true
    closePolicy: dismissibleOutside ? (T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside) : T.Popup.CloseOnEscape
    parent: T.Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? (sheet ? parent.height - height : Math.round((parent.height - height) / 2)) : 0
    width: parent ? (sheet ? parent.width : Math.min(maximumWidth, parent.width - 32)) : maximumWidth
    height: parent ? Math.min(implicitHeight, parent.height - (sheet ? 24 : 48)) : implicitHeight
    padding: 24
    implicitHeight: column.implicitHeight + pinnedHeight + 2 * padding
    readonly property real pinnedHeight: pinnedArea.children.length > 0 ? pinnedArea.implicitHeight + column.spacing : 0

    onOpened: if (router) router.popupOpened(dialog, sheet ? "bottomSheet" : "dialog", dismissibleOutside)
    onClosed: {
        if (router)
            router.popupClosed(dialog)
        const asked = prompt
        prompt = null
        if (asked)
            asked.dismiss()
    }

    T.Overlay.modal: Rectangle { color: PmColors.scrim }

    background: Rectangle {
        color: PmColors.surfaceRaised
        radius: PmThemeX.squareCorners ? 0 : 20
        border.width: 1
        border.color: PmColors.border
    }

    contentItem: Item {
        Flickable {
            id: flick
            anchors { left: parent.left; right: parent.right; top: parent.top; bottom: parent.bottom; bottomMargin: dialog.pinnedHeight }
            contentHeight: column.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: column
                width: parent.width
                spacing: 14
            }
            // A dialog taller than the window scrolls; the bar shows that there is more below.
            Rectangle {
                objectName: "shell-dialog-scroll-bar"
                parent: flick
                visible: flick.contentHeight > flick.height
                anchors.right: parent.right
                width: 4
                radius: PmThemeX.squareCorners ? 0 : 2
                color: PmColors.border
                y: flick.visibleArea.yPosition * flick.height
                height: flick.visibleArea.heightRatio * flick.height
            }
        }
        Column {
            id: pinnedArea
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        }
    }
}
