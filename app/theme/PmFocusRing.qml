import QtQuick
import Pelmora.Theme

// The keyboard focus around a control: a ring in the accent colour just outside its edge. A control of
// the style shows it on `visualFocus`; an item of the design system, which takes the focus only from
// the keyboard, on `activeFocus`.
Rectangle {
    id: ring
    property bool shown: false
    /// The corner radius of the control it surrounds.
    property real cornerRadius: PmThemeX.radiusControl
    /// Drawn just inside the control's edge instead, for controls packed tight in a clipped row.
    property bool inside: false
    readonly property real gap: inside ? 0 : 2
    readonly property real thickness: 2

    objectName: "focus-ring"
    visible: shown
    anchors.fill: parent
    anchors.margins: inside ? 0 : -(gap + thickness)
    radius: inside ? cornerRadius : (cornerRadius > 0 ? cornerRadius + gap + thickness : 0)
    color: "transparent"
    border.width: thickness
    border.color: PmColors.accent
    z: 100
}
