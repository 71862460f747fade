import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell
import Pelmora.Compose

// Makes a thread from a document: the import (AppState.documentImport) reads the file off the interface's
// thread while this shows its progress, then the parts it cut, the document's warnings and "Make a
// thread". Nothing is posted: the parts go into the composer. Cancel, Escape or leaving the screen drops
// the read, and pictures already stored for the thread are deleted again.
ShellDialog {
    id: dialog
    objectName: "document-import-dialog"
    property var importer: null
    property bool compact: false
    // The question before the thread takes the place of what the composer holds; empty: none to ask.
    property string replacing: ""
    // The thread is being made: the pictures are stored.
    property bool making: false
    signal made(string toast)

    maximumWidth: 620
    sheet: compact
    dismissibleOutside: false
    onClosed: {
        if (importer && !making)
            importer.cancel()
        replacing = ""
    }

    Connections {
        target: dialog.importer
        function onThreadMade(toast) {
            dialog.making = false
            dialog.made(toast)
            dialog.close()
        }
    }

    function confirm() {
        if (!importer || !importer.canConfirm)
            return
        if (replacing === "") {
            const question = importer.replaceQuestion()
            if (question !== "") {
                replacing = question
                return
            }
        }
        making = true
        importer.makeThread()
    }

    component Notice: Row {
        property string icon
        property color tint
        property string text
        width: parent ? parent.width : 0
        spacing: 10
        PmIcon { name: parent.icon; size: 18; color: parent.tint }
        PmText { width: parent.width - 28; text: parent.text; wrapMode: Text.WordWrap; textStyle: PmThemeX.text.bodySmall }
    }

    PmText {
        objectName: "document-import-title"
        width: parent.width
        text: "Make a thread from " + (dialog.importer ? dialog.importer.fileName : "")
        textStyle: PmThemeX.text.titleLarge
        maximumLineCount: 2
        elide: Text.ElideRight
        wrapMode: Text.Wrap
    }

    Notice {
        objectName: "document-import-error"
        visible: dialog.importer && dialog.importer.error !== ""
        icon: "error"
        tint: PmColors.danger
        text: dialog.importer ? dialog.importer.error : ""
    }

    Column {
        objectName: "document-import-progress"
        visible: dialog.importer && dialog.importer.reading
        width: parent.width
        spacing: 8
        C.ProgressBar {
            width: parent.width
            indeterminate: !dialog.importer || dialog.importer.pageCount === 0
            value: dialog.importer && dialog.importer.pageCount > 0 ? dialog.importer.pagesRead / dialog.importer.pageCount : 0
        }
        PmText { text: dialog.importer ? dialog.importer.progressText : ""; color: PmColors.inkMuted }
    }

    Column {
        objectName: "document-import-read"
        visible: dialog.importer && dialog.importer.summary !== "" && dialog.replacing === ""
        width: parent.width
        spacing: 10
        PmText {
            objectName: "document-import-summary"
            width: parent.width
            text: dialog.importer ? dialog.importer.summary : ""
            textStyle: PmThemeX.text.titleMedium
        }
        PmText {
            width: parent.width
            text: "Nothing is posted: the parts go into the composer, where you can edit them first."
            color: PmColors.inkMuted
            wrapMode: Text.WordWrap
        }
        Repeater {
            model: dialog.importer ? dialog.importer.warnings : []
            delegate: Notice {
                required property string modelData
                icon: "info"
                tint: PmColors.warning
                text: modelData
            }
        }
        // A view of its own that makes only the parts in sight: a book cuts into thousands of them.
        ListView {
            id: partsView
            objectName: "document-import-parts"
            width: parent.width
            height: Math.min(contentHeight, 460)
            clip: true
            spacing: 10
            boundsBehavior: Flickable.StopAtBounds
            reuseItems: true
            model: dialog.importer ? dialog.importer.partList : null
            delegate: PmWell {
                id: well
                required property string title
                required property string characters
                required property string text
                required property var images
                required property int index
                objectName: "document-import-part-" + index
                width: ListView.view.width
                Column {
                    width: parent.width
                    spacing: 6
                    Item {
                        width: parent.width
                        height: partTitle.implicitHeight
                        PmText { id: partTitle; text: well.title; textStyle: PmThemeX.text.labelLarge }
                        PmText { anchors.right: parent.right; text: well.characters; textStyle: PmThemeX.mono; color: PmColors.inkMuted }
                    }
                    PmText { width: parent.width; text: well.text; maximumLineCount: 6; elide: Text.ElideRight; wrapMode: Text.Wrap }
                    Flow {
                        width: parent.width
                        spacing: 6
                        visible: well.images.length > 0
                        Repeater {
                            model: well.images
                            delegate: Image {
                                required property var modelData
                                width: 64
                                height: 64
                                fillMode: Image.PreserveAspectCrop
                                sourceSize: Qt.size(128, 128)
                                source: modelData.source
                                asynchronous: true
                                ToolTipArea { anchors.fill: parent; text: parent.modelData.alt }
                            }
                        }
                    }
                }
            }
        }
    }

    Column {
        objectName: "document-import-replace"
        visible: dialog.replacing !== ""
        width: parent.width
        spacing: 8
        PmText { text: "Replace the post you are writing?"; textStyle: PmThemeX.text.titleMedium }
        PmText { width: parent.width; text: dialog.replacing; wrapMode: Text.WordWrap; color: PmColors.inkMuted }
    }

    pinned: Row {
        anchors.right: parent ? parent.right : undefined
        spacing: 8
        PmText {
            objectName: "document-import-cancel"
            anchors.verticalCenter: parent.verticalCenter
            text: "Cancel"
            textStyle: PmThemeX.text.labelLarge
            weight: 700
            color: PmColors.inkMuted
            padding: 8
            Accessible.role: Accessible.Button
            Accessible.name: text
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: { dialog.making = false; dialog.close() } }
        }
        PrimaryAction {
            objectName: "document-import-confirm"
            label: dialog.replacing !== "" ? "Replace" : "Make a thread"
            compact: true
            busy: dialog.making
            actionable: dialog.importer !== null && dialog.importer.canConfirm
            onTapped: dialog.confirm()
        }
    }
}
