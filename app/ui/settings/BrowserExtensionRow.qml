import QtQuick
import QtQuick.Controls as C
import QtQuick.Layouts
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Settings

// The browser extension's pairing: the code to type into the extension, the paired browsers, "Forget all
// browsers", and what keeps the extension from reaching PELMORA.
Item {
    id: row
    readonly property real inset: PmThemeX.denseLayout ? 12 : 16
    readonly property bool stacked: PmThemeX.isCompact(Window.width > 0 ? Window.width : width)

    objectName: "browser-extension-row"
    visible: ctl.available
    implicitHeight: ctl.available ? layout.implicitHeight + 2 * inset : 0

    BrowserExtensionRowController {
        id: ctl
        operations: AppState.settingsOperations
        onToast: (message, icon) => PmToasts.show(row, message, icon)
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
            spacing: 4
            PmText {
                width: parent.width
                text: "Paired browsers"
                textStyle: PmThemeX.text.titleSmall
                color: PmColors.ink
                wrapMode: Text.WordWrap
            }
            PmText {
                objectName: "browser-extension-code"
                visible: ctl.code !== ""
                text: ctl.code
                textStyle: PmThemeX.text.headlineMedium
                color: PmColors.ink
                font.letterSpacing: 4
            }
            PmText {
                objectName: "browser-extension-text"
                width: parent.width
                text: ctl.text
                textStyle: PmThemeX.text.bodySmall
                color: PmColors.inkMuted
                wrapMode: Text.WordWrap
            }
            Repeater {
                model: ctl.code === "" ? ctl.browsers : []
                PmText {
                    required property string modelData
                    objectName: "browser-extension-browser"
                    width: parent.width
                    text: "\u2022 " + modelData
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.ink
                    elide: Text.ElideRight
                }
            }
        }
        Flow {
            Layout.alignment: row.stacked ? Qt.AlignLeft : (Qt.AlignRight | Qt.AlignVCenter)
            spacing: 8
            C.Button {
                objectName: "browser-extension-pair"
                visible: ctl.pairOffered
                text: ctl.browsers.length > 0 ? "Pair another browser" : "Pair a browser"
                flat: true
                onClicked: ctl.pair()
            }
            C.Button {
                objectName: "browser-extension-cancel"
                visible: ctl.cancelOffered
                text: "Cancel"
                flat: true
                onClicked: ctl.cancelPairing()
            }
            C.Button {
                objectName: "browser-extension-retry"
                visible: ctl.retryOffered
                text: "Try again"
                flat: true
                onClicked: ctl.retry()
            }
            C.Button {
                objectName: "browser-extension-forget"
                visible: ctl.forgetOffered
                text: "Forget all browsers"
                flat: true
                onClicked: ctl.forgetAll()
            }
        }
    }
}
