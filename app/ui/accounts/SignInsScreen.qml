import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Accounts
import Pelmora.Shell
import Pelmora.State

// Every connected account with when its sign-in ends, grouped by what the person has to do about it.
Item {
    id: page
    property string location
    property var parameters: ({})
    property string title
    property bool nested: false
    readonly property bool compact: PmThemeX.isCompact(Window.width > 0 ? Window.width : width)

    objectName: "SignInsScreen"

    SignInsScreenState {
        id: ctl
        accounts: AppState.accountStore
        signIn: AppState.signIn
        router: AppState.router
        reconnecting: AppState.reconnecting
        operations: AppState.accountOperations
        context: page
    }

    // Once the page is up, outside the demo: ask the networks that can tell.
    Component.onCompleted: Qt.callLater(ctl.refreshSignIns)

    component TextAction: Rectangle {
        id: textAction
        property string label
        property string icon
        property color ink: PmColors.ink
        signal pressed()

        implicitHeight: page.compact ? 48 : 36
        implicitWidth: Math.max(48, textRow.implicitWidth + 20)
        radius: PmThemeX.squareCorners ? 0 : height / 2
        color: textMouse.containsMouse ? PmColors.hover : "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: label
        Accessible.onPressAction: textAction.pressed()

        Row {
            id: textRow
            anchors.centerIn: parent
            spacing: textAction.icon !== "" ? 8 : 0
            PmIcon {
                visible: textAction.icon !== ""
                name: textAction.icon
                size: 17
                color: textAction.ink
                anchors.verticalCenter: parent.verticalCenter
            }
            PmText {
                textStyle: PmThemeX.text.labelLarge
                text: textAction.label
                color: textAction.ink
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        MouseArea {
            id: textMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: textAction.pressed()
        }
    }

    component RowActions: Flow {
        id: actions
        property var row
        spacing: 8

        Item {
            visible: actions.row.busy
            width: 48
            height: 48
            PmSpinner {
                anchors.centerIn: parent
                size: 18
            }
        }
        PrimaryAction {
            objectName: "sign-in-reconnect-" + actions.row.accountId
            visible: !actions.row.busy && actions.row.canReconnect && actions.row.reconnectFilled
            label: "Reconnect"
            compact: true
            height: page.compact ? 48 : 36
            width: Math.max(48, implicitWidth)
            onTapped: ctl.reconnect(actions.row.accountId)
        }
        PillButton {
            objectName: "sign-in-reconnect-outlined-" + actions.row.accountId
            visible: !actions.row.busy && actions.row.canReconnect && !actions.row.reconnectFilled
            label: "Reconnect"
            height: page.compact ? 48 : 36
            width: Math.max(48, implicitWidth)
            onPressed: ctl.reconnect(actions.row.accountId)
        }
        PillButton {
            objectName: "sign-in-renew-" + actions.row.accountId
            visible: !actions.row.busy && actions.row.canRenew
            label: "Renew now"
            height: page.compact ? 48 : 36
            width: Math.max(48, implicitWidth)
            onPressed: ctl.renew(actions.row.accountId)
        }
        TextAction {
            objectName: "sign-in-check-" + actions.row.accountId
            visible: !actions.row.busy && actions.row.canCheck
            label: "Check now"
            onPressed: ctl.check(actions.row.accountId)
        }
    }

    component SignInRowView: Item {
        id: rowView
        required property var row
        readonly property bool narrow: width < 620
        readonly property color endInk: row.endTone === "danger" ? PmColors.danger
                                      : row.endTone === "muted" ? PmColors.inkMuted : PmColors.ink

        objectName: "sign-in-row-" + row.accountId
        implicitHeight: (narrow ? stacked.implicitHeight : wide.implicitHeight) + 32

        Component {
            id: identity
            Row {
                spacing: 12
                AccountAvatar {
                    size: 36
                    platformId: rowView.row.platformId
                    displayName: rowView.row.displayName
                    pictureUrl: rowView.row.avatarUrl
                    dimmed: !rowView.row.accountEnabled
                }
                Column {
                    width: parent.width - 48
                    anchors.verticalCenter: parent.verticalCenter
                    PmText {
                        width: parent.width
                        text: rowView.row.displayName
                        textStyle: PmThemeX.text.titleSmall
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    PmText {
                        width: parent.width
                        text: rowView.row.identityLine
                        textStyle: PmThemeX.text.bodySmall
                        color: PmColors.inkFaint
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }
        }
        Component {
            id: endLine
            Column {
                spacing: 6
                PmText {
                    objectName: "sign-in-end-" + rowView.row.accountId
                    width: parent.width
                    text: rowView.row.endLine
                    textStyle: PmThemeX.text.titleSmall
                    color: rowView.endInk
                    wrapMode: Text.Wrap
                }
                Flow {
                    width: parent.width
                    spacing: 6
                    Repeater {
                        model: rowView.row.pills
                        delegate: StatusPill {
                            required property var modelData
                            label: modelData.label
                            tone: modelData.tone
                            icon: modelData.icon
                            small: true
                        }
                    }
                }
            }
        }
        Component {
            id: details
            Column {
                spacing: 4
                PmText {
                    width: parent.width
                    text: rowView.row.sentence
                    textStyle: PmThemeX.text.bodySmall
                    lineHeight: 1.35
                    wrapMode: Text.Wrap
                }
                PmText {
                    visible: rowView.row.detailsLine !== ""
                    width: parent.width
                    text: rowView.row.detailsLine
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.inkMuted
                    wrapMode: Text.Wrap
                }
            }
        }

        Column {
            id: stacked
            visible: rowView.narrow
            x: 16
            y: 16
            width: rowView.width - 32
            spacing: 12
            Loader { width: parent.width; active: rowView.narrow; sourceComponent: identity }
            Loader { width: parent.width; active: rowView.narrow; sourceComponent: endLine }
            Loader { width: parent.width; active: rowView.narrow; sourceComponent: details }
            RowActions {
                visible: rowView.row.actionsShown
                width: parent.width
                row: rowView.row
            }
        }

        Column {
            id: wide
            visible: !rowView.narrow
            x: 16
            y: 16
            width: rowView.width - 32
            spacing: 12
            readonly property real column: (width - 32) / 3
            Row {
                spacing: 16
                Loader { width: wide.column; active: !rowView.narrow; sourceComponent: identity }
                Loader { width: wide.column; active: !rowView.narrow; sourceComponent: endLine }
                Item {
                    width: wide.column
                    height: wideActions.visible ? wideActions.implicitHeight : 1
                    RowActions {
                        id: wideActions
                        visible: rowView.row.actionsShown
                        width: parent.width
                        row: rowView.row
                    }
                }
            }
            Loader {
                x: 48
                width: Math.min(wide.width - 48, 680)
                active: !rowView.narrow
                sourceComponent: details
            }
        }
    }

    PageBody {
        id: body
        anchors.fill: parent
        maxContentWidth: 980
        bottomPadding: 48

        Item {
            width: parent.width
            height: back.height
            TextAction {
                id: back
                objectName: "sign-ins-back"
                label: "Accounts"
                icon: "arrow_back"
                onPressed: ctl.goAccounts()
            }
        }

        PageHeader {
            objectName: "sign-ins-header"
            width: parent.width
            title: "Sign-ins"
            subtitle: ctl.subtitle
        }

        Item { width: 1; height: 24 }

        EmptyState {
            objectName: "sign-ins-empty"
            visible: !ctl.hasAccounts
            width: parent.width
            compact: true
            title: "Nothing connected yet"
            body: "Each account you connect shows here with its end date."
            icon: "key"
            TextAction {
                objectName: "sign-ins-add"
                label: "Add an account"
                icon: "add"
                onPressed: ctl.addAccount()
            }
        }

        Column {
            objectName: "sign-ins-groups"
            visible: ctl.hasAccounts
            width: parent.width
            spacing: 32

            Repeater {
                model: ctl.groups
                delegate: Column {
                    id: groupView
                    required property string group
                    required property string title
                    required property string description
                    required property var rows
                    objectName: "sign-ins-group-" + groupView.group
                    width: parent ? parent.width : 0
                    spacing: 16

                    SectionHeader {
                        width: parent.width
                        title: groupView.title
                        description: groupView.description
                    }
                    PmCard {
                        width: parent.width
                        padding: 0
                        Column {
                            width: parent.width
                            Repeater {
                                model: groupView.rows
                                delegate: Column {
                                    required property int index
                                    required property var model
                                    width: parent ? parent.width : 0
                                    Rectangle {
                                        visible: index > 0
                                        width: parent.width
                                        height: 1
                                        color: PmColors.divider
                                    }
                                    SignInRowView {
                                        width: parent.width
                                        row: model
                                    }
                                }
                            }
                        }
                    }
                }
            }

            TextAction {
                anchors.left: parent.left
                objectName: "sign-ins-guide"
                label: "How long each network keeps you signed in"
                icon: "file_lines"
                onPressed: Guides.show("sign-in-lifetimes", "sign-in-lifetimes.md")
            }
        }
    }
}
