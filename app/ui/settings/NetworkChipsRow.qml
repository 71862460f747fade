import QtQuick
import QtQuick.Layouts
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Settings

// A row of network chips: "Fill the whole frame" (dimmed, and its chips still, while photos are never
// changed; the stored list stays as it was) or "Write the caption on the first photo or video".
Item {
    id: row
    property var spec: ({})
    readonly property real inset: PmThemeX.denseLayout ? 12 : 16
    readonly property bool stacked: PmThemeX.isCompact(Window.width > 0 ? Window.width : width)
    readonly property bool captions: spec.key === "captionPhotoPlatforms"
    readonly property bool active: captions || ctl.fillFrameEnabled

    objectName: "setting-" + (spec.key || "chips")
    implicitHeight: layout.implicitHeight + 2 * inset
    opacity: active ? 1 : 0.5

    PostingRowsController {
        id: ctl
        accounts: AppState.accountStore
        settings: AppState.settings
        operations: AppState.settingsOperations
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
                model: row.captions ? ctl.captionChips : ctl.fillFrameChips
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
                        onClicked: row.captions ? ctl.setCaptionPhoto(chip.modelData.id, !chip.checked) : ctl.setFillFrame(chip.modelData.id, !chip.checked)
                    }
                }
            }
        }
    }
}
