import QtQuick
import Pelmora.State
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell

// The sidebar of wide windows, 264 px wide.
Rectangle {
    id: sidebar
    objectName: "navSidebar"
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

    Column {
        id: topColumn
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
        anchors.topMargin: 20
        spacing: 0

        PelmoraWordmark {
            size: 32
            onChrome: true
        }
        Item { width: 1; height: sidebar.dense ? 24 : 32 }
        Row {
            width: parent.width
            spacing: 6
            PrimaryAction {
                objectName: "sidebarNewPost"
                width: parent.width - history.width - parent.spacing
                label: "New post"
                icon: "add"
                onChrome: true
                compact: true
                onTapped: sidebar.newPost()
            }
            NavHistoryButtons {
                id: history
                anchors.verticalCenter: parent.verticalCenter
                size: 36
            }
        }
        Item { width: 1; height: sidebar.dense ? 16 : 24 }

        Repeater {
            model: ShellLayout.sections()
            Rectangle {
                id: row
                required property var modelData
                required property int index
                readonly property bool selected: sidebar.section === index
                readonly property int count: index === 1 ? sidebar.controller.queueCount
                                                         : index === 2 ? sidebar.controller.activityCount : 0
                readonly property bool strong: index === 2
                objectName: "navSidebar-" + modelData.key
                width: topColumn.width
                height: sidebar.dense ? 38 : 44
                radius: PmThemeX.radius(14)
                color: selected ? PmColors.chromeSelected
                                : rowMouse.containsMouse ? Qt.rgba(PmColors.chromeInk.r, PmColors.chromeInk.g, PmColors.chromeInk.b, 0.05)
                                                         : "transparent"
                Behavior on color { ColorAnimation { duration: PmThemeX.feedbackMs } }
                Accessible.role: Accessible.Button
                // The keyboard reaches it with Tab and presses it with Space or Enter.
                activeFocusOnTab: true
                Keys.onPressed: (event) => {
                    if (!PmKeys.activates(event.key, event.modifiers))
                        return
                    event.accepted = true
                    if (true)
                        sidebar.controller.goSection(row.index)
                }
                PmFocusRing { shown: row.activeFocus; cornerRadius: row.radius }
                Accessible.name: modelData.label
                Accessible.checked: selected
                Accessible.description: count > 0 ? String(count) : ""

                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 0
                    width: 3
                    height: row.selected ? 18 : 0
                    radius: 1.5
                    color: PmColors.chromeIndicator
                    Behavior on height { NumberAnimation { duration: PmThemeX.feedbackMs } }
                }
                PmIcon {
                    id: rowIcon
                    anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter }
                    name: row.modelData.icon
                    size: 20
                    color: row.selected ? PmColors.chromeIndicator : PmColors.chromeInkMuted
                }
                PmText {
                    anchors { left: rowIcon.right; leftMargin: 12; verticalCenter: parent.verticalCenter }
                    text: row.modelData.label
                    textStyle: PmThemeX.text.labelLarge
                    weight: row.selected ? 700 : 500
                    color: row.selected ? PmColors.chromeInk : PmColors.chromeInkMuted
                }
                Rectangle {
                    objectName: "sidebarCount"
                    visible: row.count >= 1
                    anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
                    height: 22
                    width: Math.max(22, countLabel.implicitWidth + 12)
                    radius: height / 2
                    color: row.strong ? PmColors.chromeBadge
                                      : Qt.rgba(PmColors.chromeInk.r, PmColors.chromeInk.g, PmColors.chromeInk.b, row.selected ? 0.16 : 0.10)
                    PmText {
                        id: countLabel
                        anchors.centerIn: parent
                        text: row.count
                        textStyle: PmThemeX.text.labelSmall
                        weight: 700
                        color: row.strong ? PmColors.onChromeBadge : PmColors.chromeInk
                    }
                }
                MouseArea {
                    id: rowMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: sidebar.controller.goSection(row.index)
                }
            }
        }
    }

    Column {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 16 }
        spacing: 12

        Rectangle {
            objectName: "connectedSummary"
            visible: sidebar.controller.accountCount > 0
            width: parent.width
            height: visible ? summary.implicitHeight + 24 : 0
            radius: PmThemeX.radius(14)
            color: PmColors.chromeSelected
            Column {
                id: summary
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 12 }
                spacing: 4
                PlatformStack {
                    platformIds: sidebar.controller.accountNetworks
                    size: 22
                    maxShown: 7
                }
                PmText {
                    text: ShellLayout.connectedLine(sidebar.controller.accountCount)
                    textStyle: PmThemeX.text.labelMedium
                    color: PmColors.chromeInk
                }
                PmText {
                    text: ShellLayout.automaticLine(sidebar.controller.automaticCount, sidebar.controller.handoffCount)
                    size: 11.5
                    color: PmColors.chromeInkMuted
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: sidebar.controller.goSection(3)
            }
        }
        PmText {
            width: parent.width
            text: "v1.4.4 · Fonts and icons under their own licences"
            size: 11
            color: PmColors.chromeInkMuted
            wrapMode: Text.WordWrap
        }
    }
}
