import QtQuick
import Pelmora.State
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Accounts

// The unfolded connection panel of one account; every fact and its colour comes from its state.
Item {
    id: details
    property string accountId
    readonly property alias state_: conn

    objectName: "connectionDetails"
    implicitHeight: content.implicitHeight + 8

    AccountConnectionState {
        id: conn
        accounts: AppState.accountStore
        settings: AppState.settings
        operations: AppState.accountOperations
        accountId: details.accountId
        context: details
    }

    Column {
        id: content
        width: parent.width
        y: 8
        spacing: 12

        PmText {
            objectName: "connectionFailure"
            visible: conn.failed
            width: parent.width
            wrapMode: Text.WordWrap
            textStyle: PmThemeX.text.bodySmall
            color: PmColors.danger
            text: "Could not read this account's keys on this device."
        }
        PmSpinner {
            objectName: "connectionLoading"
            visible: conn.exists && !conn.ready && !conn.failed
            size: 16
        }

        PmWell {
            objectName: "connectionPanel"
            visible: conn.ready
            width: parent.width
            padding: 14
            cornerRadius: 12

            Column {
                width: details.width - 28
                spacing: 10

                Repeater {
                    model: conn.rows
                    delegate: Column {
                        required property string key
                        required property string label
                        required property string value
                        required property bool withheld
                        required property string tone
                        objectName: "row-" + key
                        width: parent ? parent.width : 0
                        spacing: 2
                        PmText {
                            text: label
                            textStyle: PmThemeX.text.labelSmall
                            spacing: 0.2
                            color: PmColors.inkMuted
                        }
                        TextEdit {
                            objectName: "value"
                            width: parent.width
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            text: value
                            font.family: PmThemeX.text.bodySmall.family
                            font.pixelSize: PmThemeX.text.bodySmall.size * PmThemeX.textFactor
                            font.italic: withheld
                            color: tone === "danger" ? PmColors.danger
                                 : tone === "warning" ? PmColors.warning
                                 : tone === "muted" ? PmColors.inkMuted : PmColors.ink
                            selectionColor: PmColors.accentSoft
                        }
                    }
                }

                // Keys on this device.
                Column {
                    objectName: "row-keys"
                    width: parent.width
                    spacing: 4
                    PmText {
                        text: "Keys on this device"
                        textStyle: PmThemeX.text.labelSmall
                        spacing: 0.2
                        color: PmColors.inkMuted
                    }
                    PmText {
                        objectName: "noKeys"
                        visible: conn.noKeysText !== ""
                        width: parent.width
                        wrapMode: Text.WordWrap
                        textStyle: PmThemeX.text.bodySmall
                        lineHeight: 1.35
                        color: conn.noKeysWarning ? PmColors.warning : PmColors.ink
                        text: conn.noKeysText
                    }
                    Repeater {
                        model: conn.keyLines
                        delegate: Row {
                            required property string label
                            required property string value
                            spacing: 6
                            PmIcon { name: "key"; size: 14; color: PmColors.inkMuted; anchors.verticalCenter: parent.verticalCenter }
                            PmText {
                                textStyle: PmThemeX.text.bodySmall
                                text: label + ": " + value
                            }
                        }
                    }
                    StatusPill {
                        objectName: "travelPill"
                        visible: conn.pillText !== ""
                        label: conn.pillText
                        tone: conn.pillTone
                        icon: conn.pillIcon
                        small: true
                    }
                    PmText {
                        objectName: "travelExplanation"
                        visible: conn.travelExplanation !== ""
                        width: parent.width
                        wrapMode: Text.WordWrap
                        textStyle: PmThemeX.text.bodySmall
                        color: PmColors.inkMuted
                        text: conn.travelExplanation
                    }
                    PmText {
                        objectName: "oneDeviceWarning"
                        visible: conn.oneDeviceWarning !== ""
                        width: parent.width
                        wrapMode: Text.WordWrap
                        textStyle: PmThemeX.text.bodySmall
                        color: PmColors.warning
                        text: conn.oneDeviceWarning
                    }
                }

                Column {
                    objectName: "row-connected"
                    width: parent.width
                    spacing: 2
                    PmText {
                        text: "Connected"
                        textStyle: PmThemeX.text.labelSmall
                        spacing: 0.2
                        color: PmColors.inkMuted
                    }
                    PmText {
                        textStyle: PmThemeX.text.bodySmall
                        lineHeight: 1.35
                        text: conn.connected
                    }
                }
            }
        }

        PillButton {
            objectName: "copySetup"
            visible: conn.ready
            label: "Copy setup"
            icon: "copy"
            onPressed: conn.copySetup()
        }
    }
}
