import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// The bottom row of the editor card: tool buttons that scroll sideways when they do not fit, the
// visibility button last, and the budget indicator at the right edge. Which buttons show and how they
// look comes from the card's model; the actions the card owns go out as signals.
Item {
    id: toolbar
    // The editor card's model (EditorCardModel).
    property var card: null
    property bool compact: false
    // The character panel's button; until one is given a plain tool button asks for the panel.
    property Component characterButton: null
    readonly property real buttonSize: compact ? 34 : 38

    signal mediaRequested()
    signal charactersRequested()
    signal documentRequested()
    signal linkRequested()
    signal tagsRequested()
    signal pollRequested()
    signal contentWarningToggled()
    signal titleToggled()

    function trigger(key) {
        switch (key) {
        case "editor-toolbar-media": mediaRequested(); break
        case "editor-toolbar-characters": charactersRequested(); break
        case "editor-toolbar-document": documentRequested(); break
        case "editor-toolbar-link": linkRequested(); break
        case "editor-toolbar-tags": tagsRequested(); break
        case "editor-toolbar-content-warning":
            if (card) card.toggleWarning()
            contentWarningToggled()
            break
        case "editor-toolbar-title":
            if (card) card.toggleTitle()
            titleToggled()
            break
        case "editor-toolbar-poll": pollRequested(); break
        case "text-card-every-network": if (card) card.toggleTextCardEveryNetwork(); break
        }
    }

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
                    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                    sourceComponent: key === "editor-toolbar-visibility" ? visibilityComponent
                                   : key === "editor-toolbar-characters" && toolbar.characterButton ? toolbar.characterButton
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
            onTapped: if (slot) toolbar.trigger(slot.key)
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
