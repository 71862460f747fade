import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// An account's picture, or its network's round tile, or a face of its initials; with the network badge at
// the lower right when asked. Only the parts an avatar shows are made: lists show dozens of them.
Item {
    id: avatar
    property string platformId
    property string displayName
    property string pictureUrl
    property real size: 40
    property bool showPlatform: false
    property bool dimmed: false
    readonly property bool hasIcon: PmBrands.hasIcon(platformId)
    readonly property bool loadable: PmAccounts.loadablePicture(pictureUrl)
    readonly property bool pictureShown: loadable && extras.item !== null && extras.item.pictureReady
    // A missing picture on a network with an icon shows the network's tile alone.
    readonly property bool badgeShown: showPlatform && !(!loadable && hasIcon)
    readonly property real badge: PmAccounts.badgeSize(size)

    width: PmAccounts.boxSize(size, badgeShown)
    height: width
    opacity: dimmed ? 0.4 : 1
    Accessible.ignored: true

    PlatformTile {
        objectName: "avatar-network-tile"
        visible: !avatar.pictureShown && avatar.hasIcon
        size: avatar.size
        platformId: avatar.platformId
        circle: true
    }
    // The initials and the picture, made only for an avatar that may show one of them: most show their
    // network's tile alone.
    Loader {
        id: extras
        width: avatar.size
        height: avatar.size
        active: avatar.loadable || !avatar.hasIcon
        sourceComponent: Item {
            readonly property bool pictureReady: pictureHolder.item !== null
                                                 && pictureHolder.item.status === Image.Ready
            Loader {
                objectName: "avatar-initials"
                anchors.fill: parent
                active: !avatar.pictureShown && !avatar.hasIcon
                visible: active
                sourceComponent: Rectangle {
                    radius: PmThemeX.squareCorners ? 0 : width / 2
                    readonly property color base: PmBrands.faceColor(avatar.platformId, PmColors.isDark)
                    clip: true

                    PmGradientRect {
                        anchors.fill: parent
                        radius: parent.radius
                        gradient: ({
                            x1: 0, y1: 0, x2: 1, y2: 1,
                            stops: [{ position: 0, color: PmColors.mix(parent.base, "white", 0.18) },
                                    { position: 1, color: PmColors.mix(parent.base, "black", 0.12) }]
                        })
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: PmAccounts.initials(avatar.displayName)
                        color: PmBrands.foreground(avatar.platformId)
                        font.family: "Bricolage"
                        font.weight: 800
                        font.pixelSize: 0.38 * avatar.size
                        lineHeight: 1.0
                    }
                }
            }
            // The picture, made only for an address it can load; drawn once it is there.
            Loader {
                id: pictureHolder
                anchors.fill: parent
                active: avatar.loadable
                visible: avatar.pictureShown
                sourceComponent: Item {
                    readonly property int status: picture.status
                    Image {
                        id: picture
                        objectName: "avatar-picture"
                        anchors.fill: parent
                        source: avatar.pictureUrl
                        sourceSize: Qt.size(avatar.size * 2, avatar.size * 2)
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                    }
                    PmCircleMask {
                        // Qt Quick 6.4 has no mask effect: the corners outside the circle take the surface colour.
                        visible: !PmThemeX.squareCorners
                        anchors.fill: parent
                        color: PmColors.surface
                    }
                }
            }
        }
    }

    Loader {
        objectName: "avatar-badge"
        active: avatar.badgeShown
        visible: active
        x: avatar.width - width
        y: avatar.height - height
        width: avatar.badge + 3.2
        height: width
        sourceComponent: Rectangle {
            radius: PmThemeX.squareCorners ? 0 : 0.36 * avatar.badge
            color: PmColors.surface

            PlatformTile {
                anchors.centerIn: parent
                size: avatar.badge
                platformId: avatar.platformId
                radius: 0.3 * avatar.badge
            }
        }
    }
}
