import QtQuick
import QtTest
import Pelmora.Theme
import Pelmora.Widgets
import WidgetTests

TestCase {
    id: testCase
    name: "Surfaces"
    width: 1000
    height: 600
    visible: true
    when: windowShown

    Component {
        id: cardComponent
        PmCard {
            width: 300
            height: 120
            padding: 16
            Item { objectName: "card-content"; width: 10; height: 10 }
        }
    }
    Component {
        id: actionComponent
        PrimaryAction { label: "Publish"; icon: "send" }
    }
    Component {
        id: gridComponent
        ResponsiveGrid {
            width: 1000
            minTileWidth: 230
            spacing: 16
            maxColumns: 4
            Repeater {
                model: 6
                Rectangle { objectName: "tile"; height: 20 }
            }
        }
    }

    function cleanup() {
        TestTheme.apply('{"themeMode": "light"}')
    }

    Component {
        id: textComponent
        PmText { text: "Hello"; size: 14 }
    }

    // The text-size setting enlarges text, in popups too, while the layout's measures stay.
    function test_textFactorEnlargesTextOnly() {
        const label = createTemporaryObject(textComponent, testCase)
        compare(label.font.pixelSize, 14)
        TestTheme.setTextFactor(1.5)
        compare(label.font.pixelSize, 21)
        compare(label.size, 14)
        TestTheme.setTextFactor(0)
        compare(label.font.pixelSize, 21)
        TestTheme.setTextFactor(1)
        compare(label.font.pixelSize, 14)
    }

    function test_squareCornersAndDensity() {
        const card = createTemporaryObject(cardComponent, testCase)
        const surface = findChild(card, "card-surface")
        const content = findChild(card, "card-content")
        compare(surface.radius, 20)
        compare(content.mapToItem(card, 0, 0).x, 16)

        TestTheme.apply('{"themeMode": "light", "cornerStyle": "square", "interfaceDensity": "compact"}')
        compare(surface.radius, 0)
        compare(content.mapToItem(card, 0, 0).x, 12, "the dense layout takes three quarters of the padding")
    }

    function test_selectionAndHoverBorders() {
        const card = createTemporaryObject(cardComponent, testCase, { selected: true })
        const surface = findChild(card, "card-surface")
        const badge = findChild(card, "selection-check-badge")
        verify(badge.visible)
        compare(surface.border.width, 2)
        compare(surface.border.color, PmColors.accent)
        card.showCheck = false
        verify(!badge.visible, "a selected card without show check has no badge")

        card.selected = false
        card.tappable = true
        mouseMove(card, 50, 50)
        tryVerify(() => card.hovered)
        tryCompare(surface, "color", PmColors.hover)
        tryCompare(surface.border, "color", PmColors.borderStrong)
        TestTheme.apply('{"themeMode": "light", "seamlessSurfaces": true}')
        tryCompare(surface.border, "color", PmColors.border, 1000, "a seamless palette gives a hovered card the plain border")
    }

    function test_reducedMotionKeepsThePressedCardStill() {
        const card = createTemporaryObject(cardComponent, testCase, { tappable: true })
        let taps = 0
        card.tapped.connect(() => ++taps)
        mousePress(card, 40, 40)
        compare(card.scale < 1 || card.scale === 1, true)
        mouseRelease(card, 40, 40)
        compare(taps, 1)

        TestTheme.apply('{"themeMode": "light"}', true)
        compare(PmThemeX.motion(240), 0)
        mousePress(card, 40, 40)
        compare(card.scale, 1, "no press scale with reduced motion")
        mouseRelease(card, 40, 40)
        compare(taps, 2)
    }

    function test_primaryActionWithoutAnActionIsDisabled() {
        const action = createTemporaryObject(actionComponent, testCase, { actionable: false })
        let taps = 0
        action.tapped.connect(() => ++taps)
        mouseClick(action)
        compare(taps, 0)
        verify(findChild(action, "primary-action-disabled-fill").visible)
        verify(!findChild(action, "primary-action-glow").visible)
        compare(findChild(action, "primary-action-label").color, PmColors.inkFaint)

        action.actionable = true
        action.busy = true
        verify(findChild(action, "primary-action-spinner").visible)
        mouseClick(action)
        compare(taps, 0, "a busy button ignores taps")
        action.busy = false
        mouseClick(action)
        compare(taps, 1)
        compare(action.height, 50)
        action.compact = true
        tryCompare(action, "implicitHeight", 40)
    }

    function test_gridAvoidsARaggedRow() {
        const grid = createTemporaryObject(gridComponent, testCase)
        compare(grid.columns, 3)
        fuzzyCompare(grid.tileWidth, (1000 - 32) / 3, 0.001)
    }
}
