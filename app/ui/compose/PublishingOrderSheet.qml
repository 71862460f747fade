import QtQuick
import QtQuick.Templates as T
import Pelmora.State
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell
import Pelmora.Compose

// The order in which a run posts to the accounts: the automatic ones, then the hand-offs, each group
// reordered by dragging a row's handle or by its "Move up" and "Move down". Every move is saved at once,
// so closing the sheet in any way loses nothing.
ShellDialog {
    id: sheet
    readonly property var payload: prompt ? prompt.payload : ({})
    readonly property alias editorState: editor
    // The height the editor may take: on compact windows 0.85 of the sheet's room, else its content's, at
    // most 760.
    readonly property real room: parent ? parent.height - (compact ? 24 : 48) - topPadding - bottomPadding : 760
    readonly property real editorHeight: compact ? Math.floor(room * 0.85)
                                                 : Math.min(760, room, heading.implicitHeight + listBox.wanted + footer.implicitHeight + 2 * 14)

    objectName: "publishing-order-sheet"
    padding: compact ? 16 : 24
    maximumWidth: 560 + leftPadding + rightPadding

    PublishingOrderEditorState {
        id: editor
        accounts: AppState.accountStore
        settings: AppState.settings
        writing: AppState.postWriting
        inPost: sheet.payload.inPost || []
    }

    component TextAction: PmText {
        id: action
        signal tapped()
        property bool enabledAction: true
        textStyle: PmThemeX.text.labelLarge
        weight: 700
        color: enabledAction ? PmColors.accent : PmColors.inkFaint
        padding: 8
        height: Math.max(40, implicitHeight)
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.onPressAction: if (enabledAction) action.tapped()
        MouseArea {
            anchors.fill: parent
            enabled: action.enabledAction
            cursorShape: Qt.PointingHandCursor
            onClicked: action.tapped()
        }
    }

    // One group: its heading, then its rows, which move only among themselves.
    component OrderGroup: Column {
        id: group
        property string title
        property string explanation
        property var rows: null
        property bool handoffs: false
        visible: rows && rows.count > 0
        height: visible ? implicitHeight : 0
        spacing: 0

        Item { width: 1; height: 8 }
        PmText { text: group.title; textStyle: PmThemeX.text.titleSmall }
        PmText {
            width: parent.width
            text: group.explanation
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.inkMuted
            wrapMode: Text.WordWrap
        }
        Item { width: 1; height: 4 }

        ListView {
            id: view
            objectName: group.handoffs ? "publishing-order-handoffs" : "publishing-order-automatic"
            width: parent.width
            height: contentHeight
            interactive: false
            model: group.rows
            moveDisplaced: Transition { NumberAnimation { properties: "y"; duration: PmThemeX.motion(180); easing.type: Easing.OutCubic } }

            delegate: Item {
                id: row
                required property var model
                readonly property bool dragging: drag.active
                // Where a drag would put the row, kept while the handler lets go.
                property real dragY: 0
                objectName: row.model.rowKey
                width: ListView.view.width
                height: 56
                z: dragging ? 2 : 0
                Accessible.role: Accessible.ListItem
                Accessible.name: row.model.accessibleName
                Accessible.onScrollUpAction: editor.moveUp(group.handoffs, row.model.rowIndex)
                Accessible.onScrollDownAction: editor.moveDown(group.handoffs, row.model.rowIndex)

                function dropped() {
                    const to = row.model.rowIndex + Math.round(row.dragY / row.height)
                    row.dragY = 0
                    editor.move(group.handoffs, row.model.rowIndex, to)
                }

                Rectangle {
                    id: face
                    objectName: "publishing-order-face"
                    width: parent.width
                    height: parent.height
                    y: row.dragging ? row.dragY : 0
                    color: row.dragging ? PmColors.surfaceRaised : "transparent"
                    border.width: row.dragging ? 1 : 0
                    border.color: PmColors.borderStrong
                    radius: PmThemeX.squareCorners ? 0 : 14

                    Item {
                        id: handleBox
                        objectName: "publishing-order-handle"
                        width: 48
                        height: 48
                        anchors.verticalCenter: parent.verticalCenter
                        PmIcon { anchors.centerIn: parent; name: "drag_indicator"; size: 18; color: PmColors.inkFaint }
                        ToolTipArea { text: "Drag to move"; cursorShape: Qt.OpenHandCursor }
                        DragHandler {
                            id: drag
                            target: null
                            xAxis.enabled: false
                            cursorShape: Qt.ClosedHandCursor
                            // The lists around it do not take the drag away.
                            grabPermissions: PointerHandler.CanTakeOverFromItems | PointerHandler.CanTakeOverFromHandlersOfDifferentType
                            onTranslationChanged: if (active) row.dragY = translation.y
                            onActiveChanged: if (!active) row.dropped()
                        }
                    }
                    PmText {
                        id: number
                        anchors { left: handleBox.right; top: parent.top; bottom: parent.bottom }
                        width: 28
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: row.model.number
                        textStyle: PmThemeX.monoStyle(PmColors.inkFaint, 13, 500)
                    }
                    AccountAvatar {
                        id: picture
                        anchors { left: number.right; leftMargin: 8; verticalCenter: parent.verticalCenter }
                        platformId: row.model.platformId
                        displayName: row.model.displayName
                        pictureUrl: row.model.picture ? row.model.avatarUrl : ""
                        size: 28
                        dimmed: !row.model.enabled
                    }
                    Column {
                        anchors { left: picture.right; leftMargin: 12; right: tail.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                        PmText {
                            width: parent.width
                            text: row.model.networkName
                            textStyle: PmThemeX.text.labelLarge
                            color: row.model.enabled ? PmColors.ink : PmColors.inkFaint
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        PmText {
                            width: parent.width
                            text: row.model.secondLine
                            textStyle: PmThemeX.text.bodySmall
                            color: PmColors.inkMuted
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                    }
                    Row {
                        id: tail
                        anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
                        spacing: 8
                        PmIcon { name: row.model.tierIcon; size: 14; color: PmColors.inkFaint; anchors.verticalCenter: parent.verticalCenter }
                        PmIcon {
                            objectName: "publishing-order-in-post"
                            visible: row.model.inPost
                            name: "check_circle"
                            size: 18
                            color: PmColors.accent
                            anchors.verticalCenter: parent.verticalCenter
                            ToolTipArea { text: "In this post" }
                        }
                    }
                }
            }
        }
    }

    Item {
        id: body
        // What the sheet's form and room are, for those who only see items.
        readonly property bool bottomSheet: sheet.sheet
        readonly property real room: sheet.room
        objectName: "publishing-order-editor"
        width: parent.width
        height: sheet.editorHeight

        Column {
            id: heading
            width: parent.width
            spacing: 6
            PmText {
                objectName: "publishing-order-title"
                text: "Publishing order"
                textStyle: PmThemeX.text.headlineSmall
            }
            PmText {
                width: parent.width
                text: "PELMORA posts to your accounts one after another, in this order. Accounts that post automatically go first, then hand-offs, which wait for you. New accounts go to the end. Drag an account by its handle to move it."
                textStyle: PmThemeX.text.bodySmall
                wrapMode: Text.WordWrap
            }
        }

        Item {
            id: listBox
            // The list's own height, and what it wants with no limit.
            readonly property real wanted: editor.hasAccounts ? groups.implicitHeight : empty.implicitHeight + 32
            anchors { top: heading.bottom; topMargin: 14; left: parent.left; right: parent.right; bottom: footer.top; bottomMargin: 14 }

            Flickable {
                id: list
                objectName: "publishing-order-list"
                visible: editor.hasAccounts
                width: parent.width
                height: Math.min(contentHeight, parent.height)
                contentHeight: groups.implicitHeight
                clip: true
                // Scrolls even when it all fits.
                boundsBehavior: Flickable.DragAndOvershootBounds
                Column {
                    id: groups
                    width: parent.width
                    OrderGroup {
                        width: parent.width
                        title: "Automatic"
                        explanation: "Posted one after another as soon as you post."
                        rows: editor.automatic
                    }
                    OrderGroup {
                        width: parent.width
                        title: "Hand-offs"
                        explanation: "After every automatic account. You finish each one in its app."
                        rows: editor.handoffs
                        handoffs: true
                    }
                    Item { width: 1; height: 16 }
                }
            }

            PmText {
                id: empty
                objectName: "publishing-order-empty"
                visible: !editor.hasAccounts
                anchors.verticalCenter: parent.verticalCenter
                text: "Connect an account first."
                textStyle: PmThemeX.text.bodyMedium
                color: PmColors.inkMuted
            }
        }

        Column {
            id: footer
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            spacing: 8
            Rectangle { width: parent.width; height: 1; color: PmColors.divider }
            Flow {
                width: parent.width
                spacing: 8
                TextAction {
                    id: reset
                    objectName: "publishing-order-reset"
                    width: Math.min(implicitWidth, parent.width)
                    text: "Order they were connected in"
                    enabledAction: editor.canReset
                    onTapped: editor.reset()
                }
                // Pushes "Done" to the far end while both fit on one line.
                Item {
                    width: Math.max(0, parent.width - reset.width - done.width - 2 * parent.spacing)
                    height: 1
                    visible: width > 0
                }
                PrimaryAction {
                    id: done
                    objectName: "publishing-order-done"
                    label: "Done"
                    compact: true
                    onTapped: sheet.respond(true)
                }
            }
        }
    }
}
