import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Compose

// A network's text card as the network gets it, drawn off the typing path: the last picture stays until the
// new one is drawn. Under it the frame note and the pills that set the card for this network.
Column {
    id: preview
    property string accountId
    // The stores the card follows: the application's unless given.
    property var composerStore: AppState.composer
    property var previewsStore: AppState.composerPreviews
    property var settingsStore: AppState.settings
    property var filesStore: AppState.composerFiles
    readonly property alias cardState: cardState
    readonly property real pictureWidth: cardState.aspect < 1 ? Math.max(160, Math.min(300, width * 0.62))
                                                               : Math.max(0, Math.min(width, 420))

    spacing: 8
    visible: cardState.shown

    TextCardPreviewState {
        id: cardState
        composer: preview.composerStore
        previews: preview.previewsStore
        settings: preview.settingsStore
        files: preview.filesStore
        accountId: preview.accountId
        onToastRequested: (text, icon) => PmToasts.show(preview, text, icon)
    }

    TextCardPicture {
        objectName: "text-card-preview-" + cardState.networkId
        x: (preview.width - width) / 2
        width: preview.pictureWidth
        picture: cardState.picture
        aspect: cardState.aspect
        failed: cardState.failure !== ""
    }
    Row {
        objectName: "text-card-frame-note-" + cardState.networkId
        visible: cardState.frameNote !== ""
        width: preview.width
        spacing: 6
        PmIcon { name: "image"; size: 14; color: PmColors.inkMuted }
        PmText {
            width: parent.width - 20
            text: cardState.frameNote
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.inkMuted
            wrapMode: Text.WordWrap
        }
    }
    TextCardPills {
        objectName: "text-card-style-" + cardState.networkId
        width: preview.width
        cardState: cardState
    }
}
