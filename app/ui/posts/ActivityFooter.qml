import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Posts
import Pelmora.Compose

// The footer of a post card in the activity list: one chip per network in publishing order, the run's
// status, and the actions the post needs now.
Column {
    id: footer
    property string postId
    // An `ActivityFooterView`.
    property var view
    property var screen

    spacing: 10

    Flow {
        objectName: "activity-chips"
        width: parent.width
        spacing: 6
        Repeater {
            model: footer.view ? footer.view.chips : []
            delegate: TargetChip {
                required property var modelData
                view: modelData
                onTapped: footer.screen.tapChip(footer.postId, modelData.accountId)
            }
        }
    }

    // What the post needs now; each part is made only while the post needs it, as most posts need none.
    Loader {
        active: footer.view ? footer.view.run.mode !== "" : false
        visible: active
        width: parent.width
        sourceComponent: PublishRunStatus {
            postId: footer.postId
            view: footer.view ? footer.view.run : null
        }
    }

    // Each network that may hold the post already: what PELMORA knows, and the person's two answers.
    Repeater {
        model: footer.view ? footer.view.unknownTargets : []
        delegate: Column {
            required property var modelData
            objectName: "activity-unknown-" + modelData.accountId
            width: footer.width
            spacing: 6
            PmText {
                objectName: "activity-unknown-message"
                width: parent.width
                text: modelData.message
                color: PmColors.warning
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
            }
            Row {
                spacing: 8
                TextButton {
                    objectName: "activity-its-there"
                    visible: modelData.itsThereShown
                    label: "It's there"
                    icon: "check_circle"
                    anchors.verticalCenter: parent.verticalCenter
                    onTapped: footer.screen.confirmPosted(footer.postId, modelData.accountId)
                }
                PillButton {
                    objectName: "activity-unknown-retry"
                    visible: modelData.retryShown
                    icon: "refresh"
                    label: "Retry"
                    anchors.verticalCenter: parent.verticalCenter
                    onPressed: footer.screen.retryTarget(footer.postId, modelData.accountId)
                }
            }
        }
    }

    Loader {
        active: footer.view ? footer.view.running : false
        visible: active
        sourceComponent: PillButton {
            objectName: "activity-cancel"
            enabled: footer.view ? !footer.view.cancelling : false
            opacity: enabled ? 1 : 0.5
            icon: "block"
            label: footer.view && footer.view.cancelling ? "Cancelling…" : "Cancel"
            onPressed: if (enabled) footer.screen.cancel(footer.postId)
        }
    }

    Row {
        visible: footer.view ? !footer.view.running && (footer.view.handoffCount > 0 || footer.view.retryShown) : false
        spacing: 8
        Loader {
            active: footer.view ? !footer.view.running && footer.view.handoffCount > 0 : false
            visible: active
            sourceComponent: PrimaryAction {
                objectName: "activity-finish-handoffs"
                compact: true
                icon: "share"
                label: footer.view ? footer.view.handoffLabel : ""
                onTapped: footer.screen.finishHandoffs(footer.postId)
            }
        }
        Loader {
            active: footer.view ? !footer.view.running && footer.view.retryShown : false
            visible: active
            sourceComponent: PillButton {
                objectName: "activity-retry"
                icon: "refresh"
                label: footer.view ? footer.view.retryLabel : ""
                onPressed: footer.screen.retry(footer.postId)
            }
        }
    }
}
