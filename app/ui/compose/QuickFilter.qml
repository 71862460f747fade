import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// A quick filter of the "Post to" header: a plain text button; tight drops its side padding.
PmText {
    id: filter
    property bool tight: false
    signal pressed()

    textStyle: PmThemeX.text.labelMedium
    color: PmColors.inkMuted
    topPadding: 4
    bottomPadding: 4
    leftPadding: tight ? 0 : 8
    rightPadding: tight ? 0 : 8
    height: Math.max(30, implicitHeight)
    verticalAlignment: Text.AlignVCenter
    // The keyboard reaches it with Tab and presses it with Space or Enter.
    activeFocusOnTab: true
    Keys.onPressed: (event) => {
        if (!PmKeys.activates(event.key, event.modifiers))
            return
        event.accepted = true
        if (true)
            filter.pressed()
    }
    PmFocusRing { shown: filter.activeFocus; cornerRadius: PmThemeX.radiusSmall }
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: filter.pressed()
    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: filter.pressed() }
}
