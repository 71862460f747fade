import QtQuick
import QtQuick.Layouts
import Pelmora.State
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell

// The frame around the five sections: the section navigation by window width, the banners above the
// page, one page stack per section (each keeps its pages while another shows) and the shell's dialogs.
Item {
    id: shell
    objectName: "appShell"

    readonly property var router: AppState.router
    readonly property string sizeClass: ShellLayout.sizeClass(width)
    readonly property int section: router ? router.section : 0
    // Toasts stay clear of the bottom bar.
    readonly property real bottomInset: bar.visible ? bar.height : 0

    function newPost() {
        if (controller.newPost())
            PmToasts.show(shell, "Cleared what you were writing", "info", "Undo", () => controller.undoNewPost())
    }

    AppShellController {
        id: controller
        window: shell.Window.window
        promptsReady: true
        Component.onCompleted: start()
        onPromptRequested: prompt => dialogs.show(prompt)
    }

    // The page colour, or the background picture once one is set: the backdrop layer goes here.
    Rectangle {
        id: backdropLayer
        objectName: "backdropLayer"
        anchors.fill: parent
        color: PmColors.page
    }

    NavSidebar {
        id: sidebar
        visible: shell.sizeClass === "expanded"
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        width: visible ? 264 : 0
        controller: controller
        section: shell.section
        onNewPost: shell.newPost()
    }

    NavRail {
        id: rail
        visible: shell.sizeClass === "medium"
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        width: visible ? 88 : 0
        controller: controller
        section: shell.section
        onNewPost: shell.newPost()
    }

    NavBar {
        id: bar
        visible: shell.sizeClass === "compact"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: visible ? 80 : 0
        controller: controller
        section: shell.section
    }

    ColumnLayout {
        id: pageColumn
        objectName: "pageColumn"
        anchors {
            left: sidebar.visible ? sidebar.right : (rail.visible ? rail.right : parent.left)
            right: parent.right
            top: parent.top
            bottom: bar.visible ? bar.top : parent.bottom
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

            Repeater {
                model: 5
                SectionStack {
                    required property int index
                    section: index
                    router: shell.router
                }
            }
        }
    }

    ShellDialogs {
        id: dialogs
        anchors.fill: parent
        router: shell.router
        compact: shell.sizeClass === "compact"
    }
}
