import QtQuick
import QtQuick.Window
import Pelmora.State
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell
import Pelmora.FrameEffects
import Pelmora.Accounts
import Pelmora.Handoff
import Pelmora.Root
import Pelmora.Settings

// The application's root window: the shell of the live workspace, or the splash while a switch builds the
// next one. A new workspace gets a new shell, whose router opens "/compose".
Window {
    id: root
    objectName: "pelmoraRoot"
    title: "PELMORA"
    width: 1100
    height: 760
    minimumWidth: 360
    minimumHeight: 480
    visible: true
    color: PmColors.page
    // Qt's own file dialogs mark the chosen row with a pale tint of the highlight: its words stay in the
    // palette's text colour, not the white meant for a strong highlight. Set once: a binding to the
    // palette's own text would re-read the palette it changes.
    Component.onCompleted: palette.highlightedText = palette.text

    WindowMemory {
        operations: AppState.settingsOperations
        window: root
    }

    // Closing the window: into the tray, a question while a post goes out or scheduled posts would be left
    // behind, or the end of the application.
    WindowCloseGuard {
        id: closeGuard
        settings: AppState.settings
        activePublishing: AppState.activePublishing
        postStore: AppState.postStore
        operations: AppState.settingsOperations
        objectName: "windowCloseGuard"
        window: root
        onAskingChanged: {
            if (!asking)
                return
            if (quitQuestion.item)
                quitQuestion.item.open()
            else
                quitQuestion.setSource("QuitQuestion.qml", { "guard": closeGuard })
        }
    }

    // A change of the settings that could not be written is told in the toast.
    SettingsSaveReport {
        settings: AppState.settings
        window: root
    }

    // The control Tab moves to scrolls into sight.
    FocusInView { window: root }

    // Back and Forward keys, Alt with the arrows and the mouse's side buttons, on the live history.
    NavInput {
        window: root
        history: AppState.navHistory
    }

    // The whole-interface zoom around everything below it, stored as "uiZoom"; the phone build has none.
    UiZoom {
        id: zoomLayer
        objectName: "zoomLayer"
        anchors.fill: parent
        givenZoom: AppState.settings ? AppState.settings.uiZoom : 1
        zoomEnabled: Qt.platform.os !== "android" && Qt.platform.os !== "ios"
        onZoomRequested: zoom => {
            if (AppState.settings)
                AppState.settings.setValue("uiZoom", zoom)
        }

        TextScale {
            id: textScale
            objectName: "textScale"
            anchors.fill: parent
            factor: AppState.settings ? AppState.settings.mobileTextScale : 1

            Loader {
                id: frame
                objectName: "frame"
                anchors.fill: parent
                active: AppState.ready
                sourceComponent: AppState.switching ? splash : shell
            }

            // The shell of the workspace left goes while the next one is built, with all its pages.
            LoaderRelease {
                loader: frame
            }
        }
    }

    // The sync set-up the first-start question opens.
    SyncSetupHost {
        anchors.fill: parent
    }

    // Help guides over whatever is shown.
    GuideSheetHost {
        anchors.fill: parent
    }

    // Hand-off sheets, asked for by the shell's bridge while a post is handed to a network.
    HandoffSheetHost {
        anchors.fill: parent
    }

    // The question is made when it is first asked (its file is loaded only then), and opens as it is made.
    Loader {
        id: quitQuestion
        anchors.fill: parent
        onLoaded: item.open()
    }

    // Quitting from the keyboard asks as the tray's "Quit" does.
    Shortcut {
        sequence: "Ctrl+Q"
        onActivated: closeGuard.requestQuit()
    }

    PmToastOverlay {
        anchors.bottomMargin: frame.item && frame.item.bottomInset !== undefined ? frame.item.bottomInset : 0
    }

    Component {
        id: shell
        AppShell {}
    }

    Component {
        id: splash
        Rectangle {
            objectName: "switchingSplash"
            color: PmColors.page
            PelmoraMark {
                anchors.centerIn: parent
                size: 72
                animated: true
            }
        }
    }
}
