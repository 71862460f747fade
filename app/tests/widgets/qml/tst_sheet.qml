import QtQuick
import QtTest
import Pelmora.Theme
import Pelmora.Widgets

TestCase {
    id: testCase
    name: "Sheet"
    width: 600
    height: 500
    visible: true
    when: windowShown

    // Stands in for the router: it counts what is open.
    QtObject {
        id: fakeRouter
        property var open: []
        property var kinds: []
        function popupOpened(popup, kind, dismissible) { open = open.concat([popup]); kinds = kinds.concat([kind + (dismissible ? "" : "!")]) }
        function popupClosed(popup) { open = open.filter(p => p !== popup) }
    }

    Component {
        id: sheetComponent
        PmSheet {
            router: fakeRouter
            maximumWidth: 400
            property alias bodyHeight: filler.height
            Rectangle { id: filler; objectName: "filler"; width: parent.width; height: 100 }
            pinned: Rectangle { objectName: "pinnedBar"; width: parent.width; height: 40 }
        }
    }

    function init() { fakeRouter.open = []; fakeRouter.kinds = [] }

    function test_formFollowsTheSizeClass_data() {
        return [
            { tag: "compact", compact: true, width: 600, x: 0, kind: "bottomSheet" },
            { tag: "wide", compact: false, width: 400, x: 100, kind: "dialog" },
        ]
    }
    function test_formFollowsTheSizeClass(data) {
        const sheet = createTemporaryObject(sheetComponent, testCase, { compact: data.compact })
        sheet.open()
        tryVerify(() => sheet.opened)
        compare(sheet.width, data.width)
        compare(sheet.x, data.x)
        // Header-less: the body, a gap and the pinned bar inside the padding.
        compare(sheet.height, 100 + 14 + 40 + 48)
        compare(sheet.y, data.compact ? 500 - sheet.height : Math.round((500 - sheet.height) / 2))
        compare(fakeRouter.open.length, 1)
        compare(fakeRouter.kinds, [data.kind])
        sheet.close()
        tryVerify(() => !sheet.visible)
        compare(fakeRouter.open.length, 0, "the router lets go once it is closed")
    }

    function test_theThemeDecidesTheFormWhenNobodyElseDoes() {
        const sheet = createTemporaryObject(sheetComponent, testCase)
        verify(sheet.compact, "600 wide is compact")
        compare(sheet.compact, PmThemeBase.isCompact(sheet.parent.width))
    }

    function test_aTallBodyScrollsBetweenHeaderAndPinnedFooter_data() {
        return [
            { tag: "compact", compact: true, room: 500 - 24 },
            { tag: "wide", compact: false, room: 500 - 48 },
        ]
    }
    function test_aTallBodyScrollsBetweenHeaderAndPinnedFooter(data) {
        const sheet = createTemporaryObject(sheetComponent, testCase, { compact: data.compact, title: "Title" })
        sheet.bodyHeight = 2000
        sheet.open()
        tryVerify(() => sheet.opened)
        compare(sheet.height, data.room)
        verify(sheet.bodyView.interactive)
        verify(sheet.titleItem.visible)
        compare(sheet.titleItem.text, "Title")
        const bar = findChild(sheet.contentItem, "pinnedBar")
        const barTop = bar.mapToItem(sheet.contentItem, 0, 0).y
        compare(barTop + bar.height, sheet.availableHeight, "the footer stands on the bottom")
        const viewTop = sheet.bodyView.mapToItem(sheet.contentItem, 0, 0).y
        compare(viewTop, sheet.titleItem.height + 14)
        compare(viewTop + sheet.bodyView.height + 14, barTop)
        sheet.maximumHeight = 300
        compare(sheet.height, data.compact ? data.room : 300, "the dialog form alone keeps to its maximum")
    }

    function test_theBodyStaysClearOfTheScrollBar_data() {
        return [
            { tag: "compact", compact: true },
            { tag: "wide", compact: false },
        ]
    }
    function test_theBodyStaysClearOfTheScrollBar(data) {
        // A caption editor's values once ran under the bar: the body filled the whole width.
        const sheet = createTemporaryObject(sheetComponent, testCase, { compact: data.compact, scrollBar: true })
        sheet.bodyHeight = 2000
        sheet.open()
        tryVerify(() => sheet.opened)
        const bar = findChild(sheet.bodyView, "sheet-scroll-bar")
        verify(bar.visible)
        const filler = findChild(sheet.contentItem, "filler")
        const right = filler.mapToItem(sheet.bodyView, filler.width, 0).x
        verify(right + 8 <= bar.x, "the body ends " + right + ", the bar starts " + bar.x)
        // A body that fits has no bar and the whole width.
        sheet.bodyHeight = 100
        tryVerify(() => !bar.visible)
        compare(filler.width, sheet.bodyView.width)
    }

    function test_closeButtonAndPressOutside() {
        const sheet = createTemporaryObject(sheetComponent, testCase, { compact: false, closeButton: true, dismissibleOutside: false })
        sheet.open()
        tryVerify(() => sheet.opened)
        compare(fakeRouter.kinds, ["dialog!"])
        mouseClick(testCase, 5, 5)
        verify(sheet.visible, "a press outside leaves it open")
        verify(sheet.closeItem.visible)
        mouseClick(sheet.closeItem)
        tryVerify(() => !sheet.visible)
    }

    property int destroyed: 0
    Component {
        id: madeOnceComponent
        PmSheet {
            destroyOnClose: true
            Component.onDestruction: testCase.destroyed += 1
            Rectangle { width: 10; height: 10 }
        }
    }
    function test_destroyOnClose() {
        const sheet = madeOnceComponent.createObject(testCase)
        sheet.open()
        tryVerify(() => sheet.opened)
        sheet.close()
        tryCompare(testCase, "destroyed", 1)
    }
}
