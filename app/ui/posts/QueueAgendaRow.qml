import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// One scheduled post of the agenda: on compact windows its card alone; otherwise a timeline of its time,
// a dot joined to the next post of the day, and the card. The card's footer shows its sign-in risks.
Item {
    id: row
    property string postId: ""
    property var card
    property string clock: ""
    property bool dueSoon: false
    property string soon: ""
    property bool last: false
    property var risks
    property bool compact: false
    // The card itself, for the list's focus ring.
    readonly property Item cardItem: postCard
    property var menu: []
    readonly property real gap: 12
    signal opened()

    objectName: "queue-row-" + postId
    height: postCard.height + (last ? 0 : gap)

    Column {
        id: timeColumn
        visible: !row.compact
        width: row.compact ? 0 : 72
        y: 14
        spacing: 2
        PmText {
            objectName: "queue-row-clock"
            textStyle: PmThemeX.mono
            color: PmColors.ink
            text: row.clock
        }
        PmText {
            objectName: "queue-row-soon"
            visible: row.dueSoon
            width: parent.width - 4
            textStyle: PmThemeX.text.labelSmall
            color: PmColors.accent
            wrapMode: Text.Wrap
            text: row.soon
        }
    }

    Item {
        id: dotColumn
        visible: !row.compact
        x: timeColumn.width
        width: row.compact ? 0 : 32
        height: row.height

        Rectangle {
            id: dot
            objectName: "queue-row-dot"
            readonly property bool filled: row.dueSoon
            x: (parent.width - width) / 2
            y: 18
            width: 11
            height: 11
            radius: 5.5
            color: row.dueSoon ? PmColors.accent : PmColors.surface
            border.width: 2
            border.color: PmColors.accent
        }
        // Down to the next post's dot.
        Rectangle {
            visible: !row.last
            x: (parent.width - width) / 2
            y: dot.y + dot.height
            width: 2
            height: row.height - y + dot.y
            color: Qt.rgba(PmColors.accent.r, PmColors.accent.g, PmColors.accent.b, 0.35)
        }
    }

    PostCard {
        id: postCard
        objectName: "queue-card-" + row.postId
        x: row.compact ? 0 : timeColumn.width + dotColumn.width
        width: row.width - x
        card: row.card
        showTime: row.compact
        actions: row.menu
        onOpened: row.opened()

        SignInRiskNotes {
            width: parent.width
            compact: true
            risks: row.risks
        }
    }
}
