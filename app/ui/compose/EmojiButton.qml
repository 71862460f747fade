import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// The button that opens the character panel, floating next to it in the window's overlay. What the panel
// picks goes into the field the person typed in last on this button's page, dialog or sheet
// (EmojiTargets); closing gives that field the focus back.
Item {
    id: root
    property real size: 38
    // The panel shows the per-network room and counts: only the composer's own button sets it.
    property bool showBudget: false
    readonly property bool panelShown: floating.opened

    implicitWidth: size
    implicitHeight: size

    function openPanel() {
        const overlay = floating.parent
        const w = Math.max(0, Math.min(380, overlay.width - 16))
        const h = Math.max(0, Math.min(480, overlay.height - 16))
        const at = root.mapToItem(overlay, 0, 0)
        floating.width = w
        floating.height = h
        floating.x = Math.max(8, Math.min(at.x, overlay.width - w - 8))
        const below = overlay.height >= at.y + root.height + h + 8
        const y = below ? at.y + root.height + 4 : at.y - h - 4
        floating.y = Math.max(8, Math.min(y, overlay.height - h - 8))
        floating.open()
    }
    function closePanel() {
        if (floating.opened)
            floating.close()
    }

    ToolButton {
        anchors.fill: parent
        size: root.size
        icon: "face_smile"
        tooltip: "Emoji, symbols and text styles"
        active: floating.opened
        // The emoji data is read on a worker while the pointer is on its way to a tap.
        onHoveredChanged: if (hovered) EmojiData.prepare()
        onTapped: floating.opened ? root.closePanel() : root.openPanel()
    }

    C.Popup {
        id: floating
        objectName: "character-panel-popup"
        parent: C.Overlay.overlay
        modal: false
        focus: false
        padding: 0
        // A press outside it closes it, but for one into a text field (the person may write on in another
        // field); so do the close button, the button and Escape.
        closePolicy: C.Popup.NoAutoClose
        onClosed: EmojiTargets.restoreFocus(root)
        background: Rectangle {
            color: PmColors.surface
            border.color: PmColors.border
            border.width: 1
            radius: PmThemeX.squareCorners ? 0 : 20
        }
        // Made while the panel is open, from its file: its types load with the first opening, not with
        // every page that holds the button.
        contentItem: Loader {
            id: panelLoader
            objectName: "character-panel-loader"
            active: floating.opened
            onActiveChanged: {
                if (!active) {
                    source = ""
                    return
                }
                setSource(Qt.resolvedUrl("EmojiPanel.qml"), {
                    "button": root,
                    "showBudget": Qt.binding(() => root.showBudget)
                })
            }
        }
    }

    Connections {
        target: panelLoader.item
        function onCloseRequested() { root.closePanel() }
    }

    PressOutside {
        target: floating.background
        keep: root
        // A group menu's items lie outside the panel: a press there is the menu's.
        active: floating.opened && !AnchoredMenus.anyOpen
        onPressedOutside: root.closePanel()
    }

    // Escape closes the panel, unless a group menu is open: that closes first.
    Shortcut {
        sequences: ["Escape"]
        enabled: floating.opened && !AnchoredMenus.anyOpen
        onActivated: root.closePanel()
    }
}
