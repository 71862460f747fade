import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell

// The shell's dialogs, one per kind of prompt.
Item {
    id: dialogs
    property var router: null
    property bool compact: false

    function show(prompt) { host.show(prompt) }

    // Each dialog is made when its question is first asked.
    PromptHost {
        id: host
        paste: pasteLoader
        syncOffer: syncOfferLoader
        updateCheck: updateCheckLoader
        unseenResults: unseenLoader
    }

    component TextAction: PmText {
        id: action
        signal tapped()
        property bool enabledAction: true
        textStyle: PmThemeX.text.labelLarge
        weight: 700
        color: enabledAction ? PmColors.inkMuted : PmColors.inkFaint
        padding: 8
        Accessible.role: Accessible.Button
        // The keyboard reaches it with Tab and presses it with Space or Enter.
        activeFocusOnTab: action.enabledAction
        Keys.onPressed: (event) => {
            if (!PmKeys.activates(event.key, event.modifiers))
                return
            event.accepted = true
            if (action.enabledAction)
                action.tapped()
        }
        PmFocusRing { shown: action.activeFocus; cornerRadius: PmThemeX.radiusSmall }
        Accessible.name: text
        MouseArea {
            anchors.fill: parent
            enabled: action.enabledAction
            cursorShape: Qt.PointingHandCursor
            onClicked: action.tapped()
        }
    }

    // "Finish signing in": the person pastes the address the browser landed on.
    Loader {
        id: pasteLoader
        active: false
        sourceComponent: Component {
            ShellDialog {
                id: paste
                objectName: "pasteCodeDialog"
                router: dialogs.router
                maximumWidth: 480
                dismissibleOutside: false
                keepsOpen: SheetRules.holdsTyping([""], [field.text])
                readonly property string address: prompt ? String(prompt.payload) : ""
                onOpened: field.text = ""

                PmText {
                    width: parent.width
                    text: "Finish signing in"
                    textStyle: PmThemeX.text.titleLarge
                }
                PmText {
                    width: parent.width
                    text: "Your browser opened the sign-in page. After you approve, it lands on an address starting with:"
                    color: PmColors.inkMuted
                    wrapMode: Text.WordWrap
                }
                PmWell {
                    width: parent.width
                    TextEdit {
                        objectName: "pasteRedirect"
                        width: parent.width
                        text: paste.address
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.WrapAnywhere
                        color: PmColors.ink
                        font.family: PmThemeX.mono.family
                        font.pixelSize: PmThemeX.mono.size
                    }
                }
                PmText {
                    width: parent.width
                    text: "That page may say it cannot be reached. That is expected. Copy the whole address from the address bar and paste it below."
                    color: PmColors.inkMuted
                    wrapMode: Text.WordWrap
                }
                Item {
                    width: parent.width
                    height: field.implicitHeight
                    C.TextArea {
                        id: field
                        objectName: "pasteField"
                        anchors { left: parent.left; right: pasteButton.left; rightMargin: 6 }
                        placeholderText: PasteCode.hintOf(paste.address)
                        wrapMode: TextEdit.WrapAnywhere
                        font.family: PmThemeX.mono.family
                        font.pixelSize: PmThemeX.mono.size
                        implicitHeight: Math.min(Math.max(contentHeight + topPadding + bottomPadding, 2 * 20 + topPadding + bottomPadding),
                                                 4 * 20 + topPadding + bottomPadding)
                    }
                    ToolButton {
                        id: pasteButton
                        objectName: "pasteButton"
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        icon: "paste"
                        tooltip: "Paste"
                        onTapped: field.text = PasteCode.pasteInto(field.text)
                    }
                }
                Row {
                    anchors.right: parent.right
                    spacing: 8
                    TextAction {
                        objectName: "pasteCancel"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Cancel"
                        onTapped: paste.close()
                    }
                    PrimaryAction {
                        objectName: "pasteContinue"
                        label: "Continue"
                        compact: true
                        actionable: PasteCode.canContinue(field.text)
                        onTapped: if (actionable) paste.respond(PasteCode.answerOf(field.text))
                    }
                }
            }
        }
    }

    // The first-start question about another device: the storage the other devices sync through, a
    // transfer file, or none.
    Loader {
        id: syncOfferLoader
        active: false
        sourceComponent: Component {
            ShellDialog {
                id: syncOffer
                objectName: "syncOfferDialog"
                router: dialogs.router
                maximumWidth: 520
                sheet: dialogs.compact

                PmIcon {
                    name: "devices"
                    size: 32
                    color: PmColors.accent
                }
                PmText {
                    width: parent.width
                    text: "Do you already use PELMORA on another device?"
                    textStyle: PmThemeX.text.titleLarge
                    wrapMode: Text.WordWrap
                }
                PmText {
                    objectName: "syncOfferText"
                    width: parent.width
                    text: "Join your sync and this device gets the same accounts, keys, posts and settings. Pick where your other devices keep the sync file."
                    color: PmColors.inkMuted
                    wrapMode: Text.WordWrap
                }
                Repeater {
                    model: [
                        { choice: "googleDrive", icon: "cloud", title: "Google Drive, directly", text: "PELMORA signs in to Google Drive with your own Google Cloud key." },
                        { choice: "folder", icon: "archive", title: "A folder your cloud app syncs", text: "The sync file in a folder that OneDrive, Dropbox, iCloud Drive, Syncthing or another app keeps in sync." },
                        { choice: "webdav", icon: "globe", title: "WebDAV", text: "Nextcloud, Koofr, pCloud, a NAS and more." },
                        { choice: "s3", icon: "hub", title: "S3-compatible storage", text: "A bucket at Cloudflare R2, Backblaze B2, Wasabi and more." },
                        { choice: "transferFile", icon: "file_lines", title: "A transfer file", text: "The encrypted file you exported with Move to another device, without sync." }
                    ].filter(c => SyncSetupRequest.offers(c.choice))
                    delegate: PmCard {
                        id: choiceCard
                        required property var modelData
                        objectName: "syncOffer-" + modelData.choice
                        width: parent.width
                        tappable: true
                        showCheck: false
                        accessibleName: modelData.title
                        onTapped: syncOffer.respond(choiceCard.modelData.choice)
                        Row {
                            width: choiceCard.width - 2 * choiceCard.padding
                            spacing: 12
                            PmIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: choiceCard.modelData.icon
                                size: 22
                                color: PmColors.accent
                            }
                            Column {
                                width: parent.width - 22 - 24 - 24
                                anchors.verticalCenter: parent.verticalCenter
                                PmText {
                                    width: parent.width
                                    text: choiceCard.modelData.title
                                    textStyle: PmThemeX.text.titleSmall
                                    wrapMode: Text.WordWrap
                                }
                                PmText {
                                    width: parent.width
                                    text: choiceCard.modelData.text
                                    textStyle: PmThemeX.text.bodySmall
                                    color: PmColors.inkMuted
                                    wrapMode: Text.WordWrap
                                }
                            }
                            PmIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "chevron_right"
                                size: 24
                                color: PmColors.inkMuted
                            }
                        }
                    }
                }
                PmText {
                    width: parent.width
                    text: "You can join later in Settings > Sync."
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.inkMuted
                    wrapMode: Text.WordWrap
                }
                pinned: TextAction {
                    objectName: "syncOfferNewUser"
                    anchors.right: parent.right
                    text: "No, I'm new to PELMORA"
                    onTapped: syncOffer.respond("newUser")
                }
            }
        }
    }

    Loader {
        id: updateCheckLoader
        active: false
        sourceComponent: Component {
            ShellDialog {
                id: updateCheck
                objectName: "updateCheckDialog"
                router: dialogs.router
                maximumWidth: 480

                PmIcon {
                    name: "download"
                    size: 32
                    color: PmColors.accent
                }
                PmText {
                    width: parent.width
                    text: "Check for updates?"
                    textStyle: PmThemeX.text.titleLarge
                }
                PmText {
                    objectName: "updateCheckText"
                    width: parent.width
                    text: updateCheck.prompt && updateCheck.prompt.payload ? updateCheck.prompt.payload.paragraphs.join("\n\n") : ""
                    textStyle: PmThemeX.text.bodyMedium
                    color: PmColors.inkMuted
                    wrapMode: Text.WordWrap
                }
                Row {
                    anchors.right: parent.right
                    spacing: 8
                    TextAction {
                        objectName: "updateCheckDecline"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Don't check"
                        onTapped: updateCheck.respond(false)
                    }
                    PrimaryAction {
                        objectName: "updateCheckAccept"
                        label: "Check once a day"
                        compact: true
                        onTapped: updateCheck.respond(true)
                    }
                }
            }
        }
    }

    // "While you were away": results that came while the application was not in front, newest first.
    Loader {
        id: unseenLoader
        active: false
        sourceComponent: Component {
            ShellDialog {
                id: unseen
                objectName: "unseenResultsDialog"
                router: dialogs.router
                maximumWidth: 468

                PmText {
                    width: parent.width
                    text: "While you were away"
                    textStyle: PmThemeX.text.titleLarge
                }
                Repeater {
                    model: unseen.prompt ? unseen.prompt.payload.entries : []
                    Column {
                        required property var modelData
                        width: Math.min(420, unseen.availableWidth)
                        bottomPadding: 12
                        PmText { width: parent.width; text: modelData.title; textStyle: PmThemeX.text.titleSmall; wrapMode: Text.WordWrap }
                        Repeater {
                            model: modelData.lines
                            PmText { required property var modelData; width: parent.width; text: modelData; textStyle: PmThemeX.text.bodySmall; wrapMode: Text.WordWrap }
                        }
                    }
                }
                PmText {
                    objectName: "unseenResultsNote"
                    width: Math.min(420, unseen.availableWidth)
                    visible: text !== ""
                    bottomPadding: 12
                    text: unseen.prompt ? unseen.prompt.payload.note : ""
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.inkMuted
                    wrapMode: Text.WordWrap
                }
                Row {
                    anchors.right: parent.right
                    spacing: 8
                    TextAction {
                        objectName: "unseenResultsClose"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Close"
                        onTapped: unseen.respond(false)
                    }
                    PrimaryAction {
                        objectName: "unseenResultsSeeActivity"
                        visible: unseen.prompt ? unseen.prompt.payload.seeActivity : false
                        label: "See Activity"
                        compact: true
                        onTapped: unseen.respond(true)
                    }
                }
            }
        }
    }
}
