import QtQuick
import QtQuick.Controls as C
import QtQuick.Layouts
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Settings

// A named slider over one number setting with its value text, read out together. `onRelease` holds the
// dragged value and writes once when the drag ends; otherwise every step writes.
RowLayout {
    id: line
    property SettingsScreenState controller
    property string name
    property string key
    property real from: 0
    property real to: 1
    property real stepSize: 0.05
    property bool onRelease: false
    // "percent" or "blur".
    property string valueStyle: "percent"
    readonly property real stored: controller ? (controller.revision, Number(controller.valueOf(key))) : 0
    property var held: undefined
    readonly property real shownValue: held !== undefined ? held : stored

    objectName: "setting-" + key + "-line"
    spacing: 12
    Accessible.role: Accessible.Slider
    Accessible.name: name + " " + valueLabel.text

    PmText {
        text: line.name
        Layout.preferredWidth: 64
        color: PmColors.ink
    }
    C.Slider {
        id: slider
        objectName: "setting-" + line.key + "-slider"
        Layout.fillWidth: true
        from: line.from
        to: line.to
        stepSize: line.stepSize
        snapMode: C.Slider.SnapAlways
        value: line.shownValue
        onMoved: {
            if (line.onRelease)
                line.held = value
            else
                line.controller.write(line.key, value)
            value = Qt.binding(() => line.shownValue)
        }
        onPressedChanged: {
            if (!pressed && line.onRelease && line.held !== undefined) {
                line.controller.write(line.key, line.held)
                line.held = undefined
            }
        }
    }
    PmText {
        id: valueLabel
        objectName: "setting-" + line.key + "-value"
        Layout.preferredWidth: 44
        text: line.valueStyle === "blur" ? line.controller.blurText(line.shownValue) : Math.round(line.shownValue * 100) + "%"
        tabular: true
        color: PmColors.inkMuted
    }
}
