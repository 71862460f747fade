import QtQuick
import QtQuick.Controls as C
import Pelmora.State
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell

// The application-wide banners above the page; each takes no room while it has nothing to show.
Column {
    id: banners
    readonly property string keychainProblem: AppState.keychain.unavailableReason

    component Banner: Rectangle {
        id: banner
        property string icon
        property color tone
        property string message
        property int maximumLines: 0
        property real minimumHeight: 0
        property bool boldMessage: false
        /// A second text under the message, at most three lines; empty: none.
        property string detail
        property real lineWidth: 1
        property color lineColor: PmColors.border
        default property alias actions: actionRow.data
        width: banners.width
        height: visible ? Math.max(minimumHeight, Math.max(texts.implicitHeight, actionRow.implicitHeight) + 20) : 0
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: banner.lineWidth
            color: banner.lineColor
        }
        PmIcon {
            id: iconItem
            anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
            name: banner.icon
            size: 16
            color: banner.tone
        }
        Column {
            id: texts
            anchors { left: iconItem.right; leftMargin: 10; right: actionRow.left; rightMargin: 12; verticalCenter: parent.verticalCenter }
            spacing: 2
            PmText {
                id: textItem
                width: parent.width
                text: banner.message
                textStyle: PmThemeX.text.bodySmall
                weight: banner.boldMessage ? 700 : textStyle.weight
                color: PmColors.ink
                wrapMode: Text.WordWrap
                maximumLineCount: banner.maximumLines > 0 ? banner.maximumLines : 100
                elide: Text.ElideRight
            }
            PmText {
                objectName: banner.objectName + "-detail"
                visible: banner.detail !== ""
                width: parent.width
                text: banner.detail
                textStyle: PmThemeX.text.bodySmall
                color: PmColors.inkMuted
                wrapMode: Text.WordWrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
        }
        Row {
            id: actionRow
            anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
            spacing: 8
        }
    }

    component BannerAction: PmText {
        id: action
        signal tapped()
        property bool enabledAction: true
        textStyle: PmThemeX.text.labelLarge
        weight: 700
        color: PmColors.accent
        Accessible.role: Accessible.Button
        Accessible.name: text
        MouseArea {
            anchors.fill: parent
            enabled: action.enabledAction
            cursorShape: Qt.PointingHandCursor
            onClicked: action.tapped()
        }
    }

    // Each banner is made while it shows, as the ones below: most runs show none.
    Loader {
        width: parent.width
        active: AppState.demo
        visible: active
        sourceComponent: Component {
            Banner {
                objectName: "demoBanner"
                color: PmColors.warningSoft
                tone: PmColors.warning
                icon: "science"
                maximumLines: 2
                message: AppState.switchError !== "" ? "Demo workspace: sample accounts, nothing is posted for real.\n" + AppState.switchError
                                                     : "Demo workspace: sample accounts, nothing is posted for real."
                BannerAction {
                    objectName: "leaveDemo"
                    text: "Leave demo"
                    enabledAction: !AppState.switching
                    onTapped: AppState.setDemo(false)
                }
            }
        }
    }

    // A switch that failed keeps the workspace it started from, and says why.
    Loader {
        width: parent.width
        active: !AppState.demo && AppState.switchError !== ""
        visible: active
        sourceComponent: Component {
            Banner {
                objectName: "switchErrorBanner"
                color: PmColors.dangerSoft
                tone: PmColors.danger
                icon: "error"
                message: AppState.switchError
            }
        }
    }

    // What rendering had to fall back on, until the person dismisses it.
    RenderWarningBannerState {
        id: renderWarnings
    }
    Loader {
        width: parent.width
        active: renderWarnings.shown
        visible: active
        sourceComponent: Component {
            Banner {
                objectName: "renderWarningBanner"
                minimumHeight: 52
                color: PmColors.warningSoft
                tone: PmColors.warning
                icon: "warning"
                message: renderWarnings.message
                BannerAction {
                    objectName: "renderWarningDismiss"
                    text: "Dismiss"
                    onTapped: renderWarnings.dismiss()
                }
            }
        }
    }

    Loader {
        width: parent.width
        active: banners.keychainProblem !== ""
        visible: active
        sourceComponent: Component {
            Banner {
                objectName: "keychainBanner"
                color: PmColors.dangerSoft
                tone: PmColors.danger
                icon: "key"
                message: banners.keychainProblem
                BannerAction {
                    objectName: "keychainCheckAgain"
                    text: "Check again"
                    onTapped: AppState.checkKeychain()
                }
            }
        }
    }

    NotificationsBannerState {
        id: notificationsBanner
        access: AppState.notificationAccess
        settings: AppState.settings
        posts: AppState.postStore
        onToast: (message, icon, withOpenSettings) => {
            if (withOpenSettings)
                PmToasts.show(banners, message, icon, "Open settings", () => notificationsBanner.openSettings())
            else
                PmToasts.show(banners, message, icon)
        }
    }

    // Notifications are off (or their results channel is), until closed and nothing new came since.
    // Made while shown, as the banners below: most runs show none.
    Loader {
        width: parent.width
        active: notificationsBanner.shown
        visible: active
        sourceComponent: Component {
            Banner {
                objectName: "notificationsBanner"
                color: notificationsBanner.danger ? PmColors.dangerSoft : PmColors.warningSoft
                tone: notificationsBanner.danger ? PmColors.danger : PmColors.warning
                icon: "bell_slash"
                message: notificationsBanner.text
                BannerAction {
                    objectName: "notificationsBannerAction"
                    visible: notificationsBanner.action !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    text: notificationsBanner.action
                    onTapped: notificationsBanner.press()
                }
                ToolButton {
                    objectName: "notificationsBannerClose"
                    icon: "close"
                    size: 28
                    tooltip: "Hide this"
                    onTapped: notificationsBanner.close()
                }
            }
        }
    }

    UpdateBannerState {
        id: updateBanner
        updateCheck: AppState.updateCheck
        settings: AppState.settings
        demo: AppState.demo
    }

    // A newer release than this one, until hidden for this run or for its version.
    Loader {
        width: parent.width
        active: updateBanner.shown
        visible: active
        sourceComponent: Component {
            Banner {
                objectName: "updateBanner"
                color: updateBanner.critical ? PmColors.warningSoft : PmColors.surface
                tone: updateBanner.critical ? PmColors.warning : PmColors.accent
                icon: updateBanner.critical ? "warning" : "download"
                lineWidth: updateBanner.critical ? 2 : 1
                lineColor: updateBanner.critical ? PmColors.warning : PmColors.border
                boldMessage: true
                message: updateBanner.title
                detail: updateBanner.notes
                BannerAction {
                    objectName: "updateBannerNotes"
                    visible: updateBanner.notes !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Notes"
                    onTapped: notesDialog.open()
                }
                PrimaryAction {
                    objectName: "updateBannerDownload"
                    anchors.verticalCenter: parent.verticalCenter
                    label: "Download"
                    compact: true
                    onTapped: updateBanner.download()
                }
                ToolButton {
                    objectName: "updateBannerClose"
                    icon: "close"
                    size: 28
                    tooltip: updateBanner.closeTooltip
                    onTapped: updateBanner.dismiss()
                }
            }
        }
    }

    // Made when the notes are first asked for.
    Loader {
        id: notesDialog
        active: false
        function open() {
            active = true
            item.open()
        }
        sourceComponent: Component {
            PmSheet {
                id: notesSheet
                objectName: "updateNotesDialog"
                parent: C.Overlay.overlay
                router: AppState.router
                compact: false
                scrollBar: true
                title: updateBanner.notesTitle
                PmText {
                    objectName: "updateNotesText"
                    width: parent.width
                    text: updateBanner.notes
                    textStyle: PmThemeX.text.bodyMedium
                    wrapMode: Text.WordWrap
                }
                Row {
                    anchors.right: parent.right
                    spacing: 8
                    BannerAction {
                        objectName: "updateNotesClose"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Close"
                        onTapped: notesSheet.close()
                    }
                    PrimaryAction {
                        objectName: "updateNotesDownload"
                        label: "Download"
                        compact: true
                        onTapped: {
                            notesSheet.close()
                            updateBanner.download()
                        }
                    }
                }
            }
        }
    }

    SignInBannerState {
        id: signInBanner
        operations: AppState.accountOperations
        accounts: AppState.accountStore
        signIn: AppState.signIn
        router: AppState.router
    }

    // Refused, ended and soon-ending sign-ins, until closed at their current warning step.
    Loader {
        width: parent.width
        active: signInBanner.shown
        visible: active
        sourceComponent: Component {
            Banner {
                objectName: "sign-in-banner"
                color: signInBanner.urgent ? PmColors.dangerSoft : PmColors.warningSoft
                tone: signInBanner.urgent ? PmColors.danger : PmColors.warning
                icon: signInBanner.urgent ? "link_off" : "schedule"
                maximumLines: 3
                message: signInBanner.summary
                Accessible.role: Accessible.AlertMessage
                Accessible.name: signInBanner.summary
                BannerAction {
                    objectName: "sign-in-banner-review"
                    text: "Review"
                    anchors.verticalCenter: parent.verticalCenter
                    onTapped: signInBanner.review()
                }
                ToolButton {
                    objectName: "sign-in-banner-close"
                    icon: "close"
                    size: 28
                    tooltip: "Close until the next warning"
                    onTapped: signInBanner.close()
                }
            }
        }
    }
}
