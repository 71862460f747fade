import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets

// A small link to a network's own site, where a person makes an account. Empty for an address without a
// host.
Item {
    id: link
    property string platformId
    property string networkName
    property string homePage
    property string lead
    readonly property string label: PmAccounts.siteLabel(homePage)

    objectName: "site-link-" + platformId
    implicitWidth: label === "" ? 0 : row.implicitWidth + 8
    implicitHeight: label === "" ? 0 : row.implicitHeight + 4
    visible: label !== ""
    // The keyboard reaches it with Tab and presses it with Space or Enter.
    activeFocusOnTab: true
    Keys.onPressed: (event) => {
        if (!PmKeys.activates(event.key, event.modifiers))
            return
        event.accepted = true
        if (true)
            PmAccounts.openSite(link.homePage)
    }
    PmFocusRing { shown: link.activeFocus; cornerRadius: PmThemeX.squareCorners ? 0 : 6 }
    Accessible.role: Accessible.Link
    Accessible.name: "Open " + label
    Accessible.onPressAction: PmAccounts.openSite(link.homePage)
    C.ToolTip.visible: mouse.containsMouse
    C.ToolTip.text: "Open " + label + " in your browser, to make an account on " + networkName

    Rectangle {
        anchors.fill: parent
        radius: (PmThemeX.squareCorners ? 0 : 6)
        color: mouse.containsMouse ? PmColors.hover : "transparent"
    }
    Row {
        id: row
        x: 4
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0

        PmText {
            visible: link.lead !== ""
            textStyle: PmThemeX.text.labelSmall
            color: PmColors.inkFaint
            text: link.lead
            rightPadding: 4
            anchors.verticalCenter: parent.verticalCenter
        }
        PmIcon {
            name: "open_in_new"
            size: 13
            color: PmColors.accent
            anchors.verticalCenter: parent.verticalCenter
        }
        Item { width: 2; height: 1 }
        PmText {
            textStyle: PmThemeX.text.labelSmall
            weight: 600
            color: PmColors.accent
            text: link.label
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: PmAccounts.openSite(link.homePage)
    }
}
