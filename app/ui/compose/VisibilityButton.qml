import QtQuick
import QtQuick.Controls as C
import QtQuick.Templates as T
import Pelmora.Theme
import Pelmora.Widgets

// The post's visibility: its icon (and label on wider windows) with a chevron; a menu under it offers the
// four values with their descriptions.
Item {
    id: button
    // The current value's name ("public", "unlisted", "followers", "private").
    property string value: "public"
    // [{value, label, description, icon}] in menu order (EditorCardModel.visibilityOptions).
    property var options: []
    property string tooltip
    property bool compact: false
    property real size: 38
    readonly property var current: {
        for (let i = 0; i < options.length; ++i) {
            if (options[i].value === value)
                return options[i]
        }
        return options.length > 0 ? options[0] : { value: value, label: "", description: "", icon: "" }
    }
    readonly property bool open: menu.opened
    readonly property bool hovered: mouse.containsMouse
    signal chosen(string value)

    implicitWidth: content.implicitWidth + 16
    implicitHeight: size
    Accessible.role: Accessible.Button
    Accessible.name: tooltip
    // The keyboard reaches it with Tab and presses it with Space or Enter.
    activeFocusOnTab: true
    Keys.onPressed: (event) => {
        if (!PmKeys.activates(event.key, event.modifiers))
            return
        event.accepted = true
        if (true)
            (menu.opened ? menu.close() : menu.open())
    }
    PmFocusRing { shown: button.activeFocus; cornerRadius: PmThemeX.radiusSmall }
    Accessible.onPressAction: menu.open()
    C.ToolTip.visible: hovered && !open && tooltip !== ""
    C.ToolTip.text: tooltip

    Rectangle {
        anchors.fill: parent
        radius: PmThemeX.squareCorners ? 0 : 10
        color: button.open ? PmColors.accentSoft : button.hovered ? PmColors.hover : "transparent"
    }
    Row {
        id: content
        anchors.centerIn: parent
        spacing: 4
        PmIcon {
            objectName: "visibility-icon"
            anchors.verticalCenter: parent.verticalCenter
            name: button.current.icon
            size: 18
            color: button.value === "public" ? PmColors.inkMuted : PmColors.accent
        }
        PmText {
            objectName: "visibility-label"
            visible: !button.compact
            anchors.verticalCenter: parent.verticalCenter
            text: button.current.label
            textStyle: PmThemeX.text.labelLarge
            color: PmColors.inkMuted
        }
        PmIcon {
            objectName: "visibility-chevron"
            anchors.verticalCenter: parent.verticalCenter
            name: "expand_more"
            size: 14
            color: PmColors.inkMuted
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: menu.opened ? menu.close() : menu.open()
    }

    T.Popup {
        id: menu
        objectName: "visibility-menu"
        readonly property Item overlay: T.Overlay.overlay
        readonly property real naturalHeight: button.options.length * 48 + 8
        property var placement: null
        // The row the keyboard is on; the current value when the menu opens.
        property int keyIndex: 0
        onOpened: {
            keyIndex = Math.max(0, button.options.findIndex(option => option.value === button.value))
            rowsColumn.forceActiveFocus()
        }
        onAboutToShow: {
            if (!overlay) {
                placement = null
                return
            }
            const anchor = button.mapToItem(overlay, 0, 0, button.width, button.height)
            placement = AnchoredMenus.layout(anchor, overlay.width, overlay.height, naturalHeight, 300, naturalHeight)
        }
        readonly property point origin: placement ? button.mapFromItem(overlay, placement.rect.x, placement.rect.y)
                                                  : Qt.point(0, button.height)
        x: origin.x
        y: origin.y
        width: placement ? placement.rect.width : 300
        height: placement ? placement.rect.height : naturalHeight
        padding: 0
        topPadding: 4
        bottomPadding: 4
        modal: false
        focus: true
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent

        background: Rectangle {
            color: PmColors.surfaceRaised
            radius: PmThemeX.squareCorners ? 0 : 14
            border.width: 1
            border.color: PmColors.borderStrong
        }
        contentItem: Column {
            id: rowsColumn
            focus: true
            Keys.onPressed: event => {
                const count = button.options.length
                if (count === 0)
                    return
                if (event.key === Qt.Key_Down || (event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier)))
                    menu.keyIndex = (menu.keyIndex + 1) % count
                else if (event.key === Qt.Key_Up || event.key === Qt.Key_Backtab)
                    menu.keyIndex = (menu.keyIndex + count - 1) % count
                else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space)
                    button.pick(button.options[menu.keyIndex].value)
                else if (event.key === Qt.Key_Escape)
                    menu.close()
                else
                    return
                event.accepted = true
            }
            // The rows exist while the menu is shown.
            Repeater {
                model: menu.visible ? button.options : []
                Rectangle {
                    id: item
                    required property var modelData
                    required property int index
                    readonly property bool current: modelData.value === button.value
                    readonly property bool keyed: rowsColumn.activeFocus && menu.keyIndex === index
                    objectName: "visibility-" + modelData.value
                    width: menu.availableWidth
                    height: 48
                    color: itemMouse.containsMouse || keyed ? PmColors.hover : current ? PmColors.accentSoft : "transparent"
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.label
                    Accessible.selected: current
                    Accessible.onPressAction: button.pick(modelData.value)

                    PmIcon {
                        id: itemIcon
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        name: item.modelData.icon
                        size: 18
                        color: item.current ? PmColors.accent : PmColors.inkMuted
                    }
                    Column {
                        anchors { left: itemIcon.right; leftMargin: 12; right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
                        PmText {
                            width: parent.width
                            text: item.modelData.label
                            textStyle: PmThemeX.text.bodyMedium
                            weight: item.current ? 700 : PmThemeX.text.bodyMedium.weight
                            elide: Text.ElideRight
                        }
                        PmText {
                            width: parent.width
                            text: item.modelData.description
                            textStyle: PmThemeX.text.bodySmall
                            color: PmColors.inkMuted
                            elide: Text.ElideRight
                        }
                    }
                    MouseArea {
                        id: itemMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: button.pick(item.modelData.value)
                    }
                }
            }
        }
    }

    function pick(choice) {
        menu.close()
        chosen(choice)
    }
}
