import QtQuick
import QtQuick.Layouts
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Settings

// "Caption on photos": the default style of captions written on photos, edited in the caption editor for
// new posts ("Edit style"), and a sample caption on a sample photo in that style under the row; the editor
// writes the setting itself.
Item {
    id: row
    property var spec: ({})
    readonly property real inset: PmThemeX.denseLayout ? 12 : 16
    readonly property bool stacked: PmThemeX.isCompact(Window.width > 0 ? Window.width : width)

    objectName: "setting-captionStyle"
    implicitHeight: layout.implicitHeight + 2 * inset

    GridLayout {
        id: layout
        x: 20
        y: row.inset
        width: row.width - 40
        columns: row.stacked ? 1 : 2
        columnSpacing: 16
        rowSpacing: 12
        Column {
            Layout.row: 0
            Layout.column: 0
            Layout.fillWidth: true
            spacing: 2
            PmText {
                width: parent.width
                text: row.spec.title || ""
                textStyle: PmThemeX.text.titleSmall
                color: PmColors.ink
                wrapMode: Text.WordWrap
            }
            PmText {
                width: parent.width
                text: row.spec.description || ""
                textStyle: PmThemeX.text.bodySmall
                color: PmColors.inkMuted
                wrapMode: Text.WordWrap
            }
        }
        // The sample caption on a sample TikTok photo, in the stored style.
        TextCardSwatchesState {
            id: sample
            settings: AppState.settings
            key: "captionStyle"
            values: ["sample"]
        }
        Rectangle {
            objectName: "setting-captionStyle-sample"
            Layout.row: row.stacked ? 2 : 1
            Layout.column: 0
            Layout.columnSpan: row.stacked ? 1 : 2
            implicitWidth: 132
            implicitHeight: 132 * 16 / 9
            radius: PmThemeX.squareCorners ? 0 : 10
            color: PmColors.well
            border.width: 1
            border.color: PmColors.border
            clip: true
            Accessible.role: Accessible.Graphic
            Accessible.name: "Sample: your caption, on your photo"
            CardPictureView {
                objectName: "setting-captionStyle-sample-image"
                anchors.fill: parent
                anchors.margins: 1
                source: TextCardPictures.revision >= 0 ? (sample.pictures["sample"] || "") : ""
            }
        }
        PillButton {
            objectName: "setting-captionStyle-edit"
            Layout.row: row.stacked ? 1 : 0
            Layout.column: row.stacked ? 0 : 1
            Layout.alignment: row.stacked ? Qt.AlignLeft : (Qt.AlignRight | Qt.AlignVCenter)
            label: "Edit style"
            icon: "edit"
            onPressed: editor.openDefaults()
        }
    }

    // The caption editor, made when it is asked for, loaded from the compose screen's module.
    Loader {
        id: editor
        function openDefaults() {
            if (!item) {
                setSource("qrc:/qt/qml/Pelmora/Compose/CaptionEditorSheet.qml", {
                    composer: Qt.binding(function() { return AppState.composer }),
                    settings: Qt.binding(function() { return AppState.settings }),
                    fontLibrary: Qt.binding(function() { return AppState.fonts }),
                    writing: Qt.binding(function() { return AppState.postWriting }),
                    mediaFolder: ""
                })
            }
            if (item)
                item.openFor("tiktok", true)
        }
    }
}
