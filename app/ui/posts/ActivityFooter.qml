import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Posts
import Pelmora.Compose

// The footer of a post card in the activity list: one chip per network in publishing order, the run's
// status, and the actions the post needs now.
Column {
    id: footer
    property string postId
    // An `ActivityFooterView`.
    property var view
    property var screen

    spacing: 10

    // One chip per network, as one drawing; the chips take their own presses, hovers and screen-reader
    // questions.
    PmTargetChipRow {
        id: chipRow
        objectName: "activity-chips"
        width: parent.width
        height: implicitHeight
        chips: footer.view ? footer.view.chips : []
        colors: PmColors
        squareCorners: PmThemeX.squareCorners
        nameFont.family: PmThemeX.text.labelMedium.family
        // The text-size setting enlarges text only, as in every text of the design system.
        nameFont.pixelSize: PmThemeX.text.labelMedium.size * PmThemeX.textFactor
        nameFont.weight: PmThemeX.text.labelMedium.weight
        nameFont.letterSpacing: PmThemeX.text.labelMedium.letterSpacing
        nameLineHeight: PmThemeX.text.labelMedium.lineHeight > 0 ? PmThemeX.text.labelMedium.lineHeight : 1
        statusFont.family: PmThemeX.text.bodySmall.family
        statusFont.pixelSize: PmThemeX.text.bodySmall.size * PmThemeX.textFactor
        statusFont.weight: PmThemeX.text.bodySmall.weight
        statusFont.letterSpacing: PmThemeX.text.bodySmall.letterSpacing
        statusLineHeight: PmThemeX.text.bodySmall.lineHeight > 0 ? PmThemeX.text.bodySmall.lineHeight : 1
        Accessible.role: Accessible.List
        onTapped: accountId => footer.screen.tapChip(footer.postId, accountId)

        // Account pictures and initials faces, made only for the chips that show one.
        Loader {
            active: chipRow.avatarSpots.length > 0
            sourceComponent: Item {
                Repeater {
                    model: chipRow.avatarSpots
                    delegate: AccountAvatar {
                        required property var modelData
                        x: modelData.x
                        y: modelData.y
                        size: 20
                        platformId: modelData.platformId
                        displayName: modelData.displayName
                        pictureUrl: modelData.pictureUrl
                    }
                }
            }
        }
        // The tooltip of the chip under the pointer, made anew for each chip it moves onto.
        Loader {
            id: chipTip
            objectName: "activity-chip-tooltip"
            readonly property int index: chipRow.hoveredIndex
            x: chipRow.hoveredBox.x
            y: chipRow.hoveredBox.y
            width: chipRow.hoveredBox.width
            height: chipRow.hoveredBox.height
            active: false
            onIndexChanged: {
                active = false
                active = index >= 0 && chipRow.hoveredTooltip !== ""
            }
            sourceComponent: Item {
                C.ToolTip.delay: 400
                C.ToolTip.text: chipRow.hoveredTooltip
                // Shown once the item stands in the window: a tooltip needs the window to open in.
                C.ToolTip.visible: Window.window !== null
            }
        }
    }

    // What the post needs now; each part is made only while the post needs it, as most posts need none.
    Loader {
        active: footer.view ? footer.view.run.mode !== "" : false
        visible: active
        width: parent.width
        sourceComponent: PublishRunStatus {
            postId: footer.postId
            view: footer.view ? footer.view.run : null
        }
    }

    // Each network that may hold the post already: what PELMORA knows, and the person's two answers.
    Repeater {
        model: footer.view ? footer.view.unknownTargets : []
        delegate: Column {
            required property var modelData
            objectName: "activity-unknown-" + modelData.accountId
            width: footer.width
            spacing: 6
            PmText {
                objectName: "activity-unknown-message"
                width: parent.width
                text: modelData.message
                color: PmColors.warning
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
            }
            Row {
                spacing: 8
                TextButton {
                    objectName: "activity-its-there"
                    visible: modelData.itsThereShown
                    label: "It's there"
                    icon: "check_circle"
                    anchors.verticalCenter: parent.verticalCenter
                    onTapped: footer.screen.confirmPosted(footer.postId, modelData.accountId)
                }
                PillButton {
                    objectName: "activity-unknown-retry"
                    visible: modelData.retryShown
                    icon: "refresh"
                    label: "Retry"
                    anchors.verticalCenter: parent.verticalCenter
                    onPressed: footer.screen.retryTarget(footer.postId, modelData.accountId)
                }
            }
        }
    }

    Loader {
        active: footer.view ? footer.view.running : false
        visible: active
        sourceComponent: PillButton {
            objectName: "activity-cancel"
            enabled: footer.view ? !footer.view.cancelling : false
            opacity: enabled ? 1 : 0.5
            icon: "block"
            label: footer.view && footer.view.cancelling ? "Cancelling…" : "Cancel"
            onPressed: if (enabled) footer.screen.cancel(footer.postId)
        }
    }

    Row {
        visible: footer.view ? !footer.view.running && (footer.view.handoffCount > 0 || footer.view.retryShown) : false
        spacing: 8
        Loader {
            active: footer.view ? !footer.view.running && footer.view.handoffCount > 0 : false
            visible: active
            sourceComponent: PrimaryAction {
                objectName: "activity-finish-handoffs"
                compact: true
                icon: "share"
                label: footer.view ? footer.view.handoffLabel : ""
                onTapped: footer.screen.finishHandoffs(footer.postId)
            }
        }
        Loader {
            active: footer.view ? !footer.view.running && footer.view.retryShown : false
            visible: active
            sourceComponent: PillButton {
                objectName: "activity-retry"
                icon: "refresh"
                label: footer.view ? footer.view.retryLabel : ""
                onPressed: footer.screen.retry(footer.postId)
            }
        }
    }
}
