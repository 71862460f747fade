import QtQuick
import Pelmora.Theme
import Pelmora.Widgets

// The thumbnail of a media file: a picture for photos and GIFs, a still with a play badge for videos and a
// sound tile for audio, with "ALT" and "GIF" tags.
Rectangle {
    id: thumb
    // A `MediaThumbView` of the attachment at this size.
    property var view
    property real size: 56
    // Width ÷ height; square when not above 0.
    property real aspect: 0
    // Negative: 0.14 × size.
    property real cornerRadius: -1
    property int fit: Image.PreserveAspectCrop
    // Whether the decoded picture goes into Qt Quick's shared cache, where another thumbnail of the same file
    // at the same size finds it, and where it stays a while once nothing shows it (up to 2 MiB in all). A
    // thumbnail of a file nothing else shows and that goes with its item (a post being written: the next one
    // brings files of its own) keeps its picture to itself, and it goes with the thumbnail.
    property bool sharesDecoded: true
    // Where relative media paths lie (the data folder), as a URL ending in "/".
    property url mediaFolder
    // A still frame of a video: its preview frame, once it is known to have a picture.
    property url videoFrame: view ? VideoFrames.addressOf(view.frameSource, VideoFrames.revision) : ""
    readonly property string kind: view ? view.kind : ""
    readonly property real tagRadius: (PmThemeX.squareCorners ? 0 : 6)

    width: size * (aspect > 0 ? aspect : 1)
    height: size
    radius: cornerRadius >= 0 ? (PmThemeX.squareCorners ? 0 : cornerRadius) : (PmThemeX.squareCorners ? 0 : 0.14 * size)
    color: PmColors.well
    clip: true

    // The size a picture is decoded at: the least that fills (or, fitted whole, fits) the drawn size, and
    // never more than the picture's own pixels, which are kept as they are (the cache holds what is decoded).
    // A picture of unknown size is decoded at the drawn width.
    function decodeSize(ratio) {
        const w = Math.max(1, thumb.width * ratio)
        const h = Math.max(1, thumb.height * ratio)
        const pw = view ? view.pixelWidth : 0
        const ph = view ? view.pixelHeight : 0
        if (!(pw > 0 && ph > 0))
            return Qt.size(Math.round(w), 0)
        const cover = fit === Image.PreserveAspectCrop ? Math.max(w / pw, h / ph) : Math.min(w / pw, h / ph)
        const scale = Math.min(1, cover)
        return Qt.size(Math.max(1, Math.round(pw * scale)), Math.max(1, Math.round(ph * scale)))
    }

    // Without the data folder a relative path names no file: the well colour shows.
    function urlOf(path) {
        return PmPostCards.fileAddress(path, mediaFolder)
    }

    // Only the drawing of the thumbnail's kind is made. Chosen outside the loader: a loader whose activity
    // follows its own component reads back what it sets.
    readonly property Component drawing: kind === "image" || kind === "gif" ? pictureComponent
        : kind === "video" ? videoComponent
        : kind === "audio" ? audioComponent
        : null
    Loader {
        anchors.fill: parent
        active: thumb.drawing !== null
        sourceComponent: thumb.drawing
    }

    Component {
        id: pictureComponent
    Image {
        objectName: "media-thumb-picture"
        anchors.fill: parent
        source: visible ? thumb.urlOf(thumb.view.path) : ""
        sourceSize: thumb.decodeSize(Screen.devicePixelRatio)
        fillMode: thumb.fit
        asynchronous: false
        cache: thumb.sharesDecoded
    }
    }

    Component {
        id: videoComponent
    // The placeholder, the play badge and the size are one drawing; the still goes under it.
    PmVideoFace {
        objectName: "media-thumb-video"
        anchors.fill: parent
        // The still and its shade are made once there is a still to show; until then the placeholder shows.
        framed: stillHolder.item !== null && stillHolder.item.ready
        size: thumb.size
        squareCorners: PmThemeX.squareCorners
        sizeText: thumb.view ? thumb.view.sizeText : ""
        sizeFont.family: PmThemeX.mono.family
        sizeFont.pixelSize: 10 * PmThemeX.textFactor
        sizeFont.weight: PmThemeX.mono.weight
        sizeFont.letterSpacing: PmThemeX.mono.letterSpacing
        sizeLineHeight: PmThemeX.mono.lineHeight > 0 ? PmThemeX.mono.lineHeight : 1
        Accessible.role: Accessible.StaticText
        Accessible.name: sizeText

        Loader {
            id: stillHolder
            anchors.fill: parent
            z: -1
            active: thumb.videoFrame.toString() !== "" || item !== null
            sourceComponent: Rectangle {
                readonly property bool ready: frame.status === Image.Ready
                color: "#15161b"
                // A thumbnail given another video, or one without a frame, never keeps the last video's frame.
                Connections {
                    target: thumb
                    function onVideoFrameChanged() {
                        if (thumb.videoFrame.toString() !== frame.source.toString())
                            frame.source = ""
                    }
                }
                Image {
                    // Loads a new frame out of sight; the frame on screen stays until it is ready.
                    id: incoming
                    visible: false
                    source: thumb.videoFrame
                    asynchronous: true
                    onStatusChanged: if (status === Image.Ready) frame.source = source
                }
                Image {
                    id: frame
                    anchors.fill: parent
                    fillMode: thumb.fit
                }
                Rectangle {
                    anchors.fill: parent
                    visible: frame.status === Image.Ready
                    gradient: Gradient {
                        GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.08) }
                        GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.42) }
                    }
                }
            }
        }
    }
    }

    Component {
        id: audioComponent
    Rectangle {
        objectName: "media-thumb-audio"
        anchors.fill: parent
        color: PmColors.accentSoft
        readonly property real pad: thumb.view && thumb.view.smallTile ? 6 : 9

        Column {
            anchors.fill: parent
            anchors.margins: parent.pad
            spacing: 0

            Item {
                width: parent.width
                // A hidden tag takes no height: the sound's line keeps its place at the bottom.
                height: Math.max(wave.height, lossless.visible ? lossless.height : 0)
                PmIcon {
                    id: wave
                    name: "graphic_eq"
                    size: 0.24 * thumb.size
                    color: PmColors.accent
                }
                Rectangle {
                    id: lossless
                    objectName: "media-thumb-lossless"
                    visible: thumb.view ? thumb.view.losslessTag : false
                    anchors.right: parent.right
                    width: losslessText.implicitWidth + 8
                    height: losslessText.implicitHeight + 2
                    radius: thumb.tagRadius
                    color: PmColors.brandYellow
                    PmText {
                        id: losslessText
                        anchors.centerIn: parent
                        size: 8.5
                        weight: 800
                        spacing: 0.5
                        color: PmColors.brandPurple
                        text: "LOSSLESS"
                    }
                }
            }
            Item {
                width: 1
                height: parent.height - wave.height - (title.visible ? title.height : 0) - meta.height
            }
            PmText {
                id: title
                visible: thumb.view ? !thumb.view.smallTile : false
                width: parent.width
                textStyle: PmThemeX.text.labelSmall
                weight: 600
                lineHeight: 1.2
                maximumLineCount: 2
                wrapMode: Text.Wrap
                text: thumb.view ? thumb.view.title : ""
            }
            PmText {
                id: meta
                width: parent.width
                textStyle: PmThemeX.mono
                size: thumb.view && thumb.view.smallTile ? 9 : 10
                color: PmColors.inkMuted
                maximumLineCount: 1
                text: thumb.view ? thumb.view.meta : ""
            }
        }
    }

    }

    // The tags are made only on thumbnails that carry them: one holder for both.
    Loader {
        anchors.fill: parent
        active: thumb.view ? thumb.view.altTag || thumb.view.gifTag : false
        sourceComponent: Item {
            Rectangle {
                objectName: "media-thumb-alt"
                visible: thumb.view.altTag
                x: 5
                y: 5
                width: altText.implicitWidth + 10
                height: altText.implicitHeight + 3
                radius: thumb.tagRadius
                color: Qt.rgba(0, 0, 0, 0.62)
                PmText { id: altText; anchors.centerIn: parent; size: 9.5; weight: 800; spacing: 0.6; color: "white"; text: "ALT" }
            }
            Rectangle {
                objectName: "media-thumb-gif"
                visible: thumb.view.gifTag
                anchors.right: parent.right
                anchors.rightMargin: 5
                y: 5
                width: gifText.implicitWidth + 10
                height: gifText.implicitHeight + 3
                radius: thumb.tagRadius
                color: Qt.rgba(0, 0, 0, 0.62)
                PmText { id: gifText; anchors.centerIn: parent; size: 9.5; weight: 800; spacing: 0.6; color: "white"; text: "GIF" }
            }
        }
    }
}
