import QtQuick
import Pelmora.State
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Handoff

// The hand-off sheet: a bottom sheet on a compact window, else a dialog of at most 560 × 760. Every
// decision is the state's; closing it without a choice answers "later".
PmSheet {
    id: sheet
    objectName: "handoffSheet"
    property HandoffSheetState facts: null

    router: AppState.router
    focus: true
    // In front of the other sheets: a run waits for this answer, and the publish progress sheet, opened with
    // the run, would otherwise stand over it and take its pointer, wheel and keys.
    inFront: true
    maximumWidth: 560
    maximumHeight: 760
    compactGap: 0
    padding: 0
    spacing: 0
    destroyOnClose: true
    bodyView.objectName: "handoffSheetBody"

    onClosed: {
        if (facts && facts.shown)
            facts.dismiss()
    }
    Component.onCompleted: if (facts) facts.context = sheet.contentItem
    Component.onDestruction: if (facts && facts.shown) facts.letGo()

    Connections {
        target: sheet.facts
        function onShownChanged() { if (sheet.facts && !sheet.facts.shown) sheet.close() }
    }

    // The body, 20 in from the sheet's edges.
    Item {
        width: parent.width
        height: column.implicitHeight + 40
        Column {
            id: column
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 16

            // Header: the network's tile, the title, the account and the tier.
            Row {
                width: parent.width
                spacing: 12
                PlatformTile {
                    objectName: "handoffTile"
                    platformId: sheet.facts ? sheet.facts.platformId : ""
                    size: 48
                    width: 48
                    height: 48
                }
                Column {
                    width: parent.width - 60
                    spacing: 4
                    anchors.verticalCenter: parent.verticalCenter
                    PmText {
                        objectName: "handoffTitle"
                        width: parent.width
                        text: sheet.facts ? sheet.facts.title : ""
                        textStyle: PmThemeX.text.headlineSmall
                        wrapMode: Text.WordWrap
                    }
                    Row {
                        spacing: 8
                        PmText {
                            objectName: "handoffAccount"
                            text: sheet.facts ? sheet.facts.accountLine : ""
                            color: PmColors.inkMuted
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        TierBadge {
                            tier: sheet.facts ? sheet.facts.tier : "handoff"
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
            }

            // The text well with its copy button.
            PmWell {
                width: parent.width
                padding: 12
                Item {
                    width: parent.width
                    height: Math.max(textFlick.height, copyText.height)
                    Flickable {
                        id: textFlick
                        anchors { left: parent.left; right: copyText.left; rightMargin: 12 }
                        height: Math.min(160, handoffText.implicitHeight)
                        contentHeight: handoffText.implicitHeight
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        TextEdit {
                            id: handoffText
                            objectName: "handoffText"
                            width: textFlick.width
                            text: sheet.facts ? sheet.facts.textShown : ""
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            color: sheet.facts && sheet.facts.text === "" ? PmColors.inkFaint : PmColors.ink
                            font.family: PmThemeX.text.bodyMedium.family
                            font.pixelSize: PmThemeX.text.bodyMedium.size
                        }
                    }
                    HandoffButton {
                        id: copyText
                        objectName: "handoffCopyText"
                        anchors.right: parent.right
                        label: sheet.facts ? sheet.facts.copyTextLabel : ""
                        icon: sheet.facts && sheet.facts.textCopied ? "check" : "copy"
                        filled: false
                        onTapped: sheet.facts.copyText()
                    }
                }
            }

            // The snippets, each with its own copy button.
            Repeater {
                model: sheet.facts ? sheet.facts.snippets : null
                delegate: Item {
                    required property string label
                    required property string text
                    required property string buttonLabel
                    required property bool copied
                    required property int position
                    objectName: "handoffSnippet" + position
                    width: column.width
                    height: Math.max(snippetColumn.implicitHeight, snippetCopy.height)
                    Column {
                        id: snippetColumn
                        anchors { left: parent.left; right: snippetCopy.left; rightMargin: 12 }
                        spacing: 2
                        PmText {
                            text: label
                            textStyle: PmThemeX.text.labelLarge
                            color: PmColors.inkMuted
                        }
                        TextEdit {
                            width: parent.width
                            text: parent.parent.text
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            color: PmColors.ink
                            font.family: PmThemeX.text.bodyMedium.family
                            font.pixelSize: PmThemeX.text.bodyMedium.size
                        }
                    }
                    HandoffButton {
                        id: snippetCopy
                        objectName: "handoffSnippetCopy" + position
                        anchors.right: parent.right
                        label: buttonLabel
                        icon: copied ? "check" : "copy"
                        filled: false
                        onTapped: sheet.facts.copySnippetAt(position)
                    }
                }
            }

            // The media strip.
            Flickable {
                objectName: "handoffMediaStrip"
                visible: sheet.facts && sheet.facts.media.count > 0
                width: parent.width
                height: visible ? 72 : 0
                contentWidth: strip.implicitWidth
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                Row {
                    id: strip
                    spacing: 8
                    Repeater {
                        model: sheet.facts ? sheet.facts.media : null
                        delegate: MediaThumb {
                            // The thumbnail's own `view` takes the row's: a required property of that name
                            // would hide it from the thumbnail, which then draws nothing.
                            required property var model
                            view: model.view
                            required property string attachmentId
                            required property bool copyable
                            required property string tooltip
                            required property bool copied
                            size: 72
                            mediaFolder: sheet.facts ? sheet.facts.mediaFolder : ""
                            Rectangle {
                                objectName: "handoffCopyPhoto-" + attachmentId
                                visible: copyable
                                anchors { right: parent.right; bottom: parent.bottom; margins: 4 }
                                width: 26
                                height: 26
                                radius: 13
                                color: copied ? PmColors.success : PmColors.surfaceRaised
                                border.width: copied ? 0 : 1
                                border.color: PmColors.border
                                Accessible.role: Accessible.Button
                                Accessible.name: tooltip
                                PmIcon {
                                    anchors.centerIn: parent
                                    name: copied ? "check" : "copy"
                                    size: 14
                                    color: copied ? "white" : PmColors.ink
                                }
                                MouseArea {
                                    anchors.fill: parent
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: sheet.facts.copyMedia(attachmentId)
                                }
                            }
                        }
                    }
                }
            }
            PmText {
                objectName: "handoffPhotoHint"
                visible: text !== ""
                width: parent.width
                text: sheet.facts ? sheet.facts.photoHint : ""
                color: PmColors.inkMuted
                wrapMode: Text.WordWrap
            }

            // Callouts.
            HandoffCallout {
                objectName: "handoffPlanNote"
                visible: text !== ""
                text: sheet.facts ? sheet.facts.planNote : ""
            }
            HandoffCallout {
                objectName: "handoffTargetNote"
                visible: text !== ""
                text: sheet.facts ? sheet.facts.handoffNote : ""
                icon: "warning"
                tone: PmColors.warning
                tint: PmColors.warningSoft
            }
            HandoffCallout {
                objectName: "handoffExtensionStatus"
                visible: text !== ""
                text: sheet.facts ? sheet.facts.extensionStatus : ""
                icon: sheet.facts && sheet.facts.extensionStatusIcon !== "" ? sheet.facts.extensionStatusIcon : "info"
                readonly property string toneName: sheet.facts ? sheet.facts.extensionStatusTone : ""
                tone: toneName === "success" ? PmColors.success : toneName === "warning" ? PmColors.warning
                    : toneName === "danger" ? PmColors.danger : PmColors.info
                tint: toneName === "success" ? PmColors.successSoft : toneName === "warning" ? PmColors.warningSoft
                    : toneName === "danger" ? PmColors.dangerSoft : PmColors.infoSoft
                buttonLabel: sheet.facts ? sheet.facts.extensionButtonLabel : ""
                onButtonTapped: sheet.facts.fillInAgain()
            }
            HandoffCallout {
                objectName: "handoffOpenFailure"
                visible: text !== ""
                text: sheet.facts ? sheet.facts.openFailure : ""
                icon: "warning"
                tone: PmColors.warning
                tint: PmColors.warningSoft
                buttonLabel: "Copy address"
                onButtonTapped: sheet.facts.copyFailedAddress()
            }
            HandoffCallout {
                objectName: "handoffAdvance"
                visible: text !== ""
                text: sheet.facts ? sheet.facts.advanceMessage : ""
                icon: "paste"
                buttonLabel: sheet.facts ? sheet.facts.advanceButtonLabel : ""
                onButtonTapped: sheet.facts.copyNext()
            }

            // The steps.
            Column {
                width: parent.width
                spacing: 10
                Repeater {
                    model: sheet.facts ? sheet.facts.steps : null
                    delegate: Row {
                        required property int number
                        required property string text
                        objectName: "handoffStep" + number
                        width: column.width
                        spacing: 10
                        Rectangle {
                            width: 24
                            height: 24
                            radius: PmThemeX.squareCorners ? 0 : 12
                            color: PmColors.accentSoft
                            PmText {
                                anchors.centerIn: parent
                                text: String(number)
                                textStyle: PmThemeX.text.labelLarge
                                color: PmColors.accent
                            }
                        }
                        PmText {
                            width: parent.width - 34
                            text: parent.text
                            wrapMode: Text.WordWrap
                            anchors.verticalCenter: lineCount === 1 ? parent.verticalCenter : undefined
                        }
                    }
                }
            }

            // The actions.
            Flow {
                width: parent.width
                spacing: 10
                Repeater {
                    model: sheet.facts ? sheet.facts.actions : null
                    // The rows' roles are read through the model: "label" and "icon" are the button's own.
                    delegate: HandoffButton {
                        id: actionButton
                        required property var model
                        objectName: "handoffAction-" + model.key
                        label: model.label
                        icon: model.icon
                        filled: model.main
                        onTapped: {
                            const corner = actionButton.mapToItem(null, 0, 0)
                            sheet.facts.act(model.key, Qt.rect(corner.x, corner.y, actionButton.width, actionButton.height))
                        }
                    }
                }
            }

            PmSwitchField {
                objectName: "handoffAdvanceSwitch"
                visible: sheet.facts && sheet.facts.showsAdvanceSwitch
                width: parent.width
                label: "Copy the next part when I come back"
                value: sheet.facts ? sheet.facts.advanceOnReturn : false
                onChanged: on => sheet.facts.setAdvanceOnReturn(on)
            }
        }
    }

    pinned: [
        Rectangle {
            width: parent.width
            height: 1
            color: PmColors.border
        },
        Item {
            width: parent.width
            height: 72
            Row {
                anchors { right: parent.right; rightMargin: 20; verticalCenter: parent.verticalCenter }
                spacing: 8
                PmText {
                    objectName: "handoffSkip"
                    text: "Skip"
                    textStyle: PmThemeX.text.labelLarge
                    weight: 700
                    color: PmColors.inkMuted
                    padding: 10
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: sheet.facts.choose("skip") }
                }
                PmText {
                    objectName: "handoffLater"
                    text: "Later"
                    textStyle: PmThemeX.text.labelLarge
                    weight: 700
                    color: PmColors.inkMuted
                    padding: 10
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: sheet.facts.choose("later") }
                }
                HandoffButton {
                    objectName: "handoffPosted"
                    label: "I posted it"
                    icon: "check"
                    fill: sheet.facts && sheet.facts.opened ? PmColors.success : PmColors.accentFill
                    onTapped: sheet.facts.choose("posted")
                }
            }
        }
    ]
}
