import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Accounts
import Pelmora.State

// The Accounts section: every connected account as a card, grouped by how it reaches its network.
Item {
    id: page
    property string location
    property var parameters: ({})
    property string title
    property bool nested: false
    readonly property bool compact: PmThemeX.isCompact(Window.width > 0 ? Window.width : width)

    objectName: "AccountsScreen"

    AccountsScreenState {
        id: ctl
        accounts: AppState.accountStore
        router: AppState.router
        operations: AppState.accountOperations
        onDemoAsked: AppState.setDemo(true)
    }

    PageBody {
        id: body
        anchors.fill: parent
        maxContentWidth: 1240

        PageHeader {
            objectName: "accounts-header"
            width: parent.width
            eyebrow: "Accounts"
            title: "Your networks"
            subtitle: ctl.subtitle

            PillButton {
                objectName: "accounts-sign-ins"
                visible: ctl.hasAccounts
                label: "Sign-ins"
                icon: "calendar"
                onPressed: ctl.reviewSignIns()
            }
            CopyAllSetupsButton {
                visible: ctl.hasAccounts
            }
            PrimaryAction {
                objectName: "accounts-add"
                label: "Add account"
                icon: "add"
                compact: true
                onTapped: ctl.addAccount()
            }
        }

        Item { width: 1; height: 24 }

        Item {
            objectName: "accounts-loading"
            visible: ctl.body === "progress"
            width: parent.width
            height: visible ? 120 : 0
            PmSpinner {
                anchors.centerIn: parent
                size: 28
            }
        }

        Column {
            objectName: "accounts-welcome"
            visible: ctl.body === "welcome"
            width: parent.width
            spacing: 24

            PmCard {
                width: Math.min(parent.width, 720)
                anchors.horizontalCenter: parent.horizontalCenter
                padding: 32

                Column {
                    id: welcomeColumn
                    width: parent.width
                    spacing: 14

                    PelmoraMark {
                        size: 64
                        anchors.horizontalCenter: parent.horizontalCenter
                    }
                    PmText {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        textStyle: PmThemeX.text.headlineSmall
                        text: "Connect your first network"
                        wrapMode: Text.Wrap
                    }
                    PmText {
                        width: Math.min(parent.width, 560)
                        anchors.horizontalCenter: parent.horizontalCenter
                        horizontalAlignment: Text.AlignHCenter
                        color: PmColors.inkMuted
                        wrapMode: Text.Wrap
                        text: "PELMORA posts three ways, so every platform works, even the ones that only allow business accounts or charge for their API. No PELMORA account, no server, nothing leaves your device except your posts."
                    }
                    Flow {
                        width: Math.min(parent.width, implicitWidth)
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 12
                        PrimaryAction {
                            objectName: "accounts-welcome-add"
                            label: "Add an account"
                            icon: "add"
                            compact: true
                            onTapped: ctl.addAccount()
                        }
                        PillButton {
                            objectName: "accounts-explore-demo"
                            visible: ctl.demoOffered
                            label: "Explore the demo workspace"
                            icon: "science"
                            onPressed: ctl.exploreDemo()
                        }
                    }
                }
            }
            TierExplainer {
                width: parent.width
            }
        }

        Column {
            objectName: "accounts-sections"
            visible: ctl.body === "sections"
            width: parent.width
            spacing: 32

            Repeater {
                model: ctl.sections
                delegate: Column {
                    id: section
                    required property string tier
                    required property string title
                    required property string description
                    required property var accounts
                    objectName: "accounts-section-" + tier
                    width: parent ? parent.width : 0
                    spacing: 16

                    SectionHeader {
                        width: parent.width
                        title: section.title
                        description: section.description
                    }
                    ResponsiveGrid {
                        width: parent.width
                        minTileWidth: 320
                        spacing: 16
                        maxColumns: 3
                        Repeater {
                            model: section.accounts
                            delegate: AccountCard {
                                required property string accountId
                                cardAccountId: accountId
                                dialogs: accountDialogs
                            }
                        }
                    }
                }
            }

            Column {
                width: parent.width
                spacing: 16
                SectionHeader {
                    width: parent.width
                    title: "How PELMORA reaches each network"
                    description: "Every account uses one of these. You can connect the same platform more than one way."
                }
                TierExplainer {
                    width: parent.width
                }
            }
        }
    }

    AccountsDialogs {
        id: accountDialogs
        anchors.fill: parent
        router: AppState.router
        compact: page.compact
    }
}
