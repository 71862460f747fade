import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// A poll, an image poll or a quiz with its answers; a quiz's correct answer is marked.
Column {
    id: pollView
    property var poll
    property url mediaFolder
    spacing: 6

    Flow {
        width: parent.width
        spacing: 6
        visible: pollView.poll ? pollView.poll.imageOptions : false
        Repeater {
            model: pollView.poll && pollView.poll.imageOptions ? pollView.poll.answers : []
            delegate: Column {
                required property var modelData
                readonly property real side: (pollView.width - 6) / 2
                width: side
                spacing: 4
                Loader {
                    width: parent.side
                    height: parent.side
                    sourceComponent: modelData.picture ? picture : emptySquare
                    Component {
                        id: picture
                        MediaThumb {
                            size: parent ? parent.height : 0
                            cornerRadius: 10
                            fit: Image.PreserveAspectCrop
                            view: modelData.picture.view
                            mediaFolder: pollView.mediaFolder
                        }
                    }
                    Component {
                        id: emptySquare
                        Rectangle {
                            color: PmColors.well
                            radius: (PmThemeX.squareCorners ? 0 : 10)
                        }
                    }
                }
                PmText {
                    width: parent.width
                    text: modelData.text
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
        }
    }

    Repeater {
        model: pollView.poll && !pollView.poll.imageOptions ? pollView.poll.answers : []
        delegate: Rectangle {
            required property var modelData
            width: pollView.width
            height: answer.implicitHeight + 16
            radius: (PmThemeX.squareCorners ? 0 : 10)
            color: modelData.correct ? PmColors.successSoft : "transparent"
            border.width: 1
            border.color: modelData.correct ? PmColors.success : PmColors.borderStrong
            PmText {
                id: answer
                x: 12
                width: parent.width - 48
                anchors.verticalCenter: parent.verticalCenter
                text: modelData.text
                textStyle: PmThemeX.text.bodyMedium
                wrapMode: Text.WordWrap
            }
            PmIcon {
                visible: modelData.correct
                name: "check_circle"
                size: 16
                color: PmColors.success
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    PmText {
        text: pollView.poll ? pollView.poll.footer : ""
        textStyle: PmThemeX.text.bodySmall
        color: PmColors.inkFaint
    }
    PmText {
        width: parent.width
        visible: text !== ""
        text: pollView.poll ? pollView.poll.explanation : ""
        textStyle: PmThemeX.text.bodySmall
        wrapMode: Text.WordWrap
    }
}
