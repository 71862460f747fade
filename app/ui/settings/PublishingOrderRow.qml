import QtQuick
import QtQuick.Controls as C
import QtQuick.Layouts
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Shell
import Pelmora.Compose
import Pelmora.Settings

// "Publishing order": the order runs post in, and the editor that changes it (it saves each move itself).
Item {
    id: row
    property var spec: ({})
    readonly property real inset: PmThemeX.denseLayout ? 12 : 16
    readonly property bool stacked: PmThemeX.isCompact(Window.width > 0 ? Window.width : width)

    objectName: "publishing-order-row"
    implicitHeight: layout.implicitHeight + 2 * inset

    PostingRowsController {
        id: ctl
        accounts: AppState.accountStore
        settings: AppState.settings
        operations: AppState.settingsOperations
        onPromptRequested: (prompt) => host.show(prompt)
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
                color: PmColors.ink
                wrapMode: Text.WordWrap
            }
            PmText {
                objectName: "publishing-order-summary"
                width: parent.width
                text: ctl.orderDescription
                textStyle: PmThemeX.text.bodySmall
                color: PmColors.inkMuted
                wrapMode: Text.WordWrap
            }
        }
        C.Button {
            objectName: "publishing-order-change"
            Layout.alignment: row.stacked ? Qt.AlignLeft : (Qt.AlignRight | Qt.AlignVCenter)
            text: "Change order"
            enabled: ctl.orderEnabled
            onClicked: ctl.changeOrder()
        }
    }

    PromptHost {
        id: host
        publishingOrder: orderSheet
    }
    PublishingOrderSheet {
        id: orderSheet
        parent: row.Window.window ? row.Window.window.contentItem : row
        router: AppState.router
        compact: row.stacked
    }
}
