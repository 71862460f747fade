import QtQuick
import QtQuick.Controls as C
import Pelmora.State
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Accounts

// The add-account wizard: pick a network, how to post there, connect, and see the account. Its whole
// position is in the location's query; the page takes new locations in place so that it keeps the account
// it connected and the direction of the last step.
Item {
    id: page
    property string location
    property var parameters: ({})
    property string title
    property bool nested: false
    readonly property bool compact: PmThemeX.isCompact(Window.width > 0 ? Window.width : width)

    objectName: "AddAccountScreen"

    // Stacked over the accounts page, which must not show through.
    Rectangle {
        anchors.fill: parent
        color: PmColors.page
    }

    AddAccountWizardState {
        id: wizard
        accounts: AppState.accountStore
        router: AppState.router
        navHistory: AppState.navHistory
        composer: AppState.composer
        settings: AppState.settings
        operations: AppState.accountOperations
        parameters: page.parameters
        onStage: page.visible
        onScrollToTop: {
            if (!page.Window.window)
                return
            scroller.stop()
            scroller.from = body.contentY
            scroller.start()
        }
    }

    NumberAnimation {
        id: scroller
        target: body
        property: "contentY"
        to: 0
        duration: PmThemeX.motion(240)
        easing.type: Easing.OutCubic
    }

    PageBody {
        id: body
        objectName: "addAccountBody"
        anchors.fill: parent
        maxContentWidth: wizard.maxContentWidth
        bottomPadding: 48

        Item {
            height: topRow.implicitHeight + 16
            Row {
                id: topRow
                spacing: 12
                ToolButton {
                    objectName: "wizardBack"
                    anchors.verticalCenter: parent.verticalCenter
                    icon: "arrow_back"
                    tooltip: "Back"
                    onTapped: wizard.back()
                }
                Row {
                    objectName: "wizardStepper"
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    Repeater {
                        model: wizard.stepper
                        Row {
                            id: label
                            required property int index
                            required property string key
                            required property string text
                            required property bool highlighted
                            required property bool check
                            required property int number
                            required property string numberColor
                            required property string textColor
                            spacing: 6
                            PmIcon {
                                visible: label.index > 0
                                anchors.verticalCenter: parent.verticalCenter
                                name: "chevron_right"
                                size: 12
                                color: PmColors.inkFaint
                            }
                            Rectangle {
                                objectName: "wizardStep-" + label.key
                                readonly property bool checked: label.check
                                readonly property bool current: label.highlighted
                                width: stepRow.implicitWidth + 20
                                height: 30
                                radius: PmThemeX.squareCorners ? 0 : height / 2
                                color: label.highlighted ? PmColors.accentSoft : "transparent"
                                Row {
                                    id: stepRow
                                    anchors.centerIn: parent
                                    spacing: 6
                                    PmIcon {
                                        visible: label.check
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: "check"
                                        size: 14
                                        color: PmColors.success
                                    }
                                    PmText {
                                        visible: !label.check
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: label.number
                                        textStyle: PmThemeX.text.labelLarge
                                        color: PmColors[label.numberColor]
                                    }
                                    PmText {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: label.text
                                        textStyle: PmThemeX.text.labelLarge
                                        color: PmColors[label.textColor]
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        PmText {
            objectName: "wizardHeading"
            visible: text !== ""
            text: wizard.heading
            textStyle: page.compact ? PmThemeX.text.headlineMedium : PmThemeX.text.headlineLarge
            wrapMode: Text.WordWrap
            bottomPadding: wizard.subheading === "" ? 16 : 6
        }
        PmText {
            visible: text !== ""
            text: wizard.subheading
            color: PmColors.inkMuted
            wrapMode: Text.WordWrap
            bottomPadding: 18
        }

        C.StackView {
            id: steps
            objectName: "wizardSteps"
            readonly property string contentKey: wizard.step + "|" + wizard.platformId + "|" + wizard.tier
            readonly property real slide: width * 0.04
            height: currentItem ? currentItem.implicitHeight : 0
            clip: false

            function contentFor(step) {
                if (step === "tier")
                    return tierStep
                if (step === "connect")
                    return connectStep
                if (step === "done")
                    return doneStep
                return platformStep
            }
            // Each step's content is made fresh with the values of its moment, so that the outgoing one
            // keeps its network and tier while it slides away.
            function propertiesFor(step) {
                if (step === "tier")
                    return { platformId: wizard.platformId }
                if (step === "connect")
                    return { platformId: wizard.platformId, tier: wizard.tier }
                return {}
            }
            Component.onCompleted: push(contentFor(wizard.step), propertiesFor(wizard.step), C.StackView.Immediate)
            onContentKeyChanged: if (depth > 0) replace(null, contentFor(wizard.step), propertiesFor(wizard.step))

            replaceEnter: Transition {
                ParallelAnimation {
                    NumberAnimation { property: "opacity"; from: 0; to: 1; duration: PmThemeX.motion(240); easing.type: Easing.OutCubic }
                    NumberAnimation { property: "x"; from: wizard.forward ? steps.slide : -steps.slide; to: 0; duration: PmThemeX.motion(240); easing.type: Easing.OutCubic }
                }
            }
            replaceExit: Transition {
                ParallelAnimation {
                    NumberAnimation { property: "opacity"; from: 1; to: 0; duration: PmThemeX.motion(240); easing.type: Easing.OutCubic }
                    NumberAnimation { property: "x"; from: 0; to: wizard.forward ? -steps.slide : steps.slide; duration: PmThemeX.motion(240); easing.type: Easing.OutCubic }
                }
            }
        }
    }

    Component {
        id: platformStep
        PlatformPicker {
            width: steps.width
            compact: page.compact
            onPicked: (platformId) => wizard.pickPlatform(platformId)
        }
    }
    Component {
        id: tierStep
        TierPicker {
            width: steps.width
            onChosen: (tier) => wizard.chooseTier(tier)
        }
    }
    Component {
        id: connectStep
        ConnectForm {
            width: steps.width
            onConnected: (accountId) => wizard.connected(accountId)
        }
    }
    Component {
        id: doneStep
        Item {
            objectName: "wizardDone"
            width: steps.width
            implicitHeight: doneCard.implicitHeight

            PmCard {
                id: doneCard
                width: parent.width
                padding: 40
                implicitHeight: doneColumn.implicitHeight + 80 * density

                Column {
                    id: doneColumn
                    width: parent.width
                    spacing: 12

                    Item {
                        id: badgePair
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 84
                        height: 84
                        scale: 0.6
                        Component.onCompleted: grow.start()
                        NumberAnimation {
                            id: grow
                            target: badgePair
                            property: "scale"
                            from: 0.6
                            to: 1
                            duration: PmThemeX.motion(420)
                            easing.type: Easing.OutBack
                        }
                        AccountAvatar {
                            anchors.centerIn: parent
                            size: 84
                            platformId: wizard.donePlatformId
                            displayName: wizard.doneDisplayName
                            pictureUrl: wizard.donePicture
                        }
                        Rectangle {
                            x: parent.width - width + 4
                            y: -4
                            width: 28
                            height: 28
                            radius: 14
                            color: PmColors.success
                            border.width: 3
                            border.color: PmColors.surface
                            PmIcon {
                                anchors.centerIn: parent
                                name: "check"
                                size: 16
                                color: "white"
                            }
                        }
                    }
                    PmText {
                        objectName: "wizardDoneTitle"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: wizard.doneTitle
                        textStyle: PmThemeX.text.headlineSmall
                        wrapMode: Text.WordWrap
                    }
                    PmText {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        visible: text !== ""
                        text: wizard.doneSubtitle
                        color: PmColors.inkFaint
                    }
                    TierBadge {
                        anchors.horizontalCenter: parent.horizontalCenter
                        tier: wizard.doneTier !== "" ? wizard.doneTier : "openApi"
                    }
                    PmText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(440, parent.width)
                        horizontalAlignment: Text.AlignHCenter
                        text: wizard.doneTierDescription
                        color: PmColors.inkMuted
                        wrapMode: Text.WordWrap
                    }
                    Item { width: 1; height: 4 }
                    Flow {
                        id: actions
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(parent.width, writeAction.implicitWidth + addAnother.implicitWidth + another.implicitWidth + 24)
                        spacing: 12
                        PrimaryAction {
                            id: writeAction
                            objectName: "wizardWritePost"
                            label: "Write a post"
                            icon: "edit"
                            onTapped: wizard.writePost()
                        }
                        PillButton {
                            id: addAnother
                            objectName: "wizardAddAnother"
                            label: "Add another"
                            icon: "add"
                            onPressed: wizard.addAnother()
                        }
                        Item {
                            id: another
                            objectName: "wizardAnotherOnNetwork"
                            implicitWidth: anotherRow.implicitWidth + 16
                            implicitHeight: Math.max(36, anotherRow.implicitHeight)
                            width: implicitWidth
                            height: implicitHeight
                            Row {
                                id: anotherRow
                                anchors.centerIn: parent
                                spacing: 6
                                PmIcon { name: "person_add"; size: 16; color: PmColors.accent; anchors.verticalCenter: parent.verticalCenter }
                                PmText { text: wizard.anotherLabel; textStyle: PmThemeX.text.labelLarge; color: PmColors.accent }
                            }
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: wizard.anotherOnNetwork()
                            }
                            Accessible.role: Accessible.Button
                            Accessible.name: wizard.anotherLabel
                            Accessible.onPressAction: wizard.anotherOnNetwork()
                        }
                    }
                }
            }
        }
    }
}
