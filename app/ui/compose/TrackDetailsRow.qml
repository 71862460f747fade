import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// The post's sound file in one line: its artist and title, a button to its track details and, while the
// post has no text, one that fills the text from them.
Item {
    id: row
    property var composer
    property var settings
    visible: rowModel.shown
    implicitWidth: line.implicitWidth
    implicitHeight: line.implicitHeight
    signal detailsRequested(string mediaId)

    TrackDetailsRowModel {
        id: rowModel
        composer: row.composer
        settings: row.settings
    }

    // The line exists while it shows: most posts carry no sound.
    Loader {
        id: line
        active: rowModel.shown
        width: row.width
        sourceComponent: Row {
            spacing: 10
            bottomPadding: 12

            PmIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "graphic_eq"
                size: 18
                color: PmColors.inkMuted
            }
            PmText {
                objectName: "track-summary"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, 360)
                elide: Text.ElideRight
                text: rowModel.summary + (rowModel.edited ? " · edited" : "")
                color: rowModel.hasSummary ? PmColors.ink : PmColors.inkMuted
            }
            PillButton {
                objectName: "track-details-button"
                anchors.verticalCenter: parent.verticalCenter
                icon: "edit"
                label: rowModel.buttonLabel
                onPressed: row.detailsRequested(rowModel.mediaId)
            }
            PillButton {
                objectName: "track-use-as-text"
                anchors.verticalCenter: parent.verticalCenter
                visible: rowModel.canUseAsText
                label: "Use track details as the text"
                onPressed: rowModel.useAsText()
            }
        }
    }
}
