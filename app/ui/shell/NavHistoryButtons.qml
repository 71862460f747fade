import QtQuick
import Pelmora.State
import Pelmora.Theme
import Pelmora.Widgets

// Back and Forward through the workspace's navigation history.
Row {
    id: buttons
    property real size: 34
    readonly property var history: AppState.navHistory
    spacing: 2

    ToolButton {
        objectName: "navBack"
        icon: "arrow_back"
        tooltip: "Back"
        size: buttons.size
        onChrome: true
        actionable: buttons.history !== null && buttons.history.canBack
        onTapped: if (actionable) buttons.history.back()
    }
    ToolButton {
        objectName: "navForward"
        icon: "arrow_forward"
        tooltip: "Forward"
        size: buttons.size
        onChrome: true
        actionable: buttons.history !== null && buttons.history.canForward
        onTapped: if (actionable) buttons.history.forward()
    }
}
