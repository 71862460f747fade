import QtQuick
import Pelmora.State
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// A strip above the composer's action bar while networks may miss the post being written because of their
// sign-in; a tap leads to the sign-ins page. Takes no space without risks.
Rectangle {
    id: strip
    objectName: "composer-sign-in-warning"

    ComposerSignInWarningState {
        id: warning
        composer: AppState.composer
        previews: AppState.composerPreviews
        signIn: AppState.signIn
        accounts: AppState.accountStore
        settings: AppState.settings
        router: AppState.router
    }

    visible: warning.shown
    implicitHeight: visible ? Math.max(row.implicitHeight, 24) + 20 : 0
    color: warning.shown ? PmColors[warning.fill] : "transparent"
    Accessible.role: Accessible.Button
    Accessible.name: warning.text

    Row {
        id: row
        x: 16
        width: strip.width - 32
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        PmIcon {
            objectName: "composer-sign-in-warning-icon"
            name: warning.icon
            size: 16
            color: warning.shown ? PmColors[warning.iconColor] : PmColors.inkMuted
            anchors.verticalCenter: parent.verticalCenter
        }
        PmText {
            objectName: "composer-sign-in-warning-text"
            width: parent.width - 16 - 18 - 2 * parent.spacing
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.ink
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            text: warning.text
            anchors.verticalCenter: parent.verticalCenter
        }
        PmIcon {
            name: "chevron_right"
            size: 18
            color: PmColors.inkMuted
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: warning.openSignIns()
    }
}
