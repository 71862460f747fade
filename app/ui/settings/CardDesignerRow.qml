import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Compose

// "Card designer" of the Text cards section: what new posts' text cards and sound pictures start with, and
// the buttons that open the card designer on those defaults. The designer saves them itself.
Item {
    id: row
    property var spec: ({})
    readonly property real inset: PmThemeX.denseLayout ? 12 : 16

    objectName: "setting-cardDesigner"
    implicitHeight: column.implicitHeight + 2 * inset

    CardDesignerSheetModel {
        id: labels
        settings: AppState.settings
    }

    Column {
        id: column
        x: 20
        y: row.inset
        width: row.width - 40
        spacing: 8
        PmText {
            objectName: "card-designer-defaults"
            width: parent.width
            wrapMode: Text.WordWrap
            text: "Text cards: " + labels.textDefaultLabel + ". Sound pictures: " + labels.audioDefaultLabel + "."
            textStyle: PmThemeX.text.bodySmall
        }
        Flow {
            width: parent.width
            spacing: 8
            PillButton {
                objectName: "settings-design-text-cards"
                icon: "palette"
                label: "Design text cards…"
                Accessible.name: "Design text cards"
                onPressed: designer.openFor("text")
            }
            PillButton {
                objectName: "settings-design-sound-pictures"
                icon: "music_note"
                label: "Design sound video pictures…"
                Accessible.name: "Design sound video pictures"
                onPressed: designer.openFor("audio")
            }
        }
    }

    Component {
        id: designerSheet
        CardDesignerSheet {
            settings: AppState.settings
            files: AppState.composerFiles
            router: AppState.router
        }
    }
    Loader {
        id: designer
        function openFor(kind) {
            if (!item)
                sourceComponent = designerSheet
            if (item)
                item.openFor(kind, true)
        }
    }
    Connections {
        target: designer.item
        function onClosed() { designer.sourceComponent = null }
    }
}
