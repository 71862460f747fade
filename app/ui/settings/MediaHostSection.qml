import QtQuick
import QtQuick.Controls as C
import QtQuick.Layouts
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Settings

// The rows of the Media hosting section: why it exists, the main host's editor and, once a main host is
// set, the fallback host. MediaHostSectionState decides; this lays out.
Column {
    id: rows
    objectName: "media-host-section"
    readonly property real inset: PmThemeX.denseLayout ? 12 : 16
    spacing: 0

    MediaHostSectionState {
        id: ctl
        settings: AppState.settings
        operations: AppState.mediaHostSetup
    }

    component Divider: Rectangle {
        x: 20
        width: rows.width - 40
        height: 1
        color: PmColors.divider
    }

    // A row of texts with a status pill beside them.
    component PillRow: Item {
        id: pillRow
        property string title
        property string description
        property var pill: ({})
        width: rows.width
        implicitHeight: texts.implicitHeight + 2 * rows.inset
        RowLayout {
            id: texts
            x: 20
            y: rows.inset
            width: pillRow.width - 40
            spacing: 16
            Column {
                Layout.fillWidth: true
                spacing: 2
                PmText {
                    width: parent.width
                    textStyle: PmThemeX.text.titleSmall
                    text: pillRow.title
                    color: PmColors.ink
                    wrapMode: Text.WordWrap
                }
                PmText {
                    width: parent.width
                    visible: text !== ""
                    textStyle: PmThemeX.text.bodySmall
                    text: pillRow.description
                    color: PmColors.inkMuted
                    wrapMode: Text.WordWrap
                }
            }
            StatusPill {
                objectName: pillRow.objectName + "-pill"
                Layout.alignment: Qt.AlignVCenter
                label: pillRow.pill.label || ""
                tone: pillRow.pill.tone || "neutral"
                icon: pillRow.pill.icon || ""
            }
        }
    }

    PillRow {
        objectName: "setting-mediaHostId"
        title: "Why this exists"
        description: "Instagram and Threads cannot receive uploads: they fetch photos and videos from a public web address. PELMORA can put your media on a host you choose for a few minutes, then remove it where the host allows."
        pill: ctl.mainPill
    }
    Divider {}
    MediaHostEditor {
        width: rows.width
        slot: "main"
    }

    Loader {
        active: ctl.mainSet
        visible: active
        width: rows.width
        sourceComponent: Column {
            width: rows.width
            Divider {}
            PillRow {
                objectName: "media-host-fallback"
                title: "Fallback host"
                description: ctl.fallbackDescription
                pill: ctl.fallbackPill
            }
            Item {
                visible: ctl.fallbackNotice !== ""
                width: rows.width
                height: visible ? notice.implicitHeight + rows.inset : 0
                Row {
                    id: notice
                    x: 20
                    spacing: 8
                    PmIcon { name: "swap_vert"; size: 16; color: PmColors.inkMuted }
                    TextEdit {
                        objectName: "media-host-fallback-notice"
                        width: rows.width - 40 - 24
                        text: ctl.fallbackNotice
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        color: PmColors.inkMuted
                        font.pixelSize: 13
                    }
                }
            }
            // Made afresh whenever the main kind changes, so its choice of kinds starts again.
            Repeater {
                model: ctl.fallbackEditorShown ? [ctl.fallbackEditorKey] : []
                delegate: MediaHostEditor {
                    required property string modelData
                    objectName: "media-host-editor-" + modelData
                    width: rows.width
                    slot: "fallback"
                }
            }
            Item {
                visible: !ctl.fallbackEditorShown
                width: rows.width
                height: visible ? addButton.implicitHeight + rows.inset : 0
                PmButton {
                    id: addButton
                    objectName: "media-host-add-fallback"
                    x: 20
                    text: "Add a fallback host"
                    iconName: "add"
                    onClicked: ctl.addFallback()
                }
            }
        }
    }
}
