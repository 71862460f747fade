import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// "Post to", the count "<n> of <m>" and the chevron: down when folded, up when open.
Row {
    id: label
    property bool title: true
    property string count
    property bool gapBeforeChevron: true
    property bool folded: false
    property real chevronSize: 20

    spacing: 0
    PmText {
        Accessible.ignored: true
        visible: label.title
        anchors.verticalCenter: parent.verticalCenter
        text: "Post to"
        textStyle: PmThemeX.text.titleSmall
        color: PmColors.inkMuted
    }
    Item { visible: label.title && label.count !== ""; width: 8; height: 1 }
    PmText {
        Accessible.ignored: true
        objectName: "target-picker-count"
        visible: label.count !== ""
        anchors.verticalCenter: parent.verticalCenter
        text: label.count
        textStyle: PmThemeX.text.bodySmall
        color: PmColors.inkMuted
    }
    Item { visible: label.gapBeforeChevron; width: 2; height: 1 }
    PmIcon {
        anchors.verticalCenter: parent.verticalCenter
        name: "expand_more"
        size: label.chevronSize
        rotation: label.folded ? 0 : 180
        color: PmColors.inkMuted
    }
}
