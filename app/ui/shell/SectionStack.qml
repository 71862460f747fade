import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme

// One section's pages, kept in step with the router's stack for that section.
C.StackView {
    id: stack
    property int section: 0
    property var router: null
    property var shown: []

    objectName: "sectionStack-" + section
    clip: true

    function pageFor(location) {
        const pattern = router.patternOf(location)
        const screen = router.screenFor(pattern)
        const properties = { location: location, parameters: router.parametersOf(location),
                             title: router.sectionLabel(section), nested: router.nestedLocation(location) }
        if (screen.toString() !== "")
            return { item: screen, properties: properties }
        // Only the placeholder page has a note to show.
        properties.note = router.placeholderNote(location)
        return { item: placeholder, properties: properties }
    }

    function sync() {
        if (!router)
            return
        const next = router.stackOf(section)
        const change = router.stackChange(shown, section)
        if (change === "push") {
            const page = pageFor(next[next.length - 1])
            stack.push(page.item, page.properties)
        } else if (change === "pop") {
            while (stack.depth > next.length)
                stack.pop(C.StackView.Immediate)
        } else if (change === "replace" && stack.currentItem && stack.currentItem.takesNewLocations === true
                   && router.topLocationOnly(shown, section)) {
            // A page that keeps its own state across locations (the add-account wizard) is told the
            // new location instead of being built anew.
            const top = next[next.length - 1]
            stack.currentItem.location = top
            stack.currentItem.parameters = router.parametersOf(top)
        } else if (change === "replace") {
            stack.clear(C.StackView.Immediate)
            for (let i = 0; i < next.length; ++i) {
                const page = pageFor(next[i])
                stack.push(page.item, page.properties, C.StackView.Immediate)
            }
        }
        shown = next
    }

    Component.onCompleted: sync()
    onRouterChanged: { shown = []; sync() }

    Connections {
        target: stack.router
        function onStackChanged(changed) {
            if (changed === stack.section)
                stack.sync()
        }
    }

    Component {
        id: placeholder
        SectionPlaceholder {}
    }
}
