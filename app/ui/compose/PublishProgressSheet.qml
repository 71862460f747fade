import QtQuick
import QtQuick.Controls as C
import QtQuick.Templates as T
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.Shell
import Pelmora.State
import Pelmora.Compose

// The foreground publish run from its preparation to its end: headline, badge, the run surface's line, the
// post's progress, one row per target, and Retry, Finish hand-offs, Cancel and Done. Only its own buttons
// and, once the run has ended, Escape close it; while it is open the open-sheet counter counts it.
ShellDialog {
    id: sheet
    readonly property bool tall: (parent ? parent.height : 800) >= 480

    objectName: "publish-progress-sheet"
    maximumWidth: 520
    dismissibleOutside: false
    // Escape closes it once the run has ended (as Done does); while it goes on, only Cancel stops it.
    closePolicy: progress.escapeCloses ? T.Popup.CloseOnEscape : T.Popup.NoAutoClose
    height: parent ? Math.min(implicitHeight, compact ? parent.height - 24 : Math.min(760, parent.height - 48)) : implicitHeight

    onOpened: { if (AppState.publishSheetOpen) AppState.publishSheetOpen.opened(); progress.refresh() }
    onClosed: {
        if (AppState.publishSheetOpen)
            AppState.publishSheetOpen.closed()
        if (progress.done)
            progress.close()
    }

    PublishProgressSheetState {
        id: progress
        run: AppState.publishRun
        progress: AppState.publishProgress
        active: AppState.activePublishing
        surface: AppState.publishSurface
        posts: AppState.postStore
        accounts: AppState.accountStore
        settings: AppState.settings
        writing: AppState.postWriting
    }

    component Outlined: Rectangle {
        id: button
        property string label
        property string icon
        property bool actionable: true
        signal tapped()
        implicitHeight: 40
        implicitWidth: buttonRow.implicitWidth + 28
        radius: PmThemeX.radius(20)
        color: mouse.containsMouse && actionable ? PmColors.hover : "transparent"
        border.width: 1
        border.color: PmColors.divider
        // The keyboard reaches it with Tab and presses it with Space or Enter.
        activeFocusOnTab: button.actionable
        Keys.onPressed: (event) => {
            if (!PmKeys.activates(event.key, event.modifiers))
                return
            event.accepted = true
            if (button.actionable)
                button.tapped()
        }
        PmFocusRing { shown: button.activeFocus; cornerRadius: button.radius }
        opacity: actionable ? 1 : 0.5
        Accessible.role: Accessible.Button
        Accessible.name: label
        Accessible.onPressAction: if (button.actionable) button.tapped()
        Row {
            id: buttonRow
            anchors.centerIn: parent
            spacing: button.icon !== "" ? 6 : 0
            PmIcon { visible: button.icon !== ""; name: button.icon; size: 16; color: PmColors.ink; anchors.verticalCenter: parent.verticalCenter }
            PmText { text: button.label; textStyle: PmThemeX.text.labelLarge; anchors.verticalCenter: parent.verticalCenter }
        }
        MouseArea {
            id: mouse
            anchors.fill: parent
            hoverEnabled: true
            enabled: button.actionable
            cursorShape: Qt.PointingHandCursor
            onClicked: button.tapped()
        }
    }

    // No run (it was cleared while the sheet stayed): a plain "Close".
    Item {
        visible: !progress.hasRun
        width: parent.width
        height: visible ? 120 : 0
        PillButton {
            anchors.centerIn: parent
            label: "Close"
            onPressed: sheet.close()
        }
    }

    Column {
        visible: progress.hasRun
        width: parent.width
        spacing: 4

        Item {
            objectName: "publish-progress-mark"
            visible: sheet.tall
            width: parent.width
            height: visible ? 80 : 0
            PelmoraMark {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 64
                animated: true
                opacity: progress.badge === "busy" ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: PmThemeX.motion(240) } }
            }
            Rectangle {
                objectName: "publish-progress-badge-" + progress.badge
                anchors.horizontalCenter: parent.horizontalCenter
                width: 64
                height: 64
                radius: PmThemeX.squareCorners ? 0 : 32
                opacity: progress.badge === "busy" ? 0 : 1
                Behavior on opacity { NumberAnimation { duration: PmThemeX.motion(240) } }
                color: progress.badge === "danger" ? PmColors.dangerSoft
                     : progress.badge === "warning" || progress.badge === "waiting" ? PmColors.warningSoft
                     : progress.badge === "block" ? PmColors.well : PmColors.successSoft
                PmIcon {
                    anchors.centerIn: parent
                    size: 34
                    name: progress.badge === "danger" ? "error" : progress.badge === "warning" ? "warning"
                        : progress.badge === "waiting" ? "hourglass" : progress.badge === "block" ? "block" : "check"
                    color: progress.badge === "danger" ? PmColors.danger
                         : progress.badge === "warning" || progress.badge === "waiting" ? PmColors.warning
                         : progress.badge === "block" ? PmColors.inkMuted : PmColors.success
                }
            }
        }
        PmText {
            objectName: "publish-progress-headline"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: progress.headline
            textStyle: PmThemeX.text.headlineSmall
            wrapMode: Text.WordWrap
        }
        PmText {
            objectName: "publish-progress-detail"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: progress.detail
            textStyle: PmThemeX.text.bodySmall
            color: progress.detailDanger ? PmColors.danger : PmColors.inkMuted
            wrapMode: Text.WordWrap
        }
        NotificationHintLine { width: parent.width; forSchedule: false }

        // The run surface's own line, with its choices when the run stopped.
        Column {
            visible: !progress.done && progress.surfaceText !== ""
            width: parent.width
            topPadding: 8
            spacing: 8
            PmText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: progress.surfaceText
                textStyle: PmThemeX.text.bodySmall
                color: progress.surfaceStopped ? PmColors.warning : PmColors.inkMuted
                wrapMode: Text.WordWrap
            }
            Row {
                visible: progress.surfaceStopped
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                PrimaryAction { label: "Continue"; compact: true; onTapped: progress.continueRun() }
                Outlined { label: "Cancel the rest"; onTapped: progress.cancelRest() }
            }
        }

        // The post's progress, or the getting-ready bar before the run knows its targets.
        Column {
            visible: !progress.done
            width: parent.width
            topPadding: 16
            spacing: 4
            PostProgressFigure {
                visible: progress.progressKnown
                width: parent.width
                permille: progress.permille
                percentText: progress.percentText
                postedText: progress.postedText
            }
            PublishGettingReady {
                visible: !progress.progressKnown
                width: parent.width
            }
        }

        Item { width: 1; height: 12 }

        // One row per target.
        ListView {
            id: rows
            objectName: "publish-progress-rows"
            visible: count > 0
            width: parent.width
            height: Math.min(contentHeight, 360)
            interactive: contentHeight > height
            clip: true
            model: progress.rows
            delegate: Item {
                required property int index
                required property string accountId
                required property string name
                required property bool removed
                required property string platformId
                required property string displayName
                required property string avatarUrl
                required property bool live
                required property string progressText
                required property string progressPercent
                required property real progressFraction
                required property bool progressBusy
                required property bool waiting
                required property bool spinner
                required property string line
                required property bool lineDanger
                required property string openUrl
                required property string statusLabel
                required property string statusTone
                required property string statusIcon
                objectName: "publish-row-" + accountId
                width: rows.width
                height: Math.max(56, rowText.implicitHeight + 20)

                Rectangle {
                    visible: index > 0
                    anchors { left: parent.left; leftMargin: 60; right: parent.right; top: parent.top }
                    height: 1
                    color: PmColors.divider
                }
                AccountAvatar {
                    id: avatar
                    visible: !removed
                    anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                    platformId: parent.platformId
                    displayName: parent.displayName
                    pictureUrl: parent.avatarUrl
                    size: 36
                    showPlatform: true
                }
                PmIcon {
                    visible: removed
                    anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
                    name: "block"
                    size: 20
                    color: PmColors.inkMuted
                }
                Column {
                    id: rowText
                    anchors { left: parent.left; leftMargin: 48; right: trailing.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                    spacing: 2
                    PmText { width: parent.width; text: name; textStyle: PmThemeX.text.titleSmall; elide: Text.ElideRight }
                    TargetProgressLine {
                        visible: live
                        width: parent.width
                        accountId: parent.parent.accountId
                        networkName: name
                        sentence: progressText
                        percentText: progressPercent
                        fraction: progressFraction
                        busy: progressBusy
                    }
                    Row {
                        visible: !live
                        width: parent.width
                        spacing: 6
                        PmSpinner { visible: spinner; size: 12; stroke: 1.6; anchors.verticalCenter: parent.verticalCenter; Accessible.ignored: true }
                        PmText {
                            width: parent.width - (spinner ? 18 : 0)
                            text: line
                            textStyle: PmThemeX.text.bodySmall
                            color: lineDanger ? PmColors.danger : PmColors.inkMuted
                            maximumLineCount: 2
                            wrapMode: Text.WordWrap
                            elide: Text.ElideRight
                        }
                    }
                }
                Item {
                    id: trailing
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    width: live || waiting ? 0 : (openUrl !== "" ? openButton.implicitWidth : pill.implicitWidth)
                    height: 32
                    PmText {
                        id: openButton
                        objectName: "publish-row-open-" + accountId
                        visible: !live && !waiting && openUrl !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Open"
                        textStyle: PmThemeX.text.labelLarge
                        color: PmColors.accent
                        padding: 6
                        Accessible.role: Accessible.Link
                        Accessible.name: "Open on " + name
                        // The keyboard reaches it with Tab and presses it with Space or Enter.
                        activeFocusOnTab: openButton.visible
                        Keys.onPressed: (event) => {
                            if (!PmKeys.activates(event.key, event.modifiers))
                                return
                            event.accepted = true
                            if (openButton.visible)
                                progress.open(openUrl)
                        }
                        PmFocusRing { shown: openButton.activeFocus; cornerRadius: PmThemeX.radiusSmall }
                        Accessible.onPressAction: progress.open(openUrl)
                        MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: progress.open(openUrl) }
                    }
                    StatusPill {
                        id: pill
                        visible: !live && !waiting && openUrl === ""
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        label: statusLabel
                        tone: statusTone
                        icon: statusIcon
                        small: true
                    }
                }
            }
        }

        Rectangle { width: parent.width; height: 1; color: PmColors.border }

        Flow {
            width: parent.width
            topPadding: 12
            spacing: 4
            layoutDirection: Qt.RightToLeft
            PrimaryAction {
                objectName: "publish-progress-done"
                visible: progress.done
                label: progress.buttons.closeLabel || "Done"
                compact: true
                onTapped: sheet.close()
            }
            Outlined {
                objectName: "publish-progress-cancel"
                visible: !!progress.buttons.cancel
                label: progress.buttons.cancelLabel || "Cancel"
                actionable: !!progress.buttons.cancelEnabled
                onTapped: progress.cancel()
            }
            Outlined {
                objectName: "publish-progress-handoffs"
                visible: !!progress.buttons.handoffs
                label: progress.buttons.handoffLabel || ""
                icon: "share"
                onTapped: progress.finishHandoffs()
            }
            Outlined {
                objectName: "publish-progress-retry"
                visible: !!progress.buttons.retry
                label: progress.buttons.retryLabel || ""
                icon: "refresh"
                onTapped: progress.retry()
            }
        }
    }
}
