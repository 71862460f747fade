import QtQuick
import QtQuick.Controls as C
import QtQuick.Layouts
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Settings

// One row of a settings section: its texts and the control its kind asks for. The row keeps no copy of
// the setting: it shows what the controller reads and hands every change back to it.
Item {
    id: row
    property var spec: ({})
    property SettingsScreenState controller
    readonly property string kind: spec.kind || "note"
    readonly property string key: spec.key || ""
    // Read again on every change of the settings.
    readonly property var value: controller && key !== "" ? (controller.revision, controller.valueOf(key)) : undefined
    readonly property bool compact: PmThemeX.isCompact(Window.width > 0 ? Window.width : width)
    readonly property bool stacked: (spec.stackOnCompact || false) && compact
    readonly property real inset: PmThemeX.denseLayout ? 12 : 16
    readonly property bool hasTrailing: kind === "toggle" || kind === "demoWorkspace" || kind === "segmented"
        || kind === "dataFolder" || pill !== ""
    readonly property string pill: controller && key !== "" ? (controller.revision, controller.pillOf(key)) : ""

    objectName: "setting-" + (key !== "" ? key : spec.title)
    implicitHeight: content.implicitHeight + 2 * inset

    function flip() {
        if (kind === "toggle")
            controller.write(key, !value)
        else if (kind === "demoWorkspace")
            controller.setDemo(!controller.demo)
    }

    MouseArea {
        anchors.fill: parent
        enabled: row.kind === "toggle" || row.kind === "demoWorkspace"
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: row.flip()
    }

    Column {
        id: content
        x: 20
        y: row.inset
        width: row.width - 40
        spacing: 12

        GridLayout {
            width: parent.width
            columns: row.stacked ? 1 : 2
            columnSpacing: 16
            rowSpacing: 12

            Column {
                Layout.fillWidth: true
                spacing: 2
                PmText {
                    width: parent.width
                    textStyle: PmThemeX.text.titleSmall
                    text: row.spec.title || ""
                    color: PmColors.ink
                    wrapMode: Text.WordWrap
                }
                PmText {
                    objectName: row.objectName + "-description"
                    width: parent.width
                    visible: text !== ""
                    textStyle: row.kind === "dataFolder" ? PmThemeX.mono : PmThemeX.text.bodySmall
                    text: row.spec.description || ""
                    color: PmColors.inkMuted
                    wrapMode: row.kind === "dataFolder" ? Text.WrapAnywhere : Text.WordWrap
                }
            }

            Loader {
                Layout.alignment: row.stacked ? Qt.AlignLeft : (Qt.AlignRight | Qt.AlignVCenter)
                active: row.hasTrailing
                visible: active
                sourceComponent: row.kind === "segmented" ? segments
                    : row.kind === "dataFolder" ? copyButton
                    : row.pill !== "" ? pillView : toggleSwitch
            }
        }

        // The options of a choice row, one line each.
        Column {
            width: parent.width
            visible: row.kind === "choice"
            spacing: 2
            Repeater {
                model: row.kind === "choice" ? row.spec.options : []
                delegate: Rectangle {
                    id: line
                    required property var modelData
                    readonly property bool chosen: row.value === modelData.value
                    objectName: row.objectName + "-" + modelData.value
                    width: parent.width
                    height: lineColumn.implicitHeight + 16
                    radius: PmThemeX.radius(10)
                    color: lineMouse.containsMouse ? PmColors.hover : "transparent"
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: modelData.label
                    Accessible.checked: chosen
                    C.RadioButton {
                        id: radio
                        x: 4
                        anchors.verticalCenter: parent.verticalCenter
                        checked: line.chosen
                        // The row owns the value; the button only asks for it.
                        onToggled: {
                            checked = Qt.binding(() => line.chosen)
                            row.controller.write(row.key, line.modelData.value)
                        }
                    }
                    Column {
                        id: lineColumn
                        x: radio.x + radio.width + 8
                        y: 8
                        width: parent.width - x - 8
                        PmText {
                            width: parent.width
                            text: line.modelData.label
                            weight: line.chosen ? Font.DemiBold : Font.Normal
                            color: PmColors.ink
                            wrapMode: Text.WordWrap
                        }
                        PmText {
                            width: parent.width
                            visible: text !== ""
                            textStyle: PmThemeX.text.bodySmall
                            text: line.modelData.detail
                            color: PmColors.inkFaint
                            wrapMode: Text.WordWrap
                        }
                    }
                    MouseArea {
                        id: lineMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: row.controller.write(row.key, line.modelData.value)
                    }
                }
            }
        }

        // A scale row: the slider, its value and the reset to the default.
        RowLayout {
            width: parent.width
            visible: row.kind === "scale"
            spacing: 12
            C.Slider {
                id: slider
                objectName: row.objectName + "-slider"
                Layout.fillWidth: true
                from: row.spec.from || 0
                to: row.spec.to || 1
                stepSize: row.spec.step || 0
                snapMode: C.Slider.SnapAlways
                value: typeof row.value === "number" ? row.value : (row.spec.resetValue || 0)
                onMoved: {
                    row.controller.write(row.key, value)
                    value = Qt.binding(() => typeof row.value === "number" ? row.value : (row.spec.resetValue || 0))
                }
            }
            PmText {
                objectName: row.objectName + "-label"
                text: Math.round((typeof row.value === "number" ? row.value : 1) * 100) + "%"
                tabular: true
            }
            C.Button {
                objectName: row.objectName + "-reset"
                text: "Reset"
                flat: true
                enabled: row.value !== row.spec.resetValue
                onClicked: row.controller.reset(row.key)
            }
        }
    }

    Component {
        id: toggleSwitch
        C.Switch {
            objectName: row.objectName + "-switch"
            checked: row.kind === "demoWorkspace" ? row.controller.demo : row.value === true
            onToggled: {
                checked = Qt.binding(() => row.kind === "demoWorkspace" ? row.controller.demo : row.value === true)
                row.flip()
            }
        }
    }

    Component {
        id: segments
        Row {
            spacing: 0
            Repeater {
                model: row.spec.options
                delegate: Rectangle {
                    id: segment
                    required property var modelData
                    required property int index
                    readonly property bool chosen: row.value === modelData.value
                    objectName: row.objectName + "-" + modelData.value
                    width: segmentLabel.implicitWidth + 28
                    height: 36
                    radius: PmThemeX.radius(8)
                    color: chosen ? PmColors.accentSoft : (segmentMouse.containsMouse ? PmColors.hover : PmColors.surface)
                    border.width: 1
                    border.color: chosen ? PmColors.accent : PmColors.borderStrong
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: modelData.label
                    Accessible.checked: chosen
                    PmText {
                        id: segmentLabel
                        anchors.centerIn: parent
                        text: segment.modelData.label
                        textStyle: PmThemeX.text.labelLarge
                        color: segment.chosen ? PmColors.accent : PmColors.ink
                    }
                    MouseArea {
                        id: segmentMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: row.controller.write(row.key, segment.modelData.value)
                    }
                }
            }
        }
    }

    Component {
        id: copyButton
        C.ToolButton {
            objectName: row.objectName + "-copy"
            icon.name: "copy"
            text: "Copy"
            display: C.AbstractButton.IconOnly
            C.ToolTip.visible: hovered
            C.ToolTip.text: "Copy"
            onClicked: row.controller.copyDataFolder()
            PmIcon { anchors.centerIn: parent; name: "copy"; color: PmColors.inkMuted }
        }
    }

    Component {
        id: pillView
        StatusPill {
            objectName: row.objectName + "-pill"
            label: row.pill
        }
    }
}
