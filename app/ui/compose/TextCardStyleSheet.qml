import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// "Text & @handle": one account's text card beside the editor of its words and handle, while only that
// network gets a card. A dialog on a wide window, a bottom sheet on a narrow one. It follows the post while
// open: when the account stops getting a card it says so.
PmSheet {
    id: sheet
    objectName: "text-card-style-sheet"
    property var composerStore: null
    property var previewsStore: null
    property var settingsStore: null
    property var filesStore: null
    readonly property alias cardState: cardState
    readonly property bool wide: parent ? parent.width >= 760 : false
    // At most 260 wide; a card taller than wide narrows with its aspect, down to 0.6 of that.
    readonly property real pictureWidth: Math.min(cardState.aspect < 1 ? 260 * Math.max(0.6, Math.min(1, cardState.aspect)) : 260,
                                                  wide ? 240 : bodyWidth)
    // Clear of the body's scroll bar.
    readonly property real bodyWidth: Math.max(0, availableWidth - scrollBarRoom)

    /// The account whose card the sheet edits while open; none while closed, so that a closed sheet
    /// follows nothing.
    property string accountId: ""

    function openFor(account) {
        accountId = account
        open()
    }
    onClosed: accountId = ""

    title: "Text & @handle"
    closeButton: true
    maximumWidth: 680
    maximumHeight: 860
    scrollBar: true

    TextCardPreviewState {
        id: cardState
        composer: sheet.accountId !== "" ? sheet.composerStore : null
        previews: sheet.accountId !== "" ? sheet.previewsStore : null
        settings: sheet.settingsStore
        files: sheet.filesStore
        accountId: sheet.accountId
    }

    PmText {
        objectName: "text-card-style-sheet-subtitle"
        width: sheet.bodyWidth
        visible: cardState.shown
        text: cardState.sheetSubtitle
        textStyle: PmThemeX.text.bodySmall
        color: PmColors.inkMuted
        wrapMode: Text.WordWrap
    }
    PmText {
        objectName: "text-card-style-sheet-gone"
        width: sheet.bodyWidth
        visible: !cardState.shown
        text: "This network no longer gets a text card."
        wrapMode: Text.WordWrap
    }
    Grid {
        visible: cardState.shown
        width: sheet.bodyWidth
        columns: sheet.wide ? 2 : 1
        columnSpacing: 20
        rowSpacing: 16
        Item {
            width: sheet.wide ? 240 : sheet.bodyWidth
            height: picture.height
            TextCardPicture {
                id: picture
                objectName: "text-card-picture-" + cardState.networkId
                x: (parent.width - width) / 2
                width: sheet.pictureWidth
                picture: cardState.picture
                aspect: cardState.aspect
                failed: cardState.failure !== ""
            }
        }
        TextCardStyleEditor {
            objectName: "text-card-style-editor"
            width: sheet.wide ? sheet.bodyWidth - 240 - 20 : sheet.bodyWidth
            source: cardState
            keyPrefix: "text-card-style"
        }
    }
}
