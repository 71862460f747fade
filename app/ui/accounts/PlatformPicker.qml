import QtQuick
import QtQuick.Controls as C
import Pelmora.State
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Accounts

// Every registered network as a card in its group, narrowed by a search and a filter.
Column {
    id: picker
    property bool compact: false
    signal picked(string platformId)

    objectName: "platformPicker"
    spacing: 14

    PlatformPickerState {
        id: pickerState
        accounts: AppState.accountStore
        operations: AppState.accountOperations
    }

    Rectangle {
        width: picker.width
        height: 44
        radius: PmThemeX.radius(PmThemeX.radiusControl)
        color: PmColors.surface
        border.color: field.activeFocus ? PmColors.accent : PmColors.border
        border.width: 1

        PmIcon {
            id: searchIcon
            anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
            name: "search"
            size: 18
            color: PmColors.inkMuted
        }
        C.TextField {
            id: field
            objectName: "platformSearch"
            anchors { left: searchIcon.right; leftMargin: 8; right: clear.left; rightMargin: 4; verticalCenter: parent.verticalCenter }
            placeholderText: pickerState.searchHint
            background: null
            text: pickerState.search
            onTextEdited: pickerState.search = text
            Component.onCompleted: if (!picker.compact) forceActiveFocus()
        }
        ToolButton {
            id: clear
            objectName: "platformSearchClear"
            anchors { right: parent.right; rightMargin: 4; verticalCenter: parent.verticalCenter }
            visible: pickerState.search !== ""
            width: visible ? size : 0
            size: 32
            icon: "close"
            tooltip: "Clear"
            onTapped: { pickerState.search = ""; field.text = "" }
        }
    }

    Flow {
        width: picker.width
        spacing: 8
        Repeater {
            model: pickerState.chips
            Rectangle {
                id: chip
                required property int filter
                required property string label
                required property bool selected
                objectName: "platformFilter-" + filter
                width: chipText.implicitWidth + 28
                height: 32
                radius: PmThemeX.squareCorners ? 0 : height / 2
                color: PmThemeX.chipBackground(selected, false)
                border.width: 1
                border.color: PmThemeX.chipOutline(selected, false)
                PmText {
                    id: chipText
                    anchors.centerIn: parent
                    text: chip.label
                    textStyle: PmThemeX.text.labelLarge
                    color: PmThemeX.chipLabel(chip.selected, false)
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: pickerState.chooseFilter(chip.filter)
                }
                Accessible.role: Accessible.Button
                Accessible.name: label
                Accessible.onPressAction: pickerState.chooseFilter(chip.filter)
            }
        }
    }

    PmText {
        objectName: "platformFilterDescription"
        width: picker.width
        text: pickerState.filterDescription
        textStyle: PmThemeX.text.bodySmall
        color: PmColors.inkMuted
        wrapMode: Text.WordWrap
    }

    Repeater {
        model: pickerState.groups
        Column {
            id: group
            required property string name
            required property string title
            required property var cards
            objectName: "platformGroup-" + name
            width: picker.width
            spacing: 10

            PmText {
                text: group.title
                textStyle: PmThemeX.text.labelSmall
                color: PmColors.inkFaint
                spacing: 1.4
            }
            ResponsiveGrid {
                width: parent.width
                minTileWidth: 230
                spacing: 12
                maxColumns: 4
                Repeater {
                    model: group.cards
                    PlatformTileCard {
                        onTapped: picker.picked(platformId)
                    }
                }
            }
        }
    }

    EmptyState {
        objectName: "platformEmpty"
        width: picker.width
        visible: pickerState.empty
        title: pickerState.emptyTitle
        body: pickerState.emptyBody
        icon: pickerState.emptyIcon
    }
}
