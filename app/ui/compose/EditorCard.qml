import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Compose

// The card in which the post is written: the content warning and title rows, the main text with its
// entities picked out, the chips of the link, poll and tags, and the toolbar with the budget. Every
// keystroke goes to the composer at once; the fields reload only when the composer's revision moves.
PmCard {
    id: card
    property var screenState
    readonly property var composer: AppState.composer
    property int seenRevision: -1

    /// The folder the post's attachment paths are relative to.
    readonly property url mediaFolder: cardModel.mediaFolder

    function focusText() { mainText.forceActiveFocus() }
    function pickMedia() { mediaPicker.open() }
    // The document picker and the import dialog are made when first used.
    function pickDocument() {
        if (!AppState.documentImport)
            return
        if (!documentPicker.item) {
            // Qt's QML file dialog stands in where the desktop offers none: its module is loaded here first,
            // so that a missing one is told instead of ending the process when the dialog opens.
            try {
                Qt.createQmlObject("import QtQuick; import QtQuick.Dialogs.quickimpl; QtObject {}", card).destroy()
            } catch (error) {
                card.screenState.pickerUnavailable(String(error.qmlErrors ? error.qmlErrors[0].message : error))
                return
            }
            documentPicker.setSource(Qt.resolvedUrl("DocumentPickerDialog.qml"), { extensions: AppState.documentImport.extensions })
            if (!documentPicker.item) {
                card.screenState.pickerUnavailable("the document dialog could not be created")
                return
            }
        }
        documentPicker.item.open()
    }
    function importDocument(url) {
        const importer = AppState.documentImport
        if (!importer)
            return
        importer.open(url.toString(), importer.partLength())
        if (!documentDialog.item)
            documentDialog.setSource(Qt.resolvedUrl("DocumentImportDialog.qml"), {
                importer: importer,
                compact: Qt.binding(function() { return card.screenState.compact })
            })
        documentDialog.item.open()
    }
    function editLink() {
        linkDialog.load()
        linkDialog.item.link = cardModel.link
        linkDialog.item.open()
    }
    function editPoll() {
        if (!pollSheet.item)
            pollSheet.setSource(Qt.resolvedUrl("PollEditorSheet.qml"), { compact: Qt.binding(function() { return card.screenState.compact }) })
        pollSheet.item.openEditor()
    }
    function editTags() {
        tagsDialog.load()
        tagsDialog.item.tags = cardModel.tags
        tagsDialog.item.open()
    }

    // Takes the composer's fields when its revision moved: clear, load, restore, prefill, a part moved.
    function syncFrom(force) {
        if (!composer)
            return
        if (!force && composer.revision === seenRevision)
            return
        seenRevision = composer.revision
        const fields = card.screenState.editorFields()
        mainText.text = fields.text
        mainText.cursorPosition = mainText.length
        titleField.text = fields.title
        if (warningRow.item)
            warningRow.item.field.text = fields.contentWarning
        cardModel.titleOpen = fields.title !== ""
        cardModel.warningOpen = fields.contentWarning !== ""
    }

    objectName: "editor-card"
    padding: 0
    // The drop overlay fills the card, so the card's height is its column's, not its children's.
    implicitHeight: content.implicitHeight
    borderColor: drop.containsDrag ? PmColors.accent : PmColors.border
    Component.onCompleted: syncFrom(true)

    Connections {
        target: card.composer
        function onRevisionChanged() { card.syncFrom(false) }
    }

    // Files dragged over the card.
    DropArea {
        id: drop
        anchors.fill: parent
        keys: ["text/uri-list"]
        onDropped: (event) => {
            if (event.hasUrls) {
                // Photos, videos and sound are attached; the first document among the files becomes a thread.
                const importer = AppState.documentImport
                const media = []
                let document = null
                for (const url of event.urls) {
                    const name = decodeURIComponent(url.toString().split("/").pop())
                    if (importer && importer.isDocumentFile(name)) {
                        if (!document)
                            document = url
                    } else {
                        media.push(url)
                    }
                }
                if (media.length > 0)
                    card.screenState.attachDropped(media)
                if (document)
                    card.importDocument(document)
            }
            event.acceptProposedAction()
        }
    }
    Rectangle {
        objectName: "editor-drop-overlay"
        anchors.fill: parent
        z: 10
        visible: drop.containsDrag
        color: Qt.rgba(PmColors.accentSoft.r, PmColors.accentSoft.g, PmColors.accentSoft.b, 0.92)
        border.width: 2
        border.color: PmColors.accent
        radius: PmThemeX.radius(20)
        Column {
            anchors.centerIn: parent
            spacing: 6
            PmIcon { name: "add_photo"; size: 36; color: PmColors.accent; anchors.horizontalCenter: parent.horizontalCenter }
            PmText { text: "Drop to attach"; textStyle: PmThemeX.text.titleMedium; anchors.horizontalCenter: parent.horizontalCenter }
            PmText { text: "Photos and videos are attached; a document becomes a thread"; color: PmColors.inkMuted; anchors.horizontalCenter: parent.horizontalCenter }
        }
    }

    EditorCardModel {
        id: cardModel
        files: AppState.composerFiles
        objectName: "editor-card-model"
        composer: AppState.composer
        previews: AppState.composerPreviews
        settings: AppState.settings
        onMediaRequested: card.pickMedia()
        onDocumentRequested: card.pickDocument()
        onLinkRequested: card.editLink()
        onTagsRequested: card.editTags()
        onPollRequested: card.editPoll()
        // The model opened or closed the row; an opened one takes the cursor.
        onContentWarningToggled: {
            // After the row this opened is made.
            Qt.callLater(() => {
                if (cardModel.warningOpen && warningRow.item)
                    warningRow.item.field.forceActiveFocus()
            })
        }
    }

    Column {
        id: content
        width: parent.width
        spacing: 0

        // The content warning, made while it is open: most posts carry none.
        Loader {
            id: warningRow
            active: cardModel.warningOpen
            visible: active
            width: parent.width
            onLoaded: item.field.text = card.screenState.editorFields().contentWarning
            sourceComponent: Rectangle {
                objectName: "editor-warning-row"
                readonly property alias field: warningField
                height: 48
                color: PmColors.warningSoft
                radius: PmThemeX.radius(16)
                Row {
                    anchors { fill: parent; leftMargin: 14; rightMargin: 8 }
                    spacing: 10
                    PmIcon { name: "warning"; size: 18; color: PmColors.warning; anchors.verticalCenter: parent.verticalCenter }
                    C.TextField {
                        id: warningField
                        objectName: "editor-warning"
                        width: parent.width - 28 - 32 - 20
                        anchors.verticalCenter: parent.verticalCenter
                        placeholderText: "Content warning (shown before the post, where supported)"
                        font.weight: Font.DemiBold
                        background: null
                        onTextEdited: cardModel.setContentWarning(text)
                        EmojiTargetField { field: warningField; onTextInserted: (text) => cardModel.setContentWarning(text) }
                        Keys.onPressed: (event) => {
                            if (card.screenState.handleFieldKey(warningField, event.key, event.modifiers))
                                event.accepted = true
                        }
                    }
                    ToolButton {
                        icon: "close"
                        tooltip: "Remove content warning"
                        size: 32
                        anchors.verticalCenter: parent.verticalCenter
                        onTapped: {
                            warningField.text = ""
                            cardModel.removeContentWarning()
                        }
                    }
                }
            }
        }

        // The title, when a chosen network wants one or the person opened it.
        C.TextField {
            id: titleField
            objectName: "editor-title"
            visible: cardModel.titleRowShows
            width: parent.width
            leftPadding: 18
            rightPadding: 18
            topPadding: 14
            placeholderText: "Title (for Lemmy, LinkedIn…)"
            placeholderTextColor: PmColors.inkFaint
            font.pixelSize: 20 * PmThemeX.textFactor
            background: null
            EnterKey.type: Qt.EnterKeyNext
            onTextEdited: if (card.composer) card.composer.setTitle(text)
            EmojiTargetField { field: titleField; onTextInserted: (text) => { if (card.composer) card.composer.setTitle(text) } }
            Keys.onPressed: (event) => {
                if (card.screenState.handleFieldKey(titleField, event.key, event.modifiers))
                    event.accepted = true
            }
        }

        // The main text with its "Clear post" button.
        Item {
            width: parent.width
            height: mainText.implicitHeight

            C.TextArea {
                id: mainText
                objectName: "editor-text"
                anchors { left: parent.left; right: clearButton.left }
                leftPadding: 18
                topPadding: 16
                bottomPadding: 12
                wrapMode: TextEdit.Wrap
                placeholderText: "What's happening? Write once, PELMORA adapts it for every network."
                placeholderTextColor: PmColors.inkFaint
                color: PmColors.ink
                font.pixelSize: 17 * PmThemeX.textFactor
                selectByMouse: true
                background: null
                readonly property int minimumLines: card.screenState.compact ? 5 : 7
                implicitHeight: Math.max(contentHeight, minimumLines * 17 * 1.55 * PmThemeX.textFactor) + topPadding + bottomPadding
                onTextChanged: if (card.composer && text !== card.composer.text) card.composer.setText(text)
                Keys.onPressed: (event) => {
                    if (card.screenState.handleFieldKey(mainText, event.key, event.modifiers))
                        event.accepted = true
                }
                // The character panel writes here until the person types in another field of the page.
                EmojiTargetField { field: mainText; defaultTarget: true }

                EntityHighlighter {
                    textDocument: mainText.textDocument
                    composing: mainText.inputMethodComposing
                    infoColor: PmColors.info
                    accentColor: PmColors.accent
                }
            }
            ToolButton {
                id: clearButton
                objectName: "editor-clear"
                anchors { right: parent.right; top: parent.top; margins: 8 }
                visible: card.composer ? card.composer.hasContent : false
                width: visible ? 32 : 0
                icon: "close"
                tooltip: "Clear post"
                size: 32
                onTapped: card.screenState.clearPost()
            }
        }

        // The link, poll and tags, when any is set.
        Flow {
            objectName: "editor-chips"
            visible: cardModel.chipsVisible
            width: parent.width - 36
            x: 18
            spacing: 6
            bottomPadding: 12
            Repeater {
                model: cardModel.chips
                delegate: MetaChip {
                    required property var modelData
                    icon: modelData.icon
                    label: modelData.label
                    tint: modelData.tone === "info" ? PmColors.info : modelData.tone === "warning" ? PmColors.warning : PmColors.accent
                    onTapped: {
                        if (modelData.kind === "link")
                            card.editLink()
                        else if (modelData.kind === "tag")
                            card.editTags()
                        else if (modelData.kind === "poll")
                            card.editPoll()
                    }
                    onRemoved: {
                        if (modelData.kind === "link")
                            cardModel.removeLink()
                        else if (modelData.kind === "poll")
                            cardModel.removePoll()
                        else
                            cardModel.removeTag(modelData.value)
                    }
                }
            }
        }

        // Which photo goes with which paragraph, made while there is something to link.
        Loader {
            active: paragraphModel.rowShown
            visible: active
            width: parent.width - 36
            x: 18
            sourceComponent: ParagraphMediaRow {
                model: paragraphModel
                onEditRequested: paragraphSheet.open()
            }
        }

        // The card's own attachments: the whole post's, or the main text's when media go per part.
        MediaTray {
            id: tray
            width: parent.width - 36
            x: 18
            composer: card.composer
            part: cardModel.mediaPerPart ? 0 : -1
            mediaFolder: cardModel.mediaFolder
            compact: card.screenState.compact
            paragraphSheet: paragraphSheet
            onAddRequested: card.pickMedia()
        }
        Item { width: 1; height: tray.visible ? 12 : 0 }

        TrackDetailsRow {
            objectName: "track-details"
            width: parent.width - 36
            x: 18
            composer: card.composer
            settings: AppState.settings
            onDetailsRequested: (mediaId) => trackSheet.openFor(mediaId)
        }

        AudioQualityRow {
            objectName: "audio-quality"
            width: parent.width - 36
            x: 18
            composer: card.composer
        }

        Rectangle { width: parent.width; height: 1; color: PmColors.border }

        EditorToolbar {
            objectName: "editor-toolbar"
            width: parent.width
            card: cardModel
            compact: card.screenState.compact
        }
    }

    ParagraphMediaModel {
        id: paragraphModel
        composer: card.composer
        mediaFolder: cardModel.mediaFolder
    }
    // Made when it is first opened: most posts link no photo to a paragraph. This and the page's other sheets
    // and dialogs are loaded from their files, so that their types load when they are first asked for, not
    // with the page.
    Loader {
        id: paragraphSheet
        function open() {
            if (!item) {
                setSource(Qt.resolvedUrl("ParagraphMediaSheet.qml"), {
                    model: Qt.binding(function() { return paragraphModel }),
                    compact: Qt.binding(function() { return card.screenState.compact })
                })
            }
            item.open()
        }
    }

    // Made when it is first opened: most posts carry no sound. Loaded from its file, so that the sheet's type
    // and the file dialogs' module it imports load then, not with the page.
    Loader {
        id: trackSheet
        function openFor(mediaId) {
            if (!item) {
                setSource(Qt.resolvedUrl("TrackDetailsSheet.qml"), {
                    composer: Qt.binding(function() { return card.composer }),
                    settings: Qt.binding(function() { return AppState.settings }),
                    files: Qt.binding(function() { return AppState.composerFiles }),
                    mediaFolder: Qt.binding(function() { return cardModel.mediaFolder }),
                    compact: Qt.binding(function() { return card.screenState.compact })
                })
            }
            item.openFor(mediaId)
        }
    }

    MediaPicker {
        id: mediaPicker
        objectName: "editor-media-picker"
        screenState: card.screenState
    }

    // Made when it is first asked for: most posts carry no poll.
    Loader { id: pollSheet }

    // Each dialog is made when it is first asked for: most posts have no link or tags.
    Loader {
        id: linkDialog
        function load() {
            if (!item)
                setSource(Qt.resolvedUrl("LinkDialog.qml"), { compact: Qt.binding(function() { return card.screenState.compact }) })
        }
    }
    Connections {
        target: linkDialog.item
        function onAnswered(link) { cardModel.setLink(link) }
    }
    Loader {
        id: tagsDialog
        function load() {
            if (!item)
                setSource(Qt.resolvedUrl("TagsDialog.qml"), { compact: Qt.binding(function() { return card.screenState.compact }) })
        }
    }
    Connections {
        target: tagsDialog.item
        function onAnswered(tags) { cardModel.setTags(tags) }
    }

    Loader { id: documentPicker }
    Connections {
        target: documentPicker.item
        function onAccepted() { card.importDocument(documentPicker.item.selectedFile) }
    }
    Loader { id: documentDialog }
    Connections {
        target: documentDialog.item
        function onMade(toast) { PmToasts.show(card, toast, "check") }
    }
}
