import QtQuick
import QtQuick.Controls as C
import QtQuick.Layouts
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Settings
import Pelmora.Accounts as Acc
import Pelmora.Shell as Shell

// One media host slot: the kind cards, the chosen kind's form and its buttons. MediaHostEditorState
// decides and keeps the typed values; this lays out.
Item {
    id: editor
    property string slot: "main"
    readonly property string prefix: "media-host-" + slot
    readonly property real inset: PmThemeX.denseLayout ? 12 : 16
    readonly property alias controller: ctl

    objectName: "media-host-editor-" + slot
    implicitHeight: content.implicitHeight + 2 * inset

    MediaHostEditorState {
        id: ctl
        settings: AppState.settings
        operations: AppState.mediaHostSetup
        refreshTick: AppState.refreshTick
        slot: editor.slot
    }

    // While the stored values are read only the indicator shows; the cards keep their place meanwhile,
    // so the page below does not move when they appear.
    PmSpinner {
        visible: !ctl.loaded
        x: 20
        y: editor.inset
    }

    Column {
        id: content
        opacity: ctl.loaded ? 1 : 0
        enabled: ctl.loaded
        x: 20
        y: editor.inset
        width: editor.width - 40
        spacing: 12

        ResponsiveGrid {
            width: parent.width
            minTileWidth: 230
            maxColumns: 4
            spacing: 12
            Repeater {
                model: ctl.kinds
                delegate: Rectangle {
                    id: card
                    required property var modelData
                    readonly property bool selected: ctl.chosen === modelData.id
                    objectName: editor.prefix + "-card-" + modelData.id
                    height: cardColumn.implicitHeight + 24
                    radius: PmThemeX.radius(12)
                    color: selected ? PmColors.accentSoft : PmColors.surface
                    border.width: selected ? 2 : 1
                    border.color: selected ? PmColors.accent : PmColors.border
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: modelData.label
                    Accessible.checked: selected
                    Column {
                        id: cardColumn
                        x: 12
                        y: 12
                        width: card.width - 24
                        spacing: 8
                        PmText {
                            width: parent.width
                            text: card.modelData.label
                            textStyle: PmThemeX.text.titleSmall
                            color: PmColors.ink
                            wrapMode: Text.WordWrap
                        }
                        Flow {
                            width: parent.width
                            spacing: 6
                            Repeater {
                                model: card.modelData.pills
                                delegate: StatusPill {
                                    required property var modelData
                                    small: true
                                    label: modelData.label
                                    tone: modelData.tone
                                }
                            }
                        }
                        PmText {
                            width: parent.width
                            text: card.modelData.description
                            textStyle: PmThemeX.text.bodySmall
                            color: PmColors.inkMuted
                            wrapMode: Text.WordWrap
                            maximumLineCount: 3
                            elide: Text.ElideRight
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: ctl.choose(card.modelData.id)
                    }
                }
            }
        }

        PmText {
            objectName: editor.prefix + "-outside-warning"
            visible: ctl.formShown && ctl.outsideService
            width: parent.width
            text: "Files go to a service you do not control. Do not use it for anything private."
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.warning
            wrapMode: Text.WordWrap
        }

        Repeater {
            model: ctl.fields
            delegate: Column {
                id: fieldBlock
                required property var modelData
                readonly property bool hidden: modelData.secret && ctl.revealed.indexOf(modelData.key) < 0
                width: content.width
                spacing: 6
                PmText {
                    text: fieldBlock.modelData.label
                    textStyle: PmThemeX.text.labelLarge
                    color: PmColors.ink
                }
                Item {
                    width: parent.width
                    height: input.implicitHeight
                    PmIcon {
                        id: keyMark
                        visible: fieldBlock.modelData.secret
                        anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                        width: visible ? 18 : 0
                        name: "key"
                        size: 16
                        color: PmColors.inkMuted
                    }
                    C.TextField {
                        id: input
                        objectName: editor.prefix + "-field-" + fieldBlock.modelData.key
                        anchors { left: keyMark.right; leftMargin: keyMark.visible ? 8 : 0; right: eye.left; rightMargin: eye.visible ? 4 : 0 }
                        anchors.verticalCenter: parent.verticalCenter
                        placeholderText: fieldBlock.modelData.example
                        echoMode: fieldBlock.hidden ? TextInput.Password : TextInput.Normal
                        passwordCharacter: "\u2022"
                        color: PmColors.ink
                        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                            | (fieldBlock.hidden ? Qt.ImhSensitiveData | Qt.ImhHiddenText : Qt.ImhNone)
                        Component.onCompleted: text = fieldBlock.modelData.text
                        onTextChanged: ctl.setText(fieldBlock.modelData.key, text)
                    }
                    ToolButton {
                        id: eye
                        objectName: editor.prefix + "-eye-" + fieldBlock.modelData.key
                        visible: fieldBlock.modelData.secret
                        width: visible ? 36 : 0
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        icon: fieldBlock.hidden ? "visibility" : "lock"
                        tooltip: fieldBlock.hidden ? "Show" : "Hide"
                        onTapped: ctl.toggleReveal(fieldBlock.modelData.key)
                    }
                }
                Acc.PmMarkdown {
                    visible: fieldBlock.modelData.help !== ""
                    width: parent.width
                    data: fieldBlock.modelData.help
                    small: true
                    selectable: true
                }
            }
        }

        Flow {
            width: parent.width
            spacing: 8
            C.Button {
                objectName: editor.prefix + "-save"
                visible: ctl.formShown
                text: ctl.saveLabel
                highlighted: true
                enabled: !ctl.busy
                onClicked: ctl.save()
            }
            PmButton {
                objectName: editor.prefix + "-test"
                visible: ctl.formShown
                text: "Test connection"
                iconName: "sync"
                enabled: !ctl.busy
                onClicked: ctl.testConnection()
            }
            PmButton {
                objectName: editor.prefix + "-guide"
                visible: ctl.formShown
                text: "Guide"
                iconName: "file_lines"
                flat: true
                onClicked: Shell.Guides.show("media-hosts", "media-hosts.md")
            }
            C.Button {
                objectName: editor.prefix + "-remove"
                visible: ctl.hasStored
                text: ctl.removeLabel
                flat: true
                palette.buttonText: PmColors.danger
                enabled: !ctl.busy
                onClicked: ctl.remove()
            }
            PmSpinner {
                visible: ctl.busy
                size: 16
            }
        }

        Row {
            visible: ctl.status !== ""
            spacing: 8
            PmIcon {
                name: ctl.statusSuccess ? "check_circle" : "error"
                size: 16
                color: ctl.statusSuccess ? PmColors.success : PmColors.danger
                anchors.verticalCenter: parent.verticalCenter
            }
            PmText {
                objectName: editor.prefix + "-status"
                width: Math.min(340, content.width - 24)
                text: ctl.status
                textStyle: PmThemeX.text.bodySmall
                color: ctl.statusSuccess ? PmColors.success : PmColors.danger
                wrapMode: Text.WordWrap
            }
        }
    }
}
