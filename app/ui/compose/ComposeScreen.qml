import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Compose

// The page of "/compose": the write column, the previews and the action bar. Both panes side by side on
// expanded windows; below that a Write/Preview switch shows one at a time.
FocusScope {
    id: screen
    property string location
    property var parameters: ({})
    property string title
    property bool nested: false
    // The shell's width is the window's logical width (after the zoom).
    readonly property Item shellItem: {
        let p = screen.parent
        while (p && p.objectName !== "appShell")
            p = p.parent
        return p
    }
    readonly property alias screenState: ctl
    /// The cursor into the main text, as "New post" leaves it.
    function focusMainText() { writeColumn.editor.focusText() }

    objectName: "composeScreen"
    focus: true

    ComposeScreenState {
        id: ctl
        composer: AppState.composer
        previews: AppState.composerPreviews
        settings: AppState.settings
        posts: AppState.postStore
        router: AppState.router
        writing: AppState.postWriting
        mediaImport: AppState.mediaImport
        context: screen
        editPostId: screen.parameters && screen.parameters.post ? String(screen.parameters.post) : ""
        windowWidth: screen.shellItem ? screen.shellItem.width : screen.width
        // An on-screen keyboard covering the bottom of the window.
        keyboardOpen: Qt.inputMethod.visible && Qt.inputMethod.keyboardRectangle.height > 0
        onPromptRequested: (prompt) => dialogs.show(prompt)
        onFocusMainText: writeColumn.editor.focusText()
        onScrollPreviewsToTop: previewPane.scrollToTop()
        onPublishProgressRequested: publishSheet.open()
    }

    Keys.onPressed: (event) => {
        if (ctl.handleKey(event.key, event.modifiers))
            event.accepted = true
    }
    // Posting and saving act wherever the focus is while the screen is shown (a switch, a button, no
    // field at all); a dialog or sheet over the screen keeps them to itself.
    Shortcut {
        sequences: ctl.publishKeys
        context: Qt.WindowShortcut
        enabled: screen.visible
        onActivated: ctl.publish()
    }
    Shortcut {
        sequences: ctl.saveDraftKeys
        context: Qt.WindowShortcut
        enabled: screen.visible
        onActivated: ctl.saveDraft()
    }

    // A tap on anything that does not take taps itself takes the focus away from the fields.
    TapHandler {
        onTapped: screen.forceActiveFocus()
    }

    // The Write/Preview switch of narrower windows.
    Rectangle {
        id: paneSwitch
        objectName: "compose-pane-switch"
        visible: !ctl.bothPanes
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        height: visible ? 40 : 0
        radius: PmThemeX.radius(20)
        color: "transparent"
        border.width: 1
        border.color: PmColors.border

        Row {
            anchors.fill: parent
            Repeater {
                model: [{ key: "write", label: "Write", icon: "edit" },
                        { key: "preview", label: "Preview (" + ctl.previewCount + ")", icon: "visibility" }]
                delegate: Rectangle {
                    id: paneChoice
                    required property var modelData
                    required property int index
                    readonly property bool chosen: ctl.pane === modelData.key
                    objectName: "compose-pane-" + modelData.key
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.label
                    Accessible.checkable: true
                    Accessible.checked: chosen
                    // The keyboard reaches it with Tab and presses it with Space or Enter.
                    activeFocusOnTab: true
                    Keys.onPressed: (event) => {
                        if (!PmKeys.activates(event.key, event.modifiers))
                            return
                        event.accepted = true
                        if (true)
                            ctl.pane = modelData.key
                    }
                    PmFocusRing { shown: paneChoice.activeFocus; cornerRadius: paneSwitch.radius }
                    Accessible.onPressAction: ctl.pane = modelData.key
                    width: paneSwitch.width / 2
                    height: paneSwitch.height
                    radius: paneSwitch.radius
                    color: chosen ? Qt.rgba(PmColors.accent.r, PmColors.accent.g, PmColors.accent.b, 0.12) : "transparent"
                    Row {
                        anchors.centerIn: parent
                        spacing: 8
                        PmIcon { name: modelData.icon; size: 16; color: chosen ? PmColors.accent : PmColors.inkMuted; anchors.verticalCenter: parent.verticalCenter }
                        PmText {
                            text: modelData.label
                            textStyle: PmThemeX.text.labelLarge
                            color: chosen ? PmColors.ink : PmColors.inkMuted
                            weight: chosen ? 700 : 500
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: {
                            if (modelData.key === "preview")
                                screen.forceActiveFocus()
                            ctl.pane = modelData.key
                        }
                    }
                }
            }
        }
    }

    // The write side: the write column above the action bar (the whole width below expanded).
    Item {
        id: writeSide
        anchors { left: parent.left; top: paneSwitch.visible ? paneSwitch.bottom : parent.top; bottom: parent.bottom }
        anchors.topMargin: paneSwitch.visible ? 8 : 0
        width: ctl.bothPanes ? parent.width - previewSide.width - 1 : parent.width

        Item {
            id: paneArea
            anchors { left: parent.left; right: parent.right; top: parent.top; bottom: signInWarning.top }

            WriteColumn {
                id: writeColumn
                objectName: "compose-write-column"
                anchors.fill: parent
                screenState: ctl
                onCustomiseAsked: (accountId) => customizeSheet.openFor(accountId)
                visible: opacity > 0
                opacity: ctl.bothPanes || ctl.pane === "write" ? 1 : 0
                Behavior on opacity {
                    enabled: !ctl.bothPanes
                    NumberAnimation { duration: PmThemeX.motion(240); easing.type: Easing.OutCubic }
                }
            }
        }

        ComposerSignInWarning {
            id: signInWarning
            anchors { left: parent.left; right: parent.right; bottom: actionBar.top }
            height: implicitHeight
        }

        ComposeActionBar {
            id: actionBar
            objectName: "compose-action-bar"
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            screenState: ctl
        }
    }

    Rectangle {
        visible: ctl.bothPanes
        anchors { top: parent.top; bottom: parent.bottom; right: previewSide.left }
        width: 1
        color: PmColors.border
    }

    // The previews: beside the write side when expanded, in place of the write column otherwise.
    Item {
        id: previewSide
        anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
        width: ctl.bothPanes ? ctl.previewPaneWidth : 0
    }

    PreviewPane {
        id: previewPane
        objectName: "compose-preview-pane"
        parent: ctl.bothPanes ? previewSide : paneArea
        anchors.fill: parent
        screenState: ctl
        headerShown: ctl.bothPanes
        onCustomiseAsked: (accountId) => customizeSheet.openFor(accountId)
        visible: opacity > 0
        opacity: ctl.bothPanes || ctl.pane === "preview" ? 1 : 0
        Behavior on opacity {
            enabled: !ctl.bothPanes
            NumberAnimation { duration: PmThemeX.motion(240) }
        }
    }

    // Made when a run asks for it and let go once it is closed: the page between runs holds none. Loaded
    // from its file, so that its type loads with the first run, not with the page.
    Loader {
        id: publishSheet
        function open() {
            if (!item) {
                setSource(Qt.resolvedUrl("PublishProgressSheet.qml"), {
                    router: Qt.binding(function() { return AppState.router }),
                    compact: Qt.binding(function() { return ctl.compact })
                })
            }
            item.open()
        }
        Connections {
            target: publishSheet.item
            function onClosed() {
                Qt.callLater(() => {
                    if (publishSheet.item && !publishSheet.item.visible)
                        publishSheet.source = ""
                })
            }
        }
    }

    // Made when a network's version is first customised: most posts never are. Loaded from its file, so that
    // its type loads then, not with the page.
    Loader {
        id: customizeSheet
        function openFor(accountId) {
            if (!item) {
                setSource(Qt.resolvedUrl("CustomizeSheet.qml"), {
                    router: Qt.binding(function() { return AppState.router }),
                    compact: Qt.binding(function() { return ctl.compact }),
                    mediaFolder: Qt.binding(function() { return previewPane.paneState.mediaFolder })
                })
            }
            item.openFor(accountId)
        }
    }

    ComposeDialogs {
        id: dialogs
        anchors.fill: parent
        router: AppState.router
        compact: ctl.compact
    }
}
