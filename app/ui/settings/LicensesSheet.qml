import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets

// The licence notices registered with the application, each under the names of what it covers.
PmSheet {
    id: sheet
    objectName: "licenses-sheet"
    contentName: "LicensesSheet"
    title: "Licenses"
    maximumWidth: 640 + 48
    closeButton: true
    scrollBar: true
    /// {title, text} of each notice.
    property var entries: []

    Repeater {
        model: sheet.entries
        delegate: Column {
            required property var modelData
            width: sheet.availableWidth - sheet.scrollBarRoom
            spacing: 6
            PmText {
                objectName: "license-title"
                width: parent.width
                text: modelData.title
                textStyle: PmThemeX.text.titleSmall
                color: PmColors.ink
                wrapMode: Text.WordWrap
            }
            PmText {
                width: parent.width
                text: modelData.text
                textStyle: PmThemeX.text.bodySmall
                color: PmColors.inkMuted
                wrapMode: Text.WordWrap
            }
        }
    }
}
