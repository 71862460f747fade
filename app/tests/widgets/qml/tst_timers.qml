import QtQuick
import QtTest
import Pelmora.Theme
import Pelmora.Widgets
import WidgetTests

TestCase {
    id: testCase
    name: "Timers"
    width: 800
    height: 600
    visible: true
    when: windowShown

    Component {
        id: overlayComponent
        Item {
            anchors.fill: parent
            property alias overlay: toastOverlay
            Item { id: inside; objectName: "inside"; width: 10; height: 10 }
            PmToastOverlay { id: toastOverlay }
        }
    }
    Component {
        id: lineComponent
        TargetProgressLine { width: 400; accountId: "acc-1"; networkName: "Mastodon" }
    }
    Component {
        id: noteComponent
        BackgroundRunNote { width: 300 }
    }

    function test_aToastLastsFourSecondsAndOnlyOneShows() {
        const holder = createTemporaryObject(overlayComponent, testCase)
        const inside = findChild(holder, "inside")
        const toast = findChild(holder.overlay, "toast")
        const first = PmToasts.show(inside, "Saved")
        verify(first > 0)
        verify(toast.visible)
        TestTheme.advance(1000)
        PmToasts.show(inside, "Copied")
        compare(findChild(holder.overlay, "toast-message").text, "Copied", "the first gives way at once")
        TestTheme.advance(3000)
        verify(toast.visible)
        TestTheme.advance(1000)
        verify(!toast.visible)

        let undone = 0
        PmToasts.show(inside, "Deleted", "delete", "Undo", () => ++undone)
        TestTheme.advance(10000)
        verify(toast.visible, "a toast with an action stays")
        mouseClick(findChild(holder.overlay, "toast-action"))
        compare(undone, 1)
        verify(!toast.visible)
    }

    function test_noHostNoToast() {
        const lone = createTemporaryObject(lineComponent, testCase)
        compare(PmToasts.show(lone, "Nobody hears this"), 0)
    }

    function test_aLineShowsItsBarOnlyWithAFraction() {
        const line = createTemporaryObject(lineComponent, testCase, { sentence: "Waiting" })
        verify(!findChild(line, "target-progress-bar-acc-1").visible, "no bar without a fraction")
        line.fraction = 0.4
        line.percentText = "40%"
        const bar = findChild(line, "target-progress-bar-acc-1")
        verify(bar && bar.visible)
        compare(bar.Accessible.name, "Mastodon progress")
        compare(bar.Accessible.description, "40")
    }

    function test_backgroundNoteShowsForARunElsewhere() {
        const note = createTemporaryObject(noteComponent, testCase, { postId: "here" })
        TestTheme.advance(0)
        verify(!note.shown)
        compare(note.implicitHeight, 0, "a hidden note takes no space")
        const other = createTemporaryObject(noteComponent, testCase, { postId: "elsewhere" })
        TestTheme.advance(0)
        verify(other.shown)
        verify(other.implicitHeight > 12)
    }
}
