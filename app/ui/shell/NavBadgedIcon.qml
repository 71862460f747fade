import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// A section icon with its count badge; a count of 0 shows the bare icon.
Item {
    id: badged
    property string icon
    property color color
    property int count: 0
    property bool strong: false
    property real size: 22

    implicitWidth: size
    implicitHeight: size

    PmIcon {
        anchors.centerIn: parent
        name: badged.icon
        size: badged.size
        color: badged.color
    }
    Rectangle {
        objectName: "chromeBadge"
        visible: badged.count > 0
        x: parent.width - width / 2
        y: -height / 3
        height: 16
        width: Math.max(16, countText.implicitWidth + 8)
        radius: height / 2
        color: badged.strong ? PmColors.chromeBadge : PmColors.chromeInk
        PmText {
            id: countText
            anchors.centerIn: parent
            text: badged.count
            textStyle: PmThemeX.text.labelSmall
            size: 10
            weight: 700
            color: badged.strong ? PmColors.onChromeBadge : Qt.rgba(PmColors.chrome.r, PmColors.chrome.g, PmColors.chrome.b, 1)
        }
    }
}
