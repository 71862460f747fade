import QtQuick
import QtQuick.Controls as C
import QtQuick.Layouts
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Settings

// "Find and download fonts": the switch over the font downloads (on only when they are allowed; "ask" shows
// off), who they contact and what is downloaded.
Item {
    id: row
    property var spec: ({})
    readonly property real inset: PmThemeX.denseLayout ? 12 : 16
    readonly property bool stacked: PmThemeX.isCompact(Window.width > 0 ? Window.width : width)

    objectName: "setting-fontDownloads"
    implicitHeight: layout.implicitHeight + 2 * inset

    FontDownloadsRowState {
        id: ctl
        settings: AppState.settings
        operations: AppState.settingsOperations
    }

    GridLayout {
        id: layout
        x: 20
        y: row.inset
        width: row.width - 40
        columns: 2
        columnSpacing: 16
        Column {
            Layout.fillWidth: true
            spacing: 2
            PmText {
                width: parent.width
                text: row.spec.title || "Find and download fonts"
                textStyle: PmThemeX.text.titleSmall
                color: PmColors.ink
                wrapMode: Text.WordWrap
            }
            PmText {
                objectName: "setting-fontDownloads-description"
                width: parent.width
                text: ctl.description
                textStyle: PmThemeX.text.bodySmall
                color: PmColors.inkMuted
                wrapMode: Text.WordWrap
            }
        }
        C.Switch {
            objectName: "setting-fontDownloads-switch"
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
            Accessible.name: row.spec.title || "Find and download fonts"
            checked: ctl.on
            onToggled: {
                const wanted = checked
                checked = Qt.binding(() => ctl.on)
                ctl.setOn(wanted)
            }
        }
    }
}
