import QtQuick
import Pelmora.State
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Accounts

// The connection settings of one connected account, in its network's connect form.
Item {
    id: page
    property string location
    property var parameters: ({})
    property string title
    property bool nested: false

    objectName: "EditAccountScreen"

    Rectangle {
        anchors.fill: parent
        color: PmColors.page
    }

    PageBody {
        id: body
        anchors.fill: parent
        maxContentWidth: 760
        bottomPadding: 48

        Item {
            height: back.height + 16
            ToolButton {
                id: back
                objectName: "editAccountBack"
                icon: "arrow_back"
                tooltip: "Back"
                onTapped: AppState.navHistory.stepBackTo("/accounts")
            }
        }
        ConnectForm {
            editingId: page.parameters.account || ""
            onSaved: AppState.navHistory.stepBackTo("/accounts")
        }
    }
}
