import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// Offers to download the catalog font a caption wants and this device lacks; takes no room otherwise.
// The model decides whether it shows, what it reads and what a press does; this lays it out and asks.
Item {
    id: button
    property alias fonts: download.fonts
    property alias settings: download.settings
    /// The missing font's map.
    property alias font: download.font
    /// Where the outcome's toast shows.
    property Item toastHost: button
    readonly property MissingFontDownloadModel model: MissingFontDownloadModel { id: download }

    visible: download.shown
    width: parent ? parent.width : implicitWidth
    implicitHeight: download.shown ? pill.height + 4 : 0
    height: implicitHeight

    Connections {
        target: download
        function onToastRequested(text, icon) { PmToasts.show(button.toastHost, text, icon === "error" ? "error" : icon === "check" ? "check" : "info") }
        function onConsentAsked(text) { consent.body = text; consent.open() }
        function onLargeDownloadAsked(title, text) { large.title = title; large.body = text; large.open() }
    }

    PillButton {
        id: pill
        objectName: "missing-font-download"
        y: 4
        width: Math.min(implicitWidth, button.width)
        clip: true
        icon: "download"
        label: download.label
        enabled: !download.busy
        opacity: enabled ? 1 : 0.5
        onPressed: download.press()
    }

    C.Dialog {
        id: consent
        width: Math.min(520, parent ? parent.width - 48 : 520)
        property string body
        parent: C.Overlay.overlay
        anchors.centerIn: parent
        title: "Find more fonts?"
        modal: true
        contentItem: C.ScrollView {
            implicitWidth: 420
            implicitHeight: Math.min(320, consentText.implicitHeight)
            PmText { id: consentText; width: 420; text: consent.body; wrapMode: Text.WordWrap }
        }
        footer: C.DialogButtonBox {
            C.Button { text: "Not now"; C.DialogButtonBox.buttonRole: C.DialogButtonBox.RejectRole }
            C.Button { text: "Allow"; highlighted: true; C.DialogButtonBox.buttonRole: C.DialogButtonBox.AcceptRole }
        }
        onAccepted: download.answerConsent(true)
        onRejected: download.answerConsent(false)
    }
    C.Dialog {
        id: large
        width: Math.min(520, parent ? parent.width - 48 : 520)
        property string body
        parent: C.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        contentItem: PmText { text: large.body; wrapMode: Text.WordWrap; elide: Text.ElideNone }
        footer: C.DialogButtonBox {
            C.Button { text: "Cancel"; C.DialogButtonBox.buttonRole: C.DialogButtonBox.RejectRole }
            C.Button { text: "Download"; highlighted: true; C.DialogButtonBox.buttonRole: C.DialogButtonBox.AcceptRole }
        }
        onAccepted: download.answerLarge(true)
        onRejected: download.answerLarge(false)
    }
}
