import QtQuick
import Pelmora.Theme

// The brand mark beside the product name and the tagline, at a given height.
Row {
    id: wordmark
    property real size: 40
    // On the navigation chrome the words take the chrome's inks.
    property bool onChrome: false

    spacing: 0.36 * size

    PelmoraMark {
        size: wordmark.size
        anchors.verticalCenter: parent.verticalCenter
    }
    Column {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0.12 * wordmark.size

        Text {
            textFormat: Text.PlainText
            objectName: "wordmark-name"
            text: "PELMORA"
            font.family: "Bricolage"
            font.pixelSize: Math.max(1, Math.round(0.62 * wordmark.size))
            font.weight: 800
            font.letterSpacing: 0.035 * wordmark.size
            lineHeight: 1.0
            maximumLineCount: 1
            elide: Text.ElideNone
            color: wordmark.onChrome ? PmColors.chromeInk : PmColors.ink
        }
        Text {
            textFormat: Text.PlainText
            objectName: "wordmark-tagline"
            text: "One message, every platform"
            font.family: "Inter"
            font.pixelSize: Math.max(1, Math.round(0.34 * wordmark.size))
            font.weight: 500
            lineHeight: 1.0
            maximumLineCount: 1
            elide: Text.ElideRight
            color: wordmark.onChrome ? PmColors.chromeInkMuted : PmColors.inkFaint
        }
    }
}
