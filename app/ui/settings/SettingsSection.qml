import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Settings

// One section of the settings page: its header, which collapses and expands it, and its rows in one card.
Column {
    id: section
    property var spec: ({})
    property SettingsScreenState controller
    readonly property string title: spec.title || ""
    readonly property bool collapsed: controller ? (controller.collapsed, controller.isCollapsed(title)) : false

    objectName: "settings-section-" + title
    spacing: 0

    Item {
        id: header
        objectName: "settings-section-header-" + section.title
        width: section.width
        height: headerRow.implicitHeight + 8
        Accessible.role: Accessible.Button
        Accessible.name: (section.collapsed ? "Expand " : "Collapse ") + section.title

        Row {
            id: headerRow
            width: parent.width
            spacing: 12
            Rectangle {
                width: 36
                height: 36
                radius: PmThemeX.radius(10)
                color: PmColors.accentSoft
                PmIcon {
                    anchors.centerIn: parent
                    name: section.spec.icon || ""
                    color: PmColors.accent
                }
            }
            Column {
                width: parent.width - 36 - 12 - 24 - 12
                anchors.verticalCenter: parent.verticalCenter
                PmText {
                    width: parent.width
                    textStyle: PmThemeX.text.titleLarge
                    text: section.title
                    color: PmColors.ink
                    elide: Text.ElideRight
                }
                PmText {
                    width: parent.width
                    visible: text !== ""
                    textStyle: PmThemeX.text.bodySmall
                    text: section.spec.description || ""
                    color: PmColors.inkMuted
                    wrapMode: Text.WordWrap
                }
            }
            PmIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "expand_more"
                size: 24
                color: PmColors.inkMuted
                rotation: section.collapsed ? -90 : 0
                Behavior on rotation { NumberAnimation { duration: PmThemeX.motion(140) } }
            }
        }
        MouseArea {
            id: headerMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: section.controller.toggle(section.title)
            C.ToolTip.visible: containsMouse
            C.ToolTip.delay: 1000
            C.ToolTip.text: section.collapsed ? "Expand" : "Collapse"
        }
    }

    Item {
        width: section.width
        height: section.collapsed ? 4 : 12
        Behavior on height { NumberAnimation { duration: PmThemeX.motion(240); easing.type: Easing.OutCubic } }
    }

    // The card shrinks to nothing while collapsed, clipped while it moves.
    Item {
        width: section.width
        height: section.collapsed ? 0 : card.implicitHeight
        clip: true
        visible: height > 0
        Behavior on height { NumberAnimation { duration: PmThemeX.motion(240); easing.type: Easing.OutCubic } }

        PmCard {
            id: card
            width: parent.width
            padding: 0
            Column {
                width: card.width
                Repeater {
                    model: section.spec.rows || []
                    delegate: Column {
                        id: rowSlot
                        required property var modelData
                        required property int index
                        width: card.width
                        visible: section.controller ? (section.controller.revision, section.controller.rowShown(modelData)) : true
                        // A row of a feature that is switched off is dimmed and still; its value stays.
                        enabled: section.controller ? (section.controller.revision, section.controller.rowEnabled(modelData)) : true
                        opacity: enabled ? 1 : 0.45
                        Rectangle {
                            // The custom font's swatch goes on the row of the built-in fonts.
                            visible: rowSlot.index > 0 && rowSlot.modelData.kind !== "cardCustomFont"
                            x: 20
                            width: parent.width - 40
                            height: 1
                            color: PmColors.divider
                        }
                        readonly property bool ownRow: ["moveDevice", "mediaHosts", "publishingOrder", "networkChips", "notificationAccess", "browserExtension", "updateRows", "syncRows", "about", "fontDownloads", "captionStyle", "cardCustomFont"].indexOf(modelData.kind) >= 0
                        SettingRowView {
                            visible: !rowSlot.ownRow
                            width: parent.width
                            height: implicitHeight
                            spec: rowSlot.modelData
                            controller: section.controller
                        }
                        // The rows for moving to another device bring their own controller and dialogs.
                        Loader {
                            active: rowSlot.modelData.kind === "moveDevice"
                            visible: active
                            width: parent.width
                            sourceComponent: MoveDeviceRows { width: card.width }
                        }
                        // The media hosts and their editors likewise.
                        Loader {
                            active: rowSlot.modelData.kind === "mediaHosts"
                            visible: active
                            width: parent.width
                            sourceComponent: MediaHostSection { width: card.width }
                        }
                        Loader {
                            active: rowSlot.modelData.kind === "publishingOrder"
                            visible: active
                            width: parent.width
                            sourceComponent: PublishingOrderRow { width: card.width; spec: rowSlot.modelData }
                        }
                        Loader {
                            active: rowSlot.modelData.kind === "networkChips" && !rowSlot.modelData.key.startsWith("textCard")
                            visible: active
                            width: parent.width
                            sourceComponent: NetworkChipsRow { width: card.width; spec: rowSlot.modelData }
                        }
                        Loader {
                            active: rowSlot.modelData.kind === "networkChips" && rowSlot.modelData.key.startsWith("textCard")
                            visible: active
                            width: parent.width
                            sourceComponent: TextCardChipsRow { width: card.width; spec: rowSlot.modelData }
                        }
                        Loader {
                            active: rowSlot.modelData.kind === "cardDesigner"
                            visible: active
                            width: parent.width
                            sourceComponent: CardDesignerRow { width: card.width; spec: rowSlot.modelData }
                        }
                        Loader {
                            active: rowSlot.modelData.kind === "fontDownloads"
                            visible: active
                            width: parent.width
                            sourceComponent: FontDownloadsRow { width: card.width; spec: rowSlot.modelData }
                        }
                        Loader {
                            active: rowSlot.modelData.kind === "cardCustomFont"
                            visible: active
                            width: parent.width
                            sourceComponent: TextCardFontRow { width: card.width; spec: rowSlot.modelData }
                        }
                        Loader {
                            active: rowSlot.modelData.kind === "captionStyle"
                            visible: active
                            width: parent.width
                            sourceComponent: CaptionStyleRow { width: card.width; spec: rowSlot.modelData }
                        }
                        Loader {
                            active: rowSlot.modelData.kind === "notificationAccess"
                            visible: active
                            width: parent.width
                            sourceComponent: NotificationAccessRow { width: card.width }
                        }
                        Loader {
                            active: rowSlot.modelData.kind === "browserExtension"
                            visible: active
                            width: parent.width
                            sourceComponent: BrowserExtensionRow { width: card.width }
                        }
                        Loader {
                            active: rowSlot.modelData.kind === "updateRows"
                            visible: active
                            width: parent.width
                            sourceComponent: UpdateRows { width: card.width }
                        }
                        Loader {
                            active: rowSlot.modelData.kind === "syncRows"
                            visible: active
                            width: parent.width
                            sourceComponent: SyncSection { width: card.width }
                        }
                        Loader {
                            active: rowSlot.modelData.kind === "about"
                            visible: active
                            width: parent.width
                            sourceComponent: AboutBlock { width: card.width }
                        }
                    }
                }
            }
        }
    }
}
