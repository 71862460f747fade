import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets

// The room the post has left on the tightest chosen network, or the thread it becomes; one tooltip line
// per network. Takes no room when no chosen network limits text.
Row {
    id: indicator
    // The editor card's model (EditorCardModel).
    property var card: null
    property bool compact: false
    readonly property bool shown: card !== null && card.budgetVisible
    property bool tooltipDismissed: false

    visible: shown
    width: shown ? implicitWidth : 0
    spacing: 0
    C.ToolTip.visible: shown && hover.hovered && !tooltipDismissed
    C.ToolTip.text: card ? card.budgetTooltip : ""

    HoverHandler {
        id: hover
        onHoveredChanged: if (!hovered) indicator.tooltipDismissed = false
    }
    TapHandler {
        onTapped: indicator.tooltipDismissed = true
    }

    PmText {
        objectName: "budget-label"
        visible: !indicator.compact
        anchors.verticalCenter: parent.verticalCenter
        rightPadding: 8
        text: indicator.card ? indicator.card.budgetLabel : ""
        textStyle: PmThemeX.mono
        size: 11.5
        color: PmColors.inkFaint
        maximumLineCount: 1
    }
    CharRing {
        objectName: "budget-ring"
        anchors.verticalCenter: parent.verticalCenter
        used: indicator.card ? indicator.card.budgetUsed : 0
        limit: indicator.card && indicator.card.budgetVisible ? indicator.card.budgetLimit : -1
        parts: indicator.card ? indicator.card.budgetParts : 1
        size: 24
        showCount: indicator.compact
        alwaysShowCount: false
        // The indicator's own tooltip lists every network.
        C.ToolTip.visible: false
    }
    Item {
        width: 8
        height: 1
    }
}
