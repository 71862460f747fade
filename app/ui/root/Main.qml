import QtQuick
import QtQuick.Window
import Pelmora.State

// The application's root window.
Window {
    id: root
    title: "PELMORA"
    width: 420
    height: 760
    minimumWidth: 320
    minimumHeight: 480
    visible: true
    color: "#101418"

    readonly property string keychainProblem: AppState.keychain.unavailableReason

    // The demo workspace says what it is, with the way back.
    Rectangle {
        id: demoBanner
        objectName: "demoBanner"
        visible: AppState.demo
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: visible ? demoColumn.implicitHeight + 24 : 0
        color: "#3d3420"

        Column {
            id: demoColumn
            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 12 }
            spacing: 8

            Text {
                width: parent.width
                text: "Demo workspace: sample accounts, nothing is posted for real."
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: "#fbf3e0"
                font.pixelSize: 14
            }
            Text {
                objectName: "leaveDemo"
                text: AppState.switching ? "Leaving the demo…" : "Leave demo"
                color: "#ffd58a"
                font.pixelSize: 14
                font.weight: Font.DemiBold
                MouseArea {
                    anchors.fill: parent
                    enabled: !AppState.switching
                    cursorShape: Qt.PointingHandCursor
                    onClicked: AppState.setDemo(false)
                }
            }
            Text {
                width: parent.width
                visible: AppState.switchError !== ""
                text: AppState.switchError
                wrapMode: Text.WordWrap
                color: "#ffb4a8"
                font.pixelSize: 13
            }
        }
    }

    // Without a working keychain nothing can keep a sign-in: say so until it answers again.
    Rectangle {
        id: keychainBanner
        objectName: "keychainBanner"
        visible: root.keychainProblem !== ""
        anchors { left: parent.left; right: parent.right; top: demoBanner.bottom }
        height: visible ? bannerColumn.implicitHeight + 24 : 0
        color: "#4a2424"

        Column {
            id: bannerColumn
            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 12 }
            spacing: 8

            Text {
                width: parent.width
                text: root.keychainProblem
                wrapMode: Text.WordWrap
                color: "#fbe9e9"
                font.pixelSize: 14
            }
            Text {
                objectName: "keychainCheckAgain"
                text: "Check again"
                color: "#ffb4a8"
                font.pixelSize: 14
                font.weight: Font.DemiBold
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: AppState.checkKeychain()
                }
            }
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: 10

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.title
            color: "#f2f4f7"
            font.pixelSize: 32
            font.letterSpacing: 6
            font.weight: Font.DemiBold
        }
    }
}
