import QtQuick
import Pelmora.Theme

// The brand's diamond, still, where the brand mark component is not at hand.
Item {
    Rectangle {
        anchors.centerIn: parent
        width: parent.width * 0.7
        height: width
        rotation: 45
        radius: (PmThemeX.squareCorners ? 0 : width * 0.18)
        gradient: Gradient {
            GradientStop { position: 0; color: PmColors.brandYellow }
            GradientStop { position: 1; color: PmColors.accentFill }
        }
    }
}
