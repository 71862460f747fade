import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// The previews of the selected accounts, those that need attention first.
Rectangle {
    id: pane
    property var screenState
    property bool headerShown: true

    // Only a list already on screen scrolls: a pane that is just being switched to starts at its top.
    function scrollToTop() {
        if (!pane.visible)
            return
        scrollBack.to = list.originY
        scrollBack.restart()
    }

    NumberAnimation {
        id: scrollBack
        target: list
        property: "contentY"
        duration: PmThemeX.motion(240)
        easing.type: Easing.OutCubic
    }

    color: PmColors.well

    ListView {
        id: list
        objectName: "compose-preview-list"
        anchors { fill: parent; margins: 16 }
        spacing: 10
        clip: true
        model: pane.screenState.previewRows
        header: Column {
            width: list.width
            bottomPadding: 12
            visible: pane.headerShown
            height: pane.headerShown ? implicitHeight : 0
            PmText {
                text: "PREVIEW"
                textStyle: PmThemeX.text.labelSmall
                spacing: 1.6
                color: PmColors.accent
            }
            PmText {
                text: pane.screenState.previewCount === 1 ? "1 network" : pane.screenState.previewCount + " networks"
                textStyle: PmThemeX.text.titleMedium
            }
        }
        delegate: PmCard {
            required property var modelData
            objectName: "preview-" + modelData.accountId
            width: list.width
            padding: 14
            Column {
                width: parent.width
                spacing: 4
                PmText {
                    width: parent.width
                    text: modelData.network + " · " + modelData.account
                    textStyle: PmThemeX.text.titleSmall
                    elide: Text.ElideRight
                }
                PmText {
                    width: parent.width
                    text: modelData.problem !== "" ? modelData.problem : "Ready"
                    color: modelData.problem !== "" ? PmColors.danger : PmColors.success
                    wrapMode: Text.WordWrap
                }
            }
        }
        C.ScrollBar.vertical: C.ScrollBar {}

        EmptyState {
            anchors.centerIn: parent
            width: parent.width
            visible: list.count === 0
            icon: "visibility"
            title: "Pick where to post"
            body: "Choose accounts under \"Post to\" to see the post as each network will show it."
        }
    }
}
