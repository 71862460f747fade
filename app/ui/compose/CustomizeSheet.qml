import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Shell
import Pelmora.Compose

// The copy of the post one account gets: its own words, title and content warning, the attachments it
// carries and its visibility. Save writes what differs from the main post; Cancel changes nothing.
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
            objectName: "customize-title"
            width: parent.width
            text: custom.postTitle
            onTextEdited: custom.postTitle = text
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
        PmText { text: "Text"; textStyle: PmThemeX.text.labelLarge }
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
                objectName: "customize-content-warning"
                width: parent.width - 24
                text: custom.contentWarning
                onTextEdited: custom.contentWarning = text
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
                onTapped: {
                    custom.save()
                    sheet.close()
                }
            }
        }
    }
}
