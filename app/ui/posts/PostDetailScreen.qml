import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Posts
import Pelmora.Compose

// The detail of one post: its status, content and, network by network, what became of it, with the
// actions of each network and of the post.
Item {
    id: page
    property string location
    property var parameters: ({})
    property string title
    property bool nested: true

    objectName: "PostDetailScreen"

    PostDetailState {
        id: ctl
        reading: AppState.postReading
        postStore: AppState.postStore
        accounts: AppState.accountStore
        settings: AppState.settings
        composer: AppState.composer
        router: AppState.router
        navHistory: AppState.navHistory
        signIn: AppState.signIn
        activePublishing: AppState.activePublishing
        publishProgress: AppState.publishProgress
        refreshTick: AppState.refreshTick
        context: page
        postId: page.parameters && page.parameters.id ? page.parameters.id : ""
    }
    PostDialogs {
        controller: ctl
    }

    Item {
        objectName: "post-detail-loading"
        visible: ctl.loading
        anchors.fill: parent
        PmSpinner { anchors.centerIn: parent; size: 28 }
    }

    PageBody {
        anchors.fill: parent
        visible: !ctl.loading
        maxContentWidth: 880

        Item {
            height: backButton.height
            TextButton {
                id: backButton
                objectName: "post-detail-back"
                icon: "arrow_back"
                label: "Activity"
                onTapped: ctl.back()
            }
        }

        EmptyState {
            objectName: "post-detail-gone"
            visible: !ctl.found
            height: visible ? implicitHeight : 0
            icon: "search_off"
            title: "This post is no longer in PELMORA"
            body: "It was deleted, by you or because every network has it."
        }

        Column {
            visible: ctl.found
            spacing: 16

            Item { width: 1; height: 4 }

            Row {
                spacing: 10
                StatusPill {
                    label: ctl.status.label
                    tone: ctl.status.tone
                    icon: ctl.status.icon
                    anchors.verticalCenter: parent.verticalCenter
                }
                PmText {
                    objectName: "post-detail-status-line"
                    text: ctl.statusLine
                    color: PmColors.inkMuted
                    anchors.verticalCenter: parent.verticalCenter
                }
            }

            PublishRunStatus {
                width: parent.width
                postId: ctl.postId
                view: ctl.run
            }

            PmCard {
                objectName: "post-detail-content"
                width: parent.width
                padding: 20
                Column {
                    width: parent.width
                    spacing: 12
                    PmText {
                        visible: ctl.title !== ""
                        width: parent.width
                        text: ctl.title
                        textStyle: PmThemeX.text.headlineSmall
                        wrapMode: Text.WordWrap
                    }
                    StatusPill {
                        visible: ctl.contentWarning !== ""
                        tone: "warning"
                        label: "CW: " + ctl.contentWarning
                    }
                    TextEdit {
                        id: postText
                        objectName: "post-detail-text"
                        width: parent.width
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        font.family: PmThemeX.text.bodyLarge.family
                        font.pixelSize: PmThemeX.text.bodyLarge.size
                        color: ctl.textEmpty ? PmColors.inkFaint : PmColors.ink
                        text: ctl.text

                        // Mentions, hashtags and links drawn as the composer draws them.
                        EntityHighlighter {
                            textDocument: ctl.textEmpty ? null : postText.textDocument
                            infoColor: PmColors.info
                            accentColor: PmColors.accent
                        }
                    }
                    Flow {
                        visible: ctl.media.length > 0
                        width: parent.width
                        spacing: 8
                        Repeater {
                            model: ctl.media
                            delegate: MediaThumb {
                                required property var modelData
                                view: modelData.view
                                size: 120
                                width: 120 * Math.max(0.5, Math.min(2, modelData.aspect))
                                height: 120
                                mediaFolder: ctl.mediaFolder
                                MouseArea {
                                    anchors.fill: parent
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: viewer.show(parent.modelData)
                                }
                            }
                        }
                    }
                    Flow {
                        visible: ctl.link !== "" || ctl.tags.length > 0
                        width: parent.width
                        spacing: 6
                        StatusPill { visible: ctl.link !== ""; tone: "info"; icon: "link"; label: ctl.link }
                        Repeater {
                            model: ctl.tags
                            delegate: StatusPill {
                                required property string modelData
                                tone: "accent"
                                label: "#" + modelData
                            }
                        }
                    }
                }
            }

            SectionHeader {
                objectName: "post-detail-networks-header"
                width: parent.width
                title: "Networks"
                description: ctl.destinations
            }

            PmCard {
                objectName: "post-detail-networks"
                width: parent.width
                padding: 0
                leftPadding: 16
                rightPadding: 16
                Column {
                    width: parent.width
                    Repeater {
                        model: ctl.networks
                        delegate: Column {
                            required property var row
                            required property int index
                            width: parent.width
                            Rectangle {
                                visible: parent.index > 0
                                width: parent.width
                                height: 1
                                color: PmColors.divider
                            }
                            NetworkRow {
                                width: parent.width
                                view: parent.row
                                screen: ctl
                            }
                        }
                    }
                }
            }

            Flow {
                objectName: "post-detail-actions"
                width: parent.width
                spacing: 8
                PillButton {
                    objectName: "post-detail-cancel"
                    visible: ctl.running
                    enabled: !ctl.cancelling
                    opacity: enabled ? 1 : 0.5
                    icon: "block"
                    label: ctl.cancelling ? "Cancelling…" : "Cancel publishing"
                    onPressed: if (enabled) ctl.cancelPublishing()
                }
                Repeater {
                    model: ctl.menuActions
                    delegate: PillButton {
                        required property var modelData
                        objectName: "post-detail-action-" + modelData.id
                        icon: modelData.icon
                        label: modelData.label
                        onPressed: ctl.runMenuAction(modelData.id)
                    }
                }
                TextButton {
                    objectName: "post-detail-delete"
                    icon: "delete"
                    label: "Delete"
                    color: PmColors.danger
                    onTapped: ctl.deletePost()
                }
            }
        }
    }

    C.Dialog {
        id: viewer
        objectName: "media-viewer"
        property var item: null
        function show(entry) {
            item = entry
            open()
        }
        parent: C.Overlay.overlay
        modal: true
        width: parent ? parent.width : 800
        height: parent ? parent.height : 600
        padding: 0
        background: Rectangle { color: "black" }
        contentItem: Item {
            Flickable {
                id: pan
                anchors.centerIn: parent
                width: Math.min(parent.width, parent.height * 0.7 * (viewer.item ? viewer.item.aspect : 1))
                height: width / (viewer.item ? viewer.item.aspect : 1)
                contentWidth: picture.width * picture.scale
                contentHeight: picture.height * picture.scale
                clip: true
                Image {
                    id: picture
                    width: pan.width
                    height: pan.height
                    fillMode: Image.PreserveAspectFit
                    transformOrigin: Item.TopLeft
                    source: viewer.item ? PmPostCards.fileAddress(viewer.item.view.path, ctl.mediaFolder) : ""
                    PinchHandler { target: picture; minimumScale: 1; maximumScale: 6 }
                    WheelHandler {
                        onWheel: (event) => picture.scale = Math.max(1, Math.min(6, picture.scale * (event.angleDelta.y > 0 ? 1.1 : 0.9)))
                    }
                }
            }
            Rectangle {
                visible: viewer.item && viewer.item.altText !== ""
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                height: alt.implicitHeight + 24
                color: Qt.rgba(0, 0, 0, 0.6)
                PmText {
                    id: alt
                    x: 16
                    width: parent.width - 32
                    anchors.verticalCenter: parent.verticalCenter
                    text: viewer.item ? viewer.item.altText : ""
                    color: "white"
                    wrapMode: Text.WordWrap
                }
            }
            ToolButton {
                anchors { top: parent.top; right: parent.right; margins: 12 }
                icon: "close"
                tooltip: "Close"
                onChrome: true
                onTapped: viewer.close()
            }
        }
    }
}
