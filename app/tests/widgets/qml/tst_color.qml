import QtQuick
import QtTest
import Pelmora.Theme
import Pelmora.Widgets

TestCase {
    id: testCase
    name: "Colours"
    width: 900
    height: 700
    visible: true
    when: windowShown

    Component {
        id: fieldComponent
        ColorSwatchField {
            width: 600
            label: "Text colour"
            property var reports: []
            onChanged: value => reports.push(PmColorField.hex(value) + ":" + value.a)
        }
    }
    Component {
        id: wheelComponent
        ColorWheel {
            diameter: 200
            property var reports: []
            onChanged: color => reports.push(color)
        }
    }

    function test_aTranslucentValueSelectsTheOpaqueSwatch() {
        const field = createTemporaryObject(fieldComponent, testCase, { value: Qt.rgba(0x0a / 255, 0x84 / 255, 1, 0) })
        const blue = findChild(field, "color-swatch-0A84FF")
        compare(blue.border.width, 3)
        verify(findChild(blue, "swatch-check").visible)
        compare(findChild(field, "color-swatch-FFFFFF").border.width, 1)
        mouseClick(findChild(field, "color-swatch-FFFF00"))
        compare(field.reports, ["FFFF00:1"])
        compare(field.value, Qt.rgba(0x0a / 255, 0x84 / 255, 1, 0), "the field never changes its own value")
    }

    function test_hexFieldReportsOnlyWholeEntries() {
        const field = createTemporaryObject(fieldComponent, testCase, { value: "#000000" })
        const hex = findChild(field, "color-swatch-field-hex")
        compare(hex.text, "000000")
        hex.forceActiveFocus()
        hex.selectAll()
        keyClick(Qt.Key_Delete)
        for (const key of [Qt.Key_1, Qt.Key_2, Qt.Key_3, Qt.Key_4, Qt.Key_5])
            keyClick(key)
        compare(field.reports, [], "five digits report nothing")
        keyClick(Qt.Key_Z)
        compare(hex.text, "12345", "other characters are dropped")
        keyClick(Qt.Key_6)
        compare(field.reports, ["123456:1"])
    }

    function test_pastedLowerCaseDigitsStayWhileTheyMatch() {
        const field = createTemporaryObject(fieldComponent, testCase, { value: "#ffffff" })
        const hex = findChild(field, "color-swatch-field-hex")
        hex.forceActiveFocus()
        hex.selectAll()
        hex.remove(0, hex.length)
        hex.insert(0, "#0a84ff")
        compare(hex.text, "0a84ff")
        compare(field.reports, ["0A84FF:1"])
        field.value = "#0a84ff"
        compare(hex.text, "0a84ff", "not rewritten in upper case while it matches")
    }

    function test_customColourOpensTheWheelDialog() {
        const field = createTemporaryObject(fieldComponent, testCase, { value: "#ff3b30" })
        const custom = findChild(field, "color-swatch-field-wheel")
        verify(custom)
        mouseClick(custom)
        const dialog = findChild(field, "color-wheel-dialog")
        tryVerify(() => dialog.opened)
        mouseClick(findChild(dialog.contentItem, "color-wheel-dialog-use"))
        tryVerify(() => !dialog.visible)
        compare(field.reports, ["FF3B30:1"], "an untouched wheel gives back the starting colour")
    }

    function test_wheelPointerAndKeys() {
        const wheel = createTemporaryObject(wheelComponent, testCase, { color: "#ff0000" })
        const disc = findChild(wheel, "color-wheel-disc")
        mouseClick(disc, 114, 114)
        compare(wheel.state.saturation, 0, "the centre has no saturation")
        compare(wheel.state.hue, 0)
        verify(disc.activeFocus)
        mousePress(disc, 200, 114)
        mouseMove(disc, 300, 114)
        compare(wheel.state.saturation, 1, "beyond the rim the saturation stays 1")
        compare(wheel.state.hue, 0)
        mouseMove(disc, 114, 400)
        fuzzyCompare(wheel.state.hue, 90, 1e-9, "and follows the pointer's direction")
        mouseRelease(disc, 114, 400)
        mouseClick(disc, 220, 114)
        keyClick(Qt.Key_Left)
        fuzzyCompare(wheel.state.hue, 358, 1e-9)
        keyClick(Qt.Key_Right, Qt.ShiftModifier)
        fuzzyCompare(wheel.state.hue, 13, 1e-9)
        keyClick(Qt.Key_Down, Qt.ShiftModifier)
        fuzzyCompare(wheel.state.saturation, 0.9, 1e-9)
        verify(wheel.reports.length >= 4)
        compare(wheel.reports[wheel.reports.length - 1].a, 1)
    }

    function test_blackKeepsTheWheelsHue() {
        const wheel = createTemporaryObject(wheelComponent, testCase, { color: "#ff2020" })
        const hue = wheel.state.hue
        const saturation = wheel.state.saturation
        wheel.color = "black"
        compare(wheel.state.hue, hue)
        compare(wheel.state.saturation, saturation)
        compare(wheel.state.value, 0)
        compare(wheel.reports, [], "a colour passed in is not reported")
    }
}
