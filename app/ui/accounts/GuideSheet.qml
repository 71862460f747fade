import QtQuick
import Pelmora.State
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Accounts

// A help guide over the current screen: a bottom sheet on a compact window, else a dialog. Closing it in
// any way destroys it; a guide opened from a link is a new sheet on top.
PmSheet {
    id: sheet
    objectName: "guideSheet"
    property alias platformId: facts.platformId
    property alias asset: facts.asset
    property string section
    readonly property alias facts: facts
    readonly property var body: bodyLoader.item

    GuideSheetState {
        id: facts
        operations: AppState.accountOperations
    }

    router: AppState.router
    maximumWidth: 780
    height: parent ? (compact ? Math.round(parent.height * 0.92) : Math.min(860, parent.height - 48)) : 860
    padding: 0
    destroyOnClose: true

    title: facts.headerTitle
    titleStyle: PmThemeX.text.headlineSmall
    titleItem.objectName: "guideSheetTitle"
    headerHeight: 68
    headerLeftInset: 20
    headerRightInset: 12
    headerDivider: true
    closeButton: true
    closeItem.objectName: "guideSheetClose"
    headerLeading: PlatformTile {
        objectName: "guideSheetTile"
        visible: facts.networkGuide
        platformId: facts.networkGuide ? facts.platformId : ""
        size: 36
        width: visible ? 36 : 0
        height: 36
    }

    Loader {
        id: bodyLoader
        x: 20
        width: parent.width - 32
        height: sheet.bodyView.height
        sourceComponent: facts.markdown !== "" ? guide : fallback
    }

    Component {
        id: guide
        GuideBody {
            objectName: "guideBody"
            markdown: facts.markdown
            title: facts.bodyTitle
            section: sheet.section
        }
    }

    Component {
        id: fallback
        Item {
            PmText {
                objectName: "guideFallback"
                y: 20
                width: parent.width - 8
                text: facts.fallback
                wrapMode: Text.WordWrap
            }
        }
    }
}
