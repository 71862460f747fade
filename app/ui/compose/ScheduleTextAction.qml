import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// A word button of the schedule sheet and its pickers, in a tint.
PmText {
    id: action
    signal tapped()
    property color tint: PmColors.inkMuted
    textStyle: PmThemeX.text.labelLarge
    weight: 700
    color: tint
    padding: 8
    // The keyboard reaches it with Tab and presses it with Space or Enter.
    activeFocusOnTab: true
    Keys.onPressed: (event) => {
        if (!PmKeys.activates(event.key, event.modifiers))
            return
        event.accepted = true
        if (true)
            action.tapped()
    }
    PmFocusRing { shown: action.activeFocus; cornerRadius: PmThemeX.radiusSmall }
    Accessible.role: Accessible.Button
    Accessible.name: text
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: action.tapped()
    }
}
