import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// Per tier: its icon and how many accounts.
Row {
    id: counts
    property var model
    spacing: 0
    Repeater {
        model: counts.model
        delegate: Row {
            required property var model
            spacing: 0
            Item { width: 8; height: 1 }
            PmIcon { anchors.verticalCenter: parent.verticalCenter; name: parent.model.tierIcon; size: 14; color: PmColors[parent.model.tierInk] }
            Item { width: 2; height: 1 }
            PmText {
                Accessible.ignored: true
                anchors.verticalCenter: parent.verticalCenter
                text: parent.model.count
                textStyle: PmThemeX.text.bodySmall
                weight: 600
                color: PmColors.inkMuted
            }
        }
    }
}
