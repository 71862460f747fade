import QtQuick
import QtQuick.Layouts
import Pelmora.State
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell
import Pelmora.FrameEffects

// The frame around the five sections: the section navigation by window width, the banners above the
// page, one page stack per section (each keeps its pages while another shows) and the shell's dialogs.
Item {
    id: shell
    objectName: "appShell"

    readonly property var router: AppState.router
    readonly property string sizeClass: ShellLayout.sizeClass(width)
    // The navigation the width uses, none before the shell is laid out in the window (its width is 0 while
    // it is made): only that one is made.
    readonly property string navigation: width > 0 ? ShellLayout.sizeClass(width) : ""
    readonly property int section: router ? router.section : 0
    // Toasts stay clear of the bottom bar.
    readonly property real bottomInset: barChrome.visible ? barChrome.height : 0
    readonly property var settings: AppState.settings
    // The bar, rail or sidebar drawn translucent over the background picture.
    readonly property bool seeThrough: settings !== null && settings.navigationChrome === "transparent"

    // Shows the navigation `file` in `loader` while the window's width uses it, and nothing otherwise. The
    // file is loaded only then, so that the first frame waits for the navigation in sight alone.
    function showNavigation(loader, inUse, file) {
        if (!inUse) {
            loader.source = ""
            return
        }
        loader.setSource(file, {
            "color": Qt.binding(() => shell.seeThrough ? "transparent" : PmColors.chrome),
            "controller": shellController,
            "section": Qt.binding(() => shell.section)
        })
    }

    function newPost() {
        if (shellController.newPost())
            PmToasts.show(shell, "Cleared what you were writing", "info", "Undo", () => shellController.undoNewPost())
    }

    // The compose screen's page, wherever the section stack keeps it.
    function composeScreen(item, depth) {
        if (!item || depth > 24)
            return null
        if (item.objectName === "composeScreen")
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = composeScreen(item.children[i], depth + 1)
            if (found)
                return found
        }
        return null
    }
    // Control+N: "New post" from anywhere in the window, with the cursor in the new post's text. A sheet
    // or dialog over the window keeps the keys to itself.
    Shortcut {
        sequences: shellController.newPostKeys
        context: Qt.WindowShortcut
        onActivated: {
            shell.newPost()
            Qt.callLater(() => {
                const screen = shell.composeScreen(shell, 0)
                if (screen)
                    screen.focusMainText()
            })
        }
    }

    AppShellController {
        id: shellController
        state: AppState
        window: shell.Window.window
        promptsReady: true
        Component.onCompleted: start()
        onPromptRequested: prompt => dialogs.show(prompt)
    }

    // The frame's own background while no picture is set; with one, the backdrop shows through.
    Rectangle {
        objectName: "pageFill"
        anchors.fill: parent
        color: PmColors.page
        visible: !backdrop.active
    }

    // The person's background picture under the chrome and the pages. The dialogs stay outside it.
    AppBackdrop {
        id: backdrop
        objectName: "appBackdrop"
        anchors.fill: parent
        path: shell.settings ? shell.settings.backgroundImagePath : ""
        blur: shell.settings ? shell.settings.backgroundBlur : 0
        dim: shell.settings ? shell.settings.backgroundDim : 0.4

        SeeThroughChrome {
            id: sidebarChrome
            visible: shell.sizeClass === "expanded"
            anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
            width: visible ? 264 : 0
            seeThrough: shell.seeThrough
            placement: "side"
            extent: 264
            minimumOpacity: shell.settings ? shell.settings.navigationChromeOpacity : 0
            blur: shell.settings ? shell.settings.navigationChromeBlur : 0

            // Only the navigation of the width in use is made.
            Loader {
                id: sidebarNavigation
                anchors.fill: parent
                readonly property bool inUse: shell.navigation === "expanded"
                onInUseChanged: shell.showNavigation(sidebarNavigation, inUse, "NavSidebar.qml")
                Component.onCompleted: shell.showNavigation(sidebarNavigation, inUse, "NavSidebar.qml")
                onLoaded: item.newPost.connect(shell.newPost)
            }
        }

        SeeThroughChrome {
            id: railChrome
            visible: shell.sizeClass === "medium"
            anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
            width: visible ? 88 : 0
            seeThrough: shell.seeThrough
            placement: "side"
            extent: 88
            minimumOpacity: shell.settings ? shell.settings.navigationChromeOpacity : 0
            blur: shell.settings ? shell.settings.navigationChromeBlur : 0

            // Only the navigation of the width in use is made.
            Loader {
                id: railNavigation
                anchors.fill: parent
                readonly property bool inUse: shell.navigation === "medium"
                onInUseChanged: shell.showNavigation(railNavigation, inUse, "NavRail.qml")
                Component.onCompleted: shell.showNavigation(railNavigation, inUse, "NavRail.qml")
                onLoaded: item.newPost.connect(shell.newPost)
            }
        }

        SeeThroughChrome {
            id: barChrome
            visible: shell.sizeClass === "compact"
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: visible ? 80 : 0
            seeThrough: shell.seeThrough
            placement: "bottom"
            extent: 80
            minimumOpacity: shell.settings ? shell.settings.navigationChromeOpacity : 0
            blur: shell.settings ? shell.settings.navigationChromeBlur : 0

            // Only the navigation of the width in use is made.
            Loader {
                id: barNavigation
                anchors.fill: parent
                readonly property bool inUse: shell.navigation === "compact"
                onInUseChanged: shell.showNavigation(barNavigation, inUse, "NavBar.qml")
                Component.onCompleted: shell.showNavigation(barNavigation, inUse, "NavBar.qml")
            }
        }

        ColumnLayout {
            id: pageColumn
            objectName: "pageColumn"
            anchors {
                left: sidebarChrome.visible ? sidebarChrome.right : (railChrome.visible ? railChrome.right : parent.left)
                right: parent.right
                top: parent.top
                bottom: barChrome.visible ? barChrome.top : parent.bottom
            }
            spacing: 0

            ShellBanners {
                Layout.fillWidth: true
            }

            StackLayout {
                id: sections
                objectName: "sections"
                Layout.fillWidth: true
                Layout.fillHeight: true
                currentIndex: shell.section

                // A section's pages are made when it is first shown (only the one in sight at start-up),
                // then kept while another shows.
                Repeater {
                    model: 5
                    Loader {
                        id: sectionLoader
                        required property int index
                        active: shell.router !== null && shell.router.visitedSections.indexOf(index) >= 0
                        asynchronous: true
                        onLoaded: shellController.pageMade()
                        sourceComponent: SectionStack {
                            section: sectionLoader.index
                            router: shell.router
                        }
                    }
                }
            }
        }
    }

    // Each refusal of the phone to keep a run going in the background tells the person once.
    Connections {
        target: AppState.publishKeepAliveRefused
        function onValueChanged() {
            PmToasts.show(shell, AppState.publishKeepAliveRefused.message, "info")
        }
    }

    // The dialogs' file loads beside the first frame instead of before it; a prompt asked earlier makes
    // them at once.
    Loader {
        id: dialogs
        anchors.fill: parent
        asynchronous: true
        source: "ShellDialogs.qml"
        onLoaded: {
            item.router = Qt.binding(() => shell.router)
            item.compact = Qt.binding(() => shell.sizeClass === "compact")
        }

        function show(prompt) {
            asynchronous = false
            item.show(prompt)
        }
    }
}
