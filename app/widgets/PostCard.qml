import QtQuick
import QtQuick.Controls as C
import QtQuick.Templates as T
import Pelmora.Theme
import Pelmora.Widgets

// The card of one post in the queue and activity lists: its status, its networks, its time, an excerpt,
// two thumbnails and a menu of actions.
PmCard {
    id: postCard
    // A `PostCardView` of the post.
    property var card
    // [{label, icon, destructive, run}] in menu order.
    property var actions: []
    property bool showTime: true
    // Relative timestamps stand inline in the header; exact ones on a line of their own.
    property bool relativeTimes: true
    property url mediaFolder
    default property alias footer: footerHolder.data
    readonly property bool timeInline: showTime && relativeTimes
    readonly property bool hasActions: actions.length > 0
    readonly property real innerWidth: width - (leftPadding + rightPadding) * density
    signal opened()

    tappable: true
    accessibleName: card && card.title ? card.title : (card && card.excerpt ? card.excerpt : "Post")
    leftPadding: 16
    rightPadding: 4
    topPadding: 12
    bottomPadding: 12
    onTapped: opened()

    Column {
        width: postCard.innerWidth
        spacing: 0

        Item {
            id: header
            objectName: "post-card-header"
            width: parent.width
            height: Math.max(pill.height, stack.height, menuButton.height)

            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                StatusPill {
                    id: pill
                    small: true
                    label: postCard.card ? postCard.card.status.label : ""
                    tone: postCard.card ? postCard.card.status.tone : "neutral"
                    icon: postCard.card ? postCard.card.status.icon : ""
                    anchors.verticalCenter: parent.verticalCenter
                }
                PmText {
                    objectName: "post-card-time"
                    visible: postCard.timeInline
                    width: Math.min(implicitWidth, 90)
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.inkFaint
                    text: postCard.card ? postCard.card.timeText : ""
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            PlatformStack {
                id: stack
                objectName: "post-card-networks"
                visible: platformIds.length > 0
                anchors.right: menuButton.visible ? menuButton.left : parent.right
                anchors.rightMargin: menuButton.visible ? 0 : 8
                anchors.verticalCenter: parent.verticalCenter
                size: 20
                platformIds: postCard.card ? postCard.card.networks : []
                statuses: postCard.card ? postCard.card.targetStatuses : []
                maxShown: PmPostCards.maxTiles(postCard.innerWidth, postCard.timeInline, postCard.hasActions)
            }
            ToolButton {
                id: menuButton
                objectName: "post-card-menu"
                visible: postCard.hasActions
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                size: 40
                icon: "more_horiz"
                tooltip: "Actions"
                // The menu is made at its first opening: most cards are never asked for it.
                property var menu: null
                onTapped: {
                    if (!menu)
                        menu = menuComponent.createObject(menuButton)
                    menu.open()
                }

                Component {
                    id: menuComponent
                T.Popup {
                    id: menu
                    objectName: "post-card-actions"
                    y: menuButton.height
                    x: menuButton.width - width
                    // Kept inside the window: a card low on the page opens its menu above the button.
                    margins: 8
                    onAboutToShow: {
                        const win = menuButton.Window.window
                        const below = menuButton.mapToItem(null, 0, menuButton.height).y
                        const above = below - menuButton.height
                        const fitsBelow = !win || below + implicitHeight + margins <= win.height
                        y = !fitsBelow && above - implicitHeight - margins >= 0 ? -implicitHeight : menuButton.height
                    }
                    width: 220
                    // The templates compute no size of their own: without this the popup is 0 high and
                    // its rows stand on nothing.
                    implicitHeight: contentHeight + topPadding + bottomPadding
                    padding: 0
                    topPadding: 4
                    bottomPadding: 4
                    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent
                    background: Rectangle {
                        color: PmColors.surfaceRaised
                        radius: (PmThemeX.squareCorners ? 0 : 14)
                        border.width: 1
                        border.color: PmColors.borderStrong
                    }
                    contentItem: Column {
                        Repeater {
                            model: postCard.actions
                            delegate: Rectangle {
                                required property var modelData
                                objectName: "post-card-action-" + modelData.label
                                width: 220
                                height: 48
                                color: rowMouse.containsMouse ? PmColors.hover : "transparent"
                                Accessible.role: Accessible.MenuItem
                                Accessible.name: modelData.label
                                Row {
                                    x: 16
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 12
                                    PmIcon {
                                        name: parent.parent.modelData.icon || ""
                                        size: 18
                                        color: parent.parent.modelData.destructive ? PmColors.danger : PmColors.inkMuted
                                    }
                                    PmText {
                                        text: parent.parent.modelData.label
                                        color: parent.parent.modelData.destructive ? PmColors.danger : PmColors.ink
                                    }
                                }
                                MouseArea {
                                    id: rowMouse
                                    anchors.fill: parent
                                    hoverEnabled: true
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: {
                                        menu.close()
                                        if (parent.modelData.run)
                                            parent.modelData.run()
                                    }
                                }
                            }
                        }
                    }
                }
                }
            }
        }

        // Exact times stand on a line of their own, made only while they show.
        Loader {
            active: postCard.showTime && !postCard.relativeTimes
            visible: active
            width: parent.width
            sourceComponent: PmText {
                objectName: "post-card-time-line"
                topPadding: 4
                textStyle: PmThemeX.text.bodySmall
                color: PmColors.inkFaint
                text: postCard.card ? postCard.card.timeText : ""
            }
        }

        Row {
            width: parent.width - 12
            topPadding: 8
            spacing: thumbs.visible ? 12 : 0

            Column {
                width: parent.width - (thumbs.visible ? thumbs.width + 12 : 0)
                spacing: 0
                // Made only for a post with a title.
                Loader {
                    active: postCard.card ? postCard.card.title !== "" : false
                    visible: active
                    width: parent.width
                    sourceComponent: PmText {
                        objectName: "post-card-title"
                        textStyle: PmThemeX.text.titleSmall
                        maximumLineCount: 1
                        text: postCard.card ? postCard.card.title : ""
                        bottomPadding: 2
                    }
                }
                PmText {
                    objectName: "post-card-excerpt"
                    width: parent.width
                    textStyle: PmThemeX.text.bodyMedium
                    color: postCard.card && postCard.card.excerptFaint ? PmColors.inkFaint : PmColors.ink
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    text: postCard.card ? postCard.card.excerpt : ""
                }
            }
            // The two thumbnails and the "+N" of media left over, as one drawing.
            PmThumbStrip {
                id: thumbs
                objectName: "post-card-thumbs"
                visible: count > 0
                width: implicitWidth
                height: implicitHeight
                thumbs: postCard.card ? postCard.card.thumbs : []
                overflow: postCard.card ? postCard.card.overflow : ""
                size: 56
                spacing: 4
                mediaFolder: postCard.mediaFolder
                squareCorners: PmThemeX.squareCorners
                wellColor: PmColors.well
                soundFill: PmColors.accentSoft
                soundInk: PmColors.accent
                metaColor: PmColors.inkMuted
                sizeFont.family: PmThemeX.mono.family
                sizeFont.pixelSize: 10 * PmThemeX.textFactor
                sizeFont.weight: PmThemeX.mono.weight
                sizeFont.letterSpacing: PmThemeX.mono.letterSpacing
                sizeLineHeight: PmThemeX.mono.lineHeight > 0 ? PmThemeX.mono.lineHeight : 1
                metaFont.family: PmThemeX.mono.family
                metaFont.pixelSize: 9 * PmThemeX.textFactor
                metaFont.weight: PmThemeX.mono.weight
                metaFont.letterSpacing: PmThemeX.mono.letterSpacing
                metaLineHeight: PmThemeX.mono.lineHeight > 0 ? PmThemeX.mono.lineHeight : 1
                tagFont.family: PmThemeX.text.bodyMedium.family
                tagFont.pixelSize: 9.5 * PmThemeX.textFactor
                tagFont.weight: 800
                tagFont.letterSpacing: 0.6
                tagLineHeight: PmThemeX.text.bodyMedium.lineHeight > 0 ? PmThemeX.text.bodyMedium.lineHeight : 1
                overflowFont.family: "JetBrainsMono"
                overflowFont.pixelSize: 13
                overflowFont.weight: 700
                overflowLineHeight: 1.3
                Accessible.role: Accessible.StaticText
                Accessible.name: spokenText
            }
        }

        Item {
            id: footerHolder
            width: parent.width
            // A footer with nothing to show (hidden notes) takes no space.
            height: childrenRect.height > 0 ? childrenRect.height + 12 : 0
            y: 12
        }
    }
}
