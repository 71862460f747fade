import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// A message bubble in the network's colour: the name, the media, every part's words and the time.
Item {
    id: chat
    property var body
    property url mediaFolder
    readonly property color brand: PmColors.isDark ? body.brandDarkColor : body.brandColor
    height: bubble.height + 28

    AccountAvatar {
        id: avatar
        x: 14
        y: 14
        platformId: chat.body.platformId
        displayName: chat.body.displayName
        pictureUrl: chat.body.avatarUrl
        size: 32
    }
    Rectangle {
        id: bubble
        x: 14 + 32 + 8
        y: 14
        width: chat.width - x - 14
        height: inside.height + 20
        color: PmColors.well
        radius: (PmThemeX.squareCorners ? 0 : 20)
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Qt.rgba(chat.brand.r, chat.brand.g, chat.brand.b, PmColors.isDark ? 0.16 : 0.07)
        }
        // The top-left corner is the bubble's tail.
        Rectangle {
            width: parent.radius
            height: parent.radius
            visible: !PmThemeX.squareCorners
            color: "transparent"
        }
        Column {
            id: inside
            x: 12
            y: 10
            width: bubble.width - 24
            spacing: 6
            PmText {
                text: chat.body.displayName
                textStyle: PmThemeX.text.titleSmall
                color: chat.brand
            }
            PreviewMedia {
                width: parent.width
                block: chat.body.media
                maxHeight: 220
                mediaFolder: chat.mediaFolder
            }
            PreviewText {
                width: parent.width
                html: chat.body.html
                placeholder: chat.body.placeholder
            }
            PmText {
                width: parent.width
                horizontalAlignment: Text.AlignRight
                text: "now"
                size: 10.5
                color: PmColors.inkFaint
            }
        }
    }
}
