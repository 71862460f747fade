import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// One account's preview: the header, the post in its network's layout family, the further posts of a
// series, the problems found and, for an account with its own version, the way back to the main post.
PmCard {
    id: card
    // The card's row: accountId, family, networkId, networkName, accountLine, tier, customised, hasErrors,
    // count, limit, parts, stories, placement, body, issues, moreIssues, seriesHeading, series.
    property var row
    property url mediaFolder
    /// The composer and its previews, for what this account gets of an article in article mode.
    property var composer: null
    property var previews: null
    signal useMainPost()
    signal customiseAsked()
    signal placementChosen(string placement)
    signal pillTapped(string pillId)

    padding: 0
    borderColor: row.hasErrors ? Qt.rgba(PmColors.danger.r, PmColors.danger.g, PmColors.danger.b, 0.7) : "transparent"
    height: content.height

    Column {
        id: content
        width: card.width

        Row {
            id: header
            width: parent.width
            padding: 12
            spacing: 10
            PlatformTile {
                platformId: card.row.networkId
                size: 28
                width: 28
                height: 28
                anchors.verticalCenter: parent.verticalCenter
            }
            Column {
                width: header.width - 24 - 28 - ring.width - customise.width - 30
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Row {
                    width: parent.width
                    spacing: 6
                    PmText {
                        objectName: "preview-network-" + card.row.accountId
                        width: Math.min(implicitWidth, parent.width - tierBadge.width - (customisedPill.visible ? customisedPill.width + 6 : 0) - 6)
                        text: card.row.networkName
                        textStyle: PmThemeX.text.titleSmall
                        elide: Text.ElideRight
                    }
                    TierBadge {
                        id: tierBadge
                        tier: card.row.tier
                        small: true
                    }
                    Loader {
                        id: customisedPill
                        active: card.row.customised
                        visible: active
                        sourceComponent: Component {
                            StatusPill {
                                label: "Customized"
                                tone: "accent"
                                small: true
                            }
                        }
                    }
                }
                PmText {
                    width: parent.width
                    text: card.row.accountLine
                    size: 11.5
                    color: PmColors.inkFaint
                    elide: Text.ElideRight
                }
            }
            CharRing {
                id: ring
                objectName: "preview-ring-" + card.row.accountId
                anchors.verticalCenter: parent.verticalCenter
                used: card.row.count
                limit: card.row.limit
                size: 20
                alwaysShowCount: true
                parts: card.row.parts
            }
            ToolButton {
                id: customise
                objectName: "preview-customise-" + card.row.accountId
                anchors.verticalCenter: parent.verticalCenter
                icon: "tune"
                size: 34
                active: card.row.customised
                tooltip: "Customize for " + card.row.networkName
                onTapped: card.customiseAsked()
            }
        }

        // Feed, story or both, on a network that offers more than its feed.
        Loader {
            width: parent.width
            active: card.row.stories
            visible: active
            sourceComponent: Item {
                width: parent ? parent.width : 0
                height: placementSwitch.height + 12
                PlacementSwitch {
                    id: placementSwitch
                    x: 12
                    width: parent.width - 24
                    // The choice goes through the pane, which stores it once the card has it.
                    composer: null
                    accountId: card.row.accountId
                    networkName: card.row.networkName
                    placement: card.row.placement
                    onChosen: (value) => card.placementChosen(value)
                }
            }
        }

        Rectangle { width: parent.width; height: 1; color: PmColors.border }

        // In article mode: what this account gets of the article, or what it gets instead.
        Loader {
            objectName: "preview-article-" + card.row.accountId
            width: parent.width
            active: card.composer !== null && card.composer.articleMode
            visible: active
            sourceComponent: Item {
                width: parent ? parent.width : 0
                height: articleSection.height + 24
                ArticlePreviewSection {
                    id: articleSection
                    x: 12
                    y: 12
                    width: parent.width - 24
                    composer: card.composer
                    previews: card.previews
                    accountId: card.row.accountId
                }
            }
        }

        Loader {
            id: bodyLoader
            objectName: "preview-body-" + card.row.accountId
            width: parent.width
            sourceComponent: card.row.family === "visual" ? visualBody
                : card.row.family === "forum" ? forumBody
                : card.row.family === "chat" ? chatBody
                : card.row.family === "blog" ? blogBody
                : microblogBody
        }

        Loader {
            width: parent.width
            active: card.row.seriesHeading !== ""
            visible: active
            sourceComponent: Column {
                width: parent ? parent.width : 0
                Rectangle { width: parent.width; height: 1; color: PmColors.border }
                Column {
                    x: 14
                    width: parent.width - 28
                    topPadding: 12
                    bottomPadding: 12
                    spacing: 8
                    Row {
                        spacing: 8
                        PmIcon { name: "photo_film"; size: 15; color: PmColors.inkMuted }
                        PmText {
                            text: card.row.seriesHeading
                            textStyle: PmThemeX.text.labelMedium
                            color: PmColors.inkMuted
                        }
                    }
                    Repeater {
                        model: card.row.series
                        delegate: Column {
                            required property var modelData
                            width: parent.width
                            spacing: 6
                            PmText {
                                text: modelData.line
                                textStyle: PmThemeX.text.bodySmall
                                color: PmColors.inkFaint
                            }
                            PreviewMedia {
                                width: parent.width
                                block: modelData.media
                                maxHeight: 280
                                mediaFolder: card.mediaFolder
                            }
                        }
                    }
                }
            }
        }

        Loader {
            width: parent.width
            active: card.row.issues.length > 0
            visible: active
            sourceComponent: Column {
                width: parent ? parent.width : 0
                Rectangle { width: parent.width; height: 1; color: PmColors.border }
                Column {
                    objectName: "preview-issues-" + card.row.accountId
                    x: 14
                    width: parent.width - 28
                    topPadding: 10
                    bottomPadding: 10
                    spacing: 6
                    Repeater {
                        model: card.row.issues
                        delegate: Row {
                            required property var modelData
                            width: parent.width
                            spacing: 8
                            PmIcon {
                                name: modelData.severity
                                size: 15
                                color: modelData.severity === "error" ? PmColors.danger
                                    : modelData.severity === "warning" ? PmColors.warning : PmColors.info
                            }
                            PmText {
                                width: parent.width - 23
                                text: modelData.message
                                size: 12
                                color: modelData.severity === "error" ? PmColors.ink : PmColors.inkMuted
                                wrapMode: Text.WordWrap
                            }
                        }
                    }
                    PmText {
                        visible: card.row.moreIssues !== ""
                        text: card.row.moreIssues
                        size: 12
                        color: PmColors.inkFaint
                    }
                }
            }
        }

        Loader {
            width: parent.width
            active: card.row.customised
            visible: active
            sourceComponent: Item {
                width: parent ? parent.width : 0
                height: 40
                PillButton {
                    objectName: "preview-main-post-" + card.row.accountId
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    label: "Use the main post"
                    icon: "refresh"
                    onPressed: card.useMainPost()
                }
            }
        }
    }

    Component {
        id: microblogBody
        PreviewMicroblog { body: card.row.body; mediaFolder: card.mediaFolder }
    }
    Component {
        id: forumBody
        PreviewForum { body: card.row.body; mediaFolder: card.mediaFolder }
    }
    Component {
        id: chatBody
        PreviewChat { body: card.row.body; mediaFolder: card.mediaFolder }
    }
    Component {
        id: blogBody
        PreviewBlog { body: card.row.body; mediaFolder: card.mediaFolder }
    }
    Component {
        id: visualBody
        PreviewVisual {
            body: card.row.body
            mediaFolder: card.mediaFolder
            onPillTapped: (pillId) => card.pillTapped(pillId)
        }
    }
}
