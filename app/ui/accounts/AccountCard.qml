import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Accounts
import Pelmora.Shell
import Pelmora.State

// One connected account on the accounts page.
PmCard {
    id: card
    property string cardAccountId
    property var dialogs: null
    readonly property alias cardState: ctl

    objectName: "account-card-" + cardAccountId

    AccountCardState {
        id: ctl
        accounts: AppState.accountStore
        settings: AppState.settings
        posts: AppState.postStore
        signIn: AppState.signIn
        composer: AppState.composer
        router: AppState.router
        operations: AppState.accountOperations
        accountId: card.cardAccountId
        context: card
        onPromptRequested: (prompt) => {
            if (card.dialogs)
                card.dialogs.show(prompt)
            else
                prompt.dismiss()
        }
        onGuideRequested: (platformId) => {
            try {
                Guides.show(platformId)
            } catch (e) {
                console.warn("The setup guide cannot open: " + e)
            }
        }
    }
    component CardToggle: Item {
        id: toggle
        property string label
        property bool value: false
        property bool actionable: true
        signal changed(bool value)

        width: parent ? parent.width : 0
        implicitHeight: Math.max(36, toggleLabel.implicitHeight + 8)
        Accessible.role: Accessible.CheckBox
        Accessible.name: label
        Accessible.checkable: true
        Accessible.checked: value
        Accessible.onToggleAction: if (actionable) toggle.changed(!toggle.value)

        PmText {
            id: toggleLabel
            width: parent.width - switchItem.width - 12
            anchors.verticalCenter: parent.verticalCenter
            text: toggle.label
            color: toggle.actionable ? PmColors.ink : PmColors.inkMuted
            wrapMode: Text.Wrap
            Accessible.ignored: true
        }
        MouseArea {
            anchors.fill: parent
            enabled: toggle.actionable
            cursorShape: Qt.PointingHandCursor
            onClicked: toggle.changed(!toggle.value)
        }
        T.Switch {
            id: switchItem
            objectName: "card-toggle-switch"
            // The row is what assistive technology reads; the switch is its keyboard stop.
            Accessible.name: toggle.label
            PmFocusRing { shown: switchItem.visualFocus; cornerRadius: 12 }
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            scale: 0.82
            enabled: toggle.actionable
            checked: toggle.value
            implicitWidth: 40
            implicitHeight: 24
            onToggled: {
                checked = Qt.binding(() => toggle.value)
                toggle.changed(!toggle.value)
            }
            indicator: Rectangle {
                width: 40
                height: 24
                radius: 12
                color: switchItem.checked ? (toggle.actionable ? PmColors.accent : PmColors.inkFaint) : PmColors.well
                border.width: switchItem.checked ? 0 : 1
                border.color: PmColors.borderStrong
                Rectangle {
                    width: 18
                    height: 18
                    radius: 9
                    y: 3
                    x: switchItem.checked ? parent.width - width - 3 : 3
                    color: switchItem.checked ? "white" : (toggle.actionable ? PmColors.inkMuted : PmColors.inkFaint)
                }
            }
        }
    }

    component Divider: Rectangle {
        width: parent ? parent.width : 0
        height: 1
        color: PmColors.divider
    }

    Column {
        id: content
        width: parent.width
        spacing: 12

        // Who, on which network and by which tier; the menu at the end.
        Item {
            width: parent.width
            height: Math.max(avatar.height, who.implicitHeight)

            AccountAvatar {
                id: avatar
                objectName: "account-avatar"
                size: 46
                platformId: ctl.platformId
                displayName: ctl.displayName
                pictureUrl: ctl.avatarUrl
                showPlatform: true
                dimmed: !ctl.accountEnabled
            }
            Column {
                id: who
                x: avatar.width + 12
                width: parent.width - x - menu.width - 8
                spacing: 2
                PmText {
                    width: parent.width
                    textStyle: PmThemeX.text.titleMedium
                    text: ctl.displayName
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                PmText {
                    visible: ctl.handle !== ""
                    width: parent.width
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.inkMuted
                    text: ctl.handle
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Flow {
                    width: parent.width
                    spacing: 6
                    PmText {
                        objectName: "account-network"
                        width: Math.min(implicitWidth, parent.width)
                        textStyle: PmThemeX.text.bodySmall
                        color: PmColors.inkMuted
                        text: ctl.networkName
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    TierBadge {
                        tier: ctl.tier
                        small: true
                    }
                    StatusPill {
                        objectName: "account-off"
                        visible: !ctl.accountEnabled
                        label: "Off"
                        tone: "neutral"
                        small: true
                    }
                }
            }
            AnchoredMenuButton {
                id: menu
                objectName: "account-menu"
                anchors.right: parent.right
                width: 36
                height: 36
                label: "More"
                menuWidth: 220
                items: ctl.menuItems
                onSelected: (value) => ctl.menuChosen(value)
                Component.onCompleted: {
                    for (let i = 0; i < children.length; ++i) {
                        if (children[i].objectName === "anchored-menu-chevron")
                            children[i].visible = false
                    }
                }
                PmIcon {
                    anchors.centerIn: parent
                    name: "more_vert"
                    size: 18
                    color: menu.open ? PmColors.accent : PmColors.inkMuted
                }
            }
        }

        // The sign-in's state; a tap opens the sign-ins page.
        Item {
            objectName: "sign-in-line-" + card.cardAccountId
            visible: ctl.signInText !== ""
            width: parent.width
            height: visible ? signInRow.implicitHeight : 0
            Accessible.role: Accessible.Button
            Accessible.name: ctl.signInText
            readonly property color tone: ctl.signInUrgency === "ended" ? PmColors.danger
                                        : ctl.signInUrgency === "soon" ? PmColors.warning : PmColors.inkMuted
            Row {
                id: signInRow
                width: parent.width
                spacing: 8
                PmIcon {
                    name: ctl.signInUrgency === "ended" ? "link_off" : "calendar"
                    size: 14
                    color: parent.parent.tone
                }
                PmText {
                    width: parent.width - 22
                    textStyle: PmThemeX.text.bodySmall
                    color: ctl.signInUrgency === "calm" ? PmColors.inkMuted : PmColors.ink
                    text: ctl.signInText
                    wrapMode: Text.Wrap
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: if (AppState.router) AppState.router.go("/accounts/sign-ins")
            }
        }

        // The account needs reconnecting.
        Rectangle {
            objectName: "account-needs-reconnecting"
            visible: ctl.lastError !== ""
            width: parent.width
            height: visible ? errorColumn.implicitHeight + 24 : 0
            radius: PmThemeX.squareCorners ? 0 : 12
            color: PmColors.dangerSoft
            Column {
                id: errorColumn
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 10
                Row {
                    width: parent.width
                    spacing: 8
                    PmIcon {
                        name: "link_off"
                        size: 16
                        color: PmColors.danger
                    }
                    PmText {
                        width: parent.width - 24
                        textStyle: PmThemeX.text.bodySmall
                        text: "Needs reconnecting: " + ctl.lastError
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                    }
                }
                ReconnectButton {
                    accountId: card.cardAccountId
                }
            }
        }

        Repeater {
            model: ctl.quotaMeters
            delegate: QuotaMeter {
                required property var modelData
                objectName: "quota-meter-" + modelData.ruleId
                width: content.width
                used: modelData.used
                limit: modelData.limit
                windowSeconds: modelData.windowSeconds
            }
        }

        Divider {}

        CardToggle {
            objectName: "account-include"
            label: ctl.includeLabel
            value: ctl.includeValue
            actionable: ctl.includeActionable
            onChanged: (value) => ctl.setIncluded(value)
        }
        CardToggle {
            objectName: "account-enabled"
            label: "Enabled"
            value: ctl.accountEnabled
            onChanged: (value) => ctl.setAccountEnabled(value)
        }

        // The network plan.
        Item {
            objectName: "plan-" + card.cardAccountId
            visible: ctl.planShown
            width: parent.width
            height: visible ? Math.max(planText.implicitHeight, 36) : 0

            PmIcon {
                id: planIcon
                anchors.verticalCenter: parent.verticalCenter
                name: "star"
                size: 16
                color: ctl.planId === "free" ? PmColors.inkFaint : PmColors.accent
            }
            Column {
                id: planText
                x: planIcon.width + 10
                width: parent.width - x - 44
                anchors.verticalCenter: parent.verticalCenter
                PmText {
                    width: parent.width
                    text: ctl.planName
                    textStyle: PmThemeX.text.titleSmall
                    elide: Text.ElideRight
                }
                PmText {
                    visible: text !== ""
                    width: parent.width
                    text: ctl.planLine
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.inkMuted
                    wrapMode: Text.Wrap
                }
            }
            PmSpinner {
                visible: ctl.planBusy
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                size: 16
            }
            AnchoredMenuButton {
                id: planMenu
                objectName: "plan-menu-" + card.cardAccountId
                visible: !ctl.planBusy
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 36
                height: 36
                label: "Change plan"
                items: ctl.planItems
                value: ctl.planId
                onSelected: (value) => ctl.choosePlan(value)
                Component.onCompleted: {
                    for (let i = 0; i < children.length; ++i) {
                        if (children[i].objectName === "anchored-menu-chevron")
                            children[i].visible = false
                    }
                }
                PmIcon {
                    anchors.centerIn: parent
                    name: "edit"
                    size: 15
                    color: planMenu.open ? PmColors.accent : PmColors.inkMuted
                }
            }
        }

        Divider {}

        AccountConnectionSection {
            width: parent.width
            accountId: card.cardAccountId
            networkName: ctl.networkName
        }
    }
}
