import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Compose

// The Symbols, Kaomoji or Text styles tab of the character panel. CharacterTabModel decides what shows;
// this only lays it out and hands picks to the panel.
Item {
    id: tab
    property alias kind: tabModel.kind
    property alias query: tabModel.query
    // The EmojiPanel: pick and insert go through it.
    property Item host: null

    CharacterTabModel {
        id: tabModel
        settings: AppState.settings
        previews: tab.host && tab.host.showBudget ? AppState.composerPreviews : null
        selection: tab.kind === "textStyles" && tab.host ? EmojiTargets.selection(tab.host.button) : ""
    }

    Column {
        id: header
        width: parent.width
        // Group chips and the group menu, while not searching.
        Item {
            visible: tabModel.chips.length > 0
            width: parent.width
            height: visible ? 40 : 0
            Flickable {
                anchors { left: parent.left; right: groupMenu.left; top: parent.top; bottom: parent.bottom }
                contentWidth: chipRow.width
                clip: true
                flickableDirection: Flickable.HorizontalFlick
                Row {
                    id: chipRow
                    spacing: 6
                    leftPadding: 8
                    anchors.verticalCenter: parent.verticalCenter
                    Repeater {
                        model: tabModel.chips
                        delegate: GroupChip {
                            required property var modelData
                            label: modelData.label
                            icon: modelData.icon
                            selected: modelData.selected
                            onTapped: if (!modelData.inert) tabModel.chooseGroup(modelData.key)
                        }
                    }
                }
            }
            ToolButton {
                id: groupMenu
                objectName: "character-group-menu"
                visible: tabModel.menu.length > 0
                anchors { right: parent.right; rightMargin: 4; verticalCenter: parent.verticalCenter }
                size: 32
                icon: "expand_more"
                tooltip: "All groups"
                onTapped: menuPopup.open()
                C.Menu {
                    id: menuPopup
                    y: groupMenu.height
                    Repeater {
                        model: tabModel.menu
                        delegate: C.MenuItem {
                            required property var modelData
                            text: modelData.label
                            onTriggered: tabModel.chooseGroup(modelData.key)
                        }
                    }
                }
            }
        }
        Rectangle { visible: tabModel.chips.length > 0; width: parent.width; height: 1; color: PmColors.divider }
        // Text styles: the selection it styles, or a field of its own.
        Column {
            visible: tab.kind === "textStyles"
            width: parent.width
            padding: 10
            spacing: 6
            PmText {
                width: parent.width - 20
                wrapMode: Text.Wrap
                textStyle: PmThemeX.text.bodySmall
                color: PmColors.inkMuted
                text: "Screen readers may spell styled letters one by one or skip them. Use them for a word or two, not a whole post."
            }
            PmText {
                visible: tabModel.selection !== ""
                width: parent.width - 20
                text: tabModel.selectionLabel
            }
            C.TextField {
                id: styleInput
                objectName: "text-styles-input"
                visible: tabModel.selection === ""
                width: parent.width - 20
                placeholderText: "Select text in your post, or type it here"
                Accessible.name: placeholderText
                onTextChanged: tabModel.input = text
            }
        }
    }

    // The body: cells, the builder, or the styles.
    Flickable {
        id: bodyScroll
        anchors { top: header.bottom; left: parent.left; right: parent.right; bottom: footer.top }
        clip: true
        contentHeight: bodyColumn.height + 4
        C.ScrollBar.vertical: C.ScrollBar {}
        Column {
            id: bodyColumn
            width: bodyScroll.width
            // Sections of cells.
            Repeater {
                model: tab.kind !== "textStyles" && !tabModel.building && tabModel.answered || tabModel.searching ? tabModel.sections : []
                delegate: Column {
                    id: section
                    required property var modelData
                    width: bodyColumn.width
                    PmText { visible: section.modelData.title !== ""; text: section.modelData.title; leftPadding: 8; topPadding: 6; color: PmColors.inkMuted; textStyle: PmThemeX.text.labelMedium }
                    Flow {
                        width: parent.width
                        padding: tab.kind === "kaomoji" ? 8 : 4
                        spacing: tab.kind === "kaomoji" ? 4 : 0
                        Repeater {
                            model: section.modelData.items
                            delegate: CharacterCell {
                                required property var modelData
                                kaomoji: tab.kind === "kaomoji"
                                text: modelData.text
                                name: modelData.name
                                tooltip: modelData.label
                                drawn: modelData.drawn
                                favourite: modelData.favourite
                                onPicked: tab.host.pick(modelData.text)
                                onToggled: tabModel.toggleFavourite(modelData.text)
                                onPointed: tabModel.showDetails(modelData.text)
                            }
                        }
                    }
                }
            }
            // The kaomoji builder.
            Column {
                visible: tabModel.building && tabModel.answered
                width: parent.width
                padding: 10
                spacing: 6
                Row {
                    spacing: 10
                    PmText { objectName: "kaomoji-preview"; text: tabModel.preview; size: 26; anchors.verticalCenter: parent.verticalCenter; font.family: "" }
                    PillButton { objectName: "kaomoji-insert"; label: "Insert"; icon: "add"; onPressed: tab.host.pick(tabModel.preview) }
                }
                Repeater {
                    model: tabModel.builderParts
                    delegate: Column {
                        id: part
                        required property var modelData
                        width: parent.width - 20
                        spacing: 4
                        PmText { text: part.modelData.title; color: PmColors.inkMuted; textStyle: PmThemeX.text.labelMedium }
                        Flow {
                            width: parent.width
                            spacing: 4
                            Repeater {
                                model: part.modelData.chips
                                delegate: GroupChip {
                                    required property var modelData
                                    label: modelData.label
                                    selected: modelData.selected
                                    onTapped: tabModel.pickPart(part.modelData.part, modelData.index)
                                }
                            }
                        }
                    }
                }
            }
            // Text styles.
            Repeater {
                model: tab.kind === "textStyles" ? tabModel.styles : []
                delegate: Item {
                    id: styleRow
                    required property var modelData
                    required property int index
                    width: bodyColumn.width
                    height: styleRow.modelData.counts !== "" ? 68 : 52
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.label
                    Accessible.onPressAction: styleRow.apply()
                    Keys.onPressed: (event) => { if (PmKeys.activates(event.key, event.modifiers)) { styleRow.apply(); event.accepted = true } }
                    function apply() {
                        const styled = tabModel.styled(index)
                        if (styled !== "" && tab.host.insert(styled))
                            styleInput.text = ""
                    }
                    PmFocusRing { shown: styleRow.activeFocus; inside: true }
                    Column {
                        anchors { left: parent.left; right: parent.right; leftMargin: 12; rightMargin: 12; verticalCenter: parent.verticalCenter }
                        PmText { text: styleRow.modelData.label; textStyle: PmThemeX.text.labelSmall; color: PmColors.inkMuted }
                        PmText { width: parent.width; text: styleRow.modelData.preview; size: 17; color: styleRow.modelData.faint ? PmColors.inkFaint : PmColors.ink; font.family: "" }
                        PmText {
                            objectName: "text-style-counts"
                            visible: text !== ""
                            width: parent.width
                            text: styleRow.modelData.counts
                            font.family: PmThemeX.mono.family
                            font.pixelSize: 10.5 * PmThemeX.textFactor
                            color: PmColors.inkFaint
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                    }
                    Rectangle { anchors { bottom: parent.bottom; left: parent.left; right: parent.right; leftMargin: 12; rightMargin: 12 } height: 1; color: PmColors.divider }
                    MouseArea { anchors.fill: parent; onClicked: styleRow.apply() }
                }
            }
        }
    }
    PmText {
        anchors.centerIn: bodyScroll
        visible: tabModel.emptyText !== ""
        width: bodyScroll.width - 32
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: PmColors.inkFaint
        text: tabModel.emptyText
    }

    Column {
        id: footer
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        PmText {
            visible: tabModel.note !== ""
            width: parent.width
            padding: 8
            wrapMode: Text.Wrap
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.inkMuted
            text: tabModel.note
        }
        // The details bar of the Symbols tab.
        Rectangle { visible: tab.kind === "symbols"; width: parent.width; height: 1; color: PmColors.divider }
        Item {
            visible: tab.kind === "symbols"
            width: parent.width
            height: visible ? 52 : 0
            Column {
                anchors { left: parent.left; leftMargin: 10; right: detailStar.left; verticalCenter: parent.verticalCenter }
                PmText {
                    width: parent.width
                    text: tabModel.detailText === "" ? "Point at a character to see its name. Long press or right-click to add it to your favourites." : tabModel.detailName
                    textStyle: PmThemeX.text.bodySmall
                    color: tabModel.detailText === "" ? PmColors.inkFaint : PmColors.ink
                    wrapMode: tabModel.detailText === "" ? Text.Wrap : Text.NoWrap
                    maximumLineCount: 4
                }
                PmText {
                    visible: tabModel.detailText !== ""
                    width: parent.width
                    text: tabModel.detailCodes
                    textStyle: PmThemeX.mono
                    size: 11
                    color: PmColors.inkMuted
                }
            }
            ToolButton {
                id: detailStar
                visible: tabModel.detailText !== ""
                anchors { right: parent.right; rightMargin: 6; verticalCenter: parent.verticalCenter }
                size: 32
                icon: "star"
                active: tabModel.detailFavourite
                tooltip: tabModel.detailFavourite ? "Remove from favourites" : "Add to favourites"
                onTapped: tabModel.toggleFavourite(tabModel.detailText)
            }
        }
    }
}
