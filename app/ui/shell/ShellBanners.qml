import QtQuick
import Pelmora.State
import Pelmora.Theme
import Pelmora.Widgets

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
        default property alias actions: actionRow.data
        width: banners.width
        height: visible ? Math.max(minimumHeight, Math.max(textItem.implicitHeight, actionRow.implicitHeight) + 20) : 0
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 1
            color: PmColors.border
        }
        PmIcon {
            id: iconItem
            anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
            name: banner.icon
            size: 16
            color: banner.tone
        }
        PmText {
            id: textItem
            anchors { left: iconItem.right; leftMargin: 10; right: actionRow.left; rightMargin: 12; verticalCenter: parent.verticalCenter }
            text: banner.message
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.ink
            wrapMode: Text.WordWrap
            maximumLineCount: banner.maximumLines > 0 ? banner.maximumLines : 100
            elide: Text.ElideRight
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

    Banner {
        objectName: "demoBanner"
        visible: AppState.demo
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

    // A switch that failed keeps the workspace it started from, and says why.
    Banner {
        objectName: "switchErrorBanner"
        visible: !AppState.demo && AppState.switchError !== ""
        color: PmColors.dangerSoft
        tone: PmColors.danger
        icon: "error"
        message: AppState.switchError
    }

    // What rendering had to fall back on, until the person dismisses it.
    RenderWarningBannerState {
        id: renderWarnings
    }
    Banner {
        objectName: "renderWarningBanner"
        visible: renderWarnings.shown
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

    Banner {
        objectName: "keychainBanner"
        visible: banners.keychainProblem !== ""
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

    SignInBannerState {
        id: signInBanner
        state: AppState
    }

    // Refused, ended and soon-ending sign-ins, until closed at their current warning step.
    Banner {
        objectName: "sign-in-banner"
        visible: signInBanner.shown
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
