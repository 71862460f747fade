import QtQuick
import Pelmora.State
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// Which networks may miss a waiting post because of their sign-in, one line each, with the way to the
// sign-ins page.
Rectangle {
    id: notes
    // A `SignInRiskNotesView`.
    property var risks
    // Tighter, for the footer of a card.
    property bool compact: false
    readonly property real inset: compact ? 10 : 14

    objectName: "sign-in-risk-notes"
    visible: !!risks && !risks.empty
    implicitHeight: visible ? column.implicitHeight + 2 * inset : 0
    radius: PmThemeX.radius(10)
    color: risks ? PmColors[risks.fill] : PmColors.well

    Column {
        id: column
        x: notes.inset
        y: notes.inset
        width: notes.width - 2 * notes.inset
        spacing: notes.compact ? 6 : 8

        Repeater {
            model: notes.risks ? notes.risks.lines : []
            delegate: Row {
                required property var modelData
                required property int index
                objectName: "sign-in-risk-line-" + index
                width: column.width
                spacing: 8
                PmIcon {
                    objectName: "sign-in-risk-icon"
                    name: parent.modelData.icon
                    size: 16
                    color: PmColors[parent.modelData.iconColor]
                    anchors.top: parent.top
                    anchors.topMargin: 1
                }
                PmText {
                    width: parent.width - 24
                    textStyle: PmThemeX.text.bodySmall
                    color: PmColors.ink
                    wrapMode: Text.Wrap
                    text: parent.modelData.message
                }
            }
        }
        // Only sign-in risks lead to the sign-ins page; a retry's note does not.
        Item {
            visible: !!notes.risks && notes.risks.signIns
            width: parent.width
            height: visible ? openButton.height : 0
            PmText {
                id: openButton
                objectName: "sign-in-risk-open"
                anchors.right: parent.right
                textStyle: PmThemeX.text.labelLarge
                color: PmColors.ink
                padding: 6
                text: "Open sign-ins"
                Accessible.role: Accessible.Button
                Accessible.name: text
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: PmSignInRisks.openSignIns(AppState.router)
                }
            }
        }
    }
}
