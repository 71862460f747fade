import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme

// One section's pages, kept in step with the router's stack for that section: the router says what to do
// to the pages, this view does it.
C.StackView {
    id: stack
    property int section: 0
    property var router: null
    property bool completed: false

    objectName: "sectionStack-" + section
    clip: true

    function screenOf(page) {
        return page.placeholder ? placeholder : page.screen
    }

    function build(pages) {
        stack.clear(C.StackView.Immediate)
        for (let i = 0; i < pages.length; ++i)
            stack.push(screenOf(pages[i]), pages[i].properties, C.StackView.Immediate)
    }

    Component.onCompleted: {
        completed = true
        build(router ? router.pagesOf(section) : [])
    }
    onRouterChanged: if (completed) build(router ? router.pagesOf(section) : [])

    Connections {
        target: stack.router
        function onPagePushed(section, page) {
            if (section === stack.section)
                stack.push(stack.screenOf(page), page.properties)
        }
        function onPagesPopped(section, depth) {
            if (section !== stack.section)
                return
            while (stack.depth > depth)
                stack.pop(C.StackView.Immediate)
        }
        function onTopRetargeted(section, location, parameters) {
            if (section !== stack.section || !stack.currentItem)
                return
            stack.currentItem.location = location
            stack.currentItem.parameters = parameters
        }
        function onPagesReplaced(section, pages) {
            if (section === stack.section)
                stack.build(pages)
        }
    }

    Component {
        id: placeholder
        SectionPlaceholder {}
    }
}
