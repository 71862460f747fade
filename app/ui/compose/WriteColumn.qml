import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Compose

// The compose screen's write column: the header, the accounts the post goes to, the editor card with the
// thread parts under it and, on an empty post, the starter chips.
PageBody {
    id: column
    property var screenState
    readonly property alias editor: editorCard
    /// The article editor, shown in place of the editor card while the composer writes an article; null
    /// until the composer first writes one.
    readonly property var articleEditor: articleEditorLoader.item
    /// A version editor's tune button asks for the customize sheet of its account.
    signal customiseAsked(string accountId)

    maxContentWidth: 780
    bottomPadding: 24
    alwaysScrolls: true

    // A downward drag takes the keyboard focus away from the fields.
    property real dragStartY: 0
    onDraggingChanged: if (dragging) dragStartY = contentY
    onContentYChanged: if (dragging && contentY < dragStartY) column.forceActiveFocus()

    Item {
        id: header
        objectName: "compose-header"
        visible: column.screenState.headerShown
        height: visible ? headerColumn.implicitHeight + 16 : 0

        Column {
            id: headerColumn
            anchors { left: parent.left; right: discard.left; rightMargin: 12 }
            spacing: 6
            PmText {
                text: "COMPOSE"
                textStyle: PmThemeX.text.labelSmall
                spacing: 1.6
                color: PmColors.accent
            }
            PmText {
                objectName: "compose-heading"
                width: parent.width
                text: column.screenState.heading
                textStyle: column.screenState.compact ? PmThemeX.text.headlineSmall : PmThemeX.text.headlineMedium
                elide: Text.ElideRight
            }
        }
        PillButton {
            id: discard
            objectName: "compose-discard"
            visible: column.screenState.editingSaved
            anchors { right: parent.right; verticalCenter: headerColumn.verticalCenter }
            label: "Discard changes"
            icon: "close"
            onPressed: column.screenState.discardChanges()
        }
    }

    TargetPicker {
        objectName: "target-picker"
        compact: column.screenState.compact
        keyboardOpen: column.screenState.keyboardOpen
        // The column less its top space and, while a saved post is edited, the heading above the picker.
        availableHeight: column.height - column.topSpace - (column.screenState.editingSaved ? header.height : 0)
        onPublishingOrderRequested: (inPost) => column.screenState.showPublishingOrder(inPost)
    }

    Item { height: 16 }

    ArticleEditorState {
        id: articleState
        composer: AppState.composer
    }

    // The switch between a post and an article, made when it first shows (article mode, or a chosen network
    // that takes articles) and kept. Loaded from its file, so that its type loads then, not with the page.
    Loader {
        id: modeSwitchLoader
        readonly property bool wanted: articleState.switchShown
        function make() {
            if (item || !wanted)
                return
            setSource(Qt.resolvedUrl("ArticleModeSwitch.qml"), { "editorState": articleState })
        }
        onWantedChanged: make()
        Component.onCompleted: make()
    }

    EditorCard {
        id: editorCard
        screenState: column.screenState
        visible: !articleState.articleMode
    }

    // What the article's panels, media bodies and chooser work with.
    readonly property var articleOps: ({
        composer: AppState.composer,
        mediaImport: AppState.mediaImport,
        mediaFolder: editorCard.mediaFolder,
        pickerFolder: column.screenState.pickerFolder,
        compact: column.screenState.compact
    })

    // Made when the composer first writes an article and kept from then on: most posts never are one, and the
    // editor with its panels and menus is the largest part of the column. Loaded from its file, so that the
    // article's types load then too, not with the page.
    Loader {
        id: articleEditorLoader
        objectName: "article-editor-loader"
        visible: articleState.articleMode
        function make() {
            if (item || !articleState.articleMode)
                return
            setSource(Qt.resolvedUrl("ColumnArticleEditor.qml"), {
                editorState: articleState,
                compact: Qt.binding(function() { return column.screenState.compact }),
                articleOps: Qt.binding(function() { return column.articleOps }),
                scroller: column
            })
        }
        Component.onCompleted: make()
        Connections {
            target: articleState
            function onSwitchChanged() { articleEditorLoader.make() }
        }
        Connections {
            target: articleEditorLoader.item
            function onAddFilesAsked() { articleFilesPicker.open() }
        }
    }
    // The files panel's "Add files": the files join the post, none is placed in the article.
    MediaPicker {
        id: articleFilesPicker
        objectName: "article-files-picker"
        screenState: column.screenState
    }

    ThreadPartEditors {
        screenState: column.screenState
        visible: !articleState.articleMode
    }

    VersionsPanelModel {
        id: versionsModel
        composer: AppState.composer
        previews: AppState.composerPreviews
    }
    // The networks' own versions, made while the panel shows.
    Item { height: 16; visible: versionsModel.shown }
    Loader {
        active: versionsModel.shown
        visible: active
        width: parent.width
        sourceComponent: DifferentiationPanel {
            model: versionsModel
            compact: column.screenState.compact
            onCustomiseAsked: (accountId) => column.customiseAsked(accountId)
        }
    }

    PublishingOrderEntry {
        id: orderEntry
        accounts: AppState.accountStore
        composer: AppState.composer
    }

    // Compact windows have no picker header, so the way into the publishing order sits under the editor.
    Item {
        visible: column.screenState.compact && orderEntry.linkShown
        height: visible ? 8 + orderLink.height : 0
        Rectangle {
            id: orderLink
            objectName: "composer-publishing-order"
            y: 8
            width: Math.max(48, orderLinkRow.implicitWidth + 24)
            height: 48
            radius: PmThemeX.radius(24)
            color: orderLinkMouse.containsMouse ? PmColors.hover : "transparent"
            Accessible.role: Accessible.Button
            Accessible.name: orderEntry.label
            // The keyboard reaches it with Tab and presses it with Space or Enter.
            activeFocusOnTab: true
            Keys.onPressed: (event) => {
                if (!PmKeys.activates(event.key, event.modifiers))
                    return
                event.accepted = true
                if (true)
                    column.screenState.showPublishingOrder(orderEntry.inPost)
            }
            PmFocusRing { shown: orderLink.activeFocus; cornerRadius: orderLink.radius }
            Accessible.onPressAction: column.screenState.showPublishingOrder(orderEntry.inPost)
            Row {
                id: orderLinkRow
                anchors.centerIn: parent
                spacing: 8
                PmIcon { name: "swap_vert"; size: 18; color: PmColors.accent; anchors.verticalCenter: parent.verticalCenter }
                PmText { text: orderEntry.label; textStyle: PmThemeX.text.labelLarge; color: PmColors.accent; anchors.verticalCenter: parent.verticalCenter }
            }
            MouseArea {
                id: orderLinkMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: column.screenState.showPublishingOrder(orderEntry.inPost)
            }
        }
    }

    Item { height: 16; visible: starters.visible }

    Flow {
        id: starters
        objectName: "compose-starters"
        visible: column.screenState.startersShown
        spacing: 8

        // The starters exist while they are shown: a post being written has none.
        Repeater {
            model: column.screenState.startersShown
                   ? [{ key: "photo", label: "Post a photo", icon: "add_photo" },
                      { key: "link", label: "Share a link", icon: "link" },
                      { key: "thread", label: "Start a thread", icon: "forum" }]
                   : []
            delegate: Rectangle {
                id: starter
                required property var modelData
                objectName: "starter-" + modelData.key
                function start() {
                    if (modelData.key === "link")
                        column.screenState.startLink()
                    else if (modelData.key === "thread")
                        column.screenState.startThread()
                    else
                        column.editor.pickMedia()
                }
                Accessible.role: Accessible.Button
                Accessible.name: modelData.label
                // The keyboard reaches it with Tab and presses it with Space or Enter.
                activeFocusOnTab: true
                Keys.onPressed: (event) => {
                    if (!PmKeys.activates(event.key, event.modifiers))
                        return
                    event.accepted = true
                    if (true)
                        starter.start()
                }
                PmFocusRing { shown: starter.activeFocus; cornerRadius: starter.radius }
                Accessible.onPressAction: start()
                height: 36
                width: starterRow.implicitWidth + 24
                radius: PmThemeX.radius(18)
                color: starterMouse.containsMouse ? PmColors.hover : "transparent"
                border.width: 1
                border.color: PmColors.border
                Row {
                    id: starterRow
                    anchors.centerIn: parent
                    spacing: 8
                    PmIcon { name: modelData.icon; size: 16; color: PmColors.inkMuted; anchors.verticalCenter: parent.verticalCenter }
                    PmText { text: modelData.label; color: PmColors.inkMuted; textStyle: PmThemeX.text.labelLarge; anchors.verticalCenter: parent.verticalCenter }
                }
                MouseArea {
                    id: starterMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: starter.start()
                }
            }
        }
    }
}
