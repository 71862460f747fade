import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Posts
import Pelmora.Shell

// The Activity section: the posts that left the drafts and the schedule, with tiles, a filter bar, the
// banners of runs cut off by a closed application, and per post its networks and the actions it needs.
Item {
    id: page
    property string location
    property var parameters: ({})
    property string title
    property bool nested: false

    objectName: "ActivityScreen"

    ActivityScreenState {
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
        reconnecting: AppState.reconnecting
        accountOperations: AppState.accountOperations
        context: page
    }
    PostMenuController {
        id: menu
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
    }
    PostDialogs {
        controller: menu
    }
    PostDialogs {
        controller: ctl
        targetError: errorDialog
    }
    // Made when a chip first asks for it.
    Loader {
        id: errorDialog
        active: false
        sourceComponent: Component {
            TargetErrorDialog {
                router: AppState.router
            }
        }
    }

    function menuEntries(postId) {
        const entries = menu.actionsFor(postId)
        const list = []
        for (let i = 0; i < entries.length; ++i) {
            const entry = entries[i]
            list.push({ label: entry.label, icon: entry.icon, destructive: entry.destructive,
                        run: function() { menu.run(postId, entry.id) } })
        }
        return list
    }

    PostListView {
        id: list
        objectName: "activity-list"
        accessibleName: "Activity"
        anchors.fill: parent
        maxContentWidth: 1040
        model: ctl.posts
        spacing: 12

        // The page above the posts: its children take the column's width, as in a page body.
        header: Column {
            id: head
            x: list.columnX
            width: list.columnWidth
            topPadding: list.topSpace
            spacing: 0
            function fill() {
                for (let i = 0; i < children.length; ++i)
                    children[i].width = Qt.binding(() => head.width)
            }
            onChildrenChanged: fill()
            Component.onCompleted: fill()

            PageHeader {
                objectName: "activity-header"
                eyebrow: "Activity"
                title: "Everything you've posted"

                NotificationsOffPill {}

                ToolButton {
                    id: moreButton
                    objectName: "activity-more"
                    visible: ctl.hasFailed
                    icon: "more_vert"
                    tooltip: "More"
                    size: 40
                    // The menu is made at its first opening.
                    property var menu: null
                    onTapped: {
                        if (!menu)
                            menu = moreMenuComponent.createObject(moreButton)
                        menu.open()
                    }

                    Component {
                        id: moreMenuComponent
                        T.Popup {
                            id: moreMenu
                            y: moreButton.height
                            x: moreButton.width - width
                            width: 200
                            implicitHeight: contentHeight + topPadding + bottomPadding
                            padding: 4
                            background: Rectangle {
                                color: PmColors.surfaceRaised
                                radius: PmThemeX.squareCorners ? 0 : 14
                                border.width: 1
                                border.color: PmColors.borderStrong
                            }
                            contentItem: TextButton {
                                objectName: "activity-menu-clear-failed"
                                label: "Clear failed"
                                icon: "sweep"
                                color: PmColors.ink
                                onTapped: {
                                    moreMenu.close()
                                    ctl.clearFailed()
                                }
                            }
                        }
                    }
                }
            }

            Item { width: 1; height: 20 }

            Column {
                spacing: 12
                Repeater {
                    model: ctl.banners
                    delegate: PmCard {
                        required property var modelData
                        objectName: "closed-run-banner-" + modelData.postId
                        width: parent.width
                        Row {
                            width: parent.width
                            spacing: 12
                            PmIcon { name: "warning"; size: 18; color: PmColors.warning; anchors.verticalCenter: parent.verticalCenter }
                            PmText {
                                width: parent.width - 18 - 24 - continueButton.width
                                text: modelData.notice
                                wrapMode: Text.WordWrap
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            PrimaryAction {
                                id: continueButton
                                compact: true
                                label: "Continue"
                                onTapped: ctl.continueRun(modelData.postId)
                            }
                        }
                    }
                }
            }

            Item { width: 1; height: ctl.banners.length > 0 ? 16 : 0 }

            ResponsiveGrid {
                objectName: "activity-tiles"
                minTileWidth: 200
                spacing: 12
                maxColumns: 4
                count: 4
                Repeater {
                    model: ctl.tiles
                    delegate: ActivityTile {
                        required property var modelData
                        required property int index
                        view: modelData
                        onTapped: ctl.tapTile(index)
                    }
                }
            }

            Item { width: 1; height: 20 }

            Flickable {
                objectName: "activity-filters"
                height: 40
                contentWidth: segments.implicitWidth
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                Row {
                    id: segments
                    spacing: 0
                    Repeater {
                        model: ctl.segments
                        delegate: Rectangle {
                            required property var modelData
                            required property int index
                            readonly property bool chosen: ctl.filter === modelData.filter
                            objectName: "activity-filter-" + modelData.filter
                            width: segmentLabel.implicitWidth + 32
                            height: 40
                            color: chosen ? PmColors.accentSoft : "transparent"
                            border.width: 1
                            border.color: PmColors.divider
                            radius: PmThemeX.squareCorners ? 0 : 8
                            Accessible.role: Accessible.RadioButton
                            Accessible.name: modelData.label
                            Accessible.checked: chosen
                            PmText {
                                id: segmentLabel
                                anchors.centerIn: parent
                                text: parent.modelData.label
                                textStyle: PmThemeX.text.labelLarge
                                color: parent.chosen ? PmColors.accent : PmColors.ink
                            }
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: ctl.filter = parent.modelData.filter
                            }
                        }
                    }
                }
            }

            Item { width: 1; height: 16 }

            // The parts below are made only while they show: a history with posts needs none of them.
            Item {
                visible: ctl.clearButtonShown
                height: visible ? clearButton.height + 16 : 0
                Loader {
                    id: clearButton
                    active: parent.visible
                    sourceComponent: PillButton {
                        objectName: "activity-clear-failed"
                        icon: "sweep"
                        label: "Clear failed"
                        onPressed: ctl.clearFailed()
                    }
                }
            }

            Loader {
                active: ctl.loaded && !ctl.hasHistory
                visible: active
                height: active && item ? item.implicitHeight : 0
                sourceComponent: EmptyState {
                    objectName: "activity-no-posts"
                    icon: "inbox"
                    title: "No posts yet"
                    body: ctl.emptyBody
                    Column {
                        spacing: 8
                        PrimaryAction {
                            objectName: "activity-write-first"
                            anchors.horizontalCenter: parent.horizontalCenter
                            label: "Write your first post"
                            icon: "edit"
                            onTapped: ctl.startNewPost()
                        }
                        TextButton {
                            objectName: "activity-retention-setting"
                            anchors.horizontalCenter: parent.horizontalCenter
                            visible: ctl.retentionSettingShown
                            label: "Change in Settings"
                            onTapped: ctl.openRetentionSetting()
                        }
                    }
                }
            }

            Loader {
                active: ctl.hasHistory && ctl.posts.count === 0
                visible: active
                height: active && item ? item.implicitHeight : 0
                sourceComponent: EmptyState {
                    objectName: "activity-nothing-here"
                    compact: true
                    icon: "filter_off"
                    title: "Nothing here"
                    body: "No posts match this filter."
                    TextButton {
                        objectName: "activity-show-all"
                        label: "Show all"
                        onTapped: ctl.filter = "all"
                    }
                }
            }
        }

        delegate: PostCard {
            id: card
            required property string postId
            required property var footerView
            required card
            objectName: "activity-post-" + postId
            x: list.columnX
            width: list.columnWidth
            actions: page.menuEntries(postId)
            onOpened: ctl.openPost(postId)
            function activate(column) { ctl.openPost(postId) }

            ActivityFooter {
                width: card.innerWidth - 12
                postId: card.postId
                view: card.footerView
                screen: ctl
            }
        }

        footer: Item {
            width: 1
            height: 48
        }
    }
}
