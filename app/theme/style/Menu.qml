import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme

// Raised surface with a hairline border; it rises with a shadow only on seamless surfaces.
T.Menu {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)
    padding: 4
    margins: 0
    font: PmThemeX.text.bodyMedium.font

    delegate: MenuItem { }

    contentItem: ListView {
        implicitHeight: contentHeight
        model: control.contentModel
        interactive: Window.window ? contentHeight + control.topPadding + control.bottomPadding > Window.window.height : false
        clip: true
        currentIndex: control.currentIndex
    }

    background: Rectangle {
        objectName: "menuBackground"
        implicitWidth: 200
        implicitHeight: 40
        radius: PmThemeX.radiusControl
        color: PmColors.surfaceRaised
        border.width: 1
        border.color: PmColors.border

        // The elevation as a soft shadow below (only when the theme raises menus).
        Rectangle {
            z: -1
            visible: PmThemeX.menuElevation > 0
            anchors.fill: parent
            anchors.topMargin: PmThemeX.menuElevation / 2
            anchors.bottomMargin: -PmThemeX.menuElevation
            radius: parent.radius
            color: Qt.rgba(PmThemeX.menuShadow.r, PmThemeX.menuShadow.g, PmThemeX.menuShadow.b, PmThemeX.menuShadow.a * 0.25)
        }
    }

    T.Overlay.modal: Rectangle { color: PmColors.scrim }
}
