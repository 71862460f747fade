import QtQuick
import QtQuick.Controls as C
import Pelmora.Theme
import Pelmora.Widgets
import Pelmora.State
import Pelmora.Compose

// Each chosen network's own version of the post, side by side; the networks without one keep following
// the main post. Closed it is one card that counts the versions. Every rule lives in VersionsPanelModel.
Column {
    id: panel
    objectName: "differentiation-panel"
    property bool compact: false
    signal customiseAsked(string accountId)

    /// The panel's rules and rows; the page holds it, so that the panel is made only while it shows.
    required property VersionsPanelModel model
    readonly property VersionsPanelModel versions: model

    visible: versions.shown
    spacing: 12

    // Closed: one card that offers the panel.
    PmCard {
        objectName: "differentiation-closed"
        visible: !versions.open
        width: parent.width
        Column {
            width: parent.width
            spacing: 10
            Row {
                width: parent.width
                spacing: 12
                Rectangle {
                    width: 36; height: 36; radius: 10
                    color: PmColors.accentSoft
                    anchors.verticalCenter: parent.verticalCenter
                    PmIcon { anchors.centerIn: parent; name: "split"; size: 16; color: PmColors.accent }
                }
                Column {
                    width: parent.width - 48 - (panel.compact ? 0 : openButton.width + 12)
                    anchors.verticalCenter: parent.verticalCenter
                    PmText {
                        text: "DIFFERENTIATION"
                        textStyle: PmThemeX.text.labelSmall
                        color: PmColors.accent
                        font.letterSpacing: 1.2
                    }
                    PmText {
                        objectName: "differentiation-closed-line"
                        width: parent.width
                        text: versions.closedLine
                        textStyle: PmThemeX.text.bodyMedium
                        wrapMode: Text.WordWrap
                    }
                }
                C.Button {
                    id: openButton
                    objectName: "differentiation-open"
                    visible: !panel.compact
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Differentiate"
                    onClicked: versions.differentiate()
                }
            }
            C.Button {
                visible: panel.compact
                anchors.right: parent.right
                text: "Differentiate"
                onClicked: versions.differentiate()
            }
        }
    }

    // Open: the header, "Reset all" and one editor per network. Made while the panel is open: most posts
    // are never differentiated.
    Loader {
        active: versions.open
        visible: versions.open
        width: parent.width
        sourceComponent: Column {
            spacing: panel.spacing

            Item {
                visible: versions.open
                width: parent.width
                height: openHeader.height
                Column {
                    id: openHeader
                    width: parent.width - 44
                    spacing: 2
                    PmText {
                        text: "DIFFERENTIATION"
                        textStyle: PmThemeX.text.labelSmall
                        color: PmColors.accent
                        font.letterSpacing: 1.2
                    }
                    PmText { text: "A version for each network"; textStyle: PmThemeX.text.titleMedium }
                    PmText {
                        width: parent.width
                        text: "Versions start as the main post. Edit any of them; the others keep following the main post."
                        textStyle: PmThemeX.text.bodySmall
                        color: PmColors.inkMuted
                        wrapMode: Text.WordWrap
                    }
                }
                ToolButton {
                    objectName: "differentiation-close"
                    anchors { right: parent.right; top: parent.top }
                    size: 36
                    icon: "close"
                    tooltip: "Close Differentiation"
                    onTapped: {
                        if (versions.versions > 0)
                            discardQuestion.open()
                        else
                            versions.close()
                    }
                }
            }
            C.Button {
                objectName: "differentiation-reset-all"
                visible: versions.open && versions.versions > 0
                text: "Reset all to the main post"
                onClicked: versions.resetAll()
            }
        }
    }

    Repeater {
        model: versions.open ? versions.editors : null
        delegate: PmCard {
            id: editor
            required property string accountId
            required property string networkId
            required property string networkName
            required property string handle
            required property bool ownVersion
            required property string pill
            required property string current
            required property int count
            required property int limit
            required property string hint
            required property string placeholder
            required property string tuneTooltip
            required property string overLine
            required property bool overDanger
            required property var chips

            objectName: "version-editor-" + accountId
            width: panel.width
            borderColor: ownVersion ? Qt.rgba(PmColors.accent.r, PmColors.accent.g, PmColors.accent.b, 0.6) : PmColors.border

            // A field without focus follows the main post and resets done elsewhere; one being typed in is
            // never replaced.
            onCurrentChanged: if (!field.activeFocus && field.text !== current) field.text = current
            Component.onCompleted: field.text = current

            Column {
                width: parent.width
                spacing: 10
                Row {
                    width: parent.width
                    spacing: 10
                    PlatformTile {
                        platformId: editor.networkId
                        size: 32
                        width: 32
                        height: 32
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Column {
                        width: parent.width - 32 - ring.width - tools.width - 30
                        anchors.verticalCenter: parent.verticalCenter
                        Row {
                            spacing: 8
                            PmText {
                                text: editor.networkName
                                textStyle: PmThemeX.text.titleSmall
                                elide: Text.ElideRight
                            }
                            StatusPill {
                                objectName: "version-pill-" + editor.accountId
                                label: editor.pill
                                tone: editor.ownVersion ? "accent" : "neutral"
                                small: true
                            }
                        }
                        PmText {
                            text: editor.handle
                            textStyle: PmThemeX.text.bodySmall
                            color: PmColors.inkFaint
                            elide: Text.ElideRight
                        }
                    }
                    CharRing {
                        id: ring
                        anchors.verticalCenter: parent.verticalCenter
                        used: editor.count
                        limit: editor.limit
                        alwaysShowCount: true
                    }
                    Row {
                        id: tools
                        anchors.verticalCenter: parent.verticalCenter
                        ToolButton {
                            visible: editor.ownVersion
                            size: 32
                            icon: "reset"
                            tooltip: "Back to the main post"
                            onTapped: field.text = versions.resetOne(editor.accountId)
                        }
                        ToolButton {
                            objectName: "version-tune-" + editor.accountId
                            size: 32
                            icon: "tune"
                            tooltip: editor.tuneTooltip
                            onTapped: panel.customiseAsked(editor.accountId)
                        }
                    }
                }
                Row {
                    visible: editor.hint !== ""
                    width: parent.width
                    spacing: 6
                    PmIcon { name: "lightbulb"; size: 12; color: PmColors.inkMuted; anchors.verticalCenter: parent.verticalCenter }
                    PmText {
                        width: parent.width - 18
                        text: editor.hint
                        textStyle: PmThemeX.text.bodySmall
                        color: PmColors.inkMuted
                        wrapMode: Text.WordWrap
                    }
                }
                PmWell {
                    width: parent.width
                    padding: 8
                    C.TextArea {
                        id: field
                        objectName: "version-field-" + editor.accountId
                        width: parent.width
                        wrapMode: TextEdit.Wrap
                        placeholderText: editor.placeholder
                        background: null
                        FontMetrics { id: metrics; font: field.font }
                        height: Math.max(implicitHeight, 3 * metrics.lineSpacing + topPadding + bottomPadding)
                        onTextChanged: if (activeFocus && text !== editor.current) versions.setText(editor.accountId, text)
                        onActiveFocusChanged: if (!activeFocus && text !== editor.current) text = editor.current
                        EmojiTargetField { field: field; onTextInserted: (text) => versions.setText(editor.accountId, text) }
                    }
                }
                PmText {
                    visible: editor.overLine !== ""
                    width: parent.width
                    text: editor.overLine
                    textStyle: PmThemeX.text.bodySmall
                    color: editor.overDanger ? PmColors.danger : PmColors.inkMuted
                    wrapMode: Text.WordWrap
                }
                Flow {
                    visible: editor.chips.length > 0
                    width: parent.width
                    spacing: 6
                    Repeater {
                        model: editor.chips
                        Rectangle {
                            required property var modelData
                            objectName: "version-chip-" + editor.accountId + "-" + modelData.transform
                            height: 28
                            width: chipRow.implicitWidth + 16
                            radius: 14
                            color: "transparent"
                            border.color: PmColors.border
                            Accessible.role: Accessible.Button
                            Accessible.name: modelData.label
                            Row {
                                id: chipRow
                                anchors.centerIn: parent
                                spacing: 4
                                PmIcon { name: modelData.icon; size: 11; color: PmColors.inkMuted; anchors.verticalCenter: parent.verticalCenter }
                                PmText { text: modelData.label; textStyle: PmThemeX.text.labelSmall; anchors.verticalCenter: parent.verticalCenter }
                            }
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: {
                                    const next = versions.apply(editor.accountId, modelData.transform, field.text)
                                    field.text = next
                                    field.cursorPosition = next.length
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // Made when the question is first asked; out of the column's layout (the dialog shows over the page).
    Loader {
        id: discardQuestion
        visible: false
        active: false
        function open() {
            active = true
            item.open()
        }
        sourceComponent: PmConfirmDialog {
            parent: panel
            title: "Use the main post everywhere?"
            body: versions.discardText
            confirmLabel: "Discard versions"
            destructive: true
            onFinished: confirmed => { if (confirmed) versions.close() }
        }
    }
}
