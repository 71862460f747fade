import QtQuick
import QtQuick.Layouts
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Settings

// "PELMORA signature" and "Show @handle" of the Text cards section: one chip per network, selected where the
// card has it. Still while text-only posts stay text; the stored list stays as it was.
Item {
    id: row
    property var spec: ({})
    readonly property real inset: PmThemeX.denseLayout ? 12 : 16
    readonly property bool stacked: PmThemeX.isCompact(Window.width > 0 ? Window.width : width)
    readonly property bool active: ctl.active

    objectName: "setting-" + (spec.key || "chips")
    implicitHeight: layout.implicitHeight + 2 * inset

    TextCardChipsController {
        id: ctl
        settings: AppState.settings
        operations: AppState.settingsOperations
        key: row.spec.key || ""
    }

    GridLayout {
        id: layout
        x: 20
        y: row.inset
        width: row.width - 40
        columns: row.stacked ? 1 : 2
        columnSpacing: 16
        rowSpacing: 12
        Column {
            Layout.fillWidth: true
            spacing: 2
            PmText {
                width: parent.width
                text: row.spec.title || ""
                textStyle: PmThemeX.text.titleSmall
                color: row.active ? PmColors.ink : PmColors.inkFaint
                wrapMode: Text.WordWrap
            }
            PmText {
                width: parent.width
                text: row.spec.description || ""
                textStyle: PmThemeX.text.bodySmall
                color: row.active ? PmColors.inkMuted : PmColors.inkFaint
                wrapMode: Text.WordWrap
            }
        }
        Flow {
            Layout.alignment: row.stacked ? Qt.AlignLeft : (Qt.AlignRight | Qt.AlignVCenter)
            spacing: 8
            Repeater {
                model: ctl.chips
                delegate: Rectangle {
                    id: chip
                    required property var modelData
                    readonly property bool checked: modelData.selected
                    objectName: row.objectName + "-chip-" + modelData.id
                    enabled: row.active
                    width: chipRow.implicitWidth + 20
                    height: 36
                    radius: PmThemeX.squareCorners ? 0 : 10
                    color: checked ? PmColors.accentSoft : "transparent"
                    border.width: 1
                    border.color: checked ? PmColors.accent : PmColors.divider
                    Accessible.role: Accessible.CheckBox
                    Accessible.name: modelData.label
                    Accessible.checked: checked
                    Row {
                        id: chipRow
                        anchors.centerIn: parent
                        spacing: 6
                        PlatformTile {
                            anchors.verticalCenter: parent.verticalCenter
                            size: 20
                            platformId: chip.modelData.id
                        }
                        PmText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: chip.modelData.label
                            textStyle: PmThemeX.text.labelLarge
                            color: chip.checked ? PmColors.accent : PmColors.ink
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: chip.enabled
                        cursorShape: Qt.PointingHandCursor
                        onClicked: ctl.setChip(chip.modelData.id, !chip.checked)
                    }
                }
            }
        }
    }
}
