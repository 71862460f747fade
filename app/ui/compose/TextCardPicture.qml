import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// A card's picture from the card pictures, in the card corner with a hairline over it. Until the first
// picture is drawn the well stands in its place.
Item {
    id: frame
    property url picture
    property real aspect: 1
    property bool failed: false
    readonly property real corner: PmThemeX.squareCorners ? 0 : 12

    height: aspect > 0 ? width / aspect : width

    Rectangle {
        anchors.fill: parent
        radius: frame.corner
        color: PmColors.well
        clip: true
        Image {
            id: image
            objectName: "text-card-image"
            anchors.fill: parent
            // Reading the revision makes the engine's provider be there before the address is asked for.
            source: TextCardPictures.revision >= 0 ? frame.picture : ""
            asynchronous: true
            cache: false
            fillMode: Image.PreserveAspectFit
            smooth: true
        }
        PmSpinner {
            anchors.centerIn: parent
            visible: image.status !== Image.Ready && !frame.failed
        }
        PmIcon {
            anchors.centerIn: parent
            visible: frame.failed && image.status !== Image.Ready
            name: "error"
            size: 24
            color: PmColors.inkFaint
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: frame.corner
        color: "transparent"
        border.width: 1
        border.color: PmColors.border
    }
}
