import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Settings

// Under the built-in card fonts: the swatch "More fonts…" (or of the custom font in use), which opens the
// font picker on the stored choice; what it picks becomes the default of new posts' cards.
Item {
    id: row
    property var spec: ({})
    readonly property real inset: PmThemeX.denseLayout ? 8 : 10

    objectName: "setting-textCardCustomFont"
    implicitHeight: column.implicitHeight + 2 * inset
    opacity: ctl.active ? 1 : 0.45

    TextCardFontRowState {
        id: ctl
        settings: AppState.settings
    }

    Column {
        id: column
        x: 20
        y: row.inset
        width: row.width - 40
        spacing: 4
        PmText {
            width: parent.width
            visible: ctl.customFamily !== ""
            text: "Your words are set in " + ctl.customFamily + ". Choose a font above to go back to a built-in one."
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.inkMuted
            wrapMode: Text.WordWrap
        }
        // The seventh font swatch: the stored custom font on the card, or "More fonts…".
        TextCardSwatchesState {
            id: swatchPicture
            settings: AppState.settings
            files: AppState.composerFiles
            key: "textCardCustomFont"
            values: ["custom"]
        }
        TextCardSwatch {
            objectName: "setting-textCardCustomFont-more"
            label: ctl.label
            chosen: ctl.customFamily !== ""
            picture: swatchPicture.pictures["custom"] || ""
            enabled: ctl.active
            onClicked: if (enabled) picker.openFor()
        }
    }

    // The font picker, made when it is asked for, loaded from the compose screen's module.
    Loader {
        id: picker
        function openFor() {
            if (!item) {
                setSource("qrc:/qt/qml/Pelmora/Compose/FontPickerSheet.qml", {
                    fonts: Qt.binding(function() { return AppState.fonts }),
                    settings: Qt.binding(function() { return AppState.settings }),
                    router: Qt.binding(function() { return AppState.router })
                })
            }
            if (item)
                item.openFor(ctl.choice, "instagram", "Text card font")
        }
    }
    Connections {
        target: picker.item
        function onPicked(choice) { ctl.apply(choice) }
        function onClosed() { picker.source = "" }
    }
}
