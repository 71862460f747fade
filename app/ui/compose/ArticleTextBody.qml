import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// The body of a text block (paragraph, heading, quote, list, code), of a divider and of a block made by a
// newer version. Its fields hold the block's inline markup; every change goes to the editor's operations.
Column {
    id: body
    required property ArticleEditorState editorState
    required property string blockId
    required property string kind
    required property string markup
    required property string name
    required property int level
    required property bool ordered
    required property string citation
    required property string language
    required property string hint
    /// Called with the block's main field once it exists, so that the editor can put the caret in it.
    property var registerField: null

    spacing: 4

    Loader {
        width: body.width
        sourceComponent: body.kind === "paragraph" ? paragraphBody
            : body.kind === "heading" ? headingBody
            : body.kind === "quote" ? quoteBody
            : body.kind === "list" ? listBody
            : body.kind === "code" ? codeBody
            : body.kind === "divider" ? dividerBody
            : unknownBody
    }

    Component {
        id: paragraphBody
        ArticleMarkupField {
                    editorState: body.editorState; blockId: body.blockId; markup: body.markup; blockName: body.name; hint: body.hint; registerField: body.registerField
            objectName: "article-field-" + body.blockId
            placeholderText: body.hint
            font.pixelSize: 17 * PmThemeX.textFactor
        }
    }

    Component {
        id: headingBody
        Row {
            spacing: 8
            C.ToolButton {
                id: levelButton
                objectName: "article-level-" + body.blockId
                anchors.verticalCenter: parent.verticalCenter
                text: "H" + body.level
                font.family: PmThemeX.mono.family
                font.pixelSize: 12 * PmThemeX.textFactor
                font.weight: Font.DemiBold
                C.ToolTip.visible: hovered
                C.ToolTip.text: "Heading level"
                Accessible.name: "Heading level " + body.level
                onClicked: levelMenu.open()
                C.Menu {
                    id: levelMenu
                    y: levelButton.height
                    Repeater {
                        model: [{ level: 2, label: "Heading" }, { level: 3, label: "Subheading" }, { level: 4, label: "Small heading" }]
                        delegate: C.MenuItem {
                            required property var modelData
                            objectName: "article-level-" + body.blockId + "-" + modelData.level
                            text: modelData.label
                            checkable: true
                            checked: modelData.level === body.level
                            onTriggered: body.editorState.setLevel(body.blockId, modelData.level)
                        }
                    }
                }
            }
            ArticleMarkupField {
                    editorState: body.editorState; blockId: body.blockId; markup: body.markup; blockName: body.name; hint: body.hint; registerField: body.registerField
                objectName: "article-field-" + body.blockId
                width: body.width - levelButton.width - 8
                singleLine: true
                placeholderText: "Heading"
                font.pixelSize: (body.level <= 2 ? 24 : body.level === 3 ? 22 : 16) * PmThemeX.textFactor
                font.weight: Font.Bold
            }
        }
    }

    Component {
        id: quoteBody
        Row {
            spacing: 12
            Rectangle { width: 3; height: quoteColumn.height; color: PmColors.accent }
            Column {
                id: quoteColumn
                width: body.width - 15
                ArticleMarkupField {
                    editorState: body.editorState; blockId: body.blockId; markup: body.markup; blockName: body.name; hint: body.hint; registerField: body.registerField
                    objectName: "article-field-" + body.blockId
                    width: parent.width
                    placeholderText: "Quote"
                    font.pixelSize: 17 * PmThemeX.textFactor
                    font.italic: true
                }
                ArticleSideField {
                    editorState: body.editorState; blockId: body.blockId
                    objectName: "article-citation-" + body.blockId
                    width: parent.width
                    fieldName: "citation"
                    value: body.citation
                    label: "Who said it (optional)"
                }
            }
        }
    }

    Component {
        id: listBody
        Row {
            spacing: 8
            ToolButton {
                objectName: "article-list-kind-" + body.blockId
                size: 32
                icon: body.ordered ? "list_numbered" : "list_bulleted"
                tooltip: body.ordered ? "Numbered list (click for bullets)" : "Bulleted list (click for numbers)"
                onTapped: body.editorState.toggleList(body.blockId)
            }
            ArticleMarkupField {
                    editorState: body.editorState; blockId: body.blockId; markup: body.markup; blockName: body.name; hint: body.hint; registerField: body.registerField
                objectName: "article-field-" + body.blockId
                width: body.width - 40
                placeholderText: "One item per line"
                font.pixelSize: 17 * PmThemeX.textFactor
            }
        }
    }

    Component {
        id: codeBody
        Column {
            spacing: 4
            PmWell {
                width: body.width
                padding: 8
                ArticleMarkupField {
                    editorState: body.editorState; blockId: body.blockId; markup: body.markup; blockName: body.name; hint: body.hint; registerField: body.registerField
                    id: codeField
                    objectName: "article-field-" + body.blockId
                    width: body.width - 16
                    placeholderText: "Code"
                    plain: true
                    font.family: PmThemeX.mono.family
                    font.pixelSize: 13.5 * PmThemeX.textFactor
                    FontMetrics { id: codeMetrics; font: codeField.font }
                    height: Math.max(implicitHeight, 2 * codeMetrics.lineSpacing + topPadding + bottomPadding)
                }
            }
            ArticleSideField {
                    editorState: body.editorState; blockId: body.blockId
                objectName: "article-language-" + body.blockId
                fieldName: "language"
                value: body.language
                label: "Language (optional, for example python)"
                font.family: PmThemeX.mono.family
                font.pixelSize: 13 * PmThemeX.textFactor
            }
        }
    }

    Component {
        id: dividerBody
        Item {
            height: 32
            Accessible.role: Accessible.Separator
            Accessible.name: "Divider"
            Rectangle { anchors.verticalCenter: parent.verticalCenter; width: parent.width; height: 1; color: PmColors.border }
            Rectangle {
                anchors.centerIn: parent
                width: dividerLabel.implicitWidth + 16
                height: dividerLabel.implicitHeight
                color: PmColors.surface
                PmText { id: dividerLabel; anchors.centerIn: parent; text: "Divider"; textStyle: PmThemeX.text.labelSmall; color: PmColors.inkFaint }
            }
        }
    }

    Component {
        id: unknownBody
        PmText {
            text: "A block made by a newer PELMORA. It is kept, but not sent until PELMORA is updated."
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.inkMuted
            wrapMode: Text.WordWrap
        }
    }
}
