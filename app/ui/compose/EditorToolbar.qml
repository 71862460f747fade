import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// The bottom row of the editor card: tool buttons that scroll sideways when they do not fit, the
// visibility button last, and the budget indicator at the right edge. Which buttons show and how they
// look comes from the card's model, and so does what a press does (EditorCardModel.trigger): the card's
// own toggles happen there, the rest comes out of the card's model as signals.
Item {
    id: toolbar
    // The editor card's model (EditorCardModel).
    property var card: null
    property bool compact: false
    // The character panel's button, whose panel shows every selected network's room.
    property Component characterButton: Component {
        EmojiButton {
            readonly property Item slot: parent
            objectName: slot ? slot.key : ""
            size: toolbar.buttonSize
            showBudget: true
        }
    }
    readonly property real buttonSize: compact ? 34 : 38


    implicitHeight: buttonSize + 12
    implicitWidth: 10 + row.implicitWidth + budget.width + 10

    Flickable {
        id: scroller
        objectName: "editor-toolbar-scroll"
        anchors { left: parent.left; leftMargin: 10; right: budget.left; rightMargin: 8; top: parent.top; topMargin: 6; bottom: parent.bottom; bottomMargin: 6 }
        contentWidth: row.implicitWidth
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentWidth > width
        clip: true

        Row {
            id: row
            height: parent.height
            spacing: 2
            Repeater {
                model: toolbar.card ? toolbar.card.toolbarModel : null
                delegate: Loader {
                    id: slot
                    required property string key
                    required property string icon
                    required property string tooltip
                    required property bool active
                    required property string badge
                    required property int action
                    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                    sourceComponent: action === ToolbarAction.Visibility ? visibilityComponent
                                   : action === ToolbarAction.Characters && toolbar.characterButton ? toolbar.characterButton
                                   : toolComponent
                }
            }
        }
    }

    Component {
        id: toolComponent
        // Stands in a slot of the row; the slot holds the button's row of the model.
        ToolButton {
            readonly property Item slot: parent
            objectName: slot ? slot.key : ""
            size: toolbar.buttonSize
            icon: slot ? slot.icon : ""
            tooltip: slot ? slot.tooltip : ""
            active: slot ? slot.active : false
            badge: slot ? slot.badge : ""
            onTapped: if (slot && toolbar.card) toolbar.card.trigger(slot.action)
        }
    }
    Component {
        id: visibilityComponent
        VisibilityButton {
            objectName: "editor-toolbar-visibility"
            size: toolbar.buttonSize
            compact: toolbar.compact
            value: toolbar.card ? toolbar.card.visibility : "public"
            options: toolbar.card ? toolbar.card.visibilityOptions : []
            tooltip: toolbar.card ? toolbar.card.visibilityTooltip : ""
            onChosen: value => { if (toolbar.card) toolbar.card.setVisibility(value) }
        }
    }

    BudgetIndicator {
        id: budget
        objectName: "budget-indicator"
        anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
        card: toolbar.card
        compact: toolbar.compact
    }
}
