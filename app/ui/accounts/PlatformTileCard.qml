import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets

// One network of the platform picker: its tile, name, accounts, tiers, help and site.
PmCard {
    id: card
    required property string platformId
    required property string name
    required property int accountCount
    required property string accountWords
    required property var tiers
    required property string accountHelp
    required property string homepage

    objectName: "platformCard-" + platformId
    padding: 14
    tappable: true
    accessibleName: name
    showCheck: false
    implicitHeight: Math.max(44, column.implicitHeight) + 28 * density

    Row {
        width: parent.width
        spacing: 12

        PlatformTile {
            platformId: card.platformId
            size: 44
            width: 44
            height: 44
        }
        Column {
            id: column
            width: parent.width - 56
            spacing: 5

            PmText {
                width: parent.width
                text: card.name
                textStyle: PmThemeX.text.titleSmall
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Row {
                objectName: "platformCardAccounts-" + card.platformId
                visible: card.accountCount > 0
                spacing: 4
                HoverHandler { id: countHover }
                C.ToolTip.visible: countHover.hovered
                C.ToolTip.text: "Added: pick it to add another account"
                PmIcon { name: "check"; size: 12; color: PmColors.success; anchors.verticalCenter: parent.verticalCenter }
                PmText {
                    text: card.accountWords
                    textStyle: PmThemeX.text.labelSmall
                    color: PmColors.success
                }
            }
            Flow {
                width: parent.width
                spacing: 4
                Repeater {
                    model: card.tiers
                    TierBadge {
                        required property string modelData
                        small: true
                        tier: modelData
                    }
                }
            }
            PmText {
                width: parent.width
                text: card.accountHelp
                size: 11.5
                color: PmColors.inkFaint
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                visible: text !== ""
            }
            PlatformSiteLink {
                platformId: card.platformId
                networkName: card.name
                homePage: card.homepage
            }
        }
    }
}
