import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Compose

// "Post to": the connected accounts as chips, "<n> of <m>", the quick filters and the artwork switch; the
// invitation to connect a first account when there is none.
Column {
    id: picker
    property bool compact: false
    spacing: 0

    TargetPickerState { id: targets }

    component QuickFilter: PmText {
        id: filter
        signal pressed()
        text: ""
        textStyle: PmThemeX.text.labelMedium
        color: PmColors.inkMuted
        topPadding: 4
        bottomPadding: 4
        leftPadding: 8
        rightPadding: 8
        height: Math.max(30, implicitHeight)
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.Button
        Accessible.name: text
        MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: filter.pressed() }
    }

    // Still loading: a blank strip.
    Item { visible: targets.loading; width: parent.width; height: visible ? 56 : 0 }

    PmCard {
        objectName: "target-picker-no-accounts"
        visible: targets.noAccounts
        width: parent.width
        Row {
            width: parent.width
            spacing: 16
            PelmoraMark { size: 44 }
            Column {
                width: parent.width - 60
                spacing: 2
                PmText { text: "Connect your first network"; textStyle: PmThemeX.text.titleLarge }
                PmText {
                    width: parent.width
                    text: "Mastodon and Bluesky take a minute. Instagram and TikTok work with any account through hand-off."
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.inkMuted
                    wrapMode: Text.WordWrap
                }
                Item { width: 1; height: 10 }
                Flow {
                    width: parent.width
                    spacing: 8
                    PrimaryAction { label: "Add an account"; icon: "add"; compact: true; onTapped: AppState.router.go("/accounts/add") }
                    PillButton { visible: !AppState.demo; label: "Try the demo workspace"; onPressed: AppState.setDemo(true) }
                }
            }
        }
    }

    Column {
        visible: !targets.loading && !targets.noAccounts
        width: parent.width
        spacing: 0

        Flow {
            objectName: "target-picker-header"
            width: parent.width
            spacing: 4
            Row {
                width: Math.max(implicitWidth, parent.width - filters.implicitWidth - 4)
                spacing: 8
                PmText { text: "Post to"; textStyle: PmThemeX.text.titleSmall; color: PmColors.inkMuted; anchors.verticalCenter: parent.verticalCenter }
                PmText {
                    objectName: "target-picker-count"
                    text: targets.countText
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.inkFaint
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Row {
                id: filters
                QuickFilter { objectName: "target-filter-all"; text: "All"; onPressed: targets.selectAll() }
                QuickFilter { objectName: "target-filter-automatic"; text: "Automatic only"; onPressed: targets.selectAutomaticOnly() }
                QuickFilter { objectName: "target-filter-none"; text: "None"; onPressed: targets.selectNone() }
            }
        }

        PmSwitchField {
            objectName: "artwork-switch"
            visible: targets.artworkSwitchShown
            width: parent.width
            label: "Artwork"
            value: targets.artworkMode
            onChanged: (on) => targets.setArtwork(on)
            scale: picker.compact ? 1 : 0.75
            transformOrigin: Item.Left
        }

        Item { width: 1; height: 10 }

        Flow {
            objectName: "target-picker-chips"
            width: parent.width
            spacing: 8
            Repeater {
                model: targets.chips
                delegate: Rectangle {
                    id: chip
                    required property var modelData
                    readonly property bool hovered: chipMouse.containsMouse
                    objectName: "target-" + modelData.accountId
                    height: 40
                    width: Math.min(chipRow.implicitWidth + 20, parent.width)
                    radius: PmThemeX.squareCorners ? 0 : 20
                    color: modelData.selected ? PmColors.accentSoft : (hovered && modelData.enabled ? PmColors.hover : PmColors.surface)
                    border.width: modelData.selected ? 1.5 : 1
                    border.color: modelData.selected ? PmColors.accent : (hovered && !PmColors.seamless ? PmColors.borderStrong : PmColors.border)
                    Behavior on color { ColorAnimation { duration: PmThemeX.motion(140); easing.type: Easing.OutCubic } }
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.accessibleName
                    Accessible.checked: modelData.selected
                    C.ToolTip.visible: hovered && modelData.tooltip !== ""
                    C.ToolTip.text: modelData.tooltip
                    C.ToolTip.delay: 500

                    Row {
                        id: chipRow
                        anchors { left: parent.left; leftMargin: 6; verticalCenter: parent.verticalCenter }
                        spacing: 0
                        AccountAvatar {
                            anchors.verticalCenter: parent.verticalCenter
                            platformId: chip.modelData.platformId
                            displayName: chip.modelData.displayName
                            pictureUrl: chip.modelData.avatarUrl
                            size: 28
                            dimmed: !(chip.modelData.enabled && chip.modelData.selected)
                        }
                        Item { width: 8; height: 1 }
                        PmText {
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, chip.modelData.hasReason ? 290 : 190)
                            text: chip.modelData.label
                            textStyle: PmThemeX.text.labelLarge
                            color: chip.modelData.selected ? PmColors.ink : PmColors.inkMuted
                            elide: Text.ElideRight
                        }
                        Item { width: 6; height: 1 }
                        PmIcon {
                            visible: chip.modelData.artSite
                            anchors.verticalCenter: parent.verticalCenter
                            name: "palette"
                            size: 13
                            color: PmColors.inkFaint
                        }
                        Item { visible: chip.modelData.artSite; width: 4; height: 1 }
                        PmIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: chip.modelData.tierIcon
                            size: 13
                            color: chip.modelData.selected ? PmColors[chip.modelData.tierTone] : PmColors.inkFaint
                        }
                        Item { visible: chip.modelData.selected; width: 6; height: 1 }
                        PmIcon {
                            visible: chip.modelData.selected
                            anchors.verticalCenter: parent.verticalCenter
                            name: "check_circle"
                            size: 16
                            color: PmColors.accent
                        }
                    }
                    MouseArea {
                        id: chipMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: chip.modelData.enabled ? Qt.PointingHandCursor : Qt.ForbiddenCursor
                        onClicked: if (chip.modelData.enabled) targets.tap(chip.modelData.accountId)
                    }
                }
            }
        }
    }
}
