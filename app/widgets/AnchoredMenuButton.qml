import QtQuick
import QtQuick.Controls as C
import QtQuick.Templates as T
import Pelmora.Theme
import Pelmora.Widgets

// A chevron button that floats a list of choices beside itself, kept inside the window, worked by the
// keyboard and closed by Escape, a tap outside or a choice.
Item {
    id: button
    // [{value, label, dividerBefore}] in display order.
    property var items: []
    // The current choice (marked in the list); undefined for none.
    property var value
    property string label
    property real menuWidth: 260
    property real maxMenuHeight: 360
    // The platform's text scale.
    property real textScale: 1
    readonly property bool open: list.opened
    readonly property bool hovered: mouse.containsMouse
    readonly property real rowHeight: AnchoredMenus.rowHeight(textScale)
    readonly property int currentIndex: {
        for (let i = 0; i < items.length; ++i) {
            if (items[i].value === value)
                return i
        }
        return -1
    }
    signal selected(var value)

    function toggle() {
        if (list.visible)
            close()
        else
            openList()
    }
    function openList() {
        if (list.visible || items.length === 0)
            return
        list.returnFocusTo = Window.window ? Window.window.activeFocusItem : null
        AnchoredMenus.opened(button)
        list.relayout()
        list.open()
    }
    function close() {
        if (!list.visible)
            return
        list.close()
    }
    function pick(value) {
        close()
        selected(value)
    }
    function itemKey(value) {
        return "anchored-menu-item-" + value
    }

    implicitWidth: 32
    implicitHeight: 32
    Accessible.role: Accessible.Button
    Accessible.name: label
    // Qt Quick 6.4 has no expanded state for assistive technology: the description carries it.
    Accessible.description: open ? "expanded" : "collapsed"
    // The keyboard reaches it with Tab and presses it with Space or Enter.
    activeFocusOnTab: true
    Keys.onPressed: (event) => {
        if (!PmKeys.activates(event.key, event.modifiers))
            return
        event.accepted = true
        if (true)
            button.toggle()
    }
    PmFocusRing { shown: button.activeFocus; cornerRadius: PmThemeX.squareCorners ? 0 : 10 }
    Accessible.onPressAction: toggle()
    C.ToolTip.visible: hovered && !open && label !== ""
    C.ToolTip.text: label
    Component.onDestruction: AnchoredMenus.closed(button)

    Rectangle {
        anchors.fill: parent
        radius: (PmThemeX.squareCorners ? 0 : 10)
        color: button.open ? PmColors.accentSoft : button.hovered ? PmColors.hover : "transparent"
    }
    PmIcon {
        objectName: "anchored-menu-chevron"
        anchors.centerIn: parent
        name: "expand_more"
        size: 22
        color: button.open ? PmColors.accent : PmColors.inkMuted
        rotation: button.open ? 180 : 0
        Behavior on rotation {
            NumberAnimation { duration: (PmThemeX.reduceMotion ? 0 : 140) }
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.toggle()
    }

    T.Popup {
        id: list
        objectName: "anchored-menu"
        property Item returnFocusTo: null
        readonly property Item overlay: T.Overlay.overlay
        readonly property real naturalHeight: AnchoredMenus.naturalHeight(button.items.length,
            button.items.filter(item => item.dividerBefore === true).length, button.rowHeight)
        // Laid out at each opening and whenever the window changes size.
        property var placement: null
        function relayout() {
            if (!overlay || button.width <= 0) {
                placement = null
                return
            }
            const anchor = button.mapToItem(overlay, 0, 0, button.width, button.height)
            placement = AnchoredMenus.layout(anchor, overlay.width, overlay.height, naturalHeight, button.menuWidth,
                button.maxMenuHeight)
        }
        Connections {
            target: list.overlay
            function onWidthChanged() { list.relayout() }
            function onHeightChanged() { list.relayout() }
        }
        onNaturalHeightChanged: if (visible) relayout()
        // The popup stands in the button's coordinates, so that a tap on the button is no tap outside it.
        readonly property point origin: placement ? button.mapFromItem(overlay, placement.rect.x, placement.rect.y) : Qt.point(0, 0)

        x: origin.x
        y: origin.y
        width: placement ? placement.rect.width : 0
        height: placement ? placement.rect.height : 0
        padding: 0
        modal: false
        focus: true
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent

        onOpened: {
            rows.currentIndex = button.currentIndex >= 0 ? button.currentIndex : 0
            rows.forceLayout()
            rows.positionViewAtIndex(rows.currentIndex, ListView.Center)
            rows.forceActiveFocus()
        }
        onClosed: {
            AnchoredMenus.closed(button)
            const back = returnFocusTo
            returnFocusTo = null
            if (back && back.visible && back.enabled)
                back.forceActiveFocus()
        }

        background: Rectangle {
            color: PmColors.surfaceRaised
            radius: (PmThemeX.squareCorners ? 0 : 14)
            border.width: 1
            border.color: PmColors.borderStrong
            PmGlow {
                z: -1
                margin: 24
                anchors.fill: parent
                anchors.margins: -margin
                radius: parent.radius
                color: PmColors.shadow
                blur: 24
                offsetY: 6
                spread: -2
            }
        }

        contentItem: ListView {
            id: rows
            objectName: "anchored-menu-rows"
            clip: true
            topMargin: 4
            bottomMargin: 4
            model: button.items
            keyNavigationEnabled: false
            boundsBehavior: Flickable.StopAtBounds
            highlightMoveDuration: 0
            Accessible.role: Accessible.List

            function moveBy(step) {
                const next = AnchoredMenus.step(activeFocus ? currentIndex : -1, step, count)
                const forward = next > currentIndex
                currentIndex = next
                positionViewAtIndex(next, forward ? ListView.End : ListView.Beginning)
            }
            Keys.onPressed: event => {
                if (event.key === Qt.Key_Down || (event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier)))
                    moveBy(1)
                else if (event.key === Qt.Key_Up || event.key === Qt.Key_Backtab)
                    moveBy(-1)
                else if (event.key === Qt.Key_Home) {
                    currentIndex = 0
                    positionViewAtIndex(0, ListView.Beginning)
                } else if (event.key === Qt.Key_End) {
                    currentIndex = count - 1
                    positionViewAtIndex(count - 1, ListView.End)
                } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space)
                    button.pick(button.items[currentIndex].value)
                else if (event.key === Qt.Key_Escape)
                    button.close()
                else
                    return
                event.accepted = true
            }

            delegate: Column {
                id: row
                required property var modelData
                required property int index
                readonly property bool current: modelData.value === button.value
                readonly property bool highlighted: rowMouse.containsMouse || (rows.activeFocus && rows.currentIndex === index)
                width: ListView.view.width

                Item {
                    visible: row.modelData.dividerBefore === true
                    width: parent.width
                    height: 9
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        height: 1
                        color: PmColors.divider
                    }
                }
                Rectangle {
                    objectName: button.itemKey(row.modelData.value)
                    width: parent.width
                    height: button.rowHeight
                    color: row.current ? PmColors.selectedFill : row.highlighted ? PmColors.hover : "transparent"
                    Accessible.role: Accessible.Button
                    Accessible.name: row.modelData.label
                    Accessible.selected: row.current
                    Accessible.onPressAction: button.pick(row.modelData.value)

                    PmText {
                        x: 14
                        width: parent.width - 28 - (row.current ? 26 : 0)
                        anchors.verticalCenter: parent.verticalCenter
                        textStyle: PmThemeX.text.bodyMedium
                        maximumLineCount: 1
                        text: row.modelData.label
                        color: row.current ? "white" : PmColors.ink
                        weight: row.current ? 700 : PmThemeX.text.bodyMedium.weight
                    }
                    PmIcon {
                        visible: row.current
                        anchors.right: parent.right
                        anchors.rightMargin: 14
                        anchors.verticalCenter: parent.verticalCenter
                        name: "check"
                        size: 18
                        color: "white"
                    }
                    MouseArea {
                        id: rowMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: button.pick(row.modelData.value)
                    }
                }
            }
        }
    }
}
