import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Accounts

// The one view for Markdown help: blocks laid out with the application's Markdown style, as tall as its
// content. Links starting with "#" go to anchor() when handlesAnchors is set; others open a guide or an
// address.
MarkdownView {
    id: view
    property bool small: false
    property bool selectable: false
    property bool handlesAnchors: false
    signal anchor(string anchor)

    readonly property var bodyStyle: small ? PmThemeX.text.bodySmall : PmThemeX.text.bodyMedium
    readonly property color bodyColor: small ? PmColors.inkMuted : PmColors.ink
    readonly property real blockSpacing: small ? 8 : 12
    readonly property real listIndent: 22

    implicitHeight: column.implicitHeight
    implicitWidth: 320
    codeFamily: PmThemeX.mono.family
    codeColor: PmColors.ink
    codeBackground: PmColors.well
    codePixelSize: (small ? 11.5 : 12.5) * PmThemeX.textFactor
    linkColor: PmColors.accent

    function follow(link) {
        const found = view.activateLink(link, view.handlesAnchors)
        if (found !== "")
            view.anchor(found)
    }

    function headingStyle(level) {
        return level <= 1 ? PmThemeX.text.headlineSmall
             : level === 2 ? PmThemeX.text.titleLarge
             : level === 3 ? PmThemeX.text.titleMedium : PmThemeX.text.titleSmall
    }

    // Rich text of one block in a text style; line height by CSS, which the editable text honours.
    component Inline: TextEdit {
        id: inline
        property var textStyle: view.bodyStyle
        property string html
        property real lineFactor: 1.55
        property bool bold: false
        width: parent ? parent.width : 0
        readOnly: true
        selectByMouse: view.selectable
        persistentSelection: false
        activeFocusOnPress: view.selectable
        textFormat: TextEdit.RichText
        wrapMode: TextEdit.Wrap
        color: view.bodyColor
        selectionColor: PmColors.accentSoft
        selectedTextColor: PmColors.ink
        font.family: textStyle.family
        font.pixelSize: textStyle.size * PmThemeX.textFactor
        font.weight: bold ? 700 : textStyle.weight
        font.letterSpacing: textStyle.letterSpacing
        text: "<div style=\"line-height:" + Math.round(lineFactor * 100) + "%;\">" + html + "</div>"
        onLinkActivated: link => view.follow(link)
        HoverHandler {
            cursorShape: inline.hoveredLink !== "" ? Qt.PointingHandCursor : (view.selectable ? Qt.IBeamCursor : Qt.ArrowCursor)
        }
    }

    Column {
        id: column
        width: view.width
        spacing: view.blockSpacing

        Repeater {
            model: view.blocks
            Loader {
                required property var modelData
                required property int index
                width: column.width
                sourceComponent: modelData.kind === "heading" ? heading
                               : modelData.kind === "listItem" ? listItem
                               : modelData.kind === "code" ? codeBlock
                               : modelData.kind === "quote" ? quote
                               : modelData.kind === "table" ? table
                               : modelData.kind === "rule" ? rule : paragraph
                property var block: modelData
                property bool first: index === 0
            }
        }

        Component {
            id: paragraph
            Item {
                objectName: "markdown-paragraph"
                width: parent ? parent.width : 0
                implicitHeight: text.implicitHeight
                Inline {
                    id: text
                    x: parent.parent.block.depth * view.listIndent
                    width: parent.width - x
                    html: parent.parent.block.html
                }
            }
        }

        Component {
            id: heading
            Item {
                objectName: "markdown-heading"
                readonly property var block: parent ? parent.block : ({ level: 1, html: "" })
                readonly property real above: block.level <= 1 ? 12 : (block.level === 2 ? 16 : 12)
                readonly property real below: block.level <= 2 ? 4 : 0
                readonly property real topGap: parent && parent.first ? 0 : Math.max(0, above - view.blockSpacing)
                width: parent ? parent.width : 0
                implicitHeight: topGap + text.implicitHeight + below
                Inline {
                    id: text
                    y: parent.topGap
                    textStyle: view.headingStyle(parent.block.level)
                    lineFactor: 1.25
                    color: PmColors.ink
                    html: parent.block.html
                }
            }
        }

        Component {
            id: listItem
            Item {
                objectName: "markdown-list-item"
                readonly property var block: parent ? parent.block : ({ depth: 1, marker: "", html: "" })
                width: parent ? parent.width : 0
                implicitHeight: text.implicitHeight
                PmText {
                    id: marker
                    x: (parent.block.depth - 1) * view.listIndent
                    width: view.listIndent
                    anchors.baseline: text.baseline
                    text: parent.block.marker
                    textStyle: view.bodyStyle
                    color: view.bodyColor
                    elide: Text.ElideNone
                }
                Inline {
                    id: text
                    x: parent.block.depth * view.listIndent
                    width: parent.width - x
                    html: parent.block.html
                }
            }
        }

        Component {
            id: codeBlock
            Rectangle {
                objectName: "markdown-code"
                width: parent ? parent.width : 0
                implicitHeight: code.implicitHeight + 24
                color: PmColors.well
                radius: PmThemeX.radius(10)
                border.width: 1
                border.color: PmColors.border
                TextEdit {
                    id: code
                    x: 12
                    y: 12
                    width: parent.width - 24
                    readOnly: true
                    selectByMouse: view.selectable
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.WrapAnywhere
                    text: parent.parent ? parent.parent.block.code : ""
                    color: PmColors.ink
                    selectionColor: PmColors.accentSoft
                    font.family: PmThemeX.mono.family
                    font.pixelSize: view.codePixelSize
                }
            }
        }

        Component {
            id: quote
            Rectangle {
                objectName: "markdown-quote"
                width: parent ? parent.width : 0
                implicitHeight: text.implicitHeight + 16
                color: PmColors.well
                radius: PmThemeX.radius(10)
                clip: true
                Rectangle {
                    width: 3
                    height: parent.height
                    color: PmColors.accent
                }
                Inline {
                    id: text
                    x: 12
                    y: 8
                    width: parent.width - 24
                    color: PmColors.inkMuted
                    html: parent.parent ? parent.parent.block.html : ""
                }
            }
        }

        Component {
            id: table
            Rectangle {
                id: tableBox
                objectName: "markdown-table"
                readonly property var block: parent ? parent.block : ({ rows: [], headRows: 0 })
                readonly property int columns: block.rows.length > 0 ? block.rows[0].length : 1
                width: parent ? parent.width : 0
                implicitHeight: rowsColumn.implicitHeight
                color: "transparent"
                border.width: 1
                border.color: PmColors.divider
                Column {
                    id: rowsColumn
                    width: parent.width
                    Repeater {
                        model: tableBox.block.rows
                        Item {
                            id: rowItem
                            required property var modelData
                            required property int index
                            readonly property bool head: index < tableBox.block.headRows
                            property real rowHeight: 0
                            width: rowsColumn.width
                            height: rowHeight
                            function measure() {
                                let h = 0
                                for (let i = 0; i < cells.count; ++i) {
                                    const cell = cells.itemAt(i)
                                    if (cell)
                                        h = Math.max(h, cell.contentHeight)
                                }
                                rowHeight = h
                            }
                            Row {
                                Repeater {
                                    id: cells
                                    model: rowItem.modelData
                                    Rectangle {
                                        required property var modelData
                                        required property int index
                                        readonly property real contentHeight: cellText.implicitHeight + 12
                                        onContentHeightChanged: rowItem.measure()
                                        width: rowItem.width / tableBox.columns
                                        height: rowItem.height
                                        color: "transparent"
                                        border.width: 1
                                        border.color: PmColors.divider
                                        Inline {
                                            id: cellText
                                            x: 8
                                            y: 6
                                            width: parent.width - 16
                                            bold: rowItem.head
                                            html: parent.modelData
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        Component {
            id: rule
            Item {
                objectName: "markdown-rule"
                width: parent ? parent.width : 0
                implicitHeight: 1
                Rectangle {
                    width: parent.width
                    height: 1
                    color: PmColors.divider
                }
            }
        }
    }

}
