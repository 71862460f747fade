import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell

// The bottom navigation bar of compact windows: the five sections, labels always shown.
Rectangle {
    id: bar
    objectName: "navBar"
    property var controller
    property int section: 0

    color: PmColors.chrome

    Rectangle {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 1
        color: PmColors.chromeBorder
        visible: PmColors.chromeBorder.a > 0
    }

    Row {
        anchors.fill: parent
        Repeater {
            model: ShellLayout.sections()
            Item {
                id: entry
                required property var modelData
                required property int index
                readonly property bool selected: bar.section === index
                width: bar.width / 5
                height: bar.height
                objectName: "navBar-" + modelData.key
                Accessible.role: Accessible.Button
                // The keyboard reaches it with Tab and presses it with Space or Enter.
                activeFocusOnTab: true
                Keys.onPressed: (event) => {
                    if (!PmKeys.activates(event.key, event.modifiers))
                        return
                    event.accepted = true
                    if (true)
                        bar.controller.goSection(entry.index)
                }
                PmFocusRing { shown: entry.activeFocus; cornerRadius: PmThemeX.radius(15) }
                Accessible.name: modelData.label

                Rectangle {
                    id: pill
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 12
                    width: 56
                    height: 30
                    radius: PmThemeX.radius(15)
                    color: entry.selected ? PmColors.chromeAccent : "transparent"
                    Behavior on color { ColorAnimation { duration: PmThemeX.feedbackMs } }
                    NavBadgedIcon {
                        anchors.centerIn: parent
                        icon: entry.modelData.icon
                        color: entry.selected ? PmColors.onChromeAccent : PmColors.chromeInkMuted
                        count: entry.index === 1 ? bar.controller.queueCount : entry.index === 2 ? bar.controller.activityCount : 0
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
                    onClicked: bar.controller.goSection(entry.index)
                }
            }
        }
    }
}
