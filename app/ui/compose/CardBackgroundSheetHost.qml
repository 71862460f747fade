import QtQuick
import Pelmora.State
import Pelmora.Compose

// Opens the card background sheet over the workspace's composer: `showCardBackgroundSheet(look)` with the
// card the preview shows (`look.accountId`, or the first network's card), and `closed` once it has closed.
// The sheet is made when it is asked for and let go of once it has closed.
Item {
    id: host
    width: 0
    height: 0
    /// The window side the sheet opens over.
    property Item context: parent
    /// The stores the sheet works on: the workspace's unless given.
    property var composerStore: AppState.composer
    property var settingsStore: AppState.settings
    property var filesStore: AppState.composerFiles
    readonly property bool showing: loader.item !== null && loader.item.visible
    signal closed()

    function showCardBackgroundSheet(look) {
        const accountId = look && look.accountId !== undefined ? look.accountId : (typeof look === "string" ? look : "")
        if (!loader.item) {
            loader.setSource(Qt.resolvedUrl("CardBackgroundSheet.qml"), {
                composerStore: Qt.binding(function() { return host.composerStore }),
                previewsStore: Qt.binding(function() { return AppState.composerPreviews }),
                settingsStore: Qt.binding(function() { return host.settingsStore }),
                filesStore: Qt.binding(function() { return host.filesStore }),
                mediaImportStore: Qt.binding(function() { return AppState.mediaImport }),
                draftKeeperStore: Qt.binding(function() { return AppState.composerDraftKeeper }),
                router: Qt.binding(function() { return AppState.router })
            })
        }
        if (loader.item)
            loader.item.openFor(accountId)
    }

    Loader { id: loader }
    Connections {
        target: loader.item
        function onClosed() {
            loader.source = ""
            host.closed()
        }
    }
}
