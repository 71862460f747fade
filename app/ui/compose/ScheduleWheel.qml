import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets

// One wheel of the time picker.
C.Tumbler {
    id: wheel
    width: 64
    height: 180
    visibleItemCount: 5
    delegate: PmText {
        required property var modelData
        required property int index
        text: modelData
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        textStyle: PmThemeX.monoStyle(PmColors.ink, 20, index === wheel.currentIndex ? 700 : 400)
        opacity: 1.0 - Math.min(1, Math.abs(C.Tumbler.displacement) / (wheel.visibleItemCount / 2)) * 0.8
    }
}
