import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// A section's heading: an optional icon, the title and an optional description.
Row {
    id: section
    property string title
    property string description
    property string icon

    spacing: icon !== "" ? 8 : 0

    PmIcon {
        visible: section.icon !== ""
        name: section.icon
        size: 18
        color: PmColors.inkMuted
    }
    Column {
        width: section.width - (section.icon !== "" ? 26 : 0)
        spacing: 2

        PmText {
            width: parent.width
            textStyle: PmThemeX.text.titleLarge
            text: section.title
        }
        PmText {
            visible: section.description !== ""
            width: parent.width
            textStyle: PmThemeX.text.bodySmall
            text: section.description
            color: PmColors.inkMuted
            wrapMode: Text.Wrap
        }
    }
}
