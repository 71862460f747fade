import QtQuick
import QtQuick.Controls as C
import Pelmora.State
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose
import Pelmora.Posts

// The Queue section: a week strip with the number of posts on each day, the scheduled posts by day, and
// the drafts. Every card opens its post in the composer and carries the post's menu.
Item {
    id: page
    property string location
    property var parameters: ({})
    property string title
    property bool nested: false
    readonly property real windowWidth: Window.width > 0 ? Window.width : width
    readonly property var board: ctl.board

    objectName: "QueueScreen"

    QueueScreenState {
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
        windowWidth: page.windowWidth
    }

    PostMenuController {
        id: postMenu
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

    // The card's menu entries of a post, each running through the post menu.
    function menuOf(postId) {
        return postMenu.actionsFor(postId).map(a => ({
            label: a.label, icon: a.icon, destructive: a.destructive,
            run: () => postMenu.run(postId, a.id)
        }))
    }

    PostListView {
        id: list
        objectName: "queue-agenda"
        accessibleName: "Queue"
        anchors.fill: parent
        maxContentWidth: 980
        // The agenda's posts under their days' headings, then the drafts in lines of the grid: a row made
        // while it is in sight.
        model: page.board.list
        Binding {
            target: page.board
            property: "columnWidth"
            value: list.columnWidth
        }
        readonly property real draftWidth: (columnWidth - 12 * (page.board.draftColumns - 1)) / page.board.draftColumns

        // The page above the agenda: its children take the column's width, as in a page body.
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
                objectName: "queue-header"
                eyebrow: "Queue"
                title: "What's coming up"
                subtitle: page.board.subtitle

                PrimaryAction {
                    objectName: "queue-new-post"
                    label: "New post"
                    icon: "add"
                    compact: true
                    onTapped: ctl.newPost()
                }
            }

            Item { width: 1; height: 14 }

            Row {
                objectName: "queue-info"
                spacing: 8
                PmIcon {
                    name: "info"
                    size: 16
                    color: PmColors.inkFaint
                    anchors.top: parent.top
                    anchors.topMargin: 1
                }
                PmText {
                    width: parent.width - 24
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.inkFaint
                    wrapMode: Text.Wrap
                    text: page.board.infoLine
                }
            }

            // Offered only while the timer is installed and off.
            Item { width: 1; height: page.board.timerCanTurnOn ? 10 : 0 }
            // The page's children take its width; the button keeps its own.
            Item {
                height: turnOnTimer.visible ? turnOnTimer.height : 0
                PillButton {
                    id: turnOnTimer
                    objectName: "queue-turn-on-timer"
                    visible: page.board.timerCanTurnOn
                    label: page.board.turnOnTimerLabel
                    icon: "schedule"
                    onPressed: ctl.turnOnTimer()
                }
            }

            Item { width: 1; height: 20 }

            // The week strip.
            Item {
                id: strip
                objectName: "queue-week"
                readonly property real buttonSize: page.board.weekButtonSize
                height: 72

                ToolButton {
                    id: earlier
                    objectName: "queue-week-earlier"
                    size: strip.buttonSize
                    icon: "chevron_left"
                    tooltip: "Earlier"
                    actionable: page.board.canMoveEarlier
                    anchors.verticalCenter: parent.verticalCenter
                    onTapped: page.board.moveEarlier()
                }
                // Seven cells of equal width, placed by binding (not by a positioner's later pass), so that a cell
                // is where it says as soon as the strip has its width.
                Item {
                    id: days
                    x: earlier.width + 6
                    width: strip.width - 2 * (strip.buttonSize + 6)
                    height: strip.height
                    readonly property real spacing: page.board.compact ? 4 : 8
                    readonly property real cellWidth: (width - 6 * spacing) / 7

                    Repeater {
                        model: page.board.week
                        delegate: Rectangle {
                            id: cell
                            required property string day
                            required property string weekday
                            required property string dayNumber
                            required property int dots
                            required property bool today
                            required property bool selected
                            required property string tooltip
                            required property int index
                            objectName: "queue-day-" + day
                            x: index * (days.cellWidth + days.spacing)
                            width: days.cellWidth
                            height: days.height
                            radius: PmThemeX.radius(12)
                            color: selected ? PmColors.selectedFill : cellMouse.containsMouse ? PmColors.hover : PmColors.surface
                            border.width: 1
                            border.color: selected ? PmColors.selectedFill
                                        : today ? Qt.rgba(PmColors.accent.r, PmColors.accent.g, PmColors.accent.b, 0.5)
                                        : PmColors.border
                            Accessible.role: Accessible.Button
                            Accessible.name: tooltip
                            C.ToolTip.visible: cellMouse.containsMouse
                            C.ToolTip.text: tooltip

                            Column {
                                anchors.centerIn: parent
                                spacing: 3
                                PmText {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    textStyle: PmThemeX.text.labelSmall
                                    spacing: page.board.compact ? 0 : 1.2
                                    color: cell.selected ? "white" : PmColors.inkMuted
                                    text: cell.weekday
                                }
                                PmText {
                                    objectName: "queue-day-number"
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    textStyle: PmThemeX.text.titleMedium
                                    weight: 700
                                    color: cell.selected ? "white" : cell.today ? PmColors.accent : PmColors.ink
                                    text: cell.dayNumber
                                }
                                Row {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    spacing: 3
                                    height: 5
                                    Repeater {
                                        model: cell.dots
                                        delegate: Rectangle {
                                            objectName: "queue-day-dot"
                                            width: 5
                                            height: 5
                                            radius: 2.5
                                            color: cell.selected ? "white" : PmColors.accent
                                        }
                                    }
                                }
                            }
                            MouseArea {
                                id: cellMouse
                                anchors.fill: parent
                                hoverEnabled: true
                                cursorShape: Qt.PointingHandCursor
                                onClicked: page.board.tapDay(cell.day)
                            }
                        }
                    }
                }
                ToolButton {
                    objectName: "queue-week-later"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    size: strip.buttonSize
                    icon: "chevron_right"
                    tooltip: "Later"
                    onTapped: page.board.moveLater()
                }
            }

            Item { width: 1; height: 24 }

            EmptyState {
                objectName: "queue-empty"
                visible: page.board.loaded && page.board.agendaState === "empty"
                height: visible ? implicitHeight : 0
                title: "Nothing scheduled yet"
                body: page.board.emptyBody
                icon: "schedule"
                PrimaryAction {
                    objectName: "queue-write-post"
                    label: "Write a post"
                    icon: "edit"
                    onTapped: ctl.newPost()
                }
            }

            EmptyState {
                objectName: "queue-nothing-on-day"
                visible: page.board.agendaState === "nothingOnDay"
                height: visible ? implicitHeight : 0
                compact: true
                title: page.board.nothingOnDayTitle
                body: "Pick another day, or click it again to see everything."
                icon: "event_busy"
            }
        }

        section.property: "section"
        section.criteria: ViewSection.FullString
        // A heading takes its day from the context's "section", not a required property: when the view hands
        // a heading it kept to another day's row, Qt 6.4 sets only the context's.
        section.delegate: Item {
            id: heading
            readonly property string key: section
            readonly property bool drafts: key === "drafts"
            // Worked out when a heading first shows it; read again when the days change.
            readonly property var day: {
                list.model.headingsRevision
                return list.model.headingOf(key)
            }
            x: list.columnX
            width: list.columnWidth
            height: drafts ? draftsHeader.height + 12 : dayHeading.height

            Row {
                id: dayHeading
                objectName: "queue-group-" + heading.key
                visible: !heading.drafts
                spacing: 10
                bottomPadding: 12
                PmText {
                    id: dayLabel
                    objectName: "queue-group-heading"
                    textStyle: PmThemeX.text.titleMedium
                    text: heading.day ? heading.day.heading : ""
                }
                PmText {
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.inkFaint
                    text: heading.day ? heading.day.countText : ""
                    anchors.baseline: dayLabel.baseline
                }
            }
            SectionHeader {
                id: draftsHeader
                objectName: "queue-drafts"
                visible: heading.drafts
                width: parent.width
                title: "Drafts"
                description: "Saved but not scheduled."
            }
        }

        delegate: Item {
            id: row
            required property int index
            required property string section
            required property bool draftLine
            required property string postId
            required property var card
            required property string clock
            required property bool dueSoon
            required property string soon
            required property bool last
            required property var risks
            required property var draftIds
            required property var drafts
            x: list.columnX
            width: list.columnWidth
            // A day ends with a gap; the drafts' lines stand 12 apart.
            height: content.height + (draftLine ? (last ? 0 : 12) : (last ? 28 : 0))
            Accessible.role: Accessible.ListItem
            Accessible.name: draftLine ? "Drafts" : (card && card.title ? card.title : (card && card.excerpt ? card.excerpt : "Scheduled post"))

            function activate(column) {
                ctl.editPost(draftLine ? (draftIds[column] || "") : postId)
            }
            function ringOf(column) {
                return draftLine ? (content.item ? content.item.itemAt(column) : null) : (content.item ? content.item.cardItem : null)
            }

            Loader {
                id: content
                width: parent.width
                sourceComponent: row.draftLine ? draftLineRow : agendaRow
            }
            Component {
                id: agendaRow
                QueueAgendaRow {
                    width: row.width
                    postId: row.postId
                    card: row.card
                    clock: row.clock
                    dueSoon: row.dueSoon
                    soon: row.soon
                    last: row.last
                    risks: row.risks
                    compact: page.board.compact
                    menu: { row.card; return page.menuOf(row.postId) }
                    onOpened: ctl.editPost(row.postId)
                }
            }
            Component {
                id: draftLineRow
                Row {
                    spacing: 12
                    function itemAt(column) { return cards.itemAt(column) }
                    Repeater {
                        id: cards
                        model: row.drafts
                        delegate: PostCard {
                            required property string postId
                            required card
                            objectName: "queue-draft-" + postId
                            width: list.draftWidth
                            actions: { card; return page.menuOf(postId) }
                            onOpened: ctl.editPost(postId)
                        }
                    }
                }
            }
        }

        // The page's bottom space.
        footer: Item {
            width: 1
            height: 48
        }
    }

    PostDialogs {
        anchors.fill: parent
        controller: postMenu
    }
}
