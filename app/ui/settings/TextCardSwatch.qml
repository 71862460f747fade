import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// One miniature card of the Text cards section: the card's picture 132 wide with its label under it; a
// selected swatch has a check and an accent border of 2, the others a hairline. A button for assistive
// technology, named by its label, with its selected state.
Item {
    id: swatch
    property url picture
    property string label
    property bool chosen: false
    signal clicked()

    width: 132
    height: frame.height + 6 + caption.implicitHeight
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: chosen
    Accessible.selected: chosen
    Accessible.onPressAction: swatch.clicked()
    Keys.onPressed: (event) => {
        if (PmKeys.activates(event.key, event.modifiers)) {
            event.accepted = true
            swatch.clicked()
        }
    }

    Rectangle {
        id: frame
        width: parent.width
        height: width
        radius: PmThemeX.squareCorners ? 0 : 10
        color: PmColors.well
        clip: true
        border.width: swatch.chosen ? 2 : 1
        border.color: swatch.chosen ? PmColors.accent : PmColors.border
        CardPictureView {
            objectName: "text-card-swatch-image"
            anchors.fill: parent
            anchors.margins: frame.border.width
            // Asked again whenever a picture arrives.
            source: TextCardPictures.revision >= 0 ? swatch.picture : ""
        }
        // The check on an accent badge, so that it reads on a dark card and a light one.
        Rectangle {
            visible: swatch.chosen
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 6
            width: 20
            height: 20
            radius: PmThemeX.squareCorners ? 0 : 10
            color: PmColors.accent
            SwatchCheck {
                anchors.centerIn: parent
                swatch: PmColors.accent
            }
        }
        PmFocusRing { shown: swatch.activeFocus; cornerRadius: frame.radius }
    }
    PmText {
        id: caption
        anchors.top: frame.bottom
        anchors.topMargin: 6
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: swatch.label
        textStyle: PmThemeX.text.labelMedium
        color: swatch.chosen ? PmColors.accent : PmColors.ink
        elide: Text.ElideRight
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: swatch.clicked()
    }
}
