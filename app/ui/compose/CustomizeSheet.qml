import QtQuick
import QtQuick.Controls as C
import QtQuick.Dialogs as D
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Shell
import Pelmora.Compose

// The copy of the post one account gets: its own words, title and content warning, the attachments it
// carries, its visibility, the network's options and, for YouTube, the video's thumbnail. Save writes what
// differs from the main post; Cancel changes nothing. Every rule lives in CustomizeSheetModel.
ShellDialog {
    id: sheet
    objectName: "customize-sheet"
    property bool compact: false
    // Where relative media paths lie.
    property url mediaFolder
    readonly property CustomizeSheetModel model: CustomizeSheetModel {
        id: custom
        composer: AppState.composer
        previews: AppState.composerPreviews
        accountOperations: AppState.accountOperations
        mediaImport: AppState.mediaImport
        files: AppState.composerFiles
    }

    function openFor(accountId) {
        if (custom.open(accountId))
            open()
    }

    maximumWidth: 620
    maximumHeight: 820
    sheet: compact
    keepsOpen: custom.holdsTyping

    Row {
        width: parent.width
        spacing: 12
        PlatformTile {
            platformId: custom.networkId
            size: 36
            width: 36
            height: 36
            anchors.verticalCenter: parent.verticalCenter
        }
        Column {
            width: parent.width - 36 - tier.width - 24
            anchors.verticalCenter: parent.verticalCenter
            PmText {
                objectName: "customize-heading"
                width: parent.width
                text: custom.heading
                textStyle: PmThemeX.text.titleLarge
                elide: Text.ElideRight
            }
            PmText {
                width: parent.width
                text: custom.accountLine
                textStyle: PmThemeX.text.bodySmall
                color: PmColors.inkFaint
                elide: Text.ElideRight
            }
        }
        TierBadge {
            id: tier
            tier: custom.tier
            small: true
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    PmText {
        width: parent.width
        text: custom.intro
        textStyle: PmThemeX.text.bodySmall
        color: PmColors.inkMuted
        wrapMode: Text.WordWrap
    }

    Column {
        visible: custom.showsTitle
        width: parent.width
        spacing: 4
        PmText { text: "Title"; textStyle: PmThemeX.text.labelLarge }
        C.TextField {
            id: customTitleField
            objectName: "customize-title"
            width: parent.width
            text: custom.postTitle
            onTextEdited: custom.postTitle = text
            EmojiTargetField { field: customTitleField; onTextInserted: (text) => custom.postTitle = text }
        }
        PmText {
            visible: custom.titleCounter !== ""
            anchors.right: parent.right
            text: custom.titleCounter
            textStyle: PmThemeX.mono
            color: PmColors.inkFaint
        }
    }

    Column {
        width: parent.width
        spacing: 4
        Item {
            width: parent.width
            height: customizeCharacters.height
            PmText { anchors.verticalCenter: parent.verticalCenter; text: "Text"; textStyle: PmThemeX.text.labelLarge }
            EmojiButton { id: customizeCharacters; objectName: "customize-characters"; anchors.right: parent.right; size: 38 }
        }
        FontMetrics { id: lineMetrics; font: textField.font }
        Item {
            width: parent.width
            // Five lines high, growing to twelve.
            height: Math.min(Math.max(textField.implicitHeight, 5 * lineMetrics.lineSpacing + textField.topPadding + textField.bottomPadding),
                             12 * lineMetrics.lineSpacing + textField.topPadding + textField.bottomPadding)
            C.ScrollView {
                anchors.fill: parent
                C.TextArea {
                    id: textField
                    objectName: "customize-text"
                    wrapMode: TextEdit.Wrap
                    rightPadding: 36
                    text: custom.text
                    onTextChanged: if (text !== custom.text) custom.text = text
                    EmojiTargetField { field: textField; defaultTarget: true }
                }
            }
            CharRing {
                objectName: "customize-ring"
                anchors { right: parent.right; bottom: parent.bottom; margins: 8 }
                used: custom.count
                limit: custom.limit
                alwaysShowCount: true
            }
        }
    }

    Column {
        visible: custom.showsContentWarning
        width: parent.width
        spacing: 4
        PmText { text: "Content warning"; textStyle: PmThemeX.text.labelLarge }
        Row {
            width: parent.width
            spacing: 8
            PmIcon {
                name: "warning"
                size: 16
                color: PmColors.warning
                anchors.verticalCenter: parent.verticalCenter
            }
            C.TextField {
                id: customWarningField
                objectName: "customize-content-warning"
                width: parent.width - 24
                text: custom.contentWarning
                onTextEdited: custom.contentWarning = text
                EmojiTargetField { field: customWarningField; onTextInserted: (text) => custom.contentWarning = text }
            }
        }
    }

    Column {
        visible: custom.media.length > 0
        width: parent.width
        spacing: 8
        PmText { text: "Media to include"; textStyle: PmThemeX.text.titleSmall }
        Flow {
            width: parent.width
            spacing: 8
            Repeater {
                model: custom.media
                Item {
                    required property var modelData
                    objectName: "customize-media-" + modelData.id
                    width: 72
                    height: 72
                    Accessible.role: Accessible.CheckBox
                    Accessible.checked: modelData.included
                    Accessible.onPressAction: custom.toggleMedia(modelData.id)
                    MediaThumb {
                        anchors.fill: parent
                        size: 72
                        view: modelData.view
                        mediaFolder: sheet.mediaFolder
                        opacity: modelData.included ? 1 : 0.35
                    }
                    Rectangle {
                        anchors { right: parent.right; top: parent.top; margins: 4 }
                        width: 20
                        height: 20
                        radius: 10
                        color: modelData.included ? PmColors.accent : "transparent"
                        border.color: modelData.included ? PmColors.accent : "white"
                        border.width: 2
                        PmIcon {
                            anchors.centerIn: parent
                            visible: modelData.included
                            name: "check"
                            size: 11
                            color: "white"
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: custom.toggleMedia(modelData.id)
                    }
                }
            }
        }
    }

    Column {
        width: parent.width
        spacing: 4
        PmText { text: "Visibility"; textStyle: PmThemeX.text.labelLarge }
        C.ComboBox {
            objectName: "customize-visibility"
            width: Math.min(parent.width, 320)
            model: custom.visibilityLabels
            currentIndex: custom.visibilityIndex
            onActivated: (index) => custom.visibilityIndex = index
        }
    }


    // The network's options for this post.
    component OptionRow: Column {
        id: optionRow
        property var row: ({})
        width: parent ? parent.width : 0
        spacing: 4
        objectName: "customize-option-" + (row.key || "")

        PmSwitchField {
            visible: optionRow.row.kind === "toggle"
            width: parent.width
            label: optionRow.row.label || ""
            value: optionRow.row.checked === true
            onChanged: (value) => custom.setToggle(optionRow.row.key, value)
        }
        PmText {
            visible: optionRow.row.kind !== "toggle"
            width: parent.width
            text: optionRow.row.label || ""
            textStyle: PmThemeX.text.labelLarge
            elide: Text.ElideRight
        }
        C.ComboBox {
            visible: optionRow.row.kind === "choice"
            width: Math.min(parent.width, 360)
            model: optionRow.row.choices || []
            currentIndex: optionRow.row.choiceIndex || 0
            onActivated: (index) => custom.setChoice(optionRow.row.key, index)
        }
        C.TextField {
            id: optionTextField
            objectName: "customize-option-field-" + (optionRow.row.key || "")
            visible: optionRow.row.kind === "text" || optionRow.row.kind === "number"
            width: parent.width
            text: optionRow.row.text || ""
            placeholderText: optionRow.row.placeholder || ""
            inputMethodHints: optionRow.row.kind === "number" ? Qt.ImhDigitsOnly : Qt.ImhNone
            onTextEdited: custom.setOptionText(optionRow.row.key, text)
            EmojiTargetField {
                field: optionRow.row.kind === "text" ? optionTextField : null
                onTextInserted: (text) => custom.setOptionText(optionRow.row.key, text)
            }
        }
        Flow {
            visible: optionRow.row.kind === "mediaSelection" && (optionRow.row.media || []).length > 0
            width: parent.width
            spacing: 8
            Repeater {
                model: optionRow.row.kind === "mediaSelection" ? optionRow.row.media : []
                Item {
                    required property var modelData
                    width: 72
                    height: 72
                    Accessible.role: Accessible.CheckBox
                    Accessible.name: modelData.name
                    Accessible.checked: modelData.chosen
                    MediaThumb {
                        anchors.fill: parent
                        size: 72
                        view: modelData.view
                        mediaFolder: sheet.mediaFolder
                        opacity: modelData.chosen ? 0.55 : 1
                    }
                    PmIcon {
                        anchors.centerIn: parent
                        visible: modelData.chosen
                        name: "visibility_off"
                        size: 22
                        color: PmColors.accent
                    }
                    Rectangle {
                        visible: !modelData.chosen
                        anchors { right: parent.right; top: parent.top; margins: 4 }
                        width: 20; height: 20; radius: 10
                        color: "transparent"
                        border.color: "white"
                        border.width: 2
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: custom.toggleOptionMedia(optionRow.row.key, modelData.id)
                    }
                }
            }
        }
        PmText {
            visible: optionRow.row.kind === "mediaSelection" && (optionRow.row.media || []).length === 0
            width: parent.width
            text: optionRow.row.emptyLine || ""
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.inkMuted
            wrapMode: Text.WordWrap
        }
        PmText {
            visible: (optionRow.row.help || "") !== "" && optionRow.row.kind !== "toggle"
            width: parent.width
            text: optionRow.row.help || ""
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.inkMuted
            wrapMode: Text.WordWrap
            maximumLineCount: 3
            elide: Text.ElideRight
        }
        PmText {
            visible: (optionRow.row.help || "") !== "" && optionRow.row.kind === "toggle"
            width: parent.width
            text: optionRow.row.help || ""
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.inkMuted
            wrapMode: Text.WordWrap
        }
        Row {
            visible: (optionRow.row.note || "") !== ""
            width: parent.width
            spacing: 6
            PmIcon { name: "info"; size: 12; color: PmColors.inkMuted; anchors.verticalCenter: parent.verticalCenter }
            PmText {
                width: parent.width - 18
                text: optionRow.row.note || ""
                textStyle: PmThemeX.text.bodySmall
                color: PmColors.inkMuted
                wrapMode: Text.WordWrap
            }
        }
    }

    Column {
        objectName: "customize-options"
        visible: custom.optionsShown
        width: parent.width
        spacing: 12
        PmText { text: custom.optionsHeading; textStyle: PmThemeX.text.titleSmall }
        // The rows stay while the person types: the repeaters count the options, the rows read their values.
        Repeater {
            model: custom.mainOptionCount
            OptionRow {
                required property int index
                row: custom.mainOptions[index] || ({})
            }
        }
        Item {
            objectName: "customize-more-options"
            visible: custom.moreOptionCount > 0
            width: moreRow.implicitWidth
            height: moreRow.implicitHeight
            Accessible.role: Accessible.Button
            Accessible.name: custom.moreLabel
            Row {
                id: moreRow
                spacing: 6
                PmIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: custom.showMore ? "expand_less" : "expand_more"
                    size: 14
                    color: PmColors.accent
                }
                PmText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: custom.moreLabel
                    textStyle: PmThemeX.text.labelLarge
                    color: PmColors.accent
                    weight: 700
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: custom.flipShowMore()
            }
        }
        Column {
            width: parent.width
            spacing: 12
            visible: custom.showMore
            clip: true
            Repeater {
                model: custom.showMore ? custom.moreOptionCount : 0
                OptionRow {
                    required property int index
                    row: custom.moreOptions[index] || ({})
                }
            }
        }
        Row {
            objectName: "customize-remember"
            visible: custom.rememberShown
            width: parent.width
            spacing: 8
            C.CheckBox {
                id: rememberBox
                checked: custom.remember
                onToggled: custom.remember = checked
            }
            Column {
                width: parent.width - rememberBox.width - 8
                anchors.verticalCenter: parent.verticalCenter
                PmText {
                    width: parent.width
                    text: custom.rememberTitle
                    textStyle: PmThemeX.text.bodyMedium
                    wrapMode: Text.WordWrap
                }
                PmText {
                    width: parent.width
                    text: custom.rememberLine
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.inkMuted
                    wrapMode: Text.WordWrap
                }
            }
        }
    }

    // YouTube only: the video's own thumbnail.
    Column {
        objectName: "customize-thumbnail"
        visible: custom.thumbnailShown
        width: parent.width
        spacing: 8
        PmText { text: "Thumbnail"; textStyle: PmThemeX.text.titleSmall }
        PmText {
            width: parent.width
            text: "Your own picture for the video, instead of a frame YouTube picks: JPEG or PNG, 1280 x 720 and under 2 MB is what YouTube asks for. It needs a verified channel; if YouTube refuses it, the video still goes and PELMORA says why."
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.inkMuted
            wrapMode: Text.WordWrap
        }
        Row {
            width: parent.width
            spacing: 12
            MediaThumb {
                visible: custom.thumbnail.view !== undefined
                width: 128
                height: 72
                size: 128
                view: custom.thumbnail.view
                mediaFolder: sheet.mediaFolder
            }
            Column {
                visible: custom.thumbnail.line !== undefined
                anchors.verticalCenter: parent.verticalCenter
                PmText { text: custom.thumbnail.line || ""; textStyle: PmThemeX.text.bodySmall }
                PmText {
                    objectName: "customize-thumbnail-remove"
                    text: "Remove"
                    textStyle: PmThemeX.text.labelLarge
                    color: PmColors.accent
                    weight: 700
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: custom.removeThumbnail() }
                }
            }
            C.Button {
                objectName: "customize-thumbnail-pick"
                anchors.verticalCenter: parent.verticalCenter
                text: custom.thumbnail.view !== undefined ? "Change" : "Choose thumbnail"
                onClicked: thumbnailPicker.active = true
            }
        }
    }
    Loader {
        id: thumbnailPicker
        active: false
        onLoaded: item.open()
        sourceComponent: Component {
            D.FileDialog {
                title: "Choose the video's thumbnail"
                nameFilters: ["Pictures (*.jpg *.jpeg *.png)"]
                onAccepted: {
                    const picked = selectedFile
                    thumbnailPicker.active = false
                    custom.pickThumbnail(picked).then(function(toast) {
                        if (toast !== "" && sheet.visible)
                            PmToasts.show(sheet.contentItem, toast, toast.startsWith("Could not") ? "error" : "info")
                    })
                }
                onRejected: thumbnailPicker.active = false
            }
        }
    }

    PmText {
        objectName: "customize-save-error"
        visible: custom.saveError !== ""
        width: parent.width
        text: custom.saveError
        textStyle: PmThemeX.text.bodySmall
        color: PmColors.danger
        wrapMode: Text.WordWrap
    }

    Rectangle { width: parent.width; height: 1; color: PmColors.divider }

    Item {
        width: parent.width
        height: footer.height
        PmText {
            objectName: "customize-reset"
            visible: custom.resetShown
            anchors.verticalCenter: parent.verticalCenter
            text: "Reset"
            textStyle: PmThemeX.text.labelLarge
            weight: 700
            color: PmColors.inkMuted
            padding: 8
            Accessible.role: Accessible.Button
            Accessible.name: text
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    custom.reset()
                    sheet.close()
                }
            }
        }
        Row {
            id: footer
            anchors.right: parent.right
            spacing: 8
            PmText {
                objectName: "customize-cancel"
                anchors.verticalCenter: parent.verticalCenter
                text: "Cancel"
                textStyle: PmThemeX.text.labelLarge
                weight: 700
                color: PmColors.inkMuted
                padding: 8
                Accessible.role: Accessible.Button
                Accessible.name: text
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: sheet.close()
                }
            }
            PrimaryAction {
                objectName: "customize-save"
                label: "Save"
                compact: true
                busy: custom.saving
                onTapped: custom.save().then(function(done) { if (done) sheet.close() })
            }
        }
    }
}
