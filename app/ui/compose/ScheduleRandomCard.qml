import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Compose

// The way into random mode.
PmCard {
    id: card
    required property ScheduleSheetState st
    objectName: "schedule-random-card"
    padding: 12
    tappable: true
    showCheck: false
    accessibleName: card.st.randomCardTitle + ", " + card.st.randomCardSubtitle
    onTapped: card.st.enterRandomMode()
    Column {
        width: parent.width
        spacing: 2
        PmText { width: parent.width; text: card.st.randomCardTitle; textStyle: PmThemeX.text.titleSmall; wrapMode: Text.WordWrap }
        PmText { width: parent.width; text: card.st.randomCardSubtitle; color: PmColors.inkMuted; textStyle: PmThemeX.text.bodySmall; wrapMode: Text.WordWrap }
    }
}
