import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// One wheel of the time picker. It turns by dragging, by the arrow keys and by typed digits (and A or P
// on the AM/PM wheel); the sheet's state decides what each key does.
C.Tumbler {
    id: wheel
    required property ScheduleSheetState st
    /// "hour", "minute" or "period".
    property string kind
    property string accessibleName
    /// Where the focus goes once a number is typed in full; none for the last wheel.
    property Item nextWheel: null
    /// The digits typed since the wheel took the focus.
    property string typed
    /// Return or Enter on the wheel.
    signal accepted()

    width: 64
    height: 180
    visibleItemCount: 5
    activeFocusOnTab: true
    Accessible.role: Accessible.SpinBox
    Accessible.name: accessibleName
    Accessible.description: currentIndex >= 0 && model && currentIndex < model.length ? model[currentIndex] : ""
    onActiveFocusChanged: typed = ""

    Keys.onPressed: (event) => {
        const answer = wheel.st.wheelKey(wheel.kind, wheel.currentIndex, wheel.typed, event.key, event.text)
        if (!answer.handled)
            return
        event.accepted = true
        wheel.typed = answer.typed
        if (answer.row >= 0)
            wheel.currentIndex = answer.row
        if (answer.accept)
            wheel.accepted()
        else if (answer.advance && wheel.nextWheel && wheel.nextWheel.visible)
            wheel.nextWheel.forceActiveFocus(Qt.TabFocusReason)
    }

    PmFocusRing { shown: wheel.activeFocus; cornerRadius: PmThemeX.radiusSmall }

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
