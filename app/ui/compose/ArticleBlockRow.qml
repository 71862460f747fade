import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// One block of the article editor: its body and its menu (move, add below, turn into, remove).
Item {
    id: row
    required property ArticleEditorState editorState
    required property string blockId
    required property string kind
    required property string name
    required property string markup
    required property bool textBlock
    required property int level
    required property bool ordered
    required property string citation
    required property string language
    required property string hint
    required property var block
    /// The body of media and embed blocks, given by the screen: a component with the properties `block`
    /// (the block as stored), `blockId` and `ops` (the editor's operations). Without one these blocks show
    /// their label.
    property Component mediaBody: null
    /// Whether the menu offers blocks that need such a body.
    property bool bodiesGiven: mediaBody !== null
    required property int rowIndex
    required property string handleName
    property var registerField: null
    /// The handle was pressed: a drag of this row starts at once, at that height of the window.
    signal dragStarted(int rowIndex, real sceneY)
    signal dragMoved(real sceneY)
    signal dragEnded(bool dropped)

    objectName: "article-block-" + blockId
    implicitHeight: Math.max(bodyLoader.implicitHeight, menuButton.height) + 8

    // The drag handle: pressing it picks the row up; the editor shows where it will land and moves it
    // there on release. By keys the block moves with Alt+Shift+Up and Down or its menu.
    Item {
        id: handle
        objectName: "article-drag-" + row.blockId
        anchors { left: parent.left; top: parent.top; topMargin: 4 }
        width: 24
        height: 36
        Accessible.role: Accessible.Grip
        Accessible.name: row.handleName
        PmIcon {
            anchors.centerIn: parent
            name: "drag_indicator"
            color: dragArea.pressed ? PmColors.ink : PmColors.inkMuted
        }
        MouseArea {
            id: dragArea
            anchors.fill: parent
            hoverEnabled: true
            preventStealing: true
            cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor
            onPressed: (mouse) => row.dragStarted(row.rowIndex, mapToItem(null, mouse.x, mouse.y).y)
            onPositionChanged: (mouse) => {
                if (pressed)
                    row.dragMoved(mapToItem(null, mouse.x, mouse.y).y)
            }
            onReleased: row.dragEnded(true)
            onCanceled: row.dragEnded(false)
        }
        C.ToolTip.visible: dragArea.containsMouse && !dragArea.pressed
        C.ToolTip.delay: 600
        C.ToolTip.text: "Drag to move this " + row.name.toLowerCase()
    }

    Loader {
        id: bodyLoader
        anchors { left: handle.right; leftMargin: 4; right: menuButton.left; rightMargin: 8; top: parent.top; topMargin: 4 }
        readonly property bool ownBody: row.textBlock || row.kind === "divider" || row.kind === "unknown"
        sourceComponent: ownBody ? textBody : row.mediaBody !== null ? row.mediaBody : labelBody
        onLoaded: {
            if (ownBody)
                return
            if (row.mediaBody === null)
                return
            item.block = Qt.binding(() => row.block)
            item.blockId = Qt.binding(() => row.blockId)
            item.ops = row.editorState
        }
    }

    Component {
        id: textBody
        ArticleTextBody {
            editorState: row.editorState
            blockId: row.blockId
            kind: row.kind
            markup: row.markup
            name: row.name
            level: row.level
            ordered: row.ordered
            citation: row.citation
            language: row.language
            hint: row.hint
            registerField: row.registerField
        }
    }

    Component {
        id: labelBody
        PmText {
            text: row.name
            textStyle: PmThemeX.text.bodyMedium
            color: PmColors.inkMuted
            topPadding: 8
            bottomPadding: 8
        }
    }

    ToolButton {
        id: menuButton
        objectName: "article-block-menu-" + row.blockId
        anchors { right: parent.right; top: parent.top; topMargin: 4 }
        icon: "more_vert"
        tooltip: row.name + " options"
        onTapped: {
            blockMenu.entries = row.editorState.menuEntries(row.blockId)
                .filter((e) => row.bodiesGiven || !e.needsBody)
            blockMenu.open()
        }
        ArticleMenu {
            id: blockMenu
            property var entries: []
            y: menuButton.height
            Repeater {
                model: blockMenu.entries
                delegate: ArticleMenuItem {
                    required property var modelData
                    objectName: "article-menu-" + (modelData.divider ? "divider" : modelData.value)
                    visible: !modelData.divider
                    height: modelData.divider ? 9 : implicitHeight
                    enabled: !modelData.divider && modelData.enabled
                    text: modelData.divider ? "" : modelData.text
                    iconName: modelData.divider ? "" : modelData.icon
                    tint: modelData.danger ? PmColors.danger : "transparent"
                    onTriggered: row.editorState.menuChosen(row.blockId, modelData.value)
                }
            }
        }
    }
}
