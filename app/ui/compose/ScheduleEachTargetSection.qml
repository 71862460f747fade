import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// The switch between one time for every network and a time for each.
Column {
    id: section
    required property ScheduleSheetState st
    width: parent.width
    spacing: 6
    visible: st.eachTargetOffered
    PmSwitchField {
        objectName: "schedule-each-target"
        width: parent.width
        label: st.eachTargetLabel
        value: st.eachTargetOn
        onChanged: (value) => st.setEachTarget(value)
    }
    PmText {
        objectName: "schedule-each-target-subtitle"
        width: parent.width - 16
        x: 16
        text: st.eachTargetSubtitle
        color: PmColors.inkMuted
        textStyle: PmThemeX.text.bodySmall
        wrapMode: Text.WordWrap
    }
}
