import QtQuick
import QtQuick.Controls as C
import QtQuick.Dialogs as D
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell
import Pelmora.Compose

// The track details of one sound file: twelve tag fields, the cover and the text template with its
// preview. What is typed stays here until Save; Cancel and closing in any other way drop it.
ShellDialog {
    id: sheet
    objectName: "track-details-sheet"
    property bool compact: false
    property url mediaFolder
    property alias composer: details.composer
    property alias settings: details.settings
    property alias files: details.files
    readonly property TrackDetailsSheetModel model: TrackDetailsSheetModel { id: details }

    function openFor(mediaId) {
        details.open(mediaId)
        open()
    }
    // Without the data folder a relative path names no file: the album tile shows.
    function fileUrl(path) {
        return path === "" ? "" : PmPostCards.fileAddress(path, sheet.mediaFolder)
    }

    title: details.heading
    closeButton: true
    maximumWidth: 640
    maximumHeight: 820
    sheet: compact
    onClosed: details.dismiss()

    Connections {
        target: details
        function onCloseRequested() { sheet.close() }
        function onToastRequested(text, icon) { PmToasts.show(sheet.contentItem, text, icon) }
    }

    component TrackField: Column {
        id: fieldBox
        property string detail
        property int maxLines: 1
        readonly property var info: details.fields[detail] || ({})
        readonly property bool multiLine: maxLines > 1
        spacing: 2
        function refresh() {
            const input = multiLine ? area : line
            const text = (details.fields[detail] || ({})).text || ""
            if (input.text !== text)
                input.text = text
            input.deselect()
        }
        Component.onCompleted: refresh()
        Connections {
            target: details
            function onTextsReset() { fieldBox.refresh() }
        }
        PmText {
            text: fieldBox.info.label || ""
            textStyle: PmThemeX.text.labelSmall
            color: PmColors.inkMuted
        }
        C.TextField {
            id: line
            objectName: fieldBox.info.key || ""
            visible: !fieldBox.multiLine
            width: parent.width
            inputMethodHints: fieldBox.info.number ? Qt.ImhDigitsOnly : Qt.ImhNone
            onTextEdited: details.setFieldText(fieldBox.detail, text)
        }
        C.TextArea {
            id: area
            objectName: fieldBox.multiLine ? (fieldBox.info.key || "") : ""
            visible: fieldBox.multiLine
            width: parent.width
            wrapMode: TextEdit.Wrap
            height: Math.min(Math.max(implicitHeight, 3 * lineMetrics.lineSpacing + topPadding + bottomPadding),
                             fieldBox.maxLines * lineMetrics.lineSpacing + topPadding + bottomPadding)
            onTextChanged: if (fieldBox.multiLine) details.setFieldText(fieldBox.detail, text)
            FontMetrics { id: lineMetrics; font: area.font }
        }
        EmojiTargetField {
            field: fieldBox.info.number ? null : (fieldBox.multiLine ? area : line)
            defaultTarget: fieldBox.detail === "title"
            onTextInserted: (text) => details.setFieldText(fieldBox.detail, text)
        }
        Row {
            visible: (fieldBox.info.help || "") !== ""
            spacing: 4
            PmText {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, fieldBox.width - 32)
                elide: Text.ElideRight
                text: fieldBox.info.help || ""
                textStyle: PmThemeX.text.labelSmall
                color: PmColors.inkMuted
            }
            ToolButton {
                objectName: (fieldBox.info.key || "") + "-undo"
                visible: fieldBox.info.edited || false
                icon: "refresh"
                size: 24
                tooltip: fieldBox.info.undoTooltip || ""
                onTapped: details.restoreField(fieldBox.detail)
            }
        }
    }

    PmText {
        objectName: "track-file"
        visible: details.fileLabel !== ""
        width: parent.width
        elide: Text.ElideRight
        text: details.fileLabel
        textStyle: PmThemeX.text.labelLarge
    }
    PmText {
        width: parent.width
        text: details.intro
        textStyle: PmThemeX.text.bodySmall
        color: PmColors.inkMuted
        wrapMode: Text.WordWrap
    }

    Row {
        spacing: 16
        Rectangle {
            width: 88
            height: 88
            radius: PmThemeX.radius(8)
            color: PmColors.well
            clip: true
            PmIcon {
                anchors.centerIn: parent
                visible: cover.status !== Image.Ready
                name: "graphic_eq"
                size: 32
                color: PmColors.inkMuted
            }
            Image {
                id: cover
                objectName: "track-cover"
                anchors.fill: parent
                fillMode: Image.PreserveAspectCrop
                sourceSize.width: 176
                asynchronous: true
                source: sheet.fileUrl(details.coverPath)
            }
        }
        Column {
            spacing: 6
            PmText { text: "Cover"; textStyle: PmThemeX.text.labelLarge }
            PmText {
                objectName: "track-cover-status"
                text: details.coverStatus
                textStyle: PmThemeX.text.labelSmall
                color: PmColors.inkMuted
            }
            Flow {
                width: sheet.availableWidth - 104
                spacing: 8
                PillButton {
                    objectName: "track-cover-pick"
                    label: "Choose a picture"
                    onPressed: coverPicker.active = true
                }
                PillButton {
                    objectName: "track-cover-file"
                    visible: details.canUseFileCover
                    label: "Use the file's cover"
                    onPressed: details.useFileCover()
                }
                PillButton {
                    objectName: "track-cover-remove"
                    visible: details.canRemoveCover
                    label: "Remove"
                    onPressed: details.removeCover()
                }
            }
        }
    }

    Row {
        width: parent.width
        spacing: 4
        TrackField { width: parent.width - trackCharacters.width - 4; detail: "title" }
        EmojiButton { id: trackCharacters; objectName: "track-characters"; anchors.bottom: parent.bottom; size: 38 }
    }
    TrackField { width: parent.width; detail: "artist" }
    Row {
        width: parent.width
        spacing: 12
        TrackField { width: (parent.width - 12) / 2; detail: "album" }
        TrackField { width: (parent.width - 12) / 2; detail: "albumArtist" }
    }
    Row {
        width: parent.width
        spacing: 12
        TrackField { width: (parent.width - 12) / 3; detail: "year" }
        TrackField { width: (parent.width - 12) * 2 / 3; detail: "genre" }
    }
    Row {
        width: parent.width
        spacing: 12
        TrackField { width: (parent.width - 24) / 3; detail: "trackNumber" }
        TrackField { width: (parent.width - 24) / 3; detail: "trackTotal" }
        TrackField { width: (parent.width - 24) / 3; detail: "discNumber" }
    }
    TrackField { width: parent.width; detail: "composer" }
    TrackField { width: parent.width; detail: "comment"; maxLines: 4 }
    TrackField { width: parent.width; detail: "lyrics"; maxLines: 8 }

    SectionHeader { width: parent.width; title: "Post text from the details" }
    Column {
        width: parent.width
        spacing: 2
        PmText { text: "Template"; textStyle: PmThemeX.text.labelSmall; color: PmColors.inkMuted }
        Row {
            width: parent.width
            spacing: 4
            C.TextField {
                id: templateField
                objectName: "track-template"
                width: parent.width - (templateUndo.visible ? templateUndo.width + 4 : 0)
                font.family: PmThemeX.monoStyle(undefined, 13).family
                font.pixelSize: 13
                onTextEdited: details.setTemplateText(text)
                Component.onCompleted: text = details.templateText
                Connections {
                    target: details
                    function onTextsReset() {
                        if (templateField.text !== details.templateText)
                            templateField.text = details.templateText
                    }
                }
            }
            ToolButton {
                id: templateUndo
                objectName: "track-template-undo"
                anchors.verticalCenter: parent.verticalCenter
                visible: details.templateEdited
                icon: "refresh"
                size: 28
                tooltip: "Back to the standard template"
                onTapped: details.restoreTemplate()
            }
        }
        PmText {
            width: parent.width
            maximumLineCount: 2
            wrapMode: Text.WordWrap
            text: details.templateHelp
            textStyle: PmThemeX.text.labelSmall
            color: PmColors.inkMuted
        }
    }
    Rectangle {
        objectName: "track-preview"
        width: parent.width
        height: previewText.implicitHeight + 24
        radius: PmThemeX.radius(8)
        color: "transparent"
        border.width: 1
        border.color: PmColors.border
        PmText {
            id: previewText
            x: 12
            y: 12
            width: parent.width - 24
            wrapMode: Text.WordWrap
            text: details.preview !== "" ? details.preview : "Fill in a title or an artist to see the text"
            color: details.preview !== "" ? PmColors.ink : PmColors.inkMuted
        }
    }

    // The divider and the buttons stay in view below the scrolling body.
    pinned: Column {
        width: parent ? parent.width : 0
        spacing: 12
        Rectangle { width: parent.width; height: 1; color: PmColors.border }
        Flow {
            width: parent.width
            layoutDirection: Qt.RightToLeft
            spacing: 8
            PrimaryAction {
                objectName: "track-save"
                label: "Save"
                compact: true
                onTapped: details.save(false)
            }
            PillButton {
                objectName: "track-save-as-text"
                visible: details.canSaveAsText
                label: "Save and use as the text"
                onPressed: details.save(true)
            }
            PillButton {
                objectName: "track-cancel"
                label: "Cancel"
                onPressed: sheet.close()
            }
            PillButton {
                objectName: "track-reset"
                visible: details.canReset
                label: "Reset to the file's tags"
                onPressed: details.resetAll()
            }
        }
    }

    // Made when it is first needed.
    Loader {
        id: coverPicker
        active: false
        onLoaded: item.open()
        sourceComponent: Component {
            D.FileDialog {
                title: "Choose a cover picture"
                currentFolder: details.coverFolder
                nameFilters: ["Pictures (*.jpg *.jpeg *.png)"]
                onAccepted: { details.pickCover(selectedFile); coverPicker.active = false }
                onRejected: coverPicker.active = false
            }
        }
    }
}
