import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// What one account gets of the article: how many blocks go, what its format changes or leaves out, the
// text the renderer sends, and a chooser that leaves blocks (or the cover) out of this account's version.
// A target that gets no article shows the one-line note of what it gets instead.
Column {
    id: section
    objectName: "article-preview-" + accountId
    property alias composer: preview.composer
    property alias previews: preview.previews
    property alias accountId: preview.accountId
    property bool chooserOpen: false
    property bool contentShown: false
    readonly property ArticlePreviewSectionModel model: ArticlePreviewSectionModel { id: preview }

    width: parent ? parent.width : 400
    spacing: 6

    PmText {
        objectName: "article-preview-note"
        visible: !preview.hasArticle && preview.note !== ""
        width: parent.width
        text: preview.note
        color: PmColors.inkMuted
        wrapMode: Text.WordWrap
    }

    Column {
        visible: preview.hasArticle
        width: parent.width
        spacing: 6

        Flow {
            width: parent.width
            spacing: 6
            PmIcon { name: "file_lines"; size: 18; color: PmColors.inkMuted }
            PmText { objectName: "article-preview-header"; text: preview.header; textStyle: PmThemeX.text.labelLarge }
            StatusPill {
                visible: preview.leftOutCount === 0 && preview.changedCount === 0
                small: true
                tone: "success"
                icon: "check"
                label: "Goes out whole"
            }
            StatusPill {
                visible: preview.leftOutCount > 0
                small: true
                tone: "warning"
                label: preview.leftOutCount + " left out"
            }
            StatusPill {
                visible: preview.changedCount > 0
                small: true
                tone: "info"
                label: preview.changedCount + " changed"
            }
        }

        Repeater {
            model: preview.lines
            delegate: Row {
                required property var modelData
                width: section.width
                spacing: 6
                PmIcon {
                    name: modelData.changed ? "swap_vert" : "remove"
                    size: 14
                    color: modelData.changed ? PmColors.info : PmColors.warning
                }
                PmText {
                    width: parent.width - 20
                    text: "<b>" + modelData.label + ".</b> " + modelData.message
                    textFormat: Text.StyledText
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.inkMuted
                    wrapMode: Text.WordWrap
                }
            }
        }

        Flow {
            width: parent.width
            spacing: 6
            PillButton {
                objectName: "article-preview-content-toggle"
                label: section.contentShown ? "Hide what is sent" : "Show what is sent"
                icon: "file_lines"
                onPressed: section.contentShown = !section.contentShown
            }
            PillButton {
                objectName: "article-preview-choose"
                visible: preview.chooserOffered
                label: section.chooserOpen ? "Done" : preview.chooserLabel
                icon: section.chooserOpen ? "expand_less" : "done_all"
                onPressed: section.chooserOpen = !section.chooserOpen
            }
            PillButton {
                objectName: "article-preview-everything"
                visible: preview.everythingOffered
                label: "Everything"
                onPressed: preview.includeEverything()
            }
        }

        Rectangle {
            visible: section.contentShown
            width: parent.width
            height: Math.min(contentText.implicitHeight + 16, 320)
            radius: PmThemeX.radius(8)
            color: PmColors.well
            clip: true
            Flickable {
                anchors { fill: parent; margins: 8 }
                contentHeight: contentText.implicitHeight
                C.ScrollBar.vertical: C.ScrollBar {}
                TextEdit {
                    id: contentText
                    objectName: "article-preview-content"
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    textFormat: TextEdit.PlainText
                    text: preview.content
                    font.family: PmThemeX.mono.family
                    font.pixelSize: 12
                    // Exactly the characters sent: no ligature may turn "<!--" into an arrow.
                    font.preferShaping: false
                    color: PmColors.ink
                }
            }
        }

        Repeater {
            model: section.chooserOpen ? preview.rows : []
            delegate: Item {
                id: row
                required property var modelData
                width: section.width
                height: 32
                activeFocusOnTab: true
                Accessible.role: Accessible.CheckBox
                Accessible.checked: modelData.included
                Accessible.name: modelData.accessibleName
                Keys.onSpacePressed: preview.toggle(modelData.id)
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    C.CheckBox {
                        checked: row.modelData.included
                        onToggled: preview.toggle(row.modelData.id)
                        focusPolicy: Qt.NoFocus
                    }
                    PmText {
                        width: row.width - 100
                        text: row.modelData.label
                        elide: Text.ElideRight
                        font.strikeout: !row.modelData.included
                        color: row.modelData.included ? PmColors.ink : PmColors.inkFaint
                    }
                    PmIcon {
                        visible: row.modelData.flag !== ""
                        name: row.modelData.flag === "warning" ? "warning" : "info"
                        size: 16
                        color: row.modelData.flag === "warning" ? PmColors.warning : PmColors.info
                        C.ToolTip.visible: flagMouse.containsMouse
                        C.ToolTip.text: row.modelData.tooltip
                        MouseArea { id: flagMouse; anchors.fill: parent; hoverEnabled: true }
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    z: -1
                    onClicked: preview.toggle(row.modelData.id)
                }
            }
        }
    }
}
