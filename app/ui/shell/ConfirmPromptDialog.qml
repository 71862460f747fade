import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// Answers a "confirm" prompt: its payload gives the title, message, confirmLabel, cancelLabel and whether the
// answer is destructive. Confirming answers true (a destructive answer's button is in the danger colour); anything else
// dismisses the prompt.
ShellDialog {
    id: confirm
    property string okName: "confirmPromptOk"
    property string cancelName: "confirmPromptCancel"
    readonly property var payload: prompt ? prompt.payload : ({})
    readonly property bool destructive: payload.destructive === true

    PmText {
        width: parent.width
        text: confirm.payload.title || ""
        textStyle: PmThemeX.text.titleLarge
        wrapMode: Text.WordWrap
    }
    PmText {
        width: parent.width
        text: confirm.payload.message || ""
        color: PmColors.inkMuted
        wrapMode: Text.WordWrap
    }
    Row {
        anchors.right: parent.right
        spacing: 8
        PmText {
            objectName: confirm.cancelName
            visible: confirm.payload.notice !== true
            anchors.verticalCenter: parent.verticalCenter
            text: confirm.payload.cancelLabel || "Cancel"
            textStyle: PmThemeX.text.labelLarge
            weight: 700
            color: PmColors.inkMuted
            padding: 8
            Accessible.role: Accessible.Button
            Accessible.name: text
            Accessible.onPressAction: confirm.close()
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: confirm.close()
            }
        }
        PrimaryAction {
            objectName: confirm.destructive ? "" : confirm.okName
            visible: !confirm.destructive
            label: confirm.payload.confirmLabel || "OK"
            compact: true
            onTapped: confirm.respond(true)
        }
        Rectangle {
            objectName: confirm.destructive ? confirm.okName : ""
            visible: confirm.destructive
            width: okText.implicitWidth + 32
            height: 40
            radius: PmThemeX.squareCorners ? 0 : 20
            color: PmColors.danger
            Accessible.role: Accessible.Button
            Accessible.name: okText.text
            Accessible.onPressAction: confirm.respond(true)
            PmText {
                id: okText
                anchors.centerIn: parent
                textStyle: PmThemeX.text.labelLarge
                text: confirm.payload.confirmLabel || "OK"
                color: "white"
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: confirm.respond(true)
            }
        }
    }
}
