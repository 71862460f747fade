import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Compose

// The character panel: one search field over four tabs (emoji, symbols, kaomoji, text styles). Every pick
// goes through the button's targets; the decisions are in EmojiPanelModel and CharacterTabModel.
Item {
    id: panel
    objectName: "character-panel"
    // The EmojiButton that opened the panel: its page decides the field that receives insertions.
    property Item button: null
    property bool showBudget: false
    signal closeRequested()

    // Every other part is made: the grid's first view, for the first frame.
    Component.onCompleted: panelModel.showFirstView()

    function pick(text) { return EmojiTargets.pick(panel.button, text, panelModel.settings) }
    function insert(text) { return EmojiTargets.insert(panel.button, text) }

    EmojiPanelModel {
        id: panelModel
        settings: AppState.settings
        previews: panel.showBudget ? AppState.composerPreviews : null
        window: panel.Window.window
    }

    Column {
        id: header
        width: parent.width
        // Search row.
        Item {
            width: parent.width
            height: 52
            PmIcon { id: searchIcon; name: "search"; size: 16; color: PmColors.inkMuted; x: 16; anchors.verticalCenter: parent.verticalCenter }
            C.TextField {
                id: searchField
                objectName: "character-panel-search"
                anchors { left: searchIcon.right; leftMargin: 8; right: closeButton.left; rightMargin: 4; verticalCenter: parent.verticalCenter }
                placeholderText: panelModel.searchHint
                placeholderTextColor: PmColors.inkFaint
                color: PmColors.ink
                background: null
                EnterKey.type: Qt.EnterKeySearch
                Accessible.name: panelModel.searchHint
                onTextChanged: panelModel.search = text
            }
            ToolButton {
                id: closeButton
                objectName: "character-panel-close"
                anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
                size: 34
                icon: "close"
                tooltip: "Close"
                onTapped: panel.closeRequested()
            }
        }
        // Tab row.
        Row {
            width: parent.width
            height: 50
            Repeater {
                model: panelModel.tabs
                delegate: Item {
                    id: tabButton
                    required property var modelData
                    required property int index
                    objectName: "character-tab-" + index
                    width: panel.width / 4
                    height: 50
                    activeFocusOnTab: true
                    Accessible.role: Accessible.PageTab
                    Accessible.name: modelData.label
                    Accessible.selected: modelData.current
                    Accessible.onPressAction: panelModel.tab = index
                    Keys.onPressed: (event) => { if (PmKeys.activates(event.key, event.modifiers)) { panelModel.tab = index; event.accepted = true } }
                    PmFocusRing { shown: tabButton.activeFocus; inside: true }
                    Column {
                        anchors.centerIn: parent
                        spacing: 2
                        PmIcon { name: tabButton.modelData.icon; size: 18; color: tabButton.modelData.current ? PmColors.accent : PmColors.inkMuted; anchors.horizontalCenter: parent.horizontalCenter }
                        PmText {
                            text: tabButton.modelData.label
                            textStyle: PmThemeX.text.labelSmall
                            weight: tabButton.modelData.current ? Font.Bold : Font.Medium
                            color: tabButton.modelData.current ? PmColors.accent : PmColors.inkMuted
                            anchors.horizontalCenter: parent.horizontalCenter
                        }
                    }
                    Rectangle { visible: tabButton.modelData.current; anchors.bottom: parent.bottom; width: parent.width; height: 2; color: PmColors.accent }
                    MouseArea { anchors.fill: parent; onClicked: panelModel.tab = tabButton.index }
                }
            }
        }
        Rectangle { width: parent.width; height: 1; color: PmColors.divider }
    }

    Loader {
        id: body
        anchors { top: header.bottom; left: parent.left; right: parent.right; bottom: budgetStrip.top }
        sourceComponent: panelModel.tab === 0 ? emojiTab : (panelModel.catalogError !== "" ? catalogFailed : (panelModel.catalogLoaded ? characterTab : catalogLoading))
    }

    // The room each selected network has left, when opened from the composer.
    Item {
        id: budgetStrip
        objectName: "character-budget-strip"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: panelModel.budget.length > 0 ? 30 : 0
        visible: height > 0
        clip: true
        Rectangle { width: parent.width; height: 1; color: PmColors.divider }
        Row {
            anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
            Repeater {
                model: panelModel.budget
                delegate: PmText {
                    required property var modelData
                    required property int index
                    text: (index > 0 ? "  ·  " : "") + modelData.text
                    textStyle: PmThemeX.mono
                    size: 11
                    weight: modelData.tone === "muted" ? Font.Normal : Font.Bold
                    color: modelData.tone === "warning" ? PmColors.warning : modelData.tone === "danger" ? PmColors.danger : PmColors.inkMuted
                }
            }
        }
    }

    Component {
        id: catalogLoading
        Item { PmSpinner { anchors.centerIn: parent; width: 22; height: 22 } }
    }
    Component {
        id: catalogFailed
        Item {
            PmText { anchors.centerIn: parent; width: parent.width - 32; wrapMode: Text.Wrap; horizontalAlignment: Text.AlignHCenter; color: PmColors.danger; text: "The symbols could not be read: " + panelModel.catalogError }
        }
    }
    Component {
        id: characterTab
        CharacterTab {
            kind: panelModel.tab === 1 ? "symbols" : panelModel.tab === 2 ? "kaomoji" : "textStyles"
            query: panelModel.query
            host: panel
        }
    }

    Component {
        id: emojiTab
        Item {
            Column {
                id: emojiHeader
                width: parent.width
                // Skin tones.
                Row {
                    height: 40
                    spacing: 8
                    leftPadding: 12
                    PmText { text: "Skin tone"; color: PmColors.inkMuted; textStyle: PmThemeX.text.labelMedium; anchors.verticalCenter: parent.verticalCenter }
                    Repeater {
                        model: panelModel.tones
                        delegate: Rectangle {
                            id: swatch
                            required property var modelData
                            objectName: "skin-tone-" + modelData.tone
                            anchors.verticalCenter: parent.verticalCenter
                            width: 24; height: 24; radius: 12
                            color: modelData.colour
                            border.width: modelData.current ? 3 : 1
                            border.color: modelData.current ? PmColors.accent : PmColors.borderStrong
                            activeFocusOnTab: true
                            Accessible.role: Accessible.Button
                            Accessible.name: modelData.name
                            Accessible.selected: modelData.current
                            Accessible.onPressAction: panelModel.setSkinTone(modelData.tone)
                            Keys.onPressed: (event) => { if (PmKeys.activates(event.key, event.modifiers)) { panelModel.setSkinTone(swatch.modelData.tone); event.accepted = true } }
                            C.ToolTip.visible: swatchMouse.containsMouse
                            C.ToolTip.text: modelData.name
                            PmIcon { anchors.centerIn: parent; visible: swatch.modelData.current; name: "check"; size: 12; color: PmColors.readableOn(swatch.modelData.colour) }
                            PmFocusRing { shown: swatch.activeFocus }
                            MouseArea { id: swatchMouse; anchors.fill: parent; hoverEnabled: true; onClicked: panelModel.setSkinTone(swatch.modelData.tone) }
                        }
                    }
                }
                // Categories, while not searching.
                Flickable {
                    visible: panelModel.categoryButtons.length > 0
                    width: parent.width
                    height: visible ? 40 : 0
                    contentWidth: categoryRow.width
                    clip: true
                    flickableDirection: Flickable.HorizontalFlick
                    Row {
                        id: categoryRow
                        leftPadding: 6
                        Repeater {
                            model: panelModel.categoryButtons
                            delegate: Item {
                                id: categoryButton
                                required property var modelData
                                width: 36; height: 40
                                ToolButton {
                                    objectName: "emoji-category-" + categoryButton.modelData.key
                                    anchors.centerIn: parent
                                    size: 34
                                    icon: categoryButton.modelData.icon
                                    tooltip: categoryButton.modelData.label
                                    active: categoryButton.modelData.current
                                    onTapped: panelModel.chooseCategory(categoryButton.modelData.key)
                                }
                                Rectangle { visible: categoryButton.modelData.current; anchors.bottom: parent.bottom; width: parent.width; height: 2; color: PmColors.accent }
                            }
                        }
                    }
                }
                Rectangle { width: parent.width; height: 1; color: PmColors.divider }
            }
            GridView {
                id: grid
                objectName: "emoji-grid"
                anchors { top: emojiHeader.bottom; left: parent.left; right: parent.right; bottom: noteText.top; margins: 4 }
                clip: true
                readonly property int columns: Math.max(1, Math.ceil(width / 44))
                // The cell under the pointer, or -1.
                readonly property int hovered: cellMouse.containsMouse ? indexAt(cellMouse.mouseX, cellMouse.mouseY) : -1
                cellWidth: width / columns
                cellHeight: 44
                model: panelModel.items
                keyNavigationEnabled: true
                // The rows below the visible ones are made once the panel is on screen.
                cacheBuffer: panelModel.shown ? 320 : 0
                activeFocusOnTab: true
                C.ScrollBar.vertical: C.ScrollBar {}
                // A cell is one text in its cell item: the panel opens with a screenful of them at once. The
                // hover and focus mark, the tooltip and the pointer are one each for the whole grid, not one
                // per cell.
                delegate: FavouriteCell {
                    id: cell
                    required property var modelData
                    required property int index
                    width: grid.cellWidth
                    height: 44
                    name: modelData.name
                    favourite: modelData.favourite
                    Accessible.role: Accessible.Button
                    onPicked: panel.pick(modelData.glyph)
                    onToggled: panelModel.toggleFavourite(modelData.glyph)
                    Text {
                        width: cell.width
                        height: cell.height
                        text: cell.modelData.drawn ? cell.modelData.glyph : ""
                        font.family: "Noto Color Emoji"
                        font.pixelSize: 24
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    // The few cells that are not drawn, or are favourites, get their marks.
                    Loader {
                        anchors.fill: parent
                        active: !cell.modelData.drawn || cell.modelData.favourite
                        sourceComponent: Item {
                            PmIcon { visible: !cell.modelData.drawn; anchors.centerIn: parent; name: "block"; size: 22; color: PmColors.inkFaint }
                            PmIcon { visible: cell.modelData.favourite; anchors { top: parent.top; right: parent.right; margins: 2 } name: "star"; size: 10; color: PmColors.accent }
                        }
                    }
                }
                Rectangle {
                    id: cellMark
                    readonly property int at: grid.hovered >= 0 ? grid.hovered : (grid.activeFocus ? grid.currentIndex : -1)
                    visible: at >= 0 && at < grid.count
                    z: -1
                    x: (at % grid.columns) * grid.cellWidth + 1
                    y: Math.floor(at / grid.columns) * grid.cellHeight + 1
                    width: grid.cellWidth - 2
                    height: grid.cellHeight - 2
                    radius: 8
                    color: PmColors.hover
                    C.ToolTip.delay: 600
                    // The name of the cell under the pointer, shown afresh for each cell.
                    function tell(name) {
                        C.ToolTip.hide()
                        if (name !== "")
                            C.ToolTip.show(name)
                    }
                }
                onHoveredChanged: {
                    const item = hovered >= 0 ? itemAtIndex(hovered) : null
                    cellMark.tell(item ? item.modelData.name : "")
                }
                MouseArea {
                    id: cellMouse
                    z: 1
                    width: grid.width
                    height: Math.max(grid.contentHeight, grid.height)
                    hoverEnabled: true
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onClicked: (mouse) => {
                        const at = grid.indexAt(mouse.x, mouse.y)
                        if (at < 0)
                            return
                        const glyph = grid.itemAtIndex(at).modelData.glyph
                        if (mouse.button === Qt.RightButton)
                            panelModel.toggleFavourite(glyph)
                        else
                            panel.pick(glyph)
                    }
                    onPressAndHold: (mouse) => {
                        const at = grid.indexAt(mouse.x, mouse.y)
                        if (at >= 0)
                            panelModel.toggleFavourite(grid.itemAtIndex(at).modelData.glyph)
                    }
                }
                Keys.onReturnPressed: if (currentItem) panel.pick(currentItem.modelData.glyph)
            }
            PmText {
                anchors.centerIn: grid
                visible: panelModel.itemCount === 0
                width: grid.width - 32
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: PmColors.inkFaint
                text: panelModel.emptyText
            }
            PmText {
                id: noteText
                objectName: "emoji-note"
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: panelModel.note !== "" ? 8 : 0 }
                height: panelModel.note !== "" ? implicitHeight : 0
                textStyle: PmThemeX.text.bodySmall
                color: PmColors.inkMuted
                wrapMode: Text.Wrap
                text: panelModel.note
            }
        }
    }
}
