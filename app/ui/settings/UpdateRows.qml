import QtQuick
import QtQuick.Controls as C
import QtQuick.Layouts
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Settings

// The Updates section: the automatic check's switch, and the version row with "Download" and "Check now".
Column {
    id: rows
    readonly property real inset: PmThemeX.denseLayout ? 12 : 16
    readonly property bool stacked: PmThemeX.isCompact(Window.width > 0 ? Window.width : width)

    objectName: "update-rows"

    UpdateRowsController {
        id: ctl
        settings: AppState.settings
        updateCheck: AppState.updateCheck
        operations: AppState.settingsOperations
        onToast: (message, icon) => PmToasts.show(rows, message, icon)
    }

    Item {
        id: switchRow
        objectName: "update-check-row"
        width: rows.width
        implicitHeight: switchLayout.implicitHeight + 2 * rows.inset
        height: implicitHeight
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: ctl.setAutomatic(!ctl.automatic)
        }
        RowLayout {
            id: switchLayout
            x: 20
            y: rows.inset
            width: rows.width - 40
            spacing: 16
            Column {
                Layout.fillWidth: true
                spacing: 2
                PmText {
                    width: parent.width
                    text: "Check for updates automatically"
                    textStyle: PmThemeX.text.titleSmall
                    color: PmColors.ink
                    wrapMode: Text.WordWrap
                }
                PmText {
                    objectName: "update-check-description"
                    width: parent.width
                    text: ctl.switchDescription
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.inkMuted
                    wrapMode: Text.WordWrap
                }
            }
            C.Switch {
                objectName: "setting-updateCheck-switch"
                Accessible.name: "Check for updates automatically"
                checked: ctl.automatic
                onToggled: {
                    ctl.setAutomatic(checked)
                    checked = Qt.binding(() => ctl.automatic)
                }
            }
        }
    }

    Rectangle { x: 20; width: rows.width - 40; height: 1; color: PmColors.divider }

    Item {
        width: rows.width
        implicitHeight: versionLayout.implicitHeight + 2 * rows.inset
        height: implicitHeight
        GridLayout {
            id: versionLayout
            x: 20
            y: rows.inset
            width: rows.width - 40
            columns: rows.stacked ? 1 : 2
            columnSpacing: 16
            rowSpacing: 12
            Column {
                Layout.fillWidth: true
                spacing: 2
                PmText {
                    objectName: "update-version-title"
                    width: parent.width
                    text: ctl.versionTitle
                    textStyle: PmThemeX.text.titleSmall
                    color: PmColors.ink
                    wrapMode: Text.WordWrap
                }
                PmText {
                    objectName: "update-version-description"
                    width: parent.width
                    text: ctl.versionDescription
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.inkMuted
                    wrapMode: Text.WordWrap
                }
            }
            Row {
                Layout.alignment: rows.stacked ? Qt.AlignLeft : (Qt.AlignRight | Qt.AlignVCenter)
                spacing: 8
                PmButton {
                    objectName: "update-download"
                    visible: ctl.downloadShown
                    text: "Download"
                    iconName: "open_in_new"
                    highlighted: true
                    onClicked: ctl.download()
                }
                C.Button {
                    objectName: "update-check-now"
                    text: ctl.checking ? "Checking\u2026" : "Check now"
                    enabled: !ctl.checking
                    onClicked: ctl.checkNow()
                }
            }
        }
    }
}
