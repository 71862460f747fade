import QtQuick
import QtQuick.Templates as T
import Pelmora.State
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Accounts

// A help guide over the current screen: a bottom sheet on a compact window, else a dialog. Closing it in
// any way destroys it; a guide opened from a link is a new sheet on top.
T.Popup {
    id: sheet
    objectName: "guideSheet"
    property alias platformId: facts.platformId
    property alias asset: facts.asset
    property string section
    readonly property alias facts: facts
    readonly property var router: AppState.router
    readonly property bool compact: parent ? PmThemeX.isCompact(parent.width) : false
    readonly property var body: bodyLoader.item

    GuideSheetState {
        id: facts
        state: AppState
    }

    modal: true
    dim: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    parent: T.Overlay.overlay
    width: parent ? (compact ? parent.width : Math.min(780, parent.width - 32)) : 780
    height: parent ? (compact ? Math.round(parent.height * 0.92) : Math.min(860, parent.height - 48)) : 860
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? (compact ? parent.height - height : Math.round((parent.height - height) / 2)) : 0
    padding: 0

    onOpened: if (router) router.popupOpened(sheet, compact ? "bottomSheet" : "dialog", true)
    onClosed: {
        if (router)
            router.popupClosed(sheet)
        sheet.destroy()
    }

    T.Overlay.modal: Rectangle { color: PmColors.scrim }

    background: Rectangle {
        color: PmColors.surfaceRaised
        radius: PmThemeX.radius(20)
        border.width: 1
        border.color: PmColors.border
    }

    contentItem: Item {
        Item {
            id: header
            objectName: "guideSheetHeader"
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 68
            PlatformTile {
                id: tile
                objectName: "guideSheetTile"
                visible: facts.networkGuide
                anchors { left: parent.left; leftMargin: 20; verticalCenter: parent.verticalCenter }
                platformId: facts.networkGuide ? facts.platformId : ""
                size: 36
                width: visible ? 36 : 0
                height: 36
            }
            PmText {
                id: title
                objectName: "guideSheetTitle"
                anchors { left: tile.right; leftMargin: tile.visible ? 12 : 20; right: close.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                text: facts.headerTitle
                textStyle: PmThemeX.text.headlineSmall
            }
            ToolButton {
                id: close
                objectName: "guideSheetClose"
                anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                icon: "close"
                tooltip: "Close"
                onTapped: sheet.close()
            }
        }
        Rectangle {
            id: divider
            anchors { left: parent.left; right: parent.right; top: header.bottom }
            height: 1
            color: PmColors.border
        }
        Loader {
            id: bodyLoader
            anchors { left: parent.left; right: parent.right; top: divider.bottom; bottom: parent.bottom; leftMargin: 20; rightMargin: 12 }
            sourceComponent: facts.markdown !== "" ? guide : fallback
        }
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
