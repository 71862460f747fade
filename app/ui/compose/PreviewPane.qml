import QtQuick
import QtQuick.Controls as C
import Pelmora.State
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// The previews of the selected accounts, those that need attention first: one card per account, drawn as
// its network will show the post.
Rectangle {
    id: pane
    property var screenState
    property bool headerShown: true
    readonly property alias paneState: paneState
    /// Set once the pane has been in sight: its cards are made from then on, so that a narrow window in
    /// which the person only writes holds none of them. Out of sight it shows nothing either way.
    property bool cardsMade: false
    /// A card's customise button: the sheet for that account's copy is asked for.
    signal customiseAsked(string accountId)

    // Only a list already on screen scrolls: a pane that is just being switched to starts at its top.
    function scrollToTop() {
        if (!pane.visible)
            return
        scrollBack.to = list.originY
        list.offsetFromTop = 0
        scrollBack.restart()
    }

    // Tells the state which cards are on screen; while typing those are made first.
    function reportSight() {
        if (!pane.visible || list.count === 0) {
            paneState.setRowsInSight(-1, -1)
            return
        }
        let first = list.indexAt(8, list.contentY + 1)
        let last = list.indexAt(8, list.contentY + list.height - 1)
        if (first < 0)
            first = 0
        if (last < 0)
            last = list.count - 1
        paneState.setRowsInSight(first, last)
    }

    PreviewPaneState {
        id: paneState
        composer: AppState.composer
        previews: AppState.composerPreviews
        settings: AppState.settings
        accounts: AppState.accountStore
        writing: AppState.postWriting
        files: AppState.composerFiles
        onCaptionEditorRequested: (networkId) => captionSheet.openFor(networkId)
    }

    // The caption editor, made when a caption pill first asks for it. Loaded from its file, so that its type,
    // its font picker's and the file dialogs' module they import load then, not with the previews.
    Loader {
        id: captionSheet
        function openFor(networkId) {
            if (!item) {
                setSource(Qt.resolvedUrl("CaptionEditorSheet.qml"), {
                    composer: Qt.binding(function() { return AppState.composer }),
                    settings: Qt.binding(function() { return AppState.settings }),
                    fontLibrary: Qt.binding(function() { return AppState.fonts }),
                    writing: Qt.binding(function() { return AppState.postWriting }),
                    mediaFolder: Qt.binding(function() { return paneState.mediaFolder }),
                    compact: Qt.binding(function() { return pane.screenState ? pane.screenState.compact : false })
                })
            }
            item.openFor(networkId, false)
        }
    }

    NumberAnimation {
        id: scrollBack
        target: list
        property: "contentY"
        duration: PmThemeX.motion(240)
        easing.type: Easing.OutCubic
    }

    color: PmColors.well
    onVisibleChanged: {
        if (visible)
            cardsMade = true
        Qt.callLater(pane.reportSight)
    }
    Component.onCompleted: if (visible) cardsMade = true

    // The header stays above the cards: the number of networks and how many need attention. Made while it
    // shows: a narrow window, whose pane has no header, makes none.
    Loader {
        id: header
        objectName: "preview-header"
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
        active: pane.headerShown
        visible: active
        height: item ? item.implicitHeight : 0
        sourceComponent: Component {
            Row {
                id: headerRow
                spacing: 8
                PmText {
                    id: headerTitle
                    objectName: "preview-header-title"
                    text: "Preview"
                    textStyle: PmThemeX.text.titleLarge
                }
                PmText {
                    id: headerCount
                    objectName: "preview-header-count"
                    anchors.baseline: headerTitle.baseline
                    text: paneState.countText
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.inkFaint
                }
                PmText {
                    objectName: "preview-header-attention"
                    anchors.baseline: headerTitle.baseline
                    width: Math.max(0, headerRow.width - headerTitle.width - headerCount.width - 16)
                    horizontalAlignment: Text.AlignRight
                    visible: text !== ""
                    text: paneState.attentionText
                    textStyle: PmThemeX.text.labelMedium
                    color: PmColors.danger
                    elide: Text.ElideRight
                }
            }
        }
    }

    ListView {
        id: list
        objectName: "compose-preview-list"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; top: header.bottom; margins: 16 }
        anchors.topMargin: pane.headerShown ? 12 : 0
        spacing: 12
        clip: true
        model: pane.cardsMade ? paneState.cards : null
        // The card of every network, while two or more networks get one.
        header: pane.cardsMade ? masterHeader : null
        Component {
            id: masterHeader
            Item {
                id: masterSlot
                objectName: "compose-preview-master-slot"
                width: list.width
                height: master.item && master.item.visible ? master.item.height + 12 : 0
                // The list keeps its first preview where it is when the panel above it changes height, so
                // the panel would grow upwards out of sight: a view showing the panel keeps showing it from
                // the same place, and a view at the top shows the panel's top.
                property real shownHeight: 0
                onHeightChanged: {
                    const before = shownHeight
                    shownHeight = height
                    if (list.offsetFromTop < before || before === 0)
                        Qt.callLater(list.keepOffset)
                }
                // Loaded from its file when the header is made, so that the panel's type, and the text card's
                // picture, pills and style editor it holds, load with the first previews, not with the page.
                Loader {
                    id: master
                    Component.onCompleted: setSource(Qt.resolvedUrl("TextCardMasterPanel.qml"), {
                        width: Qt.binding(function() { return masterSlot.width })
                    })
                }
            }
        }
        // How far below the top of the list (the panel's top when it shows) the view is, as the person
        // left it.
        property real offsetFromTop: 0
        function keepOffset() { contentY = originY + offsetFromTop }
        onMovementEnded: offsetFromTop = contentY - originY
        onContentYChanged: {
            if (moving || flicking)
                offsetFromTop = contentY - originY
            Qt.callLater(pane.reportSight)
        }
        onHeightChanged: Qt.callLater(pane.reportSight)
        onCountChanged: Qt.callLater(pane.reportSight)
        delegate: Item {
            id: slot
            required property int index
            required property string accountId
            required property string family
            required property string networkId
            required property string networkName
            required property string accountLine
            required property string tier
            required property bool customised
            required property bool hasErrors
            required property int count
            required property int limit
            required property int parts
            required property bool stories
            required property string placement
            required property var body
            required property var issues
            required property string moreIssues
            required property string seriesHeading
            required property var series
            readonly property real factor: paneState.compactCards ? 0.8 : 1
            objectName: (paneState.compactCards ? "compact-" : "preview-") + accountId
            width: list.width
            height: (card.item ? card.item.height : 0) * factor

            // The card is loaded from its file with the first card made, so that its type, and the
            // network previews it holds, load then and not with the page: a person who only writes in a
            // narrow window never sees one.
            Loader {
                id: card
                Component.onCompleted: setSource(Qt.resolvedUrl("PreviewCard.qml"), {
                    objectName: Qt.binding(function() { return "preview-card-" + slot.accountId }),
                    width: Qt.binding(function() { return slot.width / slot.factor }),
                    scale: Qt.binding(function() { return slot.factor }),
                    transformOrigin: Item.TopLeft,
                    row: slot,
                    mediaFolder: Qt.binding(function() { return paneState.mediaFolder }),
                    composer: Qt.binding(function() { return paneState.composer }),
                    previews: Qt.binding(function() { return paneState.previews })
                })
                Connections {
                    target: card.item
                    function onUseMainPost() { paneState.useMainPost(slot.accountId) }
                    function onCustomiseAsked() { pane.customiseAsked(slot.accountId) }
                    function onPlacementChosen(value) { paneState.choosePlacement(slot.accountId, value) }
                    function onPillTapped(pillId) { paneState.tapPill(slot.accountId, pillId) }
                }
            }
        }
        C.ScrollBar.vertical: C.ScrollBar {}

        // Made with the cards, once the pane has been in sight.
        Loader {
            anchors.centerIn: parent
            width: parent.width
            active: pane.cardsMade
            visible: list.count === 0
            sourceComponent: Component {
                EmptyState {
                    objectName: "preview-empty"
                    icon: "visibility"
                    title: paneState.emptyTitle
                    body: paneState.emptyMessage
                }
            }
        }
    }
}
