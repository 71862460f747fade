import QtQuick
import QtQuick.Controls as C
import Pelmora.State
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// The compact "Post to" section: the header with the quick filters over the account grid, or the folded
// summary; the search field from 25 accounts on; the artwork switch and options when given.
Column {
    id: section
    property TargetPickerState picker
    property bool keyboardOpen: false
    property real availableHeight: 0
    property Component artworkSwitch
    property Component artworkOptions
    readonly property alias sectionState: grid

    spacing: 0

    AccountGridSectionState {
        id: grid
        settings: AppState.settings
        picker: section.picker
        width: section.width
        availableHeight: section.availableHeight
        keyboardOpen: section.keyboardOpen
        searchFocused: filterField.activeFocus
    }

    // Folding keeps the keyboard focus on the control that takes the fold's place.
    function toggle(open) {
        const focused = foldButton.activeFocus || summaryBlock.activeFocus
        grid.toggle(open)
        if (focused)
            (grid.folded ? summaryBlock : foldButton).forceActiveFocus()
    }

    component Fade: Item {
        id: fade
        property bool shown: true
        visible: shown
        opacity: 1
        onShownChanged: if (shown) fadeIn.restart()
        NumberAnimation {
            id: fadeIn
            target: fade
            property: "opacity"
            from: 0
            to: 1
            duration: PmThemeX.motion(140)
            easing.type: Easing.OutCubic
        }
    }

    Fade {
        objectName: "target-picker-summary"
        shown: grid.folded
        width: parent.width
        height: shown ? summaryBlock.implicitHeight : 0
        AccountSelectionSummary {
            id: summaryBlock
            objectName: "target-picker-summary-open"
            width: parent.width
            section: grid
            onOpen: section.toggle(true)
        }
    }

    Fade {
        objectName: "target-picker-open"
        shown: !grid.folded
        width: parent.width
        height: shown ? header.implicitHeight : 0
        Flow {
            id: header
            width: parent.width
            Item {
                id: foldButton
                objectName: "target-picker-fold"
                width: Math.max(48, countLabel.implicitWidth, header.width - filters.implicitWidth)
                height: Math.max(48, countLabel.implicitHeight)
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: grid.foldLabel
                Accessible.onPressAction: section.toggle(false)
                Keys.onSpacePressed: section.toggle(false)
                Keys.onReturnPressed: section.toggle(false)
                AccountCountLabel {
                    id: countLabel
                    anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                    title: grid.countTitle
                    count: grid.countText
                    gapBeforeChevron: grid.countTitle
                    folded: false
                    chevronSize: grid.chevronSize
                }
                MouseArea {
                    width: Math.max(48, countLabel.implicitWidth)
                    height: parent.height
                    cursorShape: Qt.PointingHandCursor
                    onClicked: section.toggle(false)
                }
            }
            Row {
                id: filters
                height: 48
                QuickFilter { objectName: "target-filter-all"; anchors.verticalCenter: parent.verticalCenter; text: "All"; tight: grid.tight; onPressed: grid.selectAll() }
                QuickFilter { objectName: "target-filter-automatic"; anchors.verticalCenter: parent.verticalCenter; text: "Automatic only"; tight: grid.tight; onPressed: grid.selectAutomaticOnly() }
                Item { visible: grid.tight; width: 4; height: 1 }
                QuickFilter { objectName: "target-filter-none"; anchors.verticalCenter: parent.verticalCenter; text: "None"; tight: grid.tight; onPressed: grid.selectNone() }
            }
        }
    }

    Loader {
        active: section.artworkSwitch !== null && grid.artworkSwitchShown && !grid.foldedWhileTyping
        visible: active
        width: parent.width
        sourceComponent: section.artworkSwitch
    }

    Fade {
        objectName: "target-picker-no-grid"
        shown: grid.folded
        width: parent.width
        height: 0
    }

    Fade {
        objectName: "target-picker-grid"
        shown: !grid.folded
        width: parent.width
        height: shown ? block.implicitHeight : 0
        Column {
            id: block
            width: parent.width
            spacing: 0

            Column {
                visible: grid.searchOffered
                width: parent.width
                spacing: 2
                C.TextArea {
                    id: filterField
                    objectName: "target-picker-filter"
                    width: parent.width
                    leftPadding: 30
                    placeholderText: "Find an account"
                    wrapMode: TextEdit.Wrap
                    height: Math.min(implicitHeight, 2 * contentHeight / Math.max(1, lineCount) + topPadding + bottomPadding)
                    EnterKey.type: Qt.EnterKeySearch
                    Keys.onReturnPressed: (event) => event.accepted = true
                    Keys.onEnterPressed: (event) => event.accepted = true
                    // The state drops line breaks; the field then takes its text back.
                    onTextChanged: grid.searchText = text
                    Connections {
                        target: grid
                        function onSearchTextChanged() {
                            if (filterField.text !== grid.searchText)
                                filterField.text = grid.searchText
                        }
                    }
                    // In front of the first line.
                    PmIcon {
                        x: 8
                        y: filterField.topPadding + (filterField.cursorRectangle.height - height) / 2
                        name: "search"
                        size: 14
                        color: PmColors.inkFaint
                    }
                }
                Item {
                    visible: grid.searchActive
                    width: parent.width
                    height: visible ? Math.max(scope.implicitHeight, clear.height) : 0
                    PmText {
                        id: scope
                        objectName: "target-picker-filter-scope"
                        anchors { left: parent.left; right: clear.left; verticalCenter: parent.verticalCenter }
                        text: grid.scopeLine
                        textStyle: PmThemeX.text.bodySmall
                        color: PmColors.inkMuted
                    }
                    ToolButton {
                        id: clear
                        objectName: "target-picker-filter-clear"
                        anchors.right: parent.right
                        size: 28
                        icon: "close"
                        tooltip: "Clear"
                        onTapped: grid.clearSearch()
                    }
                }
                Item { width: 1; height: 8 }
            }

            PmText {
                objectName: "target-picker-no-match"
                visible: grid.noMatches
                text: "No account matches."
                textStyle: PmThemeX.text.bodySmall
                color: PmColors.inkMuted
            }

            Item {
                objectName: "target-picker-cells"
                visible: !grid.noMatches
                width: parent.width
                height: grid.gridHeight
                Row {
                    visible: grid.artHeadingShown
                    y: grid.artHeadingY
                    spacing: 4
                    PmIcon { name: "brush"; size: 13; color: PmColors.inkFaint; anchors.verticalCenter: parent.verticalCenter }
                    PmText {
                        width: section.width - 17
                        text: "Art sites: choosing one turns on Artwork"
                        textStyle: PmThemeX.text.bodySmall
                        color: PmColors.inkFaint
                        wrapMode: Text.Wrap
                    }
                }
                Repeater {
                    model: grid.cells
                    delegate: AccountCell { section: grid }
                }
            }
        }
    }

    Loader {
        active: section.artworkOptions !== null && !grid.foldedWhileTyping
        visible: active && item !== null && item.visible
        width: parent.width
        sourceComponent: Column {
            width: section.width
            Item { width: 1; height: 12 }
            Loader { width: parent.width; sourceComponent: section.artworkOptions }
        }
    }
}
