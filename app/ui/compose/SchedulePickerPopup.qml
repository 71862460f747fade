import QtQuick
import QtQuick.Templates as T
import Pelmora.Theme

// The frame of the schedule sheet's pickers: a small dialog in the middle of the window, over the sheet.
T.Popup {
    parent: T.Overlay.overlay
    modal: true
    dim: true
    // Takes the keys while open, so that Escape closes the picker and leaves the sheet under it open.
    focus: true
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    padding: 16
    // The templates give a popup no size of its own: it takes its content's.
    implicitWidth: contentWidth + leftPadding + rightPadding
    implicitHeight: contentHeight + topPadding + bottomPadding
    T.Overlay.modal: Rectangle { color: PmColors.scrim }
    background: Rectangle {
        color: PmColors.surfaceRaised
        radius: PmThemeX.radius(16)
        border.width: 1
        border.color: PmColors.border
    }
}
