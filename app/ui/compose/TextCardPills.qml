import QtQuick
import Pelmora.State
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// The option pills under a text card: the design (with its menu of templates), theme, font, alignment (with
// its menu), signature, handle, whether the post's text goes too, the photo behind the words, the words and
// handle style (its sheet) and saving the card. The state decides each pill; a tap goes back to it.
Item {
    id: pills
    property var cardState
    implicitHeight: flow.implicitHeight
    height: implicitHeight

    Flow {
        id: flow
        width: pills.width
        spacing: 6
        Repeater {
            model: pills.cardState ? pills.cardState.pills : []
            delegate: PreviewOptionPill {
                id: pill
                required property var modelData
                objectName: modelData.key
                label: modelData.label
                icon: modelData.icon
                selected: modelData.selected === true
                toggle: modelData.selected !== undefined && modelData.selected !== null
                tooltip: modelData.tooltip
                actionable: modelData.enabled
                opacity: modelData.enabled ? 1 : 0.5
                sampleFamily: modelData.fontFamily
                sampleWeight: modelData.fontWeight
                onTapped: {
                    if (modelData.id === "design") {
                        designMenu.x = pill.x + flow.x
                        designMenu.y = pill.y + pill.height
                        designMenu.openList()
                    } else if (modelData.id === "alignment") {
                        alignMenu.x = pill.x + flow.x
                        alignMenu.y = pill.y + pill.height
                        alignMenu.openList()
                    } else if (modelData.id === "more-fonts") {
                        fontPicker.openFor(pills.cardState.fontChoice, pills.cardState.networkId, "Text card font")
                    } else if (modelData.id === "background") {
                        backgroundSheet.showCardBackgroundSheet({ accountId: pills.cardState.accountId })
                    } else if (modelData.id === "text-style") {
                        styleSheet.openFor(pills.cardState.accountId)
                    } else if (modelData.id === "save") {
                        pills.cardState.saveImage()
                    } else {
                        pills.cardState.tapPill(modelData.id)
                    }
                }
            }
        }
    }
    // The picker is made when it is asked for and let go of once it has closed: most cards never open it,
    // and a closed picker gives nothing back after it closes. Loaded from its file, so that its type and the
    // file dialogs' module it imports load then, not with every card.
    Loader {
        id: fontPicker

        function openFor(current, networkId, title) {
            if (!item) {
                setSource(Qt.resolvedUrl("FontPickerSheet.qml"), {
                    fonts: Qt.binding(function() { return AppState.fonts }),
                    settings: Qt.binding(function() { return pills.cardState ? pills.cardState.settings : null }),
                    // Back closes the picker before it leaves the page.
                    router: Qt.binding(function() { return AppState.router })
                })
            }
            if (item)
                item.openFor(current, networkId, title)
        }
    }
    Connections {
        target: fontPicker.item
        function onPicked(choice) { if (pills.cardState) pills.cardState.applyFontChoice(choice) }
        function onClosed() { fontPicker.source = "" }
    }
    // The "Text & @handle" sheet, made like the picker when it is asked for and let go of once closed.
    Loader {
        id: styleSheet

        function openFor(accountId) {
            if (!item) {
                setSource(Qt.resolvedUrl("TextCardStyleSheet.qml"), {
                    composerStore: Qt.binding(function() { return pills.cardState ? pills.cardState.composer : null }),
                    previewsStore: Qt.binding(function() { return pills.cardState ? pills.cardState.previews : null }),
                    settingsStore: Qt.binding(function() { return pills.cardState ? pills.cardState.settings : null }),
                    filesStore: Qt.binding(function() { return pills.cardState ? pills.cardState.files : null }),
                    router: Qt.binding(function() { return AppState.router })
                })
            }
            if (item)
                item.openFor(accountId)
        }
    }
    Connections {
        target: styleSheet.item
        function onClosed() { styleSheet.source = "" }
    }
    // The card background sheet, made when it is asked for.
    CardBackgroundSheetHost { id: backgroundSheet }
    AnchoredMenuButton {
        id: designMenu
        objectName: (pills.cardState && pills.cardState.accountId === "" ? "text-card-master" : "text-card") + "-design-menu"
        width: 1
        height: 1
        clip: true
        label: "Design"
        menuWidth: 360
        items: {
            const out = []
            const list = pills.cardState ? pills.cardState.designChoices : []
            for (let i = 0; i < list.length; ++i)
                out.push({ value: list[i].value, label: list[i].label + " \u2014 " + list[i].explanation })
            if (pills.cardState)
                out.push({ value: "card-designer", label: "Card designer\u2026 \u2014 Every layer of the card, with undo and a live preview" })
            return out
        }
        onSelected: (value) => {
            if (value === "card-designer")
                cardDesigner.openFor()
            else
                pills.cardState.chooseDesign(value)
        }
    }
    // The card designer for this post's text cards, made when asked for and let go of once closed.
    Loader {
        id: cardDesigner
        function openFor() {
            if (!item) {
                setSource(Qt.resolvedUrl("CardDesignerSheet.qml"), {
                    composer: Qt.binding(function() { return AppState.composer }),
                    settings: Qt.binding(function() { return AppState.settings }),
                    files: Qt.binding(function() { return AppState.composerFiles }),
                    router: Qt.binding(function() { return AppState.router })
                })
            }
            if (item)
                item.openFor("text", false)
        }
    }
    Connections {
        target: cardDesigner.item
        function onClosed() { cardDesigner.source = "" }
    }
    AnchoredMenuButton {
        id: alignMenu
        objectName: (pills.cardState && pills.cardState.accountId === "" ? "text-card-master" : "text-card") + "-alignment-menu"
        width: 1
        height: 1
        clip: true
        label: "Alignment"
        menuWidth: 300
        items: {
            const out = []
            const list = pills.cardState ? pills.cardState.alignments : []
            for (let i = 0; i < list.length; ++i)
                out.push({ value: list[i].value, label: list[i].label + " \u2014 " + list[i].explanation })
            return out
        }
        onSelected: (value) => pills.cardState.chooseAlignment(value)
    }
}
