import QtQuick
import Pelmora.State
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Accounts

// The ways one network offers, with the facts that set them apart; "Continue" hands on the selected one.
Column {
    id: picker
    property string platformId
    signal chosen(string tier)

    objectName: "tierPicker"
    spacing: 0

    TierPickerState {
        id: tierState
        operations: AppState.accountOperations
        platformId: picker.platformId
    }

    Repeater {
        model: tierState.cards
        Item {
            id: slot
            required property string tier
            required property string title
            required property string description
            required property bool recommended
            required property var facts
            width: picker.width
            height: card.height + 12

            PmCard {
                id: card
                objectName: "tierCard-" + slot.tier
                width: parent.width
                padding: 16
                tappable: true
                showCheck: false
                selected: tierState.tier === slot.tier
                implicitHeight: Math.max(row.implicitHeight, 22) + 32 * density
                accessibleName: slot.title
                onTapped: tierState.select(slot.tier)

                Row {
                    id: row
                    width: parent.width
                    spacing: 14

                    Item {
                        width: 22
                        height: 22
                        Rectangle {
                            anchors.fill: parent
                            radius: width / 2
                            color: "transparent"
                            border.width: 2
                            border.color: PmColors.inkFaint
                            opacity: card.selected ? 0 : 1
                            Behavior on opacity { NumberAnimation { duration: PmThemeX.motion(140) } }
                        }
                        Rectangle {
                            objectName: "tierRadio-" + slot.tier
                            anchors.fill: parent
                            radius: width / 2
                            color: "transparent"
                            border.width: 2
                            border.color: PmColors.accent
                            opacity: card.selected ? 1 : 0
                            Behavior on opacity { NumberAnimation { duration: PmThemeX.motion(140) } }
                            Rectangle {
                                anchors.centerIn: parent
                                width: 10
                                height: 10
                                radius: 5
                                color: PmColors.accent
                            }
                        }
                    }

                    Column {
                        width: row.width - 22 - row.spacing
                        spacing: 6

                        Flow {
                            width: parent.width
                            spacing: 8
                            PmText {
                                text: slot.title
                                textStyle: PmThemeX.text.titleMedium
                            }
                            TierBadge {
                                small: true
                                tier: slot.tier
                            }
                            StatusPill {
                                objectName: "tierRecommended-" + slot.tier
                                visible: slot.recommended
                                small: true
                                label: "Recommended"
                                tone: "accent"
                                icon: "star"
                            }
                        }
                        PmText {
                            width: parent.width
                            text: slot.description
                            color: PmColors.inkMuted
                            wrapMode: Text.WordWrap
                        }
                        Repeater {
                            model: slot.facts
                            Row {
                                required property var modelData
                                width: parent.width
                                spacing: 8
                                PmIcon {
                                    name: modelData.icon
                                    size: 16
                                    color: PmColors.inkFaint
                                }
                                PmText {
                                    width: parent.width - 24
                                    text: modelData.text
                                    textStyle: PmThemeX.text.bodySmall
                                    wrapMode: Text.WordWrap
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Item { width: 1; height: 8 }

    Item {
        width: picker.width
        height: continueAction.implicitHeight
        PrimaryAction {
            id: continueAction
            objectName: "tierContinue"
            anchors.right: parent.right
            label: "Continue"
            icon: "arrow_forward"
            onTapped: picker.chosen(tierState.chosen())
        }
    }
}
