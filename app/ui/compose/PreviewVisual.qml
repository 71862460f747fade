import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// A photo or video network's post: the first picture in the network's frame, the option pills under it,
// the title and the caption line.
Column {
    id: visual
    property var body
    property url mediaFolder
    signal pillTapped(string pillId)
    readonly property var picture: body.picture
    readonly property var frame: PreviewLayout.pictureSize(body.aspect, width - 28)
    readonly property string captionMode: picture.caption !== undefined && picture.caption.mode !== undefined ? picture.caption.mode : ""
    // Drawn whole by the caption picture: the block frame, or a photo on its blurred copy or colours.
    readonly property bool pictureDrawn: captionMode === "block" || picture.simulated === true

    topPadding: 14
    bottomPadding: 14
    spacing: 8

    // The text card the network gets, in place of a photo, with its pills.
    Loader {
        x: 14
        width: visual.width - 28
        active: visual.picture.kind === "card"
        visible: active
        // No height of its own: the Loader takes the card's, which a set height would force to its own.
        sourceComponent: TextCardPreview {
            width: visual.width - 28
            accountId: visual.picture.accountId !== undefined ? visual.picture.accountId : ""
        }
    }
    Item {
        id: pictureArea
        objectName: "preview-visual-frame"
        visible: visual.picture.kind !== "card"
        x: 14 + (visual.width - 28 - width) / 2
        width: visual.frame.width
        height: visual.frame.height

        Rectangle {
            anchors.fill: parent
            radius: (PmThemeX.squareCorners ? 0 : 14)
            color: visual.picture.kind === "photo" && visual.picture.fitWhole ? "black" : PmColors.well
            border.width: visual.picture.kind === "empty" ? 1 : 0
            border.color: PmColors.border
            clip: true

            Column {
                anchors.centerIn: parent
                width: parent.width - 24
                spacing: 8
                visible: visual.picture.kind === "empty"
                PmIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "add_photo"
                    size: 30
                    color: PmColors.inkFaint
                }
                PmText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: visual.picture.placeholder !== undefined ? visual.picture.placeholder : ""
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.inkFaint
                }
            }
            MediaThumb {
                visible: (visual.picture.kind === "photo" || visual.picture.kind === "thumb") && !visual.pictureDrawn
                anchors.centerIn: parent
                size: parent.height
                aspect: parent.width / parent.height
                cornerRadius: 14
                color: "transparent"
                fit: visual.picture.fitWhole ? Image.PreserveAspectFit : Image.PreserveAspectCrop
                view: visual.picture.thumb !== undefined ? visual.picture.thumb.view : null
                mediaFolder: visual.mediaFolder
            }
            // The caption on the photo or in its block, and a fitted photo on its own blur or colours.
            CaptionPicture {
                objectName: "preview-caption-picture"
                anchors.fill: parent
                visible: visual.pictureDrawn || visual.captionMode === "overlay"
                caption: visual.picture.caption !== undefined ? visual.picture.caption : ({})
                photo: visual.picture.photoPath ? PmPostCards.fileAddress(visual.picture.photoPath, visual.mediaFolder) : ""
                fit: visual.picture.fitMode !== undefined ? visual.picture.fitMode : ""
                drawsPhoto: visual.picture.simulated === true
            }
            Rectangle {
                visible: visual.body.badge !== ""
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 8
                width: badge.implicitWidth + 14
                height: badge.implicitHeight + 6
                radius: (PmThemeX.squareCorners ? 0 : height / 2)
                color: Qt.rgba(0, 0, 0, 0.6)
                PmText {
                    id: badge
                    anchors.centerIn: parent
                    text: visual.body.badge
                    color: "white"
                    size: 11
                    weight: Font.Bold
                }
            }
        }
    }

    Flow {
        x: 14 + (visual.width - 28 - width) / 2
        width: Math.min(visual.width - 28, childrenRect.width)
        spacing: 6
        visible: visual.body.pills.length > 0
        Repeater {
            model: visual.body.pills
            delegate: PreviewOptionPill {
                required property var modelData
                objectName: "preview-pill-" + modelData.id
                label: modelData.label
                icon: modelData.icon
                selected: modelData.selected
                toggle: modelData.toggle !== false
                tooltip: modelData.tooltip
                onTapped: visual.pillTapped(modelData.id)
            }
        }
    }
    PmText {
        x: 14
        width: visual.width - 28
        visible: text !== ""
        text: visual.body.title
        textStyle: PmThemeX.text.titleSmall
        wrapMode: Text.WordWrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }
    PmText {
        objectName: "preview-caption"
        x: 14
        width: visual.width - 28
        textFormat: Text.StyledText
        text: "<b>" + visual.body.captionName.replace(/&/g, "&amp;").replace(/</g, "&lt;") + "</b>&nbsp;&nbsp;" + visual.body.html
        wrapMode: Text.Wrap
        maximumLineCount: 4
        elide: Text.ElideRight
    }
}
