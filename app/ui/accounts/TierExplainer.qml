import QtQuick
import QtQuick.Controls as C
import Pelmora.State
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Accounts

// The three common ways of posting, each with a few networks that use it.
ResponsiveGrid {
    id: explainer
    objectName: "tierExplainer"
    minTileWidth: 250
    spacing: 16
    maxColumns: 3

    Repeater {
        model: TierExplainerModel {
            operations: AppState.accountOperations
        }
        PmCard {
            id: card
            required property string tier
            required property string title
            required property string description
            required property var examples
            objectName: "tierExplainer-" + tier
            padding: 16
            implicitHeight: column.implicitHeight + 32 * density

            Column {
                id: column
                width: parent.width
                spacing: 8

                TierBadge { tier: card.tier }
                PmText {
                    width: parent.width
                    text: card.title
                    textStyle: PmThemeX.text.titleLarge
                    wrapMode: Text.WordWrap
                }
                PmText {
                    width: parent.width
                    text: card.description
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.inkMuted
                    wrapMode: Text.WordWrap
                }
                Flow {
                    width: parent.width
                    spacing: 6
                    Repeater {
                        model: card.examples
                        PlatformTile {
                            required property var modelData
                            objectName: "tierExample-" + modelData.platformId
                            platformId: modelData.platformId
                            size: 26
                            width: 26
                            height: 26
                            HoverHandler { id: hover }
                            C.ToolTip.visible: hover.hovered
                            C.ToolTip.text: modelData.name
                        }
                    }
                }
            }
        }
    }
}
