import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Settings
import Pelmora.Shell as Shell

// The About section's one block: the wordmark, the version line, the licence statement, the buttons and
// the credits.
Item {
    id: block
    objectName: "about-block"
    implicitHeight: column.implicitHeight + 40

    AboutSectionState { id: about }

    Column {
        id: column
        x: 20
        y: 20
        width: block.width - 40
        spacing: 12

        PelmoraWordmark {
            objectName: "about-wordmark"
            size: 40
        }
        PmText {
            objectName: "about-version"
            width: parent.width
            text: about.versionLine
            textStyle: PmThemeX.monoStyle(undefined, 12.5)
            wrapMode: Text.WordWrap
        }
        PmText {
            objectName: "about-licence"
            width: parent.width
            text: about.licence
            textStyle: PmThemeX.text.bodyMedium
            color: PmColors.inkMuted
            wrapMode: Text.WordWrap
        }
        Flow {
            width: parent.width
            spacing: 8
            Repeater {
                model: about.links
                delegate: PmButton {
                    required property var modelData
                    objectName: "about-link-" + modelData.label
                    text: modelData.label
                    iconName: modelData.icon
                    onClicked: {
                        if (modelData.guide !== "")
                            Shell.Guides.show(modelData.guide, modelData.asset)
                        else
                            licenses.createObject(block.Window.window ? block.Window.window.contentItem : block).open()
                    }
                }
            }
        }
        PmText {
            width: parent.width
            text: "Credits"
            textStyle: PmThemeX.text.titleSmall
            color: PmColors.ink
        }
        PmText {
            objectName: "about-credits"
            width: parent.width
            text: about.credits
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.inkMuted
            wrapMode: Text.WordWrap
        }
    }

    Component {
        id: licenses
        LicensesSheet { destroyOnClose: true; entries: about.licenses }
    }
}
