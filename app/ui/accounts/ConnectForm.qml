import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell
import Pelmora.State
import Pelmora.Accounts

// The connect step of adding an account: the network's form for one tier, and its action.
Item {
    id: form
    property string platformId
    property string tier: "openApi"
    // The connected account whose settings the form changes; empty for a new account.
    property string editingId
    readonly property alias formState: ctl
    signal connected(string accountId)
    signal saved(string accountId)

    objectName: "connectForm"
    implicitHeight: column.implicitHeight

    ConnectFormState {
        id: ctl
        accounts: AppState.accountStore
        operations: AppState.accountOperations
        context: form
        platformId: form.platformId
        tier: form.tier
        editingId: form.editingId
        onConnected: (accountId) => form.connected(accountId)
        onSaved: (accountId) => form.saved(accountId)
    }
    PromptHost {
        source: ctl
        confirm: confirm
    }

    component TextAction: PmText {
        id: action
        signal tapped()
        property color tint: PmColors.inkMuted
        textStyle: PmThemeX.text.labelLarge
        weight: 700
        color: tint
        padding: 8
        Accessible.role: Accessible.Button
        Accessible.name: text
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: action.tapped()
        }
    }

    Column {
        id: column
        width: parent.width
        spacing: 16

        // 1. Header.
        Item {
            width: parent.width
            height: Math.max(tile.height, headerText.implicitHeight)
            PlatformTile {
                id: tile
                platformId: ctl.platformId
                size: 52
                width: 52
                height: 52
            }
            Column {
                id: headerText
                anchors { left: tile.right; leftMargin: 16; right: guide.left; rightMargin: 12 }
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                PmText {
                    objectName: "connect-title"
                    width: parent.width
                    text: ctl.heading
                    textStyle: PmThemeX.text.headlineSmall
                    wrapMode: Text.WordWrap
                }
                Row {
                    spacing: 8
                    TierBadge { tier: ctl.tier; anchors.verticalCenter: parent.verticalCenter }
                    PlatformSiteLink {
                        visible: !ctl.editing
                        anchors.verticalCenter: parent.verticalCenter
                        platformId: ctl.platformId
                        networkName: ctl.networkName
                        homePage: ctl.homePage
                        lead: "No " + ctl.networkName + " account yet?"
                    }
                }
            }
            PillButton {
                id: guide
                objectName: "connect-guide"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                icon: "file_lines"
                label: PmThemeX.isCompact(form.Window.width > 0 ? form.Window.width : form.width) ? "Guide" : "Setup guide"
                onPressed: Guides.show(ctl.platformId)
            }
        }

        // 2. Intro.
        PmCard {
            objectName: "connect-intro"
            visible: ctl.intro !== ""
            width: parent.width
            PmMarkdown {
                width: parent.parent.width - 32
                data: ctl.intro
                selectable: true
            }
        }

        // 3. Redirect address.
        TextAction {
            objectName: "connect-show-redirect"
            visible: ctl.redirectMode === "button"
            text: "Browser sign-in instead? Show the redirect URI"
            tint: PmColors.accent
            onTapped: ctl.showRedirect()
            PmIcon {
                anchors { left: parent.right; verticalCenter: parent.verticalCenter }
                name: "expand_more"
                size: 16
                color: PmColors.accent
            }
        }
        Column {
            objectName: "connect-redirect"
            visible: ctl.redirectMode === "block"
            width: parent.width
            spacing: 8
            PmText {
                text: "Redirect URI"
                textStyle: PmThemeX.text.titleSmall
            }
            PmText {
                width: parent.width
                text: ctl.redirectNote
                textStyle: PmThemeX.text.bodySmall
                color: PmColors.inkMuted
                wrapMode: Text.WordWrap
            }
            PmWell {
                width: parent.width
                Item {
                    width: parent.parent.width - 32
                    height: Math.max(uri.implicitHeight, copyRedirect.implicitHeight)
                    PmText {
                        id: uri
                        objectName: "connect-redirect-uri"
                        anchors { left: parent.left; right: copyRedirect.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                        text: ctl.redirectUri
                        textStyle: PmThemeX.monoStyle(PmColors.ink, 13)
                        wrapMode: Text.WrapAnywhere
                    }
                    TextAction {
                        id: copyRedirect
                        objectName: "connect-copy-redirect"
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        text: "Copy"
                        tint: PmColors.accent
                        onTapped: ctl.copyRedirect()
                    }
                }
            }
        }

        // 4. Fields.
        Repeater {
            model: ctl.fields
            delegate: Column {
                id: fieldBlock
                required property string key
                required property string kind
                required property string label
                required property string hint
                required property string help
                required property bool hidden
                required property bool canReveal
                required property bool keyIcon
                required property bool monospace
                required property string keyboard
                required property int minLines
                required property int maxLines
                required property var choices
                required property string initial
                required property bool checked
                required property string error

                objectName: "connect-field-" + key
                width: column.width
                spacing: 6

                PmText {
                    visible: fieldBlock.kind !== "boolean"
                    text: fieldBlock.label
                    textStyle: PmThemeX.text.labelLarge
                }

                // Select.
                C.ComboBox {
                    objectName: "connect-select-" + fieldBlock.key
                    visible: fieldBlock.kind === "select"
                    width: parent.width
                    model: fieldBlock.choices
                    currentIndex: fieldBlock.choices ? fieldBlock.choices.indexOf(fieldBlock.initial) : -1
                    onActivated: (index) => ctl.setSelect(fieldBlock.key, fieldBlock.choices[index])
                }

                // Switch.
                PmSwitchField {
                    objectName: "connect-switch-" + fieldBlock.key
                    visible: fieldBlock.kind === "boolean"
                    width: parent.width
                    label: fieldBlock.label
                    value: fieldBlock.checked
                    errorText: fieldBlock.error
                    onChanged: (value) => ctl.setSwitch(fieldBlock.key, value)
                }

                // Text input.
                Item {
                    readonly property bool isText: fieldBlock.kind !== "select" && fieldBlock.kind !== "boolean"
                    readonly property bool multi: fieldBlock.kind === "multiline"
                    visible: isText
                    width: parent.width
                    height: isText ? (multi ? area.height : line.implicitHeight) : 0
                    PmIcon {
                        id: keyMark
                        visible: fieldBlock.keyIcon
                        anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                        width: visible ? 18 : 0
                        name: "key"
                        size: 16
                        color: PmColors.inkMuted
                    }
                    C.TextField {
                        id: line
                        objectName: "connect-input-" + fieldBlock.key
                        visible: !parent.multi
                        anchors { left: keyMark.right; leftMargin: keyMark.visible ? 8 : 0; right: eye.left; rightMargin: eye.visible ? 4 : 0 }
                        anchors.verticalCenter: parent.verticalCenter
                        placeholderText: fieldBlock.hint
                        echoMode: fieldBlock.hidden ? TextInput.Password : TextInput.Normal
                        color: PmColors.ink
                        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                            | (fieldBlock.keyboard === "url" ? Qt.ImhUrlCharactersOnly
                               : fieldBlock.keyboard === "number" ? Qt.ImhFormattedNumbersOnly : Qt.ImhNone)
                        Component.onCompleted: {
                            text = fieldBlock.initial
                            if (fieldBlock.monospace) {
                                font.family = PmThemeX.mono.family
                                font.pixelSize = 14
                            }
                        }
                        onTextEdited: ctl.setText(fieldBlock.key, text)
                    }
                    C.TextArea {
                        id: area
                        objectName: "connect-area-" + fieldBlock.key
                        visible: parent.multi
                        anchors { left: keyMark.right; leftMargin: keyMark.visible ? 8 : 0; right: parent.right }
                        readonly property real lineHeight: fontMetrics.lineSpacing
                        height: Math.min(Math.max(implicitHeight, lineHeight * fieldBlock.minLines + topPadding + bottomPadding),
                                         lineHeight * fieldBlock.maxLines + topPadding + bottomPadding)
                        placeholderText: fieldBlock.hint
                        wrapMode: TextEdit.Wrap
                        color: PmColors.ink
                        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                        Component.onCompleted: {
                            text = fieldBlock.initial
                            if (fieldBlock.monospace) {
                                font.family = PmThemeX.mono.family
                                font.pixelSize = 14
                            }
                        }
                        onTextChanged: if (activeFocus) ctl.setText(fieldBlock.key, text)
                        FontMetrics { id: fontMetrics; font: area.font }
                    }
                    ToolButton {
                        id: eye
                        objectName: "connect-eye-" + fieldBlock.key
                        visible: fieldBlock.canReveal
                        width: visible ? 36 : 0
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        icon: fieldBlock.hidden ? "visibility" : "lock"
                        tooltip: fieldBlock.hidden ? "Show" : "Hide"
                        onTapped: ctl.toggleReveal(fieldBlock.key)
                    }
                }
                PmText {
                    objectName: "connect-error-" + fieldBlock.key
                    visible: fieldBlock.kind !== "boolean" && fieldBlock.error !== ""
                    width: parent.width
                    text: fieldBlock.error
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.danger
                    wrapMode: Text.WordWrap
                    maximumLineCount: 8
                    elide: Text.ElideRight
                }
                PmMarkdown {
                    visible: fieldBlock.help !== ""
                    width: parent.width
                    data: fieldBlock.help
                    small: true
                    selectable: true
                }
            }
        }

        // 5. Plan note.
        Row {
            objectName: "connect-plan-detected"
            visible: ctl.planNote !== ""
            width: parent.width
            spacing: 8
            PmIcon { name: "bolt"; size: 16; color: PmColors.inkMuted }
            PmText {
                width: parent.width - 24
                text: ctl.planNote
                textStyle: PmThemeX.text.bodySmall
                color: PmColors.inkMuted
                wrapMode: Text.WordWrap
            }
        }

        // 6. Form error.
        Rectangle {
            objectName: "connect-form-error"
            visible: ctl.formError !== ""
            width: parent.width
            height: visible ? errorRow.implicitHeight + 24 : 0
            radius: PmThemeX.squareCorners ? 0 : 10
            color: PmColors.dangerSoft
            border.color: Qt.rgba(PmColors.danger.r, PmColors.danger.g, PmColors.danger.b, 0.35)
            Row {
                id: errorRow
                anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
                spacing: 10
                PmIcon { name: "error"; size: 18; color: PmColors.danger }
                TextEdit {
                    objectName: "connect-form-error-text"
                    width: parent.width - 18 - 10 - copyDetails.width - 10
                    text: ctl.formError
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    color: PmColors.danger
                    font.pixelSize: 13
                }
                TextAction {
                    id: copyDetails
                    objectName: "connect-copy-details"
                    text: "Copy details"
                    tint: PmColors.danger
                    onTapped: ctl.copyFormError()
                }
            }
        }

        // 7. Action row.
        Row {
            anchors.right: parent.right
            spacing: 12
            PmSpinner {
                visible: ctl.status !== ""
                size: 16
                anchors.verticalCenter: parent.verticalCenter
            }
            PmText {
                objectName: "connect-status"
                visible: ctl.status !== ""
                text: ctl.status
                color: PmColors.inkMuted
                anchors.verticalCenter: parent.verticalCenter
            }
            C.Button {
                objectName: "connect-cancel"
                visible: ctl.canCancel
                flat: true
                text: "Cancel"
                anchors.verticalCenter: parent.verticalCenter
                onClicked: ctl.cancelSignIn()
            }
            PrimaryAction {
                objectName: "connect-action"
                label: ctl.actionLabel
                icon: ctl.actionIcon
                busy: ctl.busy
                actionable: !ctl.busy
                onTapped: ctl.connectAccount()
            }
        }
    }

    ShellDialog {
        id: confirm
        objectName: "connectReplaceDialog"
        router: AppState.router
        readonly property var payload: prompt ? prompt.payload : ({})

        PmText {
            width: parent.width
            text: confirm.payload.title || ""
            textStyle: PmThemeX.text.titleLarge
            wrapMode: Text.WordWrap
        }
        PmText {
            width: parent.width
            text: confirm.payload.message || ""
            color: PmColors.inkMuted
            wrapMode: Text.WordWrap
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            TextAction {
                objectName: "connectReplaceCancel"
                anchors.verticalCenter: parent.verticalCenter
                text: "Cancel"
                onTapped: confirm.close()
            }
            PrimaryAction {
                objectName: "connectReplaceOk"
                label: confirm.payload.confirmLabel || "OK"
                compact: true
                onTapped: confirm.respond(true)
            }
        }
    }
}
