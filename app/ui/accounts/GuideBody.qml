import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Accounts

// One guide: the introduction and leading steps in full, the rest folded under "Details".
Flickable {
    id: flick
    property alias markdown: bodyState.markdown
    property alias title: bodyState.title
    // An anchor to reveal once the guide is shown.
    property string section
    readonly property alias guide: bodyState

    contentHeight: column.implicitHeight + 24
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    C.ScrollBar.vertical: C.ScrollBar {}

    GuideBodyState {
        id: bodyState
        onRevealed: index => Qt.callLater(flick.scrollTo, index)
    }

    Component.onCompleted: if (section !== "") Qt.callLater(bodyState.reveal, section)

    function scrollTo(index) {
        const item = sections.itemAt(index)
        if (!item)
            return
        const growth = item.item && item.item.settledHeight !== undefined ? item.item.settledHeight - item.item.height : 0
        const end = Math.max(0, column.implicitHeight + 24 + growth - flick.height)
        scroll.to = Math.min(item.y, end)
        scroll.restart()
    }

    NumberAnimation {
        id: scroll
        target: flick
        property: "contentY"
        duration: PmThemeX.motion(240)
        easing.type: Easing.OutCubic
    }

    Column {
        id: column
        objectName: "guideBodyColumn"
        width: flick.width - 8
        topPadding: 16

        Repeater {
            id: sections
            model: bodyState.sections
            Loader {
                id: entry
                required property string title
                required property string markdown
                required property bool open
                required property bool expanded
                required property int sectionIndex
                required property bool first
                required property bool firstPanel
                width: column.width
                sourceComponent: open ? openSection : panelSection
            }
        }
    }

    Component {
        id: openSection
        Item {
            objectName: "guideOpenSection"
            readonly property var entry: parent
            width: parent ? parent.width : 0
            implicitHeight: md.implicitHeight + md.y
            PmMarkdown {
                id: md
                y: parent.entry && !parent.entry.first ? 12 : 0
                width: parent.width
                data: parent.entry ? parent.entry.markdown : ""
                handlesAnchors: true
                onAnchor: a => bodyState.reveal(a)
            }
        }
    }

    Component {
        id: panelSection
        Column {
            readonly property var entry: parent
            readonly property alias settledHeight: details.settledTotal
            width: parent ? parent.width : 0
            spacing: 0
            topPadding: entry && entry.firstPanel ? 0 : 8

            Item {
                id: detailsRow
                objectName: "guideDetailsRow"
                visible: parent.entry ? parent.entry.firstPanel : false
                width: parent.width
                height: visible ? 56 : 0
                PmText {
                    anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                    text: "Details"
                    textStyle: PmThemeX.text.titleMedium
                }
                Item {
                    id: toggleAll
                    objectName: "guideToggleAll"
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    width: toggleRow.implicitWidth
                    height: Math.max(36, toggleRow.implicitHeight)
                    Accessible.role: Accessible.Button
                    Accessible.name: toggleLabel.text
                    Accessible.onPressAction: bodyState.toggleAll()
                    Row {
                        id: toggleRow
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 6
                        PmIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "swap_vert"
                            size: 18
                            color: PmColors.accent
                        }
                        PmText {
                            id: toggleLabel
                            objectName: "guideToggleAllLabel"
                            text: bodyState.toggleAllLabel
                            textStyle: PmThemeX.text.labelLarge
                            color: PmColors.accent
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: bodyState.toggleAll()
                    }
                }
            }
            GuidePanel {
                id: details
                objectName: "guidePanel"
                readonly property real settledTotal: detailsRow.height + parent.topPadding + settledHeight
                width: parent.width
                title: parent.entry ? parent.entry.title : ""
                expanded: parent.entry ? parent.entry.expanded : false
                markdown: parent.entry ? parent.entry.markdown : ""
                onToggle: bodyState.toggle(parent.entry.sectionIndex)
                onAnchor: a => bodyState.reveal(a)
            }
        }
    }
}
