import QtQuick
import QtQuick.Controls as C
import QtQuick.Dialogs as D
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// The font picker: built-in, imported, downloaded and device fonts in one list, and the public font list
// when downloads are on. Everything it shows and decides is the model's; this only lays it out.
PmSheet {
    id: sheet
    objectName: "font-picker-sheet"
    readonly property FontPickerSheetModel model: FontPickerSheetModel { id: picker }
    property var fonts: null
    property var settings: null
    /// The choice made (a map of its font and custom font); not emitted on Cancel or dismissal.
    signal picked(var choice)

    /// Opens the picker on `current` (a choice map) for the network's look, under `title`.
    function openFor(current, networkId, title) {
        picker.openFrom(sheet.fonts, sheet.settings, current, networkId, title)
        open()
    }

    readonly property size frame: parent ? picker.sheetSize(compact, parent.width, parent.height) : Qt.size(560, 760)
    maximumWidth: 560
    maximumHeight: 760
    width: frame.width
    height: frame.height
    onClosed: picker.dismiss()

    Connections {
        target: picker
        function onChosen() { sheet.picked(picker.chosenMap()) }
        function onClosed() { sheet.close() }
        function onToastRequested(text, icon) {
            PmToasts.show(sheet.contentItem, text, icon === "error" ? "error" : icon === "check" ? "check" : "info")
        }
        function onConsentAsked(text) { consent.body = text; consent.open() }
        function onLargeDownloadAsked(title, text) { large.title = title; large.body = text; large.open() }
        function onLicenceShown(title, text) { licence.title = title; licence.body = text; licence.open() }
        function onWeightsAsked(title, weights) { weightsDialog.title = title; weightsDialog.offered = weights; weightsDialog.ticked = []; weightsDialog.open() }
    }

    PmText {
        width: parent.width
        text: picker.title
        textStyle: PmThemeX.text.headlineSmall
    }
    PmText {
        width: parent.width
        text: picker.intro
        textStyle: PmThemeX.text.bodySmall
        color: PmColors.inkMuted
        wrapMode: Text.WordWrap
    }
    Row {
        width: parent.width
        spacing: 8
        C.TextField {
            id: searchField
            objectName: "font-picker-search"
            width: parent.width - importButton.width - 8
            placeholderText: "Search fonts"
            onTextChanged: picker.search = text
        }
        C.Button {
            id: importButton
            objectName: "font-picker-import"
            text: picker.importing ? "Importing…" : (sheet.compact ? "Import…" : "Import a font file…")
            enabled: !picker.importing
            onClicked: fileDialog.open()
        }
    }
    PmText {
        objectName: "font-picker-notice"
        width: parent.width
        visible: picker.notice.length > 0
        text: picker.notice
        textStyle: PmThemeX.text.bodySmall
        wrapMode: Text.WordWrap
    }
    C.Button {
        objectName: "font-picker-find-more"
        visible: picker.showFindMore
        text: picker.findMoreLabel
        onClicked: picker.pressFindMore()
    }
    PmText {
        visible: picker.rows.length === 0
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: picker.noMatchText
    }
    ListView {
        id: list
        objectName: "font-picker-list"
        visible: picker.rows.length > 0
        width: parent.width
        // The list takes the room the sheet has left under the rows above it.
        height: Math.max(120, sheet.bodyView.height - y)
        clip: true
        model: picker.rows
        onMovingChanged: picker.scrolling = moving
        delegate: Item {
            required property var modelData
            required property int index
            Component.onCompleted: if (modelData.kind === "catalog") picker.rowShown(modelData.id)
            Component.onDestruction: if (modelData.kind === "catalog") picker.rowGone(modelData.id)
            width: list.width
            height: modelData.kind === "catalogStatus" ? status.implicitHeight + 12 : 56

            PmText {
                visible: modelData.kind === "header"
                anchors.verticalCenter: parent.verticalCenter
                text: modelData.name
                textStyle: PmThemeX.text.titleSmall
                color: PmColors.inkMuted
            }
            Column {
                id: status
                visible: modelData.kind === "catalogStatus"
                width: parent.width
                spacing: 4
                PmText {
                    width: parent.width
                    text: "Free fonts from Fontsource, with open licences. Choose one to download it."
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.inkFaint
                    wrapMode: Text.WordWrap
                }
                PmText { visible: picker.loadingCatalog; text: "Getting the font list…" }
                Column {
                    visible: picker.catalogProblem.length > 0
                    width: parent.width
                    spacing: 8
                    PmText {
                        width: parent.width
                        text: picker.catalogProblem
                        color: PmColors.warning
                        wrapMode: Text.WordWrap
                        elide: Text.ElideNone
                    }
                    C.Button { text: "Try again"; enabled: !picker.loadingCatalog; onClicked: picker.retryCatalog() }
                }
                Row {
                    visible: picker.catalogLoaded
                    spacing: 8
                    C.ComboBox { model: picker.categoryLabels; displayText: picker.categoryLabel; onActivated: (i) => picker.chooseCategory(i) }
                    C.ComboBox { model: picker.scriptLabels; displayText: picker.scriptLabel; onActivated: (i) => picker.chooseScript(i) }
                }
                PmText { visible: picker.noCatalogMatches; text: "No font in the list matches." }
            }
            Rectangle {
                visible: modelData.kind !== "header" && modelData.kind !== "catalogStatus"
                anchors.fill: parent
                radius: PmThemeX.squareCorners ? 0 : 10
                color: modelData.selected ? PmColors.accentSoft : "transparent"
                Accessible.role: Accessible.Button
                Accessible.name: modelData.accessibleName !== undefined ? modelData.accessibleName : modelData.name
                Accessible.checked: modelData.selected
                Column {
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 64
                    PmText {
                        width: parent.width
                        text: modelData.name
                        font.family: modelData.family
                        font.pixelSize: 20
                        elide: Text.ElideRight
                    }
                    PmText {
                        visible: modelData.subtitle.length > 0
                        width: parent.width
                        text: modelData.subtitle
                        textStyle: PmThemeX.text.bodySmall
                        color: PmColors.inkFaint
                        elide: Text.ElideRight
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: !modelData.busy
                    onClicked: picker.choose(index)
                }
                C.ToolButton {
                    id: menuButton
                    visible: modelData.kind === "downloaded" && !modelData.busy
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "⋮"
                    C.ToolTip.text: "More about " + modelData.name
                    C.ToolTip.visible: hovered
                    onClicked: rowMenu.open()
                    C.Menu {
                        id: rowMenu
                        Repeater {
                            model: modelData.menu !== undefined ? modelData.menu : []
                            C.MenuItem {
                                required property string modelData
                                text: modelData
                                onTriggered: {
                                    const id = menuButton.parent.parent.modelData.id
                                    if (modelData === "Add more weights…") picker.addWeights(id)
                                    else if (modelData === "Licence") picker.showLicence(id)
                                    else picker.removeDownloaded(id)
                                }
                            }
                        }
                    }
                }
                C.BusyIndicator {
                    visible: modelData.kind === "downloaded" && modelData.busy
                    running: visible
                    width: 20
                    height: 20
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                }
                C.ToolButton {
                    visible: modelData.kind === "catalog" && modelData.busy
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "×"
                    C.ToolTip.text: "Stop downloading"
                    C.ToolTip.visible: hovered
                    onClicked: picker.stopDownload(modelData.id)
                }
            }
        }
    }
    pinned: Column {
        width: parent ? parent.width : 0
        spacing: 12
        Rectangle { width: parent.width; height: 1; color: PmColors.border }
        C.Button {
            objectName: "font-picker-cancel"
            anchors.right: parent.right
            text: "Cancel"
            onClicked: picker.dismiss()
        }
    }

    D.FileDialog {
        id: fileDialog
        title: "Import a font file"
        nameFilters: picker.importFilters
        onAccepted: picker.importFile(selectedFile)
    }
    C.Dialog {
        id: consent
        parent: C.Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(520, parent ? parent.width - 48 : 520)
        property string body
        title: "Find more fonts?"
        modal: true
        contentItem: PmText { text: consent.body; wrapMode: Text.WordWrap; elide: Text.ElideNone }
        footer: C.DialogButtonBox {
            C.Button { text: "Not now"; C.DialogButtonBox.buttonRole: C.DialogButtonBox.RejectRole }
            C.Button { text: "Allow"; highlighted: true; C.DialogButtonBox.buttonRole: C.DialogButtonBox.AcceptRole }
        }
        onAccepted: picker.answerConsent(true)
        onRejected: picker.answerConsent(false)
    }
    C.Dialog {
        id: large
        parent: C.Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(520, parent ? parent.width - 48 : 520)
        property string body
        modal: true
        contentItem: PmText { text: large.body; wrapMode: Text.WordWrap; elide: Text.ElideNone }
        footer: C.DialogButtonBox {
            C.Button { text: "Cancel"; C.DialogButtonBox.buttonRole: C.DialogButtonBox.RejectRole }
            C.Button { text: "Download"; highlighted: true; C.DialogButtonBox.buttonRole: C.DialogButtonBox.AcceptRole }
        }
        onAccepted: picker.answerLarge(true)
        onRejected: picker.answerLarge(false)
    }
    C.Dialog {
        id: licence
        parent: C.Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(520, parent ? parent.width - 48 : 520)
        property string body
        modal: true
        contentItem: C.ScrollView {
            implicitWidth: 480
            implicitHeight: 360
            C.TextArea { text: licence.body; readOnly: true; selectByMouse: true; wrapMode: TextEdit.Wrap }
        }
        standardButtons: C.Dialog.Close
    }
    C.Dialog {
        id: weightsDialog
        parent: C.Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(520, parent ? parent.width - 48 : 520)
        property var offered: []
        property var ticked: []
        modal: true
        contentItem: Column {
            width: 320
            Repeater {
                model: weightsDialog.offered
                C.CheckBox {
                    required property var modelData
                    text: String(modelData)
                    onToggled: {
                        const next = weightsDialog.ticked.filter(w => w !== modelData)
                        if (checked) next.push(modelData)
                        weightsDialog.ticked = next
                    }
                }
            }
        }
        footer: C.DialogButtonBox {
            C.Button { text: "Cancel"; C.DialogButtonBox.buttonRole: C.DialogButtonBox.RejectRole }
            C.Button {
                text: "Download"
                highlighted: true
                enabled: weightsDialog.ticked.length > 0
                C.DialogButtonBox.buttonRole: C.DialogButtonBox.AcceptRole
            }
        }
        onAccepted: picker.answerWeights(ticked)
        onRejected: picker.answerWeights([])
    }
}
