import QtQuick
import QtTest
import Pelmora.Theme
import Pelmora.Widgets

TestCase {
    id: testCase
    name: "AnchoredMenu"
    width: 800
    height: 600
    visible: true
    when: windowShown

    readonly property var groups: [{ value: "smileys", label: "Smileys" }, { value: "animals", label: "Animals" },
                                   { value: "food", label: "Food", dividerBefore: true }]

    Component {
        id: menuComponent
        Item {
            anchors.fill: parent
            property alias button: menuButton
            property var picked: []
            AnchoredMenuButton {
                id: menuButton
                x: 400
                y: 40
                label: "All groups"
                items: testCase.groups
                value: "animals"
                onSelected: value => parent.picked.push(value)
            }
        }
    }

    function listOf(button) {
        return findChild(button, "anchored-menu")
    }
    // ListView's rows belong to its delegate model, not to the list as objects: found through the view.
    function rowFor(list, value) {
        const rows = list.contentItem
        rows.forceLayout()
        for (let i = 0; i < rows.count; ++i) {
            const row = findChild(rows.itemAtIndex(i), "anchored-menu-item-" + value)
            if (row)
                return row
        }
        return null
    }

    function test_emptyMenuStaysClosed() {
        const holder = createTemporaryObject(menuComponent, testCase)
        holder.button.items = []
        mouseClick(holder.button)
        verify(!holder.button.open)
        verify(!AnchoredMenus.anyOpen)
    }

    function test_opensBelowRightAlignedAndPicks() {
        const holder = createTemporaryObject(menuComponent, testCase)
        const button = holder.button
        mouseClick(button)
        verify(button.open)
        verify(AnchoredMenus.anyOpen)
        const list = listOf(button)
        tryVerify(() => list.opened)
        const topLeft = list.contentItem.mapToItem(null, 0, 0)
        compare(list.width, 260)
        fuzzyCompare(topLeft.x + list.width, button.x + button.width, 0.5)
        fuzzyCompare(topLeft.y, button.y + button.height + 4, 0.5)
        compare(list.height, 3 * button.rowHeight + 9 + 8)

        const food = rowFor(list, "food")
        verify(food)
        mouseClick(food)
        verify(!button.open)
        compare(holder.picked, ["food"])
    }

    function test_pickingTheCurrentValueStillReportsIt() {
        const holder = createTemporaryObject(menuComponent, testCase)
        mouseClick(holder.button)
        const list = listOf(holder.button)
        tryVerify(() => list.opened)
        mouseClick(rowFor(list, "animals"))
        compare(holder.picked, ["animals"])
    }

    function test_opensAboveNearTheBottom() {
        const holder = createTemporaryObject(menuComponent, testCase)
        const button = holder.button
        button.y = testCase.height - 60
        mouseClick(button)
        const list = listOf(button)
        tryVerify(() => list.opened)
        const bottom = list.contentItem.mapToItem(null, 0, list.height).y
        fuzzyCompare(bottom, button.y - 4, 0.5)
        keyClick(Qt.Key_Escape)
        verify(!button.open)
        verify(!AnchoredMenus.anyOpen)
    }

    function test_keyboardWrapsAndFocusReturns() {
        const holder = createTemporaryObject(menuComponent, testCase)
        const button = holder.button
        mouseClick(button)
        const list = listOf(button)
        tryVerify(() => list.opened)
        const rows = findChild(list.contentItem, "anchored-menu-rows") || list.contentItem
        compare(rows.currentIndex, 1, "the focus starts on the current value")
        keyClick(Qt.Key_End)
        compare(rows.currentIndex, 2)
        keyClick(Qt.Key_Down)
        compare(rows.currentIndex, 0, "down from the last row wraps to the first")
        keyClick(Qt.Key_Up)
        compare(rows.currentIndex, 2)
        keyClick(Qt.Key_Home)
        keyClick(Qt.Key_Backtab)
        compare(rows.currentIndex, 2, "shift+tab from the first row wraps to the last")
        keyClick(Qt.Key_Return)
        compare(holder.picked, ["food"])
        verify(!button.open)
    }
}
