import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose
import Pelmora.State

// The post's sound quality: one standard copy for every network, or the lossless file where a network
// takes it, and what happens to the file on this device.
Column {
    id: row
    property var composer
    spacing: 6
    bottomPadding: 12
    visible: option.shown

    AudioQualityOption {
        id: option
        composer: row.composer
        Component.onCompleted: askOutputFormats()
    }

    // The row's controls exist while it shows: most posts carry no sound.
    Loader {
        active: option.shown
        width: row.width
        sourceComponent: Column {
            spacing: row.spacing

            Row {
                spacing: 10
                PmText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Audio quality"
                    textStyle: PmThemeX.text.labelLarge
                }
                Row {
                    objectName: "audio-quality-choices"
                    spacing: 0
                    Repeater {
                        model: option.choices
                        delegate: Rectangle {
                            required property var modelData
                            readonly property bool chosen: option.selected === modelData.value
                            objectName: "audio-quality-" + modelData.value
                            implicitWidth: label.implicitWidth + 24
                            implicitHeight: 32
                            color: PmThemeX.segmentBackground(chosen, !modelData.enabled)
                            border.width: 1
                            border.color: PmThemeX.segmentOutline(!modelData.enabled)
                            Accessible.role: Accessible.RadioButton
                            Accessible.name: modelData.label
                            Accessible.checked: chosen
                            Accessible.description: modelData.tooltip
                            PmText {
                                id: label
                                anchors.centerIn: parent
                                text: modelData.label
                                textStyle: PmThemeX.text.labelSmall
                                color: PmThemeX.segmentForeground(parent.chosen, !modelData.enabled)
                            }
                            MouseArea {
                                id: press
                                anchors.fill: parent
                                hoverEnabled: true
                                enabled: modelData.enabled
                                onClicked: option.choose(modelData.value)
                            }
                            C.ToolTip.visible: press.containsMouse && modelData.tooltip !== ""
                            C.ToolTip.text: modelData.tooltip
                            C.ToolTip.delay: 500
                        }
                    }
                }
            }

            PmText {
                objectName: "audio-quality-explanation"
                width: row.width
                wrapMode: Text.Wrap
                text: option.explanation
                textStyle: PmThemeX.text.labelSmall
                color: PmColors.inkMuted
            }

            // The picture of the sound on networks that take only video: the card designer for this post.
            PillButton {
                objectName: "audio-card-designer"
                label: "Design the sound's picture…"
                icon: "palette"
                Accessible.name: "Design the sound's picture"
                onPressed: audioDesigner.openFor()
            }
        }
    }

    Loader {
        id: audioDesigner
        function openFor() {
            if (!item) {
                setSource(Qt.resolvedUrl("CardDesignerSheet.qml"), {
                    composer: Qt.binding(function() { return row.composer }),
                    settings: Qt.binding(function() { return AppState.settings }),
                    files: Qt.binding(function() { return AppState.composerFiles }),
                    router: Qt.binding(function() { return AppState.router })
                })
            }
            if (item)
                item.openFor("audio", false)
        }
    }
    Connections {
        target: audioDesigner.item
        function onClosed() { audioDesigner.source = "" }
    }
}
