import QtQuick
import QtQuick.Controls as C
import Pelmora.State
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Settings

// The settings page: every section as a collapsible card, with a table of contents beside them on wide
// pages and a bar of section chips with "Jump to" on narrow ones. The controller decides; this lays out.
Item {
    id: page
    property string location
    property var parameters: ({})
    property string title
    property bool nested: false
    readonly property bool wide: ctl.isWide(width)
    readonly property real gutter: PmLayout.gutters(Window.width > 0 ? Window.width : width)
    readonly property real columnWidth: Math.min(wide ? 1120 : 880, width - 2 * gutter)
    readonly property real columnX: (width - columnWidth) / 2

    objectName: "SettingsScreen"

    SettingsScreenState {
        id: ctl
        settings: AppState.settings
        composer: AppState.composer
        operations: AppState.settingsOperations
        darkTheme: PmColors.isDark
        onDemoAsked: (on) => AppState.setDemo(on)
    }

    // The colour dialog, made when first asked for.
    property var colorDialog: null
    Connections {
        target: ctl
        function onColorDialogWanted(mode) {
            if (!page.colorDialog)
                page.colorDialog = colorDialogComponent.createObject(page, { controller: ctl })
            page.colorDialog.ask(mode)
        }
        function onToast(message, icon) { PmToasts.show(page, message, icon) }
    }
    Component {
        id: colorDialogComponent
        ColorChoiceDialog {}
    }

    // Each section's offset at which its top reaches the top of the viewport.
    function sectionTops() {
        const tops = []
        for (let i = 0; i < sections.count; ++i) {
            const item = sections.itemAt(i)
            tops.push(item ? item.y + column.y : null)
        }
        return tops
    }
    function follow() {
        ctl.updateCurrent(sectionTops(), body.contentY, body.height, Math.max(0, body.contentHeight - body.height))
    }
    // Where the page stands when the section's top is at 2 % of the viewport, within the page's ends.
    function jumpTarget(title) {
        const index = ctl.titles.indexOf(title)
        const item = index >= 0 ? sections.itemAt(index) : null
        if (!item)
            return -1
        return Math.max(0, Math.min(item.y + column.y - 0.02 * body.height, body.contentHeight - body.height))
    }
    function jumpTo(title) {
        ctl.jumpTo(title)
        // After the next frame an expanded section has its height.
        Qt.callLater(() => {
            const target = jumpTarget(title)
            if (target < 0) {
                ctl.endJump(title)
                return
            }
            jump.title = title
            jump.aims = 0
            jump.to = target
            jump.restart()
        })
    }

    NumberAnimation {
        id: jump
        property string title
        property int aims: 0
        target: body
        property: "contentY"
        duration: 420
        easing.type: Easing.OutCubic
        onFinished: {
            // Sections above may have grown while the page moved (an expanding card): aim again.
            const target = page.jumpTarget(title)
            if (target >= 0 && Math.abs(target - body.contentY) > 1 && aims < 3) {
                aims += 1
                to = target
                restart()
                return
            }
            ctl.endJump(title)
        }
    }

    // The chip bar of narrow pages.
    Rectangle {
        id: chipBar
        objectName: "settings-chip-bar"
        visible: !page.wide
        width: page.width
        height: visible ? 52 : 0
        color: PmColors.page
        z: 1
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: PmColors.divider }

        Flickable {
            id: chipScroll
            anchors { left: parent.left; right: jumpButton.left; top: parent.top; bottom: parent.bottom }
            anchors.rightMargin: 9
            contentWidth: chips.width + page.gutter
            flickableDirection: Flickable.HorizontalFlick
            clip: true
            Row {
                id: chips
                x: page.gutter
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Repeater {
                    model: ctl.titles
                    delegate: Rectangle {
                        id: chip
                        required property string modelData
                        readonly property bool current: ctl.currentTitle === modelData
                        objectName: "settings-chip-" + modelData
                        width: chipLabel.implicitWidth + 24
                        height: 32
                        radius: PmThemeX.radius(16)
                        color: current ? PmColors.accentSoft : PmColors.surface
                        border.width: 1
                        border.color: current ? PmColors.accent : PmColors.border
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData
                        Accessible.selected: current
                        PmText {
                            id: chipLabel
                            anchors.centerIn: parent
                            text: chip.modelData
                            textStyle: PmThemeX.text.labelLarge
                            weight: chip.current ? Font.Bold : Font.Medium
                            color: chip.current ? PmColors.accent : PmColors.ink
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: page.jumpTo(chip.modelData)
                        }
                        onCurrentChanged: if (current) Qt.callLater(() => {
                            // The chips may have been rebuilt before this runs.
                            if (!chip || !chips || !chipScroll)
                                return
                            const centre = chip.x + chips.x + chip.width / 2 - chipScroll.width / 2
                            chipScroll.contentX = Math.max(0, Math.min(centre, chipScroll.contentWidth - chipScroll.width))
                        })
                    }
                }
            }
            Behavior on contentX { NumberAnimation { duration: 240; easing.type: Easing.OutCubic } }
        }
        Rectangle {
            anchors { right: jumpButton.left; rightMargin: 4; verticalCenter: parent.verticalCenter }
            width: 1
            height: 24
            color: PmColors.divider
        }
        C.Button {
            id: jumpButton
            objectName: "settings-jump"
            anchors { right: parent.right; rightMargin: page.gutter / 2; verticalCenter: parent.verticalCenter }
            flat: true
            text: "Jump to"
            onClicked: jumpSheet.open()
        }
    }

    Flickable {
        id: body
        objectName: "settings-page"
        anchors { left: parent.left; right: parent.right; top: chipBar.bottom; bottom: parent.bottom }
        contentWidth: width
        contentHeight: column.y + column.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        C.ScrollBar.vertical: C.ScrollBar {}
        onContentYChanged: page.follow()
        onContentHeightChanged: page.follow()

        Column {
            id: column
            x: page.columnX + (page.wide ? 232 : 0)
            y: PmLayout.topPadding(Window.width > 0 ? Window.width : page.width, PmThemeX.denseLayout)
            width: page.columnWidth - (page.wide ? 232 : 0)
            spacing: 0

            PageHeader {
                width: column.width
                eyebrow: "SETTINGS"
                title: "Make PELMORA yours"
            }
            Item { width: 1; height: 24 }
            Repeater {
                id: sections
                model: ctl.sections
                delegate: Column {
                    id: slot
                    required property var modelData
                    width: column.width
                    SettingsSection {
                        id: sectionView
                        width: slot.width
                        spec: slot.modelData
                        controller: ctl
                    }
                    Item { width: 1; height: sectionView.collapsed ? 16 : 32 }
                }
            }
        }
    }

    // The table of contents of wide pages, lined up with the centred column.
    Flickable {
        id: toc
        objectName: "settings-toc"
        visible: page.wide
        x: page.columnX
        y: body.y + column.y
        width: 200
        height: page.height - y
        contentHeight: tocColumn.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // A wheel turn the table does not take itself scrolls the page.
        WheelHandler {
            target: null
            onWheel: (event) => {
                if (toc.contentHeight <= toc.height)
                    body.contentY = Math.max(0, Math.min(body.contentY - event.angleDelta.y, body.contentHeight - body.height))
            }
        }

        Column {
            id: tocColumn
            width: toc.width
            spacing: 4
            PmText {
                text: "ON THIS PAGE"
                textStyle: PmThemeX.text.labelSmall
                color: PmColors.inkMuted
            }
            Row {
                spacing: 4
                C.Button {
                    objectName: "settings-expand-all"
                    flat: true
                    text: "Expand all"
                    enabled: ctl.anyCollapsed
                    onClicked: ctl.expandAll()
                }
                C.Button {
                    objectName: "settings-collapse-all"
                    flat: true
                    text: "Collapse all"
                    enabled: ctl.anyExpanded
                    onClicked: ctl.collapseAll()
                }
            }
            Repeater {
                model: ctl.sections
                delegate: Rectangle {
                    id: entry
                    required property var modelData
                    readonly property bool current: ctl.currentTitle === modelData.title
                    readonly property bool folded: (ctl.collapsed, ctl.isCollapsed(modelData.title))
                    objectName: "settings-toc-" + modelData.title
                    width: tocColumn.width
                    height: 36
                    radius: PmThemeX.radius(10)
                    color: current ? PmColors.accentSoft : "transparent"
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.title
                    Accessible.selected: current
                    Row {
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        PmIcon {
                            name: entry.modelData.icon
                            size: 16
                            color: entry.current ? PmColors.accent : PmColors.inkMuted
                        }
                        PmText {
                            width: entry.width - 10 - 16 - 8 - 8 - 20
                            text: entry.modelData.title
                            elide: Text.ElideRight
                            weight: entry.current ? Font.Bold : Font.Medium
                            color: entry.current ? PmColors.accent : PmColors.inkMuted
                        }
                        PmIcon {
                            visible: entry.folded
                            name: "chevron_right"
                            size: 14
                            color: PmColors.inkFaint
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: page.jumpTo(entry.modelData.title)
                    }
                }
            }
        }
    }

    // The jump sheet of narrow pages.
    C.Popup {
        id: jumpSheet
        objectName: "settings-jump-sheet"
        parent: C.Overlay.overlay
        modal: true
        width: parent ? parent.width : 0
        height: Math.min(sheetColumn.implicitHeight + 32, (parent ? parent.height : 0) * 0.85)
        y: parent ? parent.height - height : 0
        padding: 16
        background: Rectangle { color: PmColors.surfaceRaised; radius: PmThemeX.radius(16) }

        Flickable {
            anchors.fill: parent
            contentHeight: sheetColumn.implicitHeight
            clip: true
            Column {
                id: sheetColumn
                width: parent.width
                spacing: 2
                Row {
                    width: parent.width
                    spacing: 4
                    PmText {
                        text: "Jump to"
                        textStyle: PmThemeX.text.titleLarge
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - sheetExpand.width - sheetCollapse.width - 8
                    }
                    C.Button {
                        id: sheetExpand
                        flat: true
                        text: "Expand all"
                        enabled: ctl.anyCollapsed
                        onClicked: ctl.expandAll()
                    }
                    C.Button {
                        id: sheetCollapse
                        flat: true
                        text: "Collapse all"
                        enabled: ctl.anyExpanded
                        onClicked: ctl.collapseAll()
                    }
                }
                Repeater {
                    model: ctl.sections
                    delegate: Rectangle {
                        id: sheetLine
                        required property var modelData
                        readonly property bool current: ctl.currentTitle === modelData.title
                        objectName: "settings-jump-" + modelData.title
                        width: sheetColumn.width
                        height: 48
                        radius: PmThemeX.radius(10)
                        color: current ? PmColors.accentSoft : "transparent"
                        Row {
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 12
                            PmIcon { name: sheetLine.modelData.icon; color: PmColors.accent; anchors.verticalCenter: parent.verticalCenter }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                PmText { text: sheetLine.modelData.title; color: PmColors.ink }
                                PmText {
                                    visible: (ctl.collapsed, ctl.isCollapsed(sheetLine.modelData.title))
                                    text: "Collapsed"
                                    textStyle: PmThemeX.text.bodySmall
                                    color: PmColors.inkMuted
                                }
                            }
                        }
                        PmIcon {
                            visible: sheetLine.current
                            anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                            name: "check"
                            color: PmColors.accent
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: {
                                jumpSheet.close()
                                page.jumpTo(sheetLine.modelData.title)
                            }
                        }
                    }
                }
            }
        }
    }

    // A location that names a section opens the page there, once the sections are laid out.
    Component.onCompleted: {
        Qt.callLater(page.follow)
        const opening = ctl.sectionToOpen(page.parameters)
        if (opening !== "")
            Qt.callLater(() => page.jumpTo(opening))
    }
}
