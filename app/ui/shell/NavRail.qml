import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell

// The navigation rail of medium windows, 88 px wide.
Rectangle {
    id: rail
    objectName: "navRail"
    property var controller
    property int section: 0
    signal newPost()
    readonly property bool dense: PmThemeX.denseLayout

    color: PmColors.chrome

    Rectangle {
        anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
        width: 1
        color: PmColors.chromeBorder
        visible: PmColors.chromeBorder.a > 0
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            anchors.horizontalCenter: parent.horizontalCenter
            y: 16
            spacing: 0

            PelmoraMark {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 38
            }
            Item { width: 1; height: rail.dense ? 16 : 24 }
            Rectangle {
                id: newPost
                objectName: "railNewPost"
                anchors.horizontalCenter: parent.horizontalCenter
                width: rail.dense ? 46 : 52
                height: width
                radius: PmThemeX.radius(20)
                color: PmColors.chromeAccent
                Accessible.role: Accessible.Button
                // The keyboard reaches it with Tab and presses it with Space or Enter.
                activeFocusOnTab: true
                Keys.onPressed: (event) => {
                    if (!PmKeys.activates(event.key, event.modifiers))
                        return
                    event.accepted = true
                    if (true)
                        rail.newPost()
                }
                PmFocusRing { shown: newPost.activeFocus; cornerRadius: newPost.radius }
                Accessible.name: "New post"
                C.ToolTip.visible: newPostMouse.containsMouse
                C.ToolTip.text: "New post"
                PmIcon {
                    anchors.centerIn: parent
                    name: "add"
                    size: 26
                    color: PmColors.onChromeAccent
                }
                MouseArea {
                    id: newPostMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: rail.newPost()
                }
            }
            Item { width: 1; height: rail.dense ? 4 : 8 }
            NavHistoryButtons {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 34
            }
            Item { width: 1; height: rail.dense ? 4 : 8 }

            Repeater {
                model: ShellLayout.sections()
                Item {
                    id: entry
                    required property var modelData
                    required property int index
                    readonly property bool selected: rail.section === index
                    readonly property int count: index === 1 ? rail.controller.queueCount
                                                             : index === 2 ? rail.controller.activityCount : 0
                    objectName: "navRail-" + modelData.key
                    width: 72
                    height: 62
                    Accessible.role: Accessible.Button
                    // The keyboard reaches it with Tab and presses it with Space or Enter.
                    activeFocusOnTab: true
                    Keys.onPressed: (event) => {
                        if (!PmKeys.activates(event.key, event.modifiers))
                            return
                        event.accepted = true
                        if (true)
                            rail.controller.goSection(entry.index)
                    }
                    PmFocusRing { shown: entry.activeFocus; cornerRadius: PmThemeX.radius(16) }
                    Accessible.name: modelData.label
                    Accessible.checked: selected
                    Accessible.description: count > 0 ? String(count) : ""

                    Rectangle {
                        id: pill
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 4
                        width: 52
                        height: 32
                        radius: PmThemeX.radius(16)
                        color: entry.selected ? PmColors.chromeAccent : "transparent"
                        Behavior on color { ColorAnimation { duration: PmThemeX.feedbackMs } }
                        NavBadgedIcon {
                            anchors.centerIn: parent
                            icon: entry.modelData.icon
                            color: entry.selected ? PmColors.onChromeAccent : PmColors.chromeInkMuted
                            count: entry.count
                            strong: entry.index === 2
                        }
                    }
                    PmText {
                        anchors { horizontalCenter: parent.horizontalCenter; top: pill.bottom; topMargin: 4 }
                        text: entry.modelData.label
                        textStyle: PmThemeX.text.labelSmall
                        weight: entry.selected ? 700 : 500
                        color: entry.selected ? PmColors.chromeInk : PmColors.chromeInkMuted
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: rail.controller.goSection(entry.index)
                    }
                }
            }
        }
    }
}
