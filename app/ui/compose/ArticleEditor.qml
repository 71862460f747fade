import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// The article editor of the compose screen's write column: the format bar, one row per block and the
// button that adds a block. It keeps no copy of the article: every control calls the editor's operations,
// which write to the composer, and the rows follow the composer's article.
FocusScope {
    id: editor
    objectName: "article-editor"
    required property ArticleEditorState editorState
    property bool compact: false
    /// The body of media and embed blocks (see ArticleBlockRow.mediaBody); none leaves their kinds out of
    /// the add menus.
    property Component mediaBody: null
    /// The operations the fields and files panels work with ({composer, mediaImport, mediaFolder,
    /// pickerFolder, compact}); without them the editor shows the block card alone.
    property var panelOps: null
    /// The page the editor scrolls in: a block dragged near its top or bottom edge scrolls it.
    property Flickable scroller: null
    /// The files panel's "Add files": the screen runs its media picker for the post.
    signal addFilesAsked()

    implicitHeight: layout.implicitHeight

    function fieldOf(blockId) {
        const index = editorState.rows.rowOf(blockId)
        const row = index >= 0 ? rowsRepeater.itemAt(index) : null
        return row ? findNamed(row, "article-field-" + blockId) : null
    }
    function findNamed(item, name) {
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findNamed(item.children[i], name)
            if (found)
                return found
        }
        return null
    }
    function openLink() {
        const field = fieldOf(editorState.activeBlockId)
        if (!field)
            return
        linkDialog.selectionStart = field.selectionStart
        linkDialog.selectionEnd = field.selectionEnd
        linkDialog.open()
    }

    // Where the keys go in a block without a text field of the editor's own: an embed's address, else (a
    // divider, a photo) its menu button, from which Tab goes on to the next block and Shift+Tab back into
    // the block's body.
    function controlOf(blockId) {
        const index = editorState.rows.rowOf(blockId)
        const row = index >= 0 ? rowsRepeater.itemAt(index) : null
        if (!row)
            return null
        const address = row.kind === "embed" ? findNamed(row, "article-embed-url") : null
        return address ? address : findNamed(row, "article-block-menu-" + blockId)
    }

    Connections {
        target: editor.editorState
        function onFocusRequested(blockId, start, end) {
            // After the frame, so that a block made in this frame has its field.
            Qt.callLater(() => {
                const field = editor.fieldOf(blockId)
                const target = field ? field : editor.controlOf(blockId)
                if (!target)
                    return
                target.forceActiveFocus()
                if (field)
                    field.select(start, end)
                editor.revealId = blockId
            })
        }
    }

    // The block that just took the focus is scrolled into sight once the page has laid it out: when the
    // focus moves, a new row and the page around it are not placed yet, so the page cannot scroll to it then.
    property string revealId: ""
    function reveal(blockId) {
        const page = editor.scroller
        const index = editorState.rows.rowOf(blockId)
        const row = index >= 0 ? rowsRepeater.itemAt(index) : null
        if (!page || !row || !page.contentItem)
            return
        const margin = 16
        const top = row.mapToItem(page.contentItem, 0, 0).y
        const bottom = top + row.height
        const deepest = Math.max(0, page.contentHeight - page.height)
        let target = page.contentY
        if (bottom - top + 2 * margin > page.height || top < page.contentY)
            target = top - margin
        else if (bottom > page.contentY + page.height)
            target = bottom + margin - page.height
        target = Math.max(page.originY, Math.min(page.originY + deepest, target))
        if (target !== page.contentY)
            page.contentY = target
    }
    Connections {
        target: editor.revealId !== "" ? editor.Window.window : null
        // Emitted once the frame's items are polished (laid out), before the frame is drawn.
        function onAfterAnimating() {
            const id = editor.revealId
            editor.revealId = ""
            editor.reveal(id)
        }
    }

    Shortcut { sequence: "Ctrl+B"; enabled: blockScope.activeFocus; onActivated: editor.editorState.mark("**") }
    Shortcut { sequence: "Ctrl+I"; enabled: blockScope.activeFocus; onActivated: editor.editorState.mark("*") }
    Shortcut { sequence: "Ctrl+E"; enabled: blockScope.activeFocus; onActivated: editor.editorState.mark("`") }
    Shortcut { sequence: "Ctrl+K"; enabled: blockScope.activeFocus; onActivated: editor.openLink() }
    Shortcut { sequence: "Alt+Shift+Up"; enabled: blockScope.activeFocus; onActivated: editor.editorState.moveActive(-1) }
    Shortcut { sequence: "Alt+Shift+Down"; enabled: blockScope.activeFocus; onActivated: editor.editorState.moveActive(1) }
    Shortcut { sequence: "Ctrl+Alt+2"; enabled: blockScope.activeFocus; onActivated: editor.editorState.setActiveHeading(2) }
    Shortcut { sequence: "Ctrl+Alt+3"; enabled: blockScope.activeFocus; onActivated: editor.editorState.setActiveHeading(3) }
    Shortcut { sequence: "Ctrl+Alt+4"; enabled: blockScope.activeFocus; onActivated: editor.editorState.setActiveHeading(4) }
    Shortcut { sequence: "Ctrl+Alt+0"; enabled: blockScope.activeFocus; onActivated: editor.editorState.setActiveHeading(0) }

    ArticleLinkDialog {
        id: linkDialog
        property int selectionStart: -1
        property int selectionEnd: -1
        editorState: editor.editorState
        compact: editor.compact
        onAnswered: (url) => editor.editorState.link(url, selectionStart, selectionEnd)
        onClosed: {
            const field = editor.fieldOf(editor.editorState.activeBlockId)
            if (field)
                field.forceActiveFocus()
        }
    }

    // The kinds a person can add: those that need a body of their own only where the screen gives one.
    readonly property var addableKinds: editorState.newBlockKinds.filter((k) => mediaBody !== null || !k.needsBody)

    Column {
        id: layout
        width: editor.width
        spacing: 12

        ArticleFieldsPanel {
            visible: editor.panelOps !== null
            width: layout.width
            ops: editor.panelOps
        }

        // The block card has the format shortcuts: in the panels around it the keys are the fields' own.
        FocusScope {
            id: blockScope
            width: layout.width
            height: card.height
            PmCard {
                id: card
                width: editor.width
                padding: 12

                Column {
                    width: card.width - 24
                    spacing: 8

                    Row {
                        id: formatBar
                        objectName: "article-format-bar"
                        width: parent.width
                        spacing: 2
                        Accessible.role: Accessible.ToolBar
                        Accessible.name: "Format"
                        ToolButton { objectName: "article-bold"; icon: "format_bold"; tooltip: "Bold (Ctrl+B)"; onTapped: editor.editorState.mark("**") }
                        ToolButton { objectName: "article-italic"; icon: "format_italic"; tooltip: "Italic (Ctrl+I)"; onTapped: editor.editorState.mark("*") }
                        ToolButton { objectName: "article-code"; icon: "format_code"; tooltip: "Code (Ctrl+E)"; onTapped: editor.editorState.mark("`") }
                        ToolButton { objectName: "article-link"; icon: "link"; tooltip: "Link (Ctrl+K)"; onTapped: editor.openLink() }
                        EmojiButton { objectName: "article-characters"; size: 36 }
                        Item { width: formatBar.width - 6 * 36 - 10; height: 1 }
                        ToolButton {
                            id: compactAdd
                            objectName: "article-add-after"
                            icon: "add_box"
                            tooltip: "Add a block after this one"
                            onTapped: compactMenu.opened ? compactMenu.close() : compactMenu.open()
                            ArticleMenu {
                                id: compactMenu
                                y: compactAdd.height
                                Repeater {
                                    model: editor.addableKinds
                                    delegate: ArticleMenuItem {
                                        required property var modelData
                                        objectName: "article-add-after-" + modelData.name
                                        text: modelData.label
                                        iconName: modelData.icon
                                        onTriggered: editor.editorState.addBlock(modelData.name, "")
                                    }
                                }
                            }
                        }
                    }
                    Rectangle { width: parent.width; height: 1; color: PmColors.divider }

                    PmText {
                        objectName: "article-empty"
                        visible: editor.editorState.rows.count === 0
                        width: parent.width
                        text: "Your article is empty. Add a paragraph, a heading or a photo to start."
                        color: PmColors.inkMuted
                        wrapMode: Text.WordWrap
                    }

                    Item {
                        width: parent.width
                        height: blockList.height
                        Column {
                            id: blockList
                            objectName: "article-blocks"
                            width: parent.width
                            Repeater {
                                id: rowsRepeater
                                model: editor.editorState.rows
                                delegate: ArticleBlockRow {
                                    width: blockList.width
                                    editorState: editor.editorState
                                    mediaBody: editor.mediaBody
                                    opacity: rowDrag.from === rowIndex ? 0.5 : 1
                                    onDragStarted: (from, sceneY) => rowDrag.start(from, sceneY)
                                    onDragMoved: (sceneY) => rowDrag.moveTo(sceneY)
                                    onDragEnded: (dropped) => rowDrag.end(dropped)
                                }
                            }
                        }
                        // A row picked up by its handle: the line shows the gap it will land in.
                        QtObject {
                            id: rowDrag
                            property int from: -1
                            // The gap before row `slot` (the row count: after the last).
                            property int slot: -1
                            function slotAt(sceneY) {
                                const count = rowsRepeater.count
                                for (let i = 0; i < count; ++i) {
                                    const item = rowsRepeater.itemAt(i)
                                    if (item && sceneY < item.mapToItem(null, 0, item.height / 2).y)
                                        return i
                                }
                                return count
                            }
                            // Where the pointer is: the page scrolling under a still pointer moves the gap.
                            property real sceneY: 0
                            function start(index, y) {
                                from = index
                                sceneY = y
                                slot = slotAt(y)
                            }
                            function moveTo(y) {
                                if (from < 0)
                                    return
                                sceneY = y
                                slot = slotAt(y)
                            }
                            // How far a tick scrolls: nothing away from the page's edges, more the nearer
                            // the pointer is to the edge (and past it), downwards positive.
                            readonly property real edgeBand: 56
                            readonly property real fastestStep: 18
                            function scrollStep() {
                                const page = editor.scroller
                                if (!page || page.height <= 0)
                                    return 0
                                const top = page.mapToItem(null, 0, 0).y
                                const band = Math.min(edgeBand, page.height / 4)
                                const below = sceneY - (top + page.height - band)
                                const above = top + band - sceneY
                                if (below > 0)
                                    return Math.ceil(fastestStep * Math.min(1, below / band))
                                if (above > 0)
                                    return -Math.ceil(fastestStep * Math.min(1, above / band))
                                return 0
                            }
                            function scrollTick() {
                                const page = editor.scroller
                                const step = scrollStep()
                                if (step === 0)
                                    return
                                const first = page.originY
                                const last = first + Math.max(0, page.contentHeight - page.height)
                                const next = Math.max(first, Math.min(last, page.contentY + step))
                                if (next === page.contentY)
                                    return
                                page.contentY = next
                                slot = slotAt(sceneY)
                            }
                            function end(dropped) {
                                const was = from, gap = slot
                                from = -1
                                slot = -1
                                // The block leaves its place first: a gap below it is one place higher then.
                                if (dropped && was >= 0 && gap >= 0 && gap !== was && gap !== was + 1)
                                    editor.editorState.reorder(was, gap > was ? gap - 1 : gap)
                            }
                        }
                        // While a row is held near the page's top or bottom edge the page scrolls
                        // steadily, and stops at its ends.
                        Timer {
                            objectName: "article-drag-scroll"
                            interval: 16
                            repeat: true
                            running: rowDrag.from >= 0 && editor.scroller !== null
                            onTriggered: rowDrag.scrollTick()
                        }
                        Rectangle {
                            objectName: "article-drop-line"
                            visible: rowDrag.from >= 0 && rowDrag.slot >= 0 && rowDrag.slot !== rowDrag.from && rowDrag.slot !== rowDrag.from + 1
                            width: parent.width
                            height: 2
                            radius: 1
                            color: PmColors.accent
                            y: {
                                if (!visible)
                                    return 0
                                const item = rowsRepeater.itemAt(Math.min(rowDrag.slot, rowsRepeater.count - 1))
                                return item ? (rowDrag.slot < rowsRepeater.count ? item.y : item.y + item.height) - 1 : 0
                            }
                        }
                    }

                    PillButton {
                        id: addButton
                        objectName: "article-add-block"
                        label: "Add block"
                        icon: "add"
                        onPressed: bottomMenu.opened ? bottomMenu.close() : bottomMenu.open()
                        ArticleMenu {
                            id: bottomMenu
                            y: addButton.height
                            Repeater {
                                model: editor.addableKinds
                                delegate: ArticleMenuItem {
                                    required property var modelData
                                    objectName: "article-add-end-" + modelData.name
                                    text: modelData.label
                                    iconName: modelData.icon
                                    onTriggered: editor.editorState.addBlock(modelData.name, "end")
                                }
                            }
                        }
                    }
                }
            }
        }

        ArticleFilesPanel {
            visible: editor.panelOps !== null
            width: layout.width
            ops: editor.panelOps
            onAddFilesAsked: editor.addFilesAsked()
        }
    }
}
