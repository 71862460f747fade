import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets

// One attachment in the strip under an editor: its thumbnail with its tooltip, the file name under a tile
// that draws no picture of it (videos, sound files), and, where the strip allows it, a remove button and
// the tray's small controls (description, track details, thread part, paragraph). A file gone from disk
// shows a placeholder that says so; the attachment stays in the post.
Column {
    id: item
    // A `MediaThumbView` of the attachment.
    property var view
    property string tooltip
    property string caption
    property string removeLabel
    property string removeKey
    property bool removable: false
    // Where relative media paths lie.
    property url mediaFolder
    property real size: 56
    // The tray's controls; all off in a read-only strip.
    property bool altButton: false
    property bool hasAlt: false
    property string altTooltip
    property bool tagChip: false
    property bool hasTags: false
    property string tagTooltip
    property int partChip: -1
    property int partCount: 0
    property var partEntries: []
    property string partLabel
    property string paragraphChip
    property string paragraphTooltip
    property string paragraphKey
    property bool missing: false
    property string accessibleName
    readonly property bool hovered: hover.hovered
    readonly property real pillRadius: PmThemeX.squareCorners ? 0 : 6
    signal removeRequested()
    signal altRequested()
    signal tagsRequested()
    signal paragraphRequested()
    signal partChosen(int part)

    width: size
    spacing: 2

    component Pill: Rectangle {
        id: pill
        property color fill: Qt.rgba(0, 0, 0, 0.62)
        property string tip
        default property alias content: pillRow.data
        signal tapped()
        height: 20
        width: pillRow.implicitWidth + 12
        radius: item.pillRadius
        color: fill
        Accessible.role: Accessible.Button
        Accessible.name: tip
        Accessible.onPressAction: pill.tapped()
        Row {
            id: pillRow
            anchors.centerIn: parent
            spacing: 2
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: pill.tapped()
        }
        ToolTipArea { text: pill.tip }
    }

    MediaThumb {
        id: thumb
        size: item.size
        fit: Image.PreserveAspectCrop
        view: item.view
        mediaFolder: item.mediaFolder
        // The post's own file, shown once in the tray: nothing asks for its picture again once it goes.
        sharesDecoded: false

        HoverHandler { id: hover }
        ToolTipArea { text: item.tooltip }

        Rectangle {
            objectName: "media-item-missing"
            visible: item.missing
            anchors.fill: parent
            color: PmColors.well
            border.width: 1
            border.color: PmColors.warning
            radius: thumb.radius
            Column {
                anchors.centerIn: parent
                spacing: 2
                PmIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "warning"; size: item.size > 80 ? 22 : 16; color: PmColors.warning }
                PmText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "File missing"
                    visible: item.size > 80
                    textStyle: PmThemeX.text.labelSmall
                    color: PmColors.inkMuted
                }
            }
        }

        Rectangle {
            objectName: item.removeKey
            visible: item.removable
            anchors { right: parent.right; top: parent.top; margins: item.size > 80 ? 5 : 3 }
            width: item.size > 80 ? 24 : 22
            height: width
            radius: PmThemeX.squareCorners ? 0 : width / 2
            color: Qt.rgba(0, 0, 0, removeMouse.containsMouse ? 0.8 : 0.62)
            Accessible.role: Accessible.Button
            Accessible.name: item.removeLabel
            Accessible.description: item.tooltip
            Accessible.onPressAction: item.removeRequested()
            PmIcon { anchors.centerIn: parent; name: "close"; size: item.size > 80 ? 15 : 14; color: "white" }
            MouseArea {
                id: removeMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: item.removeRequested()
            }
            ToolTipArea { text: item.removeLabel }
        }

        Pill {
            objectName: item.paragraphKey
            visible: item.paragraphChip !== ""
            anchors { left: parent.left; top: parent.top; margins: 5 }
            tip: item.paragraphTooltip
            onTapped: item.paragraphRequested()
            PmText { text: item.paragraphChip; color: "white"; size: 10; weight: 700; lineHeight: 1; anchors.verticalCenter: parent.verticalCenter }
        }

        Pill {
            id: partPill
            objectName: "media-part-chip"
            visible: item.partChip >= 0
            anchors { left: parent.left; top: parent.top; margins: 5 }
            tip: "Choose the part of the thread this goes with"
            // Made when the chip is first tapped: a photo is rarely moved to another part.
            property var partMenu: null
            onTapped: {
                if (!partMenu)
                    partMenu = partMenuComponent.createObject(partPill)
                partMenu.open()
            }
            PmText { text: item.partLabel; color: "white"; size: 10; weight: 700; lineHeight: 1; anchors.verticalCenter: parent.verticalCenter }
            PmIcon { name: "expand_more"; size: 13; color: "white"; anchors.verticalCenter: parent.verticalCenter }
            Component {
                id: partMenuComponent
                C.Menu {
                    parent: partPill
                    y: partPill.height
                    Repeater {
                        model: item.partEntries
                        delegate: C.MenuItem {
                            required property string modelData
                            required property int index
                            objectName: "media-part-" + index
                            text: modelData
                            checkable: true
                            checked: index === item.partChip
                            onTriggered: if (index !== item.partChip) item.partChosen(index)
                        }
                    }
                }
            }
        }

        Pill {
            objectName: "track-tags-chip"
            visible: item.tagChip
            anchors { left: parent.left; bottom: parent.bottom; margins: 5 }
            tip: item.tagTooltip
            onTapped: item.tagsRequested()
            PmIcon { name: item.hasTags ? "check" : "add"; size: 11; color: "white"; anchors.verticalCenter: parent.verticalCenter }
            PmText { text: "TAGS"; color: "white"; size: 10; weight: 800; spacing: 0.5; lineHeight: 1; anchors.verticalCenter: parent.verticalCenter }
        }

        Pill {
            objectName: "media-alt-button"
            visible: item.altButton
            anchors { left: parent.left; bottom: parent.bottom; margins: 5 }
            fill: item.hasAlt ? Qt.rgba(0, 0, 0, 0.62) : PmColors.warning
            tip: item.altTooltip
            onTapped: item.altRequested()
            PmIcon { name: item.hasAlt ? "check" : "add"; size: 11; color: item.hasAlt ? "white" : "black"; anchors.verticalCenter: parent.verticalCenter }
            PmText { text: "ALT"; color: item.hasAlt ? "white" : "black"; size: 10; weight: 800; spacing: 0.5; lineHeight: 1; anchors.verticalCenter: parent.verticalCenter }
        }
    }

    PmText {
        objectName: "media-item-caption"
        visible: item.caption !== ""
        width: item.size
        text: item.caption
        color: PmColors.inkMuted
        textStyle: PmThemeX.text.labelSmall
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideMiddle
        maximumLineCount: 1
    }
}
