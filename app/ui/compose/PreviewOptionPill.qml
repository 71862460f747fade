import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// A small toggle pill under a visual preview: its icon, its label and, when on, a check.
Rectangle {
    id: pill
    property string label
    property string icon
    property bool selected: false
    property string tooltip
    property bool actionable: true
    /// False for a pill that does something rather than switch something.
    property bool toggle: true
    /// When set, the pill shows "Aa" in this family in place of its icon.
    property string sampleFamily: ""
    property int sampleWeight: 400
    signal tapped()

    width: row.width + 20
    height: 28
    radius: (PmThemeX.squareCorners ? 0 : height / 2)
    color: selected ? PmColors.selectedFill : "transparent"
    border.width: 1
    border.color: selected ? PmColors.selectedFill : PmColors.divider
    // The keyboard reaches it with Tab and presses it with Space or Enter.
    activeFocusOnTab: pill.actionable
    Keys.onPressed: (event) => {
        if (!PmKeys.activates(event.key, event.modifiers))
            return
        event.accepted = true
        if (pill.actionable)
            pill.tapped()
    }
    PmFocusRing { shown: pill.activeFocus; cornerRadius: pill.radius }
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.checkable: pill.toggle
    Accessible.checked: selected
    Accessible.onPressAction: if (pill.actionable) pill.tapped()

    Behavior on color {
        ColorAnimation { duration: PmThemeX.motion(140) }
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        PmIcon {
            visible: pill.selected
            name: "check"
            size: 14
            color: "white"
        }
        PmIcon {
            visible: pill.sampleFamily === ""
            name: pill.icon
            size: 14
            color: pill.selected ? "white" : PmColors.inkFaint
        }
        Text {
            visible: pill.sampleFamily !== ""
            anchors.verticalCenter: parent.verticalCenter
            text: "Aa"
            font.family: pill.sampleFamily
            font.pixelSize: 12
            font.weight: pill.sampleWeight
            color: pill.selected ? "white" : PmColors.inkMuted
        }
        PmText {
            text: pill.label
            textStyle: PmThemeX.text.labelSmall
            color: pill.selected ? "white" : PmColors.inkMuted
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    MouseArea {
        anchors.fill: parent
        enabled: pill.actionable
        hoverEnabled: true
        onClicked: pill.tapped()
        ToolTipArea { text: pill.tooltip }
    }
}
