import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Compose

// The text card of every network at once, above the previews while two or more networks get a card: one
// shared picture, the pills that set every card, and what is not the same everywhere with "Make them match".
// Each network's own card stays under its preview.
Item {
    id: panel
    objectName: "text-card-master"
    // Decided once from the width the panel first has: open from 700 on. Only the fold button changes it.
    property var open: undefined
    readonly property bool isOpen: open === true
    // The stores the card follows: the application's unless given.
    property var composerStore: AppState.composer
    property var previewsStore: AppState.composerPreviews
    property var settingsStore: AppState.settings
    property var filesStore: AppState.composerFiles

    height: cardState.shown ? card.height : 0
    visible: cardState.shown
    onWidthChanged: if (open === undefined && width > 0) open = width >= 700

    TextCardPreviewState {
        id: cardState
        composer: panel.composerStore
        previews: panel.previewsStore
        settings: panel.settingsStore
        files: panel.filesStore
        accountId: ""
    }

    PmCard {
        id: card
        width: panel.width
        Column {
            width: parent.width
            spacing: 12
            Row {
                width: parent.width
                spacing: 10
                PmIcon { name: "photo_film"; size: 18; color: PmColors.ink; anchors.verticalCenter: parent.verticalCenter }
                Column {
                    width: parent.width - 28 - 46
                    spacing: 2
                    PmText {
                        text: "Text card for every network"
                        textStyle: PmThemeX.text.titleSmall
                    }
                    PmText {
                        objectName: "text-card-master-subtitle"
                        width: parent.width
                        text: cardState.subtitle
                        textStyle: PmThemeX.text.bodySmall
                        color: PmColors.inkMuted
                        wrapMode: Text.WordWrap
                    }
                }
                ToolButton {
                    objectName: "text-card-master-toggle"
                    icon: panel.isOpen ? "expand_less" : "expand_more"
                    tooltip: panel.isOpen ? "Fold the editor" : "Edit the card of every network"
                    onTapped: panel.open = !panel.isOpen
                }
            }
            // The editor: the shared picture with the pills beside the words and handle style when there is
            // room, else one above the other.
            Grid {
                id: editorGrid
                readonly property bool wide: width >= 680
                visible: panel.isOpen
                width: parent.width
                columns: wide ? 3 : 1
                columnSpacing: 0
                rowSpacing: 12
                Column {
                    width: editorGrid.wide ? 300 : editorGrid.width
                    spacing: 12
                    TextCardPicture {
                        objectName: "text-card-master-preview"
                        x: (parent.width - width) / 2
                        width: Math.min(parent.width, cardState.aspect > 1 ? 300 : 220)
                        picture: cardState.picture
                        aspect: cardState.aspect
                        failed: cardState.failure !== ""
                    }
                    TextCardPills {
                        objectName: "text-card-style-master"
                        width: parent.width
                        cardState: cardState
                    }
                }
                // A hairline on the editor's left when side by side, a divider above it otherwise.
                Item {
                    width: editorGrid.wide ? 29 : editorGrid.width
                    height: editorGrid.wide ? masterEditor.height : 1
                    Rectangle {
                        x: editorGrid.wide ? 16 : 0
                        width: editorGrid.wide ? 1 : parent.width
                        height: parent.height
                        color: PmColors.divider
                    }
                }
                TextCardStyleEditor {
                    id: masterEditor
                    objectName: "text-card-master-style-editor"
                    width: editorGrid.wide ? editorGrid.width - 300 - 29 : editorGrid.width
                    source: cardState
                    keyPrefix: "text-card-master-style"
                }
            }
            Row {
                visible: cardState.differences !== ""
                width: parent.width
                spacing: 8
                PmIcon { name: "swap_vert"; size: 16; color: PmColors.inkMuted; anchors.verticalCenter: parent.verticalCenter }
                PmText {
                    objectName: "text-card-master-differences"
                    width: parent.width - 24 - matchButton.width - 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: cardState.differences
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.inkMuted
                    wrapMode: Text.WordWrap
                }
                PillButton {
                    id: matchButton
                    objectName: "text-card-match"
                    anchors.verticalCenter: parent.verticalCenter
                    label: "Make them match"
                    icon: "done_all"
                    onPressed: cardState.match()
                }
            }
        }
    }
}
