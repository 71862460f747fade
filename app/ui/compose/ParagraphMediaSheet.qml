import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell
import Pelmora.Compose

// "Link paragraphs to media": one box per paragraph of the main text; the open box offers every photo and
// video of the post, and a tap links or unlinks it at once. Closing in any way keeps the links.
ShellDialog {
    id: sheet
    objectName: "paragraph-media-sheet"
    property ParagraphMediaModel model
    property bool compact: false
    // Where relative media paths lie.
    property url mediaFolder: model ? model.mediaFolder : ""

    title: model ? model.title : ""
    closeButton: true
    maximumWidth: 640
    maximumHeight: 820
    sheet: compact
    onClosed: if (model) model.closed()

    PmText {
        width: parent.width
        text: sheet.model ? sheet.model.explanation : ""
        textStyle: PmThemeX.text.bodySmall
        color: PmColors.inkMuted
        wrapMode: Text.WordWrap
    }

    PmText {
        objectName: "paragraph-media-hint"
        visible: sheet.model !== null && !sheet.model.hasBoxes
        width: parent.width
        text: sheet.model ? sheet.model.hint : ""
        color: PmColors.inkMuted
        wrapMode: Text.WordWrap
    }

    Column {
        width: parent.width
        spacing: 12
        visible: sheet.model !== null && sheet.model.hasBoxes
        Repeater {
            model: sheet.model ? sheet.model.boxes : []
            delegate: Rectangle {
                id: box
                required property var modelData
                objectName: modelData.key
                width: parent.width
                height: boxColumn.implicitHeight + 24
                radius: PmThemeX.radius(10)
                color: modelData.open ? PmColors.accentSoft : PmColors.well
                border.width: 1
                border.color: modelData.open ? PmColors.accent : PmColors.border

                Column {
                    id: boxColumn
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 8
                    Row {
                        width: parent.width
                        spacing: 8
                        PmText {
                            text: box.modelData.number
                            textStyle: PmThemeX.mono
                            size: 12
                            color: PmColors.inkMuted
                        }
                        PmText {
                            width: parent.width - 8 - 34 - 4 - 24
                            text: box.modelData.text
                            wrapMode: Text.WordWrap
                            maximumLineCount: 3
                        }
                        ToolButton {
                            objectName: box.modelData.linkKey
                            size: 34
                            icon: box.modelData.icon
                            tooltip: box.modelData.tooltip
                            active: box.modelData.active
                            badge: box.modelData.badge
                            onTapped: sheet.model.toggleOpen(box.modelData.index)
                        }
                    }
                    Flow {
                        visible: !box.modelData.open && box.modelData.linked.length > 0
                        width: parent.width
                        spacing: 4
                        Repeater {
                            model: box.modelData.linked
                            delegate: MediaThumb {
                                required property var modelData
                                size: 44
                                view: modelData
                                mediaFolder: sheet.mediaFolder
                            }
                        }
                    }
                    PmText {
                        visible: box.modelData.open
                        width: parent.width
                        text: "Click the photos and videos this paragraph is about."
                        textStyle: PmThemeX.text.bodySmall
                    }
                    Flow {
                        visible: box.modelData.open
                        width: parent.width
                        spacing: 8
                        Repeater {
                            model: box.modelData.picks
                            delegate: Rectangle {
                                id: tile
                                required property var modelData
                                objectName: modelData.key
                                width: 72 + 8
                                height: 72 + 8
                                radius: PmThemeX.radius(10)
                                color: "transparent"
                                border.width: 2
                                border.color: modelData.selected ? PmColors.accent : "transparent"
                                Behavior on border.color { ColorAnimation { duration: PmThemeX.reduceMotion ? 0 : 140 } }
                                Accessible.role: Accessible.Button
                                Accessible.name: modelData.accessibleName
                                Accessible.checkable: true
                                Accessible.checked: modelData.selected
                                Accessible.onPressAction: sheet.model.pick(box.modelData.index, modelData.mediaId)
                                MediaThumb {
                                    x: 4
                                    y: 4
                                    size: 72
                                    view: tile.modelData.view
                                    mediaFolder: sheet.mediaFolder
                                    opacity: tile.modelData.dimmed ? 0.55 : 1
                                }
                                Rectangle {
                                    visible: tile.modelData.selected
                                    anchors { right: parent.right; top: parent.top; margins: 4 }
                                    width: 20
                                    height: 20
                                    radius: PmThemeX.squareCorners ? 0 : 10
                                    color: PmColors.accentFill
                                    PmIcon { anchors.centerIn: parent; name: "check"; size: 14; color: "white" }
                                }
                                Rectangle {
                                    visible: tile.modelData.chip !== ""
                                    anchors { left: parent.left; bottom: parent.bottom; margins: 4 }
                                    width: chipText.implicitWidth + 10
                                    height: 18
                                    radius: PmThemeX.squareCorners ? 0 : 6
                                    color: Qt.rgba(0, 0, 0, 0.62)
                                    PmText { id: chipText; anchors.centerIn: parent; text: tile.modelData.chip; color: "white"; size: 10; weight: 700 }
                                }
                                MouseArea {
                                    anchors.fill: parent
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: sheet.model.pick(box.modelData.index, tile.modelData.mediaId)
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    pinned: Row {
        width: parent ? parent.width : 0
        layoutDirection: Qt.RightToLeft
        spacing: 8
        PrimaryAction {
            objectName: "paragraph-media-done"
            label: "Done"
            compact: true
            onTapped: sheet.close()
        }
        PmText {
            objectName: "paragraph-media-clear"
            visible: sheet.model !== null && sheet.model.clearShown
            anchors.verticalCenter: parent.verticalCenter
            text: "Remove all links"
            textStyle: PmThemeX.text.labelLarge
            weight: 700
            color: PmColors.inkMuted
            padding: 8
            Accessible.role: Accessible.Button
            Accessible.name: text
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: sheet.model.clearAll()
            }
        }
    }
}
