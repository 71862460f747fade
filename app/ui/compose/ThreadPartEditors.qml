import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Compose

// The thread parts under the editor card: one card per part, each joined to the card above, and
// "Add to thread". Every keystroke goes to the composer at once; a field takes the composer's text, the
// cursor at its end, only when its state says the text moved.
Column {
    id: editors
    property var screenState

    objectName: "thread-part-editors"
    spacing: 0

    ThreadPartEditorsState {
        id: partsState
        files: AppState.composerFiles
        objectName: "thread-part-editors-state"
        composer: AppState.composer
        previews: AppState.composerPreviews
        settings: AppState.settings
        context: editors
        onFocusRequested: (part, fieldKey) => {
            const row = partsState.parts.rowOf(fieldKey)
            const card = row >= 0 ? cards.itemAt(row) : null
            if (card)
                card.focusText()
        }
    }

    Repeater {
        id: cards
        model: partsState.parts
        delegate: Column {
            id: partCard
            required property string fieldKey
            required property int part
            required property string label
            required property string fieldText
            required property int used
            required property int limit
            required property int budgetParts
            required property bool canMoveDown
            required property bool mediaButton
            required property string mediaBadge
            required property var thumbs
            required property string addMediaTooltip
            required property string moveUpTooltip
            required property string moveDownTooltip
            required property string removeTooltip
            required property string addMediaKey
            required property string moveUpKey
            required property string moveDownKey
            required property string removeKey
            required property string fieldName

            function focusText() {
                partText.forceActiveFocus()
                partText.cursorPosition = partText.length
            }
            // The composer's text replaced this one (a move, a load): take it, the cursor at the end.
            function takeFieldText() {
                if (partText.text === fieldText)
                    return
                partText.text = fieldText
                partText.cursorPosition = partText.length
            }
            onFieldTextChanged: takeFieldText()
            Component.onCompleted: takeFieldText()

            width: editors.width
            spacing: 0

            // The connector to the card above.
            Item {
                width: parent.width
                height: 12
                Rectangle { x: 26; width: 2; height: parent.height; color: PmColors.borderStrong }
            }

            PmCard {
                objectName: "thread-part-card-" + partCard.part
                width: parent.width
                leftPadding: 20
                topPadding: 8
                rightPadding: 12
                bottomPadding: 12

                Column {
                    width: parent.width
                    spacing: 0

                    Row {
                        width: parent.width
                        height: 32
                        spacing: 6
                        PmIcon { name: "arrow_forward"; size: 16; color: PmColors.inkFaint; anchors.verticalCenter: parent.verticalCenter }
                        PmText {
                            objectName: "thread-part-label-" + partCard.part
                            width: parent.width - 16 - ring.width - buttons.width - 3 * parent.spacing
                            anchors.verticalCenter: parent.verticalCenter
                            text: partCard.label
                            color: PmColors.inkMuted
                            textStyle: PmThemeX.text.labelLarge
                            elide: Text.ElideRight
                        }
                        CharRing {
                            id: ring
                            objectName: "thread-part-ring-" + partCard.part
                            anchors.verticalCenter: parent.verticalCenter
                            size: 20
                            used: partCard.used
                            limit: partCard.limit
                            parts: partCard.budgetParts
                            showCount: true
                            alwaysShowCount: true
                        }
                        Row {
                            id: buttons
                            anchors.verticalCenter: parent.verticalCenter
                            ToolButton {
                                objectName: partCard.addMediaKey
                                visible: partCard.mediaButton
                                width: visible ? 32 : 0
                                size: 32
                                icon: "add_photo"
                                tooltip: partCard.addMediaTooltip
                                badge: partCard.mediaBadge
                                onTapped: {
                                    mediaPicker.part = partCard.part
                                    mediaPicker.open()
                                }
                            }
                            ToolButton {
                                objectName: partCard.moveUpKey
                                size: 32
                                icon: "expand_less"
                                tooltip: partCard.moveUpTooltip
                                onTapped: partsState.moveUp(partCard.part)
                            }
                            ToolButton {
                                objectName: partCard.moveDownKey
                                size: 32
                                icon: "expand_more"
                                tooltip: partCard.moveDownTooltip
                                actionable: partCard.canMoveDown
                                onTapped: partsState.moveDown(partCard.part)
                            }
                            ToolButton {
                                objectName: partCard.removeKey
                                size: 32
                                icon: "close"
                                tooltip: partCard.removeTooltip
                                onTapped: partsState.remove(partCard.part)
                            }
                        }
                    }

                    C.TextArea {
                        id: partText
                        objectName: partCard.fieldName
                        width: parent.width
                        leftPadding: 0
                        rightPadding: 0
                        topPadding: 4
                        bottomPadding: 4
                        wrapMode: TextEdit.Wrap
                        placeholderText: "Continue the thread"
                        placeholderTextColor: PmColors.inkFaint
                        color: PmColors.ink
                        font.pixelSize: 17 * PmThemeX.textFactor
                        selectByMouse: true
                        background: null
                        implicitHeight: Math.max(contentHeight, 2 * 17 * 1.55 * PmThemeX.textFactor) + topPadding + bottomPadding
                        onTextChanged: if (text !== partCard.fieldText) partsState.edit(partCard.part, text)
                        EmojiTargetField { field: partText }
                        Keys.onPressed: (event) => {
                            // The screen's shortcuts (Control+Enter posts); the paste keys paste text here.
                            if (editors.screenState && editors.screenState.handleKey(event.key, event.modifiers))
                                event.accepted = true
                        }
                    }

                    // The part's own tray while media go per part.
                    Item { width: 1; height: partTray.visible ? 8 : 0 }
                    MediaTray {
                        id: partTray
                        visible: partCard.mediaButton && controller.count > 0
                        width: parent.width
                        composer: AppState.composer
                        part: partCard.mediaButton ? partCard.part : -1
                        mediaFolder: partsState.mediaFolder
                        compact: editors.screenState ? editors.screenState.compact : false
                        onAddRequested: (part) => {
                            mediaPicker.part = part
                            mediaPicker.open()
                        }
                    }

                    // The part's media, read-only.
                    Flow {
                        objectName: "thread-part-media-" + partCard.part
                        visible: !partCard.mediaButton && partCard.thumbs.length > 0
                        width: parent.width
                        topPadding: 8
                        spacing: 2
                        Repeater {
                            model: partCard.thumbs
                            delegate: MediaItem {
                                required property var modelData
                                objectName: modelData.mediaId
                                view: modelData.view
                                tooltip: modelData.tooltip
                                caption: modelData.caption
                                mediaFolder: partsState.mediaFolder
                            }
                        }
                    }
                }
            }
        }
    }

    Item { width: 1; height: 8; visible: addButton.visible }

    Rectangle {
        id: addButton
        objectName: "add-to-thread"
        visible: partsState.addShown
        width: addRow.implicitWidth + 24
        height: 36
        radius: PmThemeX.radius(18)
        color: addMouse.containsMouse ? PmColors.hover : "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: "Add to thread"
        // The keyboard reaches it with Tab and presses it with Space or Enter.
        activeFocusOnTab: true
        Keys.onPressed: (event) => {
            if (!PmKeys.activates(event.key, event.modifiers))
                return
            event.accepted = true
            if (true)
                partsState.add()
        }
        PmFocusRing { shown: addButton.activeFocus; cornerRadius: addButton.radius }
        Accessible.onPressAction: partsState.add()
        Row {
            id: addRow
            anchors.centerIn: parent
            spacing: 8
            PmIcon { name: "add"; size: 16; color: PmColors.inkMuted; anchors.verticalCenter: parent.verticalCenter }
            PmText { text: "Add to thread"; color: PmColors.inkMuted; textStyle: PmThemeX.text.labelLarge; anchors.verticalCenter: parent.verticalCenter }
        }
        MouseArea {
            id: addMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: partsState.add()
        }
    }

    MediaPicker {
        id: mediaPicker
        objectName: "thread-media-picker"
        screenState: editors.screenState
    }
}
